// Word expansion: one encoded word becomes zero or more fields in a single left-to-right pass.
//
// The expander is a state machine over three things at once: where the next character comes
// from (the word, a value string, a list of elements, command output), whether the field
// being built exists yet (which decides what IFS characters do), and the stack of open
// parameter substitutions whose operands are being read.
#include "sh.h"

#include <cstring>
#include <string>

char null_string[1];
int subst_exit_status;

namespace
{

enum xp_state : std::uint8_t {
    XS_WORD = 0,            // the encoded word
    XS_ARGS_RESUME = 1,     // back inside quotes, then XS_ARGS
    XS_ARGS = 2,            // the elements of a list
    XS_CMDOUT = 3,          // command output
    XS_NULL = 4,            // a substitution that produced no value at all
    XS_VALUE_FIRST = 5,     // a value string, before its first character
    XS_VALUE = 6,           // a value string
    XS_PATVALUE_FIRST = 7,  // a value string parsed as a pattern, before its first character
    XS_PATVALUE = 8,        // a value string parsed as a pattern
};

enum field_state : std::uint8_t {
    FS_IN_FIELD = 0,     // the current field exists
    FS_AFTER_WS = 1,     // at the start or after IFS white space
    FS_AFTER_DELIM = 2,  // after a non-white IFS delimiter
    FS_MAYBE_EMPTY = 3,  // a substitution began the field; it exists only if something follows
    FS_QUOTE_START = 4,  // a quoted string began the field
};

// Word-mark flags of the field being built.
constexpr unsigned WM_GLOB = 0x02;
constexpr unsigned WM_BRACE = 0x40;
constexpr unsigned WM_HASMARKS = 0x80;

constexpr int Q_ESCAPED = 2;  // the next character alone is quoted
constexpr int END_MARK = -1;
constexpr size_t FIELD_INITIAL = 128;

struct subst_frame {
    subst_frame *prev;
    subst_frame *next;
    tentry *var;
    const char *name;  // for messages and assignment
    std::uint16_t op;
    std::uint16_t flags;
    size_t base;  // offset in the field buffer where the operand's expansion begins
    std::uint8_t quote_saved;
    std::uint8_t quote_operand;
    const char *value;  // what a trim works on
};

struct expander {
    field_list *list;
    unsigned flags;
    const char *wp;  // position in the encoded word
    xstring *xsp;    // the field buffer: the depth's shared one, or own_xs
    xstring own_xs;
    char *dp;  // write position in the field buffer
    std::uint8_t state;
    std::uint8_t fs;
    int quote;
    unsigned tilde_ok;
    bool saw_equals;
    bool pending_mark;
    int split_depth;
    unsigned wmarks;
    const char *str;    // value string
    const char **args;  // remaining list elements; args[0] is the current one
    bool args_at;       // an @ form
    bool args_first;    // still at the start of the first element of a list
    subst_frame top;    // zeroed: quote state 0 at top level
    char numbuf[16];    // the value of an arithmetic substitution
    subst_frame *frame;
};

// Fields are built in a buffer that belongs to the nesting depth of the expansion and lives
// as long as the shell, so building a field allocates nothing until it is finished (an
// expansion within an expansion, such as an arithmetic body, gets the next buffer).
constexpr int MAX_BUFFERED_DEPTH = 16;
xstring field_buffers[MAX_BUFFERED_DEPTH];
int expand_depth;

void field_start(expander *x)
{
    if (expand_depth <= MAX_BUFFERED_DEPTH) {
        x->xsp = &field_buffers[expand_depth - 1];
        if (!x->xsp->beg)
            xs_init(x->xsp, FIELD_INITIAL, &perm_area);
        x->dp = x->xsp->beg;
    } else {
        x->xsp = &x->own_xs;
        x->dp = xs_init(x->xsp, FIELD_INITIAL, &e->area);
    }
    x->wmarks = 0;
}

inline void put_byte(expander *x, int c)
{
    x->dp = xs_check(x->xsp, x->dp, 2);
    *x->dp++ = static_cast<char>(c);
}

// A value copied in as data: 0x07 bytes are doubled so un-marking gives them back.
void put_data(expander *x, const char *s)
{
    for (; *s; s++) {
        if (static_cast<unsigned char>(*s) == PAT_MARK) {
            put_byte(x, PAT_MARK);
            x->wmarks |= WM_HASMARKS;
        }
        put_byte(x, *s);
    }
}

void finish_field(expander *x)
{
    if (x->flags & XP_NEWLINE)
        put_byte(x, '\n');
    *x->dp = '\0';
    size_t len = xs_pos(x->xsp, x->dp);
    char *field;
    if (expand_depth <= MAX_BUFFERED_DEPTH) {
        field = static_cast<char *>(area_alloc(len + 1, &e->area));
        memcpy(field, x->xsp->beg, len + 1);
    } else {
        field = static_cast<char *>(area_realloc(x->xsp->beg, len + 1, &e->area));
    }
    if (x->wmarks & WM_BRACE) {
        brace_expand(x->list, field, 0, x->flags & XP_MARKDIRS, x->wmarks & WM_GLOB);
        x->saw_equals = false;
        return;
    } else if (x->wmarks & WM_GLOB) {
        glob_field(field, x->list, x->flags & XP_MARKDIRS);
        x->saw_equals = false;
        return;
    } else if (!(x->flags & XP_PATTERN) && (x->wmarks & WM_HASMARKS)) {
        unmark_field(field);
    }
    field_list_add(x->list, field);
    x->saw_equals = false;
}

void new_field(expander *x)
{
    field_start(x);
    x->tilde_ok = (x->flags & (XP_TILDE | XP_ASSIGN)) ? 1 : 0;
}

inline bool ifs_white(int c)
{
    return ctype(c, CC_IFS) && ctype(c, CC_SH_IFSWS);
}

// A delimiter or the end marker: decides whether a field (possibly empty) is finished.
// Returns true when expansion is over.
bool field_end(expander *x, int c)
{
    if (x->fs == FS_IN_FIELD || x->fs == FS_QUOTE_START) {
        finish_field(x);
        if (c == END_MARK)
            return true;
        new_field(x);
        // The value did not begin a field, so it makes no leading empty one.
        if (x->state == XS_VALUE_FIRST)
            x->state = XS_VALUE;
        else if (x->state == XS_PATVALUE_FIRST)
            x->state = XS_PATVALUE;
        x->args_first = false;
    } else if (c == END_MARK) {
        return true;
    } else if ((x->fs == FS_AFTER_DELIM || x->fs == FS_MAYBE_EMPTY) && !ifs_white(c)) {
        finish_field(x);
        new_field(x);
    } else if (x->fs == FS_AFTER_WS &&
               (x->state == XS_VALUE_FIRST || x->state == XS_PATVALUE_FIRST ||
                (x->state == XS_ARGS && x->args_first)) &&
               !ifs_white(c) && x->dp == x->xsp->beg) {
        // A value that begins with a non-white delimiter makes a leading empty field; so does
        // a list whose first element begins so (the list splits as its elements joined).
        field_list_add(x->list, null_string);
        if (x->state == XS_ARGS)
            x->args_first = false;
        else
            x->state = x->state == XS_VALUE_FIRST ? XS_VALUE : XS_PATVALUE;
    }
    if (x->fs != FS_AFTER_DELIM)
        x->fs = ifs_white(c) ? FS_AFTER_WS : FS_AFTER_DELIM;
    return false;
}

// At an unquoted ~ that may open a tilde-prefix. Returns true when the prefix was replaced.
bool tilde_prefix(expander *x)
{
    const char *p = x->wp;
    char buf[256];
    size_t n = 0;
    while (*p == WD_LIT && p[1] != '/' && !(p[1] == ':' && (x->flags & XP_ASSIGN))) {
        if (n + 1 >= sizeof buf)
            return false;
        buf[n++] = p[1];
        p += 2;
    }
    if (*p != WD_END && *p != WD_LIT && *p != WD_PARAM_CLOSE)
        return false;
    buf[n] = '\0';
    const char *home = tilde_value(buf);
    if (!home)
        return false;
    put_data(x, home);
    if (*home)
        x->fs = FS_IN_FIELD;
    x->wp = p;
    return true;
}

// A quoted character of a regular expression matches itself.
[[gnu::noinline]] void regex_escape(expander *x, int c)
{
    if (strchr("\\^$.[]|()*+?{}", c))
        put_byte(x, '\\');
}

// One character (not the end marker) through splitting, marking and writing.
void process_char(expander *x, int c)
{
    if (!x->quote && (x->flags & XP_SPLIT) && x->split_depth && !x->pending_mark &&
        ctype(c, CC_IFS)) {
        field_end(x, c);
        return;
    }
    if (x->state == XS_VALUE_FIRST)
        x->state = XS_VALUE;
    else if (x->state == XS_PATVALUE_FIRST)
        x->state = XS_PATVALUE;
    x->args_first = false;
    x->tilde_ok = (x->tilde_ok << 1) & 0x6;

    bool mark = false;
    if (x->quote) {
        x->quote &= ~Q_ESCAPED;
        if (x->flags & XP_REGEX) [[unlikely]]
            regex_escape(x, c);
    } else {
        switch (c) {
            case '*':
            case '?':
            case '[':
                if (x->flags & (XP_GLOB | XP_PATTERN)) {
                    mark = true;
                    if (x->flags & XP_GLOB)
                        x->wmarks |= WM_GLOB;
                }
                break;
            case '!':
            case '-':
            case ']':
                if (x->flags & (XP_GLOB | XP_PATTERN))
                    mark = true;
                break;
            case '{':
                if (x->flags & XP_BRACE) {
                    mark = true;
                    x->wmarks |= WM_BRACE;
                }
                break;
            case ',':
            case '}':
                if (x->wmarks & WM_BRACE)
                    mark = true;
                break;
            case ':':
                if (!(x->flags & XP_OPERAND) && (x->flags & XP_ASSIGN))
                    x->tilde_ok = 1;
                break;
            case '=':
                if (!(x->flags & XP_OPERAND) && (!opts[FPOSIX] || (x->flags & XP_ASSIGN)) &&
                    !x->saw_equals) {
                    x->saw_equals = true;
                    x->tilde_ok = 1;
                }
                break;
            case '~':
                if (x->state == XS_WORD && (x->flags & (XP_TILDE | XP_ASSIGN)) &&
                    x->tilde_ok == 2 && tilde_prefix(x))
                    return;
                break;
        }
    }
    if (mark || x->pending_mark) {
        x->dp = xs_check(x->xsp, x->dp, 2);
        *x->dp++ = static_cast<char>(PAT_MARK);
        *x->dp++ = static_cast<char>(c);
        x->pending_mark = false;
        x->wmarks |= WM_HASMARKS;
        if ((x->flags & XP_GLOB) && !mark)
            x->wmarks |= WM_GLOB;
    } else if (c == PAT_MARK) {
        x->dp = xs_check(x->xsp, x->dp, 2);
        *x->dp++ = static_cast<char>(PAT_MARK);
        *x->dp++ = static_cast<char>(PAT_MARK);
        x->wmarks |= WM_HASMARKS;
    } else {
        put_byte(x, c);
    }
    x->fs = FS_IN_FIELD;
}

// What the parameter step decided.
enum param_answer { PA_VALUE, PA_LIST, PA_NULL, PA_OPERAND };

// The whole substitution as source text, for messages.
const char *subst_text(const char *open)
{
    const char *p = open + 2;
    p += strlen(p) + 1;
    const char *end = wdscan(p, WD_PARAM_CLOSE);
    size_t n = static_cast<size_t>(end - open);
    char *w = static_cast<char *>(area_alloc(n + 1, &e->area));
    memcpy(w, open, n);
    w[n] = WD_END;
    return word_text(w, false);
}

[[noreturn]] void bad_subst(const char *open)
{
    shell_error(RPTW_SYNTAX, "%s: bad substitution", subst_text(open));
}

size_t char_count(const char *s)
{
    if (opts[FUTF8_MODE] != 1)
        return strlen(s);
    size_t n = 0;
    while (*s) {
        std::uint32_t code;
        int len = utf8_seq_decode(&code, s);
        s += len > 0 ? len : 1;
        n++;
    }
    return n;
}

const char *decimal(long v)
{
    char buf[FM_NUMBUF];
    char *end = buf + sizeof buf - 1;
    *end = '\0';
    return area_strdup(signed_to_text(v, 0, end), &e->area);
}

subst_frame *push_frame(expander *x)
{
    subst_frame *f = x->frame->next;
    if (!f) {
        f = area_new<subst_frame>(&e->area);
        f->next = nullptr;
        f->prev = x->frame;
        x->frame->next = f;
    }
    return f;
}

// name[@] or name[*]: a whole array.
bool whole_array(const char *name)
{
    size_t n = strlen(name);
    return n > 3 && name[n - 1] == ']' && name[n - 3] == '[' &&
           (name[n - 2] == '@' || name[n - 2] == '*');
}

// The values (or the indices) of the set elements of an array, in index order.
const char **array_elements(const char *name, bool indices, int *count)
{
    char *base_name = area_strndup(name, strlen(name) - 3, &e->area);
    tentry *vp = lookup(base_name, false);
    int n = 0;
    for (tentry *el = vp; el; el = el->chain)
        if (el->flags & VF_ISSET)
            n++;
    const char **v = static_cast<const char **>(
        area_alloc_array(nullptr, static_cast<size_t>(n) + 1, sizeof(char *), &e->area));
    int i = 0;
    for (tentry *el = vp; el; el = el->chain) {
        if (!(el->flags & VF_ISSET))
            continue;
        if (indices)
            v[i++] = decimal(el == vp ? 0 : static_cast<long>(el->hash));
        else
            v[i++] = value_text(el);
    }
    v[i] = nullptr;
    *count = n;
    return v;
}

// ${!name}: where the lookup arrives, so a name reference gives its target.
const char *name_of_variable(const char *name, tentry *vp)
{
    if (!lookup_had_subscript)
        return vp ? vp->name : name;
    const char *bracket = strchr(name, '[');
    std::string base(name, bracket ? static_cast<size_t>(bracket - name) : strlen(name));
    tentry *bp = vp ? array_base(name) : nullptr;
    unsigned long index = vp && (vp->flags & VF_ELEMENT) ? vp->hash : 0;
    return shf_smprintf("%s[%lu]", bp ? bp->name : base.c_str(), index);
}

// Parameter substitution: every ${...} form; the operators that need the value at hand are
// in the parameter module.
void parameter_open(expander *x, const char *open)
{
    const char *name = open + 2;  // behind the code and the kind byte
    const char *ops = name + strlen(name) + 1;
    const char *p = ops;

    int op = 0;
    bool colon = false;
    bool doubled = false;  // ## %% //
    bool at_op = false;    // @# @Q @/ @^
    if (*p != WD_PARAM_CLOSE) {
        if (*p == WD_LIT && p[1] == ':') {
            if (p[2] == WD_LIT && (p[3] == '0' || p[3] == ' ')) {
                op = '0';  // substring: p stays on the offset field
                doubled = true;
            } else {
                colon = true;
            }
            p += 2;
        }
        if (op == '0') {
        } else if (*p == WD_LIT && p[1] && strchr("-+=?", p[1])) {
            op = p[1];
            p += 2;
        } else if (*p == WD_LIT && (p[1] == '#' || p[1] == '%')) {
            op = p[1];
            colon = false;
            p += 2;
            if (*p == WD_LIT && p[1] == op) {
                doubled = true;
                p += 2;
            }
        } else if (!colon && *p == WD_LIT && p[1] == '/') {
            op = '/';
            p += 2;
            if (*p == WD_PARAM_DELIM && p[1] == '/') {
                doubled = true;
                p += 2;
            }
        } else if (!colon && *p == WD_LIT && p[1] == '@' && p[2] == WD_LIT && p[3] &&
                   strchr("#Q/^", p[3])) {
            op = p[3];
            at_op = true;
            p += 4;
        } else {
            bad_subst(open);
        }
    }
    if (!*name)
        bad_subst(open);

    bool length = false;
    bool indices = false;
    bool width = false;
    bool name_of = false;
    if ((name[0] == '#' || name[0] == '!' || name[0] == '%') && name[1]) {
        if (op)
            bad_subst(open);
        length = name[0] == '#';
        width = name[0] == '%';
        indices = name[0] == '!' && whole_array(name + 1);
        name_of = name[0] == '!' && !indices;
        name++;
    } else if (name[0] == '%') {
        bad_subst(open);
    }

    param_answer ans = PA_VALUE;
    const char *value = null_string;
    bool is_set;
    scope_block *sc = e->scope;
    bool special = !ctype(name[0], CC_IDSTART);
    bool positional = (name[0] == '@' || name[0] == '*') && !name[1];
    if (positional || whole_array(name)) {
        const char **argv;
        int n;
        char form;  // '@' or '*'
        if (positional) {
            argv = sc->argv + 1;
            n = sc->argc;
            form = name[0];
        } else {
            form = name[strlen(name) - 2];
            if (length && !indices) {
                // Counting needs no list of the values.
                tentry *vp = lookup(area_strndup(name, strlen(name) - 3, &e->area), false);
                n = vp ? static_cast<int>(array_count(vp)) : 0;
                argv = nullptr;
            } else {
                argv = array_elements(name, indices, &n);
            }
        }
        if ((op && op != '-' && op != '+') || at_op || width)
            bad_subst(open);
        if (length) {
            value = decimal(n);
            is_set = true;
        } else {
            // Unset for the colon forms: no elements, or a single empty one, or under an
            // empty IFS a $* whose elements are all empty.
            bool unset_ = n == 0 || (colon && n == 1 && !*argv[0]);
            if (colon && form == '*' && !ifs0 && n) {
                unset_ = true;
                for (int i = 0; i < n; i++)
                    if (*argv[i])
                        unset_ = false;
            }
            is_set = !unset_;
            if (n == 0) {
                ans = form == '@' ? PA_NULL : PA_VALUE;
            } else {
                ans = PA_LIST;
                x->args = argv;
                x->args_at = form == '@';
                x->args_first = true;
                value = *argv;
            }
        }
    } else {
        tentry *vp = lookup(name, false);
        is_set = vp && (vp->flags & VF_ISSET);
        if (is_set)
            value = value_text(vp);
        if (!is_set && opts[FNOUNSET] && op != '+' && op != '-' && op != '=' && op != '?' &&
            !((length || width || name_of) && special))
            shell_error(RPTW_NAME1, name, "parameter not set");
        if (length)
            value = decimal(static_cast<long>(char_count(value)));
        else if (width)
            value = param_width(value);
        else if (name_of)
            value = name_of_variable(name, vp);
        else if (colon && is_set && !*value)
            is_set = false;
    }
    bool trim = !at_op && (op == '#' || op == '%');
    // The operator works on the value after its operand has been expanded, and a substitution
    // in the operand may assign the parameter (or set -- the positionals): work on a copy.
    if ((trim || op == '0' || op == '/') && value != null_string)
        value = area_strdup(value, &e->area);
    if (trim) {
        ans = PA_OPERAND;
    } else if (op == '0') {
        value = param_substring(value, p, open);
        ans = PA_VALUE;
    } else if (op == '/') {
        value = param_replace(value, p, '/' | (doubled ? 0x100 : 0) | (at_op ? 0x200 : 0), open);
        ans = PA_VALUE;
    } else if (at_op) {
        value = op == '#'   ? param_hash(value)
                : op == 'Q' ? param_quote(value)
                            : param_visible(value);
        ans = PA_VALUE;
    } else if (op == '+' && is_set) {
        ans = PA_OPERAND;
    } else if (op == '+') {
        // Empty, so a quoted alternative of an unset parameter still makes a field; an
        // empty "$@" stays no field at all.
        if (ans != PA_NULL) {
            ans = PA_VALUE;
            value = null_string;
        }
    } else if (op && !is_set)
        ans = PA_OPERAND;
    if (ans == PA_OPERAND && op == '=' && special)
        bad_subst(open);
    if (ans == PA_OPERAND && op == '?' && *p == WD_PARAM_CLOSE)
        shell_error(RPTW_NAME1, name, "parameter null or not set");

    if (x->flags & XP_SPLIT)
        x->split_depth++;
    x->tilde_ok = 0;
    if (x->fs == FS_QUOTE_START && ans != PA_NULL)
        x->fs = FS_IN_FIELD;

    switch (ans) {
        case PA_VALUE:
            x->str = value;
            x->state = XS_VALUE_FIRST;
            break;
        case PA_LIST:
            x->str = value;
            x->state = XS_ARGS;
            break;
        case PA_NULL:
            x->state = XS_NULL;
            break;
        case PA_OPERAND: {
            subst_frame *f = push_frame(x);
            f->var = nullptr;
            f->name = name;
            f->op = static_cast<std::uint16_t>(op | (colon || doubled ? 0x100 : 0));
            f->value = value;
            f->flags = x->flags;
            f->base = xs_pos(x->xsp, x->dp);
            f->quote_saved = static_cast<std::uint8_t>(x->quote);
            f->quote_operand = static_cast<std::uint8_t>(x->quote);
            x->frame = f;
            if (op == '=') {
                tentry *vp = lookup(name, false);
                x->flags &= ~(XP_SPLIT | XP_GLOB | XP_BRACE);
                x->flags |= XP_SINGLE | XP_OPERAND;
                if (!vp || !(vp->flags & VF_INTEGER))
                    x->flags |= XP_TILDE | XP_ASSIGN;
                x->tilde_ok = 1;
            } else if (op == '?') {
                x->flags &= ~XP_SPLIT;
                x->flags |= XP_OPERAND;
            } else if (trim) {
                x->flags = XP_SINGLE | XP_OPERAND | XP_TILDE | XP_PATTERN;
                x->quote = 0;
                f->quote_operand = 0;
                x->tilde_ok = 1;
                if (!opts[FSH]) {
                    // One group around the operand, so a | in it separates alternatives.
                    put_byte(x, PAT_MARK);
                    put_byte(x, 0xC0);
                }
            } else {
                x->flags |= XP_TILDE;
                x->tilde_ok = 1;
                if (x->quote)
                    x->fs = FS_IN_FIELD;
                else if (x->dp == x->xsp->beg)
                    x->fs = FS_MAYBE_EMPTY;
            }
            x->wp = p;
            x->state = XS_WORD;
            return;
        }
    }
    x->wp = wdscan(ops, WD_PARAM_CLOSE);
}

void parameter_close(expander *x)
{
    subst_frame *f = x->frame;
    x->frame = f->prev;
    x->flags = f->flags;
    if (x->flags & XP_SPLIT)
        x->split_depth--;
    x->quote = f->quote_saved;
    int op = f->op & 0xFF;
    if (op == '#' || op == '%') {
        if (!opts[FSH]) {
            put_byte(x, PAT_MARK);
            put_byte(x, ')');
        }
        *x->dp = '\0';
        const char *value = param_trim(f->value, x->xsp->beg + f->base, f->op);
        x->dp = x->xsp->beg + f->base;
        bool at_start = x->dp == x->xsp->beg;
        if (x->flags & XP_SPLIT)
            x->split_depth++;
        if (*value || x->quote) {
            x->str = value;
            x->state = XS_VALUE_FIRST;
            x->fs = x->quote || !at_start ? FS_IN_FIELD : FS_MAYBE_EMPTY;
        } else {
            x->state = XS_NULL;
            if (at_start)
                x->fs = FS_MAYBE_EMPTY;
        }
        return;
    }
    if (op != '=' && op != '?')
        return;
    // These work on the expanded operand: take it back out of the field.
    *x->dp = '\0';
    char *text = area_strdup(x->xsp->beg + f->base, &e->area);
    unmark_field(text);
    x->dp = x->xsp->beg + f->base;
    if (op == '?')
        shell_error(RPTW_NAME1, f->name, text);
    tentry *vp = global(f->name);
    set_str(vp, text, 0);
    const char *value = value_text(vp);
    x->str = value;
    x->state = XS_VALUE_FIRST;
    if (x->flags & XP_SPLIT)
        x->split_depth++;
    if (x->quote || (!*value && (x->flags & XP_SINGLE)))
        x->fs = FS_IN_FIELD;
    else
        x->fs = FS_MAYBE_EMPTY;
}

void separate_elements(expander *x);

// The end of an element of a list: the separator before the next one.
void args_next(expander *x)
{
    if (x->quote && x->args_at)
        x->fs = FS_IN_FIELD;
    x->args++;
    if (!*x->args) {
        x->state = XS_WORD;
        if (x->flags & XP_SPLIT)
            x->split_depth--;
        return;
    }
    x->str = *x->args;
    x->args_first = false;
    separate_elements(x);
}

void separate_elements(expander *x)
{
    int c0 = ifs0;
    if (x->flags & XP_HEREDOC) {
        process_char(x, c0 ? c0 : ' ');
    } else if (x->flags & XP_SINGLE) {
        if (x->args_at)
            process_char(x, ' ');
        else if (c0)
            process_char(x, c0);
    } else if (c0) {
        if (!x->quote) {
            process_char(x, c0);
        } else if (!x->args_at) {
            x->quote |= Q_ESCAPED;
            process_char(x, c0);
            x->quote = 1;
        } else {
            x->quote = 0;
            process_char(x, c0);
            x->state = XS_ARGS_RESUME;
        }
    } else if (x->quote && !x->args_at) {
        // Joined with nothing.
    } else if (x->quote || x->fs != FS_AFTER_WS) {
        if (x->fs == FS_IN_FIELD || x->fs == FS_QUOTE_START) {
            finish_field(x);
            new_field(x);
        }
        x->fs = FS_AFTER_WS;
    }
}

// Characters of a value that may do more than be written: marks, tilde positions, braces.
constexpr std::uint32_t CC_VALUE_CARE = CC_GLOBQUOTE | CC_BRACKET | CC_BRACE | CC_COLON |
                                        CC_EQUALS | CC_QUESTION | CC_MINUS | CC_ALIASPUNCT;

// Copies the leading run of a value whose characters would each just be written, without
// the per-character steps; values of any length are common (strings grown in loops).
void copy_plain_run(expander *x)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(x->str);
    const unsigned char *run = s;
    if (x->quote) {
        if (x->flags & XP_REGEX) [[unlikely]]
            return;  // each quoted character may need its escape
        while (*s && *s != PAT_MARK)
            s++;
    } else {
        std::uint32_t stop = CC_VALUE_CARE;
        if ((x->flags & XP_SPLIT) && x->split_depth)
            stop |= CC_IFS;
        while (*s && *s != PAT_MARK && !(char_class[*s] & stop))
            s++;
    }
    size_t n = static_cast<size_t>(s - run);
    if (!n)
        return;
    x->dp = xs_check(x->xsp, x->dp, n + 1);
    memcpy(x->dp, run, n);
    x->dp += n;
    x->str = reinterpret_cast<const char *>(s);
    if (x->state == XS_VALUE_FIRST)
        x->state = XS_VALUE;
    x->tilde_ok = 0;
    x->quote &= ~Q_ESCAPED;
    x->fs = FS_IN_FIELD;
}

