// Vi editing mode: insert and command modes over a byte-wise line, with a one-line display of
// its own that writes only the columns that changed.
#include "sh.h"

#include <csignal>
#include <cstring>
#include <utility>

namespace
{

constexpr int CAP = EDIT_BUF_SIZE;  // bytes of each line record; the text stays below CAP
constexpr int PAT_MAX = 39;         // bytes of a search pattern
constexpr int COUNT_MAX = 1 << 24;  // counts saturate here, far beyond any line
constexpr int MACRO_DEPTH = 256;    // one running macro per key letter at most
constexpr int ESC_WAIT_MS = 100;    // the rest of a cursor key arrives within this

constexpr int ctrl(int c)
{
    return c & 0x1F;
}
constexpr int ESC = 0x1B;

// Command classes.
constexpr std::uint8_t K_CMD = 0x01;     // complete after its character
constexpr std::uint8_t K_MOTION = 0x02;  // moves the cursor
constexpr std::uint8_t K_OP = 0x04;      // takes a motion
constexpr std::uint8_t K_ARG = 0x08;     // takes a character argument
constexpr std::uint8_t K_KEEP = 0x10;    // keeps the undo copy and the last command
constexpr std::uint8_t K_NOLIT = 0x20;   // cannot be inserted literally
constexpr std::uint8_t K_ZERO = 0x40;    // a missing count stays 0
constexpr std::uint8_t K_SEARCH = 0x80;  // reads a search pattern

struct class_rec {
    const char *keys;
    std::uint8_t bits;
};
constexpr class_rec class_defs[] = {
    { "\x0e\x10\x16\x18#*+-=ACDIPRSUXaipsx~", K_CMD },
    { "@\x05\x0c\x12NYjknu\x06\x09\x1b\\_gGv/?", K_CMD },
    { "\x08 $%,0;BEW^behlw|FTft", K_MOTION },
    { "cdy", K_OP },
    { "r@FTft", K_ARG },
    { "O[\x05\x0c\x12NYjknuyGv", K_KEEP },
    { "\x06\x09\x1b\\_g|Gv", K_ZERO },
    { "/?", K_SEARCH },
};

struct class_table {
    std::uint8_t bits[128];
};
constexpr class_table make_classes()
{
    class_table t{};
    for (const class_rec &r : class_defs)
        for (const char *p = r.keys; *p; p++)
            t.bits[static_cast<unsigned char>(*p)] |= r.bits;
    t.bits[0] |= K_NOLIT;
    return t;
}
constexpr class_table classes = make_classes();
static_assert(classes.bits['d'] == K_OP && classes.bits['y'] == (K_OP | K_KEEP));
static_assert(classes.bits['f'] == (K_MOTION | K_ARG) && classes.bits['.'] == 0);

std::uint8_t class_of(int c)
{
    return c >= 0 && c < 128 ? classes.bits[c] : 0;
}

enum vi_mode : std::uint8_t { M_COMMAND = 0, M_INSERT = 1, M_REPLACE = 2 };

enum parse_state : std::uint8_t {
    S_NORMAL = 0,
    S_COUNT = 1,
    S_MOTION = 2,
    S_COUNT2 = 3,
    S_ARG = 4,
    S_LITERAL = 8,
    S_PATTERN = 9,
    S_VERSION = 10,
    S_KEYSEQ = 11,
    S_SCANCODE = 12,  // after a NUL: a PC scan code follows
    S_ESCAPE = 13,    // after ESC: [ or O makes it a cursor key, anything else lets it act
};

// Result of a key.
constexpr int R_GO = 0, R_DONE = 1, R_EOF = -1;

struct line_rec {
    char *buf;
    int len, cur, win;
};

struct macro_frame {
    char *keys;
    int len, pos;
    unsigned char letter;
};

// One column of a line image: the bytes drawn there, or nothing for the right half of a wide
// character. A character keeps the zero-width codes after it in its cell as far as they fit.
struct cell {
    char b[14];
    std::uint8_t n;
    bool wide;
};

bool same_cell(const cell &a, const cell &b)
{
    return a.n == b.n && a.wide == b.wide && memcmp(a.b, b.b, a.n) == 0;
}

constexpr cell blank_cell = { { ' ' }, 1, false };

struct vi_state {
    char *mem_token;  // the hold buffer the buffers below were allocated beside
    line_rec recs[2];
    line_rec *line, *undo;
    char *caller;
    char *undo_buf;

    char *ins;  // text of the current insertion
    int ins_len, prev_ins_len;
    bool first_insert, prev_ins_kept;
    char *yank;
    int yank_len;
    line_rec park;  // the line hidden while a pattern or the version is shown
    int hold_len;

    int mode, state;
    int count, count2;
    int cmd[3];  // keys: the command, then its motion or argument, then the motion's argument
    int cmd_len;
    int last[3];
    int last_len, last_count;
    bool redoing;

    int hist_pos, src_pos, n;
    bool modified;
    char last_pat[PAT_MAX + 2];
    int last_pat_len;
    int last_dir;  // '/', '?' or 0
    char pat[PAT_MAX + 1];
    int pat_len;
    char pat_cmd;
    char find_cmd;
    int find_key;

    int comp_state;  // 0 none, 1 expanded, 2 ambiguous completion, 3 listed
    line_rec comp;   // the line as it was before the last completion

    macro_frame macros[MACRO_DEPTH];
    int macro_depth;

    cell *img[2];
    int img_cols, img_cur;
    int winw;
    char marker;
    int col;  // terminal cursor, in columns after the prompt
    bool full_redraw;

    char *done_end;

