// read: a line up to a delimiter, a count of bytes or everything up to end of file, split into
// variables or array elements by IFS.
#include "sh.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace
{

enum read_mode : std::uint8_t { RM_LINE, RM_EXACT, RM_ATMOST, RM_WHOLE };
enum read_result : int { RR_OK = 0, RR_EOF = 1, RR_ERROR = 2, RR_TIMEOUT = 3 };

struct read_opts {
    int fd = 0;
    read_mode mode = RM_LINE;
    int count = 128;
    char delim = '\n';
    bool raw = false;
    bool array = false;
    bool codes = false;
    bool timed = false;
    bool save = false;  // -s: the input becomes a history entry
    struct timeval deadline = { 0, 0 };
};

// Seconds with an optional fraction; false when anything else is there.
bool parse_seconds(const char *text, struct timeval *tv)
{
    const char *p = text;
    long sec = 0, usec = 0;
    if (!ctype(*p, CC_DIGIT) && !(*p == '.' && ctype(p[1], CC_DIGIT)))
        return false;
    for (; ctype(*p, CC_DIGIT); p++) {
        if (sec > 100000000)
            return false;
        sec = sec * 10 + (*p - '0');
    }
    if (*p == '.') {
        long scale = 100000;
        for (p++; ctype(*p, CC_DIGIT); p++, scale /= 10)
            usec += (*p - '0') * scale;
    }
    if (*p)
        return false;
    tv->tv_sec = sec;
    tv->tv_usec = usec;
    return true;
}

// Waits for input before a read; RR_OK when the descriptor is readable.
int wait_input(const read_opts &ro)
{
    if (!ro.timed)
        return RR_OK;
    for (;;) {
        struct timeval now, left;
        gettimeofday(&now, nullptr);
        timersub(&ro.deadline, &now, &left);
        if (left.tv_sec < 0)
            return RR_TIMEOUT;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ro.fd, &fds);
        int r = select(ro.fd + 1, &fds, nullptr, nullptr, &left);
        if (r > 0)
            return RR_OK;
        if (r == 0)
            return RR_TIMEOUT;
        if (errno != EINTR || intr_pending || fatal_pending) {
            builtin_error("%s: %s", "select", error_text(errno));
            return RR_ERROR;
        }
    }
}

// The coprocess's output reaches its end only when the shell closes its own copy of the
// pipe's write side, which it does once it has seen the coprocess end: so a read that would
// block waits for input and for a child's end together. RR_OK means try the read again.
int wait_coprocess(const read_opts &ro)
{
    for (;;) {
        struct timespec left, *limit = nullptr;
        if (ro.timed) {
            struct timeval now, tv;
            gettimeofday(&now, nullptr);
            timersub(&ro.deadline, &now, &tv);
            if (tv.tv_sec < 0)
                return RR_TIMEOUT;
            left = { tv.tv_sec, tv.tv_usec * 1000 };
            limit = &left;
        }
        int r = wait_input_or_child(ro.fd, limit);
        if (r == 2)
            return RR_TIMEOUT;
        if (r >= 0)
            return RR_OK;
        if (errno != EINTR || intr_pending || fatal_pending) {
            builtin_error("%s", error_text(errno));
            return RR_ERROR;
        }
    }
}

// One read call, with the time limit and interrupted calls retried.
ssize_t read_some(const read_opts &ro, char *buf, size_t size, int *result)
{
    bool coprocess = ro.fd == coproc.read;
    for (;;) {
        if (coprocess && !coproc.nonblocking)
            *result = wait_coprocess(ro);
        else
            *result = coprocess ? RR_OK : wait_input(ro);
        if (*result != RR_OK)
            return -1;
        ssize_t n = read(ro.fd, buf, size);
        if (n >= 0)
            return n;
        if (coprocess && errno == EAGAIN) {
            if ((*result = wait_coprocess(ro)) != RR_OK)
                return -1;
            continue;
        }
        if (errno == EINTR && !intr_pending && !fatal_pending) {
            // The end of a child may be what the read waits for.
            reap_children();
            continue;
        }
        builtin_error("%s", error_text(errno));
        *result = RR_ERROR;
        return -1;
    }
}

