#pragma once

// Helpers shared by the tests that start programs: the environment they are
// given, in the form exec wants it, a folder of a test's own, a program run
// into files, and a path as a Windows program under Wine names it.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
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

// Runs argv with standard input from /dev/null and both outputs into files,
// in `dir` if one is given; gives the wait status.
inline int run(const std::vector<std::string> &argv, const std::filesystem::path &out,
               const std::filesystem::path &err, const std::filesystem::path &dir = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    std::vector<std::string> args = argv;
    std::vector<char *> p;
    for (std::string &a : args)
        p.push_back(a.data());
    p.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, p[0], &actions, nullptr, p.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return status;
}

// A path of this machine as a Windows program under Wine reaches it.
inline std::string windows_path(const std::string &path)
{
    std::string p = "Z:" + path;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}
