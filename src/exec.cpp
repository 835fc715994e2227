// The tree interpreter: one entry through which every command tree runs.
//
// Every node gets an ENV_EXEC frame, so whatever the node changes (descriptors, scopes,
// temporary memory) is put back however the node ends: normally, by break/continue/return,
// or by an error unwinding through it.
#include "sh.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

int current_line;
bool return_pending;
const char **quick_return_argv;

namespace
{

// Loops catch break and continue; a loop that a break/continue must pass through to reach an
// outer one hands the unwind on.
enum loop_outcome { LOOP_NONE, LOOP_BREAK, LOOP_CONTINUE };

loop_outcome loop_catch(const unwind_exc &u, exec_env *frame)
{
    if ((u.reason != UNW_BREAK && u.reason != UNW_CONTIN) || (frame->flags & EF_BRKCONT_PASS))
        throw;
    return u.reason == UNW_BREAK ? LOOP_BREAK : LOOP_CONTINUE;
}

// Restores the frame as the current one after an unwind stopped at it, so that the loop can
// go on inside it.
void reenter(exec_env *frame)
{
    if (e != frame)
        internal_error("%s: unexpected %s type %d", "unwind", "loop", 0);
}

// How one pass of a loop ended: on to the next, by a break, by a return that ends the loop
// with exit_status, or by the loop's own condition.
enum pass_end { PASS_NEXT, PASS_BREAK, PASS_RETURN, PASS_DONE };

// Runs one pass in the loop's frame, where a break or continue meant for this loop stops.
template <typename Pass>
pass_end loop_pass(exec_env *frame, Pass &&pass)
{
    try {
        return pass();
    } catch (const unwind_exc &u) {
        reenter(frame);
        return loop_catch(u, frame) == LOOP_BREAK ? PASS_BREAK : PASS_NEXT;
    }
}

// The status of a loop whose pass ended it.
int loop_status(pass_end end, int status)
{
    return end == PASS_BREAK ? 0 : end == PASS_RETURN ? exit_status : status;
}

struct menu {
    const char **words;
    unsigned digits;
};

void menu_entry(char *buf, size_t size, size_t index, const void *arg)
{
    const menu *m = static_cast<const menu *>(arg);
    shf_snprintf(buf, static_cast<ssize_t>(size), "%*u) %s", static_cast<int>(m->digits),
                 static_cast<unsigned>(index + 1), m->words[index]);
}

void print_menu(const char **words, size_t count)
{
    menu m = { words, 1 };
    for (size_t n = count; n >= 10; n /= 10)
        m.digits++;
    size_t max_bytes = 0, max_width = 0;
    for (size_t i = 0; i < count; i++) {
        size_t b = strlen(words[i]), w = text_width(words[i]);
        if (b > max_bytes)
            max_bytes = b;
        if (w > max_width)
            max_width = w;
    }
    column_params cp = { shl_errout, '\n', true, true };
    print_columns(&cp, count, menu_entry, &m, max_bytes + m.digits + 2, max_width + m.digits + 2);
}

const char *reply_text()
{
    const char *reply = value_if_set("REPLY");
    return reply ? reply : null_string;
}

// A loop over the positional parameters walks a copy: the body may replace them (set --),
// which frees the old ones.
static const char **copy_parameters()
{
    const char **args = e->scope->argv + 1;
    size_t n = 0;
    while (args[n])
        n++;
    auto *list =
        static_cast<const char **>(area_alloc_array(nullptr, n + 1, sizeof(char *), &e->area));
    for (size_t k = 0; k < n; k++)
        list[k] = area_strdup(args[k], &e->area);
    list[n] = nullptr;
    return list;
}

// The loops stay out of execute, whose frame every level of nesting pays for.
[[gnu::noinline]] int run_select(tnode *t, unsigned flags, bool *xerrok, exec_env *frame)
{
    const char **words;
    if (t->assigns)
        words = const_cast<const char **>(
            expand_argument_vector(t->assigns, XP_SPLIT | XP_GLOB | XP_TILDE));
    else
        words = copy_parameters();
    size_t count = 0;
    while (words[count])
        count++;
    bool show = true;
    for (;;) {
        if (show || !*reply_text())
            print_menu(words, count);
        show = false;
        tentry *ps3 = lookup("PS3", false);
        if (ps3 && (ps3->flags & VF_ISSET))
            shf_puts(value_text(ps3), shl_errout);
        shf_flush(shl_errout);
        const char *read_argv[] = { "read", "-r", "REPLY", nullptr };
        if (invoke_builtin(find_builtin("read"), read_argv, "select", false) != 0)
            return 1;
        const char *reply = reply_text();
        if (!*reply)
            continue;
        int n;
        const char *choice = null_string;
        if (get_number(reply, &n) && n >= 1 && static_cast<size_t>(n) <= count &&
            ctype(reply[0], CC_DIGIT))
            choice = words[n - 1];
        set_str(global(t->text), choice, 0);
        pass_end end = loop_pass(frame, [&] {
            execute(t->left, flags & XERRIGNORE, xerrok);
            return PASS_NEXT;
        });
        if (end != PASS_NEXT)
            return loop_status(end, 0);
    }
}

[[gnu::noinline]] int run_for(tnode *t, unsigned flags, bool *xerrok, exec_env *frame)
{
    const char **list;
    if (t->assigns) {
        list = const_cast<const char **>(
            expand_argument_vector(t->assigns, XP_SPLIT | XP_GLOB | XP_TILDE));
    } else {
        list = copy_parameters();
    }
    int status = 0;
    for (; *list; list++) {
        tentry *vp = global(t->text);
        set_str(vp, *list, 0);
        pass_end end = loop_pass(frame, [&] {
            status = execute(t->left, flags & (XERRIGNORE | XRETURN), xerrok);
            return return_pending ? PASS_RETURN : PASS_NEXT;
        });
        if (end != PASS_NEXT)
            return loop_status(end, status);
    }
    return status;
}

[[gnu::noinline]] int run_while(tnode *t, unsigned flags, bool *xerrok, exec_env *frame)
{
    int status = 0;
    bool until = t->kind == TUNTILLOOP;
    for (;;) {
        pass_end end = loop_pass(frame, [&] {
            int cond = execute(t->left, XERRIGNORE | (flags & XRETURN), nullptr);
            if (return_pending)
                return PASS_RETURN;
            if ((cond != 0) != until)
                return PASS_DONE;
            status = execute(t->right, flags & (XERRIGNORE | XRETURN), xerrok);
            return return_pending ? PASS_RETURN : PASS_NEXT;
        });
        if (end != PASS_NEXT)
            return loop_status(end, status);
    }
}

// A pattern word of plain characters expands to the same marked pattern every time: its
// pattern characters marked, nothing else changed. Building it here spares a loop over case
// the whole expander for every pattern it tries. The pattern's length, or 0 when the word
// needs expanding (or is longer than the buffer); *marked: whether anything in it is active.
size_t literal_word_pattern(const char *w, char *buf, size_t cap, bool *marked)
{
    char text[256];
    long len = plain_text(w, 0, text, sizeof text - 1);
    size_t n = 0;
    bool star = false;
    *marked = false;
    for (long i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '~' || n + 3 > cap)
            return 0;  // a tilde may expand; too long for the buffer
        bool active = false;
        switch (c) {
            case '*':
                if (star)
                    continue;  // a run of stars is one star
                [[fallthrough]];
            case '?':
            case '[':
            case '!':
            case '-':
            case ']':
            case PAT_MARK:
                active = true;
                break;
        }
        star = c == '*';
        if (active) {
            buf[n++] = static_cast<char>(PAT_MARK);
            *marked = true;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    return len < 0 ? 0 : n;
}

// The ready patterns of the plain pattern words a loop over case meets again and again.
// A slot is found by the word's address and holds a copy of the word, so a word freed and
// another written at the same address is told apart. Patterns with character classes are
// not kept: a class can change its members (sh_ifs follows IFS).
struct case_pattern {
    const char *word;
    size_t wlen;
    char copy[256];
    bool utf8;
    bool marked;
    size_t n;
    char pat[256];
    pattern_prog prog;
};
constexpr size_t CASE_SLOTS = 256;
// The slots a word may take, from the one it hashes to. A loop over one case with a few
// dozen words must never find more of them hashed to one run than it holds: each such
// word would be compiled again on every pass.
constexpr size_t CASE_WAYS = 8;
case_pattern *case_slots[CASE_SLOTS];

// Whether the plain pattern word w matches subject; -1 when w needs the expander.
int literal_case_match(const char *w, const char *subject, const char *subject_end)
{
    size_t wlen = strlen(w);
    bool utf8 = opts[FUTF8_MODE] == 1;
    // The words of one case lie a few dozen bytes apart: every bit must reach the slot.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(w);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    size_t home = (h ^ (h >> 31)) % CASE_SLOTS;
    case_pattern *cp = nullptr;
    case_pattern **free_slot = nullptr;
    for (size_t i = 0; i < CASE_WAYS; i++) {
        case_pattern **sp = &case_slots[(home + i) % CASE_SLOTS];
        if (!*sp) {
            free_slot = free_slot ? free_slot : sp;
            continue;
        }
        if ((*sp)->word == w && (*sp)->wlen == wlen && (*sp)->utf8 == utf8 &&
            !memcmp((*sp)->copy, w, wlen)) {
            cp = *sp;
            break;
        }
    }
    if (!cp) {
        // A new word takes a free slot of its run, else the one it hashes to.
        case_pattern *&slot = free_slot ? *free_slot : case_slots[home];
        cp = slot;
        char buf[256];
        bool marked;
        size_t n = literal_word_pattern(w, buf, sizeof buf, &marked);
        if (!n)
            return -1;
        bool keep = wlen < sizeof slot->copy && !(marked && memmem(buf, n, "\x07[:", 3));
        static_assert(PAT_MARK == 0x07, "the class search above spells the mark");
        case_pattern tmp;
        if (!keep)
            cp = &tmp;
        else if (!cp)
            cp = slot = static_cast<case_pattern *>(area_alloc(sizeof *cp, &perm_area));
        memcpy(cp->pat, buf, n + 1);
        cp->n = n;
        cp->marked = marked;
        if (marked)
            pattern_prog_init(&cp->prog, cp->pat, cp->pat + n);
        if (!keep)
            return cp->marked ? pattern_prog_match(&cp->prog, subject, subject_end, subject)
                              : !strcmp(subject, cp->pat);
        memcpy(cp->copy, w, wlen + 1);
        cp->word = w;
        cp->wlen = wlen;
        cp->utf8 = utf8;
    }
    return cp->marked ? pattern_prog_match(&cp->prog, subject, subject_end, subject)
                      : !strcmp(subject, cp->pat);
}

int run_case(tnode *t, unsigned flags, bool *xerrok)
{
    const char *subject = expand_to_string(t->text, XP_SINGLE | XP_TILDE);
    const char *subject_end = subject + strlen(subject);
    int status = 0;
    bool falling = false;  // ;& : the next list runs without testing its patterns
    for (tnode *item = t->left; item; item = item->right) {
        bool run = falling;
        if (!run) {
            for (char **p = item->assigns; p && *p; p++) {
                int lit = literal_case_match(*p, subject, subject_end);
                if (lit >= 0) {
                    if ((run = lit))
                        break;
                    continue;
                }
                char *slot[1];
                field_list fl = { slot, 0, 1, true };
                expand(*p, &fl, XP_PATTERN | XP_TILDE);
                if (fl.count &&
                    (strchr(fl.items[0], PAT_MARK) ? marked_match(subject, fl.items[0], false)
                                                   : !strcmp(subject, fl.items[0]))) {
                    run = true;
                    break;
                }
            }
            if (run)
                set_match_var(subject);
        }
        if (!run)
            continue;
        status = execute(item->left, flags & (XERRIGNORE | XRETURN), xerrok);
        if (return_pending)
            return exit_status;
        int term = item->aux >> 8;
        if (term == '&')
            falling = true;
        else if (term == '|')
            falling = false;
        else
            break;
    }
    return status;
}

int heredoc_assignment(tnode *t)
{
    const char *body = here_document_string(t->redirs[0]);
    int status = body ? 0 : 1;
    const char *name = expand_to_string(t->assigns[0], XP_SINGLE | XP_ASSIGN);
    size_t n = strlen(name);
    size_t m = body ? strlen(body) : 0;
    char *text = static_cast<char *>(area_alloc(n + m + 1, &e->area));
    memcpy(text, name, n);
    if (m)
        memcpy(text + n, body, m);
    text[n + m] = '\0';
    declare(text, opts[FALLEXPORT] ? VF_EXPORT : 0, 0, 0, 0);
    return status;
}

bool frameless_kind(int kind)
{
    switch (kind) {
        case TSEQ:
        case TANDIF:
        case TORIF:
        case TNOT:
        case TIFSTMT:
        case TELIF:
        case TGROUP:
            return true;
        default:
            return false;
    }
}

// Every command marks it, so the record is kept instead of being looked up each time; it is
// read-only from the first command on, so it cannot be unset and its record stays valid.
tentry *pipestatus_var()
{
    static tentry *vp;
    if (!vp || !(vp->flags & VF_DEFINED))
        vp = global("PIPESTATUS");
    return vp;
}

// A command that was no pipeline leaves its status as the only element (the mark stays, so
// that the next command knows no pipeline set it).
void single_pipestatus(tentry *vp, int status)
{
    constexpr std::uint32_t PS_FLAGS =
        VF_RDONLY | VF_UNSIGNED | VF_INTEGER | VF_ARRAY | VF_ISSET | VF_DEFINED | VF_STALE;
    if (vp->flags != PS_FLAGS || vp->chain) {
        unset(vp, UNS_ALL);
        vp->flags = PS_FLAGS;
        vp->type = 10;
    }
    vp->val.i = status;
}

// What the words of a timed command asked for; set while its words are read.
bool time_posix;
bool time_absent;

const char **time_options(const char **argv)
{
    for (; *argv && (*argv)[0] == '-' && (*argv)[1]; argv++) {
        if (!strcmp(*argv, "--")) {
            argv++;
            break;
        }
        if (strcmp(*argv, "-p"))
            shell_error(RPTW_SYNTAX, "%s: %s", "time", "unknown option");
        time_posix = true;
    }
    if (!*argv)
        time_absent = true;
    return argv;
}

struct time_sample {
    timeval real;
    rusage self;
    rusage children;
    long long reaped_user, reaped_sys;  // what the job layer took in from its children
};

bool take_sample(time_sample *ts)
{
    gettimeofday(&ts->real, nullptr);
    reaped_times(&ts->reaped_user, &ts->reaped_sys);
    return getrusage(RUSAGE_SELF, &ts->self) == 0 && getrusage(RUSAGE_CHILDREN, &ts->children) == 0;
}

long long usec(const timeval &tv)
{
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void print_time(long long us, const char *prefix, const char *suffix)
{
    long sec = static_cast<long>(us / 1000000);
    int hundredths = static_cast<int>(us % 1000000 / 10000);
    if (time_posix)
        shf_fprintf(shl_errout, "%s%*ld.%02d%s", prefix, 5, sec, hundredths, suffix);
    else
        shf_fprintf(shl_errout, "%s%*ldm%02d.%02ds%s", prefix, 5, sec / 60,
                    static_cast<int>(sec % 60), hundredths, suffix);
}

// The first command of a timed pipeline runs in a child, where options it takes off would be
// lost: they are read here, from a copy of the first node, so that the tree (which may be a
// function body) stays as it is.
tnode *pipeline_without_options(tnode *t)
{
    if (t->kind != TPIPELINE || !t->left || t->left->kind != TSIMPLE || !t->left->words)
        return t;
    char **w = t->left->words;
    while (*w && plain_text_is(*w, "-p")) {
        time_posix = true;
        w++;
    }
    if (*w && plain_text_is(*w, "--"))
        w++;
    if (w == t->left->words || !*w)
        return t;
    tnode *first = new_tnode(TSIMPLE);
    *first = *t->left;
    first->words = w;
    tnode *pipe = new_tnode(TPIPELINE);
    *pipe = *t;
    pipe->left = first;
    return pipe;
}

int run_timed(tnode *t, unsigned flags, bool *xerrok)
{
    time_sample before, after;
    if (!take_sample(&before)) {
        warn(RPTW_WARN_STR1, "time: getrusage");
        return 125;
    }
    time_posix = false;
    time_absent = !t->left;
    int status = 0;
    if (t->left)
        status = execute(pipeline_without_options(t->left), (flags & ~XREPLACE) | XTIMED, xerrok);
    if (!take_sample(&after)) {
        warn(RPTW_WARN_STR1, "time: getrusage");
        return status;
    }
    long long user = usec(after.self.ru_utime) + usec(after.children.ru_utime);
    long long sys = usec(after.self.ru_stime) + usec(after.children.ru_stime);
    if (!time_absent) {
        // The shell's own time, and that of the processes of the pipeline, which the job
        // layer reaped while it ran.
        user = usec(after.self.ru_utime) - usec(before.self.ru_utime) + after.reaped_user -
               before.reaped_user;
        sys = usec(after.self.ru_stime) - usec(before.self.ru_stime) + after.reaped_sys -
              before.reaped_sys;
        long long real = usec(after.real) - usec(before.real);
        print_time(real, time_posix ? "real " : "", time_posix ? "\n" : " real ");
    }
    print_time(user, time_posix ? "user " : "", time_posix ? "\n" : " user ");
    print_time(sys, time_posix ? "sys  " : "", time_posix ? "\n" : " system\n");
    shf_flush(shl_errout);
    return status;
}

bool chained_andor(const tnode *t)
{
    return t && (t->kind == TANDIF || t->kind == TORIF) && !(t->redirs && t->redirs[0]);
}

void andor_step_done(int status)
{
    exit_status = status & 0xFF;
    tentry *pipestatus = pipestatus_var();
    if (pipestatus->flags & VF_STALE)
        single_pipestatus(pipestatus, exit_status);
}

// The left operand of an && or ||, when it is itself such a list: the chains lean left, so
// a list of n terms would nest n calls deep. Its nodes are run bottom-up from a copy of the
// spine instead, each exactly as its own call would run it.
[[gnu::noinline]] int run_andor_spine(tnode *t, unsigned quick)
{
    tnode *inline_nodes[16];
    std::vector<tnode *> more;
    tnode **nodes = inline_nodes;
    size_t n = 0;
    for (tnode *p = t; chained_andor(p); p = p->left) {
        if (n == std::size(inline_nodes)) {
            more.assign(inline_nodes, inline_nodes + n);
            nodes = nullptr;
        }
        if (nodes)
            nodes[n] = p;
        else
            more.push_back(p);
        n++;
    }
    if (!nodes)
        nodes = more.data();
    int status = execute(nodes[n - 1]->left, XERRIGNORE | quick, nullptr);
    for (size_t i = n; i-- > 0;) {
        tnode *node = nodes[i];
        if (!return_pending && (status == 0) == (node->kind == TANDIF))
            status = execute(node->right, XERRIGNORE | quick, nullptr);
        andor_step_done(status);
        if (return_pending)
            break;
    }
    return status;
}

// Compound commands nest one call per level, and a tree that was cheap to parse (a run of
// ! or time, say) can still be too deep to run.
[[noreturn, gnu::noinline]] void too_deep(const tnode *t)
{
    const char *what;
    switch (t->kind) {
        case TNOT:
            what = "!";
            break;
        case TTIMED:
            what = "time";
            break;
        case TSUBSHELL:
            what = "(";
            break;
        case TGROUP:
            what = "{";
            break;
        case TIFSTMT:
        case TELIF:
            what = "if";
            break;
        case TWHILELOOP:
            what = "while";
            break;
        case TUNTILLOOP:
            what = "until";
            break;
        case TFORLOOP:
            what = "for";
            break;
        case TSELECTLOOP:
            what = "select";
            break;
        case TCASESTMT:
            what = "case";
            break;
        default:
            what = "command";
            break;
    }
    shell_error(RPTW_SYNTAX, "%s: recursion too deep", what);
}

}  // namespace

int execute(tnode *t, unsigned flags, bool *xerrok)
{
    if (!t)
        return 0;
    static bool base_noted;
    if (!base_noted) {
        base_noted = true;
        note_stack_base();
    }
    bool local_xerrok = false;
    if (!xerrok)
        xerrok = &local_xerrok;
    unsigned quick = flags & XRETURN;
    flags &= ~XRETURN;

    if (t->kind != TSIMPLE && stack_exhausted())
        too_deep(t);

    if ((flags & XCHILD) && !(flags & XREPLACE) && t->kind != TPIPELINE)
        return exchild(t, flags & ~XTIMED, xerrok, -1);

    // Lists and conditionals without redirections change nothing a frame would have to put
    // back (their parts have frames of their own), so they run in the caller's frame.
    bool framed = (t->redirs && t->redirs[0]) || !frameless_kind(t->kind);
    std::optional<env_guard> guard;
    if (framed)
        guard.emplace(ENV_EXEC);
    exec_env *frame = framed ? guard->frame() : nullptr;
    if (trap_pending)
        run_traps(0);

    int status = 0;
    const char **argv = nullptr;
    tentry *cmd = nullptr;
    // A diagnostic names the line of the command that runs, not the line the lexer reached:
    // the two differ inside compound commands and function bodies.
    struct line_guard {
        input_source *src = nullptr;
        int saved = 0;
        ~line_guard()
        {
            if (src && src == source)
                src->error_line = saved;
        }
    } lines;
    if (t->kind == TSIMPLE) {
        subst_exit_status = 0;
        current_line = t->line_no;
        if (source) {
            lines.src = source;
            lines.saved = source->error_line;
            source->error_line = t->line_no;
        }
        if (is_heredoc_assignment(t)) {
            status = heredoc_assignment(t);
            exit_status = status & 0xFF;
            if (framed)
                quit_env(nullptr);
            return status;
        }
        argv = const_cast<const char **>(expand_argument_vector(
            t->words, (t->aux & TAUX_DECL_UTIL) | XP_SPLIT | XP_GLOB | XP_TILDE));
        if (flags & XTIMED)
            argv = time_options(argv);
        if (argv[0])
            cmd = find_command(argv[0], LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN);
    }
    tentry *pipestatus = pipestatus_var();
    pipestatus->flags |= VF_STALE;
    bool redir_failed = false;
    if (t->redirs && t->redirs[0] && !perform_redirections(t, cmd)) {
        redir_failed = true;
        status = 1;
        exit_status = 1;
        if (kind_of_command(cmd) == CK_SPECIAL)
            shell_error(RPTW_REDIR, "redirection failure");
    }

    switch (redir_failed ? static_cast<int>(TIFBODY) : static_cast<int>(t->kind)) {
        case TSIMPLE:
            if (quick) {
                save_restore<const char **> quick_argv(quick_return_argv, argv);
                status = run_simple_command(t, cmd, argv, flags & ~XTIMED, xerrok);
            } else {
                status = run_simple_command(t, cmd, argv, flags & ~XTIMED, xerrok);
            }
            break;
        case TSUBSHELL:
            status = execute(t->left, (flags & ~XTIMED) | XCHILD, xerrok);
            break;
        case TGROUP:
            status = execute(t->left, (flags & XERRIGNORE) | quick, xerrok);
            break;
        case TSEQ:
            while (t->kind == TSEQ) {
                execute(t->left, (flags & XERRIGNORE) | quick, nullptr);
                t = t->right;
                if (!t || return_pending)
                    break;
            }
            status =
                return_pending ? exit_status : execute(t, (flags & XERRIGNORE) | quick, xerrok);
            break;
        case TANDIF:
        case TORIF:
            status = chained_andor(t->left) ? run_andor_spine(t->left, quick)
                                            : execute(t->left, XERRIGNORE | quick, nullptr);
            if (return_pending)
                break;
            if ((status == 0) == (t->kind == TANDIF)) {
                status = execute(t->right, (flags & XERRIGNORE) | quick, xerrok);
            } else {
                flags |= XERRIGNORE;
                *xerrok = true;
            }
            break;
        case TNOT:
            status = execute(t->right, XERRIGNORE | quick, xerrok);
            if (!return_pending)
                status = !status;
            flags |= XERRIGNORE;
            *xerrok = true;
            break;
        case TIFSTMT:
        case TELIF: {
            int cond = execute(t->left, XERRIGNORE | quick, nullptr);
            tnode *body = t->right;
            if (return_pending)
                status = cond;
            else if (body)
                status = execute(cond == 0 ? body->left : body->right, (flags & XERRIGNORE) | quick,
                                 xerrok);
            break;
        }
        case TFORLOOP:
            frame->kind = ENV_LOOP;
            status = run_for(t, flags | quick, xerrok, frame);
            frame->kind = ENV_EXEC;
            break;
        case TWHILELOOP:
        case TUNTILLOOP:
            frame->kind = ENV_LOOP;
            status = run_while(t, flags | quick, xerrok, frame);
            frame->kind = ENV_EXEC;
            break;
        case TCASESTMT:
            status = run_case(t, flags | quick, xerrok);
            break;
        case TFUNCDEF:
            status = define_function(t->text, t);
            break;
        case TPIPELINE:
            status = exec_pipeline(t, flags);
            break;
        case TBACKGROUND:
            status =
                execute(t->left, (flags & ~(XREPLACE | XTIMED)) | XBACKGROUND | XCHILD, nullptr);
            break;
        case TTIMED:
            status = run_timed(t, flags, xerrok);
            break;
        case TCOND:
            status = exec_cond(t);
            break;
        case TSELECTLOOP:
            frame->kind = ENV_LOOP;
            status = run_select(t, flags, xerrok, frame);
            frame->kind = ENV_EXEC;
            break;
        case TCOPROCESS:
            status = exec_coprocess(t, flags);
            break;
        case TCHILDRUN:
            exec_child(t);
        case TIFBODY:
        case TCASEITEM:
            break;
        default:
            internal_error("execute: bad node kind %d", t->kind);
    }

    exit_status = status & 0xFF;
    if (pipestatus->flags & VF_STALE)
        single_pipestatus(pipestatus, exit_status);
    if (framed)
        quit_env(nullptr);
    if (flags & XREPLACE)
        leave_replaced();
    if (status != 0 && !(flags & XERRIGNORE) && !*xerrok && !return_pending) {
        catch_signal(SIGERR_TRAP);
        if (opts[FERREXIT])
            unwind(UNW_ERREXIT);
    }
    return status;
}
