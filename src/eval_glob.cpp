// Home directories of users for tilde-prefixes. The user database can be slow (a network
// directory), so every home found is kept for the life of the shell; unknown users are asked
// again, since they may appear later.
#include "sh.h"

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
