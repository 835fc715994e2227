// Shell options: the option parser of the command line and of set, the option change with
// its side effects, the trace stream, the set -o / set +o listings and -T.
#include "sh.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Letters of the two option strings follow the table; T is the invocation-only terminal
// option, A and s of set handle arrays and sorting.
static constexpr char cmdline_options[] = "abCcefhiklmno:prsT:UuvXx";
static constexpr char set_options[] = "A:abCefhkmno;psUuvXx";

// Width of the longest option name, for the set -o columns.
static int name_width()
{
    static int width = -1;
    if (width < 0) {
        width = 0;
        for (const option_rec &o : option_tab)
            width = std::max(width, static_cast<int>(strlen(o.name)));
    }
    return width;
}

int option_index(const char *name)
{
    if ((name[0] == '-' || name[0] == '+') && name[1] && !name[2]) {
        for (int i = 0; i < NOPTS; i++)
            if (option_tab[i].letter == name[1])
                return i;
        return -1;
    }
    if (!*name)
        return -1;  // unnamed rows cannot be named
    for (int i = 0; i < NOPTS; i++)
        if (strcmp(option_tab[i].name, name) == 0)
            return i;
    return -1;
}

char *option_letters()
{
    char *buf = static_cast<char *>(area_alloc(NOPTS + 1, &e->area));
    char *p = buf;
    for (int i = 0; i < NOPTS; i++)
        if (option_tab[i].letter && opts[i])
            *p++ = option_tab[i].letter;
    *p = '\0';
    return buf;
}

// ---- the trace stream ----

// Set while PS4 is expanded: the expansion must not open a trace line of its own.
static bool in_ps4;

// The trace keeps the descriptor 2 that was current when tracing started, so redirections of
// descriptor 2 in traced commands do not move it.
void change_xtrace(int value, bool force)
{
    if (in_ps4)
        return;
    if (!force && opts[FXTRACE] == value)
        return;
    if (opts[FXTRACE] == 2) {
        shf_putc('\n', shl_trace);
        opts[FXTRACE] = 1;
        shf_flush(shl_trace);
    }
    if (force || opts[FXTRACE] != 1 || value != 2) {
        if (!force && opts[FXTRACE] == 1 && value == 1)
            return;
        shf_flush(shl_trace);
        if (shl_trace->fd >= 0 && shl_trace->fd != 2)
            close(shl_trace->fd);
        int fd = 2;
        if (value != 0) {
            fd = save_fd(2);
            if (fd < 0)
                fd = 2;
        }
        shf_reopen(fd, SHF_WRITE, shl_trace);
        if (value == 0 || value == 1) {
            opts[FXTRACE] = static_cast<std::uint8_t>(value);
            return;
        }
    }
    save_restore<bool> guard(in_ps4, true);
    opts[FXTRACE] = 0;
    tentry *ps4 = lookup("PS4", false);
    if (ps4 && (ps4->flags & VF_ISSET))
        shf_puts(expand_text(value_text(ps4), 0), shl_trace);
    opts[FXTRACE] = 2;
}

// ---- privileges ----

// A failed set-id call must not leave the shell running with privileges it meant to give up,
// nor half-changed: report it and end the process.
[[noreturn]] static void setid_failed(const char *call)
{
    int err = errno;
    warn_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR1 | RPT_ERRNO_ARG | 1, err, call);
    _exit(1);
}

static void set_ids(gid_t gid, uid_t uid)
{
    // The saved ids are replaced too, so the privileges cannot be taken back later.
    if (setresgid(gid, gid, gid) < 0)
        setid_failed("setresgid");
    if (setresuid(uid, uid, uid) < 0)
        setid_failed("setresuid");
}

static void change_privileged(int value)
{
    std::uint8_t &b = opts[FPRIVILEGED];
    if (b == 0)
        return;  // once off, privileges cannot be turned back on
    if (!value) {
        set_ids(getgid(), getuid());
        b = 0;
    } else {
        if (b == 3)
            set_ids(getegid(), geteuid());
        b = 1;
    }
}

