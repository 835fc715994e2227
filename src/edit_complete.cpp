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
    mem_area *area;  // none: the current frame's
};

static void cand_add(cand_list *cl, const char *s, size_t n)
{
    mem_area *ap = cl->area ? cl->area : &e->area;
    if (cl->count == cl->cap) {
        cl->cap = cl->cap ? cl->cap * 2 : 16;
        cl->items = static_cast<char **>(
            area_alloc_array(cl->items, static_cast<size_t>(cl->cap), sizeof(char *), ap));
    }
    cl->items[cl->count++] = area_strndup(s, n, ap);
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
    const char *p = value_if_set(var);
    if (!p)
        return;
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
        } else if (depth && c == top) {
            // With nothing open, top is 0: a NUL byte in the word closes nothing.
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

// Whether an unescaped pattern character of the user's own is in the word.
static bool word_has_magic(const char *w, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char c = w[i];
        if (c == '\\') {
            i++;
            continue;
        }
        if (c == '*' || c == '?' || c == '[')
            return true;
        if ((c == '@' || c == '+' || c == '!') && i + 1 < n && w[i + 1] == '(')
            return true;
    }
    return false;
}

static bool is_user_error(int reason)
{
    return reason == UNW_ERROR || reason == UNW_ERREXIT || reason == UNW_AEXPR;
}

// The text expanded as a word is with XP_TILDE, copied to the current frame's area; nullptr
// when the user's words made the expansion fail.
static char *expand_or_null(const char *text)
{
    mem_area *ap = &e->area;
    char *value = nullptr;
    env_guard guard(ENV_ERRH);
    try {
        value = area_strdup(expand_text(text, XP_TILDE), ap);
    } catch (const unwind_exc &u) {
        if (!is_user_error(u.reason))
            throw;
    }
    return value;
}

// The length of a leading tilde-prefix that the shell expands, with what it expands to;
// 0 when the word has none. A prefix with quoting in it is not expanded, so it is none.
static size_t tilde_prefix(const char *w, size_t n, const char **home)
{
    if (!n || w[0] != '~')
        return 0;
    const char *slash = static_cast<const char *>(memchr(w, '/', n));
    size_t len = slash ? static_cast<size_t>(slash - w) : n;
    for (size_t i = 1; i < len; i++)
        if (strchr("\\'\"$`*?[", w[i]))
            return 0;
    char *prefix = area_strndup(w, len, &e->area);
    const char *value = expand_or_null(prefix);
    if (!value || strcmp(value, prefix) == 0)
        return 0;
    *home = value;
    return len;
}

// The word (and a * after it unless it has pattern characters of its own) expanded as the
// shell expands an argument: tilde, then file names with every pattern character active,
// the directory part included; directories get a /. What the tilde-prefix expanded to is
// given back as the user wrote it.
static void glob_word(const char *w, size_t n, bool add_star, cand_list *cl)
{
    mem_area *ap = &e->area;
    const char *home = nullptr;
    size_t tlen = tilde_prefix(w, n, &home);
    char *text = static_cast<char *>(area_alloc(n + 2, ap));
    memcpy(text, w, n);
    if (add_star)
        text[n++] = '*';
    text[n] = '\0';
    field_list fl{};
    {
        env_guard guard(ENV_ERRH);
        // Completion looks at the file system even where the user's commands do not.
        save_restore<std::uint8_t> glob(opts[FNOGLOB], 0);
        try {
            save_restore<input_source *> keep(source, source);
            push_string_source(SRC_ONEWORD, text, &e->area);
            // Lexed as the command line's own words are: backslashes and quotes alike.
            char *word = yylex(0) == TOK_WORD ? yylval.word : nullptr;
            int after = word ? yylex(0) : -1;
            if (word && after == 0) {
                field_list_init(&fl, 8);
                expand(word, &fl, XP_GLOB | XP_TILDE | XP_MARKDIRS);
            } else {
                warn(RPTW_IWARN, "fileglob: bad substitution");
            }
        } catch (const unwind_exc &u) {
            if (!is_user_error(u.reason))
                throw;
            fl.count = 0;
        }
        // A pattern that matched nothing stands for itself: it names no file.
        struct stat st;
        if (fl.count == 1 && (!*fl.items[0] || lstat(fl.items[0], &st) < 0))
            fl.count = 0;
        size_t hlen = home ? strlen(home) : 0;
        cand_list out{ nullptr, 0, 0, ap };
        for (size_t i = 0; i < fl.count; i++) {
            const char *f = fl.items[i];
            if (tlen && strncmp(f, home, hlen) == 0) {
                size_t rest = strlen(f + hlen);
                char *c = static_cast<char *>(area_alloc(tlen + rest + 1, ap));
                memcpy(c, w, tlen);
                memcpy(c + tlen, f + hlen, rest + 1);
                cand_add(&out, c, tlen + rest);
                area_free(c, ap);
            } else {
                cand_add(&out, f, strlen(f));
            }
        }
        *cl = out;
    }
}

