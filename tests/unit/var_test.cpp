// Variables: conversion, scopes, arrays, name references, attributes through declare, the
// special parameters and the environment given to programs.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Checks shell variables by calling the interpreter's functions directly: declare, set_str, unset
// and set_array change a variable, and text() reads the result back by name. Failures that unwind
// go through unwinds(), which turns them into a reason code and the captured message; builtins go
// through run_builtin(), which also collects their output. Scopes pushed in a test are popped
// there before the outer variables are checked. Variables set in the global scope can outlive a
// test, so the tests mostly use names of their own. Within a test the statements and table rows
// often build on earlier ones, so their order matters.
class Var : public scoped_shell_test
{
};

std::string text(const char *name)
{
    tentry *vp = lookup(name, false);
    return vp ? value_text(vp) : "<none>";
}

// Runs fn and reports the unwind reason it ended with (0: none).
template <class F>
int unwinds(F fn, std::string *err = nullptr)
{
    int reason = 0;
    // The catch sits inside the captured lambda, so capture_stderr returns normally and hands over
    // the message even when fn unwinds. Exceptions of other types are not turned into a reason.
    std::string msg = capture_stderr([&] {
        try {
            fn();
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    // The text replaces what err held, so one string can serve several calls without old messages
    // satisfying a later check.
    if (err)
        *err = msg;
    return reason;
}

TEST_F(Var, TextToInteger)
{
    // Leading blanks are accepted, trailing ones are not. "16#ff" is 15*16+15 = 255; a base of 99
    // falls back to 10; base 1 yields the character code, so "1#a" is 97, and there a minus sign
    // changes nothing. "2#102" fails because 2 is no binary digit. 4294967297 is 2^32+1 and wraps
    // to 1.
    struct {
        const char *text;
        bool arith, octal, ok;
        std::int32_t value;
        int base;
    } cases[] = {
        { "42", false, false, true, 42, 10 },     { " \t-12", false, false, true, -12, 10 },
        { "+7", false, false, true, 7, 10 },      { "08", false, false, true, 8, 10 },
        { "08", false, true, false, 0, 0 },       { "010", false, true, true, 8, 8 },
        { "0x10", false, false, false, 0, 0 },    { "0x10", true, false, true, 16, 16 },
        { "16#ff", false, false, true, 255, 16 }, { "-16#ff", false, false, true, -255, 16 },
        { "99#12", false, false, true, 12, 10 },  { "16#", false, false, true, 0, 16 },
        { "1#a", false, false, true, 97, 1 },     { "-1#a", false, false, true, 97, 1 },
        { "#5", false, false, false, 0, 0 },      { "0#5", false, false, false, 0, 0 },
        { "16#1#2", false, false, false, 0, 0 },  { "0x1#2", true, false, false, 0, 0 },
        { "2#102", false, false, false, 0, 0 },   { "12 ", false, false, false, 0, 0 },
        { "", false, false, false, 0, 0 },        { "4294967297", false, false, true, 1, 10 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t v = 0;
        int base = 0;
        // Cleared for each row, so the EINVAL expected after a failure must come from this call
        // and not from an earlier row.
        errno = 0;
        bool ok = text_to_int(c.text, &v, &base, c.arith, c.octal);
        EXPECT_EQ(ok, c.ok);
        // Value and base are compared on success alone; the zeros in failing rows are fillers.
        if (ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(base, c.base);
        } else {
            EXPECT_EQ(errno, EINVAL);
        }
    }
    // A variable with the zero-fill attribute is read without octal even in posix mode.
    opts[FPOSIX] = 1;
    tentry *vp = global("z");
    set_str(vp, "08", 0);
    std::int32_t v;
    int base;
    // In posix mode the leading zero selects octal, where 8 is not a digit, so the conversion
    // fails. With the zero-fill flag the same text is read as decimal 8.
    EXPECT_FALSE(get_int(vp, &v, &base, false));
    vp->flags |= VF_ZEROFIL;
    EXPECT_TRUE(get_int(vp, &v, &base, false));
    EXPECT_EQ(v, 8);
}

TEST_F(Var, ArraysAreChainsInIndexOrder)
{
    // Index 5 is assigned before 2, so finding 2 first in the chain shows that elements are
    // inserted by index and not appended.
    set_str(global("a[5]"), "x", 0);
    set_str(global("a[2]"), "y", 0);
    tentry *base = global("a");
    EXPECT_TRUE(base->flags & VF_ARRAY);
    EXPECT_FALSE(base->flags & VF_ISSET);  // element 0 was never assigned
    // The base entry itself stands for element 0. The other elements hang off chain, each keeping
    // its index in the hash field.
    ASSERT_NE(base->chain, nullptr);
    EXPECT_EQ(base->chain->hash, 2u);
    ASSERT_NE(base->chain->chain, nullptr);
    EXPECT_EQ(base->chain->chain->hash, 5u);
    EXPECT_EQ(base->chain->chain->chain, nullptr);
    EXPECT_EQ(text("a[5]"), "x");
    EXPECT_EQ(text("a[2]"), "y");
    // The subscript is evaluated as arithmetic before the element is looked up.
    EXPECT_EQ(text("a[1+1]"), "y");
    // Indices are unsigned: -1 is the highest one.
    set_str(global("a[-1]"), "top", 0);
    // As a 32-bit unsigned number, -1 is 2^32-1 = 4294967295.
    EXPECT_EQ(element(base, 4294967295u)->flags & VF_ISSET, VF_ISSET);
    // set -A appends after the highest index, or starts over.
    const char *words[] = { "p", "q", nullptr };
    // The topmost element has to lose its value first, since no index follows it. The highest one
    // still set is then 5, so the two appended words land at 6 and 7.
    unset(element(base, 4294967295u), UNS_VALUE);
    EXPECT_EQ(set_array("a+", false, words), 2);
    EXPECT_EQ(text("a[6]"), "p");
    EXPECT_EQ(text("a[7]"), "q");
    EXPECT_EQ(set_array("a", true, words), 2);
    EXPECT_EQ(text("a"), "p");
    EXPECT_EQ(text("a[1]"), "q");
    EXPECT_EQ(text("a[5]"), "");
    // Without reset the words overwrite from index 0 and the rest stays.
    set_str(global("a[2]"), "r", 0);
    const char *one[] = { "z", nullptr };
    // One word replaces element 0 and nothing else: "q" at index 1 and "r" at index 2 survive.
    EXPECT_EQ(set_array("a", false, one), 1);
    EXPECT_EQ(text("a"), "z");
    EXPECT_EQ(text("a[1]"), "q");
    EXPECT_EQ(text("a[2]"), "r");
}

// Filling a big array in index order must not walk the chain for every element.
TEST_F(Var, SequentialFillIsLinear)
{
    tentry *base = global("big");
    // Commands push and pop scopes between the assignments; that alone frees no element.
    for (std::uint32_t i = 0; i < 200000; i++) {
        // If each element() call searched from the base, the loop would take about 200000*200000/2
        // = 2*10^10 steps. The remembered position that avoids this has to survive a scope being
        // pushed and popped.
        push_scope();
        pop_scope();
        set_int_keep(element(base, i), static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(text("big[199999]"), "199999");
    std::uint32_t n = 0;
    for (tentry *el = base->chain; el; el = el->chain)
        n++;
    // One less than the 200000 indices filled, because element 0 is the base entry and is not on
    // its own chain.
    EXPECT_EQ(n, 199999u);
    // Removes the base together with its elements, so even a subscripted name finds no entry
    // afterwards.
    unset(base, UNS_ALL);
    EXPECT_EQ(text("big[5]"), "<none>");
}

TEST_F(Var, LocalsShadowAndPopRestores)
{
    set_str(global("v"), "outer", 0);
    // The arguments of declare after the text are the attributes to set, the attributes to clear,
    // the width and the number base.
    declare("w=1", VF_EXPORT | VF_INTEGER, 0, 0, 0);
    push_scope();
    set_str(local("v", false), "inner", 0);
    EXPECT_EQ(text("v"), "inner");
    // The second argument of local() asks for the outer attributes to be taken over. The value is
    // not, so w is exported and integer but unset until assigned.
    tentry *w = local("w", true);  // takes the outer attributes, not the value
    EXPECT_EQ(w->flags & (VF_EXPORT | VF_INTEGER), VF_EXPORT | VF_INTEGER);
    EXPECT_FALSE(w->flags & VF_ISSET);
    // Assignments to names without a local go to the outer variable.
    set_str(global("u"), "made", 0);
    pop_scope();
    EXPECT_EQ(text("v"), "outer");
    EXPECT_EQ(text("w"), "1");
    EXPECT_EQ(text("u"), "made");
}

// After a local RANDOM goes, the global one behaves specially again.
TEST_F(Var, SpecialBehaviourFollowsTheVisibleVariable)
{
    set_str(global("RANDOM"), "1", 0);
    push_scope();
    tentry *r = local("RANDOM", false);
    // The local entry is special too, so popping it must hand the behaviour back to the global
    // entry.
    EXPECT_TRUE(r->flags & VF_SPECIAL);
    set_str(r, "5", 0);
    pop_scope();
    tentry *g = global("RANDOM");
    // Two reads in a row must differ. An ordinary variable would return its stored text both
    // times.
    std::string a = value_text(g), b = value_text(g);
    EXPECT_NE(a, b);
    int n = std::stoi(a);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 32767);
}

TEST_F(Var, SpecialParameters)
{
    const char *args[] = { "prog", "a1", "a2", "a3", "a4",  "a5",
                           "a6",   "a7", "a8", "a9", "a10", nullptr };
    // argc leaves out the program name: args holds "prog", ten parameters and the closing null, so
    // argc is 10.
    e->scope->argv = args;
    e->scope->argc = 10;
    EXPECT_EQ(text("0"), "prog");
    EXPECT_EQ(text("1"), "a1");
    EXPECT_EQ(text("10"), "a10");
    EXPECT_EQ(text("#"), "10");
    // A parameter beyond argc still yields an entry, only without a value, so lookup can be
    // dereferenced here.
    EXPECT_FALSE(lookup("11", false)->flags & VF_ISSET);
    // argv still holds "a10", so this shows that argc and not the null pointer sets the limit.
    e->scope->argc = 3;
    EXPECT_FALSE(lookup("10", false)->flags & VF_ISSET);
    // Only the low eight bits show in $?: 300 - 256 = 44.
    exit_status = 300;
    EXPECT_EQ(text("?"), "44");
    exit_status = 0;
    EXPECT_TRUE(lookup("?", false)->flags & VF_RDONLY);
    EXPECT_FALSE(lookup("*", false)->flags & VF_ISSET);
    std::string err;
    // Special parameters take no subscript; trying one unwinds with an error.
    EXPECT_EQ(unwinds([] { lookup("1[2]", false); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("bad substitution"), std::string::npos);
}

TEST_F(Var, NameReferences)
{
    ASSERT_NE(declare("r=x", VF_NAMEREF, 0, 0, 0), nullptr);
    // Both the assignment and the later read of r are carried out on x.
    set_str(global("r"), "1", 0);
    EXPECT_EQ(text("x"), "1");
    EXPECT_EQ(text("r"), "1");
    // A reference to a reference is followed to the end; a subscript travels along.
    declare("q=r", VF_NAMEREF, 0, 0, 0);
    set_str(global("q"), "2", 0);
    EXPECT_EQ(text("x"), "2");
    declare("ar=arr", VF_NAMEREF, 0, 0, 0);
    set_str(global("ar[3]"), "three", 0);
    EXPECT_EQ(text("arr[3]"), "three");
    // A null msg marks a declaration that must succeed. The rows share state: x2 refers to t,
    // which the row before it has just made a reference to q.
    struct {
        const char *decl;
        const char *msg;
    } bad[] = {
        { "s=s", "s: expression recurses on parameter" },
        { "t=q", nullptr },  // fine: q leads to x
        { "x2=t", nullptr },
        { "t2=a b", "a b: nameref target not a valid parameter name" },
        { "t3=", "empty nameref target" },
        { "t4+=x", "t4: appending not allowed for nameref" },
        { "t5[1]=x", "t5[1]=x: reference variable can't be an array" },
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.decl);
        std::string err;
        int r = unwinds([&] { declare(c.decl, VF_NAMEREF, 0, 0, 0); }, &err);
        if (c.msg) {
            EXPECT_EQ(r, UNW_ERROR);
            EXPECT_NE(err.find(c.msg), std::string::npos) << err;
        } else {
            EXPECT_EQ(r, 0) << err;
        }
    }
    // A loop through references made in two steps is refused when it would close.
    declare("l1=l2", VF_NAMEREF, 0, 0, 0);
    std::string err;
    // The first declaration is fine because l2 is not yet a reference. This one would close the
    // circle l2, l1, l2, so it is refused at declaration and a later lookup never has to follow
    // it.
    EXPECT_EQ(unwinds([] { declare("l2=l1", VF_NAMEREF, 0, 0, 0); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("l2: expression recurses on parameter"), std::string::npos) << err;
    // Clearing the reference makes the variable plain again.
    declare("r", 0, VF_NAMEREF, 0, 0);
    set_str(global("r"), "own", 0);
    EXPECT_EQ(text("r"), "own");
    EXPECT_EQ(text("x"), "2");
}

// How attributes shape values.
TEST_F(Var, AttributesShapeText)
{
    // Base prefixes count towards the width: "16#2a" already fills 5 columns and gets no zeros,
    // while width 6 leaves 3 columns after "16#", giving "16#007". A minus sign goes before the
    // prefix, and -1 read as unsigned is 2^32-1. Base 1 shows a character, 65 being A, but zero
    // falls back to "2#0".
    struct {
        const char *decl;
        std::uint32_t set;
        int width, base;
        const char *name;
        // Left justification cuts or pads at the end, right justification at the start, so
        // "abcdef" in 3 columns gives "abc" or "def". Blanks on the side being aligned go first:
        // "ab  " becomes "  ab". Together with zero-fill, left justification also strips leading
        // zeros, so "0042" becomes "42" and two blanks.
        const char *want;
    } cases[] = {
        { "h1=255", VF_INTEGER, 0, 16, "h1", "16#ff" },
        { "h2=255", VF_INTEGER | VF_UCASE, 0, 16, "h2", "16#FF" },
        { "h3=-255", VF_INTEGER, 0, 16, "h3", "-16#ff" },
        { "h4=-1", VF_INTEGER | VF_UNSIGNED, 0, 0, "h4", "4294967295" },
        { "h5=1+2*3", VF_INTEGER, 0, 0, "h5", "7" },
        { "h6=5", VF_INTEGER, 0, 2, "h6", "2#101" },
        { "n=42", VF_ZEROFIL | VF_RJUST, 5, 0, "n", "00042" },
        { "ni=42", VF_INTEGER | VF_ZEROFIL | VF_RJUST, 5, 16, "ni", "16#2a" },
        { "nz=7", VF_INTEGER | VF_ZEROFIL | VF_RJUST, 6, 16, "nz", "16#007" },
        { "s1=abcdef", VF_LJUST, 3, 0, "s1", "abc" },
        { "s2=abcdef", VF_RJUST, 3, 0, "s2", "def" },
        { "s3=ab", VF_LJUST, 4, 0, "s3", "ab  " },
        { "s4=ab  ", VF_RJUST, 4, 0, "s4", "  ab" },
        { "s5=  ab", VF_LJUST, 0, 0, "s5", "ab  " },  // width measured first
        { "s6=0042", VF_LJUST | VF_ZEROFIL, 4, 0, "s6", "42  " },
        { "c1=MiXeD", VF_LCASE, 0, 0, "c1", "mixed" },
        { "c2=MiXeD", VF_UCASE, 0, 0, "c2", "MIXED" },
        { "c3=65", VF_INTEGER, 0, 1, "c3", "1#A" },
        { "c4=0", VF_INTEGER, 0, 1, "c4", "2#0" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.decl);
        ASSERT_NE(declare(c.decl, c.set, 0, c.width, c.base), nullptr);
        EXPECT_EQ(text(c.name), c.want);
    }
    // A width of 0 is taken from the first value assigned.
    declare("lw", VF_LJUST, 0, 0, 0);
    // "abcd" fixes the width at 4, so the shorter "xy" assigned next is padded with two blanks.
    set_str(global("lw"), "abcd", 0);
    set_str(global("lw"), "xy", 0);
    EXPECT_EQ(text("lw"), "xy  ");
    // Existing values are converted when attributes change.
    declare("cv=ff", 0, 0, 0, 0);
    declare("cv", VF_UCASE, 0, 0, 0);
    EXPECT_EQ(text("cv"), "FF");
    declare("iv=3+4", 0, 0, 0, 0);
    // The stored text is evaluated as an expression when the attribute arrives, so "3+4" becomes
    // 7. Clearing the attribute below turns the number back into the text "7".
    declare("iv", VF_INTEGER, 0, 0, 0);
    EXPECT_EQ(text("iv"), "7");
    EXPECT_TRUE(global("iv")->flags & VF_INTEGER);
    declare("iv", 0, VF_INTEGER, 0, 0);
    EXPECT_EQ(text("iv"), "7");
    EXPECT_FALSE(global("iv")->flags & VF_INTEGER);
    // Changing between text and integer together with a value: the old representation
    // must not survive under the new one.
    declare("tv=abc", 0, 0, 0, 0);
    declare("tv=3", VF_INTEGER, 0, 0, 0);
    EXPECT_EQ(text("tv"), "3");
    // The integer 3 has to become text before the append. The result is "34", neither the sum 7
    // nor leftovers of the integer form.
    declare("tv+=4", 0, VF_INTEGER, 0, 0);
    EXPECT_EQ(text("tv"), "34");
    declare("tv=5", VF_INTEGER, 0, 0, 0);
    // Dropping the value leaves the entry and its integer attribute in place. Clearing that
    // attribute and then appending must start from empty text, giving just "x".
    unset(global("tv"), UNS_VALUE);
    declare("tv", 0, VF_INTEGER, 0, 0);
    declare("tv+=x", 0, 0, 0, 0);
    EXPECT_EQ(text("tv"), "x");
}

TEST_F(Var, ReadOnly)
{
    ASSERT_NE(declare("ro=1", VF_RDONLY, 0, 0, 0), nullptr);
    // Adding the export attribute to a read-only variable is accepted, whereas adding the integer
    // one, which could alter the value, is refused.
    EXPECT_NE(declare("ro", VF_EXPORT, 0, 0, 0), nullptr);  // only export: allowed
    std::string err;
    EXPECT_EQ(unwinds([] { declare("ro", VF_INTEGER, 0, 0, 0); }, &err), UNW_ERROR);
    EXPECT_NE(err.find("read-only: ro"), std::string::npos) << err;
    EXPECT_EQ(exit_status, 2);
    EXPECT_EQ(unwinds([] { set_str(global("ro"), "2", 0); }), UNW_ERROR);
    // The returning form warns and fails without unwinding.
    bool ok = true;
    EXPECT_EQ(unwinds([&] { ok = set_str(global("ro"), "2", SS_RETURN_ERROR); }, &err), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.substr(0, 3), "W: ");
    EXPECT_EQ(text("ro"), "1");
    // The read-only check also covers a whole-array reset, even with no words to store.
    EXPECT_EQ(unwinds([] { set_array("ro", true, nullptr); }), UNW_ERROR);
    // declare reports for a builtin that asked for it instead of unwinding.
    int status = 0;
    // While this pointer is set, declare stores the status 2 there and returns null. It refers to
    // a local variable, so it must be reset to null before the test ends.
    declare_status = &status;
    tentry *r = nullptr;
    EXPECT_EQ(unwinds([&] { r = declare("ro=5", 0, 0, 0, 0); }), 0);
    declare_status = nullptr;
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(status, 2);
}

TEST_F(Var, AppendAndExportForm)
{
    declare("p=ab", 0, 0, 0, 0);
    declare("p+=cd", 0, 0, 0, 0);
    EXPECT_EQ(text("p"), "abcd");
    declare("p", VF_EXPORT, 0, 0, 0);
    tentry *vp = global("p");
    // An exported variable stores its name, the equals sign and the value as one string. text()
    // returns the part after the equals sign, and appending must extend that part while leaving
    // the prefix intact.
    EXPECT_STREQ(vp->val.str, "p=abcd");
    declare("p+=ef", 0, 0, 0, 0);
    EXPECT_EQ(text("p"), "abcdef");
    EXPECT_STREQ(vp->val.str, "p=abcdef");
    declare("i=5", VF_INTEGER, 0, 0, 0);
    declare("i+=1", 0, 0, 0, 0);
    EXPECT_EQ(text("i"), "51");  // text appended, then evaluated
    // Long values grow without losing anything.
    std::string want;
    for (int k = 0; k < 1000; k++) {
        declare("g+=xyz", 0, 0, 0, 0);
        want += "xyz";
    }
    EXPECT_EQ(text("g"), want);
}

TEST_F(Var, ImportKeepsTheFirstAndMarksTheValue)
{
    ASSERT_NE(declare("IMP=one", VF_IMPORT | VF_EXPORT, 0, 0, 0), nullptr);
    // An import neither overwrites an existing variable nor unwinds: it returns null and "one"
    // stays. A subscripted name and text without an equals sign are turned away in the same
    // manner.
    EXPECT_EQ(declare("IMP=two", VF_IMPORT | VF_EXPORT, 0, 0, 0), nullptr);
    tentry *vp = global("IMP");
    EXPECT_EQ(text("IMP"), "one");
    EXPECT_TRUE(vp->flags & VF_IMPORT);
    EXPECT_EQ(declare("BAD[x]=1", VF_IMPORT | VF_EXPORT, 0, 0, 0), nullptr);
    EXPECT_EQ(declare("NOVAL", VF_IMPORT | VF_EXPORT, 0, 0, 0), nullptr);
    // An imported value that becomes integer must be a plain number.
    declare("IMPN=3+4", VF_IMPORT | VF_EXPORT, 0, 0, 0);
    // Unlike an ordinary value, imported text is not evaluated as an expression: "3+4" becomes 0,
    // where the same text in a plain variable gives 7.
    declare("IMPN", VF_INTEGER, 0, 0, 0);
    EXPECT_EQ(text("IMPN"), "0");
    // An assignment made by the shell itself ends the imported state, so the value is treated as
    // an ordinary one from then on.
    set_str(vp, "three", 0);
    EXPECT_FALSE(vp->flags & VF_IMPORT);
}

std::vector<std::string> environment()
{
    std::vector<std::string> out;
    // The array ends with a null pointer. Copying the strings lets a test keep the result while it
    // goes on changing variables.
    for (char **p = build_environment(); *p; p++)
        out.push_back(*p);
    return out;
}

bool has(const std::vector<std::string> &v, const std::string &s)
{
    for (auto &x : v) {
        if (x == s)
            return true;
    }
    return false;
}

// The environment is sorted by name and taking it changes no variable.
TEST_F(Var, EnvironmentIsAPicture)
{
    // The names probe byte order: "B_" sorts before "Ba" because the underscore is 0x5F and a is
    // 0x61.
    declare("ZB=2", VF_EXPORT, 0, 0, 0);
    declare("B_=1", VF_EXPORT, 0, 0, 0);
    declare("Ba=3", VF_EXPORT, 0, 0, 0);
    declare("NOTEXP=4", 0, 0, 0, 0);
    declare("EI=16", VF_EXPORT | VF_INTEGER | VF_RDONLY, 0, 0, 16);
    declare("PATH=/bin", VF_EXPORT, 0, 0, 0);
    push_scope();
    // The local PATH and ZB hide the exported outer ones, so each name must appear once, with the
    // inner value.
    declare("PATH=/x", VF_LOCAL | VF_EXPORT | VF_LOCAL_COPY, 0, 0, 0);
    declare("ZB=inner", VF_LOCAL | VF_EXPORT, 0, 0, 0);
    std::vector<std::string> env = environment();
    std::vector<std::string> mine;
    for (auto &s : env) {
        std::string n = s.substr(0, s.find('='));
        // Other exported variables may be present, so the list is cut down to the names used here.
        // NOTEXP is let through on purpose: if it were in the environment, the comparison would
        // fail.
        if (n == "ZB" || n == "B_" || n == "Ba" || n == "EI" || n == "PATH" || n == "NOTEXP")
            mine.push_back(s);
    }
    std::vector<std::string> want = { "B_=1", "Ba=3", "EI=16#10", "PATH=/x", "ZB=inner" };
    EXPECT_EQ(mine, want);
    // Strictly less also rules out duplicate names. The part before the equals sign is compared
    // because whole strings sort differently: "A1=" comes before "A=", as 1 is 0x31 and the equals
    // sign 0x3D, although the name A comes before A1.
    for (size_t i = 1; i < env.size(); i++)
        EXPECT_LT(env[i - 1].substr(0, env[i - 1].find('=')), env[i].substr(0, env[i].find('=')));
    pop_scope();
    // Nothing lost its attributes because a program ran.
    tentry *ei = global("EI");
    EXPECT_EQ(ei->flags & (VF_EXPORT | VF_INTEGER | VF_RDONLY), VF_EXPORT | VF_INTEGER | VF_RDONLY);
    EXPECT_TRUE(global("PATH")->flags & VF_EXPORT);
    EXPECT_TRUE(global("ZB")->flags & VF_EXPORT);
    env = environment();
    EXPECT_TRUE(has(env, "PATH=/bin"));
    EXPECT_TRUE(has(env, "ZB=2"));
    // A scope marked as the boundary hides everything outside it.
    push_scope();
    // With the boundary set on this scope, the global exports such as ZB and PATH must vanish,
    // leaving exactly one string.
    e->scope->flags |= SCF_ENV_BOUNDARY;
    declare("ONLY=1", VF_LOCAL | VF_EXPORT, 0, 0, 0);
    EXPECT_EQ(environment(), std::vector<std::string>{ "ONLY=1" });
    pop_scope();
}

TEST_F(Var, UnsetModes)
{
    set_str(global("a[1]"), "x", 0);
    set_str(global("a"), "base", 0);
    unset(global("a"), 0);  // the value of element 0 only
    EXPECT_EQ(text("a[1]"), "x");
    EXPECT_EQ(text("a"), "");
    // In contrast to the call above, this removes the base and its elements, so lookup finds
    // nothing at all.
    unset(global("a"), UNS_ALL);
    EXPECT_EQ(lookup("a", false), nullptr);
    EXPECT_EQ(text("a[1]"), "<none>");
    declare("kept=1", VF_EXPORT, 0, 0, 0);
    unset(global("kept"), UNS_VALUE);
    EXPECT_TRUE(global("kept")->flags & VF_EXPORT);
    EXPECT_EQ(text("kept"), "");
    // After unset RANDOM the name is ordinary for good.
    unset(global("RANDOM"), UNS_ALL);
    // A single read could not prove much; the second one below shows that the value no longer
    // changes between reads.
    set_str(global("RANDOM"), "7", 0);
    EXPECT_EQ(text("RANDOM"), "7");
    EXPECT_EQ(text("RANDOM"), "7");
    EXPECT_EQ(special_index_of("RANDOM"), SPEC_NONE);
}

// Runs a builtin as the dispatcher would; returns its status and output.
int run_builtin(int (*fn)(const char **), std::vector<const char *> args, std::string *out,
                std::string *err = nullptr)
{
    // Builtins take a null-terminated vector, so callers list just the words. args[0] remains the
    // builtin's name.
    args.push_back(nullptr);
    // Option parsing keeps its state in builtin_opt, so it is started afresh for each call.
    getopt_reset(&builtin_opt, GF_ERROR);
    builtin_name = args[0];
    stdout_valid = 1;
    int status = -1;
    std::FILE *tmp = std::tmpfile();
    // Descriptor 1 is pointed at a temporary file while the builtin runs, and the saved duplicate
    // is what restores it afterwards.
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    std::string msg = capture_stderr([&] {
        try {
            status = fn(args.data());
        } catch (const unwind_exc &) {
            // A status of -2 stands for a builtin that unwound instead of returning, which lets a
            // table row expect it like any other status.
            status = -2;
        }
    });
    // Must come before descriptor 1 is restored. Text still in the shell's buffer would otherwise
    // go to the real standard output and be missing from the result.
    shf_flush(shl_stdout);
    dup2(saved, 1);
    close(saved);
    builtin_name = nullptr;
    std::rewind(tmp);
    *out = read_rest(tmp);
    std::fclose(tmp);
    if (err)
        *err = msg;
    return status;
}

// export and readonly are run through here as well: the same function serves them, and the first
// word tells it which form is wanted.
int run_typeset(std::vector<const char *> args, std::string *out, std::string *err = nullptr)
{
    return run_builtin(c_typeset, std::move(args), out, err);
}

// At the top level, where typeset works on the global variables. Listings of all
// variables also hold those of other tests, so they are searched.
TEST_F(Var, TypesetBuiltin)
{
    // Leaves the scope the test started in, since typeset in a pushed scope would create locals.
    pop_scope();
    struct {
        std::vector<const char *> args;
        // The rows run in order and build on each other: ls, for instance, is created, printed,
        // exported and then looked for in the listings. The -p output is in a form to be read
        // back: -Z5 comes out as -R5 -Z, and the base 1 value 65 as 16#41.
        int status;
        const char *out;  // exact, or with a leading ~ a part of the output
        const char *err;  // a part of the diagnostic
    } cases[] = {
        { { "typeset", "-i16", "hx=255" }, 0, "", nullptr },
        { { "typeset", "-p", "hx" }, 0, "typeset -i hx=16#ff\n", nullptr },
        { { "typeset", "-Z5", "zn=42" }, 0, "", nullptr },
        { { "typeset", "-p", "zn" }, 0, "typeset -R5 -Z zn=00042\n", nullptr },
        { { "typeset", "-L3", "ls=abcdef" }, 0, "", nullptr },
        { { "typeset", "-i1", "c=65" }, 0, "", nullptr },
        { { "typeset", "-p", "ls", "c" }, 0, "typeset -L3 ls=abc\ntypeset -i1 c=16#41\n", nullptr },
        { { "typeset", "-x", "ls" }, 0, "", nullptr },
        { { "typeset", "+x" }, 0, "~\nls\n", nullptr },
        { { "typeset", "-x" }, 0, "~\nls=abc\n", nullptr },
        { { "export", "-p" }, 0, "~\nexport ls=abc\n", nullptr },
        { { "export" }, 0, "~\nls\n", nullptr },
        { { "readonly", "rot=1" }, 0, "", nullptr },
        { { "typeset", "-x", "rot" }, 0, "", nullptr },
        { { "typeset", "-i", "rot" }, 2, "", "read-only: rot" },
        { { "readonly", "-p" }, 0, "~\nreadonly rot=1\n", nullptr },
        { { "typeset", "-f", "-i", "f" }, 1, "", "only -t, -u and -x options may be used with -f" },
        { { "typeset", "-n", "nr=nr" }, 1, "", "nr: expression recurses on parameter" },
        { { "typeset", "1abc" }, 1, "", "1abc: not an identifier" },
        { { "typeset", "-L5x", "w" }, 1, "", "bad number: 5x" },
        { { "typeset", "-i5x", "w" }, 1, "", "bad integer base: 5x" },
        { { "typeset", "-i", "abc=1/0" }, -2, "", "zero divisor" },
    };
    for (auto &c : cases) {
        std::string trace;
        for (const char *a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        std::string out, err;
        EXPECT_EQ(run_typeset(c.args, &out, &err), c.status) << err;
        if (c.out[0] == '~') {
            // The newline put in front lets a pattern that begins with one match the first output
            // line too, while still insisting on a whole line.
            EXPECT_NE(("\n" + out).find(c.out + 1), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, c.out);
        }
        if (c.err) {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
}

// Plain typeset lists attributes without values, typeset -p with them; arrays get a set -A
// line first.
TEST_F(Var, TypesetListings)
{
    std::string out;
    run_typeset({ "typeset", "-i", "ln=5" }, &out);
    set_str(global("larr[1]"), "b c", 0);
    set_str(global("larr[3]"), "d", 0);
    // Elements 0 and 2 were never set, so they get no line. The value "b c" is quoted because of
    // its blank, while d is printed bare.
    run_typeset({ "typeset", "-p", "ln", "larr" }, &out);
    EXPECT_EQ(out, "typeset -i ln=5\nset -A larr\ntypeset larr[1]='b c'\ntypeset larr[3]=d\n");
    run_typeset({ "typeset", "-p", "larr[3]" }, &out);
    EXPECT_EQ(out, "set -A larr\ntypeset larr[3]=d\n");
    set_str(global("li"), "1", 0);
    // li is 1, so the subscript comes to 3. Looking up li while larr is being resolved must not
    // disturb the outer name.
    run_typeset({ "typeset", "-p", "larr[li+2]" }, &out);  // names inside the subscript
    EXPECT_EQ(out, "set -A larr\ntypeset larr[3]=d\n");
    run_typeset({ "typeset" }, &out);
    EXPECT_NE(out.find("typeset -i ln\n"), std::string::npos) << out;
    EXPECT_NE(out.find("set -A larr\ntypeset larr[1]\ntypeset larr[3]\n"), std::string::npos)
        << out;
}

// typeset inside a function makes locals; -g works on the visible variable.
TEST_F(Var, TypesetMakesLocals)
{
    std::string out;
    set_str(global("g"), "outer", 0);
    push_scope();
    run_typeset({ "typeset", "g=inner", "fresh=1" }, &out);
    // shared has no visible variable yet, so -g creates it globally and it remains after the pop,
    // unlike fresh.
    run_typeset({ "typeset", "-g", "shared=2" }, &out);
    EXPECT_EQ(text("g"), "inner");
    pop_scope();
    EXPECT_EQ(text("g"), "outer");
    EXPECT_EQ(text("fresh"), "<none>");
    EXPECT_EQ(text("shared"), "2");
}

TEST_F(Var, LetAndUnsetBuiltins)
{
    std::string out, err;
    EXPECT_EQ(run_builtin(c_let, { "let" }, &out, &err), 1);
    EXPECT_NE(err.find("let: missing argument"), std::string::npos) << err;
    // let returns 1 when its last expression is zero and 0 otherwise. Below, "ua = 3" still takes
    // effect although "ua - 3" makes the status 1.
    EXPECT_EQ(run_builtin(c_let, { "let", "0" }, &out), 1);
    EXPECT_EQ(run_builtin(c_let, { "let", "5" }, &out), 0);
    EXPECT_EQ(run_builtin(c_let, { "let", "ua = 3", "ua - 3" }, &out), 1);
    EXPECT_EQ(text("ua"), "3");
    // The error is reported with status 2 and does not unwind, unlike the same division inside
    // typeset -i, which ends in -2.
    EXPECT_EQ(run_builtin(c_let, { "let", "1/0" }, &out, &err), 2);
    EXPECT_NE(err.find("1/0: zero divisor"), std::string::npos) << err;

    set_str(global("ux"), "1", 0);
    set_str(global("uarr[1]"), "one", 0);
    set_str(global("uarr[2]"), "two", 0);
    set_str(global("uarr"), "zero", 0);
    declare("uro=1", VF_RDONLY, 0, 0, 0);
    // The read-only name makes the status 1 but does not stop the loop: uarr[1], which comes after
    // it, is still cleared.
    EXPECT_EQ(run_builtin(c_unset, { "unset", "ux", "uro", "uarr[1]", "nothing" }, &out, &err), 1);
    EXPECT_NE(err.find("read-only: uro"), std::string::npos) << err;
    EXPECT_FALSE(global("ux")->flags & VF_ISSET);
    EXPECT_EQ(text("uro"), "1");
    EXPECT_EQ(text("uarr[1]"), "");
    EXPECT_EQ(text("uarr[2]"), "two");
    // A bare array name clears element 0 alone; the subscript [*] used below drops the elements
    // and the array attribute too.
    EXPECT_EQ(run_builtin(c_unset, { "unset", "uarr" }, &out), 0);
    EXPECT_EQ(text("uarr"), "");
    EXPECT_EQ(text("uarr[2]"), "two");
    EXPECT_EQ(run_builtin(c_unset, { "unset", "uarr[*]" }, &out), 0);
    EXPECT_EQ(global("uarr")->chain, nullptr);
    EXPECT_FALSE(global("uarr")->flags & (VF_ISSET | VF_ARRAY));
    EXPECT_EQ(run_builtin(c_unset, { "unset", "-z", "x" }, &out, &err), 2);
    // Unsetting and setting again reuses the entry: the table does not fill up with
    // removed names.
    set_str(global("again"), "1", 0);
    name_table *vars = &global_scope()->vars;
    // The table has 2^shift slots, so an unchanged shift means that it never grew. A new record in
    // each of the 10000 rounds would have forced it to.
    std::uint8_t shift = vars->shift;
    for (int i = 0; i < 10000; i++) {
        run_builtin(c_unset, { "unset", "again" }, &out);
        set_str(global("again"), "1", 0);
    }
    EXPECT_EQ(vars->shift, shift);
}

// The match variable belongs to the current scope and refuses assignments.
TEST_F(Var, MatchVariable)
{
    push_scope();
    set_match_var("abc");
    EXPECT_EQ(text("VEX_MATCH"), "abc");
    EXPECT_EQ(unwinds([] { set_str(global("VEX_MATCH"), "x", 0); }), UNW_ERROR);
    // The shell's own setter can replace the value even though an ordinary assignment has just
    // been refused.
    set_match_var("second");
    EXPECT_EQ(text("VEX_MATCH"), "second");
    pop_scope();
    // The entry lived in the pushed scope, so after the pop the name has no entry at all.
    EXPECT_EQ(text("VEX_MATCH"), "<none>");
}
}  // namespace
