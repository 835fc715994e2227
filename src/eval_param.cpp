// The parameter operators that work on a known value: trims, substrings, replacement and the
// @ forms. The expander decides when they apply and hands over the value and the operand.
#include "sh.h"

#include <cstring>

namespace
{

inline bool utf8_on()
{
    return opts[FUTF8_MODE] == 1;
}

// Length of the character at s (at least 1, never beyond the NUL).
size_t char_len(const char *s)
{
    if (!utf8_on() || static_cast<unsigned char>(*s) < 0x80)
        return 1;
    std::uint32_t code;
    int n = utf8_seq_decode(&code, s);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

// Byte offsets of the character starts of s, with the end as the last entry; out of the
// frame's area. Outside utf8-mode this is just 0..n, so callers index bytes directly.
size_t *char_starts(const char *s, size_t n, size_t *count)
{
    size_t *v = static_cast<size_t *>(area_alloc_array(nullptr, n + 1, sizeof(size_t), &e->area));
    size_t k = 0;
    for (size_t i = 0; i < n; i += char_len(s + i))
        v[k++] = i;
    v[k] = n;
    *count = k;
    return v;
}

// The end of the operand field that starts at p: the WD_PARAM_DELIM or WD_PARAM_CLOSE at the
// same level.
const char *field_end(const char *p)
{
    int groups = 0;
    for (;;) {
        switch (*p) {
            case WD_END:
            case WD_PARAM_CLOSE:
                return p;
            case WD_PARAM_OPEN:
                // wdscan stops behind the inner close, on the next item already.
                p = wdscan(p + wd_item_size(p), WD_PARAM_CLOSE);
                continue;
            case WD_PAT_OPEN:
                groups++;
                break;
            case WD_PAT_CLOSE:
                groups--;
                break;
            case WD_PARAM_DELIM:
                if (groups <= 0)
                    return p;
                break;
            default:
                break;
        }
        p += wd_item_size(p);
    }
}

// A field as a word of its own.
char *field_word(const char *from, const char *to)
{
    size_t n = static_cast<size_t>(to - from);
    char *w = static_cast<char *>(area_alloc(n + 1, &e->area));
    memcpy(w, from, n);
    w[n] = WD_END;
    return w;
}

[[noreturn]] void bad_substitution(const char *open)
{
    const char *p = open + 2;
    p += strlen(p) + 1;
    shell_error(RPTW_SYNTAX, "%s: bad substitution",
                word_text(field_word(open, wdscan(p, WD_PARAM_CLOSE)), false));
}

std::int32_t field_number(const char *from, const char *to)
{
    const char *text = word_text(field_word(from, to), false);
    const char *expr = expand_text(text, 0);
    std::int32_t v = 0;
    arith_eval_int(expr, &v, false, true);
    return v;
}

// A marked pattern made ready for range matching.
char *prepared(const char *pat, size_t *len)
{
    char *copy = area_strdup(pat, &e->area);
    *len = pattern_simplify(copy);
    return copy;
}

bool has_groups(const char *p)
{
    for (; *p; p++)
        if (static_cast<unsigned char>(*p) == PAT_MARK && p[1]) {
            p++;
            if (static_cast<unsigned char>(*p) & 0x80)
                return true;
        }
    return false;
}

bool plain_ascii(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// What a trim leaves of value when it cuts at byte cut (found) or finds nothing.
const char *trim_result(const char *value, size_t cut, bool found, bool prefix)
{
    if (!found)
        return value;
    if (prefix) {
        set_match_var(area_strndup(value, cut, &e->area));
        return value + cut;
    }
    set_match_var(value + cut);
    return area_strndup(value, cut, &e->area);
}

// The first or last place at or after `from` and ending by `to` where lit (m bytes) stands in s.
const char *find_literal(const char *from, const char *to, const char *lit, size_t m, bool last)
{
    if (static_cast<size_t>(to - from) < m)
        return nullptr;
    if (m == 0)
        return last ? to : from;
    const char *top = to - m;  // the last place it may start
    if (!last) {
        for (const char *at = from; at <= top; at++) {
            at = static_cast<const char *>(memchr(at, lit[0], static_cast<size_t>(top - at) + 1));
            if (!at)
                return nullptr;
            if (!memcmp(at + 1, lit + 1, m - 1))
                return at;
        }
        return nullptr;
    }
    for (const char *at = top;; at--) {
        if (*at == lit[0] && !memcmp(at + 1, lit + 1, m - 1))
            return at;
        if (at == from)
            return nullptr;
    }
}

// A trim whose pattern is literal text around at most one star (${x##*/}, ${a%%.*}) needs no
// matching: the cut is where the literal on the star's far side stands first or last.
// Returns -1 for any other pattern, else whether it matches, with the cut in *cut.
int literal_trim(const pattern_prog &prog, const char *value, size_t n, bool prefix, bool longest,
                 size_t *cut)
{
    const char *head, *tail;
    size_t h, t;
    bool star;
    if (!pattern_prog_literal(&prog, &head, &h, &tail, &t, &star))
        return -1;
    if (!star) {
        // No star: the literal itself, at the end the trim works from.
        if (h > n || memcmp(prefix ? value : value + n - h, head, h))
            return 0;
        *cut = prefix ? h : n - h;
        return 1;
    }
    const char *end = value + n;
    // The end the trim is anchored at must hold its literal.
    if (n < h + t || (prefix ? memcmp(value, head, h) : memcmp(end - t, tail, t)))
        return 0;
    const char *at;
    if (prefix) {
        // The prefix ends right after a tail that starts behind the head.
        at = find_literal(value + h, end, tail, t, longest);
        if (!at)
            return 0;
        *cut = static_cast<size_t>(at - value) + t;
    } else {
        // The suffix starts at a head that ends before the tail.
        at = find_literal(value, end - t, head, h, !longest);
        if (!at)
            return 0;
        *cut = static_cast<size_t>(at - value);
    }
    return 1;
}

inline bool range_match(const char *s, const char *se, const char *p, size_t plen, const char *smin)
{
    return match_range(s, se, p, p + plen, smin);
}

}  // namespace

const char *param_trim(const char *value, const char *pattern, int op)
{
    size_t plen;
    char *p = prepared(pattern, &plen);
    size_t n = strlen(value);
    const char *end = value + n;
    bool prefix = (op & 0xFF) == '#';
    bool longest = op & 0x100;
    size_t cut = 0;
    bool found = false;
    // With at most one star a compiled pattern tests a candidate by its two ends alone, so
    // trying the candidates in order is one scan: ${x##*/} looks at each byte from the end
    // once. Candidates are byte offsets unless characters can be wider than a byte.
    pattern_prog prog;
    pattern_prog_init(&prog, p, p + plen);
    bool bytes = !(opts[FUTF8_MODE] == 1 && !plain_ascii(value, n));
    if (bytes) {
        int r = literal_trim(prog, value, n, prefix, longest, &cut);
        if (r >= 0)
            return trim_result(value, cut, r == 1, prefix);
    }
    if (prog.flat && prog.nstars <= 1 && bytes) {
        for (size_t i = 0; i <= n && !found; i++) {
            size_t k = prefix ? (longest ? n - i : i) : (longest ? i : n - i);
            found = prefix ? pattern_prog_match(&prog, value, value + k, value)
                           : pattern_prog_match(&prog, value + k, end, value);
            cut = k;
        }
        return trim_result(value, cut, found, prefix);
    }
    size_t count;
    size_t *at = char_starts(value, n, &count);
    // One pass finds every prefix (or suffix) that matches; the candidates are the character
    // starts, shortest or longest first. Suffixes of patterns with groups are tried one by
    // one instead, in order, since the first that matches usually comes early.
    char *ok = nullptr;
    if (prefix || !has_groups(p)) {
        ok = static_cast<char *>(area_alloc(n + 1, &e->area));
        pattern_ends(value, end, p, p + plen, value, !prefix, ok);
    }
    for (size_t i = 0; i <= count && !found; i++) {
        size_t k = prefix ? (longest ? count - i : i) : (longest ? i : count - i);
        if (ok ? ok[at[k]] : range_match(value + at[k], end, p, plen, value)) {
            found = true;
            cut = at[k];
        }
    }
    return trim_result(value, cut, found, prefix);
}

const char *param_substring(const char *value, const char *ops, const char *open)
{
    const char *off_end = field_end(ops);
    const char *len_end = nullptr;
    if (*off_end == WD_PARAM_DELIM && off_end[1] == ':') {
        len_end = field_end(off_end + 2);
        if (!((*len_end == WD_PARAM_DELIM || *len_end == WD_PARAM_CLOSE) && len_end[1] == '}'))
            bad_substitution(open);
    } else if (!((*off_end == WD_PARAM_DELIM || *off_end == WD_PARAM_CLOSE) && off_end[1] == '}')) {
        bad_substitution(open);
    }
    std::int64_t off = field_number(ops, off_end);
    std::int64_t len = -1;
    if (len_end)
        len = field_number(off_end + 2, len_end);
    size_t nbytes = strlen(value);
    size_t count;
    size_t *at = char_starts(value, nbytes, &count);
    std::int64_t n = static_cast<std::int64_t>(count);
    if (off >= 0)
        off = off < n ? off : n;
    else
        off = -off < n ? n + off : 0;
    std::int64_t rest = n - off;
    if (len < 0 || len > rest)
        len = rest;
    size_t from = at[off];
    return area_strndup(value + from, at[off + len] - from, &e->area);
}

const char *param_replace(const char *value, const char *ops, int op, const char *open)
{
    bool global = (op & 0x300) != 0;
    bool each = (op & 0x200) != 0;  // @/: pattern and replacement again for every match
    const char *pat_from = ops;
    int anchor = 0;
    if (!global && *pat_from == WD_LIT && (pat_from[1] == '#' || pat_from[1] == '%')) {
        anchor = pat_from[1];
        pat_from += 2;
    }
    const char *pat_end = field_end(pat_from);
    const char *repl_word = nullptr;
    if (*pat_end == WD_PARAM_DELIM && pat_end[1] == '/') {
        const char *repl_end = field_end(pat_end + 2);
        if (repl_end[1] != '}')
            bad_substitution(open);
        repl_word = field_word(pat_end + 2, repl_end);
    } else if (pat_end[1] != '}') {
        bad_substitution(open);
    }
    const char *pat_word = field_word(pat_from, pat_end);
    const char *repl = null_string;
    if (repl_word && !each)
        repl = expand_to_string(repl_word, XP_SINGLE | XP_TILDE);

    size_t n = strlen(value);
    const char *end = value + n;
    xstring out;
    char *dp = xs_init(&out, n + 16, &e->area);
    const char *cur = value;
    bool once = !global;
    char *pat = nullptr;
    size_t plen = 0;
    char *around = nullptr;         // *pattern*
    char *lead_form = nullptr;      // pattern*
    const char *literal = nullptr;  // the pattern when it has nothing active
    for (;;) {
        if (!pat || each) {
            char *marked = expand_to_string(pat_word, XP_SINGLE | XP_PATTERN | XP_TILDE);
            pat = prepared(marked, &plen);
            if (!plen && !anchor)
                break;
            if (!pattern_has_magic(pat)) {
                char *t = area_strdup(pat, &e->area);
                unmark_field(t);
                literal = t;
            } else {
                literal = nullptr;
                around = static_cast<char *>(area_alloc(plen + 5, &e->area));
                memcpy(around, "\x07*", 2);
                memcpy(around + 2, pat, plen);
                memcpy(around + 2 + plen, "\x07*", 3);
                lead_form = around + 2;
            }
            if (global && range_match(end, end, pat, plen, value))
                once = true;  // an empty match would repeat forever
        }
        const char *ms = nullptr;
        const char *me = nullptr;
        if (literal) {
            size_t ln = strlen(literal);
            if (anchor == '#') {
                if (cur == value && !strncmp(cur, literal, ln))
                    ms = cur;
            } else if (anchor == '%') {
                if (static_cast<size_t>(end - cur) >= ln && !strcmp(end - ln, literal))
                    ms = end - ln;
            } else {
                ms = strstr(cur, literal);
            }
            me = ms ? ms + ln : nullptr;
        } else if (anchor == '#' ? range_match(cur, end, lead_form, plen + 2, value)
                                 : range_match(cur, end, around, plen + 4, value)) {
            // The earliest start, then the longest end there.
            for (const char *s = cur; s <= end && !ms; s = s < end ? s + char_len(s) : end + 1) {
                if (anchor == '%') {
                    if (range_match(s, end, pat, plen, value)) {
                        ms = s;
                        me = end;
                    }
                } else if (range_match(s, end, lead_form, plen + 2, value)) {
                    me = pattern_longest(s, end, pat, pat + plen, value);
                    if (me)
                        ms = s;
                }
                if (anchor == '#')
                    break;
            }
        }
        if (!ms)
            break;
        set_match_var(area_strndup(ms, static_cast<size_t>(me - ms), &e->area));
        if (each && repl_word)
            repl = expand_to_string(repl_word, XP_SINGLE | XP_TILDE);
        size_t lead = static_cast<size_t>(ms - cur);
        size_t rlen = strlen(repl);
        dp = xs_check(&out, dp, lead + rlen + 1);
        memcpy(dp, cur, lead);
        dp += lead;
        memcpy(dp, repl, rlen);
        dp += rlen;
        cur = me;
        if (once || cur == end)
            break;
    }
    size_t tail = static_cast<size_t>(end - cur);
    dp = xs_check(&out, dp, tail + 1);
    memcpy(dp, cur, tail + 1);
    return out.beg;
}

const char *param_hash(const char *value)
{
    char buf[16];
    shf_snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hash(value)));
    return area_strdup(buf, &e->area);
}

const char *param_quote(const char *value)
{
    shf sh;
    shf_sopen_area(nullptr, 64, &e->area, &sh);
    print_quoted(&sh, value);
    return shf_sclose(&sh);
}

const char *param_visible(const char *value)
{
    shf sh;
    shf_sopen_area(nullptr, 64, &e->area, &sh);
    put_visible(&sh, value, true);
    return shf_sclose(&sh);
}

const char *param_width(const char *value)
{
    long total = 0;
    if (!utf8_on()) {
        total = static_cast<long>(strlen(value));
    } else {
        for (const char *s = value; *s;) {
            std::uint32_t code;
            int n = utf8_seq_decode(&code, s);
            if (n < 1) {
                total++;
                s++;
                continue;
            }
            int w = code_width(code);
            if (w < 0) {
                total = -1;  // a control character has no width
                break;
            }
            total += w;
            s += n;
        }
    }
    char buf[24];
    shf_snprintf(buf, sizeof buf, "%ld", total);
    return area_strdup(buf, &e->area);
}
