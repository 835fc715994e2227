// Quoted values and columnar listings.
#include "sh.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

class Quote : public shell_test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override
    {
        shell_test::SetUp();
        opts[FUTF8_MODE] = 0;
        opts[FASIS] = 0;
    }
};

std::string quoted(const char *text)
{
    shf *sh = shf_sopen(nullptr, 0, SHF_WRITE | SHF_GROW, nullptr);
    print_quoted(sh, text);
    return shf_sclose(sh);
}

struct quote_case {
    const char *text;
    const char *want;
};

void check(const std::vector<quote_case> &cases)
{
    for (auto &c : cases)
        EXPECT_EQ(quoted(c.text), c.want) << "text: " << c.text;
}

TEST_F(Quote, EachKindOfQuote)
{
    check({
        { "", "''" },
        { "abc", "abc" },
        { "/usr/bin:-x,y.z@%+", "/usr/bin:-x,y.z@%+" },
        { "a b", "'a b'" },
        { "x=1", "'x=1'" },
        { "*", "'*'" },
        { "a\\b", "'a\\b'" },
        { "$HOME", "'$HOME'" },
        { "it's", "'it'\\''s'" },
        { "'", "\\'" },
        { "''x'", "\\'\\''x'\\'" },
        { "a\nb", "$'a\\nb'" },
        { "tab\there", "$'tab\\there'" },
        { "\x1b[0m", "$'\\E[0m'" },
        { "don't\\\n", "$'don\\047t\\\\\\n'" },
        { "\x01\x7f", "$'\\001\\177'" },
        { "\x85", "$'\\205'" },
        { "caf\xe9", "caf\xe9" },
    });
}

TEST_F(Quote, AsisTakesHighControlBytesAsText)
{
    opts[FASIS] = 1;
    check({
        { "\x85", "\x85" },
        { "\x85 x", "'\x85 x'" },
        { "\x85\n", "$'\x85\\n'" },
    });
}

TEST_F(Quote, Utf8ModeDecidesByDecoding)
{
    opts[FUTF8_MODE] = 1;
    check({
        { "caf\xc3\xa9", "caf\xc3\xa9" },
        { "caf\xc3\xa9 bar", "'caf\xc3\xa9 bar'" },
        { "\xc3\xa9'", "'\xc3\xa9'\\'" },
        { "\xc2\x85", "$'\\u0085'" },
        { "\xff", "$'\\377'" },
        { "\xc3\xa9\n", "$'\xc3\xa9\\n'" },
        { "a b\x01", "$'a b\\001'" },
        { "a b", "'a b'" },
    });
}

TEST_F(Quote, DollarQuotedSaysWhatTheTextNeeded)
{
    struct {
        const char *text;
        const char *want;
        int need;
    } cases[] = {
        { "abc", "$'abc'", 0 },
        { "a b", "$'a b'", 1 },
        { "it's", "$'it\\047s'", 1 },
        { "a\\b", "$'a\\\\b'", 1 },
        { "a\tb", "$'a\\tb'", 2 },
        { "\x07\x08\x0b\x0c\x0d", "$'\\a\\b\\v\\f\\r'", 2 },
        { "\xe2\x82\xac", "$'\xe2\x82\xac'", 0 },
        { "\xc2\x9b", "$'\\u009B'", 2 },
        { "\xc3", "$'\\303'", 2 },
    };
    for (auto &c : cases) {
        shf *sh = shf_sopen(nullptr, 0, SHF_WRITE | SHF_GROW, nullptr);
        EXPECT_EQ(print_dollar_quoted(sh, c.text), c.need) << c.text;
        EXPECT_EQ(std::string(shf_sclose(sh)), c.want);
    }
}

struct entries {
    std::vector<std::string> items;
};

void entry_of(char *buf, size_t size, size_t index, const void *arg)
{
    const auto *en = static_cast<const entries *>(arg);
    snprintf(buf, size, "%s", en->items[index].c_str());
}

std::string columns(const std::vector<std::string> &items, bool fewer, bool final_sep,
                    size_t max_width)
{
    entries en{ items };
    shf *sh = shf_sopen(nullptr, 0, SHF_WRITE | SHF_GROW, nullptr);
    column_params cp{ sh, '\n', fewer, final_sep };
    size_t max_bytes = 0;
    for (auto &s : items)
        max_bytes = std::max(max_bytes, s.size());
    print_columns(&cp, items.size(), entry_of, &en, max_bytes, max_width);
    return shf_sclose(sh);
}

// Entries go down the columns; with width 80 and entries 18 wide, 81 / 20 gives 4 columns
// and (80 - 72) / 4 gives gaps of 2.
TEST_F(Quote, ColumnsGoDownThenAcross)
{
    std::vector<std::string> items;
    for (char c = 'a'; c < 'a' + 10; c++)
        items.push_back(std::string(18, c));
    std::string pad(2, ' ');
    auto cell = [&](int i) { return items[i] + pad; };
    std::string want = cell(0) + cell(3) + cell(6) + items[9] + "\n" + cell(1) + cell(4) +
                       items[7] + "\n" + cell(2) + cell(5) + items[8];
    EXPECT_EQ(columns(items, false, false, 18), want);
    EXPECT_EQ(columns(items, false, true, 18), want + "\n");

    // Short entries padded to the widest; 16 columns fit, so one row with gaps of 2.
    EXPECT_EQ(columns({ "a", "bbb", "cc" }, false, true, 3), "a    bbb  cc\n");
}

TEST_F(Quote, ColumnsFollowTheTerminalWidth)
{
    set_str(global("COLUMNS"), "40", 0);
    std::vector<std::string> items;
    for (char c = 'a'; c < 'a' + 5; c++)
        items.push_back(std::string(8, c));
    // 41 / 10 gives 4 columns, 2 rows, gaps of (40 - 32) / 4 = 2.
    std::string want =
        items[0] + "  " + items[2] + "  " + items[4] + "\n" + items[1] + "  " + items[3] + "\n";
    EXPECT_EQ(columns(items, false, true, 8), want);
    unset(global("COLUMNS"), UNS_ALL);
}

TEST_F(Quote, FewerColumnsAndSingleColumn)
{
    // Three short entries would fit in one row; preferring fewer columns stacks them.
    EXPECT_EQ(columns({ "one", "two", "six" }, true, true, 3), "one\ntwo\nsix\n");
    // Too wide for two columns: one entry per line, separator between.
    std::vector<std::string> wide{ std::string(50, 'x'), "y" };
    EXPECT_EQ(columns(wide, false, false, 50), wide[0] + "\ny");
    EXPECT_EQ(columns({}, false, true, 5), "");
}

TEST_F(Quote, ColumnsInDisplayWidth)
{
    opts[FUTF8_MODE] = 1;
    // A double-width entry fills its two columns; the one-column entry gets one blank.
    std::string wide = "\xe3\x81\x82";
    EXPECT_EQ(columns({ wide, "ab", "c", "d" }, false, true, 2), wide + "  ab  c   d\n");
}

TEST_F(Quote, HugeWidthsAreRefused)
{
    std::FILE *tmp = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    std::string out = columns({ "a" }, false, true, size_t(INT_MAX));
    shf_flush(shl_errout);
    dup2(saved, 2);
    close(saved);
    std::rewind(tmp);
    char buf[256] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
    std::fclose(tmp);
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::string(buf, n),
              "internal warning: print_columns called with max_col=2147483647 >= INT_MAX\n");
}

}  // namespace
