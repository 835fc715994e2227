// printf: formatted output. The format is applied again while arguments remain; numbers are
// 64 bits wide whatever the arithmetic of the shell, as scripts that format sizes and
// addresses expect. Output is built in memory and written once, or assigned with -v.
#include "sh.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

struct printf_state {
    out_buf ob;
    const char **args;
    bool stop = false;  // \c in a %b argument ends all output
    int status = 0;
};

// One conversion: flags, width, precision as written (or taken from arguments).
struct directive {
    char flags[8];
    int nflags = 0;
    bool left = false;
    bool zero = false;
    long width = -1;
    long prec = -1;
    char conv = 0;
};

}  // namespace

static const char *next_arg(printf_state *st)
{
    return *st->args ? *st->args++ : nullptr;
}

static void bad_number(printf_state *st, const char *text, const char *why)
{
    warn(RPT_PREFIX | RPT_POSITION | RPT_BUILTIN | RPT_NO_ERRNO, "%s: %s", text, why);
    st->status = 1;
}

// The value of a character form ('c or "c), or false when the text is not one.
static bool char_value(const char *text, std::int64_t *value)
{
    if (text[0] != '\'' && text[0] != '"')
        return false;
    *value = static_cast<unsigned char>(text[1]);
    std::uint32_t code;
    if (opts[FUTF8_MODE] == 1 && utf8_seq_decode(&code, text + 1) > 1)
        *value = code;
    return true;
}

// Where the conversion of a number that starts at start stopped: nothing read, a value out of
// range and text behind the number are each reported.
static void number_end(printf_state *st, const char *text, const char *start, const char *end)
{
    if (end == start)
        bad_number(st, text, "bad number");
    else if (errno == ERANGE)
        bad_number(st, text, error_text(ERANGE));
    else if (*end)
        bad_number(st, text, "bad number");
}

// A numeric argument: decimal, 0x hex or 0 octal, or a character form. Text that is no
// number, or only begins with one, is reported and what was read of it is used.
static std::int64_t int_arg(printf_state *st, const char *text, bool is_unsigned)
{
    std::int64_t v = 0;
    if (!text || !*text || char_value(text, &v))
        return v;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n')
        p++;
    char *end;
    errno = 0;
    if (is_unsigned && *p != '-')
        v = static_cast<std::int64_t>(strtoumax(p, &end, 0));
    else
        v = strtoimax(p, &end, 0);
    number_end(st, text, p, end);
    return v;
}

static long double float_arg(printf_state *st, const char *text)
{
    std::int64_t c;
    if (!text || !*text)
        return 0;
    if (char_value(text, &c))
        return static_cast<long double>(c);
    char *end;
    errno = 0;
    long double v = strtold(text, &end);
    number_end(st, text, text, end);
    return v;
}

// Text padded to the width, cut to the precision.
static void put_field(printf_state *st, const directive &d, const char *s, size_t n)
{
    if (d.prec >= 0 && static_cast<size_t>(d.prec) < n)
        n = static_cast<size_t>(d.prec);
    size_t fill = d.width > 0 && static_cast<size_t>(d.width) > n ? d.width - n : 0;
    if (!d.left)
        st->ob.pad(' ', fill);
    st->ob.put(s, n);
    if (d.left)
        st->ob.pad(' ', fill);
}

