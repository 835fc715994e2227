// Command search: special builtins, functions (and functions still to be loaded from
// FPATH), regular builtins, tracked aliases and the directories of PATH.
#include "sh.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{

// Results that are kept in no table; valid until the next search.
tentry *scratch;

// One record, allocated on first use, serves each call, which frees the previous path if VF_ALLOC
// says the record owns it. It must start zeroed because its flags are read before they are first
// set.
tentry *scratch_record(int kind)
{
    if (!scratch) {
        scratch = static_cast<tentry *>(area_alloc(entry_size(0), &perm_area));
        memset(scratch, 0, entry_size(0));
        scratch->area = &perm_area;
    }
    if ((scratch->flags & VF_ALLOC) && scratch->val.path)
        area_free(const_cast<char *>(scratch->val.path), &perm_area);
    scratch->flags = VF_DEFINED;
    scratch->type = kind;
    scratch->val.path = nullptr;
    scratch->aux_int = 0;
    return scratch;
}

// Forgets the path but leaves the record in its table, so a later search can fill it again.
void drop_path(tentry *tp)
{
    if ((tp->flags & VF_ALLOC) && tp->val.path)
        area_free(const_cast<char *>(tp->val.path), tp->area);
    tp->val.path = nullptr;
    tp->flags &= ~(VF_ISSET | VF_ALLOC);
}

// Does not free an old path, so the record must hold none: find_command passes one that is new,
// reset or emptied by drop_path. The copy is needed because search_path may return the caller's
// own name or a string in e->area.
void set_path(tentry *tp, const char *path)
{
    tp->val.path = area_strdup(path, tp->area);
    tp->flags |= VF_ISSET | VF_ALLOC;
    tp->aux_int = 0;
}

void ensure_taliases()
{
    if (!taliases.area)
        table_init(&taliases, &perm_area, 0);
}

// A readable file of the name along FPATH, or none (error in *errp).
const char *fpath_file(const char *name, int *errp)
{
    const char *fpath = value_if_set("FPATH");
    if (!fpath || !*fpath) {
        *errp = ENOENT;
        return nullptr;
    }
    return search_path(name, fpath, R_OK, errp);
}

}  // namespace

const char *default_command_path()
{
    static char *cached;
    if (!cached) {
        char buf[1024];
        size_t n = confstr(_CS_PATH, buf, sizeof buf);
        // confstr returns the size it needs, including the final NUL: 0 means failure, 1 an empty
        // value, and more than 1024 a truncated one. All three take the fixed list.
        cached = area_strdup(n > 1 && n <= sizeof buf ? buf : "/bin:/usr/bin:/sbin:/usr/sbin",
                             &perm_area);
    }
    return cached;
}

tentry *find_builtin(const char *name)
{
    if (!*name)
        return nullptr;
    return table_find(&builtins, name);
}

// The innermost scope that has the name wins, while a new record goes into the global scope. It
// comes back without VF_ISSET, which find_command reads as declared but not loaded, until the
// caller stores a body. h must be hash(name).
tentry *find_function(const char *name, std::uint32_t h, bool create)
{
    for (scope_block *sc = e->scope; sc; sc = sc->parent) {
        if (!sc->funcs.slots || table_unused(&sc->funcs))
            continue;
        tentry *fp = table_lookup(&sc->funcs, name, h, nullptr);
        if (fp)
            return fp;
    }
    if (!create)
        return nullptr;
    scope_block *g = global_scope();
    tentry *fp = table_enter(&g->funcs, name, h);
    fp->type = CMD_FUNCTION;
    fp->flags = VF_DEFINED;
    fp->val.tree = nullptr;
    fp->aux_int = 0;
    return fp;
}

