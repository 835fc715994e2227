// Values written so that the shell reads them back as the same word, and entries laid out
// in columns fitted to the terminal width.
#include "sh.h"

#include <climits>
#include <cstring>

// The terminal width as the shell keeps it: reading COLUMNS refreshes it from the window.
static int terminal_columns()
{
    // Falls back to 80 when COLUMNS is unset, is not a number, or is zero or negative, so callers
    // can count on a positive width.
    int n;
    if (tentry *vp = lookup("COLUMNS", false))
        if (get_number(value_text(vp), &n) && n > 0)
            return n;
    return 80;
}

static void put_octal(int c, shf *sh)
{
    // Three digits are written even for small values, so a digit that follows in the text cannot
    // be read as part of the escape. An apostrophe, byte 39, becomes \047.
    shf_putc('\\', sh);
    shf_putc('0' + ((c >> 6) & 3), sh);
    shf_putc('0' + ((c >> 3) & 7), sh);
    shf_putc('0' + (c & 7), sh);
}

// The letters of \a \b \t \n \v \f \r for bytes 7-13.
static const char control_escapes[] = "abtnvfr";

// Writes the escape for bytes 7-13 and 27; false for any other byte.
static bool put_control_escape(int c, shf *sh)
{
    if (c >= 7 && c <= 13) {
        shf_putc('\\', sh);
        shf_putc(control_escapes[c - 7], sh);
        return true;
    }
    if (c == 27) {
        shf_putc('\\', sh);
        shf_putc('E', sh);
        return true;
    }
    return false;
}

// Writes the $'...' form to sh whatever the result, and returns how much quoting the text really
// needed: 0 none, 1 plain single quotes would do, 2 only escapes can carry it. A caller that wants
// to choose by the result must print into a buffer first.
int print_dollar_quoted(shf *sh, const char *text)
{
    int need = 0;
    shf_puts("$'", sh);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        int c = *p;
        // No multi-byte UTF-8 sequence starts below 0xC2. When decoding fails, control drops to
        // the single-byte code below, which consumes just this one byte.
        if (c >= 0xC2) {
            std::uint32_t code;
            int len = utf8_seq_decode(&code, reinterpret_cast<const char *>(p));
            if (len > 0) {
                // C1 controls are valid UTF-8 but would act on a terminal.
                if (code >= 0x80 && code <= 0x9F) {
                    shf_fprintf(sh, "\\u%04X", static_cast<unsigned>(code));
                    need = 2;
                } else {
                    shf_write(reinterpret_cast<const char *>(p), len, sh);
                }
                p += len;
                continue;
            }
        }
        p++;
        // The test on need keeps a 2 set by an earlier byte from being lowered to 1.
        if (ctype(c, CC_NEEDS_QUOTE) && need < 1)
            need = 1;
        if (put_control_escape(c, sh)) {
            need = 2;
        } else if (c == '\\') {
            shf_putc('\\', sh);
            shf_putc('\\', sh);
        } else if (c == '\'') {
            // A bare quote would end the $'...' string. Neither this nor the backslash case raises
            // need to 2, because put_single_quoted can carry both characters.
            put_octal(c, sh);
        } else if (ctype(c, CC_PRINT)) {
            shf_putc(c, sh);
        } else {
            put_octal(c, sh);
            need = 2;
        }
    }
    shf_putc('\'', sh);
    return need;
}

// Bytes that the plain (non-utf8) scan takes as printable.
static bool plain_printable(int c)
{
    if (opts[FASIS])
        return c >= 32 && c != 127;
    // Without FASIS the high bit is ignored for the lower bound, so 0x9B counts as 0x1B and is
    // escaped, while 0xE9 counts as 0x69 and passes.
    return (c & 0x7F) >= 32 && c != 127;
}

static void put_plain_dollar(const unsigned char *p, shf *sh)
{
    shf_puts("$'", sh);
    for (; *p; p++) {
        int c = *p;
        if (put_control_escape(c, sh))
            continue;
        if (c == '\\') {
            shf_putc('\\', sh);
            shf_putc('\\', sh);
        } else if (c != '\'' && plain_printable(c)) {
            shf_putc(c, sh);
        } else {
            put_octal(c, sh);
        }
    }
    shf_putc('\'', sh);
}

// Each single quote closes the quoted part and is written as \'; so it's is 'it'\''s.
static void put_single_quoted(const char *text, shf *sh)
{
    // Quotes open only when an ordinary character arrives, so no empty pairs appear: a lone '
    // gives just \'. Empty text writes nothing, which is why print_quoted handles it first.
    bool open = false;
    for (const char *p = text; *p; p++) {
        if (*p == '\'') {
            if (open)
                shf_putc('\'', sh);
            shf_putc('\\', sh);
            shf_putc('\'', sh);
            open = false;
            continue;
        }
        if (!open) {
            shf_putc('\'', sh);
            open = true;
        }
        shf_putc(*p, sh);
    }
    if (open)
        shf_putc('\'', sh);
}

