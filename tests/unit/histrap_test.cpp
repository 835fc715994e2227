// The history list and the shared history file: the byte format, damaged files, records that
// other shells appended between two looks, compaction, and concurrent appends from several
// processes. fc and the typed-line path are tested through tests/cases/history.t.
#include "sh.h"
#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// One record as parsed from the file, its text without the closing NUL.
struct record {
    std::uint32_t number;
    std::string text;
};

// Builds a record independently of the shell's writer: the marker 0xFF, the number in four bytes
// with the highest first, the text and a NUL. Record 1 with "one" is FF 00 00 00 01 6F 6E 65 00,
// nine bytes.
std::string rec_bytes(std::uint32_t n, const std::string &text)
{
    std::string s = "\xFF";
    // The cast keeps the low eight bits of each shifted value: 500 is 0x1F4 and gives 00 00 01 F4.
    s += static_cast<char>(n >> 24);
    s += static_cast<char>(n >> 16);
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n);
    s += text;
    s += '\0';
    return s;
}

const std::string magic = "\xAB\xCD";

// Returns an empty string when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
std::string read_file(const std::string &path)
{
    std::string out;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        out = read_rest(f);
        std::fclose(f);
    }
    return out;
}

// Replaces the whole file. A failed ASSERT_TRUE leaves this helper but not the test that called
// it.
void write_file(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Parses a well-formed file strictly; a fault anywhere fails the test.
std::vector<record> parse_strict(const std::string &bytes)
{
    std::vector<record> out;
    EXPECT_EQ(bytes.substr(0, 2), magic);
    size_t p = 2;
    while (p < bytes.size()) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[p]), 0xFF) << "record at " << p;
        // The shortest record is six bytes: the marker, four number bytes and the NUL of an empty
        // text.
        EXPECT_LE(p + 6, bytes.size());
        // EXPECT does not stop the function, so the same conditions are tested again before bytes
        // beyond the end could be read.
        if (p + 6 > bytes.size() || static_cast<unsigned char>(bytes[p]) != 0xFF)
            break;
        // Read as unsigned, since a plain char of 0x80 or more could be negative and spoil the
        // number.
        const auto *u = reinterpret_cast<const unsigned char *>(bytes.data() + p + 1);
        std::uint32_t n = (std::uint32_t(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
        // The search starts behind the number, whose own bytes are often zero. For a first record
        // at p = 2 the text begins at 7.
        size_t nul = bytes.find('\0', p + 5);
        EXPECT_NE(nul, std::string::npos);
        if (nul == std::string::npos)
            break;
        out.push_back({ n, bytes.substr(p + 5, nul - p - 5) });
        p = nul + 1;
    }
    return out;
}

// One shell serves the whole suite, while each test gets a directory of its own, an empty list and
// the default size. Tests use store() for finished commands and open_file() to act as a newly
// started shell.
class Hist : public shell_test
{
protected:
    static void SetUpTestSuite()
    {
        start_shell();
        opts[FINTERACTIVE] = 1;
        // It must last as long as the suite: hist_add_line is not given the source, yet moves its
        // line_no.
        src = area_new<input_source>(&perm_area);
        memset(static_cast<void *>(src), 0, sizeof *src);
        src->kind = SRC_STDIN;
        hist_init(src);  // no HISTFILE: the list only
    }
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/vell-hist-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        path = dir + "/hist";
        shell_test::SetUp();
        // Earlier tests change the size, and it is not part of what reset() clears.
        hist_set_size(HIST_SIZE_START);
    }
    void TearDown() override
    {
        // The history file is let go before its directory is removed.
        reset();
        shell_test::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Forgets the file and the list, as a shell that never had either.
    static void reset()
    {
        // The file goes first, so that the calls below work on the list alone.
        hist_set_file(nullptr);
        hist_save(hist_number(), nullptr, HS_DISCARD, false);
        hist_clear();
        // With the count back at 0, the next command gets number 1.
        src->line_no = 0;
    }
    static void open_file(const std::string &p)
    {
        // Clearing first means that what entries() shows afterwards was loaded from the file.
        reset();
        hist_set_file(p.c_str());
    }
    // Saves a complete command without the typed-line steps. The number is passed by address,
    // because saving advances it.
    static void store(const char *text) { hist_save(&src->line_no, text, HS_STORE, true); }
    // Copies the list from the oldest entry, index 0, to the newest.
    static std::vector<std::string> entries()
    {
        std::vector<std::string> out;
        for (int i = 0; i < hist_count; i++)
            out.emplace_back(hist_entry(i));
        return out;
    }

    static input_source *src;
    std::string dir, path;
};
input_source *Hist::src;

