// Shared set-up of the fuzz targets: the shell's tables once, one catching frame per input, and
// nothing of what an input does may reach the fuzzer's own process state.
#pragma once

#include "sh.h"
#include "../unit/shell_fixture.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// An input may reach a command substitution by a road no filter of the text can close (a
// subscript evaluated from a value). Once the shell is set up it gets no process to run in and
// no signal to send; before that (the sanitizer's and the fuzzer's own start) these are the
// system's.
static bool fuzz_armed;
extern "C" pid_t fork(void)
{
    if (!fuzz_armed)
        return static_cast<pid_t>(syscall(SYS_fork));
    // Not EAGAIN: the shell waits and tries again on that.
    errno = ENOMEM;
    return -1;
}
extern "C" int execve(const char *path, char *const argv[], char *const envp[])
{
    if (!fuzz_armed)
        return static_cast<int>(syscall(SYS_execve, path, argv, envp));
    errno = EACCES;
    return -1;
}
extern "C" int kill(pid_t pid, int sig)
{
    if (!fuzz_armed)
        return static_cast<int>(syscall(SYS_kill, pid, sig));
    errno = EPERM;
    return -1;
}

namespace fuzz
{

inline void init_shell()
{
    static bool done;
    if (done)
        return;
    done = true;
    // The shell's own output and diagnostics go nowhere; the fuzzer reports on descriptor 2.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    start_shell(shell_phase::core);
    shl_errout_rec.fd = fcntl(null, F_DUPFD_CLOEXEC, NUFILE);
    close(null);
    start_shell(shell_phase::tables);
    fuzz_armed = true;
}

// Runs fn in a frame of its own that catches every unwind; everything the input allocated
// goes with the frame.
template <class F>
void run(F fn)
{
    new_env(ENV_ERRH);
    exec_env *top = e;
    try {
        fn();
    } catch (const unwind_exc &) {
    }
    source = nullptr;
    while (e != top && e->parent)
        quit_env(nullptr);
    if (e == top)
        quit_env(nullptr);
    shf_flush(shl_stdout);
    shf_flush(shl_errout);
}

// A name an input assigns lives on into the inputs after it, so a value that grows with every
// input (t=$t$t) turns a quick input into a slow one by where it falls in the run. Before each
// input, every variable the set-up did not make is unset; the target then assigns its fixed
// values again.
inline void forget_new_variables()
{
    static std::unordered_set<std::string> known;
    static bool taken;
    scope_block *sc = e->scope;
    while (sc->parent)
        sc = sc->parent;
    table_walk tw;
    table_walk_init(&tw, &sc->vars);
    while (tentry *vp = table_walk_next(&tw)) {
        if (!taken)
            known.insert(vp->name);
        else if ((vp->flags & VF_ISSET) && !(vp->flags & VF_SPECIAL) && !known.count(vp->name))
            unset(vp, UNS_ALL);
    }
    taken = true;
}

inline char *text_of(const uint8_t *data, size_t size)
{
    auto *s = static_cast<char *>(area_alloc(size + 1, &e->area));
    memcpy(s, data, size);
    s[size] = '\0';
    return s;
}

// Whether the text shows a way into running commands: the expander fuzzers test expansion,
// not the execution of what a substitution holds.
inline bool runs_commands(const char *s)
{
    for (const char *p = s; *p; p++) {
        if (*p == '`')
            return true;
        if (p[0] == '$' && p[1] == '(')
            return true;
        if (p[0] == '$' && p[1] == '{' &&
            (p[2] == ' ' || p[2] == '\t' || p[2] == '\n' || p[2] == '|'))
            return true;
        if ((p[0] == '<' || p[0] == '>') && p[1] == '(')
            return true;
    }
    return false;
}

}  // namespace fuzz
