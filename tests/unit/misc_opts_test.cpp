// Shell options: lookup, $-, the option change side effects, the parser of the command line
// and of set, and the set +o listing.
#include "sh.h"

#include "capture.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class Options : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override
    {
        memset(opts, 0, sizeof opts);
        memset(baseline_opts, 0, sizeof baseline_opts);
        builtin_name = nullptr;
        stdout_valid = 1;
    }

    // Runs the parser on words (element 0 is the command name); err gets the diagnostics.
    int parse(int context, std::vector<const char *> words, std::string *err = nullptr,
              bool *positional = nullptr)
    {
        words.push_back(nullptr);
        args_ = words;
        int r = 0;
        std::string e2 =
            capture_fd(2, shl_errout, [&] { r = parse_args(args_.data(), context, positional); });
        if (err)
            *err = e2;
        else
            EXPECT_EQ(e2, "");
        return r;
    }
    void take_baseline()
    {
        memcpy(baseline_opts, opts, NOPTS);
        baseline_opts[NOPTS] = 1;
    }
    std::vector<const char *> args_;
};

TEST_F(Options, IndexByLetterOrName)
{
    struct {
        const char *name;
        int row;
    } cases[] = {
        { "-e", FERREXIT },
        { "+x", FXTRACE },
        { "-U", FUTF8_MODE },
        { "-c", FCOMMAND },  // letters reach rows without a name
        { "errexit", FERREXIT },
        { "vi-tabcomplete", FVI_TABCOMPLETE },
        { "inherit-xtrace", FINHERIT_XTRACE },
        { "-ee", -1 },
        { "-", -1 },
        { "-q", -1 },
        { "", -1 },  // rows without a name cannot be named
        { "Errexit", -1 },
        { "errexi", -1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(option_index(c.name), c.row);
    }
}

TEST_F(Options, LettersInTableOrder)
{
    opts[FXTRACE] = 1;
    opts[FNOGLOB] = 1;
    opts[FERREXIT] = 1;
    opts[FNOHUP] = 1;  // no letter
    EXPECT_STREQ(option_letters(), "efx");
    opts[FMONITOR] = 127;
    opts[FALLEXPORT] = 1;
    opts[FCOMMAND] = 1;
    EXPECT_STREQ(option_letters(), "aemfxc");
}

TEST_F(Options, ExclusiveModesAndBraceExpansion)
{
    opts[FEMACS] = opts[FGMACS] = 1;
    change_option(FVI, OF_SET, 1);
    EXPECT_EQ(opts[FEMACS] + opts[FGMACS], 0);
    EXPECT_EQ(opts[FVI], 1);
    change_option(FGMACS, OF_SET, 5);  // values are reduced to 0 or 1
    EXPECT_EQ(opts[FVI], 0);
    EXPECT_EQ(opts[FGMACS], 1);
    change_option(FEMACS, OF_SET, 0);  // turning one off touches nothing else
    EXPECT_EQ(opts[FGMACS], 1);

    for (int row : { FPOSIX, FSH }) {
        opts[FBRACEEXPAND] = 1;
        change_option(row, OF_SET, 1);
        EXPECT_EQ(opts[FBRACEEXPAND], 0);
        change_option(row, OF_SET, 0);
        EXPECT_EQ(opts[FBRACEEXPAND], 0);
    }
}

TEST_F(Options, InteractiveMarksTheShellProcessOnlyFromTheCommandLine)
{
    change_option(FINTERACTIVE, OF_SET, 1);
    EXPECT_EQ(opts[FTALKING_I], 0);
    change_option(FINTERACTIVE, OF_CMDLINE, 1);
    EXPECT_EQ(opts[FTALKING_I], 1);
    pid_t saved = procpid;
    procpid = saved + 1;  // as in a forked child
    change_option(FINTERACTIVE, OF_CMDLINE, 0);
    EXPECT_EQ(opts[FTALKING_I], 1);
    procpid = saved;
}

TEST_F(Options, SetParsesLettersNamesAndSigns)
{
    bool pos = true;
    EXPECT_EQ(parse(OF_SET, { "set", "-eu", "-o", "vi", "+o", "nohup" }, nullptr, &pos), 6);
    EXPECT_FALSE(pos);
    EXPECT_EQ(opts[FERREXIT] + opts[FNOUNSET] + opts[FVI], 3);
    EXPECT_EQ(parse(OF_SET, { "set", "+e", "-o", "-f", "+o", "+u" }), 6);
    EXPECT_EQ(opts[FERREXIT], 0);
    EXPECT_EQ(opts[FNOGLOB], 1);
    EXPECT_EQ(opts[FNOUNSET], 0);

    // sh and posix: turning one on clears both first, once per call.
    opts[FPOSIX] = 1;
    EXPECT_EQ(parse(OF_SET, { "set", "-o", "sh" }), 3);
    EXPECT_EQ(opts[FSH], 1);
    EXPECT_EQ(opts[FPOSIX], 0);
    EXPECT_EQ(parse(OF_SET, { "set", "-o", "posix", "-o", "sh" }), 5);
    EXPECT_EQ(opts[FSH] + opts[FPOSIX], 2);
}

TEST_F(Options, PositionalAnswerAndLoneDash)
{
    struct {
        std::vector<const char *> words;
        int index;
        bool positional;
    } cases[] = {
        { { "set", "-e" }, 2, false },
        { { "set", "--" }, 2, true },
        { { "set", "-e", "--", "-x" }, 3, true },
        { { "set", "a", "b" }, 1, true },
        { { "set", "-e", "a" }, 2, true },
        { { "set", "-" }, 2, false },
        { { "set", "+" }, 2, false },
        { { "set", "-", "a" }, 2, true },
        { { "set", "--", "-" }, 2, true },  // after "--" a lone - is an argument
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.words.size());
        bool pos = !c.positional;
        EXPECT_EQ(parse(OF_SET, c.words, nullptr, &pos), c.index);
        EXPECT_EQ(pos, c.positional);
    }
}

