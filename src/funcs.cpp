// The builtin table, the calling convention every builtin shares, and the small builtins that
// steer control flow: :, true, false, builtin, break, continue, exit, return, shift, eval, .
#include "sh.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

bool argv0_builtin;
bool builtin_special;

// In the order the table is listed; builtins that share a function tell the forms apart by
// element 0 of the argument vector.
constexpr builtin_rec builtin_tab[] = {
    { "*=.", c_dot },
    { "*=:", c_true },
    { "[", cond_builtin },
    { "alias", c_alias },
    { "*=break", c_brkcont },
    { "-\\builtin", c_builtin },
    { "builtin", c_builtin },
    { "cd", c_cd },
    { "chdir", c_cd },
    { "-command", c_whence },
    { "*=continue", c_brkcont },
    { "echo", c_print },
    { "*=eval", c_eval },
    { "*=exec", c_exec },
    { "*=exit", c_exitreturn },
    { "^*=export", c_typeset },
    { "false", c_false },
    { "fc", c_fc },
    { "getopts", c_getopts },
    { "jobs", c_jobs },
    { "kill", c_kill },
    { "let", c_let },
    { "print", c_print },
    { "printf", c_printf },
    { "pwd", c_pwd },
    { "read", c_read },
    { "^*=readonly", c_typeset },
    { "!realpath", c_realpath },
    { "~rename", c_rename },
    { "*=return", c_exitreturn },
    { "*=#set", c_set },
    { "*=#shift", c_shift },
    { "=source", c_dot },
    { "suspend", c_suspend },
    { "test", cond_builtin },
    { "*=times", c_times },
    { "*=trap", c_trap },
    { "true", c_true },
    { "^=typeset", c_typeset },
    { "ulimit", c_ulimit },
    { "umask", c_umask },
    { "unalias", c_unalias },
    { "*=unset", c_unset },
    { "wait", c_wait },
    { "whence", c_whence },
    { "bg", c_fg },
    { "fg", c_fg },
    { "bind", c_bind },
    { nullptr, nullptr },
};

static constexpr bool table_names_unique()
{
    for (size_t i = 0; builtin_tab[i].name; i++)
        for (size_t j = i + 1; builtin_tab[j].name; j++) {
            const char *a = builtin_tab[i].name, *b = builtin_tab[j].name;
            while (*a && std::string_view("=*^-!~#").find(*a) != std::string_view::npos)
                a++;
            while (*b && std::string_view("=*^-!~#").find(*b) != std::string_view::npos)
                b++;
            if (std::string_view(a) == std::string_view(b))
                return false;
        }
    return true;
}
static_assert(table_names_unique(), "a builtin is registered once");

// Property characters in front of a registered name.
static constexpr std::uint32_t property_flags(char c)
{
    switch (c) {
        case '=':
            return BF_KEEP_ASSIGN;
        case '*':
            return BF_SPECIAL;
        case '^':
            return BF_DECL_UTIL;
        case '-':
            return BF_MODIFIER;
        case '!':
            return BF_DEFER_OPTS;
        case '~':
            return BF_DEFER_ALWAYS | BF_DEFER_OPTS;
        case '#':
            return BF_OUTER_ARGS;
        default:
            return 0;
    }
}

// The registered form of every row: the name without its property characters, whose flags
// it gets instead.
static constexpr auto builtin_rows = [] {
    std::array<fixed_row, std::size(builtin_tab) - 1> rows{};
    for (std::size_t k = 0; k < rows.size(); k++) {
        const char *spec = builtin_tab[k].name;
        std::uint32_t flags = VF_DEFINED;
        for (std::uint32_t f; (f = property_flags(*spec)) != 0; spec++)
            flags |= f;
        rows[k].name = spec;
        rows[k].flags = flags;
        rows[k].type = CMD_BUILTIN;
        rows[k].val.fn = builtin_tab[k].fn;
    }
    return rows;
}();

static constinit fixed_layout<builtin_rows, 7> builtin_layout;
constinit name_table builtins = builtin_layout.table();

tentry *register_builtin(const char *spec, builtin_fn fn)
{
    std::uint32_t flags = VF_DEFINED;
    for (std::uint32_t f; (f = property_flags(*spec)) != 0; spec++)
        flags |= f;
    tentry *tp = table_enter(&builtins, spec, hash(spec));
    tp->flags = flags;
    tp->type = CMD_BUILTIN;
    tp->val.fn = fn;
    return tp;
}

