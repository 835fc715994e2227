// Command trees: printing back to source text, deep copy, freeing.
//
// The printed text of a tree is not only for people: the canonical text of $(...) is what
// gets parsed again and run, so every word must read back as the same word.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sh.h"

namespace
{

// This state is shared by all the printing functions below. A body queued by put_redirection deep
// inside a tree is written by whichever newline comes next, and dir_separator reads ends_command
// to learn what was printed before it. Code that writes through shf_putc or shf_puts directly has
// to clear ends_command itself, as print_word and put_redirection do at their end.
struct printer {
    int depth = 0;              // nesting of print_tree calls
    bool ends_command = false;  // last output was "& " or "|& "
    std::string heredocs;       // bodies waiting for the end of the line
};
printer pr;

// Bodies pending when printing is abandoned by an error belong to no output.
struct print_level {
    print_level() { pr.depth++; }
    ~print_level()
    {
        // On a normal exit the bodies must survive this destructor, because end_print runs after
        // it and writes them. uncaught_exceptions() tells that case from unwinding, and the depth
        // test leaves the clearing to the outermost level.
        if (--pr.depth == 0 && std::uncaught_exceptions())
            pr.heredocs.clear();
    }
    // A copy would lower the depth a second time for a single increment, and end_print relies on
    // the depth coming back to exactly 0.
    print_level(const print_level &) = delete;
    print_level &operator=(const print_level &) = delete;
};

}  // namespace

// Output into a string is kept on one line, apart from the breaks that here-documents force; other
// destinations get newlines and indentation.
static bool one_line(const shf *sh)
{
    return (sh->flags & SHF_STRING) != 0;
}

static void put(shf *sh, int c)
{
    shf_putc(c, sh);
    pr.ends_command = false;
}

// A null or empty string leaves ends_command as it was, since nothing has come between the "& "
// and what follows.
static void puts_(shf *sh, const char *s)
{
    if (s && *s) {
        shf_puts(s, sh);
        pr.ends_command = false;
    }
}

// Each queued body starts with its own newline and ends with the bare delimiter, so the caller
// must write a newline right afterwards; otherwise the next text would join the delimiter line and
// the here-document would not end there.
static void flush_heredocs(shf *sh)
{
    if (!pr.heredocs.empty()) {
        shf_write(pr.heredocs.data(), static_cast<ssize_t>(pr.heredocs.size()), sh);
        pr.heredocs.clear();
    }
}

// Bodies go out first, as they belong directly below the line being finished. The indent is in
// columns: 19 gives two tabs and three blanks.
static void newline_indent(shf *sh, int indent)
{
    flush_heredocs(sh);
    shf_putc('\n', sh);
    for (int i = indent; i >= 8; i -= 8)
        shf_putc('\t', sh);
    for (int i = indent % 8; i > 0; i--)
        shf_putc(' ', sh);
}

