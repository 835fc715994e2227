// Variables: scopes, lookup with name references and subscripts, values and conversion,
// unsetting and the environment handed to programs.
#include "sh.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

tentry *scratch_var;
bool lookup_had_subscript;

static scope_block *outermost;
static const char *empty_args[] = { nullptr };
static char empty_text[1];

// Room for the longest name a special parameter may carry in the scratch record.
static constexpr size_t SCRATCH_NAME = 24;

// Name references are checked for cycles when they are made, but scopes can still stack
// references into a loop; this many hops means one.
static constexpr int MAX_REF_HOPS = 256;

size_t entry_size(size_t name_len)
{
    size_t size = offsetof(tentry, name) + name_len + 1;
    return size < sizeof(tentry) ? sizeof(tentry) : size;
}

void init_vars()
{
    scratch_var = static_cast<tentry *>(area_alloc(entry_size(SCRATCH_NAME), &perm_area));
    std::memset(scratch_var, 0, entry_size(SCRATCH_NAME));
    scratch_var->area = &perm_area;
    outermost = area_new<scope_block>(&perm_area);
    std::memset(outermost, 0, sizeof *outermost);
    area_init(&outermost->area);
    outermost->argv = empty_args;
    // Room for a typical environment and the shell's own variables without regrowing.
    table_init(&outermost->vars, &outermost->area, 7);
    table_init(&outermost->funcs, &outermost->area, 0);
    e->scope = outermost;
}

scope_block *global_scope()
{
    return outermost;
}

void push_scope()
{
    scope_block *sc = area_new<scope_block>(&e->area);
    std::memset(sc, 0, sizeof *sc);
    area_init(&sc->area);
    sc->parent = e->scope;
    if (sc->parent) {
        sc->argv = sc->parent->argv;
        sc->argc = sc->parent->argc;
    } else {
        sc->argv = empty_args;
    }
    table_init(&sc->vars, &sc->area, 0);
    table_init(&sc->funcs, &sc->area, 0);
    static unsigned long serials;
    sc->serial = ++serials;
    e->scope = sc;
}

void discard_scope(scope_block *sc)
{
    element_hint_forget(&sc->area);
    area_free_all(&sc->area);
}

// The special behaviour follows the variable that becomes visible again.
void pop_scope()
{
    scope_block *sc = e->scope;
    if (!sc)
        return;
    e->scope = sc->parent;
    element_hint_forget(&sc->area);
    if (e->scope && !table_unused(&sc->vars)) {
        table_walk tw;
        table_walk_init(&tw, &sc->vars);
        while (tentry *vp = table_walk_next(&tw)) {
            if (vp->flags & VF_SPECIAL)
                special_restore(global(vp->name));
        }
    }
    if (sc->flags & SCF_GETOPTS_SAVED)
        getopts_restore(sc);
    area_free_all(&sc->area);
}

// Searches the scope chain from the innermost scope outward.
static tentry *find_var(const char *name, std::uint32_t h)
{
    for (scope_block *sc = e->scope; sc; sc = sc->parent) {
        if (table_unused(&sc->vars))
            continue;
        if (tentry *vp = table_lookup(&sc->vars, name, h, nullptr))
            return vp;
    }
    return nullptr;
}

const char *skip_name(const char *text, bool allow_subscript)
{
    const char *p = text;
    if (!ctype(*p, CC_IDSTART))
        return text;
    while (ctype(*p, CC_WORD))
        p++;
    if (static_cast<size_t>(p - text) > static_cast<size_t>(INT_MAX) - 20)
        shell_error(RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO | RPT_STR1 | 1,
                    "parameter name too long");
    if (allow_subscript && *p == '[') {
        const char *q = p + 1;
        int depth = 1;
        for (; *q; q++) {
            if (*q == '[')
                depth++;
            else if (*q == ']' && --depth == 0)
                return q + 1;
        }
    }
    return p;
}

