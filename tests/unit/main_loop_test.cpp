// The controlling terminal and the nested command loop.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
class RunString : public shell_test
{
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