using strings = std::vector<std::string>;

TEST_F(Hist, TypedLinesBecomeEntriesWhenTheCommandIsComplete)
{
    // The flag is true for the first line of a command and false for a continuation.
    hist_add_line("for i in a b\n", true);
    hist_add_line("do echo $i\n", false);
    hist_add_line("done\n", false);
    EXPECT_EQ(hist_count, 0) << "an unfinished command is not an entry yet";
    EXPECT_EQ(src->line_no, 1) << "the command being typed owns its number";
    hist_command_complete();
    hist_add_line("echo x\n", true);
    hist_command_complete();
    hist_add_line("echo x\n", true);
    hist_command_complete();  // the same command again is stored once
    // A leading space keeps the command out of the list.
    hist_add_line(" secret\n", true);
    hist_add_line("more\n", false);  // a continuation of a hidden command stays hidden
    hist_command_complete();
    hist_add_line("\n", true);  // an empty line takes no number
    hist_command_complete();
    // Lines of one command are joined with newlines, and the final newline is dropped.
    EXPECT_EQ(entries(), (strings{ "for i in a b\ndo echo $i\ndone", "echo x" }));
    // Of the five commands typed, the repeated, the hidden and the empty one used up no number.
    EXPECT_EQ(src->line_no, 2);
}

TEST_F(Hist, SizeKeepsTheNewestEntriesAndTheirNumbers)
{
    for (int i = 1; i <= 10; i++)
        store(("cmd " + std::to_string(i)).c_str());
    hist_set_size(3);
    EXPECT_EQ(entries(), (strings{ "cmd 8", "cmd 9", "cmd 10" }));
    store("cmd 11");  // a full list drops its oldest entry
    EXPECT_EQ(entries(), (strings{ "cmd 9", "cmd 10", "cmd 11" }));
    // Dropping entries does not renumber the rest: three entries remain and the newest is still
    // 11.
    EXPECT_EQ(src->line_no, 11);
    hist_set_size(0);  // ignored
    hist_set_size(100000);
    // Too large a size is cut to the maximum, and growing does not bring dropped entries back.
    EXPECT_EQ(histsize, HIST_SIZE_MAX);
    EXPECT_EQ(entries(), (strings{ "cmd 9", "cmd 10", "cmd 11" }));
}

