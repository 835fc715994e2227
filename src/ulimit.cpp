// The ulimit builtin: shows and sets the shell's resource limits, which its children inherit.
#include "sh.h"

#include <cstring>

#include <sys/resource.h>

// Turns the options into a mask of soft and hard bits and a resource letter, finds that letter's
// row in the limits table, then prints the limit or sets a new one. The row's factor links both
// directions: a number typed is multiplied by it, a limit shown is divided by it. With -a the
// whole table is printed instead.
static constexpr const char ulimit_options[] = "acdfHnSstv";

static const limit_rec *find_limit(int letter)
{
    for (const limit_rec *l = limits_begin(); l != limits_end(); l++)
        if (l->letter == letter)
            return l;
    return nullptr;
}

static void print_limit(const limit_rec *l, int which)
{
    struct rlimit rl;
    if (getrlimit(l->resource, &rl) < 0) {
        stdout_printf("unknown\n");
        return;
    }
    // The soft limit wins when both bits are set, so a plain query shows the soft value and only
    // -H shows the hard one.
    rlim_t v = (which & LIM_SOFT) ? rl.rlim_cur : rl.rlim_max;
    // Tested before the division, which would turn the infinity marker into an ordinary number.
    if (v == RLIM_INFINITY)
        stdout_printf("unlimited\n");
    else
        stdout_printf("%lu\n", static_cast<unsigned long>(v / l->factor));
}

static int set_limit(const limit_rec *l, int which, const char *text)
{
    rlim_t value;
    if (std::strcmp(text, "unlimited") == 0) {
        value = RLIM_INFINITY;
    } else {
        std::int32_t n;
        if (!arith_eval_int(text, &n, true, false))
            return 1;
        // A negative count would wrap to an enormous limit; a 0 from text that is no number
        // (an unset name, say) is almost certainly not what was meant.
        if (n < 0 || (n == 0 && !ctype(text[0], CC_DIGIT))) {
            builtin_error("invalid %s limit: %s", l->name, text);
            return 1;
        }
        // Widened to 64 bits before multiplying: with a factor of 1024, 4194304 gives 4294967296,
        // which 32 bits could not hold.
        value = static_cast<rlim_t>(static_cast<std::uint64_t>(n) * l->factor);
    }
    // setrlimit writes both limits at once, so the current pair is read first to keep the one that
    // was not selected.
    struct rlimit rl;
    if (getrlimit(l->resource, &rl) < 0) {
        builtin_error("limit %s could not be read, contact the vell developers: %s", l->name,
                      error_text(errno));
        rl.rlim_cur = rl.rlim_max = RLIM_INFINITY;
    }
    if (which & LIM_SOFT)
        rl.rlim_cur = value;
    if (which & LIM_HARD)
        rl.rlim_max = value;
    if (setrlimit(l->resource, &rl) < 0) {
        // EPERM is what raising a hard limit without privilege gives; a soft limit above the hard
        // one fails with EINVAL and takes the other message.
        if (errno == EPERM)
            builtin_error("%s exceeds allowable %s limit", text, l->name);
        else
            builtin_error("bad %s limit: %s", l->name, error_text(errno));
        return 1;
    }
    return 0;
}

int c_ulimit(const char **wp)
{
    // Without -H or -S a new value goes to both limits; if both options are given, the last one
    // counts.
    int which = LIM_SOFT | LIM_HARD;
    bool all = false;
    int letter = 'f';
    for (int c; (c = getopt_next(wp, &builtin_opt, ulimit_options)) != -1;) {
        switch (c) {
            case 'H':
                which = LIM_HARD;
                break;
            case 'S':
                which = LIM_SOFT;
                break;
            case 'a':
                all = true;
                break;
            case '?':
            case ':':
                builtin_error("usage: ulimit [-%s] [value]", ulimit_options);
                return 1;
            default:
                // Only the last resource letter is kept, so "-c -n 5" sets just n.
                letter = c;
                break;
        }
    }
    const char **args = wp + builtin_opt.optind;
    if (all) {
        if (args[0]) {
            builtin_error("too many arguments");
            return 1;
        }
        for (const limit_rec *l = limits_begin(); l != limits_end(); l++) {
            stdout_printf("-%c: %-20s  ", l->letter, l->name);
            print_limit(l, which);
        }
        return 0;
    }
    const limit_rec *l = find_limit(letter);
    // A letter can pass option parsing and still have no row in the table.
    if (!l) {
        builtin_error("usage: ulimit [-%s] [value]", ulimit_options);
        return 1;
    }
    if (!args[0]) {
        print_limit(l, which);
        return 0;
    }
    if (args[1]) {
        builtin_error("too many arguments");
        return 1;
    }
    return set_limit(l, which, args[0]);
}
