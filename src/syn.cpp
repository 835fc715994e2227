// The parser: recursive descent over the lexer's tokens, building command trees.
//
// The parser decides the lexer flags of every token: reserved words only where a command may
// start, aliases only at command position, array subscripts only where assignments may be.

#include <cstring>
#include <iterator>

#include "sh.h"

namespace
{

// Turns the lexer's tokens into a command tree. compile parses a line or a whole string, and
// parse_subst_list a nested list; both go down through parse_list, parse_andor, parse_pipeline and
// parse_command, which picks the parser for the construct at hand. They share one token of
// lookahead in cur_token: a level that meets a token it cannot use pushes it back for its caller.
// F carries lexer flags down through the whole parse, while C adds flags for the first token of a
// command. Nodes and word arrays built here live in e->area.
struct token_rec {
    int token;
    const char *text;
    bool reserved;
};
// Reserved words first, then the operators that messages name.
constexpr token_rec token_tab[] = {
    { TOK_IF, "if", true },
    { TOK_THEN, "then", true },
    { TOK_ELSE, "else", true },
    { TOK_ELIF, "elif", true },
    { TOK_FI, "fi", true },
    { TOK_CASE, "case", true },
    { TOK_ESAC, "esac", true },
    { TOK_FOR, "for", true },
    { TOK_SELECT, "select", true },
    { TOK_WHILE, "while", true },
    { TOK_UNTIL, "until", true },
    { TOK_DO, "do", true },
    { TOK_DONE, "done", true },
    { TOK_IN, "in", true },
    { TOK_FUNCTION, "function", true },
    { TOK_TIME, "time", true },
    { TOK_BANG, "!", true },
    { TOK_DBRACKET, "[[", true },
    { '{', "{", true },
    { '}', "}", true },
    { TOK_ANDIF, "&&", false },
    { TOK_ORIF, "||", false },
    { TOK_BREAK, ";;", false },
    { TOK_BREAK_TEST, ";|", false },
    { TOK_FALLTHRU, ";&", false },
    { TOK_DPAREN, "((", false },
    { TOK_COPROC, "|&", false },
    { '\n', "newline", false },
};
static_assert(std::size(token_tab) == 28, "20 reserved words and 8 operator names");

// Parser state; saved and reset around nested parses.
int cur_token;
// Set when the next token_read has to deliver cur_token again. The token's value stays in yylval
// meanwhile, as yylex is not called for it.
bool pushed_back;
// Zero while no construct is open; otherwise the token that an unmatched message names, with
// open_line as the line it began on.
int open_token;
int open_line;
io_redir *split_half;  // the 2>&n half of an &> redirection, returned next

// Recursion is bounded by the stack actually used, so that deep nesting gives a syntax
// error instead of a crash, whatever the frame sizes of the build.
std::uintptr_t stack_top;
// Bytes of stack that a parse may use below stack_top; worked out on first use and then kept.
std::size_t stack_budget;

// Growing array of words in the current area: 16 entries, doubled when full.
struct word_vec {
    char **v = nullptr;
    size_t n = 0;
    size_t cap = 0;
};

}  // namespace

// ---- the lexer's side ----

static char *lex_word()
{
    return yylval.word;
}
static io_redir *lex_redir()
{
    return yylval.redir;
}
static int src_line()
{
    return source_line();
}

// A newline read from an alias body that is still in use was part of the alias value.
static bool alias_body_active()
{
    return source && source->kind == SRC_ALIAS && !(source->flags & SF_ALIAS_END);
}

static void heredoc_enqueue(io_redir *r)
{
    if (heredoc_queue.count == NHEREDOCS)
        lex_error("too many %ss", "<<");
    heredoc_queue.items[heredoc_queue.count++] = r;
}

// ---- tokens ----

static int token_read(int flags)
{
    // A pushed-back token is returned as it was first read, and flags count only when yylex runs.
    // So the first reader of a token decides whether it can be a reserved word or an alias; later
    // reads with other flags just hand it on.
    if (pushed_back) {
        pushed_back = false;
        return cur_token;
    }
    cur_token = yylex(flags);
    return cur_token;
}

static void token_push_back()
{
    pushed_back = true;
}

const char *token_name(int token)
{
    // Words, redirections and most single characters have no row and give null, which sends
    // syntax_error on to its other ways of naming a token.
    for (const token_rec &r : token_tab)
        if (r.token == token)
            return r.text;
    return nullptr;
}

int reserved_word(const char *name)
{
    // Operator rows are passed over, so "&&" or "newline" gives 0, the answer for a name that is
    // not reserved.
    for (const token_rec &r : token_tab)
        if (r.reserved && strcmp(r.text, name) == 0)
            return r.token;
    return 0;
}

// Built at compile time from the reserved rows of token_tab, so the name table and the messages
// share one spelling. The size of 20 must grow with a new reserved word, or the extra row falls
// outside the array and the initializer no longer compiles.
static constexpr auto keyword_rows = [] {
    std::array<fixed_row, 20> rows{};
    std::size_t n = 0;
    for (const token_rec &r : token_tab)
        if (r.reserved) {
            rows[n].name = r.text;
            rows[n].flags = VF_DEFINED | VF_ISSET;
            rows[n].type = 6;
            rows[n++].val.i = r.token;
        }
    return rows;
}();