    char mb[3];  // the first bytes of a multi-byte character being typed
    int mb_len, mb_need;
};
vi_state vs;

bool is_blank(char c)
{
    return char_class[static_cast<unsigned char>(c)] & CC_SPACE;
}
bool is_word(char c)
{
    return char_class[static_cast<unsigned char>(c)] & CC_WORD;
}

line_rec &L()
{
    return *vs.line;
}

// ---- characters
//
// Outside utf8-mode every byte is a character. In utf8-mode a character is one code together
// with the zero-width codes after it when it is printable, so that an accent goes with its
// letter; a byte that starts no valid sequence stands alone.

bool utf8()
{
    return opts[FUTF8_MODE] == 1;
}

// Length of the code at s (at least 1); *raw tells a byte that starts no valid sequence.
int code_at(const char *s, std::uint32_t *code, bool *raw)
{
    int n = char_decode(code, s);
    if (n <= 0) {
        *code = 0;
        n = 1;
    }
    *raw = n == 1 && *code >= 0x80;
    return n;
}

bool zero_width(std::uint32_t code, bool raw)
{
    return !raw && code >= 0xA0 && code_width(code) == 0;
}

// Whether the zero-width codes after this one belong to its character.
bool takes_marks(std::uint32_t code, bool raw)
{
    return !raw && ((code >= 0x20 && code < 0x7F) || code >= 0xA0);
}

int next_char(const line_rec &l, int p)
{
    if (p >= l.len)
        return l.len;
    if (!utf8())
        return p + 1;
    std::uint32_t c;
    bool raw;
    int q = p + code_at(l.buf + p, &c, &raw);
    if (takes_marks(c, raw))
        while (q < l.len) {
            int n = code_at(l.buf + q, &c, &raw);
            if (!zero_width(c, raw))
                break;
            q += n;
        }
    return q > l.len ? l.len : q;
}

// Start of the code that holds byte p.
int code_start(const line_rec &l, int p)
{
    int s = p;
    while (s > 0 && s > p - 2 && (static_cast<unsigned char>(l.buf[s]) & 0xC0) == 0x80)
        s--;
    if (s < p) {
        std::uint32_t c;
        bool raw;
        if (s + code_at(l.buf + s, &c, &raw) > p)
            return s;
    }
    return p;
}

// Start of the character that holds byte p.
int char_begin(const line_rec &l, int p)
{
    if (p <= 0)
        return 0;
    if (p >= l.len)
        return l.len;
    if (!utf8())
        return p;
    int q = code_start(l, p);
    std::uint32_t c;
    bool raw;
    for (;;) {
        code_at(l.buf + q, &c, &raw);
        if (q == 0 || !zero_width(c, raw))
            return q;
        int r = code_start(l, q - 1);
        code_at(l.buf + r, &c, &raw);
        if (zero_width(c, raw)) {
            q = r;
            continue;
        }
        return takes_marks(c, raw) ? r : q;
    }
}

int prev_char(const line_rec &l, int p)
{
    return p <= 0 ? 0 : char_begin(l, p - 1);
}

int last_char(const line_rec &l)
{
    return prev_char(l, l.len);
}

// p advanced by up to count characters; *moved gets how many it passed.
int chars_forward(const line_rec &l, int p, int count, int *moved = nullptr)
{
    int i = 0;
    for (; i < count && p < l.len; i++)
        p = next_char(l, p);
    if (moved)
        *moved = i;
    return p;
}

int chars_back(const line_rec &l, int p, int count)
{
    for (int i = 0; i < count && p > 0; i++)
        p = prev_char(l, p);
    return p;
}

// 0 a blank, 1 a word character, 2 anything else. Every valid character beyond ASCII counts
// as a letter.
int kind_at(const line_rec &l, int p)
{
    unsigned char b = static_cast<unsigned char>(l.buf[p]);
    if (is_blank(static_cast<char>(b)))
        return 0;
    if (b >= 0x80 && utf8()) {
        std::uint32_t c;
        bool raw;
        code_at(l.buf + p, &c, &raw);
        return raw ? 2 : 1;
    }
    return is_word(static_cast<char>(b)) ? 1 : 2;
}

// Keys: a byte, or in utf8-mode a whole multi-byte character as KEY_CODE plus its code.
constexpr int KEY_CODE = 0x10000;

// The bytes of key k in buf (room for 3); returns their number.
int key_bytes(int k, char *buf)
{
    if (k >= KEY_CODE)
        return utf8_seq_encode(buf, static_cast<std::uint32_t>(k - KEY_CODE));
    buf[0] = static_cast<char>(k);
    return 1;
}

// Whether the character at p is exactly the one key k types.
bool char_is(const line_rec &l, int p, int k)
{
    char b[4];
    int n = key_bytes(k, b);
    return next_char(l, p) - p == n && memcmp(l.buf + p, b, static_cast<size_t>(n)) == 0;
}

// ---- output

void out(int c)
{
    shf_putc(c, shl_errout);
}

void drop_macros()
{
    for (int i = 0; i < vs.macro_depth; i++)
        area_free(vs.macros[i].keys, &edit_area);
    vs.macro_depth = 0;
}

void bell()
{
    out('\a');
    ed_flush();
    drop_macros();
}

// A failed command: the bell, and the parse starts afresh.
int fail()
{
    bell();
    vs.state = S_NORMAL;
    return R_GO;
}

// ---- line records

void terminate(line_rec &l)
{
    l.buf[l.len] = '\0';
}

void copy_line(line_rec &to, const line_rec &from)
{
    memcpy(to.buf, from.buf, static_cast<size_t>(from.len));
    to.len = from.len;
    to.cur = from.cur;
    to.win = from.win;
    terminate(to);
}

bool insert_bytes(const char *s, int n)
{
    line_rec &l = L();
    if (l.len + n > CAP - 1)
        return false;
    memmove(l.buf + l.cur + n, l.buf + l.cur, static_cast<size_t>(l.len - l.cur));
    memcpy(l.buf + l.cur, s, static_cast<size_t>(n));
    l.len += n;
    l.cur += n;
    terminate(l);
    return true;
}

int insert_fn(const char *s, size_t n)
{
    return insert_bytes(s, static_cast<int>(n)) ? 0 : -1;
}

// Overwrites as many characters from the cursor as s holds (s ends in a NUL at n), extending
// the line at its end.
bool replace_chars(const char *s, int n)
{
    line_rec &l = L();
    line_rec t{ const_cast<char *>(s), n, 0, 0 };
    int k = 0;
    chars_forward(t, 0, n, &k);
    int end = chars_forward(l, l.cur, k);
    if (l.len - (end - l.cur) + n > CAP - 1)
        return false;
    memmove(l.buf + l.cur + n, l.buf + end, static_cast<size_t>(l.len - end));
    memcpy(l.buf + l.cur, s, static_cast<size_t>(n));
    l.len += n - (end - l.cur);
    l.cur += n;
    terminate(l);
    return true;
}

void delete_bytes(int from, int to)
{
    line_rec &l = L();
    if (to > l.len)
        to = l.len;
    if (from >= to)
        return;
    memmove(l.buf + from, l.buf + to, static_cast<size_t>(l.len - to));
    l.len -= to - from;
    terminate(l);
}

void set_line(const char *s, int n)
{
    line_rec &l = L();
    if (n > CAP - 1)
        n = CAP - 1;
    memmove(l.buf, s, static_cast<size_t>(n));
    l.len = n;
    l.cur = 0;
    l.win = 0;
    terminate(l);
}

void yank_range(int from, int to)
{
    if (to <= from)
        return;
    memcpy(vs.yank, L().buf + from, static_cast<size_t>(to - from));
    vs.yank_len = to - from;
}

// The line now holds the user's own text: it becomes the new line.
void changed()
{
    vs.modified = true;
    vs.hist_pos = vs.n;
}

int first_nonblank()
{
    line_rec &l = L();
    int i = 0;
    while (i < l.len && is_blank(l.buf[i]))
        i++;
    return i;
}

void park_line()
{
    copy_line(vs.park, L());
}

void unpark_line()
{
    copy_line(L(), vs.park);
}

// ---- display

// Columns of byte c drawn at column col, outside utf8-mode.
int byte_cols(unsigned char c, int col)
{
    if (c == '\t')
        return 8 - col % 8;
    if ((c & 0x7F) < 32 || c == 0x7F)
        return 2;
    return 1;
}

// Columns of the character at p drawn at column col; *next gets the offset after it.
int char_cols(const line_rec &l, int p, int col, int *next)
{
    unsigned char c = static_cast<unsigned char>(l.buf[p]);
    if (!utf8() || c == '\t') {
        *next = p + 1;
        return byte_cols(c, col);
    }
    *next = next_char(l, p);
    const char *n;
    int w = visible_width(l.buf + p, &n);
    // A zero-width character with nothing to sit on is drawn over a blank.
    return w ? w : 1;
}

int cols_between(const line_rec &l, int from, int to)
{
    int col = 0;
    for (int p = from; p < to;)
        col += char_cols(l, p, col, &p);
    return col;
}

// Whether the cursor's character shows whole in a window starting at ws.
bool cursor_fits(const line_rec &l, int ws)
{
    int c = cols_between(l, ws, l.cur);
    int next;
    int cw = l.cur < l.len ? char_cols(l, l.cur, c, &next) : 1;
    return c + cw <= vs.winw;
}

void place_window()
{
    line_rec &l = L();
    if (l.win > l.len)
        l.win = 0;
    // Edits may have left either inside a character.
    l.win = char_begin(l, l.win);
    l.cur = char_begin(l, l.cur);
    if (l.cur >= l.win && cursor_fits(l, l.win))
        return;
    // Marks every half window along the line; the window starts near the next-to-last one so
    // that the cursor ends up about half a window from its left edge.
    int half = vs.winw / 2;
    int col = 0, mark = 0, mark_col = 0, prev = 0, prev_col = 0;
    for (int p = 0; p < l.cur;) {
        col += char_cols(l, p, col, &p);
        if (col - mark_col > half) {
            prev = mark;
            prev_col = mark_col;
            mark = p;
            mark_col = col;
        }
    }
    int ws = prev, wc = prev_col;
    while (ws < l.cur && col - wc > half)
        wc += char_cols(l, ws, wc, &ws);
    while (ws < l.cur && !cursor_fits(l, ws))
        ws = next_char(l, ws);
    l.win = ws;
}

// The cell of a character that shows as itself: the bytes from p to next, as far as whole codes
// fit, after a blank for a zero-width character that stands alone.
cell glyph_cell(const line_rec &l, int p, int next, bool alone)
{
    cell c{};
    if (alone)
        c.b[c.n++] = ' ';
    while (p < next) {
        std::uint32_t code;
        bool raw;
        int k = code_at(l.buf + p, &code, &raw);
        if (c.n + k > static_cast<int>(sizeof c.b))
            break;
        memcpy(c.b + c.n, l.buf + p, static_cast<size_t>(k));
        c.n = static_cast<std::uint8_t>(c.n + k);
        p += k;
    }
    return c;
}

cell byte_cell(char b)
{
    cell c{};
    c.b[0] = b;
    c.n = 1;
    return c;
}

// Draws the window into img; returns the cursor's column, *more tells whether text is hidden
// to the right.
int build_image(cell *img, bool *more)
{
    line_rec &l = L();
    int w = vs.winw, col = 0, i = l.win, cursor = -1;
    while (col < w && i < l.len) {
        unsigned char c = static_cast<unsigned char>(l.buf[i]);
        int start = col, next = i + 1;
        bool glyph = false;  // shown as itself: the cursor goes on its first column
        if (c == '\t') {
            for (int k = byte_cols(c, col); k > 0 && col < w; k--)
                img[col++] = blank_cell;
        } else if (utf8()) {
            char form[8];
            int cols;
            const char *after;
            int nb = visible_char(l.buf + i, form, &cols, &after);
            std::uint32_t code;
            bool raw;
            code_at(l.buf + i, &code, &raw);
            next = next_char(l, i);
            if (takes_marks(code, raw)) {
                glyph = true;
                if (cols == 2 && col + 2 > w)
                    break;  // a wide character is never split by the edge
                img[col++] = glyph_cell(l, i, next, cols == 0);
                if (cols == 2) {
                    img[col - 1].wide = true;
                    img[col++] = cell{};
                }
            } else {
                for (int k = 0; k < nb && col < w; k++)
                    img[col++] = byte_cell(form[k]);
            }
        } else if ((c & 0x7F) < 32 || c == 0x7F) {
            img[col++] = byte_cell('^');
            if (col < w)
                img[col++] = byte_cell(static_cast<char>(c ^ 0x40));
        } else {
            img[col++] = byte_cell(static_cast<char>(c));
        }
        if (i == l.cur)
            cursor = vs.mode == M_COMMAND && !glyph ? col - 1 : start;
        i = next;
    }
    *more = i < l.len;
    if (cursor < 0)
        cursor = col;
    for (int k = col; k < vs.img_cols; k++)
        img[k] = blank_cell;
    return cursor;
}

// Writes the cell at column col of img; the column moves past it.
void put_cell(const cell *img)
{
    const cell &c = img[vs.col];
    if (c.n == 0) {
        // The right half of a wide character: never a place the cursor is sent to.
        out(' ');
        vs.col++;
        return;
    }
    shf_write(c.b, c.n, shl_errout);
    vs.col += c.wide ? 2 : 1;
}

void redraw_prompt()
{
    out('\r');
    if (ed.prompt_skip >= 0)
        prompt_width(cur_prompt, ed.prompt_skip);
    vs.col = 0;
}

// Moves the terminal cursor to column target of the window showing img.
void move_to(int target, const cell *img)
{
    if (target < vs.col) {
        if (target + 1 < vs.col - target) {
            redraw_prompt();
        } else {
            while (vs.col > target) {
                out('\b');
                vs.col--;
            }
            return;
        }
    }
    while (vs.col < target) {
        if (vs.col < vs.winw) {
            put_cell(img);
        } else {
            out(vs.col == vs.winw + 1 ? vs.marker : ' ');
            vs.col++;
        }
    }
}

void redisplay()
{
    place_window();
    cell *old = vs.img[vs.img_cur], *img = vs.img[1 - vs.img_cur];
    if (vs.full_redraw) {
        for (int i = 0; i < vs.img_cols; i++)
            old[i] = blank_cell;
        vs.marker = ' ';
        vs.full_redraw = false;
    }
    bool more;
    int cursor = build_image(img, &more);
    // The right half of a wide character goes out with its left half, which differs too
    // whenever the right half does.
    for (int i = 0; i < vs.winw; i++)
        if (img[i].n && !same_cell(img[i], old[i])) {
            move_to(i, img);
            put_cell(img);
        }
    bool left = L().win > 0;
    char m = left ? (more ? '+' : '<') : (more ? '>' : ' ');
    if (m != vs.marker) {
        move_to(vs.winw + 1, img);
        vs.marker = m;
        out(m);
        vs.col++;
    }
    move_to(cursor, img);
    vs.img_cur = 1 - vs.img_cur;
}

// Starts the display afresh below whatever was written: a listing (which ends its own line),
// or the line itself when newline is set.
void fresh_line(bool newline)
{
    out('\r');
    if (newline)
        out('\n');
    prompt_width(cur_prompt, 0);
    if (ed.prompt_skip < 0)
        out('\n');
    vs.col = 0;
    vs.full_redraw = true;
}

void size_images()
{
    int cols = ed.screen_cols - 3;
    if (cols < 1)
        cols = 1;
    if (cols != vs.img_cols) {
        for (cell *&p : vs.img) {
            // The new image first, so a failed allocation leaves the old one in place.
            cell *img = static_cast<cell *>(
                area_alloc_array(nullptr, static_cast<size_t>(cols), sizeof(cell), &edit_area));
            area_free(p, &edit_area);
            p = img;
        }
        vs.img_cols = cols;
    }
    for (cell *p : vs.img)
        for (int i = 0; i < cols; i++)
            p[i] = blank_cell;
    vs.winw = ed.screen_cols - ed.prompt_width - 3;
    if (vs.winw < 1)
        vs.winw = 1;
    if (vs.winw > cols)
        vs.winw = cols;
}

// ---- accepting and ending

char *accept()
{
    out('\r');
    out('\n');
    ed_flush();
    line_rec &l = L();
    if (l.buf != vs.caller)
        memcpy(vs.caller, l.buf, static_cast<size_t>(l.len));
    char *end = vs.caller + l.len;
    *end++ = '\n';
    *end = '\0';
    return end;
}

int end_of_input()
{
    out('\r');
    out('\n');
    ed_flush();
    *vs.caller = '\0';
    drop_macros();
    return R_EOF;
}

[[noreturn]] void interrupt(int sig, int key)
{
    drop_macros();
    // The line kept aside while a pattern or the version shows is the one to keep.
    if (vs.state == S_PATTERN || vs.state == S_VERSION)
        unpark_line();
    // The caller's buffer holds the current line, or the undo copy after u swapped them.
    line_rec &l = vs.recs[0].buf == vs.caller ? vs.recs[0] : vs.recs[1];
    ed.buf = vs.caller;
    ed.end = vs.caller + l.len;
    *ed.end = '\0';
    editor_interrupt(sig, key);
}

// ---- history

bool load_history(int p)
{
    if (p < 0 || p > vs.n)
        return false;
    line_rec &l = L();
    if (p == vs.n) {
        set_line(ed.hold, vs.hold_len);
    } else {
        const char *t = hist_entry(p);
        if (!t)
            return false;
        if (vs.modified) {
            memcpy(ed.hold, l.buf, static_cast<size_t>(l.len));
            vs.hold_len = l.len;
        }
        set_line(t, static_cast<int>(strlen(t)));
    }
    vs.src_pos = p;
    vs.hist_pos = p;
    vs.modified = false;
    return true;
}

int newest_number()
{
    return *hist_number();
}

// Position of history number num, or -1.
int position_of_number(long long num)
{
    long long p = vs.n - 1 - (static_cast<long long>(newest_number()) - num);
    return p < 0 || p > vs.n ? -1 : static_cast<int>(p);
}

// which is '/', '?', 'n' or 'N'; fresh for a search just typed.
bool search(int which, int count, bool fresh)
{
    if (!vs.last_dir || !vs.last_pat_len)
        return false;
    int dir = which == '/' || which == '?' ? which
              : which == 'n'               ? vs.last_dir
                                           : (vs.last_dir == '/' ? '?' : '/');
    bool newer = dir == '?';
    int start;
    if (newer) {
        if (fresh && which == '?' && vs.hist_pos == vs.n)
            start = 0;
        else if (vs.hist_pos < vs.n - 1)
            start = vs.hist_pos + 1;
        else
            return false;
    } else {
        if (vs.hist_pos <= 0)
            return false;
        start = vs.hist_pos - 1;
    }
    bool anchored = vs.last_pat[0] == '^';
    int idx = hist_search(start, vs.last_pat + (anchored ? 1 : 0), newer, anchored);
    if (idx < 0 || idx >= vs.n || !load_history(idx))
        return false;
    if (count >= 2)
        L().cur = char_begin(L(), count - 2 > L().len ? L().len : count - 2);
    return true;
}

bool prefix_search(int dir)
{
    line_rec &l = L();
    if (l.cur == 0)
        return false;
    int k = l.cur > PAT_MAX - 1 ? PAT_MAX - 1 : l.cur;
    vs.last_pat[0] = '^';
    memcpy(vs.last_pat + 1, l.buf, static_cast<size_t>(k));
    vs.last_pat[k + 1] = '\0';
    vs.last_pat_len = k + 1;
    vs.last_dir = dir;
    return search('n', k + 2, false);
}

// ---- motions

int word_forward(int p, int count, bool big)
{
    line_rec &l = L();
    for (int i = 0; i < count && p < l.len; i++) {
        int k = kind_at(l, p);
        if (k)
            while (p < l.len && kind_at(l, p) && (big || kind_at(l, p) == k))
                p = next_char(l, p);
        while (p < l.len && !kind_at(l, p))
            p = next_char(l, p);
    }
    return p;
}

int word_back(int p, int count, bool big)
{
    line_rec &l = L();
    for (int i = 0; i < count && p > 0; i++) {
        while (p > 0 && !kind_at(l, prev_char(l, p)))
            p = prev_char(l, p);
        if (p > 0) {
            int k = kind_at(l, prev_char(l, p));
            while (p > 0) {
                int q = prev_char(l, p);
                int kq = kind_at(l, q);
                if (!kq || (!big && kq != k))
                    break;
                p = q;
            }
        }
    }
    return p;
}

int word_end(int p, int count, bool big)
{
    line_rec &l = L();
    int last = last_char(l);
    for (int i = 0; i < count && p < last; i++) {
        p = next_char(l, p);
        while (p < last && !kind_at(l, p))
            p = next_char(l, p);
        int k = kind_at(l, p);
        while (p < last) {
            int q = next_char(l, p);
            int kq = kind_at(l, q);
            if (!kq || (!big && kq != k))
                break;
            p = q;
        }
    }
    return p;
}

int match_bracket(bool op)
{
    line_rec &l = L();
    static constexpr char brackets[] = "()[]{}";
    int p = l.cur;
    while (p < l.len && !memchr(brackets, l.buf[p], 6))
        p++;
    if (p >= l.len)
        return -1;
    int k = static_cast<int>(static_cast<const char *>(memchr(brackets, l.buf[p], 6)) - brackets);
    char open = brackets[k & ~1], close = brackets[k | 1];
    bool fwd = !(k & 1);
    int depth = 0;
    for (int i = p; i >= 0 && i < l.len; i += fwd ? 1 : -1) {
        if (l.buf[i] == open)
            depth += fwd ? 1 : -1;
        else if (l.buf[i] == close)
            depth += fwd ? -1 : 1;
        if (depth == 0)
            return fwd && op ? i + 1 : i;
    }
    return -1;
}

int find_char(int how, int key, int count, bool op)
{
    line_rec &l = L();
    if (l.len == 0)
        return -1;
    bool fwd = how == 'f' || how == 't';
    int p = l.cur;
    for (int i = 0; i < count; i++) {
        do {
            if (fwd ? p >= l.len : p <= 0)
                return -1;
            p = fwd ? next_char(l, p) : prev_char(l, p);
            if (p >= l.len)
                return -1;
        } while (!char_is(l, p, key));
    }
    if (how == 't')
        p = prev_char(l, p);
    else if (how == 'T')
        p = next_char(l, p);
    return fwd && op ? next_char(l, p) : p;
}

int flip_find(int how)
{
    switch (how) {
        case 'f':
            return 'F';
        case 'F':
            return 'f';
        case 't':
            return 'T';
        default:
            return 't';
    }
}

// The cursor offset a motion leads to, or -1. op: it is the motion of c, d or y.
int motion(int m, int arg, int count, bool op)
{
    line_rec &l = L();
    switch (m) {
        case 'h':
        case '\b':
            if (l.cur == 0 && !op)
                return -1;
            return chars_back(l, l.cur, count);
        case 'l':
        case ' ':
            if (l.len == 0)
                return 0;
            if (!op && next_char(l, l.cur) >= l.len)
                return -1;
            return chars_forward(l, l.cur, count);
        case '0':
            return 0;
        case '^': {
            int p = first_nonblank();
            return p >= l.len && l.len ? last_char(l) : p;
        }
        case '$':
            return l.len;
        case '|': {
            int p = chars_forward(l, 0, count ? count - 1 : 0);
            return p >= l.len ? last_char(l) : p;
        }
        case 'w':
        case 'W':
            if (!op && next_char(l, l.cur) >= l.len)
                return -1;
            return word_forward(l.cur, count, m == 'W');
        case 'b':
        case 'B':
            if (!op && l.cur == 0)
                return -1;
            return word_back(l.cur, count, m == 'B');
        case 'e':
        case 'E': {
            if (!op && next_char(l, l.cur) >= l.len)
                return -1;
            if (l.len == 0)
                return 0;
            int p = word_end(l.cur, count, m == 'E');
            return op ? next_char(l, p) : p;
        }
        case '%':
            return match_bracket(op);
        case 'f':
        case 'F':
        case 't':
        case 'T':
            vs.find_cmd = static_cast<char>(m);
            vs.find_key = arg;
            return find_char(m, arg, count, op);
        case ';':
        case ',':
            if (!vs.find_cmd)
                return -1;
            return find_char(m == ';' ? vs.find_cmd : flip_find(vs.find_cmd), vs.find_key, count,
                             op);
    }
    return -1;
}

// ---- insertion

bool put_insert_text()
{
    if (vs.ins_len == 0)
        return true;
    vs.ins[vs.ins_len] = '\0';
    return vs.mode == M_REPLACE ? replace_chars(vs.ins, vs.ins_len)
                                : insert_bytes(vs.ins, vs.ins_len);
}

bool last_is_change()
{
    return vs.last_len && (vs.last[0] == 's' || vs.last[0] == 'c' || vs.last[0] == 'C');
}

void to_command_mode()
{
    L().cur = prev_char(L(), L().cur);
    vs.mode = M_COMMAND;
}

// Inserts the insertion's text again, times over, and returns to command mode.
int leave_insert(int times)
{
    bool ok = true;
    for (int i = 0; i < times && ok; i++)
        ok = put_insert_text();
    to_command_mode();
    if (!ok)
        bell();
    return R_GO;
}

// The first insertion of a line was started by no command: it repeats nothing, but what it
// typed becomes what . inserts. False when it typed nothing.
bool end_first_insert()
{
    vs.first_insert = false;
    if (!vs.ins_len)
        return false;
    vs.last[0] = 'a';
    vs.last_len = 1;
    vs.last_count = 1;
    return true;
}

int finish_insert()
{
    int repeat = 0;
    if (vs.first_insert) {
        if (!end_first_insert() && vs.prev_ins_kept)
            vs.ins_len = vs.prev_ins_len;
    } else if (!last_is_change()) {
        repeat = vs.last_count - 1;
    }
    return leave_insert(repeat);
}

void forget_previous_insert()
{
    if (vs.first_insert)
        vs.prev_ins_kept = false;
}

void add_insert_byte(char c)
{
    if (vs.ins_len < CAP)
        vs.ins[vs.ins_len++] = c;
}

// ---- completion

void keep_completion_copy()
{
    copy_line(vs.comp, L());
}

void restore_completion_copy()
{
    line_rec &l = L();
    int win = l.win;  // the window goes on from where it stands, not from the copy's
    copy_line(l, vs.comp);
    l.win = win;
    vs.comp_state = 0;
}

// The offset completion looks at: in command mode the cursor stands on the word's last byte.
int completion_point()
{
    line_rec &l = L();
    return vs.mode == M_COMMAND ? next_char(l, l.cur) : l.cur;
}

int gather(unsigned flags, comp_result *r)
{
    line_rec &l = L();
    return complete_words(flags, l.buf, static_cast<size_t>(l.len),
                          static_cast<size_t>(completion_point()), r);
}

void replace_word(const comp_result &r)
{
    delete_bytes(r.start, r.end);
    L().cur = r.start;
}

void completed_one(const comp_result &r, const char *text, size_t n)
{
    if (n == 0 || text[n - 1] == '/')
        return;
    if (r.flags & COMP_ADD_SLASH)
        insert_bytes("/", 1);
    else if (!(r.flags & COMP_NO_BLANK))
        insert_bytes(" ", 1);
}

void after_completion()
{
    changed();
    vs.mode = M_INSERT;
    vs.last_count = 0;
}

bool complete(int count)
{
    vs.comp_state = 0;
    comp_result r;
    if (count == 0) {
        int n = gather(COMP_COMMAND | COMP_FILE, &r);
        if (n == 0)
            return false;
        keep_completion_copy();
        size_t p = common_prefix_length(n, r.words);
        replace_word(r);
        bool ok = insert_candidate(r.words[0], p, r.flags, insert_fn);
        vs.comp_state = 2;
        if (n == 1 && ok) {
            vs.comp_state = 0;
            completed_one(r, r.words[0], p);
        }
        after_completion();
        return ok;
    }
    int n = gather(COMP_COMMAND | COMP_FILE | COMP_FULL_PATH, &r);
    if (n == 0)
        return false;
    if (count > n) {
        list_candidates(n, r.words, r.flags & COMP_WAS_COMMAND);
        fresh_line(false);
        return false;
    }
    const char *pick = r.words[count - 1];
    if (r.flags & COMP_WAS_COMMAND) {
        const char *slash = strrchr(pick, '/');
        const char *base = slash ? slash + 1 : pick;
        bool twin = false;
        for (int i = 0; i < n && !twin; i++) {
            if (i == count - 1)
                continue;
            const char *s = strrchr(r.words[i], '/');
            twin = strcmp(s ? s + 1 : r.words[i], base) == 0;
        }
        if (!twin)
            pick = base;
    }
    size_t len = strlen(pick);
    replace_word(r);
    bool ok = insert_candidate(pick, len, r.flags, insert_fn);
    if (ok)
        completed_one(r, pick, len);
    after_completion();
    return ok;
}

bool list_completions()
{
    comp_result r;
    int n = gather(COMP_COMMAND | COMP_FILE | COMP_FULL_PATH, &r);
    if (n == 0)
        return false;
    list_candidates(n, r.words, r.flags & COMP_WAS_COMMAND);
    fresh_line(false);
    return true;
}

// Lists what the line kept before the last completion offered.
void list_kept_line()
{
    comp_result r;
    int n = complete_words(COMP_COMMAND | COMP_FILE, vs.comp.buf, static_cast<size_t>(vs.comp.len),
                           static_cast<size_t>(vs.comp.cur), &r);
    if (n == 0) {
        bell();
        return;
    }
    list_candidates(n, r.words, r.flags & COMP_WAS_COMMAND);
    fresh_line(false);
}

bool expand_files()
{
    comp_result r;
    int n = gather(COMP_COMMAND | COMP_FILE | COMP_FULL_PATH, &r);
    if (n == 0)
        return false;
    keep_completion_copy();
    vs.comp_state = 1;
    int beyond = L().cur > r.end ? L().cur - r.end : 0;
    replace_word(r);
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        if (i)
            ok = insert_bytes(" ", 1);
        if (ok)
            ok = insert_candidate(r.words[i], strlen(r.words[i]), r.flags, insert_fn);
    }
    if (ok && beyond)
        L().cur = L().cur + beyond > L().len ? L().len : L().cur + beyond;
    after_completion();
    return ok;
}