TEST_F(Options, LoneDashTurnsOffVerboseAndTrace)
{
    opts[FVERBOSE] = 1;
    opts[FXTRACE] = 1;
    EXPECT_EQ(parse(OF_SET, { "set", "+" }), 2);
    EXPECT_EQ(opts[FVERBOSE] + opts[FXTRACE], 2);
    EXPECT_EQ(parse(OF_SET, { "set", "-" }), 2);
    EXPECT_EQ(opts[FVERBOSE] + opts[FXTRACE], 0);
}

TEST_F(Options, SortsTheRemainingArguments)
{
    std::vector<const char *> w = { "set", "-s", "c", "\xe9", "b", "a", "B", nullptr };
    EXPECT_EQ(parse_args(w.data(), OF_SET, nullptr), 2);
    std::string got;
    for (int i = 2; w[i]; i++)
        got += w[i];
    EXPECT_EQ(got, "Babc\xe9");  // bytes compare as unsigned values
    EXPECT_EQ(opts[FSTDIN], 0);
}

TEST_F(Options, ArrayAssignmentConsumesTheWords)
{
    bool pos = true;
    EXPECT_EQ(parse(OF_SET, { "set", "-A", "arr", "x", "y" }, nullptr, &pos), 5);
    EXPECT_FALSE(pos);  // the words went to the array, not to $1...
    EXPECT_STREQ(value_text(element(global("arr"), 1)), "y");
    // arr=(...) arrives as set -A arr -- ...
    EXPECT_EQ(parse(OF_SET, { "set", "-A", "arr", "--", "-e", "z" }, nullptr, &pos), 6);
    EXPECT_FALSE(pos);
    EXPECT_EQ(opts[FERREXIT], 0);
    EXPECT_STREQ(value_text(element(global("arr"), 0)), "-e");
}

