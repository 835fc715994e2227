// The option-letter scanner and the decimal number parser.
#include "sh.h"

#include "capture.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Drives getopt_next over word lists and checks the letters, arguments, flags and messages it
// gives, then checks get_number and parse_number on decimal text. The shell is started once for
// the Getopt suite, and builtin_name is cleared before each of its tests because error messages
// include it. Most option cases go through scan, which renders a whole run as one string that a
// table row can spell out. The Number tests use no fixture and build the character classes
// themselves.
class Getopt : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override { builtin_name = nullptr; }
};

// Scans the words (element 0 is the command name) and describes every result: the letter,
// "=arg" for an argument, "+" for a + option, "?(x)"/":(x)" for silent errors; then
// "|N" with the optind where scanning stopped.
std::string scan(const char *options, unsigned mode, std::vector<const char *> words)
{
    // The command name takes index 0, so scanning starts at 1 and an empty word list gives "|1".
    // The null pointer added next ends the list, as in argv.
    words.insert(words.begin(), "cmd");
    words.push_back(nullptr);
    getopt_state go;
    getopt_reset(&go, mode);
    std::string out;
    int c;
    while ((c = getopt_next(words.data(), &go, options)) != -1) {
        if (!out.empty())
            out += ' ';
        if (c == '?' || c == ':') {
            out += static_cast<char>(c);
            // optarg is set here only when the scanner hands the offending letter back; after a
            // printed error the result is a bare "?".
            out += go.optarg ? "(" + std::string(go.optarg) + ")" : "";
            continue;
        }
        if (go.info & GI_PLUS)
            out += '+';
        out += static_cast<char>(c);
        if (go.optarg)
            out += "=" + std::string(go.optarg);
        // A scanner that stopped advancing would loop forever; cutting the output off turns that
        // into a failed comparison.
        if (out.size() > 200)
            break;
    }
    return out + "|" + std::to_string(go.optind);
}

TEST_F(Getopt, ScansLettersAndArguments)
{
    // Example: "ab:" with -ab x gives a, then b, whose word is used up, so it takes x and optind
    // ends at 3. A "--" is consumed, which puts optind after it, while a lone "-" is left as the
    // first operand. "w=" with nothing behind it means an empty argument, not a missing one.
    struct {
        const char *options;
        unsigned mode;
        std::vector<const char *> words;
        const char *want;
    } cases[] = {
        // required arguments: rest of the word, or the next word
        { "ab:", 0, { "-ab", "x" }, "a b=x|3" },
        { "ab:", 0, { "-abx" }, "a b=x|2" },
        { "ab:", 0, { "-a", "-b", "-a" }, "a b=-a|4" },
        // the end of the options
        { "ab", 0, { "-a", "--", "-b" }, "a|3" },
        { "ab", 0, { "-a", "-", "-b" }, "a|2" },
        { "ab", 0, { "-a", "x", "-b" }, "a|2" },
        { "ab", 0, {}, "|1" },
        { "ab", 0, { "--" }, "|2" },
        { ":ab", 0, { "-a--" }, "a ?(-) ?(-)|2" },
        // + options only when asked for
        { ":ab", GF_PLUSOPT, { "+a", "-b" }, "+a b|3" },
        { ":ab", 0, { "+a", "-b" }, "|1" },
        { ":ab", GF_PLUSOPT, { "+", "-b" }, "|1" },
        // optional numeric arguments
        { "k#x", 0, { "-k5" }, "k=5|2" },
        { "k#x", 0, { "-k", "5" }, "k=5|3" },
        { "k#x", 0, { "-kx" }, "k x|2" },
        { "k#x", 0, { "-k", "x" }, "k|2" },
        { "k#x", 0, { "-k12x" }, "k=12x|2" },
        // optional arguments: rest of the word or the next word, if any
        { "o;v", 0, { "-o" }, "o|2" },
        { "o;v", 0, { "-o", "-v" }, "o=-v|3" },
        { "o;v", 0, { "-ov" }, "o=v|2" },
        // glued arguments: the next word is never taken
        { "w,", 0, { "-w", "x" }, "w=|2" },
        { "w,", 0, { "-wx", "y" }, "w=x|2" },
        // silent errors hand the letter back
        { ":ab:", 0, { "-zb" }, "?(z) :(b)|2" },
        { ":a:", 0, { "-:" }, "?(:)|2" },
        { ":a;#,", 0, { "-;#,?" }, "?(;) ?(#) ?(,) ?(?)|2" },
    };
    for (auto &c : cases) {
        std::string trace = c.options;
        for (const char *w : c.words)
            trace += std::string(" ") + w;
        SCOPED_TRACE(trace);
        EXPECT_EQ(scan(c.options, c.mode, c.words), c.want);
    }
}

