// The vi editing mode driven key by key without a terminal: each case starts from a line and a
// cursor, types keys, and checks the line and the cursor left behind.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

namespace
{

const std::string *test_keys;
size_t test_pos;

int next_test_key()
{
    return test_pos < test_keys->size() ? static_cast<unsigned char>((*test_keys)[test_pos++]) : -1;
}

char line_buf[EDIT_BUF_SIZE + 2];

struct outcome {
    std::string line;
    int cursor;
    int mode;
    int result;  // of the last key
    int length() const { return static_cast<int>(line.size()); }
};

class Vi : public shell_test
{
protected:
    static void SetUpTestSuite()
    {
        start_shell();
        src = area_new<input_source>(&perm_area);
        memset(static_cast<void *>(src), 0, sizeof *src);
        src->kind = SRC_STDIN;
        opts[FINTERACTIVE] = 1;  // the list numbers its entries only then
        hist_init(src);
        opts[FINTERACTIVE] = 0;
        editor_init();
    }
    void SetUp() override
    {
        shell_test::SetUp();
        hist_save(hist_number(), nullptr, HS_DISCARD, false);
        hist_clear();
        src->line_no = 0;
        // erase, kill, word-erase, interrupt, quit, end-of-file
        const int chars[6] = { 0x7F, 0x15, 0x17, 3, 0x1C, 4 };
        memcpy(ed.tty_chars, chars, sizeof chars);
        ed.screen_cols = 80;
        ed.prompt_width = 0;
        ed.prompt_skip = 0;
        opts[FVI_TABCOMPLETE] = 1;
        opts[FVI_ESCCOMPLETE] = 0;
    }
    static void store(const char *text) { hist_save(&src->line_no, text, HS_STORE, true); }
    static void alias(const char *name, const char *value)
    {
        tentry *ap = table_enter(&aliases, name, hash(name));
        ap->val.str = area_strdup(value, ap->area);
        ap->flags |= VF_DEFINED | VF_ISSET;
    }

    // Keys typed into the edit already under way; the display goes to *shown.
    static outcome feed(const std::string &keys, std::string *shown = nullptr)
    {
        outcome o{};
        std::string out = capture_stderr([&] {
            test_keys = &keys;
            test_pos = 0;
            while (test_pos < keys.size() || vi_macro_keys_left()) {
                o.result = vi_feed(vi_read_key(next_test_key));
                if (o.result)
                    break;
            }
            // The keys ran out: nothing follows an ESC that waits.
            if (!o.result)
                o.result = vi_idle();
        });
        if (shown)
            *shown = out;
        vi_view v = vi_current();
        o.line.assign(v.text, static_cast<size_t>(v.length));
        o.cursor = v.cursor;
        o.mode = v.mode;
        return o;
    }
    static void start()
    {
        capture_stderr([] { vi_setup(line_buf); });
    }
    // A fresh edit holding line with the cursor at offset cursor, in command mode.
    static outcome edit(const char *line, int cursor, const std::string &keys)
    {
        start();
        feed(std::string(line) + "\x1b" + std::to_string(cursor + 1) + "|");
        return feed(keys);
    }

