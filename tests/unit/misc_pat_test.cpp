// The pattern matcher on marked patterns.
#include "sh.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class Pat : public shell_test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override
    {
        shell_test::SetUp();
        opts[FUTF8_MODE] = 0;
    }
};

// Readable notation for marked patterns: * ? [ ] ! - | ) are active, "X(" for X in @*+?!
// and a bare "(" open groups, a backslash makes the next character a plain byte.
std::string mk(const char *s)
{
    std::string out;
    for (; *s; s++) {
        char c = *s;
        if (c == '\\' && s[1]) {
            out += *++s;
        } else if (s[1] == '(' && strchr("@*+?!", c)) {
            out += static_cast<char>(PAT_MARK);
            out += static_cast<char>(c | 0x80);
            s++;
        } else if (c == '(') {
            out += static_cast<char>(PAT_MARK);
            out += static_cast<char>(0xA0);
        } else if (strchr("*?[]!-|)", c)) {
            out += static_cast<char>(PAT_MARK);
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

struct match_case {
    const char *pat;
    const char *str;
    bool want;
};

TEST_F(Pat, Table)
{
    static const match_case cases[] = {
        { "a*c", "abbc", true },
        { "a*c", "abcd", false },
        { "\\*", "*", true },  // a quoted * is only a *
        { "\\*", "x", false },
        { "a?c", "abc", true },
        { "a?c", "ac", false },
        { "[ab", "[ab", true },  // unclosed bracket: a literal [
        { "[ab", "a", false },
        { "[!a-c]x", "dx", true },
        { "[!a-c]x", "bx", false },
        { "[a-]", "-", true },
        { "[a-]", "b", false },
        { "[]a]", "]", true },
        { "[!]a]", "]", false },
        { "[!]a]", "b", true },
        { "[z-a]", "m", false },
        { "[\\!a]", "!", true },    // an unmarked ! is a member, not a negation
        { "[a\\-c]", "b", false },  // an unmarked - is no range
        { "[a\\-c]", "-", true },
        { "[[:sh_ifsws:]]", "\t", true },
        { "[[:nosuch:]]", "a", false },
        { "[[:alpha:][:digit:]]*", "7x", true },
        { "[![:alpha:]]", "a", false },
        { "[[.a.]-c]", "b", true },
        { "[[=x=]]", "x", true },
        { "[[:upper:]]", "\xC3", false },  // high bytes are in no class
        { "@(a|b)c", "ac", true },
        { "@(a|b)c", "bc", true },
        { "@(a|b)c", "cc", false },
        { "@(ab)", "ab", true },
        { "(ab|cd)e", "cde", true },
        { "*(ab)", "", true },
        { "*(ab)", "abab", true },
        { "*(ab)", "aba", false },
        { "+(ab)", "", false },
        { "+(ab)", "ab", true },
        { "?(ab)c", "c", true },
        { "?(ab)c", "abc", true },
        { "?(ab)c", "ababc", false },
        { "!(foo)", "bar", true },
        { "!(foo)", "", true },
        { "!(foo)", "foo", false },
        { "!(foo)*", "foobar", true },
        { "!(*.c|*.h)", "x.c", false },
        { "!(*.c|*.h)", "x.o", true },
        { "@(a|*(b|c))d", "bcbd", true },
        { "+(a|ab)b", "abab", true },
        { "x[[:<:]]foo", "x foo", false },
        { "*[[:<:]]foo", "a foo", true },
        { "*[[:<:]]foo", "afoo", false },
        { "foo[[:>:]]*", "foo bar", true },
        { "foo[[:>:]]*", "foobar", false },
        { "foo[[:>:]]", "foo", true },
        { "\x07\x07", "\x07", true },  // a doubled mark is the byte itself
    };
    for (const match_case &c : cases) {
        std::string p = mk(c.pat);
        EXPECT_EQ(pattern_match(c.str, p.c_str(), false), c.want)
            << "pattern " << c.pat << " string " << c.str;
    }
}

TEST_F(Pat, Utf8QuestionMarkTakesWholeCharacters)
{
    std::string p = mk("a?b");
    opts[FUTF8_MODE] = 1;
    EXPECT_TRUE(
        pattern_match("a\xC3\xA9"
                      "b",
                      p.c_str(), false));
    std::string b = mk("a[\xC3\xA9]b");  // brackets compare single bytes
    EXPECT_FALSE(
        pattern_match("a\xC3\xA9"
                      "b",
                      b.c_str(), false));
    opts[FUTF8_MODE] = 0;
    EXPECT_FALSE(
        pattern_match("a\xC3\xA9"
                      "b",
                      p.c_str(), false));
}

TEST_F(Pat, Magic)
{
    static const struct {
        const char *pat;
        bool magic;
    } cases[] = {
        { "abc", false }, { "a*", true },   { "\\*", false }, { "[ab", false }, { "[ab]", true },
        { "[]]", true },  { "[!]]", true }, { "@(a)", true }, { "@(a", false }, { "a|b", false },
    };
    for (const auto &c : cases) {
        std::string p = mk(c.pat);
        EXPECT_EQ(pattern_has_magic(p.c_str()), c.magic) << c.pat;
    }
    std::string trailing = "a";
    trailing += static_cast<char>(PAT_MARK);
    EXPECT_FALSE(pattern_has_magic(trailing.c_str()));
    EXPECT_FALSE(pattern_match(nullptr, "a", false));
    EXPECT_FALSE(pattern_match("a", nullptr, false));
}

// Later brackets reuse what an earlier scan learnt; the answers stay those of scanning each
// bracket on its own, also around class forms, and a long run of unclosed brackets is one walk.
TEST_F(Pat, MagicOfManyBrackets)
{
    static const struct {
        const char *pat;
        bool magic;
    } cases[] = {
        { "[a[b", false },     { "[a[b]", true },      { "[[:alpha:]", true }, { "[]a[]b", true },
        { "[a[]", true },      { "[a[!]", true },      { "[[.a.][b", true },   { "[[=a=]]", true },
        { "[a[[:b:]c", true }, { "[a[[:b:]c]", true }, { "x[[y", false },      { "[![!]]", true },
        { "@([a)", true },     { "@([a[b]|c)", true },
    };
    for (const auto &c : cases) {
        std::string p = mk(c.pat);
        EXPECT_EQ(pattern_has_magic(p.c_str()), c.magic) << c.pat;
    }
    std::string many;
    for (int i = 0; i < 200000; i++)
        many += "[a";
    EXPECT_FALSE(pattern_has_magic(mk(many.c_str()).c_str()));
    EXPECT_TRUE(pattern_has_magic(mk((many + "]").c_str()).c_str()));
}

TEST_F(Pat, ScanFindsGroupEnds)
{
    std::string p = mk("a|@(b|c)|d)e");
    const char *s = p.c_str();
    const char *pe = s + p.size();
    const char *bar = pattern_scan(s, pe, true);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(*bar, static_cast<char>(PAT_MARK));
    const char *end = pattern_scan(s, pe, false);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end, "e");
    std::string open = mk("a|b");
    EXPECT_EQ(pattern_scan(open.c_str(), open.c_str() + open.size(), false), nullptr);
}

// Inputs that make plain backtracking exponential finish at once.
TEST_F(Pat, NoExponentialBacktracking)
{
    std::string s(2000, 'a');
    static const char *pats[] = { "*a*a*a*a*a*a*a*a*a*a*a*a*b", "*(a|aa)b", "+(*a)b",
                                  "*(a|a)*(a|a)*(a|a)b", "!(*b)c" };
    auto t0 = std::chrono::steady_clock::now();
    for (const char *pat : pats) {
        std::string p = mk(pat);
        EXPECT_FALSE(pattern_match(s.c_str(), p.c_str(), false)) << pat;
    }
    std::string p = mk("*(a|aa)");
    EXPECT_TRUE(pattern_match(s.c_str(), p.c_str(), false));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 5.0);
}

// The one-pass search for match ends must agree with matching each range on its own.
TEST_F(Pat, EndsAgreeWithRangeMatching)
{
    static const char *pats[] = { "a*",        "*(a|ab)",  "+(a|b)c", "!(ab)*",   "@(a|bc)?",
                                  "?(a)b*(c)", "*(a*(b))", "+([ab])", "!(*c)",    "a!(b)",
                                  "*(?)b",     "+(a|)b",   "x*(a|b)", "[[:<:]]a*" };
    static const char *strs[] = { "", "a", "ab", "abc", "aabbc", "bcab", "cba", "abab c" };
    for (const char *pat : pats) {
        std::string p = mk(pat);
        std::vector<char> buf(p.begin(), p.end());
        buf.push_back('\0');
        size_t n = pattern_simplify(buf.data());
        const char *pp = buf.data();
        for (const char *s : strs) {
            size_t len = strlen(s);
            for (int from_end = 0; from_end < 2; from_end++) {
                std::vector<char> ends(len + 1);
                pattern_ends(s, s + len, pp, pp + n, s, from_end, ends.data());
                for (size_t i = 0; i <= len; i++) {
                    bool want = from_end ? match_range(s + i, s + len, pp, pp + n, s)
                                         : match_range(s, s + i, pp, pp + n, s);
                    EXPECT_EQ(ends[i] != 0, want)
                        << pat << " on " << s << " at " << i << (from_end ? " from the end" : "");
                }
            }
        }
    }
}

TEST_F(Pat, SimplifyDissolvesSingleGroupsAndStarRuns)
{
    std::string p = mk("@(@(a)|b)(c)**d");
    std::vector<char> buf(p.begin(), p.end());
    buf.push_back('\0');
    size_t n = pattern_simplify(buf.data());
    EXPECT_EQ(std::string(buf.data(), n), mk("@(a|b)c*d"));
}

}  // namespace

