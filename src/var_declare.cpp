// Attribute changes and assignments through one operation, and the text forms that
// attributes give to values.
#include "sh.h"

#include <cstring>

// Turns one piece of text, a name with an optional subscript and =value or +=value, into a stored
// entry. declare parses it, finds the entry, changes flags, stores the value and ends with
// export_form, so that exported text is held as name=value. An entry's type has two meanings: for
// text it is the offset of the value inside val.str, for integers the number base, so it must be
// reset whenever an entry changes kind. format_text and int_text build shaped copies in e->area.
// Errors go through declare_error, which looks at declare_status to choose between reporting and
// raising.
int *declare_status;

// Bits that steer lookup and import. They are masked out before the rest is ORed into an entry's
// flags.
static constexpr std::uint32_t REQUEST_BITS = VF_LOCAL | VF_LOCAL_COPY | VF_IMPORT;
// Setting one of these changes how an already stored value must look, so declare stores a set
// value again when any is requested.
static constexpr std::uint32_t SHAPE_BITS = VF_LJUST | VF_RJUST | VF_ZEROFIL | VF_LCASE | VF_UCASE;

// Display width of text, refusing what cannot be measured.
static size_t checked_width(const char *text)
{
    size_t w = text_width(text);
    if (w > static_cast<size_t>(PTRDIFF_MAX)) {
        errno = EOVERFLOW;
        shell_error(RPT_ERROR | RPT_PREFIX | RPT_POSITION | 1, "string width %zu", w);
    }
    return w;
}

// Guarantees progress: if char_width does not move, one byte is consumed, otherwise the loops in
// justify would not end. A negative width counts as no columns.
static int one_width(const char *p, const char **next)
{
    int w = char_width(p, next);
    if (*next == p)
        *next = p + 1;
    return w < 0 ? 0 : w;
}

// Fits text into aux_int columns and returns a new string in e->area. Right justification trims
// trailing spaces, cuts from the left and pads in front; left justification trims leading spaces,
// cuts from the right and pads behind. With a width of 5, "abc  " becomes "  abc" on the right and
// "abc  " on the left.
static char *justify(tentry *vp, const char *text, bool integer)
{
    size_t field;
    {
        size_t w = checked_width(text);
        // Width 0 means not chosen yet: the first value with a width fixes the field for later
        // ones. After "abc", a left-justified "abcde" is cut to "abc". An empty value leaves it at
        // 0, still open.
        if (vp->aux_int == 0)
            vp->aux_int = static_cast<int>(w > static_cast<size_t>(INT32_MAX) ? INT32_MAX : w);
        field = static_cast<size_t>(vp->aux_int);
    }
    size_t len = std::strlen(text);
    // Bytes and columns differ for multibyte text, so the size allows for the full text plus a
    // whole field of one-byte padding and the terminator.
    char *out = static_cast<char *>(area_alloc(len + field + 1, &e->area));
    char *op = out;
    if (vp->flags & VF_RJUST) {
        const char *end = text + len;
        while (end > text && ctype(end[-1], CC_SPACE))
            end--;
        const char *p = text;
        size_t keep = 0;  // base prefix kept in front of zero fill
        // Zeros go between the base prefix and the digits: "16#ff" in 8 columns keeps 3 bytes,
        // leaves room for 5 and gives "16#000ff". Plain text that merely looks like this is not
        // split, as format_text passes integer as false.
        if (integer && (vp->flags & VF_ZEROFIL)) {
            if (ctype(p[0], CC_DIGIT) && p[1] == '#')
                keep = 2;
            else if (ctype(p[0], CC_DIGIT) && ctype(p[1], CC_DIGIT) && p[2] == '#')
                keep = 3;
            // A prefix that fills the field would leave no room for digits, so it is treated as
            // ordinary text: "16#ff" in 3 columns becomes "#ff".
            if (keep >= field)
                keep = 0;
        }
        std::memcpy(op, p, keep);
        op += keep;
        p += keep;
        size_t room = field - keep;
        // Width of what is left, then drop from the left until it fits.
        char *rest = area_strndup(p, static_cast<size_t>(end - p), &e->area);
        size_t w = checked_width(rest);
        const char *q = rest;
        // Characters are dropped whole. Two double-width ones in a room of 3 lose the first,
        // leaving 2 columns, and the padding below fills the third.
        while (w > room && *q) {
            const char *next;
            w -= static_cast<size_t>(one_width(q, &next));
            q = next;
        }
        char pad = (vp->flags & VF_ZEROFIL) ? '0' : ' ';
        for (size_t i = w; i < room; i++)
            *op++ = pad;
        size_t ql = std::strlen(q);
        std::memcpy(op, q, ql);
        op += ql;
    } else {
        const char *p = text;
        while (ctype(*p, CC_SPACE))
            p++;
        // Left justification uses the zero-fill flag to strip zeros instead of adding them: "007"
        // in 5 columns becomes "7" and four spaces, and "000" becomes all spaces.
        if (vp->flags & VF_ZEROFIL) {
            while (*p == '0')
                p++;
        }
        size_t w = 0;
        while (*p) {
            const char *next;
            int cw = one_width(p, &next);
            // A wide character that would cross the edge ends the copy and is replaced by padding.
            // Zero-width characters still pass when the field is full, so combining marks stay
            // with their base character.
            if (w + static_cast<size_t>(cw) > field)
                break;
            w += static_cast<size_t>(cw);
            std::memcpy(op, p, static_cast<size_t>(next - p));
            op += next - p;
            p = next;
        }
        for (; w < field; w++)
            *op++ = ' ';
    }
    *op = '\0';
    return out;
}

