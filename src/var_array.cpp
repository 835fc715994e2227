// Indexed arrays: the base entry is element 0, the others hang off it in index order.
#include "sh.h"

#include <cstring>
#include <vector>

// Filling an array in index order would walk the whole chain for every element; the last
// element reached is remembered so the next walk can start there. Any change that could
// free element records forgets it.
static tentry *hint_base;
static tentry *hint_elem;

void element_hint_reset()
{
    hint_base = nullptr;
    hint_elem = nullptr;
}

void element_hint_forget(const mem_area *ap)
{
    if (hint_base && hint_base->area == ap)
        element_hint_reset();
}

// Elements are usually made in index order, so the newest blocks of the area are the last
// elements: freeing from the end of the chain finds each block at the front of the area.
void free_elements(tentry *vp)
{
    element_hint_reset();
    std::vector<tentry *> els;
    for (tentry *el = vp->chain; el; el = el->chain)
        els.push_back(el);
    for (size_t i = els.size(); i-- > 0;) {
        tentry *el = els[i];
        if ((el->flags & (VF_ALLOC | VF_INTEGER)) == VF_ALLOC)
            area_free(el->val.str, el->area);
        area_free(el, el->area);
    }
    vp->chain = nullptr;
}

static void init_element(tentry *el, tentry *base)
{
    el->flags = (base->flags & ~(VF_ALLOC | VF_DEFINED | VF_ISSET | VF_SPECIAL)) | VF_ELEMENT;
    el->type = (base->flags & VF_INTEGER) ? base->type : 0;
    el->aux_int = base->aux_int;
}

tentry *element(tentry *vp, std::uint32_t index)
{
    vp->flags = (vp->flags | VF_ARRAY | VF_DEFINED) & ~VF_NAMEREF;
    if (index == 0)
        return vp;
    tentry *prev = vp;
    if (hint_base == vp && hint_elem && hint_elem->hash < index)
        prev = hint_elem;
    tentry *cur = prev->chain;
    while (cur && cur->hash < index) {
        prev = cur;
        cur = cur->chain;
    }
    if (cur && cur->hash == index) {
        if (!(cur->flags & VF_ISSET)) {
            if (cur->flags & VF_ALLOC)
                area_free(cur->val.str, cur->area);
            init_element(cur, vp);
        }
    } else {
        size_t len = std::strlen(vp->name);
        tentry *el = static_cast<tentry *>(area_alloc(entry_size(len), vp->area));
        std::memset(el, 0, offsetof(tentry, name));
        std::memcpy(el->name, vp->name, len + 1);
        el->area = vp->area;
        el->hash = index;
        el->chain = cur;
        prev->chain = el;
        init_element(el, vp);
        cur = el;
    }
    hint_base = vp;
    hint_elem = cur;
    return cur;
}

int set_array(const char *name, bool reset, const char **words)
{
    size_t len = std::strlen(name);
    bool append = len && name[len - 1] == '+';
    if (append) {
        name = area_strndup(name, len - 1, &e->area);
        reset = false;
    }
    tentry *vp = global(name);
    if (vp->flags & VF_RDONLY)
        shell_error(RPTW_NAME2, "read-only", vp->name);
    std::uint32_t i = 0;
    if (reset) {
        unset(vp, UNS_ALL);
        vp->flags |= VF_DEFINED;
        element(vp, 0);
        if (opts[FALLEXPORT]) {
            vp->flags |= VF_EXPORT;
            env_touch(vp);
        }
    } else if (append) {
        bool any = (vp->flags & VF_ISSET) != 0;
        if (vp->flags & VF_ARRAY) {
            for (tentry *el = vp->chain; el; el = el->chain) {
                if (el->flags & VF_ISSET) {
                    i = el->hash;
                    any = true;
                }
            }
        }
        if (any)
            i++;
    }
    int n = 0;
    for (; words[n]; n++, i++)
        set_str(element(vp, i), words[n], SS_RETURN_ERROR);
    return n;
}
