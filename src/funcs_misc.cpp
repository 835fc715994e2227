// whence and command -v/-V, getopts, times, kill, suspend.
#include "sh.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// ---- whence and command -v/-V ----

namespace
{

// These two share a switch with the CMD_ values in describe, so they must differ from the ones
// used there.
constexpr int KIND_ALIAS = 5;
constexpr int KIND_KEYWORD = 6;

// A remembered path shown absolute and simplified.
void put_path(const char *path)
{
    if (path[0] == '/') {
        shf_puts(path, shl_stdout);
        return;
    }
    const char *cwd = current_wd_name();
    // With no known directory the "." is dropped again by normalise_path, and the path is shown
    // relative.
    std::string full = *cwd ? cwd : ".";
    full += '/';
    full += path;
    // normalise_path edits its argument, so it needs a writable copy.
    char *p = area_strdup(full.c_str(), &e->area);
    normalise_path(p);
    shf_puts(p, shl_stdout);
}

// One name; false when it was not found.
bool describe(const char *name, int lookup_flags, bool path_only, bool verbose, bool as_command)
{
    // Keywords are tried first, then aliases, then find_command. The entry's flags and value mean
    // different things by kind, so kind has to be set together with tp.
    tentry *tp = nullptr;
    int kind = 0;
    if (!path_only) {
        if ((tp = table_find(&keywords, name)))
            kind = KIND_KEYWORD;
        else if ((tp = table_find(&aliases, name)) && (tp->flags & VF_ISSET) && tp->val.str)
            kind = KIND_ALIAS;
        else
            tp = nullptr;
    }
    if (!tp) {
        tp = find_command(name, lookup_flags);
        if (tp)
            kind = tp->type;
    }
    // A function is found even without VF_ISSET, which is how one still to be loaded appears.
    // Results of a path search need the flag, since without it there is no path to show.
    bool found = tp && (kind == KIND_KEYWORD || kind == KIND_ALIAS || kind == CMD_BUILTIN ||
                        kind == CMD_FUNCTION || (tp->flags & VF_ISSET));
    if (!found) {
        if (verbose)
            stdout_printf("%s not found\n", name);
        return false;
    }
    // Only these kinds start with the bare name in every form; aliases and paths choose their own
    // beginning below.
    if (kind == CMD_BUILTIN || kind == CMD_FUNCTION || kind == KIND_KEYWORD)
        shf_puts(name, shl_stdout);
    switch (kind) {
        case KIND_KEYWORD:
            if (verbose)
                shf_puts(" is a reserved word", shl_stdout);
            break;
        case KIND_ALIAS:
            // The same alias has three forms: a sentence when verbose, a definition such as "alias
            // ll=" with the value for command -v, and the value alone for whence.
            if (verbose) {
                stdout_printf("%s is an %s%s for ", name,
                              (tp->flags & VF_EXPORT) ? "exported " : "", "alias");
            } else if (as_command) {
                shf_puts("alias ", shl_stdout);
                print_quoted(shl_stdout, name);
                shf_putc('=', shl_stdout);
            } else {
                // brief whence: the value alone
            }
            print_quoted(shl_stdout, tp->val.str);
            break;
        case CMD_BUILTIN:
            if (verbose)
                stdout_printf(" is a %sshell %s", (tp->flags & BF_SPECIAL) ? "special " : "",
                              "builtin");
            break;
        case CMD_FUNCTION:
            if (verbose) {
                shf_puts(" is a", shl_stdout);
                // The pieces join up to texts such as " is an exported traced function".
                if (tp->flags & VF_EXPORT)
                    shf_puts("n exported", shl_stdout);
                if (tp->flags & VF_TRACE)
                    shf_puts(" traced", shl_stdout);
                if (!(tp->flags & VF_ISSET)) {
                    shf_puts(" undefined", shl_stdout);
                    if (tp->val.path)
                        stdout_printf(" (autoload from %s)", tp->val.path);
                }
                shf_puts(" function", shl_stdout);
            }
            break;
        case CMD_EXTERNAL:
        case CMD_TRACKED:
            if (verbose) {
                stdout_printf("%s is ", name);
                // A tracked entry reads "ls is a tracked alias for" and its path, any other just
                // "ls is" and the path. Without verbose only the path appears.
                if (kind == CMD_TRACKED)
                    stdout_printf("a tracked %s%s for ", (tp->flags & VF_EXPORT) ? "exported " : "",
                                  "alias");
            }
            put_path(tp->val.path);
            break;
        default:
            internal_error("%s: unexpected %s type %d", name, "command", kind);
    }
    shf_putc('\n', shl_stdout);
    return true;
}

}  // namespace

