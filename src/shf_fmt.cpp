// The formatter for all of the shell's own text, and the text of system error numbers.
// String widths and precisions count display columns, so listings line up in utf8-mode.
#include "sh.h"

#include <climits>
#include <cstring>

// Turns a format string and its arguments into bytes on an shf stream, and finds a text for an
// errno value. shf_vfprintf does the formatting; the other printf functions hand it a stream, a
// fixed buffer or a growing string. For each conversion it gathers flags, width and precision, has
// a number written backwards into a local buffer or a string trimmed by cut_columns, then pads and
// writes. Column counts follow the utf8-mode option at the time of the call. error_text builds on
// the same formatter for numbers that have no text of their own.
static bool utf8_on()
{
    return opts[FUTF8_MODE] != 0;
}

// Fills the buffer from end towards its start, because digits come out lowest first. No NUL is
// written: the text runs from the returned pointer up to end, and there must be room before end
// for 22 octal digits and a prefix.
char *unsigned_to_text(std::uint64_t value, unsigned flags, char *end)
{
    const char *digits = (flags & FM_UPPER) ? upper_digits : lower_digits;
    char *p = end;
    switch (flags & FM_BASE) {
        case FM_OCTAL:
            do {
                *--p = digits[value & 7];
                value >>= 3;
            } while (value);
            if ((flags & FM_ALT) && *p != '0')
                *--p = '0';
            break;
        case FM_HEX:
            do {
                *--p = digits[value & 15];
                value >>= 4;
            } while (value);
            // The prefix is added for zero as well: 0 gives 0x0, and 255 with FM_UPPER gives 0XFF.
            if (flags & FM_ALT) {
                *--p = (flags & FM_UPPER) ? 'X' : 'x';
                *--p = '0';
            }
            break;
        default:
            do {
                *--p = digits[value % 10];
                value /= 10;
            } while (value);
            if ((flags & FM_BASE) == 0) {
                if (flags & FM_NEG)
                    *--p = '-';
                else if (flags & FM_PLUS)
                    *--p = '+';
                else if (flags & FM_BLANK)
                    *--p = ' ';
            }
            break;
    }
    return p;
}

char *signed_to_text(std::int64_t value, unsigned flags, char *end)
{
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        flags |= FM_NEG;
        // Negating in unsigned arithmetic keeps the lowest value defined: INT64_MIN becomes
        // 9223372036854775808, where -value would overflow.
        magnitude = 0 - magnitude;
    }
    return unsigned_to_text(magnitude, flags & ~FM_BASE, end);
}

// The next numeric argument in the width its length modifier names. A size_t or a long is
// 64 bits here: reading either as 32 bits is undefined and cuts the very values ("rogue
// pointer %zX", sizes) that they are used for.
static char *convert_number(unsigned flags, va_list *ap, char *end)
{
    // Arguments narrower than int are promoted when passed, so an h value is read as an int and
    // cut afterwards: 70000 through %hd prints 4464.
    if ((flags & FM_BASE) == 0) {
        std::int64_t v;
        if (flags & FM_SIZE)
            v = va_arg(*ap, ssize_t);
        else if (flags & FM_LONG)
            v = va_arg(*ap, long);
        else if (flags & FM_SHORT)
            v = static_cast<short>(va_arg(*ap, int));
        else
            v = va_arg(*ap, int);
        return signed_to_text(v, flags, end);
    }
    std::uint64_t v;
    if (flags & FM_SIZE)
        v = va_arg(*ap, size_t);
    else if (flags & FM_LONG)
        v = va_arg(*ap, unsigned long);
    else if (flags & FM_SHORT)
        v = static_cast<unsigned short>(va_arg(*ap, unsigned));
    else
        v = va_arg(*ap, unsigned);
    return unsigned_to_text(v, flags, end);
}

static void put_pad(int c, int n, shf *sh)
{
    while (n-- > 0)
        shf_putc(c, sh);
}

// Takes characters of s while their columns stay within limit; returns the bytes taken
// and their columns in *cols.
static size_t cut_columns(const char *s, size_t len, size_t limit, size_t *cols)
{
    if (!utf8_on()) {
        size_t n = len < limit ? len : limit;
        *cols = n;
        return n;
    }
    const char *p = s;
    size_t used = 0;
    // This walk stops at the NUL and does not look at len, so s must be terminated.
    while (*p) {
        const char *next;
        int w = char_width(p, &next);
        if (w < 0)
            w = 1;
        // A character is taken whole or not at all: two double-width characters with a limit of 3
        // give one character and 2 columns, and the caller pads the rest. Zero-width marks after
        // the last character that fits are still taken.
        if (used + static_cast<size_t>(w) > limit)
            break;
        used += static_cast<size_t>(w);
        p = next;
    }
    *cols = used;
    return static_cast<size_t>(p - s);
}

