// Special variables: the table of their names, the hooks that run when they are read, set
// and unset, and the random-number generator behind RANDOM.
#include "sh.h"

#include <cstring>
#include <ctime>
#include <iterator>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

static bool special_names_ready;

static constexpr auto special_rows = std::to_array<fixed_row>({
    { "BASHPID", VF_DEFINED | VF_ISSET, SPEC_BASHPID, {} },
    { "COLUMNS", VF_DEFINED | VF_ISSET, SPEC_COLUMNS, {} },
    { "EPOCHREALTIME", VF_DEFINED | VF_ISSET, SPEC_EPOCHREALTIME, {} },
    { "HISTFILE", VF_DEFINED | VF_ISSET, SPEC_HISTFILE, {} },
    { "HISTSIZE", VF_DEFINED | VF_ISSET, SPEC_HISTSIZE, {} },
    { "IFS", VF_DEFINED | VF_ISSET, SPEC_IFS, {} },
    { "LINENO", VF_DEFINED | VF_ISSET, SPEC_LINENO, {} },
    { "LINES", VF_DEFINED | VF_ISSET, SPEC_LINES, {} },
    { "OPTIND", VF_DEFINED | VF_ISSET, SPEC_OPTIND, {} },
    { "PATH", VF_DEFINED | VF_ISSET, SPEC_PATH, {} },
    { "RANDOM", VF_DEFINED | VF_ISSET, SPEC_RANDOM, {} },
    { "SECONDS", VF_DEFINED | VF_ISSET, SPEC_SECONDS, {} },
    { "TERM", VF_DEFINED | VF_ISSET, SPEC_TERM, {} },
    { "TMOUT", VF_DEFINED | VF_ISSET, SPEC_TMOUT, {} },
    { "TMPDIR", VF_DEFINED | VF_ISSET, SPEC_TMPDIR, {} },
});
static_assert(special_rows.size() == SPEC_TMPDIR, "one row per special variable");

static constinit fixed_layout<special_rows, 5> special_layout;
static constinit name_table special_names = special_layout.table();

// State the hooks keep.
static time_t seconds_base;
static int lineno_offset;
static int input_timeout;
static int term_columns = 80;
static int term_lines = 24;
static char *saved_path;
static char *temp_dir;

getopt_state user_getopts;
// Set until the size is first read: nothing is asked of the terminal before it is wanted.
volatile std::sig_atomic_t window_changed = 1;

void window_size_seen(int)
{
    window_changed = 1;
}

void getopts_reset(int index)
{
    getopt_reset(&user_getopts, GF_NONAME | (opts[FPOSIX] ? 0 : GF_PLUSOPT));
    if (index > 0)
        user_getopts.optind = user_getopts.getopts_index = index;
}

void getopts_save(scope_block *sc)
{
    sc->getopts_saved = user_getopts;
    sc->flags |= SCF_GETOPTS_SAVED;
    getopts_reset(1);
}

void getopts_restore(const scope_block *sc)
{
    user_getopts = sc->getopts_saved;
}

int term_width()
{
    return term_columns;
}
int term_height()
{
    return term_lines;
}

// The table is static data; the names become special from here on.
void init_special_names()
{
    special_names_ready = true;
}

int special_index_of(const char *name)
{
    if (!special_names_ready)
        return SPEC_NONE;
    tentry *tp = table_find(&special_names, name);
    return tp && (tp->flags & VF_ISSET) ? tp->type : SPEC_NONE;
}

// The name stays ordinary for the rest of the shell's life.
static void make_unspecial(const char *name)
{
    if (!special_names_ready)
        return;
    if (tentry *tp = table_find(&special_names, name))
        tp->flags &= TE_KEEP;
}