// Line mode. A seekable regular file is read in blocks and the offset put back after the
// delimiter, so no input beyond it is consumed; anything else is read byte by byte.
int read_line(const read_opts &ro, out_buf *out)
{
    struct stat st;
    bool seekable = !fd_is_body_pipe(ro.fd) && fstat(ro.fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    lseek(ro.fd, 0, SEEK_CUR) >= 0;
    char block[512];
    bool escaped = false;
    for (;;) {
        int result;
        ssize_t n = read_some(ro, block, seekable ? sizeof block : 1, &result);
        if (n < 0)
            return result;
        if (n == 0)
            return RR_EOF;
        for (ssize_t i = 0; i < n; i++) {
            char c = block[i];
            if (c == '\0' && ro.delim != '\0' && !ro.codes)
                continue;
            if (c == ro.delim) {
                if (escaped) {
                    out->wp--;
                    escaped = false;
                    if (opts[FINTERACTIVE] && isatty(ro.fd)) {
                        tentry *ps2 = lookup("PS2", false);
                        if (ps2 && (ps2->flags & VF_ISSET)) {
                            shf_puts(value_text(ps2), shl_errout);
                            shf_flush(shl_errout);
                        }
                    }
                    continue;
                }
                if (seekable && i + 1 < n)
                    lseek(ro.fd, static_cast<off_t>(i + 1 - n), SEEK_CUR);
                return RR_OK;
            }
            escaped = !ro.raw && c == '\\' && !escaped;
            out->put(c);
        }
    }
}

int read_counted(const read_opts &ro, out_buf *out)
{
    int result = RR_OK;
    if (ro.mode == RM_ATMOST) {
        // "At most" allows a short read, so a huge count does not become a huge buffer.
        size_t size = ro.count < (1 << 20) ? static_cast<size_t>(ro.count) : size_t{ 1 } << 20;
        if (size == 0)
            return RR_OK;
        out->wp = xs_check(&out->xs, out->wp, size);
        ssize_t n = read_some(ro, out->wp, size, &result);
        if (n > 0)
            out->wp += n;
        if (n < 0)
            return result;
        return n == 0 ? RR_EOF : RR_OK;
    }
    char block[1024];
    for (;;) {
        size_t want = sizeof block;
        if (ro.mode == RM_EXACT) {
            size_t left = static_cast<size_t>(ro.count) - out->len();
            if (left == 0)
                return RR_OK;
            want = left < want ? left : want;
        }
        ssize_t n = read_some(ro, block, want, &result);
        if (n < 0) {
            if (ro.mode == RM_WHOLE && result == RR_TIMEOUT && out->len())
                return RR_OK;
            return result;
        }
        if (n == 0)
            return !out->len() ? RR_EOF : (ro.mode == RM_WHOLE ? RR_OK : RR_EOF);
        out->put(block, static_cast<size_t>(n));
    }
}

// Counted reads from a terminal see each byte as it is typed: no line editing, but echo and
// the signal keys stay. The old modes come back however the builtin ends.
class terminal_chars
{
public:
    explicit terminal_chars(int fd) : fd_(fd)
    {
        if (!isatty(fd) || tcgetattr(fd, &saved_) < 0)
            return;
        struct termios t = saved_;
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_lflag |= ECHO | ISIG;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        active_ = tcsetattr(fd, TCSADRAIN, &t) == 0;
    }
    ~terminal_chars()
    {
        if (active_)
            tcsetattr(fd_, TCSADRAIN, &saved_);
    }
    terminal_chars(const terminal_chars &) = delete;
    terminal_chars &operator=(const terminal_chars &) = delete;

private:
    int fd_;
    bool active_ = false;
    struct termios saved_ {
    };
};

bool ifs_char(char c)
{
    return ctype(c, CC_IFS);
}
bool ifs_white(char c)
{
    return ctype(c, CC_IFS) && ctype(c, CC_SH_IFSWS);
}

// Splits the n bytes at in into at most `want` fields (0: as many as there are); the last
// field of a limited split takes the rest of the input with its delimiters. The fields are
// copied into one block of the frame's area; the list ends with a null pointer.
const char **split_fields(const char *in, size_t n, bool raw, size_t want, size_t *count)
{
    // No field is longer than the input and each takes one NUL: 2n + 2 bytes hold them all.
    char *dp = static_cast<char *>(area_alloc(2 * n + 2, &e->area));
    const char **fields =
        static_cast<const char **>(area_alloc_array(nullptr, n + 2, sizeof(char *), &e->area));
    size_t nf = 0;
    size_t i = 0;
    while (i < n && ifs_white(in[i]))
        i++;
    while (i < n) {
        bool last = want && nf + 1 == want;
        char *f = dp;
        size_t len = 0;
        size_t keep = 0;  // length of the field without trailing unprotected IFS white space
        while (i < n) {
            char c = in[i];
            if (!raw && c == '\\' && i + 1 < n) {
                f[len++] = in[i + 1];
                i += 2;
                keep = len;
                continue;
            }
            if (!raw && c == '\\') {
                i++;
                continue;
            }
            if (ifs_char(c) && !last)
                break;
            f[len++] = c;
            i++;
            if (!ifs_white(c))
                keep = len;
        }
        if (last)
            len = keep;
        f[len] = '\0';
        dp = f + len + 1;
        fields[nf++] = f;
        if (i >= n)
            break;
        // The delimiter: white space, or one other IFS character with white space around it.
        while (i < n && ifs_white(in[i]))
            i++;
        // A backslash in IFS still escapes the character after it.
        if (i < n && ifs_char(in[i]) && !ifs_white(in[i]) && (raw || in[i] != '\\')) {
            i++;
            while (i < n && ifs_white(in[i]))
                i++;
        }
    }
    fields[nf] = nullptr;
    *count = nf;
    return fields;
}

// A name given to read is data: a subscript in it is evaluated, never expanded.
bool assign_one(const char *name, const char *value)
{
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    tentry *vp = global(name);
    if (vp->flags & VF_RDONLY) {
        builtin_error("%s: %s", name, "read-only");
        return false;
    }
    if (!set_str(vp, value, SS_RETURN_ERROR))
        return false;
    if (opts[FALLEXPORT]) {
        vp->flags |= VF_EXPORT;
        env_touch(vp);
    }
    return true;
}

bool assign_array(const char *name, const char **items)
{
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    tentry *vp = global(name);
    if (vp->flags & VF_RDONLY) {
        builtin_error("%s: %s", name, "read-only");
        return false;
    }
    set_array(name, true, items);
    if (opts[FALLEXPORT]) {
        global(name)->flags |= VF_EXPORT;
        env_touch(global(name));
    }
    return true;
}

// One decimal character code per character of the n bytes at in, as a null-ended list.
const char **char_codes(const char *in, size_t n)
{
    const char **out =
        static_cast<const char **>(area_alloc_array(nullptr, n + 1, sizeof(char *), &e->area));
    size_t k = 0;
    const char *p = in, *end = in + n;
    while (p < end) {
        std::uint32_t code;
        int len = 1;
        if (*p == '\0') {
            code = 0;
        } else {
            len = char_decode(&code, p);
            if (len <= 0 || p + len > end) {
                code = static_cast<unsigned char>(*p);
                len = 1;
            }
        }
        char digits[16];
        shf_snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(code));
        out[k++] = area_strdup(digits, &e->area);
        p += len;
    }
    out[k] = nullptr;
    return out;
}

}  // namespace

