// What a tilde-prefix stands for, and the cache of the homes of users that ~user reads.
#include "sh.h"

#include <cstring>

namespace
{

// Repeated slashes collapse, . components go, .. removes the component before it; a leading
// // stays. The result is never longer than the path.
char *simplify_path(const char *path)
{
    size_t n = strlen(path);
    char *out = static_cast<char *>(area_alloc(n + 1, &e->area));
    char *d = out;
    const char *p = path;
    if (p[0] == '/') {
        *d++ = '/';
        if (p[1] == '/' && p[2] != '/')
            *d++ = '/';
    }
    char *root = d;  // .. never climbs above this
    while (*p) {
        while (*p == '/')
            p++;
        const char *c = p;
        while (*p && *p != '/')
            p++;
        size_t len = static_cast<size_t>(p - c);
        if (!len || (len == 1 && c[0] == '.'))
            continue;
        if (len == 2 && c[0] == '.' && c[1] == '.') {
            char *q = d;
            while (q > root && q[-1] == '/')
                q--;
            char *start = q;
            while (start > root && start[-1] != '/')
                start--;
            bool parent_is_dotdot = q - start == 2 && start[0] == '.' && start[1] == '.';
            if (q > root && !parent_is_dotdot) {
                d = start;
                continue;
            }
            if (root != out && q == root)
                continue;  // /.. is /
        }
        if (d > root && d[-1] != '/')
            *d++ = '/';
        memcpy(d, c, len);
        d += len;
    }
    while (d > root && d[-1] == '/')
        d--;
    if (d == out)
        *d++ = '.';
    *d = '\0';
    return out;
}

}  // namespace

// Home directories of users for tilde-prefixes. The user database can be slow (a network
// directory), so every home found is kept for the life of the shell; unknown users are asked
// again, since they may appear later.
const char *tilde_user_home(const char *user)
{
    name_table *tp = &diraliases;
    if (!tp->area)
        table_init(tp, &perm_area, 0);
    std::uint32_t h = hash(user);
    tentry *ap = table_lookup(tp, user, h, nullptr);
    if (ap && (ap->flags & VF_ISSET))
        return ap->val.str;
    char *home = user_home(user, tp->area);
    if (!home)
        return nullptr;
    ap = table_enter(tp, user, h);
    ap->val.str = home;
    ap->flags |= VF_DEFINED | VF_ISSET | VF_ALLOC;
    return ap->val.str;
}

// The tilde lookup: HOME, PWD, OLDPWD and the home directories of users.
const char *tilde_value(const char *prefix)
{
    const char *v;
    if (!*prefix)
        v = "HOME";
    else if (!strcmp(prefix, "+"))
        v = "PWD";
    else if (!strcmp(prefix, "-"))
        v = "OLDPWD";
    else
        return tilde_user_home(prefix);
    tentry *vp = lookup(v, false);
    if (!vp || !(vp->flags & VF_ISSET))
        return nullptr;
    const char *s = value_text(vp);
    return *s ? simplify_path(s) : nullptr;
}
