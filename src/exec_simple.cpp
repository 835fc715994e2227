// Simple commands: modifiers, assignments, tracing, and the call of a builtin, a function or
// a program; the child side of running a program, with the fallback for files that the
// system will not run.
#include "sh.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

int exec_nesting;

namespace
{

// Where the stack stood when the first command ran; nesting is measured from here.
char *stack_base;
size_t stack_budget;

bool is_builtin(const tentry *cmd, const char *name)
{
    // Every simple command asks this for several names: the first byte settles most.
    return cmd && cmd->type == CMD_BUILTIN && cmd->name[0] == name[0] && !strcmp(cmd->name, name);
}

[[noreturn]] void builtin_not_found(const char *name)
{
    shell_error(0x1DC01, "builtin", name, "not found");
}

// Arguments of the form -x that are options of a modifier; returns the index of the first
// word after them, or -1 after a reported error.
int modifier_options(const char **argv, const char *letters, int *aflag, const char **aname,
                     bool *other)
{
    getopt_reset(&builtin_opt, GF_ERROR);
    int c;
    const char *save_name = builtin_name;
    builtin_name = argv[0];
    while ((c = getopt_next(argv, &builtin_opt, letters)) != -1) {
        if (c == 'a' && aname)
            *aname = builtin_opt.optarg;
        else if (c == '?' || c == ':') {
            if (other) {
                *other = true;
                break;
            }
            builtin_name = save_name;
            return -1;
        } else
            *aflag |= 1 << (c & 31);
    }
    builtin_name = save_name;
    return builtin_opt.optind;
}

void trace_words(const char **argv)
{
    change_xtrace(2, false);
    for (const char **p = argv; *p; p++) {
        if (p != argv)
            shf_putc(' ', shl_trace);
        print_quoted(shl_trace, *p);
    }
    change_xtrace(1, false);
}

void trace_assignment(const char *text)
{
    const char *eq = strchr(text, '=');
    size_t n = eq ? static_cast<size_t>(eq - text) + 1 : strlen(text);
    shf_write(text, static_cast<ssize_t>(n), shl_trace);
    if (eq)
        print_quoted(shl_trace, eq + 1);
    shf_putc(' ', shl_trace);
}

// Runs a function body in the node's frame, which becomes the function's catch point.
// A function declared for loading: its FPATH file runs in this shell and must define it.
// Returns the function to call, or none with *status set (a builtin that may stand in for
// the function has run then).
tentry *autoload(tentry *fn, const char **argv, int *status)
{
    const char *name = argv[0];
    if (!fn->val.path) {
        int err = fn->aux_int ? fn->aux_int : ENOENT;
        warn_opt_errno(RPTW_WARN_STR2E, err, name, "can't find function definition file");
        *status = err == ENOENT ? 127 : 126;
        return nullptr;
    }
    const char *file = area_strdup(fn->val.path, &e->area);
    errno = 0;
    int r = source_file(file, 0, nullptr, false);
    int err = errno;
    tentry *def = find_function(name, hash(name), false);
    if (def && (def->flags & VF_ISSET))
        return def;
    tentry *bi = find_builtin(name);
    if (bi && (bi->flags & BF_DEFER_OPTS)) {
        *status = invoke_builtin(bi, argv, "", false);
    } else if (r < 0) {
        warn_opt_errno(RPTW_WARN_STR2E, err ? err : ENOENT, file,
                       "can't find function definition file");
        *status = err == ENOENT || !err ? 127 : 126;
    } else {
        warn(RPTW_WARN_POS, "%s: %s %s", name, "function not defined by", file);
        *status = 127;
    }
    return nullptr;
}

int call_function(tnode *t, tentry *fn, const char **argv, unsigned flags)
{
    (void)t;
    if (!(fn->flags & VF_ISSET)) {
        int status;
        fn = autoload(fn, argv, &status);
        if (!fn)
            return status;
    }
    check_nesting(fn->name);
    bool keyword = fn->flags & FN_KEYWORD;
    scope_block *sc = e->scope;
    const char *saved_shell_name = shell_name;
    const char *saved_arg0 = sc->parent ? sc->parent->argv[0] : nullptr;
    int argc = 0;
    while (argv[argc])
        argc++;
    if (keyword) {
        argv[0] = fn->name;
    } else {
        argv[0] = saved_arg0 ? saved_arg0 : argv[0];
    }
    sc->argv = argv;
    sc->argc = argc - 1;

    std::uint8_t saved_opts[NOPTS];
    if (keyword) {
        memcpy(saved_opts, opts, sizeof saved_opts);
        getopts_save(sc);
    }
    std::uint8_t saved_xtrace = opts[FXTRACE];
    bool trace = (fn->flags & VF_TRACE) || (opts[FINHERIT_XTRACE] && opts[FXTRACE]);
    if (trace && !saved_xtrace)
        change_xtrace(1, false);  // gives the trace stream its descriptor
    else if (!trace)
        opts[FXTRACE] = 0;  // an open trace line stays open

    std::uint32_t was_in_use = fn->flags & FN_INUSE;
    fn->flags |= FN_INUSE;
    tnode *body = fn->val.tree;
    exec_env *frame = e;
    frame->kind = ENV_FUNC;
    int reason = 0;
    {
        depth_guard<exec_nesting> level;
        // A trap that calls a function while a return is on its way keeps it on its way.
        save_restore<bool> outer_return(return_pending, false);
        save_restore<const char **> outer_argv(quick_return_argv, nullptr);
        try {
            execute(body, (flags & XERRIGNORE) | XRETURN, nullptr);
            reason = UNW_RETURN;
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    }
    if (e != frame)
        internal_error("%s: unexpected %s type %d", "unwind", "function", reason);
    frame->kind = ENV_EXEC;

    shell_name = saved_shell_name;
    if (keyword) {
        std::uint8_t monitor = saved_opts[FMONITOR];
        saved_opts[FPRIVILEGED] = opts[FPRIVILEGED];
        saved_opts[FMONITOR] = opts[FMONITOR];
        memcpy(opts, saved_opts, sizeof saved_opts);
        if (monitor != opts[FMONITOR])
            change_option(FMONITOR, OF_INTERNAL, monitor);
    }
    if (opts[FXTRACE] != saved_xtrace)
        opts[FXTRACE] = saved_xtrace;
    fn->flags = (fn->flags & ~FN_INUSE) | was_in_use;
    if ((fn->flags & FN_DELETED) && !was_in_use) {
        fn->flags &= ~(VF_DEFINED | VF_ISSET | FN_DELETED);
        if (fn->flags & VF_ALLOC)
            free_tree(fn->val.tree, fn->area);
        fn->flags &= ~VF_ALLOC;
        fn->val.tree = nullptr;
    }

    switch (reason) {
        case UNW_RETURN:
        case UNW_ERROR:
        case UNW_ERREXIT:
            return exit_status;
        case UNW_EXIT:
        case UNW_INTR:
        case UNW_SHELL:
        case UNW_LEAVE:
            unwind(reason);
        default:
            internal_error("%s: unexpected %s type %d", "unwind", "function", reason);
    }
}

// Reads the first bytes of a file the system refused and decides how to run it.
struct script_head {
    const char *interp;
    const char *arg;
};

constexpr int HEAD_BYTES = 67;

// Formats of other systems and compressed data: running them as scripts would only produce
// noise, so they are named instead.
constexpr std::uint16_t foreign_magic[] = {
    0x0107, 0x0108, 0x010B, 0x00CC, 0x4C01, 0x0150, 0x5001, 0x0500, 0x0005,
    0x425A, 0x4D5A, 0x4E45, 0x4C58, 0x0B13, 0x4C5A, 0x377A, 0x1F8B, 0x1F9D,
};

[[noreturn]] void not_executable(const char *fmt, const char *path, unsigned value)
{
    shell_error(RPTW_SYNTAX, fmt, path, value);
}

void read_head(const char *path, script_head *h)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    unsigned char buf[HEAD_BYTES + 1];
    ssize_t n;
    do
        n = read(fd, buf, HEAD_BYTES);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 4)
        return;
    buf[n] = '\0';
    size_t line = 0;
    while (line < static_cast<size_t>(n) && buf[line] && buf[line] != '\n')
        line++;
    if (buf[0] == '#' && buf[1] == '!') {
        // A line cut at the read limit could name a different program than the one the
        // script asks for; such a script is refused.
        if (line == static_cast<size_t>(n) && n == HEAD_BYTES)
            shell_error((RPTW_SYNTAX & ~RPT_STATUS) | 126, "%s: #! line too long", path);
        buf[line] = '\0';
        char *p = reinterpret_cast<char *>(buf) + 2;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            return;
        char *start = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        char *end = p;
        while (*p == ' ' || *p == '\t')
            p++;
        h->interp = area_strndup(start, static_cast<size_t>(end - start), &e->area);
        if (*p)
            h->arg = area_strdup(p, &e->area);
        return;
    }
    unsigned magic = (buf[0] << 8) | buf[1];
    if (magic == 0x7F45 && buf[2] == 'L' && buf[3] == 'F')
        not_executable("%s: not executable: %d-bit ELF file", path, buf[4] * 32u);
    bool foreign = false;
    for (std::uint16_t m : foreign_magic)
        if (magic == m)
            foreign = true;
    if ((magic == 0xFD37 && !memcmp(buf + 2, "zXZ", 3)) || (magic == 0xEFBB && buf[2] == 0xBF) ||
        magic == 0x0000 || magic == 0xFFFE || magic == 0xFEFF)
        foreign = true;
    if (foreign)
        not_executable("%s: not executable: magic %04X", path, magic);
}

