// Completion of command and file names for the line editor.
#include "sh.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

static bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|' || c == '&' || c == '(' ||
           c == ')' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`';
}

static bool ends_command(char c)
{
    return c == ';' || c == '|' || c == '&' || c == '(' || c == '\n';
}

struct cand_list {
    char **items;
    int count, cap;
};

static void cand_add(cand_list *cl, const char *s, size_t n)
{
    if (cl->count == cl->cap) {
        cl->cap = cl->cap ? cl->cap * 2 : 16;
        cl->items = static_cast<char **>(
            area_alloc_array(cl->items, static_cast<size_t>(cl->cap), sizeof(char *), &e->area));
    }
    cl->items[cl->count++] = area_strndup(s, n, &e->area);
}

// The user's word as a marked pattern: unescaped pattern characters active, the rest plain.
// Also reports whether it had a pattern character of its own.
struct user_match {
    const char *pat;
    cand_list *cl;
};

// A user name that matches becomes the candidate ~name.
static void add_user_match(const char *name, size_t len, void *arg)
{
    auto *um = static_cast<user_match *>(arg);
    char *c = static_cast<char *>(area_alloc(len + 2, &e->area));
    c[0] = '~';
    memcpy(c + 1, name, len);
    c[len + 1] = '\0';
    if (pattern_match(c + 1, um->pat, false))
        cand_add(um->cl, c, len + 1);
}

static char *word_pattern(const char *w, size_t n, bool *magic)
{
    char *pat = static_cast<char *>(area_alloc(n * 2 + 4, &e->area));
    char *o = pat;
    *magic = false;
    for (size_t i = 0; i < n; i++) {
        char c = w[i];
        if (c == '\\' && i + 1 < n) {
            c = w[++i];
            if (c == static_cast<char>(PAT_MARK))
                *o++ = static_cast<char>(PAT_MARK);
            *o++ = c;
            continue;
        }
        bool group = (c == '@' || c == '+' || c == '!') && i + 1 < n && w[i + 1] == '(';
        if (c == '*' || c == '?' || c == '[' || group)
            *magic = true;
        if (strchr("*?[]()|@+!", c)) {
            *o++ = static_cast<char>(PAT_MARK);
        } else if (c == static_cast<char>(PAT_MARK)) {
            *o++ = c;
        }
        *o++ = c;
    }
    if (!*magic) {
        *o++ = static_cast<char>(PAT_MARK);
        *o++ = '*';
    }
    *o = '\0';
    return pat;
}

static void unescape(const char *w, size_t n, xstring *out)
{
    xs_init(out, n + 1, &e->area);
    char *o = out->beg;
    for (size_t i = 0; i < n; i++) {
        if (w[i] == '\\' && i + 1 < n)
            i++;
        *o++ = w[i];
    }
    *o = '\0';
}

static int cmp_str(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

static void sort_unique(cand_list *cl)
{
    if (cl->count < 2)
        return;
    qsort(cl->items, static_cast<size_t>(cl->count), sizeof(char *), cmp_str);
    int k = 1;
    for (int i = 1; i < cl->count; i++)
        if (strcmp(cl->items[i], cl->items[k - 1]) != 0)
            cl->items[k++] = cl->items[i];
    cl->count = k;
}

static void match_table(name_table *tp, const char *pat, cand_list *cl)
{
    table_walk tw;
    table_walk_init(&tw, tp);
    while (tentry *t = table_walk_next(&tw))
        if (pattern_match(t->name, pat, false))
            cand_add(cl, t->name, strlen(t->name));
}

static void match_dir(const char *dir, size_t dlen, const char *pat, bool exec_only, bool keep_dir,
                      cand_list *cl)
{
    xstring path;
    xs_init(&path, dlen + 2, &e->area);
    memcpy(path.beg, dir, dlen);
    path.beg[dlen] = '\0';
    DIR *d = opendir(dlen ? path.beg : ".");
    if (!d)
        return;
    while (struct dirent *de = readdir(d)) {
        const char *name = de->d_name;
        if (!pattern_match(name, pat, true))
            continue;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        size_t nlen = strlen(name);
        char *full = static_cast<char *>(area_alloc(dlen + nlen + 3, &e->area));
        memcpy(full, dir, dlen);
        memcpy(full + dlen, name, nlen + 1);
        struct stat st;
        bool isdir = stat(dlen ? full : name, &st) == 0 && S_ISDIR(st.st_mode);
        if (exec_only && (isdir || access(full, X_OK) != 0))
            continue;
        if (isdir) {
            full[dlen + nlen] = '/';
            full[dlen + nlen + 1] = '\0';
        }
        if (keep_dir)
            cand_add(cl, full, strlen(full));
        else
            cand_add(cl, full + dlen, strlen(full + dlen));
        area_free(full, &e->area);
    }
    closedir(d);
}

static void path_commands(const char *var, const char *pat, bool full, cand_list *cl)
{
    tentry *vp = lookup(var, false);
    if (!vp || !(vp->flags & VF_ISSET))
        return;
    const char *p = value_text(vp);
    for (;;) {
        const char *colon = strchr(p, ':');
        size_t n = colon ? static_cast<size_t>(colon - p) : strlen(p);
        if (n) {
            char *dir = static_cast<char *>(area_alloc(n + 2, &e->area));
            memcpy(dir, p, n);
            dir[n] = '/';
            dir[n + 1] = '\0';
            match_dir(dir, n + 1, pat, true, full, cl);
        } else {
            match_dir("", 0, pat, true, false, cl);
        }
        if (!colon)
            break;
        p = colon + 1;
    }
}

// The directory part of a file word with its tilde-prefix resolved; the length through the
// last slash of the typed word goes to *typed_dir.
static char *file_dir(const char *word, size_t *dlen)
{
    const char *slash = strrchr(word, '/');
    if (!slash) {
        *dlen = 0;
        return null_string;
    }
    size_t n = static_cast<size_t>(slash - word) + 1;
    if (word[0] == '~') {
        const char *us = strchr(word, '/');
        size_t ulen = static_cast<size_t>(us - word) - 1;
        const char *home = nullptr;
        if (ulen == 0) {
            tentry *vp = lookup("HOME", false);
            home = vp ? value_text(vp) : nullptr;
        } else {
            char *user = area_strndup(word + 1, ulen, &e->area);
            home = user_home(user, &e->area);
        }
        if (home) {
            size_t hl = strlen(home);
            size_t rest = n - static_cast<size_t>(us - word);
            char *d = static_cast<char *>(area_alloc(hl + rest + 1, &e->area));
            memcpy(d, home, hl);
            memcpy(d + hl, us, rest);
            d[hl + rest] = '\0';
            *dlen = hl + rest;
            return d;
        }
    }
    *dlen = n;
    return area_strndup(word, n, &e->area);
}

// The word expanded in a frame of its own, so that an error in it only means no candidate;
// the result lives in the caller's frame.
// Whether quotes, substitutions and braces close within the word: the lexer must never see a
// half word from here, since its error recovery would leave the command line's parse.
static bool word_closes(const char *w, size_t n)
{
    char stack[64];
    int depth = 0;
    for (size_t i = 0; i < n; i++) {
        char c = w[i];
        char top = depth ? stack[depth - 1] : 0;
        if (top == '\'') {
            if (c == '\'')
                depth--;
            continue;
        }
        if (c == '\\') {
            i++;
            continue;
        }
        if (top == '`' && c == '`') {
            depth--;
            continue;
        }
        char open = 0;
        if (c == '$' && i + 1 < n && (w[i + 1] == '{' || w[i + 1] == '(')) {
            open = w[++i] == '{' ? '}' : ')';
        } else if (c == '(' && top == ')') {
            open = ')';
        } else if (c == '`' || (c == '\'' && top != '"')) {
            open = c;
        } else if (c == '"') {
            if (top == '"')
                depth--;
            else
                open = '"';
        } else if (c == top) {
            depth--;
            continue;
        }
        if (open) {
            if (depth == static_cast<int>(sizeof stack))
                return false;
            stack[depth++] = open;
        }
    }
    return depth == 0;
}

