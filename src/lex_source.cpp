// The input-source stack: every character the lexer reads comes through read_char, which
// joins backslash-newline pairs, refills used-up levels and feeds the capture buffers of
// arithmetic substitutions. Also the prompts.
#include "sh.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

input_source *source;
int ignore_bs_newline;
const char *cur_prompt = "";
// Whether cur_prompt is the primary one: a line typed there begins a history entry.
static bool prompt_primary;
const char *default_prompt = "$ ";

// The shared text of every used-up source.
static const char empty_text[] = "";

// 0, 1 or 2: the last character handed out was a backslash whose follower was read ahead;
// the follower must not be joined with a newline.
static int bs_skip;

lex_capture *lex_captures;  // innermost first

input_source *push_source(int kind, mem_area *ap)
{
    input_source *s = area_new<input_source>(ap);
    memset(s, 0, sizeof *s);
    s->area = ap;
    s->kind = static_cast<std::uint8_t>(kind);
    s->cur = s->start = empty_text;
    if (kind == SRC_FILE || kind == SRC_STDIN)
        xs_init(&s->line_buf, 256, ap);
    return s;
}

input_source *push_string_source(int kind, const char *text, mem_area *ap)
{
    input_source *s = push_source(kind, ap);
    s->start = s->cur = text;
    if (source) {
        s->file_name = source->file_name;
        s->line_no = source->line_no;
    }
    s->next = source;
    source = s;
    return s;
}

int source_line()
{
    input_source *s = source;
    if (!s)
        return 0;
    input_source *b = s;
    while ((b->kind == SRC_REREAD || b->kind == SRC_ALIAS) && b->next)
        b = b->next;
    if (b->kind != SRC_CMDLINE)
        return s->line_no;
    // A newline just read starts no line yet, as with a file, whose next line is read only
    // when a character of it is wanted.
    const char *to = b->cur;
    if (to > b->start && to[-1] == '\n')
        to--;
    if (!b->counted) {
        b->counted = b->start;
        b->line_no = 1;
    }
    for (; b->counted < to; b->counted++)
        if (*b->counted == '\n')
            b->line_no++;
    while (b->counted > to)
        if (*--b->counted == '\n')
            b->line_no--;
    return b->line_no;
}

static void pop_level()
{
    input_source *s = source;
    source = s->next;
    if (s->kind == SRC_REREAD && s->u.freeme && s->u.freeme != s->pushback)
        area_free(s->u.freeme, s->area);
    area_free(s, s->area);
}

void pop_pushed_sources()
{
    while (source && (source->kind == SRC_ALIAS || source->kind == SRC_REREAD))
        pop_level();
}

static void end_of_input(input_source *s)
{
    s->kind = SRC_EOF;
    s->start = s->cur = empty_text;
}

// A read error on a script must not pass for its end: the rest of the script would be
// skipped silently and the shell would report success. An interactive shell that was
// reading a file for . goes back to its prompt instead.
[[noreturn]] static void read_failed(input_source *s, int errnum)
{
    const char *name = s->file_name ? s->file_name : "<stdin>";
    end_of_input(s);
    warn_errno(RPT_ERROR | RPT_PREFIX | 1, errnum, "%s: read error", name);
    unwind(opts[FINTERACTIVE] ? UNW_ERROR : UNW_EXIT);
}