bool is_name(const char *text)
{
    const char *end = skip_name(text, false);
    return end != text && *end == '\0';
}

// The parts of a name being resolved. `name` is NUL-terminated: the text itself when it is
// nothing but the name (no code runs while it is in use then), else its own copy, which a
// subscript's evaluation cannot free under us.
struct split_text {
    const char *name;
    const char *sub;  // text between the brackets, or none
    size_t sub_len;
};

static void split(const char *text, split_text *st)
{
    const char *end = skip_name(text, false);
    size_t len;
    if (end == text) {
        // Special parameters: digits, or one character.
        end = text;
        if (ctype(*end, CC_DIGIT)) {
            while (ctype(*end, CC_DIGIT))
                end++;
        } else if (*end) {
            end++;
        }
    }
    len = static_cast<size_t>(end - text);
    st->sub = nullptr;
    st->sub_len = 0;
    if (*end == '\0') {
        st->name = text;
        return;
    }
    st->name = area_strndup(text, len, &e->area);
    if (*end == '[') {
        const char *close = skip_name(text, true);
        if (close != end) {
            st->sub = end + 1;
            st->sub_len = static_cast<size_t>(close - end) - 2;
        }
    }
}

// A subscript written by the script is expanded as a word before it is evaluated; one that
// reached us through data (the value of a variable, an argument taken as a number) is only
// evaluated as arithmetic, so it cannot run commands.
static std::uint32_t subscript_index(const char *sub, size_t len)
{
    char *text = area_strndup(sub, len, &e->area);
    const char *expr = text;
    if (arith_data_depth == 0)
        expr = expand_text(text, 0);
    // What the expansion produced is data: a subscript inside it is not expanded again.
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    std::int32_t n = 0;
    arith_eval_int(expr, &n, false, true);
    return static_cast<std::uint32_t>(n);
}

static void scratch_reset(const char *name)
{
    tentry *vp = scratch_var;
    vp->flags = VF_DEFINED | VF_RDONLY;
    vp->type = 0;
    vp->aux_int = 0;
    vp->chain = nullptr;
    vp->area = &e->area;
    size_t len = std::strlen(name);
    if (len > SCRATCH_NAME)
        len = SCRATCH_NAME;
    std::memmove(vp->name, name, len);  // the name may be the scratch record's own
    vp->name[len] = '\0';
}

static tentry *special_param(const char *name)
{
    tentry *vp = scratch_var;
    scratch_reset(name);
    if (ctype(name[0], CC_DIGIT)) {
        scope_block *sc = e->scope;
        unsigned long n = 0;
        for (const char *p = name; *p && n <= static_cast<unsigned long>(INT_MAX); p++)
            n = n * 10 + static_cast<unsigned>(*p - '0');
        if (sc && n <= static_cast<unsigned long>(sc->argc)) {
            const char *arg = sc->argv[n];
            if (!arg)
                arg = n == 0 && shell_name ? shell_name : "";
            vp->val.str = const_cast<char *>(arg);
            vp->flags |= VF_ISSET;
        }
        return vp;
    }
    if (name[0] && name[1])
        return vp;
    switch (name[0]) {
        case '!':
            if (async_pid) {
                mark_known();
                vp->val.i = static_cast<std::int32_t>(async_pid);
                vp->flags |= VF_ISSET | VF_INTEGER;
            }
            break;
        case '#':
            vp->val.i = e->scope ? e->scope->argc : 0;
            vp->flags |= VF_ISSET | VF_INTEGER;
            break;
        case '$':
            vp->val.i = static_cast<std::int32_t>(shell_pid);
            vp->flags |= VF_ISSET | VF_INTEGER;
            break;
        case '-':
            vp->val.str = option_letters();
            vp->flags |= VF_ISSET;
            break;
        case '?':
            vp->val.i = exit_status & 0xFF;
            vp->flags |= VF_ISSET | VF_INTEGER;
            break;
        default:
            break;
    }
    return vp;
}

