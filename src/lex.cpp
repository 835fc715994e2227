// The lexer: one token per call. Quoting and substitution contexts are kept on an explicit
// state stack, so nesting inside one word costs no recursion; only $(...), ${ ...;} and
// ${|...;} recurse, through the parser.
#include "sh.h"

#include <cstring>
#include <iterator>
#include <vector>

token_value yylval;
char ident_buf[65];
heredoc_list heredoc_queue;
int funsub_close;
namespace
{

enum lex_state : std::uint8_t {
    ST_BASE = 0,
    ST_WORD = 1,
    ST_LETPAREN = 2,
    ST_SQUOTE = 3,
    ST_DQUOTE = 4,
    ST_DOLLARQUOTE = 5,
    ST_BRACE = 6,
    ST_BRACE_DQ = 7,
    ST_BACKQUOTE = 8,
    ST_ARITH = 9,
    ST_HEREDELIM = 10,
    ST_HEREDELIM_DQ = 11,
    ST_PATTERN = 12,
    ST_PARAMFIELD = 13,
    ST_TRIMPAT = 14,
    ST_TRIMPAT_SH = 15,
};

constexpr std::uint8_t SFL_HEREDOC = 0x1;   // here-document body rules
constexpr std::uint8_t SFL_UNQUOTED = 0x2;  // ${...} outside any quotes

struct lex_frame {
    std::uint8_t state;
    std::uint8_t flags;
    std::uint8_t delim;  // ST_PARAMFIELD: the delimiter
    std::uint8_t count;  // ST_PARAMFIELD: delimiters still allowed
    unsigned nest;
    size_t data;  // ST_ARITH: offset of WD_ARITHSUB; ST_BACKQUOTE: inside "..."; ST_DOLLARQUOTE:
                  // NUL seen
    lex_capture *cap;  // ST_ARITH: raw text of the substitution
};

// One token's worth of lexer state. Lives on the stack of its yylex call; the nested parses
// of substitutions have their own.
struct lexer {
    int cf;
    xstring ws;
    char *wp;
    bool is_name;  // the word so far is a variable name (for name[...])
    lex_frame inline_frames[8];
    lex_frame *frames;
    size_t nframes;
    size_t top;
    lex_capture *letcap;
    struct dparen_scan *dparen;  // the (( scan of this level, made on first use
    int pending_close;           // a substitution list to parse, closed by this character

    void init(int flags)
    {
        pending_close = 0;
        cf = flags;
        wp = xs_init(&ws, 64, &e->area);
        is_name = true;
        frames = inline_frames;
        nframes = std::size(inline_frames);
        top = 0;
        letcap = nullptr;
    }

    lex_frame &cur() { return frames[top]; }
    lex_frame &push(int state, std::uint8_t flags)
    {
        if (++top == nframes) {
            auto *n = static_cast<lex_frame *>(
                area_alloc_array(nullptr, nframes * 2, sizeof(lex_frame), &e->area));
            memcpy(n, frames, nframes * sizeof(lex_frame));
            if (frames != inline_frames)
                area_free(frames, &e->area);
            frames = n;
            nframes *= 2;
        }
        lex_frame &f = frames[top];
        memset(&f, 0, sizeof f);
        f.state = static_cast<std::uint8_t>(state);
        f.flags = flags;
        return f;
    }
    void pop() { top--; }

    void room(size_t n) { wp = xs_check(&ws, wp, n); }
    void put(int code)
    {
        room(1);
        *wp++ = static_cast<char>(code);
        is_name = false;
    }
    void put2(int code, int c)
    {
        room(2);
        *wp++ = static_cast<char>(code);
        *wp++ = static_cast<char>(c);
        is_name = false;
    }
    void lit(int c)
    {
        if (is_name)
            is_name = ctype(c, wp == ws.beg ? CC_IDSTART : CC_WORD);
        room(2);
        *wp++ = WD_LIT;
        *wp++ = static_cast<char>(c);
    }
    void qlit(int c) { put2(WD_QLIT, c); }
    void raw(int c)
    {
        room(1);
        *wp++ = static_cast<char>(c);
    }
    void str(const char *s)
    {
        size_t n = strlen(s) + 1;
        room(n);
        memcpy(wp, s, n);
        wp += n;
    }
    size_t pos() const { return static_cast<size_t>(wp - ws.beg); }
};

}  // namespace

static int next_fn(void *)
{
    return read_char();
}
static void back_fn(int c, void *)
{
    unread_char(c);
}

// The opening character is the one just read when an outer capture holds it (the second
// parenthesis of $(( or ((); otherwise it is kept with the capture.
static lex_capture *open_capture(char initial)
{
    auto *cp = area_new<lex_capture>(&e->area);
    cp->closed = false;
    cp->end = 0;
    cp->prefix = 0;
    if (!lex_captures) {
        lex_capture_len = 0;
        capture_add(initial);
        cp->start = 0;
    } else if (lex_capture_len > lex_captures->start &&
               lex_capture_buf.beg[lex_capture_len - 1] == initial) {
        cp->start = lex_capture_len - 1;
    } else {
        cp->start = lex_capture_len;
        cp->prefix = initial;
    }
    cp->next = lex_captures;
    lex_captures = cp;
    return cp;
}

// Captures are closed innermost first. A closed capture's text stays valid until the next
// capture opens: characters read afterwards go behind it.
static void close_capture(lex_capture *cp)
{
    if (lex_captures == cp)
        lex_captures = cp->next;
    cp->end = lex_capture_len;
    cp->closed = true;
}

// The text of a closed capture, and its length.
static const char *capture_text(lex_capture *cp, size_t *len)
{
    size_t n = cp->end - cp->start;
    if (!cp->prefix) {
        *len = n;
        return lex_capture_buf.beg + cp->start;
    }
    auto *t = static_cast<char *>(area_alloc(n + 2, &e->area));
    t[0] = cp->prefix;
    memcpy(t + 1, lex_capture_buf.beg + cp->start, n);
    t[n + 1] = '\0';
    *len = n + 1;
    return t;
}