// ---- macros

bool macro_running()
{
    return vs.macro_depth > 0;
}

bool start_macro(int c)
{
    if (c <= 0 || c > 255)
        return false;
    char name[3] = { '_', static_cast<char>(c), '\0' };
    tentry *ap = table_find(&aliases, name);
    if (!ap || !(ap->flags & VF_ISSET) || !ap->val.str)
        return false;
    for (int i = 0; i < vs.macro_depth; i++)
        if (vs.macros[i].letter == c)
            return false;
    if (vs.macro_depth == MACRO_DEPTH)
        return false;
    // A copy: the alias may change while its keys are replayed.
    size_t n = strlen(ap->val.str);
    macro_frame &f = vs.macros[vs.macro_depth++];
    f.keys = area_strndup(ap->val.str, n, &edit_area);
    f.len = static_cast<int>(n);
    f.pos = 0;
    f.letter = static_cast<unsigned char>(c);
    return true;
}

// ---- the commands

int comment()
{
    line_rec &l = L();
    if (l.len == 0) {
        vs.done_end = accept();
        return R_DONE;
    }
    if (l.buf[0] == '#') {
        int to = 0;
        for (int i = 0; i < l.len; i++) {
            if (l.buf[i] == '#' && (i == 0 || l.buf[i - 1] == '\n'))
                continue;
            l.buf[to++] = l.buf[i];
        }
        l.len = to;
        l.cur = 0;
        terminate(l);
        changed();
        return R_GO;
    }
    int extra = 1;
    for (int i = 0; i < l.len; i++)
        extra += l.buf[i] == '\n';
    if (l.len + extra > CAP - 1)
        return fail();
    char *text = static_cast<char *>(area_alloc(static_cast<size_t>(l.len + extra + 1), &e->area));
    int o = 0;
    text[o++] = '#';
    for (int i = 0; i < l.len; i++) {
        text[o++] = l.buf[i];
        if (l.buf[i] == '\n')
            text[o++] = '#';
    }
    set_line(text, o);
    area_free(text, &e->area);
    changed();
    vs.done_end = accept();
    return R_DONE;
}