// One line from a file or standard input into line_buf. Returns false at the end of input.
static bool read_line(input_source *s)
{
    bool interactive = opts[FINTERACTIVE] && s->kind == SRC_STDIN;
    bool terminal = interactive && (s->flags & SF_TTY);
    bool editing =
        interactive && editor_ready && (opts[FEMACS] || opts[FGMACS] || opts[FVI]) && isatty(0);
    // An idle terminal ends the session after TMOUT seconds; the alarm covers this read,
    // and leaving the read by any way, an unwind included, takes it back.
    struct tmout_guard {
        ~tmout_guard() { tmout_disarm(); }
    } guard;
    const int timeout = terminal ? special_timeout() : 0;
    if (timeout > 0)
        tmout_arm(static_cast<unsigned>(timeout));
    // A resize while a job had the terminal reached only the job.
    if (interactive)
        refresh_term_size();
    if (editing) {
        shf_flush(shl_errout);
    } else if (interactive) {
        shf_puts(cur_prompt, shl_errout);
        shf_flush(shl_errout);
    } else {
        s->line_no++;
    }
    shf *in = s->u.stream;
    char *wp = s->line_buf.beg;
    // A terminal gives more lines after an end of file (ignoreeof goes on reading).
    if (in && interactive)
        in->flags &= ~SHF_EOF;
    if (editing) {
        wp = xs_check(&s->line_buf, wp, EDIT_BUF_SIZE + 2);
        wp = line_edit(wp);
    } else if (in) {
        for (;;) {
            wp = xs_check(&s->line_buf, wp, 64);
            char *end = shf_getse(wp, s->line_buf.end - wp + 1, in);
            if (!end) {
                if (in->flags & SHF_ERROR) {
                    if (in->errnum == EINTR) {
                        in->flags &= ~SHF_ERROR;
                        // Traps may unwind: the alarm must not outlive the read.
                        const unsigned left = tmout_state == 1 ? alarm(0) : 0;
                        if (trap_pending || tmout_state == 2)
                            run_traps(0);
                        if (left)
                            tmout_arm(left);
                        continue;
                    }
                    // A terminal that went away just ends the session.
                    if (!interactive)
                        read_failed(s, in->errnum);
                }
                break;
            }
            wp = end;
            if (end[-1] == '\n')
                break;
        }
    }
    tmout_disarm();
    size_t len = xs_pos(&s->line_buf, wp);
    if (len) {
        entropy_mix(s->line_buf.beg, len);
        // A NUL in a script would end the line early; drop it, keep the rest of the line.
        char *beg = s->line_buf.beg;
        if (memchr(beg, '\0', len)) {
            char *to = beg;
            for (char *from = beg; from < wp; from++)
                if (*from)
                    *to++ = *from;
            wp = to;
            len = xs_pos(&s->line_buf, wp);
        }
    }
    *wp = '\0';
    if (len == 0) {
        if (in && s->kind == SRC_FILE) {
            shf_close(in);
            s->u.stream = nullptr;
        }
        if (!interactive)
            s->line_no--;
        return false;
    }
    s->start = s->cur = s->line_buf.beg;
    if (interactive) {
        hist_add_line(s->line_buf.beg, prompt_primary);
        set_prompt(1, s);
    }
    return true;
}

static int raw_next();

// Alias level used up. Returns false when it was popped and reading goes on below it.
static bool refill_alias(input_source *s)
{
    if (s->flags & SF_ALIAS_END) {
        std::uint8_t next_flag = s->flags & SF_ALIAS_NEXT;
        pop_level();
        if (source)
            source->flags |= next_flag;
        return false;
    }
    const char *value = s->u.alias->val.str;
    size_t len = value ? strlen(value) : 0;
    if (len && ctype(value[len - 1], CC_BLANK | CC_NL | CC_CR | CC_VTFF)) {
        pop_level();
        if (source)
            source->flags |= SF_ALIAS_NEXT;
        return false;
    }
    // Keep the level while the rest of the word is read, so that the word cannot name the
    // same alias again.
    source = s->next;
    if (s->flags & SF_ALIAS_NEXT)
        source->flags |= SF_ALIAS_NEXT;
    int c = raw_next();
    s->next = source;
    source = s;
    if (c == 0) {
        end_of_input(s);
        return true;
    }
    s->pushback[0] = static_cast<char>(c);
    s->pushback[1] = '\0';
    s->start = s->cur = s->pushback;
    s->flags |= SF_ALIAS_END;
    return true;
}

