// The character-class table and its IFS bit.
#include "sh.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace
{

// Checks the char_class table and the part of it that set_char_classes rebuilds from a new IFS.
// SetUp rebuilds with the default IFS before each test, so a test that installs another IFS cannot
// affect the next. The tests turn a mask into a string of matching bytes through members and
// compare that with a literal or with what bytes_where collects from a cctype predicate.
class CharClass : public ::testing::Test
{
protected:
    void SetUp() override { set_char_classes(" \t\n"); }
};

// The bytes of 1..255 whose class shares a bit with mask.
std::string members(std::uint32_t mask)
{
    std::string s;
    // Ascending order fixes the order of the result, so the expected strings must be in byte order
    // too. An int counter can reach 256 and end the loop.
    for (int c = 1; c < 256; c++)
        if (ctype(c, mask))
            s += static_cast<char>(c);
    return s;
}

std::string bytes_where(int (*pred)(int))
{
    std::string s;
    // Stops at 127 while members goes on to 255, so a named class that took in a high byte would
    // fail the comparison.
    for (int c = 1; c < 128; c++)
        if (pred(c))
            s += static_cast<char>(c);
    return s;
}

// The POSIX classes must mean what they mean in the C locale; only NUL (a class of its own
// here) is left out of the comparison.
TEST_F(CharClass, NamedClassesMatchTheCLocale)
{
    struct {
        const char *name;
        int (*pred)(int);
    } cases[] = {
        { "alnum", isalnum }, { "alpha", isalpha }, { "blank", isblank }, { "cntrl", iscntrl },
        { "digit", isdigit }, { "graph", isgraph }, { "lower", islower }, { "print", isprint },
        { "punct", ispunct }, { "space", isspace }, { "upper", isupper }, { "xdigit", isxdigit },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t mask = char_class_by_name(c.name, strlen(c.name));
        ASSERT_NE(mask, 0u);
        // SetUp put space, tab and newline in IFS; without the mask they would show up in any
        // class whose bits include CC_IFS.
        EXPECT_EQ(members(mask & ~CC_IFS), bytes_where(c.pred));
    }
    EXPECT_TRUE(ctype(0, CC_CNTRL));
    // 127 and not 128, because members starts at 1 and skips NUL.
    EXPECT_EQ(members(CC_ASCII).size(), 127u);
}

TEST_F(CharClass, ShellMasksHoldExactlyTheirCharacters)
{
    struct {
        std::uint32_t mask;
        const char *want;  // in byte order
    } cases[] = {
        { CC_SH_QUOTE, "\t\n\"#$&'()*;<=>?[\\]`{|}~" },
        { CC_NEEDS_QUOTE, "\t\n \"#$&'()*;<=>?[\\]`{|}~" },
        { CC_SH_EDQ, "\"#$&'()*:;<=>?[\\`{|}~" },
        { CC_SH_ALIAS,
          "!%+,-.0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz" },
        { CC_SPECIAL_PARAM, "!#$*-0123456789?@" },
        { CC_EXTGLOB_PREFIX, " !*+?@" },
        { CC_WORDEND, "\t\n <>" },
        { CC_IDSTART, "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz" },
        { CC_UPPER_DIGIT, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(members(c.mask & ~CC_IFS), c.want);
    }
}

TEST_F(CharClass, HighBytesHaveNoFixedClass)
{
    for (int c = 128; c < 256; c++)
        EXPECT_EQ(char_class[c], 0u) << c;
}

TEST_F(CharClass, IfsBitFollowsEachRebuild)
{
    EXPECT_EQ(members(CC_IFS), "\t\n ");
    EXPECT_EQ(ifs0, ' ');

    set_char_classes(":");
    EXPECT_EQ(members(CC_IFS), ":");
    EXPECT_EQ(ifs0, ':');
    EXPECT_TRUE(ctype(' ', CC_SH_IFSWS));  // the fixed classes stay

    set_char_classes("");
    EXPECT_EQ(members(CC_IFS), "");
    EXPECT_EQ(ifs0, 0);
    EXPECT_TRUE(ctype(0, CC_SH_IFS));  // NUL always separates

    set_char_classes("\xe9x");
    // Byte order again: x is 0x78 and comes before 0xe9, although IFS names them the other way
    // round.
    EXPECT_EQ(members(CC_IFS), "x\xe9");
    EXPECT_EQ(char_class[0xe9], CC_IFS);
    // ifs0 holds the first IFS byte as an unsigned value, not as a negative char.
    EXPECT_EQ(ifs0, 0xe9);
}

TEST_F(CharClass, LookupByName)
{
    EXPECT_EQ(char_class_by_name("sh_quote", 8), CC_SH_QUOTE);
    EXPECT_EQ(char_class_by_name("alphabet", 5), CC_ALPHA);  // only len bytes count
    EXPECT_EQ(char_class_by_name("alph", 4), 0u);
    EXPECT_EQ(char_class_by_name("Alpha", 5), 0u);
    EXPECT_EQ(char_class_by_name("", 0), 0u);
}

}  // namespace