// Changes ASCII letters in place, one byte for one, so it can run after justify without disturbing
// the width. Upper case wins if both flags are set.
static void fold_case(tentry *vp, char *s)
{
    if (vp->flags & VF_UCASE) {
        for (; *s; s++) {
            if (*s >= 'a' && *s <= 'z')
                *s = static_cast<char>(*s - 'a' + 'A');
        }
    } else if (vp->flags & VF_LCASE) {
        for (; *s; s++) {
            if (*s >= 'A' && *s <= 'Z')
                *s = static_cast<char>(*s - 'A' + 'a');
        }
    }
}

const char *format_text(tentry *vp, const char *text)
{
    char *s;
    if (vp->flags & (VF_LJUST | VF_RJUST))
        s = justify(vp, text, false);
    else
        s = area_strdup(text, &e->area);
    fold_case(vp, s);
    return s;
}

char *int_text(tentry *vp)
{
    // Filled backwards from the end. The longest form is base 2 of the lowest integer: 32 digits,
    // "2#", a minus sign and the terminator, 36 bytes.
    char buf[48];
    char *end = buf + sizeof buf;
    char *p = end;
    std::int32_t n = vp->val.i;
    int base = vp->type ? vp->type : 10;
    const char *digits = (vp->flags & VF_UCASE) ? upper_digits : lower_digits;
    *--p = '\0';
    if (base == 1) {
        // Base 1 shows the number as the character it encodes, after "1#". Zero would encode as
        // the terminator and vanish, so it is written in base 2. Pointing p at a literal works
        // because both exits copy it.
        if (n == 0) {
            p = const_cast<char *>("2#0");
        } else {
            char cbuf[8];
            int len = char_encode(cbuf, static_cast<std::uint32_t>(n));
            p -= len;
            std::memcpy(p, cbuf, static_cast<size_t>(len));
            *--p = '#';
            *--p = '1';
        }
    } else {
        std::uint32_t un = static_cast<std::uint32_t>(n);
        bool negative = !(vp->flags & VF_UNSIGNED) && n < 0;
        // Negating as unsigned avoids overflow: -2147483648 has no positive int32 counterpart, but
        // gives the magnitude 2147483648 here.
        std::uint32_t mag = negative ? 0u - un : un;
        do {
            *--p = digits[mag % static_cast<unsigned>(base)];
            mag /= static_cast<unsigned>(base);
        } while (mag);
        // The base itself is written in decimal, last digit first, as the buffer grows downwards:
        // -255 in base 16 yields "ff", then "#", "6", "1" and "-", read as "-16#ff".
        if (base != 10) {
            *--p = '#';
            for (int b = base; b; b /= 10)
                *--p = static_cast<char>('0' + b % 10);
        }
        if (negative)
            *--p = '-';
    }
    if (vp->flags & (VF_LJUST | VF_RJUST)) {
        char *s = justify(vp, p, true);
        fold_case(vp, s);
        return s;
    }
    return area_strdup(p, &e->area);
}

