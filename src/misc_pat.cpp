// The shell's pattern matcher over marked patterns: a byte is a pattern item only behind
// PAT_MARK, so quoted pattern characters need no escaping and no second syntax.
//
// Backtracking is what makes patterns like *a*a*a*...b or *(a|aa)b explode. Patterns without
// groups are matched by the usual one-star backtracking loop (only the last * ever needs to
// give characters back), which is O(string x pattern). Patterns with groups go through the
// recursive matcher, and every range that failed is remembered, so no (string range, pattern
// range) is tried twice and the work stays polynomial.
#include "sh.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{

inline unsigned char ub(const char *p)
{
    return static_cast<unsigned char>(*p);
}

inline bool is_mark(const char *p, const char *pe)
{
    return p + 1 < pe && ub(p) == PAT_MARK;
}

inline bool is_group_opener(unsigned char b)
{
    return (b & 0x80) && b != 0xFF && strchr("!*+?@ ", b & 0x7F);
}

bool is_word_char(int c)
{
    return c && ctype(c, CC_WORD);
}

// One element of a bracket expression.
struct bracket_elem {
    int ch;              // the character, or -1 for nothing
    int ch2;             // a second character (group openers stand for two), or -1
    std::uint32_t mask;  // a class: membership by mask
};

// Reads the element at q (q < pe); returns the position after it.
const char *read_elem(const char *q, const char *pe, bracket_elem *el)
{
    el->ch = -1;
    el->ch2 = -1;
    el->mask = 0;
    if (!is_mark(q, pe)) {
        el->ch = ub(q);
        return q + 1;
    }
    unsigned char b = ub(q + 1);
    if (b == '[' && q + 2 < pe && (q[2] == '.' || q[2] == '=' || q[2] == ':')) {
        char kind = q[2];
        const char *t = q + 3;
        for (; t + 2 < pe; t++)
            if (*t == kind && is_mark(t + 1, pe) && t[2] == ']')
                break;
        if (t + 2 < pe) {
            // The element's text without its marks, in a small local buffer.
            char buf[64];
            size_t n = 0;
            for (const char *u = q + 3; u < t; u++) {
                if (is_mark(u, t + 1))
                    u++;
                if (n < sizeof buf)
                    buf[n] = *u;
                n++;
            }
            if (kind == ':') {
                el->mask = n <= sizeof buf ? char_class_by_name(buf, n) : 0;
                if (!el->mask)
                    el->ch = -2;  // matches nothing, and is no range end either
            } else if (n == 1 && ub(buf) >= 1 && ub(buf) <= 127) {
                el->ch = ub(buf);
            }
            return t + 3;
        }
        el->ch = '[';
        return q + 2;
    }
    if (is_group_opener(b)) {
        if ((b & 0x7F) != ' ')
            el->ch2 = b & 0x7F;
        el->ch = '(';
        return q + 2;
    }
    el->ch = b;
    return q + 2;
}

// A bracket expression at p (just behind its marked [). Returns the position after the
// closing marked ], or nullptr when it is not closed; *hit says whether c is in it.
const char *match_bracket(const char *p, const char *pe, int c, bool *hit)
{
    const char *q = p;
    bool neg = false;
    if (is_mark(q, pe) && q[1] == '!') {
        neg = true;
        q += 2;
    }
    bool found = false;
    bool first = true;
    while (q < pe) {
        if (!first && is_mark(q, pe) && q[1] == ']') {
            *hit = found != neg;
            return q + 2;
        }
        first = false;
        bracket_elem lo;
        q = read_elem(q, pe, &lo);
        if (is_mark(q, pe) && q[1] == '-' && q + 2 < pe && !(is_mark(q + 2, pe) && q[3] == ']')) {
            bracket_elem hi;
            q = read_elem(q + 2, pe, &hi);
            if (lo.ch >= 0 && !lo.mask && hi.ch >= 0 && !hi.mask && lo.ch2 < 0 && c >= lo.ch &&
                c <= hi.ch)
                found = true;
            if (hi.ch2 >= 0 && c == hi.ch2)
                found = true;
            continue;
        }
        if ((lo.mask && ctype(c, lo.mask)) || (lo.ch >= 0 && c == lo.ch) ||
            (lo.ch2 >= 0 && c == lo.ch2))
            found = true;
    }
    return nullptr;
}