// Makes text available at source->cur, or returns false at the end of all input.
static bool refill()
{
    for (;;) {
        input_source *s = source;
        if (!s)
            return false;
        // A popped level may uncover text that is still unread.
        if (*s->cur)
            return true;
        switch (s->kind) {
            case SRC_EOF:
                return false;
            case SRC_FILE:
            case SRC_STDIN:
                if (!read_line(s)) {
                    end_of_input(s);
                    return false;
                }
                break;
            case SRC_WORDS:
                if (!*s->u.words) {
                    end_of_input(s);
                    return false;
                }
                s->start = s->cur = *s->u.words++;
                s->kind = SRC_WORDSEP;
                if (!*s->cur)
                    continue;
                break;
            case SRC_WORDSEP:
                if (*s->u.words) {
                    s->start = s->cur = " ";
                    s->kind = SRC_WORDS;
                } else {
                    s->start = s->cur = "\n";
                    s->kind = SRC_EOF;
                }
                break;
            case SRC_ALIAS:
                if (!refill_alias(s))
                    continue;
                if (s->kind == SRC_EOF)
                    return false;
                break;
            case SRC_REREAD:
                pop_level();
                continue;
            default:
                end_of_input(s);
                return false;
        }
        if (source->flags & SF_ECHO) {
            shf_puts(source->cur, shl_errout);
            shf_flush(shl_errout);
        }
        if (*source->cur)
            return true;
    }
}

// Next character of the input with no joining and no capture; NUL at the end.
static int raw_next()
{
    if (!source)
        return 0;
    for (;;) {
        int c = static_cast<unsigned char>(*source->cur);
        if (c) {
            source->cur++;
            return c;
        }
        if (!refill())
            return 0;
    }
}

xstring lex_capture_buf;
size_t lex_capture_len;

void capture_add(int c)
{
    if (!lex_capture_buf.beg)
        xs_init(&lex_capture_buf, 256, &perm_area);
    char *wp = xs_check(&lex_capture_buf, lex_capture_buf.beg + lex_capture_len, 1);
    *wp++ = static_cast<char>(c);
    lex_capture_len = xs_pos(&lex_capture_buf, wp);
}

// Each open capture loses at most what it holds: a capture emptied this way keeps its start
// at the new end, as if it had just been opened with nothing in it. Starts grow inwards, so
// the walk stops at the first capture that still holds text of the shared buffer.
void capture_drop(size_t n)
{
    for (lex_capture *cp = lex_captures; cp && n; cp = cp->next) {
        size_t have = lex_capture_len - cp->start + (cp->prefix != 0);
        if (have > n)
            break;
        cp->prefix = 0;
    }
    lex_capture_len -= n < lex_capture_len ? n : lex_capture_len;
    for (lex_capture *cp = lex_captures; cp && cp->start > lex_capture_len; cp = cp->next)
        cp->start = lex_capture_len;
}

static int raw_char()
{
    int c = raw_next();
    if (c && lex_captures)
        capture_add(c);
    return c;
}

int read_char()
{
    if (bs_skip == 0 && source) {
        int c = static_cast<unsigned char>(*source->cur);
        if (c && c != '\\') {
            source->cur++;
            if (lex_captures)
                capture_add(c);
            return c;
        }
    }
    if (ignore_bs_newline)
        return raw_char();
    if (bs_skip == 1) {
        bs_skip = 2;
        return raw_char();
    }
    bs_skip = 0;
    for (;;) {
        int c = raw_char();
        if (c != '\\')
            return c;
        int d = raw_char();
        if (d == '\n') {
            // A joined line leaves no trace in the raw text either.
            if (lex_captures)
                capture_drop(2);
            continue;
        }
        unread_char(d);
        bs_skip = 1;
        return c;
    }
}

void unread_char(int c)
{
    if (bs_skip)
        bs_skip--;
    // The end of input is given back by staying at the end.
    if (c == 0 || !source)
        return;
    if (lex_captures)
        capture_drop(1);
    // Stepping back is only right when the byte there is the one given back: the character
    // may have come from a level that has been popped since.
    if (source->cur > source->start && static_cast<unsigned char>(source->cur[-1]) == c) {
        source->cur--;
        return;
    }
    input_source *s = push_source(SRC_REREAD, source->area);
    s->pushback[0] = static_cast<char>(c);
    s->pushback[1] = '\0';
    s->start = s->cur = s->pushback;
    s->u.freeme = s->pushback;
    s->file_name = source->file_name;
    s->line_no = source->line_no;
    s->next = source;
    source = s;
}

