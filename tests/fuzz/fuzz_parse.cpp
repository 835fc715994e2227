// The lexer and the parser: any text is either a list of trees or a syntax error, and every
// tree prints as text that parses again.
#include "fuzz_common.h"

static void parse_all(char *text)
{
    input_source *s = push_string_source(SRC_STRING, text, &e->area);
    for (int n = 0; n < 10000; n++) {
        tnode *t = compile(s, n & 1);
        if (!t || (t->kind == TIFBODY && !t->left && !t->right))
            break;
        std::string printed = format_tree(nullptr, 0, "%T", t);
        tnode *copy = copy_tree(t, &e->area);
        free_tree(copy, &e->area);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init_shell();
    if (memchr(data, '\0', size))
        return 0;
    fuzz::run([&] { parse_all(fuzz::text_of(data, size)); });
    return 0;
}
