// Buffered streams, the formatter and error texts.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

// Everything a descriptor has ready, without blocking.
std::string drain(int fd)
{
    // The status flags belong to the open file description, which duplicates of the descriptor
    // share, so the original flags go back on before returning.
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    std::string out;
    char buf[4096];
    ssize_t n;
    // An empty pipe ends the loop with -1 (EAGAIN) and a pipe whose writers are gone ends it with
    // 0. Without O_NONBLOCK the last read on an open, empty pipe would hang the test.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    fcntl(fd, F_SETFL, fl);
    return out;
}

std::string temp_file_with(const std::string &text)
{
    // mkstemp writes the chosen name over the X's, so the template has to be a writable array. The
    // caller gets that name and must unlink the file itself.
    char path[] = "/tmp/shf_testXXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
}

// Each test runs over a catching frame, so an internal error unwinds to the test.
class Shf : public shell_test
{
protected:
    // Hides the base fixture's version: streams and the formatter need no builtins or history, so
    // start-up stops after the core phase. With SIGPIPE ignored, a write to a pipe without a
    // reader fails with EPIPE instead of killing the test program.
    static void SetUpTestSuite()
    {
        start_shell(shell_phase::core);
        signal(SIGPIPE, SIG_IGN);
    }
    void SetUp() override
    {
        shell_test::SetUp();
        ASSERT_EQ(pipe(fds), 0);
    }
    // A test that gives one of these descriptors to a stream that closes it sets the entry to -1.
    // The close here then fails harmlessly instead of closing a number that may have been reused.
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
        shell_test::TearDown();
    }
    // Runs fn, which must raise an internal error; returns what was printed.
    template <class F>
    std::string internal_error_of(F fn)
    {
        // Stays false when fn returns normally or unwinds for a reason other than UNW_ERROR, and
        // both fail the check below.
        bool thrown = false;
        // The exception is caught inside the captured function, so the unwinding does not pass
        // through capture_stderr and the printed text still comes back.
        std::string err = capture_stderr([&] {
            try {
                fn();
            } catch (const unwind_exc &u) {
                thrown = u.reason == UNW_ERROR;
            }
        });
        EXPECT_TRUE(thrown) << err;
        EXPECT_EQ(exit_status, 255);
        return err;
    }
    int fds[2] = { -1, -1 };
};

TEST_F(Shf, LargeWriteBypassesTheBufferInWholeBuffers)
{
    // With a 512-byte buffer, 1300 bytes split into 2 * 512 = 1024 written at once and 276 kept in
    // the buffer.
    shf *sh = shf_fdopen(fds[1], SHF_WRITE, nullptr);
    std::string data(1300, 'x');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(shf_write(data.data(), 1300, sh), 1300);
    EXPECT_EQ(drain(fds[0]), data.substr(0, 1024));
    EXPECT_EQ(sh->wp - sh->buf, 276);
    EXPECT_EQ(shf_flush(sh), 0);
    EXPECT_EQ(drain(fds[0]), data.substr(1024));

    // A partly filled buffer is topped up and emptied before the direct write.
    shf_puts("abc", sh);
    EXPECT_EQ(shf_write(data.data(), 1300, sh), 1300);
    // The 3 bytes of "abc" leave room for 509, which completes one buffer of 512. Of the remaining
    // 791 bytes another 512 go out directly, and 279 wait for the flush.
    EXPECT_EQ(drain(fds[0]).size(), 3u + 509 + 512);
    shf_flush(sh);
    EXPECT_EQ(drain(fds[0]).size(), 1300u - 509 - 512);
}

TEST_F(Shf, UnbufferedWritesGoStraightOut)
{
    // No flush appears in this test: a single character, a block and formatted output must all
    // have reached the pipe by the time it is drained.
    shf *sh = shf_fdopen(fds[1], SHF_WRITE | SHF_UNBUF, nullptr);
    shf_putc('a', sh);
    shf_write("bcd", 3, sh);
    shf_fprintf(sh, "%d", 42);
    EXPECT_EQ(drain(fds[0]), "abcd42");
}