int edit_in_editor(int count)
{
    static constexpr char fc_cmd[] = "fc -e \"${VISUAL:-${EDITOR:-vi}}\" --";
    char text[96];
    int arg = count;
    if (!count) {
        if (vs.modified) {
            line_rec &l = L();
            if (l.len)
                hist_save(hist_number(), l.buf, HS_STORE, true);
            arg = 0;
        } else {
            arg = newest_number() - (vs.n - 1 - vs.hist_pos);
        }
    }
    if (arg)
        shf_snprintf(text, sizeof text, "%s %d", fc_cmd, arg);
    else
        shf_snprintf(text, sizeof text, "%s", fc_cmd);
    set_line(text, static_cast<int>(strlen(text)));
    vs.done_end = accept();
    return R_DONE;
}

// _: a word of the newest history entry after the cursor.
bool insert_history_word(int count)
{
    if (vs.n == 0)
        return false;
    const char *t = hist_entry(vs.n - 1);
    if (!t)
        return false;
    // The count-th blank-separated word, or the last one.
    size_t n;
    const char *word = ed_nth_word(t, count - 1, CC_SPACE, &n);
    if (!word)
        return false;
    int wlen = static_cast<int>(n);
    line_rec &l = L();
    l.cur = next_char(l, l.cur);
    if (l.len + 1 + wlen > CAP - 1)
        return false;
    insert_bytes(" ", 1);
    insert_bytes(word, wlen);
    changed();
    vs.mode = M_INSERT;
    return true;
}

