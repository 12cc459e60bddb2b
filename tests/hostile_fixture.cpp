// A hostile stand-in for a learner's build of mapdemo, for the tests of how
// mapcheck runs a program: it writes the transcript that MAPCHECK_TRANSCRIPT
// names, as it is, and then does what MAPCHECK_HOSTILE says to outlive
// mapcheck or hang it. Every process it starts inherits its environment,
// and so the marker that the tests look for (MAPCHECK_MARK). Where
// MAPCHECK_READY names a file, it is written once every process has been
// started.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

void ready()
{
    const std::string file = env("MAPCHECK_READY");
    if (!file.empty())
        std::ofstream(file) << "ready\n";
}

#ifdef _WIN32

// Starts this program again, as MAPCHECK_HOSTILE=`mode`, with its standard
// handles (and so the pipes) when `inherit`.
void start_again(const std::string &mode, bool inherit, DWORD flags)
{
    SetEnvironmentVariableA("MAPCHECK_HOSTILE", mode.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(self, &command[0], nullptr, nullptr, inherit, flags, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void forever()
{
    for (;;)
        Sleep(1000);
}

#else

[[noreturn]] void forever()
{
    for (;;)
        pause();
}

// Forks a process that does `what` and never returns; the parent goes on.
template <typename F> void in_a_child(F what)
{
    if (fork() == 0) {
        what();
        forever();
    }
}

// A tree of processes `depth` deep below this one, four to a node, in new
// sessions and groups, started as fast as they can be.
void tree(int depth)
{
    for (int i = 0; i < 4; ++i)
        if (fork() == 0) {
            if (i % 2 == 0)
                setsid();
            else
                setpgid(0, 0);
            if (depth > 1)
                tree(depth - 1);
            forever();
        }
}

void ignore_stop_signals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        signal(sig, SIG_IGN);
}

// What the program was given: its descriptors (and whether they block),
// signals and parent-death signal, for the test to read.
void report(const std::string &file)
{
    std::ostringstream text;
    if (DIR *d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            text << "fd " << e->d_name << " " << (n > 0 ? target : "?") << "\n";
        }
        closedir(d);
    }
    for (const int fd : {0, 1, 2})
        text << "blocking" << fd << " " << ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) << "\n";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            text << line << "\n";
    int death = 0;
    prctl(PR_GET_PDEATHSIG, &death);
    text << "pdeathsig " << death << "\n";
    std::ofstream(file) << text.str();
}

#endif

} // namespace

int main()
{
    const std::string how = env("MAPCHECK_HOSTILE");
    std::ostringstream transcript;
    transcript << std::ifstream(env("MAPCHECK_TRANSCRIPT"), std::ios::binary).rdbuf();
    if (how.empty() || transcript.str().empty())
        return 99;

#ifdef _WIN32
    // Processes it starts again: they do not write the transcript.
    if (how == "sleeper") {
        forever();
    }
    if (how == "writer") {
        // Holds the pipes it inherited and writes into standard error
        // without end.
        for (;;) {
            std::fputs("still here\n", stderr);
            std::fflush(stderr);
            Sleep(1);
        }
    }
    std::cout << transcript.str();
    std::cout.flush();
    if (how == "detached_child") {
        // A process of its own console and group, out of reach of Ctrl-C.
        start_again("sleeper", false,
                    DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB);
        start_again("sleeper", false, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    } else if (how == "escaped_writer") {
        start_again("writer", true, 0);
    } else if (how == "return_minus_1") {
        return -1;
    } else if (how == "loops_with_a_child") {
        start_again("sleeper", false, DETACHED_PROCESS);
        ready();
        forever();
    }
    ready();
    return 0;
#else
    const std::string &text = transcript.str();
    if (how == "report") {
        report(env("MAPCHECK_REPORT"));
        std::cout << text;
        return 0;
    }
    std::cout << text;
    std::cout.flush();
    if (how == "new_session") {
        in_a_child([] { setsid(); });
    } else if (how == "new_group") {
        in_a_child([] { setpgid(0, 0); });
    } else if (how == "double_fork") {
        const pid_t middle = fork();
        if (middle == 0) {
            in_a_child([] {});
            _exit(0);
        }
        waitpid(middle, nullptr, 0);
    } else if (how == "escaped_writer") {
        // In a session of its own, it holds both pipes and, once the program
        // has ended, writes into standard error without end.
        int ends[2]; // its write end is the program's alone: it closes as it ends
        if (pipe(ends) == 0 && fork() == 0) {
            close(ends[1]);
            setsid();
            // And goes on, should the pipes' reader go.
            signal(SIGPIPE, SIG_IGN);
            char byte;
            while (read(ends[0], &byte, 1) > 0) {
            }
            for (;;)
                std::fputs("still here\n", stderr);
        }
    } else if (how == "stopped_child") {
        in_a_child([] {
            setsid();
            raise(SIGSTOP);
        });
    } else if (how == "burst") {
        // 84 processes, and one that goes on forking a hundred more as the
        // program ends.
        tree(3);
        in_a_child([] {
            setsid();
            for (int i = 0; i < 100; ++i)
                if (fork() == 0)
                    forever();
        });
    } else if (how == "ignores_signals_and_loops") {
        // Deaf to the signals that ask a program to end, in its group and
        // in a session of its own, and never ending.
        ignore_stop_signals();
        in_a_child([] { setsid(); });
        ready();
        forever();
    } else if (how == "leaves_its_group_and_loops") {
        // Into the group of the process that started it, where a signal to
        // its own group does not reach it.
        setpgid(0, getpgid(getppid()));
        ignore_stop_signals();
        forever();
    } else if (how == "loops_with_descendants") {
        ignore_stop_signals();
        in_a_child([] { setsid(); });
        in_a_child([] { setpgid(0, 0); });
        const pid_t middle = fork();
        if (middle == 0) {
            in_a_child([] { ignore_stop_signals(); });
            _exit(0);
        }
        waitpid(middle, nullptr, 0);
        ready();
        forever();
    }
    ready();
    return 0;
#endif
}
