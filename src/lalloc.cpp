// Memory areas: every block belongs to an area and areas are released as a whole.
#include "sh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

// The header of a block links it into its area's list, newest first, and carries a tag
// that ties it to the area: a resize or a free finds its block in constant time, and a
// pointer that is not the start of one of the area's blocks fails the tag test. (A walk
// of the list from the head made every resize of an old block cost the whole area.)
struct area_block {
    area_block *next;  // next older block of the same area; first, so the list reads as links
    area_block *prev;  // next newer block, none for the head
    uintptr_t tag;     // owner_tag(block, area); 0 once the block is released
    size_t cap;        // bytes the caller may use
};

static constexpr size_t HEADER = sizeof(area_block);

// Largest size whose block (size plus header) cannot overflow 32-bit size arithmetic.
static constexpr size_t MAX_ALLOC = 0xFFFFFFFFu - 4;

mem_area perm_area;
long lalloc_fail_countdown = -1;

// Every command frees its frame's area whole and the next one allocates the same small
// records again, so released small blocks are kept for reuse by size class. Under the
// address sanitizer they go straight back, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
static constexpr bool KEEP_FREED = false;
#else
static constexpr bool KEEP_FREED = true;
#endif
static constexpr size_t SMALL_STEP = 16;
static constexpr size_t SMALL_MAX = 256;
static constexpr int SMALL_KEEP = 64;  // blocks kept per class
static area_block *kept[SMALL_MAX / SMALL_STEP + 1];
static int kept_count[SMALL_MAX / SMALL_STEP + 1];

static void *caller_ptr(area_block *bp)
{
    return reinterpret_cast<char *>(bp) + HEADER;
}

static uintptr_t owner_tag(const area_block *bp, const mem_area *ap)
{
    uintptr_t h = reinterpret_cast<uintptr_t>(bp) * static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return ((h ^ (h >> 29)) ^ reinterpret_cast<uintptr_t>(ap)) | 1;
}

static void link_block(area_block *bp, mem_area *ap)
{
    bp->next = ap->head;
    bp->prev = nullptr;
    if (bp->next)
        bp->next->prev = bp;
    ap->head = bp;
    bp->tag = owner_tag(bp, ap);
}

static void unlink_block(area_block *bp, mem_area *ap)
{
    if (bp->prev)
        bp->prev->next = bp->next;
    else
        ap->head = bp->next;
    if (bp->next)
        bp->next->prev = bp->prev;
}

// A new unlinked block for at least size bytes, or none (errno set).
static area_block *get_block(size_t size)
{
    if (size <= SMALL_MAX) {
        size_t cls = size ? (size + SMALL_STEP - 1) / SMALL_STEP : 1;
        if (area_block *bp = kept[cls]) {
            kept[cls] = bp->next;
            kept_count[cls]--;
            return bp;
        }
        size = cls * SMALL_STEP;
    }
    auto *bp = static_cast<area_block *>(malloc(size + HEADER));
    if (bp)
        bp->cap = size;
    return bp;
}

static void release_block(area_block *bp) noexcept
{
    bp->tag = 0;  // a stale pointer to it is rogue, not a second free
    size_t cls = bp->cap / SMALL_STEP;
    if (KEEP_FREED && bp->cap <= SMALL_MAX && bp->cap % SMALL_STEP == 0 &&
        kept_count[cls] < SMALL_KEEP) {
        bp->next = kept[cls];
        kept[cls] = bp;
        kept_count[cls]++;
        return;
    }
    free(bp);
}

// old (unlinked) grown or shrunk to size; old is untouched when this fails.
static area_block *resize_block(area_block *old, size_t size)
{
    if (size <= old->cap && (old->cap <= SMALL_MAX || size > old->cap / 2))
        return old;
    if (old->cap > SMALL_MAX && size > SMALL_MAX) {
        auto *bp = static_cast<area_block *>(realloc(old, size + HEADER));
        if (bp)
            bp->cap = size;
        return bp;
    }
    area_block *bp = get_block(size);
    if (bp) {
        memcpy(caller_ptr(bp), caller_ptr(old), old->cap < size ? old->cap : size);
        release_block(old);
    }
    return bp;
}

// The block whose caller's pointer is ptr, or none when ptr is not one of ap's.
static area_block *lookup_block(void *ptr, mem_area *ap) noexcept
{
    if (!ptr || reinterpret_cast<uintptr_t>(ptr) % 4 != 0)
        return nullptr;
    auto *bp = reinterpret_cast<area_block *>(static_cast<char *>(ptr) - HEADER);
    if (bp->tag == owner_tag(bp, ap))
        return bp;
    // Only a failure walks the list: it tells a stray pointer from a block whose area
    // record was copied to another place since (the block is re-tagged for its new home).
    for (area_block *lp = ap->head; lp; lp = lp->next) {
        if (lp == bp) {
            lp->tag = owner_tag(lp, ap);
            return lp;
        }
    }
    return nullptr;
}

static area_block *find_block(void *ptr, mem_area *ap)
{
    if (area_block *bp = lookup_block(ptr, ap))
        return bp;
    internal_error("rogue pointer %zX", static_cast<size_t>(reinterpret_cast<uintptr_t>(ptr)));
}

// Set while an allocation failure is being reported: printing the message may need memory
// too, and a second failure then unwinds at once instead of reporting again without end.
static bool reporting_failure;

// Until the standard streams exist no diagnostic can be printed the normal way.
[[noreturn]] static void alloc_failed(size_t size)
{
    if (!streams_ready) {
        static const char msg[] = "vell: out of memory early\n";
        ssize_t n = write(2, msg, sizeof msg - 1);
        (void)n;
        _exit(255);
    }
    if (reporting_failure) {
        exit_status = RPTW_NOMEM & RPT_STATUS;
        unwind(UNW_ERROR);
    }
    struct reporting {
        reporting() { reporting_failure = true; }
        ~reporting() { reporting_failure = false; }
    } during;
    shell_error(RPTW_NOMEM, "can't allocate %zu data bytes", size);
}

