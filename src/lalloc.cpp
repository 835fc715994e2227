// Memory areas: every block belongs to an area and areas are released as a whole.
#include "sh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// The header of a block is one link to the next older block of the same area; the
// caller's bytes follow it.
struct area_block {
    area_block *next;
};

static constexpr size_t HEADER = sizeof(area_block);

// Largest size whose block (size plus header) cannot overflow 32-bit size arithmetic.
static constexpr size_t MAX_ALLOC = 0xFFFFFFFFu - 4;

mem_area perm_area;
long lalloc_fail_countdown = -1;

static void *caller_ptr(area_block *bp)
{
    return reinterpret_cast<char *>(bp) + HEADER;
}

// The link cell that points at ptr's block, or none.
static area_block **lookup_block(void *ptr, mem_area *ap) noexcept
{
    if (reinterpret_cast<uintptr_t>(ptr) % 4 != 0)
        return nullptr;
    for (area_block **lp = &ap->head; *lp; lp = &(*lp)->next)
        if (caller_ptr(*lp) == ptr)
            return lp;
    return nullptr;
}

static area_block **find_block(void *ptr, mem_area *ap)
{
    if (area_block **lp = lookup_block(ptr, ap))
        return lp;
    internal_error("rogue pointer %zX", static_cast<size_t>(reinterpret_cast<uintptr_t>(ptr)));
}

// Until the standard streams exist no diagnostic can be printed the normal way.
[[noreturn]] static void alloc_failed(size_t size)
{
    if (!streams_ready) {
        static const char msg[] = "vell: out of memory early\n";
        ssize_t n = write(2, msg, sizeof msg - 1);
        (void)n;
        _exit(255);
    }
    shell_error(RPTW_NOMEM, "can't allocate %zu data bytes", size);
}

void area_init(mem_area *ap)
{
    ap->head = nullptr;
}

void *area_alloc(size_t size, mem_area *ap)
{
    return area_realloc(nullptr, size, ap);
}

void *area_realloc(void *ptr, size_t size, mem_area *ap)
{
    area_block *old = nullptr;
    if (ptr) {
        area_block **lp = find_block(ptr, ap);
        old = *lp;
        *lp = old->next;
    }
    area_block *bp = nullptr;
    if (size > MAX_ALLOC) {
        errno = E2BIG;
    } else if (lalloc_fail_countdown >= 0 && lalloc_fail_countdown-- == 0) {
        errno = ENOMEM;
    } else {
        bp = static_cast<area_block *>(realloc(old, size + HEADER));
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
        if (old) {
            old->next = ap->head;
            ap->head = old;
        }
        alloc_failed(size);
    }
    bp->next = ap->head;
    ap->head = bp;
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
    area_block **lp = find_block(ptr, ap);
    area_block *bp = *lp;
    *lp = bp->next;
    free(bp);
}

bool area_release(void *ptr, mem_area *ap) noexcept
{
    area_block **lp = ptr ? lookup_block(ptr, ap) : nullptr;
    if (!lp)
        return false;
    area_block *bp = *lp;
    *lp = bp->next;
    free(bp);
    return true;
}

void area_free_all(mem_area *ap)
{
    while (area_block *bp = ap->head) {
        ap->head = bp->next;
        free(bp);
    }
}

char *area_strdup(const char *s, mem_area *ap)
{
    if (!s)
        return nullptr;
    return area_strndup(s, strlen(s), ap);
}

char *area_strndup(const char *s, size_t n, mem_area *ap)
{
    if (!s)
        return nullptr;
    n = strnlen(s, n);
    char *p = static_cast<char *>(area_alloc(n + 1, ap));
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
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
