// Start-up: the fixed order in which the process state, the tables, the variables, the
// options and the input source are set up before the command loop is entered.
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

static const char *const restricted_vector[] = {
    "typeset", "-r", "ENV", "HISTFILE", "PATH", "SHELL", "TMPDIR", nullptr,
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

// Runs a NULL-terminated argument vector through the builtin dispatcher as if typed.
static void run_vector(const char *const *argv)
{
    invoke_builtin(table_find(&builtins, argv[0]), const_cast<const char **>(argv), "", false);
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
    run_vector(restricted_vector);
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

static int startup(int argc, char **argv)
{
    // 1.
    set_char_classes(" \t\n");

    // 2.
    procpid = shell_pid = getpid();
    eff_uid = geteuid();
    shell_pgrp = getpgrp();
    shell_ppid = getppid();

    // 3.
    static char vell_name[] = "vell";
    static char *default_argv[] = { vell_name, nullptr };
    if (argc < 1 || !argv[0]) {
        argv = default_argv;
        argc = 1;
    }
    shell_name = argv[0];
    const char **args = const_cast<const char **>(argv);

    // 4-5. The scratch variable record and the global scope come with the variables.
    area_init(&perm_area);
    init_base_env();
    init_vars();
    init_std_streams();
    streams_ready = true;

    // 6.
    const char *slash = strrchr(shell_name, '/');
    opts[FLOGIN] = shell_name[0] == '-' || (slash && slash[1] == '-');
    opts[FINHERIT_XTRACE] = opts[FNOHUP] = opts[FBRACEEXPAND] = 1;

    // 7. May point shell_name at a builtin's registered name.
    init_builtins();

    // 8.
    bool restricted_by_name = false;
    if (!argv0_builtin) {
        if (parse_args(args, OF_FIRSTTIME, nullptr) < 0)
            return 1;
        const char *base = shell_base_name(shell_name);
        if (*base == 'r' || *base == 'R')
            restricted_by_name = true;
    }

    // 9.
    init_special_names();
    init_traps();
    coproc = { -1, -1, -1, 0, 0, false };
    // The keyword, alias and tracked-alias tables are static data.
    hist_create();
    // The terminal size is read when COLUMNS, LINES or the editor first want it.
    window_changed = 1;

    // 10-11.
    default_path();
    change_option(FEMACS, OF_INTERNAL, 1);
    opts[FVI_TABCOMPLETE] = 1;

    // 12.
    import_environment();

    // 13.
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

    // 14-15.
    current_directory();
    for (const char *const *vp = startup_vectors; *vp; vp++) {
        run_vector(vp);
        while (*vp)
            vp++;
    }

    // 16.
    set_var("OPTIND", "1");
    real_uid = getuid();
    real_gid = getgid();
    eff_gid = getegid();

    // 17.
    default_prompt = eff_uid == 0 ? "# " : "$ ";
    const char *ps1 = value_if_set("PS1");
    if (!ps1 || (eff_uid == 0 && !strchr(ps1, '#')))
        set_var("PS1", default_prompt);

    // 18-19.
    set_startup_int("BASHPID", 0);
    set_startup_int("PGRP", shell_pgrp);
    set_startup_int("PPID", shell_ppid);
    set_startup_int("USER_ID", static_cast<std::int32_t>(eff_uid));
    set_startup_int("VEXUID", static_cast<std::int32_t>(real_uid));
    set_startup_int("VEXEGID", static_cast<std::int32_t>(eff_gid));
    set_startup_int("VEXGID", static_cast<std::int32_t>(real_gid));
    seed_random();
    set_var("PIPESTATUS", "0");  // the job table finds it by name

    // 20.
    opts[FPRIVILEGED] = real_uid != eff_uid || real_gid != eff_gid ? 2 : 0;
    opts[FUTF8_MODE] = 2;
    opts[FMONITOR] = 127;

    // 21.
    int argi = 1;
    int u = 0;
    if (!argv0_builtin) {
        argi = parse_args(args, OF_CMDLINE, nullptr);
        if (argi < 0)
            return 1;
        u = opts[FUTF8_MODE];
        opts[FUTF8_MODE] = 0;
    }

    // 22.
    input_source *s = nullptr;
    if (argv0_builtin) {
        u = 3;
    } else if (opts[FCOMMAND]) {
        if (argi >= argc)
            shell_error_opt_errno(RPTW_NAME1, "-c", "requires an argument");
        const char *text = argv[argi++];
        s = push_string_source(SRC_CMDLINE, text, &e->area);
        bool plain = true;
        for (const char *p = text; *p && plain; p++)
            plain = !ctype(*p, CC_SH_QUOTE);
        if (plain)
            s->flags |= SF_SIMPLE_CMD;
        if (argi < argc)
            shell_name = argv[argi++];
    } else if (argi >= argc || opts[FSTDIN]) {
        opts[FSTDIN] = 1;
        struct stat st;
        bool regular = fstat(0, &st) == 0 && S_ISREG(st.st_mode);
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
        const char *path = argv[argi];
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
        argi++;
    }

    // 23. A terminal left non-blocking by a crashed program would make every read fail.
    [[maybe_unused]] int nonblock_outcome = 0;
    if (opts[FINTERACTIVE]) {
        struct stat st;
        if (fstat(0, &st) < 0) {
            nonblock_outcome = -1;
        } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            int fl = fcntl(0, F_GETFL);
            if (fl < 0)
                nonblock_outcome = -1;
            else if (fl & O_NONBLOCK)
                nonblock_outcome = fcntl(0, F_SETFL, fl & ~O_NONBLOCK) < 0 ? -1 : 1;
        }
    }

    // 24.
    job_init(nonblock_outcome);
    if (opts[FINTERACTIVE]) {
        editor_init();
        if (u == 2)
            u = 4;
    }

    // 25.
    sigtraps[SIGWINCH].flags |= TF_SHELL_USES;
    set_signal(&sigtraps[SIGWINCH], window_size_seen, SS_RESTORE_ORIG | SS_FORCE | SS_INNER);

    // 26.
    scope_block *gs = global_scope();
    if (argv0_builtin) {
        args[0] = shell_name;
        gs->argv = args;
        gs->argc = argc;
    } else {
        int n = argc - argi;
        auto **pv = static_cast<const char **>(
            area_alloc_array(nullptr, static_cast<size_t>(n) + 2, sizeof(char *), &perm_area));
        pv[0] = shell_name;
        for (int i = 0; i < n; i++)
            pv[i + 1] = argv[argi + i];
        pv[n + 1] = nullptr;
        gs->argv = pv;
        gs->argc = n;
    }
    getopts_reset(1);

    // 27.
    opts[FUTF8_MODE] = decide_utf8(u);

    // 28. The profiles run without errexit; the command line's value is put back after.
    std::uint8_t errexit = opts[FERREXIT];
    opts[FERREXIT] = 0;
    restricted_by_name = restricted_by_name || opts[FRESTRICTED];
    opts[FRESTRICTED] = 0;
    memcpy(baseline_opts, opts, NOPTS);
    baseline_opts[NOPTS] = 1;
    baseline_opts[FPOSIX] = baseline_opts[FSH] = baseline_opts[FBRACEEXPAND] = 0;
    baseline_opts[FUTF8_MODE] = 0;

    // 29-30.
    if (argv0_builtin) {
        opts[FTRACKALL] = baseline_opts[FTRACKALL] = 1;
    } else {
        read_profiles(restricted_by_name);
        opts[FERREXIT] = errexit;
        if (opts[FINTERACTIVE] && s) {
            hist_init(s);
        } else {
            opts[FTRACKALL] = baseline_opts[FTRACKALL] = 1;
        }
        // 31.
        sigtraps[SIGALRM].flags |= TF_SHELL_USES;
        set_signal(&sigtraps[SIGALRM], alarm_seen, SS_RESTORE_ORIG | SS_FORCE | SS_INNER);
    }

    // 32.
    if (argv0_builtin) {
        tentry *tp = table_find(&builtins, shell_name);
        exit_status = invoke_builtin(tp, args, "", false);
        unwind(UNW_EXIT);
    }
    shell(s, SHELL_TOPLEVEL);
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