bool put_yanked(bool after, int count)
{
    line_rec &l = L();
    changed();
    if (after)
        l.cur = next_char(l, l.cur);
    if (vs.yank_len == 0) {
        if (after)
            l.cur = prev_char(l, l.cur);
        return true;
    }
    int copies = 0;
    bool ok = true;
    for (; copies < count; copies++)
        if (!insert_bytes(vs.yank, vs.yank_len)) {
            ok = false;
            break;
        }
    if (after || copies > 1)
        l.cur = prev_char(l, l.cur);
    return ok;
}

bool operate(int op, int m, int arg, int count)
{
    line_rec &l = L();
    int from, to;
    if (m == op) {
        from = op == 'c' ? first_nonblank() : 0;
        to = l.len;
    } else {
        int r = motion(m, arg, count, true);
        if (r < 0)
            return false;
        if (r >= l.cur) {
            from = l.cur;
            to = r;
            if (op == 'c' && (m == 'w' || m == 'W') && l.cur < l.len && !is_blank(l.buf[l.cur]))
                while (to > from && is_blank(l.buf[to - 1]))
                    to--;
        } else {
            from = r;
            to = m == '%' ? l.cur + 1 : l.cur;
        }
    }
    if (to > l.len)
        to = l.len;
    if (op != 'c')
        yank_range(from, to);
    if (op == 'y')
        return true;
    delete_bytes(from, to);
    l.cur = from;
    if (op == 'c') {
        changed();
        vs.mode = M_INSERT;
    } else if (to > from) {
        changed();
    }
    return true;
}

int begin_pattern(int c)
{
    park_line();
    vs.pat_cmd = static_cast<char>(c);
    vs.pat_len = 0;
    char s[1] = { static_cast<char>(c) };
    set_line(s, 1);
    L().cur = 1;
    vs.state = S_PATTERN;
    return R_GO;
}