// Errors of declare: a builtin that asked for a status gets a report and a failure, any
// other caller (assignments before commands) an error that unwinds.
static tentry *declare_error(const char *a, const char *b, int status)
{
    unsigned flags =
        RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO | static_cast<unsigned>(status);
    flags |= b ? RPT_STR2 : RPT_STR1;
    if (declare_status)
        report_or_raise(declare_status, flags, a, b);
    else
        shell_error(flags, a, b);
    // Lets callers in declare report and leave in one statement; the null result tells their own
    // caller that there is no entry.
    return nullptr;
}

// Checks the target of a new name reference and that following it does not come back.
static bool check_ref_target(const char *name, const char *target)
{
    if (!*target) {
        declare_error("empty nameref target", nullptr, 1);
        return false;
    }
    if (ctype(*target, CC_IDSTART)) {
        if (*skip_name(target, true)) {
            declare_error(target, "nameref target not a valid parameter name", 1);
            return false;
        }
    } else {
        const char *p = target;
        while (ctype(*p, CC_DIGIT))
            p++;
        bool digits = p != target && !*p;
        // The empty target has already been refused; otherwise strchr would match its own
        // terminator and accept it.
        bool special = !target[1] && std::strchr("!#$-?", *target);
        if (!digits && !special) {
            declare_error("empty nameref target", nullptr, 1);
            return false;
        }
        return true;
    }
    const char *t = target;
    // Follows existing references from the target. If b already refers to a, making a refer to b
    // finds b first, then a, which equals name and is refused. The hop limit ends loops that do
    // not pass through name at all.
    for (int hops = 0; hops < 256; hops++) {
        const char *end = skip_name(t, false);
        char *tname = area_strndup(t, static_cast<size_t>(end - t), &e->area);
        if (std::strcmp(tname, name) == 0) {
            declare_error(name, "expression recurses on parameter", 1);
            return false;
        }
        tentry *vp = nullptr;
        for (scope_block *sc = e->scope; sc && !vp; sc = sc->parent)
            vp = table_find(&sc->vars, tname);
        // The chain ends at the first entry that is missing or is not a set reference; a target
        // that does not exist yet is allowed.
        if (!vp || (vp->flags & (VF_NAMEREF | VF_NOREF | VF_ISSET | VF_INTEGER)) !=
                       (VF_NAMEREF | VF_ISSET))
            return true;
        t = vp->val.str + vp->type;
        if (!ctype(*t, CC_IDSTART))
            return true;
    }
    declare_error(name, "expression recurses on parameter", 1);
    return false;
}

void export_form(tentry *vp)
{
    if (!(vp->flags & VF_EXPORT) || (vp->flags & VF_INTEGER))
        return;
    size_t nlen = std::strlen(vp->name);
    // An allocated text whose value offset is already just past "name=" is taken to be in export
    // form. For PATH that offset is 5.
    if ((vp->flags & VF_ALLOC) && vp->type == static_cast<int>(nlen) + 1)
        return;
    const char *text = (vp->flags & VF_ISSET) ? vp->val.str + vp->type : "";
    char *old = (vp->flags & VF_ALLOC) ? vp->val.str : nullptr;
    size_t vlen = std::strlen(text);
    char *buf = static_cast<char *>(area_alloc(nlen + vlen + 2, vp->area));
    std::memcpy(buf, vp->name, nlen);
    buf[nlen] = '=';
    std::memcpy(buf + nlen + 1, text, vlen + 1);
    // The old block is freed only now, because text points into it until the copy is done.
    if (old)
        area_free(old, vp->area);
    vp->val.str = buf;
    vp->type = static_cast<int>(nlen) + 1;
    vp->flags |= VF_ALLOC;
    env_touch(vp);
}

// A value given to an imported variable that becomes integer must be a plain number.
static const char *import_as_int(const char *text)
{
    std::int32_t n;
    int b;
    if (text_to_int(text, &n, &b, false, opts[FPOSIX]))
        return text;
    return "0";
}

