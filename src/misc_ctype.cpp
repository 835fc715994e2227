// Character classes: the static table for 7-bit bytes and the IFS bit.
#include "sh.h"

#include <array>
#include <cstring>
#include <iterator>

// Classifies bytes through a 256-entry table of bit masks, so that one lookup answers whether a
// byte belongs to a class. The masks of the 7-bit bytes are computed and checked at compile time;
// set_char_classes copies them in and then marks the current separators. Until its first call the
// whole table is zero and no byte has a class, which is why start_core calls it first.
// char_class_by_name turns a textual class name into a mask to test table entries with.
std::uint32_t char_class[256];
// First byte of the separators last set; an empty IFS leaves it 0.
unsigned char ifs0;

namespace
{

// Each byte's base classes; the IFS bit is never part of this table.
constexpr std::uint32_t static_class(int c)
{
    // The letters up to F carry a second bit: 'F' is upper case and a hex letter, 'G' only upper
    // case.
    if (c >= 'A' && c <= 'Z')
        return CC_UPPER | (c <= 'F' ? CC_HEXLETTER : 0);
    if (c >= 'a' && c <= 'z')
        return CC_LOWER | (c <= 'f' ? CC_HEXLETTER : 0);
    // 8 and 9 get a bit of their own in the switch, so octal digits can be tested apart from the
    // decimal ones.
    if (c >= '0' && c <= '7')
        return CC_OCTAL;
    switch (c) {
        case 0:
            return CC_NUL;
        case '\t':
            return CC_TAB;
        case '\n':
            return CC_NL;
        case '\v':
        case '\f':
            return CC_VTFF;
        case '\r':
            return CC_CR;
        case ' ':
            return CC_SP;
        case '8':
        case '9':
            return CC_DIGIT89;
        case '&':
        case '(':
        case ')':
        case ';':
        case '|':
            return CC_LEXOP;
        case '!':
            return CC_ALIASPUNCT | CC_SPECPARAM;
        case ',':
        case '.':
            return CC_ALIASPUNCT;
        case '@':
            return CC_ALIASPUNCT | CC_SPECPARAM;
        case '*':
            return CC_GLOBQUOTE | CC_SPECPARAM;
        case '[':
            return CC_GLOBQUOTE | CC_BRACKET;
        case '\\':
        case '~':
            return CC_GLOBQUOTE;
        case '/':
        case '^':
            return CC_SLASHCARET;
        case '"':
        case '\'':
            return CC_QUOTE;
        case '{':
        case '}':
            return CC_BRACE;
        case '<':
        case '>':
            return CC_ANGLE;
        case '#':
            return CC_HASH;
        case '$':
            return CC_DOLLAR;
        case '%':
            return CC_PERCENT;
        case '+':
            return CC_PLUS;
        case '-':
            return CC_MINUS;
        case ':':
            return CC_COLON;
        case '=':
            return CC_EQUALS;
        case '?':
            return CC_QUESTION;
        case ']':
            return CC_BRACKET;
        case '_':
            return CC_UNDERSCORE;
        case '`':
            return CC_BACKQUOTE;
    }
    // Tab, newline, vertical tab, form feed, carriage return and NUL have already returned from
    // the switch, so they never carry this bit.
    if (c < 32 || c == 127)
        return CC_CTRL;
    return 0;
}

constexpr std::array<std::uint32_t, 128> make_static_table()
{
    std::array<std::uint32_t, 128> t{};
    for (int c = 0; c < 128; c++)
        t[c] = static_class(c);
    return t;
}

constexpr std::array<std::uint32_t, 128> static_table = make_static_table();

// Starts at 33 because space is checked by an assertion of its own, and stops before DEL (127).
constexpr bool every_printable_has_a_class()
{
    for (int c = 33; c < 127; c++)
        if (static_table[c] == 0)
            return false;
    return true;
}
static_assert(every_printable_has_a_class(), "printable characters belong to a class");
static_assert(static_table['\n'] == CC_SH_NL && static_table[' '] == CC_SP, "base bits");

struct class_name {
    const char *name;
    std::uint32_t mask;
};

constexpr class_name class_names[] = {
    { "alnum", CC_ALNUM },   { "alpha", CC_ALPHA },       { "blank", CC_BLANK },
    { "cntrl", CC_CNTRL },   { "digit", CC_DIGIT },       { "graph", CC_GRAPH },
    { "lower", CC_LOWER },   { "print", CC_PRINT },       { "punct", CC_PUNCT },
    { "space", CC_SPACE },   { "upper", CC_UPPER },       { "xdigit", CC_XDIGIT },
    { "ascii", CC_ASCII },   { "word", CC_WORD },         { "sh_alias", CC_SH_ALIAS },
    { "sh_edq", CC_SH_EDQ }, { "sh_ifs", CC_SH_IFS },     { "sh_ifsws", CC_SH_IFSWS },
    { "sh_nl", CC_SH_NL },   { "sh_quote", CC_SH_QUOTE },
};
static_assert(std::size(class_names) == 20, "twenty named classes");

}  // namespace

// None stands for an unset IFS, which splits like the default.
void set_char_classes(const char *ifs)
{
    if (!ifs)
        ifs = " \t\n";
    // Whole entries are overwritten, which drops the IFS bits of the previous call; the new bits
    // must therefore be added after both copies. The bytes from 128 up have no base class.
    std::memcpy(char_class, static_table.data(), sizeof static_table);
    std::memset(char_class + 128, 0, sizeof char_class - sizeof static_table);
    ifs0 = static_cast<unsigned char>(*ifs);
    // The bytes are read as unsigned so that those above 127 index the upper half instead of going
    // negative. Repeated separators do no harm, as the bit is only ORed in.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(ifs); *p; p++)
        char_class[*p] |= CC_IFS;
}

// The name needs no terminator: len bounds it, and comparing lengths first keeps "alp" from
// matching "alpha". An unknown name gives 0, a mask that matches nothing.
std::uint32_t char_class_by_name(const char *name, size_t len)
{
    for (const class_name &cn : class_names)
        if (std::strlen(cn.name) == len && std::memcmp(cn.name, name, len) == 0)
            return cn.mask;
    return 0;
}