static constinit fixed_layout<keyword_rows, 6> keyword_layout;
constinit name_table keywords = keyword_layout.table();

void parser_state_save(parser_state *ps)
{
    ps->token = cur_token;
    ps->pushed_back = pushed_back;
    ps->open_token = open_token;
    ps->open_line = open_line;
    // The nested parse must neither take the outer parse's pushed-back token nor report its open
    // construct as unmatched. cur_token needs no clearing, as the next read overwrites it.
    pushed_back = false;
    open_token = 0;
    open_line = 0;
}

void parser_state_restore(const parser_state *ps)
{
    cur_token = ps->token;
    pushed_back = ps->pushed_back;
    open_token = ps->open_token;
    open_line = ps->open_line;
}

// ---- errors ----

void syntax_error(const char *what)
{
    pushed_back = false;
    int t = cur_token;
    if (!what)
        what = "unexpected";
    if (t == 0) {
        if (!open_token)
            lex_error("%s: unexpected EOF", "syntax error");
        // The message names the real source: alias and re-read levels are dropped first.
        input_source *s = source;
        while (s && (s->kind == SRC_ALIAS || s->kind == SRC_REREAD))
            s = s->next;
        if (s)
            s->error_line = open_line;
        what = "unmatched";
        t = open_token;
    }
    char buf[16];
    const char *text;
    if (t == TOK_WORD) {
        text = word_text(lex_word(), true);
    } else if (t == TOK_REDIR) {
        // a redirection names itself by its first seven characters
        shf_snprintf(buf, 8, "%s", format_tree(nullptr, 0, "%R", lex_redir()));
        text = buf;
    } else if ((text = token_name(t)) != nullptr) {
    } else if (t >= 1 && t <= 255) {
        // A single-character token is its own code, so ')' names itself.
        buf[0] = static_cast<char>(t);
        buf[1] = '\0';
        text = buf;
    } else {
        shf_snprintf(buf, sizeof buf, "?%d", t);
        text = buf;
    }
    // Callers have no code to carry on after a syntax error, so they depend on lex_error not
    // coming back.
    lex_error("%s: %s '%s'", "syntax error", what, text);
}

// Compares addresses of stack frames: the stack grows downwards, so the depth is stack_top minus
// here. While stack_top is 0 no parse has set a base, and nothing is checked.
static void check_depth()
{
    std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (stack_top && stack_top > here && stack_top - here > stack_budget)
        syntax_error("too deeply nested");
}

// The stack is measured from the shallowest point a parse has started at.
static void init_stack_limit()
{
    std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here > stack_top)
        stack_top = here;
    if (!stack_budget)
        stack_budget = stack_share(STACK_EIGHTHS_PARSE);
}

// ---- small helpers ----

static void vec_add(word_vec *wv, char *w)
{
    // The extra place is for the NULL that follows the last word after every add. With cap 16 the
    // 15th word still fits, and the 16th makes the array grow to 32.
    if (wv->n + 1 >= wv->cap) {
        size_t cap = wv->cap ? wv->cap * 2 : 16;
        wv->v = static_cast<char **>(area_alloc_array(wv->v, cap, sizeof(char *), &e->area));
        wv->cap = cap;
    }
    wv->v[wv->n++] = w;
    wv->v[wv->n] = nullptr;
}

// The NULL-terminated array; an empty one exists too.
static char **vec_done(word_vec *wv)
{
    if (!wv->v) {
        wv->v = static_cast<char **>(area_alloc(sizeof(char *), &e->area));
        wv->v[0] = nullptr;
    }
    return wv->v;
}

// A word of unquoted literal characters.
static char *lit_word(const char *text)
{
    size_t n = strlen(text);
    // Each character takes a tag byte and itself, and WD_END closes the word: "ab" becomes WD_LIT
    // a WD_LIT b WD_END, 5 bytes.
    char *w = static_cast<char *>(area_alloc(2 * n + 1, &e->area));
    for (size_t i = 0; i < n; i++) {
        w[2 * i] = WD_LIT;
        w[2 * i + 1] = text[i];
    }
    w[2 * n] = WD_END;
    return w;
}

// \builtin with its first letter quoted, so that no alias can take it.
static char *builtin_word()
{
    char *w = lit_word("builtin");
    w[0] = WD_QLIT;
    return w;
}

// The text of a word made only of unquoted literal characters, if it has at most max of them.
static bool word_literal(const char *w, char *buf, size_t max)
{
    return plain_text(w, 0, buf, max) >= 0;
}

// Only unquoted characters, however many: the lexer's plain-text copy of a word stops at 64
// characters, and a long unquoted delimiter must not make its body literal.
static bool all_unquoted(const char *w)
{
    return plain_text(w, 0, nullptr, SIZE_MAX) >= 0;
}

static bool valid_varname(const char *w)
{
    // The name has to reach up to WD_END, so a word that only starts like a name is refused.
    const char *p = name_shape_end(w, true);
    return p && *p == WD_END;
}

// ---- redirections ----

struct redir_coll {
    io_redir **v = nullptr;
    int n = 0;
};

