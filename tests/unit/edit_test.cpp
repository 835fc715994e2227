// The line editor's pieces that need no terminal: visible forms and widths, the window over
// a long line, completion candidates and their insertion, and key binding definitions.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The shell and the editor start once for the whole suite, so variables and key bindings that one
// test sets are still there for the next. UTF-8 mode alone is put back to off around each test, as
// several tests switch it on or change it for every row.
class Edit : public shell_test
{
protected:
    static void SetUpTestSuite()
    {
        start_shell();
        editor_init();
    }
    void SetUp() override
    {
        shell_test::SetUp();
        opts[FUTF8_MODE] = 0;
    }
    void TearDown() override
    {
        shell_test::TearDown();
        opts[FUTF8_MODE] = 0;
    }
};

std::string visible(const char *s, int *width)
{
    // The form is taken by its returned length, not by a terminating NUL. The longest one tested
    // here, \xFF spelled out, has four bytes.
    char out[8];
    const char *next;
    int n = visible_char(s, out, width, &next);
    return std::string(out, static_cast<size_t>(n));
}

// Width counts screen columns, not bytes: with UTF-8 on, the two bytes c3 a9 take one column and
// the three bytes e4 b8 80 take two. Control characters are shown by their letter: without UTF-8,
// byte 0x81 less its top bit is 1, hence ^!A; with it, c2 85 is U+0085, five past 0x80, hence ^+E.
TEST_F(Edit, VisibleFormsAndWidths)
{
    struct row {
        bool utf8;
        const char *in;
        const char *shown;
        int width;
    } rows[] = {
        { false, "a", "a", 1 },
        { false, "\t", "   ", 3 },
        { false, "\x01", "^A", 2 },
        { false, "\x7f", "^?", 2 },
        { false, "\x81", "^!A", 3 },
        { false, "\xe9", "\xe9", 1 },
        { true, "\x01", "^A", 2 },
        { true, "\xc2\x85", "^+E", 3 },
        { true, "\xff", "\\xFF", 4 },
        { true, "\xc3\xa9", "\xc3\xa9", 1 },
        { true, "\xe4\xb8\x80", "\xe4\xb8\x80", 2 },
    };
    for (const row &r : rows) {
        opts[FUTF8_MODE] = r.utf8;
        int w = 0;
        EXPECT_EQ(visible(r.in, &w), r.shown) << r.in;
        EXPECT_EQ(w, r.width) << r.in;
    }
}

// A line buffer with the editor's display state over it, output discarded.
struct line_fixture {
    // The limit given to the editor lies two bytes before the end of the array, so a byte stored
    // right at the limit is still inside it.
    char buf[EDIT_BUF_SIZE + 2];
    // The buffer and its limit are set before ed_set_text, which needs them to place the text. The
    // global ed goes on pointing into buf after the test returns, which is why the tests make
    // their fixture static.
    void set(const char *text, int cols, int prompt)
    {
        ed.buf = buf;
        ed.lim = buf + EDIT_BUF_SIZE;
        ed_set_text(text);
        ed.win = buf;
        ed.screen_cols = cols;
        ed.prompt_width = prompt;
        ed.prompt_skip = -1;
        ed.column = prompt;
        ed.marker = ' ';
    }
};

// Steps by whole characters from a, which must be the start of one. Were b inside a character,
// that character would count in full, since the loop only stops once a has reached or passed b.
int width_of(const char *a, const char *b)
{
    int w = 0;
    while (a < b) {
        const char *n;
        w += visible_width(a, &n);
        a = n;
    }
    return w;
}

TEST_F(Edit, LongLineWindowFollowsTheCursor)
{
    static line_fixture lf;
    std::string text(100, 'x');
    lf.set(text.c_str(), 40, 2);
    std::string out = capture_fd(2, shl_errout, [] { ed_adjust(); });
    // Three quarters of the screen before the cursor, text hidden to the left.
    EXPECT_EQ(ed.end - ed.win, 30);
    ASSERT_GE(out.size(), 2u);
    EXPECT_NE(out.find('<'), std::string::npos);
    out = capture_fd(2, shl_errout, [] { ed_goto(ed.buf); });
    EXPECT_EQ(ed.win, ed.buf);
    EXPECT_NE(out.find('>'), std::string::npos);
    // Within the window the cursor moves without a redraw.
    out = capture_fd(2, shl_errout, [] { ed_goto(ed.buf + 3); });
    // Moving right writes the characters passed over: three steps give exactly three x, with no
    // prompt and no marker among them.
    EXPECT_EQ(out, "xxx");
}

