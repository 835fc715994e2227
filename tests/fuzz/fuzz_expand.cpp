// The word expander and the pattern matcher. The first byte picks how the word is expanded;
// with its top bit set, the text is a pattern word, a newline and a subject to match it with.
// Texts that would run commands are left out (see fuzz_common.h), and brace expansion gets
// only a few groups: the words it makes multiply with each group by design.
#include "fuzz_common.h"

#include <algorithm>

static const unsigned expand_flags[] = {
    XP_SPLIT | XP_TILDE,
    XP_SINGLE,
    XP_SPLIT | XP_BRACE | XP_TILDE,
    XP_PATTERN | XP_SINGLE,
    XP_ASSIGN | XP_TILDE | XP_SINGLE,
    XP_HEREDOC | XP_SINGLE,
    XP_SPLIT | XP_NEWLINE,
    XP_REGEX | XP_SINGLE,
};

static const char *lex_word(const char *text)
{
    push_string_source(SRC_ONEWORD, text, &e->area);
    if (yylex(LX_ONEWORD) != TOK_WORD)
        return nullptr;
    return yylval.word;
}

static void one(unsigned char how, char *text)
{
    if (!(how & 0x80)) {
        unsigned flags = expand_flags[how % std::size(expand_flags)];
        if ((flags & XP_BRACE) && std::count(text, text + strlen(text), '{') > 3)
            return;
        const char *w = lex_word(text);
        if (!w)
            return;
        field_list fl;
        field_list_init(&fl, 8);
        expand(w, &fl, flags);
        return;
    }
    char *nl = strchr(text, '\n');
    if (!nl)
        return;
    *nl = '\0';
    const char *w = lex_word(text);
    if (!w)
        return;
    char *pat = expand_to_string(w, XP_PATTERN | XP_SINGLE);
    marked_match(nl + 1, pat, how & 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init_shell();
    if (size < 1 || memchr(data, '\0', size))
        return 0;
    // The same values for every input, whatever the one before assigned.
    fuzz::run(fuzz::forget_new_variables);
    fuzz::run([] {
        run_string(
            "unset -v IFS; x=foo.tar.gz y='a b  c' n=5 e=; a=(one 'two three' four);"
            " set -- p1 'p 2' p3",
            0);
    });
    fuzz::run([&] {
        char *text = fuzz::text_of(data + 1, size - 1);
        // Each ${x//?/...} inside another repeats it once for every character it matches,
        // so the work is the product of the nesting: six deep is a million expansions. That
        // is what such a word asks for, and no finding.
        size_t opens = 0;
        for (const char *p = strstr(text, "${"); p; p = strstr(p + 2, "${"))
            opens++;
        if (opens <= 4 && !fuzz::runs_commands(text))
            one(data[0], text);
    });
    return 0;
}