// Prints one word up to its WD_END, or, inside a parameter substitution, up to and including
// the code that closes it; returns the position behind the last code read.
static const char *print_word_part(shf *sh, const char *wp, int depth, bool reinput)
{
    for (;;) {
        int c = static_cast<unsigned char>(*wp++);
        switch (c) {
            case WD_END:
                // The position stays on WD_END itself, so that both callers, the WD_PARAM_OPEN
                // case and print_word, can tell the end of the word from a closing code by looking
                // at *wp.
                return wp - 1;
            case WD_LIT:
                shf_putc(*wp++, sh);
                break;
            case WD_QLIT: {
                int ch = static_cast<unsigned char>(*wp++);
                // Outside double quotes a backslash goes before each quoted character; inside them
                // just before the four for which it keeps a meaning there. A quoted * thus prints
                // as \* at depth 0 but as a plain * between double quotes.
                if (reinput && (depth == 0 || ch == '$' || ch == '\\' || ch == '`' || ch == '"'))
                    shf_putc('\\', sh);
                shf_putc(ch, sh);
                break;
            }
            case WD_DQ_OPEN:
                depth++;
                if (reinput)
                    shf_putc('"', sh);
                break;
            case WD_DQ_CLOSE:
                // The guard keeps a closing quote without an opener from driving the depth
                // negative, where the depth == 0 test above would fail for the rest of the word.
                if (depth > 0)
                    depth--;
                if (reinput)
                    shf_putc('"', sh);
                break;
            case WD_CMDSUB:
            case WD_BQ_CMDSUB:
                shf_puts("$(", sh);
                // Without the blank, a command text that starts with a subshell would read back as
                // arithmetic: (a);b has to become $( (a);b) and not $((a);b).
                if (*wp == '(')
                    shf_putc(' ', sh);
                shf_puts(wp, sh);
                // The command text is stored inside the word as a NUL-terminated string, so the
                // next code lies one byte behind its NUL. The other substitutions skip their text
                // in the same way.
                wp += strlen(wp) + 1;
                shf_putc(')', sh);
                break;
            case WD_ARITHSUB:
                shf_puts("$((", sh);
                shf_puts(wp, sh);
                wp += strlen(wp) + 1;
                shf_puts("))", sh);
                break;
            case WD_FUNCSUB:
            case WD_RAW_FUNCSUB:
                // The blank after the brace and the semicolon before the closing one are syntax:
                // the shell takes } as the end of the list only where a command could start.
                shf_puts("${ ", sh);
                shf_puts(wp, sh);
                wp += strlen(wp) + 1;
                shf_puts(";}", sh);
                break;
            case WD_VALUESUB:
                shf_puts("${|", sh);
                shf_puts(wp, sh);
                wp += strlen(wp) + 1;
                shf_puts(";}", sh);
                break;
            case WD_PARAM_OPEN:
                shf_putc('$', sh);
                // The byte after the code tells ${x} from $x. It is followed by a NUL-terminated
                // string and then by the codes of the nested part, up to the matching close.
                if (*wp++ == '{')
                    shf_putc('{', sh);
                shf_puts(wp, sh);
                wp += strlen(wp) + 1;
                // The nested part starts again at depth 0, so quoted characters in it get
                // backslashes even if the substitution stands in double quotes. The depth is
                // passed by value, so the outer quoting state is unchanged on return.
                wp = print_word_part(sh, wp, 0, reinput);
                // This also holds when the substitution was closed properly and is the last thing
                // in the word; returning is then what the loop would do next anyway.
                if (*wp == WD_END)
                    return wp;  // malformed: the word ended inside the substitution
                break;
            case WD_PARAM_CLOSE:
                if (*wp++ == '}')
                    shf_putc('}', sh);
                return wp;
            case WD_PARAM_DELIM:
                // A delimiter of } closes the part just as WD_PARAM_CLOSE does; another one is
                // printed as it stands and the part goes on behind it.
                if (*wp == '}') {
                    wp++;
                    shf_putc('}', sh);
                    return wp;
                }
                shf_putc(*wp++, sh);
                break;
            case WD_PAT_OPEN:
                // A plain group of a trim pattern is stored with a blank operator; the blank is
                // not part of the source and must not reappear in it.
                if (*wp != ' ')
                    shf_putc(*wp, sh);
                wp++;
                shf_putc('(', sh);
                break;
            case WD_PAT_ALT:
                shf_putc('|', sh);
                break;
            case WD_PAT_CLOSE:
                shf_putc(')', sh);
                break;
            default:
                break;  // unknown codes are skipped
        }
    }
}

// With reinput the text gets its quotes and backslashes back so it can be parsed again; without it
// the bare characters come out. A depth above 0 prints the word as if it already stood inside
// double quotes. A null word prints nothing and leaves ends_command alone.
void print_word(shf *sh, const char *word, int depth, bool reinput)
{
    if (!word)
        return;
    const char *wp = word;
    // Closing codes without an opener end a nested part early; carry on to WD_END.
    while (*(wp = print_word_part(sh, wp, depth, reinput)) != WD_END) {
    }
    pr.ends_command = false;
}