// The same for a run of literal characters of the word. Returns false when the first one
// needs the full treatment.
bool copy_literal_run(expander *x)
{
    std::uint32_t stop = CC_VALUE_CARE | CC_NUL;
    if (!x->quote && (x->flags & XP_SPLIT) && x->split_depth)
        stop |= CC_IFS;
    const unsigned char *w = reinterpret_cast<const unsigned char *>(x->wp);
    if (x->quote) {
        if (x->flags & XP_REGEX) [[unlikely]]
            return false;
        while (w[0] == WD_LIT && w[1] && w[1] != PAT_MARK)
            w += 2;
    } else {
        while (w[0] == WD_LIT && w[1] != PAT_MARK && !(char_class[w[1]] & stop))
            w += 2;
    }
    size_t n = static_cast<size_t>(w - reinterpret_cast<const unsigned char *>(x->wp)) / 2;
    if (!n)
        return false;
    x->dp = xs_check(x->xsp, x->dp, n + 1);
    for (const char *p = x->wp; p < reinterpret_cast<const char *>(w); p += 2)
        *x->dp++ = p[1];
    x->wp = reinterpret_cast<const char *>(w);
    x->tilde_ok = 0;
    x->quote &= ~Q_ESCAPED;
    x->fs = FS_IN_FIELD;
    return true;
}

