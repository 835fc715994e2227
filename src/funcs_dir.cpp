// Directories and files: cd/chdir, pwd, realpath, rename, umask, and the path helpers they
// share with command search and tilde expansion.
#include "sh.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The remembered current directory name in the permanent area; none until first needed.
char *wd_name;

}  // namespace

// The name is worked out once and then served from wd_name, so later calls look neither at PWD nor
// at the file system. An empty string, not null, means that the directory could not be named. The
// text lives until set_current_wd replaces it, so a pointer must not be kept across that call.
const char *current_wd_name()
{
    if (!wd_name) {
        // PWD counts only while it still names the directory we are in.
        const char *pwd = value_if_set("PWD");
        struct stat a, b;
        // Comparing device and inode accepts a PWD that goes through a symbolic link, such as
        // /link for /real/dir, and turns down a stale one that leads elsewhere.
        if (pwd && pwd[0] == '/' && stat(pwd, &a) == 0 && stat(".", &b) == 0 &&
            a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            wd_name = area_strdup(pwd, &perm_area);
        } else {
            char *cwd = current_dir();
            // The empty string is remembered too, so a failed lookup is not repeated until
            // set_current_wd stores a new name.
            wd_name = area_strdup(cwd ? cwd : "", &perm_area);
        }
    }
    return wd_name;
}

void set_current_wd(const char *path)
{
    // The new copy is made before the old one is freed, so path may point into the old name.
    char *old = wd_name;
    wd_name = area_strdup(path, &perm_area);
    if (old)
        area_free(old, &perm_area);
}

// Works in place on the text alone, so "link/.." vanishes even where the link leads elsewhere.
// Output never overtakes the unread input, because components are only copied down or dropped:
// "/a/./b//../c" becomes "/a/c".
void normalise_path(char *path)
{
    bool absolute = path[0] == '/';
    // Exactly two leading slashes are kept, since POSIX lets a system give them a meaning of their
    // own; three or more shrink to one.
    bool two = absolute && path[1] == '/' && path[2] != '/';
    char *out = path;
    if (absolute)
        *out++ = '/';
    if (two)
        *out++ = '/';
    char *base = out;  // start of the component part of the output
    const char *p = path;
    while (*p) {
        while (*p == '/')
            p++;
        if (!*p)
            break;
        const char *q = p;
        while (*q && *q != '/')
            q++;
        size_t len = static_cast<size_t>(q - p);
        if (len == 1 && p[0] == '.') {
            // dropped
        } else if (len == 2 && p[0] == '.' && p[1] == '.') {
            // The last output component, unless there is none or it is itself "..".
            char *last = out;
            while (last > base && last[-1] != '/')
                last--;
            // A ".." already in the output can't be cancelled by the next one, so "../.." stays
            // whole.
            bool last_dotdot = out - last == 2 && last[0] == '.' && last[1] == '.';
            if (out > base && !last_dotdot) {
                // Cutting at last - 1 also takes the slash in front: "/a/b" followed by ".."
                // leaves "/a". The first component has no such slash after base, so there the cut
                // is at base itself.
                out = last > base ? last - 1 : base;
            } else if (!absolute) {
                // With nothing left to remove, a relative path has to keep its "..". An absolute
                // one drops it, because the parent of the root is the root.
                if (out > base)
                    *out++ = '/';
                *out++ = '.';
                *out++ = '.';
            }
        } else {
            if (out > base)
                *out++ = '/';
            // Source and destination both lie in path and can overlap, which rules out memcpy.
            memmove(out, p, len);
            out += len;
        }
        p = q;
    }
    if (out == path)
        *out++ = '.';
    *out = '\0';
}

// Returns a copy in e->area, or null. A name without a leading slash counts as a failure too,
// since callers use the result as an absolute name.
char *current_dir()
{
    char buf[1025];
    if (!getcwd(buf, sizeof buf) || buf[0] != '/')
        return nullptr;
    return area_strdup(buf, &e->area);
}

