// Encoded words: scanning and copying, and the backslash-escape decoder that $'...' shares
// with print.
#include "sh.h"

#include <cstring>

const char *wdscan(const char *wp, int code)
{
    int nest = 0;
    for (;;) {
        int c = static_cast<unsigned char>(*wp++);
        switch (c) {
            case WD_END:
                return wp;
            case WD_LIT:
            case WD_QLIT:
                wp++;
                break;
            case WD_CMDSUB:
            case WD_ARITHSUB:
            case WD_FUNCSUB:
            case WD_VALUESUB:
            case WD_BQ_CMDSUB:
            case WD_RAW_FUNCSUB:
                wp += strlen(wp) + 1;
                break;
            case WD_DQ_OPEN:
            case WD_DQ_CLOSE:
                break;
            case WD_PARAM_OPEN:
                nest++;
                wp += strlen(wp) + 1;  // the kind byte is never NUL
                break;
            case WD_PARAM_CLOSE:
            close_param:
                if (nest == 0 && code == WD_PARAM_CLOSE)
                    return wp + 1;
                nest--;
                wp++;
                break;
            case WD_PAT_OPEN:
                nest++;
                wp++;
                break;
            case WD_PAT_ALT:
            case WD_PAT_CLOSE:
                if (nest == 0 && code == c)
                    return wp;
                if (c == WD_PAT_CLOSE)
                    nest--;
                break;
            case WD_PARAM_DELIM:
                if (nest == 0 && code == WD_PARAM_DELIM)
                    return wp + 1;
                if (*wp == '}')
                    goto close_param;
                wp++;
                break;
            default:
                warn(RPTW_IWARN, "wdscan: unknown char 0x%X (carrying on)",
                     static_cast<unsigned>(c));
                break;
        }
    }
}

char *wdcopy(const char *wp, mem_area *ap)
{
    size_t len = wdsize(wp);
    auto *copy = static_cast<char *>(area_alloc(len, ap));
    memcpy(copy, wp, len);
    return copy;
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