// A pattern-group opener, alternative or close in a value read under XP_SUBPAT.
int patvalue_char(expander *x)
{
    int c = static_cast<unsigned char>(*x->str);
    if (!c)
        return 0;
    x->str++;
    switch (c) {
        case '!':
        case '*':
        case '+':
        case '?':
        case '@':
            if (*x->str == '(') {
                x->str++;
                x->pending_mark = true;
                return c | 0x80;
            }
            break;
        case '(':
            x->pending_mark = true;
            return 0xA0;
        case '|':
        case ')':
            x->pending_mark = true;
            break;
        case '\\':
            x->quote |= Q_ESCAPED;
            if (*x->str)
                c = static_cast<unsigned char>(*x->str++);
            break;
    }
    return c;
}

bool balanced_groups(const char *s)
{
    int n = 0;
    for (; *s; s++) {
        if (*s == '(')
            n++;
        else if (*s == ')')
            n--;
        else if (*s == '\\' && s[1])
            s++;
    }
    return n == 0;
}

void command_substitution(expander *x)
{
    int code = static_cast<unsigned char>(*x->wp);
    const char *text = x->wp + 1;
    x->wp = text + strlen(text) + 1;
    x->tilde_ok = 0;
    const char *value = run_substitution(code, text);
    x->str = value ? value : null_string;  // an empty command gives nothing
    x->state = XS_VALUE_FIRST;
    if (x->flags & XP_SPLIT)
        x->split_depth++;
}