const char *default_interpreter()
{
    // A restricted shell must not let the user pick the program that runs scripts.
    if (opts[FRESTRICTED])
        return "/bin/sh";
    const char *es = value_if_set("EXECSHELL");
    if (!es || !*es)
        return "/bin/sh";
    int err;
    const char *path = search_path(es, value_if_set("PATH"), X_OK, &err);
    return path ? path : "/bin/sh";
}

}  // namespace

[[gnu::noinline]] std::size_t stack_share(unsigned eighths)
{
    static std::size_t limit = [] {
        rlimit rl;
        if (getrlimit(RLIMIT_STACK, &rl) != 0)
            return std::size_t{ 8 } << 20;
        return rl.rlim_cur == RLIM_INFINITY ? std::size_t{ 64 } << 20
                                            : static_cast<std::size_t>(rl.rlim_cur);
    }();
    return limit / 8 * eighths;
}

// A level of nesting (a function call, eval, a dot script) costs about 450 to 650 bytes of
// stack here (several times that under the sanitizers), more through compound commands between
// the calls. The limit is five eighths of the stack, so that whatever runs at the deepest level
// (the parser of an eval string, which stops at three quarters, the arithmetic evaluator, a
// diagnostic) still has room; and at most MAX_EXEC_NESTING levels.
void note_stack_base()
{
    char here;
    stack_base = &here;
    stack_budget = stack_share(STACK_EIGHTHS_EXEC);
}