void reset_input_state()
{
    bs_skip = 0;
    ignore_bs_newline = 0;
}

void push_reread(const char *text, size_t len)
{
    auto *copy = static_cast<char *>(area_alloc(len + 1, &e->area));
    memcpy(copy, text, len);
    copy[len] = '\0';
    input_source *s = push_source(SRC_REREAD, source->area);
    s->start = s->cur = copy;
    s->u.freeme = nullptr;  // the frame's area owns it
    s->file_name = source->file_name;
    s->line_no = source->line_no;
    s->flags = source->flags & SF_HAS_ALIAS;
    s->next = source;
    source = s;
}

void set_prompt(int which, input_source *s)
{
    prompt_primary = which == 0;
    if (which == 1) {
        tentry *vp = lookup("PS2", false);
        cur_prompt = vp ? value_text(vp) : "> ";
        return;
    }
    tentry *vp = lookup("PS1", false);
    const char *ps1 = vp ? value_text(vp) : default_prompt;
    xstring xs;
    char *wp = xs_init(&xs, 64, &perm_area);
    char num[16];
    int nlen = snprintf(num, sizeof num, "%u", static_cast<unsigned>(s ? s->line_no + 1 : 1));
    for (const char *p = ps1; *p; p++) {
        wp = xs_check(&xs, wp, static_cast<size_t>(nlen) + 1);
        if (*p == '!' && p[1] == '!') {
            *wp++ = '!';
            p++;
        } else if (*p == '!') {
            memcpy(wp, num, static_cast<size_t>(nlen));
            wp += nlen;
        } else {
            *wp++ = *p;
        }
    }
    *wp = '\0';
    char *prompt = nullptr;
    {
        env_guard frame(ENV_ERRH);
        // LINENO in the prompt reads as the number of the command being typed.
        save_restore<int> line(current_line, static_cast<int>(s ? s->line_no + 1 : 1));
        try {
            prompt = area_strdup(expand_text(xs.beg, 0), &perm_area);
        } catch (const unwind_exc &u) {
            if (u.reason != UNW_ERROR && u.reason != UNW_AEXPR)
                throw;
        }
    }
    area_free(xs.beg, &perm_area);
    static char *last;
    if (last)
        area_free(last, &perm_area);
    last = prompt;
    cur_prompt = prompt ? prompt : default_prompt;
}

int prompt_width(const char *prompt, int skip)
{
    int columns = 80;
    if (tentry *vp = lookup("COLUMNS", false)) {
        int n;
        if (get_number(value_text(vp), &n) && n > 0)
            columns = n;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(prompt);
    int delim = 0;
    if (p[0] && p[1] == '\r') {
        delim = p[0];
        p += 2;
    }
    bool hidden = false;
    int rows = 0, col = 0;
    bool print = skip != -1;
    for (; *p; p++) {
        int c = *p;
        if (delim && c == delim) {
            hidden = !hidden;
            continue;
        }
        if (hidden) {
            if (print)
                shf_putc(c, shl_errout);
            continue;
        }
        int len = 1;
        if (c == '\t') {
            col = (col | 7) + 1;
        } else if (c == '\b') {
            if (col > 0)
                col--;
        } else if (c == '\r' || c == '\n') {
            rows += columns ? col / columns : 0;
            if (c == '\n')
                rows++;
            col = 0;
        } else if (opts[FUTF8_MODE] == 1 && c >= 0xC0) {
            const char *next;
            int w = char_width(reinterpret_cast<const char *>(p), &next);
            len = static_cast<int>(next - reinterpret_cast<const char *>(p));
            if (len < 1)
                len = 1;
            col += w > 0 ? w : 0;
        } else {
            col++;
        }
        if (print && rows * columns + col > skip)
            shf_write(reinterpret_cast<const char *>(p), len, shl_errout);
        p += len - 1;
    }
    if (print)
        shf_flush(shl_errout);
    return rows * columns + col;
}
