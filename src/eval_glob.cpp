// File-name generation and brace expansion of the fields that word expansion finishes.
#include "sh.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// File-name generation over a marked field. Literal components are appended without looking
// at the file system; only components with pattern characters read a directory.
constexpr unsigned GW_MARKDIRS = 1;
constexpr unsigned GW_GLOBBED = 2;
constexpr unsigned GW_CHECK = 4;

bool has_pattern_chars(const char *s, const char *end)
{
    for (; s < end; s++)
        if (static_cast<unsigned char>(*s) == PAT_MARK && s + 1 < end) {
            s++;
            unsigned char b = static_cast<unsigned char>(*s);
            if (b == '*' || b == '?' || b == '[' || ((b & 0x80) && strchr("!*+?@ ", b & 0x7F)))
                return true;
        }
    return false;
}

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void glob_walk(std::string &path, const char *rest, field_list *list, unsigned gw)
{
    size_t keep = path.size();
    while (*rest == '/') {
        path += '/';
        rest++;
    }
    if (!*rest) {
        struct stat st;
        if ((gw & GW_CHECK) || ((gw & GW_MARKDIRS) && (gw & GW_GLOBBED))) {
            if (lstat(path.c_str(), &st) < 0 ||
                ((gw & GW_CHECK) && path.back() == '/' && !is_directory(path.c_str()))) {
                path.resize(keep);
                return;
            }
        }
        if ((gw & GW_MARKDIRS) && (gw & GW_GLOBBED) && path.back() != '/' &&
            is_directory(path.c_str()))
            path += '/';
        field_list_add(list, area_strdup(path.c_str(), &e->area));
        path.resize(keep);
        return;
    }
    const char *end = strchr(rest, '/');
    if (!end)
        end = rest + strlen(rest);
    std::string comp(rest, static_cast<size_t>(end - rest));
    // A lone `[` (as in `[ $a = b ]`) or an unclosed group is text: no directory is read.
    if (!pattern_has_magic(comp.c_str())) {
        unmark_field(comp.data());
        path += comp.c_str();
        glob_walk(path, end, list, gw);
        path.resize(keep);
        return;
    }
    DIR *d = opendir(path.empty() ? "." : path.c_str());
    if (!d) {
        path.resize(keep);
        return;
    }
    bool dot_ok = comp[0] == '.';
    unsigned next = GW_GLOBBED | (gw & GW_MARKDIRS) | (*end ? GW_CHECK : 0);
    // Made ready once for the whole directory, not once per name.
    size_t plen = pattern_simplify(comp.data());
    pattern_prog prog;
    pattern_prog_init(&prog, comp.data(), comp.data() + plen);
    while (dirent *de = readdir(d)) {
        const char *n = de->d_name;
        if (n[0] == '.' && (!dot_ok || !n[1] || (n[1] == '.' && !n[2])))
            continue;
        if (!pattern_prog_match(&prog, n, n + strlen(n), n))
            continue;
        size_t here = path.size();
        path += n;
        glob_walk(path, end, list, next);
        path.resize(here);
    }
    closedir(d);
    path.resize(keep);
}

int compare_paths(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

}  // namespace

void glob_field(char *field, field_list *list, unsigned markdirs)
{
    size_t first = list->count;
    std::string path;
    glob_walk(path, field, list, markdirs ? GW_MARKDIRS : 0);
    if (list->count == first) {
        unmark_field(field);
        field_list_add(list, field);
        return;
    }
    qsort(list->items + first, list->count - first, sizeof(char *), compare_paths);
}

// Brace expansion of a marked field from position start: the first complete group with
// alternatives gives one string per alternative, each expanded again from where its
// alternative begins; a field without such a group goes on to globbing or is un-marked.
void brace_expand(field_list *list, const char *field, size_t start, unsigned markdirs, bool glob)
{
    size_t n = strlen(field);
    size_t i = start;
    while (i + 1 < n) {
        if (static_cast<unsigned char>(field[i]) != PAT_MARK) {
            i++;
            continue;
        }
        if (field[i + 1] != '{') {
            i += 2;
            continue;
        }
        int depth = 1;
        size_t j = i + 2;
        size_t commas = 0;
        while (j + 1 < n) {
            if (static_cast<unsigned char>(field[j]) == PAT_MARK) {
                char c = field[j + 1];
                if (c == '{')
                    depth++;
                else if (c == '}' && --depth == 0)
                    break;
                else if (c == ',' && depth == 1)
                    commas++;
                j += 2;
            } else {
                j++;
            }
        }
        if (depth)
            break;  // an incomplete group ends the search
        if (!commas) {
            i = j + 2;
            continue;
        }
        size_t tail = j + 2;
        size_t alt = i + 2;
        depth = 1;
        for (size_t k = alt; k <= j; k++) {
            bool end_alt = k == j;
            if (!end_alt && static_cast<unsigned char>(field[k]) == PAT_MARK) {
                char c = field[k + 1];
                if (c == '{')
                    depth++;
                else if (c == '}')
                    depth--;
                else if (c == ',' && depth == 1)
                    end_alt = true;
                if (!end_alt) {
                    k++;
                    continue;
                }
            }
            if (!end_alt)
                continue;
            size_t alen = k - alt;
            size_t len = i + alen + (n - tail);
            char *v = static_cast<char *>(area_alloc(len + 1, &e->area));
            memcpy(v, field, i);
            memcpy(v + i, field + alt, alen);
            memcpy(v + i + alen, field + tail, n - tail);
            v[len] = '\0';
            brace_expand(list, v, i, markdirs, glob);
            alt = k + 2;
            k++;
        }
        return;
    }
    char *copy = area_strdup(field, &e->area);
    if (glob && has_pattern_chars(copy, copy + n)) {
        glob_field(copy, list, markdirs);
    } else {
        unmark_field(copy);
        field_list_add(list, copy);
    }
}
