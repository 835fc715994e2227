// The arithmetic evaluator on its own: values, errors with their messages, side effects
// and what must never run.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

namespace
{

class Arith : public scoped_shell_test
{
};

// Value of an expression in an arithmetic context; errors are returned.
// An error inside the value of a variable always unwinds; it counts as a failure here.
bool eval(const char *text, std::int32_t *out, std::string *err = nullptr)
{
    int ok = 0;
    std::string msg = capture_stderr([&] {
        try {
            ok = arith_eval_int(text, out, true, true);
        } catch (const unwind_exc &u) {
            EXPECT_EQ(u.reason, UNW_ERROR);
        }
    });
    if (err)
        *err = msg;
    return ok != 0;
}

std::int32_t value_of(const char *text)
{
    std::int32_t v = 0;
    std::string err;
    EXPECT_TRUE(eval(text, &v, &err)) << text << ": " << err;
    return v;
}

std::string var_text(const char *name)
{
    return value_text(global(name));
}

TEST_F(Arith, ValuesPrecedenceAndWrapping)
{
    struct {
        const char *expr;
        std::int32_t want;
    } cases[] = {
        { "", 0 },
        { "  \t ", 0 },
        { "1 + 2 * 3", 7 },
        { "(1 + 2) * 3", 9 },
        { "7 - 2 - 1", 4 },
        { "2 * 3 % 4", 2 },
        { "1 << 2 + 1", 8 },
        { "1 + 1 == 2", 1 },
        { "1 < 2 == 1", 1 },
        { "6 & 3 ^ 1 | 8", 11 },
        { "1 || 0 && 0", 1 },
        { "1, 2, 3", 3 },
        { "-3 * -3", 9 },
        { "!0 + !5 + ~0", 0 },
        { "- - 4", 4 },
        { "2147483647 + 1", INT_MIN },
        { "-2147483648 - 1", INT_MAX },
        { "65536 * 65536", 0 },
        { "-7 / 2", -3 },
        { "-7 % 2", -1 },
        { "7 % -2", 1 },
        { "-2147483648 / -1", INT_MIN },
        { "-2147483648 % -1", 0 },
        { "-2147483648 * -1", INT_MIN },
        { "-(-2147483648)", INT_MIN },
        { "-2147483648 / 1", INT_MIN },
        { "2147483647 * 2147483647", 1 },
        { "-1 >> 1", -1 },
        { "-8 >> 1", -4 },
        { "1 << 33", 2 },
        { "1 << 32", 1 },
        { "1 << -1", INT_MIN },
        { "1 ^< 33", 2 },
        { "1 ^> 1", INT_MIN },
        { "0x80000000 ^< 1", 1 },
        { "-1 < 1", 1 },
        { "5 > 3 ? 10 : 20", 10 },
        { "0 ? 1 : 0 ? 2 : 3", 3 },
        { "1 ? 2, 3 : 4", 3 },
        { "0 && 1/0", 0 },
        { "1 || 1/0", 1 },
        { "0 ? 1/0 : 2", 2 },
        { "1 ? 2 : 1 % 0", 2 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value_of(c.expr), c.want);
    }
}

TEST_F(Arith, UnsignedMode)
{
    struct {
        const char *expr;
        std::int32_t want;
    } cases[] = {
        { "#", 0 },
        { "#-1 >> 1", INT_MAX },
        { "# # -1 / 2", INT_MAX },
        { "#-1 > 1", 1 },
        { "#-7 % 3", static_cast<std::int32_t>(4294967289u % 3u) },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value_of(c.expr), c.want);
    }
    // The unsigned mode reaches the text of the result.
    tentry *t = global("u");
    unset(t, UNS_ALL);
    t = global("u");
    t->flags |= VF_INTEGER;
    t->type = 10;
    ASSERT_EQ(arith_eval(t, "#-1", true, true), 1);
    EXPECT_STREQ(value_text(t), "4294967295");
}

TEST_F(Arith, LiteralsAndBases)
{
    struct {
        const char *expr;
        std::int32_t want;
    } cases[] = {
        { "16#ff", 255 }, { "36#z", 35 }, { "36#Z", 35 }, { "37#5", 5 },     { "2#101", 5 },
        { "0x1F", 31 },   { "0X10", 16 }, { "010", 10 },  { "16#", 0 },      { "'a'", 97 },
        { "'''", 39 },    { "1#a", 97 },  { "1#", 0 },    { "'a' + 1", 98 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value_of(c.expr), c.want);
    }
    // Character constants take a whole UTF-8 sequence in UTF-8 mode.
    opts[FUTF8_MODE] = 1;
    EXPECT_EQ(value_of("'\xc3\xa9'"), 233);
    EXPECT_EQ(value_of("1#\xc3\xa9"), 233);
    EXPECT_EQ(value_of("'\xff'"), 0xEF00 + 0xff);
    opts[FUTF8_MODE] = 0;
    EXPECT_EQ(value_of("'\xff'"), 0xff);
    std::int32_t bytes;
    EXPECT_FALSE(eval("'\xc3\xa9'", &bytes));
    opts[FPOSIX] = 1;
    EXPECT_EQ(value_of("010"), 8);
    std::int32_t v;
    std::string err;
    EXPECT_FALSE(eval("09", &v, &err));
    EXPECT_NE(err.find("bad number"), std::string::npos) << err;
}

