// Name tables: one open-addressing hash table type for every named thing the shell keeps.
// Removal only clears VF_DEFINED, so probe chains stay intact until the next growth drops
// the dead entries.
#include "sh.h"

#include <cstdlib>
#include <cstring>

static constexpr int max_shift = 30;

// Places an entry known to be absent into the first free slot of its probe sequence.
static void reinsert(tentry **slots, std::uint32_t mask, tentry *tp)
{
    std::uint32_t i = tp->hash, perturb = tp->hash;
    while (slots[i & mask]) {
        i = 5 * i + 1 + perturb;
        perturb >>= 5;
    }
    slots[i & mask] = tp;
}

// Every small table starts out on these slots and gets its own at its first entry: most
// scopes (one per function call, per builtin with assignments) never hold a variable or a
// function. They are never written: the first entry gives the table slots of its own.
static constexpr std::uint8_t unused_shift = 3;
tentry *unused_slots[1u << unused_shift];

static void table_grow(name_table *tp)
{
    if (tp->shift >= max_shift)
        shell_error(RPTW_INTERNAL_STR1, "hash table size limit reached");
    bool unused = tp->slots == unused_slots;
    std::uint8_t nshift = static_cast<std::uint8_t>(unused ? tp->shift : tp->shift + 1);
    if (!unused && tp->slots) {
        // Mostly removed entries: dropping them makes room enough, at the same size, so that
        // removing and creating names over and over does not grow the table without end.
        std::uint32_t osize = std::uint32_t{ 1 } << tp->shift, live = 0;
        for (std::uint32_t i = 0; i < osize; i++)
            if (tp->slots[i] && (tp->slots[i]->flags & VF_DEFINED))
                live++;
        if (live <= osize / 4)
            nshift = tp->shift;
    }
    std::uint32_t nsize = std::uint32_t{ 1 } << nshift;
    auto **nslots =
        static_cast<tentry **>(area_alloc_array(nullptr, nsize, sizeof(tentry *), tp->area));
    memset(nslots, 0, nsize * sizeof(tentry *));
    std::uint32_t room = nshift == max_shift ? 0x3FFF0000u : nsize / 4 * 3;
    if (tp->slots && !unused) {
        std::uint32_t osize = std::uint32_t{ 1 } << tp->shift;
        for (std::uint32_t i = 0; i < osize; i++) {
            tentry *ent = tp->slots[i];
            if (!ent)
                continue;
            if (ent->flags & VF_DEFINED) {
                reinsert(nslots, nsize - 1, ent);
                room--;
            } else if (!(ent->flags & TE_KEEP)) {
                area_free(ent, tp->area);
            }
        }
        if (!tp->fixed)
            area_free(tp->slots, tp->area);
    }
    tp->fixed = 0;
    tp->slots = nslots;
    tp->shift = nshift;
    tp->room = room;
}

void table_init(name_table *tp, mem_area *ap, int initial_shift)
{
    tp->area = ap;
    tp->room = 0;
    tp->fixed = 0;
    if (initial_shift <= unused_shift) {
        tp->slots = unused_slots;
        tp->shift = unused_shift;
        tp->room = (1u << unused_shift) / 4 * 3;
        return;
    }
    tp->slots = nullptr;
    tp->shift = static_cast<std::uint8_t>(initial_shift - 1);
    table_grow(tp);
}

// Names are short and an equal hash nearly always means the same name: a comparison in
// place costs less than the library call.
static bool same_name(const char *a, const char *b)
{
    for (; *a == *b; a++, b++)
        if (!*a)
            return true;
    return false;
}

tentry *table_lookup(name_table *tp, const char *name, std::uint32_t h, tentry ***slotp)
{
    std::uint32_t mask = (std::uint32_t{ 1 } << tp->shift) - 1;
    std::uint32_t i = h, perturb = h;
    tentry **slot;
    tentry *found = nullptr;
    for (;;) {
        slot = &tp->slots[i & mask];
        tentry *ent = *slot;
        if (!ent)
            break;
        if (ent->hash == h && (ent->flags & VF_DEFINED) && same_name(ent->name, name)) {
            found = ent;
            break;
        }
        i = 5 * i + 1 + perturb;
        perturb >>= 5;
    }
    if (slotp)
        *slotp = slot;
    return found;
}

tentry *table_enter(name_table *tp, const char *name, std::uint32_t h)
{
    tentry **slot;
    if (tentry *found = table_lookup(tp, name, h, &slot))
        return found;
    if (tp->room == 0 || tp->slots == unused_slots) {
        table_grow(tp);
        table_lookup(tp, name, h, &slot);
    }
    size_t len = strlen(name);
    if (len > 0xFFFFFFFFu - 30)
        shell_error(RPTW_INTERNAL, "integer overflow %zu %c %zu prevented", len, '+', size_t{ 29 });
    size_t fixed = offsetof(tentry, name);
    auto *ent = static_cast<tentry *>(area_alloc(fixed + len + 1, tp->area));
    memset(ent, 0, fixed);
    ent->area = tp->area;
    ent->hash = h;
    memcpy(ent->name, name, len + 1);
    *slot = ent;
    tp->room--;
    return ent;
}

void table_walk_init(table_walk *tw, name_table *tp)
{
    tw->table = tp;
    tw->next = 0;
}

tentry *table_walk_next(table_walk *tw)
{
    std::uint32_t size = std::uint32_t{ 1 } << tw->table->shift;
    while (tw->next < size) {
        tentry *ent = tw->table->slots[tw->next++];
        if (ent && (ent->flags & VF_DEFINED))
            return ent;
    }
    return nullptr;
}

static int compare_names(const void *a, const void *b)
{
    const tentry *x = *static_cast<tentry *const *>(a);
    const tentry *y = *static_cast<tentry *const *>(b);
    return strcmp(x->name, y->name);  // strcmp compares as unsigned char
}

tentry **table_sorted(name_table *tp)
{
    std::uint32_t size = std::uint32_t{ 1 } << tp->shift;
    auto **list = static_cast<tentry **>(
        area_alloc_array(nullptr, size_t{ size } + 1, sizeof(tentry *), &e->area));
    size_t n = 0;
    for (std::uint32_t i = 0; i < size; i++) {
        tentry *ent = tp->slots[i];
        if (ent && (ent->flags & (VF_DEFINED | VF_ARRAY)))
            list[n++] = ent;
    }
    qsort(list, n, sizeof *list, compare_names);
    list[n] = nullptr;
    return list;
}