char *word_text(const char *word, bool reinput)
{
    shf sh;
    shf_sopen_area(nullptr, 64, &e->area, &sh);
    // The text goes into a separate string, so it says nothing about the end of the main output;
    // print_word would otherwise clear the flag and a later dir_separator could put a semicolon
    // behind "& ". The result lives in e->area.
    bool saved = pr.ends_command;
    print_word(&sh, word, 0, reinput);
    pr.ends_command = saved;
    return shf_sclose(&sh);
}

static void put_redirection(shf *sh, const io_redir *r)
{
    unsigned kind = r->flags & IO_KIND_MASK;
    // The descriptor is printed if it differs from the operator's default, which is 0 for the
    // reading forms and 1 for the rest. So descriptor 1 with > prints as ">", while 2 prints as
    // "2>" and 0 as "0>".
    int deffd = kind == IO_IN || kind == IO_INOUT || kind == IO_HEREDOC ||
                        (kind == IO_DUPFD && (r->flags & IO_DUP_IN))
                    ? 0
                    : 1;
    if (r->fd != deffd)
        shf_fprintf(sh, "%d", r->fd);
    switch (kind) {
        case IO_IN:
            shf_putc('<', sh);
            break;
        case IO_OUT:
            shf_putc('>', sh);
            if (r->flags & IO_FORCE)
                shf_putc('|', sh);
            break;
        case IO_INOUT:
            shf_puts("<>", sh);
            break;
        case IO_APPEND:
            shf_puts(">>", sh);
            break;
        case IO_DUPFD:
            shf_puts(r->flags & IO_DUP_IN ? "<&" : ">&", sh);
            break;
        case IO_HEREDOC:
            if (r->flags & IO_HERESTRING) {
                shf_puts("<<<", sh);
            } else {
                shf_puts("<<", sh);
                if (r->flags & IO_STRIP_TABS)
                    shf_putc('-', sh);
            }
            break;
        default:
            break;
    }
    if (kind == IO_HEREDOC) {
        if (r->flags & IO_HERESTRING) {
            print_word(sh, r->delimiter, 0, true);
        } else {
            if (r->body) {
                // The newline goes in front because the command line is still open at this point.
                // A body of "hi\n" with delimiter EOF is queued as "\nhi\nEOF", and a second
                // here-document on the same line can simply be appended to it.
                pr.heredocs += '\n';
                pr.heredocs += r->body;
                // The closing line is compared as plain text, so the delimiter goes in without
                // quotes. Behind the operator it keeps them, since they decide whether the body is
                // expanded when it is parsed again.
                if (r->delimiter)
                    pr.heredocs += word_text(r->delimiter, false);
            }
            if (!(r->flags & IO_NO_DELIM))
                print_word(sh, r->delimiter, 0, true);
        }
    }
    if (r->target) {
        // The flag tells whether the target is plain text, which needs quoting here, or an encoded
        // word. copy_redirs picks its way of copying by the same flag.
        if (r->flags & IO_TARGET_TEXT)
            print_quoted(sh, r->target);
        else
            print_word(sh, r->target, 0, true);
    }
    shf_putc(' ', sh);
    pr.ends_command = false;
}

static void end_print(shf *sh);

// Called on its own, the redirection is a whole print: its here-document body is written
// behind it instead of waiting for a print that may never come.
void print_redirection(shf *sh, const io_redir *r)
{
    {
        // The inner block ends this level before end_print runs; within it the depth would still
        // be above 0 and end_print would write nothing. When called during another print, the
        // depth stays above 0 and the body waits for the outer one.
        print_level g;
        put_redirection(sh, r);
    }
    end_print(sh);
}

// Kept out of line, like the other helpers marked so, to keep its locals out of the frame of
// print_node, which is repeated for each level of nesting.
[[gnu::noinline]] static void print_redirs(shf *sh, const tnode *t)
{
    if (t->redirs)
        for (io_redir **rp = t->redirs; *rp; rp++)
            put_redirection(sh, *rp);
}

// While this is set, needs_backslash declines for all words, so command names are listed without
// the protecting backslash.
bool tree_listing;

