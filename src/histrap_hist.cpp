// The history list and the fc builtin. Entries live in a ring so that storing into a full
// list (and loading a long file) costs the same for every entry.
#include "sh.h"

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The ring has exactly this many slots and slot numbers are taken modulo it, so the size may
// change only together with a new ring, as hist_set_size does.
int histsize = HIST_SIZE_START;
int hist_count;
// The command still being typed, or null. While it is set, the counter already includes its number
// although the list does not hold it yet.
char *hist_pending;
// Length and room of hist_pending: a long here-document typed line by line grows it
// without rescanning or copying it for every line.
static size_t hist_pending_len, hist_pending_cap;
// The counter as hist_execute left it after dealing with the fc entry; it tells a nested fc
// whether there is an entry to replace.
int hist_saved_number;

static char **hist_ring;
static int hist_head;  // slot of the oldest entry
static int hist_cursor;
static int hist_spare_number;     // numbers the list before a terminal source is registered
static bool hist_skipping_lines;  // the command being typed stays out of the history

void hist_create()
{
    if (!hist_ring)
        hist_ring = static_cast<char **>(
            area_alloc_array(nullptr, static_cast<size_t>(histsize), sizeof(char *), &perm_area));
}

// Maps a list index (0 is the oldest) to its slot: with 4 slots and the head at 3, index 2 is slot
// 1. The index is not checked, so it must lie within the list. The result is a reference, through
// which callers replace the pointer.
static char *&hist_slot(int index)
{
    return hist_ring[(hist_head + index) % histsize];
}

const char *hist_entry(int index)
{
    return index >= 0 && index < hist_count ? hist_slot(index) : nullptr;
}

void hist_replace(int index, const char *text)
{
    // Copied before the old entry is freed, so text may point into that entry. The entry keeps its
    // place and with it its number.
    char *copy = area_strdup(text, &perm_area);
    char *&slot = hist_slot(index);
    area_free(slot, &perm_area);
    slot = copy;
}

// Empties the list but keeps the ring and leaves the counter alone; a caller that wants the
// numbers to start again resets it.
void hist_clear()
{
    for (int i = 0; i < hist_count; i++)
        area_free(hist_slot(i), &perm_area);
    hist_count = 0;
    hist_head = 0;
    hist_cursor = 0;
}

// The counter moves into the source's line_no once hist_init has set hist_source, so ask for it
// anew rather than keep the pointer across that.
int *hist_number()
{
    return hist_source ? &hist_source->line_no : &hist_spare_number;
}

// Takes over text, which must come from perm_area since it is freed there later. Numbering is left
// to the caller.
static void hist_store(char *text)
{
    hist_create();
    if (hist_count == histsize) {
        // In a full ring the oldest slot takes the new entry; moving the head on by one turns that
        // slot into the newest.
        area_free(hist_ring[hist_head], &perm_area);
        hist_ring[hist_head] = text;
        hist_head = (hist_head + 1) % histsize;
    } else {
        hist_count++;
        hist_slot(hist_count - 1) = text;
    }
}

