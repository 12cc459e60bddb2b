#include "open_page.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

bool open_page(const std::filesystem::path &folder, bool)
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (!isatty(STDOUT_FILENO) ||
        ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')))
        return false;
    // The desktop's own opener, by its path: never whatever PATH finds. The
    // page's name is fixed; the folder is the download's.
    const char *opener = "/usr/bin/xdg-open";
    if (access(opener, X_OK) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the browser outlives mapcheck and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string page = (folder / "build" / "steps.html").string();
    if (page.empty() || page[0] != '/')
        page = (std::filesystem::current_path() / page).string();
    char *argv[] = {const_cast<char *>(opener), page.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, opener, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0;
}
