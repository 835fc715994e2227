// alias and unalias: the alias table, the tracked-alias table of command search, and the
// directory-alias table.
#include "sh.h"

#include <cstring>
#include <unistd.h>

name_table diraliases;

// The aliases every shell starts with. The two backslashes before builtin read as one quoted
// backslash when the alias is expanded, so the word is \builtin, the builtin of that name;
// the blank after nohup makes the next word an alias candidate too.
static constexpr auto alias_str = [](const char *text) {
    decltype(tentry::val) v{};
    v.str = const_cast<char *>(text);  // never written: the entry does not own it
    return v;
};
static constexpr auto startup_alias_rows = std::to_array<fixed_row>({
    { "integer", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin typeset -i") },
    { "local", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin typeset") },
    { "hash", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin alias -t") },
    { "type", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin whence -v") },
    { "autoload", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin typeset -fu") },
    { "functions", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin typeset -f") },
    { "history", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin fc -l") },
    { "nameref", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin typeset -n") },
    { "nohup", VF_DEFINED | VF_ISSET, 0, alias_str("nohup ") },
    { "r", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin fc -e -") },
    { "login", VF_DEFINED | VF_ISSET, 0, alias_str("\\\\builtin exec login") },
});
static constinit fixed_layout<startup_alias_rows, 5> alias_layout;
constinit name_table aliases = alias_layout.table();

// Commands tracked from the start; each is looked up along PATH when it is first run, since
// searching them all at once would cost every shell a few hundred file lookups.
static constexpr auto tracked_row = [](const char *name) {
    return fixed_row{ name, VF_DEFINED, CMD_TRACKED, {} };
};
static constexpr auto startup_tracked_rows = std::to_array<fixed_row>({
    tracked_row("cat"),
    tracked_row("cc"),
    tracked_row("chmod"),
    tracked_row("cp"),
    tracked_row("date"),
    tracked_row("ed"),
    tracked_row("emacs"),
    tracked_row("grep"),
    tracked_row("ls"),
    tracked_row("make"),
    tracked_row("mv"),
    tracked_row("pr"),
    tracked_row("rm"),
    tracked_row("sed"),
    tracked_row("sh"),
    tracked_row("vi"),
    tracked_row("who"),
});
static constinit fixed_layout<startup_tracked_rows, 5> tracked_layout;
constinit name_table taliases = tracked_layout.table();

namespace
{

name_table *table_for(bool dirs, bool tracked)
{
    name_table *tp = dirs ? &diraliases : tracked ? &taliases : &aliases;
    if (!tp->area)
        table_init(tp, &perm_area, 0);
    return tp;
}

// An alias body that the lexer is still reading must outlive its redefinition.
bool value_in_use(const tentry *ap)
{
    for (input_source *s = source; s; s = s->next)
        if (s->kind == SRC_ALIAS && s->u.alias == ap)
            return true;
    return false;
}

void drop_value(tentry *ap)
{
    if ((ap->flags & VF_ALLOC) && ap->val.str && !value_in_use(ap))
        area_free(ap->val.str, ap->area);
    ap->val.str = nullptr;
    ap->flags &= ~(VF_ISSET | VF_ALLOC);
}

void store_value(tentry *ap, const char *value)
{
    drop_value(ap);
    ap->val.str = area_strdup(value, ap->area);
    ap->flags |= VF_ISSET | VF_ALLOC;
}

bool valid_alias_name(const char *name, size_t len)
{
    if (len == 0 || name[0] == '+' || name[0] == '-' || (len == 2 && !strncmp(name, "[[", 2)))
        return false;
    for (size_t i = 0; i < len; i++)
        if (!ctype(name[i], CC_SH_ALIAS))
            return false;
    return true;
}

void list_entry(const tentry *ap, bool names_only, bool prefix)
{
    if (prefix)
        shf_puts("alias ", shl_stdout);
    print_quoted(shl_stdout, ap->name);
    if (!names_only) {
        shf_putc('=', shl_stdout);
        print_quoted(shl_stdout, ap->val.str);
    }
    shf_putc('\n', shl_stdout);
}

void remove_all(name_table *tp)
{
    table_walk tw;
    table_walk_init(&tw, tp);
    while (tentry *ap = table_walk_next(&tw))
        if (ap->flags & VF_ISSET)
            drop_value(ap);
}

// The path of a command along PATH for a tracked alias; unset when there is none. With
// `keep` the command is not looked up now: an entry without a path is searched when the
// command is first run (start-up names a list of commands this way, and searching them all
// at once would cost every shell a few hundred file lookups).
void track(tentry *ap, bool keep)
{
    ap->type = CMD_TRACKED;
    if (keep)
        return;
    int err;
    const char *path = search_path(ap->name, value_if_set("PATH"), X_OK, &err);
    if (path)
        store_value(ap, path);
    else
        drop_value(ap);
}

}  // namespace

int c_alias(const char **wp)
{
    bool dirs = false, tracked = false, prefix = false, forget = false, keep = false;
    int export_op = 0;  // 1 set, -1 clear
    builtin_opt.mode |= GF_PLUSOPT;
    for (int c; (c = getopt_next(wp, &builtin_opt, "dprtUx")) != -1;) {
        switch (c) {
            case 'd':
                dirs = true;
                break;
            case 'p':
                prefix = true;
                break;
            case 'r':
                forget = true;
                break;
            case 't':
                tracked = true;
                break;
            case 'U':
                keep = true;
                break;
            case 'x':
                export_op = (builtin_opt.info & GI_PLUS) ? -1 : 1;
                break;
            default:
                return 1;
        }
    }
    const char **args = wp + builtin_opt.optind;
    bool names_only = false;
    if (!(builtin_opt.info & GI_DASHDASH) && args[0] && (args[0][0] == '+' || args[0][0] == '-') &&
        args[0][1] == '\0') {
        names_only = args[0][0] == '+';
        args++;
    }
    if (forget) {
        if (!tracked || args[0]) {
            stdout_printf("%s: -r flag can only be used with -t and without arguments\n", "alias");
            return 1;
        }
        remove_all(table_for(false, true));
        return 0;
    }
    name_table *tp = table_for(dirs, tracked);
    if (!args[0]) {
        for (tentry **pp = table_sorted(tp); *pp; pp++)
            if (((*pp)->flags & VF_ISSET) && (export_op <= 0 || ((*pp)->flags & VF_EXPORT)))
                list_entry(*pp, names_only, prefix);
        return 0;
    }
    int status = 0;
    for (; *args; args++) {
        const char *arg = *args;
        // With -t a value written after = is ignored: the path comes from the search.
        const char *eq = strchr(arg, '=');
        size_t len = eq ? static_cast<size_t>(eq - arg) : strlen(arg);
        char *name = area_strndup(arg, len, &e->area);
        if (eq && !dirs && !tracked && !valid_alias_name(arg, len)) {
            builtin_error("%s: invalid %s name", name, "alias");
            status = 1;
            continue;
        }
        if (!eq && !tracked && !export_op) {
            tentry *ap = table_find(tp, name);
            if (ap && (ap->flags & VF_ISSET)) {
                list_entry(ap, names_only, prefix);
            } else {
                stdout_printf("%s %s %s\n", name, "alias", "not found");
                status = 1;
            }
            continue;
        }
        tentry *ap = table_enter(tp, name, hash(name));
        if (!(ap->flags & VF_ISSET))
            ap->val.str = nullptr;
        ap->flags |= VF_DEFINED;
        if (tracked)
            track(ap, keep);
        else if (eq)
            store_value(ap, eq + 1);
        if (export_op > 0)
            ap->flags |= VF_EXPORT;
        else if (export_op < 0)
            ap->flags &= ~VF_EXPORT;
    }
    return status;
}

int c_unalias(const char **wp)
{
    bool all = false, dirs = false, tracked = false;
    for (int c; (c = getopt_next(wp, &builtin_opt, "adt")) != -1;) {
        switch (c) {
            case 'a':
                all = true;
                break;
            case 'd':
                dirs = true;
                break;
            case 't':
                tracked = true;
                break;
            default:
                return 1;
        }
    }
    name_table *tp = table_for(dirs, tracked);
    int status = 0;
    for (const char **args = wp + builtin_opt.optind; *args; args++) {
        tentry *ap = table_find(tp, *args);
        if (!ap || !(ap->flags & VF_ISSET)) {
            status = 1;
            continue;
        }
        drop_value(ap);
        ap->flags &= ~VF_EXPORT;
    }
    if (all)
        remove_all(tp);
    return status;
}
