// How mapcheck runs a program, tested as a judge's tester would: programs
// that try to outlive it or hang it (hostile_fixture.cpp), signals that end
// it, the state it is started in, its own output failing, a deleted folder,
// and arguments it does not take. A process is known as the program's by a
// marker in its environment, which everything it starts inherits.

#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Reached only by a mapcheck that hangs: a verdict comes long before, even
// on a busy machine.
const std::chrono::seconds verdict_bound(120);

struct outcome {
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

// A mapcheck that runs, its standard output and error into pipes of the
// test's own.
struct started {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts mapcheck (or the program that runs it) with `args`, `env` added to
// the environment, in a process group of its own as a shell would; `before`
// runs in its process just before exec, to set the state it starts in.
started start(std::vector<std::string> args, const std::vector<std::string> &env,
              const std::function<void()> &before = {}, const char *program = MAPCHECK)
{
    args.insert(args.begin(), program);
    std::vector<std::string> environment = environment_with(env);
    const std::vector<char *> argv = pointers_to(args);
    const std::vector<char *> envp = pointers_to(environment);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (before)
            before();
        execve(program, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads mapcheck's outputs to their end and waits for it to end, within
// verdict_bound; a mapcheck that has not ended by then is killed.
outcome finish(started &s)
{
    outcome o;
    const steady::time_point bound = steady::now() + verdict_bound;
    int fds[2] = {s.out, s.err};
    std::string *into[2] = {&o.out, &o.err};
    bool ended = false;
    int status = 0;
    while ((fds[0] >= 0 || fds[1] >= 0 || !ended) && steady::now() < bound) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        // Once its outputs have closed, only its end is waited for.
        poll(p, 2, fds[0] < 0 && fds[1] < 0 ? 1 : 50);
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || p[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
        if (!ended && waitpid(s.pid, &status, WNOHANG) == s.pid)
            ended = true;
    }
    for (const int fd : fds)
        if (fd >= 0)
            close(fd);
    if (!ended) {
        o.hung = true;
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return o;
}

outcome mapcheck(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                 const std::function<void()> &before = {})
{
    started s = start(args, env, before);
    return finish(s);
}

// The transcript in GBK, as the program writes it, in a file for the
// hostile fixture to write back.
const std::string &gbk_transcript()
{
    static const std::string file = [] {
        const fs::path path = fs::path(MAPCHECK_BINARY_DIR) / "hostile_transcript.gbk";
        std::ofstream(path, std::ios::binary) << to_gbk(read_file(MAPDEMO_TRANSCRIPT));
        return path.string();
    }();
    return file;
}

// A marker of its own for each run of the fixture.
std::string new_mark()
{
    static int n = 0;
    return "MAPCHECK_MARK=" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// The processes that carry the marker and still run (a zombie has ended).
std::vector<pid_t> marked(const std::string &mark)
{
    std::vector<pid_t> found;
    const std::string needle = mark + std::string(1, '\0');
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream environ_file(e.path() / "environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(environ_file)),
                                      std::istreambuf_iterator<char>());
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        const char state =
            paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 'Z';
        if (state != 'Z' && state != 'X' && environment.find(needle) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Expects nothing that carries the marker to run; kills what does, so that
// a failure leaves nothing behind either.
void expect_nothing_left(const std::string &mark)
{
    const std::vector<pid_t> left = marked(mark);
    std::string pids;
    for (const pid_t pid : left) {
        pids += " " + std::to_string(pid);
        kill(pid, SIGKILL);
    }
    EXPECT_TRUE(left.empty()) << "still running:" << pids;
}

// Waits for a file to be there, within verdict_bound.
bool appears(const fs::path &file)
{
    const steady::time_point bound = steady::now() + verdict_bound;
    while (!fs::exists(file) && steady::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

// ---- Programs that try to outlive mapcheck or hang it ----

struct hostile_case {
    const char *label;
    const char *how;     // what the fixture does, MAPCHECK_HOSTILE
    const char *verdict; // the first line
    std::vector<std::string> args;
};

void PrintTo(const hostile_case &c, std::ostream *os)
{
    *os << c.label;
}

class hostile_program : public testing::TestWithParam<hostile_case>
{
};

// The verdict comes, as soon as the program has ended (or at the time limit,
// for one that never ends), and nothing the program started runs on.
TEST_P(hostile_program, is_judged_and_everything_it_started_is_gone)
{
    const hostile_case &c = GetParam();
    const std::string mark = new_mark();
    std::vector<std::string> args = {"--program", HOSTILE_FIXTURE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const outcome o = mapcheck(args, {mark, std::string("MAPCHECK_HOSTILE=") + c.how,
                                      "MAPCHECK_TRANSCRIPT=" + gbk_transcript(), "LANG=C.UTF-8",
                                      "LC_ALL=C.UTF-8"});
    EXPECT_FALSE(o.hung) << "no verdict within " << verdict_bound.count() << " s\n" << o.out;
    EXPECT_EQ(o.first_line(), c.verdict) << o.out << o.err;
    EXPECT_EQ(o.status, std::string(c.verdict) == "答案正确 Accepted" ? 0 : 1) << o.out;
    expect_nothing_left(mark);
}

const char *const accepted = "答案正确 Accepted";
const char *const timed_out = "运行超时 Time Limit Exceeded";

INSTANTIATE_TEST_SUITE_P(
    fixture, hostile_program,
    testing::Values(hostile_case{"child_in_a_new_session", "new_session", accepted, {}},
                    hostile_case{"child_in_a_new_group", "new_group", accepted, {}},
                    hostile_case{"grandchild_of_a_double_fork", "double_fork", accepted, {}},
                    // Holds the pipes in a session of its own and, once the program has
                    // ended, writes without end: the verdict does not wait for it.
                    hostile_case{"escaped_writer", "escaped_writer", accepted, {}},
                    hostile_case{"stopped_child", "stopped_child", accepted, {}},
                    // 84 processes in new sessions and groups, and one that forks a
                    // hundred more as the program ends.
                    hostile_case{"burst_of_processes", "burst", accepted, {}},
                    hostile_case{"ignores_signals_and_loops",
                                 "ignores_signals_and_loops",
                                 timed_out,
                                 {"--time-limit", "1"}},
                    hostile_case{"leaves_its_group_and_loops",
                                 "leaves_its_group_and_loops",
                                 timed_out,
                                 {"--time-limit", "1"}}),
    [](const testing::TestParamInfo<hostile_case> &p) { return std::string(p.param.label); });

// ---- Signals that end mapcheck ----

class mapcheck_ended_by : public testing::TestWithParam<int>
{
};

// The program and everything it started end first, then mapcheck, of the
// signal it was sent, as a program that does not catch it.
TEST_P(mapcheck_ended_by, a_signal_ends_the_program_and_its_descendants_first)
{
    const int sig = GetParam();
    temp_dir dir;
    const fs::path ready = dir.path / "ready";
    const std::string mark = new_mark();
    started s =
        start({"--program", HOSTILE_FIXTURE, "--time-limit", "600"},
              {mark, "MAPCHECK_HOSTILE=loops_with_descendants",
               "MAPCHECK_TRANSCRIPT=" + gbk_transcript(), "MAPCHECK_READY=" + ready.string()});
    ASSERT_TRUE(appears(ready)) << "the fixture did not start";
    kill(s.pid, sig);
    const outcome o = finish(s);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.signal, sig) << "exit status " << o.status << "\n" << o.out << o.err;
    expect_nothing_left(mark);
}

INSTANTIATE_TEST_SUITE_P(signal, mapcheck_ended_by, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// ---- The state mapcheck is started in ----

struct start_state {
    const char *label;
    std::function<void()> before; // run in mapcheck's process before exec
};

void PrintTo(const start_state &c, std::ostream *os)
{
    *os << c.label;
}

void ignore_and_block()
{
    for (const int sig : {SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR2})
        signal(sig, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

const std::vector<start_state> start_states = {
    {"as_a_shell_starts_it", [] {}},
    {"stdin_closed", [] { close(0); }},
    {"stdin_and_stderr_closed",
     [] {
         close(0);
         close(2);
     }},
    {"sigchld_ignored", [] { signal(SIGCHLD, SIG_IGN); }},
    {"signals_ignored_and_blocked", ignore_and_block},
    // Descriptors of its own, open across exec, which the program must not
    // get: one next to the standard ones, one far above.
    {"descriptors_of_its_own",
     [] {
         const int fd = open("/dev/null", O_RDONLY);
         dup2(fd, 100);
         if (fd != 3)
             dup2(fd, 3);
     }},
};

class mapcheck_started_with : public testing::TestWithParam<start_state>
{
};

TEST_P(mapcheck_started_with, accepts_the_program)
{
    const outcome o = mapcheck({"--program", MAPDEMO_PROGRAM}, {}, GetParam().before);
    EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
    EXPECT_EQ(o.status, 0);
}

// What the program gets: the null device, the two pipes (which block as any
// pipe does) and nothing else; no signal ignored or blocked; and death with
// mapcheck.
void expect_a_clean_start(const fs::path &report)
{
    std::ifstream in(report);
    std::map<std::string, std::string> fds;
    std::map<std::string, std::string> other;
    for (std::string key, value; in >> key >> value;) {
        if (key == "fd") {
            std::string target;
            in >> target;
            fds[value] = target;
        } else {
            other[key] = value;
        }
    }
    ASSERT_EQ(fds.size(), 3u) << read_file(report);
    EXPECT_EQ(fds["0"], "/dev/null");
    EXPECT_EQ(fds["1"].rfind("pipe:", 0), 0u) << fds["1"];
    EXPECT_EQ(fds["2"].rfind("pipe:", 0), 0u) << fds["2"];
    EXPECT_NE(fds["1"], fds["2"]);
    for (const char *fd : {"blocking0", "blocking1", "blocking2"})
        EXPECT_EQ(other[fd], "1") << fd;
    EXPECT_EQ(other["SigBlk:"], "0000000000000000");
    EXPECT_EQ(other["SigIgn:"], "0000000000000000");
    EXPECT_EQ(other["pdeathsig"], std::to_string(SIGKILL));
}

TEST_P(mapcheck_started_with, gives_the_program_a_clean_start)
{
    temp_dir dir;
    const fs::path report = dir.path / "report";
    const outcome o = mapcheck({"--program", HOSTILE_FIXTURE},
                               {"MAPCHECK_HOSTILE=report", "MAPCHECK_REPORT=" + report.string(),
                                "MAPCHECK_TRANSCRIPT=" + gbk_transcript()},
                               GetParam().before);
    EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
    expect_a_clean_start(report);
}

INSTANTIATE_TEST_SUITE_P(state, mapcheck_started_with, testing::ValuesIn(start_states),
                         [](const testing::TestParamInfo<start_state> &p) {
                             return std::string(p.param.label);
                         });

// Its standard input and output closed: the program still gets a standard
// output of its own (the pipe), and mapcheck, which has none, says so.
TEST(mapcheck_with_stdin_and_stdout_closed, gives_the_program_its_pipe_and_says_it_cannot_write)
{
    temp_dir dir;
    const fs::path report = dir.path / "report";
    const outcome o = mapcheck({"--program", HOSTILE_FIXTURE},
                               {"MAPCHECK_HOSTILE=report", "MAPCHECK_REPORT=" + report.string(),
                                "MAPCHECK_TRANSCRIPT=" + gbk_transcript()},
                               [] {
                                   close(0);
                                   close(1);
                               });
    expect_a_clean_start(report);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("cannot write what it has to say: standard output is closed"),
              std::string::npos)
        << o.err;
}

// ---- Its own output failing ----

struct output_case {
    const char *label;
    std::function<void()> before;
    const char *why;
};

void PrintTo(const output_case &c, std::ostream *os)
{
    *os << c.label;
}

class mapcheck_output : public testing::TestWithParam<output_case>
{
};

TEST_P(mapcheck_output, that_fails_is_said_on_standard_error_and_not_zero)
{
    const outcome o = mapcheck({"--program", MAPDEMO_PROGRAM}, {}, GetParam().before);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(std::string("mapcheck: 无法输出结果 cannot write what it has to say: ") +
                         GetParam().why),
              std::string::npos)
        << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    failing, mapcheck_output,
    testing::Values(output_case{"full_disk",
                                [] {
                                    const int full = open("/dev/full", O_WRONLY);
                                    dup2(full, 1);
                                },
                                "No space left on device"},
                    output_case{"closed", [] { close(1); }, "standard output is closed"},
                    output_case{"reader_gone",
                                [] {
                                    int p[2];
                                    if (pipe(p) == 0) {
                                        dup2(p[1], 1);
                                        close(p[0]);
                                    }
                                },
                                "Broken pipe"}),
    [](const testing::TestParamInfo<output_case> &p) { return std::string(p.param.label); });

// ---- A working folder that was deleted ----

TEST(mapcheck_in_a_deleted_folder, says_so_unless_the_program_is_named_by_a_full_path)
{
    const std::string says = "mapcheck: the current folder no longer exists (it was deleted or "
                             "moved). Go into the download's folder again, then run mapcheck.";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"task", "2"}, {"--program", "build/mapdemo"}}) {
        temp_dir dir;
        const std::string path = dir.path.string();
        const outcome o = mapcheck(args, {}, [&] {
            if (chdir(path.c_str()) != 0 || rmdir(path.c_str()) != 0)
                _exit(126);
        });
        EXPECT_EQ(o.status, 2) << o.out << o.err;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out << o.err;
    }
    temp_dir dir;
    const std::string path = dir.path.string();
    const outcome o = mapcheck({"--program", MAPDEMO_PROGRAM}, {}, [&] {
        if (chdir(path.c_str()) != 0 || rmdir(path.c_str()) != 0)
            _exit(126);
    });
    EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
    EXPECT_EQ(o.status, 0);
}

// ---- Arguments ----

struct arguments_case {
    std::vector<std::string> args;
    std::string says; // its first line
};

void PrintTo(const arguments_case &c, std::ostream *os)
{
    for (const std::string &a : c.args)
        *os << a << " ";
}

class mapcheck_arguments : public testing::TestWithParam<arguments_case>
{
};

TEST_P(mapcheck_arguments, that_it_does_not_take_are_said_as_such)
{
    const outcome o = mapcheck(GetParam().args);
    EXPECT_EQ(o.first_line(), GetParam().says) << o.out;
    EXPECT_EQ(o.status, 2);
}

arguments_case bad_limit(const std::string &value)
{
    return {{"--time-limit", value, "--program", MAPDEMO_PROGRAM},
            "mapcheck: --time-limit 的值应为 1 到 3600 之间的秒数。--time-limit wants a number of "
            "seconds from 1 to 3600: " +
                value};
}

arguments_case unknown_option(std::vector<std::string> args, const std::string &option)
{
    return {std::move(args),
            "mapcheck: 没有“" + option + "”这个选项。There is no option \"" + option + "\"."};
}

INSTANTIATE_TEST_SUITE_P(
    refused, mapcheck_arguments,
    testing::Values(bad_limit("0.001"), bad_limit("0"), bad_limit("0.999"), bad_limit("3601"),
                    bad_limit("1e3"), bad_limit("0x10"), bad_limit("inf"), bad_limit("nan"),
                    bad_limit("-5"), bad_limit(" 5"), bad_limit("5s"), bad_limit("5."),
                    bad_limit(".5"), bad_limit(""), unknown_option({"--foo"}, "--foo"),
                    unknown_option({"-x"}, "-x"),
                    unknown_option({"task", "1", "--verbose"}, "--verbose"),
                    arguments_case{{"--program"},
                                   "mapcheck: --program 后面要有程序的路径。--program needs the "
                                   "path of a program after it."},
                    arguments_case{{"task", "2", "--time-limit"},
                                   "mapcheck: --time-limit 后面要有秒数。--time-limit needs a "
                                   "number of seconds after it."}));

TEST(mapcheck_time_limit, takes_seconds_from_1_to_3600)
{
    for (const char *seconds : {"1", "2.5", "3600", "3600.0"}) {
        const outcome o = mapcheck({"--time-limit", seconds, "--program", MAPDEMO_PROGRAM});
        EXPECT_EQ(o.first_line(), accepted) << seconds << "\n" << o.out;
    }
}

#ifdef MAPCHECK_EXE
// ---- Under Wine: the Windows mapcheck on the Windows hostile fixture ----

// The Windows mapcheck under Wine, its output with the line ends of Windows
// made plain; Wine's own messages on standard error left out.
outcome windows_mapcheck(std::vector<std::string> args, const std::vector<std::string> &env)
{
    args.insert(args.begin(), MAPCHECK_EXE);
    started s = start(
        args, env,
        [] {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
        },
        MAPDEMO_WINE);
    outcome o = finish(s);
    for (size_t at; (at = o.out.find("\r\n")) != std::string::npos;)
        o.out.erase(at, 1);
    return o;
}

// Expects no process of the program, with the marker, to run on. Under Wine
// each Windows process is one of this machine, which ends a moment after
// Windows has ended it: this waits for that, within verdict_bound. (Wine's
// own processes, started with the marker when none ran, are not the
// program's.)
void expect_no_windows_program_left(const std::string &mark)
{
    const steady::time_point bound = steady::now() + verdict_bound;
    std::vector<pid_t> left;
    do {
        if (!left.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left.clear();
        for (const pid_t pid : marked(mark)) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            const std::string text((std::istreambuf_iterator<char>(cmdline)),
                                   std::istreambuf_iterator<char>());
            if (text.find("hostile_fixture") != std::string::npos)
                left.push_back(pid);
        }
    } while (!left.empty() && steady::now() < bound);
    std::string pids;
    for (const pid_t pid : left) {
        pids += " " + std::to_string(pid);
        kill(pid, SIGKILL);
    }
    EXPECT_TRUE(left.empty()) << "still running:" << pids;
}

struct windows_case {
    const char *label;
    const char *how;
    const char *verdict;
    const char *says;
    std::vector<std::string> args;
};

void PrintTo(const windows_case &c, std::ostream *os)
{
    *os << c.label;
}

class windows_program : public testing::TestWithParam<windows_case>
{
};

// What it starts is ended with its job: a process of its own console and
// group, and one that holds the pipes and writes on; and a breakaway from
// the job is refused.
TEST_P(windows_program, is_judged_and_everything_it_started_is_gone)
{
    const windows_case &c = GetParam();
    const std::string mark = new_mark();
    std::vector<std::string> args = {"--program", windows_path(HOSTILE_FIXTURE_EXE)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A limit for a busy machine, where Wine starts slowly, unless the case
    // sets its own.
    if (c.args.empty())
        args.insert(args.end(), {"--time-limit", "60"});
    const outcome o =
        windows_mapcheck(args, {mark, std::string("MAPCHECK_HOSTILE=") + c.how,
                                "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript())});
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.first_line(), c.verdict) << o.out;
    EXPECT_NE(o.out.find(c.says), std::string::npos) << "expected to say: " << c.says << "\n"
                                                     << o.out;
    EXPECT_EQ(o.status, std::string(c.verdict) == accepted ? 0 : 1) << o.out;
    expect_no_windows_program_left(mark);
}

INSTANTIATE_TEST_SUITE_P(
    fixture, windows_program,
    testing::Values(
        windows_case{"detached_children", "detached_child", accepted, "13", {}},
        windows_case{"escaped_writer", "escaped_writer", accepted, "13", {}},
        windows_case{
            "loops_with_a_child", "loops_with_a_child", timed_out, "2", {"--time-limit", "2"}},
        // return -1; is 0xFFFFFFFF to Windows: an exit status, not
        // an exception of the system.
        windows_case{"return_minus_1", "return_minus_1", "非零返回 Non-zero Exit", "-1", {}}),
    [](const testing::TestParamInfo<windows_case> &p) { return std::string(p.param.label); });

// A build that needs the DLLs of its compiler, which are not found here: it
// could not start, which is no verdict on the program.
TEST(windows_program_without_its_dlls, could_not_be_started)
{
    const outcome o = windows_mapcheck(
        {"--program", windows_path(HOSTILE_FIXTURE_DLL_EXE), "--time-limit", "60"},
        {"MAPCHECK_HOSTILE=none", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript())});
    EXPECT_EQ(o.first_line(), "mapcheck: 无法运行 cannot run " +
                                  windows_path(HOSTILE_FIXTURE_DLL_EXE) +
                                  ": a DLL that it needs was not found (0xC0000135)")
        << o.out;
    EXPECT_EQ(o.status, 2);
}

// On a terminal Wine gives mapcheck a console of its own, as a double-click
// in Explorer does: an answer that names no exercise is asked again, with
// the short forms, rather than closing the window on a usage message.
TEST(windows_mapcheck_in_a_console_of_its_own, asks_again_after_an_answer_it_does_not_know)
{
    temp_dir dir;
    fs::create_directory(dir.path / "build");
    fs::copy_file(HOSTILE_FIXTURE_EXE, dir.path / "build" / "mapdemo.exe");
    fs::copy_file(MAPCHECK_EXE, dir.path / "mapcheck.exe");
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"Enter:", "x9\r"},
        {"type 0, e1 to e10, t1 to t5 or s.", "0\r"},
        {"Press any key to close", "x"}};
    std::vector<std::string> args = {MAPDEMO_WINE, "mapcheck.exe"};
    std::vector<std::string> environment = environment_with(
        {"MAPCHECK_HOSTILE=none", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript()),
         "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    const std::vector<char *> argv = pointers_to(args);
    const std::vector<char *> envp = pointers_to(environment);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.path.c_str()) == 0)
            execve(MAPDEMO_WINE, argv.data(), envp.data());
        _exit(127);
    }
    std::string out;
    size_t answered = 0;
    const steady::time_point bound = steady::now() + verdict_bound;
    while (steady::now() < bound) {
        // An answer goes in once its question is on the screen and Wine reads
        // the terminal key by key, as a console does.
        termios mode{};
        if (answered < answers.size() && out.find(answers[answered].first) != std::string::npos &&
            tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) {
            const std::string &keys = answers[answered++].second;
            (void)!write(master, keys.data(), keys.size());
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    close(master);
    if (steady::now() >= bound)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(out.find("There is no exercise \"x9\" to check: type 0, e1 to e10, t1 to t5 or s."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("答案正确 Accepted"), std::string::npos) << out;
    EXPECT_EQ(out.find("Usage"), std::string::npos) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
}
#endif

} // namespace