// Blocks left behind in the frame's area lengthen every later search of it.
static void free_capture(lex_capture *cp)
{
    area_free(cp, &e->area);
}

// Gives back raw text to be read again. Open captures already hold it as the tail of their
// text; it is cut off there so that reading it again does not double it.
static void reread(const char *text, size_t len)
{
    if (lex_captures)
        capture_drop(len);
    push_reread(text, len);
}

void lex_error(const char *fmt, ...)
{
    pop_pushed_sources();
    if (source && source->cur) {
        const char *nl = strchr(source->cur, '\n');
        source->cur = nl ? nl + 1 : source->cur + strlen(source->cur);
    }
    reset_input_state();
    va_list ap;
    va_start(ap, fmt);
    report(RPTW_SYNTAX, errno, fmt, ap);
    va_end(ap);
    unwind(UNW_ERROR);
}

[[gnu::noinline]] static char *list_text(tnode *t)
{
    shf sh;
    shf_sopen_area(nullptr, 64, &e->area, &sh);
    print_tree(&sh, 0, "%T", t);
    char *text = shf_sclose(&sh);
    free_tree(t, &e->area);
    return text;
}

namespace
{
// What a nested parse must give back to the parse around it, kept off the stack: every
// level of $( $( ... ) ) holds one while the levels inside it are parsed. The records are
// reused level by level from the permanent area: an error unwinding out of a nested parse
// frees the frames' areas before the restore runs, so nothing restored may live there.
struct subst_save {
    parser_state ps;
    heredoc_list queue;
    int close;
};
}  // namespace

static subst_save **subst_pool;
static size_t subst_pool_size;
static size_t subst_depth;

static subst_save *subst_save_for_level()
{
    size_t i = subst_depth;
    if (i == subst_pool_size) {
        size_t n = subst_pool_size ? subst_pool_size * 2 : 16;
        subst_pool = static_cast<subst_save **>(
            area_alloc_array(subst_pool, n, sizeof(subst_save *), &perm_area));
        for (size_t j = subst_pool_size; j < n; j++)
            subst_pool[j] = nullptr;
        subst_pool_size = n;
    }
    if (!subst_pool[i])
        subst_pool[i] = area_new<subst_save>(&perm_area);
    return subst_pool[i];
}

[[gnu::noinline]] static void subst_restore(subst_save *save)
{
    parser_state_restore(&save->ps);
    heredoc_queue = save->queue;
    funsub_close = save->close;
    subst_depth--;
}

// Recursive parse of $(...), ${ ...;} or ${|...;}: the list is parsed now, so that its
// syntax errors are found while the word is read, and kept as printed source text.
static char *read_subst(int close)
{
    subst_save *save = subst_save_for_level();
    subst_depth++;
    parser_state_save(&save->ps);
    save->queue = heredoc_queue;
    save->close = funsub_close;
    heredoc_queue.count = 0;
    funsub_close = close;
    tnode *t;
    // No guard object: it would cost stack on every level of nesting.
    try {
        t = parse_subst_list(close);
    } catch (...) {
        subst_restore(save);
        throw;
    }
    subst_restore(save);
    return list_text(t);
}

static bool is_special_param(int c)
{
    return c && strchr("?-$#!*@", c) != nullptr;
}

// ${ has been read and is no function or value substitution.
[[gnu::noinline]] static void param_brace(lexer &L)
{
    std::uint8_t outer_state = L.cur().state;
    std::uint8_t outer_flags = L.cur().flags;
    L.put2(WD_PARAM_OPEN, '{');
    int c = read_char();
    bool done = false;
    if (c == '#' || c == '%' || c == '!') {
        int prefix = c;
        L.raw(c);
        c = read_char();
        if (prefix == '#' && is_special_param(c)) {
            // ${#*} is the length of $*, while in ${#-x} the # is the parameter itself.
            int d = read_char();
            if (d == '}') {
                L.raw(c);
                c = d;
            } else {
                unread_char(d);
            }
            done = true;
        } else if (prefix == '!' && c && strchr("#-?@", c)) {
            done = true;
        }
    }
    if (!done) {
        if (ctype(c, CC_IDSTART)) {
            do {
                L.raw(c);
                c = read_char();
            } while (ctype(c, CC_WORD));
            if (c == '[') {
                unsigned depth = 0;
                for (;;) {
                    L.raw(c);
                    if (c == '[')
                        depth++;
                    else if (c == ']' && --depth == 0)
                        break;
                    c = read_char();
                    if (c == 0 || c == '\n')
                        lex_error("missing ]");
                }
                c = read_char();
            }
        } else if (ctype(c, CC_DIGIT)) {
            do {
                L.raw(c);
                c = read_char();
            } while (ctype(c, CC_DIGIT));
        } else if (is_special_param(c)) {
            L.raw(c);
            c = read_char();
        }
    }
    L.raw('\0');

    bool in_dq = outer_state == ST_DQUOTE || outer_state == ST_BRACE_DQ;
    bool unquoted =
        outer_state == ST_BASE || (outer_state == ST_BRACE && (outer_flags & SFL_UNQUOTED));
    auto plain = [&] {
        L.push(in_dq ? ST_BRACE_DQ : ST_BRACE,
               static_cast<std::uint8_t>(outer_flags | (unquoted ? SFL_UNQUOTED : 0)));
    };
    auto field = [&](int delim, int count) {
        L.push(ST_BRACE, 0);
        lex_frame &f = L.push(ST_PARAMFIELD, 0);
        f.delim = static_cast<std::uint8_t>(delim);
        f.count = static_cast<std::uint8_t>(count);
    };
    switch (c) {
        case ':': {
            L.lit(':');
            int d = read_char();
            if (d == ':') {
                L.lit('0');
                L.put2(WD_PARAM_DELIM, ':');
                field(':', 1);
            } else if (ctype(d, CC_WORD) || d == '$' || d == ' ' || d == '\t' || d == '(') {
                if (d != ' ' && d != '\t')
                    L.lit(' ');
                unread_char(d);
                field(':', 2);
            } else {
                unread_char(d);
                plain();
            }
            break;
        }
        case '/': {
            L.lit('/');
            int d = read_char();
            if (d == '/')
                L.put2(WD_PARAM_DELIM, '/');
            else
                unread_char(d);
            field('/', 1);
            break;
        }
        case '@': {
            int d = read_char();
            if (d == '/') {
                L.lit('@');
                L.lit('/');
                field('/', 1);
            } else {
                unread_char(d);
                unread_char('@');
                plain();
            }
            break;
        }
        case '#':
        case '%':
            unread_char(c);
            L.push(opts[FSH] ? ST_TRIMPAT_SH : ST_TRIMPAT, 0);
            break;
        default:
            unread_char(c);
            plain();
            break;
    }
}