// A command typed over several lines passes through here as HS_BEGIN, HS_CONTINUE and then a
// commit. HS_BEGIN takes its number early; the commit gives it back and stores the whole text,
// which takes it again: 41 becomes 42, then 41, then 42. text may be null only for HS_DISCARD and
// HS_COMMIT.
void hist_save(int *number, const char *text, int mode, bool skip_dups)
{
    if (mode == HS_DISCARD) {
        if (hist_pending) {
            area_free(hist_pending, &perm_area);
            hist_pending = nullptr;
            (*number)--;  // the number it took when it began
        }
        return;
    }
    // Loading never commits: that would append to the file in the middle of reading it.
    if (mode != HS_CONTINUE && mode != HS_LOAD && hist_pending) {
        char *p = hist_pending;
        // Cleared before the call below: with it still set, the nested HS_STORE would try to
        // commit the same text again without end.
        hist_pending = nullptr;
        (*number)--;
        hist_save(number, p, HS_STORE, true);
        area_free(p, &perm_area);
    }
    if (mode == HS_COMMIT)
        return;
    // A further line with no command begun becomes an entry of its own.
    if (mode == HS_CONTINUE && !hist_pending)
        mode = HS_STORE;

    size_t len = strlen(text);
    // Trailing newlines are dropped, so an empty continuation line adds just the joining newline.
    while (len && text[len - 1] == '\n')
        len--;
    if (mode == HS_BEGIN) {
        if (len == 0)
            return;
        hist_pending = area_strndup(text, len, &perm_area);
        hist_pending_len = len;
        hist_pending_cap = len + 1;
        (*number)++;  // the prompt's number now belongs to this command
        return;
    }
    if (mode == HS_CONTINUE) {
        size_t plen = hist_pending_len;
        // Keeps the doubled size computed below from wrapping round.
        if (len > SIZE_MAX / 4 - plen)
            internal_error("integer overflow %zu %c %zu prevented", plen, '+', len);
        // The 2 is for the joining newline and the final NUL. Lengths 3 and 4 need 9 bytes; if
        // there is less room, it grows to 18, and the new length is 8.
        if (plen + len + 2 > hist_pending_cap) {
            hist_pending_cap = (plen + len + 2) * 2;
            hist_pending =
                static_cast<char *>(area_realloc(hist_pending, hist_pending_cap, &perm_area));
        }
        hist_pending[plen] = '\n';
        memcpy(hist_pending + plen + 1, text, len);
        hist_pending_len = plen + 1 + len;
        hist_pending[hist_pending_len] = '\0';
        return;
    }

    if (skip_dups && hist_count) {
        const char *last = hist_slot(hist_count - 1);
        // The foreign check has to come last, because taking in records can free the entry that
        // last points to. If it moved the counter, the text is no longer a repeat of the newest
        // entry and is stored after all. A skipped repeat uses up no number.
        if (strlen(last) == len && memcmp(last, text, len) == 0 && !hist_foreign_check())
            return;
    }
    char *copy = area_strndup(text, len, &perm_area);
    (*number)++;
    // Writing comes before storing, since hist_write first loads what other shells appended, and
    // those entries belong ahead of this one. If the newest was 41 and another shell added 42, the
    // counter goes in as 42 and comes out as 43, the number of both the record and the entry.
    // Loaded entries are already in the file and are not written.
    if (mode == HS_STORE && hist_fd >= 0)
        hist_write(number, copy);
    hist_store(copy);
}

void hist_add_line(const char *line, bool primary)
{
    if (primary) {
        char c = line[0];
        // A first line that starts with a blank keeps the whole command out: the flag holds for
        // its continuation lines until the next primary line.
        hist_skipping_lines = c == ' ' || c == '\t' || c == '\n' || ctype(c, CC_IFS);
        if (!hist_skipping_lines)
            hist_save(hist_number(), line, HS_BEGIN, false);
    } else if (!hist_skipping_lines) {
        hist_save(hist_number(), line, HS_CONTINUE, false);
    }
}

void hist_command_complete()
{
    hist_save(hist_number(), nullptr, HS_COMMIT, true);
}

void hist_set_size(int n)
{
    if (n > HIST_SIZE_MAX)
        n = HIST_SIZE_MAX;
    // Zero and negative sizes leave the list as it is.
    if (n <= 0 || n == histsize)
        return;
    // Allocated before anything is freed, so running out of memory here leaves the old list whole.
    char **ring = static_cast<char **>(
        area_alloc_array(nullptr, static_cast<size_t>(n), sizeof(char *), &perm_area));
    int keep = hist_count < n ? hist_count : n;
    if (hist_ring) {
        // Shrinking drops the oldest: going from 5 entries to 3 frees indexes 0 and 1 and moves 2
        // to 4 into slots 0 to 2. The pointers move without copying, so afterwards just the old
        // array is freed. The newest entry stays last, which keeps the numbers right.
        for (int i = 0; i < hist_count - keep; i++)
            area_free(hist_slot(i), &perm_area);
        for (int i = 0; i < keep; i++)
            ring[i] = hist_slot(hist_count - keep + i);
        area_free(hist_ring, &perm_area);
    }
    hist_ring = ring;
    hist_head = 0;
    hist_count = keep;
    histsize = n;
    if (hist_cursor > hist_count)
        hist_cursor = hist_count;
}

int hist_newest(bool allow_current)
{
    // Without allow_current the newest entry is passed over, as it is the fc command now running.
    // A list holding nothing else counts as empty.
    int idx = allow_current ? hist_count - 1 : hist_count - 2;
    if (idx < 0) {
        builtin_error("no history (yet)");
        return -1;
    }
    return idx;
}

int hist_set_cursor(int index)
{
    // Only the upper end is limited, so in an empty list index 0 becomes -1.
    if (index > hist_count - 1)
        index = hist_count - 1;
    hist_cursor = index;
    return hist_cursor;
}