// [[:<:]] or [[:>:]] in its exact marked shape: '<', '>' or 0.
int word_boundary(const char *p, const char *pe)
{
    static constexpr char shape[] = "\x07[\x07[:?:\x07]\x07]";
    if (pe - p < 11)
        return 0;
    for (int i = 0; i < 11; i++)
        if (i != 5 && p[i] != shape[i])
            return 0;
    return p[5] == '<' || p[5] == '>' ? p[5] : 0;
}

struct match_ctx {
    const char *smin;
    const char *pbase;
    bool memo;
    struct key {
        std::uint32_t s, se, p, pe;
        bool operator==(const key &o) const
        {
            return s == o.s && se == o.se && p == o.p && pe == o.pe;
        }
    };
    struct key_hash {
        size_t operator()(const key &k) const
        {
            std::uint64_t a = (static_cast<std::uint64_t>(k.s) << 32) | k.se;
            std::uint64_t b = (static_cast<std::uint64_t>(k.p) << 32) | k.pe;
            return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull) ^
                                       (b >> 29));
        }
    };
    std::unordered_set<key, key_hash> failed;
};

// Advances over one character for ?: whole UTF-8 sequences in utf8-mode.
const char *next_char(const char *s, const char *se)
{
    if (opts[FUTF8_MODE] == 1 && ub(s) >= 0x80) {
        std::uint32_t code;
        int n = char_decode(&code, s);
        if (n < 1)
            n = 1;
        return s + n <= se ? s + n : se;
    }
    return s + 1;
}

enum item_result { IR_FAIL, IR_OK, IR_OTHER };

// Matches one non-star, non-group item at *pp against *sp; advances both on success.
item_result match_item(match_ctx *cx, const char **sp, const char *se, const char **pp,
                       const char *pe)
{
    const char *s = *sp;
    const char *p = *pp;
    int c = s < se ? ub(s) : 0;
    if (!is_mark(p, pe)) {
        if (c != ub(p))
            return IR_FAIL;
        *sp = s + 1;
        *pp = p + 1;
        return IR_OK;
    }
    unsigned char b = ub(p + 1);
    if (b == '*' || is_group_opener(b))
        return IR_OTHER;
    if (b == '?') {
        if (!c)
            return IR_FAIL;
        *sp = next_char(s, se);
        *pp = p + 2;
        return IR_OK;
    }
    if (b == '[') {
        if (int wb = word_boundary(p, pe)) {
            int prev = s > cx->smin ? ub(s - 1) : 0;
            bool ok = wb == '<' ? !is_word_char(prev) && is_word_char(c)
                                : is_word_char(prev) && !is_word_char(c);
            if (!ok)
                return IR_FAIL;
            *pp = p + 11;
            return IR_OK;
        }
        if (!c)
            return IR_FAIL;
        bool hit = false;
        const char *after = match_bracket(p + 2, pe, c, &hit);
        if (!after) {
            // Not closed: a literal [.
            if (c != '[')
                return IR_FAIL;
            *sp = s + 1;
            *pp = p + 2;
            return IR_OK;
        }
        if (!hit)
            return IR_FAIL;
        *sp = s + 1;
        *pp = after;
        return IR_OK;
    }
    if (c != b)
        return IR_FAIL;
    *sp = s + 1;
    *pp = p + 2;
    return IR_OK;
}

// Patterns without groups: on a mismatch only the most recent * takes one more byte.
bool match_flat(match_ctx *cx, const char *s, const char *se, const char *p, const char *pe)
{
    const char *star_p = nullptr;
    const char *star_s = nullptr;
    for (;;) {
        if (p < pe) {
            if (is_mark(p, pe) && p[1] == '*') {
                p += 2;
                if (p == pe)
                    return true;
                star_p = p;
                star_s = s;
                continue;
            }
            if (match_item(cx, &s, se, &p, pe) == IR_OK)
                continue;
        } else if (s == se) {
            return true;
        }
        if (!star_p || star_s >= se)
            return false;
        s = ++star_s;
        p = star_p;
    }
}

bool match_rec(match_ctx *cx, const char *s, const char *se, const char *p, const char *pe);

bool has_group(const char *p, const char *pe);

enum flat_kind : std::uint8_t { FK_LIT, FK_ANY, FK_STAR, FK_BRACKET, FK_BOUNDARY };

struct flat_item {
    flat_kind kind;
    unsigned char byte;  // FK_LIT: the byte; FK_BOUNDARY: < or >
    const char *p;       // FK_BRACKET: just behind the marked [
};

