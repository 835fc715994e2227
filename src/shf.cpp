// Buffered streams over a descriptor or a string. All of the shell's own input and output
// goes through them: buffers live in areas and die with them, read-ahead can be given back
// to the descriptor before a child inherits it, and I/O errors stay in the stream until
// someone looks.
#include "sh.h"

#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

shf shl_stdout_rec, shl_errout_rec, shl_trace_rec;

// The standard streams outlive every frame, including the base frame whose area is freed
// on the way out of the process, so their buffers cannot come from an area.
static unsigned char stdout_buf[SHF_BSIZE], errout_buf[SHF_BSIZE], trace_buf[SHF_BSIZE];

[[noreturn]] static void bad_flags(const char *op, int flags)
{
    internal_error("%s: flags 0x%08X", op, static_cast<unsigned>(flags));
}

[[noreturn]] static void bad_buf(const char *op, const void *buf, ssize_t len)
{
    internal_error("%s: buf %zX len %zd", op, reinterpret_cast<size_t>(buf), len);
}

[[noreturn]] static void no_fd(const char *op)
{
    shell_error_opt_errno(RPTW_INTERNAL_STR2, op, "no fd");
}

static void need(const shf *sh, int mode, const char *op)
{
    if (!(sh->flags & mode))
        bad_flags(op, sh->flags);
}

// With SHF_GETFL the access bits come from the descriptor; a descriptor whose mode cannot
// be read is taken as read-write.
static int check_mode(int fd, int flags, const char *op)
{
    if (flags & SHF_GETFL) {
        int fl = fcntl(fd, F_GETFL);
        flags &= ~SHF_RDWR;
        if (fl < 0)
            flags |= SHF_RDWR;
        else if ((fl & O_ACCMODE) == O_WRONLY)
            flags |= SHF_WRITE;
        else if ((fl & O_ACCMODE) == O_RDWR)
            flags |= SHF_RDWR;
        else
            flags |= SHF_READ;
    }
    if (!(flags & SHF_RDWR))
        bad_flags(op, flags);
    return flags;
}

static int buffer_size(int flags)
{
    if (flags & SHF_UNBUF)
        return (flags & SHF_READ) ? 1 : 0;
    return SHF_BSIZE;
}

static void set_cloexec(int fd)
{
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        warn(RPTW_IWARN_ERRNO, "failed to %s close-on-exec flag for fd#%d", "set", fd);
}

// Resets the fields of a descriptor stream whose buffer (of at least size bytes) is in
// place. bsize keeps the capacity of the buffer, so a stream made unbuffered can later be
// re-attached buffered without a larger allocation.
static void attach(shf *sh, int fd, int flags, int size)
{
    sh->rp = sh->wp = sh->buf;
    sh->rnleft = 0;
    sh->rbsize = size;
    sh->wbsize = (flags & SHF_UNBUF) ? 0 : size;
    sh->wnleft = 0;
    sh->flags = flags;
    sh->fd = fd;
    sh->errnum = 0;
    if (flags & SHF_CLOEXEC)
        set_cloexec(fd);
}

static int access_flags(int oflags)
{
    switch (oflags & O_ACCMODE) {
        case O_WRONLY:
            return SHF_WRITE;
        case O_RDWR:
            return SHF_RDWR;
        default:
            return SHF_READ;
    }
}

shf *shf_open(const char *path, int oflags, int mode, int sflags)
{
    sflags = (sflags & ~(SHF_RDWR | SHF_GETFL)) | access_flags(oflags);
    int size = buffer_size(sflags);
    mem_area *ap = &e->area;
    shf *sh = static_cast<shf *>(area_alloc(sizeof(shf) + static_cast<size_t>(size), ap));
    int fd = open(path, oflags, mode);
    if (fd < 0) {
        int saved = errno;
        area_free(sh, ap);
        errno = saved;
        return nullptr;
    }
    if ((sflags & SHF_HIGHFD) && fd < NUFILE) {
        int nfd = fcntl(fd, F_DUPFD, NUFILE);
        int saved = errno;
        close(fd);
        if (nfd < 0) {
            area_free(sh, ap);
            errno = saved;
            return nullptr;
        }
        fd = nfd;
    }
    sh->area = ap;
    sh->buf = reinterpret_cast<unsigned char *>(sh + 1);
    sh->bsize = size;
    sh->flags = SHF_OWN_STRUCT;
    return shf_reopen(fd, sflags, sh);
}