static void redir_add(redir_coll *rc, io_redir *r)
{
    if (rc->n == NREDIRS)
        lex_error("too many %ss", "redirection");
    // The array is allocated once at its full size, with one more place for the closing NULL.
    // Without redirections the pointer stays null.
    if (!rc->v)
        rc->v = static_cast<io_redir **>(
            area_alloc_array(nullptr, NREDIRS + 1, sizeof(io_redir *), &e->area));
    rc->v[rc->n++] = r;
    rc->v[rc->n] = nullptr;
}

// Reads one redirection into rc; false (token pushed back) when the next token is none.
static bool read_redir(int flags, redir_coll *rc)
{
    // The second half of &> is served before any new token is read, so that it lands right behind
    // its first half in the list.
    if (split_half) {
        io_redir *r = split_half;
        split_half = nullptr;
        redir_add(rc, r);
        return true;
    }
    if (token_read(flags) != TOK_REDIR) {
        token_push_back();
        return false;
    }
    io_redir *r = lex_redir();
    // Both kinds use the delimiter field: a here-string keeps its text there, a here-document the
    // word that ends its body. Both then go into the heredoc queue.
    if ((r->flags & IO_KIND_MASK) == IO_HEREDOC) {
        if (r->flags & IO_HERESTRING) {
            if (token_read(0) != TOK_WORD)
                syntax_error(nullptr);
            r->delimiter = lex_word();
        } else {
            int c = token_read(LX_HEREDELIM);
            if (c == '\n') {
                // A newline right after the operator means that no delimiter was given.
                // IO_NO_DELIM records this, and << stands in as the word.
                r->delimiter = lit_word("<<");
                r->flags |= IO_EXPAND_BODY | IO_NO_DELIM;
            } else if (c == TOK_WORD) {
                r->delimiter = lex_word();
                // One quoted character anywhere in the delimiter leaves IO_EXPAND_BODY off: <<EOF
                // expands its body, <<'EOF' does not.
                if (all_unquoted(r->delimiter))
                    r->flags |= IO_EXPAND_BODY;
            } else {
                syntax_error(nullptr);
            }
        }
        heredoc_enqueue(r);
    } else {
        if (token_read(0) != TOK_WORD)
            syntax_error(nullptr);
        r->target = lex_word();
    }
    // &>file becomes two entries, as if written >file 2>&1: r itself, and a second one that makes
    // fd 2 a copy of r->fd. The order matters, since the copy has to be made after the file is
    // open.
    if (r->flags & IO_BOTH_OUT) {
        r->flags &= static_cast<std::uint16_t>(~IO_BOTH_OUT);
        io_redir *d = area_new<io_redir>(&e->area);
        memset(d, 0, sizeof *d);
        d->flags = IO_DUPFD;
        d->fd = 2;
        char digit[2] = { static_cast<char>('0' + r->fd % 10), '\0' };
        d->target = lit_word(digit);
        split_half = d;
    }
    redir_add(rc, r);
    return true;
}

static void read_trailing(tnode *t, int flags, redir_coll *rc)
{
    // The loop also picks up split_half, because read_redir returns true once for each half.
    while (read_redir(flags, rc)) {
    }
    t->redirs = rc->v;
}

// ---- grammar ----

// The innermost open construct, for the "unmatched" message. It is set and put back on the
// normal path only: after an error the next parse starts afresh, and a nested parse puts back
// the state of the parse around it itself. (No guard objects: every level of nesting pays for
// their stack slots.)
namespace
{
struct open_construct {
    int token, line;
};
}  // namespace

// The caller keeps the returned value in a local and gives it to open_end once the closing token
// has been read.
static open_construct open_begin(int token, int line)
{
    open_construct saved{ open_token, open_line };
    open_token = token;
    open_line = line;
    return saved;
}

static void open_end(open_construct saved)
{
    open_token = saved.token;
    open_line = saved.line;
}

static tnode *parse_list(int F, bool multi);
static tnode *parse_pipeline(int C, int F);
static tnode *parse_command(int C, int F);

tnode *new_tnode(int kind)
{
    tnode *t = area_new<tnode>(&e->area);
    memset(t, 0, sizeof *t);
    t->kind = static_cast<std::uint16_t>(kind);
    return t;
}

tnode *new_tnode(int kind, tnode *left, tnode *right)
{
    tnode *t = new_tnode(kind);
    t->left = left;
    t->right = right;
    return t;
}

// The construct is noted before the list is read, so that input ending inside it is reported as
// unmatched. parse_list pushes back the token that ended it, and the read that follows compares
// that token with close.
[[gnu::noinline]] static tnode *parse_nested(int kind, int open, int close, int F)
{
    open_construct saved = open_begin(open, src_line());
    tnode *t = new_tnode(kind);
    t->left = parse_list(F, true);
    if (token_read(F | LX_KEYWORD) != close)
        syntax_error(nullptr);
    open_end(saved);
    return t;
}

[[gnu::noinline]] static tnode *parse_subshell(int F)
{
    // funsub_close is ')' for the body only. When an error skips the restoring line, compile
    // clears the value for the next parse.
    int saved = funsub_close;
    funsub_close = ')';
    tnode *t = parse_nested(TSUBSHELL, '(', ')', F);
    funsub_close = saved;
    return t;
}