// Runs the items of a group-free pattern side by side over s..se, so every place where a
// match can end is found in one pass instead of by trying the pattern again from each one.
// Forward: ends[i] says whether the pattern matches s..s+i; from_end: whether it matches
// s+i..se (the items are then taken last to first). Rows live in a ring: no transition
// reaches further than one character.
void flat_run(match_ctx *cx, const char *s, const char *se, const char *ae,
              std::vector<flat_item> &items, bool from_end, std::vector<char> *ends,
              const char **last = nullptr, std::vector<size_t> *hits = nullptr)
{
    constexpr size_t RING = 8;
    size_t m = items.size();
    size_t len = static_cast<size_t>(se - s);
    std::vector<char> ring(RING * (m + 1), 0);
    auto row_at = [&](size_t i) { return &ring[(i % RING) * (m + 1)]; };
    if (ends)
        ends->assign(len + 1, 0);
    if (last)
        *last = nullptr;
    size_t start = from_end ? len : 0;
    row_at(start)[0] = 1;
    size_t reach = start;  // the furthest row that has a state
    for (size_t step = 0; step <= len; step++) {
        size_t i = from_end ? len - step : step;
        if (from_end ? i < reach : i > reach)
            break;  // no state left anywhere
        char *row = row_at(i);
        bool more = from_end ? i > 0 : i < len;
        size_t ni = from_end ? i - 1 : i + 1;
        char *next = more ? row_at(ni) : nullptr;
        // The byte consumed from this position, and the context of a word boundary here.
        int c = more ? ub(from_end ? s + i - 1 : s + i) : 0;
        int here = i < len ? ub(s + i) : 0;
        int prev = s + i > cx->smin ? ub(s + i - 1) : 0;
        for (size_t k = 0; k < m; k++) {
            if (!row[k])
                continue;
            const flat_item &it = items[from_end ? m - 1 - k : k];
            bool to_next = false;
            switch (it.kind) {
                case FK_STAR:
                    row[k + 1] = 1;
                    if (next)
                        next[k] = 1;
                    break;
                case FK_BOUNDARY:
                    if (it.byte == '<' ? !is_word_char(prev) && is_word_char(here)
                                       : is_word_char(prev) && !is_word_char(here))
                        row[k + 1] = 1;
                    break;
                case FK_LIT:
                    to_next = next && c == it.byte;
                    break;
                case FK_ANY:
                    if (!more)
                        break;
                    if (!from_end) {
                        size_t j = static_cast<size_t>(next_char(s + i, se) - s);
                        row_at(j)[k + 1] = 1;
                        reach = j > reach ? j : reach;
                    } else {
                        // Every start whose character ends here.
                        for (size_t j = i >= 4 ? i - 4 : 0; j < i; j++)
                            if (next_char(s + j, se) == s + i) {
                                row_at(j)[k + 1] = 1;
                                reach = j < reach ? j : reach;
                            }
                    }
                    break;
                case FK_BRACKET: {
                    bool hit = false;
                    to_next = next && match_bracket(it.p, ae, c, &hit) && hit;
                    break;
                }
            }
            if (to_next)
                next[k + 1] = 1;
            if (next && (to_next || it.kind == FK_STAR))
                reach = from_end ? (ni < reach ? ni : reach) : (ni > reach ? ni : reach);
        }
        if (row[m]) {
            if (ends)
                (*ends)[i] = 1;
            if (last)
                *last = s + i;
            if (hits)
                hits->push_back(i);
        }
        memset(row, 0, m + 1);
    }
}

void flat_items(const char *a, const char *ae, std::vector<flat_item> &items)
{
    items.clear();
    for (const char *p = a; p < ae;) {
        flat_item it{ FK_LIT, 0, nullptr };
        if (!is_mark(p, ae)) {
            it.byte = ub(p++);
        } else {
            unsigned char b = ub(p + 1);
            if (b == '*') {
                it.kind = FK_STAR;
                p += 2;
            } else if (b == '?') {
                it.kind = FK_ANY;
                p += 2;
            } else if (b == '[') {
                bool hit;
                const char *after;
                if (int wb = word_boundary(p, ae)) {
                    it.kind = FK_BOUNDARY;
                    it.byte = static_cast<unsigned char>(wb);
                    p += 11;
                } else if ((after = match_bracket(p + 2, ae, 'x', &hit)) != nullptr) {
                    it.kind = FK_BRACKET;
                    it.p = p + 2;
                    p = after;
                } else {
                    it.byte = '[';
                    p += 2;
                }
            } else {
                it.byte = b;
                p += 2;
            }
        }
        items.push_back(it);
    }
}