// Follows name references until the name is a plain variable (or none exists), then looks
// it up or creates it: in the current scope for `local_scope`, else in the outermost one.
static tentry *resolve(const char *text, bool create, bool local_scope, bool copy_attrs,
                       bool follow_refs)
{
    split_text st;
    split(text, &st);
    // The search that ends the chain of references also serves the plain lookup below.
    tentry *found = nullptr;
    bool searched = false;
    std::uint32_t h = 0;
    for (int hops = 0; ctype(st.name[0], CC_IDSTART); hops++) {
        h = hash(st.name);
        tentry *vp = find_var(st.name, h);
        found = vp;
        searched = true;
        if (!vp || (vp->flags & (VF_NAMEREF | VF_NOREF)) != VF_NAMEREF || !(vp->flags & VF_ISSET) ||
            vp->flags & VF_INTEGER)
            break;
        if (!follow_refs)
            break;
        searched = false;
        if (hops >= MAX_REF_HOPS)
            shell_error(RPTW_NAME1, "expression recurses on parameter", st.name);
        const char *target = vp->val.str + vp->type;
        if (st.sub) {
            size_t tl = std::strlen(target);
            char *joined = static_cast<char *>(area_alloc(tl + st.sub_len + 3, &e->area));
            std::memcpy(joined, target, tl);
            joined[tl] = '[';
            std::memcpy(joined + tl + 1, st.sub, st.sub_len);
            joined[tl + 1 + st.sub_len] = ']';
            joined[tl + 2 + st.sub_len] = '\0';
            target = joined;
        }
        split(target, &st);
    }
    lookup_had_subscript = st.sub != nullptr;
    if (!ctype(st.name[0], CC_IDSTART)) {
        if (st.sub)
            shell_error(RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO | RPT_STR1 | 1,
                        "bad substitution");
        tentry *vp = special_param(st.name);
        if (local_scope) {
            vp->flags = VF_DEFINED | VF_RDONLY;
        }
        return vp;
    }
    if (!searched)
        h = hash(st.name);
    tentry *vp;
    if (local_scope) {
        scope_block *sc = e->scope;
        vp = table_enter(&sc->vars, st.name, h);
        if (!(vp->flags & VF_DEFINED)) {
            if (copy_attrs) {
                tentry *outer = nullptr;
                for (scope_block *o = sc->parent; o && !outer; o = o->parent)
                    outer = table_lookup(&o->vars, st.name, h, nullptr);
                if (outer) {
                    vp->flags |= outer->flags & VF_COPY_ATTRS;
                    if (outer->flags & VF_INTEGER)
                        vp->type = outer->type;
                    vp->aux_int = outer->aux_int;
                }
            }
        }
    } else {
        vp = searched ? found : find_var(st.name, h);
        if (!vp) {
            // A special name that was never assigned still has a value to compute.
            if (!create && special_index_of(st.name) == SPEC_NONE)
                return nullptr;
            vp = table_enter(&outermost->vars, st.name, h);
        }
    }
    if (!(vp->flags & VF_DEFINED)) {
        vp->flags |= VF_DEFINED;
        if (special_index_of(vp->name) != SPEC_NONE) {
            vp->flags |= VF_SPECIAL;
            // Callers that only read test VF_ISSET before asking for the value.
            if (!create && !local_scope)
                special_get(vp);
        }
    }
    if (st.sub) {
        std::uint32_t index = subscript_index(st.sub, st.sub_len);
        // The subscript may have run code that changed the table; look again.
        if (!local_scope) {
            tentry *again = find_var(st.name, h);
            if (again)
                vp = again;
        }
        // Set last: evaluating the subscript looked up other names.
        lookup_had_subscript = true;
        return element(vp, index);
    }
    return vp;
}

tentry *lookup(const char *name, bool create)
{
    return resolve(name, create, false, false, true);
}