[[gnu::noinline]] static tnode *parse_do_group(int F)
{
    int c = token_read(F | LX_CONTIN | LX_KEYWORD);
    // The body is closed by the partner of its opener: do by done, { by }. The -1 stands for
    // neither opener. An empty body is accepted and returned as null.
    int close = c == TOK_DO ? TOK_DONE : c == '{' ? '}' : -1;
    if (close < 0)
        syntax_error(nullptr);
    tnode *list = parse_list(F, true);
    if (token_read(F | LX_KEYWORD) != close)
        syntax_error(nullptr);
    return list;
}

// then-list, then any elif/else parts; the elif chain is built in a loop.
[[gnu::noinline]] static tnode *parse_then_part(int F)
{
    // slot is the place where the next TIFBODY goes. For "if a; then b; elif c; then d; else e;
    // fi" the result is TIFBODY(b, TELIF(c, TIFBODY(d, e))). Looping keeps a long elif chain from
    // using up the stack.
    tnode *first = nullptr;
    tnode **slot = &first;
    for (;;) {
        if (token_read(F | LX_KEYWORD) != TOK_THEN)
            syntax_error(nullptr);
        tnode *body = new_tnode(TIFBODY);
        *slot = body;
        if (!(body->left = parse_list(F, true)))
            syntax_error(nullptr);
        int c = token_read(F | LX_KEYWORD | LX_VARASN);
        if (c == TOK_ELSE) {
            if (!(body->right = parse_list(F, true)))
                syntax_error(nullptr);
        } else if (c == TOK_ELIF) {
            tnode *elif = new_tnode(TELIF);
            body->right = elif;
            elif->left = parse_list(F, true);
            slot = &elif->right;
            continue;
        } else {
            // Neither else nor elif: the token is left for parse_if, which insists on fi.
            token_push_back();
        }
        return first;
    }
}

// Items form a chain through right, each with its patterns in assigns and its commands in left.
// The list is closed by esac after in, or by } after {.
[[gnu::noinline]] static tnode *parse_case(int F, int line)
{
    if (token_read(0) != TOK_WORD)
        syntax_error(nullptr);
    tnode *t = new_tnode(TCASESTMT);
    t->text = lex_word();
    open_construct saved = open_begin(TOK_CASE, line);
    int c = token_read(F | LX_CONTIN | LX_KEYWORD);
    int close = c == TOK_IN ? TOK_ESAC : c == '{' ? '}' : -1;
    if (close < 0)
        syntax_error(nullptr);
    tnode **slot = &t->left;
    for (;;) {
        // Looking for the closing word first allows a case without items and a separator after the
        // last item. Another token is pushed back and seen again, either as the optional ( or as
        // the first pattern.
        if (token_read(LX_CONTIN | LX_KEYWORD | LX_ESACONLY) == close)
            break;
        token_push_back();
        tnode *item = new_tnode(TCASEITEM);
        if (token_read(LX_CONTIN | LX_KEYWORD) != '(')
            token_push_back();
        word_vec pats;
        do {
            // The closing word of the other style is an ordinary pattern: in "case x { esac) a;;
            // }" the esac turns into a literal word.
            c = token_read(0);
            if (c == TOK_WORD)
                vec_add(&pats, lex_word());
            else if ((c == TOK_ESAC || c == '}') && c != close)
                vec_add(&pats, lit_word(token_name(c)));
            else
                syntax_error(nullptr);
        } while (token_read(0) == '|');
        token_push_back();
        if (token_read(0) != ')')
            syntax_error(nullptr);
        item->assigns = vec_done(&pats);
        item->left = parse_list(F, true);
        // aux records how the item ends, shifted up by 8 bits: ';' for ;;, '|' for ;| and '&' for
        // ;&. An item that runs straight into the closing word counts as ended by ;;.
        item->aux = ';' << 8;
        c = token_read(F | LX_CONTIN | LX_KEYWORD);
        if (c == close)
            token_push_back();
        else if (c == TOK_BREAK_TEST)
            item->aux = '|' << 8;
        else if (c == TOK_FALLTHRU)
            item->aux = '&' << 8;
        else if (c != TOK_BREAK)
            syntax_error(nullptr);
        *slot = item;
        slot = &item->right;
    }
    open_end(saved);
    return t;
}

[[gnu::noinline]] static tnode *parse_for(int kind, int F, int line)
{
    const char *what = kind == TFORLOOP ? "for" : "select";
    if (token_read(LX_VARASN) != TOK_WORD || !valid_varname(lex_word()))
        lex_error("%s: bad identifier", what);
    tnode *t = new_tnode(kind);
    t->text = word_text(lex_word(), false);
    open_construct saved = open_begin(kind == TFORLOOP ? TOK_FOR : TOK_SELECT, line);
    int c = token_read(F | LX_CONTIN | LX_KEYWORD);
    // "for x in; do" gives an empty array, while "for x; do" leaves assigns null, so the tree
    // keeps the two forms apart.
    if (c == TOK_IN) {
        word_vec words;
        while ((c = token_read(0)) == TOK_WORD)
            vec_add(&words, lex_word());
        if (c != ';' && c != '\n')
            syntax_error(nullptr);
        t->assigns = vec_done(&words);
    } else if (c != ';') {
        // Neither in nor a semicolon, as in "for x do": the token already belongs to the loop
        // body.
        token_push_back();
    }
    t->left = parse_do_group(F);
    open_end(saved);
    return t;
}