TEST_F(Options, ErrorsAndTheirMessages)
{
    struct {
        int context;
        std::vector<const char *> words;
        const char *err;
    } cases[] = {
        { OF_SET, { "set", "-o", "interactive" }, "E: vell: interactive: unknown option\n" },
        { OF_SET, { "set", "-o", "nosuch" }, "E: vell: nosuch: unknown option\n" },
        { OF_SET, { "set", "-i" }, "E: vell: -i: unknown option\n" },
        { OF_SET, { "set", "-o", ".reset" }, "E: vell: too early -o .reset\n" },
        { OF_SET, { "set", "+o" }, "E: vell: too early set +o\n" },
        { OF_SET, { "set", "-A", "1x", "a" }, "E: vell: 1x: not an identifier\n" },
        { OF_SET, { "set", "-A", "" }, "E: vell: : not an identifier\n" },
        { OF_CMDLINE, { "vell", "-o" }, "E: vell: -o: requires an argument\n" },
        { OF_CMDLINE, { "vell", "-A", "x" }, "E: vell: -A: unknown option\n" },
        { OF_CMDLINE, { "vell", "-o", "nosuch" }, "E: vell: nosuch: unknown option\n" },
        { OF_FIRSTTIME, { "vell", "-q" }, "E: vell: -q: unknown option\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.err);
        std::string err;
        exit_status = 0;
        EXPECT_EQ(parse(c.context, c.words, &err), -1);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(exit_status, 1);
    }
}

TEST_F(Options, CommandLineContexts)
{
    // The first pass acts on -T only; everything else waits for the second pass.
    EXPECT_EQ(parse(OF_FIRSTTIME, { "vell", "-e", "-o", "vi", "-c", "echo" }), 5);
    EXPECT_EQ(opts[FERREXIT] + opts[FVI] + opts[FCOMMAND], 0);

    EXPECT_EQ(parse(OF_CMDLINE, { "vell", "-ic", "-o", "vi", "+o", "login", "echo", "x" }), 6);
    EXPECT_EQ(opts[FINTERACTIVE] + opts[FTALKING_I] + opts[FCOMMAND] + opts[FVI], 4);

    // Options of the command line only are not for set, by letter or by name.
    opts[FRESTRICTED] = 0;
    std::string err;
    EXPECT_EQ(parse(OF_SET, { "set", "-o", "restricted" }, &err), -1);
    EXPECT_EQ(opts[FRESTRICTED], 0);
    // ... but asking for the state they are already in is no error.
    EXPECT_EQ(parse(OF_SET, { "set", "+o", "restricted" }), 3);
}

TEST_F(Options, ResetTakesBackTheBaseline)
{
    opts[FEMACS] = 1;
    opts[FBRACEEXPAND] = 1;
    take_baseline();
    EXPECT_EQ(parse(OF_SET, { "set", "-e", "-o", "vi", "-o", "posix" }), 6);
    EXPECT_EQ(opts[FBRACEEXPAND], 0);
    EXPECT_EQ(parse(OF_SET, { "set", "+o", ".reset" }), 3);
    EXPECT_EQ(memcmp(opts, baseline_opts, NOPTS), 0);
}

TEST_F(Options, PlusOPrintsACommandThatRestoresTheState)
{
    opts[FEMACS] = 1;
    opts[FBRACEEXPAND] = 1;
    take_baseline();
    EXPECT_EQ(parse(OF_SET, { "set", "-e", "-o", "vi", "-o", "posix" }), 6);
    std::string out = capture_fd(1, shl_stdout, [&] {
        EXPECT_EQ(parse(OF_SET, { "set", "+o" }), 2);
    });
    EXPECT_EQ(out, "set -o .reset -o posix +o braceexpand +o emacs -o errexit -o vi\n");

    // Replaying the line from the baseline gives the same state.
    std::uint8_t want[NOPTS];
    memcpy(want, opts, NOPTS);
    memcpy(opts, baseline_opts, NOPTS);
    opts[FNOGLOB] = 1;  // undone by the .reset
    EXPECT_EQ(parse(OF_SET, { "set", "-o", ".reset", "-o", "posix", "+o", "braceexpand", "+o",
                              "emacs", "-o", "errexit", "-o", "vi" }),
              13);
    EXPECT_EQ(memcmp(opts, want, NOPTS), 0);
}

TEST_F(Options, PlusOReportsRowsItCannotExpress)
{
    take_baseline();
    opts[FTALKING_I] = 1;
    opts[FMONITOR] = 127;
    std::string err;
    std::string out = capture_fd(1, shl_stdout, [&] {
        EXPECT_EQ(parse(OF_SET, { "set", "+o" }, &err), -1);
    });
    EXPECT_EQ(out, "set -o .reset\n");  // the line is completed
    EXPECT_EQ(err,
              "E: vell: -o monitor: not 0 or 1\n"
              "E: vell: change in unnamed option 37\n");
}

TEST_F(Options, DashOListsEveryNamedOption)
{
    opts[FERREXIT] = 1;
    std::string out = capture_fd(1, shl_stdout, [&] {
        EXPECT_EQ(parse(OF_SET, { "set", "-o" }), 2);
    });
    EXPECT_EQ(out.rfind("Current option settings\n", 0), 0u);
    EXPECT_NE(out.find("errexit        on"), std::string::npos);
    EXPECT_NE(out.find("vi-tabcomplete off"), std::string::npos);
    std::istringstream words(out);
    size_t entries = 0;
    for (std::string w; words >> w;)
        entries += w == "on" || w == "off";
    EXPECT_EQ(entries, 36u);
}

// Open descriptors at 10 and above, where the shell keeps its own.
int high_fds()
{
    int n = 0;
    for (int fd = 10; fd < 256; fd++)
        n += fcntl(fd, F_GETFD) >= 0;
    return n;
}

// Reads what a descriptor's file holds, from the start.
std::string file_text(int fd)
{
    std::string out;
    char buf[256];
    ssize_t n;
    for (off_t off = 0; (n = pread(fd, buf, sizeof buf, off)) > 0; off += n)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// The trace keeps the standard error it was turned on with, and turning it off gives its
// private copy of that descriptor back.
TEST_F(Options, TraceStaysOnTheOldStandardError)
{
    std::FILE *old_err = std::tmpfile();
    std::FILE *new_err = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(old_err), 2);
    int high_before = high_fds();

    set_str(global("PS4"), "+ ", 0);
    change_option(FXTRACE, OF_SET, 1);
    dup2(fileno(new_err), 2);  // as a traced command's 2>file does
    change_xtrace(2, false);
    shf_puts("cmd", shl_trace);
    change_xtrace(1, false);
    change_xtrace(2, false);
    shf_puts("second", shl_trace);
    change_option(FXTRACE, OF_SET, 0);  // closes the open line
    EXPECT_EQ(opts[FXTRACE], 0);
    EXPECT_EQ(shl_trace->fd, 2);

    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(file_text(fileno(old_err)), "+ cmd\n+ second\n");
    EXPECT_EQ(file_text(fileno(new_err)), "");
    EXPECT_EQ(high_fds(), high_before);  // the private copy is closed again
    std::fclose(old_err);
    std::fclose(new_err);
}

// Giving up privileges must never leave the shell running when a set-id call fails. In a new
// user namespace without an id mapping every id change fails.
TEST_F(Options, FailedPrivilegeDropEndsTheShell)
{
    int pv[2];
    ASSERT_EQ(pipe(pv), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pv[0]);
        dup2(pv[1], 2);
        if (unshare(CLONE_NEWUSER) < 0)
            _exit(77);
        opts[FPRIVILEGED] = 2;
        change_option(FPRIVILEGED, OF_SET, 0);
        _exit(0);
    }
    close(pv[1]);
    std::string err;
    char buf[256];
    ssize_t n;
    while ((n = read(pv[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<size_t>(n));
    close(pv[0]);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "E: vell: setresgid: Invalid argument\n");
}

TEST_F(Options, PrivilegesDroppedForGood)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to start as root";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A set-id program: real ids of a user, effective and saved ids of another.
        if (setresgid(2000, 1000, 1000) < 0 || setresuid(2000, 1000, 1000) < 0)
            _exit(3);
        opts[FPRIVILEGED] = 2;
        change_option(FPRIVILEGED, OF_SET, 0);
        uid_t r, e, s;
        gid_t rg, eg, sg;
        getresuid(&r, &e, &s);
        getresgid(&rg, &eg, &sg);
        bool ok = r == 2000 && e == 2000 && s == 2000 && rg == 2000 && eg == 2000 && sg == 2000 &&
                  opts[FPRIVILEGED] == 0 && seteuid(1000) < 0;
        // Once off, it cannot be turned back on.
        change_option(FPRIVILEGED, OF_SET, 1);
        _exit(ok && opts[FPRIVILEGED] == 0 ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
