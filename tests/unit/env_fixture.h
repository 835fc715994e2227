// The frame every unit test of frames and descriptors runs over.
#pragma once

#include "sh.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

inline bool fd_open(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}

class Env : public shell_test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
};