    static input_source *src;
};
input_source *Vi::src;

struct row {
    const char *line;
    int cursor;
    const char *keys;
    const char *want;
    int want_cursor;
};

void check(const row &r, const outcome &o)
{
    EXPECT_EQ(o.line, r.want) << "line '" << r.line << "' at " << r.cursor << ", keys '" << r.keys
                              << "'";
    EXPECT_EQ(o.cursor, r.want_cursor)
        << "line '" << r.line << "' at " << r.cursor << ", keys '" << r.keys << "'";
}

TEST_F(Vi, MotionsCountsAndClamping)
{
    const row rows[] = {
        { "one two three", 0, "w", "one two three", 4 },
        { "one two three", 0, "2w", "one two three", 8 },
        { "one two three", 12, "b", "one two three", 8 },
        { "one two three", 12, "5b", "one two three", 0 },
        { "one two three", 0, "e", "one two three", 2 },
        { "one two three", 2, "e", "one two three", 6 },
        { "one two three", 0, "2e", "one two three", 6 },
        { "a.b c", 0, "w", "a.b c", 1 },
        { "a.b c", 0, "W", "a.b c", 4 },
        { "a.b c", 4, "B", "a.b c", 0 },
        { "a.b c", 0, "E", "a.b c", 2 },
        // Both ends: a motion that cannot move fails, a count stops at the end.
        { "abc", 2, "l", "abc", 2 },
        { "abc", 0, "h", "abc", 0 },
        { "abc", 0, "10l", "abc", 2 },
        { "abc", 2, "10h", "abc", 0 },
        { "abc", 2, "w", "abc", 2 },
        { "abc", 0, "$", "abc", 2 },
        { "abc", 2, "0", "abc", 0 },
        { "  abc", 4, "^", "  abc", 2 },
        { "   ", 0, "^", "   ", 2 },
        { "abcdef", 0, "4|", "abcdef", 3 },
        { "abc", 0, "9|", "abc", 2 },
        { "abc", 2, "|", "abc", 0 },
        { "abc", 2, "a!\x1b", "abc!", 3 },
        { "abc", 0, "A\x1b", "abc", 2 },
        { "abc", 0, "i\x1b", "abc", 0 },
        { "", 0, "x", "", 0 },
        { "abc", 0, "100x", "", 0 },
        // Finding characters, repeated and reversed.
        { "axbxcx", 0, "fx", "axbxcx", 1 },
        { "axbxcx", 0, "fx;", "axbxcx", 3 },
        { "axbxcx", 0, "2fx", "axbxcx", 3 },
        { "axbxcx", 0, "fx;;,", "axbxcx", 3 },
        { "axbxcx", 5, "Fx", "axbxcx", 3 },
        { "axbxcx", 0, "tc", "axbxcx", 3 },
        { "axbxcx", 5, "Tb", "axbxcx", 3 },
        { "xaxbx", 4, "Fx,", "xaxbx", 4 },
        { "xaxbx", 4, "Fx;", "xaxbx", 0 },
        { "abc", 0, "fz", "abc", 0 },
        { "axbxcx", 0, "dtc", "cx", 0 },
        { "axbxcx", 0, "dfc", "x", 0 },
        { "axbxcx", 5, "dTa", "ax", 1 },
        // Matching brackets count only their own kind.
        { "(a[b])", 0, "%", "(a[b])", 5 },
        { "(a[b])", 5, "%", "(a[b])", 0 },
        { "(a[b])", 2, "%", "(a[b])", 4 },
        { "x(a[b])y", 0, "%", "x(a[b])y", 6 },
        { "(a(b)", 0, "%", "(a(b)", 0 },
        { "(a[b])", 0, "d%", "", 0 },
        { "x(ab)y", 4, "d%", "xy", 1 },
        { "a(b)c", 0, "y%P", "a(b)a(b)c", 4 },
    };
    for (const row &r : rows)
        check(r, edit(r.line, r.cursor, r.keys));
}

TEST_F(Vi, OperatorsInsertionsAndRepeat)
{
    const row rows[] = {
        { "a b c d e", 0, "d2w", "c d e", 0 },
        { "a b c d e", 0, "2dw", "c d e", 0 },
        { "a b c d e", 0, "2d1w", "c d e", 0 },
        { "a b c d e f g", 0, "2d2w", "e f g", 0 },
        { "one two", 4, "dw", "one ", 3 },
        { "one two", 4, "db", "two", 0 },
        { "one two", 0, "de", " two", 0 },
        { "foo bar", 0, "cwbaz\x1b", "baz bar", 2 },
        { "foo   bar", 3, "cwX\x1b", "fooXbar", 3 },
        { "  abc", 3, "ccx\x1b", "  x", 2 },
        { "  abc", 3, "Sx\x1b", "  x", 2 },
        { "abc def", 4, "dd", "", 0 },
        { "abc def", 4, "D", "abc ", 3 },
        { "abc def", 2, "C!\x1b", "ab!", 2 },
        { "hello", 1, "yyP", "hhelloello", 6 },
        { "hello", 1, "ywP", "helloello", 5 },
        // c leaves the yank buffer alone.
        { "one two", 0, "dwcwX\x1bP", "one X", 4 },
        { "abcdef", 1, "3x", "aef", 1 },
        { "abcdef", 1, "3x.", "a", 0 },
        { "abcdefgh", 0, "x3.", "efgh", 0 },
        { "abcdef", 4, "2X", "abef", 2 },
        { "abc", 0, "X", "abc", 0 },
        { "x", 0, "5ia\x1b", "aaaaax", 4 },
        { "abcdef", 0, "3sxy\x1b", "xydef", 1 },
        { "abc", 0, "2ix\x1b.", "xxxxabc", 2 },
        { "aa bb cc", 0, "cwX\x1bw.", "X X cc", 2 },
        { "abc", 0, "Rxy\x1b", "xyc", 1 },
        { "abc", 1, "2Rxy\x1b", "axyxy", 4 },
        { "ab", 0, "x3p", "baaa", 3 },
        { "ab", 1, "x3P", "bbba", 2 },
        { "abc", 0, "2rz", "zzc", 1 },
        { "abc", 1, "5rz", "abc", 1 },
        { "aBc", 0, "3~", "AbC", 2 },
        { "a-b", 0, "~~~", "A-B", 2 },
        { "  ab", 3, "Ix\x1b", "  xab", 2 },
        // Undo swaps with the copy taken before the last change; U restores the new line.
        { "abc", 0, "xu", "abc", 0 },
        { "abc", 0, "xuu", "bc", 0 },
        { "abc", 0, "xxxu", "c", 0 },
        { "abc", 0, "xU", "", 0 },
        // Erasing in insert and replace mode.
        { "abc", 0, "A\b\b\x1b", "a", 0 },
        { "abc", 0, "Rxy\b\b\b\x1b", "abc", 0 },
        { "abc", 1, "Rxyz\b\b\x1b", "axc", 1 },
        { "one two", 0, "A\x17\x1b", "one ", 3 },
        { "one two", 3, "a\x15x\x1b", "xtwo", 0 },
        { "ab", 1, "i\x16\x01\x1b",
          "a\x01"
          "b",
          1 },
        // The version is shown until the next key, which does nothing else.
        { "abc", 0, "\x16x", "abc", 0 },
    };
    for (const row &r : rows)
        check(r, edit(r.line, r.cursor, r.keys));
    // NUL never enters the line: everything after reads it as a string.
    EXPECT_EQ(edit("abc", 0, std::string("r\0", 2)).line, "abc");
    EXPECT_EQ(edit("abc", 0, std::string("i\x16\0", 3)).line, "abc");
}

// In utf8-mode the commands take whole characters: an accented letter, a wide character, or a
// letter with the combining marks after it. The cursor of each row is a character (it goes
// through |), the cursor looked for a byte offset.
TEST_F(Vi, Utf8CommandsTakeWholeCharacters)
{
    opts[FUTF8_MODE] = 1;
    const row rows[] = {
        { "a\xc3\xa9"
          "b",
          0, "l",
          "a\xc3\xa9"
          "b",
          1 },
        { "a\xc3\xa9"
          "b",
          1, "l",
          "a\xc3\xa9"
          "b",
          3 },
        { "a\xc3\xa9"
          "b",
          2, "h",
          "a\xc3\xa9"
          "b",
          1 },
        { "a\xc3\xa9", 0, "$", "a\xc3\xa9", 1 },
        { "a\xc3\xa9"
          "b",
          0, "9l",
          "a\xc3\xa9"
          "b",
          3 },
        { "a\xc3\xa9"
          "b",
          1, "x", "ab", 1 },
        { "\xc3\xa4\xc3\xb6\xc3\xbc", 0, "2x", "\xc3\xbc", 0 },
        { "\xc3\xa4\xc3\xb6\xc3\xbc", 2, "X", "\xc3\xa4\xc3\xbc", 2 },
        { "\xc3\xa4"
          "b",
          0, "xp", "b\xc3\xa4", 1 },
        { "a\xc3\xa9"
          "b",
          1, "r\xc3\xbc",
          "a\xc3\xbc"
          "b",
          1 },
        { "a\xc3\xa9"
          "b",
          0, "2r\xe3\x81\x82",
          "\xe3\x81\x82\xe3\x81\x82"
          "b",
          3 },
        { "a\xc3\xa9"
          "b",
          1, "rz", "azb", 1 },
        { "\xc3\xa9"
          "a",
          0, "2~",
          "\xc3\xa9"
          "A",
          2 },
        // Words: letters beyond ASCII belong to them.
        { "caf\xc3\xa9 au lait", 0, "w", "caf\xc3\xa9 au lait", 6 },
        { "caf\xc3\xa9 au lait", 0, "e", "caf\xc3\xa9 au lait", 3 },
        { "caf\xc3\xa9 au", 6, "b", "caf\xc3\xa9 au", 6 },
        { "caf\xc3\xa9 au", 5, "b", "caf\xc3\xa9 au", 0 },
        { "caf\xc3\xa9 au", 0, "dw", "au", 0 },
        { "caf\xc3\xa9 au", 0, "de", " au", 0 },
        // Finding a character finds it whole.
        { "x\xc3\xa9y\xc3\xa9z", 0, "f\xc3\xa9", "x\xc3\xa9y\xc3\xa9z", 1 },
        { "x\xc3\xa9y\xc3\xa9z", 0, "2f\xc3\xa9", "x\xc3\xa9y\xc3\xa9z", 4 },
        { "x\xc3\xa9y\xc3\xa9z", 0, "f\xc3\xa9;", "x\xc3\xa9y\xc3\xa9z", 4 },
        { "x\xc3\xa9y\xc3\xa9z", 3, "F\xc3\xa9", "x\xc3\xa9y\xc3\xa9z", 1 },
        { "x\xc3\xa9y\xc3\xa9z", 0, "dt\xc3\xa9", "\xc3\xa9y\xc3\xa9z", 0 },
        { "x\xc3\xa9y\xc3\xa9z", 0, "df\xc3\xa9", "y\xc3\xa9z", 0 },
        // A combining mark goes with the letter before it.
        { "e\xcc\x81x", 0, "l", "e\xcc\x81x", 3 },
        { "e\xcc\x81x", 0, "x", "x", 0 },
        { "xe\xcc\x81", 0, "$", "xe\xcc\x81", 1 },
        // Insert and replace mode: typed characters and backspace are whole.
        { "ab", 0, "a\xc3\xbc\x1b",
          "a\xc3\xbc"
          "b",
          1 },
        { "\xc3\xa9\xc3\xa9", 1, "a\x7f\x1b", "\xc3\xa9", 0 },
        { "a\xc3\xa9"
          "b",
          0, "Rxy\x1b", "xyb", 1 },
        { "abc", 0, "R\xc3\xa9\xc3\xa9\x1b",
          "\xc3\xa9\xc3\xa9"
          "c",
          2 },
        { "abc", 0, "R\xc3\xa9\xc3\xa9\x7f\x7f\x1b", "abc", 0 },
        { "\xc3\xa9"
          "b",
          0, "Rxyz\x7f\x7f\x7f\x1b",
          "\xc3\xa9"
          "b",
          0 },
        { "ab", 0, "2i\xc3\xbc\x1b",
          "\xc3\xbc\xc3\xbc"
          "ab",
          2 },
        { "ab", 0, "i\x16\xc3\xbc\x1b",
          "\xc3\xbc"
          "ab",
          0 },
        // A byte that starts no valid sequence is a character of its own.
        { "a\xe9"
          "b",
          0, "lx", "ab", 1 },
    };
    for (const row &r : rows)
        check(r, edit(r.line, r.cursor, r.keys));
    // A search pattern loses whole characters to backspace.
    store("echo \xc3\xa9t\xc3\xa9");
    start();
    EXPECT_EQ(feed("\x1b/\xc3\xa9t\xc3\xa9\x7f\r").line, "echo \xc3\xa9t\xc3\xa9");
    // The display counts columns: a wide character takes two and is drawn whole.
    ed.screen_cols = 20;  // a window of 17 columns
    start();
    std::string shown;
    feed("a\xc3\xa9", &shown);
    feed("\x1b", &shown);
    EXPECT_EQ(shown, "\b");
    start();
    feed("\xe3\x81\x82", &shown);
    EXPECT_EQ(shown, "\xe3\x81\x82");
    // Back to its first column (from the line start: shorter than two backspaces).
    feed("\x1b", &shown);
    EXPECT_EQ(shown, "\r");
    feed("x", &shown);
    EXPECT_EQ(shown, "  \r");
    // Nine wide characters do not fit 17 columns: the line scrolls, never splitting one.
    start();
    std::string wide;
    for (int i = 0; i < 9; i++)
        wide += "\xe3\x81\x82";
    feed(wide, &shown);
    EXPECT_NE(shown.find('<'), std::string::npos);
    opts[FUTF8_MODE] = 0;
    // Outside utf8-mode every byte is a character.
    check({ "\xc3\xa9", 0, "x", "\xa9", 0 }, edit("\xc3\xa9", 0, "x"));
}

TEST_F(Vi, FirstInsertionIsWhatDotRepeats)
{
    start();
    outcome o = feed("hi\x1b.");
    EXPECT_EQ(o.line, "hihi");
    EXPECT_EQ(o.cursor, 3);
    // At the next line, nothing typed before ESC: . inserts the previous line's text.
    start();
    o = feed("\x1b.");
    EXPECT_EQ(o.line, "hi");
}

TEST_F(Vi, HistoryWalkAndSearch)
{
    store("echo first");
    store("ls second");
    store("echo third");
    struct hrow {
        std::string keys;
        const char *want;
        int cursor;
    } rows[] = {
        { "\x1bk", "echo third", 0 },
        { "\x1b"
          "2k",
          "ls second", 0 },
        { "\x1bkkkk", "echo first", 0 },
        { "\x1bkj", "", 0 },
        { "abc\x1bkkjj", "abc", 0 },
        { "abc\x1bkxkjj", "cho third", 0 },
        { "abc\x1bkxU", "echo third", 0 },
        { "\x1bG", "echo first", 0 },
        { "\x1b"
          "2G",
          "ls second", 0 },
        { "\x1b"
          "4G",
          "", 0 },
        { "\x1b"
          "9G",
          "", 0 },
        { "\x1bg", "echo third", 0 },
        { "\x1b/sec\r", "ls second", 0 },
        { "\x1b/echo\rn", "echo first", 0 },
        { "\x1b/^ls\r", "ls second", 0 },
        { "\x1b/^echo\rN", "echo third", 0 },
        { "\x1b/^echo\rnN", "echo third", 0 },
        { "\x1b?echo\r", "echo first", 0 },
        { "\x1b?echo\rn", "echo third", 0 },
        { "\x1b"
          "3/echo\r",
          "echo third", 1 },
        { "abc\x1b/zzz\r", "abc", 2 },
        { "\x1b/fir\r\x1b/\r", "echo first", 0 },
        { "\x1b/ab\b\bsec\r", "ls second", 0 },
        // The up and down cursor keys search by the text before the cursor.
        { "ec\x1b[A", "echo third", 2 },
        { "ec\x1b[A\x1b[A", "echo first", 2 },
        { "ec\x1b[A\x1b[B", "echo third", 2 },
        { "\x1b[A", "", 0 },
        { std::string("ec\0I", 4), "echo third", 2 },
        // A word of the newest entry.
        { "\x1b_\x1b", " third", 5 },
        { "\x1b"
          "1_\x1b",
          " echo", 4 },
        { "ab\x1b_", "ab third", 8 },
    };
    for (const hrow &r : rows) {
        start();
        outcome o = feed(r.keys);
        EXPECT_EQ(o.line, r.want) << "keys '" << r.keys << "'";
        EXPECT_EQ(o.cursor, r.cursor) << "keys '" << r.keys << "'";
    }
    start();
    outcome o = feed("ec\x1b[A");
    EXPECT_EQ(o.mode, 1) << "the cursor keys keep insert mode";
    // A pattern holds 39 bytes; the 40th rings the bell and is dropped.
    start();
    std::string shown;
    o = feed("\x1b/" + std::string(40, 'a'), &shown);
    EXPECT_EQ(o.line, "/" + std::string(39, 'a'));
    EXPECT_NE(shown.find('\a'), std::string::npos);
    o = feed("\r");
    EXPECT_EQ(o.line, "");
}

// ESC [ and ESC O begin the terminal's cursor keys: left, right, home and end move the cursor
// in either mode and leave the mode as it was; an ESC with other keys after it acts alone.
TEST_F(Vi, CursorKeysMoveInBothModes)
{
    store("echo third");
    struct krow {
        const char *line;  // nullptr: keys typed into a fresh line, in insert mode
        int cursor;
        std::string keys;
        const char *want;
        int want_cursor, mode;
    } rows[] = {
        { nullptr, 0, "abc\x1b[D\x1b[DX", "aXbc", 2, 1 },
        { nullptr, 0, "abc\x1bODX", "abXc", 3, 1 },
        { nullptr, 0, "abc\x1b[HX", "Xabc", 1, 1 },
        { nullptr, 0, "abc\x1b[H\x1b[FX", "abcX", 4, 1 },
        { nullptr, 0, "abc\x1b[CX", "abcX", 4, 1 },
        { nullptr, 0, "abc\x1b[D\x1b[CX", "abcX", 4, 1 },
        { nullptr, 0, "\x1b[D", "", 0, 1 },
        { nullptr, 0, "ab\x1b[Dx\x1b", "axb", 1, 0 },
        { nullptr, 0, "ab\x1b[Dx\x1b.", "axxb", 2, 0 },
        // The count of the command that began the insertion is not repeated after a move.
        { "x", 0, "3ia\x1b[Db\x1b", "bax", 0, 0 },
        { "abcd", 0, "\x1b[C", "abcd", 1, 0 },
        { "abcd", 0, "\x1bOC", "abcd", 1, 0 },
        { "abcd", 0, "2\x1b[C", "abcd", 2, 0 },
        { "abcd", 3, "\x1b[D", "abcd", 2, 0 },
        { "abcd", 3, "\x1b[C", "abcd", 3, 0 },
        { "abcd", 1, "\x1b[F", "abcd", 3, 0 },
        { "abcd", 2, "\x1b[H", "abcd", 0, 0 },
        { "abcd", 2, "\x1b[Hx", "bcd", 0, 0 },
        { "abcd", 1, "\x1bl", "abcd", 2, 0 },
        { "abcd", 1, "\x1b[Z", "abcd", 1, 0 },
        // Up in command mode: the prefix ends with the character under the cursor.
        { "ec", 1, "\x1b[A", "echo third", 1, 0 },
    };
    for (const krow &r : rows) {
        outcome o;
        if (r.line) {
            o = edit(r.line, r.cursor, r.keys);
        } else {
            start();
            o = feed(r.keys);
        }
        EXPECT_EQ(o.line, r.want) << "keys '" << r.keys << "'";
        EXPECT_EQ(o.cursor, r.want_cursor) << "keys '" << r.keys << "'";
        EXPECT_EQ(o.mode, r.mode) << "keys '" << r.keys << "'";
    }
    // In utf8-mode the keys step over whole characters.
    opts[FUTF8_MODE] = 1;
    start();
    EXPECT_EQ(feed("a\xc3\xa9\x1b[DX").line, "aX\xc3\xa9");
    opts[FUTF8_MODE] = 0;
    // Moving rings no bell.
    start();
    std::string shown;
    feed("abc\x1b[D\x1b[D", &shown);
    EXPECT_EQ(shown.find('\a'), std::string::npos);
    feed("\x1b\x1b[C", &shown);
    EXPECT_EQ(shown.find('\a'), std::string::npos);
}

TEST_F(Vi, MacrosReplayAliasesAndUndoAsOne)
{
    alias("_q", "Idone ");
    alias("_r", "@r");
    alias("_w", "dwx");
    alias("_a", "@w");
    const row rows[] = {
        { "abc", 2, "@q", "done abc", 5 },
        { "abc", 0, "@r", "abc", 0 },
        { "one two three", 0, "@w", "wo three", 0 },
        { "one two three", 0, "@wu", "one two three", 0 },
        { "one two three four", 0, "@w.", "hree four", 0 },
        { "one two three", 0, "@a", "wo three", 0 },
        { "abc", 0, "@z", "abc", 0 },
    };
    for (const row &r : rows)
        check(r, edit(r.line, r.cursor, r.keys));
}

TEST_F(Vi, InterruptAndEndOfFile)
{
    start();
    outcome o = feed("abc\x04");
    EXPECT_EQ(o.result, 0) << "end-of-file on a line that is not empty does nothing";
    EXPECT_EQ(o.line, "abc");
    start();
    o = feed("\x04");
    EXPECT_EQ(o.result, -1);
    start();
    o = feed("echo x\r");
    EXPECT_EQ(o.result, 1);
    EXPECT_STREQ(vi_accepted_end() - 7, "echo x\n");
}

TEST_F(Vi, CommentToggles)
{
    start();
    outcome o = feed("echo hi\x1b#");
    EXPECT_EQ(o.result, 1);
    EXPECT_STREQ(line_buf, "#echo hi\n");
    o = edit("#echo hi", 3, "#");
    EXPECT_EQ(o.line, "echo hi");
    EXPECT_EQ(o.cursor, 0);
}

TEST_F(Vi, DisplayWritesOnlyWhatChanged)
{
    ed.screen_cols = 20;  // a window of 17 columns
    start();
    std::string shown;
    feed("a", &shown);
    EXPECT_EQ(shown, "a");
    feed("b", &shown);
    EXPECT_EQ(shown, "b");
    feed("\x1b", &shown);
    EXPECT_EQ(shown, "\b");
    // A long line scrolls: hidden text on the right, then on the left, then on both sides.
    start();
    feed(std::string(16, 'x'), &shown);
    EXPECT_EQ(shown.find('>'), std::string::npos);
    feed("yyyy", &shown);
    EXPECT_NE(shown.find('<'), std::string::npos);
    feed(
        "\x1b"
        "0",
        &shown);
    EXPECT_NE(shown.find('>'), std::string::npos);
    feed("A" + std::string(30, 'z') +
             "\x1b"
             "20|",
         &shown);
    EXPECT_NE(shown.find('+'), std::string::npos);
}

TEST_F(Vi, CompletionKeys)
{
    char tmpl[] = "/tmp/vell-vi-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    for (const char *f : { "file_one", "file_two", "only_file" }) {
        std::string p = dir + "/" + f;
        FILE *fp = fopen(p.c_str(), "w");
        ASSERT_TRUE(fp);
        fclose(fp);
    }
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(tmpl), 0);
    struct crow {
        const char *keys;
        const char *want;
        int cursor;
    } rows[] = {
        { "echo on\t", "echo only_file ", 15 },
        { "echo file_\t", "echo file_", 10 },
        // Again: the candidates are listed; a third time restores the word as typed.
        { "echo file_o\b\t\t", "echo file_", 10 },
        { "echo fi\t\t\t", "echo fi", 7 },
        { "echo file_\x18", "echo file_one file_two", 22 },
        { "echo file_\x18\x18", "echo file_", 10 },
        { "echo file_\x1b*", "echo file_one file_two", 22 },
        { "echo file_\x1b"
          "2\\",
          "echo file_two ", 14 },
        { "echo file_\x1b"
          "3\\",
          "echo file_", 9 },
        { "echo on\x1b\\", "echo only_file ", 15 },
        { "echo on\x1b\x1b", "echo on", 6 },
        { "echo zz\t", "echo zz", 7 },
    };
    for (const crow &r : rows) {
        start();
        outcome o = feed(r.keys);
        EXPECT_EQ(o.line, r.want) << "keys '" << r.keys << "'";
        EXPECT_EQ(o.cursor, r.cursor) << "keys '" << r.keys << "'";
    }
    // Tab is only a character when it does not complete; ESC completes when asked to.
    opts[FVI_TABCOMPLETE] = 0;
    start();
    EXPECT_EQ(feed("a\tb").line, "a\tb");
    opts[FVI_ESCCOMPLETE] = 1;
    start();
    EXPECT_EQ(feed("echo on\x1b\x1b").line, "echo only_file ");
    // Listing keeps the line.
    start();
    std::string shown;
    outcome o = feed("echo file_\x05", &shown);
    EXPECT_EQ(o.line, "echo file_");
    EXPECT_NE(shown.find("file_one"), std::string::npos);
    ASSERT_EQ(chdir(old), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Vi, RandomKeysKeepTheLineSound)
{
    store("echo first (a [b] c)");
    store("ls -l second");
    alias("_m", "2dwP");
    alias("_n", "@m.");
    // Every command letter and the keys that change state, without those that end the edit.
    static const char alphabet[] =
        "aAiIRxXsSCDYpPrcdy~uUjkGg/?nN_#=*@vOl[hwbeWBE0^$|%fFtT;,."
        "123456789 \x1b\x08\x16\x17\x15\x0e\x10\x05\x06\x18"
        "\x7f\x00mnAB(){}";
    std::uint32_t seed = 12345;
    for (int round = 0; round < 1000; round++) {
        start();
        std::string keys;
        for (int i = 0; i < 200; i++) {
            seed = seed * 1103515245 + 12345;
            keys += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        // v hands the line to fc and # may accept it: both end the edit, which is fine here.
        outcome o = feed(keys);
        ASSERT_GE(o.cursor, 0) << keys;
        ASSERT_LE(o.cursor, o.length()) << keys;
    }
}

}  // namespace
