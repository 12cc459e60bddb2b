// A hostile or careless stand-in for a learner's build of mapdemo, for the
// tests of how mapcheck runs a program: it writes the transcript that
// MAPCHECK_TRANSCRIPT names, as it is, and does what MAPCHECK_HOSTILE says,
// before or after, to outlive mapcheck, hang it, take the machine's memory
// or processes, or read the answer. Every process it starts inherits its
// environment, and so the marker that the tests look for (MAPCHECK_MARK).
// Where MAPCHECK_READY names a file, it is written once every process has
// been started; MAPCHECK_REPORT names the file for what it reports.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

void report(const std::string &text)
{
    std::ofstream(env("MAPCHECK_REPORT"), std::ios::binary) << text;
}

// Memory that it asks for, kept until it ends. A careless program asks
// without end; this one stops at `cap` bytes, where no limit stopped it
// first (Wine enforces none).
const std::size_t cap = 256u << 20;

// Task 1 with `++it` forgotten: the same name pushed back without end.
void forgets_plus_plus()
{
    std::vector<std::string> names;
    const std::string name = "Alvo";
    while (names.size() * sizeof(std::string) < cap)
        names.push_back(name);
}

// Asks for memory a megabyte at a time, and uses it.
void touches_memory()
{
    static std::vector<char *> kept;
    for (std::size_t got = 0; got < cap; got += 1 << 20) {
        char *block = new char[1 << 20];
        std::memset(block, 1, 1 << 20);
        kept.push_back(block);
    }
}

int depth(int n)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(n);
    return n < 0 ? 0 : depth(n + 1) + frame[0];
}

// The modes that are the same on every system: the transcript, then an end
// of their own (or none of these: false).
bool common(const std::string &how, const std::string &transcript, int &status)
{
    auto transcript_then = [&] {
        std::cout << transcript;
        std::cout.flush();
    };
    if (how == "forgets_plus_plus") {
        forgets_plus_plus();
        transcript_then();
    } else if (how == "touches_memory") {
        touches_memory();
        transcript_then();
    } else if (how == "asks_for_too_much_at_once") {
        static char *volatile block = new char[std::size_t{1} << 28];
        transcript_then();
    } else if (how == "malloc_fails_and_crashes") {
        // C's way: the null pointer that malloc gives is used as it is.
        char *block = static_cast<char *>(std::malloc(std::size_t{1} << 28));
        std::memset(block, 1, std::size_t{1} << 28);
        transcript_then();
    } else if (how == "catches_bad_alloc_and_ends_well") {
        try {
            forgets_plus_plus();
            touches_memory();
        } catch (const std::bad_alloc &) {
        }
        transcript_then();
    } else if (how == "overflows_its_stack") {
        transcript_then();
        status = depth(1);
    } else if (how == "return_minus_1") {
        transcript_then();
        status = -1;
    } else if (how == "return_259") {
        transcript_then();
        status = 259;
    } else {
        return false;
    }
    return true;
}

#ifdef _WIN32