// An environment entry for a plain variable the shell has not met yet (no special name, no
// subscript, no earlier entry of the same name) becomes what declare would make of it: an
// exported, imported variable holding its `name=value` text. Most of an environment is like
// that, and start-up would otherwise spend most of its time on the general path.
bool import_plain(const char *text)
{
    const char *eq = std::strchr(text, '=');
    // Returning false hands the entry to the general path, and nothing has been changed by then.
    // The length limit leaves room for the terminator in name.
    if (!eq || eq == text || !ctype(*text, CC_IDSTART) || eq - text >= 256 ||
        e->scope != global_scope())
        return false;
    for (const char *p = text + 1; p < eq; p++)
        if (!ctype(*p, CC_WORD))
            return false;
    char name[256];
    size_t nlen = static_cast<size_t>(eq - text);
    std::memcpy(name, text, nlen);
    name[nlen] = '\0';
    if (special_index_of(name) != SPEC_NONE)
        return false;
    name_table *vars = &global_scope()->vars;
    std::uint32_t h = hash(name);
    if (table_lookup(vars, name, h, nullptr))
        return false;
    tentry *vp = table_enter(vars, name, h);
    // The whole "name=value" text is kept and type skips the name, the same layout export_form
    // builds, so no conversion is needed later.
    vp->val.str = area_strdup(text, vp->area);
    vp->type = static_cast<int>(nlen) + 1;
    vp->flags |= VF_DEFINED | VF_EXPORT | VF_IMPORT | VF_ISSET | VF_ALLOC;
    env_generation++;
    return true;
}

