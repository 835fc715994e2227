// The coprocess record.
#include "sh.h"

#include "env_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

TEST_F(Env, CoprocessClosing)
{
    int p[2], q[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(q), 0);
    coproc = { p[0], p[1], q[1], 1, 1, false };
    coproc_readw_close(q[1]);  // not the read side: nothing
    EXPECT_EQ(coproc.readw, p[1]);
    coproc_cleanup(true);  // reuse keeps the read pair, the write side always goes
    EXPECT_EQ(coproc.read, p[0]);
    EXPECT_EQ(coproc.readw, p[1]);
    EXPECT_EQ(coproc.write, -1);
    EXPECT_FALSE(fd_open(q[1]));
    coproc_read_close(p[0]);
    EXPECT_EQ(coproc.read, -1);
    EXPECT_EQ(coproc.readw, -1);
    EXPECT_FALSE(fd_open(p[0]));
    EXPECT_FALSE(fd_open(p[1]));
    close(q[0]);
}

}  // namespace