int hist_cursor_get()
{
    return hist_cursor;
}

// Searches from start towards the newer or older end and returns the index, or -1. A start past
// the newest is pulled back to it; a negative one finds nothing.
int hist_search(int start, const char *text, bool forward, bool anchored)
{
    if (start > hist_count - 1)
        start = hist_count - 1;
    size_t len = strlen(text);
    for (int i = start; i >= 0 && i < hist_count; i += forward ? 1 : -1) {
        const char *entry = hist_slot(i);
        if (anchored ? strncmp(entry, text, len) == 0 : strstr(entry, text) != nullptr)
            return i;
    }
    return -1;
}

int hist_get(const char *spec, bool approximate, bool allow_current)
{
    int n;
    if (get_number(spec, &n)) {
        long long newest = *hist_number();
        // A number from 0 up is an entry's own number; a negative one counts back from the newest.
        // With 50 entries and newest 120, 100 gives index 29 and -1 gives 48, the entry before the
        // fc command. The wide type keeps extreme numbers from overflowing.
        long long idx = n >= 0 ? hist_count - 1 - (newest - n) : hist_count - 1LL + n;
        if (idx < 0 || idx > hist_count - 1) {
            if (!approximate) {
                builtin_error("%s: %s", spec, "not in history");
                return -1;
            }
            // With approximate set, a number older than the list means its oldest entry.
            if (idx < 0) {
                if (hist_count)
                    return 0;
                builtin_error("no history (yet)");
                return -1;
            }
            // A range reaching past the end stops before the fc command that asks.
            return hist_newest(false);
        }
        if (idx == hist_count - 1 && !allow_current) {
            builtin_error("%s: %s", spec, "invalid range");
            return -1;
        }
        return static_cast<int>(idx);
    }
    bool anchored = spec[0] != '?';
    const char *text = anchored ? spec : spec + 1;
    // The search starts below the fc command, whose own text would otherwise often match.
    int idx = hist_search(hist_count - 2, text, false, anchored);
    if (idx < 0)
        builtin_error("%s: %s", text, "not in history");
    return idx;
}

// Puts text into the history in place of the fc command, then shows and runs it. text must belong
// to ap and is freed here.
int hist_execute(char *text, mem_area *ap)
{
    int *number = hist_number();
    // If hist_save below drops the command as a repeat, the counter still equals
    // hist_saved_number, and an fc run by that command then leaves the newest entry alone.
    if (hist_count && *number != hist_saved_number) {
        // The newest entry is the fc command that brought us here: the command replaces it,
        // unless other shells have added to the file since, so that the fc entry is no longer
        // the newest number (its number may not be handed out a second time).
        if (!hist_foreign_check()) {
            // The command reuses the number given back here. The file thus gets a second record
            // with that number, and hist_load_records in another shell replaces the fc entry by
            // it.
            hist_count--;
            area_free(hist_slot(hist_count), &perm_area);
            (*number)--;
        }
        hist_saved_number = *number;
    }
    hist_save(number, text, HS_STORE, true);
    area_free(text, ap);
    // The entry may be replaced while the command runs (it may itself use fc).
    char *cmd = area_strdup(hist_count ? hist_slot(hist_count - 1) : "", &e->area);
    shf_fprintf(shl_errout, "%s\n", cmd);
    shf_flush(shl_errout);
    return run_string(cmd, 0);
}

// ---- fc ----

