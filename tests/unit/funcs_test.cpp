// The builtin dispatcher: the state it sets around a builtin, the write-error rule and the
// missing-entry error. The builtins themselves are tested through tests/cases.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// What the test builtins saw while they ran.
struct seen_state {
    // Copied as a string, because builtin_name changes again once the builtin returns.
    std::string name;
    bool special;
    int valid;
    std::string inner_name;  // builtin_name after a nested builtin returned
};
// Global because a builtin receives nothing but its argument vector and has no other way to hand
// its findings to the test.
seen_state seen;

// Records the dispatcher's state before printing one line. It returns 0 in all cases, so a failure
// status seen by a test comes from the dispatcher.
int b_write(const char **wp)
{
    seen.name = builtin_name ? builtin_name : "(none)";
    seen.special = builtin_special;
    seen.valid = stdout_valid;
    stdout_printf("%s\n", wp[1] ? wp[1] : "out");
    return 0;
}

// Calls the dispatcher from inside a builtin and then looks at the name again. The inner call
// overwrites the other fields of seen, so only inner_name tells about the outer builtin. The 7
// shows that a builtin's own status is passed through.
int b_nested(const char **)
{
    const char *inner[] = { "xwrite", "inner", nullptr };
    invoke_builtin(find_builtin("xwrite"), inner, "", false);
    seen.inner_name = builtin_name ? builtin_name : "(none)";
    return 7;
}

// Registers the test builtins once for the whole suite. The leading '*' sets the special flag and
// is not part of the name, so lookups use "xspecial".
class Dispatch : public shell_test
{
protected:
    static void SetUpTestSuite()
    {
        start_shell();
        register_builtin("xwrite", b_write);
        register_builtin("*xspecial", b_write);
        register_builtin("xnested", b_nested);
    }
    void SetUp() override
    {
        shell_test::SetUp();
        seen = {};
    }
};

TEST_F(Dispatch, PrefixCharactersBecomeFlags)
{
    // The flags are compared exactly, so a flag too many fails as well: echo must have nothing
    // beyond VF_DEFINED. The backslash of "\\builtin" belongs to the name and is not a prefix
    // character.
    struct {
        const char *name;
        std::uint32_t flags;
    } cases[] = {
        { "export", BF_DECL_UTIL | BF_SPECIAL | BF_KEEP_ASSIGN },
        { "set", BF_SPECIAL | BF_KEEP_ASSIGN | BF_OUTER_ARGS },
        { "\\builtin", BF_MODIFIER },
        { "realpath", BF_DEFER_OPTS },
        { "rename", BF_DEFER_ALWAYS | BF_DEFER_OPTS },
        { "source", BF_KEEP_ASSIGN },
        { "echo", 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        tentry *tp = find_builtin(c.name);
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(tp->flags & ~TE_KEEP, VF_DEFINED | c.flags);  // static entries are kept
        EXPECT_EQ(tp->type, 1);
    }
}

// The name, the special flag and the stream's validity hold while the builtin runs, and the
// outer builtin's state is back when a nested one returns.
TEST_F(Dispatch, StateAroundABuiltin)
{
    const char *av[] = { "xspecial", "x", nullptr };
    // Descriptor 1 is pointed at a device that accepts all output, so the write check passes and
    // the test's own output stays free of the builtin's lines.
    int fd = open("/dev/null", O_WRONLY);
    int saved = dup(1);
    dup2(fd, 1);
    EXPECT_EQ(invoke_builtin(find_builtin("xspecial"), av, "", false), 0);
    EXPECT_EQ(seen.name, "xspecial");
    EXPECT_TRUE(seen.special);
    EXPECT_EQ(seen.valid, 1);
    EXPECT_EQ(invoke_builtin(find_builtin("xspecial"), av, "", true), 0);
    EXPECT_FALSE(seen.special) << "through command a special builtin is not special";

    const char *nv[] = { "xnested", nullptr };
    // After the inner xwrite the name must be "xnested" again, neither "xwrite" nor null.
    EXPECT_EQ(invoke_builtin(find_builtin("xnested"), nv, "", false), 7);
    EXPECT_EQ(seen.inner_name, "xnested");
    dup2(saved, 1);
    close(saved);
    close(fd);
    // Outside a builtin the state is back to no name, not special and no valid stream.
    EXPECT_EQ(builtin_name, nullptr);
    EXPECT_FALSE(builtin_special);
    EXPECT_EQ(stdout_valid, 0);
}

// Output that cannot be written turns success into failure with the reason.
TEST_F(Dispatch, WriteErrorFailsTheBuiltin)
{
    const char *av[] = { "xwrite", "x", nullptr };
    // /dev/full opens normally but fails writes with ENOSPC, so the error appears only when the
    // output is written.
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    int saved = dup(1);
    dup2(fd, 1);
    int status = -1;
    std::string err =
        capture_stderr([&] { status = invoke_builtin(find_builtin("xwrite"), av, "", false); });
    // Standard output is restored before the checks, so that a failure report can be printed.
    dup2(saved, 1);
    close(saved);
    close(fd);
    // b_write itself returned 0; the dispatcher made it 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "E: vell: xwrite: write: No space left on device\n");
}

TEST_F(Dispatch, MissingEntryIsAnInternalError)
{
    const char *av[] = { "nosuch", nullptr };
    int reason = 0;
    std::string err = capture_stderr([&] {
        try {
            // The null entry stands for a failed lookup. The third argument goes into the message
            // ahead of av[0], giving "builtin: nosuch". The unwind is caught within the lambda so
            // that it does not pass through capture_stderr.
            invoke_builtin(nullptr, av, "builtin", false);
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(exit_status, 255);
    EXPECT_EQ(err, "internal error: builtin: nosuch\n");
}

TEST_F(Dispatch, ReadIntArg)
{
    // Leading blanks are accepted but anything after the digits is refused, and so are hexadecimal
    // and values outside int. The last row is the smallest 32-bit int.
    struct {
        const char *text;
        int ok;
        int value;
    } cases[] = {
        { "-5", 1, -5 },
        { " 12", 1, 12 },
        { "12 ", 0, 0 },
        { "0x10", 0, 0 },
        { "99999999999", 0, 0 },
        { "", 0, 0 },
        { "-2147483648", 1, -2147483648 },
    };
    // No dispatcher runs here, so the name that the error message quotes is set by hand.
    builtin_name = "xtest";
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int v = 0;
        int ok = -1;
        std::string err = capture_stderr([&] { ok = read_int_arg(c.text, &v); });
        EXPECT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(err, std::string("E: vell: xtest: bad number: ") + c.text + "\n");
    }
    // Left set, the name would still be there for StateAroundABuiltin, which expects null at its
    // end.
    builtin_name = nullptr;
}

}  // namespace