void print_quoted(shf *sh, const char *text)
{
    // An empty word printed bare would vanish when read back.
    if (!*text) {
        shf_puts("''", sh);
        return;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    bool quote = false;
    if (opts[FUTF8_MODE]) {
        // The whole text is searched for control bytes first, since one of them settles the form
        // without a trial run.
        for (const unsigned char *p = s; *p; p++)
            if (ctype(*p, CC_CNTRL)) {
                print_dollar_quoted(sh, text);
                return;
            }
        for (const unsigned char *p = s; *p; p++) {
            if (*p > 126) {
                // Whether UTF-8 text needs escapes only shows once it is decoded.
                shf trial;
                shf_sopen(nullptr, 64, SHF_WRITE | SHF_GROW, &trial);
                int need = print_dollar_quoted(&trial, text);
                // The area is noted before the close, because the string that shf_sclose returns
                // is freed from it below.
                mem_area *ap = trial.area;
                char *out = shf_sclose(&trial);
                if (need == 2)
                    shf_puts(out, sh);
                else if (need == 1)
                    put_single_quoted(text, sh);
                else
                    shf_puts(text, sh);
                area_free(out, ap);
                return;
            }
            if (ctype(*p, CC_NEEDS_QUOTE))
                quote = true;
        }
    } else {
        for (const unsigned char *p = s; *p; p++) {
            if (!plain_printable(*p)) {
                put_plain_dollar(s, sh);
                return;
            }
            if (ctype(*p, CC_NEEDS_QUOTE))
                quote = true;
        }
    }
    if (quote)
        put_single_quoted(text, sh);
    else
        shf_puts(text, sh);
}

void print_columns(const column_params *cp, size_t count, column_entry_fn fn, const void *arg,
                   size_t max_bytes, size_t max_width)
{
    // Nothing is written for an empty list, not even the final separator.
    if (count == 0)
        return;
    if (max_width > INT_MAX - 1) {
        warn(RPTW_IWARN, "print_columns called with %s=%zu >= INT_MAX", "max_col", max_width);
        return;
    }
    if (max_bytes > INT_MAX - 1) {
        warn(RPTW_IWARN, "print_columns called with %s=%zu >= INT_MAX", "max_oct", max_bytes);
        return;
    }
    shf *sh = cp->stream;
    char *buf = static_cast<char *>(area_alloc(max_bytes + 1, &e->area));
    long width = terminal_columns();
    // Each column takes max_width plus a gap of 2, and the last needs no gap. With width 80 and
    // max_width 7, 81 / 9 gives 9 columns, which fill 9 * 7 + 8 * 2 = 79 cells.
    long cols = (width + 1) / (static_cast<long>(max_width) + 2);

    if (cols < 2) {
        for (size_t i = 0; i < count; i++) {
            if (i)
                shf_putc(cp->separator, sh);
            fn(buf, max_bytes + 1, i, arg);
            shf_puts(buf, sh);
        }
    } else {
        size_t ncols = static_cast<size_t>(cols);
        // Rounds up, so 10 entries in 4 columns take 3 rows.
        size_t rows = (count + ncols - 1) / ncols;
        // Trades columns for rows: 10 entries in 6 columns need 2 rows, so they become 2 columns
        // of 5. Since count is not zero, rows is at least 1 and ncols stays a valid divisor.
        if (cp->prefer_fewer && rows < ncols) {
            ncols = rows;
            rows = (count + ncols - 1) / ncols;
        }
        // Shares the spare width among the columns. In the 9-column case above, (80 - 63) / 9
        // gives 1, which is raised to the 2 that the column count allowed for.
        long gap = (width - static_cast<long>(max_width * ncols)) / static_cast<long>(ncols);
        if (gap < 2)
            gap = 2;
        for (size_t r = 0; r < rows; r++) {
            if (r)
                shf_putc(cp->separator, sh);
            // Entries run down the columns, so neighbours in a row are rows apart: with 10 entries
            // and 3 rows, the first row shows 0, 3, 6 and 9.
            for (size_t i = r; i < count; i += rows) {
                fn(buf, max_bytes + 1, i, arg);
                // The last entry of a row is written without padding, so the padding never adds
                // trailing blanks.
                if (i + rows < count)
                    shf_fprintf(sh, "%-*s%*s", static_cast<int>(max_width), buf,
                                static_cast<int>(gap), "");
                else
                    shf_puts(buf, sh);
            }
        }
    }
    if (cp->final_separator)
        shf_putc(cp->separator, sh);
    area_free(buf, &e->area);
}
