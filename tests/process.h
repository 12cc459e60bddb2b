#pragma once

// How the tests start programs, one way for all of them: `start` a program
// (its outputs into pipes, or into files), then `finish` it, which reads its
// outputs and waits for its end within a bound, past which it is killed
// with everything in its process group: a hung program fails its test, it
// does not hang the tests. Also the environment a program is given, in the
// form exec wants it, a folder of a test's own, and a path as a Windows
// program under Wine names it.

#include "text.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A directory of the test's own, removed with everything in it. Shared, any
// user may write into it: mapcheck, run as root, runs the program it checks
// as nobody.
struct temp_dir {
    std::filesystem::path path;

    explicit temp_dir(bool shared = false)
    {
        std::string templ = (std::filesystem::temp_directory_path() / "mapdemo-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = templ;
        if (shared)
            chmod(templ.c_str(), 01777);
    }
    ~temp_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The transcript in GBK, as the program writes it, in a file for the tests'
// stand-ins for a learner's build to write back: in a folder of the test's
// own under the system's temporary folder, which they can read whoever they
// run as (mapcheck, run as root, runs them as nobody, who may not reach the
// build's folder). One file for each test process, made once.
#ifdef MAPDEMO_TRANSCRIPT
inline const std::string &gbk_transcript_file()
{
    static const temp_dir dir(true);
    static const std::string file = [] {
        const std::filesystem::path path = dir.path / "transcript.gbk";
        std::ofstream(path, std::ios::binary) << to_gbk(read_file(MAPDEMO_TRANSCRIPT));
        return path.string();
    }();
    return file;
}
#endif

// How a program is started.
struct launch {
    std::vector<std::string> argv;
    std::vector<std::string> env; // set in the test's own environment for it
    std::filesystem::path dir;    // its working folder, if not the test's
    std::filesystem::path out;    // a file for its standard output, or a pipe
    std::filesystem::path err;    // the same for its standard error (may be `out`)
    bool together = false;        // both outputs into one pipe, as a learner sees them
    bool terminal = false;        // both onto a pseudo-terminal, read as that pipe is
    std::function<void()> before; // run in its process just before exec
};

// A program that runs, in a process group of its own (as a shell starts a
// job), with standard input from /dev/null; until finished, its pid and
// group are its own.
struct started {
    pid_t pid = -1;
    int out = -1; // -1 when it writes into a file
    int err = -1;
    // The side of a pseudo-terminal that the program writes to, held here
    // until it has ended and all it wrote has been read: its last output is
    // not lost with its side of the terminal.
    int terminal = -1;
};

inline started start(const launch &l)
{
    std::vector<std::string> args = l.argv;
    std::vector<std::string> environment = environment_with(l.env);
    const std::vector<char *> argv = pointers_to(args);
    const std::vector<char *> envp = pointers_to(environment);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const bool one_output = l.together || l.terminal;
    if (l.terminal) {
        if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("no pseudo-terminal");
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        fcntl(out[1], F_SETFD, FD_CLOEXEC);
    } else if ((l.out.empty() && pipe2(out, O_CLOEXEC) != 0) ||
               (l.err.empty() && !one_output && pipe2(err, O_CLOEXEC) != 0)) {
        throw std::runtime_error("no pipe");
    }
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("no process");
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        auto place = [](const std::filesystem::path &file, int pipe_end, int fd) {
            const int to =
                file.empty() ? pipe_end : open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(to, fd);
        };
        place(l.out, out[1], 1);
        if (one_output || (!l.err.empty() && l.err == l.out))
            dup2(1, 2);
        else
            place(l.err, err[1], 2);
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!l.dir.empty() && chdir(l.dir.c_str()) != 0)
            _exit(126);
        if (l.before)
            l.before();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (!l.terminal && out[1] >= 0)
        close(out[1]);
    if (err[1] >= 0)
        close(err[1]);
    return {pid, out[0], err[0], l.terminal ? out[1] : -1};
}

// How a started program ended.
struct finished {
    std::string out;
    std::string err;
    int status = -1; // its exit status, if it exited
    int signal = 0;  // the signal that ended it, if one did
    bool hung = false;
    std::string first_line() const
    {
        return out.substr(0, out.find('\n'));
    }
};

// Reached only by a program that hangs: every program the tests run ends
// long before, even on a busy machine (a build of the project included).
const std::chrono::seconds hang_bound(900);

// Reads its outputs to their end (a terminal's, until the program has ended
// and nothing is left to read) and waits for it to end, within `bound`;
// past it, it is killed with its group and said to have hung.
inline finished finish(started &s, std::chrono::seconds bound = hang_bound)
{
    using steady = std::chrono::steady_clock;
    finished f;
    const steady::time_point until = steady::now() + bound;
    int fds[2] = {s.out, s.err};
    std::string *into[2] = {&f.out, &f.err};
    int status = 0;
    bool ended = false;
    auto done = [&] { return ended && fds[0] < 0 && fds[1] < 0; };
    while (!done() && steady::now() < until) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        int wait_ms = 100;
        if (fds[0] < 0 && fds[1] < 0) {
            // Only its end is left to wait for: a pidfd says when.
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
            pollfd end = {pidfd, POLLIN, 0};
            poll(&end, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? wait_ms : 10);
            if (pidfd >= 0)
                close(pidfd);
        } else {
            // A terminal, whose side the program writes to is held here, is
            // read without waiting once the program has ended.
            poll(p, 2, ended ? 0 : (s.terminal >= 0 ? 20 : wait_ms));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0)
                continue;
            ssize_t n = 0;
            char buffer[4096];
            if (p[i].revents != 0 && (n = read(fds[i], buffer, sizeof buffer)) > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else if (p[i].revents != 0 || (ended && s.terminal >= 0)) {
                close(fds[i]);
                fds[i] = -1;
            }
        }
        if (!ended && waitpid(s.pid, &status, WNOHANG) == s.pid)
            ended = true;
    }
    for (int *fd : {&fds[0], &fds[1], &s.terminal})
        if (*fd >= 0)
            close(*fd);
    if (!ended) {
        // Not reaped yet, it holds its pid and its group's id.
        f.hung = true;
        kill(-s.pid, SIGKILL);
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return f;
}

inline finished run_to_end(const launch &l, std::chrono::seconds bound = hang_bound)
{
    started s = start(l);
    return finish(s, bound);
}

// Runs argv with its outputs into files, in `dir` if one is given; gives the
// wait status (that of a kill, should it hang).
inline int run(const std::vector<std::string> &argv, const std::filesystem::path &out,
               const std::filesystem::path &err, const std::filesystem::path &dir = {})
{
    launch l;
    l.argv = argv;
    l.out = out;
    l.err = err;
    l.dir = dir;
    const finished f = run_to_end(l);
    return f.signal != 0 ? f.signal : f.status << 8;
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
