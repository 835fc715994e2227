// The typeset builtin and its siblings export and readonly: options to attribute sets,
// declare for each name, and the re-readable listings.
#include "sh.h"

#include <cstring>

// Attributes that shape a value; setting one of them (or the reference attribute) clears
// the others that are not being set.
static constexpr std::uint32_t FORM_BITS =
    VF_INTEGER | VF_LJUST | VF_RJUST | VF_ZEROFIL | VF_LCASE | VF_UCASE | VF_UNSIGNED;
// Attributes that make an unset variable worth listing.
static constexpr std::uint32_t LIST_BITS = VF_EXPORT | VF_INTEGER | VF_RDONLY | VF_LJUST |
                                           VF_RJUST | VF_ZEROFIL | VF_LCASE | VF_UCASE |
                                           VF_UNSIGNED | VF_STALE;

namespace
{

// The attribute options, in the order a listing gives them.
struct attr_option {
    char letter;
    std::uint32_t flag;
};
constexpr attr_option attr_options[] = {
    { 'n', VF_NAMEREF }, { 'i', VF_INTEGER }, { 'x', VF_EXPORT },   { 'r', VF_RDONLY },
    { 't', VF_TRACE },   { 'L', VF_LJUST },   { 'R', VF_RJUST },    { 'Z', VF_ZEROFIL },
    { 'l', VF_LCASE },   { 'u', VF_UCASE },   { 'U', VF_UNSIGNED },
};

// The attribute an option letter sets, or 0 when the letter names none.
std::uint32_t attr_flag(int letter)
{
    for (const attr_option &a : attr_options)
        if (a.letter == letter)
            return a.flag;
    return 0;
}

struct listing {
    std::uint32_t filter;
    int prefix;        // '+', '-' or 0
    bool values;       // -p
    const char *word;  // "typeset", "export" or "readonly" for -p lines
};

}  // namespace

static void print_value(tentry *vp)
{
    if ((vp->flags & VF_INTEGER) && vp->type == 1) {
        std::uint32_t code = static_cast<std::uint32_t>(vp->val.i);
        shf_fprintf(shl_stdout, code <= 255 ? "16#%02X" : "16#%04X", code);
    } else if ((vp->flags & VF_INTEGER) && !(vp->flags & (VF_LJUST | VF_RJUST))) {
        shf_puts(value_text(vp), shl_stdout);
    } else {
        print_quoted(shl_stdout, value_text(vp));
    }
}

static void print_line(tentry *base, tentry *el, const listing *ls)
{
    std::uint32_t f = el->flags;
    bool array = (base->flags & VF_ARRAY) != 0;
    if (!ls->prefix && !ls->filter) {
        shf_fprintf(shl_stdout, "%s ", "typeset");
        for (const attr_option &a : attr_options) {
            if (!(f & a.flag) || (a.flag == VF_NAMEREF && array))
                continue;
            if (a.flag == VF_INTEGER && el->type == 1)
                shf_puts("-i1 ", shl_stdout);
            else if (a.flag & (VF_LJUST | VF_RJUST))
                shf_fprintf(shl_stdout, "-%c%d ", a.letter, el->aux_int);
            else
                shf_fprintf(shl_stdout, "-%c ", a.letter);
        }
        shf_puts(base->name, shl_stdout);
        if (array)
            shf_fprintf(shl_stdout, "[%lu]", static_cast<unsigned long>(el == base ? 0 : el->hash));
        if (ls->values && (f & VF_ISSET)) {
            shf_putc('=', shl_stdout);
            print_value(el);
        }
        shf_putc('\n', shl_stdout);
        return;
    }
    if (ls->values)
        shf_fprintf(shl_stdout, "%s ", ls->word);
    shf_puts(base->name, shl_stdout);
    if (array)
        shf_fprintf(shl_stdout, "[%lu]", static_cast<unsigned long>(el == base ? 0 : el->hash));
    if (ls->prefix == '-' && (f & VF_ISSET)) {
        shf_putc('=', shl_stdout);
        print_value(el);
    }
    shf_putc('\n', shl_stdout);
}

// One variable, or with only one element of it.
static void print_var(tentry *vp, const listing *ls, const tentry *only)
{
    bool any_set = false;
    for (tentry *el = vp; el; el = (vp->flags & VF_ARRAY) ? el->chain : nullptr) {
        if (el->flags & VF_ISSET) {
            any_set = true;
            break;
        }
    }
    if (!any_set && !(vp->flags & LIST_BITS))
        return;
    if (ls->filter && !(vp->flags & ls->filter))
        return;
    if (!(vp->flags & VF_ARRAY)) {
        print_line(vp, vp, ls);
        return;
    }
    bool first = true;
    for (tentry *el = vp; el; el = el->chain) {
        if (!(el->flags & VF_ISSET) || (only && el != only))
            continue;
        if (first && !ls->prefix && !ls->filter)
            shf_fprintf(shl_stdout, "%s %s %s\n", "set", "-A", vp->name);
        first = false;
        print_line(vp, el, ls);
    }
}

