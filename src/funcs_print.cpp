// print and echo: one function, told apart by the name it was called by. The output is built
// in memory and written with as few write calls as possible.
#include "sh.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

std::string *print_capture;

namespace
{

struct print_settings {
    char separator = ' ';
    char terminator = '\n';
    int fd = 1;
    bool newline = true;   // write the terminator
    bool escapes = true;   // decode backslash escapes
    bool arith = false;    // -A: arguments are character codes
    bool columns = false;  // -c
    bool history = false;  // -s
};

}  // namespace

// Appends arg with its escapes decoded; \c turns the terminator off and is otherwise empty.
static void put_decoded(out_buf *ob, const char *arg, print_settings *ps)
{
    for (const char *p = arg; *p;) {
        const char *bs = strchr(p, '\\');
        if (!bs) {
            ob->put(p, strlen(p));
            return;
        }
        ob->put(p, static_cast<size_t>(bs - p));
        p = bs + 1;
        int c = decode_escape(&p);
        if (c == ESC_NONE) {
            // Not an escape: the backslash stays and the next character is taken as it is.
            ob->put('\\');
        } else if (c == ESC_STOP) {
            ps->newline = false;
        } else if (c >= ESC_UNICODE) {
            char buf[4];
            ob->put(buf, static_cast<size_t>(
                             utf8_seq_encode(buf, static_cast<std::uint32_t>(c - ESC_UNICODE))));
        } else {
            ob->put(static_cast<char>(c));
        }
    }
}

static void put_arg(out_buf *ob, const char *arg, print_settings *ps)
{
    if (ps->escapes)
        put_decoded(ob, arg, ps);
    else
        ob->put(arg, strlen(arg));
}

struct column_items {
    char **items;
};

static void column_entry(char *buf, size_t bufsize, size_t index, const void *arg)
{
    const char *item = static_cast<const column_items *>(arg)->items[index];
    size_t n = strnlen(item, bufsize - 1);
    memcpy(buf, item, n);
    buf[n] = '\0';
}

// Each argument (escapes decoded) is one entry of a table fitted to the terminal.
static void put_columns(out_buf *ob, const char **args, print_settings *ps)
{
    size_t count = 0;
    while (args[count])
        count++;
    column_items ci;
    ci.items = static_cast<char **>(area_alloc_array(nullptr, count + 1, sizeof(char *), &e->area));
    size_t max_bytes = 0, max_width = 0;
    for (size_t i = 0; i < count; i++) {
        out_buf item;
        item.wp = xs_init(&item.xs, strlen(args[i]) + 1, &e->area);
        put_arg(&item, args[i], ps);
        item.put('\0');
        ci.items[i] = item.xs.beg;
        size_t n = strlen(ci.items[i]);
        max_bytes = n > max_bytes ? n : max_bytes;
        size_t w = text_width(ci.items[i]);
        max_width = w > max_width ? w : max_width;
    }
    shf sh;
    shf_sopen_area(nullptr, 256, &e->area, &sh);
    column_params cp = { &sh, ps->terminator, false, false };
    print_columns(&cp, count, column_entry, &ci, max_bytes, max_width);
    ssize_t len = sh.wp - sh.buf;
    ob->put(reinterpret_cast<const char *>(sh.buf), static_cast<size_t>(len));
}

// Empty arguments mark where a separator goes; the values are joined without one.
static bool put_codes(out_buf *ob, const char **args, print_settings *ps)
{
    for (const char **ap = args; *ap; ap++) {
        if (!**ap) {
            ob->put(ps->separator);
            continue;
        }
        std::int32_t code;
        if (!arith_eval_int(*ap, &code, true, true))
            return false;
        char buf[8];
        ob->put(buf, static_cast<size_t>(char_encode(buf, static_cast<std::uint32_t>(code))));
    }
    return true;
}

// Writes everything, retrying after interrupts. A co-process that went away must not kill
// the shell with SIGPIPE, unless a trap or an ignore setting already governs the signal.
static int write_all(int fd, const char *buf, size_t len)
{
    // The previous handling of SIGPIPE comes back however the write ends, a trap that
    // unwinds included.
    struct pipe_guard {
        struct sigaction old;
        bool swapped = false;
        ~pipe_guard()
        {
            if (swapped)
                sigaction(SIGPIPE, &old, nullptr);
        }
    } pipe;
    if (fd == coproc.write && sigaction(SIGPIPE, nullptr, &pipe.old) == 0 &&
        pipe.old.sa_handler == SIG_DFL) {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        pipe.swapped = sigaction(SIGPIPE, &ign, nullptr) == 0;
    }
    int err = 0;
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR) {
                if (trap_pending)
                    run_traps(0);
                continue;
            }
            err = errno;
            break;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    if (err) {
        builtin_error("%s: %s", "write", error_text(err));
        return 1;
    }
    return 0;
}