static size_t stack_used()
{
    char here;
    if (!stack_base)
        note_stack_base();
    return static_cast<size_t>(stack_base > &here ? stack_base - &here : &here - stack_base);
}

// Compound commands get a tenth more than calls: a runaway function is then named as such,
// not the braces of its body.
bool stack_exhausted()
{
    return stack_used() > stack_budget + stack_budget / 10;
}

void check_nesting(const char *what)
{
    if (stack_used() > stack_budget || exec_nesting >= MAX_EXEC_NESTING)
        shell_error(RPTW_SYNTAX, "%s: recursion too deep", what);
}

int define_function(const char *name, tnode *t)
{
    std::uint32_t h = hash(name);
    tentry *fp = find_function(name, h, false);
    while (fp && (fp->flags & FN_INUSE)) {
        // A running call keeps its body; the name moves on to a fresh record.
        fp->flags |= FN_DELETED;
        fp->name[0] = '\0';
        fp = find_function(name, h, false);
    }
    bool created = false;
    if (!fp) {
        if (!t)
            return 1;
        fp = find_function(name, h, true);
        created = true;
    }
    // The body is copied before the old one goes: a copy that fails (out of memory) keeps the
    // old definition, and a new record without a body would read as one to load from FPATH.
    tnode *body = nullptr;
    if (t) {
        try {
            body = copy_tree(t->left, fp->area);
        } catch (const unwind_exc &) {
            if (created)
                fp->flags &= ~VF_DEFINED;
            throw;
        }
    }
    bool was_defined = fp->flags & VF_ISSET;
    if (fp->flags & VF_ALLOC)
        free_tree(fp->val.tree, fp->area);
    fp->flags &= ~(VF_ALLOC | VF_ISSET | FN_KEYWORD);
    fp->val.tree = nullptr;
    if (!t) {
        fp->flags &= ~VF_DEFINED;
        return was_defined ? 0 : 1;
    }
    fp->val.tree = body;
    fp->flags |= VF_DEFINED | VF_ISSET | VF_ALLOC;
    if (t->aux)
        fp->flags |= FN_KEYWORD;
    return 0;
}