// Messages name the whole expression first, then what went wrong.
TEST_F(Arith, ErrorMessages)
{
    global("ro")->flags |= VF_RDONLY;
    struct {
        const char *expr;
        std::string_view want;
    } cases[] = {
        { "1/0", "W: vell: 1/0: zero divisor\n" },
        { "5 % 0", "W: vell: 5 % 0: zero divisor\n" },
        { "(1", "W: vell: (1: missing )\n" },
        { "1 ? 2", "W: vell: 1 ? 2: missing :\n" },
        { "x[1", "W: vell: x[1: missing ]\n" },
        { "'ab'", "W: vell: 'ab': multi-character character constant\n" },
        { "''x'", "W: vell: ''x': multi-character character constant\n" },
        { "'", "W: vell: ': unexpected 'end of expression'\n" },
        { "1 +", "W: vell: 1 +: unexpected 'end of expression'\n" },
        { "1 2", "W: vell: 1 2: unexpected '2'\n" },
        { "1 $ 2", "W: vell: 1 $ 2: unexpected '$'\n" },
        { "1 )", "W: vell: 1 ): unexpected ')'\n" },
        { "a b", "W: vell: a b: unexpected 'b'\n" },
        { "1 # 2", "W: vell: 1 # 2: unexpected '#'\n" },
        { "3 = 4", "W: vell: 3 = 4: = requires lvalue\n" },
        { "++3", "W: vell: ++3: ++ requires lvalue\n" },
        { "(a = 1) = 2", "W: vell: (a = 1) = 2: = requires lvalue\n" },
        { "++a++", "W: vell: ++a++: ++ requires lvalue\n" },
        { "a++ ++", "W: vell: a++ ++: unexpected '++'\n" },
        { "ro = 1", "W: vell: ro = 1: = applied to read-only variable\n" },
        { "ro++", "W: vell: ro++: ++ applied to read-only variable\n" },
        { "2#102", "W: vell: 2#102: bad number: Invalid argument\n" },
        { "1 + 2#102", "W: vell: 1 + 2#102: bad number '2#102': Invalid argument\n" },
        { "08x", "W: vell: 08x: bad number: Invalid argument\n" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        std::int32_t v;
        std::string err;
        EXPECT_FALSE(eval(c.expr, &v, &err));
        EXPECT_EQ(err, c.want);
    }
}

TEST_F(Arith, AssignmentsAndSideEffects)
{
    EXPECT_EQ(value_of("a = b = 3"), 3);
    EXPECT_EQ(var_text("a"), "3");
    EXPECT_EQ(var_text("b"), "3");
    struct {
        const char *expr;
        std::int32_t want;
        const char *a_after;
    } cases[] = {
        { "a = 10", 10, "10" },      { "a += 5", 15, "15" }, { "a -= 1", 14, "14" },
        { "a *= 2", 28, "28" },      { "a /= 3", 9, "9" },   { "a %= 4", 1, "1" },
        { "a <<= 4", 16, "16" },     { "a >>= 2", 4, "4" },  { "a |= 3", 7, "7" },
        { "a &= 5", 5, "5" },        { "a ^= 1", 4, "4" },   { "a ^<= 31", 2, "2" },
        { "a ^>= 1", 1, "1" },       { "a++", 1, "2" },      { "++a", 3, "3" },
        { "a--", 3, "2" },           { "--a", 1, "1" },      { "1 ? a : b = 5", 5, "5" },
        { "0 ? b : a = 6", 6, "6" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(value_of(c.expr), c.want);
        EXPECT_EQ(var_text("a"), c.a_after);
    }
    // What was assigned before an error stays assigned.
    std::int32_t v;
    EXPECT_FALSE(eval("c = 1, d = 1 / 0", &v));
    EXPECT_EQ(var_text("c"), "1");
    EXPECT_EQ(var_text("d"), "");
}

// No side effect of a skipped operand runs, however deep the skipped operands nest.
TEST_F(Arith, DeadBranchesAssignNothing)
{
    value_of("s = 0");
    const char *cases[] = { "0 && (s = 1)",         "1 || s++",
                            "0 ? s = 1 : 2",        "1 ? 2 : (s += 1)",
                            "0 && (1 ? s = 1 : 0)", "0 && (0 || --s)" };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        value_of(c);
        EXPECT_EQ(var_text("s"), "0");
    }
    // 300 nested dead operands: a narrow counter would wrap to zero and run the last one.
    std::string deep;
    for (int i = 0; i < 300; i++)
        deep += "0 && (";
    deep += "s = 9";
    for (int i = 0; i < 300; i++)
        deep += ")";
    EXPECT_EQ(value_of(deep.c_str()), 0);
    EXPECT_EQ(var_text("s"), "0");
    std::string cond;
    for (int i = 0; i < 300; i++)
        cond += "0 ? (";
    cond += "s = 9";
    for (int i = 0; i < 300; i++)
        cond += ") : 1";
    EXPECT_EQ(value_of(cond.c_str()), 1);
    EXPECT_EQ(var_text("s"), "0");
}

TEST_F(Arith, VariablesHoldingExpressions)
{
    set_str(global("x"), "y", 0);
    set_str(global("y"), "z", 0);
    set_str(global("z"), "7", 0);
    EXPECT_EQ(value_of("x"), 7);
    set_str(global("e1"), "a + 1", 0);
    set_str(global("a"), "4", 0);
    EXPECT_EQ(value_of("e1 * 2"), 10);
    EXPECT_EQ(value_of("unset_one + 1"), 1);
    set_str(global("r"), "r", 0);
    std::int32_t v;
    std::string err;
    EXPECT_FALSE(eval("r + 1", &v, &err));
    EXPECT_NE(err.find("r: expression recurses on parameter 'r'"), std::string::npos) << err;
    // The mark goes when the error unwinds: a later evaluation sees the same error again,
    // not a stale recursion, and a good value evaluates.
    set_str(global("r"), "2", 0);
    EXPECT_EQ(value_of("r + 1"), 3);
}

TEST_F(Arith, ArrayElementsAreLvalues)
{
    EXPECT_EQ(value_of("x[1+1] = 5"), 5);
    EXPECT_EQ(var_text("x[2]"), "5");
    EXPECT_EQ(value_of("x[2]++ + x[2]"), 11);
    EXPECT_EQ(var_text("x[2]"), "6");
    set_str(global("i"), "3", 0);
    EXPECT_EQ(value_of("x[i] = x[2] * 2"), 12);
    EXPECT_EQ(var_text("x[3]"), "12");
}

// A subscript inside a variable's value is arithmetic only: no word expansion runs, so
// no command can.
TEST_F(Arith, SubscriptsInDataRunNothing)
{
    char dir[] = "/tmp/vell-exprXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/pwned";
    std::string payload = "a[$(touch " + file + ")]";
    set_str(global("n"), payload.c_str(), 0);
    std::int32_t v;
    eval("n", &v);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // Text handed to the evaluator has been expanded once already; a subscript in it is not
    // expanded again, in an arithmetic context or not.
    capture_stderr([&] {
        try {
            arith_eval_int(payload.c_str(), &v, true, true);
        } catch (const unwind_exc &) {
        }
    });
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    capture_stderr([&] {
        try {
            arith_eval_int(payload.c_str(), &v, true, false);
        } catch (const unwind_exc &) {
        }
    });
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // Assigning to an integer variable evaluates the value as data too.
    tentry *iv = global("iv");
    iv->flags |= VF_INTEGER;
    capture_stderr([&] {
        try {
            set_str(iv, payload.c_str(), SS_RETURN_ERROR);
        } catch (const unwind_exc &) {
        }
    });
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    unlink(file.c_str());
    rmdir(dir);
}

// Deep input is refused with a message instead of exhausting the stack.
TEST_F(Arith, DeepNestingIsAnError)
{
    std::string deep(200000, '(');
    deep += "1";
    std::int32_t v;
    std::string err;
    EXPECT_FALSE(eval(deep.c_str(), &v, &err));
    EXPECT_NE(err.find("too deeply nested"), std::string::npos);
    // Right-associative chains nest as deeply as parentheses do.
    std::string chains[] = { "", "" };
    for (int i = 0; i < 100000; i++) {
        chains[0] += "a=";
        chains[1] += "1?1:";
    }
    for (std::string &c : chains) {
        c += "1";
        EXPECT_FALSE(eval(c.c_str(), &v, &err));
        EXPECT_NE(err.find("too deeply nested"), std::string::npos);
    }
    std::string ok(300, '(');
    ok += "1" + std::string(300, ')');
    EXPECT_EQ(value_of(ok.c_str()), 1);
}

// Without return_on_error an expression error becomes an ordinary error with status 1.
TEST_F(Arith, ErrorsUnwindAsShellErrors)
{
    int reason = 0;
    capture_stderr([&] {
        try {
            std::int32_t v;
            arith_eval_int("1/0", &v, false, true);
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    EXPECT_EQ(reason, UNW_ERROR);
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(e, top);
}

}  // namespace
