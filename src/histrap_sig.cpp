// The signal table: one record per signal plus the EXIT and ERR pseudo-signals, the
// dispositions the shell installs, the memory of what it inherited, and the single catching
// handler, which only records that a signal arrived.
#include "sh.h"

#include <signal.h>

#include <cstring>

trap_rec sigtraps[NSIG_TRAPS];
volatile int trap_pending, intr_pending, fatal_pending;

namespace
{

struct signal_name {
    const char *name;
    int number;
};

// Names the shell knows by; the numbers are the platform's.
constexpr signal_name signal_names[] = {
    { "ABRT", SIGABRT },   { "FPE", SIGFPE },       { "ILL", SIGILL },   { "INT", SIGINT },
    { "SEGV", SIGSEGV },   { "TERM", SIGTERM },     { "ALRM", SIGALRM }, { "BUS", SIGBUS },
    { "CHLD", SIGCHLD },   { "CONT", SIGCONT },     { "HUP", SIGHUP },   { "KILL", SIGKILL },
    { "PIPE", SIGPIPE },   { "QUIT", SIGQUIT },     { "STOP", SIGSTOP }, { "TSTP", SIGTSTP },
    { "TTIN", SIGTTIN },   { "TTOU", SIGTTOU },     { "USR1", SIGUSR1 }, { "USR2", SIGUSR2 },
    { "POLL", SIGPOLL },   { "PROF", SIGPROF },     { "SYS", SIGSYS },   { "TRAP", SIGTRAP },
    { "URG", SIGURG },     { "VTALRM", SIGVTALRM }, { "XCPU", SIGXCPU }, { "XFSZ", SIGXFSZ },
    { "WINCH", SIGWINCH },
#ifdef SIGEMT
    { "EMT", SIGEMT },
#endif
#ifdef SIGLOST
    { "LOST", SIGLOST },
#endif
#ifdef SIGPWR
    { "PWR", SIGPWR },
#endif
};

// Signals without a name of their own go by their number.
struct number_table {
    char text[SIGERR_TRAP][3];
};
constexpr number_table make_number_names()
{
    number_table t{};
    for (int i = 0; i < SIGERR_TRAP; i++) {
        int k = 0;
        if (i >= 10)
            t.text[i][k++] = static_cast<char>('0' + i / 10);
        t.text[i][k] = static_cast<char>('0' + i % 10);
    }
    return t;
}
constexpr number_table number_table_data = make_number_names();
constexpr const char (&number_names)[SIGERR_TRAP][3] = number_table_data.text;

bool traps_ready;
// Set in a subshell once the parent's traps are gone: pending signals are then its own.
bool in_subshell;

const char *perm_text(const char *fmt, const char *s, int n)
{
    char buf[64];
    if (s)
        shf_snprintf(buf, sizeof buf, fmt, s, n);
    else
        shf_snprintf(buf, sizeof buf, fmt, n);
    return area_strdup(buf, &perm_area);
}

// The disposition as the system sees it: default, ignore, or the catching handler.
bool install(int sig, sig_handler f)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = f;
    // No SA_RESTART: reads and waits must come back with EINTR so traps run.
    return sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

const char *signal_mess(int sig)
{
    init_traps();
    trap_rec *p = &sigtraps[sig];
    if (!p->mess) {
        const char *d = sig < NSIG ? strsignal(sig) : nullptr;
        p->mess = d && *d ? area_strdup(d, &perm_area) : perm_text("%s %d", "Signal", sig);
    }
    return p->mess;
}

void init_traps()
{
    if (traps_ready)
        return;
    traps_ready = true;
    trap_exit_status = -1;
    for (int i = 1; i < SIGERR_TRAP; i++) {
        trap_rec *p = &sigtraps[i];
        p->signal = i;
        p->name = number_names[i];
        // Described on first use: the system's descriptions cost more than the rest of
        // start-up's signal set-up, and most shells never show one.
        p->mess = nullptr;
    }
    for (const signal_name &sn : signal_names)
        if (sn.number > 0 && sn.number < SIGERR_TRAP)
            sigtraps[sn.number].name = sn.name;
    sigtraps[0].name = "EXIT";
    sigtraps[0].mess = "Exit trap";
    sigtraps[0].signal = 0;
    sigtraps[SIGERR_TRAP].name = "ERR";
    sigtraps[SIGERR_TRAP].mess = "Error handler";
    sigtraps[SIGERR_TRAP].signal = SIGERR_TRAP;

    sigtraps[SIGTERM].flags |= TF_DFL_INTR;
    sigtraps[SIGHUP].flags |= TF_FATAL;
    sigtraps[SIGCHLD].flags |= TF_SHELL_USES;
    sigtraps[SIGINT].flags |= TF_DFL_INTR | TF_TTY_INTR;
    sigtraps[SIGQUIT].flags |= TF_DFL_INTR | TF_TTY_INTR;
    set_signal(&sigtraps[SIGINT], catch_signal, SS_RESTORE_ORIG);
    set_signal(&sigtraps[SIGQUIT], catch_signal, SS_RESTORE_ORIG);
    set_signal(&sigtraps[SIGTERM], catch_signal, SS_RESTORE_ORIG);
    set_signal(&sigtraps[SIGHUP], catch_signal, SS_RESTORE_ORIG);
}

trap_rec *find_trap(const char *name, bool case_insensitive, bool allow_pseudo)
{
    init_traps();
    if (*name >= '0' && *name <= '9') {
        int n = 0;
        for (const char *p = name; *p; p++) {
            if (*p < '0' || *p > '9' || n > 45)
                return nullptr;
            n = n * 10 + (*p - '0');
        }
        return n <= 45 ? &sigtraps[n] : nullptr;
    }
    if ((name[0] == 'S' || name[0] == 's') && (name[1] == 'I' || name[1] == 'i') &&
        (name[2] == 'G' || name[2] == 'g') && name[3])
        name += 3;
    for (int i = 0; i < NSIG_TRAPS; i++) {
        trap_rec *p = &sigtraps[i];
        if (case_insensitive ? !strcasecmp(p->name, name) : !strcmp(p->name, name)) {
            if (!allow_pseudo && (i == 0 || i == SIGERR_TRAP))
                return nullptr;
            return p;
        }
    }
    return nullptr;
}

bool set_signal(trap_rec *p, sig_handler f, int mode)
{
    if (p->signal == 0 || p->signal == SIGERR_TRAP)
        return true;
    if (!(p->flags & (TF_ORIG_IGN | TF_ORIG_DFL))) {
        // Learn the inherited disposition in the same call that takes it over.
        struct sigaction sa, old;
        memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = SIG_IGN;
        sigaction(p->signal, &sa, &old);
        p->flags |= old.sa_handler == SIG_IGN ? TF_ORIG_IGN : TF_ORIG_DFL;
        p->handler_now = SIG_IGN;
    }
    if ((p->flags & TF_ORIG_IGN) && !(mode & SS_FORCE) && !((mode & SS_USER) && opts[FTALKING_I]))
        return false;
    set_exec_signal(p, mode & SS_RESTORE_MASK);
    if (!(mode & SS_USER))
        p->inner_handler = nullptr;
    if (mode & SS_INNER) {
        p->inner_handler = f;
        f = catch_signal;
    }
    if (f != p->handler_now) {
        install(p->signal, f);
        p->handler_now = f;
    }
    return true;
}

void set_exec_signal(trap_rec *p, int restore)
{
    if (!(p->flags & (TF_ORIG_IGN | TF_ORIG_DFL)))
        internal_error("setexecsig: unset signal %d(%s)", p->signal, p->name);
    p->flags &= ~(TF_EXEC_IGN | TF_EXEC_DFL);
    switch (restore) {
        case SS_RESTORE_ORIG:
            p->flags |= (p->flags & TF_ORIG_IGN) ? TF_EXEC_IGN : TF_EXEC_DFL;
            break;
        case SS_RESTORE_DFL:
            p->flags |= TF_EXEC_DFL;
            break;
        case SS_RESTORE_IGN:
            p->flags |= TF_EXEC_IGN;
            break;
    }
}

void restore_exec_signals()
{
    if (!traps_ready)
        return;
    for (int i = 1; i < SIGERR_TRAP; i++) {
        trap_rec *p = &sigtraps[i];
        if (p->flags & (TF_EXEC_IGN | TF_EXEC_DFL))
            set_signal(p, (p->flags & TF_EXEC_IGN) ? SIG_IGN : SIG_DFL, SS_FORCE);
    }
    // A signal that reached the child before its program took over would be lost with the
    // process image: its default action is taken now instead.
    for (int i = 1; in_subshell && i < SIGERR_TRAP; i++) {
        trap_rec *p = &sigtraps[i];
        if (p->pending && !p->command && (p->flags & (TF_DFL_INTR | TF_FATAL)) &&
            p->handler_now == SIG_DFL)
            raise(i);
    }
}

// A subshell keeps ignored signals ignored but forgets every trap command.
void clear_traps()
{
    in_subshell = true;
    trap_pending = 0;
    intr_pending = 0;
    fatal_pending = 0;
    if (!traps_ready)
        return;
    for (int i = 0; i < NSIG_TRAPS; i++) {
        trap_rec *p = &sigtraps[i];
        p->pending = 0;
        if ((p->flags & TF_USER_SET) && p->command && *p->command) {
            p->command = nullptr;
            p->flags |= TF_CHANGED;
            sig_handler want = SIG_DFL;
            if (p->flags & (TF_DFL_INTR | TF_FATAL))
                want = catch_signal;
            if (!(p->flags & TF_SHELL_USES))
                set_signal(p, want, SS_USER);
            else
                p->flags = (p->flags & ~TF_EXEC_IGN) | TF_EXEC_DFL;
        }
    }
}

// Runs asynchronously: only word-sized stores and the inner routines, which do the same.
volatile sig_atomic_t spawn_in_progress;

void catch_signal(int sig)
{
    int saved_errno = errno;
    // A child that shares the shell's memory until its program starts must not record
    // anything there: it takes the signal as the program would have, by default.
    if (spawn_in_progress && getpid() != procpid) {
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved_errno;
        return;
    }
    if (sig > 0 && sig <= SIGERR_TRAP) {
        trap_rec *p = &sigtraps[sig];
        // A signal the shell only watches (a child's end, an alarm) leaves the trap runner
        // nothing to do: it runs only for a trap command or a default action of its own.
        if (p->command || (p->flags & (TF_DFL_INTR | TF_FATAL))) {
            p->pending = 1;
            trap_pending = 1;
        }
        if (p->flags & TF_DFL_INTR)
            intr_pending = 1;
        if ((p->flags & TF_FATAL) && !p->command) {
            fatal_pending = 1;
            intr_pending = 1;
        }
        if (p->inner_handler)
            p->inner_handler(sig);
    }
    errno = saved_errno;
}

int fatal_status()
{
    for (int i = 0; i < NSIG_TRAPS; i++) {
        trap_rec *p = &sigtraps[i];
        if (p->pending && (p->flags & (TF_DFL_INTR | TF_FATAL)))
            return 128 + i < 256 ? 128 + i : 255;
    }
    return 0;
}

int pending_signal()
{
    for (int i = 0; i < NSIG_TRAPS; i++) {
        trap_rec *p = &sigtraps[i];
        if (p->pending &&
            ((p->command && *p->command) || (!p->command && (p->flags & (TF_DFL_INTR | TF_FATAL)))))
            return i;
    }
    return 0;
}