// Each write on a SEQPACKET socket arrives as one message, so the reader counts the write
// calls the stream made.
TEST_F(Shf, MillionSmallItemsOnStdoutMakeFewLargeWrites)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    size_t messages = 0, bytes = 0, short_messages = 0;
    // The reader needs a thread of its own. Nobody else empties the socket, so the main thread
    // would block for good once the socket's queue was full.
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = recv(sv[0], buf, sizeof buf, 0)) > 0) {
            messages++;
            bytes += static_cast<size_t>(n);
            if (n != SHF_BSIZE)
                short_messages++;
        }
    });
    int saved = dup(1);
    // Whatever stdout still holds must go to the real descriptor 1. Left in the buffer, it would
    // be sent to the socket and spoil the byte count.
    shf_flush(shl_stdout);
    dup2(sv[1], 1);
    size_t expect = 0;
    for (int i = 0; i < 1000000; i++) {
        shf_fprintf(shl_stdout, "%d\n", i);
        expect += std::to_string(i).size() + 1;
    }
    shf_flush(shl_stdout);
    // Putting the old stdout back drops one reference to the sending end, and closing sv[1] below
    // drops the other. Only then does recv return 0; with either left open, the join would wait
    // forever.
    dup2(saved, 1);
    close(saved);
    close(sv[1]);
    reader.join();
    close(sv[0]);
    // The counters are plain variables written by the reader, so they are read after the join. The
    // numbers have 5888890 digits in all, and a million newlines bring the total to 6888890 bytes.
    EXPECT_EQ(bytes, expect);
    // The division rounds up: full buffers, plus one shorter message from the final flush if the
    // total is not a multiple of SHF_BSIZE.
    EXPECT_EQ(messages, (expect + SHF_BSIZE - 1) / SHF_BSIZE);
    EXPECT_LE(short_messages, 1u);
}

TEST_F(Shf, GrowingStringKeepsRoomForTheNul)
{
    // With no buffer passed in, the stream allocates its own and doubles it as needed. At 64 bytes
    // it holds 63 characters and wnleft is 0, so the 64th character has to take it to 128.
    shf *sh = shf_sopen(nullptr, 64, SHF_WRITE | SHF_GROW, nullptr);
    std::string want;
    int sizes_seen = 0;
    for (int i = 0; i < 600; i++) {
        int before = sh->wbsize;
        shf_putc('a' + i % 26, sh);
        want += static_cast<char>('a' + i % 26);
        if (sh->wbsize != before) {
            EXPECT_EQ(sh->wbsize, 2 * before);
            sizes_seen++;
        }
        // One byte always stays free for the terminating NUL.
        EXPECT_EQ(sh->wnleft, sh->wbsize - 1 - static_cast<int>(want.size()));
    }
    EXPECT_EQ(sh->wbsize, 1024);
    EXPECT_EQ(sizes_seen, 4);  // 128, 256, 512, 1024
    std::string big(3000, 'z');
    // One doubling is not enough here: 600 + 3000 characters and the NUL do not fit in 2048 bytes.
    shf_write(big.data(), 3000, sh);
    want += big;
    EXPECT_EQ(std::string(shf_sclose(sh)), want);
}

TEST_F(Shf, FixedStringKeepsWhatFitsAndNulTerminates)
{
    char buf[8];
    shf rec;
    shf *sh = shf_sopen(buf, sizeof buf, SHF_WRITE, &rec);
    // A fixed buffer of 8 takes 7 characters and the NUL. A write that fits in part returns the
    // part stored, and -1 is kept for writes that store nothing.
    EXPECT_EQ(shf_write("abcdefghij", 10, sh), 7);
    EXPECT_EQ(shf_write("k", 1, sh), -1);
    EXPECT_EQ(shf_putchar('k', sh), -1);
    EXPECT_STREQ(shf_sclose(sh), "abcdefg");

    char small[4];
    // As with the C library's snprintf, the result is the full length of 6, although the 4-byte
    // buffer keeps just three digits. A result not below the buffer size therefore means the text
    // was cut.
    EXPECT_EQ(shf_snprintf(small, sizeof small, "%d", 123456), 6);
    EXPECT_STREQ(small, "123");
}