// Writes plain text up to the next % in one piece and handles one conversion per round. It works
// on a copy of args, so the caller still has to end its own list. A null fmt writes nothing and
// returns 0.
int shf_vfprintf(shf *sh, const char *fmt, va_list args)
{
    if (!fmt)
        return 0;
    va_list ap;
    va_copy(ap, args);
    long count = 0;
    const char *p = fmt;
    while (*p) {
        if (*p != '%') {
            const char *q = strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : strlen(p);
            shf_write(p, static_cast<ssize_t>(n), sh);
            count += static_cast<long>(n);
            p += n;
            continue;
        }
        p++;

        unsigned flags = 0;
        int width = 0, prec = 0;
        int c;
        for (;;) {
            c = static_cast<unsigned char>(*p++);
            if (c == ' ') {
                flags |= FM_BLANK;
            } else if (c == '#') {
                flags |= FM_ALT;
            } else if (c == '+') {
                flags |= FM_PLUS;
            } else if (c == '-') {
                flags |= FM_LEFT;
            } else if (c == '0') {
                // Before the point a 0 is the zero-pad flag; after it the 0 is a leading digit and
                // adds nothing. In %05d the 0 sets the flag and the 5 starts the width.
                if (!(flags & FM_PREC))
                    flags |= FM_ZERO;
            } else if (c == '.') {
                flags |= FM_PREC;
                prec = 0;
            } else if (c == '*') {
                long v = va_arg(ap, int);
                if (flags & FM_PREC) {
                    prec = v < 0 ? 0 : static_cast<int>(v);
                } else {
                    // A width of -8 acts like the - flag with width 8. Holding the int in a long
                    // lets INT_MIN be negated without overflow before it is capped.
                    if (v < 0) {
                        flags |= FM_LEFT;
                        v = -v;
                    }
                    width = v > INT_MAX ? INT_MAX : static_cast<int>(v);
                }
            } else if (c >= '1' && c <= '9') {
                long v = c - '0';
                while (*p >= '0' && *p <= '9') {
                    v = v * 10 + (*p++ - '0');
                    // Capping after each digit keeps v small enough for the next multiplication by
                    // ten, however many digits follow.
                    if (v > INT_MAX)
                        v = INT_MAX;
                }
                if (flags & FM_PREC)
                    prec = static_cast<int>(v);
                else
                    width = static_cast<int>(v);
            } else if (c == 'h' || c == 'l' || c == 'z') {
                flags &= ~(FM_SHORT | FM_LONG | FM_SIZE);
                flags |= c == 'h' ? FM_SHORT : c == 'l' ? FM_LONG : FM_SIZE;
            } else {
                break;
            }
        }
        // The format ended inside a conversion, and nothing of it is printed. The loop must be
        // left here, because p already stands past the NUL.
        if (c == '\0')
            break;
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
            flags |= FM_UPPER;
        }

        char numbuf[FM_NUMBUF];
        char onebuf[2];
        const char *s;
        size_t len;  // bytes for numbers and characters, columns for strings
        size_t bytes;
        switch (c) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
                flags |= c == 'u' ? FM_UNSIGNED : c == 'o' ? FM_OCTAL : c == 'x' ? FM_HEX : 0;
                flags |= FM_NUMBER;
                // The digits are right-aligned in numbuf and unterminated, so their length is the
                // distance to its end.
                s = convert_number(flags, &ap, numbuf + sizeof numbuf);
                bytes = len = static_cast<size_t>(numbuf + sizeof numbuf - s);
                break;
            case 's':
                s = va_arg(ap, const char *);
                if (!s)
                    s = "(null)";
                // The quoted form is written at once by print_quoted; width and precision play no
                // part in it.
                if (flags & FM_ALT) {
                    print_quoted(sh, s);
                    continue;
                }
                bytes = strlen(s);
                len = utf8_on() ? text_width(s) : bytes;
                break;
            case 'c':
                onebuf[0] = static_cast<char>(va_arg(ap, int));
                onebuf[1] = '\0';
                s = onebuf;
                bytes = len = 1;
                flags &= ~FM_PREC;
                break;
            default:
                onebuf[0] = static_cast<char>(c);
                onebuf[1] = '\0';
                s = onebuf;
                bytes = len = 1;
                break;
        }

        if ((flags & FM_NUMBER) && (flags & FM_PREC)) {
            // The precision of a number is the least count of digits: zero padding to it
            // replaces any width.
            if (len < static_cast<size_t>(prec)) {
                // For %.5d of 42, len is 2, so width becomes 5 and the zero branch prints 00042;
                // %8.3d of 42 prints 042. With %6.2d of 123 there are digits enough, and the width
                // of 6 stays.
                flags |= FM_ZERO;
                width = prec;
            } else {
                prec = static_cast<int>(len);
            }
        }

        size_t limit =
            (flags & FM_PREC) && static_cast<size_t>(prec) <= len ? static_cast<size_t>(prec) : len;
        size_t cols, take;
        if (c == 's') {
            take = cut_columns(s, bytes, limit, &cols);
        } else {
            take = bytes;
            cols = bytes;
        }

        // The comparison comes first because the difference is unsigned and would wrap for a text
        // wider than width. In utf8-mode a letter of 2 bytes and 1 column gets 2 blanks under %3s.
        size_t pad = static_cast<size_t>(width) > cols ? static_cast<size_t>(width) - cols : 0;
        if (flags & FM_LEFT) {
            shf_write(s, static_cast<ssize_t>(take), sh);
            put_pad(' ', static_cast<int>(pad), sh);
        } else if (pad && (flags & FM_NUMBER) && (flags & FM_ZERO)) {
            // Signs and 0x go in front of the zeros.
            size_t lead = 0;
            // For %05d of -42, pad is 2 and lead is 1, which prints -0042; %#06x of 255 has lead 2
            // and prints 0x00ff.
            if (s[0] == ' ' || s[0] == '+' || s[0] == '-')
                lead = 1;
            else if (take >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
                lead = 2;
            shf_write(s, static_cast<ssize_t>(lead), sh);
            put_pad('0', static_cast<int>(pad), sh);
            shf_write(s + lead, static_cast<ssize_t>(take - lead), sh);
        } else {
            put_pad((flags & FM_ZERO) ? '0' : ' ', static_cast<int>(pad), sh);
            shf_write(s, static_cast<ssize_t>(take), sh);
        }
        count += static_cast<long>(take + pad);
    }
    va_end(ap);
    // The error flag is looked at once, after the last write, so an error already set on the
    // stream before this call also gives -1.
    if (sh->flags & SHF_ERROR)
        return -1;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int shf_fprintf(shf *sh, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = shf_vfprintf(sh, fmt, ap);
    va_end(ap);
    return n;
}

