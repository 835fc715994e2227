// The arithmetic operator table. The scan takes the first entry that matches, so every
// operator comes before the operators that are its prefixes.
#include "sh.h"

#include <cstring>
#include <iterator>

constexpr char arith_op_text[AOP_VAR + 1][4] = {
    "++", "--", "==", "!=", "=",  "*=", "/=", "%=", "+=", "-=", "^<=", "^>=", "<<=", ">>=", "&=",
    "^=", "|=", "^<", "^>", "<<", ">>", "<=", ">=", "<",  ">",  "&&",  "||",  "*",   "/",   "%",
    "+",  "-",  "&",  "^",  "|",  "?",  ",",  "~",  "!",  "(",  ")",   ":",   "",
};

constexpr std::uint8_t arith_op_len[AOP_VAR + 1] = {
    2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
};

constexpr std::uint8_t arith_op_level[AOP_VAR + 1] = {
    0, 0, 5, 5, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 3, 3, 3, 3, 4,
    4, 4, 4, 9, 10, 1,  1,  1,  2,  2,  6,  7,  8,  11, 13, 0,  0,  0, 0, 0, 0,
};

static constexpr bool lengths_match()
{
    for (int i = 0; i <= AOP_VAR; i++) {
        size_t n = 0;
        while (n < 4 && arith_op_text[i][n])
            n++;
        if (n != arith_op_len[i])
            return false;
    }
    return true;
}
static_assert(lengths_match(), "each length is its operator's");

// A later entry that begins with an earlier one would never be found.
static constexpr bool prefixes_first()
{
    for (int i = 0; i < AOP_VAR; i++) {
        for (int j = i + 1; j < AOP_VAR; j++) {
            int k = 0;
            while (k < arith_op_len[i] && arith_op_text[i][k] == arith_op_text[j][k])
                k++;
            if (k == arith_op_len[i] && arith_op_len[j] > arith_op_len[i])
                return false;
        }
    }
    return true;
}
static_assert(prefixes_first(), "longer operators come before their prefixes");
static_assert(arith_op_level[AOP_COMMA] == 13 && arith_op_level[AOP_MUL] == 1);
