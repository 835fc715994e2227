// Temporary files.
#include "sh.h"

#include "env_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST_F(Env, TemporaryFilesBelongToTheirCreator)
{
    temp_file *list = nullptr;
    temp_file *t1 = make_temp(&e->area, TEMP_HEREDOC, &list);
    temp_file *t2 = make_temp(&e->area, TEMP_FUNSUB, &list);
    EXPECT_EQ(list, t2);
    EXPECT_EQ(t2->next, t1);
    for (temp_file *t : { t1, t2 }) {
        SCOPED_TRACE(t->path);
        ASSERT_NE(t->stream, nullptr);
        EXPECT_EQ(strncmp(t->path, "/tmp/sh", 7), 0);
        EXPECT_EQ(strlen(t->path), strlen("/tmp/shXXXXXX.tmp"));
        EXPECT_STREQ(t->path + strlen(t->path) - 4, ".tmp");
        struct stat st;
        ASSERT_EQ(stat(t->path, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_STRNE(t1->path, t2->path);
    EXPECT_GE(t2->stream->fd, NUFILE);  // function-substitution output is read at 10+
    // A record made by another process (a child's copy of a frame) is not ours to remove.
    t1->owner = procpid + 1;
    remove_temps(list);
    EXPECT_EQ(access(t1->path, F_OK), 0);
    EXPECT_NE(access(t2->path, F_OK), 0);
    unlink(t1->path);
    shf_close(t1->stream);
    shf_close(t2->stream);
}

}  // namespace
