// Redirections and here-document input.
//
// Every redirection saves the descriptor it replaces in the node's frame; leaving the frame
// puts it back, however the node ends. A here-document reaches its reader through a pipe, or,
// when the body is too large for one, through a temporary file that is opened for reading
// before it is written (so nobody can swap it) and unlinked at once.
#include "sh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace
{

// Whether the last here-document body went into a pipe rather than a file.
bool body_piped;

std::uint8_t *frame_table()
{
    if (!e->saved_fds) {
        e->saved_fds = static_cast<std::uint8_t *>(area_alloc(NUFILE, &e->area));
        memset(e->saved_fds, 0, NUFILE);
    }
    return e->saved_fds;
}

// Only the first change of a descriptor in a frame saves it; later ones reuse that copy.
// new_fd is the descriptor about to be installed (or -1).
void save_for_frame(int fd, int new_fd)
{
    std::uint8_t *tab = frame_table();
    if (tab[fd]) {
        tab[fd] &= 0x7F;
        return;
    }
    if (new_fd == fd) {
        tab[fd] = 1;
        return;
    }
    if (fd == 2)
        shf_flush(shl_errout);
    int saved = save_fd(fd);
    tab[fd] = static_cast<std::uint8_t>(saved < 0 ? 1 : saved);
}

bool is_exec_builtin(const tentry *cmd)
{
    return cmd && cmd->type == CMD_BUILTIN && !strcmp(cmd->name, "exec");
}

// The redirection as written, without the blank the tree printer puts after it.
void redir_text(char *buf, int size, const io_redir *r)
{
    format_tree(buf, size, "%R", r);
    size_t n = strlen(buf);
    while (n && buf[n - 1] == ' ')
        n--;
    buf[n] = '\0';
}

// Opening a FIFO blocks until the other side opens it; a child that ends meanwhile cuts the
// call short, and the open is tried again. An interrupting signal stops it.
int open_waiting(const char *path, int oflags, mode_t mode = 0666)
{
    for (;;) {
        int fd = open(path, oflags, mode);
        if (fd >= 0 || errno != EINTR || intr_pending || fatal_pending)
            return fd;
    }
}

// Opening for a plain > under noclobber: only what cannot be clobbered is opened.
int open_noclobber(const char *path)
{
    struct stat st;
    if (stat(path, &st) < 0)
        return open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    int fd = open_waiting(path, O_WRONLY);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool redirect_one(io_redir *r, tentry *cmd)
{
    unsigned kind = r->flags & IO_KIND_MASK;
    const char *target = nullptr;
    io_redir shown = *r;
    if (kind != IO_HEREDOC) {
        target = expand_one_string(r->target, XP_TILDE | (opts[FTALKING_I] ? XP_GLOB : 0));
        shown.target = const_cast<char *>(target);
        shown.flags |= IO_TARGET_TEXT;
    }
    if (opts[FXTRACE]) {
        char buf[256];
        redir_text(buf, sizeof buf, &shown);
        change_xtrace(2, false);
        shf_puts(buf, shl_trace);
        change_xtrace(1, false);
    }

    int fd = r->fd;
    int new_fd = -1;
    bool closing = false;
    bool writing = kind == IO_OUT || kind == IO_APPEND || kind == IO_INOUT;
    // The restricted check comes before anything is opened: even an exclusive create under
    // noclobber would leave a file behind.
    if (writing && opts[FRESTRICTED]) {
        warn(RPTW_WARN_STR2N, target, "restricted");
        return false;
    }
    switch (kind) {
        case IO_HEREDOC:
            new_fd = here_document_descriptor(r);
            if (new_fd < 0)
                return false;
            // The body is opened close-on-exec; landing on the redirected descriptor itself
            // (it was closed) must still leave it to the programs the command runs.
            if (new_fd == fd)
                fcntl(fd, F_SETFD, 0);
            break;
        case IO_DUPFD: {
            if (target[0] == '-' && !target[1]) {
                closing = true;
                break;
            }
            const char *msg = nullptr;
            new_fd = check_fd(target, (r->flags & IO_DUP_IN) ? R_OK : W_OK, &msg);
            if (new_fd < 0) {
                char buf[256];
                redir_text(buf, sizeof buf, &shown);
                warn(RPTW_WARN_STR2N, buf, msg ? msg : "bad file descriptor");
                return false;
            }
            if (new_fd == fd) {
                r->flags |= IO_SELF_DUP;
                return true;
            }
            if (new_fd == coproc.read)
                coproc_read_shared();
            break;
        }
        default: {
            if (kind == IO_OUT && opts[FNOCLOBBER] && !(r->flags & IO_FORCE)) {
                new_fd = open_noclobber(target);
            } else {
                int oflags = kind == IO_IN      ? O_RDONLY
                             : kind == IO_OUT   ? O_WRONLY | O_CREAT | O_TRUNC
                             : kind == IO_INOUT ? O_RDWR | O_CREAT
                                                : O_WRONLY | O_APPEND | O_CREAT;
                new_fd = open_waiting(target, oflags);
            }
            if (new_fd < 0) {
                warn(RPTW_WARN_STR2, target, kind == IO_IN ? "open" : "create");
                return false;
            }
        }
    }

    save_for_frame(fd, closing ? -1 : new_fd);
    if (fd == 1)
        shf_flush(shl_stdout);
    if (fd == 2)
        shf_flush(shl_errout);
    if (closing) {
        close(fd);
        e->saved_fds[fd] |= 0x80;
    } else if (new_fd != fd) {
        if (dup2(new_fd, fd) < 0) {
            int err = errno;
            char buf[256];
            redir_text(buf, sizeof buf, &shown);
            warn_errno(RPTW_WARN_SYS_POS, err, "%s %s", "can't finish (dup) redirection", buf);
            if (kind != IO_DUPFD)
                close(new_fd);
            return false;
        }
        if (kind == IO_DUPFD) {
            if (is_exec_builtin(cmd)) {
                // The user's descriptor now owns the coprocess pipe.
                if (r->flags & IO_DUP_IN)
                    coproc_read_close(new_fd);
                else
                    coproc_write_close(new_fd);
            }
        } else {
            close(new_fd);
        }
    }
    note_body_pipe(fd, !closing && kind == IO_HEREDOC && body_piped);
    if (fd == 2)
        shf_reopen(2, SHF_WRITE, shl_errout);
    return true;
}

// The contents of a here-document or here-string, expanded as its delimiter asks.
// A loop reads the same body again and again; lexing it is most of the work of producing it.
// Bodies whose lexing is plain text processing (no command, function or value substitution,
// whose parse depends on aliases and more) keep their word, keyed by the whole text and the
// options the lexer consults.
struct lexed_body {
    char *text;
    char *word;
    size_t len;
    std::uint8_t posix, sh;
};
lexed_body body_cache[4];
unsigned body_cache_next;
constexpr size_t BODY_CACHE_MAX = 4096;

bool body_cacheable(const char *body, size_t len)
{
    if (len > BODY_CACHE_MAX || memchr(body, '`', len))
        return false;
    for (const char *p = body; (p = strchr(p, '$')) != nullptr; p++)
        if (p[1] == '(' || (p[1] == '{' && strchr(" \t\n|", p[2])))
            return false;
    return true;
}

const char *body_word(const char *body)
{
    size_t len = strlen(body);
    for (const lexed_body &c : body_cache)
        if (c.text && c.len == len && c.posix == opts[FPOSIX] && c.sh == opts[FSH] &&
            !memcmp(c.text, body, len))
            return c.word;
    if (yylex(LX_ONEWORD | LX_HEREDOC_BODY) != TOK_WORD)
        shell_error(RPTW_INTERNAL_STR1, "herein: yylex");
    const char *word = yylval.word;
    if (body_cacheable(body, len)) {
        lexed_body &c = body_cache[body_cache_next++ % std::size(body_cache)];
        if (c.text) {
            area_free(c.text, &perm_area);
            area_free(c.word, &perm_area);
        }
        c.text = area_strdup(body, &perm_area);
        c.word = wdcopy(word, &perm_area);
        c.len = len;
        c.posix = opts[FPOSIX];
        c.sh = opts[FSH];
    }
    return word;
}

const char *heredoc_text(io_redir *r)
{
    if (r->flags & IO_HERESTRING)
        return expand_to_string(r->delimiter, XP_SINGLE | XP_NEWLINE);
    const char *body = r->body ? r->body : "";
    if (!(r->flags & IO_EXPAND_BODY) || !strpbrk(body, "$`\\"))
        return body;
    save_restore<input_source *> keep(source, source);
    push_string_source(SRC_STRING, body, &e->area);
    return expand_to_string(body_word(body), XP_SINGLE | XP_HEREDOC);
}

// Writes all of text, retrying interrupted and short writes; 0 or the error.
int write_all(int fd, const char *text, size_t len)
{
    while (len) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EAGAIN;
        text += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// A body the kernel can hold is handed over in a pipe: no file, no child. At most PIPE_BUF
// bytes always fit into an empty pipe; up to the usual capacity the writer tries without
// blocking and gives up (-1) when the pipe is smaller, so a reader never sees half a body.
constexpr size_t PIPE_BODY_MAX = 65536;

int body_pipe(const char *text, size_t len)
{
    int pair[2];
    if (pipe2(pair, O_CLOEXEC) < 0)
        return -1;
    int err = 0;
    if (len > PIPE_BUF && fcntl(pair[1], F_SETFL, O_NONBLOCK) < 0)
        err = errno;
    if (!err)
        err = write_all(pair[1], text, len);
    close(pair[1]);
    if (err) {
        close(pair[0]);
        return -1;
    }
    return pair[0];
}

// A larger body goes to a temporary file that is unlinked as soon as it is open for reading:
// from then on only the descriptor holds it, so no way of ending the shell leaves the
// user's text behind. The record stays off the frame's list, which would unlink the name
// again when another process may have reused it.
int body_temp_file(const char *text, size_t len)
{
    temp_file *mine = nullptr;
    temp_file *tf = make_temp(&e->area, TEMP_HEREDOC, &mine);
    if (!tf->stream) {
        warn(RPTW_WARN_SYS_POS, "can't %s temporary file %s", "create", tf->path);
        return -2;
    }
    int rfd = open(tf->path, O_RDONLY | O_CLOEXEC);
    int open_err = errno;
    unlink(tf->path);
    if (rfd < 0) {
        shf_close(tf->stream);
        errno = open_err;
        warn(RPTW_WARN_SYS_POS, "can't %s temporary file %s", "open", tf->path);
        return -2;
    }
    int err = write_all(tf->stream->fd, text, len);
    if (shf_close(tf->stream) < 0 && !err)
        err = errno;
    if (err) {
        close(rfd);
        warn_errno(RPTW_WARN_SYS_POS, err, "can't %s temporary file %s", "write", tf->path);
        return -2;
    }
    return rfd;
}

int body_descriptor(const char *text, size_t len)
{
    body_piped = false;
    if (len <= PIPE_BODY_MAX) {
        int fd = body_pipe(text, len);
        body_piped = fd >= 0;
        if (fd >= 0)
            return fd;
    }
    return body_temp_file(text, len);
}

// Runs fn in a clean-up frame: an error while expanding becomes a failed redirection,
// anything that must end the command or the shell goes on.
template <class F>
bool in_heredoc_frame(F fn)
{
    env_guard guard(ENV_ERRH);
    try {
        fn();
    } catch (const unwind_exc &u) {
        if (u.reason != UNW_ERROR && u.reason != UNW_ERREXIT && u.reason != UNW_AEXPR)
            throw;
        return false;
    }
    return true;
}

}  // namespace

void frame_save_fd(int fd)
{
    save_for_frame(fd, -1);
}

void frame_restore_fd(int fd)
{
    std::uint8_t *tab = frame_table();
    int b = tab[fd] & 0x7F;
    tab[fd] = 0;
    if (b == 1)
        close(fd);
    else if (b)
        restore_fd(fd, b);
}

bool perform_redirections(tnode *t, tentry *cmd)
{
    frame_table();
    for (io_redir **rp = t->redirs; *rp; rp++)
        if (!redirect_one(*rp, cmd))
            return false;
    return true;
}

int here_document_descriptor(io_redir *r)
{
    int rfd = -2;
    // The body is expanded before anything is opened: its substitutions may fork, and the
    // children (each level of a nested here-document, say) must not inherit our ends.
    bool ok = in_heredoc_frame([&] {
        const char *text = heredoc_text(r);
        rfd = body_descriptor(text, strlen(text));
    });
    if (!ok && rfd >= 0) {
        close(rfd);
        rfd = -2;
    }
    return ok ? rfd : -2;
}

char *here_document_string(io_redir *r)
{
    char *result = nullptr;
    bool ok = in_heredoc_frame([&] { result = area_strdup(heredoc_text(r), &perm_area); });
    return ok ? result : nullptr;
}

// The node's frame would put the descriptors back; for exec they are the shell's from now on.
int c_exec(const char **wp)
{
    (void)wp;
    // The builtin runs in the frame of its own command; an enclosing command's redirections
    // are not its to keep.
    exec_env *ep = e;
    if (ep->kind != ENV_EXEC || !ep->saved_fds)
        return 0;
    // Descriptors above the standard three stay the shell's: a program gets one only when
    // its command names it (as in cmd 3>&3).
    bool keep_open = opts[FPOSIX] || opts[FSH];
    for (int fd = 0; fd < NUFILE; fd++) {
        int entry = ep->saved_fds[fd];
        int b = entry & 0x7F;
        if (b >= NUFILE)
            close(b);
        if (keep_open || fd < 3 || !b || (entry & 0x80) || fcntl(fd, F_GETFD) < 0)
            continue;
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
            warn(RPTW_IWARN_ERRNO, "failed to %s close-on-exec flag for fd#%d", "set", fd);
    }
    ep->saved_fds = nullptr;
    return 0;
}
