// What a piece of the shell writes to one of its descriptors, for the unit tests.
#pragma once

#include "sh.h"

#include <cstdio>
#include <string>

#include <unistd.h>

// Runs fn with descriptor fd sent to a file, flushes the stream that writes to fd, and returns
// what reached the file. Output buffered before the call still goes where it was meant to.
template <class F>
std::string capture_fd(int fd, shf *stream, F fn)
{
    std::FILE *tmp = std::tmpfile();
    shf_flush(stream);
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    fn();
    shf_flush(stream);
    dup2(saved, fd);
    close(saved);
    std::string out;
    std::rewind(tmp);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
        out.append(buf, n);
    std::fclose(tmp);
    return out;
}

template <class F>
std::string capture_stderr(F fn)
{
    return capture_fd(2, shl_errout, fn);
}