int show_version()
{
    park_line();
    const char *v = ed_version_text();
    set_line(v, static_cast<int>(strlen(v)));
    vs.state = S_VERSION;
    return R_GO;
}

// Runs the command in vs.cmd with count; false when it failed.
bool run(int count, int *result)
{
    line_rec &l = L();
    int c = vs.cmd[0];
    int arg = vs.cmd_len > 1 ? vs.cmd[1] : 0;
    switch (c) {
        case 'a':
            l.cur = next_char(l, l.cur);
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'A':
            l.cur = l.len;
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'i':
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'I':
            l.cur = first_nonblank();
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'R':
            changed();
            vs.mode = M_REPLACE;
            return true;
        case 'x':
        case 's': {
            if (l.len == 0)
                return false;
            int to = chars_forward(l, l.cur, count);
            if (c == 'x')
                yank_range(l.cur, to);
            delete_bytes(l.cur, to);
            changed();
            if (c == 's')
                vs.mode = M_INSERT;
            return true;
        }
        case 'X': {
            if (l.cur == 0)
                return false;
            int from = chars_back(l, l.cur, count);
            yank_range(from, l.cur);
            delete_bytes(from, l.cur);
            l.cur = from;
            changed();
            return true;
        }
        case 'S':
            l.cur = first_nonblank();
            delete_bytes(l.cur, l.len);
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'C':
            delete_bytes(l.cur, l.len);
            changed();
            vs.mode = M_INSERT;
            return true;
        case 'D':
            yank_range(l.cur, l.len);
            delete_bytes(l.cur, l.len);
            l.cur = prev_char(l, l.cur);
            changed();
            return true;
        case 'Y':
            yank_range(l.cur, l.len);
            return true;
        case 'c':
        case 'd':
        case 'y':
            return operate(c, arg, vs.cmd_len > 2 ? vs.cmd[2] : 0, count);
        case 'p':
        case 'P':
            return put_yanked(c == 'p', count);
        case 'r': {
            if (l.len == 0)
                return false;
            changed();
            // A NUL would end the line early for everything that reads it as a string.
            int k;
            int end = chars_forward(l, l.cur, count, &k);
            if (k < count || arg == 0)
                return false;
            char b[4];
            int n = key_bytes(arg, b);
            long long grown = static_cast<long long>(n) * count - (end - l.cur);
            if (l.len + grown > CAP - 1)
                return false;
            int keep = l.len - end;
            memmove(l.buf + l.cur + static_cast<long long>(n) * count, l.buf + end,
                    static_cast<size_t>(keep));
            for (int i = 0; i < count; i++)
                memcpy(l.buf + l.cur + i * n, b, static_cast<size_t>(n));
            l.len = static_cast<int>(l.len + grown);
            l.cur += n * (count - 1);
            terminate(l);
            return true;
        }
        case '~': {
            if (l.len == 0)
                return false;
            for (int i = 0; i < count; i++) {
                char &b = l.buf[l.cur];
                if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
                    b = static_cast<char>(b ^ 0x20);
                    changed();
                }
                if (next_char(l, l.cur) >= l.len)
                    break;
                l.cur = next_char(l, l.cur);
            }
            return true;
        }
        case 'u':
            std::swap(vs.line, vs.undo);
            return true;
        case 'U':
            if (!vs.modified)
                return false;
            return load_history(vs.src_pos);
        case 'j':
        case '+':
        case ctrl('N'):
            return count <= vs.n - vs.hist_pos && load_history(vs.hist_pos + count);
        case 'k':
        case '-':
        case ctrl('P'):
            return count <= vs.hist_pos && load_history(vs.hist_pos - count);
        case 'G':
        case 'g': {
            int p;
            if (count)
                p = position_of_number(count);
            else
                p = c == 'G' ? 0 : vs.n - 1;
            return p >= 0 && load_history(p);
        }
        case '/':
        case '?':
            return search(c, count, true);
        case 'n':
        case 'N':
            return search(c, count, false);
        case '_':
            return insert_history_word(count);
        case '#':
            *result = comment();
            return true;
        case '=':
        case ctrl('E'):
            return list_completions();
        case '\\':
        case ctrl('F'):
            return complete(count);
        case ctrl('I'):
            return opts[FVI_TABCOMPLETE] && complete(count);
        case ESC:
            return opts[FVI_ESCCOMPLETE] && complete(count);
        case '*':
        case ctrl('X'):
            return expand_files();
        case '@':
            return start_macro(arg);
        case 'v':
            *result = edit_in_editor(count);
            return true;
        case ctrl('L'):
        case ctrl('R'):
            fresh_line(true);
            return true;
        case 'O':
        case '[':
            l.cur = next_char(l, l.cur);
            vs.mode = M_INSERT;
            vs.state = S_KEYSEQ;
            return true;
    }
    return false;
}

int execute()
{
    vs.state = S_NORMAL;
    int c = vs.cmd[0];
    std::uint8_t k = class_of(c);
    if (vs.count == 0 && !(k & K_ZERO))
        vs.count = 1;
    line_rec &l = L();
    if (k & K_MOTION) {
        int arg = vs.cmd_len > 1 ? vs.cmd[1] : 0;
        int r = motion(c, arg, vs.count, false);
        if (r < 0)
            return fail();
        if (r == l.len && r && vs.mode == M_COMMAND)
            r = last_char(l);
        l.cur = r;
        return R_GO;
    }
    if (!(k & K_KEEP) && !macro_running()) {
        copy_line(*vs.undo, l);
        memcpy(vs.last, vs.cmd, sizeof vs.cmd);
        vs.last_len = vs.cmd_len;
        vs.last_count = vs.count;
    }
    int before = vs.mode;
    int result = R_GO;
    if (!run(vs.count, &result))
        return fail();
    if (result != R_GO)
        return result;
    line_rec &now = L();
    if (vs.mode == M_COMMAND && now.len && now.cur >= now.len)
        now.cur = last_char(now);
    if (vs.mode != M_COMMAND && before == M_COMMAND && !vs.redoing)
        vs.ins_len = 0;
    return R_GO;
}

int redo()
{
    vs.state = S_NORMAL;
    if (!vs.last_len)
        return R_GO;
    if (vs.count)
        vs.last_count = vs.count;
    memcpy(vs.cmd, vs.last, sizeof vs.cmd);
    vs.cmd_len = vs.last_len;
    vs.count = vs.last_count;
    int before = vs.mode;
    vs.redoing = true;
    int r = execute();
    vs.redoing = false;
    if (r != R_GO || vs.mode == M_COMMAND || before != M_COMMAND)
        return r;
    return leave_insert(last_is_change() ? 1 : vs.count);
}

// The parse state that follows command character c.
int dispatch_command(int c)
{
    vs.cmd[0] = c;
    vs.cmd_len = 1;
    if (c == ESC) {
        vs.state = S_ESCAPE;
        return R_GO;
    }
    if (c == '.')
        return redo();
    if (c == ctrl('V'))
        return show_version();
    std::uint8_t k = class_of(c);
    if (k & K_OP) {
        vs.count2 = 0;
        vs.state = S_MOTION;
        return R_GO;
    }
    if (k & K_SEARCH)
        return begin_pattern(c);
    if (k & K_ARG) {
        vs.state = S_ARG;
        return R_GO;
    }
    if (k & (K_CMD | K_MOTION | K_OP | K_KEEP))
        return execute();
    return fail();
}

int digit_to(int n, int c)
{
    long long v = static_cast<long long>(n) * 10 + (c - '0');
    return v > COUNT_MAX ? COUNT_MAX : static_cast<int>(v);
}

int motion_key(int c)
{
    if (c >= '1' && c <= '9') {
        vs.count2 = c - '0';
        vs.state = S_COUNT2;
        return R_GO;
    }
    if (c == vs.cmd[0]) {
        vs.cmd[vs.cmd_len++] = c;
        return execute();
    }
    if (class_of(c) & K_MOTION) {
        vs.cmd[vs.cmd_len++] = c;
        if (c == 'f' || c == 'F' || c == 't' || c == 'T') {
            vs.state = S_ARG;
            return R_GO;
        }
        return execute();
    }
    return fail();
}