static char *substituted_word(const char *w, size_t n)
{
    mem_area *ap = &e->area;
    if (!word_closes(w, n)) {
        warn(RPTW_IWARN, "fileglob: bad substitution");
        return nullptr;
    }
    char *text = area_strndup(w, n, ap);
    char *value = nullptr;
    {
        env_guard guard(ENV_ERRH);
        try {
            value = area_strdup(expand_text(text, XP_TILDE), ap);
        } catch (const unwind_exc &u) {
            if (u.reason != UNW_ERROR && u.reason != UNW_ERREXIT && u.reason != UNW_AEXPR)
                throw;
        }
    }
    return value;
}

int complete_words(unsigned flags, const char *text, size_t length, size_t cursor, comp_result *r)
{
    *r = comp_result{};
    if (cursor > length)
        return 0;
    size_t s = cursor;
    while (s > 0 && (!is_separator(text[s - 1]) || (s > 1 && text[s - 2] == '\\')))
        s--;
    size_t en = cursor;
    while (en < length && !is_separator(text[en])) {
        if (text[en] == '\\' && en + 1 < length)
            en++;
        en++;
    }
    r->start = static_cast<int>(s);
    r->end = static_cast<int>(en);
    const char *w = text + s;
    size_t wn = en - s;
    bool command = false;
    if (flags & COMP_COMMAND) {
        size_t b = s;
        while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t'))
            b--;
        command = (b == 0 || ends_command(text[b - 1])) && !memchr(w, '/', wn);
        if (command && wn == 0)
            return 0;
    }
    if (!command && !(flags & COMP_FILE))
        return 0;
    cand_list cl{};
    xstring plain;
    unescape(w, wn, &plain);
    if (command) {
        bool magic;
        char *pat = word_pattern(w, wn, &magic);
        match_table(&keywords, pat, &cl);
        match_table(&aliases, pat, &cl);
        match_table(&builtins, pat, &cl);
        for (scope_block *sc = e->scope; sc; sc = sc->parent)
            match_table(&sc->funcs, pat, &cl);
        bool full = flags & COMP_FULL_PATH;
        path_commands("PATH", pat, full, &cl);
        path_commands("FPATH", pat, full, &cl);
        if (!full)
            sort_unique(&cl);
        r->flags |= COMP_WAS_COMMAND;
    } else if (plain.beg[0] == '~' && !strchr(plain.beg, '/')) {
        // A user name: the home directories of matching users.
        bool magic;
        char *pat = word_pattern(w + 1, wn ? wn - 1 : 0, &magic);
        user_match um = { pat, &cl };
        each_user_name(add_user_match, &um);
        sort_unique(&cl);
        r->flags |= COMP_ADD_SLASH;
    } else {
        if (memchr(w, '$', wn) || memchr(w, '`', wn)) {
            // A substitution is expanded as it stands, without matching file names.
            r->flags |= COMP_NO_BLANK;
            char *value = substituted_word(w, wn);
            if (value && *value && strcmp(value, plain.beg) != 0)
                cand_add(&cl, value, strlen(value));
            r->count = cl.count;
            r->words = cl.items;
            return cl.count;
        }
        const char *slash = static_cast<const char *>(memrchr(w, '/', wn));
        size_t tdir = slash ? static_cast<size_t>(slash - w) + 1 : 0;
        size_t dlen;
        char *dir = file_dir(plain.beg, &dlen);
        bool magic;
        char *pat = word_pattern(w + tdir, wn - tdir, &magic);
        cand_list names{};
        match_dir(dir, dlen, pat, false, false, &names);
        sort_unique(&names);
        // Candidates keep the directory as the user typed it (unescaped).
        const char *pslash = strrchr(plain.beg, '/');
        size_t plen = pslash ? static_cast<size_t>(pslash - plain.beg) + 1 : 0;
        for (int i = 0; i < names.count; i++) {
            size_t n = strlen(names.items[i]);
            char *c = static_cast<char *>(area_alloc(plen + n + 1, &e->area));
            memcpy(c, plain.beg, plen);
            memcpy(c + plen, names.items[i], n + 1);
            cand_add(&cl, c, plen + n);
        }
    }
    r->count = cl.count;
    r->words = cl.items;
    return cl.count;
}