shf *shf_fdopen(int fd, int flags, shf *sh)
{
    flags = check_mode(fd, flags, "shf_fdopen");
    int size = buffer_size(flags);
    mem_area *ap = &e->area;
    if (sh) {
        sh->buf = size ? static_cast<unsigned char *>(area_alloc(static_cast<size_t>(size), ap))
                       : nullptr;
        flags |= SHF_OWN_BUF;
    } else {
        sh = static_cast<shf *>(area_alloc(sizeof(shf) + static_cast<size_t>(size), ap));
        sh->buf = reinterpret_cast<unsigned char *>(sh + 1);
        flags |= SHF_OWN_STRUCT;
    }
    sh->area = ap;
    sh->bsize = size;
    attach(sh, fd, flags, size);
    return sh;
}

shf *shf_reopen(int fd, int flags, shf *sh)
{
    flags = check_mode(fd, flags, "shf_reopen");
    int size = buffer_size(flags);
    if (size > 0 && (!sh->buf || sh->bsize < size))
        bad_buf("shf_reopen", sh->buf, sh->bsize);
    int own = sh->flags & (SHF_OWN_STRUCT | SHF_OWN_BUF);
    attach(sh, fd, (flags & ~(SHF_OWN_STRUCT | SHF_OWN_BUF)) | own, size);
    return sh;
}

static shf *string_open(char *buf, int size, int flags, shf *sh, mem_area *ap)
{
    if (!(flags & SHF_RDWR))
        bad_flags("shf_sopen", flags);
    if (!buf) {
        if (!(flags & SHF_WRITE) || !(flags & SHF_GROW))
            bad_buf("shf_sopen", buf, size);
        if (size <= 0)
            size = 64;
        buf = static_cast<char *>(area_alloc(static_cast<size_t>(size), ap));
        flags |= SHF_OWN_BUF;
    } else if (size < ((flags & SHF_WRITE) ? 1 : 0)) {
        // A write stream needs room for its NUL; a negative count would let the put
        // shortcut write anywhere.
        bad_buf("shf_sopen", buf, size);
    }
    if (!sh) {
        sh = area_new<shf>(ap);
        flags |= SHF_OWN_STRUCT;
    }
    sh->area = ap;
    sh->flags = flags | SHF_STRING;
    sh->buf = sh->rp = sh->wp = reinterpret_cast<unsigned char *>(buf);
    sh->fd = -1;
    sh->rbsize = sh->wbsize = sh->bsize = size;
    // The put and get shortcuts bypass the mode check, so a direction the stream does not
    // have gets no room at all.
    sh->rnleft = (flags & SHF_READ) ? size : 0;
    sh->wnleft = (flags & SHF_WRITE) ? size - 1 : 0;
    sh->errnum = 0;
    return sh;
}

shf *shf_sopen(char *buf, int size, int flags, shf *sh)
{
    return string_open(buf, size, flags, sh, &e->area);
}

shf *shf_sopen_area(char *buf, int size, mem_area *ap, shf *sh)
{
    return string_open(buf, size, SHF_WRITE | SHF_GROW, sh, ap);
}

char *shf_sclose(shf *sh)
{
    unsigned char *s = sh->buf;
    if (sh->flags & SHF_WRITE)
        *sh->wp = '\0';
    if (sh->flags & SHF_OWN_STRUCT)
        area_free(sh, sh->area);
    return reinterpret_cast<char *>(s);
}

int shf_fdclose(shf *sh)
{
    if (sh->fd < 0)
        return 0;
    int ret = shf_flush(sh);
    if (close(sh->fd) < 0)
        ret = -1;
    sh->fd = -1;
    sh->rp = sh->wp = sh->buf;
    sh->rnleft = 0;
    sh->wnleft = 0;
    sh->flags &= ~(SHF_READING | SHF_WRITING | SHF_EOF);
    return ret;
}