// A backslash in front of the command word stops it from being taken as an alias or a reserved
// word when the text is read back, so ls is printed as \ls. Empty words, words starting with + or
// -, the word [[ and words with a character outside the accepted set are left as they are.
static bool needs_backslash(const char *text)
{
    if (tree_listing)
        return false;
    if (!*text || *text == '+' || *text == '-' || strcmp(text, "[[") == 0)
        return false;
    for (const char *s = text; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (!ctype(c, CC_WORD) && !strchr("!%+,-.:@[]_", c))
            return false;
    }
    return true;
}

bool is_heredoc_assignment(const tnode *t)
{
    // Exactly one assignment, one redirection and no command words are required. A here-string
    // qualifies too, since it is kind IO_HEREDOC with an extra flag.
    if ((t->words && t->words[0]) || !t->assigns || !t->assigns[0] || t->assigns[1] || !t->redirs ||
        !t->redirs[0] || t->redirs[1] || (t->redirs[0]->flags & IO_KIND_MASK) != IO_HEREDOC)
        return false;
    return is_assignment(t->assigns[0], ASG_BARE);
}

[[gnu::noinline]] static void print_simple(shf *sh, const tnode *t)
{
    // The redirection follows the assignment without a blank. With one, the text would read back
    // as an assignment of an empty value next to a separate here-document.
    if (t->words && is_heredoc_assignment(t)) {
        print_word(sh, t->assigns[0], 0, true);
        put_redirection(sh, t->redirs[0]);
        return;
    }
    // A null array prints a marker, while an empty one prints nothing; copy_words keeps the two
    // apart as well.
    if (!t->assigns) {
        puts_(sh, "#no-vars# ");
    } else {
        for (char **wp = t->assigns; *wp; wp++) {
            print_word(sh, *wp, 0, true);
            put(sh, ' ');
        }
    }
    if (!t->words) {
        puts_(sh, "#no-args# ");
    } else if (t->words[0]) {
        char **wp = t->words;
        // A first word that starts with a quote or an expansion is left to the loop below, which
        // prints it without a check for the backslash.
        if ((*wp)[0] == WD_LIT) {
            char *text = word_text(*wp, true);
            if (needs_backslash(text))
                put(sh, '\\');
            puts_(sh, text);
            put(sh, ' ');
            area_free(text, &e->area);
            wp++;
        }
        for (; *wp; wp++) {
            print_word(sh, *wp, 0, true);
            put(sh, ' ');
        }
    }
    print_redirs(sh, t);
}

// The tree walk calls itself directly, with the directives as small functions: every level
// of a nested tree costs one small frame, so whatever the parser accepted can be printed.
static void print_node(shf *sh, int indent, const tnode *t);

// Pending here-document bodies are written at the first place where a newline may stand, not
// only at the end: a line takes at most ten here-documents, and the one-line text of a
// command substitution is parsed again when it runs.
static bool heredoc_break(shf *sh, int indent)
{
    if (pr.heredocs.empty())
        return false;
    // No indentation is added in one-line output. The result tells the caller that a newline has
    // been written, so that it leaves out the separating blank.
    if (one_line(sh)) {
        flush_heredocs(sh);
        shf_putc('\n', sh);
    } else {
        newline_indent(sh, indent);
    }
    return true;
}

// %N
static void dir_newline(shf *sh, int indent)
{
    if (!one_line(sh))
        newline_indent(sh, indent);
    else if (!heredoc_break(sh, indent))
        shf_putc(' ', sh);
}

// %;
static void dir_separator(shf *sh, int indent)
{
    // Here the newline itself separates the commands, so no semicolon is needed.
    if (!one_line(sh)) {
        newline_indent(sh, indent);
        return;
    }
    // A semicolon behind "& " would be a syntax error, as & already ends the command. In one-line
    // form x=1 and y=2 come out as "x=1 ; y=2 ". The semicolon is written before any pending
    // bodies so that it stays on the command line and off the delimiter line.
    if (!pr.ends_command)
        shf_putc(';', sh);
    if (!heredoc_break(sh, indent))
        shf_putc(' ', sh);
}

// %S
static void put_word(shf *sh, const char *w)
{
    print_word(sh, w, 0, true);
}