// The table itself is static data; only the name the shell was started under is looked up.
void init_builtins()
{
    tentry *tp = table_find(&builtins, shell_base_name(shell_name));
    if (!argv0_builtin && tp && tp->type == CMD_BUILTIN) {
        argv0_builtin = true;
        shell_name = tp->name;
    }
}

static tentry *builtin_entry(const char *name)
{
    if (!name || !*name)
        return nullptr;
    tentry *tp = table_find(&builtins, name);
    return tp && tp->type == CMD_BUILTIN ? tp : nullptr;
}

// The state of a builtin that runs inside another one (eval, ., builtin) is the outer one's
// again when the inner returns or unwinds.
int invoke_builtin(tentry *tp, const char **argv, const char *label, bool via_command)
{
    if (!tp)
        shell_error(RPTW_INTERNAL_STR2, label, argv[0]);
    save_restore<const char *> keep_name(builtin_name, argv[0]);
    save_restore<bool> keep_special(builtin_special, !via_command && (tp->flags & BF_SPECIAL) != 0);
    save_restore<std::uint8_t> keep_valid(stdout_valid, 1);
    shf_reopen(1, SHF_WRITE, shl_stdout);
    getopt_reset(&builtin_opt, GF_ERROR);

    int status = tp->val.fn(argv);

    if (shf_flush(shl_stdout) < 0) {
        int err = shl_stdout->errnum ? shl_stdout->errnum : errno;
        // Nothing of it reached its reader: a later flush must not try again.
        shf_reopen(1, SHF_WRITE, shl_stdout);
        builtin_error("%s: %s", "write", error_text(err));
        if (status == 0)
            status = 1;
    }
    return status;
}

int read_int_arg(const char *text, int *value)
{
    if (get_number(text, value))
        return 1;
    builtin_error("%s: %s", "bad number", text);
    return 0;
}

int c_true(const char **)
{
    return 0;
}

int c_false(const char **)
{
    return 1;
}

// Called directly, element 0 names the builtin to run. Reached as `builtin NAME ...` (or
// through \builtin), the words naming builtin itself are skipped first, as a simple command
// does, so that the call cannot recurse into itself.
int c_builtin(const char **wp)
{
    bool as_command = false;
    for (tentry *tp; (tp = builtin_entry(wp[0])) && tp->val.fn == c_builtin;) {
        as_command = true;
        wp++;
        if (wp[0] && strcmp(wp[0], "--") == 0)
            wp++;
    }
    if (!wp[0])
        return 0;
    tentry *tp = builtin_entry(wp[0]);
    if (!tp && as_command) {
        exit_status = 1;
        shell_error(RPT_ERROR | 1 | RPT_PREFIX | RPT_POSITION | RPT_STR3 | RPT_NO_ERRNO, "builtin",
                    wp[0], "not found");
    }
    return invoke_builtin(tp, wp, "builtin", false);
}

// Leading "--" of the builtins that take a plain count, which may be negative.
static const char **skip_dashdash(const char **wp)
{
    wp++;
    if (wp[0] && strcmp(wp[0], "--") == 0)
        wp++;
    return wp;
}

int c_brkcont(const char **wp)
{
    const char *name = wp[0];
    const char **args = skip_dashdash(wp);
    int levels = 1;
    if (args[0]) {
        if (!read_int_arg(args[0], &levels))
            return 1;
        if (levels <= 0) {
            builtin_error("%s: bad value", args[0]);
            return 1;
        }
    }
    // A function call or a dot script is a wall: a loop around the call is not ours.
    exec_env *last = nullptr;
    int found = 0;
    for (exec_env *ep = e; ep && ep->kind > ENV_INCL; ep = ep->parent) {
        if (ep->kind != ENV_LOOP)
            continue;
        last = ep;
        if (++found == levels) {
            ep->flags &= ~EF_BRKCONT_PASS;
            break;
        }
        ep->flags |= EF_BRKCONT_PASS;
    }
    if (!last) {
        warn(RPTW_WARN_POS, "%s: can't %s", name, name);
        return 0;
    }
    if (found < levels) {
        last->flags &= ~EF_BRKCONT_PASS;
        warn(RPTW_WARN_POS, "%s: can only %s %u level(s)", name, name,
             static_cast<unsigned>(found));
    }
    unwind(name[0] == 'b' ? UNW_BREAK : UNW_CONTIN);
}