int shf_close(shf *sh)
{
    int ret = shf_fdclose(sh);
    if (sh->flags & SHF_OWN_STRUCT)
        area_free(sh, sh->area);
    else if (sh->flags & SHF_OWN_BUF)
        area_free(sh->buf, sh->area);
    return ret;
}

int shf_flush(shf *sh)
{
    if (sh->flags & SHF_STRING)
        return (sh->flags & SHF_WRITE) ? -1 : 0;
    if (sh->fd < 0)
        no_fd("shf_flush");
    if (sh->flags & SHF_ERROR) {
        errno = sh->errnum;
        return -1;
    }
    if (sh->flags & SHF_READING) {
        sh->flags &= ~(SHF_READING | SHF_EOF);
        int ret = 0;
        // Whoever reads the descriptor next (a child process, another stream) must see
        // exactly the bytes this stream has not consumed.
        if (sh->rnleft > 0 && lseek(sh->fd, -static_cast<off_t>(sh->rnleft), SEEK_CUR) < 0) {
            sh->flags |= SHF_ERROR;
            sh->errnum = errno;
            ret = -1;
        }
        sh->rp = sh->buf;
        sh->rnleft = 0;
        return ret;
    }
    if (sh->flags & SHF_WRITING)
        return shf_emptybuf(sh, 0);
    return 0;
}