TEST_F(Shf, UngetcRules)
{
    char text[] = "ab";
    shf rec;
    shf *sh = shf_sopen(text, 2, SHF_READ, &rec);
    EXPECT_EQ(shf_ungetc('a', sh), -1) << "nothing read yet";
    EXPECT_EQ(shf_getc(sh), 'a');
    EXPECT_EQ(shf_ungetc('x', sh), -1) << "a string stream never changes its text";
    EXPECT_EQ(shf_ungetc(-1, sh), -1);
    // Accepted because it equals the byte just read, so stepping back is enough and the text stays
    // as it was.
    EXPECT_EQ(shf_ungetc('a', sh), 'a');
    EXPECT_EQ(shf_getc(sh), 'a');
    EXPECT_EQ(shf_getc(sh), 'b');
    EXPECT_EQ(shf_getc(sh), -1);
    EXPECT_STREQ(text, "ab");

    shf rec2;
    EXPECT_EQ(shf_ungetc('q', shf_sopen(text, 0, SHF_READ, &rec2)), -1) << "empty string";

    // A descriptor stream at end of input takes the byte at the end of its buffer.
    close(fds[1]);
    fds[1] = -1;
    // With its last writer closed, the empty pipe is at end of file, so the first read sets
    // SHF_EOF. Pushing a byte back has to clear that flag, or the byte could not be read again.
    shf *in = shf_fdopen(fds[0], SHF_READ, nullptr);
    EXPECT_EQ(shf_getc(in), -1);
    EXPECT_TRUE(in->flags & SHF_EOF);
    EXPECT_EQ(shf_ungetc('z', in), 'z');
    EXPECT_FALSE(in->flags & SHF_EOF);
    EXPECT_EQ(shf_getc(in), 'z');
    // shf_close closes the descriptor, so TearDown must not do it a second time.
    fds[0] = -1;
    shf_close(in);
}