// The value of an arithmetic substitution's body; its digits may be written into numbuf.
const char *arith_value(const char *text, char (&numbuf)[16])
{
    // Most bodies have nothing to expand: they go to the evaluator as they are.
    const char *expr = strpbrk(text, "$`\\\"'") ? expand_text(text, 0) : text;
    const char *lead = expr;
    while (*lead == ' ' || *lead == '\t' || *lead == '\n')
        lead++;
    // Unsigned display needs the evaluator's own result text.
    if (*lead == '#')
        return arith_subst_text(expr);
    std::int32_t v = 0;
    arith_eval_int(expr, &v, false, true);
    // The digits end at the end of numbuf: no format string to interpret per loop turn.
    char *end = numbuf + sizeof numbuf - 1;
    *end = '\0';
    return signed_to_text(v, 0, end);
}

void arith_substitution(expander *x)
{
    const char *text = x->wp + 1;
    x->wp = text + strlen(text) + 1;
    x->tilde_ok = 0;
    x->str = arith_value(text, x->numbuf);
    x->state = XS_VALUE_FIRST;
    if (x->flags & XP_SPLIT)
        x->split_depth++;
}

void run_expander(expander *x)
{
    for (;;) {
        int c;
        switch (x->state) {
            case XS_WORD:
                switch (*x->wp) {
                    case WD_END:
                        if (field_end(x, END_MARK))
                            return;
                        continue;  // not reached: the end marker always ends expansion
                    case WD_LIT:
                        if (!x->pending_mark && copy_literal_run(x))
                            continue;
                        c = static_cast<unsigned char>(x->wp[1]);
                        x->wp += 2;
                        break;
                    case WD_QLIT:
                        c = static_cast<unsigned char>(x->wp[1]);
                        x->wp += 2;
                        x->quote |= Q_ESCAPED;
                        break;
                    case WD_DQ_OPEN:
                        x->wp++;
                        x->quote = 1;
                        x->tilde_ok = 0;
                        if (x->fs != FS_IN_FIELD)
                            x->fs = FS_QUOTE_START;
                        continue;
                    case WD_DQ_CLOSE:
                        x->wp++;
                        x->quote = x->frame->quote_operand;
                        if (x->fs == FS_QUOTE_START)
                            x->fs = FS_IN_FIELD;
                        continue;
                    case WD_PAT_OPEN:
                        x->pending_mark = true;
                        c = static_cast<unsigned char>(x->wp[1]) | 0x80;
                        x->wp += 2;
                        break;
                    case WD_PAT_ALT:
                        x->wp++;
                        x->pending_mark = true;
                        c = '|';
                        break;
                    case WD_PAT_CLOSE:
                        x->wp++;
                        x->pending_mark = true;
                        c = ')';
                        break;
                    case WD_CMDSUB:
                    case WD_BQ_CMDSUB:
                    case WD_FUNCSUB:
                    case WD_RAW_FUNCSUB:
                    case WD_VALUESUB:
                        command_substitution(x);
                        continue;
                    case WD_ARITHSUB:
                        arith_substitution(x);
                        continue;
                    case WD_PARAM_OPEN:
                        parameter_open(x, x->wp);
                        continue;
                    case WD_PARAM_DELIM:
                        if (x->wp[1] != '}') {
                            c = static_cast<unsigned char>(x->wp[1]);
                            x->wp += 2;
                            break;
                        }
                        [[fallthrough]];
                    case WD_PARAM_CLOSE:
                        x->wp += 2;
                        if (x->frame == &x->top)
                            internal_error("expand: unbalanced substitution");
                        parameter_close(x);
                        continue;
                    default:
                        internal_error("expand: unknown code 0x%X",
                                       static_cast<unsigned char>(*x->wp));
                }
                break;
            case XS_VALUE_FIRST:
                if (!x->quote && (x->flags & XP_SUBPAT) && balanced_groups(x->str)) {
                    x->state = XS_PATVALUE_FIRST;
                    continue;
                }
                [[fallthrough]];
            case XS_VALUE:
                if (!x->pending_mark)
                    copy_plain_run(x);
                c = static_cast<unsigned char>(*x->str);
                if (!c) {
                    x->state = XS_WORD;
                    if (x->flags & XP_SPLIT)
                        x->split_depth--;
                    continue;
                }
                x->str++;
                break;
            case XS_PATVALUE_FIRST:
            case XS_PATVALUE:
                c = patvalue_char(x);
                if (!c) {
                    x->state = XS_WORD;
                    if (x->flags & XP_SPLIT)
                        x->split_depth--;
                    continue;
                }
                break;
            case XS_ARGS_RESUME:
                x->quote = 1;
                x->state = XS_ARGS;
                continue;
            case XS_ARGS:
                c = static_cast<unsigned char>(*x->str);
                if (!c) {
                    args_next(x);
                    continue;
                }
                x->str++;
                break;
            case XS_NULL:
                if (x->flags & XP_SPLIT)
                    x->split_depth--;
                if (x->dp == x->xsp->beg && x->fs != FS_IN_FIELD)
                    x->fs = FS_MAYBE_EMPTY;
                x->state = XS_WORD;
                continue;
            default:
                internal_error("expand: state %d", x->state);
        }
        process_char(x, c);
    }
}

}  // namespace

