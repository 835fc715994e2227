// Name tables: the fixed hash, growth at three quarters, removal without holes in the probe
// chains, walking and sorted listings.
#include "sh.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

class VarTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { start_shell(shell_phase::core); }
    void SetUp() override { area_init(&area); }
    void TearDown() override { area_free_all(&area); }

    tentry *define(name_table *tp, const char *name)
    {
        tentry *ent = table_enter(tp, name, hash(name));
        ent->flags |= VF_DEFINED;
        return ent;
    }

    mem_area area{};
};

TEST_F(VarTable, HashIsFixed)
{
    EXPECT_EQ(hash(""), 0x03010102u);
    EXPECT_EQ(hash("abc"), 0x92FC2A8Bu);
}

TEST_F(VarTable, InitialSizesAndGrowth)
{
    struct {
        int shift;
        int slots;
    } sizes[] = { { 0, 8 }, { 3, 8 }, { 5, 32 }, { 7, 128 } };
    for (auto &s : sizes) {
        name_table t;
        table_init(&t, &area, s.shift);
        EXPECT_EQ(1 << t.shift, s.slots) << s.shift;
        EXPECT_EQ(t.room, static_cast<std::uint32_t>(s.slots / 4 * 3)) << s.shift;
    }
    // Eight slots hold six entries; the seventh doubles the table.
    name_table t;
    table_init(&t, &area, 0);
    const char *names[] = { "a", "b", "c", "d", "e", "f" };
    for (const char *n : names)
        define(&t, n);
    EXPECT_EQ(t.shift, 3);
    EXPECT_EQ(t.room, 0u);
    define(&t, "g");
    EXPECT_EQ(t.shift, 4);
    EXPECT_EQ(t.room, 12u - 7u);
    for (const char *n : names)
        EXPECT_NE(table_find(&t, n), nullptr) << n;
}

TEST_F(VarTable, EnterFindsOrCreates)
{
    name_table t;
    table_init(&t, &area, 0);
    tentry *a = table_enter(&t, "name", hash("name"));
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(a->chain, nullptr);
    EXPECT_STREQ(a->name, "name");
    EXPECT_EQ(a->hash, hash("name"));
    // Not defined yet: a second enter makes another entry.
    a->flags |= VF_DEFINED;
    EXPECT_EQ(table_enter(&t, "name", hash("name")), a);
    tentry **slot = nullptr;
    EXPECT_EQ(table_lookup(&t, "name", hash("name"), &slot), a);
    EXPECT_EQ(*slot, a);
    EXPECT_EQ(table_lookup(&t, "other", hash("other"), &slot), nullptr);
    EXPECT_EQ(*slot, nullptr);
}

// A removed name keeps its slot, so names behind it in a probe chain are still found; a new
// entry of the same name is a fresh record, and growth drops the old one.
TEST_F(VarTable, RemovalKeepsChains)
{
    name_table t;
    table_init(&t, &area, 0);
    tentry *ents[5];
    char names[5][3];
    for (int i = 0; i < 5; i++) {
        snprintf(names[i], sizeof names[i], "v%d", i);
        ents[i] = define(&t, names[i]);
    }
    ents[0]->flags &= ~VF_DEFINED;
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(table_find(&t, names[i]), ents[i]);
    EXPECT_EQ(table_find(&t, "v0"), nullptr);
    tentry *again = define(&t, "v0");
    EXPECT_NE(again, ents[0]);
    EXPECT_EQ(table_find(&t, "v0"), again);
    // Growth keeps only the defined entries.
    define(&t, "x");
    int count = 0;
    table_walk tw;
    table_walk_init(&tw, &t);
    std::set<std::string> seen;
    while (tentry *ent = table_walk_next(&tw)) {
        count++;
        seen.insert(ent->name);
    }
    EXPECT_EQ(count, 6);
    EXPECT_EQ(seen.count("v0"), 1u);
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < (1u << t.shift); i++)
        used += t.slots[i] != nullptr;
    EXPECT_EQ(used, 6u);
}

TEST_F(VarTable, SortedListInByteOrder)
{
    new_env(ENV_ERRH);
    name_table t;
    table_init(&t, &area, 0);
    const char *names[] = { "a", "_x", "Z", "B", "\xe9", "ab" };
    for (const char *n : names)
        define(&t, n);
    table_enter(&t, "undefined", hash("undefined"));
    tentry *arr = table_enter(&t, "arr", hash("arr"));
    arr->flags = VF_ARRAY;  // an array base whose element 0 is unset is listed too
    tentry **list = table_sorted(&t);
    std::string order;
    for (tentry **p = list; *p; p++)
        order += std::string(*p == list[0] ? "" : " ") + (*p)->name;
    EXPECT_EQ(order, "B Z _x a ab arr \xe9");
    quit_env(nullptr);
}

TEST_F(VarTable, ManyEntries)
{
    name_table t;
    table_init(&t, &area, 0);
    for (int i = 0; i < 100000; i++) {
        std::string n = "n" + std::to_string(i);
        define(&t, n.c_str())->aux_int = i;
    }
    for (int i = 0; i < 100000; i += 997) {
        std::string n = "n" + std::to_string(i);
        tentry *ent = table_find(&t, n.c_str());
        ASSERT_NE(ent, nullptr);
        EXPECT_EQ(ent->aux_int, i);
    }
}

}  // namespace