// The ends (offsets from s, ascending) at which one alternative matches from s.
void alt_ends(match_ctx *cx, const char *s, const char *se, const char *a, const char *ae,
              std::vector<size_t> &ends)
{
    ends.clear();
    if (!has_group(a, ae)) {
        std::vector<flat_item> items;
        flat_items(a, ae, items);
        flat_run(cx, s, se, ae, items, false, nullptr, nullptr, &ends);
        return;
    }
    for (const char *t = s; t <= se; t++)
        if (match_rec(cx, s, t, a, ae))
            ends.push_back(static_cast<size_t>(t - s));
}

bool match_group(match_ctx *cx, const char *s, const char *se, const char *p, const char *pe)
{
    const char *gend = pattern_scan(p + 2, pe, false);
    if (!gend)
        return false;
    const char *rest = gend;
    int op = ub(p + 1) & 0x7F;
    if ((op == '*' || op == '?') && match_rec(cx, s, se, rest, pe))
        return true;
    std::vector<size_t> ends;
    size_t len = static_cast<size_t>(se - s);
    if (op == '!') {
        std::vector<char> any(len + 1, 0);
        for (const char *a = p + 2; a < gend;) {
            const char *b = pattern_scan(a, gend, true);
            alt_ends(cx, s, se, a, b - 2, ends);
            for (size_t i : ends)
                any[i] = 1;
            a = b;
        }
        for (size_t i = 0; i <= len; i++)
            if (!any[i] && match_rec(cx, s + i, se, rest, pe))
                return true;
        return false;
    }
    bool repeat = op == '*' || op == '+';
    if (!repeat) {
        for (const char *a = p + 2; a < gend;) {
            const char *b = pattern_scan(a, gend, true);
            alt_ends(cx, s, se, a, b - 2, ends);
            for (size_t i : ends)
                if ((rest != pe || i == len) && match_rec(cx, s + i, se, rest, pe))
                    return true;
            a = b;
        }
        return false;
    }
    // Repetitions are walked breadth-first over the positions they reach, not by recursion,
    // so a long run of them costs no stack.
    std::vector<char> seen(len + 1, 0);
    std::vector<size_t> todo{ 0 };
    seen[0] = 1;
    while (!todo.empty()) {
        size_t u = todo.back();
        todo.pop_back();
        for (const char *a = p + 2; a < gend;) {
            const char *b = pattern_scan(a, gend, true);
            alt_ends(cx, s + u, se, a, b - 2, ends);
            for (size_t i : ends) {
                if (match_rec(cx, s + u + i, se, rest, pe))
                    return true;
                if (i && !seen[u + i]) {
                    seen[u + i] = 1;
                    todo.push_back(u + i);
                }
            }
            a = b;
        }
    }
    // Whatever repetition reached failed too, from every place it reached: the group cannot
    // succeed from there either, so later tries of those places end at once.
    if (cx->memo)
        for (size_t u = 1; u <= len; u++)
            if (seen[u])
                cx->failed.insert({ static_cast<std::uint32_t>(s + u - cx->smin),
                                    static_cast<std::uint32_t>(se - cx->smin),
                                    static_cast<std::uint32_t>(p - cx->pbase),
                                    static_cast<std::uint32_t>(pe - cx->pbase) });
    return false;
}

bool match_rec(match_ctx *cx, const char *s, const char *se, const char *p, const char *pe)
{
    if (!has_group(p, pe))
        return match_flat(cx, s, se, p, pe);
    match_ctx::key k{};
    if (cx->memo) {
        k = { static_cast<std::uint32_t>(s - cx->smin), static_cast<std::uint32_t>(se - cx->smin),
              static_cast<std::uint32_t>(p - cx->pbase),
              static_cast<std::uint32_t>(pe - cx->pbase) };
        if (cx->failed.count(k))
            return false;
    }
    bool ok = false;
    for (;;) {
        if (p >= pe) {
            ok = s == se;
            break;
        }
        if (is_mark(p, pe) && p[1] == '*') {
            if (p + 2 == pe) {
                ok = true;
                break;
            }
            for (const char *t = s; t <= se && !ok; t++)
                ok = match_rec(cx, t, se, p + 2, pe);
            break;
        }
        if (is_mark(p, pe) && is_group_opener(ub(p + 1))) {
            ok = match_group(cx, s, se, p, pe);
            break;
        }
        if (match_item(cx, &s, se, &p, pe) != IR_OK)
            break;
    }
    if (!ok && cx->memo)
        cx->failed.insert(k);
    return ok;
}