TEST_F(Hist, SpecsAddressEntriesByNumberOffsetAndText)
{
    for (const char *t : { "echo one", "ls -l", "echo two", "fc" })
        store(t);
    // Entries 1-4; entry 4 is the fc command that asks.
    struct {
        // A number is turned into a zero-based index, so "2" gives 1. A negative one counts back
        // from the newest entry: "-1" is 4 - 1 = 3, index 2. Text matches the start of a command,
        // newest first, so "ec" finds "echo two"; after '?' it may match anywhere.
        const char *spec;
        // With approximate set, a number outside the list is moved to the nearest end instead of
        // being an error: "-9" gives index 0.
        bool approximate, allow_current;
        int index;  // -1: error
        const char *error;
    } cases[] = {
        { "2", false, false, 1, "" },
        { "-1", false, false, 2, "" },
        { "-3", false, false, 0, "" },
        { "ec", false, false, 2, "" },
        { "?s -", false, false, 1, "" },
        { "4", false, false, -1, "fc: 4: invalid range" },
        { "4", false, true, 3, "" },
        { "9", false, false, -1, "fc: 9: not in history" },
        { "9", true, true, 2, "" },  // past the end stops before the fc command
        { "-9", true, false, 0, "" },
        { "-9", false, false, -1, "fc: -9: not in history" },
        { "?zz", false, false, -1, "fc: zz: not in history" },
        { "fc", false, false, -1, "fc: fc: not in history" },  // searches start below the newest
    };
    builtin_name = "fc";
    for (const auto &c : cases) {
        int saved = dup(2);
        std::FILE *tmp = std::tmpfile();
        dup2(fileno(tmp), 2);
        int idx = hist_get(c.spec, c.approximate, c.allow_current);
        // Buffered messages must reach the temporary file before descriptor 2 is switched back, or
        // they would go to the real standard error.
        shf_flush(shl_errout);
        dup2(saved, 2);
        close(saved);
        // tmp shares its file position with the descriptor that wrote the message. Opening the
        // file anew through /proc reads from the start.
        std::string err = read_file("/proc/self/fd/" + std::to_string(fileno(tmp)));
        std::fclose(tmp);
        EXPECT_EQ(idx, c.index) << c.spec;
        if (*c.error)
            EXPECT_NE(err.find(c.error), std::string::npos) << c.spec << ": " << err;
        else
            EXPECT_EQ(err, "") << c.spec;
    }
    builtin_name = nullptr;
}

TEST_F(Hist, NewFileGetsMagicAndOneRecordPerCommand)
{
    open_file(path);
    EXPECT_EQ(read_file(path), magic);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Commands can hold private data, so no one but the owner may read the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GE(hist_fd, NUFILE);
    // Programs the shell starts must not inherit the descriptor.
    EXPECT_TRUE(fcntl(hist_fd, F_GETFD) & FD_CLOEXEC);
    store("echo a");
    // The closing newline is not stored, while the inner ones stay part of the single record.
    store("for i\ndo :\ndone\n");
    EXPECT_EQ(read_file(path), magic + rec_bytes(1, "echo a") + rec_bytes(2, "for i\ndo :\ndone"));

    // Another shell starting on the file sees the same numbered list.
    open_file(path);
    EXPECT_EQ(entries(), (strings{ "echo a", "for i\ndo :\ndone" }));
    EXPECT_EQ(src->line_no, 2);
    store("echo b");
    // Numbering goes on from the highest number loaded.
    EXPECT_EQ(parse_strict(read_file(path)).back().number, 3u);
}

TEST_F(Hist, DamagedFilesAreReadAsFarAsTheyAreWhole)
{
    const std::string good = magic + rec_bytes(1, "one") + rec_bytes(2, "two");
    // The reader keeps the whole records, skips junk up to the next marker and ignores a number
    // far off the sequence. Only a file that does not begin with the magic is replaced. The first
    // cut row keeps the marker, the number and "thr" but has no NUL.
    struct {
        const char *what;
        std::string bytes;
        strings loaded;
        bool recreated;  // removed as bad and started afresh
    } cases[] = {
        { "intact", good, { "one", "two" }, false },
        { "text cut short", good + rec_bytes(3, "three").substr(0, 8), { "one", "two" }, false },
        { "number cut short", good + "\xFF\x00\x00", { "one", "two" }, false },
        { "lone marker", good + "\xFF", { "one", "two" }, false },
        { "junk between records",
          magic + rec_bytes(1, "one") + "junk\n" + rec_bytes(2, "two"),
          { "one", "two" },
          false },
        { "numbers that go nowhere",
          magic + rec_bytes(1, "one") + rec_bytes(0xFFFFFFFF, "x"),
          { "one" },
          false },
        { "magic only", magic, {}, false },
        { "wrong magic", "#!/bin/sh\necho hi\n", {}, true },
        { "one byte", "\xAB", {}, true },
        { "two bytes", "\xAB\x00", {}, true },
    };
    for (const auto &c : cases) {
        write_file(path, c.bytes);
        open_file(path);
        EXPECT_EQ(entries(), c.loaded) << c.what;
        // Whatever the damage, the shell ends up with an open file it can append to.
        EXPECT_GE(hist_fd, 0) << c.what;
        std::string now = read_file(path);
        if (c.recreated)
            EXPECT_EQ(now, magic) << c.what;
        else
            EXPECT_EQ(now, c.bytes) << c.what << ": a readable file is left as it is";
    }
}

