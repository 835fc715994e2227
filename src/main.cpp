// Start-up: the fixed order in which the process state, the tables, the variables, the
// options and the input source are set up before the command loop is entered. The first
// phases, which the tests share, are in main_start.cpp.
#include "sh.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

// Run one after the other through the builtin dispatcher, as if typed. The start-up aliases
// and tracked aliases are static data of the alias tables.
static const char *const startup_vectors[] = {
    "typeset", "-r",      "VEX_VERSION=@(#)PELTRA VEX R59 2022/07/21",
    nullptr,   "typeset", "-x",
    "HOME",    "PATH",    "SHELL",
    nullptr,   "typeset", "-i10",
    "COLUMNS", "LINES",   "SECONDS",
    "TMOUT",   nullptr,   nullptr,
};

static const char *const restricted_vectors[] = {
    "typeset", "-r", "ENV", "HISTFILE", "PATH", "SHELL", "TMPDIR", nullptr, nullptr,
};

// A name that, after its first '.', begins with UTF, an optional '-', then 8, and ends
// there or continues with '@'.
static bool is_utf8_name(const char *name)
{
    if (!name)
        return false;
    const char *dot = strchr(name, '.');
    const char *p = dot ? dot + 1 : name;
    for (const char *want = "utf"; *want; want++, p++)
        if ((*p | 0x20) != *want)
            return false;
    if (*p == '-')
        p++;
    if (*p++ != '8')
        return false;
    return *p == '\0' || *p == '@';
}

// Runs NULL-terminated argument vectors, one after the other, through the builtin dispatcher
// as if typed; an empty vector ends the list. A name like the one before is not looked up again.
static void run_vectors(const char *const *vp)
{
    tentry *tp = nullptr;
    for (; *vp; vp++) {
        if (!tp || strcmp(tp->name, *vp) != 0)
            tp = table_find(&builtins, *vp);
        invoke_builtin(tp, const_cast<const char **>(vp), "", false);
        while (*vp)
            vp++;
    }
}

// What start-up found, for the warning of an interactive shell that found nothing.
static const char *current_wd = "";

static void set_var(const char *name, const char *value)
{
    set_str(global(name), value, 0);
}

// Start-up integers with the unsigned attribute, in base 10.
static void set_startup_int(const char *name, std::int32_t value)
{
    tentry *vp = global(name);
    vp->flags |= VF_INTEGER | VF_UNSIGNED;
    set_int(vp, value, 10);
}

static void default_path()
{
    char buf[1024];
    size_t n = confstr(_CS_PATH, buf, sizeof buf);
    set_var("PATH", n > 1 && n <= sizeof buf ? buf : "/bin:/usr/bin:/sbin:/usr/sbin");
}

// PWD is kept when it is absolute and names the directory we are in; otherwise the system
// decides. An unusable PWD becomes empty when the directory cannot be determined.
static void current_directory()
{
    const char *pwd = value_if_set("PWD");
    char *cwd = nullptr;
    struct stat a, b;
    if (pwd && pwd[0] == '/' && stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
        cwd = area_strdup(pwd, &perm_area);
    } else {
        const char *sys = current_dir();
        cwd = area_strdup(sys ? sys : "", &perm_area);
    }
    if (*cwd)
        normalise_path(cwd);
    set_current_wd(cwd);
    current_wd = cwd;
    if (*cwd || (pwd && *pwd))
        set_var("PWD", cwd);
}

static void seed_random()
{
    struct seed_rec {
        const void *ids;
        const void *frame;
        const void *local;
        const void *self;
        struct timeval tv;
    };
    auto *rec = static_cast<seed_rec *>(area_alloc(sizeof(seed_rec), &perm_area));
    int local = 0;
    rec->ids = &procpid;
    rec->frame = &e;
    rec->local = &local;
    rec->self = rec;
    gettimeofday(&rec->tv, nullptr);
    std::uint32_t h = seed_hash(rec, sizeof *rec);
    area_free(rec, &perm_area);
    set_startup_int("RANDOM", static_cast<std::int32_t>(h));  // assigning RANDOM seeds it
}