tentry *local(const char *name, bool copy_attrs)
{
    return resolve(name, true, true, copy_attrs, true);
}

tentry *lookup_noref(const char *name, bool local_scope, bool copy_attrs)
{
    return resolve(name, true, local_scope, copy_attrs, false);
}

tentry *array_base(const char *name)
{
    const char *end = skip_name(name, false);
    if (*end == '\0')
        return global(name);
    return global(area_strndup(name, static_cast<size_t>(end - name), &e->area));
}

char *value_text(tentry *vp)
{
    if (vp->flags & VF_SPECIAL)
        special_get(vp);
    if (!(vp->flags & VF_ISSET))
        return empty_text;
    if (vp->flags & VF_INTEGER)
        return int_text(vp);
    return vp->val.str + vp->type;
}

// Whether it is set is asked before its value: a special variable is not made to compute one.
const char *value_if_set(const char *name)
{
    tentry *vp = lookup(name, false);
    return vp && (vp->flags & VF_ISSET) ? value_text(vp) : nullptr;
}

bool text_to_int(const char *text, std::int32_t *value, int *base_out, bool arith_mode, bool octal)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    bool negative = false;
    bool base_chosen = false;
    bool any = false;
    std::uint32_t base = 10;
    std::uint32_t n = 0;
    while (ctype(*p, CC_SPACE))
        p++;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (arith_mode && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        base_chosen = true;
        p += 2;
    } else if (octal && p[0] == '0' && ctype(p[1], CC_DIGIT)) {
        base = 8;
        base_chosen = true;
        p++;
    }
    for (;; p++) {
        unsigned c = *p;
        unsigned digit;
        if (c == '\0')
            break;
        if (c == '#') {
            if (!any || n == 0 || base_chosen)
                goto fail;
            base_chosen = true;
            if (n == 1) {
                std::uint32_t code = 0;
                char_decode(&code, reinterpret_cast<const char *>(p + 1));
                *value = static_cast<std::int32_t>(code);
                *base_out = 1;
                return true;
            }
            base = n > 36 ? 10 : n;
            n = 0;
            any = false;
            continue;
        }
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            goto fail;
        if (digit >= base)
            goto fail;
        n = n * base + digit;
        any = true;
    }
    if (!any && !base_chosen)
        goto fail;
    *value = static_cast<std::int32_t>(negative ? 0u - n : n);
    *base_out = static_cast<int>(base);
    return true;
fail:
    errno = EINVAL;
    return false;
}

bool get_int(tentry *vp, std::int32_t *value, int *base, bool arith_mode)
{
    if (vp->flags & VF_SPECIAL)
        special_get(vp);
    if (!(vp->flags & VF_ISSET)) {
        errno = EINVAL;
        return false;
    }
    if (vp->flags & VF_INTEGER) {
        *value = vp->val.i;
        *base = vp->type;
        return true;
    }
    const char *text = vp->val.str + vp->type;
    if (*text == '\0') {
        errno = EINVAL;
        return false;
    }
    return text_to_int(text, value, base, arith_mode, opts[FPOSIX] && !(vp->flags & VF_ZEROFIL));
}

static void readonly_error(tentry *vp, int mode)
{
    if (mode & SS_RETURN_ERROR)
        warn(RPT_STR2 | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO, "read-only", vp->name);
    else
        shell_error(RPTW_NAME2, "read-only", vp->name);
}

