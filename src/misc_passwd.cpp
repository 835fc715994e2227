// The user database, without the system library's name service. The shell is linked
// statically (start-up then costs no dynamic loading), and a static program cannot load the
// service's modules: a lookup that reaches one crashes it. So the password file is read
// directly, and whatever it does not answer is asked of getent, a program that runs the whole
// service in a process of its own.
#include "sh.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The whole of a file or of a program's output, NUL-terminated, in the current frame.
char *read_all(int fd)
{
    size_t size = 4096, len = 0;
    char *buf = static_cast<char *>(area_alloc(size, &e->area));
    for (;;) {
        if (len + 1 == size) {
            if (size > (size_t{ 1 } << 30))
                break;
            size *= 2;
            buf = static_cast<char *>(area_realloc(buf, size, &e->area));
        }
        ssize_t n = read(fd, buf + len, size - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    buf[len] = '\0';
    return buf;
}

char *read_passwd_file()
{
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char *text = read_all(fd);
    close(fd);
    return text;
}

// The output of getent passwd [name], or nullptr when it cannot be run. SIGCHLD stays blocked
// meanwhile, so the job table never sees this child.
char *run_getent(const char *name)
{
    int pair[2];
    if (pipe2(pair, O_CLOEXEC) < 0)
        return nullptr;
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(pair[1], 1);
        dup2(null, 2);
        const char *argv[] = { "getent", "passwd", name, nullptr };
        char *const envp[] = { nullptr };
        for (const char *path : { "/usr/bin/getent", "/bin/getent" })
            execve(path, const_cast<char *const *>(argv), envp);
        _exit(127);
    }
    close(pair[1]);
    char *text = nullptr;
    if (pid > 0) {
        text = read_all(pair[0]);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(pair[0]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return text;
}

// Field 6 (the home directory) of the line for name, or nullptr. NIS lines (+ and -) are
// left to the service.
const char *home_in(const char *text, const char *name, size_t *len)
{
    size_t nlen = strlen(name);
    for (const char *line = text; line && *line;) {
        const char *end = strchr(line, '\n');
        if (!end)
            end = line + strlen(line);
        if (static_cast<size_t>(end - line) > nlen && !memcmp(line, name, nlen) &&
            line[nlen] == ':') {
            const char *f = line;
            for (int i = 0; i < 5 && f; i++) {
                f = static_cast<const char *>(memchr(f, ':', static_cast<size_t>(end - f)));
                if (f)
                    f++;
            }
            if (f) {
                const char *fe =
                    static_cast<const char *>(memchr(f, ':', static_cast<size_t>(end - f)));
                *len = static_cast<size_t>((fe ? fe : end) - f);
                return f;
            }
        }
        line = *end ? end + 1 : end;
    }
    return nullptr;
}

// getent takes a number as a user id and options from a leading -: neither is a name.
bool askable_name(const char *name)
{
    if (!*name || *name == '-')
        return false;
    bool digits = true;
    for (const char *p = name; *p; p++) {
        if (*p == ':' || *p == '\n' || *p == '/')
            return false;
        digits = digits && *p >= '0' && *p <= '9';
    }
    return !digits;
}

}  // namespace

char *user_home(const char *name, mem_area *ap)
{
    size_t len = 0;
    const char *home = nullptr;
    if (const char *file = read_passwd_file())
        home = home_in(file, name, &len);
    if (!home && askable_name(name))
        if (const char *out = run_getent(name))
            home = home_in(out, name, &len);
    return home ? area_strndup(home, len, ap) : nullptr;
}

void each_user_name(void (*fn)(const char *name, size_t len, void *arg), void *arg)
{
    const char *text = run_getent(nullptr);
    if (!text || !*text)
        text = read_passwd_file();
    for (const char *line = text; line && *line;) {
        const char *end = strchr(line, '\n');
        if (!end)
            end = line + strlen(line);
        const char *colon =
            static_cast<const char *>(memchr(line, ':', static_cast<size_t>(end - line)));
        if (colon && colon > line && *line != '+' && *line != '-')
            fn(line, static_cast<size_t>(colon - line), arg);
        line = *end ? end + 1 : end;
    }
}