static void print_func(shf *sh, int indent, bool keyword_form, const char *name, const tnode *body)
{
    // A name that is also a reserved word would be taken as the keyword in front of "()", so it
    // gets the word "function" as well as the parentheses.
    if (keyword_form || reserved_word(name))
        puts_(sh, "function ");
    puts_(sh, name);
    puts_(sh, keyword_form ? " " : "() ");
    print_node(sh, indent, body);
}

// The outermost print writes the here-document bodies still pending.
static void end_print(shf *sh)
{
    if (pr.depth == 0 && !pr.heredocs.empty()) {
        flush_heredocs(sh);
        // This newline completes the delimiter line of the last body, which flush_heredocs leaves
        // open.
        shf_putc('\n', sh);
    }
}

void print_function(shf *sh, int indent, bool keyword_form, const char *name, const tnode *body)
{
    {
        print_level g;
        print_func(sh, indent, keyword_form, name, body);
    }
    end_print(sh);
}

[[gnu::noinline]] static void print_do_group(shf *sh, int indent, const tnode *body)
{
    puts_(sh, "do");
    dir_newline(sh, indent + 8);
    print_node(sh, indent + 8, body);
    dir_separator(sh, indent);
    puts_(sh, "done ");
}

[[gnu::noinline]] static void print_if(shf *sh, int indent, const tnode *t)
{
    puts_(sh, "if ");
    // The condition is indented by the width of "if "; "elif " and the loop keywords add their 5
    // and 6 columns in the same way.
    print_node(sh, indent + 3, t->left);
    const tnode *body = t->right;
    while (body) {
        // Each body node holds the then part on its left and the rest on its right: either a TELIF
        // node or the else part. For "if a; then b; elif c; then d; else f; fi" the first round
        // prints b and the elif with c, the second prints d and f. Following the chain in a loop
        // keeps a long row of elifs from deepening the recursion.
        if (body->left) {
            dir_separator(sh, indent);
            puts_(sh, "then");
            dir_newline(sh, indent + 8);
            print_node(sh, indent + 8, body->left);
        }
        const tnode *next = body->right;
        if (next && next->kind == TELIF) {
            dir_separator(sh, indent);
            puts_(sh, "elif ");
            print_node(sh, indent + 5, next->left);
            body = next->right;
            continue;
        }
        if (next) {
            dir_separator(sh, indent);
            puts_(sh, "else");
            dir_newline(sh, indent + 8);
            print_node(sh, indent + 8, next);
        }
        break;
    }
    dir_separator(sh, indent);
    puts_(sh, "fi ");
}

[[gnu::noinline]] static void print_case(shf *sh, int indent, const tnode *t)
{
    puts_(sh, "case ");
    put_word(sh, t->text);
    puts_(sh, " in");
    for (const tnode *item = t->left; item; item = item->right) {
        dir_newline(sh, indent);
        put(sh, '(');
        if (item->assigns)
            for (char **pp = item->assigns; *pp; pp++) {
                put_word(sh, *pp);
                // The patterns are joined by bars and the last one gets the parenthesis, so a and
                // b print as (a|b).
                put(sh, pp[1] ? '|' : ')');
            }
        // The second character of the item's terminator is kept above the low eight bits of aux.
        // Zero stands for the usual ";;", while 0x2600 gives 0x26, which is '&', and so ";&".
        int term = item->aux >> 8;
        dir_newline(sh, indent + 8);
        print_node(sh, indent + 8, item->left);
        // A plain line break is used here and not dir_separator: for an item without commands, a
        // semicolon before the terminator would be a syntax error.
        dir_newline(sh, indent + 8);
        put(sh, ';');
        put(sh, term ? term : ';');
    }
    dir_newline(sh, indent);
    puts_(sh, "esac ");
}

[[gnu::noinline]] static void print_andor(shf *sh, int indent, const tnode *t)
{
    // The chains lean left; walk down the left spine without recursion.
    std::vector<const tnode *> spine;
    const tnode *n = t;
    while (n && (n->kind == TORIF || n->kind == TANDIF)) {
        spine.push_back(n);
        n = n->left;
    }
    print_node(sh, indent, n);
    // The spine was collected from the top down, so it is printed from the back. For a && b || c
    // it holds || and then &&, and the walk stopped at a; the output is a, then && b, then || c.
    for (size_t i = spine.size(); i-- > 0;) {
        const tnode *op = spine[i];
        puts_(sh, op->kind == TORIF ? "|| " : "&& ");
        // A newline is allowed behind the operator, so bodies queued by the left side can be
        // written here without ending the list.
        heredoc_break(sh, indent);
        print_node(sh, indent, op->right);
        print_redirs(sh, op);
    }
}