TEST_F(Hist, RandomDamageNeverBreaksLoadingOrAppending)
{
    // Bytes drawn mostly from the ones that mean something in the format.
    const unsigned char alphabet[] = { 0xFF, 0x00, 0x01, 0x02, 'a', '\n', 0xAB, 0xCD };
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 300; round++) {
        // Two rounds in three begin with the magic and so reach the record reader; the others
        // mostly test the refusal of a bad start.
        std::string bytes = round % 3 ? magic : "";
        size_t len = (seed = seed * 1103515245 + 12345) % 200;
        // The index comes from bits 16 to 18, because the low bits of such a generator repeat
        // after a short cycle.
        for (size_t i = 0; i < len; i++)
            bytes += static_cast<char>(alphabet[(seed = seed * 1103515245 + 12345) >> 16 & 7]);
        write_file(path, bytes);
        open_file(path);
        ASSERT_GE(hist_fd, 0) << "round " << round;
        for (int i = 0; i < hist_count; i++)
            ASSERT_TRUE(hist_entry(i));
        store("after damage");
        std::string now = read_file(path);
        // 2 bytes of magic and 18 for the new record: 1 marker, 4 for the number, 12 of text and 1
        // NUL.
        ASSERT_GE(now.size(), 20u);
        // The appended record must be whole and last in the file, whatever stands before it.
        EXPECT_EQ(now.substr(now.size() - 18),
                  rec_bytes(static_cast<std::uint32_t>(src->line_no), "after damage"))
            << "round " << round;
    }
}

TEST_F(Hist, AppendsTakeInWhatOtherShellsAppendedFirst)
{
    open_file(path);
    store("mine 1");
    // Another shell, started on the same file, appends two commands.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child drops the inherited list and opens the file for itself, as a separate shell
        // would.
        open_file(path);
        store("theirs 2");
        store("theirs 3");
        // Checks made in the child would not reach the parent's test result, so the outcome
        // travels in the exit status. _exit also skips the test program's cleanup.
        _exit(src->line_no == 3 && hist_fd >= 0 ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);

    // Their commands are not in this shell's list until it next looks...
    EXPECT_EQ(entries(), (strings{ "mine 1" }));
    // ...and a command equal to the newest entry is not a duplicate once others came between.
    store("mine 1");
    // Storing first reads records 2 and 3, then compares with the newest entry, "theirs 3", and
    // appends as number 4.
    EXPECT_EQ(entries(), (strings{ "mine 1", "theirs 2", "theirs 3", "mine 1" }));
    EXPECT_EQ(src->line_no, 4);
    std::vector<record> recs = parse_strict(read_file(path));
    ASSERT_EQ(recs.size(), 4u);
    for (size_t i = 0; i < recs.size(); i++)
        EXPECT_EQ(recs[i].number, i + 1);
    // The shell's own append must not be mistaken for another shell's.
    EXPECT_FALSE(hist_foreign_check());
}

