// The arithmetic evaluator on any expression, with a few variables (one an array) to refer to.
// Expressions that would run commands are left out (see fuzz_common.h).
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init_shell();
    if (memchr(data, '\0', size))
        return 0;
    // The same values for every input, whatever the one before assigned.
    fuzz::run(fuzz::forget_new_variables);
    fuzz::run([] { run_string("i=3 j=-7 m=2147483647 s=i+1; a=(5 6 7); typeset -i t=9", 0); });
    fuzz::run([&] {
        char *text = fuzz::text_of(data, size);
        if (fuzz::runs_commands(text))
            return;
        std::int32_t r;
        arith_eval_int(text, &r, true, true);
    });
    return 0;
}