// Resolves one component at a time: rest from pos on is still to be read, res is the part already
// free of links. A link's target is put in front of the unread text and scanned in turn. With /a/l
// a link to ../b, "/a/l/x" becomes "../b/x" read from /a, which gives "/b/x". The last component
// may be missing; any other failure returns null, and callers read errno for the reason.
char *real_path(const char *name)
{
    std::string rest;
    if (name[0] != '/') {
        char *cwd = current_dir();
        if (!cwd)
            return nullptr;
        rest = cwd;
        rest += '/';
    }
    rest += name;
    // Splitting into components loses both the double slash at the front and the slash at the end,
    // so they are noted here and applied after the loop.
    bool two = rest[0] == '/' && rest[1] == '/' && rest[2] != '/';
    bool want_dir = !rest.empty() && rest.back() == '/';
    std::string res;  // components resolved so far, each as "/name"
    int links = 0;
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == '/')
            pos++;
        size_t end = rest.find('/', pos);
        if (end == std::string::npos)
            end = rest.size();
        std::string comp = rest.substr(pos, end - pos);
        pos = end;
        // An empty component comes from trailing slashes.
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..") {
            size_t slash = res.rfind('/');
            // Since res holds no links, cutting off its last name really is the parent directory.
            // At the root res is already empty and stays so.
            res.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string cand = res + "/" + comp;
        struct stat st;
        // lstat is needed to see the link itself; stat would follow it and hide it.
        if (lstat(cand.c_str(), &st) < 0) {
            // Only slashes may follow for the component to count as last. So "/tmp/new" resolves
            // although new does not exist, while "/tmp/new/" fails in the directory test at the
            // end.
            bool last = rest.find_first_not_of('/', pos) == std::string::npos;
            if (errno == ENOENT && last) {
                res = cand;
                continue;
            }
            return nullptr;
        }
        if (!S_ISLNK(st.st_mode)) {
            res = cand;
            continue;
        }
        // The limit ends loops such as two links that point at each other: the 33rd link followed
        // gives ELOOP.
        if (++links > 32) {
            errno = ELOOP;
            return nullptr;
        }
        char target[1025];
        ssize_t n = readlink(cand.c_str(), target, sizeof target);
        if (n < 0)
            return nullptr;
        // readlink cuts a long target silently and adds no terminator. The buffer has one byte
        // more than the limit, so a count of 1025 reveals a target that is too long.
        if (n > 1024) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::string next(target, static_cast<size_t>(n));
        // An absolute target starts again from the root. A relative one goes on from res, which is
        // still the directory that holds the link.
        if (!next.empty() && next[0] == '/')
            res.clear();
        // The unread remainder is empty or begins with a slash, so no separator has to be added.
        rest = next + rest.substr(pos);
        pos = 0;
    }
    if (res.empty())
        res.push_back('/');
    if (want_dir) {
        struct stat st;
        if (stat(res.c_str(), &st) < 0)
            return nullptr;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return nullptr;
        }
    }
    return area_strdup(two ? ("/" + res).c_str() : res.c_str(), &e->area);
}

// ---- cd ----

namespace
{

// An operand that is absolute or starts with the component "." or ".." names its place by itself
// and skips CDPATH. Names such as ".config" or "..x" are still searched for.
bool uses_cdpath(const char *dir)
{
    if (dir[0] == '/')
        return false;
    if (dir[0] == '.') {
        const char *p = dir + 1;
        if (*p == '.')
            p++;
        if (*p == '/' || *p == '\0')
            return false;
    }
    return true;
}

// Tries one candidate; on success the absolute simplified name is returned.
char *try_dir(const char *element, const char *dir, bool physical, int *err)
{
    // This call also fixes the old name before chdir happens. c_cd relies on that when it reads
    // the name again for OLDPWD.
    const char *cwd = current_wd_name();
    std::string cand;
    size_t prefix = 0;
    bool relative_el = element == nullptr || element[0] != '/';
    // A null element means the operand on its own, an empty one the current directory. Without a
    // known current name the candidate stays relative. prefix marks where the part after the
    // current name begins.
    if (relative_el && *cwd && !(element == nullptr && dir[0] == '/')) {
        cand = cwd;
        cand += '/';
        prefix = cand.size();
    }
    if (element && *element) {
        cand += element;
        if (cand.back() != '/')
            cand += '/';
    }
    cand += dir;
    char *path = area_strdup(cand.c_str(), &e->area);
    if (physical) {
        // The system gets only the part after the current name and walks it from the real current
        // directory, so ".." follows links physically. Simplifying the text before chdir would
        // lose that.
        const char *tail = path + prefix;
        if (chdir(*tail ? tail : ".") < 0) {
            *err = errno;
            return nullptr;
        }
        normalise_path(path);
        return path;
    }
    // Logically, ".." is taken off the name before the system sees it: from /link, "../x" means /x
    // wherever the link leads.
    normalise_path(path);
    if (chdir(path) < 0) {
        *err = errno;
        return nullptr;
    }
    return path;
}

}  // namespace