void field_list_init(field_list *fl, size_t cap)
{
    fl->cap = cap ? cap : 1;
    fl->count = 0;
    fl->borrowed = false;
    fl->items = static_cast<char **>(area_alloc_array(nullptr, fl->cap, sizeof(char *), &e->area));
}

void field_list_add(field_list *fl, char *field)
{
    if (fl->count == fl->cap && fl->borrowed) {
        // Only the first field was wanted; the rest are dropped.
        return;
    }
    if (fl->count == fl->cap) {
        fl->cap *= 2;
        fl->items =
            static_cast<char **>(area_alloc_array(fl->items, fl->cap, sizeof(char *), &e->area));
    }
    fl->items[fl->count++] = field;
}

void unmark_field(char *s)
{
    char *d = s;
    for (; *s; s++) {
        if (static_cast<unsigned char>(*s) != PAT_MARK || !s[1]) {
            *d++ = *s;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(*++s);
        if ((b & 0x80) && strchr("!@*?+ ", b & 0x7F)) {
            if ((b & 0x7F) != ' ')
                *d++ = static_cast<char>(b & 0x7F);
            *d++ = '(';
        } else {
            *d++ = static_cast<char>(b);
        }
    }
    *d = '\0';
}

bool marked_match(const char *subject, const char *pat, bool filename)
{
    return pattern_match(subject, pat, filename);
}

const char *expand_written_subscript(const char *word)
{
    const char *w = name_shape_end(word, false);
    if (!w || *w != WD_LIT || w[1] != '[')
        return word;
    const char *open = w + 2;
    const char *p = w;
    int depth = 0;
    bool plain = true;
    do {
        if (*p != WD_LIT && *p != WD_QLIT)
            return word;
        if (p[1] == '[')
            depth++;
        else if (p[1] == ']')
            depth--;
        else if (strchr("$`\\\"'", p[1]))
            plain = false;
        p += 2;
    } while (depth > 0);
    if (plain)
        return word;
    const char *close = p - 2;
    std::string text;
    for (const char *q = open; q < close; q += 2)
        text += q[1];
    const char *value = expand_text(text.c_str(), 0);
    const char *end = wdscan(p, WD_END);
    size_t head = static_cast<size_t>(open - word), tail = static_cast<size_t>(end - close);
    size_t vlen = strlen(value);
    auto *out = static_cast<char *>(area_alloc(head + 2 * vlen + tail, &e->area));
    memcpy(out, word, head);
    char *o = out + head;
    for (const char *v = value; *v; v++) {
        *o++ = WD_QLIT;
        *o++ = *v;
    }
    memcpy(o, close, tail);
    return out;
}

namespace
{

// A parameter whose value the machine would take as it is: a name, a positional parameter
// or one of the special ones that are not lists.
bool simple_parameter(const char *name)
{
    const char *p = name;
    if (ctype(*p, CC_IDSTART)) {
        while (ctype(*p, CC_WORD))
            p++;
        return !*p;
    }
    if (ctype(*p, CC_DIGIT)) {
        while (ctype(*p, CC_DIGIT))
            p++;
        return !*p;
    }
    return *p && !p[1] && strchr("#?$!-", *p);
}

// Most words are plain text (a command name, most arguments), plain text and one
// substitution (an assignment such as i=$((i + 1))), or one substitution alone ("$1",
// case $x in). Where the machine would only copy them, the field is built here: none of the
// literal characters may glob, open a tilde-prefix or a brace (those that only mark, - ! ],
// lose their marks again; : and = only matter to a tilde), and the value of the substitution
// must be quoted or in a word that nothing splits or globs. The field, or none (with nothing
// looked up or evaluated) for the words the machine must take.
char *direct_field(const char *word, unsigned flags)
{
    constexpr unsigned not_copied = XP_PATTERN | XP_REGEX | XP_HEREDOC | XP_NEWLINE;
    constexpr unsigned shaping = XP_SPLIT | XP_GLOB | XP_BRACE | XP_SUBPAT;
    constexpr std::uint32_t stop = CC_GLOBQUOTE | CC_QUESTION | CC_BRACE | CC_NUL;
    if (flags & not_copied)
        return nullptr;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(word);
    while (u[0] == WD_LIT && u[1] != PAT_MARK && !(char_class[u[1]] & stop))
        u += 2;
    const char *w = reinterpret_cast<const char *>(u);
    size_t lead = static_cast<size_t>(w - word) / 2;
    const char *value = "";
    char numbuf[16];
    if (*w != WD_END) {
        bool quoted = *w == WD_DQ_OPEN;
        if (!quoted && (flags & shaping))
            return nullptr;
        if (quoted)
            w++;
        const char *name = nullptr, *body = nullptr, *after;
        if (*w == WD_PARAM_OPEN) {
            name = w + 2;
            after = name + strlen(name) + 1;
            if (*after != WD_PARAM_CLOSE)
                return nullptr;  // an operator follows
            after += 2;
        } else if (*w == WD_ARITHSUB) {
            body = w + 1;
            after = body + strlen(body) + 1;
        } else {
            return nullptr;
        }
        if (quoted && *after++ != WD_DQ_CLOSE)
            return nullptr;
        if (*after != WD_END)
            return nullptr;
        if (name) {
            // Unset under nounset is an error the machine reports.
            if (!simple_parameter(name) || opts[FNOUNSET])
                return nullptr;
            tentry *vp = lookup(name, false);
            if (vp && (vp->flags & VF_ISSET))
                value = value_text(vp);
        } else {
            value = arith_value(body, numbuf);
        }
    } else if (lead == 0) {
        return nullptr;  // an empty word may make no field at all
    }
    size_t n = strlen(value);
    auto *field = static_cast<char *>(area_alloc(lead + n + 1, &e->area));
    for (size_t i = 0; i < lead; i++)
        field[i] = word[2 * i + 1];
    memcpy(field + lead, value, n + 1);
    return field;
}

// The expander proper, for the words that need it.
void run_machine(const char *word, field_list *list, unsigned flags)
{
    if (opts[FNOGLOB])
        flags &= ~XP_GLOB;
    if (opts[FMARKDIRS])
        flags |= XP_MARKDIRS;
    if (opts[FBRACEEXPAND] && (flags & XP_GLOB))
        flags |= XP_BRACE;

    depth_guard<expand_depth> depth;
    // Only what the machine reads before writing is set: clearing the whole record costs
    // more than the expansion of a short word.
    expander x;
    x.top = subst_frame{};
    x.quote = 0;
    x.saw_equals = false;
    x.pending_mark = false;
    x.split_depth = 0;
    x.str = nullptr;
    x.args = nullptr;
    x.args_at = false;
    x.list = list;
    x.flags = flags;
    x.wp = word;
    x.state = XS_WORD;
    x.fs = (flags & XP_SPLIT) ? FS_AFTER_WS : FS_IN_FIELD;
    x.tilde_ok = (flags & (XP_TILDE | XP_ASSIGN)) ? 1 : 0;
    x.frame = &x.top;
    field_start(&x);
    run_expander(&x);
}

}  // namespace

void expand(const char *word, field_list *list, unsigned flags)
{
    if (!word)
        internal_error("expand(NULL)");
    if (char *field = direct_field(word, flags))
        field_list_add(list, field);
    else
        run_machine(word, list, flags);
}

char *expand_to_string(const char *word, unsigned flags)
{
    char *slot[1];
    field_list fl = { slot, 0, 1, true };
    expand(word, &fl, flags);
    return fl.count ? fl.items[0] : null_string;
}

char *expand_one_string(const char *word, unsigned flags)
{
    field_list fl;
    field_list_init(&fl, 1);
    expand(word, &fl, flags);
    if (fl.count >= 2) {
        field_list_init(&fl, 1);
        expand(word, &fl, flags & ~XP_GLOB);
    }
    return fl.count ? fl.items[0] : null_string;
}

char **expand_argument_vector(char **words, unsigned flags)
{
    if (!words[0])
        return words;
    field_list fl;
    field_list_init(&fl, 8);
    field_list_add(&fl, nullptr);
    // The names given to a declaration builtin are data to it; a subscript written here is
    // script text and is expanded now.
    if (flags & XP_ASSIGN_CHECK) {
        unsigned plain = flags & ~XP_ASSIGN_CHECK;
        unsigned assign = (plain & ~(XP_SPLIT | XP_GLOB | XP_TILDE)) | XP_SINGLE | XP_ASSIGN;
        for (char **w = words; *w; w++)
            expand(expand_written_subscript(*w), &fl,
                   is_assignment(*w, ASG_SUBSCRIPT) ? assign : plain);
    } else {
        for (char **w = words; *w; w++)
            expand(*w, &fl, flags);
    }
    field_list_add(&fl, nullptr);
    return fl.items + 1;
}

char *expand_text(const char *text, unsigned flags)
{
    // Most texts (arithmetic bodies above all) have nothing to expand; they need no lexer.
    constexpr unsigned shaping =
        XP_SPLIT | XP_GLOB | XP_PATTERN | XP_BRACE | XP_NEWLINE | XP_TILDE | XP_ASSIGN;
    if (!(flags & shaping) && !strpbrk(text, "$`\\\"'"))
        return area_strdup(text, &e->area);
    save_restore<input_source *> keep(source, source);
    push_string_source(SRC_ONEWORD, text, &e->area);
    if (yylex(LX_ONEWORD) != TOK_WORD)
        shell_error(RPTW_SYNTAX, "bad substitution");
    // In one-word mode the rest of the text is the word: nothing can follow it.
    return expand_to_string(yylval.word, flags);
}
