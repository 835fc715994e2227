// Setting trap commands, running pending traps at the safe points, the default actions the
// shell performs itself, the input time-out, and the trap builtin.
#include "sh.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>

volatile int tmout_state;
std::uint8_t trap_nesting;
int trap_line;

namespace
{

bool is_pseudo(const trap_rec *p)
{
    return p->signal == 0 || p->signal == SIGERR_TRAP;
}

// Counts a run of traps; the outermost one, also when left by unwinding, must leave no
// saved status behind for a later exit to pick up.
struct nesting_guard {
    nesting_guard() { trap_nesting++; }
    ~nesting_guard()
    {
        if (--trap_nesting == 0 && std::uncaught_exceptions())
            trap_exit_status = -1;
    }
    nesting_guard(const nesting_guard &) = delete;
    nesting_guard &operator=(const nesting_guard &) = delete;
};

// A signal's trap does not run inside its own run: a trap that sends its own signal would
// otherwise nest without end. The signal stays pending and runs after the trap returns.
bool trap_running[NSIG_TRAPS];

}  // namespace

void forget_running_traps()
{
    // A trap the parent was running when it forked is the parent's: the child may set and
    // run that trap anew.
    for (bool &running : trap_running)
        running = false;
}

void set_trap(trap_rec *p, const char *command)
{
    if (p->command)
        area_free(p->command, &perm_area);
    p->command = command ? area_strdup(command, &perm_area) : nullptr;
    p->flags |= TF_CHANGED | TF_USER_SET;
    sig_handler want = !command ? SIG_DFL : !*command ? SIG_IGN : catch_signal;
    if (want == SIG_DFL && (p->flags & (TF_DFL_INTR | TF_FATAL))) {
        // The shell performs the default action itself, after unwinding cleanly.
        set_signal(p, catch_signal, SS_USER);
    } else if (!(p->flags & TF_SHELL_USES)) {
        set_signal(p, want, SS_USER);
    } else if (!((p->flags & TF_ORIG_IGN) && !opts[FTALKING_I])) {
        p->flags &= ~(TF_EXEC_IGN | TF_EXEC_DFL);
        p->flags |= command && !*command ? TF_EXEC_IGN : TF_EXEC_DFL;
    }
}

void run_trap(trap_rec *p, bool last)
{
    if (p) {
        p->pending = 0;
        if (!p->command) {
            if (p->flags & (TF_DFL_INTR | TF_FATAL)) {
                exit_status = 128 + p->signal < 256 ? 128 + p->signal : 255;
                unwind(p->flags & TF_FATAL ? UNW_LEAVE : UNW_INTR);
            }
        } else if (*p->command && trap_running[p->signal]) {
            p->pending = 1;
            trap_pending = 1;
        } else if (*p->command) {
            save_restore<bool> running(trap_running[p->signal], true);
            char *cmd = p->command;
            const bool pseudo = is_pseudo(p);
            const unsigned was_changed = p->flags & TF_CHANGED;
            if (pseudo) {
                // Taken out while it runs, so that the trap cannot set itself off again.
                p->command = nullptr;
                p->flags &= ~TF_CHANGED;
            }
            if (trap_exit_status == -1)
                trap_exit_status = static_cast<short>(exit_status & 0xFF);
            auto put_back = [&] {
                if (!pseudo)
                    return;
                if (p->flags & TF_CHANGED)
                    area_free(cmd, &perm_area);
                else
                    p->command = cmd;
                p->flags = (p->flags & ~TF_CHANGED) | was_changed;
            };
            // The trap may set a new command for its own signal while it runs, which frees
            // the record's text: the lexer reads a copy.
            char *text = pseudo ? cmd : area_strdup(cmd, &perm_area);
            try {
                // Errors in the trap name the line where the shell was when it ran; for ERR
                // that is the line of the command that failed, not where the parser got to.
                int line = p->signal == SIGERR_TRAP ? current_line
                           : source                 ? source->line_no
                                                    : trap_line;
                run_string(text, line);
            } catch (...) {
                if (!pseudo)
                    area_free(text, &perm_area);
                put_back();
                throw;
            }
            if (!pseudo)
                area_free(text, &perm_area);
            put_back();
        }
    }
    if (last && trap_exit_status != -1) {
        exit_status = trap_exit_status;
        trap_exit_status = -1;
    }
}