namespace
{

constexpr unsigned FC_TEMP_ERROR = 0x23C01;

// Replaces the first (or every) occurrence of pat; none when pat does not occur.
char *substitute(const char *text, const char *pat, const char *rep, bool global_sub)
{
    size_t plen = strlen(pat), rlen = strlen(rep);
    xstring xs;
    char *wp = xs_init(&xs, strlen(text) + 1, &e->area);
    bool found = false;
    const char *p = text;
    for (;;) {
        // An empty pattern matches nothing, which ends in a null result. The search goes on behind
        // each hit, so replaced text is not searched again: a to ab turns aa into abab.
        const char *hit = (found && !global_sub) || plen == 0 ? nullptr : strstr(p, pat);
        if (!hit) {
            size_t rest = strlen(p);
            wp = xs_check(&xs, wp, rest + 1);
            memcpy(wp, p, rest + 1);
            break;
        }
        found = true;
        size_t pre = static_cast<size_t>(hit - p);
        wp = xs_check(&xs, wp, pre + rlen);
        memcpy(wp, p, pre);
        memcpy(wp + pre, rep, rlen);
        wp += pre + rlen;
        p = hit + plen;
    }
    return found ? xs.beg : nullptr;
}

void list_entry(const char *entry, bool numbers, long number)
{
    if (numbers)
        shf_fprintf(shl_stdout, "%lu", static_cast<unsigned long>(number));
    shf_putc('\t', shl_stdout);
    // Further lines of an entry are indented by a tab in place of the number, so they can't be
    // taken for entries.
    for (const char *nl; (nl = strchr(entry, '\n')) != nullptr; entry = nl + 1) {
        shf_write(entry, nl - entry, shl_stdout);
        shf_puts("\n\t", shl_stdout);
    }
    shf_puts(entry, shl_stdout);
    shf_putc('\n', shl_stdout);
}

int fc_reexecute(const char **wp, const char *first, const char *last, bool global_sub)
{
    const char *pat = nullptr, *rep = nullptr;
    // The first = splits the word, so a=b=c replaces a with b=c. A word that begins with = is
    // taken as the command to look for.
    if (*wp && **wp != '=' && strchr(*wp, '=')) {
        char *word = area_strdup(*wp++, &e->area);
        char *eq = strchr(word, '=');
        *eq = '\0';
        pat = word;
        rep = eq + 1;
    }
    if (!first && *wp)
        first = *wp++;
    if (last || *wp) {
        builtin_error("too many arguments");
        return 1;
    }
    int idx = first ? hist_get(first, false, false) : hist_newest(false);
    if (idx < 0)
        return 1;
    char *text;
    if (pat) {
        text = substitute(hist_entry(idx), pat, rep, global_sub);
        if (!text) {
            builtin_error("bad substitution");
            return 1;
        }
    } else {
        // hist_execute frees its text and may drop list entries, so it gets a copy.
        text = area_strdup(hist_entry(idx), &e->area);
    }
    return hist_execute(text, &e->area);
}

// Writes the entries to a temporary file, runs the editor on it, and executes what the file then
// holds as one command. Both indexes must be valid, with hfirst not above hlast, as c_fc arranges.
int fc_edit(const char *editor, int hfirst, int hlast, bool reverse)
{
    temp_file *tp = make_temp(&e->area, TEMP_FCEDIT, &e->temps);
    if (!tp->stream) {
        warn_errno(FC_TEMP_ERROR, errno, "can't %s temporary file %s", "create", tp->path);
        return 1;
    }
    for (int i = 0; i <= hlast - hfirst; i++)
        shf_fprintf(tp->stream, "%s\n", hist_slot(reverse ? hlast - i : hfirst + i));
    shf *out = tp->stream;
    // Cleared before closing, so that tp does not go on pointing to a closed stream.
    tp->stream = nullptr;
    if (shf_close(out) == -1) {
        warn_errno(FC_TEMP_ERROR, errno, "can't %s temporary file %s", "write", tp->path);
        return 1;
    }
    set_str(global("_"), tp->path, 0);
    // The command finds the path in $_. The editor is put in unquoted, so it may carry arguments
    // of its own.
    const char *cmd = editor ? shf_smprintf("%s $_", editor) : "${FCEDIT:-/bin/ed} \"$_\"";
    int status = run_string(cmd, 0);
    // An editor that fails calls the whole thing off: nothing is executed or stored.
    if (status)
        return status;

    int fd = open(tp->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        warn_errno(FC_TEMP_ERROR, errno, "can't %s temporary file %s", "open", tp->path);
        return 1;
    }
    struct stat st;
    if (fstat(fd, &st) < 0) {
        // close may change errno, so the error is kept for the message.
        int err = errno;
        close(fd);
        warn_errno(FC_TEMP_ERROR, err, "can't %s temporary file %s", "read", tp->path);
        return 1;
    }
    if (st.st_size > HIST_FILE_LOAD_MAX) {
        close(fd);
        builtin_error("%s too large: %lu", "file", static_cast<unsigned long>(st.st_size));
        return 1;
    }
    size_t cap = static_cast<size_t>(st.st_size) + 1, len = 0;
    char *buf = static_cast<char *>(area_alloc(cap, &e->area));
    for (;;) {
        // A read with no room would return 0 and pass for the end of the file. For a 10-byte file
        // the room is 11; once 10 are read it grows to 22 for the read that finds the end.
        if (len + 1 == cap) {
            // The editor may still be growing the file (a background one).
            cap *= 2;
            buf = static_cast<char *>(area_realloc(buf, cap, &e->area));
        }
        ssize_t n = read(fd, buf + len, cap - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            warn_errno(FC_TEMP_ERROR, err, "can't %s temporary file %s", "read", tp->path);
            return 1;
        }
        if (n == 0)
            break;
        len += static_cast<size_t>(n);
        // Checked again while reading, as the file may have grown since fstat.
        if (len > static_cast<size_t>(HIST_FILE_LOAD_MAX)) {
            close(fd);
            builtin_error("%s too large: %lu", "file", static_cast<unsigned long>(len));
            return 1;
        }
    }
    close(fd);
    entropy_mix(buf, len);
    // NUL bytes are squeezed out in place, because the text is handled as a C string from here on
    // and one of them would cut it short.
    char *to = buf;
    for (size_t i = 0; i < len; i++)
        if (buf[i])
            *to++ = buf[i];
    *to = '\0';
    return hist_execute(buf, &e->area);
}

}  // namespace