// A conversion of the C library with the directive's flags, width and precision.
template <typename T>
static void put_c_format(printf_state *st, const directive &d, const char *length, T value)
{
    char spec[32];
    char *p = spec;
    *p++ = '%';
    for (int i = 0; i < d.nflags; i++)
        *p++ = d.flags[i];
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    for (const char *l = length; *l; l++)
        *p++ = *l;
    *p++ = d.conv;
    *p = '\0';
    int width = d.width < 0 ? 0 : static_cast<int>(d.width);
    int prec = static_cast<int>(d.prec);
    size_t room = 64 + static_cast<size_t>(width) + (prec > 0 ? static_cast<size_t>(prec) : 0);
    char *wp = xs_check(&st->ob.xs, st->ob.wp, room);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(wp, room, spec, width, prec, value);
#pragma GCC diagnostic pop
    if (n < 0)
        return;
    if (static_cast<size_t>(n) >= room) {
        // Long double conversions of huge numbers can outgrow the guess.
        wp = xs_check(&st->ob.xs, wp, static_cast<size_t>(n) + 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(wp, static_cast<size_t>(n) + 1, spec, width, prec, value);
#pragma GCC diagnostic pop
    }
    st->ob.wp = wp + n;
}

// Plain %d and %s are most of what scripts use; they skip the C library.
static void put_decimal(printf_state *st, const directive &d, std::int64_t v)
{
    char buf[24];
    char *end = buf + sizeof buf;
    char *p = end;
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do
        *--p = static_cast<char>('0' + u % 10);
    while (u /= 10);
    if (v < 0)
        *--p = '-';
    put_field(st, d, p, static_cast<size_t>(end - p));
}

// Decodes the escapes of a %b argument: those of the format, and \0ddd for octal.
static void put_escaped_arg(printf_state *st, const directive &d, const char *arg)
{
    out_buf text;
    text.wp = xs_init(&text.xs, strlen(arg) + 1, &e->area);
    for (const char *p = arg; *p;) {
        const char *bs = strchr(p, '\\');
        if (!bs) {
            text.put(p, strlen(p));
            break;
        }
        text.put(p, static_cast<size_t>(bs - p));
        p = bs + 1;
        if (*p >= '1' && *p <= '7') {
            int v = 0;
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++)
                v = v * 8 + (*p++ - '0');
            text.put(static_cast<char>(v));
            continue;
        }
        int c = decode_escape(&p);
        if (c == ESC_NONE) {
            text.put('\\');
        } else if (c == ESC_STOP) {
            st->stop = true;
            break;
        } else if (c >= ESC_UNICODE) {
            char buf[4];
            text.put(buf, static_cast<size_t>(
                              utf8_seq_encode(buf, static_cast<std::uint32_t>(c - ESC_UNICODE))));
        } else {
            text.put(static_cast<char>(c));
        }
    }
    put_field(st, d, text.xs.beg, text.len());
}

// A backslash escape of the format, *pp just behind the backslash.
static void put_format_escape(printf_state *st, const char **pp)
{
    const char *p = *pp;
    if (*p >= '0' && *p <= '7') {
        int v = 0;
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++)
            v = v * 8 + (*p++ - '0');
        st->ob.put(static_cast<char>(v));
    } else if (*p == '"' || *p == '\'') {
        st->ob.put(*p++);
    } else {
        int c = *p == 'c' ? ESC_NONE : decode_escape(&p);
        if (c == ESC_NONE) {
            st->ob.put('\\');
        } else if (c >= ESC_UNICODE) {
            char buf[4];
            st->ob.put(buf, static_cast<size_t>(
                                utf8_seq_encode(buf, static_cast<std::uint32_t>(c - ESC_UNICODE))));
        } else {
            st->ob.put(static_cast<char>(c));
        }
    }
    *pp = p;
}

// A width or precision: digits in the format, or * for the next argument.
static long read_count(printf_state *st, const char **pp, bool *from_arg)
{
    const char *p = *pp;
    long n = 0;
    *from_arg = false;
    if (*p == '*') {
        *pp = p + 1;
        *from_arg = true;
        std::int64_t v = int_arg(st, next_arg(st), false);
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<long>(v);
    }
    while (*p >= '0' && *p <= '9') {
        if (n < INT32_MAX / 10)
            n = n * 10 + (*p - '0');
        p++;
    }
    *pp = p;
    return n;
}