static void open_backquote(lexer &L)
{
    bool in_dq = false;
    for (size_t i = 0; i <= L.top; i++)
        if (L.frames[i].state == ST_DQUOTE || L.frames[i].state == ST_BRACE_DQ)
            in_dq = true;
    L.put(WD_BQ_CMDSUB);
    L.push(ST_BACKQUOTE, L.cur().flags).data = in_dq;
}

static void open_squote(lexer &L, int state)
{
    L.put(WD_DQ_OPEN);
    ignore_bs_newline++;
    L.push(state, L.cur().flags);
}

// The nested parse itself is started from the main loop, so that the recursion passes
// through as few frames as possible.
static void command_subst(lexer &L)
{
    L.put(WD_CMDSUB);
    L.pending_close = ')';
}

// A $ has been read. quote_forms: $'...' and $"..." are recognised here.
static void dollar(lexer &L, bool quote_forms)
{
    int c = read_char();
    switch (c) {
        case '(': {
            int d = read_char();
            if (d == '(') {
                size_t at = L.pos();
                L.put(WD_ARITHSUB);
                lex_frame &f = L.push(ST_ARITH, L.cur().flags);
                f.nest = 2;
                f.data = at;
                f.cap = open_capture('(');
            } else {
                unread_char(d);
                command_subst(L);
            }
            return;
        }
        case '{': {
            int d = read_char();
            if (d == '|' || d == ' ' || d == '\t' || d == '\n') {
                L.put(d == '|' ? WD_VALUESUB : WD_FUNCSUB);
                L.pending_close = '}';
            } else {
                unread_char(d);
                param_brace(L);
            }
            return;
        }
        default:
            break;
    }
    if (ctype(c, CC_IDSTART)) {
        L.put2(WD_PARAM_OPEN, 'X');
        do {
            L.raw(c);
            c = read_char();
        } while (ctype(c, CC_WORD));
        L.raw('\0');
        L.put2(WD_PARAM_CLOSE, 'X');
        unread_char(c);
    } else if (ctype(c, CC_DIGIT) || is_special_param(c)) {
        L.put2(WD_PARAM_OPEN, 'X');
        L.raw(c);
        L.raw('\0');
        L.put2(WD_PARAM_CLOSE, 'X');
    } else if (quote_forms && c == '\'') {
        open_squote(L, ST_DOLLARQUOTE);
    } else if (quote_forms && c == '"') {
        L.put(WD_DQ_OPEN);
        L.push(ST_DQUOTE, L.cur().flags);
    } else {
        L.lit('$');
        unread_char(c);
    }
}

// A backslash outside quotes quotes the next character; at the end of the input it goes.
static void quote_next(lexer &L)
{
    int d = read_char();
    if (d)
        L.qlit(d);
}

// Inside double quotes (and the back-quotes and ${...} within them) a backslash quotes only
// $ ` \ and, where a " would end the text, ".
static bool dq_escapes(int d, bool dquote)
{
    return d == '$' || d == '`' || d == '\\' || (d == '"' && dquote);
}

// The character after a backslash in double quotes: quoted, or kept behind the backslash.
static void dq_backslash(lexer &L, int d, bool escaped)
{
    if (escaped) {
        L.qlit(d);
    } else {
        L.lit('\\');
        if (d)
            L.lit(d);
    }
}

// The rules shared by the unquoted states.
static void common(lexer &L, int c, bool groups)
{
    if (groups && c && strchr("?*+@!", c)) {
        int d = read_char();
        if (d == '(') {
            L.put2(WD_PAT_OPEN, c);
            L.push(ST_PATTERN, L.cur().flags);
            return;
        }
        unread_char(d);
    }
    switch (c) {
        case '$':
            dollar(L, true);
            break;
        case '\'':
            if (L.cur().flags & SFL_HEREDOC)
                L.lit(c);
            else
                open_squote(L, ST_SQUOTE);
            break;
        case '"':
            L.put(WD_DQ_OPEN);
            L.push(ST_DQUOTE, L.cur().flags);
            break;
        case '\\':
            quote_next(L);
            break;
        case '`':
            open_backquote(L);
            break;
        case 2:
            if (L.cf & LX_QUOTED_INPUT) {
                quote_next(L);
                break;
            }
            L.lit(c);
            break;
        default:
            L.lit(c);
            break;
    }
}

// Double-quote rules (also ST_WORD).
static void dq_text(lexer &L, int c)
{
    switch (c) {
        case '$':
            dollar(L, false);
            break;
        case '`':
            open_backquote(L);
            break;
        case '\\': {
            int d = read_char();
            dq_backslash(L, d, dq_escapes(d, !(L.cur().flags & SFL_HEREDOC)));
            break;
        }
        default:
            L.lit(c);
            break;
    }
}

static void brace_dq(lexer &L, int c)
{
    switch (c) {
        case '\\': {
            // The word of an unquoted ${name-word} follows the rules outside quotes.
            if (L.cur().state == ST_BRACE && (L.cur().flags & SFL_UNQUOTED)) {
                quote_next(L);
                break;
            }
            int d = read_char();
            dq_backslash(L, d, dq_escapes(d, true) || d == '}');
            break;
        }
        case '"':
            L.put(WD_DQ_OPEN);
            L.push(ST_DQUOTE, L.cur().flags);
            break;
        case '$':
            dollar(L, L.cur().state == ST_BRACE);
            break;
        case '`':
            open_backquote(L);
            break;
        case '}':
            L.pop();
            L.put2(WD_PARAM_CLOSE, '}');
            break;
        default:
            L.lit(c);
            break;
    }
}