int run_simple_command(tnode *t, tentry *cmd, const char **argv, unsigned flags, bool *xerrok)
{
    (void)xerrok;
    if (opts[FINTERACTIVE] && argv[0]) {
        const char **last = argv;
        while (last[1])
            last++;
        set_str(local("_", false), *last, SS_RETURN_ERROR);
    }

    bool via_command = false;
    bool temp_forced = false;
    bool run_in_place = t->aux & TAUX_RUN_IN_PLACE;
    int final_lookup = LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN | LOOKUP_PATH;
    const char *exec_arg0 = nullptr;
    bool exec_clear_env = false;
    bool looked_up = cmd != nullptr;

    while (cmd && cmd->type == CMD_BUILTIN) {
        if (is_builtin(cmd, "builtin") || is_builtin(cmd, "\\builtin")) {
            argv++;
            if (*argv && !strcmp(*argv, "--"))
                argv++;
            if (!*argv) {
                cmd = nullptr;
                break;
            }
            cmd = find_builtin(*argv);
            if (!cmd)
                builtin_not_found(*argv);
            via_command = true;
            if (cmd->flags & BF_DEFER_OPTS)
                break;
            continue;
        }
        if (is_builtin(cmd, "exec") && argv[1]) {
            int f = 0;
            int i = modifier_options(argv, "a:c", &f, &exec_arg0, nullptr);
            if (i < 0)
                return 2;
            // Nothing left to run: the redirections stay, as for exec alone.
            if (!argv[i])
                break;
            exec_clear_env = f & (1 << ('c' & 31));
            if (exec_clear_env)
                temp_forced = true;
            argv += i;
            flags |= XREPLACE;
            via_command = true;
            final_lookup = opts[FPOSIX]
                               ? LOOKUP_PATH
                               : LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN | LOOKUP_PATH;
            if (!*argv) {
                cmd = nullptr;
                looked_up = false;
                break;
            }
            cmd = find_builtin(*argv);
            looked_up = cmd != nullptr;
            continue;
        }
        if (is_builtin(cmd, "command")) {
            int f = 0;
            bool other = false;
            int i = modifier_options(argv, ":p", &f, nullptr, &other);
            if (other)
                break;  // -v and -V: the builtin answers
            bool dflt = f & (1 << ('p' & 31));
            if (dflt && opts[FRESTRICTED]) {
                warn(RPTW_WARN_STR2N, "command -p", "restricted");
                return 1;
            }
            argv += i;
            temp_forced = true;
            via_command = true;
            final_lookup = LOOKUP_BUILTIN | LOOKUP_PATH | (dflt ? LOOKUP_DEFPATH : 0);
            if (!*argv) {
                cmd = nullptr;
                looked_up = false;
                subst_exit_status = 0;
                break;
            }
            cmd = find_builtin(*argv);
            looked_up = cmd != nullptr;
            continue;
        }
        if (cmd->flags & BF_DEFER_OPTS) {
            const char *a1 = argv[1];
            bool opt = a1 && a1[0] == '-' && a1[1] && strcmp(a1, "--");
            if (opt || (cmd->flags & BF_DEFER_ALWAYS)) {
                command_choice alt = choose_command(argv[0], LOOKUP_FUNC | LOOKUP_PATH);
                if (alt.kind == CK_FUNCTION || alt.kind == CK_PROGRAM)
                    cmd = alt.cmd;
            }
        }
        if (is_builtin(cmd, "trap"))
            run_in_place = false;
        break;
    }
    command_kind kind = kind_of_command(cmd);
    bool builtin = kind == CK_SPECIAL || kind == CK_BUILTIN;
    // Only a program takes the shell's place: after a builtin or a function the command
    // loop meets the end of the string and ends the shell the same way, without unwinding.
    if (run_in_place && !builtin && kind != CK_FUNCTION)
        flags |= XREPLACE;

    // Assignments.
    bool keep = !temp_forced && (!*argv || (builtin && (cmd->flags & BF_KEEP_ASSIGN)));
    // Into a temporary scope the words are expanded first, while the scope outside it is the
    // one in force (so a=1 b=$a cmd gives b the old a); the scope is pushed only afterwards,
    // so an error in an expansion leaves no scope behind that its frame would not pop.
    size_t nassign = 0;
    while (t->assigns && t->assigns[nassign])
        nassign++;
    const char **texts = nullptr;
    if (!keep && nassign) {
        texts = static_cast<const char **>(
            area_alloc_array(nullptr, nassign, sizeof(char *), &e->area));
        for (size_t i = 0; i < nassign; i++)
            texts[i] = expand_to_string(t->assigns[i], XP_SINGLE | XP_ASSIGN);
    }
    bool pushed = false;
    // A builtin given no assignments would get an empty scope that changes no lookup; a
    // function still needs it (the scope becomes the function's) and so does a program
    // (its $_ goes there).
    bool bare_builtin = nassign == 0 && !exec_clear_env && looked_up && builtin;
    if (!keep && !bare_builtin) {
        push_scope();
        pushed = true;
        if (exec_clear_env)
            e->scope->flags |= SCF_ENV_BOUNDARY;
    }
    bool tracing = opts[FXTRACE];
    for (size_t i = 0; i < nassign; i++) {
        const char *text =
            texts ? texts[i] : expand_to_string(t->assigns[i], XP_SINGLE | XP_ASSIGN);
        if (tracing) {
            change_xtrace(2, false);
            trace_assignment(text);
        }
        std::uint32_t set = opts[FALLEXPORT] ? VF_EXPORT : 0;
        if (!keep)
            set |= VF_LOCAL | VF_EXPORT | VF_LOCAL_COPY;
        declare(text, set, 0, 0, 0);
    }
    if (tracing && (*argv || (t->assigns && *t->assigns))) {
        if (*argv)
            trace_words(argv);
        else
            change_xtrace(1, false);
    }

    int status = 0;  // every kind sets it, but the sanitizer build cannot tell
    if (!*argv) {
        status = subst_exit_status;
    } else {
        if (!looked_up) {
            if (opts[FRESTRICTED] && strchr(argv[0], '/')) {
                warn(RPTW_WARN_STR2N, argv[0], "restricted");
                status = 1;
                goto done;
            }
            command_choice c = choose_command(argv[0], final_lookup);
            cmd = c.cmd;
            kind = c.kind;
        }
        switch (kind) {
            case CK_SPECIAL:
            case CK_BUILTIN: {
                if (pushed && (cmd->flags & BF_OUTER_ARGS))
                    e->scope->flags |= SCF_OUTER_ARGS;
                depth_guard<exec_nesting> level;
                check_nesting(argv[0]);
                status = invoke_builtin(cmd, argv, "", via_command);
                break;
            }
            case CK_FUNCTION:
                status = call_function(t, cmd, argv, flags);
                break;
            case CK_PROGRAM: {
                tentry *us = local("_", false);
                us->flags |= VF_EXPORT;
                env_touch(us);
                set_str(us, cmd->val.path, SS_RETURN_ERROR);
                tnode *run = new_tnode(TCHILDRUN);
                run->left = t;
                run->text = const_cast<char *>(cmd->val.path);
                if ((flags & XREPLACE) && exec_arg0)
                    argv[0] = exec_arg0;
                run->words = const_cast<char **>(argv);
                if (flags & XREPLACE)
                    job_shutdown();
                status = execute(run, flags | XCHILD, nullptr);
                break;
            }
            case CK_MISSING: {
                int err = cmd ? cmd->aux_int : ENOENT;
                if (err == ENOENT) {
                    warn(RPTW_WARN_STR2N, argv[0], "inaccessible or not found");
                    status = 127;
                } else {
                    warn_opt_errno(RPTW_WARN_STR2E, err, argv[0], "can't execute");
                    status = 126;
                }
                break;
            }
        }
    }
done:
    if (flags & XREPLACE) {
        exit_status = status & 0xFF;
        leave_replaced();
    }
    return status;
}