static std::uint8_t decide_utf8(int u)
{
    if (u == 0 || u == 1)
        return static_cast<std::uint8_t>(u);
    if (u == 4) {
        const char *loc = setlocale(LC_CTYPE, "");
        if (is_utf8_name(loc) || is_utf8_name(nl_langinfo(CODESET)))
            return 1;
    }
    if (u == 3 || u == 4) {
        for (const char *name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
            const char *v = value_if_set(name);
            if (v && *v)
                return is_utf8_name(v);
        }
    }
    return 0;
}

static void become_restricted()
{
    run_vectors(restricted_vectors);
    opts[FRESTRICTED] = baseline_opts[FRESTRICTED] = 1;
}

// Profiles run with errexit off; an interrupt while one is read returns from it only.
static void read_profiles(bool restricted_by_name)
{
    if (!*current_wd && opts[FINTERACTIVE])
        warn(RPTW_WARN_NOPOS1, "can't determine current directory");
    if (opts[FLOGIN])
        source_file("/etc/profile", 0, nullptr, true);
    if (opts[FPRIVILEGED]) {
        source_file("/etc/suid_profile", 0, nullptr, true);
        if (opts[FPRIVILEGED] == 1)
            opts[FPRIVILEGED] = 3;
        else
            change_option(FPRIVILEGED, OF_INTERNAL, 0);
        baseline_opts[FPRIVILEGED] = opts[FPRIVILEGED];
        if (restricted_by_name)
            become_restricted();
        return;
    }
    if (opts[FLOGIN])
        source_file(expand_text("$HOME/.profile", 0), 0, nullptr, true);
    if (opts[FINTERACTIVE]) {
        const char *path = expand_text("${ENV:-~/.vellrc}", XP_TILDE);
        if (*path)
            source_file(path, 0, nullptr, true);
    }
    if (restricted_by_name)
        become_restricted();
}

// An entry the variable code refuses (COLUMNS=x, a read-only name) is reported and left
// out; whatever a caller's environment holds, the shell still starts.
static void import_environment()
{
    env_guard guard(ENV_ERRH);
    for (char **ep = environ; *ep; ep++) {
        entropy_mix(*ep, strlen(*ep));
        if (import_plain(*ep))
            continue;
        try {
            declare(*ep, VF_IMPORT | VF_EXPORT, 0, 0, 0);
        } catch (const unwind_exc &) {
            exit_status = 0;  // nothing has run yet
        }
    }
}

// Before anything can be read from the environment: the editing mode and the path a shell
// without PATH searches.
static void start_environment()
{
    default_path();
    change_option(FEMACS, OF_INTERNAL, 1);
    opts[FVI_TABCOMPLETE] = 1;

    import_environment();

    declare("IFS= \t\n", 0, 0, 0, 0);
    declare("PATHSEP=:", 0, 0, 0, 0);
    // What ${PS2=> }${PS3=#? }${PS4=+ }${SECONDS=0}${TMOUT=0}${EPOCHREALTIME=} does, without
    // parsing it at every start.
    static constexpr const char *defaults[][2] = {
        { "PS2", "> " },    { "PS3", "#? " }, { "PS4", "+ " },
        { "SECONDS", "0" }, { "TMOUT", "0" }, { "EPOCHREALTIME", "" },
    };
    for (const auto &d : defaults) {
        tentry *vp = lookup(d[0], false);
        if (!vp || !(vp->flags & VF_ISSET))
            set_str(global(d[0]), d[1], 0);
    }
    current_directory();
}