int c_fc(const char **wp)
{
    if (!opts[FTALKING_I]) {
        builtin_error("history %ss not available", "function");
        return 1;
    }
    const char *editor = nullptr, *first = nullptr, *last = nullptr;
    bool gflag = false, lflag = false, nflag = false, rflag = false, sflag = false;
    // The digits are declared as options with an argument, so -16 arrives as option 1 with
    // argument 6 and is put together again below.
    for (int c; (c = getopt_next(wp, &builtin_opt, "e:glnrs0,1,2,3,4,5,6,7,8,9,")) != -1;) {
        switch (c) {
            case 'e':
                if (strcmp(builtin_opt.optarg, "-") == 0)
                    sflag = true;
                else
                    editor = builtin_opt.optarg;
                break;
            case 'g':
                gflag = true;
                break;
            case 'l':
                lflag = true;
                break;
            case 'n':
                nflag = true;
                break;
            case 'r':
                rflag = true;
                break;
            case 's':
                sflag = true;
                break;
            case '?':
                return 1;
            default: {
                // -5 and the like: a negative number, not an option.
                const char *num =
                    shf_smprintf("-%c%s", c, builtin_opt.optarg ? builtin_opt.optarg : "");
                if (!first) {
                    first = num;
                } else if (!last) {
                    last = num;
                } else {
                    builtin_error("too many arguments");
                    return 1;
                }
                break;
            }
        }
    }
    wp += builtin_opt.optind;

    if (sflag) {
        if (lflag || nflag || rflag || editor) {
            builtin_error("can't use -e, -l, -n, -r with -s (-e -)");
            return 1;
        }
        return fc_reexecute(wp, first, last, gflag);
    }
    if (editor && (lflag || nflag)) {
        builtin_error("can't use -l, -n with -e");
        return 1;
    }
    if (!first && *wp)
        first = *wp++;
    if (!last && *wp)
        last = *wp++;
    if (*wp) {
        builtin_error("too many arguments");
        return 1;
    }

    int hfirst, hlast;
    if (first) {
        // A listing or a range may reach past the ends of the list and is cut to fit; a single
        // command to edit must exist. Only a listing may name the fc command itself.
        hfirst = hist_get(first, lflag || last, lflag);
        if (hfirst < 0)
            return 1;
        hlast = last ? hist_get(last, true, lflag) : lflag ? hist_newest(false) : hfirst;
    } else {
        // The default listing is the last 16 commands before this one: with 50 entries, -16 gives
        // index 33 and the end is 48. A shorter list starts at its oldest entry.
        hfirst = lflag ? hist_get("-16", true, true) : hist_newest(false);
        if (hfirst < 0)
            return 1;
        hlast = hist_newest(false);
    }
    if (hlast < 0)
        return 1;
    // Ends given newest first mean a reversed order, and -r on top of that turns it back.
    if (hfirst > hlast) {
        int t = hfirst;
        hfirst = hlast;
        hlast = t;
        rflag = !rflag;
    }

    if (lflag) {
        long newest = *hist_number();
        for (int i = 0; i <= hlast - hfirst; i++) {
            int idx = rflag ? hlast - i : hfirst + i;
            // Works the number out from the distance to the newest: with newest 120 and 50
            // entries, index 33 is number 104.
            list_entry(hist_entry(idx), !nflag, newest - (hist_count - 1 - idx));
        }
        shf_flush(shl_stdout);
        return 0;
    }
    return fc_edit(editor, hfirst, hlast, rflag);
}