TEST_F(Edit, WideCharactersAreNotSplitByTheWindowEdge)
{
    opts[FUTF8_MODE] = 1;
    static line_fixture lf;
    std::string text;
    for (int i = 0; i < 30; i++)
        text += "\xe4\xb8\x80";  // width 2 each
    lf.set(text.c_str(), 21, 0);
    capture_fd(2, shl_errout, [] { ed_adjust(); });
    // Each character has three bytes, so an offset that is not a multiple of three would cut one
    // in half.
    EXPECT_EQ((ed.win - ed.buf) % 3, 0);
    // With the cursor at the start, the right edge of the window falls inside the text, and so its
    // rounding gets tested too.
    ed.cur = ed.buf;
    capture_fd(2, shl_errout, [] { ed_adjust(); });
    EXPECT_EQ((ed.win_last - ed.buf) % 3, 0);
    EXPECT_LE(width_of(ed.win, ed.win_last), ed.text_cols);
    // With the check before it, this says the window is as full as it can be: if 19 columns were
    // free for text, nine characters (18 columns) would have to show, since a tenth needs 20.
    EXPECT_GT(width_of(ed.win, ed.win_last) + 2, ed.text_cols);
}

TEST_F(Edit, CommonPrefixKeepsWholeCharacters)
{
    const char *a[] = { "abc", "abd", "ab" };
    EXPECT_EQ(common_prefix_length(3, const_cast<char **>(a)), 2u);
    const char *one[] = { "single" };
    EXPECT_EQ(common_prefix_length(1, const_cast<char **>(one)), 6u);
    const char *accents[] = { "a\xc3\xa9", "a\xc3\xa8" };
    opts[FUTF8_MODE] = 1;
    // The two letters share their first byte, c3, and differ in the second. In UTF-8 mode the
    // prefix falls back to the "a"; without it bytes are compared singly and c3 counts as common.
    EXPECT_EQ(common_prefix_length(2, const_cast<char **>(accents)), 1u);
    opts[FUTF8_MODE] = 0;
    EXPECT_EQ(common_prefix_length(2, const_cast<char **>(accents)), 2u);
}

// Words count from 0, and -1 asks for the last one. Blanks at either end of the line make no empty
// words.
TEST_F(Edit, NthWordOfAHistoryLine)
{
    struct row {
        const char *text;
        int n;
        std::uint32_t blanks;
        const char *want;  // nullptr: no such word
    } rows[] = {
        { "echo  one\ttwo  ", 0, CC_BLANK, "echo" },
        { "echo  one\ttwo  ", 2, CC_BLANK, "two" },
        { "echo  one\ttwo  ", 3, CC_BLANK, nullptr },
        { "echo  one\ttwo  ", -1, CC_BLANK, "two" },
        { "  lead", 0, CC_BLANK, "lead" },
        { "", -1, CC_BLANK, nullptr },
        { " \t ", -1, CC_BLANK, nullptr },
        { " \t ", 0, CC_BLANK, nullptr },
        // Only the class given separates: a newline is blank to one caller, not the other.
        { "for i\ndone", -1, CC_BLANK, "i\ndone" },
        { "for i\ndone", -1, CC_SPACE, "done" },
        { "for i\ndone", 1, CC_SPACE, "i" },
    };
    for (const row &r : rows) {
        size_t n = 99;
        const char *w = ed_nth_word(r.text, r.n, r.blanks, &n);
        if (!r.want) {
            EXPECT_EQ(w, nullptr) << r.text << " " << r.n;
            continue;
        }
        ASSERT_NE(w, nullptr) << r.text << " " << r.n;
        // The word is compared by its length, because in the middle of a line no NUL follows it.
        EXPECT_EQ(std::string(w, n), r.want) << r.text << " " << r.n;
    }
}

