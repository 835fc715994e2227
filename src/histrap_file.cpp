// The history file shared by all interactive shells of a user. Every shell appends under an
// exclusive lock and first takes in what the others appended since it last looked, so the
// numbers in the file run on across shells. The lock is held only while loading or appending.
// Any trouble with the file just stops this shell using it; a damaged file is read as far as
// its records are whole.
//
// Nothing a shell does may cost another shell's records. A shell that finds the file shrunk or
// its first or last known bytes changed knows that another shell rewrote it, and reads it
// again before it appends, so no number is used twice. An append that fails half way is cut
// back to the last whole record while the lock is still held. A file that is not a history
// file is moved aside, never removed.
#include "sh.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int hist_fd = -1;
input_source *hist_source;

static char *hist_name;
static std::int64_t hist_known_size;
static bool hist_ready;

// What this shell last saw of the file besides its size: the header of the first record and
// the bytes just before the end. A rewrite by another shell changes one of them (or shrinks the
// file) even when the file has grown past the known size again since.
static constexpr size_t HEAD_SEEN = 5, TAIL_SEEN = 64;
static unsigned char seen_head[HEAD_SEEN], seen_tail[TAIL_SEEN];
static size_t seen_head_len, seen_tail_len;

static constexpr unsigned char HIST_MAGIC[2] = { 0xAB, 0xCD };
static constexpr unsigned char HIST_MARK = 0xFF;

// No process id is larger on any system the shell runs on; a longer number after the file's
// name is the user's own file, never a rewrite's left-over.
static constexpr long PID_LIMIT = 4194304;