int scan_code(int c)
{
    vs.state = S_NORMAL;
    static constexpr char codes[] = "GHKMOPS", cmds[] = "0khl$jx";
    if (c == 'I' || c == 'Q')
        return prefix_search(c == 'I' ? '/' : '?') ? R_GO : fail();
    const char *p = c > 0 && c < 128 ? strchr(codes, c) : nullptr;
    if (!p)
        return fail();
    vs.count = 0;
    vs.cmd[0] = cmds[p - codes];
    vs.cmd_len = 1;
    return execute();
}

int pattern_key(int c)
{
    int erase = ed.tty_chars[0], kill = ed.tty_chars[1], werase = ed.tty_chars[2];
    if (c == '\r' || c == '\n') {
        unpark_line();
        vs.state = S_NORMAL;
        if (vs.pat_len) {
            memcpy(vs.last_pat, vs.pat, static_cast<size_t>(vs.pat_len));
            vs.last_pat[vs.pat_len] = '\0';
            vs.last_pat_len = vs.pat_len;
        } else if (!vs.last_pat_len) {
            return fail();
        }
        vs.last_dir = vs.pat_cmd;
        vs.cmd[0] = vs.pat_cmd;
        vs.cmd_len = 1;
        return execute();
    }
    if (c == '\b' || c == erase) {
        if (vs.pat_len == 0) {
            unpark_line();
            vs.state = S_NORMAL;
            return R_GO;
        }
        vs.pat[vs.pat_len] = '\0';
        line_rec t{ vs.pat, vs.pat_len, 0, 0 };
        vs.pat_len = code_start(t, vs.pat_len - 1);
    } else if (c == kill) {
        vs.pat_len = 0;
    } else if (c == werase) {
        int p = vs.pat_len;
        while (p > 0 && is_blank(vs.pat[p - 1]))
            p--;
        if (p > 0) {
            bool w = is_word(vs.pat[p - 1]);
            while (p > 0 && !is_blank(vs.pat[p - 1]) && is_word(vs.pat[p - 1]) == w)
                p--;
        }
        vs.pat_len = p;
    } else {
        char b[4];
        int n = key_bytes(c, b);
        if (vs.pat_len + n > PAT_MAX || c == 0) {
            // Only the bell: the pattern typed so far stays.
            out('\a');
            drop_macros();
        } else {
            memcpy(vs.pat + vs.pat_len, b, static_cast<size_t>(n));
            vs.pat_len += n;
        }
    }
    char s[PAT_MAX + 1];
    s[0] = vs.pat_cmd;
    memcpy(s + 1, vs.pat, static_cast<size_t>(vs.pat_len));
    set_line(s, vs.pat_len + 1);
    L().cur = L().len;
    return R_GO;
}

int literal_key(int c)
{
    vs.state = S_NORMAL;
    line_rec &l = L();
    // The placeholder goes; a NUL, or a character that no longer fits, does not take its place.
    delete_bytes(l.cur, l.cur + 1);
    char b[4];
    int n = key_bytes(c, b);
    if (c == 0 || !insert_bytes(b, n))
        return fail();
    for (int i = 0; i < n; i++)
        add_insert_byte(b[i]);
    return R_GO;
}

// Backspace in replace mode: the character typed last gives way to the one it replaced, or
// goes when it extended the line. The k-th character typed since the replacement began took
// the place of the k-th one from there in the undo copy.
void restore_replaced()
{
    line_rec &l = L(), &u = *vs.undo;
    int k = 0;
    for (int p = u.cur; p < l.cur; p = next_char(l, p))
        k++;
    int from = prev_char(l, l.cur);
    if (from < u.cur)
        from = u.cur;
    int typed = l.cur - from;
    int q = chars_forward(u, u.cur, k - 1);
    delete_bytes(from, l.cur);
    l.cur = from;
    if (q < u.len) {
        insert_bytes(u.buf + q, next_char(u, q) - q);
        l.cur = from;
    }
    vs.ins_len = vs.ins_len > typed ? vs.ins_len - typed : 0;
}

int insert_key(int c)
{
    line_rec &l = L();
    int erase = ed.tty_chars[0], kill = ed.tty_chars[1], werase = ed.tty_chars[2];
    if (c == '\b' || c == erase) {
        if (vs.mode == M_INSERT && l.cur > 0) {
            int p = prev_char(l, l.cur);
            delete_bytes(p, l.cur);
            vs.ins_len = vs.ins_len > l.cur - p ? vs.ins_len - (l.cur - p) : 0;
            l.cur = p;
        } else if (vs.mode == M_REPLACE && l.cur > vs.undo->cur) {
            restore_replaced();
        } else {
            bell();
        }
        vs.comp_state = 0;
        return R_GO;
    }
    if (c == kill) {
        delete_bytes(0, l.cur);
        l.cur = 0;
        vs.ins_len = 0;
        vs.comp_state = 0;
        return R_GO;
    }
    if (c == werase) {
        int p = word_back(l.cur, 1, false);
        int n = l.cur - p;
        delete_bytes(p, l.cur);
        l.cur = p;
        vs.ins_len = vs.ins_len > n ? vs.ins_len - n : 0;
        vs.comp_state = 0;
        return R_GO;
    }
    switch (c) {
        case ctrl('V'):
            forget_previous_insert();
            if (l.len >= CAP - 1) {
                bell();
                return R_GO;
            }
            insert_bytes("^", 1);
            l.cur--;
            vs.state = S_LITERAL;
            return R_GO;
        case ctrl('E'):
            if (!list_completions())
                bell();
            return R_GO;
        case ctrl('I'):
            if (!opts[FVI_TABCOMPLETE])
                break;
            [[fallthrough]];
        case ctrl('F'):
            if (vs.comp_state == 2) {
                list_kept_line();
                vs.comp_state = 3;
            } else if (vs.comp_state == 3) {
                restore_completion_copy();
            } else if (!complete(0)) {
                bell();
            }
            return R_GO;
        case ctrl('X'):
            if (vs.comp_state == 1)
                restore_completion_copy();
            else if (!expand_files())
                bell();
            return R_GO;
        case 0:
            vs.state = S_SCANCODE;
            return R_GO;
        case '\r':
        case '\n':
            vs.done_end = accept();
            return R_DONE;
        case ESC:
            vs.state = S_ESCAPE;
            return R_GO;
    }
    vs.comp_state = 0;
    forget_previous_insert();
    if (l.len >= CAP - 1) {
        bell();
        return R_GO;
    }
    char b[4];
    int n = key_bytes(c, b);
    b[n] = '\0';
    if (!(vs.mode == M_INSERT ? insert_bytes(b, n) : replace_chars(b, n))) {
        bell();
        return R_GO;
    }
    for (int i = 0; i < n; i++)
        add_insert_byte(b[i]);
    return R_GO;
}

int command_key(int c)
{
    switch (vs.state) {
        case S_NORMAL:
            vs.count = 0;
            vs.count2 = 0;
            vs.cmd_len = 0;
            if (c == '\r' || c == '\n') {
                vs.done_end = accept();
                return R_DONE;
            }
            if (c >= '1' && c <= '9') {
                vs.count = c - '0';
                vs.state = S_COUNT;
                return R_GO;
            }
            if (c == 0) {
                vs.state = S_SCANCODE;
                return R_GO;
            }
            return dispatch_command(c);
        case S_COUNT:
            if (c >= '0' && c <= '9') {
                vs.count = digit_to(vs.count, c);
                return R_GO;
            }
            if (c == '\r' || c == '\n' || c == 0)
                return fail();
            return dispatch_command(c);
        case S_MOTION:
            return motion_key(c);
        case S_COUNT2:
            if (c >= '0' && c <= '9') {
                vs.count2 = digit_to(vs.count2, c);
                return R_GO;
            }
            if (vs.count) {
                long long v = static_cast<long long>(vs.count) * vs.count2;
                vs.count = v > COUNT_MAX ? COUNT_MAX : static_cast<int>(v);
            } else {
                vs.count = vs.count2;
            }
            return motion_key(c);
        case S_ARG:
            if (c == ESC) {
                vs.state = S_NORMAL;
                return R_GO;
            }
            vs.cmd[vs.cmd_len++] = c;
            return execute();
    }
    return fail();
}

// A cursor key in insert mode ends the insertion where it stands and the typing goes on as a
// new one at the new place: the count of the command that began it repeats nothing.
void break_insertion()
{
    if (vs.first_insert)
        end_first_insert();
    vs.last_count = 1;
    vs.ins_len = 0;
}