// Serves both whence and command, and the name in wp[0] decides what the letters mean. Returns 1
// for a bad option or if some name was not found.
int c_whence(const char **wp)
{
    bool as_command = strcmp(wp[0], "command") == 0;
    bool path_only = false, verbose = false, defpath = false;
    for (int c; (c = getopt_next(wp, &builtin_opt, as_command ? "Vpv" : "pv")) != -1;) {
        switch (c) {
            case 'p':
                // For command, -p changes which path is searched. For whence it limits the search
                // to the path, leaving out keywords, aliases, functions and builtins.
                if (as_command)
                    defpath = true;
                else
                    path_only = true;
                break;
            case 'v':
                // For command, -v asks for the brief form, so after an earlier -V it switches
                // back; for whence it is the verbose one.
                verbose = !as_command;
                break;
            case 'V':
                verbose = true;
                break;
            default:
                return 1;
        }
    }
    int flags =
        path_only ? LOOKUP_PATH : LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN | LOOKUP_PATH;
    if (defpath)
        flags |= LOOKUP_DEFPATH;
    int status = 0;
    for (const char **args = wp + builtin_opt.optind; *args; args++) {
        if (!describe(*args, flags, path_only, verbose, as_command)) {
            status = 1;
            // The brief form stops at the first unknown name, while the verbose one reports it and
            // goes on.
            if (!verbose)
                break;
        }
    }
    return status;
}

// ---- getopts ----

namespace
{

// Kept between calls, because each call of getopts delivers one option. It is separate from
// builtin_opt, which builtins use for their own options. It starts zeroed, so the first call sees
// optind below 1 and resets it.
getopt_state getopts_state;

// A null value unsets the variable instead of storing an empty string, so a script can tell no
// argument from an empty one.
void set_opt_var(const char *name, const char *value)
{
    tentry *vp = global(name);
    if (!value) {
        unset(vp, UNS_ALL);
        return;
    }
    set_str(vp, value, SS_RETURN_ERROR);
}

}  // namespace

// Delivers one option per call: status 0 with the letter in the named variable, 1 at the end of
// the options or on wrong usage, 2 if the variable can't be assigned.
int c_getopts(const char **wp)
{
    const char *optstring = wp[1];
    if (!optstring) {
        builtin_error("%s: %s", "options", "missing argument");
        return 1;
    }
    const char *name = wp[2];
    if (!name) {
        builtin_error("%s: %s", "name", "missing argument");
        return 1;
    }
    if (!is_name(name)) {
        builtin_error("%s: %s", name, "not an identifier");
        return 1;
    }
    // Assigning OPTIND starts a new scan: the variable then differs from the index we left.
    tentry *optind_var = global("OPTIND");
    std::int32_t want = 1;
    int base;
    if (!get_int(optind_var, &want, &base, false))
        want = 1;
    if (want != getopts_state.getopts_index || getopts_state.optind < 1) {
        getopt_reset(&getopts_state, GF_NONAME | (opts[FPOSIX] ? 0 : GF_PLUSOPT));
        // A positive OPTIND is taken as the place to start; zero or less leaves the position that
        // the reset chose.
        if (want > 0)
            getopts_state.optind = getopts_state.getopts_index = want;
    }

    const char **words;
    int count;
    if (wp[3]) {
        count = 0;
        while (wp[3 + count])
            count++;
        // The given words are laid out like an argument vector, with a name in slot 0, so that the
        // scan starts at index 1 in both cases. Two words need four slots: the name, the words and
        // the closing null.
        words = static_cast<const char **>(
            area_alloc_array(nullptr, static_cast<size_t>(count) + 2, sizeof *words, &e->area));
        words[0] = e->scope->argv[0];
        memcpy(words + 1, wp + 3, sizeof *words * (static_cast<size_t>(count) + 1));
    } else {
        words = e->scope->argv;
        count = e->scope->argc;
    }
    // The words may differ from those of the last call. This keeps the saved position inside them
    // before the scanner uses it: with one word left and optind at 3, 1 is less than 2 and the
    // call is refused. The first test also protects the index used by strlen.
    if (count < getopts_state.optind - 1 ||
        (getopts_state.pos > 0 &&
         (getopts_state.optind - 1 > count ||
          static_cast<size_t>(getopts_state.pos) > strlen(words[getopts_state.optind - 1])))) {
        builtin_error("arguments changed since last call");
        return 1;
    }

    int c = getopt_next(words, &getopts_state, optstring);
    // The index and OPTIND get the same value, so the next call goes on with this scan unless the
    // script has assigned OPTIND.
    getopts_state.getopts_index = getopts_state.optind;
    set_int(optind_var, getopts_state.optind, 10);
    char buf[3] = { 0, 0, 0 };
    int status = 0;
    if (c == -1) {
        buf[0] = '?';
        status = 1;
    } else if (getopts_state.info & GI_PLUS) {
        // An option introduced by a plus is stored with it, as in "+x"; hence the three bytes with
        // the terminator.
        buf[0] = '+';
        buf[1] = static_cast<char>(c);
    } else {
        buf[0] = static_cast<char>(c);
    }
    tentry *arg = global("OPTARG");
    // Without this a read-only OPTARG would refuse the value, and an integer one would not keep it
    // as plain text.
    arg->flags &= ~(VF_RDONLY | VF_INTEGER);
    // At the end of the options OPTARG is unset, so no argument of an earlier option lingers.
    set_opt_var("OPTARG", c == -1 ? nullptr : getopts_state.optarg);
    tentry *vp = global(name);
    if (!set_str(vp, buf, SS_RETURN_ERROR))
        return 2;
    if (opts[FALLEXPORT]) {
        vp->flags |= VF_EXPORT;
        env_touch(vp);
    }
    return status;
}