// Applies the format once. Returns false after a bad conversion, which ends the builtin.
static bool format_once(printf_state *st, const char *fmt)
{
    for (const char *p = fmt; *p && !st->stop;) {
        if (*p != '%' && *p != '\\') {
            size_t n = strcspn(p, "%\\");
            st->ob.put(p, n);
            p += n;
            continue;
        }
        if (*p++ == '\\') {
            put_format_escape(st, &p);
            continue;
        }
        if (*p == '%') {
            st->ob.put('%');
            p++;
            continue;
        }
        const char *start = p - 1;
        directive d;
        for (; *p && strchr("-+ #0'", *p); p++) {
            if (*p == '-')
                d.left = true;
            else if (*p == '0')
                d.zero = true;
            if (*p != '\'' && d.nflags < static_cast<int>(sizeof d.flags))
                d.flags[d.nflags++] = *p;
        }
        bool from_arg;
        if (*p == '*' || (*p >= '0' && *p <= '9')) {
            d.width = read_count(st, &p, &from_arg);
            if (d.width < 0) {
                // A negative width from an argument means left alignment.
                d.left = true;
                if (d.nflags < static_cast<int>(sizeof d.flags))
                    d.flags[d.nflags++] = '-';
                d.width = d.width == INT32_MIN ? INT32_MAX : -d.width;
            }
        }
        if (*p == '.') {
            p++;
            d.prec = read_count(st, &p, &from_arg);
            if (d.prec < 0)
                d.prec = -1;
        }
        while (*p && strchr("hlLjzt", *p))
            p++;
        d.conv = *p;
        if (*p)
            p++;
        switch (d.conv) {
            case 's': {
                const char *a = next_arg(st);
                if (!a)
                    a = "";
                put_field(st, d, a, strlen(a));
                break;
            }
            case 'b': {
                const char *a = next_arg(st);
                put_escaped_arg(st, d, a ? a : "");
                break;
            }
            case 'c': {
                const char *a = next_arg(st);
                // An empty argument gives a NUL byte, as the C library's %c of 0 would.
                size_t n = 1;
                std::uint32_t code;
                int len;
                if (a && opts[FUTF8_MODE] == 1 && (len = utf8_seq_decode(&code, a)) > 1)
                    n = static_cast<size_t>(len);
                put_field(st, d, a ? a : "", n);
                break;
            }
            case 'd':
            case 'i': {
                std::int64_t v = int_arg(st, next_arg(st), false);
                if (d.nflags == 0 && d.prec < 0)
                    put_decimal(st, d, v);
                else
                    put_c_format(st, d, "ll", static_cast<long long>(v));
                break;
            }
            case 'q': {
                // Quoted so that the shell reads the argument back as it is.
                shf sh;
                shf_sopen_area(nullptr, 64, &e->area, &sh);
                const char *a = next_arg(st);
                print_quoted(&sh, a ? a : "");
                put_field(st, d, reinterpret_cast<const char *>(sh.buf),
                          static_cast<size_t>(sh.wp - sh.buf));
                break;
            }
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                auto v = static_cast<std::uint64_t>(int_arg(st, next_arg(st), true));
                put_c_format(st, d, "ll", static_cast<unsigned long long>(v));
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                put_c_format(st, d, "L", float_arg(st, next_arg(st)));
                break;
            default: {
                size_t n = static_cast<size_t>(p - start);
                char *spec = area_strndup(start, n, &e->area);
                builtin_error("%s: %s", spec, d.conv ? "bad conversion" : "missing conversion");
                return false;
            }
        }
    }
    return true;
}

int c_printf(const char **wp)
{
    const char *var = nullptr;
    for (int c; (c = getopt_next(wp, &builtin_opt, "v:")) != -1;) {
        if (c != 'v')
            return 2;
        var = builtin_opt.optarg;
    }
    const char **args = wp + builtin_opt.optind;
    if (!args[0]) {
        builtin_error("%s", "usage: printf [-v name] format [argument ...]");
        return 2;
    }
    if (var && (!*var || *skip_name(var, true) != '\0')) {
        builtin_error("%s: %s", var, "not an identifier");
        return 2;
    }
    const char *fmt = args[0];
    printf_state st;
    st.args = args + 1;
    st.ob.wp = xs_init(&st.ob.xs, 128, &e->area);
    bool ok;
    do {
        const char **before = st.args;
        ok = format_once(&st, fmt);
        // A format that takes no argument is applied once however many there are.
        if (st.args == before)
            break;
    } while (ok && *st.args && !st.stop);
    if (!ok)
        st.status = 1;

    if (var) {
        st.ob.put('\0');
        tentry *vp = global(var);
        if (vp->flags & VF_RDONLY) {
            builtin_error("%s: %s", var, "read-only");
            return 1;
        }
        if (!set_str(vp, st.ob.xs.beg, SS_RETURN_ERROR))
            return 1;
        if (opts[FALLEXPORT]) {
            vp->flags |= VF_EXPORT;
            env_touch(vp);
        }
        return st.status;
    }
    if (!st.ob.len())
        return st.status;
    if (print_capture)
        print_capture->append(st.ob.xs.beg, st.ob.len());
    else
        shf_write(st.ob.xs.beg, static_cast<ssize_t>(st.ob.len()), shl_stdout);
    return st.status;
}
