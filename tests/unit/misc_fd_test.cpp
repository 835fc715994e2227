// Descriptor helpers: saved copies, what a forked child closes, descriptor names.
#include "sh.h"

#include "capture.h"
#include "env_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Opens path at exactly the descriptor target.
void open_at(const char *path, int flags, int target)
{
    int fd = open(path, flags);
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// A forked child must not pass any saved copy on to the programs it runs, including one
// at descriptor 10 itself, and leaving its current frame ends the child.
TEST_F(Env, ChildClosesEverySavedCopyAndEndsAtItsFrame)
{
    close(10);
    close(11);
    new_env(ENV_EXEC);
    e->saved_fds = static_cast<std::uint8_t *>(area_alloc(NUFILE, &e->area));
    memset(e->saved_fds, 0, NUFILE);
    int c1 = save_fd(1), c2 = save_fd(2);
    ASSERT_EQ(c1, 10);
    ASSERT_EQ(c2, 11);
    e->saved_fds[1] = static_cast<std::uint8_t>(c1);
    top->saved_fds = static_cast<std::uint8_t *>(area_alloc(NUFILE, &top->area));
    memset(top->saved_fds, 0, NUFILE);
    top->saved_fds[2] = static_cast<std::uint8_t>(c2 | 0x80);
    pid_t pid = fork();
    if (pid == 0) {
        child_env_cleanup();
        int bad = fd_open(10) + 2 * fd_open(11);
        if (e->parent || e->saved_fds || top->saved_fds)
            bad |= 4;
        exit_status = 40 + bad;
        try {
            unwind(UNW_ERROR);
        } catch (...) {
        }
        _exit(99);  // unwinding past the child's own frame would be the fault
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 40) << "bits: 1 fd 10 open, 2 fd 11 open, 4 frames kept";
    top->saved_fds = nullptr;
    quit_env(nullptr);
    close(c1);
    close(c2);
}

TEST_F(Env, SaveFdRefusesCopiesThatDoNotFitTheFrameTable)
{
    // Occupy 10..127 so that the next copy lands at 128.
    for (int fd = NUFILE; fd <= 127; fd++)
        dup2(0, fd);
    int reason = 0;
    std::string err = capture_stderr([&] {
        try {
            save_fd(0);
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_FALSE(fd_open(128)) << "the refused copy must not leak";
    for (int fd = NUFILE; fd <= 127; fd++)
        close(fd);
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(err.rfind("E: vell: too many open files (0 -> 128)", 0), 0u) << err;
    close(9);
    EXPECT_EQ(save_fd(9), -1);  // nothing to save
}

TEST_F(Env, CheckFd)
{
    open_at("/dev/null", O_RDONLY, 5);
    open_at("/dev/null", O_WRONLY, 6);
    close(9);
    struct {
        const char *name;
        int mode;
        int want;
        const char *msg;
    } cases[] = {
        { "5", R_OK, 5, nullptr },
        { "6", W_OK, 6, nullptr },
        { "5", W_OK, -1, "fd not open for writing" },
        { "6", R_OK, -1, "fd not open for reading" },
        { "6", R_OK | X_OK, 6, nullptr },  // X_OK: any open descriptor will do
        { "9", R_OK, -1, "bad file descriptor" },
        { "", R_OK, -1, "illegal file descriptor name" },
        { "55", R_OK, -1, "illegal file descriptor name" },
        { "x", R_OK, -1, "illegal file descriptor name" },
        { "p", R_OK, -1, "no coprocess" },
        { "p", W_OK, -1, "no coprocess" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const char *msg = nullptr;
        EXPECT_EQ(check_fd(c.name, c.mode, &msg), c.want);
        EXPECT_STREQ(msg, c.msg);
    }
    EXPECT_EQ(check_fd("x", R_OK, nullptr), -1);  // no message wanted
    coproc.read = 5;
    EXPECT_EQ(check_fd("p", R_OK, nullptr), 5);
    coproc.read = -1;
    close(5);
    close(6);
}

}  // namespace