size_t common_prefix_length(int count, char **words)
{
    if (count <= 0)
        return 0;
    size_t p = strlen(words[0]);
    for (int i = 1; i < count && p; i++) {
        size_t k = 0;
        while (k < p && words[i][k] == words[0][k])
            k++;
        p = k;
    }
    if (opts[FUTF8_MODE] == 1 && p) {
        // Do not end inside a multi-byte character.
        size_t s = p;
        while (s > 0 && (static_cast<unsigned char>(words[0][s - 1]) & 0xC0) == 0x80)
            s--;
        if (s > 0 && static_cast<unsigned char>(words[0][s - 1]) >= 0xC0) {
            std::uint32_t code;
            int n = utf8_seq_decode(&code, words[0] + s - 1);
            if (n > 0 && s - 1 + static_cast<size_t>(n) > p)
                p = s - 1;
        }
    }
    return p;
}

struct list_arg {
    char **words;
    size_t skip;
};

static void list_entry(char *buf, size_t bufsize, size_t index, const void *arg)
{
    const list_arg *la = static_cast<const list_arg *>(arg);
    const char *w = la->words[index] + la->skip;
    size_t n = strlen(w);
    if (n >= bufsize)
        n = bufsize - 1;
    memcpy(buf, w, n);
    buf[n] = '\0';
}

void list_candidates(int count, char **words, bool is_command)
{
    list_arg la{ words, 0 };
    if (!is_command) {
        size_t p = common_prefix_length(count, words);
        while (p > 0 && words[0][p - 1] != '/')
            p--;
        la.skip = p;
    }
    size_t max_bytes = 0, max_width = 0;
    for (int i = 0; i < count; i++) {
        const char *w = words[i] + la.skip;
        size_t n = strlen(w), wd = text_width(w);
        if (n > max_bytes)
            max_bytes = n;
        if (wd > max_width)
            max_width = wd;
    }
    shf_write("\r\n", 2, shl_errout);
    column_params cp{ shl_errout, '\n', false, true };
    print_columns(&cp, static_cast<size_t>(count), list_entry, &la, max_bytes, max_width);
    shf_flush(shl_errout);
}

bool escape_insert(const char *text, size_t length, int (*inserter)(const char *, size_t))
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int r;
        if (c == '\n') {
            r = inserter("'\n'", 3);
        } else if (char_class[c] & (CC_SH_EDQ | CC_BLANK)) {
            char two[2] = { '\\', static_cast<char>(c) };
            r = inserter(two, 2);
        } else {
            r = inserter(text + i, 1);
        }
        if (r < 0)
            return false;
    }
    return true;
}
