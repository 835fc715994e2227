// Memory areas: ownership checks, overflow guards and the out-of-memory paths.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

size_t block_count(const mem_area &a)
{
    size_t n = 0;
    for (area_block *const *lp = &a.head; *lp; lp = reinterpret_cast<area_block *const *>(*lp))
        n++;
    return n;
}

// Every test runs inside a catching frame, so an internal error throws instead of ending
// the test program, and must leave no blocks behind in its own area.
class Area : public shell_test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override
    {
        area_init(&a);
        shell_test::SetUp();
    }
    void TearDown() override
    {
        lalloc_fail_countdown = -1;
        shell_test::TearDown();
        area_free_all(&a);
        EXPECT_EQ(a.head, nullptr);
    }
    // The reason of the unwind that fn raised, 0 if none; stderr goes to *err.
    template <class F>
    int unwound(F fn, std::string *err)
    {
        int reason = 0;
        *err = capture_stderr([&] {
            try {
                fn();
            } catch (const unwind_exc &u) {
                reason = u.reason;
            }
        });
        return reason;
    }
    mem_area a;
};

TEST_F(Area, ResizedAndNewBlocksBecomeNewest)
{
    char *p1 = static_cast<char *>(area_alloc(10, &a));
    char *p2 = static_cast<char *>(area_alloc(10, &a));
    strcpy(p1, "keep me");
    EXPECT_EQ(block_count(a), 2u);
    p1 = static_cast<char *>(area_realloc(p1, 5000, &a));
    EXPECT_STREQ(p1, "keep me");
    EXPECT_EQ(block_count(a), 2u);
    // p1 is now first in the list: freeing it must leave p2 reachable.
    area_free(p1, &a);
    EXPECT_EQ(block_count(a), 1u);
    area_free(p2, &a);
    EXPECT_EQ(a.head, nullptr);
    area_free(nullptr, &a);  // nothing
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area_alloc(3, &a)) % 4, 0u);
}

TEST_F(Area, RoguePointersAreInternalErrorsAndFreeNothing)
{
    mem_area other;
    area_init(&other);
    char *mine = static_cast<char *>(area_alloc(32, &a));
    char *theirs = static_cast<char *>(area_alloc(32, &other));
    struct {
        const char *what;
        void *ptr;
    } cases[] = {
        { "middle of a block", mine + 8 },
        { "block of another area", theirs },
        { "misaligned", mine + 1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int resize = 0; resize < 2; resize++) {
            std::string err;
            int r = unwound(
                [&] {
                    if (resize)
                        area_realloc(c.ptr, 64, &a);
                    else
                        area_free(c.ptr, &a);
                },
                &err);
            EXPECT_EQ(r, UNW_ERROR);
            char want[64];
            snprintf(want, sizeof want, "internal error: rogue pointer %zX\n",
                     static_cast<size_t>(reinterpret_cast<uintptr_t>(c.ptr)));
            EXPECT_EQ(err, want);
            EXPECT_EQ(exit_status, 255);
            EXPECT_EQ(block_count(a), 1u);
        }
    }
    // The quiet form, used where unwinding is not allowed, refuses the same pointers.
    std::string err = capture_stderr([&] {
        for (auto &c : cases)
            EXPECT_FALSE(area_release(c.ptr, &a));
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(block_count(a), 1u);
    EXPECT_TRUE(area_release(mine, &a));
    EXPECT_EQ(a.head, nullptr);
    area_free_all(&other);
}

// Resizing or freeing a block deep in a big area (a variable assigned long ago, in the
// permanent area) must not cost a walk over everything allocated since.
TEST_F(Area, OldBlocksAreFoundWithoutWalkingTheArea)
{
    const size_t n = 200000;
    std::vector<void *> blocks(n);
    for (auto &p : blocks)
        p = area_alloc(16, &a);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; i += 2)  // oldest first: each is at the far end of the list
        blocks[i] = area_realloc(blocks[i], 40, &a);
    for (size_t i = 0; i < n; i++)
        area_free(blocks[i], &a);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.head, nullptr);
    EXPECT_LT(took, std::chrono::seconds(3)) << "finding blocks walks the area";
}