[[gnu::noinline]] static void print_loop(shf *sh, int indent, const tnode *t)
{
    if (t->kind == TFORLOOP || t->kind == TSELECTLOOP) {
        puts_(sh, t->kind == TFORLOOP ? "for " : "select ");
        puts_(sh, t->text);
        put(sh, ' ');
        // A null list means the loop was written without "in" and runs over the positional
        // parameters. An empty list still prints "in ", because such a loop runs zero times.
        if (t->assigns) {
            puts_(sh, "in ");
            for (char **wp = t->assigns; *wp; wp++) {
                put_word(sh, *wp);
                put(sh, ' ');
            }
            dir_separator(sh, indent);
        }
        print_do_group(sh, indent, t->left);
    } else {
        puts_(sh, t->kind == TWHILELOOP ? "while " : "until ");
        // These loops keep the condition on the left and the body on the right, whereas for and
        // select keep the body on the left.
        print_node(sh, indent + 6, t->left);
        dir_separator(sh, indent);
        print_do_group(sh, indent, t->right);
    }
}

[[gnu::noinline]] static void print_cond(shf *sh, const tnode *t)
{
    puts_(sh, "[[");
    if (t->words)
        for (char **wp = t->words; *wp; wp++) {
            put(sh, ' ');
            put_word(sh, *wp);
        }
    puts_(sh, " ]] ");
}

static void print_node(shf *sh, int indent, const tnode *t)
{
    // A null tree prints nothing. Cases that continue move on to the next node in the same frame,
    // so a long pipeline or sequence leaning to the right needs no deeper recursion.
    while (t) {
        switch (t->kind) {
            case TSIMPLE:
                print_simple(sh, t);
                // Returning skips the print_redirs call at the bottom; print_simple has already
                // printed the redirections and they would appear twice. The && and || case returns
                // for the same reason.
                return;
            case TSUBSHELL:
                puts_(sh, "( ");
                print_node(sh, indent + 2, t->left);
                puts_(sh, ") ");
                break;
            case TPIPELINE:
                print_node(sh, indent, t->left);
                puts_(sh, "| ");
                heredoc_break(sh, indent);
                t = t->right;
                continue;
            case TSEQ:
                print_node(sh, indent, t->left);
                dir_separator(sh, indent);
                t = t->right;
                continue;
            case TORIF:
            case TANDIF:
                print_andor(sh, indent, t);
                return;
            case TNOT:
                puts_(sh, "! ");
                t = t->right;
                continue;
            case TCOND:
                print_cond(sh, t);
                break;
            case TFORLOOP:
            case TSELECTLOOP:
            case TWHILELOOP:
            case TUNTILLOOP:
                print_loop(sh, indent, t);
                break;
            case TCASESTMT:
                print_case(sh, indent, t);
                break;
            case TIFSTMT:
                print_if(sh, indent, t);
                break;
            case TGROUP:
                put(sh, '{');
                dir_newline(sh, indent + 8);
                print_node(sh, indent + 8, t->left);
                dir_separator(sh, indent);
                puts_(sh, "} ");
                break;
            case TBACKGROUND:
            case TCOPROCESS:
                print_node(sh, indent, t->left);
                puts_(sh, t->kind == TBACKGROUND ? "& " : "|& ");
                // This has to come after puts_, which clears the flag.
                pr.ends_command = true;
                break;
            case TFUNCDEF:
                print_func(sh, indent, t->aux != 0, t->text, t->left);
                break;
            case TTIMED:
                puts_(sh, "time ");
                print_node(sh, indent, t->left);
                break;
            case TCHILDRUN:
                t = t->left;
                continue;
            case TELIF:
                // print_if consumes the TELIF nodes of its chain itself, so one that arrives here
                // is not part of a proper if statement.
                internal_error("TELIF unexpected");
            default:
                puts_(sh, "<botch>");
                break;
        }
        // Redirections written after a compound command belong to it.
        print_redirs(sh, t);
        return;
    }
}