// Returns 0 on success and 2 on errors. With -e it returns 1 when the directory was changed but
// its new name can't be determined.
int c_cd(const char **wp)
{
    bool physical = opts[FPHYSICAL] != 0, check = false;
    for (int c; (c = getopt_next(wp, &builtin_opt, "eLP")) != -1;) {
        if (c == 'L')
            physical = false;
        else if (c == 'P')
            physical = true;
        else if (c == 'e')
            check = true;
        else
            return 2;
    }
    if (opts[FRESTRICTED]) {
        builtin_error("restricted shell - can't cd");
        return 2;
    }
    const char **args = wp + builtin_opt.optind;
    const char *dir;
    bool print = false;
    // Declared at this level because dir may point into it until the end of the function.
    std::string subst;
    if (!args[0]) {
        dir = value_if_set("HOME");
        if (!dir) {
            builtin_error("no home directory (HOME not set)");
            return 2;
        }
    } else if (!args[1]) {
        dir = args[0];
        if (strcmp(dir, "-") == 0) {
            dir = value_if_set("OLDPWD");
            if (!dir) {
                builtin_error("no OLDPWD");
                return 2;
            }
            print = true;
        }
    } else if (!args[2]) {
        const char *cwd = current_wd_name();
        if (!*cwd) {
            builtin_error("can't determine current directory");
            return 2;
        }
        const char *at = strstr(cwd, args[0]);
        // strstr finds an empty pattern at the very start, so that case is refused separately.
        if (!at || !*args[0]) {
            builtin_error("bad substitution");
            return 2;
        }
        // Only the first match is replaced: in /src/a/x, "cd a b" goes to /src/b/x.
        subst.assign(cwd, static_cast<size_t>(at - cwd));
        subst += args[1];
        subst += at + strlen(args[0]);
        dir = subst.c_str();
        print = true;
    } else {
        builtin_error("too many arguments");
        return 2;
    }

    const char *cdpath = uses_cdpath(dir) ? value_if_set("CDPATH") : nullptr;
    char *found = nullptr;
    int err = ENOENT;
    bool last_from_cdpath = false;
    if (cdpath) {
        // An empty element, as in "/x::/y" or after a final colon, stands for the current
        // directory.
        for (const char *p = cdpath;;) {
            const char *colon = strchr(p, ':');
            std::string el(p, colon ? static_cast<size_t>(colon - p) : strlen(p));
            found = try_dir(el.c_str(), dir, physical, &err);
            last_from_cdpath = !el.empty();
            if (found) {
                // The name is printed when a non-empty element supplied the directory, as it may
                // not be where the operand alone suggests.
                print = print || !el.empty();
                break;
            }
            if (!colon)
                break;
            p = colon + 1;
        }
        // No element names it: the operand is still a directory of its own.
        if (!found && last_from_cdpath) {
            // The operand's own error is kept apart, so that a telling one such as EACCES replaces
            // the general "bad directory", while a plain ENOENT does not.
            int own_err = ENOENT;
            found = try_dir(nullptr, dir, physical, &own_err);
            if (!found && own_err != ENOENT)
                err = own_err, last_from_cdpath = false;
        }
    } else {
        found = try_dir(nullptr, dir, physical, &err);
    }
    if (!found) {
        builtin_error("%s: %s", dir, last_from_cdpath ? "bad directory" : error_text(err));
        return 2;
    }

    flush_tracked(false);
    // try_dir changed the directory but not the remembered name, so this is still the old one. It
    // must be used before set_current_wd frees it.
    const char *old = current_wd_name();
    if (*old)
        set_str(global("OLDPWD"), old, SS_RETURN_ERROR);
    // Physically, .. after a symbolic link leads where the system went, not where the
    // name would say: the system's own name of the directory counts.
    char *now = physical ? current_dir() : found;
    int status = 0;
    if (now && now[0] == '/') {
        set_current_wd(now);
        set_str(global("PWD"), now, SS_RETURN_ERROR);
    } else {
        // The directory has changed even though its name is unknown. Storing the empty string
        // keeps the old name from being taken for the current one; PWD is left as it was.
        set_current_wd("");
        status = check ? 1 : 0;
    }
    if (print)
        stdout_printf("%s\n", now && *now ? now : found);
    return status;
}