[[gnu::noinline]] static void dollar_quote(lexer &L, int c)
{
    lex_frame &f = L.cur();
    if (c == '\'') {
        L.pop();
        L.put(WD_DQ_CLOSE);
        ignore_bs_newline--;
        return;
    }
    int v = c;
    bool escape_kept = false;
    if (c == '\\') {
        // C-style escapes where print's differ: \ddd needs no leading 0, \cX is a control
        // character rather than the end of the text.
        int d = read_char();
        if (d >= '0' && d <= '7') {
            v = d - '0';
            for (int i = 0; i < 2; i++) {
                int o = read_char();
                if (o < '0' || o > '7') {
                    unread_char(o);
                    break;
                }
                v = v * 8 + o - '0';
            }
            v &= 0xFF;
        } else if (d == 'c') {
            int x = read_char();
            if (x == 0)
                return;  // the end of input is reported as an open quote
            if (x == '\'') {
                // Nothing to control: the text stays as written.
                unread_char(x);
                escape_kept = true;
                v = 'c';
            } else {
                v = x == '?' ? 127 : x & 0x1F;
            }
        } else {
            unread_char(d);
            v = decode_escape_fn(next_fn, back_fn, nullptr);
        }
        if (v == ESC_NONE) {
            v = read_char();
            if (v == 0)
                return;  // the end of input is reported as an open quote
        } else if (v == ESC_STOP) {
            return;
        }
    }
    if (f.data)
        return;
    if (escape_kept)
        L.qlit('\\');
    if (v == 0) {
        f.data = 1;  // nothing more is stored up to the closing quote
    } else if (v < ESC_UNICODE) {
        L.qlit(v);
    } else {
        char buf[8];
        int n = utf8_seq_encode(buf, static_cast<std::uint32_t>(v - ESC_UNICODE));
        for (int i = 0; i < n; i++)
            L.qlit(static_cast<unsigned char>(buf[i]));
    }
}

// "..." in a here-document delimiter: taken raw, then stored as literal text.
static void heredelim_dq(lexer &L)
{
    L.put(WD_DQ_OPEN);
    for (;;) {
        int c = read_char();
        if (c == 0)
            lex_error("no closing quote");
        if (c == '"')
            break;
        if (c == '\\') {
            int d = read_char();
            if (d == 0)
                lex_error("no closing quote");
            if (!dq_escapes(d, true))
                L.lit('\\');
            L.lit(d);
            continue;
        }
        L.lit(c);
    }
    L.put(WD_DQ_CLOSE);
}

[[gnu::noinline]] static void heredelim(lexer &L, int c)
{
    switch (c) {
        case '$': {
            int d = read_char();
            if (d == '\'') {
                open_squote(L, ST_DOLLARQUOTE);
            } else if (d == '"') {
                heredelim_dq(L);
            } else {
                unread_char(d);
                L.lit('$');
            }
            break;
        }
        case '"':
            heredelim_dq(L);
            break;
        case '\'':
            open_squote(L, ST_SQUOTE);
            break;
        case '\\':
            quote_next(L);
            break;
        default:
            L.lit(c);
            break;
    }
}

// name[ in assignment position: the subscript is part of the word. When no ] closes it on
// this line, the characters read while looking for it are read again as ordinary text, so
// that nothing drops out of the input.
[[gnu::noinline]] static void assign_subscript(lexer &L)
{
    xstring tmp;
    char *tp = xs_init(&tmp, 32, &e->area);
    unsigned depth = 1;
    for (;;) {
        int c = read_char();
        if (c == 0 || c == '\n') {
            if (c)
                unread_char(c);
            reread(tmp.beg, xs_pos(&tmp, tp));
            area_free(tmp.beg, &e->area);
            L.lit('[');
            L.is_name = false;
            return;
        }
        tp = xs_check(&tmp, tp, 1);
        *tp++ = static_cast<char>(c);
        if (c == '[')
            depth++;
        else if (c == ']' && --depth == 0)
            break;
    }
    L.lit('[');
    for (char *p = tmp.beg; p < tp; p++)
        L.lit(static_cast<unsigned char>(*p));
    L.is_name = false;
    area_free(tmp.beg, &e->area);
}

// Text of a here-document delimiter word: its characters with the quoting removed.
static char *delimiter_text(const char *wp)
{
    xstring xs;
    char *tp = xs_init(&xs, 16, &e->area);
    while (wp && *wp != WD_END) {
        switch (*wp++) {
            case WD_LIT:
            case WD_QLIT:
                tp = xs_check(&xs, tp, 1);
                *tp++ = *wp++;
                break;
            case WD_DQ_OPEN:
            case WD_DQ_CLOSE:
                break;
            default:
                // Delimiters hold no substitutions; anything else ends the text.
                wp = nullptr;
                break;
        }
    }
    *tp = '\0';
    return xs.beg;
}

void read_heredoc(io_redir *r)
{
    char *delim = delimiter_text(r->delimiter);
    save_restore<int> bs(ignore_bs_newline, ignore_bs_newline + !(r->flags & IO_EXPAND_BODY));
    xstring body;
    char *bp = xs_init(&body, 256, &e->area);
    for (;;) {
        // An offset, not a pointer: the buffer may move while the line is read.
        size_t line = xs_pos(&body, bp);
        int c = read_char();
        if (r->flags & IO_STRIP_TABS)
            while (c == '\t')
                c = read_char();
        const char *dp = delim;
        while (*dp && c == static_cast<unsigned char>(*dp)) {
            bp = xs_check(&body, bp, 1);
            *bp++ = static_cast<char>(c);
            dp++;
            c = read_char();
        }
        if (!*dp && (c == '\n' || c == 0)) {
            bp = body.beg + line;
            break;
        }
        if (!*dp && c == ')' && funsub_close) {
            unread_char(c);
            bp = body.beg + line;
            break;
        }
        while (c != '\n') {
            if (c == 0)
                lex_error("here document '%s' unclosed", delim);
            bp = xs_check(&body, bp, 1);
            *bp++ = static_cast<char>(c);
            c = read_char();
        }
        bp = xs_check(&body, bp, 1);
        *bp++ = '\n';
    }
    *bp = '\0';
    r->body = body.beg;
    area_free(delim, &e->area);
}