// The format has its own directives and no widths or flags: S takes an encoded word, R a
// redirection, T a tree, and N and ; take no argument. The types of the arguments must match, as
// nothing checks them.
static void print_tree_v(shf *sh, int indent, const char *fmt, va_list ap)
{
    for (const char *f = fmt; *f; f++) {
        if (*f != '%') {
            put(sh, *f);
            continue;
        }
        switch (*++f) {
            // A lone % at the end has to stop here, because the loop's increment would step past
            // the terminating NUL.
            case '\0':
                return;
            case 'c':
                put(sh, va_arg(ap, int));
                break;
            case 's':
                puts_(sh, va_arg(ap, const char *));
                break;
            case 'd':
                shf_fprintf(sh, "%d", va_arg(ap, int));
                pr.ends_command = false;
                break;
            case 'u':
                shf_fprintf(sh, "%u", va_arg(ap, unsigned));
                pr.ends_command = false;
                break;
            case 'S':
                print_word(sh, va_arg(ap, const char *), 0, true);
                break;
            case 'R':
                put_redirection(sh, va_arg(ap, const io_redir *));
                break;
            case 'T':
                print_node(sh, indent, va_arg(ap, const tnode *));
                break;
            case 'N':
                dir_newline(sh, indent);
                break;
            case ';':
                dir_separator(sh, indent);
                break;
            default:
                // An unknown directive prints its own character, which is also how %% yields a
                // percent sign.
                put(sh, *f);
                break;
        }
    }
}

shf *print_tree(shf *sh, int indent, const char *fmt, ...)
{
    {
        print_level g;
        va_list ap;
        va_start(ap, fmt);
        print_tree_v(sh, indent, fmt, ap);
        va_end(ap);
    }
    end_print(sh);
    return sh;
}

char *format_tree(char *buf, int size, const char *fmt, ...)
{
    shf sh;
    // With a buffer the text goes there; without one it is built in a string allocated from
    // e->area. The destination is a string either way, so the one-line layout applies and the
    // indent of 0 has no effect.
    if (buf)
        shf_sopen(buf, size, SHF_WRITE, &sh);
    else
        shf_sopen_area(nullptr, 64, &e->area, &sh);
    {
        print_level g;
        va_list ap;
        va_start(ap, fmt);
        print_tree_v(&sh, 0, fmt, ap);
        va_end(ap);
    }
    // Pending bodies must be written before shf_sclose finishes the string.
    end_print(&sh);
    return shf_sclose(&sh);
}

// ---- copying and freeing ----

static char *copy_word(const char *w, mem_area *ap)
{
    if (!w)
        return nullptr;
    // An encoded word can contain NUL bytes, for example behind the text of a command
    // substitution, so a plain string copy would cut it short.
    return wdcopy(w, ap);
}

static char **copy_words(char **words, mem_area *ap)
{
    if (!words)
        return nullptr;
    size_t n = 0;
    while (words[n])
        n++;
    // One extra slot holds the null pointer that ends the list. An empty list therefore still gets
    // an array and stays distinct from a null one.
    auto **c = static_cast<char **>(area_alloc_array(nullptr, n + 1, sizeof(char *), ap));
    for (size_t i = 0; i < n; i++)
        c[i] = copy_word(words[i], ap);
    c[n] = nullptr;
    return c;
}

static io_redir **copy_redirs(io_redir **redirs, mem_area *ap)
{
    if (!redirs)
        return nullptr;
    size_t n = 0;
    while (redirs[n])
        n++;
    auto **c = static_cast<io_redir **>(area_alloc_array(nullptr, n + 1, sizeof(io_redir *), ap));
    for (size_t i = 0; i < n; i++) {
        const io_redir *r = redirs[i];
        io_redir *nr = area_new<io_redir>(ap);
        nr->flags = r->flags;
        nr->fd = r->fd;
        nr->target = (r->flags & IO_TARGET_TEXT)
                         ? (r->target ? area_strdup(r->target, ap) : nullptr)
                         : copy_word(r->target, ap);
        nr->delimiter = copy_word(r->delimiter, ap);
        nr->body = r->body ? area_strdup(r->body, ap) : nullptr;
        c[i] = nr;
    }
    c[n] = nullptr;
    return c;
}