static bool injected_failure()
{
    if (lalloc_fail_countdown >= 0 && lalloc_fail_countdown-- == 0) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

// The standard containers allocate through these. A failure there is the same error as one in
// an area (an unwind to the nearest catching frame, the prompt when interactive), where the
// library's own exception would have no catcher and end the shell with an abort.
static void *new_block(size_t size)
{
    void *p = injected_failure() ? nullptr : malloc(size ? size : 1);
    if (!p)
        alloc_failed(size);
    return p;
}

static void *new_aligned(size_t size, std::align_val_t align)
{
    auto a = static_cast<size_t>(align);
    if (a < sizeof(void *))
        a = sizeof(void *);
    void *p = nullptr;
    if (!injected_failure() && posix_memalign(&p, a, size ? size : 1) != 0)
        p = nullptr;
    if (!p)
        alloc_failed(size);
    return p;
}

void *operator new(size_t size)
{
    return new_block(size);
}

void *operator new[](size_t size)
{
    return new_block(size);
}

void *operator new(size_t size, std::align_val_t align)
{
    return new_aligned(size, align);
}

void *operator new[](size_t size, std::align_val_t align)
{
    return new_aligned(size, align);
}

// Callers of the no-throw forms test for none themselves.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return injected_failure() ? nullptr : malloc(size ? size : 1);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return injected_failure() ? nullptr : malloc(size ? size : 1);
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    free(p);
}

void operator delete(void *p, std::align_val_t) noexcept
{
    free(p);
}

void operator delete[](void *p, std::align_val_t) noexcept
{
    free(p);
}

void operator delete(void *p, size_t, std::align_val_t) noexcept
{
    free(p);
}

void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
    free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void arm_alloc_failure()
{
    const char *fail = getenv("VELL_FAIL_ALLOC");
    if (!fail || *fail < '0' || *fail > '9')
        return;
    char *end;
    long n = strtol(fail, &end, 10);
    if (!*end)
        lalloc_fail_countdown = n;
}

void area_init(mem_area *ap)
{
    ap->head = nullptr;
}

void *area_alloc(size_t size, mem_area *ap)
{
    // Most allocations are small records reused from the kept lists: take one here without
    // the checks that only a resize or a fresh block from malloc needs.
    if (size <= SMALL_MAX && lalloc_fail_countdown < 0) {
        size_t cls = size ? (size + SMALL_STEP - 1) / SMALL_STEP : 1;
        if (area_block *bp = kept[cls]) {
            kept[cls] = bp->next;
            kept_count[cls]--;
            link_block(bp, ap);
            return caller_ptr(bp);
        }
    }
    return area_realloc(nullptr, size, ap);
}

void *area_realloc(void *ptr, size_t size, mem_area *ap)
{
    area_block *old = nullptr;
    if (ptr) {
        old = find_block(ptr, ap);
        unlink_block(old, ap);
    }
    area_block *bp = nullptr;
    if (size > MAX_ALLOC) {
        errno = E2BIG;
    } else if (!injected_failure()) {
        bp = old ? resize_block(old, size) : get_block(size);
        if (bp && reinterpret_cast<uintptr_t>(bp) % 4 != 0) {
            // Misaligned memory cannot be handed out, and it may not be returned as if ours.
            errno = EPROTO;
            old = bp;
            bp = nullptr;
        }
    }
    if (!bp) {
        // The old block (still valid after a failed resize) stays owned by the area, so
        // freeing the area after the error releases it.
        if (old)
            link_block(old, ap);
        alloc_failed(size);
    }
    link_block(bp, ap);
    return caller_ptr(bp);
}

void *area_alloc_array(void *ptr, size_t count, size_t size, mem_area *ap)
{
    if (count && size && count > 0xFFFFFFFFu / size)
        internal_error("integer overflow %zu %c %zu prevented", count, '*', size);
    return area_realloc(ptr, count * size, ap);
}

void area_free(void *ptr, mem_area *ap)
{
    if (!ptr)
        return;
    area_block *bp = find_block(ptr, ap);
    unlink_block(bp, ap);
    release_block(bp);
}

bool area_release(void *ptr, mem_area *ap) noexcept
{
    area_block *bp = lookup_block(ptr, ap);
    if (!bp)
        return false;
    unlink_block(bp, ap);
    release_block(bp);
    return true;
}

void area_free_all(mem_area *ap)
{
    while (area_block *bp = ap->head) {
        ap->head = bp->next;
        release_block(bp);
    }
}

static char *copy_text(const char *s, size_t n, mem_area *ap)
{
    char *p = static_cast<char *>(area_alloc(n + 1, ap));
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

char *area_strdup(const char *s, mem_area *ap)
{
    return s ? copy_text(s, strlen(s), ap) : nullptr;
}

char *area_strndup(const char *s, size_t n, mem_area *ap)
{
    return s ? copy_text(s, strnlen(s, n), ap) : nullptr;
}

char *xstring_grow(xstring *xs, char *wp, size_t more)
{
    if (more < xs->len)
        more = xs->len;
    if (more > 0xFFFFFFFFu - 21 - xs->len)
        internal_error("integer overflow %zu %c %zu prevented", more, '+', xs->len + XSTRING_SLACK);
    size_t pos = static_cast<size_t>(wp - xs->beg);
    xs->len += more;
    xs->beg = static_cast<char *>(area_realloc(xs->beg, xs->len + XSTRING_SLACK, xs->area));
    xs->end = xs->beg + xs->len;
    return xs->beg + pos;
}