bool has_group(const char *p, const char *pe)
{
    for (; p < pe; p++)
        if (is_mark(p, pe)) {
            p++;
            if (is_group_opener(ub(p)))
                return true;
        }
    return false;
}

// Dissolves @( ) and plain ( ) groups of a single alternative, then collapses runs of *.
size_t simplify(char *pat, size_t n)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i + 1 < n; i++) {
            if (ub(pat + i) != PAT_MARK)
                continue;
            unsigned char b = ub(pat + i + 1);
            if (b == 0xC0 || b == 0xA0) {  // @( and plain (
                const char *end = pattern_scan(pat + i + 2, pat + n, true);
                if (end && end[-1] == ')') {
                    size_t close = static_cast<size_t>(end - pat) - 2;
                    memmove(pat + close, pat + close + 2, n - close - 2);
                    n -= 2;
                    memmove(pat + i, pat + i + 2, n - i - 2);
                    n -= 2;
                    changed = true;
                    i--;  // look at what now stands here
                    continue;
                }
            }
            i++;
        }
    }
    size_t d = 0;
    bool after_star = false;
    for (size_t i = 0; i < n;) {
        if (ub(pat + i) == PAT_MARK && i + 1 < n) {
            bool star = pat[i + 1] == '*';
            if (!(star && after_star)) {
                pat[d++] = pat[i];
                pat[d++] = pat[i + 1];
            }
            after_star = star;
            i += 2;
            continue;
        }
        after_star = false;
        pat[d++] = pat[i++];
    }
    pat[d] = '\0';
    return d;
}

}  // namespace

const char *pattern_scan(const char *p, const char *pe, bool stop_at_bar)
{
    int depth = 0;
    for (; p < pe; p++) {
        if (!is_mark(p, pe))
            continue;
        unsigned char b = ub(++p);
        if (b == ')') {
            if (depth == 0)
                return p + 1;
            depth--;
        } else if (b == '|') {
            if (depth == 0 && stop_at_bar)
                return p + 1;
        } else if (is_group_opener(b)) {
            depth++;
        }
    }
    return nullptr;
}

bool pattern_has_magic(const char *pat)
{
    bool magic = false;
    int depth = 0;
    const char *pe = pat + strlen(pat);
    // What the last bracket scan that met no class form learnt: from scan_from on, the first
    // closing mark is scan_close (none: pe). A later bracket whose scan starts between the two
    // would walk the same bytes, so it takes the answer; thousands of unclosed brackets in a
    // long pattern would otherwise each walk to the end.
    const char *scan_from = nullptr;
    const char *scan_close = nullptr;
    for (const char *p = pat; p < pe; p++) {
        if (ub(p) != PAT_MARK)
            continue;
        if (p + 1 == pe)
            return false;
        unsigned char b = ub(++p);
        if (b == '*' || b == '?') {
            magic = true;
        } else if (b == '[') {
            const char *q = p + 1;
            if (is_mark(q, pe) && q[1] == '!')
                q += 2;
            if (is_mark(q, pe) && q[1] == ']')
                q += 2;
            if (scan_from && q >= scan_from && q <= scan_close) {
                if (scan_close < pe)
                    magic = true;
                continue;
            }
            const char *start = q;
            bool classes = false;
            for (; q < pe; q++) {
                if (!is_mark(q, pe))
                    continue;
                if (q[1] == ']') {
                    magic = true;
                    break;
                }
                if (q[1] == '[' && q + 2 < pe && (q[2] == '.' || q[2] == '=' || q[2] == ':')) {
                    classes = true;
                    char kind = q[2];
                    const char *t = q + 3;
                    while (t + 2 < pe && !(*t == kind && is_mark(t + 1, pe) && t[2] == ']'))
                        t++;
                    if (t + 2 >= pe)
                        break;
                    q = t + 2;  // on the ]; the loop steps past it
                    continue;
                }
                q++;
            }
            if (!classes) {
                scan_from = start;
                scan_close = q < pe ? q : pe;
            }
        } else if (is_group_opener(b)) {
            magic = true;
            depth++;
        } else if (b == ')' && depth > 0) {
            depth--;
        }
    }
    return magic && depth == 0;
}