// A group with redirections does not count as empty, since opening its files is an effect of its
// own.
static bool empty_body(const tnode *b)
{
    return !b || (b->kind == TGROUP && !b->left && !b->redirs);
}

[[gnu::noinline]] static tnode *parse_funcdef(const char *word, int F, bool keyword)
{
    char *name = word_text(word, false);
    if (strpbrk(name, "\t\n \"'`\\#$&()*;<=>?[]{|}~"))
        lex_error("%s: invalid %s name", name, "function");
    int line = src_line();
    // "function f {" keeps keyword true and sets aux to 1, while "function f() {" becomes the same
    // as "f() {" with aux 0. After the function word a { is required; it is pushed back so that
    // parse_command reads it as the start of the body.
    if (keyword) {
        int c = token_read(F | LX_CONTIN | LX_KEYWORD);
        if (c == '(') {
            if (token_read(0) != ')')
                syntax_error(nullptr);
            keyword = false;
            c = token_read(F | LX_CONTIN | LX_KEYWORD);
        }
        if (c != '{')
            syntax_error(nullptr);
        token_push_back();
    }
    tnode *t = new_tnode(TFUNCDEF);
    t->text = name;
    t->aux = keyword ? 1 : 0;
    t->line_no = line;
    t->left = parse_command(LX_CONTIN, F);
    if (empty_body(t->left)) {
        // An empty body, as in "f() { }", is replaced by a simple command of the one quoted word
        // ":", so that left always holds a command.
        tnode *b = new_tnode(TSIMPLE);
        word_vec none, colon;
        char *w = lit_word(":");
        w[0] = WD_QLIT;
        vec_add(&colon, w);
        b->words = vec_done(&colon);
        b->assigns = vec_done(&none);
        b->line_no = 1;
        t->left = b;
    }
    return t;
}

static unsigned builtin_flags(const char *name)
{
    // An empty name, or a builtin table that is not set up yet, gives no flags; a table entry
    // without VF_DEFINED counts as missing too.
    if (!*name || !builtins.slots)
        return 0;
    tentry *tp = table_find(&builtins, name);
    return tp && (tp->flags & VF_DEFINED) ? tp->flags : 0;
}

// Collects words, assignments and redirections until a token that is none of these. parse_command
// has already read the first token, which is pushed back so that the loop treats it like the
// others. A '(' on the way may turn the command into an array assignment, a function definition or
// a subshell.
[[gnu::noinline]] static tnode *parse_simple(int F)
{
    tnode *t = new_tnode(TSIMPLE);
    t->line_no = src_line();
    word_vec words, assigns;
    redir_coll rc;
    bool check_builtin = true;
    bool array_set = false;
    token_push_back();
    for (;;) {
        // Until a command word is found, tokens are read with F and so with its alias flag; later
        // ones are arguments. Arguments are read as possible assignments only after a declaration
        // utility, which aux records.
        int flags =
            words.n == 0 ? F | LX_VARASN : LX_ARGWORD | (t->aux == TAUX_DECL_UTIL ? LX_VARASN : 0);
        int c = token_read(flags);
        if (c == TOK_WORD) {
            // Words after name=(...) would silently become elements of the array (the
            // assignment is a set -A command by now), and an assignment after it would not
            // assign: neither may follow.
            if (array_set)
                syntax_error(nullptr);
            char *w = lex_word();
            // With FKEYWORD on, assignments behind the command word are collected as well and do
            // not become arguments.
            if (is_assignment(w, ASG_SUBSCRIPT) && (words.n == 0 || opts[FKEYWORD])) {
                vec_add(&assigns, w);
                check_builtin = true;
                continue;
            }
            // Looks up the command word, and then the word after it for as long as the builtin
            // found has BF_MODIFIER. The first word without that flag ends the search, so ordinary
            // arguments are not looked up.
            if (check_builtin) {
                unsigned bf = builtin_flags(ident_buf);
                if (bf & BF_DECL_UTIL)
                    t->aux = TAUX_DECL_UTIL;
                check_builtin = (bf & BF_MODIFIER) != 0;
            }
            vec_add(&words, w);
        } else if (c == TOK_REDIR) {
            // read_redir wants to read the operator token itself, hence the push-back. This loop
            // reads tokens on its own, so the second half of an &> has to be fetched at once.
            token_push_back();
            read_redir(flags, &rc);
            if (split_half)
                read_redir(flags, &rc);
        } else if (c == '(') {
            if (words.n == 0 && assigns.n == 1) {
                // name=(...) sets an array: \builtin set -A name -- words
                char *a = assigns.v[0];
                size_t len = wdsize(a);
                // The word must end in an unquoted '='. For "a=(" it is WD_LIT a WD_LIT = WD_END
                // with len 5, so a[2] is the tag and a[3] the '='. Writing WD_END over a[2] leaves
                // "a"; in the same way "a+=(" leaves "a+".
                if (len < 3 || a[len - 3] != WD_LIT || a[len - 2] != '=')
                    syntax_error(nullptr);
                a[len - 3] = WD_END;  // name= or name+= loses its '='

                assigns.n = 0;
                assigns.v[0] = nullptr;
                vec_add(&words, builtin_word());
                vec_add(&words, lit_word("set"));
                vec_add(&words, lit_word("-A"));
                vec_add(&words, a);
                vec_add(&words, lit_word("--"));
                while ((c = token_read(LX_CONTIN)) == TOK_WORD)
                    vec_add(&words, lex_word());
                if (c != ')')
                    syntax_error(nullptr);
                check_builtin = false;
                array_set = true;
            } else if (words.n == 1 && assigns.n == 0 && rc.n == 0) {
                if (token_read(0) != ')')
                    syntax_error(nullptr);
                return parse_funcdef(words.v[0], F, false);
            } else if (words.n == 0 && assigns.n == 0) {
                // Reached when redirections stand before the parenthesis, as in ">out (cmd)". rc
                // already holds them, and the trailing ones join the same list.
                tnode *sub = parse_subshell(F);
                read_trailing(sub, F | LX_KEYWORD, &rc);
                return sub;
            } else {
                syntax_error(nullptr);
            }
        } else {
            token_push_back();
            break;
        }
    }
    t->words = vec_done(&words);
    t->assigns = vec_done(&assigns);
    t->redirs = rc.v;
    return t;
}

