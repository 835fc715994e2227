// The frame every unit test of frames and descriptors runs over.
#pragma once

#include "sh.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

inline bool fd_open(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}

// Each test runs over a catching frame, so that an error unwinds to the test and not out
// of the test program through the base frame.
class Env : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override
    {
        new_env(ENV_ERRH);
        top = e;
    }
    void TearDown() override
    {
        EXPECT_EQ(e, top) << "a frame was left behind or left twice";
        while (e->parent)
            quit_env(nullptr);
    }
    exec_env *top = nullptr;
};
