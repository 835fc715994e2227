// Job control: the terminal's foreground group, the terminal modes kept for the shell and
// for stopped jobs, the monitor switch and suspending the shell itself.
#include "sh.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

bool tty_control;
pid_t tty_orig_pgrp = -1;

namespace
{

struct termios shell_modes;
bool shell_modes_valid;

constexpr int stop_signals[] = { SIGTSTP, SIGTTIN, SIGTTOU };

void tty_open_warned()
{
    int r = tty_open();
    switch (r) {
        case 1:
            warn(RPTW_WARN_SYS, "can't find controlling tty");
            break;
        case 2:
            warn(RPTW_WARN_SYS, "can't find tty fd");
            break;
        case 3:
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_ttyinit", "dup of tty fd");
            break;
        case 4:
            warn(RPTW_WARN_SYS, "%s: %s", "j_ttyinit", "can't set close-on-exec flag");
            break;
        default:
            break;
    }
}

// What a program gets for a stop signal: the shell ignores the three for its own job control
// only, so an ignore the user asked for, or one the shell inherited, is passed on.
bool ignored_for_programs(const trap_rec *r)
{
    bool inherited = r->flags & TF_ORIG_IGN;
    // Only an interactive shell may take back an ignore it inherited.
    if ((r->flags & TF_USER_SET) && !(inherited && !opts[FTALKING_I]))
        return r->command && !*r->command;
    return inherited;
}

void modes_after_switch()
{
    if (opts[FINTERACTIVE])
        tty_save_shell_modes();
    else
        shell_modes_valid = false;
}

}  // namespace

bool tty_modes_valid()
{
    return shell_modes_valid;
}

void tty_save_shell_modes()
{
    shell_modes_valid = tty_fd >= 0 && tcgetattr(tty_fd, &shell_modes) == 0;
}

void tty_set_shell_modes(bool drain)
{
    if (shell_modes_valid && tty_fd >= 0)
        tcsetattr(tty_fd, drain ? TCSADRAIN : TCSANOW, &shell_modes);
}

void tty_save_job_modes(job *j)
{
    if (tty_fd < 0)
        return;
    if (!j->saved_modes)
        j->saved_modes = area_new<struct termios>(&perm_area);
    if (tcgetattr(tty_fd, j->saved_modes) == 0)
        j->flags |= JF_SAVED_MODES;
}

void tty_set_job_modes(job *j)
{
    if ((j->flags & JF_SAVED_MODES) && j->saved_modes && tty_fd >= 0)
        tcsetattr(tty_fd, TCSADRAIN, j->saved_modes);
}

void job_control(bool on)
{
    if (!on) {
        tty_control = false;
        for (int sig : stop_signals) {
            trap_rec *r = &sigtraps[sig];
            if (opts[FINTERACTIVE])
                set_signal(r, SIG_IGN, SS_FORCE | SS_RESTORE_IGN);
            else if (r->flags & (TF_ORIG_IGN | TF_ORIG_DFL))
                set_signal(r, ignored_for_programs(r) ? SIG_IGN : SIG_DFL,
                           SS_FORCE | SS_RESTORE_ORIG);
        }
        modes_after_switch();
        return;
    }
    if (opts[FINTERACTIVE])
        tty_open_warned();
    // Borrowed from descriptor 0 or 2, the terminal may be something other than the one
    // this shell's session controls.
    tty_control = opts[FINTERACTIVE] && tty_fd >= 0 && tty_devtty;
    if (tty_control) {
        // Started in the background, the shell waits (stopped) until it is brought forward.
        set_signal(&sigtraps[SIGTTIN], SIG_DFL, SS_FORCE | SS_RESTORE_ORIG);
        for (;;) {
            pid_t g = tcgetpgrp(tty_fd);
            if (g < 0) {
                warn(RPTW_WARN_SYS, "%s: %s failed", "j_init", "tcgetpgrp");
                tty_control = false;
                break;
            }
            if (g == shell_pgrp)
                break;
            kill(-shell_pgrp, SIGTTIN);
        }
    }
    for (int sig : stop_signals) {
        trap_rec *r = &sigtraps[sig];
        r->flags |= TF_SHELL_USES;
        set_signal(r, SIG_IGN, SS_FORCE | SS_RESTORE_DFL);
        if (ignored_for_programs(r))
            set_exec_signal(r, SS_RESTORE_IGN);
    }
    if (tty_control && shell_pgrp != procpid) {
        pid_t before = shell_pgrp;
        if (setpgid(0, 0) < 0) {
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_init", "setpgid");
            tty_control = false;
        } else {
            shell_pgrp = procpid;
            tty_orig_pgrp = before;
            if (tcsetpgrp(tty_fd, shell_pgrp) < 0) {
                warn(RPTW_WARN_SYS, "%s: %s failed", "j_init", "tcsetpgrp");
                tty_control = false;
            }
        }
    }
    if (opts[FINTERACTIVE] && !tty_control)
        warn(RPTW_WARN_NOPOS1, "won't have full job control");
    modes_after_switch();
}

void job_child_signals()
{
    for (int sig : stop_signals) {
        trap_rec *r = &sigtraps[sig];
        if (r->flags & TF_EXEC_IGN)
            set_signal(r, SIG_IGN, SS_FORCE | SS_RESTORE_IGN);
        else
            set_signal(r, SIG_DFL, SS_FORCE | SS_RESTORE_DFL);
    }
}

void tty_child_forget()
{
    // The terminal's modes and foreground group are the parent's to keep: a child that set
    // them back from the background would stop on the terminal's output signal.
    tty_control = false;
    shell_modes_valid = false;
}

void job_init(int nonblock_outcome)
{
    (void)nonblock_outcome;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    jobs_init();
    if (opts[FMONITOR] == 127)
        opts[FMONITOR] = opts[FINTERACTIVE];
    if (opts[FMONITOR] || opts[FINTERACTIVE]) {
        for (int sig : stop_signals) {
            sigtraps[sig].flags |= TF_SHELL_USES;
            set_signal(&sigtraps[sig], SIG_IGN, SS_FORCE | SS_RESTORE_IGN);
        }
    }
    if (opts[FMONITOR]) {
        job_control(true);
    } else if (opts[FINTERACTIVE]) {
        tty_open_warned();
        tty_save_shell_modes();
    }
}

void job_suspend()
{
    bool had_control = tty_control;
    if (tty_control) {
        tty_set_shell_modes(false);
        if (tty_orig_pgrp >= 0) {
            if (tcsetpgrp(tty_fd, tty_orig_pgrp) < 0)
                warn(RPTW_WARN_SYS, "%s: %s failed", "j_suspend", "tcsetpgrp");
            if (setpgid(0, tty_orig_pgrp) < 0)
                warn(RPTW_WARN_SYS, "%s: %s failed", "j_suspend", "setpgid");
        }
    }
    struct sigaction dfl, old;
    sigemptyset(&dfl.sa_mask);
    dfl.sa_flags = 0;
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &old);
    kill(0, SIGTSTP);
    // Continued here.
    sigaction(SIGTSTP, &old, nullptr);
    if (had_control && tty_orig_pgrp >= 0) {
        if (setpgid(0, procpid) < 0) {
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_suspend", "setpgid");
            tty_control = false;
        } else if (tcsetpgrp(tty_fd, procpid) < 0) {
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_suspend", "tcsetpgrp");
            tty_control = false;
        } else {
            shell_pgrp = procpid;
        }
    }
    tty_save_shell_modes();
}
