#pragma once

// Helpers shared by the tests that start programs: the environment they are
// given, in the form exec wants it, and a folder of a test's own.

#include <stdlib.h>
#include <unistd.h> // environ

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// The parent's environment with some variables set to other values.
inline std::vector<std::string> environment_with(const std::vector<std::string> &overrides)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        bool replaced = false;
        for (const std::string &o : overrides)
            replaced |= var.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(var);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The strings as the null-terminated array of pointers that exec takes.
inline std::vector<char *> pointers_to(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A directory of the test's own, removed with everything in it.
struct temp_dir {
    std::filesystem::path path;

    temp_dir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "mapdemo-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = templ;
    }
    ~temp_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