static bool hist_lock(short type)
{
    struct flock fl {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    while (fcntl(hist_fd, F_SETLKW, &fl) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

void hist_close()
{
    if (hist_fd >= 0) {
        hist_lock(F_UNLCK);
        close(hist_fd);
    }
    hist_fd = -1;
}

namespace
{

// The lock for one load or append. Running out of memory while records are taken in unwinds
// through here, and a lock left behind would stop every other shell at its next command.
struct file_lock {
    bool held = false;
    bool take()
    {
        held = hist_lock(F_WRLCK);
        return held;
    }
    void release()
    {
        if (held && hist_fd >= 0)
            hist_lock(F_UNLCK);
        held = false;
    }
    ~file_lock() { release(); }
};

struct file_map {
    void *addr = MAP_FAILED;
    size_t len = 0;
    const unsigned char *map(std::int64_t size)
    {
        len = static_cast<size_t>(size);
        addr = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, hist_fd, 0);
        return addr == MAP_FAILED ? nullptr : static_cast<const unsigned char *>(addr);
    }
    void unmap()
    {
        if (addr != MAP_FAILED)
            munmap(addr, len);
        addr = MAP_FAILED;
    }
    ~file_map() { unmap(); }
};

struct dir_closer {
    DIR *d;
    ~dir_closer() { closedir(d); }
};

}  // namespace

static bool file_size(std::int64_t *size)
{
    struct stat st;
    if (fstat(hist_fd, &st) < 0)
        return false;
    *size = st.st_size;
    return true;
}

static bool same_file_as_name()
{
    struct stat by_fd, by_name;
    return fstat(hist_fd, &by_fd) == 0 && stat(hist_name, &by_name) == 0 &&
           by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

static size_t read_at(unsigned char *buf, size_t len, std::int64_t off)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(hist_fd, buf + done, len - done, static_cast<off_t>(off) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Notes the file as this shell now knows it, after reading or appending under the lock.
static bool remember_file()
{
    std::int64_t size;
    if (!file_size(&size))
        return false;
    hist_known_size = size;
    size_t head = size > 2 ? static_cast<size_t>(size - 2) : 0;
    seen_head_len = read_at(seen_head, head < HEAD_SEEN ? head : HEAD_SEEN, 2);
    size_t tail = size < std::int64_t(TAIL_SEEN) ? static_cast<size_t>(size) : TAIL_SEEN;
    seen_tail_len = read_at(seen_tail, tail, size - static_cast<std::int64_t>(tail));
    return true;
}

// Whether the file is something else than what this shell last saw plus appended records.
static bool rewritten_since(std::int64_t size)
{
    if (size < hist_known_size)
        return true;
    unsigned char buf[TAIL_SEEN];
    if (read_at(buf, seen_head_len, 2) != seen_head_len || memcmp(buf, seen_head, seen_head_len))
        return true;
    std::int64_t from = hist_known_size - static_cast<std::int64_t>(seen_tail_len);
    return read_at(buf, seen_tail_len, from) != seen_tail_len ||
           memcmp(buf, seen_tail, seen_tail_len) != 0;
}

static std::uint32_t record_number(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The numbers of the first and the last whole record; false when there is none.
static bool record_span(const unsigned char *bytes, std::int64_t length, std::uint32_t *first,
                        std::uint32_t *last)
{
    const unsigned char *p = bytes, *end = bytes + length;
    bool any = false;
    while (p < end) {
        p = static_cast<const unsigned char *>(memchr(p, HIST_MARK, static_cast<size_t>(end - p)));
        if (!p || end - p < 6)
            break;
        const auto *nul = static_cast<const unsigned char *>(
            memchr(p + 5, '\0', static_cast<size_t>(end - p - 5)));
        if (!nul)
            break;
        *last = record_number(p + 1);
        if (!any)
            *first = *last;
        any = true;
        p = nul + 1;
    }
    return any;
}

int hist_load_records(input_source *s, const unsigned char *bytes, size_t length)
{
    const unsigned char *p = bytes, *end = bytes + length;
    int count = 0;
    while (p < end) {
        p = static_cast<const unsigned char *>(memchr(p, HIST_MARK, static_cast<size_t>(end - p)));
        if (!p || end - p < 6)
            break;
        const unsigned char *text = p + 5;
        const auto *nul =
            static_cast<const unsigned char *>(memchr(text, '\0', static_cast<size_t>(end - text)));
        if (!nul)
            break;
        std::uint32_t n = record_number(p + 1);
        p = nul + 1;
        count++;
        // A number no counter can go past is damage, not a command.
        if (n >= INT_MAX)
            continue;
        int num = static_cast<int>(n);
        const char *t = reinterpret_cast<const char *>(text);
        if (hist_count == 0 || num > s->line_no) {
            // A number beyond the next one is a record this shell never saw the one before of
            // (one that was never written whole): the list goes on from it, so that this shell
            // does not hand out numbers already in the file.
            s->line_no = num - 1;
            hist_save(&s->line_no, t, HS_LOAD, false);
        } else if (num > s->line_no - hist_count) {
            // Another shell replaced an entry (fc does that): follow it.
            hist_replace(hist_count - 1 - (s->line_no - num), t);
        }
    }
    return count;
}

static bool write_all(int fd, const char *buf, size_t len)
{
    while (len) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR) {
            if (fatal_pending)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

static void put_record(std::string *out, int number, const char *text)
{
    auto n = static_cast<std::uint32_t>(number);
    char head[5] = { static_cast<char>(HIST_MARK), static_cast<char>(n >> 24),
                     static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n) };
    out->append(head, 5);
    out->append(text, strlen(text) + 1);
}

// Writes the list over the file from its start and cuts the file to size. The file is
// overwritten in place rather than renamed over, since the other shells keep their descriptors
// on it; they tell the new content by its changed first record. Built in memory: a temporary
// file beside the history would outlive a shell killed while it writes.
static bool hist_rewrite()
{
    std::string out(reinterpret_cast<const char *>(HIST_MAGIC), 2);
    int newest = *hist_number();
    for (int i = 0; i < hist_count; i++)
        put_record(&out, newest - (hist_count - 1 - i), hist_entry(i));
    int fl = fcntl(hist_fd, F_GETFL);
    // Writes at an offset need the append mode off: with it they all land at the end.
    if (fl < 0 || fcntl(hist_fd, F_SETFL, fl & ~O_APPEND) < 0)
        return false;
    bool ok = true;
    // A signal does not stop the copy: a half-written file is worse than a late exit.
    for (size_t done = 0; done < out.size();) {
        ssize_t w = pwrite(hist_fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (ok && ftruncate(hist_fd, static_cast<off_t>(out.size())) < 0)
        ok = false;
    if (fcntl(hist_fd, F_SETFL, fl) < 0)
        ok = false;
    return ok;
}

// Removes what a shell killed while rewriting the file left beside it under the name
// "NAME.PID". Only a regular file of this user that begins like a history file, under the
// number of a process that no longer runs (or of this one, which is not rewriting), counts.
// Called with the file locked, so no rewrite is under way.
static void remove_stale_copies()
{
    const char *slash = strrchr(hist_name, '/');
    std::string dir = !slash ? std::string(".")
                      : slash == hist_name
                          ? std::string("/")
                          : std::string(hist_name, static_cast<size_t>(slash - hist_name));
    const char *base = slash ? slash + 1 : hist_name;
    size_t blen = strlen(base);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    dir_closer closer{ d };
    while (dirent *de = readdir(d)) {
        const char *nm = de->d_name;
        if (strncmp(nm, base, blen) != 0 || nm[blen] != '.')
            continue;
        const char *digits = nm + blen + 1;
        long pid = 0;
        const char *q = digits;
        for (; *q >= '0' && *q <= '9' && pid <= PID_LIMIT; q++)
            pid = pid * 10 + (*q - '0');
        if (*q || q == digits || *digits == '0' || pid > PID_LIMIT)
            continue;
        if (pid != procpid && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
            continue;
        std::string path = dir;
        path += '/';
        path += nm;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        unsigned char magic[2];
        bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == eff_uid &&
                    read(fd, magic, 2) == 2 && magic[0] == HIST_MAGIC[0] &&
                    magic[1] == HIST_MAGIC[1];
        close(fd);
        if (ours)
            unlink(path.c_str());
    }
}

// Moves a file that is not a history file out of the way as "NAME.bad" (or "NAME.bad.2" and on:
// an earlier one is never overwritten), with a warning. False when it stays where it is.
static bool move_aside()
{
    std::string bad;
    for (int k = 1; k <= 100; k++) {
        bad = hist_name;
        bad += ".bad";
        if (k > 1) {
            bad += '.';
            bad += std::to_string(k);
        }
        bool moved = link(hist_name, bad.c_str()) == 0;
        if (moved) {
            unlink(hist_name);
        } else if (errno == EEXIST) {
            continue;
        } else {
            // A file system without hard links: rename, once nothing is in the way.
            struct stat st;
            if (lstat(bad.c_str(), &st) == 0)
                continue;
            moved = errno == ENOENT && rename(hist_name, bad.c_str()) == 0;
        }
        if (!moved)
            break;
        warn(RPT_PREFIX | RPT_NO_ERRNO, "%s: %s; moved to %s", hist_name, "not a history file",
             bad.c_str());
        return true;
    }
    builtin_error("can't %s %s: %s", "move aside HISTFILE", hist_name, error_text(errno));
    return false;
}

// Opens and loads name; a file that is not a history file is moved aside and a new one begun.
static void hist_open(const char *name)
{
    if (!name || !*name)
        return;
    if (!hist_name || strcmp(hist_name, name) != 0) {
        char *copy = area_strdup(name, &perm_area);
        if (hist_name)
            area_free(hist_name, &perm_area);
        hist_name = copy;
    }
    int vanished = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd = open(hist_name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (fd < NUFILE) {
            int nfd = fcntl(fd, F_DUPFD_CLOEXEC, NUFILE);
            close(fd);
            if (nfd < 0)
                return;
            fd = nfd;
        }
        hist_fd = fd;
        file_lock lock;
        std::int64_t size;
        if (!lock.take() || !file_size(&size)) {
            hist_close();
            return;
        }
        if (!same_file_as_name()) {
            // Moved aside (as bad, by another shell) between our open and our lock: a file
            // that is no longer under its name would swallow what we append.
            hist_close();
            if (vanished++ < 3)
                attempt--;
            continue;
        }
        remove_stale_copies();
        bool bad = false;
        if (size == 0) {
            if (!write_all(hist_fd, reinterpret_cast<const char *>(HIST_MAGIC), 2)) {
                ftruncate(hist_fd, 0);
                hist_close();
                return;
            }
        } else if (size < 2) {
            // Exactly the magic is a new file another shell has just made, not damage.
            bad = true;
        } else if (size <= HIST_FILE_LOAD_MAX) {
            // (A larger file is not loaded but still good to append to.)
            file_map m;
            const unsigned char *bytes = m.map(size);
            if (!bytes) {
                hist_close();
                return;
            }
            if (bytes[0] != HIST_MAGIC[0] || bytes[1] != HIST_MAGIC[1]) {
                bad = true;
            } else {
                int n = hist_load_records(hist_source, bytes + 2, static_cast<size_t>(size - 2));
                m.unmap();
                // A rewrite that fails leaves a file that still reads as before.
                if (n > histsize && hist_count)
                    hist_rewrite();
            }
        }
        if (!bad) {
            if (!remember_file())
                hist_close();
            return;
        }
        bool moved = move_aside();
        hist_close();
        if (!moved)
            return;
    }
}

void hist_init(input_source *s)
{
    hist_save(hist_number(), nullptr, HS_DISCARD, false);
    if (!opts[FINTERACTIVE])
        return;
    hist_ready = true;
    hist_source = s;
    tentry *vp = lookup("HISTFILE", false);
    hist_open(vp ? value_text(vp) : nullptr);
}

void hist_set_file(const char *name)
{
    if (!hist_ready)
        return;
    if (name && hist_name && strcmp(name, hist_name) == 0)
        return;
    if (hist_fd >= 0 || hist_name) {
        hist_close();
        if (hist_name)
            area_free(hist_name, &perm_area);
        hist_name = nullptr;
        hist_known_size = 0;
        seen_head_len = seen_tail_len = 0;
        hist_save(hist_number(), nullptr, HS_DISCARD, false);
        hist_clear();
        *hist_number() = 0;
    }
    if (name && *name)
        hist_open(name);
}

// Takes in what other shells did to the file since this shell last looked; *number is one past
// the list's newest. False when the file can no longer be used.
static bool take_in_news(int *number, std::int64_t *size)
{
    if (*size > HIST_FILE_LOAD_MAX)
        return true;
    bool whole = rewritten_since(*size);
    if (!whole && *size == hist_known_size)
        return true;
    if (*size == 0) {
        // Emptied under us: begin it again.
        if (!write_all(hist_fd, reinterpret_cast<const char *>(HIST_MAGIC), 2))
            return false;
        *size = 2;
        return true;
    }
    if (*size < 2)
        return false;
    file_map m;
    const unsigned char *bytes = m.map(*size);
    if (!bytes)
        return false;
    std::int64_t from = hist_known_size;
    if (whole) {
        if (bytes[0] != HIST_MAGIC[0] || bytes[1] != HIST_MAGIC[1])
            return false;
        // A rewrite by another shell keeps the newest records, and they include all of this
        // shell's. A file whose records all come after this list leaves the list out of step
        // with the numbers; one that ends before this list's newest was begun anew (emptied
        // or replaced), and this shell begins with it.
        std::uint32_t first, last;
        if (hist_count && record_span(bytes + 2, *size - 2, &first, &last)) {
            auto newest = static_cast<std::uint32_t>(*number - 1);
            if (last < newest) {
                hist_clear();
                *number = 1;
            } else if (first > newest + 1) {
                hist_clear();
            }
        }
        from = 2;
    } else if (bytes[from] != HIST_MARK) {
        return true;
    }
    (*number)--;
    int n = hist_load_records(hist_source, bytes + from, static_cast<size_t>(*size - from));
    (*number)++;
    return whole || n > 0;
}

void hist_write(int *number, const char *text)
{
    if (hist_fd < 0)
        return;
    file_lock lock;
    std::int64_t size;
    if (!lock.take() || !file_size(&size) || !take_in_news(number, &size)) {
        hist_close();
        return;
    }
    if (text) {
        // One write per record, and a record that does not get in whole (a full disk) is cut
        // off again: the next record appended would otherwise be read as part of its text.
        std::string rec;
        put_record(&rec, *number, text);
        if (!write_all(hist_fd, rec.data(), rec.size())) {
            if (ftruncate(hist_fd, static_cast<off_t>(size)) < 0) {
                // Nothing more can be done for the file; others read past the damage.
            }
            hist_close();
            return;
        }
    }
    if (!remember_file()) {
        hist_close();
        return;
    }
    lock.release();
}

bool hist_foreign_check()
{
    if (hist_fd < 0 || !hist_source)
        return false;
    int *number = &hist_source->line_no;
    int before = *number;
    (*number)++;
    hist_write(number, nullptr);
    (*number)--;
    return *number != before;
}