int c_pwd(const char **wp)
{
    bool physical = opts[FPHYSICAL] != 0;
    for (int c; (c = getopt_next(wp, &builtin_opt, "LP")) != -1;) {
        if (c == 'L')
            physical = false;
        else if (c == 'P')
            physical = true;
        else
            return 1;
    }
    if (wp[builtin_opt.optind]) {
        builtin_error("too many arguments");
        return 1;
    }
    const char *name = current_wd_name();
    const char *show = nullptr;
    if (*name) {
        show = physical ? real_path(name) : name;
        // The remembered name may have been removed or renamed since. If it can't be accessed, the
        // system is asked instead.
        if (show && access(show, R_OK) != 0)
            show = nullptr;
    }
    if (!show) {
        int saved = 0;
        show = current_dir();
        // errno is saved at once, before later calls can change it.
        saved = errno;
        if (!show) {
            builtin_error("%s: %s", "can't determine current directory", error_text(saved));
            return 1;
        }
    }
    stdout_printf("%s\n", show);
    return 0;
}

// Arguments after an optional "--": exactly count of them, else "syntax error".
static const char **exact_args(const char **wp, int count)
{
    // Skips the command's own name. Apart from a first "--", words with a leading dash count as
    // plain arguments.
    wp++;
    if (wp[0] && strcmp(wp[0], "--") == 0)
        wp++;
    int n = 0;
    while (wp[n])
        n++;
    if (n != count) {
        builtin_error("syntax error");
        return nullptr;
    }
    return wp;
}

int c_realpath(const char **wp)
{
    const char **args = exact_args(wp, 1);
    if (!args)
        return 1;
    char *r = real_path(args[0]);
    if (!r) {
        int err = errno;
        builtin_error("%s: %s", args[0], error_text(err));
        // The error number becomes the exit status, limited to what a status can hold; a value
        // outside 1 to 255 gives 255.
        return err > 255 || err <= 0 ? 255 : err;
    }
    stdout_printf("%s\n", r);
    return 0;
}

// Uses rename directly, so an existing target file is replaced and a move to another file system
// fails instead of copying.
int c_rename(const char **wp)
{
    const char **args = exact_args(wp, 2);
    if (!args)
        return 1;
    if (rename(args[0], args[1]) < 0) {
        int err = errno;
        builtin_error("%s: %s", "failed", error_text(err));
        return err > 255 || err <= 0 ? 255 : err;
    }
    return 0;
}

// ---- umask ----

