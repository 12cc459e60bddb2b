/*
 * Flushes std::cout, then tests both it and C's stdout for errors.
 */
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int check_stdout()
{
    std::cout.flush();
    if (std::cout && !std::ferror(stdout))
        return 0;
    // A zero errno would be reported as success, so EIO replaces it.
    const int err = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "mapdemo: write error: %s\n", std::strerror(err));
    return 1;
}
