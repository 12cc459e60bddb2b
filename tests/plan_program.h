#pragma once

// A program that the lab's pages show (the plan's, a hinge question's, the
// exit ticket's), built as C++11 with the tests' warnings as errors in a
// folder of its own under the build, and run there.

#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

struct ran {
    int status = -1;
    std::string out;
    std::string err;
};

// `program` built in tests/`folder` of the build; a failed build fails the
// test that asked.
inline ran built_and_run(const std::string &folder, const std::string &program)
{
    const std::filesystem::path dir = std::filesystem::path(MAPDEMO_BINARY_DIR) / "tests" / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "program.cpp", std::ios::binary) << program;
    const int built = run({MAPDEMO_CXX, "-std=c++11", "-Wall", "-Wextra", "-Werror", "-o",
                           (dir / "program").string(), (dir / "program.cpp").string()},
                          dir / "log", dir / "log");
    EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << folder << ":\n"
                                                             << read_file(dir / "log");
    ran r;
    r.status = run({(dir / "program").string()}, dir / "out", dir / "err");
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    return r;
}