std::string inserted;
// Stands in for a line buffer that fills up. The bytes are added before the size is checked, so
// the call that goes over 12 still leaves its bytes behind: the long word below stops at 13
// letters.
int collect(const char *s, size_t n)
{
    inserted.append(s, n);
    return inserted.size() > 12 ? -1 : 0;
}

TEST_F(Edit, EscapedInsertionReadsBackUnchanged)
{
    inserted.clear();
    EXPECT_TRUE(escape_insert("a b\n*", 5, collect));
    // The newline is put in quotes because the shell removes a backslash followed by a newline as
    // a line continuation.
    EXPECT_EQ(inserted, "a\\ b'\n'\\*");
    inserted.clear();
    EXPECT_FALSE(escape_insert("abcdefghijklmnop", 16, collect));
    EXPECT_EQ(inserted, "abcdefghijklm");
    // A tilde-prefix of a candidate stays the shell's; the rest is quoted.
    inserted.clear();
    EXPECT_TRUE(insert_candidate("~ro/a b", 7, COMP_TILDE, collect));
    EXPECT_EQ(inserted, "~ro/a\\ b");
    inserted.clear();
    // The part before the slash holds a blank, so it is no tilde-prefix and its tilde is quoted
    // despite the flag.
    EXPECT_TRUE(insert_candidate("~r t/x", 6, COMP_TILDE, collect));
    EXPECT_EQ(inserted, "\\~r\\ t/x");
    inserted.clear();
    EXPECT_TRUE(insert_candidate("~a", 2, 0, collect));
    EXPECT_EQ(inserted, "\\~a");
}

TEST_F(Edit, FileCandidatesAndWordBounds)
{
    char dir[] = "/tmp/edit_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string d = dir;
    for (const char *f : { "foo one", "foobar", "other" })
        close(open((d + "/" + f).c_str(), O_CREAT | O_WRONLY, 0644));
    mkdir((d + "/food").c_str(), 0755);

    std::string line = "ls " + d + "/fo";
    comp_result r;
    int n = complete_words(COMP_COMMAND | COMP_FILE, line.c_str(), line.size(), line.size(), &r);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(r.start, 3);
    EXPECT_EQ(r.end, static_cast<int>(line.size()));
    EXPECT_FALSE(r.flags & COMP_WAS_COMMAND);
    // Candidates hold the plain file name, blank unescaped; quoting is left to the insertion.
    EXPECT_EQ(r.words[0], d + "/foo one");
    EXPECT_EQ(r.words[1], d + "/foobar");
    EXPECT_EQ(r.words[2], d + "/food/");  // directories are marked

    // An escaped blank belongs to the word; a pattern is taken as typed.
    line = "cat " + d + "/foo\\ o";
    n = complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(r.start, 4);
    line = "cat " + d + "/*r";
    n = complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(r.words[0], d + "/foobar");
    EXPECT_EQ(r.words[1], d + "/other");
    line = "cat " + d + "/zz";
    EXPECT_EQ(complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r), 0);

    // Patterns in the directory part are expanded; a tilde-prefix is given back as typed.
    close(open((d + "/food/inner").c_str(), O_CREAT | O_WRONLY, 0644));
    line = "cat " + d + "/f*d/in";
    n = complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(r.words[0], d + "/food/inner");
    set_str(global("HOME"), d.c_str(), 0);
    line = "cd ~/foo";
    n = complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(r.words[2], std::string("~/food/"));
    EXPECT_TRUE(r.flags & COMP_TILDE);
    // A quoted tilde does not stand for HOME, so the files found just above are not offered.
    line = "cd \\~/foo";
    EXPECT_EQ(complete_words(COMP_FILE, line.c_str(), line.size(), line.size(), &r), 0);

    // rmdir takes only empty directories: the files go first, then food, then the directory around
    // it.
    for (const char *f : { "foo one", "foobar", "other", "food/inner" })
        unlink((d + "/" + f).c_str());
    rmdir((d + "/food").c_str());
    rmdir(dir);
}

