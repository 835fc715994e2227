// Environment frames and unwinding, temporary files, descriptor helpers and the coprocess
// record. The frame stack is the shell's control-flow spine: leaving a frame, normally or
// by unwinding, releases what it owns in a fixed order.
#include "sh.h"

#include <iterator>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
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

coproc_rec coproc = { -1, -1, -1, 0, 0, false };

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
    base_env.parser_states = nullptr;
    base_env.kind = ENV_NONE;
    base_env.flags = 0;
    e = &base_env;
}

void new_env(int kind)
{
    exec_env *ep = area_new<exec_env>(&e->area);
    area_init(&ep->area);
    ep->parent = e;
    ep->scope = e->scope;
    ep->saved_fds = nullptr;
    ep->temps = nullptr;
    ep->parser_states = nullptr;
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

// Descriptors the shell holds only while one call runs (a substitution's read end, the
// standard output it replaced). A child forked meanwhile has no use for them, and nested
// substitutions would otherwise pile them up level after level.
static int parent_only_fds[256];
static int parent_only_count;

void hold_parent_fd(int fd)
{
    if (fd >= 0 && parent_only_count < static_cast<int>(std::size(parent_only_fds)))
        parent_only_fds[parent_only_count++] = fd;
}

void release_parent_fd(int fd)
{
    for (int i = parent_only_count; i-- > 0;)
        if (parent_only_fds[i] == fd) {
            parent_only_fds[i] = parent_only_fds[--parent_only_count];
            return;
        }
}

// Saved copies live at 10 or above; none of them may leak into the programs a child runs,
// so every one of them is closed here.
void child_env_cleanup()
{
    for (int i = 0; i < parent_only_count; i++)
        close(parent_only_fds[i]);
    parent_only_count = 0;
    for (exec_env *ep = e; ep; ep = ep->parent) {
        if (!ep->saved_fds)
            continue;
        for (int fd = 0; fd < NUFILE; fd++) {
            int b = ep->saved_fds[fd] & 0x7F;
            if (b >= NUFILE)
                close(b);
        }
        ep->saved_fds = nullptr;
    }
    // A trace line the parent has open (an assignment traced before a substitution in the
    // next one forks) is the parent's to finish: the child would repeat its start.
    if (opts[FXTRACE] == 2) {
        shf_reopen(shl_trace->fd, SHF_WRITE, shl_trace);
        opts[FXTRACE] = 1;
    }
    // Leaving the child's current frame ends the child instead of returning into frames
    // that belong to the parent's flow of control.
    e->parent = nullptr;
    e->kind = ENV_NONE;
}

void remove_all_temps()
{
    for (exec_env *ep = e; ep; ep = ep->parent)
        remove_temps(ep->temps);
}

temp_file *make_temp(mem_area *ap, int kind, temp_file **list)
{
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const char *dir = special_temp_dir();
    if (!dir)
        dir = "/tmp";
    size_t len = strlen(dir);
    if (len > 0xFFFFFFFFu - 28)
        internal_error("integer overflow %zu %c %zu prevented", len, '+', size_t(27));
    auto *tp = static_cast<temp_file *>(area_alloc(offsetof(temp_file, path) + len + 14, ap));
    tp->stream = nullptr;
    tp->owner = procpid;
    tp->kind = static_cast<std::uint8_t>(kind);
    memcpy(tp->path, dir, len);
    memcpy(tp->path + len, "/shXXXXXX.tmp", 14);
    char *rnd = tp->path + len + 3;

    struct stat st;
    if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
        int fd;
        do {
            for (int i = 0; i < 6; i++)
                rnd[i] = letters[random_next() % 36];
            fd = open(tp->path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EEXIST);
        if (fd >= 0 && fd < NUFILE) {
            // The shell's own descriptor stays out of the user's 0-9, which the commands run
            // while it is open may redirect. Nothing here may unwind: the file exists but is
            // not on any list yet.
            int nfd = fcntl(fd, F_DUPFD_CLOEXEC, NUFILE);
            int err = errno;
            close(fd);
            if (nfd < 0) {
                unlink(tp->path);
                errno = err;
            }
            fd = nfd;
        }
        if (fd >= 0)
            tp->stream = shf_fdopen(fd, kind == TEMP_FUNSUB ? SHF_READ : SHF_WRITE, nullptr);
    }
    tp->next = *list;
    *list = tp;
    return tp;
}

// Only the creating process removes a file: a child's frames are copies of its parent's.
void remove_temps(temp_file *list)
{
    for (temp_file *tp = list; tp; tp = tp->next)
        if (tp->owner == procpid)
            unlink(tp->path);
}

int save_fd(int fd)
{
    errno = 0;
    int nfd = fd;
    if (fd < NUFILE) {
        // Copied with close-on-exec in one call: saving a descriptor is part of nearly every
        // redirection.
        nfd = fcntl(fd, F_DUPFD_CLOEXEC, NUFILE);
        if (nfd < 0 && (errno == EBADF || errno == EPERM))
            return -1;
        if (nfd >= NUFILE && nfd <= 127)
            return nfd;
    }
    if (nfd < NUFILE || nfd > 127) {
        // The number must fit the 7 bits a frame keeps for it; a copy above that succeeded,
        // so the reason is the shell's own limit, not a failed call.
        int err = nfd > 127 ? EMFILE : errno;
        if (nfd >= 0 && nfd != fd)
            close(nfd);
        errno = err;
        shell_error(RPTW_FDS, "too many open files (%d -> %d)", fd, nfd);
    }
    if (fcntl(nfd, F_SETFD, FD_CLOEXEC) < 0)
        warn(RPTW_IWARN_ERRNO, "failed to %s close-on-exec flag for fd#%d", "set", nfd);
    return nfd;
}

void restore_fd(int fd, int saved)
{
    if (fd == 2)
        shf_flush(shl_errout);
    if (saved < 0) {
        close(fd);
    } else if (saved != fd) {
        dup2_or_error(saved, fd, true);
        close(saved);
    }
}

int dup2_or_error(int from, int to, bool errok)
{
    int r = dup2(from, to);
    if (r < 0 && !errok && errno != EBADF)
        shell_error(RPTW_FDS, "too many open files (%d -> %d)", from, to);
    return r;
}

void open_pipe(int pair[2])
{
    int p[2];
    if (pipe(p) < 0)
        shell_error_opt_errno(RPTW_SYSCALL1, "pipe");
    for (int i = 0; i < 2; i++) {
        int n = save_fd(p[i]);
        if (n != p[i])
            close(p[i]);
        pair[i] = n;
    }
}

void close_pipe(int pair[2])
{
    close(pair[0]);
    close(pair[1]);
}

int check_fd(const char *name, int mode, const char **message)
{
    const char *msg = nullptr;
    int fd = -1;
    if (!name[0] || name[1]) {
        msg = "illegal file descriptor name";
        errno = EINVAL;
    } else if (name[0] == 'p') {
        return coproc_fd(mode, message);
    } else if (name[0] < '0' || name[0] > '9') {
        msg = "illegal file descriptor name";
        errno = EINVAL;
    } else {
        int d = name[0] - '0';
        int fl = fcntl(d, F_GETFL);
        if (fl < 0) {
            msg = "bad file descriptor";
        } else {
            int acc = fl & O_ACCMODE;
            if (acc == O_RDWR || (mode & X_OK)) {
                fd = d;
            } else if ((mode & R_OK) && acc == O_WRONLY) {
                msg = "fd not open for reading";
                errno = ENXIO;
            } else if ((mode & W_OK) && acc == O_RDONLY) {
                msg = "fd not open for writing";
                errno = ENXIO;
            } else {
                fd = d;
            }
        }
    }
    if (msg && message)
        *message = msg;
    return fd;
}

int coproc_fd(int mode, const char **message)
{
    int fd = (mode & R_OK) ? coproc.read : coproc.write;
    if (fd < 0) {
        if (message)
            *message = "no coprocess";
        errno = EBADF;
    }
    return fd;
}

void coproc_readw_close(int fd)
{
    if (coproc.readw >= 0 && coproc.read >= 0 && fd == coproc.read) {
        close(coproc.readw);
        coproc.readw = -1;
    }
}

void coproc_read_close(int fd)
{
    if (coproc.read >= 0 && fd == coproc.read) {
        coproc_readw_close(fd);
        close(coproc.read);
        coproc.read = -1;
        coproc.nonblocking = false;
    }
}

void coproc_read_shared()
{
    if (coproc.read >= 0 && coproc.nonblocking) {
        int fl = fcntl(coproc.read, F_GETFL);
        if (fl >= 0)
            fcntl(coproc.read, F_SETFL, fl & ~O_NONBLOCK);
        coproc.nonblocking = false;
    }
}

void coproc_write_close(int fd)
{
    if (coproc.write >= 0 && fd == coproc.write) {
        close(coproc.write);
        coproc.write = -1;
    }
}

void coproc_cleanup(bool reuse)
{
    if (!reuse || coproc.read < 0 || coproc.readw < 0) {
        if (coproc.read >= 0) {
            close(coproc.read);
            coproc.read = -1;
            coproc.nonblocking = false;
        }
        if (coproc.readw >= 0) {
            close(coproc.readw);
            coproc.readw = -1;
        }
    }
    if (coproc.write >= 0) {
        close(coproc.write);
        coproc.write = -1;
    }
}