// A record that moved (an area copied into a new owner) keeps its blocks.
TEST_F(Area, BlocksFollowAMovedAreaRecord)
{
    void *p = area_alloc(8, &a);
    void *q = area_alloc(8, &a);
    mem_area moved = a;
    area_init(&a);
    area_free(p, &moved);
    q = area_realloc(q, 100, &moved);
    EXPECT_EQ(block_count(moved), 1u);
    std::string err;
    EXPECT_EQ(unwound([&] { area_free(q, &a); }, &err), UNW_ERROR);  // no longer a's
    area_free_all(&moved);
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer stops at the stale read itself
// Released blocks are kept for reuse; a second free through a stale pointer must be a rogue
// pointer, not a second entry in a list.
TEST_F(Area, FreeingTwiceIsARoguePointer)
{
    void *p = area_alloc(24, &a);
    area_free(p, &a);
    std::string err;
    EXPECT_EQ(unwound([&] { area_free(p, &a); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("rogue pointer"), std::string::npos) << err;
    void *q = area_alloc(24, &a);  // may well be the same memory again
    void *r = area_alloc(24, &a);
    EXPECT_NE(q, r);
    area_free_all(&a);
}
#endif

TEST_F(Area, ArrayOverflowGuard)
{
    // A zero factor never overflows, however large the other one.
    area_free(area_alloc_array(nullptr, 0, SIZE_MAX, &a), &a);
    area_free(area_alloc_array(nullptr, SIZE_MAX, 0, &a), &a);
    void *p = area_alloc_array(nullptr, 1000, 4, &a);
    std::string err;
    EXPECT_EQ(unwound([&] { area_alloc_array(p, 0x40000000u, 4, &a); }, &err), UNW_ERROR);
    EXPECT_EQ(err, "internal error: integer overflow 1073741824 * 4 prevented\n");
    area_free(p, &a);  // untouched by the refused resize
}

TEST_F(Area, XstringAtLeastDoubles)
{
    xstring xs;
    char *wp = xs_init(&xs, 100, &a);
    memcpy(wp, "abc", 3);
    wp += 3;
    wp = xstring_grow(&xs, wp, 10);
    EXPECT_EQ(xs.len, 200u);
    EXPECT_EQ(xs.end, xs.beg + 200);
    EXPECT_EQ(xs_pos(&xs, wp), 3u);
    EXPECT_EQ(memcmp(xs.beg, "abc", 3), 0);
    wp = xstring_grow(&xs, wp, 1000);  // more than the capacity: grows by exactly that
    EXPECT_EQ(xs.len, 1200u);
    // The slack is really there: writing up to end + slack is inside the allocation.
    memset(xs.end, 'x', XSTRING_SLACK);
    wp = xs_check(&xs, xs.end - 2, 5);
    EXPECT_GE(xs.end - wp, 5);

    std::string err;
    xs.len = 0xFFFFFFFFu - 30;
    EXPECT_EQ(unwound([&] { xstring_grow(&xs, wp, 10); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("integer overflow "), std::string::npos) << err;
    xs.len = 1200;
    area_free(xs.beg, &a);
}

TEST_F(Area, FailedAllocationReportsAndKeepsTheOldBlock)
{
    char *p = static_cast<char *>(area_alloc(16, &a));
    strcpy(p, "old");
    lalloc_fail_countdown = 1;
    void *q = area_alloc(8, &a);  // the one allocation still allowed
    std::string err;
    EXPECT_EQ(unwound([&] { area_realloc(p, 4096, &a); }, &err), UNW_ERROR);
    EXPECT_EQ(err.rfind("internal error: can't allocate 4096 data bytes: ", 0), 0u) << err;
    EXPECT_EQ(exit_status, 255);
    lalloc_fail_countdown = -1;
    // The block survived the failed resize and still belongs to the area.
    EXPECT_STREQ(p, "old");
    area_free(p, &a);
    area_free(q, &a);

    EXPECT_EQ(unwound([&] { area_alloc(size_t(0xFFFFFFFFu) - 4 + 1, &a); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("can't allocate 4294967292 data bytes: "), std::string::npos) << err;
}

TEST(AreaEarly, OutOfMemoryBeforeTheStreamsExist)
{
    EXPECT_EXIT(
        {
            streams_ready = false;
            mem_area a;
            area_init(&a);
            area_alloc(SIZE_MAX / 2, &a);
        },
        ::testing::ExitedWithCode(255), "^vell: out of memory early\n$");
}

TEST(AreaStrings, DuplicatesStopAtTheLimit)
{
    mem_area a;
    area_init(&a);
    EXPECT_STREQ(area_strdup("hello", &a), "hello");
    EXPECT_STREQ(area_strndup("hello", 3, &a), "hel");
    EXPECT_EQ(area_strdup(nullptr, &a), nullptr);
    area_free_all(&a);
}

}  // namespace
