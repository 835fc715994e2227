// The history-file loader on any bytes: records are taken in, replaced or skipped, never read
// past the end, whatever the numbers and the list's size.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init_shell();
    static input_source *src;
    if (!src) {
        hist_create();
        src = push_source(SRC_STDIN, &perm_area);
        hist_source = src;
    }
    if (size < 1)
        return 0;
    fuzz::run([&] {
        // The first byte sets the list's size, so that full lists and small ones both occur.
        hist_set_size(1 + data[0] % 64);
        hist_clear();
        src->line_no = 0;
        // A copy of exactly the input's length, so that reading one byte past it is caught.
        std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
        auto *copy = static_cast<unsigned char *>(area_alloc(bytes.size(), &e->area));
        memcpy(copy, bytes.data(), bytes.size());
        hist_load_records(src, copy, bytes.size());
        for (int i = 0; i < hist_count; i++)
            if (!hist_entry(i))
                __builtin_trap();
    });
    return 0;
}