static char *substituted_word(const char *w, size_t n)
{
    if (!word_closes(w, n)) {
        warn(RPTW_IWARN, "fileglob: bad substitution");
        return nullptr;
    }
    return expand_or_null(area_strndup(w, n, &e->area));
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
    // No name holds a NUL byte, and the lexer and the pattern code would stop at it.
    if (memchr(w, '\0', wn))
        return 0;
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
    } else if (wn && w[0] == '~' && !memchr(w, '/', wn)) {
        // A user name: the home directories of matching users.
        bool magic;
        char *pat = word_pattern(w + 1, wn - 1, &magic);
        user_match um = { pat, &cl };
        each_user_name(add_user_match, &um);
        sort_unique(&cl);
        r->flags |= COMP_ADD_SLASH | COMP_TILDE;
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
        if (!word_closes(w, wn)) {
            warn(RPTW_IWARN, "fileglob: bad substitution");
            return 0;
        }
        // The * goes after the part being completed, whatever patterns name its directory.
        size_t last = 0;
        for (size_t i = 0; i < wn; i++) {
            if (w[i] == '\\')
                i++;
            else if (w[i] == '/')
                last = i + 1;
        }
        glob_word(w, wn, !word_has_magic(w + last, wn - last), &cl);
        if (w[0] == '~')
            r->flags |= COMP_TILDE;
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

// One character at a time, a multi-byte one whole: the screen shows each insertion as it
// comes, and a character cut in two would be shown as two bad bytes.
bool escape_insert(const char *text, size_t length, int (*inserter)(const char *, size_t))
{
    size_t i = 0;
    while (i < length) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int r;
        size_t n = 1;
        if (c == '\n') {
            r = inserter("'\n'", 3);
        } else if (char_class[c] & (CC_SH_EDQ | CC_BLANK)) {
            char two[2] = { '\\', static_cast<char>(c) };
            r = inserter(two, 2);
        } else {
            if (c >= 0xC0 && opts[FUTF8_MODE] == 1) {
                std::uint32_t code;
                int k = utf8_seq_decode(&code, text + i);
                if (k > 1 && static_cast<size_t>(k) <= length - i)
                    n = static_cast<size_t>(k);
            }
            r = inserter(text + i, n);
        }
        if (r < 0)
            return false;
        i += n;
    }
    return true;
}

bool insert_candidate(const char *text, size_t length, unsigned flags,
                      int (*inserter)(const char *, size_t))
{
    size_t raw = 0;
    if ((flags & COMP_TILDE) && length && text[0] == '~') {
        const char *slash = static_cast<const char *>(memchr(text, '/', length));
        raw = slash ? static_cast<size_t>(slash - text) : length;
        // A name that needs quoting is no tilde-prefix the shell would expand.
        for (size_t i = 1; i < raw; i++)
            if (text[i] == '\n' ||
                (char_class[static_cast<unsigned char>(text[i])] & (CC_SH_EDQ | CC_BLANK)))
                raw = 0;
        if (raw && inserter(text, raw) < 0)
            return false;
    }
    return escape_insert(text + raw, length - raw, inserter);
}