// The shell's own variables: the start-up vectors, the prompt and the process's numbers.
static void start_variables()
{
    run_vectors(startup_vectors);

    set_var("OPTIND", "1");
    real_uid = getuid();
    real_gid = getgid();
    eff_gid = getegid();

    default_prompt = eff_uid == 0 ? "# " : "$ ";
    const char *ps1 = value_if_set("PS1");
    if (!ps1 || (eff_uid == 0 && !strchr(ps1, '#')))
        set_var("PS1", default_prompt);

    set_startup_int("BASHPID", 0);
    set_startup_int("PGRP", shell_pgrp);
    set_startup_int("PPID", shell_ppid);
    set_startup_int("USER_ID", static_cast<std::int32_t>(eff_uid));
    set_startup_int("VEXUID", static_cast<std::int32_t>(real_uid));
    set_startup_int("VEXEGID", static_cast<std::int32_t>(eff_gid));
    set_startup_int("VEXGID", static_cast<std::int32_t>(real_gid));
    seed_random();
    set_var("PIPESTATUS", "0");  // the job table finds it by name
}

// The -c string, standard input, or a script file; standard input is interactive when it and
// standard error are terminals.
static input_source *open_input(start_state *st)
{
    input_source *s = nullptr;
    if (opts[FCOMMAND]) {
        if (st->argi >= st->argc)
            shell_error_opt_errno(RPTW_NAME1, "-c", "requires an argument");
        const char *text = st->argv[st->argi++];
        s = push_string_source(SRC_CMDLINE, text, &e->area);
        bool plain = true;
        for (const char *p = text; *p && plain; p++)
            plain = !ctype(*p, CC_SH_QUOTE);
        if (plain)
            s->flags |= SF_SIMPLE_CMD;
        if (st->argi < st->argc)
            shell_name = st->argv[st->argi++];
    } else if (st->argi >= st->argc || opts[FSTDIN]) {
        opts[FSTDIN] = 1;
        struct stat sb;
        bool regular = fstat(0, &sb) == 0 && S_ISREG(sb.st_mode);
        bool talking = isatty(0) && isatty(2);
        int sflags = SHF_READ | (regular ? 0 : SHF_UNBUF) | (talking ? SHF_INTR : 0);
        s = push_source(SRC_STDIN, &e->area);
        s->u.stream = shf_fdopen(0, sflags, nullptr);
        s->file_name = "<stdin>";
        if (talking) {
            opts[FINTERACTIVE] = opts[FTALKING_I] = 1;
            s->flags |= SF_TTY;
            s->file_name = nullptr;
        }
        s->next = source;
        source = s;
    } else {
        const char *path = st->argv[st->argi];
        shf *f = shf_open(path, O_RDONLY, 0, SHF_HIGHFD | SHF_CLOEXEC);
        if (!f) {
            stdout_valid = 0;
            warn_opt_errno(RPTW_WARN_STR1, path);
            exit_status = 127;
            unwind(UNW_ERROR);
        }
        s = push_source(SRC_FILE, &e->area);
        s->u.stream = f;
        s->file_name = path;
        s->next = source;
        source = s;
        shell_name = path;
        st->argi++;
    }
    return s;
}

// $0 and the positional parameters: a builtin started by its name gets the whole command
// line, a shell what follows the options and the -c string or script.
static void set_parameters(start_state *st)
{
    const char **args = const_cast<const char **>(st->argv);
    scope_block *gs = global_scope();
    if (argv0_builtin) {
        args[0] = shell_name;
        gs->argv = args;
        gs->argc = st->argc;
    } else {
        int n = st->argc - st->argi;
        auto **pv = static_cast<const char **>(
            area_alloc_array(nullptr, static_cast<size_t>(n) + 2, sizeof(char *), &perm_area));
        pv[0] = shell_name;
        for (int i = 0; i < n; i++)
            pv[i + 1] = st->argv[st->argi + i];
        pv[n + 1] = nullptr;
        gs->argv = pv;
        gs->argc = n;
    }
    getopts_reset(1);
}

// The command line proper, and with it the input: what the shell reads its commands from,
// $0 and the positional parameters. False after a reported usage error.
static bool start_input(start_state *st)
{
    opts[FPRIVILEGED] = real_uid != eff_uid || real_gid != eff_gid ? 2 : 0;
    opts[FUTF8_MODE] = 2;
    opts[FMONITOR] = 127;

    if (argv0_builtin) {
        st->utf8 = 3;
    } else {
        st->argi = parse_args(const_cast<const char **>(st->argv), OF_CMDLINE, nullptr);
        if (st->argi < 0)
            return false;
        st->utf8 = opts[FUTF8_MODE];
        opts[FUTF8_MODE] = 0;
        st->input = open_input(st);
    }
    set_parameters(st);
    return true;
}