TEST_F(Hist, ConcurrentShellsNeverInterleaveRecords)
{
    open_file(path);
    constexpr int shells = 3, each = 150;
    std::vector<pid_t> pids;
    for (int k = 0; k < shells; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child opens the file anew instead of sharing the parent's file position.
            open_file(path);
            // Long texts make a torn or interleaved write visible.
            std::string pad(300, static_cast<char>('a' + k));
            for (int i = 0; i < each; i++)
                store(("shell " + std::to_string(k) + " cmd " + std::to_string(i) + " " + pad)
                          .c_str());
            _exit(hist_fd >= 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    // The file is read only after all the writers have ended.
    for (pid_t pid : pids) {
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(status, 0);
    }
    std::vector<record> recs = parse_strict(read_file(path));
    ASSERT_EQ(recs.size(), size_t(shells * each));
    std::vector<int> next(shells, 0);
    for (size_t i = 0; i < recs.size(); i++) {
        // A shell takes in the others' records before it numbers its own, so the 450 records run
        // from 1 to 450 without gaps or repeats.
        EXPECT_EQ(recs[i].number, i + 1) << "numbers run on across shells";
        int k, n;
        ASSERT_EQ(std::sscanf(recs[i].text.c_str(), "shell %d cmd %d", &k, &n), 2);
        ASSERT_TRUE(k >= 0 && k < shells);
        EXPECT_EQ(n, next[k]++) << "each shell's commands in order";
        // The command index starts at offset 12, so this finds the space after it. That space and
        // 300 padding characters must follow: for "cmd 17" the space is at 14 and the size is 315.
        EXPECT_EQ(recs[i].text.size(), recs[i].text.find(' ', 12) + 301);
    }
    // This shell, which stored nothing meanwhile, takes them all in with its next command.
    store("last");
    EXPECT_EQ(hist_count, shells * each + 1);
    EXPECT_EQ(src->line_no, shells * each + 1);
}

TEST_F(Hist, LongFilesAreCutToTheListSizeKeepingNumbers)
{
    std::string bytes = magic;
    for (int i = 1; i <= 500; i++)
        bytes += rec_bytes(static_cast<std::uint32_t>(i), "cmd " + std::to_string(i));
    write_file(path, bytes);
    // The size is set before the file is opened, because the cut takes place while loading.
    hist_set_size(100);
    open_file(path);
    std::vector<record> recs = parse_strict(read_file(path));
    ASSERT_EQ(recs.size(), 100u);
    // The newest 100 of 500 remain, so the first is 500 - 100 + 1 = 401.
    EXPECT_EQ(recs.front().number, 401u);
    EXPECT_EQ(recs.front().text, "cmd 401");
    EXPECT_EQ(recs.back().number, 500u);
    EXPECT_EQ(hist_count, 100);
    EXPECT_EQ(src->line_no, 500);
    EXPECT_TRUE(access((path + "." + std::to_string(getpid())).c_str(), F_OK) != 0)
        << "the temporary copy is gone";
    // An append through a descriptor of the replaced file would not show up under this path.
    store("cmd 501");  // the file is still appended to after the rewrite
    EXPECT_EQ(parse_strict(read_file(path)).back().number, 501u);
}

TEST_F(Hist, ARecordWithAKnownNumberReplacesThatEntry)
{
    // The second record with number 2 takes the place of "fc -s". The result equals its neighbour
    // and is kept all the same, since the check for repeats does not apply here.
    write_file(path, magic + rec_bytes(1, "one") + rec_bytes(2, "fc -s") + rec_bytes(2, "one"));
    open_file(path);
    EXPECT_EQ(entries(), (strings{ "one", "one" }));
    EXPECT_EQ(src->line_no, 2);
}

TEST_F(Hist, ChangingTheFileEmptiesTheListAndLoadsTheOther)
{
    std::string other = dir + "/other";
    write_file(other, magic + rec_bytes(7, "from other"));
    open_file(path);
    store("here");
    // Called without reset(), so emptying the list is the work of hist_set_file itself.
    hist_set_file(other.c_str());
    EXPECT_EQ(entries(), (strings{ "from other" }));
    // The numbering follows the new file: its single record has number 7.
    EXPECT_EQ(src->line_no, 7);
    hist_set_file(nullptr);  // unset: no file, an empty list
    EXPECT_EQ(hist_fd, -1);
    EXPECT_EQ(hist_count, 0);
    store("after");
    // A command stored after the file was unset must not reach the file used before.
    EXPECT_EQ(read_file(other), magic + rec_bytes(7, "from other"));
}

TEST_F(Hist, AFileThatCannotBeOpenedLeavesTheListWorking)
{
    // The parent directory does not exist, so the file can be neither opened nor created.
    open_file(dir + "/no/such/dir/hist");
    EXPECT_EQ(hist_fd, -1);
    // Without a file, commands are still kept in memory.
    store("still kept");
    EXPECT_EQ(entries(), (strings{ "still kept" }));
}

}  // namespace
