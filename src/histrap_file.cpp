// The history file shared by all interactive shells of a user. Every shell appends under an
// exclusive lock and first takes in what the others appended since it last looked, so the
// numbers in the file run on across shells. The lock is held only while loading or appending.
// Any trouble with the file just stops this shell using it; a damaged file is read as far as
// its records are whole.
#include "sh.h"

#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int hist_fd = -1;
input_source *hist_source;

static char *hist_name;
static std::int64_t hist_known_size;
static bool hist_ready;

static constexpr unsigned char HIST_MAGIC[2] = { 0xAB, 0xCD };
static constexpr unsigned char HIST_MARK = 0xFF;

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
        std::uint32_t n = (std::uint32_t(p[1]) << 24) | (std::uint32_t(p[2]) << 16) |
                          (std::uint32_t(p[3]) << 8) | std::uint32_t(p[4]);
        p = nul + 1;
        count++;
        // A number no counter can go past is damage, not a command.
        if (n >= INT_MAX)
            continue;
        int num = static_cast<int>(n);
        const char *t = reinterpret_cast<const char *>(text);
        if (hist_count == 0 || num == s->line_no + 1) {
            s->line_no = num - 1;
            hist_save(&s->line_no, t, HS_LOAD, false);
        } else if (num <= s->line_no && num > s->line_no - hist_count) {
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

// Copies the temporary file over the history file from its start, then cuts it to size.
// The history file is overwritten in place rather than renamed over, since the other shells
// keep their descriptors on it.
static bool copy_over(int tfd)
{
    if (lseek(tfd, 0, SEEK_SET) < 0)
        return false;
    int fl = fcntl(hist_fd, F_GETFL);
    if (fl < 0 || fcntl(hist_fd, F_SETFL, fl & ~O_APPEND) < 0)
        return false;
    bool ok = true;
    off_t pos = 0;
    char buf[4096];
    for (;;) {
        ssize_t n = read(tfd, buf, sizeof buf);
        if (n < 0 && errno == EINTR && !fatal_pending)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(hist_fd, buf + done, static_cast<size_t>(n - done), pos + done);
            if (w < 0 && errno == EINTR && !fatal_pending)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
        pos += n;
    }
    if (ok && ftruncate(hist_fd, pos) < 0)
        ok = false;
    if (fcntl(hist_fd, F_SETFL, fl) < 0)
        ok = false;
    return ok;
}

// 0 done, 1 skipped (file unchanged), -1 failed.
static int hist_rewrite()
{
    char *tmp = shf_smprintf("%s.%d", hist_name, static_cast<int>(procpid));
    int tfd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (tfd < 0)
        return 1;
    bool ok = true;
    struct stat st;
    if (fstat(hist_fd, &st) == 0 && chown(tmp, st.st_uid, st.st_gid) < 0)
        ok = false;
    if (ok) {
        std::string out(reinterpret_cast<const char *>(HIST_MAGIC), 2);
        int newest = *hist_number();
        for (int i = 0; i < hist_count && ok; i++) {
            put_record(&out, newest - (hist_count - 1 - i), hist_entry(i));
            if (out.size() >= 65536) {
                ok = write_all(tfd, out.data(), out.size());
                out.clear();
            }
        }
        ok = ok && write_all(tfd, out.data(), out.size()) && copy_over(tfd);
    }
    close(tfd);
    unlink(tmp);
    return ok ? 0 : -1;
}

// Opens and loads name; with a bad file, removes it and starts once more with a new one.
static void hist_open(const char *name)
{
    if (!name || !*name)
        return;
    if (!hist_name || strcmp(hist_name, name) != 0) {
        if (hist_name)
            area_free(hist_name, &perm_area);
        hist_name = area_strdup(name, &perm_area);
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
        std::int64_t size;
        if (!hist_lock(F_WRLCK) || !file_size(&size)) {
            hist_close();
            return;
        }
        if (!same_file_as_name()) {
            // Removed (as bad, by another shell) between our open and our lock: a file that
            // is no longer under its name would swallow what we append.
            hist_close();
            if (vanished++ < 3)
                attempt--;
            continue;
        }
        hist_known_size = size;
        bool bad = false;
        if (size == 0) {
            if (!write_all(hist_fd, reinterpret_cast<const char *>(HIST_MAGIC), 2)) {
                hist_close();
                return;
            }
        } else if (size > HIST_FILE_LOAD_MAX) {
            // Too large to load, still good to append to.
            hist_lock(F_UNLCK);
            return;
        } else if (size < 2) {
            // Exactly the magic is a new file another shell has just made, not damage:
            // removing it would leave that shell appending to a file nobody reads.
            bad = true;
        } else {
            void *map =
                mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, hist_fd, 0);
            const auto *bytes = static_cast<const unsigned char *>(map);
            if (map == MAP_FAILED || bytes[0] != HIST_MAGIC[0] || bytes[1] != HIST_MAGIC[1]) {
                bad = true;
            } else {
                int n = hist_load_records(hist_source, bytes + 2, static_cast<size_t>(size - 2));
                munmap(map, static_cast<size_t>(size));
                map = MAP_FAILED;
                if (n > histsize && hist_count && hist_rewrite() < 0)
                    bad = true;
            }
            if (map != MAP_FAILED)
                munmap(map, static_cast<size_t>(size));
        }
        if (!bad) {
            if (!file_size(&hist_known_size)) {
                hist_close();
                return;
            }
            hist_lock(F_UNLCK);
            return;
        }
        hist_close();
        // Gone already (another shell removed it too) is as good as removed.
        if (unlink(hist_name) < 0 && errno != ENOENT) {
            if (attempt == 0)
                builtin_error("can't %s %s: %s", "unlink HISTFILE", hist_name, error_text(errno));
            return;
        }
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
        hist_save(hist_number(), nullptr, HS_DISCARD, false);
        hist_clear();
        *hist_number() = 0;
    }
    if (name && *name)
        hist_open(name);
}

void hist_write(int *number, const char *text)
{
    if (hist_fd < 0)
        return;
    std::int64_t size;
    if (!hist_lock(F_WRLCK) || !file_size(&size)) {
        hist_close();
        return;
    }
    if (size > hist_known_size && size <= HIST_FILE_LOAD_MAX) {
        void *map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, hist_fd, 0);
        if (map == MAP_FAILED) {
            hist_close();
            return;
        }
        const auto *bytes = static_cast<const unsigned char *>(map);
        if (bytes[hist_known_size] == HIST_MARK) {
            (*number)--;
            int n = hist_load_records(hist_source, bytes + hist_known_size,
                                      static_cast<size_t>(size - hist_known_size));
            (*number)++;
            if (n == 0) {
                munmap(map, static_cast<size_t>(size));
                hist_close();
                return;
            }
        }
        munmap(map, static_cast<size_t>(size));
    }
    if (text) {
        // One write per record: a record is never left half written by a short first write.
        std::string rec;
        put_record(&rec, *number, text);
        if (!write_all(hist_fd, rec.data(), rec.size())) {
            hist_close();
            return;
        }
    }
    if (!file_size(&hist_known_size)) {
        hist_close();
        return;
    }
    hist_lock(F_UNLCK);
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
