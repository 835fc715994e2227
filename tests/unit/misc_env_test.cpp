// Environment frames, unwinding and the diagnostic printers.
#include "sh.h"

#include "capture.h"
#include "env_fixture.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Which file a descriptor refers to, by inode.
ino_t inode_of(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

TEST_F(Env, NewFrameInheritsScopeAndOnlyTheEvalFlag)
{
    e->flags = EF_IN_EVAL | EF_BRKCONT_PASS | EF_FAKE_SIGDIE;
    scope_block *scope = reinterpret_cast<scope_block *>(&top->area);  // any marker
    e->scope = scope;
    new_env(ENV_LOOP);
    EXPECT_EQ(e->parent, top);
    EXPECT_EQ(e->scope, scope);
    EXPECT_EQ(e->flags, EF_IN_EVAL);
    EXPECT_EQ(e->kind, ENV_LOOP);
    quit_env(nullptr);
    EXPECT_EQ(e, top);
    top->flags = 0;
    top->scope = nullptr;
}

// unwind leaves the frames that catch nothing itself, stops at the first catching one and
// delivers the reason there; guards of frames already left do nothing.
TEST_F(Env, UnwindStopsAtTheFirstCatchingFrame)
{
    static const int catching[] = { ENV_PARSE, ENV_FUNC, ENV_INCL, ENV_LOOP, ENV_ERRH, ENV_EVAL };
    for (int kind : catching) {
        SCOPED_TRACE(kind);
        int got = 0;
        exec_env *at_catch = nullptr;
        {
            env_guard g(kind);
            try {
                env_guard x1(ENV_EXEC);
                builtin_name = "somebuiltin";
                env_guard x2(ENV_EXEC);
                area_alloc(100, &e->area);  // freed when x2's frame is left
                unwind(UNW_BREAK);
            } catch (const unwind_exc &u) {
                got = u.reason;
                at_catch = e;
            }
            EXPECT_EQ(at_catch, g.frame());
        }
        EXPECT_EQ(got, UNW_BREAK);
        EXPECT_EQ(builtin_name, nullptr);  // leaving an ENV_EXEC frame ends the builtin
        EXPECT_EQ(e, top);
    }
}

// After the EXIT or ERR trap has had its turn the reason is UNW_LEAVE, so that nothing on
// the way out runs a trap a second time.
TEST_F(Env, TrapRulesDecideTheReasonDelivered)
{
    struct {
        int reason;
        bool errexit;
        bool in_eval;
        int delivered;
    } cases[] = {
        { UNW_EXIT, false, false, UNW_LEAVE },
        { UNW_ERROR, false, false, UNW_ERROR },
        { UNW_ERROR, true, false, UNW_LEAVE },
        { UNW_INTR, true, false, UNW_LEAVE },
        { UNW_ERREXIT, true, false, UNW_LEAVE },
        { UNW_ERREXIT, true, true, UNW_ERREXIT },  // eval decides for itself
        { UNW_RETURN, true, false, UNW_RETURN },
        { UNW_BREAK, true, false, UNW_BREAK },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + (c.errexit ? " errexit" : "") +
                     (c.in_eval ? " in eval" : ""));
        save_restore<std::uint8_t> errexit(opts[FERREXIT], c.errexit);
        int got = 0;
        env_guard g(ENV_ERRH);
        if (c.in_eval)
            e->flags |= EF_IN_EVAL;
        try {
            unwind(c.reason);
        } catch (const unwind_exc &u) {
            got = u.reason;
        }
        EXPECT_EQ(got, c.delivered);
    }
}

// A catching frame whose owner does not catch is left by its guard as the exception
// passes, so the next owner up sees its own frame current.
TEST_F(Env, GuardsLeaveFramesThatDoNotCatch)
{
    exec_env *at_catch = nullptr;
    {
        env_guard outer(ENV_FUNC);
        try {
            env_guard inner(ENV_LOOP);
            unwind(UNW_RETURN);
        } catch (const unwind_exc &u) {
            EXPECT_EQ(u.reason, UNW_RETURN);
            at_catch = e;
        }
        EXPECT_EQ(at_catch, outer.frame());
    }
    EXPECT_EQ(e, top);
}

