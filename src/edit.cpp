// The line editor's core: terminal modes, key input, the one-line display with horizontal
// scrolling, history browsing and the entry point shared by the editing modes.
#include "sh.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// Everything here works on one global line state. line_edit points it at the caller's buffer,
// draws the prompt and hands control to emacs_edit or vi_edit, which get keys through editor_getc
// and change the text through ed_insert, ed_delete and ed_goto. The text runs from buf to end,
// with cur as the cursor and win as the first character shown. The column field mirrors the
// terminal's cursor, so text output has to go through helpers that keep it in step. A null buf
// means that no line is being edited.
edit_state ed;
mem_area edit_area;
bool editor_ready;

static struct termios saved_tio;
static bool tty_raw;
static int tty_desc = 0;

void editor_init()
{
    area_free_all(&edit_area);
    area_init(&edit_area);
    ed = edit_state{};
    // -2 is neither a byte value nor the 0xFFFF that tty_mode stores for a character set to 0.
    for (int &c : ed.tty_chars)
        c = -2;
    // Slot 2 is the word-erase character in tty_mode's order, and 23 is Ctrl-W. It stands until
    // tty_mode reads the terminal's own setting.
    ed.tty_chars[2] = 23;
    ed.hold = static_cast<char *>(area_alloc(EDIT_BUF_SIZE + 1, &edit_area));
    ed.hold[0] = '\0';
    ed.pushback = -1;
    ed.next_entry = -1;
    ed.screen_cols = 80;
    emacs_init_tables();
    editor_ready = true;
    if (tentry *vp = lookup("TERM", false))
        editor_check_term(value_text(vp));
}

void editor_check_term(const char *term)
{
    auto is = [term](const char *name) {
        size_t n = strlen(name);
        // The name must be the whole value or be followed by a dash: "tmux-256color" matches
        // "tmux", "tmuxer" does not.
        return strncmp(term, name, n) == 0 && (term[n] == '\0' || term[n] == '-');
    };
    ed.screen_tmux = term && (is("screen") || is("tmux"));
}

