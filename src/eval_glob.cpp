// Home directories of users for tilde-prefixes. The user database can be slow (a network
// directory), so every home found is kept for the life of the shell; unknown users are asked
// again, since they may appear later.
#include "sh.h"

namespace
{
name_table homes;
bool homes_ready;
}  // namespace

const char *tilde_user_home(const char *user)
{
    if (!homes_ready) {
        table_init(&homes, &perm_area, 3);
        homes_ready = true;
    }
    std::uint32_t h = hash(user);
    tentry *tp = table_lookup(&homes, user, h, nullptr);
    if (tp && (tp->flags & VF_ISSET))
        return tp->val.str;
    char *home = user_home(user, &perm_area);
    if (!home)
        return nullptr;
    tp = table_enter(&homes, user, h);
    tp->val.str = home;
    tp->flags |= VF_DEFINED | VF_ISSET;
    return tp->val.str;
}
