// The diagnostic printers and the shell name they use.
#include "sh.h"

#include "capture.h"
#include "env_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{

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

}  // namespace