// The order sets the precedence: special builtins, functions, regular builtins, tracked paths,
// then the directory search. A failed search still yields a record, without VF_ISSET and with the
// error in aux_int, so the caller can tell a missing file from one that can't be run.
tentry *find_command(const char *name, int flags)
{
    std::uint32_t h = hash(name);
    bool tracking = opts[FTRACKALL];
    tentry *bi = nullptr;
    tentry *tp = nullptr;
    // A name with a slash is a path already, so builtins, functions and tracked aliases are passed
    // over.
    if (strchr(name, '/')) {
        flags &= ~LOOKUP_FUNC;
        tracking = false;
    } else {
        if (flags & (LOOKUP_SPECIAL | LOOKUP_BUILTIN)) {
            bi = find_builtin(name);
            if (bi && (bi->flags & BF_SPECIAL) && (flags & LOOKUP_SPECIAL))
                return bi;
        }
        if (flags & LOOKUP_FUNC) {
            tentry *fp = find_function(name, h, false);
            if (fp && (fp->flags & VF_ISSET))
                return fp;
            if (fp) {
                // Declared for loading: the file is looked for now, each time.
                int err;
                const char *file = fpath_file(name, &err);
                fp->val.path = file ? area_strdup(file, &e->area) : nullptr;
                fp->aux_int = err;
                return fp;
            }
        }
        if (bi && (flags & LOOKUP_BUILTIN))
            return bi;
        if ((flags & LOOKUP_PATH) && !(flags & LOOKUP_DEFPATH)) {
            ensure_taliases();
            tp = table_lookup(&taliases, name, h, nullptr);
            if (tp && (tp->flags & VF_ISSET)) {
                if (check_access(tp->val.path, X_OK) == 0)
                    return tp;
                // The remembered file can no longer be run; its record is emptied and reused as
                // rec below.
                drop_path(tp);
            }
        }
    }
    if (!(flags & LOOKUP_PATH))
        return tp && tp->type == CMD_TRACKED ? tp : nullptr;

    tentry *rec = tp;
    if (!rec) {
        if (tracking && !(flags & LOOKUP_DEFPATH)) {
            rec = table_enter(&taliases, name, h);
            rec->type = CMD_TRACKED;
            rec->flags = VF_DEFINED;
            rec->val.path = nullptr;
        } else {
            rec = scratch_record(CMD_EXTERNAL);
        }
    }
    const char *list = (flags & LOOKUP_DEFPATH) ? default_command_path() : value_if_set("PATH");
    int err;
    const char *path = search_path(name, list, X_OK, &err);
    rec->aux_int = err;
    if (path) {
        set_path(rec, path);
        return rec;
    }
    // With no program found, a file in FPATH can still supply the function. The record has no
    // VF_ISSET, so it counts as one to load. It may be the same scratch record as rec, whose error
    // is then lost.
    if (flags & LOOKUP_FUNC) {
        int ferr;
        const char *file = fpath_file(name, &ferr);
        if (file) {
            tentry *fr = scratch_record(CMD_FUNCTION);
            fr->val.path = area_strdup(file, &perm_area);
            fr->flags |= VF_ALLOC;
            return fr;
        }
    }
    return rec;
}

// On success the result is either name itself, when it has a slash, or a string in e->area;
// callers that keep it must copy it.
const char *search_path(const char *name, const char *list, int mode, int *errp)
{
    if (strchr(name, '/')) {
        int err = check_access(name, mode);
        *errp = err;
        return err ? nullptr : name;
    }
    *errp = ENOENT;
    if (!list || !*list)
        return nullptr;
    int first_err = 0;
    size_t nlen = strlen(name);
    xstring xs;
    char *buf = xs_init(&xs, 256, &e->area);
    for (const char *p = list;;) {
        const char *colon = strchr(p, ':');
        size_t dlen = colon ? static_cast<size_t>(colon - p) : strlen(p);
        // The 2 covers a slash and the NUL: "/a" and "ls" need 2 + 2 + 2 = 6 bytes for "/a/ls".
        buf = xs_check(&xs, xs.beg, dlen + nlen + 2);
        memcpy(buf, p, dlen);
        size_t k = dlen;
        // An empty list element adds no slash, so the bare name is tried in the current directory.
        if (k && buf[k - 1] != '/')
            buf[k++] = '/';
        memcpy(buf + k, name, nlen + 1);
        int err = check_access(buf, mode);
        if (!err) {
            *errp = 0;
            char *found = area_strndup(buf, k + nlen, &e->area);
            area_free(xs.beg, &e->area);
            return found;
        }
        // The first error other than ENOENT is remembered but does not stop the search: a file
        // without permission in one directory is reported only if no later directory has a usable
        // one.
        if (err != ENOENT && !first_err)
            first_err = err;
        if (!colon)
            break;
        p = colon + 1;
    }
    area_free(xs.beg, &e->area);
    *errp = first_err ? first_err : ENOENT;
    return nullptr;
}

int check_access(const char *path, int mode)
{
    struct stat st;
    // Any stat failure counts as not found, whatever errno says.
    if (stat(path, &st) < 0)
        return ENOENT;
    if (access(path, mode) < 0)
        return errno ? errno : EACCES;
    // Neither a program nor a file of commands: the search goes on past a directory.
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (mode == X_OK) {
        // access alone may grant X_OK to a privileged user on some systems, so at least one
        // execute bit is required too.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & 0111))
            return EACCES;
    }
    return 0;
}

void flush_tracked(bool all)
{
    if (!taliases.area)
        return;
    table_walk tw;
    table_walk_init(&tw, &taliases);
    // Without all, only paths that don't start with a slash go, since their meaning depends on the
    // current directory. Records stay in the table, so the walk is not disturbed.
    while (tentry *tp = table_walk_next(&tw))
        if ((tp->flags & VF_ISSET) && (all || tp->val.path[0] != '/'))
            drop_path(tp);
}
