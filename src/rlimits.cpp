// The resource limits ulimit knows, in the order ulimit -a lists them.
#include "sh.h"

#include <iterator>

#include <sys/resource.h>

static constexpr limit_rec limit_tab[] = {
    { RLIMIT_CPU, 1, 't', "time(cpu-seconds)" },
    { RLIMIT_FSIZE, 512, 'f', "file(blocks)" },
    { RLIMIT_CORE, 512, 'c', "coredump(blocks)" },
    { RLIMIT_DATA, 1024, 'd', "data(KiB)" },
    { RLIMIT_STACK, 1024, 's', "stack(KiB)" },
    { RLIMIT_NOFILE, 1, 'n', "nofiles(descriptors)" },
    { RLIMIT_AS, 1024, 'v', "address-space(KiB)" },
};

const limit_rec *limits_begin()
{
    return std::begin(limit_tab);
}
const limit_rec *limits_end()
{
    return std::end(limit_tab);
}