int shf_snprintf(char *buf, ssize_t size, const char *fmt, ...)
{
    if (!buf || size <= 0)
        internal_error("%s: buf %zX len %zd", "shf_snprintf", reinterpret_cast<size_t>(buf), size);
    shf rec;
    shf_sopen(buf, size > INT_MAX ? INT_MAX : static_cast<int>(size), SHF_WRITE, &rec);
    va_list ap;
    va_start(ap, fmt);
    int n = shf_vfprintf(&rec, fmt, ap);
    va_end(ap);
    shf_sclose(&rec);
    return n;
}

char *shf_smprintf(const char *fmt, ...)
{
    shf rec;
    shf_sopen(nullptr, 64, SHF_WRITE | SHF_GROW, &rec);
    va_list ap;
    va_start(ap, fmt);
    shf_vfprintf(&rec, fmt, ap);
    va_end(ap);
    return shf_sclose(&rec);
}

// Texts for systems whose own list lacks them.
struct errno_text {
    int num;
    const char *text;
};
static const errno_text fixed_errno_texts[] = {
    { 0, "Undefined error: 0" },
    { EPERM, "Operation not permitted" },
    { ENOENT, "No such file or directory" },
    { ESRCH, "No such process" },
    { E2BIG, "Argument list too long" },
    { ENOEXEC, "Exec format error" },
    { EBADF, "Bad file descriptor" },
    { ENOMEM, "Cannot allocate memory" },
    { EACCES, "Permission denied" },
    { EEXIST, "File exists" },
    { ENOTDIR, "Not a directory" },
    { EINVAL, "Invalid argument" },
    { EOVERFLOW, "Value too large" },
    { ELOOP, "Too many levels of symbolic links" },
};

// The system's text, or none when it has none for the number.
static const char *system_error_text(int errnum)
{
    if (errnum <= 0)
        return nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    return strerrordesc_np(errnum);
#else
    const char *s = strerror(errnum);
    // strerror answers an unknown number with a generated text. Its 13-character start tells it
    // apart, so that error_text can go on to its own table.
    return s && strncmp(s, "Unknown error", 13) != 0 ? s : nullptr;
#endif
}

// Tries the system's text, then fixed_errno_texts, then a message with the number, so the result
// is never null.
const char *error_text(int errnum)
{
    if (const char *s = system_error_text(errnum))
        return s;
    for (const errno_text &t : fixed_errno_texts)
        if (t.num == errnum)
            return t.text;
    // One static buffer serves all unknown numbers: a later call with another one overwrites the
    // text returned earlier.
    static char unknown[sizeof "Unknown error: " + FM_NUMBUF];
    shf_snprintf(unknown, sizeof unknown, "Unknown error: %d", errnum);
    return unknown;
}