// Appends n bytes of an object to a record being filled; the record is hashed as filled, so
// no padding or unfilled byte ever reaches the hash.
template <class T>
static unsigned char *put(unsigned char *p, const T &v)
{
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// Hooks store what they compute with VF_SPECIAL off, so no hook runs inside itself.
static void hook_set_int(tentry *vp, std::int32_t n)
{
    vp->flags &= ~VF_SPECIAL;
    set_int(vp, n, 0);
    vp->flags |= VF_SPECIAL;
}

// Takes the window size of the shell's terminal into COLUMNS and LINES; a size the terminal
// cannot tell (or reports as 0) keeps what was known before.
void refresh_term_size()
{
    window_changed = 0;
    int fd = tty_fd >= 0 ? tty_fd : 2;
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) < 0)
        return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned char rec[28] = {};
    unsigned char *p = rec;
    p = put(p, static_cast<std::uint64_t>(tv.tv_sec));
    p = put(p, static_cast<std::uint64_t>(tv.tv_usec));
    std::memcpy(p, &ws, sizeof ws < 12 ? sizeof ws : 12);
    entropy_mix(rec, sizeof rec);
    // A name made ordinary (unset, or taken from the environment) keeps its user's value.
    if (ws.ws_col > 0) {
        term_columns = ws.ws_col;
        if (special_index_of("COLUMNS"))
            hook_set_int(global("COLUMNS"), term_columns);
    }
    if (ws.ws_row > 0) {
        term_lines = ws.ws_row;
        if (special_index_of("LINES"))
            hook_set_int(global("LINES"), term_lines);
    }
}

static time_t now_seconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

bool special_made_when_read(const tentry *vp)
{
    switch (special_index_of(vp->name)) {
        case SPEC_BASHPID:
        case SPEC_COLUMNS:
        case SPEC_LINES:
        case SPEC_EPOCHREALTIME:
        case SPEC_HISTSIZE:
        case SPEC_LINENO:
        case SPEC_OPTIND:
        case SPEC_RANDOM:
        case SPEC_SECONDS:
            return true;
        default:
            return false;
    }
}

void special_get(tentry *vp)
{
    switch (special_index_of(vp->name)) {
        case SPEC_BASHPID:
            hook_set_int(vp, static_cast<std::int32_t>(procpid));
            break;
        case SPEC_COLUMNS:
        case SPEC_LINES:
            if (window_changed)
                refresh_term_size();
            hook_set_int(vp, vp->name[0] == 'C' ? term_columns : term_lines);
            break;
        case SPEC_EPOCHREALTIME: {
            struct timeval tv;
            gettimeofday(&tv, nullptr);
            vp->flags &= ~VF_SPECIAL;
            if (vp->flags & VF_INTEGER) {
                set_int_keep(vp, static_cast<std::int32_t>(tv.tv_sec));
            } else {
                char buf[32];
                shf_snprintf(buf, sizeof buf, "%u.%06u", static_cast<unsigned>(tv.tv_sec),
                             static_cast<unsigned>(tv.tv_usec));
                set_str(vp, buf, SS_RETURN_ERROR | SS_NO_RDONLY);
            }
            vp->flags |= VF_SPECIAL;
            break;
        }
        case SPEC_HISTSIZE:
            hook_set_int(vp, histsize);
            break;
        case SPEC_LINENO:
            hook_set_int(vp, current_line + lineno_offset);
            break;
        case SPEC_OPTIND:
            hook_set_int(vp, user_getopts.getopts_index);
            break;
        case SPEC_RANDOM:
            hook_set_int(vp, random_next());
            break;
        case SPEC_SECONDS:
            if (vp->flags & VF_ISSET)
                hook_set_int(vp, static_cast<std::int32_t>(now_seconds() - seconds_base));
            break;
        default:
            break;
    }
}

// Integer value of a special variable; a value that is no number is an error unless the
// caller only restores state.
static bool hook_int(tentry *vp, std::int32_t *n, bool quiet)
{
    int base;
    vp->flags &= ~VF_SPECIAL;
    bool ok = get_int(vp, n, &base, false);
    // The text as assigned, before a get hook could replace it.
    const char *text = ok || quiet ? nullptr : value_text(vp);
    vp->flags |= VF_SPECIAL;
    if (!ok && !quiet)
        shell_error(RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO | RPT_STR3 | 1, vp->name,
                    "bad number", text);
    return ok;
}