void tty_mode(bool on)
{
    // Without this check a second switch to raw mode would store the raw settings in saved_tio,
    // and the normal ones would be lost.
    if (on == tty_raw)
        return;
    if (!on) {
        tcsetattr(tty_desc, TCSADRAIN, &saved_tio);
        tty_raw = false;
        return;
    }
    tty_desc = 0;
    // On failure tty_raw stays false, so a later tty_mode(false) does not write settings that were
    // not read.
    if (tcgetattr(tty_desc, &saved_tio) < 0)
        return;
    saved_tio.c_lflag &= ~FLUSHO;
    struct termios t = saved_tio;
    t.c_iflag &= ~(IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    t.c_iflag |= BRKINT;
    // With ISIG off the interrupt and quit keys arrive as plain bytes, and with ICRNL off above,
    // Return arrives as a carriage return.
    t.c_lflag &= ~(ICANON | ECHO | ISIG);
    // A read waits for one byte and returns as soon as it has it.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
#ifdef VDISCARD
    t.c_cc[VDISCARD] = 0;
#endif
#ifdef VLNEXT
    t.c_cc[VLNEXT] = 0;
#endif
    tcsetattr(tty_desc, TCSADRAIN, &t);
    tty_raw = true;
    // The order fixes what each tty_chars slot means; editor_init relies on VWERASE being slot 2.
    static constexpr int which[6] = { VERASE, VKILL, VWERASE, VINTR, VQUIT, VEOF };
    for (int i = 0; i < 6; i++) {
        int c = saved_tio.c_cc[which[i]];
        // A character set to 0 becomes 0xFFFF, which no byte from editor_getc can equal, so a
        // typed NUL does not match it.
        ed.tty_chars[i] = c == 0 ? 0xFFFF : c;
    }
    emacs_tty_defaults();
}

static int screen_columns()
{
    int n = 80;
    if (tentry *vp = lookup("COLUMNS", false)) {
        int v;
        if (get_number(value_text(vp), &v) && v > 0)
            n = v;
    }
    // A COLUMNS value that is no positive number leaves 80; a small one such as 5 is raised to 12,
    // so that prompt, text and margin still have room.
    return n < 12 ? 12 : n;
}

// Where the text starts after the prompt. With print, the prompt is written first (and a
// prompt too wide for the line puts the text on a line of its own).
static void prompt_layout(bool print)
{
    int width = prompt_width(cur_prompt, print ? 0 : -1);
    int rem = width % ed.screen_cols;
    // At least 10 columns must remain beside the prompt. On 80 columns a prompt of width 85 gives
    // rem 5: the text starts in column 5 and prompt_skip is 80, the part on earlier rows. Width 75
    // exceeds 70, so the text starts in column 0 of the next row and prompt_skip is -1.
    if (rem > ed.screen_cols - 10) {
        if (print)
            ed_putc('\n');
        ed.prompt_width = 0;
        ed.prompt_skip = -1;
    } else {
        ed.prompt_width = rem;
        ed.prompt_skip = width - rem;
    }
    if (print)
        ed.column = ed.prompt_width;
}

void ed_yield()
{
    if (!ed.buf || ed.yielded)
        return;
    // The flag makes further calls do nothing until serve_signals has redrawn the line, so several
    // writers share one fresh line.
    ed.yielded = true;
    shf_write("\r\n", 2, shl_errout);
    ed.column = 0;
    ed_flush();
}

// A trap with a command may write; the default actions of interrupting signals do not,
// and the command loop starts their fresh line itself.
static bool traps_may_write()
{
    if (tmout_state == 2 || fatal_pending)
        return true;
    for (const trap_rec &t : sigtraps)
        if (t.pending && t.command && *t.command)
            return true;
    return false;
}

// What the signals that came during the wait for a key left to do, done as a read without
// the editor would do it: traps run with the terminal in its normal mode, a finished job
// is reported under notify, and a new window size is adopted. The line is drawn again
// afterwards if anything was written over it.
static void serve_signals()
{
    // Jobs are reaped before traps are looked at, so a trap that reaping makes pending is run in
    // this same pass.
    if (opts[FNOTIFY] && children_changed())
        reap_children();
    if (trap_pending || tmout_state == 2) {
        if (traps_may_write())
            ed_yield();
        tty_mode(false);
        // Traps may unwind: the input time-out must not outlive the read.
        const unsigned left = tmout_state == 1 ? alarm(0) : 0;
        // If this unwinds, tty_mode(true) below is skipped and the terminal is already in normal
        // mode when line_edit's handler runs.
        run_traps(0);
        // alarm(0) cancelled the time-out and gave the seconds left, so the wait resumes with the
        // remainder rather than the full period.
        if (left)
            tmout_arm(left);
        tty_mode(true);
    }
    bool resized = false;
    if (window_changed) {
        refresh_term_size();
        int cols = screen_columns();
        // A size change that keeps the width needs no redraw, since the layout depends on columns
        // alone.
        resized = cols != ed.screen_cols;
        ed.screen_cols = cols;
    }
    if (!ed.buf)
        return;
    if (ed.vi && (ed.yielded || resized)) {
        prompt_layout(false);
        vi_refresh(ed.yielded);
        ed.yielded = false;
    } else if (ed.yielded) {
        // On the fresh line below the output: the redraw writes the prompt's last line, what
        // comes before it is written here.
        ed.yielded = false;
        ed.column = 0;
        prompt_layout(false);
        if (ed.prompt_skip != 0) {
            prompt_width(cur_prompt, 0);
            if (ed.prompt_skip < 0)
                ed_putc('\n');
        }
        ed_adjust();
    } else if (resized) {
        prompt_layout(false);
        ed_adjust();
    }
}

static bool signal_work()
{
    // These conditions must match what serve_signals handles: one that it left set would keep
    // editor_getc looping without ever waiting for a key.
    return trap_pending || tmout_state == 2 || window_changed || ed.yielded ||
           (opts[FNOTIFY] && children_changed());
}

int editor_getc()
{
    // A pushed-back key comes first, then the rest of a macro, then the terminal. Bytes are
    // returned as 0 to 255, so -1 can stand for end of input or an error.
    if (ed.pushback != -1) {
        int c = ed.pushback;
        ed.pushback = -1;
        return c;
    }
    if (ed.macro) {
        if (*ed.macro)
            return static_cast<unsigned char>(*ed.macro++);
        ed.macro = nullptr;
    }
    // Whatever a command drew must be on the screen before the wait.
    ed_flush();
    for (;;) {
        // Signals stay blocked from the last look at their flags until the wait begins, so
        // that one arriving in between still ends the wait.
        sigset_t all, old;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
        if (signal_work()) {
            // The old mask is restored before the work is done, so traps do not run with signals
            // blocked. The loop then looks again, as more may have come meanwhile.
            sigprocmask(SIG_SETMASK, &old, nullptr);
            serve_signals();
            ed_flush();
            continue;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(0, &fds);
        // pselect puts the old mask back and starts waiting in one atomic step; separate calls
        // would leave a gap in which a signal could go unnoticed.
        int r = pselect(1, &fds, nullptr, nullptr, nullptr, &old);
        // errno is kept here because the sigprocmask call below may overwrite it.
        int err = errno;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (r < 0) {
            if (err == EINTR)
                continue;
            return -1;
        }
        unsigned char c;
        ssize_t n = read(0, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

bool editor_key_soon(int ms)
{
    // Waiting input is only reported, not consumed; editor_getc still returns it.
    if (ed.pushback != -1 || (ed.macro && *ed.macro))
        return true;
    ed_flush();
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    // 1500 ms is split into 1 second and 500000 microseconds.
    timeval tv{ ms / 1000, (ms % 1000) * 1000 };
    // An interrupted wait counts as nothing: the key, if any, is read as usual.
    return select(1, &fds, nullptr, nullptr, &tv) > 0;
}

void editor_ungetc(int c)
{
    // There is one slot: a second call before the next editor_getc replaces the first key.
    ed.pushback = c;
}

// ---- visible forms

static bool utf8_mode()
{
    return opts[FUTF8_MODE] == 1;
}

// Turns the character at s into its screen form and returns the number of bytes put in out, which
// gets no terminating NUL. The width is in columns and can differ from the byte count, and next is
// set past the bytes consumed. Drawing and measuring both go through here, so they agree on every
// column.
int visible_char(const char *s, char *out, int *width, const char **next)
{
    unsigned c = static_cast<unsigned char>(*s);
    if (c == '\t') {
        memcpy(out, "   ", 3);
        *width = 3;
        *next = s + 1;
        return 3;
    }
    if (utf8_mode()) {
        if (c < 0x80) {
            *next = s + 1;
            if (c < 0x20 || c == 0x7F) {
                out[0] = '^';
                // Flipping bit 0x40 gives the caret letter: 0x01 becomes ^A and 0x7F becomes ^?.
                out[1] = static_cast<char>(c ^ 0x40);
                *width = 2;
                return 2;
            }
            out[0] = static_cast<char>(c);
            *width = 1;
            return 1;
        }
        std::uint32_t code;
        int n = utf8_seq_decode(&code, s);
        // A byte that starts no valid sequence is consumed alone and shown in hex, so 0xFF takes
        // four columns as \xFF and decoding resumes at the next byte.
        if (n <= 0) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out[0] = '\\';
            out[1] = 'x';
            out[2] = hex[c >> 4];
            out[3] = hex[c & 15];
            *width = 4;
            *next = s + 1;
            return 4;
        }
        *next = s + n;
        // Codes 0x80 to 0x9F are control characters: 0x85 is shown as ^+E.
        if (code < 0xA0) {
            out[0] = '^';
            out[1] = '+';
            out[2] = static_cast<char>((code & 0x7F) ^ 0x40);
            *width = 3;
            return 3;
        }
        memcpy(out, s, static_cast<size_t>(n));
        // A character without a known width counts as one column. Zero is kept for combining
        // marks, and ed_delete depends on that.
        int w = code_width(code);
        *width = w < 0 ? 1 : w;
        return n;
    }
    *next = s + 1;
    unsigned low = c & 0x7F;
    // With FASIS set, bytes from 0x80 up are sent unchanged. Otherwise the high bit is ignored for
    // the test, so 0x81 counts as a control and is shown as ^!A.
    bool printable = opts[FASIS] ? (c > 0x1F && c != 0x7F) : (low >= 0x20 && low != 0x7F);
    if (printable) {
        out[0] = static_cast<char>(c);
        *width = 1;
        return 1;
    }
    if (c < 0x80) {
        out[0] = '^';
        out[1] = static_cast<char>(c ^ 0x40);
        *width = 2;
        return 2;
    }
    out[0] = '^';
    out[1] = '!';
    out[2] = static_cast<char>(low ^ 0x40);
    *width = 3;
    return 3;
}

int visible_width(const char *s, const char **next)
{
    char out[8];
    int w;
    visible_char(s, out, &w, next);
    return w;
}

char *ed_next(char *p)
{
    if (p >= ed.end)
        return ed.end;
    const char *n;
    visible_width(p, &n);
    // A sequence that would reach past the end of the text is cut off there, so the result stays
    // within the line.
    return const_cast<char *>(n > ed.end ? ed.end : n);
}

char *ed_prev(char *p)
{
    if (p <= ed.buf)
        return ed.buf;
    char *q = p - 1;
    if (utf8_mode()) {
        // Back over at most two continuation bytes, then check that the sequence really
        // reaches p; otherwise the byte before p stands alone.
        char *s = q;
        while (s > ed.buf && s > p - 3 && (static_cast<unsigned char>(*s) & 0xC0) == 0x80)
            s--;
        const char *n;
        visible_width(s, &n);
        // For the two bytes C3 A9 before p, s steps back to C3, whose sequence ends exactly at p,
        // and both are skipped together.
        if (n == p)
            return s;
    }
    return q;
}

// ---- output

void ed_flush()
{
    shf_flush(shl_errout);
}

static void out_raw(const char *s, int n)
{
    shf_write(s, n, shl_errout);
}

void ed_putc(int c)
{
    if (c == '\r' || c == '\n') {
        ed.column = 0;
    } else if (c == '\b') {
        if (ed.column > 0)
            ed.column--;
    } else if (c == '\a') {
    } else {
        // Output beyond the last column is dropped; otherwise the terminal could wrap and the
        // column count would no longer match the screen.
        if (ed.column >= ed.screen_cols)
            return;
        ed.column++;
    }
    shf_putc(c, shl_errout);
}

void ed_bell()
{
    shf_putc('\a', shl_errout);
}

// Writes one character in visible form; false when the screen was redrawn underneath.
static bool put_char(const char *p, const char **next)
{
    char out[8];
    int w;
    int n = visible_char(p, out, &w, next);
    // A character that does not fit is skipped but still reported as success, with next set, so
    // put_range can go on.
    if (ed.column + w > ed.screen_cols)
        return true;
    out_raw(out, n);
    ed.column += w;
    // Callers that draw a whole stretch clear adjust_ok first. With it set, reaching the margin
    // scrolls the line, and the caller's position on the screen is out of date.
    if (ed.adjust_ok && (ed.column < 0 || ed.column > ed.screen_cols - 3)) {
        ed_adjust();
        return false;
    }
    return true;
}

static bool put_range(const char *p, const char *stop)
{
    int count = ed.adjust_count;
    while (p < stop) {
        const char *n;
        if (!put_char(p, &n) || count != ed.adjust_count)
            return false;
        p = n;
    }
    return true;
}

static void back_to(int col)
{
    while (ed.column > col)
        ed_putc('\b');
}

static int text_start_col()
{
    return ed.win == ed.buf ? ed.prompt_width : 0;
}

static void compute_window()
{
    // Two columns are held back: the marker goes in screen_cols - 2, and the last column stays
    // empty so that the cursor does not wrap. With 80 columns and a prompt of 2, the text gets 76.
    ed.text_cols = ed.screen_cols - text_start_col() - 2;
    int w = 0;
    char *p = ed.win;
    while (p < ed.end) {
        const char *n;
        int cw = visible_width(p, &n);
        if (w + cw > ed.text_cols)
            break;
        w += cw;
        p = const_cast<char *>(n);
    }
    ed.win_last = p;
    // win_limit is the first cursor position that needs scrolling. When the text ends inside the
    // window, the spare columns are added: 10 columns used of 76 put it 66 past the end. Text that
    // fills the window exactly puts it at the end, so a cursor there scrolls.
    ed.win_limit = p == ed.end ? p + (ed.text_cols - w) : p;
}

static void ensure_window()
{
    // A null win_last marks the window as out of date; code that changes the text or the window
    // sets it so.
    if (!ed.win_last)
        compute_window();
}

static int col_of(const char *p)
{
    int col = text_start_col();
    for (const char *q = ed.win; q < p;) {
        const char *n;
        col += visible_width(q, &n);
        q = n;
    }
    return col;
}

static char margin_marker()
{
    bool left = ed.win != ed.buf, right = ed.win_last < ed.end;
    // '<' means text hidden on the left, '>' on the right and '*' on both sides.
    return left ? (right ? '*' : '<') : (right ? '>' : ' ');
}

static void put_marker(bool force)
{
    char m = margin_marker();
    if (!force && m == ed.marker)
        return;
    ed.marker = m;
    int here = ed.column;
    // The erase sequence leaves the cursor where it is, so neither column nor back_to is needed.
    if (m == ' ' && ed.screen_tmux) {
        out_raw("\033[K", 3);
        return;
    }
    // The blanks overwrite whatever is there, so the cursor must already be past the shown text.
    while (ed.column < ed.screen_cols - 2)
        ed_putc(' ');
    ed_putc(m);
    back_to(here);
}

static void redraw_prompt()
{
    // A negative prompt_skip means the prompt sits on the row above, and nothing of it is written
    // again.
    if (ed.prompt_skip >= 0)
        prompt_width(cur_prompt, ed.prompt_skip);
    ed.column = ed.prompt_width;
}

void ed_redraw(int c)
{
    // Scrolling is off while drawing, as put_char would otherwise call ed_adjust, which calls back
    // into this function.
    ed.adjust_ok = false;
    ed_putc(c ? c : '\r');
    if (ed.win == ed.buf)
        redraw_prompt();
    compute_window();
    put_range(ed.win, ed.win_last);
    char m = margin_marker();
    // Redrawing over the same row must blank leftovers even without a marker; after any other
    // starting character the row is taken as fresh.
    if (m != ' ' || c == '\r' || c == 0)
        put_marker(true);
    else
        ed.marker = ' ';
    back_to(col_of(ed.cur));
    ed.adjust_ok = true;
}

void ed_adjust()
{
    // The count lets a put_range in progress notice that the line was redrawn beneath it.
    ed.adjust_count++;
    if (ed.cur > ed.end)
        ed.cur = ed.end;
    // The start of the line is tried first, so the prompt comes back whenever the cursor fits
    // beside it.
    ed.win = ed.buf;
    if (ed.cur != ed.buf) {
        compute_window();
        if (ed.cur >= ed.win_limit) {
            // The new window starts about three quarters of the width before the cursor: 60
            // columns on a screen of 80.
            int quarter3 = ed.screen_cols * 3 / 4;
            if (quarter3 > 6) {
                char *p = ed.cur;
                int w = 0;
                while (p > ed.buf && w < quarter3) {
                    p = ed_prev(p);
                    const char *n;
                    w += visible_width(p, &n);
                }
                // A window at buf would show the prompt again and leave too little room for the
                // cursor, which was just found not to fit there.
                if (p == ed.buf)
                    p = ed_next(p);
                ed.win = p;
            } else {
                ed.win = ed_prev(ed.cur);
            }
        }
    }
    ed.win_last = nullptr;
    ed_redraw('\r');
    ed_flush();
}

void ed_goto(char *p)
{
    if (p > ed.end)
        p = ed.end;
    if (p < ed.buf)
        p = ed.buf;
    ensure_window();
    if (p >= ed.win && p < ed.win_limit) {
        if (p < ed.cur) {
            back_to(col_of(p));
        } else {
            ed.adjust_ok = false;
            // Moving right is done by writing the characters in between again, moving left by
            // backspaces.
            put_range(ed.cur, p);
            ed.adjust_ok = true;
        }
        ed.cur = p;
        return;
    }
    ed.cur = p;
    ed_adjust();
}

void ed_mark_modified()
{
    if (!ed.modified) {
        ed.modified = true;
        // The history position is recorded at the first change alone; later changes keep it.
        ed.origin = ed.hist_pos;
    }
}

int ed_insert(const char *s, size_t n)
{
    // One byte is kept for the terminating NUL: with 5 bytes between end and lim, 4 can be
    // inserted and 5 are refused with nothing changed.
    if (static_cast<size_t>(ed.lim - ed.end) <= n) {
        ed_bell();
        return -1;
    }
    memmove(ed.cur + n, ed.cur, static_cast<size_t>(ed.end - ed.cur) + 1);
    memcpy(ed.cur, s, n);
    char *old = ed.cur;
    ed.cur += n;
    ed.end += n;
    ed_mark_modified();
    ed.win_last = nullptr;
    compute_window();
    // The cursor has left the window, or the insertion began before it, so drawing from the old
    // cursor would be wrong.
    if (ed.cur >= ed.win_limit || old < ed.win) {
        ed_adjust();
        return 0;
    }
    int count = ed.adjust_count;
    ed.adjust_ok = false;
    put_range(old, ed.win_last);
    ed.adjust_ok = true;
    if (count == ed.adjust_count) {
        put_marker(false);
        back_to(col_of(ed.cur));
    }
    return 0;
}

// Removes up to n characters, not bytes, forward from the cursor, stopping at the end of the text.
void ed_delete(int n, bool save)
{
    char *stop = ed.cur;
    int freed = 0;
    bool marks = false;
    for (int i = 0; i < n && stop < ed.end; i++) {
        const char *nx;
        int w = visible_width(stop, &nx);
        freed += w;
        marks = marks || w == 0;
        stop = const_cast<char *>(nx);
    }
    size_t len = static_cast<size_t>(stop - ed.cur);
    if (!len)
        return;
    // The mark follows the text: with the cursor at 4 and 3 bytes removed, a mark at 9 moves to 6
    // and one at 5 falls back to 4.
    if (ed.mark && ed.mark > ed.cur)
        ed.mark = ed.mark < stop ? ed.cur : ed.mark - len;
    // The text must be saved before the memmove below overwrites it.
    if (save)
        kill_ring_save(ed.cur, len);
    memmove(ed.cur, stop, static_cast<size_t>(ed.end - stop) + 1);
    ed.end -= len;
    ed_mark_modified();
    ed.win_last = nullptr;
    compute_window();
    ed.adjust_ok = false;
    // A combining mark is drawn into the cell of the character before it: that character
    // is drawn again to take the mark off the screen.
    char *from = ed.cur;
    if (marks) {
        while (from > ed.win && from > ed.buf) {
            from = ed_prev(from);
            const char *nx;
            if (visible_width(from, &nx) > 0)
                break;
        }
        back_to(col_of(from));
    }
    put_range(from, ed.win_last);
    // The shorter text leaves old characters on its right, at most as many columns as were
    // deleted.
    for (int i = 0; i < freed && ed.column < ed.screen_cols - 2; i++)
        ed_putc(' ');
    // The text never reaches the margin column, so the marker only changes with what is hidden.
    put_marker(false);
    back_to(col_of(ed.cur));
    ed.adjust_ok = true;
}

// Replaces the text without drawing, cutting it to the buffer's room. The window start is left
// alone, so ed_adjust has to follow, as in ed_load_history. The text must not overlap the buffer,
// since memcpy is used.
void ed_set_text(const char *text)
{
    size_t n = strlen(text);
    size_t room = static_cast<size_t>(ed.lim - ed.buf) - 1;
    if (n > room)
        n = room;
    memcpy(ed.buf, text, n);
    ed.end = ed.buf + n;
    *ed.end = '\0';
    ed.cur = ed.end;
    ed.mark = nullptr;
    ed.win_last = nullptr;
}

void ed_load_history(int pos)
{
    if (pos < 0 || pos > hist_count) {
        ed_bell();
        return;
    }
    // Position hist_count is the new line being typed. It is put in hold before browsing away and
    // comes back on return; changes to a history entry are not kept this way.
    if (ed.modified && ed.hist_pos == hist_count) {
        size_t n = static_cast<size_t>(ed.end - ed.buf);
        memcpy(ed.hold, ed.buf, n + 1);
        ed.hold_valid = true;
    }
    const char *text = pos == hist_count ? (ed.hold_valid ? ed.hold : "") : hist_entry(pos);
    ed_set_text(text ? text : "");
    ed.hist_pos = pos;
    ed_adjust();
    // Cleared after loading, so the next change records the new position as its origin.
    ed.modified = false;
}

// Words count from 0 and a negative n asks for the last one: in "ls -l foo", 1 gives "-l" and -1
// gives "foo". With too few words the result is null and the length 0.
const char *ed_nth_word(const char *text, int n, std::uint32_t blanks, size_t *length)
{
    const char *word = nullptr;
    *length = 0;
    int k = 0;
    for (const char *p = text; *p;) {
        while (*p && ctype(*p, blanks))
            p++;
        if (!*p)
            break;
        const char *s = p;
        while (*p && !ctype(*p, blanks))
            p++;
        if (n < 0 || k++ == n) {
            word = s;
            *length = static_cast<size_t>(p - s);
            if (n >= 0)
                break;
        }
    }
    return word;
}

const char *ed_version_text()
{
    const char *v = value_if_set("VEX_VERSION");
    if (!v)
        v = "";
    return strncmp(v, "@(#)", 4) == 0 ? v + 4 : v;
}

void editor_interrupt(int sig, int key)
{
    char out[8];
    int w;
    const char *n;
    char k = static_cast<char>(key);
    char kk[2] = { k, 0 };
    int len = visible_char(kk, out, &w, &n);
    out_raw(out, len);
    // NUL bytes are squeezed out because the line is stored as a C string and would end at the
    // first one.
    char *to = ed.buf;
    for (char *p = ed.buf; p < ed.end; p++)
        if (*p)
            *to++ = *p;
    *to = '\0';
    if (to != ed.buf)
        hist_save(hist_number(), ed.buf, HS_STORE, true);
    ed.buf[0] = '\0';
    ed.end = ed.cur = ed.buf;
    ed_flush();
    catch_signal(sig);
    // The terminal is back in normal mode before control leaves the editor.
    tty_mode(false);
    unwind(UNW_SHELL);
}

char *line_edit(char *buf)
{
    bool emacs = opts[FEMACS] || opts[FGMACS];
    if (!emacs && !opts[FVI]) {
        *buf = '\0';
        return buf;
    }
    if (!editor_ready)
        editor_init();
    ed.screen_cols = screen_columns();
    ed.buf = ed.cur = ed.end = ed.win = buf;
    *buf = '\0';
    // The caller's buffer must hold EDIT_BUF_SIZE bytes, terminating NUL included.
    ed.lim = buf + EDIT_BUF_SIZE;
    ed.mark = nullptr;
    ed.win_last = nullptr;
    ed.modified = false;
    ed.hold_valid = false;
    ed.hist_pos = hist_count;
    ed.origin = hist_count;
    ed.marker = ' ';  // a fresh line shows no marker
    ed.column = 0;
    ed.macro = nullptr;
    ed.pushback = -1;
    ed.yielded = false;
    // Emacs editing wins when both modes are switched on.
    ed.vi = !emacs;
    tty_mode(true);
    prompt_layout(true);
    ed.adjust_ok = true;
    char *end;
    try {
        end = emacs ? emacs_edit() : vi_edit(buf);
    } catch (...) {
        tty_mode(false);
        // A null buf makes ed_yield and the redraw in serve_signals do nothing once the line is
        // gone, and the exception goes on to the caller with the terminal restored.
        ed.buf = nullptr;
        throw;
    }
    tty_mode(false);
    ed_flush();
    char *result = end;
    ed.buf = nullptr;
    return result;
}
