// Indexed arrays: the base entry is element 0, the others hang off it in index order.
#include "sh.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Walking the chain for every count, append or subscript makes loops over big arrays
// quadratic. For the arrays used last, the records behind the base are kept in a vector in
// index order, with the number of set ones among them. Records only ever join the chain
// (through element) or leave it all at once (free_elements, or their area going away), so
// the vector stays true between those; a record that loses its value is counted down by
// unset, and one handed out without a value is remembered until a count sees whether its
// caller gave it one.
namespace
{
struct array_index {
    tentry *base = nullptr;
    const mem_area *area = nullptr;
    std::vector<tentry *> els;
    long set = -1;  // set records of els; -1 when they must be counted again
    // Handed out unset since the last count, and those that were still unset at it: a
    // caller holds a record only while one command assigns it, so two counts suffice.
    std::vector<tentry *> fresh;
    std::vector<tentry *> aged;
    unsigned long stamp = 0;
};

constexpr int INDEX_SLOTS = 4;
array_index indexes[INDEX_SLOTS];
unsigned long index_clock;

void drop_index(array_index *ix)
{
    ix->base = nullptr;
    ix->area = nullptr;
    ix->els.clear();
    ix->fresh.clear();
    ix->aged.clear();
    ix->set = -1;
}

// The chain still is what the vector says: cheap checks that catch an index left behind.
bool index_matches(const array_index *ix, const tentry *vp)
{
    if (ix->els.empty())
        return vp->chain == nullptr;
    return vp->chain == ix->els.front() && ix->els.back()->chain == nullptr;
}

array_index *index_of(tentry *vp)
{
    array_index *ix = nullptr;
    for (array_index &slot : indexes)
        if (slot.base == vp) {
            ix = &slot;
            break;
        }
    if (!ix || !index_matches(ix, vp)) {
        if (!ix) {
            ix = &indexes[0];
            for (array_index &slot : indexes)
                if (slot.stamp < ix->stamp)
                    ix = &slot;
        }
        drop_index(ix);
        ix->base = vp;
        ix->area = vp->area;
        for (tentry *el = vp->chain; el; el = el->chain)
            ix->els.push_back(el);
    }
    ix->stamp = ++index_clock;
    return ix;
}

// Position of the first record whose index is not below the one wanted.
size_t index_position(const array_index *ix, std::uint32_t index)
{
    const std::vector<tentry *> &els = ix->els;
    if (els.empty() || els.back()->hash < index)
        return els.size();
    size_t lo = 0, hi = els.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (els[mid]->hash < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void note_unset_record(array_index *ix, tentry *el)
{
    if (!ix->fresh.empty() && ix->fresh.back() == el)
        return;
    ix->fresh.push_back(el);
    if (ix->fresh.size() > 2 * ix->els.size() + 64) {
        std::sort(ix->fresh.begin(), ix->fresh.end());
        ix->fresh.erase(std::unique(ix->fresh.begin(), ix->fresh.end()), ix->fresh.end());
    }
}

// Counts the records that got a value since the last count; keeps those still without one
// for one more count.
void settle(array_index *ix)
{
    auto once = [](std::vector<tentry *> &v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    if (ix->set < 0) {
        long n = 0;
        for (tentry *el : ix->els)
            if (el->flags & VF_ISSET)
                n++;
        ix->set = n;
        ix->aged.clear();
        once(ix->fresh);
        for (tentry *el : ix->fresh)
            if (!(el->flags & VF_ISSET))
                ix->aged.push_back(el);
        ix->fresh.clear();
        return;
    }
    if (ix->fresh.empty() && ix->aged.empty())
        return;
    once(ix->fresh);
    once(ix->aged);
    std::vector<tentry *> still;
    for (tentry *el : ix->aged)
        if (el->flags & VF_ISSET)
            ix->set++;
    for (tentry *el : ix->fresh) {
        if (el->flags & VF_ISSET) {
            // A record both handed out again and aged is counted once.
            if (!std::binary_search(ix->aged.begin(), ix->aged.end(), el))
                ix->set++;
        } else {
            still.push_back(el);
        }
    }
    ix->aged.swap(still);
    ix->fresh.clear();
}

}  // namespace

void element_hint_reset()
{
    for (array_index &slot : indexes)
        drop_index(&slot);
}

void element_hint_forget(const mem_area *ap)
{
    for (array_index &slot : indexes)
        if (slot.base && slot.area == ap)
            drop_index(&slot);
}

void element_unsetting(tentry *vp)
{
    if ((vp->flags & (VF_ISSET | VF_ELEMENT)) != (VF_ISSET | VF_ELEMENT))
        return;  // the base entry is counted when asked
    auto drop = [vp](std::vector<tentry *> &v) {
        auto it = std::remove(v.begin(), v.end(), vp);
        bool found = it != v.end();
        v.erase(it, v.end());
        return found;
    };
    for (array_index &slot : indexes) {
        if (!slot.base)
            continue;
        size_t pos = index_position(&slot, vp->hash);
        if (pos < slot.els.size() && slot.els[pos] == vp) {
            // A record not counted yet is only forgotten.
            bool uncounted = drop(slot.fresh);
            uncounted = drop(slot.aged) || uncounted;
            if (!uncounted && slot.set > 0)
                slot.set--;
            return;
        }
    }
}

void element_counts_forget(tentry *vp)
{
    for (array_index &slot : indexes)
        if (slot.base == vp)
            slot.set = -1;
}

// Elements are usually made in index order, so the newest blocks of the area are the last
// elements: freeing from the end of the chain finds each block at the front of the area.
void free_elements(tentry *vp)
{
    for (array_index &slot : indexes)
        if (slot.base == vp)
            drop_index(&slot);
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
    array_index *ix = index_of(vp);
    size_t pos = index_position(ix, index);
    tentry *cur = pos < ix->els.size() ? ix->els[pos] : nullptr;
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
        (pos ? ix->els[pos - 1] : vp)->chain = el;
        ix->els.insert(ix->els.begin() + static_cast<std::ptrdiff_t>(pos), el);
        init_element(el, vp);
        cur = el;
    }
    if (!(cur->flags & VF_ISSET))
        note_unset_record(ix, cur);
    return cur;
}

long array_count(tentry *vp)
{
    if (!(vp->flags & VF_ARRAY)) {
        long n = 0;
        for (tentry *el = vp; el; el = el->chain)
            if (el->flags & VF_ISSET)
                n++;
        return n;
    }
    array_index *ix = index_of(vp);
    settle(ix);
    return ix->set + ((vp->flags & VF_ISSET) ? 1 : 0);
}

// The highest index with a value; false when no element has one.
static bool last_set_index(tentry *vp, std::uint32_t *index)
{
    array_index *ix = index_of(vp);
    for (size_t i = ix->els.size(); i-- > 0;)
        if (ix->els[i]->flags & VF_ISSET) {
            *index = ix->els[i]->hash;
            return true;
        }
    *index = 0;
    return (vp->flags & VF_ISSET) != 0;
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
        bool any = (vp->flags & VF_ARRAY) ? last_set_index(vp, &i) : (vp->flags & VF_ISSET) != 0;
        if (any)
            i++;
    }
    int n = 0;
    for (; words[n]; n++, i++)
        set_str(element(vp, i), words[n], SS_RETURN_ERROR);
    return n;
}