static void set_hook(tentry *vp, bool quiet)
{
    std::int32_t n;
    switch (special_index_of(vp->name)) {
        case SPEC_COLUMNS:
        case SPEC_LINES: {
            if (vp->flags & VF_IMPORT) {
                make_unspecial(vp->name);
                vp->flags &= ~VF_SPECIAL;
                break;
            }
            bool cols = vp->name[0] == 'C';
            if (hook_int(vp, &n, quiet)) {
                if (cols && n > 3)
                    term_columns = n;
                else if (!cols && n > 1)
                    term_lines = n;
            }
            break;
        }
        case SPEC_HISTFILE:
            hist_set_file(value_text(vp));
            break;
        case SPEC_HISTSIZE:
            if (hook_int(vp, &n, quiet))
                hist_set_size(n);
            break;
        case SPEC_OPTIND:
            if (hook_int(vp, &n, quiet))
                getopts_reset(n);
            break;
        case SPEC_IFS:
            set_char_classes(value_text(vp));
            break;
        case SPEC_LINENO:
            if (hook_int(vp, &n, quiet))
                lineno_offset = n - current_line - 1;
            break;
        case SPEC_PATH: {
            // The copy first: a failure to make it must not leave the old one freed but kept.
            char *copy = area_strdup(value_text(vp), &perm_area);
            if (saved_path)
                area_free(saved_path, &perm_area);
            saved_path = copy;
            flush_tracked(true);
            break;
        }
        case SPEC_RANDOM: {
            vp->flags &= ~VF_SPECIAL;
            int base;
            if (!get_int(vp, &n, &base, false))
                n = static_cast<std::int32_t>(hash(value_text(vp)));
            vp->flags |= VF_SPECIAL;
            random_reseed(static_cast<std::uint32_t>(n));
            break;
        }
        case SPEC_SECONDS:
            if (hook_int(vp, &n, quiet))
                seconds_base = now_seconds() - n;
            break;
        case SPEC_TERM:
            editor_check_term(value_text(vp));
            break;
        case SPEC_TMOUT:
            if (hook_int(vp, &n, quiet))
                input_timeout = n < 0 ? 0 : n;
            break;
        case SPEC_TMPDIR: {
            const char *v = value_text(vp);
            struct stat st;
            if (temp_dir)
                area_free(temp_dir, &perm_area);
            temp_dir = nullptr;
            if (v[0] == '/' && access(v, W_OK | X_OK) == 0 && stat(v, &st) == 0 &&
                S_ISDIR(st.st_mode))
                temp_dir = area_strdup(v, &perm_area);
            break;
        }
        default:
            break;
    }
}

void special_set(tentry *vp)
{
    set_hook(vp, false);
}

void special_unset(tentry *vp, bool from_unset)
{
    switch (special_index_of(vp->name)) {
        case SPEC_COLUMNS:
        case SPEC_LINES:
            if (from_unset)
                make_unspecial(vp->name);
            break;
        case SPEC_HISTFILE:
            hist_set_file(nullptr);
            break;
        case SPEC_IFS:
            set_char_classes(" \t\n");
            break;
        case SPEC_LINENO:
        case SPEC_RANDOM:
        case SPEC_SECONDS:
        case SPEC_TMOUT:
            make_unspecial(vp->name);
            break;
        case SPEC_PATH: {
            char *copy = area_strdup(default_command_path(), &perm_area);
            if (saved_path)
                area_free(saved_path, &perm_area);
            saved_path = copy;
            flush_tracked(true);
            break;
        }
        case SPEC_TERM:
            editor_check_term("");
            break;
        case SPEC_TMPDIR:
            if (temp_dir)
                area_free(temp_dir, &perm_area);
            temp_dir = nullptr;
            break;
        default:
            break;
    }
}

void special_restore(tentry *vp)
{
    if (!(vp->flags & VF_SPECIAL))
        return;
    if (vp->flags & VF_ISSET)
        set_hook(vp, true);
    else
        special_unset(vp, false);
}

const char *special_temp_dir()
{
    return temp_dir;
}
int special_timeout()
{
    return input_timeout;
}