namespace
{

constexpr mode_t class_bits[3] = { 0700, 070, 07 };

// The rwx bits (0-7) of a class in a permission set.
mode_t class_perm(mode_t perm, int cls)
{
    // Class 0 is the user, 1 the group, 2 the others: for 0754 they give 7, 5 and 4.
    return (perm >> (3 * (2 - cls))) & 7;
}

// Applies symbolic clauses to perm; false when something is left over.
bool apply_symbolic(const char *p, mode_t *perm)
{
    // Work is done on a copy, so the caller's value stays unchanged when a later clause is bad.
    mode_t cur = *perm;
    for (;;) {
        mode_t who = 0;
        for (;; p++) {
            if (*p == 'u')
                who |= class_bits[0];
            else if (*p == 'g')
                who |= class_bits[1];
            else if (*p == 'o')
                who |= class_bits[2];
            else if (*p == 'a')
                who |= 0777;
            else
                break;
        }
        if (!who)
            who = 0777;
        if (*p != '+' && *p != '-' && *p != '=')
            return false;
        // One clause may hold several operators, as in "u+r-w"; each works on the result of the
        // one before.
        while (*p == '+' || *p == '-' || *p == '=') {
            char op = *p++;
            mode_t bits = 0;  // rwx pattern 0-7
            // The test for the terminator is needed because strchr would also find it in the
            // letter list.
            for (; *p && strchr("rwxugoXs", *p); p++) {
                switch (*p) {
                    case 'r':
                        bits |= 4;
                        break;
                    case 'w':
                        bits |= 2;
                        break;
                    case 'x':
                        bits |= 1;
                        break;
                    case 'X':
                        // X grants execution only if some class already has it, counting changes
                        // made by earlier operators.
                        if (cur & 0111)
                            bits |= 1;
                        break;
                    case 'u':
                        bits |= class_perm(cur, 0);
                        break;
                    case 'g':
                        bits |= class_perm(cur, 1);
                        break;
                    case 'o':
                        bits |= class_perm(cur, 2);
                        break;
                    default:
                        break;
                }
            }
            // The pattern is copied to all three classes and then cut to the chosen ones: 5
            // becomes 0555, and for the group alone 050.
            mode_t spread = (bits << 6 | bits << 3 | bits) & who;
            if (op == '+')
                cur |= spread;
            else if (op == '-')
                cur &= ~spread;
            else
                cur = (cur & ~who) | spread;
        }
        if (*p == '\0')
            break;
        // After a comma another clause must follow, so "u+r," is refused at the next turn of the
        // loop.
        if (*p++ != ',')
            return false;
    }
    *perm = cur;
    return true;
}

}  // namespace

int c_umask(const char **wp)
{
    bool symbolic = false;
    for (int c; (c = getopt_next(wp, &builtin_opt, "S")) != -1;) {
        if (c != 'S')
            return 1;
        symbolic = true;
    }
    const char *arg = wp[builtin_opt.optind];
    // The mask can only be read by setting it, so it is put back at once.
    mode_t old = umask(0);
    umask(old);
    if (!arg) {
        if (!symbolic) {
            stdout_printf("%#3.3o\n", static_cast<unsigned>(old));
            return 0;
        }
        // The symbolic form shows what is allowed, not what is masked: 022 prints as
        // "u=rwx,g=rx,o=rx".
        mode_t perm = ~old & 0777;
        static constexpr const char *heads[3] = { "u=", ",g=", ",o=" };
        for (int cls = 0; cls < 3; cls++) {
            mode_t b = class_perm(perm, cls);
            stdout_printf("%s%s%s%s", heads[cls], (b & 4) ? "r" : "", (b & 2) ? "w" : "",
                          (b & 1) ? "x" : "");
        }
        stdout_printf("\n");
        return 0;
    }
    mode_t mask;
    if (ctype(*arg, CC_DIGIT)) {
        mode_t v = 0;
        // Only the low bits of a long number count, as with any mask.
        for (const char *p = arg; *p; p++) {
            if (!ctype(*p, CC_OCTAL)) {
                builtin_error("%s: %s", "bad number", arg);
                return 1;
            }
            // Each step keeps four octal digits, so 12345 ends as 2345 and v can't overflow.
            v = (v * 8 + static_cast<mode_t>(*p - '0')) & 07777;
        }
        mask = v;
    } else {
        // Clauses edit the allowed permissions, the inverse of the mask. With mask 022, "g+w"
        // turns 0755 into 0775, and the new mask is 002.
        mode_t perm = ~old & 0777;
        if (!apply_symbolic(arg, &perm)) {
            builtin_error("%s: %s", arg, "bad mask");
            return 1;
        }
        mask = ~perm & 0777;
    }
    umask(mask);
    return 0;
}