void change_option(int row, int context, int value)
{
    value = value != 0;
    switch (row) {
        case FXTRACE:
            change_xtrace(value, true);
            return;
        case FPRIVILEGED:
            change_privileged(value);
            return;
        case FPOSIX:
        case FSH:
            if (value)
                opts[FBRACEEXPAND] = 0;
            break;
        case FEMACS:
        case FGMACS:
        case FVI:
            if (value)
                opts[FEMACS] = opts[FGMACS] = opts[FVI] = 0;
            break;
    }
    int old = opts[row];
    opts[row] = static_cast<std::uint8_t>(value);
    if (row == FINTERACTIVE && context == OF_CMDLINE && procpid == shell_pid)
        opts[FTALKING_I] = static_cast<std::uint8_t>(value);
    if (row == FMONITOR && context != OF_CMDLINE && old != value)
        job_control(value != 0);
}

// ---- listings ----

struct named_rows {
    int rows[NOPTS];
    int count;
};

static void option_entry(char *buf, size_t size, size_t index, const void *arg)
{
    const auto *nr = static_cast<const named_rows *>(arg);
    int row = nr->rows[index];
    shf_snprintf(buf, static_cast<ssize_t>(size), "%-*s %s", name_width(), option_tab[row].name,
                 opts[row] ? "on" : "off");
}

static void print_set_o()
{
    named_rows nr;
    nr.count = 0;
    for (int i = 0; i < NOPTS; i++)
        if (*option_tab[i].name)
            nr.rows[nr.count++] = i;
    stdout_printf("Current option settings\n");
    column_params cp = { shl_stdout, '\n', false, true };
    print_columns(&cp, static_cast<size_t>(nr.count), option_entry, &nr,
                  static_cast<size_t>(name_width() + 4), static_cast<size_t>(name_width() + 4));
}

// Prints a command that takes the options back from the baseline to the current state.
// sh and posix come first because turning them on turns braceexpand off. Returns false when
// a row cannot be expressed; that is reported once the line is complete.
static bool print_set_plus_o()
{
    static constexpr std::uint8_t first_rows[] = { FSH, FPOSIX };
    int order[NOPTS];
    int n = 0;
    for (int r : first_rows)
        order[n++] = r;
    for (int i = 0; i < NOPTS; i++)
        if (i != FSH && i != FPOSIX)
            order[n++] = i;

    int bad[NOPTS];
    int nbad = 0;
    stdout_printf("set -o .reset");
    for (int row : order) {
        if (opts[row] == baseline_opts[row])
            continue;
        if (!*option_tab[row].name || opts[row] > 1)
            bad[nbad++] = row;
        else
            stdout_printf(" %s %s", opts[row] ? "-o" : "+o", option_tab[row].name);
    }
    stdout_printf("\n");
    for (int i = 0; i < nbad; i++) {
        int row = bad[i];
        if (!*option_tab[row].name)
            builtin_error("%s %d", "change in unnamed option", row);
        else
            builtin_error("%s %s: %s", "-o", option_tab[row].name, "not 0 or 1");
    }
    return nbad == 0;
}

// ---- -T: starting on another terminal ----

static bool path_exists(const std::string &path, struct stat *st)
{
    return stat(path.c_str(), st) == 0;
}

// The device paths are built whole: a name cut to fit a buffer could name another file.
static std::string find_terminal(const char *name)
{
    struct stat st;
    std::string dev = name;
    if (!path_exists(dev, &st)) {
        int first_err = errno;
        dev = std::string("/dev/ttyC") + name;
        if (!path_exists(dev, &st)) {
            dev = std::string("/dev/tty") + name;
            if (!path_exists(dev, &st))
                shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | RPT_ERRNO_ARG | 1,
                                      first_err, "chvt", name);
        }
    }
    if (!S_ISCHR(st.st_mode))
        shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | RPT_ERRNO_ARG | 1, ENOTTY, "chvt",
                              name);
    return dev;
}

static void warn_insecure(const char *dev)
{
    warn_opt_errno(RPT_PREFIX | RPT_STR3 | RPT_ERRNO_ARG, ENOSYS, "chvt", dev,
                   "can't revoke; new shell is potentially insecure");
}

[[noreturn]] static void wait_for_new_shell()
{
    for (;;) {
        int status;
        if (wait(&status) < 0) {
            if (errno == ECHILD)
                _exit(0);
            if (errno == EINTR)
                continue;
            shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | 1, "chvt", "wait");
        }
        if (WIFSIGNALED(status)) {
            const char *desc = strsignal(WTERMSIG(status));
            warn(RPT_PREFIX | RPT_STR2 | RPT_NO_ERRNO, "chvt", desc ? desc : "Signalled");
        } else if (WIFEXITED(status) && WEXITSTATUS(status)) {
            warn(RPT_PREFIX | RPT_NO_ERRNO, "chvt: Done (%d)", WEXITSTATUS(status));
        }
    }
}