// Stores a text value, in `name=value` form when exported. The buffer is kept when the new
// value fits and stays within the same 256-byte step, so a growing value is not copied on
// every small assignment and a shrinking one gives its memory back.
static void store_text(tentry *vp, const char *text)
{
    size_t vlen = std::strlen(text);
    size_t prefix = 0;
    if (vp->flags & VF_EXPORT)
        prefix = std::strlen(vp->name) + 1;
    size_t need = prefix + vlen + 1;
    char *buf = (vp->flags & VF_ALLOC) ? vp->val.str : nullptr;
    if (buf) {
        size_t old = std::strlen(buf) + 1;
        if (text >= buf && text < buf + old) {
            text = area_strndup(text, vlen, &e->area);
        }
        if (!(old >= need && old / 256 == need / 256))
            buf = static_cast<char *>(area_realloc(buf, need, vp->area));
    } else {
        buf = static_cast<char *>(area_alloc(need, vp->area));
    }
    if (prefix) {
        std::memcpy(buf, vp->name, prefix - 1);
        buf[prefix - 1] = '=';
    }
    std::memcpy(buf + prefix, text, vlen + 1);
    vp->val.str = buf;
    vp->type = static_cast<int>(prefix);
    vp->flags |= VF_ALLOC;
    env_touch(vp);
}

void append_text(tentry *vp, const char *text)
{
    char *buf = vp->val.str;
    size_t old = std::strlen(buf);
    size_t add = std::strlen(text);
    if (text >= buf && text <= buf + old)
        text = area_strndup(text, add, &e->area);
    buf = static_cast<char *>(area_realloc(buf, old + add + 1, vp->area));
    std::memcpy(buf + old, text, add + 1);
    vp->val.str = buf;
    vp->flags |= VF_ISSET;
    env_touch(vp);
    if (vp->flags & VF_SPECIAL)
        special_set(vp);
}

bool set_str(tentry *vp, const char *text, int mode)
{
    if (!(mode & SS_NO_RDONLY) && (vp->flags & VF_RDONLY)) {
        readonly_error(vp, mode);
        return false;
    }
    if (vp->flags & VF_INTEGER) {
        // The text is data: whatever it names is evaluated, nothing in it is run.
        save_restore<int> data(arith_data_depth, arith_data_depth + 1);
        if (!arith_eval(vp, text, (mode & SS_RETURN_ERROR) != 0, true))
            return false;
        return true;
    }
    if (vp->flags & (VF_LJUST | VF_RJUST | VF_LCASE | VF_UCASE))
        text = format_text(vp, text);
    store_text(vp, text);
    vp->flags |= VF_ISSET;
    // An import still carries VF_IMPORT for the hook: COLUMNS and LINES from the environment
    // are left to whoever set them.
    if (vp->flags & VF_SPECIAL)
        special_set(vp);
    vp->flags &= ~VF_IMPORT;
    return true;
}

void set_int(tentry *vp, std::int32_t n, int base)
{
    if (!(vp->flags & VF_INTEGER)) {
        if (vp->flags & VF_ALLOC)
            area_free(vp->val.str, vp->area);
        vp->flags &= ~(VF_ALLOC | VF_IMPORT);
        vp->type = 0;
    }
    vp->flags |= VF_INTEGER | VF_ISSET;
    vp->val.i = n;
    if (base)
        vp->type = base;
    env_touch(vp);
    if (vp->flags & VF_SPECIAL)
        special_set(vp);
}

void set_int_keep(tentry *vp, std::int32_t n)
{
    if (vp->flags & VF_INTEGER) {
        vp->val.i = n;
        vp->flags |= VF_ISSET;
        env_touch(vp);
        if (vp->flags & VF_SPECIAL)
            special_set(vp);
        return;
    }
    // ((i++)) and the like come here on every step of a loop: no formatter.
    char buf[16];
    char *end = buf + sizeof buf - 1;
    *end = '\0';
    set_str(vp, signed_to_text(n, 0, end), SS_RETURN_ERROR);
}

bool copy_int(tentry *dest, tentry *src, bool arith_mode)
{
    std::int32_t n;
    int base;
    if (!get_int(src, &n, &base, arith_mode))
        return false;
    set_int(dest, n, 0);
    if (dest->type == 0)
        dest->type = base;
    return true;
}

