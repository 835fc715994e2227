// Temporary files: here-documents, fc's editor file and function-substitution output.
#include "sh.h"

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void remove_all_temps()
{
    for (exec_env *ep = e; ep; ep = ep->parent)
        remove_temps(ep->temps);
}

temp_file *make_temp(mem_area *ap, int kind, temp_file **list)
{
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const char *dir = special_temp_dir();
    if (!dir)
        dir = "/tmp";
    size_t len = strlen(dir);
    if (len > 0xFFFFFFFFu - 28)
        internal_error("integer overflow %zu %c %zu prevented", len, '+', size_t(27));
    auto *tp = static_cast<temp_file *>(area_alloc(offsetof(temp_file, path) + len + 14, ap));
    tp->stream = nullptr;
    tp->owner = procpid;
    tp->kind = static_cast<std::uint8_t>(kind);
    memcpy(tp->path, dir, len);
    memcpy(tp->path + len, "/shXXXXXX.tmp", 14);
    char *rnd = tp->path + len + 3;

    struct stat st;
    if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
        int fd;
        do {
            for (int i = 0; i < 6; i++)
                rnd[i] = letters[random_next() % 36];
            fd = open(tp->path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EEXIST);
        if (fd >= 0 && fd < NUFILE) {
            // The shell's own descriptor stays out of the user's 0-9, which the commands run
            // while it is open may redirect. Nothing here may unwind: the file exists but is
            // not on any list yet.
            int nfd = fcntl(fd, F_DUPFD_CLOEXEC, NUFILE);
            int err = errno;
            close(fd);
            if (nfd < 0) {
                unlink(tp->path);
                errno = err;
            }
            fd = nfd;
        }
        if (fd >= 0)
            tp->stream = shf_fdopen(fd, kind == TEMP_FUNSUB ? SHF_READ : SHF_WRITE, nullptr);
    }
    tp->next = *list;
    *list = tp;
    return tp;
}

// Only the creating process removes a file: a child's frames are copies of its parent's.
void remove_temps(temp_file *list)
{
    for (temp_file *tp = list; tp; tp = tp->next)
        if (tp->owner == procpid)
            unlink(tp->path);
}
