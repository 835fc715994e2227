// Environment frames and unwinding.
#include "sh.h"

#include "env_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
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

// However deep frames nest (past the depths whose records are kept for reuse, too), each
// has its own record and they are left innermost first, one by one or by an unwind.
TEST_F(Env, DeepFramesAreLeftInnermostFirst)
{
    constexpr int depth = 300;
    std::vector<exec_env *> frames;
    for (int i = 0; i < depth; i++) {
        new_env(i % 2 ? ENV_EXEC : ENV_LOOP);
        area_alloc(16, &e->area);
        frames.push_back(e);
    }
    for (int i = depth; i-- > 0;) {
        ASSERT_EQ(e, frames[i]);
        EXPECT_EQ(e->parent, i ? frames[i - 1] : top);
        EXPECT_EQ(e->kind, i % 2 ? ENV_EXEC : ENV_LOOP);
        quit_env(nullptr);
    }
    EXPECT_EQ(e, top);
    {
        env_guard g(ENV_ERRH);
        try {
            for (int i = 0; i < depth; i++)
                new_env(ENV_EXEC);
            unwind(UNW_ERROR);
        } catch (const unwind_exc &) {
            EXPECT_EQ(e, g.frame());
        }
        new_env(ENV_EXEC);
        EXPECT_EQ(e->parent, g.frame());
        quit_env(nullptr);
    }
    EXPECT_EQ(e, top);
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

}  // namespace