static void start_on_terminal(const char *arg)
{
    bool stay = *arg == '!';
    if (stay)
        arg++;
    bool null_dev = strcmp(arg, "-") == 0;
    std::string dev = null_dev ? std::string("/dev/null") : find_terminal(arg);
    if (!null_dev)
        warn_insecure(dev.c_str());

    int pv[2];
    if (pipe(pv) < 0)
        shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | 1, "chvt", "pipe");
    pid_t pid = fork();
    if (pid < 0)
        shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | 1, "chvt", "fork");
    if (pid > 0) {
        close(pv[1]);
        char c = 0;
        ssize_t n;
        while ((n = read(pv[0], &c, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1 || c != '.')
            shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR3 | RPT_NO_ERRNO | 1, "chvt",
                                  dev.c_str(), "child process initialisation failure");
        if (!stay)
            _exit(0);
        wait_for_new_shell();
    }

    close(pv[0]);
    setsid();
    int fd = open(dev.c_str(), O_RDWR);
    if (fd < 0) {
        sleep(1);
        fd = open(dev.c_str(), O_RDWR);
        if (fd < 0)
            shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR3 | 1, "chvt", dev.c_str(),
                                  "open");
    }
    if (!null_dev && tcflush(fd, TCIOFLUSH) < 0)
        shell_error_opt_errno(RPT_ERROR | RPT_PREFIX | RPT_STR2 | 1, "chvt", "TCIOFLUSH");
    for (int i = 0; i < 3; i++)
        if (fd != i)
            dup2(fd, i);
    if (!null_dev)
        warn_insecure(dev.c_str());
    if (fd > 2)
        close(fd);
    random_reseed(seed_hash(&fd, sizeof fd) ^ seed_hash(dev.data(), dev.size()));
    procpid = shell_pid = getpid();
    shell_pgrp = getpgrp();
    shell_ppid = getppid();
    while (write(pv[1], ".", 1) < 0) {
        if (errno != EINTR) {
            warn(RPT_PREFIX | RPT_STR2, "chvt", "write");
            break;
        }
    }
    close(pv[1]);
}

// ---- the option parser ----

static int letter_row(char letter, int context)
{
    for (int i = 0; i < NOPTS; i++)
        if (option_tab[i].letter == letter && (option_tab[i].contexts & context))
            return i;
    return -1;
}

// Handles -o name / +o name. Returns false after a reported error.
static bool named_option(const char *name, int context, int value, bool *sh_posix_cleared)
{
    int row = option_index(name);
    if ((row == FSH || row == FPOSIX) && value && !*sh_posix_cleared) {
        opts[FSH] = opts[FPOSIX] = 0;
        *sh_posix_cleared = true;
    }
    if (row >= 0 && (value ? opts[row] == 1 : opts[row] == 0))
        return true;
    if (row >= 0 && (option_tab[row].contexts & context)) {
        change_option(row, context, value);
        return true;
    }
    if (strcmp(name, ".reset") == 0) {
        if (!baseline_opts[NOPTS]) {
            builtin_error("too early%s", " -o .reset");
            return false;
        }
        for (int i = 0; i < NOPTS; i++)
            if (opts[i] != baseline_opts[i])
                change_option(i, context, baseline_opts[i]);
        return true;
    }
    builtin_error("%s: %s", name, "unknown option");
    return false;
}

// A variable name, optionally followed by one '+'.
static bool array_name_ok(const char *name)
{
    if (!*name)
        return false;
    size_t len = strlen(name);
    if (name[len - 1] == '+')
        len--;
    if (!len || !ctype(name[0], CC_IDSTART))
        return false;
    for (size_t i = 1; i < len; i++)
        if (!ctype(name[i], CC_WORD))
            return false;
    return true;
}