static void print_scopes(scope_block *sc, const listing *ls)
{
    if (!sc)
        return;
    print_scopes(sc->parent, ls);
    for (tentry **tp = table_sorted(&sc->vars); *tp; tp++)
        print_var(*tp, ls, nullptr);
}

// The listing of set: every variable with a value as an assignment that reads back, an array
// as one assignment per element. A name reference has no value of its own to give back, and
// a read-only variable (listed by readonly -p) would make reading the listing back fail.
static void print_assignments(scope_block *sc)
{
    if (!sc)
        return;
    print_assignments(sc->parent);
    for (tentry **tp = table_sorted(&sc->vars); *tp; tp++) {
        tentry *vp = *tp;
        if ((vp->flags & (VF_NAMEREF | VF_ARRAY)) == VF_NAMEREF || (vp->flags & VF_RDONLY))
            continue;
        bool array = (vp->flags & VF_ARRAY) != 0;
        for (tentry *el = vp; el; el = array ? el->chain : nullptr) {
            if (!(el->flags & VF_ISSET))
                continue;
            shf_puts(vp->name, shl_stdout);
            if (array)
                shf_fprintf(shl_stdout, "[%lu]",
                            static_cast<unsigned long>(el == vp ? 0 : el->hash));
            shf_putc('=', shl_stdout);
            print_quoted(shl_stdout, value_text(el));
            shf_putc('\n', shl_stdout);
        }
    }
}

void list_assignments()
{
    print_assignments(e->scope);
}

static bool number_arg(const char *arg, int *out, const char *what)
{
    if (!get_number(arg, out) || *out < 0) {
        builtin_error("%s: %s", what, arg);
        return false;
    }
    return true;
}

// A function still to be loaded has no body yet; it is listed by name only.
static void print_func(tentry *fp)
{
    if (fp->flags & VF_ISSET) {
        print_function(shl_stdout, 0, (fp->flags & FN_KEYWORD) != 0, fp->name, fp->val.tree);
        shf_putc('\n', shl_stdout);
    } else {
        shf_fprintf(shl_stdout, "%s\n", fp->name);
    }
}

static int typeset_functions(const char **wp, std::uint32_t set, std::uint32_t clear, int prefix)
{
    int status = 0;
    if (!*wp) {
        for (scope_block *sc = e->scope; sc; sc = sc->parent) {
            for (tentry **tp = table_sorted(&sc->funcs); *tp; tp++) {
                tentry *fp = *tp;
                if ((set | clear) && !(fp->flags & (set | clear)))
                    continue;
                if (prefix != '+')
                    print_func(fp);
                else
                    shf_fprintf(shl_stdout, "%s\n", fp->name);
            }
        }
        return 0;
    }
    for (; *wp; wp++) {
        // A function made by -u has no body: the command search then loads it along FPATH.
        tentry *fp = find_function(*wp, hash(*wp), (set & VF_UCASE) != 0);
        if (!fp || !(fp->flags & VF_DEFINED)) {
            status = 1;
            continue;
        }
        if (set | clear)
            fp->flags = (fp->flags | (set & (VF_TRACE | VF_EXPORT))) & ~clear;
        else
            print_func(fp);
    }
    return status;
}