// A NUL byte (which emacs mode lets ^V insert) in the word: no name can match it, and nothing
// reads past the word.
TEST_F(Edit, WordHoldingANulByteIsCompletedSafely)
{
    comp_result r;
    // The lengths are spelled out because a string built from the literal alone would end at the
    // NUL.
    for (const std::string &line :
         { std::string("cat a\0b", 7), std::string("cat \0", 5), std::string("a\0", 2) }) {
        int n = 0;
        std::string err = capture_stderr([&] {
            n = complete_words(COMP_COMMAND | COMP_FILE, line.data(), line.size(), line.size(), &r);
        });
        EXPECT_EQ(n, 0);
        EXPECT_EQ(err.find("bad substitution"), std::string::npos) << err;
    }
}

TEST_F(Edit, CommandCandidatesAreSortedWithoutDuplicates)
{
    comp_result r;
    const char *line = "x; ec";
    int n = complete_words(COMP_COMMAND | COMP_FILE, line, 5, 5, &r);
    ASSERT_GE(n, 1);
    EXPECT_TRUE(r.flags & COMP_WAS_COMMAND);
    bool echo = false;
    for (int i = 0; i < n; i++) {
        echo |= strcmp(r.words[i], "echo") == 0;
        if (i) {
            // Strictly less, so one comparison rules out both a wrong order and a duplicate.
            EXPECT_LT(strcmp(r.words[i - 1], r.words[i]), 0);
        }
    }
    EXPECT_TRUE(echo);
    // An empty word in command position completes nothing.
    EXPECT_EQ(complete_words(COMP_COMMAND, "ls; ", 4, 4, &r), 0);
}

TEST_F(Edit, BindDefinitions)
{
    EXPECT_EQ(bind_key("^X^R=up-history", false), 0);
    // A key is looked up as its prefix number times 256 plus its byte: ^X is prefix 2 and ^R is
    // 0x12, which makes 530.
    EXPECT_EQ(binding_of(2 * 256 + 0x12), 54);
    EXPECT_EQ(bind_key("^X~=abort", false), 0);
    // Directly after the prefix, ~ is itself the key. After a complete key, as in q~ below, it is
    // a mark that adds 0x80 to the binding.
    EXPECT_EQ(binding_of(2 * 256 + '~'), 0);
    EXPECT_EQ(bind_key("\\x41=no-op", false), 0);
    EXPECT_EQ(binding_of('A'), 53);
    // The backslash makes the first = the key; a bare one would end the key part and leave it
    // empty, as =abort shows below.
    EXPECT_EQ(bind_key("\\==no-op", false), 0);
    EXPECT_EQ(binding_of('='), 53);
    EXPECT_EQ(bind_key("q~=no-op", false), 0);
    EXPECT_EQ(binding_of('q'), 53 | 0x80);
    EXPECT_EQ(bind_key("^Xt=echo hi^J", true), 0);
    EXPECT_EQ(binding_of(2 * 256 + 't'), 31);

    // A definition without = changes nothing and prints the binding in a form that can be given to
    // bind again, with -m, ~ and \= restored. ^[[A comes out as ^XA because both prefixes share
    // one number.
    std::string out = capture_fd(1, shl_stdout, [] {
        bind_key("^[[A", false);
        bind_key("^Xt", false);
        bind_key("q", false);
        bind_key("\\=", false);
    });
    EXPECT_EQ(out, "bind ^XA=up-history\nbind -m ^Xt=echo hi^J\nbind q~=no-op\nbind \\==no-op\n");

    std::string err = capture_fd(2, shl_errout, [] {
        EXPECT_EQ(bind_key("=abort", false), 1);
        EXPECT_EQ(bind_key("a=nosuch", false), 1);
        EXPECT_EQ(bind_key("a=set-arg", false), 1);
        EXPECT_EQ(bind_key("^Xab=abort", false), -1);
    });
    EXPECT_NE(err.find("no key to bind"), std::string::npos);
    EXPECT_NE(err.find("nosuch: no such editing command"), std::string::npos);
    EXPECT_NE(err.find("set-arg: no such editing command"), std::string::npos);
    EXPECT_NE(err.find("too long key sequence: ^Xab=abort"), std::string::npos);

    // Unbinding gives the key back to the terminal defaults.
    EXPECT_EQ(bind_key("A=", false), 0);
    // A was bound to no-op through \x41 above, so 32 shows that the default came back.
    EXPECT_EQ(binding_of('A'), 32);
}

}  // namespace