// The last key of ESC [ x or ESC O x: up and down search the history by the text before the
// cursor, left, right, home and end move. Command mode stays command mode, where the prefix
// takes in the character under the cursor.
int cursor_key(int c)
{
    vs.state = S_NORMAL;
    line_rec &l = L();
    bool insert = vs.mode != M_COMMAND;
    int count = !insert && vs.count ? vs.count : 1;
    switch (c) {
        case 'A':
        case 'B': {
            if (!insert)
                l.cur = next_char(l, l.cur);
            bool found = prefix_search(c == 'A' ? '/' : '?');
            if (!insert)
                l.cur = prev_char(l, l.cur);
            if (!found)
                return fail();
            if (insert)
                break_insertion();
            return R_GO;
        }
        case 'C':
        case 'D':
        case 'H':
        case 'F': {
            int to;
            if (c == 'H')
                to = 0;
            else if (c == 'F')
                to = insert ? l.len : last_char(l);
            else if (insert)
                to = c == 'C' ? (l.cur < l.len ? next_char(l, l.cur) : -1)
                              : (l.cur > 0 ? prev_char(l, l.cur) : -1);
            else
                to = motion(c == 'C' ? 'l' : 'h', 0, count, false);
            if (to < 0)
                return fail();
            if (insert && to != l.cur)
                break_insertion();
            l.cur = to;
            return R_GO;
        }
    }
    return fail();
}

// ESC that no [ or O followed: it ends the insertion, or runs as a command.
int escape_alone()
{
    vs.state = S_NORMAL;
    if (vs.mode != M_COMMAND)
        return finish_insert();
    vs.cmd[0] = ESC;
    vs.cmd_len = 1;
    return execute();
}

int key(int c)
{
    switch (vs.state) {
        case S_LITERAL:
            return literal_key(c);
        case S_PATTERN:
            return pattern_key(c);
        case S_VERSION:
            unpark_line();
            vs.state = S_NORMAL;
            return R_GO;
        case S_SCANCODE:
            return scan_code(c);
        case S_KEYSEQ:
            return cursor_key(c);
    }
    if (vs.state == S_NORMAL && vs.mode != M_COMMAND)
        return insert_key(c);
    return command_key(c);
}

void allocate()
{
    if (vs.mem_token == ed.hold && vs.undo_buf)
        return;
    // The editor's area was new: whatever was allocated before has gone with it.
    vs = vi_state{};
    auto buffer = [] { return static_cast<char *>(area_alloc(CAP + 1, &edit_area)); };
    vs.undo_buf = buffer();
    vs.ins = buffer();
    vs.yank = buffer();
    vs.park.buf = buffer();
    vs.comp.buf = buffer();
    vs.mem_token = ed.hold;
}

}  // namespace

void vi_refresh(bool fresh)
{
    size_images();
    if (fresh) {
        fresh_line(false);
    } else {
        // In place at a new width: what the old width showed is blanked as far as the new
        // one reaches, then the line is drawn whole.
        redraw_prompt();
        for (int i = 0; i < vs.winw + 2; i++)
            out(' ');
        redraw_prompt();
        vs.full_redraw = true;
    }
    redisplay();
}

void vi_setup(char *buf)
{
    allocate();
    vs.n = hist_count;
    vs.hist_pos = vs.src_pos = vs.n;
    vs.mode = M_INSERT;
    vs.state = S_NORMAL;
    vs.first_insert = true;
    vs.prev_ins_len = vs.ins_len;
    vs.prev_ins_kept = true;
    vs.ins_len = 0;
    drop_macros();
    vs.caller = buf;
    vs.recs[0] = line_rec{ buf, 0, 0, 0 };
    vs.recs[1] = line_rec{ vs.undo_buf, 0, 0, 0 };
    vs.line = &vs.recs[0];
    vs.undo = &vs.recs[1];
    buf[0] = '\0';
    vs.undo_buf[0] = '\0';
    vs.modified = true;
    vs.comp_state = 0;
    vs.hold_len = 0;
    vs.count = vs.count2 = 0;
    vs.cmd_len = 0;
    vs.redoing = false;
    vs.done_end = nullptr;
    vs.mb_len = 0;
    size_images();
    vs.marker = ' ';
    vs.col = 0;
    vs.full_redraw = false;
}

int vi_read_key(int (*terminal)())
{
    while (vs.macro_depth) {
        macro_frame &f = vs.macros[vs.macro_depth - 1];
        if (f.pos < f.len)
            return static_cast<unsigned char>(f.keys[f.pos++]);
        area_free(f.keys, &edit_area);
        vs.macro_depth--;
    }
    return terminal();
}

bool vi_macro_keys_left()
{
    for (int i = 0; i < vs.macro_depth; i++)
        if (vs.macros[i].pos < vs.macros[i].len)
            return true;
    return false;
}

namespace
{

int feed_key(int c)
{
    if (vs.state == S_ESCAPE) {
        if (c == '[' || c == 'O') {
            vs.state = S_KEYSEQ;
            return R_GO;
        }
        int r = escape_alone();
        if (r != R_GO)
            return r == R_DONE && !vs.done_end ? R_EOF : r;
    }
    if (c < 0)
        return end_of_input();
    if (vs.state != S_LITERAL) {
        if (c == ed.tty_chars[3])
            interrupt(SIGINT, c);
        if (c == ed.tty_chars[4])
            interrupt(SIGQUIT, c);
        if (c == ed.tty_chars[5] && vs.state != S_VERSION) {
            if (L().len)
                return R_GO;
            out('^');
            out(c ^ 0x40);
            return end_of_input();
        }
    }
    int r = key(c);
    if (r == R_DONE)
        return vs.done_end ? R_DONE : R_EOF;
    if (r == R_GO)
        redisplay();
    return r;
}

// The bytes of a sequence that did not become a character, each a key of its own.
int feed_partial()
{
    int n = vs.mb_len;
    vs.mb_len = 0;
    for (int i = 0; i < n; i++) {
        int r = feed_key(static_cast<unsigned char>(vs.mb[i]));
        if (r != R_GO)
            return r;
    }
    return R_GO;
}

}  // namespace

int vi_feed(int c)
{
    if (!utf8() || c < 0) {
        int r = vs.mb_len ? feed_partial() : R_GO;
        return r == R_GO ? feed_key(c) : r;
    }
    // A character typed in utf8-mode arrives byte by byte; the commands see it whole.
    if (vs.mb_len) {
        if ((c & 0xC0) == 0x80) {
            vs.mb[vs.mb_len++] = static_cast<char>(c);
            if (vs.mb_len < vs.mb_need)
                return R_GO;
            char seq[4] = {};
            memcpy(seq, vs.mb, static_cast<size_t>(vs.mb_len));
            std::uint32_t code;
            if (utf8_seq_decode(&code, seq) == vs.mb_len) {
                vs.mb_len = 0;
                return feed_key(KEY_CODE + static_cast<int>(code));
            }
            return feed_partial();
        }
        int r = feed_partial();
        if (r != R_GO)
            return r;
    }
    if (c >= 0xC2 && c <= 0xEF) {
        vs.mb[0] = static_cast<char>(c);
        vs.mb_len = 1;
        vs.mb_need = c >= 0xE0 ? 3 : 2;
        return R_GO;
    }
    return feed_key(c);
}

bool vi_escape_pending()
{
    return vs.state == S_ESCAPE;
}

int vi_idle()
{
    if (vs.state != S_ESCAPE)
        return R_GO;
    int r = escape_alone();
    if (r == R_DONE)
        return vs.done_end ? R_DONE : R_EOF;
    if (r == R_GO)
        redisplay();
    return r;
}

char *vi_accepted_end()
{
    return vs.done_end;
}

vi_view vi_current()
{
    return vi_view{ L().buf, L().len, L().cur, vs.mode };
}

char *vi_edit(char *buf)
{
    vi_setup(buf);
    for (;;) {
        ed_flush();
        int r = vi_feed(vi_read_key(editor_getc));
        // The keys of a cursor key come together; an ESC with nothing after it acts alone.
        if (r == R_GO && vi_escape_pending() && !vi_macro_keys_left() &&
            !editor_key_soon(ESC_WAIT_MS))
            r = vi_idle();
        if (r == R_DONE)
            return vs.done_end;
        if (r == R_EOF)
            return buf;
    }
}
