// The option-letter scanner shared by the builtins, getopts and the shell's command line, and
// the decimal number parser of the builtins.
#include "sh.h"

#include <cstring>

// Scans option words one letter per call, keeping its place in a getopt_state: optind is the next
// word to open and pos the offset inside the word before it. A scan begins with getopt_reset and
// repeats getopt_next until it returns -1, when optind stands at the first operand. Failed letters
// are either reported or handed back silently, as the option string asks. The number parser below
// is independent of that state.
getopt_state builtin_opt;

void getopt_reset(getopt_state *go, unsigned mode)
{
    // Word 0 is the command name, and pos 0 means that no word is open.
    go->optind = 1;
    go->pos = 0;
    go->info = 0;
    go->optarg = nullptr;
    go->getopts_index = 0;
    go->mode = mode;
}

// Reports NAME: -x: MESSAGE, or -x: MESSAGE when there is no command name besides the shell's.
static void option_error(getopt_state *go, char letter, const char *message)
{
    static char word[3] = "-?";
    word[1] = letter;
    const char *name = builtin_name;
    if ((go->mode & GF_NONAME) || !name || !*name || name == shell_name ||
        strcmp(name, shell_name) == 0)
        warn(RPTW_NAME1, word, message);
    else
        warn(RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_STR3 | RPT_NO_ERRNO | 1, name, word,
             message);
    if (go->mode & GF_ERROR)
        builtin_failed(1);
}

// A failed letter: silent option strings hand it back in optarg.
static int bad_letter(getopt_state *go, const char *options, char letter, int result,
                      const char *message)
{
    // Only silent strings tell the failures apart: ':' for a missing argument, '?' for an unknown
    // letter. Otherwise both give '?'. optarg then points into the state itself, so the next
    // failure overwrites the text.
    if (options[0] == ':') {
        go->letter_buf[0] = letter;
        go->letter_buf[1] = '\0';
        go->optarg = go->letter_buf;
        return result;
    }
    option_error(go, letter, message);
    return '?';
}

int getopt_next(const char **argv, getopt_state *go, const char *options)
{
    go->optarg = nullptr;
    // With -ab, the first call leaves pos at 2 and the second at 3, the terminator, so the third
    // opens the next word.
    if (go->pos == 0 || argv[go->optind - 1][go->pos] == '\0') {
        const char *word = argv[go->optind];
        go->pos = 0;
        if (!word)
            return -1;
        // The -- is consumed and recorded; the other ways to end leave optind on the word that
        // stopped the scan.
        if (word[0] == '-' && word[1] == '-' && word[2] == '\0') {
            go->info |= GI_DASHDASH;
            go->optind++;
            return -1;
        }
        if (word[0] != '-' && (word[0] != '+' || !(go->mode & GF_PLUSOPT)))
            return -1;
        if (word[1] == '\0')
            return -1;  // a lone - or + is an argument, left in place
        go->optind++;
        go->info = (go->info & ~(GI_MINUS | GI_PLUS)) | (word[0] == '-' ? GI_MINUS : GI_PLUS);
        go->pos = 1;
    }

    const char *word = argv[go->optind - 1];
    char c = word[go->pos++];
    const char *o = strchr(options, c);
    // The marker characters occur in option strings but are never options themselves.
    if (!o || strchr(";:,#?", c))
        return bad_letter(go, options, c, '?', "unknown option");

    const char *rest = word + go->pos;
    switch (o[1]) {
        case ':':
        case ';':
            // Attached text wins over the next word, which is taken even if it begins with a dash.
            // With ';' a missing argument is no error: optarg stays null, which parse_args takes
            // as a bare -o.
            if (*rest) {
                go->optarg = rest;
            } else if (argv[go->optind]) {
                go->optarg = argv[go->optind++];
            } else if (o[1] == ':') {
                go->pos = 0;
                return bad_letter(go, options, c, ':', "requires an argument");
            }
            go->pos = 0;
            break;
        case ',':
            // Only attached text counts here; it may be empty, and the next word is left alone.
            go->optarg = rest;
            go->pos = 0;
            break;
        case '#':
            // Without a digit nothing is consumed: -n5 yields "5", while -nx returns n and then x.
            if (ctype(*rest, CC_DIGIT)) {
                go->optarg = rest;
                go->pos = 0;
            } else if (!*rest && argv[go->optind] && ctype(argv[go->optind][0], CC_DIGIT)) {
                go->optarg = argv[go->optind++];
                go->pos = 0;
            }
            break;
    }
    return c;
}

bool parse_number(const char **pos, int *value)
{
    const char *p = *pos;
    while (ctype(*p, CC_SPACE))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // No digits: *pos is left where it was, even if blanks or a sign were skipped.
    if (!ctype(*p, CC_DIGIT)) {
        errno = EINVAL;
        *value = 0;
        return false;
    }
    std::uint32_t n = 0;
    bool too_large = false;
    for (; ctype(*p, CC_DIGIT); p++) {
        // The limit is 2147483647 / 10, so n * 10 + 9 still fits 32 bits. Digits past it are
        // skipped, not added, leaving *pos behind the whole number.
        if (n > 214748364)
            too_large = true;
        if (!too_large)
            n = n * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    *pos = p;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 overflows.
    if (too_large || n > (negative ? 2147483648U : 2147483647U)) {
        errno = EOVERFLOW;
        *value = 0;
        return false;
    }
    *value = static_cast<int>(negative ? 0U - n : n);
    return true;
}

bool get_number(const char *text, int *value)
{
    if (!parse_number(&text, value))
        return false;
    // Leading blanks pass but anything after the digits fails; "12x" returns false with *value
    // already 12.
    if (*text) {
        errno = EINVAL;
        return false;
    }
    return true;
}