void unset(tentry *vp, int mode)
{
    element_unsetting(vp);
    env_touch(vp);
    if ((vp->flags & (VF_ALLOC | VF_INTEGER)) == VF_ALLOC)
        area_free(vp->val.str, vp->area);
    if ((mode & UNS_ALL) && (vp->flags & VF_ARRAY))
        free_elements(vp);
    if (mode & UNS_VALUE) {
        vp->flags &= ~(VF_ISSET | VF_ALLOC);
        return;
    }
    bool special = vp->flags & VF_SPECIAL;
    // An element record stays one, so walks of the chain still know what it is.
    vp->flags &=
        ((mode & UNS_ALL) ? VF_SPECIAL : (VF_SPECIAL | VF_ARRAY | VF_DEFINED)) | VF_ELEMENT;
    if (special)
        special_unset(vp, true);
}

void remove_var(tentry *vp)
{
    if (vp->area == &outermost->area || (vp->flags & VF_ELEMENT)) {
        unset(vp, 0);
        return;
    }
    // A variable of a function's scope goes away with its entry, so that a variable of the
    // same name further out is seen again.
    unset(vp, UNS_ALL);
    vp->flags = 0;
    if (tentry *outer = find_var(vp->name, vp->hash))
        special_restore(outer);
}

// Compares the names of two `name=value` strings.
static bool env_name_less(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned ca = *a == '=' ? 0 : static_cast<unsigned char>(*a);
        unsigned cb = *b == '=' ? 0 : static_cast<unsigned char>(*b);
        if (ca != cb)
            return ca < cb;
        if (ca == 0)
            return false;
    }
}

unsigned long env_generation = 1;
unsigned long env_cached_serial;

namespace
{

// Adds the `name=value` strings of a scope's exported variables. Strings that are not a
// variable's own buffer are made in `area`; special variables go to `dynamic` when given.
void collect_scope(scope_block *sc, std::vector<const char *> &strs, mem_area *area,
                   std::vector<char *> *owned, std::vector<tentry *> *dynamic)
{
    table_walk tw;
    table_walk_init(&tw, &sc->vars);
    while (tentry *vp = table_walk_next(&tw)) {
        if ((vp->flags & (VF_ISSET | VF_EXPORT)) != (VF_ISSET | VF_EXPORT))
            continue;
        if (dynamic && (vp->flags & VF_SPECIAL) && special_made_when_read(vp))
            dynamic->push_back(vp);
        size_t nlen = std::strlen(vp->name);
        const char *value = value_text(vp);
        if (!(vp->flags & VF_ISSET))
            continue;
        if (!(vp->flags & VF_INTEGER) && vp->type == static_cast<int>(nlen) + 1) {
            strs.push_back(vp->val.str);
            continue;
        }
        size_t vlen = std::strlen(value);
        char *s = static_cast<char *>(area_alloc(nlen + vlen + 2, area));
        std::memcpy(s, vp->name, nlen);
        s[nlen] = '=';
        std::memcpy(s + nlen + 1, value, vlen + 1);
        if (owned)
            owned->push_back(s);
        strs.push_back(s);
    }
}

// Sorts by name and keeps the first string of each name: the collection order puts inner
// scopes first, and the sort is stable.
void sort_unique(std::vector<const char *> &strs)
{
    if (strs.size() <= 8) {
        // A command's own scope holds a string or two: no sorting buffer for those.
        for (size_t i = 1; i < strs.size(); i++)
            for (size_t k = i; k > 0 && env_name_less(strs[k], strs[k - 1]); k--)
                std::swap(strs[k], strs[k - 1]);
    } else {
        std::stable_sort(strs.begin(), strs.end(), env_name_less);
    }
    size_t n = 0;
    for (size_t i = 0; i < strs.size(); i++) {
        if (n && !env_name_less(strs[n - 1], strs[i]))
            continue;
        strs[n++] = strs[i];
    }
    strs.resize(n);
}

// The environment of the scopes from `sc` outward, kept while no change was counted. Its
// strings are the variables' own `name=value` buffers where they have one, else its own.
struct env_cache {
    unsigned long generation;
    unsigned long serial;  // of the scope it starts at; 0: nothing kept
    std::vector<const char *> strs;
    std::vector<char *> owned;
    std::vector<tentry *> dynamic;  // exported variables whose value is made when read
};
env_cache cached_env;

const std::vector<const char *> &outer_environment(scope_block *start)
{
    env_cache &c = cached_env;
    if (c.serial == start->serial && c.generation == env_generation) {
        // Values made when read (SECONDS, RANDOM, ...) are made again; one that moved counts
        // as a change.
        for (tentry *vp : c.dynamic)
            special_get(vp);
        if (c.generation == env_generation)
            return c.strs;
    }
    for (char *s : c.owned)
        area_free(s, &perm_area);
    c.owned.clear();
    c.dynamic.clear();
    c.strs.clear();
    for (scope_block *sc = start; sc; sc = sc->parent) {
        collect_scope(sc, c.strs, &perm_area, &c.owned, &c.dynamic);
        if (sc->flags & SCF_ENV_BOUNDARY)
            break;
    }
    sort_unique(c.strs);
    // Reading the values above may itself have counted as a change.
    c.generation = env_generation;
    c.serial = start->serial;
    env_cached_serial = start->serial;
    return c.strs;
}

}  // namespace