// The compiled matcher's piecewise search must agree with the range matcher on every
// group-free pattern: random patterns over a small alphabet hit the anchoring, leftmost
// placement and overlap cases far more often than hand-written ones.
TEST_F(Pat, CompiledProgramAgreesWithRangeMatching)
{
    static const char *atoms[] = { "a",       "b",       "*", "?", "[ab]", "[!a]", "[a-b]",
                                   "[[:<:]]", "[[:>:]]", ".", "[", "[]a]", "\\*" };
    static const char *strs[] = { "",     "a",  "b",  "ab",    "ba",       "aab",   "abab", "a.b",
                                  "b.a.", "*a", "[a", "aa bb", "ab.ab.ab", "bbbab", "]a" };
    unsigned seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int compiled = 0;
    for (int round = 0; round < 4000; round++) {
        std::string text;
        for (unsigned k = next() % 6; k > 0; k--)
            text += atoms[next() % std::size(atoms)];
        std::string p = mk(text.c_str());
        std::vector<char> buf(p.begin(), p.end());
        buf.push_back('\0');
        size_t n = pattern_simplify(buf.data());
        pattern_prog prog;
        pattern_prog_init(&prog, buf.data(), buf.data() + n);
        compiled += prog.flat;
        for (const char *s : strs) {
            const char *se = s + strlen(s);
            for (const char *from = s; from <= se; from++)
                EXPECT_EQ(pattern_prog_match(&prog, from, se, s),
                          match_range(from, se, buf.data(), buf.data() + n, s))
                    << text << " on " << from;
        }
    }
    EXPECT_GT(compiled, 3000);  // the fast path is what this exercises
}
