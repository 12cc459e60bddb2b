// Loaded with LD_PRELOAD, slows luit down as a busy machine may: its parent
// goes on only 300 ms after it has started the program under it, and so sets
// up that program's terminal late. Every other program runs as it would.

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

extern "C" pid_t fork()
{
    using fork_function = pid_t (*)();
    static const fork_function real = reinterpret_cast<fork_function>(dlsym(RTLD_NEXT, "fork"));
    const pid_t pid = real();
    if (pid > 0 && std::strcmp(program_invocation_short_name, "luit") == 0)
        usleep(300000);
    return pid;
}