TEST_F(Getopt, InfoRecordsSignAndDashDash)
{
    const char *words[] = { "set", "-a", "+b", "--", "x", nullptr };
    getopt_state go;
    getopt_reset(&go, GF_PLUSOPT);
    EXPECT_EQ(getopt_next(words, &go, "ab"), 'a');
    EXPECT_EQ(go.info, GI_MINUS);
    EXPECT_EQ(getopt_next(words, &go, "ab"), 'b');
    // Compared whole, not masked: the GI_MINUS left by -a must be gone once +b is read.
    EXPECT_EQ(go.info, GI_PLUS);
    EXPECT_EQ(getopt_next(words, &go, "ab"), -1);
    EXPECT_EQ(go.info & GI_DASHDASH, GI_DASHDASH);
    // Index 4 is "x", the word after "--".
    EXPECT_EQ(go.optind, 4);
}

TEST_F(Getopt, ErrorsNameTheCommand)
{
    struct {
        const char *builtin;
        unsigned mode;
        std::vector<const char *> words;
        const char *want;
    } cases[] = {
        { nullptr, GF_ERROR, { "-z" }, "E: vell: -z: unknown option\n" },
        { "print", GF_ERROR, { "-z" }, "E: vell: print: -z: unknown option\n" },
        { "print", GF_ERROR | GF_NONAME, { "-z" }, "E: vell: -z: unknown option\n" },
        { "read", GF_ERROR, { "-b" }, "E: vell: read: -b: requires an argument\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        builtin_name = c.builtin;
        // Cleared for each row, so that the 1 expected below comes from this scan and not from the
        // row before.
        exit_status = 0;
        std::string got;
        std::string err = capture_stderr([&] { got = scan("ab:", c.mode, c.words); });
        EXPECT_EQ(err, c.want);
        // Without a leading colon in the options a missing argument also returns '?'; the ':'
        // result belongs to the silent form.
        EXPECT_EQ(got.substr(0, 1), "?");
        EXPECT_EQ(exit_status, 1);
    }
}

TEST(Number, AcceptsAndRejects)
{
    set_char_classes(" \t\n");
    // The large values sit around the limits of a 32-bit int. 2147483648 goes over only when its
    // last digit is added to 2147483640, while 2147483650 is already over after 214748365 is
    // multiplied by 10. The minimum is written as -2147483647 - 1 because 2147483648 does not fit
    // an int literal.
    struct {
        const char *text;
        bool ok;
        int value;
        int err;  // errno on failure
    } cases[] = {
        { "0", true, 0, 0 },
        { "12", true, 12, 0 },
        { "+7", true, 7, 0 },
        { "-5", true, -5, 0 },
        { "0009", true, 9, 0 },
        { " \t\n\v\f\r42", true, 42, 0 },
        { "2147483647", true, 2147483647, 0 },
        { " -2147483648", true, -2147483647 - 1, 0 },
        { "2147483648", false, 0, EOVERFLOW },
        { "-2147483649", false, 0, EOVERFLOW },
        { "2147483650", false, 0, EOVERFLOW },
        { "4294967296", false, 0, EOVERFLOW },  // would wrap to 0
        { "99999999999", false, 0, EOVERFLOW },
        { "", false, 0, EINVAL },
        { " ", false, 0, EINVAL },
        { "-", false, 0, EINVAL },
        { "- 5", false, 0, EINVAL },
        { "--5", false, 0, EINVAL },
        { "12a", false, 0, EINVAL },
        { "12 ", false, 0, EINVAL },
        { "0x10", false, 0, EINVAL },
        { "1e3", false, 0, EINVAL },
    };
    for (auto &c : cases) {
        // PrintToString escapes tabs, newlines and the like, so the whitespace cases stay readable
        // in a failure report.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        // No row expects 12345, so a success that forgot to store its result would be noticed.
        int v = 12345;
        // Successful library calls need not clear errno, so an old value could otherwise pass for
        // this row's error.
        errno = 0;
        EXPECT_EQ(get_number(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(errno, c.err);
        }
    }
}

TEST(Number, ParsePositions)
{
    set_char_classes(" \t\n");
    int v;
    const char *text = "  x";
    const char *p = text;
    // v has no value yet, so the check for 0 below relies on parse_number storing one even when it
    // fails.
    EXPECT_FALSE(parse_number(&p, &v));
    EXPECT_EQ(p, text);  // nothing consumed without digits
    EXPECT_EQ(v, 0);

    text = " 99999999999,1";
    p = text;
    EXPECT_FALSE(parse_number(&p, &v));
    EXPECT_EQ(*p, ',');  // past the digits of a number that is too large
    EXPECT_EQ(v, 0);

    text = "-12,3";
    p = text;
    // Text after the digits is no error here, whereas get_number rejects "12a"; the caller goes on
    // from p, which now points at the comma.
    EXPECT_TRUE(parse_number(&p, &v));
    EXPECT_EQ(v, -12);
    EXPECT_EQ(*p, ',');
}

}  // namespace
