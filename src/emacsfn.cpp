// Emacs editing mode: the editing commands, the key tables and the bind builtin.
#include "sh.h"

#include <csignal>
#include <cctype>
#include <cstring>
#include <utility>

namespace
{

constexpr int CMD_NOBIND = 2;  // cannot be bound or listed by name
// emacs_edit tests this flag twice: a flagged command neither resets es.count nor becomes es.last,
// so a count survives the prefix keys typed between it and the command it is meant for.
constexpr int CMD_PREFIX = 4;  // does not count as the last command, keeps the count

constexpr int KILL_RING = 20;
// Limit in bytes, not characters; the pattern buffer in x_search_hist has one more byte for the
// terminating NUL.
constexpr int SEARCH_MAX = 80;
// x_set_arg tests this after each digit, so n * 10 + 9 never gets beyond 163809 and cannot
// overflow an int.
constexpr int COUNT_MAX = 16380;

// Result of an editing command.
constexpr int R_GO = 0, R_DONE = 1, R_INTR = 2;

// Commands that come in sets are one template each, over what tells the set apart: Fwd the
// direction, Big bigwords rather than words, and these.
//
// What a completion command does: complete the word, list the candidates, or both (then the
// list only when more than one candidate remains).
constexpr unsigned DO_COMPLETE = 1, DO_LIST = 2;

enum case_change : std::uint8_t { CAPITALISE, DOWNCASE, UPCASE };

// State that outlives a single key. emacs_edit resets the prefix, last command, count and pending
// UTF-8 bytes for each line, while the kill ring is cleared only by emacs_init_tables and so
// carries over from line to line.
struct emacs_state {
    int prefix;  // 0-3, or 255: the next key is inserted literally
    int last;    // number of the last command
    int count;
    // True when no count was typed. es.count is then 1, but some commands treat that differently
    // from a typed 1: x_kill_eol, x_goto_hist, x_prev_hist_word and x_eot_or_del.
    bool count_defaulted;
    char *kill[KILL_RING];
    // kill_write is the slot the next kill goes into, so the newest entry is the one before it,
    // modulo KILL_RING. kill_yank is the slot last yanked, from which x_yank_pop steps back.
    int kill_write, kill_yank;
    // Bytes of a multibyte character still being typed: utf8_have of them are stored, and x_insert
    // puts them in the line when utf8_have reaches utf8_need.
    char utf8_pend[4];
    int utf8_have, utf8_need;
    char *done_end;  // set by accepting commands
};
emacs_state es;

// Four tables of 256 keys, indexed by table * 256 + key: table 0 for plain keys, 1 to 3 for keys
// after the matching prefix command. The low seven bits are an index into emacsfn, the top bit is
// TILDE.
std::uint8_t *key_table;   // 1024 command numbers
// Same index as key_table. An entry is set only where the key runs macro-string, and the string
// belongs to edit_area.
char **macros;             // 1024
// Marks keys set through bind, so that tty_default leaves them alone.
std::uint8_t *user_bound;  // 128 bytes, one bit per key

int cmd_by_name(const char *name);
int run_command(int cmd, int key);

bool is_word(char c)
{
    // The cast matters: where char is signed, a byte above 0x7F would otherwise be a negative
    // index into the table.
    return char_class[static_cast<unsigned char>(c)] & CC_WORD;
}
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Separator test for words or bigwords.
bool is_sep(char c, bool big)
{
    return big ? is_blank(c) : !is_word(c);
}

// Skips separators first and then the word, so it stops just after the last character of the nth
// word. In "ab  cd" from offset 0, n = 1 gives 2 and n = 2 gives 6. It stops at ed.end when the
// words run out.
char *fwd_word(char *p, int n, bool big)
{
    for (int i = 0; i < n; i++) {
        while (p < ed.end && is_sep(*p, big))
            p++;
        while (p < ed.end && !is_sep(*p, big))
            p++;
    }
    return p;
}

// Mirror of fwd_word. It looks at the byte before p, so it stops on the first character of a word:
// in "ab  cd" from offset 6, n = 1 gives 4.
char *back_word(char *p, int n, bool big)
{
    for (int i = 0; i < n; i++) {
        while (p > ed.buf && is_sep(p[-1], big))
            p--;
        while (p > ed.buf && !is_sep(p[-1], big))
            p--;
    }
    return p;
}

// The place es.count characters before or after the cursor, as far as the text goes.
char *counted_chars(bool fwd)
{
    char *p = ed.cur;
    // The bound is checked before each step, so a count larger than the text just stops at its
    // edge.
    for (int i = 0; i < es.count && (fwd ? p < ed.end : p > ed.buf); i++)
        p = fwd ? ed_next(p) : ed_prev(p);
    return p;
}

// Converts a byte range to the character count that ed_delete takes. Gives 0 when a is not before
// b; if b lies inside a character, that character is counted too.
int chars_between(char *a, char *b)
{
    int n = 0;
    while (a < b) {
        a = ed_next(a);
        n++;
    }
    return n;
}

// The ends may come in either order. The cursor has to move to the lower one first because
// ed_delete removes forward from the cursor. Killing commands pass save as true; replacing text
// and deleting single characters pass false.
void delete_range(char *a, char *b, bool save)
{
    if (a > b)
        std::swap(a, b);
    ed_goto(a);
    ed_delete(chars_between(a, b), save);
}

// Gives ed_insert the plain function form that insert_candidate takes as a callback.
int insert_fn(const char *s, size_t n)
{
    return ed_insert(s, n);
}

// Moves to the end before the line break is written, so that output following it does not
// overwrite the rest of a line whose cursor was in the middle. The return value is the end of the
// finished text, which callers store in es.done_end for emacs_edit to return.
char *accept_line(bool newline)
{
    ed_goto(ed.end);
    ed_putc('\r');
    ed_putc('\n');
    ed_flush();
    if (newline) {
        *ed.end++ = '\n';
        *ed.end = '\0';
    }
    return ed.end;
}

// ---- the commands; each takes the key with the old prefix (key | prefix * 256)

// A command that cannot act rings the bell, and the editing goes on.
int fail()
{
    // Returning R_GO rather than an error code keeps emacs_edit in its loop with the line
    // unchanged, so callers can simply return fail().
    ed_bell();
    return R_GO;
}

int x_abort(int)
{
    // emacs_edit answers R_INTR by calling editor_interrupt with SIGINT.
    return R_INTR;
}

int x_beg_hist(int)
{
    ed_load_history(0);
    return R_GO;
}

int x_end_hist(int)
{
    // hist_count is one past the newest entry and stands for the line being typed, not for a
    // history entry.
    ed_load_history(hist_count);
    return R_GO;
}

int x_clear_screen(int)
{
    shf_puts("\033[;H\033[J", shl_errout);
    // The escape sequence has moved the cursor home without passing through ed_putc, so the
    // tracked column is set by hand.
    ed.column = 0;
    // The redraw shows only the prompt's last line: the rest of it is printed here.
    if (ed.prompt_skip != 0) {
        prompt_width(cur_prompt, 0);
        if (ed.prompt_skip < 0)
            ed_putc('\n');
    }
    ed.win_last = nullptr;
    ed_redraw(0);
    return R_GO;
}

int x_newline(int)
{
    es.done_end = accept_line(true);
    return R_DONE;
}

int x_comment(int)
{
    if (ed.end == ed.buf) {
        es.done_end = accept_line(true);
        return R_DONE;
    }
    // Works as a toggle. A line that starts with # loses its markers and stays in the editor; any
    // other line gets a marker on each of its lines and is accepted at once.
    if (ed.buf[0] == '#') {
        char *to = ed.buf;
        // Compacts in place. The write position never passes p, so p[-1] still holds its original
        // value when tested. One marker goes per line: "##a" becomes "#a", because the second #
        // follows neither the start nor a newline.
        for (char *p = ed.buf; p < ed.end; p++) {
            if (*p == '#' && (p == ed.buf || p[-1] == '\n'))
                continue;
            *to++ = *p;
        }
        *to = '\0';
        ed.end = to;
        ed.cur = ed.buf;
        ed_mark_modified();
        ed_adjust();
        return R_GO;
    }
    // One marker for the first line and one for each newline. For "a\nb" extra is 2, and the copy
    // "#a\n#b" takes 3 + 2 + 1 bytes with its NUL.
    size_t extra = 1;
    for (char *p = ed.buf; p < ed.end; p++)
        if (*p == '\n')
            extra++;
    size_t len = static_cast<size_t>(ed.end - ed.buf);
    if (static_cast<size_t>(ed.lim - ed.end) <= extra)
        return fail();
    char *text = static_cast<char *>(area_alloc(len + extra + 1, &e->area));
    char *o = text;
    *o++ = '#';
    for (char *p = ed.buf; p < ed.end; p++) {
        *o++ = *p;
        if (*p == '\n')
            *o++ = '#';
    }
    *o = '\0';
    // The text is built in a separate block because ed.buf is being read while the longer version
    // is written.
    ed_set_text(text);
    ed_mark_modified();
    ed_adjust();
    es.done_end = accept_line(true);
    return R_DONE;
}

// Shared body of the completion commands. complete_words finds the candidates and the bounds of
// the word at the cursor; act then decides whether the word is extended, the candidates listed, or
// both.
void do_complete(unsigned flags, unsigned act)
{
    comp_result r;
    size_t len = static_cast<size_t>(ed.end - ed.buf), cur = static_cast<size_t>(ed.cur - ed.buf);
    int n = complete_words(flags, ed.buf, len, cur, &r);
    if (n == 0) {
        ed_bell();
        return;
    }
    bool is_cmd = r.flags & COMP_WAS_COMMAND;
    if (!(act & DO_COMPLETE)) {
        list_candidates(n, r.words, is_cmd);
        ed_redraw(0);
        return;
    }
    // With several candidates only what they have in common is inserted: for "foo" and "foobar" p
    // is 3, so "fo" grows to "foo". With one candidate it is the whole word.
    size_t p = common_prefix_length(n, r.words);
    xstring typed;
    xs_init(&typed, static_cast<size_t>(r.end - r.start) + 1, &e->area);
    char *o = typed.beg;
    for (int i = r.start; i < r.end; i++) {
        // A backslash that is the last byte of the word has nothing to escape and is kept.
        if (ed.buf[i] == '\\' && i + 1 < r.end)
            i++;
        *o++ = ed.buf[i];
    }
    *o = '\0';
    size_t tl = static_cast<size_t>(o - typed.beg);
    // With several candidates the word is replaced only if the first one starts with what was
    // typed; otherwise putting in the common prefix could throw typed text away. A single
    // candidate always replaces the word.
    bool replace = n == 1 || strncmp(r.words[0], typed.beg, tl) == 0;
    if (replace) {
        char *ws = ed.buf + r.start;
        delete_range(ws, ed.buf + r.end, false);
        insert_candidate(r.words[0], p, r.flags, insert_fn);
        ed.mark = ws;
    }
    if ((act & DO_LIST) && n > 1) {
        list_candidates(n, r.words, is_cmd);
        ed_redraw(0);
    }
    // A unique match is finished off so that typing can go on: a slash if COMP_ADD_SLASH is set,
    // else a blank unless COMP_NO_BLANK is set. A word already ending in a slash gets neither, so
    // the path can be continued.
    if (n == 1 && replace) {
        size_t wl = strlen(r.words[0]);
        if (wl && r.words[0][wl - 1] != '/') {
            if (r.flags & COMP_ADD_SLASH)
                ed_insert("/", 1);
            else if (!(r.flags & COMP_NO_BLANK))
                ed_insert(" ", 1);
        }
    }
}

// Flags says what kind of word to look for, Act what to do with the result. As template arguments
// they give each command in emacsfn its own plain function pointer.
template <unsigned Flags, unsigned Act>
int x_complete(int)
{
    do_complete(Flags, Act);
    return R_GO;
}

int x_del_back(int)
{
    if (ed.cur == ed.buf)
        return fail();
    delete_range(counted_chars(false), ed.cur, false);
    return R_GO;
}

template <bool Big>
int x_del_word_back(int)
{
    if (ed.cur == ed.buf)
        return fail();
    delete_range(back_word(ed.cur, es.count, Big), ed.cur, true);
    return R_GO;
}

int x_del_char(int)
{
    if (ed.cur == ed.end)
        return fail();
    ed_delete(es.count, false);
    return R_GO;
}

template <bool Big>
int x_del_word_fwd(int)
{
    if (ed.cur == ed.end)
        return fail();
    char *p = fwd_word(ed.cur, es.count, Big);
    ed_delete(chars_between(ed.cur, p), true);
    return R_GO;
}

int x_kill_line(int)
{
    ed_goto(ed.buf);
    ed_delete(chars_between(ed.buf, ed.end), true);
    // A mark kept here would point into text that has just been removed.
    ed.mark = nullptr;
    return R_GO;
}

int x_redraw(int)
{
    ed.win_last = nullptr;
    ed_redraw('\n');
    return R_GO;
}

int x_edit_line(int)
{
    int arg;
    // A newly typed line is stored in history first, so that fc without a number picks it up as
    // the latest entry.
    if (ed.hist_pos == hist_count && ed.modified) {
        if (ed.end != ed.buf)
            hist_save(hist_number(), ed.buf, HS_STORE, true);
        arg = 0;
    } else {
        // Turns an index into a history number by its distance from the newest entry: with 50
        // entries, the newest numbered 120, index 47 gives 120 - 2 = 118.
        arg = *hist_number() - (hist_count - 1 - ed.hist_pos);
    }
    char text[96];
    if (arg)
        shf_snprintf(text, sizeof text, "%s %d", "fc -e \"${VISUAL:-${EDITOR:-vi}}\" --", arg);
    else
        shf_snprintf(text, sizeof text, "%s", "fc -e \"${VISUAL:-${EDITOR:-vi}}\" --");
    ed_set_text(text);
    ed_adjust();
    es.done_end = accept_line(true);
    return R_DONE;
}

int x_eot(int)
{
    int c = ed.tty_chars[5];
    // Echoes the terminal's own character if it is a valid byte, otherwise control-D (4).
    char k[2] = { static_cast<char>(c >= 0 && c < 256 ? c : 4), 0 };
    char out[8];
    int w;
    const char *n;
    int len = visible_char(k, out, &w, &n);
    shf_write(out, len, shl_errout);
    // No newline is added to the text, so on an empty line the result has length zero, as it has
    // when emacs_edit runs out of input.
    es.done_end = accept_line(false);
    return R_DONE;
}

int x_eot_or_del(int key)
{
    // Ends input only on an empty line with no count typed. With any text present, or after a
    // count, the same key deletes forward.
    if (ed.end == ed.buf && es.count_defaulted)
        return x_eot(key);
    return x_del_char(key);
}

int x_error(int)
{
    return fail();
}

// Replaces the region between mark and cursor, or the whole line if no mark is set, with the
// result of expanding it as shell code.
int x_eval_region(int)
{
    char *a = ed.mark ? ed.mark : ed.buf, *b = ed.mark ? ed.cur : ed.end;
    if (a > b)
        std::swap(a, b);
    // The mark is a raw pointer that is not moved when text is deleted, so it can lie beyond the
    // present end. Both ends are pulled back to ed.end before use.
    if (b > ed.end)
        b = ed.end;
    if (a > b)
        a = b;
    ed_putc('\r');
    ed_putc('\n');
    ed_flush();
    // The terminal leaves editing mode while the expanded text runs, since its commands may use
    // the terminal, and returns to it before the line is touched again.
    tty_mode(false);
    char *result = nullptr;
    {
        env_guard guard(ENV_ERRH);
        try {
            size_t n = static_cast<size_t>(b - a);
            // Hand-built word for expand_one_string: a marker byte, the region, a NUL and WD_END,
            // hence n + 3 bytes.
            char *w = static_cast<char *>(area_alloc(n + 3, &e->area));
            w[0] = static_cast<char>(WD_RAW_FUNCSUB);
            memcpy(w + 1, a, n);
            w[n + 1] = '\0';
            w[n + 2] = static_cast<char>(WD_END);
            // Copied into edit_area so that the string outlasts the guarded environment; both
            // paths below free it from there.
            result = area_strdup(expand_one_string(w, 0), &edit_area);
        } catch (const unwind_exc &u) {
            // A failing command gives no replacement; anything else ends the line.
            if (u.reason != UNW_ERROR && u.reason != UNW_ERREXIT && u.reason != UNW_AEXPR)
                throw;
        }
    }
    tty_mode(true);
    // The region's own bytes count as room because they are replaced. With 10 bytes free and a
    // region of 5, a result of 14 fits and one of 15 is refused, which keeps a byte for the NUL.
    if (!result ||
        static_cast<size_t>(ed.lim - ed.end) + static_cast<size_t>(b - a) <= strlen(result)) {
        if (result)
            area_free(result, &edit_area);
        ed_bell();
        ed.win_last = nullptr;
        ed_redraw(0);
        return R_GO;
    }
    size_t off = static_cast<size_t>(a - ed.buf), rn = strlen(result);
    size_t tail = static_cast<size_t>(ed.end - b);
    // The tail has to move before the result is copied in, or a result longer than the region
    // would overwrite it. The extra byte is the terminating NUL.
    memmove(a + rn, b, tail + 1);
    memcpy(a, result, rn);
    ed.end = a + rn + tail;
    area_free(result, &edit_area);
    // Mark and cursor now enclose the result, so a following region command acts on exactly that
    // text.
    ed.mark = ed.buf + off;
    ed.cur = ed.mark + rn;
    ed_mark_modified();
    ed_adjust();
    return R_GO;
}

int x_expand_file(int)
{
    comp_result r;
    size_t len = static_cast<size_t>(ed.end - ed.buf), cur = static_cast<size_t>(ed.cur - ed.buf);
    int n = complete_words(COMP_FILE, ed.buf, len, cur, &r);
    if (n == 0)
        return fail();
    // The typed word goes first, then all matches take its place, separated by blanks. The first
    // insertion that fails ends the list and leaves the earlier matches in the line.
    delete_range(ed.buf + r.start, ed.buf + r.end, false);
    for (int i = 0; i < n; i++) {
        if (i && ed_insert(" ", 1) < 0)
            break;
        if (!insert_candidate(r.words[i], strlen(r.words[i]), r.flags, insert_fn))
            break;
    }
    ed_adjust();
    return R_GO;
}

template <case_change How, bool Big>
int x_change_case(int)
{
    char *p = ed.cur;
    if (p == ed.end)
        return fail();
    // Changes bytes in place, and only ASCII letters, so the length never changes and multibyte
    // characters stay whole. The cursor ends up after the last word handled.
    for (int i = 0; i < es.count; i++) {
        while (p < ed.end && is_sep(*p, Big))
            p++;
        bool first = true;
        while (p < ed.end && !is_sep(*p, Big)) {
            char c = *p;
            // Capitalising also lowers the rest of the word: "hELLO" becomes "Hello". The first
            // character uses up the flag even if it is not a letter.
            bool up = How == UPCASE || (How == CAPITALISE && first);
            if (up && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (!up && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            *p++ = c;
            first = false;
        }
    }
    ed_mark_modified();
    ed.cur = p;
    ed.win_last = nullptr;
    ed_redraw(0);
    return R_GO;
}

int x_goto_hist(int)
{
    if (es.count_defaulted) {
        ed_load_history(0);
        return R_GO;
    }
    int newest = *hist_number();
    // The count is a history number, turned into an index by its distance from the newest: with 50
    // entries, the newest numbered 120, a count of 100 gives 49 - 20 = 29.
    ed_load_history(hist_count - 1 - (newest - es.count));
    return R_GO;
}

int x_macro(int key)
{
    // key still carries its prefix table, so the low ten bits index macros just as they do
    // key_table.
    int k = key & 0x3FF;
    if (macros[k])
        ed.macro = macros[k];
    return R_GO;
}

int x_insert(int key)
{
    // Drops the prefix part of the key. A NUL is refused because the line is handled as a
    // NUL-terminated string.
    int c = key & 0xFF;
    if (c == 0)
        return fail();
    auto put = [](const char *s, size_t n) {
        for (int i = 0; i < es.count; i++)
            if (ed_insert(s, n) < 0)
                break;
    };
    if (opts[FUTF8_MODE] != 1) {
        char ch = static_cast<char>(c);
        put(&ch, 1);
        return R_GO;
    }
    // In UTF-8 mode bytes are held back until the character is complete, so that ed_insert gets it
    // in one piece: 0xC3 sets utf8_need to 2, and a following 0xA9 inserts both bytes together.
    if (es.utf8_have) {
        if ((c & 0xC0) == 0x80) {
            es.utf8_pend[es.utf8_have++] = static_cast<char>(c);
            if (es.utf8_have == es.utf8_need) {
                put(es.utf8_pend, static_cast<size_t>(es.utf8_have));
                es.utf8_have = 0;
            }
            return R_GO;
        }
        // The sequence broke off, so the bytes held so far go in as they are and the present key
        // is then handled on its own.
        put(es.utf8_pend, static_cast<size_t>(es.utf8_have));
        es.utf8_have = 0;
    }
    // Only leads of two- and three-byte sequences are collected. Any other byte, including a
    // continuation byte with no lead before it, is inserted singly.
    if (c >= 0xC2 && c <= 0xEF) {
        es.utf8_pend[0] = static_cast<char>(c);
        es.utf8_have = 1;
        es.utf8_need = c <= 0xDF ? 2 : 3;
        return R_GO;
    }
    char ch = static_cast<char>(c);
    put(&ch, 1);
    return R_GO;
}

int x_kill_eol(int)
{
    if (es.count_defaulted) {
        if (ed.cur != ed.end)
            ed_delete(chars_between(ed.cur, ed.end), true);
        return R_GO;
    }
    // With a count, the text between the cursor and that character position, counted from the
    // start of the line, is killed, in either direction. In "abcdef" with the cursor at 4, a count
    // of 2 removes "cd".
    char *p = ed.buf;
    for (int i = 0; i < es.count && p < ed.end; i++)
        p = ed_next(p);
    delete_range(ed.cur, p, true);
    return R_GO;
}

int x_kill_region(int)
{
    if (!ed.mark)
        return fail();
    char *m = ed.mark > ed.end ? ed.end : ed.mark;
    delete_range(m, ed.cur, true);
    ed.mark = ed.cur;
    return R_GO;
}

// The table of the next key, or with 255 that it goes in literally.
template <int Prefix>
int x_prefix(int)
{
    // Takes effect for one key: emacs_edit clears es.prefix before running a command, so the value
    // set here is what it finds when it reads the next key.
    es.prefix = Prefix;
    return R_GO;
}

int x_yank(int);

// Swaps the text just yanked for the entry before it in the ring. It relies on the cursor still
// being right after that text, hence the check that the last command was yank or yank-pop.
int x_yank_pop(int)
{
    int yank_cmd = cmd_by_name("yank"), pop_cmd = cmd_by_name("yank-pop");
    if ((es.last != yank_cmd && es.last != pop_cmd) || !es.kill[es.kill_yank]) {
        shf_puts("\nyank something first", shl_errout);
        ed.column = 0;
        ed_redraw('\n');
        es.kill_yank = es.kill_write;
        return R_GO;
    }
    size_t n = strlen(es.kill[es.kill_yank]);
    char *p = ed.cur - n < ed.buf ? ed.buf : ed.cur - n;
    delete_range(p, ed.cur, false);
    // Steps back past empty slots. After KILL_RING steps it is at the starting slot again, which
    // is known to be filled, so the entry used below is never null; with a single entry the same
    // text returns.
    for (int i = 0; i < KILL_RING; i++) {
        es.kill_yank = es.kill_yank == 0 ? KILL_RING - 1 : es.kill_yank - 1;
        if (es.kill[es.kill_yank])
            break;
    }
    ed.mark = ed.cur;
    const char *s = es.kill[es.kill_yank];
    ed_insert(s, strlen(s));
    return R_GO;
}

int x_yank(int)
{
    // The newest entry lies just before the write slot, and slot 0 wraps round to 19. Setting
    // kill_yank here gives x_yank_pop its starting point.
    es.kill_yank = es.kill_write == 0 ? KILL_RING - 1 : es.kill_write - 1;
    const char *s = es.kill[es.kill_yank];
    if (!s) {
        shf_puts("\nnothing to yank", shl_errout);
        ed.column = 0;
        ed_redraw('\n');
        return R_GO;
    }
    ed.mark = ed.cur;
    ed_insert(s, strlen(s));
    return R_GO;
}

template <bool Fwd>
int x_char_motion(int)
{
    if (ed.cur == (Fwd ? ed.end : ed.buf))
        return fail();
    ed_goto(counted_chars(Fwd));
    return R_GO;
}

int x_bol(int)
{
    ed_goto(ed.buf);
    return R_GO;
}
int x_eol(int)
{
    ed_goto(ed.end);
    return R_GO;
}

template <bool Fwd, bool Big>
int x_word_motion(int)
{
    if (ed.cur == (Fwd ? ed.end : ed.buf))
        return fail();
    ed_goto(Fwd ? fwd_word(ed.cur, es.count, Big) : back_word(ed.cur, es.count, Big));
    return R_GO;
}

int x_down_hist(int)
{
    ed_load_history(ed.hist_pos + es.count);
    return R_GO;
}
int x_up_hist(int)
{
    ed_load_history(ed.hist_pos - es.count);
    return R_GO;
}

int x_newline_next(int)
{
    // Remembers the entry after this one; the next call of emacs_edit loads it. A modified line
    // takes ed.origin as its position instead of ed.hist_pos.
    ed.next_entry = (ed.modified ? ed.origin : ed.hist_pos) + 1;
    es.done_end = accept_line(true);
    return R_DONE;
}

int x_noop(int)
{
    return R_GO;
}

int x_prev_hist_word(int)
{
    int self = cmd_by_name("prev-hist-bigword");
    // Static because repeating the command goes on from here: each repeat removes the word
    // inserted last, which lies between mark and cursor, and tries the next older entry.
    static int pos;
    if (es.last == self && ed.mark) {
        delete_range(ed.mark, ed.cur, false);
        pos--;
    } else {
        pos = ed.hist_pos - 1;
    }
    if (pos < 0 || pos >= hist_count)
        return fail();
    // The last word, or with a count the word of that number counting from 0.
    size_t n;
    const char *word =
        ed_nth_word(hist_entry(pos), es.count_defaulted ? -1 : es.count, CC_BLANK, &n);
    // Set before the lookup: if this entry has no such word, a repeat finds an empty range to
    // delete and still moves on to an older entry.
    ed.mark = ed.cur;
    if (!word)
        return fail();
    ed_insert(word, n);
    return R_GO;
}

int x_quote_region(int)
{
    char *a = ed.mark ? ed.mark : ed.buf, *b = ed.mark ? ed.cur : ed.end;
    if (a > b)
        std::swap(a, b);
    if (a > ed.end)
        a = ed.end;
    if (b > ed.end)
        b = ed.end;
    // The region is copied because print_quoted takes a NUL-terminated string, while the region
    // may end in the middle of the line.
    char *region = area_strndup(a, static_cast<size_t>(b - a), &e->area);
    shf q;
    shf_sopen_area(nullptr, 0, &e->area, &q);
    print_quoted(&q, region);
    char *quoted = shf_sclose(&q);
    size_t qn = strlen(quoted);
    if (static_cast<size_t>(ed.lim - ed.end) <= qn - (b - a) + 1) {
        ed_bell();
        ed_redraw(0);
        return R_GO;
    }
    delete_range(a, b, false);
    ed.mark = ed.cur;
    ed_insert(quoted, qn);
    ed_adjust();
    return R_GO;
}

// Reads one character, which in UTF-8 mode can be up to three bytes, and returns its length, or 0
// at the end of input. A byte that does not continue the sequence is pushed back to be read as the
// next key.
int read_search_char(char *out)
{
    int c = editor_getc();
    if (c < 0)
        return 0;
    out[0] = static_cast<char>(c);
    int n = 1, need = 1;
    if (opts[FUTF8_MODE] == 1 && c >= 0xC2 && c <= 0xEF)
        need = c <= 0xDF ? 2 : 3;
    while (n < need) {
        int d = editor_getc();
        if (d < 0 || (d & 0xC0) != 0x80) {
            if (d >= 0)
                editor_ungetc(d);
            break;
        }
        out[n++] = static_cast<char>(d);
    }
    return n;
}

template <bool Fwd>
int x_search_char(int)
{
    char want[4];
    int wn = read_search_char(want);
    if (!wn || ed.end == ed.buf)
        return fail();
    char *p = ed.cur;
    // With a count, each round starts from the previous hit. The search wraps from one end of the
    // line to the other.
    for (int i = 0; i < es.count; i++) {
        char *start = p;
        for (;;) {
            if (Fwd) {
                p = ed_next(p);
                if (p >= ed.end)
                    p = ed.buf;
            } else {
                p = p == ed.buf ? ed_prev(ed.end) : ed_prev(p);
            }
            // The length test keeps memcmp inside the text when fewer bytes are left than the
            // wanted character has.
            if (p + wn <= ed.end && memcmp(p, want, static_cast<size_t>(wn)) == 0)
                break;
            if (p == start)
                return fail();
        }
    }
    ed_goto(p);
    return R_GO;
}

// A leading ^ ties the pattern to the start of the entry; otherwise it may occur anywhere. On
// success *at points just after the match: for "git log" and "^git" it is entry + 3. On failure
// *at is not set.
bool search_match(const char *entry, const char *pat, const char **at)
{
    if (pat[0] == '^') {
        size_t n = strlen(pat + 1);
        if (strncmp(entry, pat + 1, n) == 0) {
            *at = entry + n;
            return true;
        }
        return false;
    }
    const char *m = strstr(entry, pat);
    if (m)
        *at = m + strlen(pat);
    return m != nullptr;
}

// Searches backwards from index start; loads the entry found. False: not found.
bool search_from(int start, const char *pat)
{
    for (int i = start; i >= 0; i--) {
        const char *h = hist_entry(i), *at;
        if (h && search_match(h, pat, &at)) {
            ed_set_text(h);
            ed.hist_pos = i;
            // Puts the cursor behind the match, carried over as an offset because the match
            // pointer refers to the history entry and not to the edit buffer.
            ed.cur = ed.buf + (at - h);
            // The buffer now equals the stored entry, so it counts as unmodified until the next
            // edit.
            ed.modified = false;
            return true;
        }
    }
    return false;
}

// Writes text in visible form up to stop or as far as it fits before the margin column.
void put_visible_upto(const char *p, const char *stop)
{
    while (p < stop && *p) {
        char out[8];
        int w;
        const char *n;
        int len = visible_char(p, out, &w, &n);
        // Tests the character's full width before writing, so a wide one or a control character
        // shown as two is never split at the margin.
        if (ed.column + w > ed.screen_cols - 2)
            break;
        shf_write(out, len, shl_errout);
        ed.column += w;
        p = n;
    }
}

// The search line, drawn in place each time: the pattern, then the entry it found.
int search_line_cols;  // columns of the search line last drawn

void show_search(const char *pat, bool found, bool first)
{
    ed_putc(first ? '\n' : '\r');
    shf_puts("I-search: ", shl_errout);
    // The width of "I-search: ", which went out without ed_putc and therefore did not move the
    // column.
    ed.column = 10;
    put_visible_upto(pat, pat + strlen(pat));
    int cursor = ed.column;
    if (found) {
        shf_puts(": ", shl_errout);
        ed.column += 2;
        put_visible_upto(ed.buf, ed.end);
    }
    // Taken before the padding, so the blanks do not count as part of the line. If the last line
    // had 30 columns and this one has 22, eight blanks wipe the rest and 22 is remembered.
    int drawn = ed.column;
    while (ed.column < search_line_cols)
        ed_putc(' ');
    search_line_cols = drawn;
    // Moves back so that the cursor rests after the pattern, where the next typed character
    // appears.
    while (ed.column > cursor)
        ed_putc('\b');
    ed_flush();
}

int x_search_hist(int)
{
    char pat[SEARCH_MAX + 1];
    int plen = 0;
    pat[0] = '\0';
    bool found = false;
    // Keys are interpreted through key_table, so rebinding the search, delete or abort command
    // also changes the key that works inside the search.
    int self = cmd_by_name("search-history"), del = cmd_by_name("delete-char-backward"),
        ins = cmd_by_name("auto-insert"), abort_cmd = cmd_by_name("abort"),
        p1 = cmd_by_name("prefix-1"), p2 = cmd_by_name("prefix-2");
    // A line typed but not yet entered is kept in ed.hold, since search_from overwrites the
    // buffer; aborting brings it back.
    if (ed.modified && ed.hist_pos == hist_count) {
        memcpy(ed.hold, ed.buf, static_cast<size_t>(ed.end - ed.buf) + 1);
        ed.hold_valid = true;
    }
    search_line_cols = 0;
    show_search(pat, false, true);
    for (;;) {
        int c = editor_getc();
        if (c < 0)
            break;
        int cmd = key_table[c] & 0x7F;
        // Escape ends the search, but it may also begin a cursor key sequence. For ESC [ A the [
        // leads to prefix-2, so es.prefix is set to 1 and the [ pushed back, and emacs_edit
        // completes the sequence on the found line.
        if (c == 0x1B) {
            int d = editor_getc();
            if (d >= 0) {
                int b = key_table[256 + d] & 0x7F;
                if (b == p1 || b == p2)
                    es.prefix = 1;
                editor_ungetc(d);
            }
            break;
        }
        if (cmd == self) {
            // Repeating the key starts one entry below the present hit to find an older one. If
            // there is none the bell rings and the present hit stays.
            if (plen && !search_from((found ? ed.hist_pos : hist_count) - 1, pat)) {
                ed_bell();
            } else {
                found = plen > 0;
            }
        } else if (cmd == del) {
            if (!plen)
                break;
            // Removes bytes until one that is not a UTF-8 continuation byte has gone, so a whole
            // character disappears at once.
            do
                plen--;
            while (plen && (static_cast<unsigned char>(pat[plen]) & 0xC0) == 0x80);
            pat[plen] = '\0';
            if (!plen)
                break;
            found = search_from(found ? ed.hist_pos : hist_count - 1, pat);
        } else if (cmd == ins) {
            if (plen >= SEARCH_MAX) {
                ed_bell();
                continue;
            }
            pat[plen++] = static_cast<char>(c);
            pat[plen] = '\0';
            // Starts at the present hit itself, so an entry that also matches the longer pattern
            // stays selected.
            found = search_from(found ? ed.hist_pos : hist_count - 1, pat);
            if (!found) {
                ed_bell();
                ed.hist_pos = hist_count;
            }
        } else if (cmd == abort_cmd) {
            if (found) {
                ed.hist_pos = hist_count;
                ed_set_text(ed.hold_valid ? ed.hold : "");
            }
            break;
        } else {
            // Any other key ends the search and is pushed back, so it runs as a normal command on
            // the line that was found.
            editor_ungetc(c);
            break;
        }
        show_search(pat, found, false);
    }
    ed.win_last = nullptr;
    ed_adjust();
    return R_GO;
}

template <int Dir>
int x_search_prefix(int)
{
    // The text before the cursor is what entries must start with. The cursor is put back at the
    // same offset after loading, so repeated use keeps looking for the same prefix. With no match
    // nothing changes and no bell rings.
    size_t n = static_cast<size_t>(ed.cur - ed.buf);
    for (int i = ed.hist_pos + Dir; i >= 0 && i < hist_count; i += Dir) {
        const char *h = hist_entry(i);
        if (h && strncmp(h, ed.buf, n) == 0) {
            ed_load_history(i);
            ed_goto(ed.buf + (n > static_cast<size_t>(ed.end - ed.buf) ? ed.end - ed.buf : n));
            return R_GO;
        }
    }
    return R_GO;
}

int x_set_arg(int key)
{
    // The first digit comes in the key itself and the rest are read here; the first other key is
    // pushed back. ESC 1 2 x gives 1, then 12, and leaves x to be run with a count of 12.
    int c = key & 0xFF;
    // Digits typed after another count argument extend it.
    int n = es.last == cmd_by_name("set-arg") && !es.count_defaulted ? es.count : 0;
    while (c >= '0' && c <= '9') {
        n = n * 10 + (c - '0');
        if (n > COUNT_MAX) {
            ed_bell();
            es.count = 1;
            es.count_defaulted = true;
            return R_GO;
        }
        c = editor_getc();
        if (c < 0) {
            es.count = 1;
            es.count_defaulted = true;
            return R_GO;
        }
    }
    editor_ungetc(c);
    es.count = n;
    es.count_defaulted = false;
    return R_GO;
}

int x_set_mark(int)
{
    ed.mark = ed.cur;
    return R_GO;
}

int x_transpose(int)
{
    if (ed.cur == ed.buf)
        return fail();
    char *c = ed.cur;
    // In gmacs mode or at the end of the line the two characters before the cursor are swapped;
    // otherwise the one before it and the one under it. "abcd" with the cursor at 2 becomes "acbd"
    // with the cursor at 3.
    if (opts[FGMACS] || c == ed.end) {
        c = ed_prev(c);
        if (c == ed.buf)
            return fail();
    }
    char *a = ed_prev(c), *b = ed_next(c);
    size_t la = static_cast<size_t>(c - a), lb = static_cast<size_t>(b - c);
    // The two characters may differ in byte length, so the left one is saved, the right one moved
    // down over it, and the left one placed lb bytes after the start.
    char tmp[8];
    memcpy(tmp, a, la);
    memmove(a, c, lb);
    memcpy(a + lb, tmp, la);
    ed_mark_modified();
    ed.win_last = nullptr;
    ed.cur = b;
    ed_redraw(0);
    return R_GO;
}

int x_version(int)
{
    size_t n = static_cast<size_t>(ed.end - ed.buf);
    char *save = area_strndup(ed.buf, n, &e->area);
    char *cur = ed.cur;
    ed_set_text(ed_version_text());
    ed.win = ed.buf;
    ed_redraw(0);
    // The version text stays up until a key arrives. A blank or tab only dismisses it; any other
    // key is pushed back and acts on the restored line.
    int c = editor_getc();
    ed_set_text(save);
    ed.cur = cur;
    ed.win_last = nullptr;
    ed_adjust();
    if (c >= 0 && c != ' ' && c != '\t')
        editor_ungetc(c);
    return R_GO;
}

int x_vt100(int)
{
    // Finishes sequences that start with prefix-2 and the digit 1: after ESC [ 1, the rest ;5C or
    // ;3C moves a word forward, ;5D or ;3D a word back, and ~ goes to the start of the line. For
    // anything else the last byte read is pushed back and the bell rings.
    int c = editor_getc();
    if (c == ';') {
        int d = editor_getc();
        if (d == '5' || d == '3') {
            int f = editor_getc();
            if (f == 'C')
                return x_word_motion<true, false>(0);
            if (f == 'D')
                return x_word_motion<false, false>(0);
            c = f;
        } else {
            c = d;
        }
    } else if (c == '~') {
        es.count = 1;
        return x_bol(0);
    }
    if (c >= 0)
        editor_ungetc(c);
    return fail();
}

int x_exchange(int)
{
    if (!ed.mark)
        return fail();
    // Deletions may have left the mark beyond the text, so it is limited to the present end before
    // the cursor moves there.
    char *m = ed.mark > ed.end ? ed.end : ed.mark;
    ed.mark = ed.cur;
    ed_goto(m);
    return R_GO;
}

struct emacs_cmd {
    int (*fn)(int);
    const char *name;
    int flags;
};

// The position in this array is the command number kept in key_table, where seven bits are
// available for it. The three prefix commands must stay next to each other in order, because
// bind_key derives the table number from their distance to prefix-1.
constexpr emacs_cmd emacsfn[] = {
    { x_abort, "abort", 0 },
    { x_beg_hist, "beginning-of-history", 0 },
    { x_clear_screen, "clear-screen", 0 },
    { x_comment, "comment", 0 },
    { x_complete<COMP_COMMAND, DO_COMPLETE>, "complete-command", 0 },
    { x_complete<COMP_FILE, DO_COMPLETE>, "complete-file", 0 },
    { x_complete<COMP_COMMAND | COMP_FILE, DO_COMPLETE | DO_LIST>, "complete-list", 0 },
    { x_complete<COMP_COMMAND | COMP_FILE, DO_COMPLETE>, "complete", 0 },
    { x_del_back, "delete-char-backward", 0 },
    { x_del_word_back<false>, "delete-word-backward", 0 },
    { x_del_word_back<true>, "delete-bigword-backward", 0 },
    { x_del_char, "delete-char-forward", 0 },
    { x_del_word_fwd<false>, "delete-word-forward", 0 },
    { x_del_word_fwd<true>, "delete-bigword-forward", 0 },
    { x_kill_line, "kill-line", 0 },
    { x_redraw, "redraw", 0 },
    { x_edit_line, "edit-line", 0 },
    { x_end_hist, "end-of-history", 0 },
    { x_eot, "eot", 0 },
    { x_complete<COMP_COMMAND | COMP_FILE, DO_LIST>, "list", 0 },
    { x_eot_or_del, "eot-or-delete", 0 },
    { x_error, "error", 0 },
    { x_eval_region, "evaluate-region", 0 },
    { x_expand_file, "expand-file", 0 },
    { x_change_case<CAPITALISE, true>, "capitalise-bigword", 0 },
    { x_change_case<CAPITALISE, false>, "capitalise-word", 0 },
    { x_change_case<DOWNCASE, true>, "downcase-bigword", 0 },
    { x_change_case<DOWNCASE, false>, "downcase-word", 0 },
    { x_change_case<UPCASE, true>, "upcase-bigword", 0 },
    { x_change_case<UPCASE, false>, "upcase-word", 0 },
    { x_goto_hist, "goto-history", 0 },
    { x_macro, "macro-string", CMD_NOBIND },
    { x_insert, "auto-insert", 0 },
    { x_kill_eol, "kill-to-eol", 0 },
    { x_kill_region, "kill-region", 0 },
    { x_complete<COMP_COMMAND, DO_LIST>, "list-command", 0 },
    { x_complete<COMP_FILE, DO_LIST>, "list-file", 0 },
    { x_prefix<255>, "quote", 0 },
    { x_prefix<1>, "prefix-1", CMD_PREFIX },
    { x_prefix<2>, "prefix-2", CMD_PREFIX },
    { x_prefix<3>, "prefix-3", CMD_PREFIX },
    { x_yank_pop, "yank-pop", 0 },
    { x_char_motion<false>, "backward-char", 0 },
    { x_bol, "beginning-of-line", 0 },
    { x_word_motion<false, false>, "backward-word", 0 },
    { x_word_motion<false, true>, "backward-bigword", 0 },
    { x_eol, "end-of-line", 0 },
    { x_char_motion<true>, "forward-char", 0 },
    { x_word_motion<true, false>, "forward-word", 0 },
    { x_word_motion<true, true>, "forward-bigword", 0 },
    { x_newline, "newline", 0 },
    { x_down_hist, "down-history", 0 },
    { x_newline_next, "newline-and-next", 0 },
    { x_noop, "no-op", 0 },
    { x_up_hist, "up-history", 0 },
    { x_prev_hist_word, "prev-hist-bigword", 0 },
    { x_quote_region, "quote-region", 0 },
    { x_search_char<false>, "search-character-backward", 0 },
    { x_search_char<true>, "search-character-forward", 0 },
    { x_search_hist, "search-history", 0 },
    { x_search_prefix<+1>, "search-history-down", 0 },
    { x_search_prefix<-1>, "search-history-up", 0 },
    { x_set_arg, "set-arg", CMD_NOBIND },
    { x_set_mark, "set-mark-command", 0 },
    { x_transpose, "transpose-chars", 0 },
    { x_version, "version", 0 },
    { x_vt100, "vt100-hack", 0 },
    { x_exchange, "exchange-point-and-mark", 0 },
    { x_yank, "yank", 0 },
};
constexpr int NCMDS = sizeof emacsfn / sizeof emacsfn[0];
static_assert(NCMDS == 69);

// Compile-time lookup for the default bindings, with its own comparison loop because strcmp is not
// constexpr. The names are equal only if both end together: "eot" does not match "eot-or-delete",
// since one is at its NUL and the other at a hyphen.
constexpr int cmd_index(const char *name)
{
    for (int i = 0; i < NCMDS; i++) {
        const char *a = emacsfn[i].name, *b = name;
        while (*a && *a == *b)
            a++, b++;
        if (*a == *b)
            return i;
    }
    return -1;
}

// Lookup at run time. It also finds commands flagged CMD_NOBIND, so bind_key has to reject those
// itself.
int cmd_by_name(const char *name)
{
    for (int i = 0; i < NCMDS; i++)
        if (strcmp(emacsfn[i].name, name) == 0)
            return i;
    return -1;
}

// Flag beside the command number in key_table: the key sequence ends in a ~ that still has to be
// read, as in ESC [ 3 ~.
constexpr int TILDE = 0x80;

struct default_binding {
    std::uint8_t cmd;  // with TILDE
    std::uint8_t table;
    std::uint8_t key;
};

#define B(name, table, key)                                    \
    {                                                          \
        static_cast<std::uint8_t>(cmd_index(name)), table, key \
    }
#define BT(name, table, key)                                           \
    {                                                                  \
        static_cast<std::uint8_t>(cmd_index(name) | TILDE), table, key \
    }
constexpr default_binding default_bindings[] = {
    B("abort", 0, 7),
    B("beginning-of-history", 1, '<'),
    B("clear-screen", 1, 12),
    B("comment", 1, '#'),
    B("complete-command", 2, 27),
    B("complete-file", 1, 24),
    B("complete-list", 0, 9),
    B("complete-list", 1, '='),
    B("complete", 1, 27),
    B("delete-char-backward", 0, 127),
    B("delete-char-backward", 0, 8),
    B("delete-word-backward", 1, 127),
    B("delete-word-backward", 1, 8),
    B("delete-word-backward", 1, 'h'),
    B("delete-bigword-backward", 1, 'H'),
    BT("delete-char-forward", 2, '3'),
    B("delete-char-forward", 2, 'P'),
    B("delete-char-forward", 3, 'S'),
    B("delete-word-forward", 1, 'd'),
    B("delete-bigword-forward", 1, 'D'),
    B("redraw", 0, 12),
    B("edit-line", 2, 'e'),
    B("end-of-history", 1, '>'),
    B("eot", 0, 31),
    B("list", 1, '?'),
    B("eot-or-delete", 0, 4),
    B("evaluate-region", 1, 5),
    B("expand-file", 1, '*'),
    B("capitalise-bigword", 1, 'C'),
    B("capitalise-word", 1, 'c'),
    B("downcase-bigword", 1, 'L'),
    B("downcase-word", 1, 'l'),
    B("upcase-bigword", 1, 'U'),
    B("upcase-word", 1, 'u'),
    B("goto-history", 1, 'g'),
    B("kill-to-eol", 0, 11),
    B("kill-region", 1, 23),
    B("list-command", 2, '?'),
    B("list-file", 2, 25),
    B("quote", 0, 30),
    B("quote", 0, 22),
    B("prefix-1", 0, 27),
    B("prefix-2", 0, 24),
    B("prefix-2", 1, '['),
    B("prefix-2", 1, 'O'),
    B("prefix-3", 0, 0),
    B("yank-pop", 1, 'y'),
    B("backward-char", 0, 2),
    B("backward-char", 2, 'D'),
    B("backward-char", 3, 'K'),
    B("beginning-of-line", 0, 1),
    BT("beginning-of-line", 2, '7'),
    B("beginning-of-line", 2, 'H'),
    B("beginning-of-line", 3, 'G'),
    B("backward-word", 1, 'b'),
    B("backward-bigword", 1, 'B'),
    B("end-of-line", 0, 5),
    BT("end-of-line", 2, '4'),
    BT("end-of-line", 2, '8'),
    B("end-of-line", 2, 'F'),
    B("end-of-line", 3, 'O'),
    B("forward-char", 0, 6),
    B("forward-char", 2, 'C'),
    B("forward-char", 3, 'M'),
    B("forward-word", 1, 'f'),
    B("forward-bigword", 1, 'F'),
    B("newline", 0, 13),
    B("newline", 0, 10),
    B("down-history", 0, 14),
    B("down-history", 2, 'B'),
    B("down-history", 3, 'P'),
    B("newline-and-next", 0, 15),
    B("up-history", 0, 16),
    B("up-history", 2, 'A'),
    B("up-history", 3, 'H'),
    B("prev-hist-bigword", 1, '.'),
    B("prev-hist-bigword", 1, '_'),
    B("quote-region", 1, 'Q'),
    B("search-character-backward", 1, 29),
    B("search-character-forward", 0, 29),
    B("search-history", 0, 18),
    BT("search-history-down", 2, '6'),
    B("search-history-down", 3, 'Q'),
    BT("search-history-up", 2, '5'),
    B("search-history-up", 3, 'I'),
    B("set-arg", 1, '0'),
    B("set-arg", 1, '1'),
    B("set-arg", 1, '2'),
    B("set-arg", 1, '3'),
    B("set-arg", 1, '4'),
    B("set-arg", 1, '5'),
    B("set-arg", 1, '6'),
    B("set-arg", 1, '7'),
    B("set-arg", 1, '8'),
    B("set-arg", 1, '9'),
    B("set-mark-command", 1, ' '),
    B("transpose-chars", 0, 20),
    B("version", 1, 22),
    B("vt100-hack", 2, '1'),
    B("exchange-point-and-mark", 2, 24),
    B("yank", 0, 25),
};
#undef B
#undef BT
static_assert(sizeof default_bindings / sizeof default_bindings[0] == 101);

// A misspelt name makes cmd_index return -1, stored as 255. Its low seven bits are 127, which is
// not below NCMDS, so the static_assert stops the build.
constexpr bool bindings_resolve()
{
    for (const default_binding &b : default_bindings)
        if ((b.cmd & 0x7F) >= NCMDS)
            return false;
    return true;
}
static_assert(bindings_resolve());

constexpr int C_INSERT = cmd_index("auto-insert");
constexpr int C_ERROR = cmd_index("error");
constexpr int C_MACRO = cmd_index("macro-string");
constexpr int C_SET_ARG = cmd_index("set-arg");
constexpr int C_PREFIX1 = cmd_index("prefix-1");
constexpr int C_PREFIX3 = cmd_index("prefix-3");

bool is_user_bound(int key)
{
    // One bit per key, eight to a byte: key 283, table 1 with key 27, is bit 3 of byte 35.
    return user_bound[key >> 3] & (1 << (key & 7));
}

void tty_default(int table, int c, int cmd)
{
    // A value outside the byte range is no key at all and would index a neighbouring table, so it
    // is skipped.
    if (c < 0 || c >= 256)
        return;
    int key = table * 256 + c;
    if (!is_user_bound(key))
        key_table[key] = static_cast<std::uint8_t>(cmd);
}

int run_command(int cmd, int key)
{
    return emacsfn[cmd].fn(key);
}

}  // namespace

// Has to run before any other use of the tables. Plain keys start as auto-insert and keys after a
// prefix as error; the defaults are then laid over that.
void emacs_init_tables()
{
    key_table = static_cast<std::uint8_t *>(area_alloc(1024, &edit_area));
    memset(key_table, C_INSERT, 256);
    memset(key_table + 256, C_ERROR, 768);
    for (const default_binding &b : default_bindings)
        key_table[b.table * 256 + b.key] = b.cmd;
    macros = static_cast<char **>(area_alloc(1024 * sizeof(char *), &edit_area));
    for (int i = 0; i < 1024; i++)
        macros[i] = nullptr;
    user_bound = static_cast<std::uint8_t *>(area_alloc(128, &edit_area));
    memset(user_bound, 0, 128);
    es = emacs_state{};
    es.count = 1;
    es.count_defaulted = true;
}

// Lays the terminal's own control characters over the default table. Keys bound by the user keep
// their binding.
void emacs_tty_defaults()
{
    const int *t = ed.tty_chars;
    tty_default(0, t[0], cmd_index("delete-char-backward"));
    tty_default(1, t[0], cmd_index("delete-word-backward"));
    tty_default(0, t[1], cmd_index("kill-line"));
    tty_default(0, t[2], cmd_index("delete-word-backward"));
    tty_default(0, t[3], cmd_index("abort"));
    tty_default(0, t[4], cmd_index("no-op"));
}

int binding_of(int key)
{
    // The mask keeps any key inside the table. The result still includes the TILDE bit.
    return key_table[key & 0x3FF];
}

void kill_ring_save(const char *s, size_t n)
{
    // The copy first: if it cannot be made, the ring still holds the old entry, not a freed one.
    char *copy = area_strndup(s, n, &edit_area);
    if (es.kill[es.kill_write])
        area_free(es.kill[es.kill_write], &edit_area);
    es.kill[es.kill_write] = copy;
    // Once the ring is full, the next slot holds the oldest entry, which the next call frees and
    // replaces.
    es.kill_write = (es.kill_write + 1) % KILL_RING;
}

// Reads keys until a command finishes the line and returns a pointer to the end of the text in
// ed.buf. At the end of input it empties the line and returns ed.buf itself.
char *emacs_edit()
{
    es.prefix = 0;
    es.last = -1;
    es.count = 1;
    es.count_defaulted = true;
    es.utf8_have = 0;
    es.done_end = nullptr;
    // Left by newline-and-next on the line before. It is cleared before use so that it works once,
    // and ignored if history has no such entry.
    if (ed.next_entry >= 0) {
        int n = ed.next_entry;
        ed.next_entry = -1;
        if (n < hist_count)
            ed_load_history(n);
    }
    for (;;) {
        ed_flush();
        int c = editor_getc();
        if (c < 0) {
            tty_mode(false);
            ed.end = ed.buf;
            *ed.buf = '\0';
            return ed.buf;
        }
        int old_prefix = es.prefix;
        // After quote the tables are bypassed and the key is inserted as it is, with no prefix
        // bits in the value passed on.
        int cmd = old_prefix == 255 ? C_INSERT : key_table[old_prefix * 256 + c];
        int key = c | (old_prefix == 255 ? 0 : old_prefix * 256);
        if (cmd & TILDE) {
            cmd &= 0x7F;
            // Consumes the closing ~ of the sequence. If some other key follows, it is pushed back
            // and the command runs all the same.
            int d = editor_getc();
            if (d != '~' && d >= 0)
                editor_ungetc(d);
        }
        // While ed.macro is set, a macro key inserts itself instead, so one macro cannot start
        // another or itself again.
        if (cmd == C_MACRO && ed.macro)
            cmd = C_INSERT;
        // The count goes back to 1 before each command, except right after set-arg, whose count is
        // meant for this one. Prefix commands leave it alone, so ESC 3 ESC f moves three words.
        if (!(emacsfn[cmd].flags & CMD_PREFIX) && es.last != C_SET_ARG) {
            es.count = 1;
            es.count_defaulted = true;
        }
        // Must come before the command runs, because x_prefix and x_search_hist set es.prefix for
        // the next key.
        es.prefix = 0;
        int r = run_command(cmd, key);
        if (r == R_GO) {
            if (!(emacsfn[cmd].flags & CMD_PREFIX) || cmd == C_SET_ARG)
                es.last = cmd;
            continue;
        }
        if (r == R_DONE)
            return es.done_end;
        editor_interrupt(SIGINT, c);
    }
}

// ---- bind

namespace
{

// One key item of a definition; -1 at its end. Sets *escaped for backslash items.
int next_key_item(const char **pp, bool *escaped, char *extra)
{
    const char *p = *pp;
    *escaped = false;
    *extra = 0;
    if (!*p)
        return -1;
    int c;
    if (p[0] == '^' && p[1]) {
        if (p[1] == '?') {
            c = 0x7F;
            p += 2;
        } else if (p[1] == '!' && p[2]) {
            // ^!x is the control character with the high bit set, as a single byte.
            c = (p[2] & 0x1F) | 0x80;
            p += 3;
        } else if (p[1] == '+' && p[2]) {
            // ^+x is the same code written as two UTF-8 bytes, the second going into *extra: for
            // ^+A the code is 0x81, which gives 0xC2 and 0x81.
            int code = (p[2] & 0x1F) | 0x80;
            c = 0xC0 | (code >> 6);
            *extra = static_cast<char>(0x80 | (code & 0x3F));
            p += 3;
        } else {
            c = p[1] & 0x1F;
            p += 2;
        }
    } else if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
               std::isxdigit(static_cast<unsigned char>(p[3]))) {
        // Setting bit 0x20 folds upper case to lower, so both cases of hex digits work: \x4A is 4
        // * 16 + 10 = 74.
        auto hv = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
        c = hv(p[2]) * 16 + hv(p[3]);
        *escaped = true;
        p += 4;
    } else if (p[0] == '\\' && p[1]) {
        c = static_cast<unsigned char>(p[1]);
        *escaped = true;
        p += 2;
    } else {
        c = static_cast<unsigned char>(p[0]);
        p++;
    }
    *pp = p;
    return c;
}

char *decode_macro(const char *p)
{
    xstring xs;
    // Each item uses at least one source byte and yields at most two, so twice the length plus a
    // NUL always suffices. The block belongs to edit_area; bind_key stores it and frees it when
    // the key is bound again.
    char *wp = xs_init(&xs, strlen(p) * 2 + 1, &edit_area);
    bool esc;
    char extra;
    int c;
    while ((c = next_key_item(&p, &esc, &extra)) >= 0) {
        *wp++ = static_cast<char>(c);
        if (extra)
            *wp++ = extra;
    }
    *wp = '\0';
    return xs.beg;
}

void put_visible_key(int c)
{
    char s[2] = { static_cast<char>(c), 0 };
    // A NUL would end the string passed to put_visible, so it is written out by hand.
    if (c == 0) {
        shf_puts("^@", shl_stdout);
        return;
    }
    put_visible(shl_stdout, s, false);
}

}  // namespace

// Prints a binding in the form bind_key reads: the prefix key if any, the key, a ~ if the sequence
// ends in one, then = and the command name or macro text.
void print_binding(int table, int key)
{
    int k = table * 256 + key;
    int cmd = key_table[k];
    shf_puts("bind ", shl_stdout);
    bool macro = (cmd & 0x7F) == C_MACRO;
    if (macro)
        shf_puts("-m ", shl_stdout);
    // The keys that lead to tables 1 to 3 by default: escape, control-X and NUL. Table 0 has none,
    // and its entry is never used.
    static constexpr int prefix_char[4] = { -1, 0x1B, 0x18, 0 };
    if (table)
        put_visible_key(prefix_char[table]);
    // These three have a special meaning when a definition is parsed, so a backslash makes them
    // stand for themselves.
    if (key == '\\' || key == '=' || key == '^')
        shf_putc('\\', shl_stdout);
    put_visible_key(key);
    if (cmd & TILDE)
        shf_putc('~', shl_stdout);
    shf_putc('=', shl_stdout);
    if (macro)
        put_visible(shl_stdout, macros[k] ? macros[k] : "", true);
    else
        shf_puts(emacsfn[cmd & 0x7F].name, shl_stdout);
    shf_putc('\n', shl_stdout);
}

void list_bindings()
{
    for (int t = 0; t < 4; t++)
        for (int k = 0; k < 256; k++) {
            int cmd = key_table[t * 256 + k] & 0x7F;
            // Keys that only insert themselves or only ring the bell are left out, as they would
            // fill most of the list.
            if (cmd != C_ERROR && cmd != C_INSERT)
                print_binding(t, k);
        }
}

void list_command_names()
{
    for (const emacs_cmd &c : emacsfn)
        if (!(c.flags & CMD_NOBIND))
            shf_fprintf(shl_stdout, "%s\n", c.name);
}

// Handles one argument of bind: key=command sets a binding, key= returns the key to auto-insert,
// and a key alone prints what it does. With macro set, the text after = is a key string instead of
// a command name.
int bind_key(const char *definition, bool macro)
{
    const char *p = definition;
    bool esc;
    char extra;
    if (*p == '=') {
        builtin_error("no key to bind");
        return 1;
    }
    int c = next_key_item(&p, &esc, &extra);
    if (c < 0) {
        builtin_error("no key to bind");
        return 1;
    }
    int table = 0, key = c;
    bool tilde = false;
    // Follows prefix keys through the tables as they are bound now. For ^[f=forward-word, the
    // escape selects table 1, f becomes the key and = ends the loop, giving index 256 + 102 = 358.
    // If the text ends right after a prefix key, that key itself is meant.
    for (;;) {
        if (*p == '\0' || *p == '=')
            break;
        int cmd = key_table[table * 256 + key] & 0x7F;
        // A ~ counts as the closing mark only at the very end of the sequence and not right after
        // a prefix key, where it is an ordinary key.
        if (*p == '~' && (p[1] == '\0' || p[1] == '=') && !(cmd >= C_PREFIX1 && cmd <= C_PREFIX3)) {
            tilde = true;
            p++;
            break;
        }
        if (cmd >= C_PREFIX1 && cmd <= C_PREFIX3) {
            table = cmd - C_PREFIX1 + 1;
            key = next_key_item(&p, &esc, &extra);
            continue;
        }
        builtin_error("too long key sequence: %s", definition);
        return -1;
    }
    int k = table * 256 + key;
    if (*p != '=') {
        print_binding(table, key);
        return 0;
    }
    p++;
    int cmd;
    char *mac = nullptr;
    if (macro) {
        mac = decode_macro(p);
        cmd = C_MACRO;
    } else if (*p == '\0') {
        cmd = C_INSERT;
    } else {
        cmd = cmd_by_name(p);
        if (cmd < 0 || (emacsfn[cmd].flags & CMD_NOBIND)) {
            builtin_error("%s: no such editing command", p);
            return 1;
        }
    }
    // The old macro is freed only now, after the name has been checked, so a mistyped command
    // leaves the existing binding intact.
    if (macros[k])
        area_free(macros[k], &edit_area);
    macros[k] = mac;
    key_table[k] = static_cast<std::uint8_t>(cmd | (tilde ? TILDE : 0));
    // A key returned to auto-insert no longer counts as the user's, so the terminal defaults may
    // claim it again.
    if (cmd == C_INSERT)
        user_bound[k >> 3] &= static_cast<std::uint8_t>(~(1 << (k & 7)));
    else
        user_bound[k >> 3] |= static_cast<std::uint8_t>(1 << (k & 7));
    return 0;
}

int c_bind(const char **wp)
{
    if (!editor_ready) {
        builtin_error("can't bind, not a tty");
        return 1;
    }
    bool macro = false;
    int opt;
    while ((opt = getopt_next(wp, &builtin_opt, "lm")) != -1) {
        switch (opt) {
            case 'l':
                list_command_names();
                return 0;
            case 'm':
                macro = true;
                break;
            default:
                return 1;
        }
    }
    wp += builtin_opt.optind;
    if (!*wp) {
        list_bindings();
        return 0;
    }
    // Later definitions are still tried after one fails, and the results are ORed together, so the
    // status is zero only if all of them succeed.
    int rv = 0;
    for (; *wp; wp++)
        rv |= bind_key(*wp, macro);
    return rv;
}