// The generator and its entropy pool.
static std::uint32_t random_state = 5381;
static std::uint32_t entropy_pool = 4711;

static std::uint32_t rotr(std::uint32_t v, unsigned n)
{
    return (v >> n) | (v << (32 - n));
}

static std::uint32_t finish(std::uint32_t h)
{
    std::uint32_t b = ((h << 1) & 0xFEFEFEFEu) ^ (((h >> 7) & 0x01010101u) * 27u);
    return b ^ rotr(b, 8) ^ rotr(h, 8) ^ rotr(h, 16) ^ rotr(h, 24);
}

static std::uint32_t byte_steps(std::uint32_t h, const void *bytes, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; i++) {
        h = (h + p[i]) * 1025u;
        h ^= h >> 6;
    }
    return h;
}

// A fork reseeds both sides; the mixing waits for the next number either side draws, since
// most processes draw none and the work would only touch memory shared with the other side.
static bool reseed_pending;
static std::uint32_t reseed_value;

void random_reseed_later(std::uint32_t value)
{
    reseed_value = reseed_pending ? reseed_value * 0x9E3779B1u + value : value;
    reseed_pending = true;
}

int random_next()
{
    if (reseed_pending) {
        reseed_pending = false;
        random_reseed(reseed_value);
    }
    random_state = random_state * 22695477u + 1u;
    return static_cast<int>((random_state << 1) >> 17);
}

void entropy_mix(const void *bytes, size_t length)
{
    entropy_pool = finish(byte_steps(entropy_pool, bytes, length));
}

void random_reseed(std::uint32_t value)
{
    reseed_pending = false;  // a seed given now supersedes one a fork left
    std::uint32_t h = finish(random_state);
    unsigned char vb[4] = { static_cast<unsigned char>(value >> 24),
                            static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value) };
    h = byte_steps(h, vb, sizeof vb);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned char rec[4 + 4 + sizeof(void *) + 4 + 4 + 2 + 2];
    unsigned char *p = rec;
    p = put(p, static_cast<std::uint32_t>(tv.tv_sec));
    p = put(p, static_cast<std::uint32_t>(tv.tv_usec));
    p = put(p, static_cast<const void *>(rec));
    p = put(p, entropy_pool);
    p = put(p, static_cast<std::uint32_t>(procpid));
    p = put(p, static_cast<std::uint16_t>(random_next()));
    p = put(p, static_cast<std::uint16_t>(0));
    static_assert(sizeof rec == 4 + 4 + sizeof(void *) + 4 + 4 + 2 + 2);
    h = byte_steps(h, rec, static_cast<size_t>(p - rec));
    random_state = finish(h);
}

std::uint32_t seed_hash(const void *bytes, size_t length)
{
    random_next();
    std::uint32_t h = finish(random_state);
    unsigned char ids[7 * 4];
    unsigned char *p = ids;
    p = put(p, static_cast<std::uint32_t>(real_uid));
    p = put(p, static_cast<std::uint32_t>(eff_uid));
    p = put(p, static_cast<std::uint32_t>(real_gid));
    p = put(p, static_cast<std::uint32_t>(eff_gid));
    p = put(p, static_cast<std::uint32_t>(procpid));
    p = put(p, static_cast<std::uint32_t>(shell_pgrp));
    p = put(p, static_cast<std::uint32_t>(shell_ppid));
    h = byte_steps(h, ids, static_cast<size_t>(p - ids));
    h = byte_steps(h, bytes, length);
    return finish(h);
}

// VEX_MATCH lives in the current scope and can be read but not assigned by the user.
void set_match_var(const char *text)
{
    // Set after every match, so found straight in the current scope, by a hash worked out
    // once; the name has no special meaning there and is never a reference to follow.
    static const std::uint32_t h = hash("VEX_MATCH");
    tentry *vp = table_enter(&e->scope->vars, "VEX_MATCH", h);
    unset(vp, UNS_ALL);
    vp->flags = VF_DEFINED | VF_RDONLY;
    set_str(vp, text, SS_NO_RDONLY);
}