// ---- [[ ... ]] ----

namespace
{
constexpr const char *cond_unary_ops[] = { "-a", "-b", "-c", "-d", "-e", "-f", "-G", "-g", "-H",
                                           "-h", "-k", "-L", "-n", "-O", "-o", "-p", "-r", "-S",
                                           "-s", "-t", "-u", "-v", "-w", "-x", "-z" };
constexpr const char *cond_binary_ops[] = { "=",   "==",  "!=",  "=~",  "<",   ">",   "-eq", "-ne",
                                            "-gt", "-ge", "-lt", "-le", "-ef", "-nt", "-ot" };

enum cond_class { C_OR, C_AND, C_NOT, C_OPEN, C_CLOSE, C_UNARY, C_BINARY, C_END };
}  // namespace

static bool in_table(const char *text, const char *const *tab, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (strcmp(tab[i], text) == 0)
            return true;
    return false;
}

// If the next token is of the class, takes it (storing what the tree keeps) and returns true.
static bool cond_match(word_vec *wv, int cls)
{
    // The caller tries one class after another on the same token, which is pushed back after each
    // miss. The flags chosen here therefore count only for the first class tried.
    int c = token_read(LX_VARASN | (cls == C_BINARY ? 0 : LX_CONTIN));
    char text[8];
    // Only unquoted words of at most 7 characters can be operators, so a quoted "-f" is left to be
    // an operand.
    bool lit = c == TOK_WORD && word_literal(lex_word(), text, 7);
    switch (cls) {
        case C_OR:
            if (c == TOK_ORIF) {
                vec_add(wv, lit_word("||"));
                return true;
            }
            break;
        case C_AND:
            if (c == TOK_ANDIF) {
                vec_add(wv, lit_word("&&"));
                return true;
            }
            break;
        case C_NOT:
            if (c == TOK_BANG || (lit && strcmp(text, "!") == 0)) {
                vec_add(wv, lit_word("!"));
                return true;
            }
            break;
        case C_OPEN:
        case C_CLOSE:
            if (c == (cls == C_OPEN ? '(' : ')')) {
                vec_add(wv, lit_word(cls == C_OPEN ? "(" : ")"));
                return true;
            }
            break;
        case C_UNARY:
            if (lit && in_table(text, cond_unary_ops, std::size(cond_unary_ops))) {
                vec_add(wv, lex_word());
                return true;
            }
            break;
        case C_BINARY:
            if (c == TOK_REDIR) {
                // The lexer delivers < and > as redirections. Here they are comparisons, so they
                // are stored as words; other kinds of redirection are refused.
                unsigned kind = lex_redir()->flags & IO_KIND_MASK;
                if (kind == IO_IN || kind == IO_OUT) {
                    vec_add(wv, lit_word(kind == IO_IN ? "<" : ">"));
                    return true;
                }
            }
            if (lit && in_table(text, cond_binary_ops, std::size(cond_binary_ops))) {
                vec_add(wv, lex_word());
                return true;
            }
            break;
        case C_END:
            // The closing ]] is consumed but not stored, so the word list holds the expression
            // alone.
            if (lit && strcmp(text, "]]") == 0)
                return true;
            break;
        default:
            break;
    }
    token_push_back();
    return false;
}

static bool cond_operand(word_vec *wv, int cf = LX_VARASN)
{
    int c = token_read(cf | LX_CONTIN);
    if (c == TOK_WORD && !plain_text_is(lex_word(), "]]")) {
        vec_add(wv, lex_word());
        return true;
    }
    token_push_back();
    return false;
}

static void cond_or(word_vec *wv);