// Returns the entry that was named, or null. Null comes both after a reported error and, without a
// message, for text that is not a declaration or an import that is passed over.
tentry *declare(const char *text, std::uint32_t set, std::uint32_t clear, int width, int base)
{
    bool clear_ref = (clear & VF_NAMEREF) != 0;
    // Clearing the reference attribute wins over setting it. Both are handled apart from the other
    // attributes, hence the masking below.
    bool set_ref = !clear_ref && (set & VF_NAMEREF) && !(set & VF_ARRAY);
    bool import = (set & VF_IMPORT) != 0;
    set &= ~VF_NAMEREF;
    clear &= ~VF_NAMEREF;

    const char *name_end = skip_name(text, false);
    if (name_end == text)
        return nullptr;
    const char *p = name_end;
    const char *sub = nullptr;
    size_t sub_len = 0;
    if (*p == '[') {
        const char *close = skip_name(text, true);
        if (close != p) {
            if (set_ref || clear_ref)
                return declare_error(text, "reference variable can't be an array", 1);
            sub = p + 1;
            // Leaves out both brackets: in "a[12]=x" the distance from "[" to the end of the
            // subscript is 4, so the length is 2.
            sub_len = static_cast<size_t>(close - p) - 2;
            if (sub_len == 0)
                return declare_error(text, "empty subscript", 1);
            if (import) {
                // Imports accept only a literal number as subscript; something like a[1+1]=x is
                // ignored without a message.
                for (size_t i = 0; i < sub_len; i++) {
                    if (!ctype(sub[i], CC_DIGIT))
                        return nullptr;
                }
            }
            p = close;
        }
    }
    const char *value = nullptr;
    bool append = false;
    if (*p == '=') {
        value = p + 1;
    } else if (p[0] == '+' && p[1] == '=') {
        value = p + 2;
        append = true;
    } else if (*p) {
        return nullptr;
    } else if (sub && sub_len == 1 && *sub == '*') {
        // "a[*]" without a value means the whole array, so the base entry is looked up and the
        // attribute loop covers its elements.
        sub = nullptr;
    }
    if (import && !value)
        return nullptr;

    // Assignments come by the thousand in loops: a short name is copied here, not into the
    // area.
    size_t name_len = static_cast<size_t>(name_end - text);
    char name_buf[64];
    char *name = name_buf;
    if (name_len < sizeof name_buf) {
        std::memcpy(name_buf, text, name_len);
        name_buf[name_len] = '\0';
    } else {
        name = area_strndup(text, name_len, &e->area);
    }
    if (set_ref) {
        if (append)
            return declare_error(name, "appending not allowed for nameref", 1);
        const char *target = value;
        if (!target) {
            tentry *cur = nullptr;
            for (scope_block *sc = e->scope; sc && !cur; sc = sc->parent)
                cur = table_find(&sc->vars, name);
            if (!cur || !(cur->flags & VF_ISSET))
                return declare_error("empty nameref target", nullptr, 1);
            // Copied because the entry holding this text may be the very one that is about to be
            // overwritten.
            target = area_strdup(value_text(cur), &e->area);
        }
        if (!check_ref_target(name, target))
            return nullptr;
        value = target;
    }
    // TMPDIR decides where here-documents create files, which would let a restricted shell
    // write anywhere.
    if (opts[FRESTRICTED] && (std::strcmp(name, "PATH") == 0 || std::strcmp(name, "ENV") == 0 ||
                              std::strcmp(name, "SHELL") == 0 || std::strcmp(name, "TMPDIR") == 0))
        return declare_error(name, "restricted", 1);

    const char *lookup_text =
        sub ? area_strndup(text, static_cast<size_t>(sub + sub_len + 1 - text), &e->area) : name;
    bool in_local = (set & VF_LOCAL) != 0;
    bool copy = (set & VF_LOCAL_COPY) != 0;
    tentry *vp;
    if (set_ref || clear_ref)
        vp = lookup_noref(lookup_text, in_local, copy);
    else if (in_local)
        vp = local(lookup_text, copy);
    else
        vp = global(lookup_text);
    if (vp == scratch_var)
        return declare_error(vp->name, "read-only", 2);

    // An import does not replace a variable that is already set and exported.
    if (import && (vp->flags & (VF_ISSET | VF_EXPORT)) == (VF_ISSET | VF_EXPORT))
        return nullptr;
    env_touch(vp);
    if (clear_ref) {
        if ((vp->flags & (VF_NAMEREF | VF_ARRAY)) == VF_NAMEREF)
            vp->flags &= ~VF_NAMEREF;
    } else if (set_ref) {
        if (vp->flags & VF_ARRAY) {
            free_elements(vp);
            vp->flags &= ~VF_ARRAY;
        }
        vp->flags |= VF_NAMEREF;
    }

    tentry *base_vp = vp;
    // Attributes and the read-only check belong to the whole array, so an element is traced back
    // to its base entry; starting at the element would miss those before it.
    if (vp->flags & VF_ELEMENT) {
        if (set_ref || clear_ref)
            base_vp = lookup_noref(name, in_local, copy);
        else
            base_vp = in_local ? local(name, copy) : global(name);
    }
    std::uint32_t attrs = set & ~REQUEST_BITS;
    // Done before the new attributes are applied, so that making a variable read-only and giving
    // it a value can happen in one call. Exporting a read-only variable, or marking it read-only
    // again, is still allowed.
    if ((base_vp->flags & VF_RDONLY) &&
        (clear || value || (set & ~(VF_EXPORT | VF_RDONLY | VF_LOCAL | VF_LOCAL_COPY))))
        return declare_error("read-only", base_vp->name, 2);

    bool failed = false;
    if (attrs || clear) {
        // Elements inherit VF_ARRAY from their base, which carries the walk along the chain; a
        // plain variable gets a single pass.
        for (tentry *el = base_vp; el; el = (el->flags & VF_ARRAY) ? el->chain : nullptr) {
            bool receiving = value && el == vp;
            bool to_int = (attrs & VF_INTEGER) && !(el->flags & VF_INTEGER);
            bool from_int = (clear & VF_INTEGER) && (el->flags & VF_INTEGER);
            bool int_change = to_int || from_int;
            const char *saved = nullptr;
            const std::uint32_t old_flags = el->flags;
            const int old_type = el->type, old_width = el->aux_int;
            // A value changing between text and integer is always detached, since the two
            // are stored differently; it is kept for re-storing unless it is about to be
            // replaced.
            bool keep = (el->flags & VF_ISSET) &&
                        (receiving ? append && int_change : (attrs & SHAPE_BITS) || int_change);
            if (keep) {
                const char *cur =
                    (el->flags & VF_INTEGER) ? value_text(el) : el->val.str + el->type;
                saved = area_strdup(cur, &e->area);
            }
            if (keep || int_change) {
                if ((el->flags & (VF_ALLOC | VF_INTEGER)) == VF_ALLOC)
                    area_free(el->val.str, el->area);
                el->flags &= ~(VF_ALLOC | VF_ISSET);
            }
            if (to_int) {
                // The old type was a text offset. An exported N=5 has offset 2, which would
                // otherwise be taken for base 2.
                el->type = 0;
                if (base > 0 && !receiving)
                    el->type = base;
                if (el->flags & VF_IMPORT) {
                    if (saved)
                        saved = import_as_int(saved);
                    el->flags &= ~VF_IMPORT;
                }
            } else if ((attrs & VF_INTEGER) && base > 0 && !receiving) {
                el->type = base;
            }
            // The reverse case: a leftover base of 16 would be read as an offset of 16 into the
            // new text.
            if (from_int)
                el->type = 0;
            // Called on both sides of the change, so that env_touch sees the entry with its old
            // flags and with its new ones.
            env_touch(el);
            el->flags = (el->flags | attrs) & ~clear;
            env_touch(el);
            if (attrs & (VF_LJUST | VF_RJUST | VF_ZEROFIL))
                el->aux_int = width;
            // Read-only was checked above; a conversion must not lose the value to it.
            if (saved && !set_str(el, saved, SS_RETURN_ERROR | SS_NO_RDONLY)) {
                // The value does not fit the new attributes: the variable stays as it was,
                // value and all, rather than losing the value.
                if (!(el->flags & VF_INTEGER) && (el->flags & VF_ALLOC))
                    area_free(el->val.str, el->area);
                // The set and allocated bits stay off because the old text has been freed; storing
                // the saved copy brings the value back. The loop then goes on with the other
                // elements and the error is raised after it.
                el->flags = old_flags & ~(VF_ISSET | VF_ALLOC);
                el->type = old_type;
                el->aux_int = old_width;
                env_touch(el);
                if ((el->flags & VF_SPECIAL) && special_made_when_read(el))
                    special_get(el);
                else
                    set_str(el, saved, SS_RETURN_ERROR | SS_NO_RDONLY);
                failed = true;
            }
        }
    }
    // The loop can change which records are set without going through unset, so the cached count
    // must be taken afresh.
    if (attrs || clear)
        element_counts_forget(base_vp);
    if (failed)
        return declare_error("failed to set string value", nullptr, 1);

    if (value && append && !set_ref) {
        const std::uint32_t not_plain =
            VF_SPECIAL | VF_INTEGER | VF_LJUST | VF_RJUST | VF_LCASE | VF_UCASE | VF_IMPORT;
        // Plain allocated text can simply grow, which spares a loop of appends from copying the
        // value twice each time. Values with a shape, a number form or a special meaning take the
        // longer way below.
        if ((vp->flags & (VF_ALLOC | VF_ISSET)) == (VF_ALLOC | VF_ISSET) &&
            !(vp->flags & not_plain)) {
            if (vp->flags & VF_RDONLY)
                return declare_error("read-only", vp->name, 2);
            append_text(vp, value);
            export_form(vp);
            return vp;
        }
        const char *cur = (vp->flags & VF_ISSET) ? value_text(vp) : "";
        size_t cl = std::strlen(cur);
        size_t vl = std::strlen(value);
        // The joined text goes through set_str as one value, so width and case rules apply to the
        // whole and not only to the added part.
        char *joined = static_cast<char *>(area_alloc(cl + vl + 1, &e->area));
        std::memcpy(joined, cur, cl);
        std::memcpy(joined + cl, value, vl + 1);
        value = joined;
    }
    if (value) {
        // The set hook of a special variable sees whether the value is an import.
        if (import)
            vp->flags |= VF_IMPORT;
        else
            vp->flags &= ~VF_IMPORT;
        if (vp->flags & VF_INTEGER) {
            if (import)
                value = import_as_int(value);
            set_str(vp, value, SS_NO_RDONLY);
            vp->flags &= ~VF_IMPORT;
            // Set after the store, so the requested base has the last word.
            if (base > 0)
                vp->type = base;
        } else {
            if (!set_str(vp, value, SS_RETURN_ERROR | SS_NO_RDONLY))
                return declare_error("failed to set string value", nullptr, 1);
            if (import)
                vp->flags |= VF_IMPORT;
        }
    }
    export_form(vp);
    // The loop may have marked the base entry exported even though only an element received the
    // value, so both need the export form.
    if (base_vp != vp)
        export_form(base_vp);
    return vp;
}