int parse_args(const char **argv, int context, bool *set_positional)
{
    bool is_set = context == OF_SET;
    const char *options = is_set ? set_options : cmdline_options;
    getopt_state go;
    getopt_reset(&go, GF_ERROR | GF_PLUSOPT);

    const char *array = nullptr;
    bool array_replace = false;
    bool sort = false;
    bool sh_posix_cleared = false;
    int c;
    while ((c = getopt_next(argv, &go, options)) != -1) {
        if (c == '?')
            return -1;
        int value = (go.info & GI_PLUS) ? 0 : 1;
        if (context == OF_FIRSTTIME) {
            if (c == 'T')
                start_on_terminal(go.optarg);
            continue;
        }
        switch (c) {
            case 'A':
                array = go.optarg;
                array_replace = value;
                break;
            case 'T':
                break;
            case 'o':
                if (!go.optarg) {
                    if (value) {
                        print_set_o();
                    } else if (!baseline_opts[NOPTS]) {
                        builtin_error("too early%s", " set +o");
                        return -1;
                    } else if (!print_set_plus_o()) {
                        return -1;
                    }
                } else if (!named_option(go.optarg, context, value, &sh_posix_cleared)) {
                    return -1;
                }
                break;
            default:
                if (c == 's' && is_set) {
                    sort = true;
                    break;
                }
                int row = letter_row(static_cast<char>(c), context);
                if (row < 0)
                    internal_error("parse_args: '%c'", c);
                change_option(row, context, value);
                break;
        }
    }

    int i = go.optind;
    if (argv[i] && (argv[i][0] == '-' || argv[i][0] == '+') && !argv[i][1] &&
        !(go.info & GI_DASHDASH)) {
        if (is_set && argv[i][0] == '-') {
            opts[FVERBOSE] = 0;
            change_xtrace(0, false);
        }
        i++;
    }
    if (set_positional)
        *set_positional = !array && ((go.info & GI_DASHDASH) || argv[i]);
    if (array && !array_name_ok(array)) {
        builtin_error("%s: %s", array, "not an identifier");
        return -1;
    }
    if (sort && is_set) {
        int n = 0;
        while (argv[i + n])
            n++;
        std::sort(argv + i, argv + i + n, [](const char *a, const char *b) {
            return strcmp(a, b) < 0;  // strcmp compares bytes as unsigned values
        });
    }
    if (array)
        i += set_array(array, array_replace, argv + i);
    return i;
}

// ---- the set builtin ----

// The vector and its strings are one block, so replacing the parameters frees the old ones
// and a script that re-sets them in a loop runs in constant memory. Only a block made here is
// freed: other vectors (a function's or a dot script's arguments) belong to their frames.
static void set_positionals(scope_block *sp, const char **args)
{
    size_t n = 0, bytes = 0;
    for (; args[n]; n++)
        bytes += strlen(args[n]) + 1;
    size_t slots = n + 3;  // length, $0, the parameters, the terminator
    auto *block =
        static_cast<std::uintptr_t *>(area_alloc(slots * sizeof(char *) + bytes, &sp->area));
    block[0] = slots - 1;
    auto *vec = reinterpret_cast<const char **>(block + 1);
    char *text = reinterpret_cast<char *>(block + slots);
    const char **old = sp->argv;
    vec[0] = old ? old[0] : shell_name;
    for (size_t k = 0; k < n; k++) {
        size_t len = strlen(args[k]) + 1;
        memcpy(text, args[k], len);
        vec[k + 1] = text;
        text += len;
    }
    vec[n + 1] = nullptr;
    // Scopes pushed inside this one for assignments share its vector: they see the new one.
    for (scope_block *sc = e->scope; sc && sc != sp->parent; sc = sc->parent)
        if (sc->argv == old) {
            sc->argv = vec;
            sc->argc = static_cast<int>(n);
        }
    std::uintptr_t *prev = sp->args_block;
    auto *prev_vec = prev ? reinterpret_cast<const char **>(prev + 1) : nullptr;
    sp->args_block = block;
    if (prev && old >= prev_vec && old < prev_vec + prev[0])
        area_free(prev, &sp->area);
}

int c_set(const char **wp)
{
    if (!wp[1]) {
        list_assignments();
        return 0;
    }
    bool set_positional;
    int argi = parse_args(wp, OF_SET, &set_positional);
    if (argi < 0)
        return 2;
    if (set_positional) {
        // The positional parameters of the scope outside a temporary assignment scope.
        scope_block *sp = e->scope;
        if (sp->flags & SCF_OUTER_ARGS) {
            sp->flags &= ~SCF_OUTER_ARGS;
            if (sp->parent)
                sp = sp->parent;
        }
        set_positionals(sp, wp + argi);
    }
    return opts[FSH] && !opts[FPOSIX] ? subst_exit_status : 0;
}