// Reads one operand of && or ||: any number of !, then a parenthesised expression, a unary test,
// or a word with an optional binary operator. No tree is built; the checked expression ends up in
// wv as a flat list of words.
static void cond_primary(word_vec *wv)
{
    // Parentheses recurse through cond_or without passing parse_command, so the stack is checked
    // here as well.
    check_depth();
    while (cond_match(wv, C_NOT)) {
    }
    if (cond_match(wv, C_OPEN)) {
        cond_or(wv);
        if (!cond_match(wv, C_CLOSE))
            syntax_error("missing )");
        return;
    }
    // A unary operator is recognised before a plain word, so [[ -n ]] fails with "missing
    // argument" and does not test the text -n.
    if (cond_match(wv, C_UNARY)) {
        if (!cond_operand(wv))
            syntax_error("missing argument");
        return;
    }
    if (!cond_operand(wv))
        syntax_error("expression expected");
    if (cond_match(wv, C_BINARY)) {
        // cond_match has just stored the operator as the last word, so it is read back from there.
        // The operand after =~ is read with LX_REGEX in place of LX_VARASN.
        bool regex = plain_text_is(wv->v[wv->n - 1], "=~");
        if (!cond_operand(wv, regex ? LX_REGEX : LX_VARASN))
            syntax_error("missing second argument");
    }
}

static void cond_and(word_vec *wv)
{
    do
        cond_primary(wv);
    while (cond_match(wv, C_AND));
}

// || binds less tightly than &&: "a || b && c" is taken as a, then the pair b && c.
static void cond_or(word_vec *wv)
{
    do
        cond_and(wv);
    while (cond_match(wv, C_OR));
}

[[gnu::noinline]] static tnode *parse_cond()
{
    tnode *t = new_tnode(TCOND);
    word_vec words, none;
    cond_or(&words);
    if (!cond_match(&words, C_END))
        syntax_error("unexpected operator/operand");
    t->words = vec_done(&words);
    t->assigns = vec_done(&none);
    return t;
}

// ---- commands ----

// Every level of nesting passes through parse_command, so it stays a small dispatcher; the
// constructs are parsed in functions of their own, each on the stack only while it is open.
[[gnu::noinline]] static tnode *parse_if(int F, int line)
{
    open_construct saved = open_begin(TOK_IF, line);
    tnode *t = new_tnode(TIFSTMT);
    t->left = parse_list(F, true);
    t->right = parse_then_part(F);
    if (token_read(F | LX_KEYWORD) != TOK_FI)
        syntax_error(nullptr);
    open_end(saved);
    return t;
}

[[gnu::noinline]] static tnode *parse_loop(int c, int F, int line)
{
    open_construct saved = open_begin(c, line);
    tnode *t = new_tnode(c == TOK_WHILE ? TWHILELOOP : TUNTILLOOP);
    t->left = parse_list(F, true);
    t->right = parse_do_group(F);
    open_end(saved);
    return t;
}

[[gnu::noinline]] static tnode *parse_time(int F)
{
    // A bare time without a pipeline is allowed and gives a TTIMED node whose left is null.
    tnode *p = parse_pipeline(0, F);
    if (p && p->kind == TSIMPLE) {
        p->text = static_cast<char *>(area_alloc(2, &e->area));
        p->text[0] = p->text[1] = '\0';
    }
    return new_tnode(TTIMED, p, nullptr);
}

// ((expression)) runs as { \builtin let expression; }; the lexer hands back '(' when the
// text turned out to be a subshell in a subshell.
[[gnu::noinline]] static tnode *parse_dparen(int F, int line)
{
    int c = token_read(LX_LETEXPR);
    if (c == '(')
        return parse_subshell(F);
    if (c != TOK_WORD)
        syntax_error(nullptr);
    tnode *s = new_tnode(TSIMPLE);
    s->line_no = line;
    word_vec words, none;
    vec_add(&words, builtin_word());
    vec_add(&words, lit_word("let"));
    vec_add(&words, lex_word());
    s->words = vec_done(&words);
    s->assigns = vec_done(&none);
    return new_tnode(TGROUP, s, nullptr);
}

[[gnu::noinline]] static tnode *parse_function_keyword(int F)
{
    if (token_read(0) != TOK_WORD)
        syntax_error(nullptr);
    return parse_funcdef(lex_word(), F, true);
}

[[gnu::noinline]] static tnode *parse_not(int F)
{
    // The whole pipeline is negated: "! a | b" gives a TNOT over both commands.
    tnode *p = parse_pipeline(0, F);
    if (!p)
        syntax_error(nullptr);
    return new_tnode(TNOT, nullptr, p);
}

[[gnu::noinline]] static tnode *with_trailing(tnode *t, int flags)
{
    redir_coll rc;
    read_trailing(t, flags, &rc);
    return t;
}

// Reads one command, or returns null with the token pushed back when none starts here; the caller
// decides whether that is an error. C is LX_CONTIN where a command has to follow, as after |, &&
// or the head of a function.
static tnode *parse_command(int C, int F)
{
    check_depth();
    int c = token_read(C | F | LX_KEYWORD | LX_VARASN);
    int line = src_line();
    tnode *t;
    switch (c) {
        case '(':
            t = parse_subshell(F);
            break;
        case '{':
            t = parse_nested(TGROUP, '{', '}', F);
            break;
        case TOK_WORD:
        case TOK_REDIR:
            // A simple command has read its own redirections; a subshell that it turned into
            // has read its trailing ones.
            t = parse_simple(F);
            if (t->kind != TFUNCDEF)
                return t;
            break;
        case TOK_IF:
            t = parse_if(F, line);
            break;
        case TOK_CASE:
            t = parse_case(F, line);
            break;
        case TOK_FOR:
            t = parse_for(TFORLOOP, F, line);
            break;
        case TOK_SELECT:
            t = parse_for(TSELECTLOOP, F, line);
            break;
        case TOK_WHILE:
        case TOK_UNTIL:
            t = parse_loop(c, F, line);
            break;
        case TOK_FUNCTION:
            t = parse_function_keyword(F);
            break;
        case TOK_TIME:
            // time and ! wrap a pipeline whose commands have already read their own redirections,
            // so they return without looking for more.
            return parse_time(F);
        case TOK_DPAREN:
            t = parse_dparen(F, line);
            break;
        case TOK_BANG:
            return parse_not(F);
        case TOK_DBRACKET:
            t = parse_cond();
            break;
        default:
            token_push_back();
            return nullptr;
    }
    // LX_KEYWORD stays on behind a compound command because the next token may be a closing word:
    // in "{ { a; } }" the second } follows directly and has to be seen as one.
    return with_trailing(t, F | LX_KEYWORD);
}