// Job control, the editor and the window-size signal; utf8-mode is decided once it is known
// whether the shell talks to a terminal.
static void start_terminal(start_state *st)
{
    // A terminal left non-blocking by a crashed program would make every read fail.
    [[maybe_unused]] int nonblock_outcome = 0;
    if (opts[FINTERACTIVE]) {
        struct stat sb;
        if (fstat(0, &sb) < 0) {
            nonblock_outcome = -1;
        } else if (S_ISCHR(sb.st_mode) || S_ISFIFO(sb.st_mode)) {
            int fl = fcntl(0, F_GETFL);
            if (fl < 0)
                nonblock_outcome = -1;
            else if (fl & O_NONBLOCK)
                nonblock_outcome = fcntl(0, F_SETFL, fl & ~O_NONBLOCK) < 0 ? -1 : 1;
        }
    }

    job_init(nonblock_outcome);
    if (opts[FINTERACTIVE]) {
        editor_init();
        if (st->utf8 == 2)
            st->utf8 = 4;
    }

    sigtraps[SIGWINCH].flags |= TF_SHELL_USES;
    set_signal(&sigtraps[SIGWINCH], window_size_seen, SS_RESTORE_ORIG | SS_FORCE | SS_INNER);

    opts[FUTF8_MODE] = decide_utf8(st->utf8);
}

// The options as they stand become what "set -o .reset" returns to; then the profiles run,
// without errexit, and the command line's value is put back after them.
static void start_profiles(start_state *st)
{
    std::uint8_t errexit = opts[FERREXIT];
    opts[FERREXIT] = 0;
    bool restricted = st->restricted_by_name || opts[FRESTRICTED];
    opts[FRESTRICTED] = 0;
    memcpy(baseline_opts, opts, NOPTS);
    baseline_opts[NOPTS] = 1;
    baseline_opts[FPOSIX] = baseline_opts[FSH] = baseline_opts[FBRACEEXPAND] = 0;
    baseline_opts[FUTF8_MODE] = 0;

    if (argv0_builtin) {
        opts[FTRACKALL] = baseline_opts[FTRACKALL] = 1;
        return;
    }
    read_profiles(restricted);
    opts[FERREXIT] = errexit;
    if (opts[FINTERACTIVE] && st->input) {
        hist_init(st->input);
    } else {
        opts[FTRACKALL] = baseline_opts[FTRACKALL] = 1;
    }
    sigtraps[SIGALRM].flags |= TF_SHELL_USES;
    set_signal(&sigtraps[SIGALRM], alarm_seen, SS_RESTORE_ORIG | SS_FORCE | SS_INNER);
}

// Each phase needs what the ones before it set up: the order is the shell's behaviour.
static int startup(int argc, char **argv)
{
    start_state st;
    start_identity(&st, argc, argv);
    start_core();
    if (!start_tables(&st))
        return 1;
    init_traps();  // from here on a signal the shell catches is caught, not fatal
    start_environment();
    start_variables();
    if (!start_input(&st))
        return 1;
    start_terminal(&st);
    start_profiles(&st);

    if (argv0_builtin) {
        tentry *tp = table_find(&builtins, shell_name);
        exit_status = invoke_builtin(tp, const_cast<const char **>(st.argv), "", false);
        unwind(UNW_EXIT);
    }
    shell(st.input, SHELL_TOPLEVEL);
    return 0;
}

int main(int argc, char **argv)
{
    try {
        return startup(argc, argv);
    } catch (const unwind_exc &) {
        // Every catching frame is left by its owner before it re-raises; what is still
        // stacked here is left in order, and leaving the base frame ends the process.
        while (e->parent)
            quit_env(nullptr);
        quit_env(nullptr);
    }
    return exit_status & 0xFF;
}