void exec_child(tnode *t)
{
    char **envp = build_environment();
    restore_exec_signals();
    remove_all_temps();
    tnode *cmd = t->left;
    if (!opts[FPOSIX] && !opts[FSH] && cmd && cmd->redirs) {
        for (io_redir **rp = cmd->redirs; *rp; rp++)
            if (((*rp)->flags & IO_SELF_DUP) && fcntl((*rp)->fd, F_SETFD, 0) < 0)
                warn(RPTW_IWARN_ERRNO, "failed to %s close-on-exec flag for fd#%d", "clear",
                     (*rp)->fd);
    }
    const char *path = t->text;
    char **argv = t->words;
    shf_flush(shl_stdout);
    shf_flush(shl_errout);
    execve(path, argv, envp);
    if (errno != ENOEXEC)
        shell_error(0x1C00 | 126, "%s", path);

    script_head h = { default_interpreter(), nullptr };
    read_head(path, &h);
    int argc = 0;
    while (argv[argc])
        argc++;
    const char **nv =
        static_cast<const char **>(area_alloc_array(nullptr, argc + 4, sizeof(char *), &e->area));
    int k = 0;
    nv[k++] = h.interp;
    if (h.arg)
        nv[k++] = h.arg;
    nv[k++] = path;
    for (int i = 1; i <= argc; i++)
        nv[k++] = argv[i];
    execve(h.interp, const_cast<char **>(nv), envp);
    shell_error(0x9C01, path, h.interp);
}
