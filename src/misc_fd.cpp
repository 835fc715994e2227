// Descriptor helpers: saved copies above the user's descriptors, pipes, the descriptors a
// child must not keep, and descriptor names as builtins take them.
#include "sh.h"

#include <iterator>

#include <fcntl.h>
#include <unistd.h>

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

// A loop that reads a here-document every turn would ask the system each time whether the
// descriptor can seek; the redirection that installed the pipe knows.
static std::uint32_t body_pipe_fds;

bool fd_is_body_pipe(int fd)
{
    return fd >= 0 && fd < 32 && (body_pipe_fds >> fd & 1);
}

void note_body_pipe(int fd, bool is_pipe)
{
    if (fd < 0 || fd >= 32)
        return;
    if (is_pipe)
        body_pipe_fds |= std::uint32_t{ 1 } << fd;
    else
        body_pipe_fds &= ~(std::uint32_t{ 1 } << fd);
}

void restore_fd(int fd, int saved)
{
    note_body_pipe(fd, false);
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
