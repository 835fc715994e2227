// Encoded words: scanning and copying, the questions asked about their shape (plain text,
// assignment), and the backslash-escape decoder that $'...' shares with print.
#include "sh.h"

#include <cstring>

// A code outside this set means a damaged word; the scan warns and takes it as one byte.
constexpr std::uint32_t codes_in_use =
    1u << WD_END | 1u << WD_LIT | 1u << WD_QLIT | 1u << WD_CMDSUB | 1u << WD_ARITHSUB |
    1u << WD_DQ_OPEN | 1u << WD_DQ_CLOSE | 1u << WD_PARAM_OPEN | 1u << WD_PARAM_CLOSE |
    1u << WD_PAT_OPEN | 1u << WD_PAT_ALT | 1u << WD_PAT_CLOSE | 1u << WD_PARAM_DELIM |
    1u << WD_FUNCSUB | 1u << WD_VALUESUB | 1u << WD_BQ_CMDSUB | 1u << WD_RAW_FUNCSUB;
static_assert(WD_RAW_FUNCSUB < 32, "every code has its bit");

const char *wdscan(const char *wp, int code)
{
    int nest = 0;
    for (;;) {
        int c = static_cast<unsigned char>(*wp);
        switch (c) {
            case WD_END:
                return wp + 1;
            case WD_LIT:
            case WD_QLIT:
                wp += 2;  // most items: sized here, which spares the second switch
                continue;
            case WD_PARAM_OPEN:
            case WD_PAT_OPEN:
                nest++;
                break;
            case WD_PARAM_CLOSE:
            close_param:
                if (nest == 0 && code == WD_PARAM_CLOSE)
                    return wp + 2;
                nest--;
                break;
            case WD_PAT_ALT:
            case WD_PAT_CLOSE:
                if (nest == 0 && code == c)
                    return wp + 1;
                if (c == WD_PAT_CLOSE)
                    nest--;
                break;
            case WD_PARAM_DELIM:
                if (nest == 0 && code == WD_PARAM_DELIM)
                    return wp + 2;
                if (wp[1] == '}')
                    goto close_param;
                break;
            default:
                if (c >= 32 || !(codes_in_use >> c & 1))
                    warn(RPTW_IWARN, "wdscan: unknown char 0x%X (carrying on)",
                         static_cast<unsigned>(c));
                break;
        }
        wp += wd_item_size(wp);
    }
}

char *wdcopy(const char *wp, mem_area *ap)
{
    size_t len = wdsize(wp);
    auto *copy = static_cast<char *>(area_alloc(len, ap));
    memcpy(copy, wp, len);
    return copy;
}

bool plain_text_is(const char *w, const char *text)
{
    for (; *text; text++, w += 2)
        if (w[0] != WD_LIT || w[1] != *text)
            return false;
    return *w == WD_END;
}

const char *name_shape_end(const char *w, bool subscript)
{
    if (w[0] != WD_LIT || !ctype(w[1], CC_IDSTART))
        return nullptr;
    for (w += 2; w[0] == WD_LIT && ctype(w[1], CC_WORD);)
        w += 2;
    if (subscript && w[0] == WD_LIT && w[1] == '[') {
        int nest = 0;
        do {
            if (w[0] != WD_LIT)
                return nullptr;
            if (w[1] == '[')
                nest++;
            else if (w[1] == ']')
                nest--;
            w += 2;
        } while (nest > 0);
    }
    return w;
}

// Quoting anywhere up to the operator makes a word an argument; a subscript is script text
// as written, so the check is made on the word before its subscript is expanded.
bool is_assignment(const char *w, unsigned shape)
{
    w = name_shape_end(w, shape & ASG_SUBSCRIPT);
    if (!w)
        return false;
    if (w[0] == WD_LIT && w[1] == '+')
        w += 2;
    return w[0] == WD_LIT && w[1] == '=' && (!(shape & ASG_BARE) || w[2] == WD_END);
}

static int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits of the given base, at most max of them. Returns the value, or -1 if there
// were none; the first character that is not a digit is given back.
static long read_digits(int base, int max, int (*next)(void *), void (*back)(int, void *),
                        void *arg)
{
    long value = 0;
    int n = 0;
    while (n < max) {
        int c = next(arg);
        int d = hex_value(c);
        if (d < 0 || d >= base) {
            back(c, arg);
            break;
        }
        value = value * base + d;
        n++;
    }
    return n ? value : -1;
}

int decode_escape_fn(int (*next)(void *), void (*back)(int, void *), void *arg)
{
    int c = next(arg);
    switch (c) {
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'E':
        case 'e':
            return 27;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        case '\\':
            return '\\';
        case 'c':
            return ESC_STOP;
        case '0': {
            long v = read_digits(8, 3, next, back, arg);
            return v < 0 ? 0 : static_cast<int>(v & 0xFF);
        }
        case 'x':
        case 'u':
        case 'U': {
            int max = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            long v = read_digits(16, max, next, back, arg);
            if (v < 0)
                break;
            if (c == 'x')
                return static_cast<int>(v);
            // Code points beyond the Unicode range are kept in range here so that the value
            // always fits; the encoder turns them into the replacement character.
            return ESC_UNICODE + static_cast<int>(v > 0x7FFFFFFF - ESC_UNICODE ? 0x10FFFF + 1 : v);
        }
        default:
            break;
    }
    back(c, arg);
    return ESC_NONE;
}

namespace
{
struct text_reader {
    const char *pos;
};
}  // namespace

static int text_next(void *arg)
{
    auto *r = static_cast<text_reader *>(arg);
    int c = static_cast<unsigned char>(*r->pos);
    if (c)
        r->pos++;
    return c;
}

static void text_back(int c, void *arg)
{
    if (c)
        static_cast<text_reader *>(arg)->pos--;
}

int decode_escape(const char **pos)
{
    text_reader r{ *pos };
    int v = decode_escape_fn(text_next, text_back, &r);
    if (v != ESC_NONE)
        *pos = r.pos;
    return v;
}