[[gnu::noinline]] static void read_heredocs()
{
    for (int i = 0; i < heredoc_queue.count; i++) {
        io_redir *r = heredoc_queue.items[i];
        if (!(r->flags & IO_HERESTRING))
            read_heredoc(r);
    }
    heredoc_queue.count = 0;
}

// Whether the rest of the line, after blanks, begins with "()": a function definition,
// whose name is not an alias use.
static bool parens_follow()
{
    input_source *s = source;
    const char *p = s->cur;
    int want = '(';
    for (;;) {
        while (!*p && s->next && (s->kind == SRC_REREAD || s->kind == SRC_ALIAS)) {
            s = s->next;
            p = s->cur;
        }
        if (!*p)
            return false;
        if (want == '(' && (*p == ' ' || *p == '\t')) {
            p++;
            continue;
        }
        if (*p != want)
            return false;
        if (want == ')')
            return true;
        want = ')';
        p++;
    }
}

// Whether a level on the stack already carries this alias: the alias is being expanded.
static bool alias_in_use(const tentry *ap)
{
    for (input_source *s = source; s; s = s->next) {
        if (s->kind == SRC_REREAD)
            continue;
        if (!(s->flags & SF_HAS_ALIAS))
            return false;
        if (s->carried_alias == ap)
            return true;
    }
    return false;
}

static void push_alias(tentry *ap)
{
    input_source *s = push_source(SRC_ALIAS, source->area);
    s->start = s->cur = ap->val.str;
    s->u.alias = ap;
    s->carried_alias = ap;
    s->flags = SF_HAS_ALIAS;
    s->file_name = source->file_name;
    s->line_no = source->line_no;
    if (source->kind == SRC_EOF) {
        // At the end of input the alias level is gone at once; the ended source keeps the
        // mark so that the body's last word cannot expand the alias again.
        source->flags |= SF_HAS_ALIAS;
        source->carried_alias = ap;
    }
    s->next = source;
    source = s;
}

// Fills ident_buf with the plain text of a word of at most 64 unquoted characters.
static void set_ident(const char *beg, const char *end)
{
    ident_buf[0] = '\0';
    size_t len = static_cast<size_t>(end - beg);
    if (len == 0 || len % 2 || len > 128)
        return;
    char *ip = ident_buf;
    for (const char *p = beg; p < end; p += 2) {
        if (*p != WD_LIT) {
            ident_buf[0] = '\0';
            return;
        }
        *ip++ = p[1];
    }
    *ip = '\0';
}

// A quoted word such as \typeset still names a declaration utility or a modifier for the
// parser, which looks at ident_buf alone.
[[gnu::noinline]] static void set_quoted_builtin(const char *wp)
{
    char text[65];
    long n = plain_text(wp, PT_QUOTED | PT_MARKS, text, 64);
    if (n < 0)
        return;
    if (!builtins.slots)
        return;
    tentry *bp = table_find(&builtins, text);
    if (bp && bp->type == 1 && (bp->flags & (BF_DECL_UTIL | BF_MODIFIER)))
        memcpy(ident_buf, text, static_cast<size_t>(n) + 1);
}

[[gnu::noinline]] static int read_redirection(lexer &L, int c)
{
    auto *r = area_new<io_redir>(&e->area);
    memset(r, 0, sizeof *r);
    if (L.pos() == 2)
        r->fd = static_cast<std::uint8_t>(L.ws.beg[1] - '0');
    else
        r->fd = c == '<' ? 0 : 1;
    unsigned flags = 0;
    if (c == '&') {
        flags |= IO_BOTH_OUT;
        c = '>';
    }
    int d = read_char();
    if (d == c || (c == '<' && d == '>')) {
        if (c == '>')
            flags |= IO_APPEND;
        else if (d == '>')
            flags |= IO_INOUT;
        else {
            flags |= IO_HEREDOC;
            int x = read_char();
            if (x == '-')
                flags |= IO_STRIP_TABS;
            else if (x == '<')
                flags |= IO_HERESTRING;
            else
                unread_char(x);
        }
    } else if (d == '&') {
        flags |= IO_DUPFD | (c == '<' ? IO_DUP_IN : 0);
    } else if (c == '>') {
        flags |= IO_OUT;
        if (d == '|')
            flags |= IO_FORCE;
        else
            unread_char(d);
    } else {
        flags |= IO_IN;
        unread_char(d);
    }
    r->flags = static_cast<std::uint16_t>(flags);
    area_free(L.ws.beg, L.ws.area);
    yylval.redir = r;
    return TOK_REDIR;
}

[[gnu::noinline]] static int operator_token(int c, int cf)
{
    switch (c) {
        case '|':
        case '&':
        case ';':
        case '(': {
            int d = read_char();
            if (d == c) {
                switch (c) {
                    case '&':
                        return TOK_ANDIF;
                    case '|':
                        return TOK_ORIF;
                    case '(':
                        return TOK_DPAREN;
                    default: {
                        int x = read_char();
                        if (x == '&')
                            return TOK_BREAK_TEST;
                        unread_char(x);
                        return TOK_BREAK;
                    }
                }
            }
            if (c == '|' && d == '&')
                return TOK_COPROC;
            if (c == ';' && d == '|')
                return TOK_BREAK_TEST;
            if (c == ';' && d == '&')
                return TOK_FALLTHRU;
            unread_char(d);
            return c;
        }
        case '\n':
            if (cf & LX_HEREDELIM) {
                unread_char(c);
                return c;
            }
            read_heredocs();
            return (cf & LX_CONTIN) ? -1 : c;
        case 0:
            if (!(cf & LX_HEREDELIM))
                for (int i = 0; i < heredoc_queue.count; i++) {
                    io_redir *r = heredoc_queue.items[i];
                    if (!(r->flags & IO_HERESTRING))
                        lex_error("here document '%s' unclosed", delimiter_text(r->delimiter));
                }
            return 0;
        default:
            return c;
    }
}