int c_exitreturn(const char **wp)
{
    bool is_return = wp[0][0] == 'r';
    const char **args = skip_dashdash(wp);
    if (args[0] && args[1]) {
        builtin_error("too many arguments");
        return 1;
    }
    if (args[0]) {
        int n;
        if (!read_int_arg(args[0], &n))
            return 1;
        exit_status = n & 0xFF;
    } else if (trap_exit_status != -1) {
        exit_status = trap_exit_status;
    }
    if (is_return) {
        // Unwinding costs far more than the call; the command straight in a function body
        // (through lists, conditionals and loops only) ends it by flag.
        if (wp == quick_return_argv) {
            for (exec_env *ep = e; ep; ep = ep->parent) {
                if (ep->kind == ENV_FUNC) {
                    return_pending = true;
                    return exit_status;
                }
                if (ep->kind != ENV_EXEC && ep->kind != ENV_LOOP)
                    break;
            }
        }
        for (exec_env *ep = e; ep; ep = ep->parent)
            if (ep->kind == ENV_FUNC || ep->kind == ENV_INCL)
                unwind(UNW_RETURN);
    }
    if (!really_exit && stopped_or_running()) {
        really_exit = 1;
        unwind(UNW_SHELL);
    }
    unwind(UNW_EXIT);
}

int c_shift(const char **wp)
{
    scope_block *sp = e->scope;
    if (sp->flags & SCF_OUTER_ARGS) {
        sp->flags &= ~SCF_OUTER_ARGS;
        sp = sp->parent;
    }
    const char **args = skip_dashdash(wp);
    std::int32_t n = 1;
    if (args[0] && !arith_eval_int(args[0], &n, true, false)) {
        builtin_failed(1);
        return 1;
    }
    if (n == 0)
        return 0;
    if (n < 0) {
        builtin_error("%s: %s", "bad number", args[0]);
        return 1;
    }
    if (n > sp->argc) {
        builtin_error("nothing to shift");
        return 1;
    }
    // Slide the vector instead of copying it: $0 moves into the slot of the last parameter
    // dropped, so shifting through all parameters one at a time stays linear.
    const char **nv = sp->argv + n;
    nv[0] = sp->argv[0];
    sp->argv = nv;
    sp->argc -= n;
    return 0;
}

// Arguments joined by blanks, in the current frame's area.
static char *join_args(const char **wp)
{
    size_t len = 1;
    for (const char **p = wp; *p; p++)
        len += strlen(*p) + 1;
    char *text = static_cast<char *>(area_alloc(len, &e->area));
    char *out = text;
    for (const char **p = wp; *p; p++) {
        if (p != wp)
            *out++ = ' ';
        size_t n = strlen(*p);
        memcpy(out, *p, n);
        out += n;
    }
    *out = '\0';
    return text;
}

int c_eval(const char **wp)
{
    // eval has no options, but a word that looks like one is an error rather than a command.
    if (getopt_next(wp, &builtin_opt, "") != -1)
        return 2;
    const char **args = wp + builtin_opt.optind;
    char *text = join_args(args);
    // An empty command text runs nothing, and eval then reports success.
    if (!text[strspn(text, " \t\n")])
        return 0;
    save_restore<input_source *> keep_source(source, source);
    input_source *s = push_string_source(SRC_STRING, text, &e->area);
    if (s->next)
        s->line_no = s->next->line_no;
    return shell(s, SHELL_EVAL);
}

// A file that is not there ends a script; a directory is a mistake the script may survive.
static void dot_failed(const char *name, int err)
{
    if (err == EISDIR)
        warn(RPTW_BUILTIN & ~RPT_BUILTIN_FAIL, "%s: %s", name, error_text(err));
    else
        builtin_error("%s: %s", name, error_text(err));
}

int c_dot(const char **wp)
{
    bool is_source = wp[0][0] == 's';
    const char **args = skip_dashdash(wp);
    const char *name = args[0];
    if (!name) {
        builtin_error("missing argument");
        return 1;
    }
    const char *file = name;
    if (!strchr(name, '/')) {
        int err;
        file = search_path(name, value_if_set("PATH"), R_OK, &err);
        if (!file && is_source)
            file = name;
        if (!file) {
            dot_failed(name, err);
            return 1;
        }
    }
    int argc = 0;
    const char **argv = nullptr;
    if (args[1]) {
        while (args[1 + argc])
            argc++;
        argv = static_cast<const char **>(
            area_alloc_array(nullptr, static_cast<size_t>(argc) + 2, sizeof *argv, &e->area));
        argv[0] = e->scope && e->scope->argv ? e->scope->argv[0] : shell_name;
        memcpy(argv + 1, args + 1, (static_cast<size_t>(argc) + 1) * sizeof *argv);
    }
    int status = source_file(file, argc, argv, false);
    if (status < 0) {
        dot_failed(name, errno);
        return 1;
    }
    return status;
}