void run_traps(unsigned filter)
{
    entropy_mix(&filter, sizeof filter);
    const int timed_out = tmout_state;
    tmout_state = 0;
    if (timed_out == 2) {
        warn(RPTW_WARN_NOPOS1, "timed out waiting for input");
        unwind(UNW_EXIT);
    }
    if (filter == 0)
        trap_pending = 0;
    if (filter & TF_DFL_INTR)
        intr_pending = 0;
    if (filter & TF_FATAL)
        fatal_pending = 0;
    {
        nesting_guard guard;
        for (int i = 0; i < NSIG_TRAPS; i++) {
            trap_rec *p = &sigtraps[i];
            // A signal that arrived again while its trap ran runs it again here, in turn.
            while (p->pending && (filter == 0 || ((p->flags & filter) && !p->command))) {
                if (trap_running[i] && p->command) {
                    trap_pending = 1;
                    break;
                }
                run_trap(p, false);
            }
        }
    }
    if (trap_nesting == 0)
        run_trap(nullptr, true);
}

void run_interrupt_traps()
{
    if (intr_pending)
        run_traps(TF_DFL_INTR | TF_FATAL);
}

bool exit_trap_set()
{
    return sigtraps[0].command && *sigtraps[0].command;
}

void run_unwind_trap(int which)
{
    trap_rec *p = &sigtraps[which ? SIGERR_TRAP : 0];
    const int saved = exit_status;
    bool outermost;
    {
        nesting_guard guard;
        outermost = trap_nesting == 1;
        run_trap(p, outermost);
    }
    // Inside another trap the status that trap started with is put back when it ends;
    // this trap's own status counts for nothing either way.
    if (!outermost)
        exit_status = saved;
}

// The alarm routine: only flags and alarm(), it runs inside the signal handler.
void alarm_seen(int)
{
    if (tmout_state != 1)
        return;
    unsigned left = alarm(0);
    if (left) {
        alarm(left);
    } else {
        tmout_state = 2;
        intr_pending = 1;
        trap_pending = 1;
    }
}

void tmout_arm(unsigned seconds)
{
    tmout_state = 1;
    alarm(seconds);
}

void tmout_disarm()
{
    if (tmout_state == 1) {
        alarm(0);
        tmout_state = 0;
    }
}

bool ignore_sigpipe()
{
    trap_rec *p = &sigtraps[SIGPIPE];
    init_traps();
    if (p->flags & (TF_ORIG_IGN | TF_ORIG_DFL)) {
        if (p->handler_now != SIG_DFL)
            return false;
        set_signal(p, SIG_IGN, SS_FORCE);
        return true;
    }
    set_signal(p, SIG_IGN, SS_FORCE);
    return (p->flags & TF_ORIG_DFL) != 0;
}

void restore_sigpipe()
{
    set_signal(&sigtraps[SIGPIPE], SIG_DFL, SS_FORCE);
}

int c_trap(const char **wp)
{
    if (getopt_next(wp, &builtin_opt, "") == '?')
        return 1;
    wp += builtin_opt.optind;
    init_traps();
    if (!*wp) {
        for (int i = 0; i < NSIG_TRAPS; i++) {
            const trap_rec *p = &sigtraps[i];
            if (!p->command)
                continue;
            shf_puts("trap -- ", shl_stdout);
            print_quoted(shl_stdout, p->command);
            shf_puts(" ", shl_stdout);
            shf_puts(p->name, shl_stdout);
            shf_putc('\n', shl_stdout);
        }
        return 0;
    }
    const char *action = nullptr;
    if (!ctype(**wp, CC_DIGIT)) {
        action = *wp++;
        if (strcmp(action, "-") == 0)
            action = nullptr;
    }
    int status = 0;
    for (; *wp; wp++) {
        trap_rec *p = find_trap(*wp, true, true);
        if (!p) {
            // A warning only: the other signals are still set.
            warn(RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_BUILTIN | RPT_STR2 | RPT_NO_ERRNO | 1,
                 *wp, "bad signal");
            status = 1;
            continue;
        }
        set_trap(p, action);
    }
    return status;
}