bool match_range(const char *s, const char *se, const char *p, const char *pe, const char *smin)
{
    match_ctx cx;
    cx.smin = smin;
    cx.pbase = p;
    cx.memo = has_group(p, pe);
    if (!cx.memo)
        return match_flat(&cx, s, se, p, pe);
    return match_rec(&cx, s, se, p, pe);
}

bool pattern_match(const char *str, const char *pat, bool is_file_pattern)
{
    if (!str || !pat)
        return false;
    size_t n = strlen(pat);
    if (!is_file_pattern && !pattern_has_magic(pat)) {
        char small[64];
        char *plain = n < sizeof small ? small : static_cast<char *>(area_alloc(n + 1, &e->area));
        memcpy(plain, pat, n + 1);
        unmark_field(plain);
        return !strcmp(plain, str);
    }
    char small[256];
    char *copy = n < sizeof small ? small : static_cast<char *>(area_alloc(n + 1, &e->area));
    memcpy(copy, pat, n + 1);
    n = simplify(copy, n);
    pattern_prog prog;
    pattern_prog_init(&prog, copy, copy + n);
    return pattern_prog_match(&prog, str, str + strlen(str), str);
}

size_t pattern_simplify(char *pat)
{
    return simplify(pat, strlen(pat));
}

namespace
{

using pos_set = std::vector<size_t>;  // offsets from the range start, ascending, unique

void normalise(pos_set &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Where the pattern p..pe can end when it starts at any offset of `from` in s..se: the items
// are applied to the whole set of places at once, so a repeated group visits each place once.
pos_set ends_from(match_ctx *cx, const char *s, const char *se, pos_set from, const char *p,
                  const char *pe)
{
    size_t len = static_cast<size_t>(se - s);
    while (p < pe && !from.empty()) {
        if (is_mark(p, pe) && p[1] == '*') {
            size_t lo = from.front();
            from.clear();
            for (size_t j = lo; j <= len; j++)
                from.push_back(j);
            p += 2;
            continue;
        }
        if (is_mark(p, pe) && is_group_opener(ub(p + 1))) {
            const char *gend = pattern_scan(p + 2, pe, false);
            if (!gend)
                return {};
            int op = ub(p + 1) & 0x7F;
            pos_set out;
            auto all_alts = [&](const pos_set &starts) {
                pos_set u;
                for (const char *a = p + 2; a < gend;) {
                    const char *b = pattern_scan(a, gend, true);
                    pos_set e1 = ends_from(cx, s, se, starts, a, b - 2);
                    u.insert(u.end(), e1.begin(), e1.end());
                    a = b;
                }
                normalise(u);
                return u;
            };
            if (op == '!') {
                for (size_t st : from) {
                    pos_set u = all_alts(pos_set{ st });
                    size_t k = 0;
                    for (size_t t = st; t <= len; t++) {
                        while (k < u.size() && u[k] < t)
                            k++;
                        if (k == u.size() || u[k] != t)
                            out.push_back(t);
                    }
                }
            } else if (op == '*' || op == '+') {
                std::vector<char> seen(len + 1, 0);
                pos_set frontier = all_alts(from);
                for (size_t t : frontier)
                    seen[t] = 1;
                out = frontier;
                while (!frontier.empty()) {
                    pos_set next;
                    for (size_t t : all_alts(frontier))
                        if (!seen[t]) {
                            seen[t] = 1;
                            next.push_back(t);
                        }
                    out.insert(out.end(), next.begin(), next.end());
                    frontier = next;
                }
                if (op == '*')
                    out.insert(out.end(), from.begin(), from.end());
            } else {
                out = all_alts(from);
                if (op == '?')
                    out.insert(out.end(), from.begin(), from.end());
            }
            normalise(out);
            from = out;
            p = gend;
            continue;
        }
        // One plain item, tried from every place.
        const char *np = p;
        pos_set out;
        for (size_t st : from) {
            const char *sp = s + st;
            const char *ip = p;
            if (match_item(cx, &sp, se, &ip, pe) == IR_OK) {
                out.push_back(static_cast<size_t>(sp - s));
                np = ip;  // an item's length in the pattern does not depend on the place
            }
        }
        if (out.empty())
            return {};
        normalise(out);
        from = out;
        p = np;
    }
    return from;
}

}  // namespace

void pattern_ends(const char *s, const char *se, const char *p, const char *pe, const char *smin,
                  bool from_end, char *ends)
{
    match_ctx cx;
    cx.smin = smin;
    cx.pbase = p;
    cx.memo = true;
    size_t len = static_cast<size_t>(se - s);
    if (!has_group(p, pe)) {
        std::vector<flat_item> items;
        flat_items(p, pe, items);
        std::vector<char> v;
        flat_run(&cx, s, se, pe, items, from_end, &v);
        memcpy(ends, v.data(), len + 1);
        return;
    }
    if (!from_end) {
        memset(ends, 0, len + 1);
        for (size_t t : ends_from(&cx, s, se, pos_set{ 0 }, p, pe))
            ends[t] = 1;
        return;
    }
    for (size_t i = 0; i <= len; i++)
        ends[i] = match_rec(&cx, s + i, se, p, pe);
}

const char *pattern_longest(const char *s, const char *se, const char *p, const char *pe,
                            const char *smin)
{
    match_ctx cx;
    cx.smin = smin;
    cx.pbase = p;
    cx.memo = true;
    if (!has_group(p, pe)) {
        std::vector<flat_item> items;
        flat_items(p, pe, items);
        const char *last;
        flat_run(&cx, s, se, pe, items, false, nullptr, &last);
        return last;
    }
    for (const char *t = se;; t--) {
        if (match_rec(&cx, s, t, p, pe))
            return t;
        if (t == s)
            return nullptr;
    }
}

namespace
{

enum prog_item_kind : std::uint8_t { PI_LIT, PI_ANY, PI_STAR, PI_BRACKET, PI_BOUNDARY };

// Whether byte c is in bracket slot k, worked out the first time it is asked.
inline bool bracket_hit(pattern_prog *pp, int k, int c)
{
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (c & 7));
    if (!(pp->known[k][c >> 3] & bit)) {
        bool hit = false;
        match_bracket(pp->brackets[k], pp->pe, c, &hit);
        pp->known[k][c >> 3] |= bit;
        if (hit)
            pp->hits[k][c >> 3] |= bit;
    }
    return pp->hits[k][c >> 3] & bit;
}

// The items a..b (no star among them) at s, each one byte wide; s..se is what may be used.
bool piece_at(pattern_prog *pp, int a, int b, const char *s, const char *se, const char *smin)
{
    for (int i = a; i < b; i++) {
        const pattern_prog::item &it = pp->items[i];
        switch (it.kind) {
            case PI_LIT:
                if (se - s < it.len || memcmp(s, pp->lit + it.off, it.len))
                    return false;
                s += it.len;
                break;
            case PI_ANY:
                if (s >= se || !*s)
                    return false;
                s++;
                break;
            case PI_BRACKET:
                if (s >= se || !*s || !bracket_hit(pp, it.byte, ub(s)))
                    return false;
                s++;
                break;
            case PI_BOUNDARY: {
                int prev = s > smin ? ub(s - 1) : 0;
                int here = s < se ? ub(s) : 0;
                if (it.byte == '<' ? !(!is_word_char(prev) && is_word_char(here))
                                   : !(is_word_char(prev) && !is_word_char(here)))
                    return false;
                break;
            }
        }
    }
    return true;
}

// The bytes the items a..b take.
size_t piece_width(const pattern_prog *pp, int a, int b)
{
    size_t w = 0;
    for (int i = a; i < b; i++)
        w += pp->items[i].kind == PI_LIT ? pp->items[i].len : pp->items[i].kind != PI_BOUNDARY;
    return w;
}

}  // namespace