int c_typeset(const char **wp)
{
    // Names and values reach the builtin as data: a subscript in them is evaluated, never
    // expanded (one written in the script was expanded with the word).
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    const char *cmd = wp[0];
    bool is_typeset = std::strcmp(cmd, "typeset") == 0;
    std::uint32_t set = 0, clear = 0;
    if (std::strcmp(cmd, "export") == 0)
        set = VF_EXPORT;
    else if (std::strcmp(cmd, "readonly") == 0)
        set = VF_RDONLY;
    int prefix = 0;
    int width = 0, base = 0;
    bool func = false, pflag = false, no_local = false, want_local = is_typeset;
    bool attr_given = false;
    builtin_opt.mode |= GF_PLUSOPT;
    int c;
    while ((c = getopt_next(wp, &builtin_opt, is_typeset ? "L#R#UZ#afgi#lnprtux" : "p")) != -1) {
        bool plus = (builtin_opt.info & GI_PLUS) != 0;
        std::uint32_t bit = 0;
        switch (c) {
            case 'a':
                break;
            case 'f':
                func = true;
                prefix = plus ? '+' : '-';
                break;
            case 'g':
                no_local = !plus;
                want_local = plus || (is_typeset && !no_local);
                break;
            case 'p':
                pflag = true;
                if (!is_typeset)
                    prefix = '-';
                break;
            default:
                bit = attr_flag(c);
                if (!bit)
                    return 1;
                break;
        }
        if (builtin_opt.optarg && (c == 'L' || c == 'R' || c == 'Z') &&
            !number_arg(builtin_opt.optarg, &width, "bad number"))
            return 1;
        if (builtin_opt.optarg && c == 'i') {
            if (!number_arg(builtin_opt.optarg, &base, "bad integer base"))
                return 1;
            if (base == 0 || base > 36)
                base = 10;
        }
        if (bit) {
            attr_given = true;
            if (plus) {
                clear |= bit;
                set &= ~bit;
            } else {
                set |= bit;
                clear &= ~bit;
            }
            prefix = plus ? '+' : '-';
        }
    }
    wp += builtin_opt.optind;
    if (*wp && (**wp == '-' || **wp == '+') && !(*wp)[1])
        prefix = *wp++[0];

    if (func) {
        if ((set | clear) & ~(VF_TRACE | VF_UCASE | VF_EXPORT)) {
            builtin_error("only -t, -u and -x options may be used with -f");
            return 1;
        }
        return typeset_functions(wp, set, clear, prefix);
    }
    if (*wp) {
        if (set & VF_LCASE)
            set &= ~VF_UCASE;
        if (set & VF_LJUST)
            set &= ~VF_RJUST;
        if ((set & VF_ZEROFIL) && !(set & VF_LJUST))
            set |= VF_RJUST;
        if ((set & FORM_BITS) || ((set | clear) & VF_NAMEREF))
            clear |= FORM_BITS & ~set;
        if ((set | clear) & VF_NAMEREF)
            clear |= VF_EXPORT;
    }
    if (!*wp || (pflag && !attr_given)) {
        listing ls{};
        ls.filter = set | clear;
        ls.prefix = prefix;
        ls.values = pflag;
        ls.word = is_typeset ? "typeset" : (ls.filter & VF_EXPORT) ? "export" : "readonly";
        if (!*wp) {
            print_scopes(e->scope, &ls);
        } else {
            for (; *wp; wp++) {
                tentry *vp = lookup(*wp, false);
                if (!vp || vp == scratch_var)
                    continue;
                bool one = lookup_had_subscript;
                tentry *base_vp = vp;
                if (vp->flags & VF_ELEMENT)
                    base_vp = array_base(*wp);
                print_var(base_vp, &ls, one ? vp : nullptr);
            }
        }
        return 0;
    }
    if (want_local && !no_local)
        set |= VF_LOCAL;
    int status = 0;
    save_restore<int *> report_here(declare_status, &status);
    for (; *wp; wp++) {
        status = 0;
        if (!declare(*wp, set, clear, width, base)) {
            if (status)
                return status;
            warn(RPTW_BUILTIN_STR2, *wp, "not an identifier");
            return 1;
        }
    }
    return 0;
}

// unset: a name with [*] removes the whole array, a subscript one element, a plain name the
// variable. A read-only name is reported and the others are still removed.
int c_unset(const char **wp)
{
    bool functions = false;
    int c;
    while ((c = getopt_next(wp, &builtin_opt, "fv")) != -1) {
        if (c == 'f')
            functions = true;
        else if (c == 'v')
            functions = false;
        else
            return 2;
    }
    int status = 0;
    // The names are data: a subscript in one is evaluated, never expanded.
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    for (wp += builtin_opt.optind; *wp; wp++) {
        const char *name = *wp;
        if (functions) {
            define_function(name, nullptr);
            continue;
        }
        size_t len = std::strlen(name);
        bool whole = len > 3 && std::strcmp(name + len - 3, "[*]") == 0;
        tentry *vp =
            whole ? lookup(area_strndup(name, len - 3, &e->area), false) : lookup(name, false);
        if (!vp || vp == scratch_var)
            continue;
        tentry *base_vp = (vp->flags & VF_ELEMENT) ? array_base(name) : vp;
        if (base_vp->flags & VF_RDONLY) {
            warn(RPT_STR2 | RPT_PREFIX | RPT_POSITION | RPT_BUILTIN | RPT_NO_ERRNO, "read-only",
                 base_vp->name);
            status = 1;
            continue;
        }
        // The entry itself stays: a removed entry keeps its table slot until the table
        // grows, so unsetting and setting a name in a loop would grow the table each time.
        if (whole && (vp->flags & VF_ARRAY)) {
            free_elements(vp);
            unset(vp, 0);
            vp->flags &= ~VF_ARRAY;
        } else {
            remove_var(vp);
        }
    }
    return status;
}