// The environment is a picture of the exported variables; taking it changes none of them.
// Of several variables of one name, the innermost exported one wins. The innermost scope
// (a command's own assignments and $_) is merged into what is kept for the scopes around it.
char **build_environment()
{
    scope_block *top = e->scope;
    // Kept between calls for its capacity; a build never starts another.
    static std::vector<const char *> inner;
    inner.clear();
    collect_scope(top, inner, &e->area, nullptr, nullptr);
    sort_unique(inner);
    static const std::vector<const char *> none;
    const std::vector<const char *> &outer =
        (top->flags & SCF_ENV_BOUNDARY) || !top->parent ? none : outer_environment(top->parent);
    char **env = static_cast<char **>(
        area_alloc_array(nullptr, inner.size() + outer.size() + 1, sizeof(char *), &e->area));
    // Each inner string goes where a binary search puts it among the outer ones.
    size_t n = 0, o = 0;
    for (const char *s : inner) {
        size_t at =
            static_cast<size_t>(std::lower_bound(outer.begin() + static_cast<std::ptrdiff_t>(o),
                                                 outer.end(), s, env_name_less) -
                                outer.begin());
        for (; o < at; o++)
            env[n++] = const_cast<char *>(outer[o]);
        if (o < outer.size() && !env_name_less(s, outer[o]))
            o++;  // the same name: the inner one wins
        env[n++] = const_cast<char *>(s);
    }
    for (; o < outer.size(); o++)
        env[n++] = const_cast<char *>(outer[o]);
    env[n] = nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // The checking build proves that every change that matters was counted.
    std::vector<const char *> fresh;
    for (scope_block *sc = top; sc; sc = sc->parent) {
        collect_scope(sc, fresh, &e->area, nullptr, nullptr);
        if (sc->flags & SCF_ENV_BOUNDARY)
            break;
    }
    sort_unique(fresh);
    bool same = fresh.size() == n;
    for (size_t k = 0; same && k < n; k++) {
        // Values made when read may have moved on since.
        const char *eq = std::strchr(env[k], '=');
        std::string name(env[k], eq ? static_cast<size_t>(eq - env[k]) : 0);
        same = special_index_of(name.c_str()) ? !std::strncmp(fresh[k], env[k], name.size() + 1)
                                              : !std::strcmp(fresh[k], env[k]);
    }
    if (!same)
        internal_error("build_environment: a change to an exported variable went uncounted");
#endif
    return env;
}