// Returns the first argument to print, or none after a reported option error.
static const char **print_options(const char **wp, print_settings *ps)
{
    const char *msg = nullptr;
    bool raw = false;
    for (int c; (c = getopt_next(wp, &builtin_opt, "AcelNnpRrsu,")) != -1;) {
        switch (c) {
            case 'A':
                ps->arith = true;
                break;
            case 'c':
                ps->columns = true;
                break;
            case 'e':
                ps->escapes = true;
                break;
            case 'l':
                ps->separator = '\n';
                break;
            case 'N':
                ps->separator = ps->terminator = '\0';
                break;
            case 'n':
                ps->newline = false;
                break;
            case 'p':
                ps->fd = coproc_fd(W_OK, &msg);
                if (ps->fd < 0) {
                    builtin_error("%s: %s", "-p", msg);
                    return nullptr;
                }
                break;
            case 'R':
                // The rest of this word still counts; after it every word is an argument.
                ps->escapes = false;
                raw = true;
                break;
            case 'r':
                ps->escapes = false;
                break;
            case 's':
                ps->history = true;
                break;
            case 'u':
                if (!*builtin_opt.optarg) {
                    ps->fd = 0;
                } else if ((ps->fd = check_fd(builtin_opt.optarg, W_OK, &msg)) < 0) {
                    builtin_error("-u%s: %s", builtin_opt.optarg, msg);
                    return nullptr;
                }
                break;
            default:
                return nullptr;
        }
        if (raw && (!builtin_opt.pos || !wp[builtin_opt.optind - 1][builtin_opt.pos]))
            break;
    }
    wp += builtin_opt.optind;
    if (raw) {
        // A first -n still means no terminator.
        if (wp[0] && strcmp(wp[0], "-n") == 0) {
            ps->newline = false;
            wp++;
        }
        return wp;
    }
    // The old way of ending the options: a first "-" is not printed.
    if (wp[0] && strcmp(wp[0], "-") == 0 && !(builtin_opt.info & GI_DASHDASH))
        wp++;
    return wp;
}

// echo takes no option scanner: leading words of - and the letters e, E, n only are options.
static const char **echo_options(const char **wp, print_settings *ps)
{
    wp++;
    if (opts[FPOSIX] || opts[FSH] || argv0_builtin) {
        ps->escapes = false;
        if (wp[0] && strcmp(wp[0], "-n") == 0) {
            ps->newline = false;
            wp++;
        }
        return wp;
    }
    for (; wp[0] && wp[0][0] == '-' && wp[0][1] && !wp[0][strspn(wp[0] + 1, "eEn") + 1]; wp++) {
        for (const char *p = wp[0] + 1; *p; p++) {
            if (*p == 'e')
                ps->escapes = true;
            else if (*p == 'E')
                ps->escapes = false;
            else
                ps->newline = false;
        }
    }
    return wp;
}

bool output_only_call(const tentry *bi, const char *const *argv)
{
    // printf -v assigns, and an error in its options is reported by the call.
    if (bi->val.fn == c_printf)
        return !argv[1] || argv[1][0] != '-' || !strcmp(argv[1], "--");
    if (bi->val.fn != c_print)
        return false;
    if (argv[0][0] == 'e')
        return true;  // echo's letters only change what it writes
    for (const char *const *ap = argv + 1; *ap && (**ap == '-' || **ap == '+') && (*ap)[1]; ap++) {
        if (!strcmp(*ap, "--"))
            break;
        // -A, -c, -p, -s, -u and the unknown letters: only those that shape the text may be
        // taken.
        if (**ap == '+' || (*ap)[strspn(*ap + 1, "elnNRr") + 1])
            return false;
        if (strchr(*ap, 'R'))
            break;
    }
    return true;
}

int c_print(const char **wp)
{
    print_settings ps;
    const char **args = wp[0][0] == 'e' ? echo_options(wp, &ps) : print_options(wp, &ps);
    if (!args)
        return 1;

    out_buf ob;
    ob.wp = xs_init(&ob.xs, 128, &e->area);
    if (ps.arith) {
        if (!put_codes(&ob, args, &ps))
            return 1;
    } else if (ps.columns) {
        put_columns(&ob, args, &ps);
    } else {
        for (const char **ap = args; *ap; ap++) {
            if (ap != args)
                ob.put(ps.separator);
            put_arg(&ob, *ap, &ps);
        }
    }
    if (ps.history) {
        // An entry is a command line: it takes no terminator.
        ob.put('\0');
        hist_save(hist_number(), ob.xs.beg, HS_STORE, true);
        return 0;
    }
    if (ps.newline)
        ob.put(ps.terminator);
    if (!ob.len())
        return 0;
    if (print_capture && ps.fd == 1) {
        print_capture->append(ob.xs.beg, ob.len());
        return 0;
    }
    return write_all(ps.fd, ob.xs.beg, ob.len());
}
