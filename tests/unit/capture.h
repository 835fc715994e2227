// What a piece of the shell writes to one of its descriptors, for the unit tests.
#pragma once

#include "sh.h"

#include <cstdio>
#include <string>

#include <unistd.h>

// What is left to read on f.
inline std::string read_rest(std::FILE *f)
{
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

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
    std::rewind(tmp);
    std::string out = read_rest(tmp);
    std::fclose(tmp);
    return out;
}

template <class F>
std::string capture_stderr(F fn)
{
    return capture_fd(2, shl_errout, fn);
}