// A (( that turns out to be no arithmetic is read again as ( (, and the second ( may start
// another (( attempt, and so on: a run of n parentheses tried one by one costs n scans of
// the rest of the input. One scan tells them all apart, though: the (( at offset a of the
// scanned text is arithmetic exactly when the parenthesis that closes a + 1 is followed at
// once by the one that closes a. The scan notes the pairs that fail, and the re-read text
// carries them, so that a later (( there is taken as a subshell without a scan of its own.
static size_t lexer_depth;

namespace
{
struct dparen_scan;
// The (( scans in progress, innermost first.
dparen_scan *dparen_open;

struct dparen_scan {
    size_t base;                // capture position of the text's first character (the second ()
    std::vector<size_t> opens;  // offset * 2, plus 1 when the next offset is an open too
    bool first_paired = false;  // the first character and the one after it are both opens
    bool first_closed = false;
    size_t prev_open = 0;       // offset of the open read just before, or NONE
    size_t prev_closed = NONE;  // offset of the open the character just before closed
    std::vector<std::uint8_t> fails;
    dparen_scan *outer;  // the scan whose text holds this one, if any
    size_t level;        // the lexer level it runs at
    bool whole;          // the text's first character is in the capture buffer
    static constexpr size_t NONE = ~size_t(0);

    [[gnu::noinline]] void start(size_t at, bool in_buffer)
    {
        outer = dparen_open;
        dparen_open = this;
        level = lexer_depth;
        whole = in_buffer;
        // What a big scan grew stays with the level only while it is small.
        if (opens.capacity() > 4096)
            std::vector<size_t>().swap(opens);
        if (fails.capacity() > 4096)
            std::vector<std::uint8_t>().swap(fails);
        opens.clear();
        fails.clear();
        base = at;
        first_paired = first_closed = false;
        prev_open = 0;
        prev_closed = NONE;
    }
    size_t offset() const { return lex_capture_len - 1 - base; }
    [[gnu::noinline]] void fail(size_t a)
    {
        if (fails.size() <= a / 8)
            fails.resize(a / 8 + 1 + fails.size() / 2);
        fails[a / 8] |= static_cast<std::uint8_t>(1u << (a % 8));
    }
    [[gnu::noinline]] void open()
    {
        size_t o = offset();
        if (prev_open != NONE && prev_open + 1 == o) {
            if (opens.empty())
                first_paired = true;
            else
                opens.back() |= 1;
        }
        opens.push_back(o * 2);
        prev_open = o;
        prev_closed = NONE;
    }
    // Closes the innermost open, or the first character when none is left.
    [[gnu::noinline]] void close()
    {
        size_t a = 0;
        bool paired = first_paired;
        if (!opens.empty()) {
            a = opens.back() / 2;
            paired = opens.back() & 1;
            opens.pop_back();
        } else {
            first_closed = true;
        }
        if (paired && prev_closed != a + 1)
            fail(a);
        prev_closed = a;
        prev_open = NONE;
    }
    [[gnu::noinline]] void other()
    {
        prev_open = NONE;
        prev_closed = NONE;
    }
    // The scan failed: what is still open is never closed.
    [[gnu::noinline]] void finish()
    {
        for (size_t entry : opens)
            if (entry & 1)
                fail(entry / 2);
        if (first_paired && !first_closed)
            fail(0);
    }
    // What this scan learnt holds for the text around it too: the (( of this scan itself
    // when it failed, and every pair inside, which are read again with the outer text.
    [[gnu::noinline]] void end(bool failed)
    {
        dparen_open = outer;
        if (!outer || !whole || base <= outer->base)
            return;
        size_t shift = base - outer->base;
        if (failed)
            outer->fail(shift - 1);
        for (size_t i = 0; i < fails.size(); i++)
            for (unsigned b = 0; b < 8; b++)
                if ((fails[i] >> b) & 1)
                    outer->fail(i * 8 + b + shift);
    }
    [[gnu::noinline]] void attach(input_source *s, size_t len)
    {
        if (fails.empty())
            return;
        size_t n = (len + 7) / 8;
        auto *bits = static_cast<std::uint8_t *>(area_alloc(n ? n : 1, &e->area));
        memset(bits, 0, n ? n : 1);
        memcpy(bits, fails.data(), fails.size() < n ? fails.size() : n);
        s->dparen_fail = bits;
        s->dparen_len = len;
    }
};

}  // namespace

// An error unwinding out of a level ends the scans in progress there.
[[gnu::noinline]] static void drop_scans(size_t level)
{
    while (dparen_open && dparen_open->level >= level)
        dparen_open = dparen_open->outer;
}

// The (( just read lies in re-read text that says it is no arithmetic.
[[gnu::noinline]] static bool known_subshell()
{
    input_source *s = source;
    if (!s || s->kind != SRC_REREAD || !s->dparen_fail)
        return false;
    size_t c = static_cast<size_t>(s->cur - s->start);
    if (c < 2 || s->cur[-1] != '(' || s->cur[-2] != '(')
        return false;
    size_t o = c - 2;
    if (o >= s->dparen_len || !((s->dparen_fail[o / 8] >> (o % 8)) & 1))
        return false;
    // A scan around this text reads it again later: it learns the answer as well.
    if (dparen_scan *d = dparen_open; d && lex_captures && lex_capture_len >= d->base + 2)
        d->fail(lex_capture_len - 2 - d->base);
    return true;
}

// The main loop of one token. Returns the token, or -1 to start over (an alias was pushed,
// or a newline was passed with LX_CONTIN).
// The lexer state of each level of nested parsing is kept off the stack and reused, so that
// deep $( $( ... ) ) nesting costs little stack per level and no allocation per token.
static lexer **lexer_pool;
static size_t lexer_pool_size;