// ---- times ----

namespace
{

void put_time(const struct timeval &tv, const char *after)
{
    // Hundredths are cut off, not rounded: 125.678900 seconds print as 2m05.67s.
    long minutes = tv.tv_sec / 60;
    int seconds = static_cast<int>(tv.tv_sec % 60);
    int hundredths = static_cast<int>(tv.tv_usec / 10000);
    stdout_printf("%s%*ldm%02d.%02ds%s", "", 0, minutes, seconds, hundredths, after);
}

void times_line(int who)
{
    struct rusage ru;
    if (getrusage(who, &ru) < 0) {
        builtin_error("getrusage: %s", error_text(errno));
        // After an error the times are zeroed, so the line is still printed and no unset memory is
        // read.
        memset(&ru, 0, sizeof ru);
    }
    put_time(ru.ru_utime, " ");
    put_time(ru.ru_stime, "\n");
}

}  // namespace

int c_times(const char **)
{
    // The shell's own times come first, then those of children that have ended and been waited
    // for.
    times_line(RUSAGE_SELF);
    times_line(RUSAGE_CHILDREN);
    return 0;
}

// ---- kill ----

namespace
{

// The loops here read entries 1 to MAX_SIGNAL, so sigtraps has to reach that far.
constexpr int MAX_SIGNAL = 45;

// A name that begins with a digit is only a number, and the POSIX listing leaves it out.
bool has_name(const trap_rec *p)
{
    return p->name && !ctype(p->name[0], CC_DIGIT);
}

struct kill_table {
    int name_width;
};

void kill_entry(char *buf, size_t size, size_t index, const void *arg)
{
    auto *kt = static_cast<const kill_table *>(arg);
    // Table entries count from 0 but signals from 1.
    const trap_rec &p = sigtraps[index + 1];
    shf_snprintf(buf, static_cast<ssize_t>(size), "%*u %*s %s", 2, static_cast<unsigned>(index + 1),
                 kt->name_width, p.name, signal_mess(static_cast<int>(index + 1)));
}

int list_signals(const char **args)
{
    if (args[0]) {
        for (; *args; args++) {
            int n;
            if (!read_int_arg(*args, &n))
                return 1;
            // An exit status above 128 is turned back into the signal that caused it: 143 gives
            // 15. Numbers outside the table, 0 included, are printed as they are.
            if (n > 128 && n <= 128 + MAX_SIGNAL)
                n -= 128;
            if (n >= 1 && n <= MAX_SIGNAL)
                stdout_printf("%s\n", sigtraps[n].name);
            else
                stdout_printf("%d\n", n);
        }
        return 0;
    }
    if (opts[FPOSIX]) {
        const char *sep = "";
        for (int i = 1; i <= MAX_SIGNAL; i++) {
            if (has_name(&sigtraps[i])) {
                stdout_printf("%s%s", sep, sigtraps[i].name);
                sep = " ";
            }
        }
        stdout_printf("\n");
        return 0;
    }
    kill_table kt = { 0 };
    size_t max_bytes = 0, max_width = 0;
    // The widest name must be known before entry lengths can be worked out, hence two loops.
    for (int i = 1; i <= MAX_SIGNAL; i++) {
        size_t nl = strlen(sigtraps[i].name);
        if (static_cast<int>(nl) > kt.name_width)
            kt.name_width = static_cast<int>(nl);
    }
    for (int i = 1; i <= MAX_SIGNAL; i++) {
        // Matches the format in kill_entry: two digits and a space, the padded name, a space, the
        // message. With a name width of 6 and a message of 10 bytes that is 20. The extra byte
        // passed to print_columns leaves room for the terminator.
        size_t len = 3 + static_cast<size_t>(kt.name_width) + 1 + strlen(signal_mess(i));
        if (len > max_bytes)
            max_bytes = len;
    }
    max_width = max_bytes;
    column_params cp = { shl_stdout, '\n', true, true };
    print_columns(&cp, MAX_SIGNAL, kill_entry, &kt, max_bytes + 1, max_width);
    return 0;
}

int kill_usage()
{
    shf_puts(
        "usage:\tkill [-s signame | -signum | -signame] { job | pid | pgrp } ...\n"
        "\tkill -l [exit_status ...]\n",
        shl_errout);
    shf_flush(shl_errout);
    builtin_failed(1);
    return 1;
}

}  // namespace