// Writes all of len bytes, retrying interrupted calls unless the stream wants to see them.
// On failure returns the count written before it, with the error in the stream.
static ssize_t write_all(shf *sh, const unsigned char *p, size_t len, bool *failed)
{
    size_t done = 0;
    *failed = false;
    while (done < len) {
        ssize_t n = write(sh->fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR && !(sh->flags & SHF_INTR))
                continue;
            sh->flags |= SHF_ERROR;
            sh->errnum = errno;
            *failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Doubles the buffer of a growing string stream.
static void grow_string(shf *sh)
{
    if (sh->wbsize > INT_MAX / 2)
        internal_error("integer overflow %zu %c %zu prevented", static_cast<size_t>(sh->wbsize),
                       '*', static_cast<size_t>(2));
    int old = sh->wbsize;
    ptrdiff_t roff = sh->rp - sh->buf, woff = sh->wp - sh->buf;
    sh->buf = static_cast<unsigned char *>(
        area_alloc_array(sh->buf, 2, static_cast<size_t>(old), sh->area));
    sh->rp = sh->buf + roff;
    sh->wp = sh->buf + woff;
    sh->rbsize += old;
    sh->wnleft += old;
    sh->wbsize = sh->bsize = 2 * old;
}

int shf_emptybuf(shf *sh, int how)
{
    if (!(sh->flags & SHF_STRING) && sh->fd < 0)
        no_fd("shf_emptybuf");
    if (sh->flags & SHF_ERROR) {
        errno = sh->errnum;
        return -1;
    }
    int ret = 0;
    if (sh->flags & SHF_READING) {
        if (how & 1)
            return 0;
        ret = shf_flush(sh);
        sh->flags &= ~SHF_READING;
    }
    if (sh->flags & SHF_STRING) {
        if (!(how & 2) || (sh->flags & (SHF_GROW | SHF_OWN_BUF)) != (SHF_GROW | SHF_OWN_BUF))
            return -1;
        grow_string(sh);
    } else {
        if (sh->flags & SHF_WRITING) {
            bool failed;
            size_t len = static_cast<size_t>(sh->wp - sh->buf);
            size_t done = static_cast<size_t>(write_all(sh, sh->buf, len, &failed));
            if (failed) {
                // Keep what was not written, so a caller that clears the error could retry.
                memmove(sh->buf, sh->buf + done, len - done);
                sh->wp = sh->buf + (len - done);
                sh->wnleft = 0;
                return -1;
            }
            if (how & 1) {
                sh->wp = sh->buf;
                sh->wnleft = 0;
                sh->flags &= ~SHF_WRITING;
                return 0;
            }
        }
        sh->wp = sh->buf;
        sh->wnleft = sh->wbsize;
    }
    sh->flags |= SHF_WRITING;
    return ret;
}

// A read that finds a descriptor left non-blocking by another program would fail with
// EAGAIN forever; the shell wants blocking input, so it clears the flag and tries again.
static ssize_t read_once(shf *sh)
{
    bool unblocked = false;
    for (;;) {
        ssize_t n = read(sh->fd, sh->buf, static_cast<size_t>(sh->rbsize));
        if (n >= 0)
            return n;
        if (errno == EINTR && !(sh->flags & SHF_INTR)) {
            // A signal that ends the shell must not wait for input that may never come.
            run_interrupt_traps();
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !unblocked) {
            int fl = fcntl(sh->fd, F_GETFL);
            if (fl >= 0 && fcntl(sh->fd, F_SETFL, fl & ~O_NONBLOCK) >= 0) {
                unblocked = true;
                continue;
            }
            errno = EAGAIN;
        }
        return -1;
    }
}

int shf_fillbuf(shf *sh)
{
    if (sh->flags & SHF_STRING)
        return 0;
    if (sh->fd < 0)
        no_fd("shf_fillbuf");
    if (sh->flags & (SHF_EOF | SHF_ERROR)) {
        if (sh->flags & SHF_ERROR)
            errno = sh->errnum;
        return -1;
    }
    if ((sh->flags & SHF_WRITING) && shf_emptybuf(sh, 1) == -1)
        return -1;
    sh->flags |= SHF_READING;
    sh->rp = sh->buf;
    ssize_t n = read_once(sh);
    if (n < 0) {
        sh->flags |= SHF_ERROR;
        sh->errnum = errno;
        sh->rnleft = 0;
        return -1;
    }
    sh->rnleft = static_cast<int>(n);
    if (n == 0)
        sh->flags |= SHF_EOF;
    return 0;
}

int shf_scheck(int count, shf *sh)
{
    need(sh, SHF_WRITE, "shf_scheck");
    if (!(sh->flags & SHF_STRING)) {
        if (sh->wnleft < count && shf_emptybuf(sh, 2) == -1)
            return 1;
        return sh->wnleft < count;
    }
    while (sh->wnleft < count)
        if (shf_emptybuf(sh, 2) == -1)
            return 1;
    return 0;
}

ssize_t shf_read(char *buf, ssize_t len, shf *sh)
{
    need(sh, SHF_READ, "shf_read");
    if (!buf || len <= 0)
        bad_buf("shf_read", buf, len);
    ssize_t done = 0;
    while (done < len) {
        if (sh->rnleft == 0 && (shf_fillbuf(sh) == -1 || sh->rnleft == 0))
            break;
        ssize_t n = len - done < sh->rnleft ? len - done : sh->rnleft;
        memcpy(buf + done, sh->rp, static_cast<size_t>(n));
        sh->rp += n;
        sh->rnleft -= static_cast<int>(n);
        done += n;
    }
    if (done == 0 && (sh->flags & SHF_ERROR))
        return -1;
    return done;
}

char *shf_getse(char *buf, ssize_t size, shf *sh)
{
    need(sh, SHF_READ, "shf_getse");
    if (size <= 0)
        return nullptr;
    if (!buf)
        bad_buf("shf_getse", buf, size);
    char *p = buf;
    ssize_t room = size - 1;
    bool ended = false;
    while (room > 0) {
        if (sh->rnleft == 0) {
            if (shf_fillbuf(sh) == -1)
                return nullptr;
            if (sh->rnleft == 0) {
                ended = true;
                break;
            }
        }
        ssize_t n = room < sh->rnleft ? room : sh->rnleft;
        const void *nl = memchr(sh->rp, '\n', static_cast<size_t>(n));
        if (nl)
            n = static_cast<const unsigned char *>(nl) - sh->rp + 1;
        memcpy(p, sh->rp, static_cast<size_t>(n));
        sh->rp += n;
        sh->rnleft -= static_cast<int>(n);
        p += n;
        room -= n;
        if (nl)
            break;
    }
    if (ended && p == buf)
        return nullptr;
    *p = '\0';
    return p;
}

int shf_getchar(shf *sh)
{
    need(sh, SHF_READ, "shf_getchar");
    if (sh->rnleft == 0 && (shf_fillbuf(sh) == -1 || sh->rnleft == 0))
        return -1;
    sh->rnleft--;
    return *sh->rp++;
}

int shf_ungetc(int c, shf *sh)
{
    need(sh, SHF_READ, "shf_ungetc");
    if (c == -1 || (sh->flags & SHF_ERROR) || (sh->rp == sh->buf && sh->rnleft))
        return -1;
    if ((sh->flags & SHF_WRITING) && shf_emptybuf(sh, 1) == -1)
        return -1;
    if (sh->rp == sh->buf) {
        // A string stream at its start has nothing it could give back (and an empty one
        // no byte before its end to compare with).
        if (sh->flags & SHF_STRING)
            return -1;
        sh->rp = sh->buf + sh->rbsize;
    }
    if (sh->flags & SHF_STRING) {
        // The string is the caller's: it may only be re-read, never changed.
        if (sh->rp[-1] != static_cast<unsigned char>(c))
            return -1;
        sh->rp--;
    } else {
        *--sh->rp = static_cast<unsigned char>(c);
    }
    sh->rnleft++;
    sh->flags &= ~SHF_EOF;
    return c;
}

int shf_putchar(int c, shf *sh)
{
    need(sh, SHF_WRITE, "shf_putchar");
    if (c == -1)
        return -1;
    if (!(sh->flags & SHF_STRING) && sh->wbsize == 0) {
        if (sh->fd < 0)
            no_fd("shf_putchar");
        if (sh->flags & SHF_ERROR) {
            errno = sh->errnum;
            return -1;
        }
        unsigned char ch = static_cast<unsigned char>(c);
        bool failed;
        write_all(sh, &ch, 1, &failed);
        return failed ? -1 : c;
    }
    if (sh->wnleft == 0 && shf_emptybuf(sh, 2) == -1)
        return -1;
    sh->wnleft--;
    *sh->wp++ = static_cast<unsigned char>(c);
    return c;
}

ssize_t shf_write(const char *buf, ssize_t len, shf *sh)
{
    need(sh, SHF_WRITE, "shf_write");
    if (len < 0 || (len > 0 && !buf))
        bad_buf("shf_write", buf, len);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    ssize_t left = len;
    if (sh->wnleft > 0 && !(sh->wp == sh->buf && left >= sh->wnleft)) {
        ssize_t n = left < sh->wnleft ? left : sh->wnleft;
        memcpy(sh->wp, p, static_cast<size_t>(n));
        sh->wp += n;
        sh->wnleft -= static_cast<int>(n);
        p += n;
        left -= n;
    }
    if (left > 0) {
        if (sh->flags & SHF_STRING) {
            while (left > sh->wnleft)
                if (shf_emptybuf(sh, 2) == -1)
                    break;
            if (left > sh->wnleft) {
                // A fixed string keeps what fits; the caller learns how much that was.
                len -= left - sh->wnleft;
                left = sh->wnleft;
                if (len == 0)
                    return -1;
            }
        } else {
            if (shf_emptybuf(sh, 2) == -1)
                return -1;
            if (left > sh->wbsize) {
                // Large writes go straight to the descriptor in whole buffers.
                ssize_t n = sh->wbsize ? left - left % sh->wbsize : left;
                bool failed;
                write_all(sh, p, static_cast<size_t>(n), &failed);
                if (failed) {
                    sh->wnleft = 0;
                    return -1;
                }
                p += n;
                left -= n;
            }
        }
    }
    if (left > 0) {
        memcpy(sh->wp, p, static_cast<size_t>(left));
        sh->wp += left;
        sh->wnleft -= static_cast<int>(left);
    }
    return len;
}

ssize_t shf_puts(const char *s, shf *sh)
{
    if (!s)
        return -1;
    return shf_write(s, static_cast<ssize_t>(strlen(s)), sh);
}

static void open_std(shf *sh, unsigned char *buf, int fd)
{
    sh->area = &perm_area;
    sh->buf = buf;
    sh->bsize = SHF_BSIZE;
    sh->flags = 0;
    shf_reopen(fd, SHF_WRITE, sh);
}

void init_std_streams()
{
    open_std(shl_stdout, stdout_buf, 1);
    open_std(shl_errout, errout_buf, 2);
    open_std(shl_trace, trace_buf, 2);
    streams_ready = true;
}
