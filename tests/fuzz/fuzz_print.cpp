// print and printf with any options, format and arguments. The input is the argument vector,
// its words separated by NUL bytes; the first byte picks the builtin. Options that write to
// other descriptors, the co-process or the history are left out, and so are numbers of seven
// digits or more: a field width of millions is output of that size, not a fault.
#include "fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init_shell();
    if (size < 1 || size > 4096)
        return 0;
    for (size_t i = 0, run = 0; i < size; i++)
        if ((run = data[i] >= '0' && data[i] <= '9' ? run + 1 : 0) >= 7)
            return 0;
    const char *name = data[0] & 1 ? "printf" : "print";
    tentry *tp = table_find(&builtins, name);
    if (!tp)
        return 0;
    fuzz::run([&] {
        char *text = static_cast<char *>(area_alloc(size, &e->area));
        memcpy(text, data + 1, size - 1);
        text[size - 1] = '\0';
        std::vector<const char *> argv{ name };
        for (char *p = text; p < text + size - 1; p += strlen(p) + 1) {
            // -u and -p write elsewhere, -s into the history, and printf -v assigns.
            if (p[0] == '-' && strpbrk(p, "upsv"))
                return;
            argv.push_back(p);
            if (argv.size() > 64)
                break;
        }
        argv.push_back(nullptr);
        invoke_builtin(tp, argv.data(), "", false);
    });
    return 0;
}
