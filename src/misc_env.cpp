// Environment frames and unwinding. The frame stack is the shell's control-flow spine:
// leaving a frame, normally or by unwinding, releases what it owns in a fixed order.
#include "sh.h"

#include <cstdint>
#include <cstdlib>
#include <csignal>

#include <unistd.h>

// The base frame is static so that the shell has a current frame before anything is
// allocated.
static exec_env base_env;
exec_env *e = &base_env;

int exit_status;
short trap_exit_status = -1;
const char *shell_name = "vell";
const char *builtin_name;
std::uint8_t stdout_valid;
std::uint8_t really_exit;
bool streams_ready;

pid_t procpid, shell_pid, shell_pgrp, shell_ppid;
uid_t real_uid, eff_uid;
gid_t real_gid, eff_gid;

static bool opt_interactive()
{
    return opts[FINTERACTIVE];
}
static bool opt_errexit()
{
    return opts[FERREXIT];
}

void init_base_env()
{
    area_init(&base_env.area);
    base_env.parent = nullptr;
    base_env.scope = nullptr;
    base_env.saved_fds = nullptr;
    base_env.temps = nullptr;
    base_env.kind = ENV_NONE;
    base_env.flags = 0;
    e = &base_env;
}

// Frames are left in the reverse order they were entered, and every command enters one or
// more: their records come from a stack of their own, so that entering and leaving a frame
// allocates nothing. Frames nested deeper than it holds take theirs from the parent's area,
// and so do all frames under the address sanitizer, which then still catches a use of a
// frame that was left.
#if defined(__SANITIZE_ADDRESS__)
static constexpr int FRAME_POOL = 0;
#else
static constexpr int FRAME_POOL = 128;
#endif
static exec_env frame_pool[FRAME_POOL ? FRAME_POOL : 1];
static int frame_pool_used;

static bool pooled(const exec_env *ep)
{
    auto at = reinterpret_cast<std::uintptr_t>(ep) - reinterpret_cast<std::uintptr_t>(frame_pool);
    return FRAME_POOL && at < sizeof frame_pool;
}

void new_env(int kind)
{
    exec_env *ep = nullptr;
    if constexpr (FRAME_POOL > 0) {
        if (frame_pool_used < FRAME_POOL)
            ep = &frame_pool[frame_pool_used++];
    }
    if (!ep)
        ep = area_new<exec_env>(&e->area);
    area_init(&ep->area);
    ep->parent = e;
    ep->scope = e->scope;
    ep->saved_fds = nullptr;
    ep->temps = nullptr;
    ep->kind = static_cast<std::uint8_t>(kind);
    ep->flags = e->flags & EF_IN_EVAL;
    e = ep;
}

static void restore_saved_fds(exec_env *ep) noexcept
{
    bool touched_errout = false;
    for (int fd = 0; fd < NUFILE; fd++) {
        int b = ep->saved_fds[fd] & 0x7F;
        if (b == 0)
            continue;
        if (fd == 2)
            touched_errout = true;
        if (b == 1) {
            if (fd == 2)
                shf_flush(shl_errout);
            close(fd);
        } else {
            restore_fd(fd, b);
        }
    }
    ep->saved_fds = nullptr;
    if (touched_errout)
        shf_reopen(2, SHF_WRITE, shl_errout);
}

// Ends the process on behalf of the base frame.
[[noreturn]] static void leave_base(exec_env *ep, shf *stream) noexcept
{
    if (ep->kind == ENV_NONE) {
        if (opt_interactive())
            hist_close();
        job_shutdown();
        // The shell pretends to die of the signal, so that whoever waits for it sees that.
        if (ep->flags & EF_FAKE_SIGDIE) {
            int sig = (exit_status & 0xFF) - 128;
            if ((sig == SIGINT || sig == SIGTERM) && shell_pid == getpgrp()) {
                set_signal(&sigtraps[sig], SIG_DFL, SS_FORCE | SS_RESTORE_DFL);
                kill(0, sig);
            } else if (procpid != shell_pid && sig > 0 && sig < NSIG) {
                // A subshell (a background job hit before its program took over, say) dies
                // of the signal itself, so that the shell waiting for it reports the signal.
                signal(sig, SIG_DFL);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, sig);
                sigprocmask(SIG_UNBLOCK, &one, nullptr);
                raise(sig);
            }
        }
    }
    if (stream)
        shf_close(stream);
    reclaim_env();
    exit(exit_status & 0xFF);
}

void quit_env(shf *stream) noexcept
{
    exec_env *ep = e;
    // Nested parses keep their saved parser states themselves and the command loop resets
    // the parser before each command, so the frame's list stays empty.
    if (ep->parent) {
        // Popping restores the special variables the scopes hid.
        while (e->scope && e->scope != ep->parent->scope)
            pop_scope();
    }
    if (ep->saved_fds)
        restore_saved_fds(ep);
    if (ep->kind == ENV_EXEC)
        builtin_name = nullptr;
    if (!ep->parent)
        leave_base(ep, stream);
    if (stream)
        shf_close(stream);
    reclaim_env();
    e = ep->parent;
    // Not area_free: leaving a frame must not unwind, even past an inconsistency.
    if (pooled(ep))
        frame_pool_used = static_cast<int>(ep - frame_pool);
    else
        area_release(ep, &e->area);
}

void reclaim_env()
{
    while (e->scope && (!e->parent || e->scope != e->parent->scope)) {
        scope_block *sc = e->scope;
        e->scope = sc->parent;
        discard_scope(sc);
    }
    remove_temps(e->temps);
    e->temps = nullptr;
    if (source && source->area == &e->area)
        source = nullptr;
    area_free_all(&e->area);
}

// The shell is about to end: the EXIT trap writes where the shell's own output goes, not
// into the redirections of the command that ended it.
static void restore_all_saved_fds()
{
    shf_flush(shl_stdout);
    for (exec_env *ep = e; ep; ep = ep->parent)
        if (ep->saved_fds)
            restore_saved_fds(ep);
}

int unwind_traps(int reason)
{
    bool trap_reason = reason == UNW_ERROR || reason == UNW_ERREXIT || reason == UNW_INTR;
    if (reason == UNW_ERREXIT && (e->flags & EF_IN_EVAL)) {
        // An eval decides itself what a failed command means.
    } else if (reason == UNW_EXIT ||
               (trap_reason && exit_trap_set() && (!opt_interactive() || opt_errexit()))) {
        if (exit_trap_set())
            restore_all_saved_fds();
        run_unwind_trap(0);
        reason = UNW_LEAVE;
    } else if (opt_errexit() && trap_reason) {
        run_unwind_trap(1);
        reason = UNW_LEAVE;
    }
    return reason;
}

bool env_alive(const exec_env *frame)
{
    for (const exec_env *ep = e; ep; ep = ep->parent)
        if (ep == frame)
            return true;
    return false;
}

void unwind(int reason)
{
    // Inside ${ list;} exit only ends the list: the EXIT trap and the shell's end wait.
    if (reason != UNW_EXIT || !funsub_depth)
        reason = unwind_traps(reason);
    while (!((ENV_CATCH_MASK >> e->kind) & 1)) {
        if (e->kind == ENV_NONE && reason == UNW_INTR)
            e->flags |= EF_FAKE_SIGDIE;
        quit_env(nullptr);
    }
    throw unwind_exc{ reason };
}

int funsub_depth;