void pattern_prog_init(pattern_prog *pp, const char *pat, const char *pe)
{
    pp->pat = pat;
    pp->pe = pe;
    pp->flat = false;
    pp->nitems = 0;
    pp->nstars = 0;
    pp->lit = pp->litbuf;
    int nbrackets = 0;
    size_t nlit = 0;
    bool utf8 = opts[FUTF8_MODE] == 1;
    for (const char *p = pat; p < pe;) {
        if (pp->nitems == pattern_prog::MAX_ITEMS)
            return;
        pattern_prog::item it{ PI_LIT, 0, 0, 0 };
        int byte = -1;  // a literal byte
        if (!is_mark(p, pe)) {
            byte = ub(p++);
        } else {
            unsigned char b = ub(p + 1);
            bool hit;
            const char *after;
            if (b == '*') {
                it.kind = PI_STAR;
                pp->nstars++;
                p += 2;
            } else if (is_group_opener(b)) {
                return;
            } else if (b == '?') {
                if (utf8)
                    return;  // a whole character: not one byte wide
                it.kind = PI_ANY;
                p += 2;
            } else if (b != '[') {
                byte = b;
                p += 2;
            } else if (int wb = word_boundary(p, pe)) {
                it.kind = PI_BOUNDARY;
                it.byte = static_cast<std::uint8_t>(wb);
                p += 11;
            } else if ((after = match_bracket(p + 2, pe, 'x', &hit)) != nullptr) {
                if (nbrackets == pattern_prog::MAX_BRACKETS)
                    return;
                it.kind = PI_BRACKET;
                it.byte = static_cast<std::uint8_t>(nbrackets);
                pp->brackets[nbrackets] = p + 2;
                memset(pp->known[nbrackets], 0, sizeof pp->known[0]);
                memset(pp->hits[nbrackets], 0, sizeof pp->hits[0]);
                nbrackets++;
                p = after;
            } else {
                byte = '[';  // not closed: a literal [
                p += 2;
            }
        }
        if (byte >= 0) {
            if (nlit == sizeof pp->litbuf)
                return;
            pattern_prog::item *last = pp->nitems ? &pp->items[pp->nitems - 1] : nullptr;
            pp->litbuf[nlit] = static_cast<char>(byte);
            if (last && last->kind == PI_LIT) {
                last->len++;
            } else {
                it.off = static_cast<std::uint32_t>(nlit);
                it.len = 1;
                pp->items[pp->nitems++] = it;
            }
            nlit++;
            continue;
        }
        pp->items[pp->nitems++] = it;
    }
    pp->first_star = pp->last_star = pp->nitems;
    for (int i = 0; i < pp->nitems; i++)
        if (pp->items[i].kind == PI_STAR) {
            pp->first_star = pp->first_star == pp->nitems ? i : pp->first_star;
            pp->last_star = i;
        }
    pp->flat = true;
}