int c_read(const char **wp)
{
    read_opts ro;
    for (int c; (c = getopt_next(wp, &builtin_opt, "Aad:N:n:prst:u,")) != -1;) {
        switch (c) {
            case 'a':
                ro.codes = true;
                [[fallthrough]];
            case 'A':
                ro.array = true;
                break;
            case 'd':
                ro.delim = builtin_opt.optarg[0];
                break;
            case 'N':
            case 'n': {
                int n;
                if (!read_int_arg(builtin_opt.optarg, &n))
                    return 2;
                if (n == -1) {
                    ro.mode = c == 'N' ? RM_WHOLE : RM_ATMOST;
                    ro.count = 1024;
                } else if (n < 0) {
                    builtin_error("%s: %s", "bad number", builtin_opt.optarg);
                    return 2;
                } else {
                    ro.mode = c == 'N' ? RM_EXACT : RM_ATMOST;
                    ro.count = n;
                }
                break;
            }
            case 'p': {
                const char *msg = nullptr;
                int fd = coproc_fd(R_OK, &msg);
                if (fd < 0) {
                    builtin_error("%s: %s", "-p", msg ? msg : error_text(errno));
                    return 2;
                }
                ro.fd = fd;
                break;
            }
            case 'r':
                ro.raw = true;
                break;
            case 's':
                ro.save = true;
                break;
            case 't': {
                struct timeval limit, now;
                if (!parse_seconds(builtin_opt.optarg, &limit)) {
                    builtin_error("%s: %s '%s'", "syntax error", "bad number", builtin_opt.optarg);
                    return 2;
                }
                gettimeofday(&now, nullptr);
                timeradd(&now, &limit, &ro.deadline);
                ro.timed = true;
                break;
            }
            case 'u': {
                const char *digits = builtin_opt.optarg;
                if (!*digits) {
                    ro.fd = 0;
                    break;
                }
                const char *msg = nullptr;
                int fd = check_fd(digits, R_OK, &msg);
                if (fd < 0) {
                    warn(0x2FC02, "-u", digits, msg ? msg : error_text(errno));
                    return 2;
                }
                ro.fd = fd;
                break;
            }
            default:
                return 2;
        }
    }
    const char **names = wp + builtin_opt.optind;
    static const char *const reply[] = { "REPLY", nullptr };
    if (!names[0])
        names = const_cast<const char **>(reply);
    if (ro.array && names[1]) {
        builtin_error("too many arguments");
        return 2;
    }
    const char *first_name = names[0];
    if (const char *q = strchr(first_name, '?')) {
        if (isatty(ro.fd)) {
            shf_puts(q + 1, shl_errout);
            shf_flush(shl_errout);
        }
        first_name = area_strndup(first_name, static_cast<size_t>(q - first_name), &e->area);
    }
    out_buf input;
    input.wp = xs_init(&input.xs, 64, &e->area);
    int result;
    if (ro.mode == RM_LINE) {
        result = read_line(ro, &input);
    } else {
        terminal_chars tc(ro.fd);
        result = read_counted(ro, &input);
    }
    *input.wp = '\0';  // the slack always has room
    size_t in_len = input.len();
    char *in = input.xs.beg;
    if (result != RR_OK && ro.fd == coproc.read)
        coproc_read_close(ro.fd);
    if (result == RR_ERROR)
        return 2;
    if (ro.save)
        hist_save(hist_number(), in, HS_STORE, true);

    bool raw = ro.raw;
    // A value cannot hold NUL bytes; dropping them keeps what follows.
    if (!ro.codes && memchr(in, '\0', in_len)) {
        in_len = static_cast<size_t>(std::remove(in, in + in_len, '\0') - in);
        in[in_len] = '\0';
    }
    size_t nfields;
    if (ro.array) {
        const char **items =
            ro.codes ? char_codes(in, in_len) : split_fields(in, in_len, raw, 0, &nfields);
        if (!assign_array(first_name, items))
            return 2;
    } else {
        size_t nnames = 0;
        while (names[nnames])
            nnames++;
        const char **fields = split_fields(in, in_len, raw, nnames, &nfields);
        for (size_t k = 0; k < nnames; k++) {
            const char *name = k == 0 ? first_name : names[k];
            if (!assign_one(name, k < nfields ? fields[k] : null_string))
                return 2;
        }
    }
    switch (result) {
        case RR_EOF:
            return 1;
        case RR_TIMEOUT:
            return 142;
        default:
            return 0;
    }
}