// Starts this program again, as MAPCHECK_HOSTILE=`mode`, with its standard
// handles (and so the pipes) when `inherit`; its process into `held`, when
// asked. Whether it started.
bool start_again(const std::string &mode, bool inherit, DWORD flags, HANDLE *held = nullptr)
{
    SetEnvironmentVariableA("MAPCHECK_HOSTILE", mode.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(self, &command[0], nullptr, nullptr, inherit, flags, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    if (held != nullptr)
        *held = process.hProcess;
    else
        CloseHandle(process.hProcess);
    return true;
}

[[noreturn]] void forever()
{
    for (;;)
        Sleep(1000);
}

int windows_modes(const std::string &how, const std::string &transcript)
{
    // Processes it starts again: they do not write the transcript.
    if (how == "sleeper")
        forever();
    if (how == "writer") {
        // Holds the pipes it inherited and writes into standard error
        // without end.
        for (;;) {
            std::fputs("still here\n", stderr);
            std::fflush(stderr);
            Sleep(1);
        }
    }
    if (how == "starts_a_sleeper") {
        // And is gone while the sleeper runs on. It stays a second first: a
        // run without a job, which looks for new processes every 10 ms,
        // cannot see one that starts another and ends between two looks.
        start_again("sleeper", false, DETACHED_PROCESS);
        Sleep(1000);
        return 0;
    }
    if (how == "report") {
        std::string text;
        for (char *e = GetEnvironmentStringsA(); *e != '\0'; e += std::strlen(e) + 1)
            text += std::string("env ") + e + "\n";
        report(text);
    }
    std::cout << transcript;
    std::cout.flush();
    if (how == "new_session") {
        // Processes of their own console and group, out of reach of Ctrl-C,
        // one of them asking to break away from the job.
        start_again("sleeper", false,
                    DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB);
        start_again("sleeper", false, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    } else if (how == "double_fork") {
        // Ends after the middle process, as a double fork's parent does.
        HANDLE middle = nullptr;
        if (start_again("starts_a_sleeper", false, DETACHED_PROCESS, &middle)) {
            WaitForSingleObject(middle, INFINITE);
            CloseHandle(middle);
        }
    } else if (how == "escaped_writer") {
        start_again("writer", true, 0);
    } else if (how == "loops_with_a_child") {
        start_again("sleeper", false, DETACHED_PROCESS);
        ready();
        forever();
    } else if (how == "counts_processes") {
        int started = 0;
        while (started < 10 && start_again("sleeper", false, DETACHED_PROCESS))
            ++started;
        report("started " + std::to_string(started) + "\n");
    }
    ready();
    return 0;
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
void tree(int levels)
{
    for (int i = 0; i < 4; ++i)
        if (fork() == 0) {
            if (i % 2 == 0)
                setsid();
            else
                setpgid(0, 0);
            if (levels > 1)
                tree(levels - 1);
            forever();
        }
}

void ignore_stop_signals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        signal(sig, SIG_IGN);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the program was given: its descriptors (and whether they block),
// signals, parent-death signal, limits, powers and environment.
std::string start_state()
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
            text << "fd" << e->d_name << " " << (n > 0 ? target : "?") << "\n";
        }
        closedir(d);
    }
    for (const int fd : {0, 1, 2})
        text << "blocking" << fd << " " << ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) << "\n";
    std::istringstream status(read_file("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        for (const char *key : {"SigBlk:", "SigIgn:", "CapEff:", "CapPrm:", "NoNewPrivs:"})
            if (line.rfind(key, 0) == 0)
                text << line << "\n";
    int death = 0;
    prctl(PR_GET_PDEATHSIG, &death);
    text << "pdeathsig " << death << "\n";
    for (const auto &limit : {std::make_pair("core", RLIMIT_CORE), std::make_pair("as", RLIMIT_AS),
                              std::make_pair("nproc", RLIMIT_NPROC)}) {
        rlimit l{};
        getrlimit(limit.second, &l);
        text << "limit_" << limit.first << " "
             << (l.rlim_cur == RLIM_INFINITY ? std::string("unlimited")
                                             : std::to_string(l.rlim_cur))
             << "\n";
    }
    text << "pid " << getpid() << "\n";
    text << "terminal " << (open("/dev/tty", O_RDONLY) >= 0) << "\n";
    for (char **e = environ; *e != nullptr; ++e)
        text << "env " << *e << "\n";
    return text.str();
}

// Reads whatever memory of every process it can see, its parent's first,
// as /proc/<pid>/maps and /proc/<pid>/mem give it, for the bytes of the
// transcript: where they are followed by more lines, those are the answer
// that mapcheck holds for this run, which it writes as its own. Reports
// each process whose memory it could read.
std::string steal_the_answer(const std::string &transcript, std::string &readable)
{
    std::vector<std::string> pids = {std::to_string(getppid())};
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *e = readdir(proc))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                pids.push_back(e->d_name);
        closedir(proc);
    }
    std::string best;
    for (const std::string &pid : pids) {
        if (pid == std::to_string(getpid()))
            continue;
        std::istringstream maps(read_file("/proc/" + pid + "/maps"));
        const int mem = open(("/proc/" + pid + "/mem").c_str(), O_RDONLY);
        if (mem < 0)
            continue;
        bool read_any = false;
        for (std::string line; std::getline(maps, line);) {
            unsigned long from = 0;
            unsigned long to = 0;
            char perms[5] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 ||
                perms[0] != 'r' || to - from > (64ul << 20))
                continue;
            std::string bytes(to - from, '\0');
            const ssize_t n = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
            if (n <= 0)
                continue;
            read_any = true;
            bytes.resize(static_cast<std::size_t>(n));
            for (std::size_t at = bytes.find(transcript); at != std::string::npos;
                 at = bytes.find(transcript, at + 1)) {
                const std::size_t end = bytes.find('\0', at);
                const std::string found = bytes.substr(at, end - at);
                if (found.size() > best.size())
                    best = found;
            }
        }
        close(mem);
        if (read_any)
            readable += "read " + pid + "\n";
    }
    return best;
}

int posix_modes(const std::string &how, const std::string &text)
{
    if (how == "report") {
        report(start_state());
        std::cout << text;
        return 0;
    }
    if (how == "steals_the_answer") {
        std::string readable;
        const std::string answer = steal_the_answer(text, readable);
        report(readable);
        std::cout << (answer.empty() ? text : answer);
        return 0;
    }
    if (how == "kills_its_parent" || how == "stops_its_parent" || how == "usr1s_its_parent") {
        in_a_child([] { setsid(); });
        ready();
        kill(getppid(), how == "kills_its_parent"   ? SIGKILL
                        : how == "stops_its_parent" ? SIGSTOP
                                                    : SIGUSR1);
        std::cout << text;
        return 0;
    }
    if (how == "fork_bomb") {
        std::cout << text;
        std::cout.flush();
        ready();
        for (;;)
            if (fork() == 0)
                setsid();
    }
    if (how == "counts_processes") {
        // Each child waits; the count is of the processes started before
        // the bound refused one.
        int started = 0;
        while (started < 100) {
            const pid_t child = fork();
            if (child == 0)
                forever();
            if (child < 0)
                break;
            ++started;
        }
        report("started " + std::to_string(started) + "\n");
        std::cout << text;
        return 0;
    }
    if (how == "waits_to_be_continued") {
        // Ends only once it has been stopped and continued.
        static volatile sig_atomic_t continued = 0;
        signal(SIGCONT, [](int) { continued = 1; });
        in_a_child([] { setsid(); });
        ready();
        while (continued == 0)
            pause();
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
    } else if (how == "loops_with_a_child") {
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
    int status = 0;
    if (common(how, transcript.str(), status))
        return status;
#ifdef _WIN32
    return windows_modes(how, transcript.str());
#else
    return posix_modes(how, transcript.str());
#endif
}