TEST_F(Shf, WriteErrorsAreSticky)
{
    // A descriptor open for reading only refuses writes with EBADF.
    int rfd = open("/dev/null", O_RDONLY);
    shf *sh = shf_fdopen(rfd, SHF_WRITE, nullptr);
    // The text merely goes into the buffer here; the failure shows when the flush calls write.
    shf_puts("lost", sh);
    errno = 0;
    EXPECT_EQ(shf_flush(sh), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(sh->flags & SHF_ERROR);

    // The descriptor would work now; the stream still reports the first error.
    dup2(fds[1], rfd);
    // Zeroed so that the EBADF checked below can come only from the error stored in the stream,
    // since the descriptor now leads to the pipe and a real write would succeed.
    errno = 0;
    EXPECT_EQ(shf_flush(sh), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(shf_putc('x', sh), -1);
    EXPECT_EQ(shf_write("yy", 2, sh), -1);
    EXPECT_EQ(shf_fprintf(sh, "%s", "z"), -1);
    EXPECT_EQ(drain(fds[0]), "");

    // Re-attaching clears the error.
    shf_reopen(rfd, SHF_WRITE, sh);
    shf_puts("ok", sh);
    EXPECT_EQ(shf_flush(sh), 0);
    EXPECT_EQ(drain(fds[0]), "ok");
    shf_close(sh);
}

TEST_F(Shf, FlushGivesReadAheadBackToTheFile)
{
    std::string path = temp_file_with("line1\nline2\nline3\n");
    shf *sh = shf_open(path.c_str(), O_RDONLY, 0, SHF_HIGHFD | SHF_CLOEXEC);
    ASSERT_NE(sh, nullptr);
    EXPECT_GE(sh->fd, NUFILE);
    EXPECT_EQ(fcntl(sh->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    char line[64];
    ASSERT_NE(shf_getse(line, sizeof line, sh), nullptr);
    EXPECT_STREQ(line, "line1\n");
    // Three lines of 6 bytes make 18. One line has been consumed, so the flush must move the file
    // offset back over the 12 unread bytes, to 6. Another reader of the same descriptor then
    // starts at "line2".
    EXPECT_EQ(lseek(sh->fd, 0, SEEK_CUR), 18) << "the whole file was read ahead";
    EXPECT_EQ(shf_flush(sh), 0);
    EXPECT_EQ(lseek(sh->fd, 0, SEEK_CUR), 6);
    char rest[64] = {};
    EXPECT_EQ(read(sh->fd, rest, sizeof rest), 12);
    EXPECT_STREQ(rest, "line2\nline3\n");
    shf_close(sh);

    // Reading, then writing: the write lands right after what was consumed.
    sh = shf_open(path.c_str(), O_RDWR, 0, 0);
    // After "li" the logical position is 2, although the whole file has been read ahead. "XY" must
    // replace the "ne" at offsets 2 and 3, and the next read continues at offset 4 with '1'.
    EXPECT_EQ(shf_getc(sh), 'l');
    EXPECT_EQ(shf_getc(sh), 'i');
    shf_puts("XY", sh);
    EXPECT_EQ(shf_getc(sh), '1') << "switching to reading empties the write buffer first";
    shf_close(sh);
    sh = shf_open(path.c_str(), O_RDONLY, 0, 0);
    EXPECT_NE(shf_getse(line, sizeof line, sh), nullptr);
    EXPECT_STREQ(line, "liXY1\n");
    shf_close(sh);
    unlink(path.c_str());
}

TEST_F(Shf, UnbufferedReadLeavesTheRestInThePipe)
{
    ASSERT_EQ(write(fds[1], "abc\ndef", 7), 7);
    // A pipe cannot be seeked, so read-ahead could not be given back as it is for a file. The
    // stream has to stop exactly at the newline for the next reader to find "def".
    shf *sh = shf_fdopen(fds[0], SHF_READ | SHF_UNBUF, nullptr);
    char line[16];
    ASSERT_NE(shf_getse(line, sizeof line, sh), nullptr);
    EXPECT_STREQ(line, "abc\n");
    EXPECT_EQ(drain(fds[0]), "def");
}

TEST_F(Shf, GetseLimitsAndEnd)
{
    ASSERT_EQ(write(fds[1], "abcdef\nxy", 9), 9);
    close(fds[1]);
    fds[1] = -1;
    shf *sh = shf_fdopen(fds[0], SHF_READ, nullptr);
    char buf[5];
    // A buffer of 5 takes 4 characters and the NUL, and the result points at that NUL. The rest of
    // the line is left for the next call, which returns "ef" with its newline.
    char *end = shf_getse(buf, sizeof buf, sh);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(end, buf + 4);
    EXPECT_NE(shf_getse(buf, sizeof buf, sh), nullptr);
    EXPECT_STREQ(buf, "ef\n");
    EXPECT_NE(shf_getse(buf, sizeof buf, sh), nullptr);
    EXPECT_STREQ(buf, "xy") << "a last line without newline";
    EXPECT_EQ(shf_getse(buf, sizeof buf, sh), nullptr);
    EXPECT_EQ(shf_getse(buf, 0, sh), nullptr);

    char big[4];
    // At end of input shf_read returns 0, not the -1 that reports an error.
    EXPECT_EQ(shf_read(big, sizeof big, sh), 0);
    fds[0] = -1;
    shf_close(sh);
}

// A signal handler receives nothing but the signal number, so the descriptor reaches it through
// this global, which must be set before the timer is armed.
int signal_pipe = -1;
void write_on_alarm(int)
{
    ssize_t n = write(signal_pipe, "k", 1);
    (void)n;
}

// The alarm handler (installed without restart) feeds the pipe, so a read that retries
// after the interruption finds a byte.
TEST_F(Shf, InterruptedReadsRetryUnlessAskedNotTo)
{
    struct sigaction sa = {};
    sa.sa_handler = write_on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
    signal_pipe = fds[1];
    // The repeat interval stays zero, so each setitimer call delivers one alarm, 20 ms later, and
    // the timer has to be armed again for the second read.
    itimerval tv = {};
    tv.it_value.tv_usec = 20000;

    // Non-blocking left by someone else: the stream clears the flag and waits.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    shf *sh = shf_fdopen(fds[0], SHF_READ, nullptr);
    setitimer(ITIMER_REAL, &tv, nullptr);
    EXPECT_EQ(shf_getc(sh), 'k');
    EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);

    shf_reopen(fds[0], SHF_READ | SHF_INTR, sh);
    setitimer(ITIMER_REAL, &tv, nullptr);
    errno = 0;
    // The handler has put a byte in the pipe here too, but with SHF_INTR the stream reports the
    // interruption instead of going back for it.
    EXPECT_EQ(shf_getc(sh), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(sh->flags & SHF_ERROR);
    // The handler goes before TearDown closes the pipe it writes to.
    signal(SIGALRM, SIG_DFL);
}

TEST_F(Shf, ProgrammingErrorsAreInternalErrors)
{
    char text[] = "abc";
    shf rec;
    shf *rd = shf_sopen(text, 3, SHF_READ, &rec);
    EXPECT_EQ(internal_error_of([&] { shf_write("x", 1, rd); }),
              "internal error: shf_write: flags 0x00000101\n");
    EXPECT_EQ(internal_error_of([&] { shf_sopen(text, 3, 0, nullptr); }),
              "internal error: shf_sopen: flags 0x00000000\n");
    char buf[4];
    // The message contains the buffer's address, which differs between runs, so only its beginning
    // and its end are compared.
    std::string err = internal_error_of([&] { shf_read(buf, 0, rd); });
    EXPECT_EQ(err.rfind("internal error: shf_read: buf ", 0), 0u) << err;
    EXPECT_NE(err.find(" len 0\n"), std::string::npos) << err;
    EXPECT_NE(internal_error_of([&] { shf_snprintf(nullptr, 4, "x"); }).find("shf_snprintf"),
              std::string::npos);

    shf *w = shf_fdopen(fds[1], SHF_WRITE, nullptr);
    // Closes the descriptor but leaves the stream record usable, which is what lets the flush
    // below complain about the missing descriptor.
    shf_fdclose(w);
    fds[1] = -1;
    EXPECT_EQ(internal_error_of([&] { shf_flush(w); }), "internal error: shf_flush: no fd\n");
}

TEST_F(Shf, ModeFromTheDescriptor)
{
    struct {
        int oflags;
        int want;
    } cases[] = { { O_RDONLY, SHF_READ }, { O_WRONLY, SHF_WRITE }, { O_RDWR, SHF_RDWR } };
    for (auto &c : cases) {
        int fd = open("/dev/null", c.oflags);
        // SHF_GETFL has the stream take its direction from the descriptor's own open mode.
        // /dev/null can be opened in all three.
        shf *sh = shf_fdopen(fd, SHF_GETFL, nullptr);
        EXPECT_EQ(sh->flags & SHF_RDWR, c.want) << c.oflags;
        shf_close(sh);
    }
}

// --- formatter ---

std::string fmt(const char *f, ...)
{
    // The stream grows its own buffer from size 0, and shf_sclose ends the text with a NUL and
    // returns it. The function carries no format attribute, so the compiler does not check the
    // unusual conversions the tests pass.
    shf *sh = shf_sopen(nullptr, 0, SHF_WRITE | SHF_GROW, nullptr);
    va_list ap;
    va_start(ap, f);
    shf_vfprintf(sh, f, ap);
    va_end(ap);
    return shf_sclose(sh);
}

// The formatter's own count, as the caller sees it.
int count_of(const char *f, ...)
{
    shf *sh = shf_sopen(nullptr, 0, SHF_WRITE | SHF_GROW, nullptr);
    va_list ap;
    va_start(ap, f);
    int n = shf_vfprintf(sh, f, ap);
    va_end(ap);
    // Called for its clean-up alone; the text is dropped.
    shf_sclose(sh);
    return n;
}

TEST_F(Shf, FormatConversions)
{
    // Several rows differ from the C library's printf and must stay so. A negative precision for
    // %s prints nothing instead of counting as absent. A precision for %d counts the sign, so -7
    // with .3 gives -07 and not -007, and it overrides the width, so %8.3d gives 007 without
    // blanks. %#x writes 0x even before zero. An unknown conversion prints its letter in lower
    // case, and a lone % at the end disappears. %c keeps the low byte: 'A' + 256 prints A.
    struct {
        std::string got, want;
    } cases[] = {
        { fmt("%-*s|", 6, "ab"), "ab    |" },
        { fmt("%*s|", -6, "ab"), "ab    |" },
        { fmt("%6s|", "ab"), "    ab|" },
        { fmt("%.2s|", "abcdef"), "ab|" },
        { fmt("%.*s|", -1, "abc"), "|" },
        { fmt("%06s", "ab"), "0000ab" },
        { fmt("%s", static_cast<char *>(nullptr)), "(null)" },
        { fmt("%#3.3o %#3.3o %#3.3o", 0, 7, 18), "000 007 022" },
        { fmt("%#o %o", 8, 8), "010 10" },
        { fmt("%04X %04x", 255, 255), "00FF 00ff" },
        { fmt("%#x %#X %#06x", 0, 255, 255), "0x0 0XFF 0x00ff" },
        { fmt("%5%|"), "    %|" },
        { fmt("%d %i", INT_MIN, INT_MAX), "-2147483648 2147483647" },
        { fmt("%+d %+d % d % d", 5, -5, 5, -5), "+5 -5  5 -5" },
        { fmt("%05d|%-5d|%5d", -42, -42, -42), "-0042|-42  |  -42" },
        { fmt("%.3d %.3d %8.3d", 7, -7, 7), "007 -07 007" },
        { fmt("%.1d", 1234), "1234" },
        { fmt("%u %x", -1, -1), "4294967295 ffffffff" },
        { fmt("%hd %hu %hx", 65535, 65537, 0x12345), "-1 1 2345" },
        { fmt("%c%c|%3c", 'A' + 256, 'b', 'c'), "Ab|  c" },
        { fmt("%q%Q%!"), "qq!" },
        { fmt("ab%"), "ab" },
        { fmt("%#s %s", "it's", "it's"), "'it'\\''s' it's" },
    };
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// z and l name 64-bit arguments: read as int they would be cut (and the next argument
// taken from the wrong place).
TEST_F(Shf, SizeAndLongTakeTheirFullWidth)
{
    // Every value is chosen to change if cut to 32 bits: 1 << 40 would become 0, and 1 << 63 needs
    // its full 22 octal digits. The last row is about the prefix instead: a zero with # gets no
    // second 0.
    struct {
        std::string got, want;
    } cases[] = {
        { fmt("%zu %d", SIZE_MAX, 7), "18446744073709551615 7" },
        { fmt("%zX", size_t(0x123456789ABull)), "123456789AB" },
        { fmt("%zd %zd", ssize_t(-5), ssize_t(1) << 40), "-5 1099511627776" },
        { fmt("%lu %ld", ULONG_MAX, LONG_MIN), "18446744073709551615 -9223372036854775808" },
        { fmt("%lo %lx", 1ul << 63, 1ul << 63), "1000000000000000000000 8000000000000000" },
        { fmt("%#lo", 0ul), "0" },
    };
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want);

    // The message for a pointer that is not an area's.
    mem_area other;
    area_init(&other);
    void *p = area_alloc(16, &other);
    // The block belongs to one area and is released to another, which must be refused. It
    // therefore still belongs to the first area and goes with it at the end.
    std::string err = internal_error_of([&] { area_free(p, &e->area); });
    char want[64];
    // The expected text is built with the C library's snprintf, so the shell's own %zX is not
    // checked against itself.
    snprintf(want, sizeof want, "internal error: rogue pointer %zX\n", reinterpret_cast<size_t>(p));
    EXPECT_EQ(err, want);
    area_free_all(&other);
}

TEST_F(Shf, FormatCountsColumnsInUtf8Mode)
{
    // Width and precision count screen columns in this mode. Each of the two characters takes 3
    // bytes and 2 columns, so a precision of 3 has room for one, and a width of 6 adds 2 blanks to
    // the 4 columns of both.
    save_restore<std::uint8_t> u(opts[FUTF8_MODE], 1);
    const char *hira = "\xe3\x81\x82\xe3\x81\x84";  // two double-width characters
    EXPECT_EQ(fmt("%.*s|", 2, hira), "\xe3\x81\x82|");
    EXPECT_EQ(fmt("%.3s|", hira), "\xe3\x81\x82|") << "the second would pass the limit";
    EXPECT_EQ(fmt("%-6s|", hira), std::string(hira) + "  |");
    EXPECT_EQ(fmt("%.1s|", "e\xcc\x81x"), "e\xcc\x81|") << "a combining mark stays with its base";
    EXPECT_EQ(fmt("%3s|", "\xc3\xa9"), "  \xc3\xa9|");
    // The same two bytes now count as two columns, so a width of 3 adds one blank where it added
    // two before.
    save_restore<std::uint8_t> off(opts[FUTF8_MODE], 0);
    EXPECT_EQ(fmt("%3s|", "\xc3\xa9"), " \xc3\xa9|") << "bytes outside utf8-mode";
}

TEST_F(Shf, CountsAndErrors)
{
    // The number is padded to 5 columns, and the bar and "abc" add 4, which makes 9.
    EXPECT_EQ(count_of("%5d|%s", 42, "abc"), 9);
    EXPECT_EQ(count_of("%#s", "a b"), 0) << "quoted text is not counted";
    EXPECT_EQ(fmt("%#s", "a b"), "'a b'");
    EXPECT_EQ(fmt(nullptr), "");

    std::string big(300, 'x');
    char *s = shf_smprintf("%s-%d", big.c_str(), 5);
    EXPECT_EQ(std::string(s), big + "-5");
}

TEST_F(Shf, ErrorTexts)
{
    // Zero and numbers without a text, negative or too large, must still give a readable message,
    // and zero has a wording of its own.
    struct {
        int num;
        const char *want;
    } cases[] = {
        { 0, "Undefined error: 0" },       { ENOENT, "No such file or directory" },
        { EACCES, "Permission denied" },   { -1, "Unknown error: -1" },
        { 99999, "Unknown error: 99999" },
    };
    for (auto &c : cases)
        EXPECT_STREQ(error_text(c.num), c.want) << c.num;
}

}  // namespace