int c_kill(const char **wp)
{
    int sig = SIGTERM;
    bool list = false, named = false;
    const char **args;
    const char *first = wp[1];
    // Forms such as -9 and -TERM are recognised by a digit or capital letter and handled before
    // the option scanner, which knows only the small letters l and s.
    if (first && first[0] == '-' && (ctype(first[1], CC_DIGIT) || ctype(first[1], CC_UPPER))) {
        trap_rec *p = find_trap(first + 1, false, false);
        if (!p) {
            builtin_error("%s: %s", first + 1, "bad signal");
            return 1;
        }
        sig = p->signal;
        args = wp + 2;
        // Skipping "--" here lets a negative process group follow the signal.
        if (args[0] && strcmp(args[0], "--") == 0)
            args++;
    } else {
        for (int c; (c = getopt_next(wp, &builtin_opt, "ls:")) != -1;) {
            if (c == 'l') {
                list = true;
            } else if (c == 's') {
                trap_rec *p = find_trap(builtin_opt.optarg, true, false);
                if (!p) {
                    builtin_error("%s: %s", builtin_opt.optarg, "bad signal");
                    return 1;
                }
                sig = p->signal;
                named = true;
            } else {
                return 1;
            }
        }
        args = wp + builtin_opt.optind;
    }
    // Listing can't be combined with -s.
    if (list) {
        if (named)
            return kill_usage();
        return list_signals(args);
    }
    if (!args[0])
        return kill_usage();
    int status = 0;
    for (; *args; args++) {
        const char *arg = *args;
        if (arg[0] == '%') {
            if (kill_job(arg, sig))
                status = 1;
            continue;
        }
        int n;
        if (!get_number(arg, &n)) {
            builtin_error("arguments must be jobs or process IDs");
            // A bad argument sets the status but does not keep the signal from the remaining ones.
            status = 1;
            continue;
        }
        // 0 and -1 have special meanings that only kill knows; with killpg, -1 would become
        // process group 1. Anything lower names a group: -1234 signals group 1234.
        int r = n >= -1 ? kill(n, sig) : killpg(-n, sig);
        if (r < 0) {
            builtin_error("%s: %s", arg, error_text(errno));
            status = 1;
        }
    }
    return status;
}

// ---- suspend ----

int c_suspend(const char **wp)
{
    if (wp[1]) {
        builtin_error("too many arguments");
        return 1;
    }
    if (opts[FLOGIN]) {
        pid_t parent_group = getpgid(getppid());
        // A login shell may stop only if its parent is in the same session but another process
        // group, as with a job-control shell that can continue it. Otherwise nothing might wake it
        // again.
        if (parent_group < 0 || parent_group == getpgrp() || getsid(getppid()) != getsid(0)) {
            builtin_error("can't suspend a login shell");
            return 1;
        }
    }
    job_suspend();
    return 0;
}