static lexer &lexer_for_level()
{
    size_t i = lexer_depth - 1;
    if (i == lexer_pool_size) {
        size_t n = lexer_pool_size ? lexer_pool_size * 2 : 16;
        lexer_pool =
            static_cast<lexer **>(area_alloc_array(lexer_pool, n, sizeof(lexer *), &perm_area));
        for (size_t j = lexer_pool_size; j < n; j++)
            lexer_pool[j] = nullptr;
        lexer_pool_size = n;
    }
    if (!lexer_pool[i]) {
        lexer_pool[i] = area_new<lexer>(&perm_area);
        lexer_pool[i]->dparen = nullptr;
    }
    return *lexer_pool[i];
}

static int lex_token(int flags)
{
    // A parse can take a while on a big script: an interrupt or a fatal signal ends it as it
    // would end a command (traps of their own wait for the parse to end).
    if (intr_pending)
        run_interrupt_traps();
    reset_input_state();
    lexer &L = lexer_for_level();
    // The parser takes the ( token it gets back for a subshell as the first of the two
    // parentheses; the second is read again with the text.
    if ((flags & (LX_LETEXPR | LX_ONEWORD)) == LX_LETEXPR && known_subshell()) {
        unread_char('(');
        return '(';
    }
    dparen_scan *dp = nullptr;
    L.init(flags);
    int &cf = L.cf;
    int initial;
    if (cf & LX_ONEWORD) {
        initial = ST_WORD;
    } else if (cf & LX_LETEXPR) {
        initial = ST_LETPAREN;
        L.put(WD_DQ_OPEN);
        L.letcap = open_capture('(');
        // Kept with the level and reused: a guard object here would cost stack on every
        // level of nesting.
        if (!L.dparen)
            L.dparen = new dparen_scan;
        dp = L.dparen;
        dp->start(L.letcap->start - (L.letcap->prefix ? 1 : 0), !L.letcap->prefix);
    } else {
        initial = (cf & LX_HEREDELIM) ? ST_HEREDELIM : ST_BASE;
        int c;
        while ((c = read_char()) == ' ' || c == '\t')
            ;
        if (c == '#') {
            ignore_bs_newline++;
            while ((c = read_char()) != 0 && c != '\n')
                ;
            ignore_bs_newline--;
        }
        unread_char(c);
    }
    if (source && (source->flags & SF_ALIAS_NEXT)) {
        source->flags &= ~SF_ALIAS_NEXT;
        if (!opts[FPOSIX] || (cf & LX_ARGWORD))
            cf |= LX_ALIAS;
    }
    L.frames[0].state = static_cast<std::uint8_t>(initial);
    L.frames[0].flags = (cf & LX_HEREDOC_BODY) ? SFL_HEREDOC : 0;
    L.frames[0].nest = 0;

    int c;
    bool complete = false;  // ((...)) closed: the word is done, nothing to give back
    bool subshell = false;  // ((...) ...): read again as a subshell in a subshell
    int regex_depth = 0;    // open groups of a regular expression
    for (;;) {
        c = read_char();
        if (c == 0)
            break;
        lex_frame &f = L.cur();
        // A regular expression keeps its groups, alternatives and anchors as plain text, and
        // blanks inside a group, so that the usual unquoted forms read as one word.
        if ((cf & LX_REGEX) && f.state == ST_BASE && L.top == 0) {
            bool keep = c == '|' || c == '<' || c == '>' || c == '(' ||
                        (regex_depth && (c == ')' || c == ' ' || c == '\t'));
            if (keep) {
                regex_depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                L.lit(c);
                continue;
            }
        }
        if ((f.state == ST_BASE || f.state == ST_HEREDELIM) &&
            (c == ' ' || c == '\t' || c == '\n' || ctype(c, CC_LEXOP | CC_ANGLE)))
            break;
        if (f.state == ST_BASE && c == '}' && funsub_close == '}')
            break;
        switch (f.state) {
            case ST_BASE:
                if (c == '[' && (cf & LX_VARASN) && L.is_name && L.pos()) {
                    assign_subscript(L);
                    break;
                }
                common(L, c, !(cf & LX_REGEX));
                break;
            case ST_WORD:
                dq_text(L, c);
                break;
            case ST_DQUOTE:
                if (c == '"') {
                    L.pop();
                    L.put(WD_DQ_CLOSE);
                    break;
                }
                dq_text(L, c);
                break;
            case ST_SQUOTE:
                if (c == '\'') {
                    L.pop();
                    L.put(WD_DQ_CLOSE);
                    ignore_bs_newline--;
                    break;
                }
                L.qlit(c);
                break;
            case ST_DOLLARQUOTE:
                dollar_quote(L, c);
                break;
            case ST_BRACE:
                if (c == '\'') {
                    open_squote(L, ST_SQUOTE);
                    break;
                }
                brace_dq(L, c);
                break;
            case ST_BRACE_DQ:
                brace_dq(L, c);
                break;
            case ST_BACKQUOTE:
                if (c == '`') {
                    L.raw('\0');
                    L.pop();
                } else if (c == '\\') {
                    int d = read_char();
                    if (dq_escapes(d, f.data != 0)) {
                        L.raw(d);
                    } else {
                        L.raw('\\');
                        if (d)
                            L.raw(d);
                    }
                } else {
                    L.raw(c);
                }
                break;
            case ST_LETPAREN:
                if (c == '(') {
                    f.nest++;
                    L.lit(c);
                    dp->open();
                } else if (c == ')' && f.nest > 0) {
                    f.nest--;
                    L.lit(c);
                    dp->close();
                } else if (c == ')') {
                    dp->close();
                    int d = read_char();
                    if (d == ')') {
                        L.put(WD_DQ_CLOSE);
                        complete = true;
                        break;
                    }
                    unread_char(d);
                    unread_char(c);
                    subshell = true;
                    break;
                } else {
                    dp->other();
                    common(L, c, false);
                }
                break;
            case ST_ARITH:
                if (c == '(') {
                    f.nest++;
                    L.lit(c);
                } else if (c == ')' && --f.nest == 1) {
                    size_t at = f.data;
                    lex_capture *cp = f.cap;
                    L.pop();
                    close_capture(cp);
                    int d = read_char();
                    size_t len;
                    const char *text = capture_text(cp, &len);
                    if (d == ')') {
                        L.wp = L.ws.beg + at + 1;
                        L.room(len);
                        memcpy(L.wp, text + 1, len - 2);
                        L.wp += len - 2;
                        *L.wp++ = '\0';
                        free_capture(cp);
                    } else {
                        // $((cmd) ...): a command substitution that starts with a subshell.
                        unread_char(d);
                        L.wp = L.ws.beg + at;
                        reread(text, len);
                        free_capture(cp);
                        command_subst(L);
                    }
                } else if (c == ')') {
                    L.lit(c);
                } else {
                    common(L, c, false);
                }
                break;
            case ST_HEREDELIM:
                heredelim(L, c);
                break;
            case ST_PATTERN:
                if (c == ')') {
                    L.put(WD_PAT_CLOSE);
                    L.pop();
                } else if (c == '|') {
                    L.put(WD_PAT_ALT);
                } else if (c == '(') {
                    L.put2(WD_PAT_OPEN, ' ');
                    L.push(ST_PATTERN, f.flags);
                } else {
                    common(L, c, true);
                }
                break;
            case ST_PARAMFIELD:
                if (c == '(') {
                    f.nest++;
                    L.lit(c);
                } else if (c == ')' && f.nest > 0) {
                    f.nest--;
                    L.lit(c);
                } else if (f.nest == 0 && c == '}') {
                    L.put2(WD_PARAM_DELIM, '}');
                    L.pop();
                    L.pop();
                } else if (f.nest == 0 && c == f.delim) {
                    L.put2(WD_PARAM_DELIM, c);
                    if (--f.count == 0)
                        L.pop();
                } else {
                    common(L, c, true);
                }
                break;
            case ST_TRIMPAT:
                if (c == '|') {
                    L.put(WD_PAT_ALT);
                    break;
                }
                if (c == '(') {
                    L.put2(WD_PAT_OPEN, ' ');
                    L.push(ST_PATTERN, f.flags);
                    break;
                }
                [[fallthrough]];  // the rest as in sh mode, where | and ( are plain
            case ST_TRIMPAT_SH:
                if (c == '}') {
                    L.pop();
                    L.put2(WD_PARAM_CLOSE, '}');
                } else {
                    common(L, c, true);
                }
                break;
            default:
                internal_error("yylex: state %d", f.state);
        }
        if (L.pending_close) {
            int close = L.pending_close;
            L.pending_close = 0;
            char *text = read_subst(close);
            L.str(text);
            area_free(text, &e->area);
        }
        if (complete || subshell)
            break;
    }

    if (L.top != 0)
        lex_error("no closing quote");
    if (initial == ST_LETPAREN && !complete) {
        // No )) closes it: the text was a subshell that starts with a subshell, and the
        // parser reads it again as such.
        lex_capture *cp = L.letcap;
        close_capture(cp);
        size_t len;
        const char *text = capture_text(cp, &len);
        reread(text, len);
        dp->finish();
        dp->end(true);
        dp->attach(source, len);
        free_capture(cp);
        area_free(L.ws.beg, L.ws.area);
        return '(';
    }
    if (L.letcap) {
        close_capture(L.letcap);
        free_capture(L.letcap);
        dp->end(false);
    }

    char *beg = L.ws.beg;
    if ((initial == ST_BASE || initial == ST_HEREDELIM) &&
        (L.pos() == 0 || (L.pos() == 2 && beg[0] == WD_LIT && ctype(beg[1], CC_DIGIT))) &&
        (c == '<' || c == '>' || (c == '&' && !opts[FSH] && !opts[FPOSIX]))) {
        if (c != '&')
            return read_redirection(L, c);
        int d = read_char();
        if (d == '>')
            return read_redirection(L, c);  // the > is taken
        unread_char(d);
    }

    if (L.pos() || initial == ST_WORD || initial == ST_LETPAREN) {
        size_t len = L.pos();
        L.put(WD_END);  // may move the buffer
        char *word = static_cast<char *>(area_realloc(L.ws.beg, len + 1, L.ws.area));
        yylval.word = word;
        if (initial == ST_WORD || initial == ST_LETPAREN) {
            set_ident(word, word + len);
            return TOK_WORD;
        }
        unread_char(c);
        set_ident(word, word + len);
        if (!ident_buf[0] || !(cf & (LX_KEYWORD | LX_ALIAS))) {
            // Not for a delimiter: a quoted one must still read as quoted, or its body
            // would be expanded.
            if (!ident_buf[0] && !(cf & LX_HEREDELIM))
                set_quoted_builtin(word);
            return TOK_WORD;
        }
        if (cf & LX_KEYWORD) {
            tentry *kp = table_find(&keywords, ident_buf);
            if (kp && (!(cf & LX_ESACONLY) || kp->val.i == TOK_ESAC || kp->val.i == '}')) {
                area_free(word, &e->area);
                return kp->val.i;
            }
        }
        if (cf & LX_ALIAS) {
            tentry *ap = table_find(&aliases, ident_buf);
            if (ap && ap->val.str && !parens_follow() && !alias_in_use(ap)) {
                push_alias(ap);
                area_free(word, &e->area);
                return -1;
            }
        }
        return TOK_WORD;
    }
    area_free(L.ws.beg, L.ws.area);
    return operator_token(c, cf);
}

int yylex(int flags)
{
    lex_capture *caps = lex_captures;
    lexer_depth++;
    int t;
    try {
        while ((t = lex_token(flags)) == -1)
            flags = lexer_pool[lexer_depth - 1]->cf;  // with what the last try added
    } catch (...) {
        lex_captures = caps;
        drop_scans(lexer_depth);
        lexer_depth--;
        throw;
    }
    lex_captures = caps;
    lexer_depth--;
    return t;
}