static tnode *parse_pipeline(int C, int F)
{
    tnode *head = parse_command(C, F);
    if (!head)
        return nullptr;
    tnode *tail = nullptr;  // the last TPIPELINE of the chain
    while (token_read(0) == '|') {
        tnode *next = parse_command(LX_CONTIN, F);
        if (!next)
            syntax_error(nullptr);
        // The chain leans to the right: "a | b | c" first gives TPIPELINE(a, b), then b is
        // replaced by TPIPELINE(b, c). tail saves walking down the chain for each new command.
        if (!tail)
            head = tail = new_tnode(TPIPELINE, head, next);
        else
            tail = tail->right = new_tnode(TPIPELINE, tail->right, next);
    }
    token_push_back();
    return head;
}

static tnode *parse_andor(int F)
{
    tnode *t = parse_pipeline(0, F);
    if (!t)
        return nullptr;
    for (;;) {
        int c = token_read(0);
        if (c != TOK_ANDIF && c != TOK_ORIF) {
            token_push_back();
            return t;
        }
        tnode *p = parse_pipeline(LX_CONTIN, F);
        if (!p)
            syntax_error(nullptr);
        // && and || have equal rank and group to the left: "a && b || c" becomes TORIF(TANDIF(a,
        // b), c).
        t = new_tnode(c == TOK_ANDIF ? TANDIF : TORIF, t, p);
    }
}

// multi tells whether a newline separates commands or ends the list. The token that ends the list
// is pushed back for the caller to check. Null means that no command was found, which some callers
// accept and others refuse.
static tnode *parse_list(int F, bool multi)
{
    tnode *head = nullptr;
    tnode *tail = nullptr;  // the last TSEQ of the chain
    for (;;) {
        tnode *t = parse_andor(F);
        int c = token_read(0);
        bool sep = false;
        // Blank lines are skipped. A newline out of an alias body separates commands even when
        // multi is false, so an alias value of several lines stays one list.
        if (c == '\n' && (multi || alias_body_active())) {
            if (!t)
                continue;
            sep = true;
        } else if (!t) {
            token_push_back();
            return head;
        } else if (c == '&') {
            // The & covers the whole and-or list before it: "a && b &" puts both commands in the
            // background.
            t = new_tnode(TBACKGROUND, t, nullptr);
            sep = true;
        } else if (c == TOK_COPROC) {
            t = new_tnode(TCOPROCESS, t, nullptr);
            sep = true;
        } else if (c == ';') {
            sep = true;
        }
        // "a; b; c" becomes TSEQ(a, TSEQ(b, c)), while a single command is returned without a TSEQ
        // around it.
        if (!head)
            head = t;
        else if (!tail)
            head = tail = new_tnode(TSEQ, head, t);
        else
            tail = tail->right = new_tnode(TSEQ, tail->right, t);
        if (!sep) {
            token_push_back();
            return head;
        }
    }
}

// ---- entry points ----

tnode *compile(input_source *s, bool use_aliases)
{
    init_stack_limit();
    if (s)
        source = s;
    // An error leaves these as they were at that moment, so each parse starts by clearing them. A
    // null s means going on with the current source.
    heredoc_queue.count = 0;
    funsub_close = 0;
    open_token = 0;
    open_line = 0;
    pushed_back = false;
    split_half = nullptr;
    // A string source is parsed to its end as one tree; another source gives the commands up to
    // the next separating newline per call.
    tnode *t = parse_list(use_aliases ? LX_ALIAS : 0, source && source->kind == SRC_STRING);
    int c = token_read(0);
    // parse_list stops at whatever it cannot use, so a stray ) or fi arrives here and is reported.
    if (c != 0 && c != '\n')
        syntax_error(nullptr);
    // The childless TIFBODY marks the end of input, whereas an empty line gives null, so the two
    // can be told apart.
    if (!t && c == 0)
        return new_tnode(TIFBODY);
    return t;
}

// Parses the commands of a substitution and consumes the closing token. Unlike compile it clears
// none of the parser's state; inside another parse that is left to parser_state_save and
// parser_state_restore around the call. An empty list is returned as null.
tnode *parse_subst_list(int close)
{
    init_stack_limit();
    check_depth();
    tnode *t = parse_list(LX_ALIAS, true);
    if (token_read(LX_KEYWORD) != close)
        syntax_error(nullptr);
    return t;
}