// Trees can be very deep along their chains (long pipelines, long && lists), so copying and
// freeing use an explicit stack instead of recursion.
tnode *copy_tree(const tnode *t, mem_area *ap)
{
    tnode *root = nullptr;
    // Each entry pairs a source node with the place its copy is to be stored. These places are
    // root or fields of nodes already allocated from the area, so they stay valid while the vector
    // grows.
    std::vector<std::pair<const tnode *, tnode **>> work;
    work.emplace_back(t, &root);
    while (!work.empty()) {
        auto [src, slot] = work.back();
        work.pop_back();
        if (!src) {
            *slot = nullptr;
            continue;
        }
        tnode *n = area_new<tnode>(ap);
        memset(n, 0, sizeof *n);
        n->kind = src->kind;
        n->aux = src->aux;
        n->line_no = src->line_no;
        if (src->text) {
            // The form of text depends on the kind: a case statement holds an encoded word there,
            // the other kinds a plain string.
            if (src->kind == TCASESTMT) {
                n->text = copy_word(src->text, ap);
            } else if (src->kind == TSIMPLE && !src->text[0]) {
                // the two-byte marker of a timed simple command
                n->text = static_cast<char *>(area_alloc(2, ap));
                // Both bytes are set explicitly, since a string copy of empty text would provide
                // room for just one.
                n->text[0] = n->text[1] = '\0';
            } else {
                n->text = area_strdup(src->text, ap);
            }
        }
        n->assigns = copy_words(src->assigns, ap);
        n->words = copy_words(src->words, ap);
        n->redirs = copy_redirs(src->redirs, ap);
        *slot = n;
        work.emplace_back(src->right, &n->right);
        // The left child is pushed last and so handled first. This gives the order node, left
        // subtree, right subtree, which free_tree follows as well.
        work.emplace_back(src->left, &n->left);
    }
    return root;
}

// Blocks of an area are found by a walk from the newest one, so the pieces of a tree are
// freed newest first: in the reverse of the order copy_tree allocates them in, which is
// close to the order the parser allocates them in as well.
static void collect_words(std::vector<void *> &out, char **words)
{
    if (!words)
        return;
    // The array comes before its words, the same order in which copy_words allocates them.
    out.push_back(words);
    for (char **wp = words; *wp; wp++)
        out.push_back(*wp);
}

void free_tree(tnode *t, mem_area *ap)
{
    // Blocks are only gathered during the walk and freed afterwards, since the links in the nodes
    // are still needed to reach the rest. The area passed in must be the one the tree was
    // allocated from; a null tree frees nothing.
    std::vector<void *> blocks;
    std::vector<tnode *> work;
    work.push_back(t);
    while (!work.empty()) {
        tnode *n = work.back();
        work.pop_back();
        if (!n)
            continue;
        // The sequence from here on mirrors copy_tree: node, text, assigns, words, redirections,
        // and within a redirection target, delimiter and body. A field added to one function needs
        // the same place in the other to keep the frees newest first.
        blocks.push_back(n);
        if (n->text)
            blocks.push_back(n->text);
        collect_words(blocks, n->assigns);
        collect_words(blocks, n->words);
        if (n->redirs) {
            blocks.push_back(n->redirs);
            for (io_redir **rp = n->redirs; *rp; rp++) {
                io_redir *r = *rp;
                blocks.push_back(r);
                for (void *p : { static_cast<void *>(r->target), static_cast<void *>(r->delimiter),
                                 static_cast<void *>(r->body) })
                    if (p)
                        blocks.push_back(p);
            }
        }
        work.push_back(n->right);
        work.push_back(n->left);
    }
    for (size_t i = blocks.size(); i-- > 0;)
        area_free(blocks[i], ap);
}
