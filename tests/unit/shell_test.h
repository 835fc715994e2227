// The fixture of the unit tests that run shell code: a shell set up by start-up's own phases,
// and a catching frame for each test, so that an error unwinds to the test and not out of the
// test program through the base frame.
#pragma once

#include "sh.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

class shell_test : public ::testing::Test
{
protected:
    // A fixture that needs fewer phases hides this with its own.
    static void SetUpTestSuite() { start_shell(); }
    void SetUp() override
    {
        new_env(ENV_ERRH);
        top = e;
    }
    // The test must end in the frame it began in; whatever it left stacked goes anyway, down
    // to the base frame.
    void TearDown() override
    {
        EXPECT_EQ(e, top) << "a frame was left behind or left twice";
        while (e->parent)
            quit_env(nullptr);
    }
    // The text as a script named "t" on the input stack, read a line at a time with lines
    // counted. The file is gone from the directory before it is read.
    static input_source *push_script(const std::string &text)
    {
        char path[] = "/tmp/vell_testXXXXXX";
        int fd = mkstemp(path);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        lseek(fd, 0, SEEK_SET);
        unlink(path);
        input_source *s = push_source(SRC_FILE, &e->area);
        s->u.stream = shf_fdopen(fd, SHF_READ, nullptr);
        s->file_name = "t";
        s->next = source;
        source = s;
        return s;
    }
    exec_env *top = nullptr;
};

// Variables a test sets, and the posix option, go with it: each test has a scope of its own
// over the global one.
class scoped_shell_test : public shell_test
{
protected:
    void SetUp() override
    {
        shell_test::SetUp();
        push_scope();
    }
    void TearDown() override
    {
        shell_test::TearDown();
        opts[FPOSIX] = 0;
    }
};