// Leaving a frame puts back the descriptors saved in it: 1 means "was closed", a number
// names the copy. A copy is the only thing that still refers to the original file.
TEST_F(Env, LeavingAFrameRestoresSavedDescriptors)
{
    std::FILE *fa = std::tmpfile(), *fb = std::tmpfile();
    int a = fileno(fa), b = fileno(fb);
    ASSERT_GE(dup2(a, 7), 0);
    close(8);
    new_env(ENV_EXEC);
    e->saved_fds = static_cast<std::uint8_t *>(area_alloc(NUFILE, &e->area));
    memset(e->saved_fds, 0, NUFILE);
    int copy = save_fd(7);
    ASSERT_GE(copy, NUFILE);
    EXPECT_EQ(fcntl(copy, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    e->saved_fds[7] = static_cast<std::uint8_t>(copy | 0x80);  // the mark is ignored
    dup2(b, 7);
    e->saved_fds[8] = 1;
    dup2(b, 8);
    quit_env(nullptr);
    EXPECT_EQ(inode_of(7), inode_of(a));
    EXPECT_FALSE(fd_open(8));
    EXPECT_FALSE(fd_open(copy));
    close(7);
    std::fclose(fa);
    std::fclose(fb);
}

// Frames own their temporary files: leaving the frame removes them.
TEST_F(Env, LeavingAFrameRemovesItsTemporaryFiles)
{
    new_env(ENV_EXEC);
    temp_file *t = make_temp(&e->area, TEMP_HEREDOC, &e->temps);
    ASSERT_NE(t->stream, nullptr);
    shf_close(t->stream);
    std::string path = t->path;
    quit_env(nullptr);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

class Report : public Env
{
protected:
    void TearDown() override
    {
        builtin_name = nullptr;
        shell_name = "vell";
        Env::TearDown();
    }
};

TEST_F(Report, LineLayoutByFlagWord)
{
    struct {
        const char *what;
        const char *shell;
        const char *builtin;
        unsigned flags;
        const char *a1, *a2, *a3;
        const char *want;
        int status;  // -1: a warning leaves it alone
    } cases[] = {
        { "warning with error text", "vell", nullptr, RPTW_WARN_STR1, "/nonexistent", "", "",
          "W: vell: /nonexistent: No such file or directory\n", -1 },
        { "login shell name loses its dash", "-vell", nullptr, RPTW_WARN_NOPOS1, "x", "", "",
          "W: vell: x\n", -1 },
        { "two strings, status 2", "vell", nullptr, RPTW_NAME2, "a", "b", "", "E: vell: a: b\n",
          2 },
        { "three strings, missing one", "vell", nullptr, RPT_STR3 | RPT_ERROR | RPT_NO_ERRNO | 7,
          "a", nullptr, "c", "E: a: (null): c\n", 7 },
        { "internal warning", "vell", nullptr, RPTW_IWARN | RPT_STR1, "odd", "", "",
          "internal warning: odd\n", -1 },
        { "builtin name after the shell name", "vell", "cd", RPTW_BUILTIN_STR2, "x", "bad", "",
          "E: vell: cd: x: bad\n", 1 },
        { "builtin named like the shell: not repeated", "/bin/echo", "echo", RPTW_BUILTIN_STR2, "x",
          "bad", "", "E: /bin/echo: x: bad\n", 1 },
        { "builtin without a shell prefix", "vell", "cd", RPT_BUILTIN | RPT_STR1 | RPT_NO_ERRNO,
          "m", "", "", "W: cd: m\n", -1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        shell_name = c.shell;
        builtin_name = c.builtin;
        exit_status = 99;
        stdout_valid = 1;
        errno = ENOENT;
        std::string err = capture_stderr([&] { warn(c.flags, c.a1, c.a2, c.a3); });
        EXPECT_EQ(err, c.want);
        EXPECT_EQ(exit_status, c.status < 0 ? 99 : c.status);
        EXPECT_EQ(stdout_valid, c.status < 0 ? 1 : 0);
    }
}

// A failing builtin returns its status; a failing special builtin takes the shell's error
// path and unwinds.
TEST_F(Report, OnlySpecialBuiltinsUnwindOnFailure)
{
    for (bool special : { false, true }) {
        SCOPED_TRACE(special ? "special" : "regular");
        save_restore<bool> sp(builtin_special, special);
        builtin_name = "shift";
        stdout_valid = 1;
        int reason = 0;
        std::string err = capture_stderr([&] {
            try {
                builtin_error("%s: bad number", "x");
            } catch (const unwind_exc &u) {
                reason = u.reason;
            }
        });
        EXPECT_EQ(err, "E: vell: shift: x: bad number\n");
        EXPECT_EQ(exit_status, 1);
        EXPECT_EQ(stdout_valid, 0);
        EXPECT_EQ(reason, special ? UNW_ERROR : 0);
        EXPECT_EQ(builtin_name == nullptr, special);
        try {
            builtin_failed(3);  // an explicit status is stored
        } catch (const unwind_exc &) {
        }
        EXPECT_EQ(exit_status, 3);
    }
}

// A script's messages name its file and line; a line the parser pinned (the start of a
// construct left open) is named once, then the current line again.
TEST_F(Report, PositionFromTheInputSource)
{
    input_source src{};
    src.file_name = "lib.sh";
    src.line_no = 7;
    src.error_line = 3;
    save_restore<input_source *> keep(source, &src);
    std::string err = capture_stderr([] {
        warn(RPTW_WARN_POS, "first");
        warn(RPTW_WARN_POS, "second");
        warn(RPTW_WARN_NOPOS1, "no position");
        shell_name = "lib.sh";  // a script's name is its shell name: not written twice
        warn(RPTW_WARN_POS, "third");
    });
    EXPECT_EQ(err,
              "W: vell: lib.sh[3]: first\n"
              "W: vell: lib.sh[7]: second\n"
              "W: vell: no position\n"
              "W: lib.sh[7]: third\n");
    EXPECT_EQ(src.error_line, 0);
}

TEST_F(Report, EntryPointsTakeTheErrorNumberAndUnwindAsTheyShould)
{
    errno = 0;
    std::string err = capture_stderr([] {
        warn_opt_errno(RPT_ERRNO_ARG | RPTW_WARN_STR2, ENOENT, "can't execute", "prog");
        warn_errno(RPTW_WARN_SYS, EACCES, "%s:%d", "f", 3);
        shell_printf("Use 'exit' to leave vell\n");
    });
    EXPECT_EQ(err,
              "W: vell: can't execute: prog: No such file or directory\n"
              "W: vell: f:3: Permission denied\n"
              "Use 'exit' to leave vell\n");

    int reason = 0;
    err = capture_stderr([&] {
        try {
            shell_error_opt_errno(RPTW_NAME1, "-c", "requires an argument");
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(err, "E: vell: -c: requires an argument\n");
    EXPECT_EQ(exit_status, 1);

    // With a status pointer the error is a builtin's failure, not an unwind.
    int status = 0;
    builtin_name = "read";
    err = capture_stderr([&] { report_or_raise(&status, RPTW_NAME2, "x", "read-only"); });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "E: vell: read: x: read-only\n");
    reason = 0;
    err = capture_stderr([&] {
        try {
            report_or_raise(nullptr, RPTW_NAME1, "x", "read-only");
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);

    // Writing to standard output outside a builtin is itself an internal error.
    stdout_valid = 0;
    reason = 0;
    err = capture_stderr([&] {
        try {
            stdout_printf("x");
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(err, "internal error: shl_stdout not valid\n");
    EXPECT_EQ(exit_status, 255);
}

}  // namespace

namespace
{

// Runs fn in a child that is the leader of a new session without a controlling terminal;
// returns its exit status.
template <class F>
int in_new_session(F fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The slave side of a new pseudo-terminal, or -1.
int open_pty_slave(int oflags)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
        return -1;
    return open(ptsname(master), O_RDWR | oflags);
}

// Login dashes, directories and an empty or missing name: the name builtins and messages
// see, and the one whose first letter asks for a restricted shell.
TEST(ShellBaseName, StripsTheDirectoryAndALoginDash)
{
    struct {
        const char *path;
        const char *base;
    } cases[] = {
        { "vell", "vell" },  { "-rvell", "rvell" }, { "/usr/bin/sh", "sh" }, { "/bin/-sh", "sh" },
        { "a/b/-", "vell" }, { "", "vell" },        { "-", "vell" },         { "dir/", "vell" },
        { nullptr, "vell" }, { "./-x/y", "y" },
    };
    for (const auto &c : cases)
        EXPECT_STREQ(shell_base_name(c.path), c.base) << (c.path ? c.path : "(none)");
}

bool good_copy(int fd)
{
    return fd >= NUFILE && (fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(TtyOpen, ControllingTerminalIsOpenedOnceAtAHighDescriptor)
{
    EXPECT_EQ(in_new_session([] {
                  int slave = open_pty_slave(0);  // becomes the controlling terminal
                  if (slave < 0)
                      return 77;
                  if (tty_open() != 0 || !tty_devtty || !good_copy(tty_fd))
                      return 1;
                  int first = tty_fd;
                  return tty_open() == 0 && tty_fd == first ? 0 : 2;
              }),
              0);
}

TEST(TtyOpen, WithoutDevTtyATerminalOnDescriptor0IsBorrowed)
{
    EXPECT_EQ(in_new_session([] {
                  int slave = open_pty_slave(O_NOCTTY);
                  if (slave < 0)
                      return 77;
                  dup2(slave, 0);
                  int devnull = open("/dev/null", O_WRONLY);
                  dup2(devnull, 2);
                  if (tty_open() != 0 || tty_devtty || !good_copy(tty_fd))
                      return 1;
                  // A borrowed descriptor is not "open": the next call tries again and
                  // reports that only the borrowed one exists.
                  return tty_open() == 1 ? 0 : 2;
              }),
              0);
}

TEST(TtyOpen, NoTerminalAnywhere)
{
    EXPECT_EQ(in_new_session([] {
                  int devnull = open("/dev/null", O_RDWR);
                  dup2(devnull, 0);
                  dup2(devnull, 2);
                  return tty_open() == 2 && tty_fd < 0 ? 0 : 1;
              }),
              0);
}

}  // namespace

namespace
{

// The nested command loop that trap actions and fc use: it runs a string in the current
// shell and gives back the input source it found.
class RunString : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { start_shell(); }
    void SetUp() override
    {
        new_env(ENV_ERRH);
        top = e;
    }
    void TearDown() override
    {
        EXPECT_EQ(e, top);
        while (e->parent)
            quit_env(nullptr);
    }
    exec_env *top = nullptr;
};

TEST_F(RunString, RunsInTheCurrentShellAndPutsTheSourceBack)
{
    input_source *before = source;
    EXPECT_EQ(run_string("rs_x=abc; false", 5), 1);
    EXPECT_EQ(source, before);
    tentry *vp = lookup("rs_x", false);
    ASSERT_NE(vp, nullptr);
    EXPECT_STREQ(value_text(vp), "abc");
    EXPECT_EQ(run_string("", 1), 0);  // nothing ran: no command failed
    EXPECT_EQ(run_string("true", 1), 0);
}

// An error ends the nested loop and travels on to the caller's catch point.
TEST_F(RunString, AnErrorUnwindsPastItWithTheSourcePutBack)
{
    input_source *before = source;
    int reason = 0;
    std::string err = capture_stderr([&] {
        try {
            run_string("true\nfi", 40);
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(source, before);
    EXPECT_EQ(e, top);
    EXPECT_NE(err.find("syntax error"), std::string::npos) << err;
}

}  // namespace