bool pattern_prog_literal(const pattern_prog *pp, const char **head, size_t *hlen,
                          const char **tail, size_t *tlen, bool *star)
{
    if (!pp->flat || pp->nstars > 1)
        return false;
    *head = *tail = "";
    *hlen = *tlen = 0;
    *star = pp->nstars == 1;
    for (int i = 0; i < pp->nitems; i++) {
        const pattern_prog::item &it = pp->items[i];
        if (it.kind == PI_STAR)
            continue;
        // Adjacent literal bytes are one item: one on each side of the star at most.
        if (it.kind != PI_LIT)
            return false;
        bool before = i < pp->first_star;
        (before ? *head : *tail) = pp->lit + it.off;
        (before ? *hlen : *tlen) = it.len;
    }
    return true;
}

bool pattern_prog_match(pattern_prog *pp, const char *s, const char *se, const char *smin)
{
    if (!pp->flat)
        return match_range(s, se, pp->pat, pp->pe, smin);
    int n = pp->nitems;
    int first_star = pp->first_star;
    if (first_star == n)
        return static_cast<size_t>(se - s) == piece_width(pp, 0, n) &&
               piece_at(pp, 0, n, s, se, smin);
    // The piece before the first star is anchored at the start, the one after the last at the
    // end; each piece between takes its leftmost place, which leaves the most room for the rest.
    if (!piece_at(pp, 0, first_star, s, se, smin))
        return false;
    const char *lo = s + piece_width(pp, 0, first_star);
    int last_star = pp->last_star;
    size_t tail = piece_width(pp, last_star + 1, n);
    if (static_cast<size_t>(se - lo) < tail)
        return false;
    const char *hi = se - tail;  // where the last piece must start
    for (int a = first_star + 1; a < last_star;) {
        int b = a;
        while (pp->items[b].kind != PI_STAR)
            b++;
        size_t w = piece_width(pp, a, b);
        const pattern_prog::item &head = pp->items[a];
        for (;;) {
            if (lo > hi || static_cast<size_t>(hi - lo) < w)
                return false;
            if (head.kind == PI_LIT) {
                // Only places where the first literal byte stands can start the piece.
                const void *at =
                    memchr(lo, pp->lit[head.off], static_cast<size_t>(hi - lo) - w + 1);
                if (!at)
                    return false;
                lo = static_cast<const char *>(at);
            }
            if (piece_at(pp, a, b, lo, se, smin))  // w fits before hi: se only informs [[:>:]]
                break;
            lo++;
        }
        lo += w;
        a = b + 1;
    }
    return piece_at(pp, last_star + 1, n, hi, se, smin);
}
