// How mapcheck runs a program, tested as a judge's tester would: programs
// that try to outlive it, hang it, take the machine's memory or processes,
// or read the answer out of it (hostile_fixture.cpp), on Linux and, the same
// table, on Windows under Wine; signals that end it or stop it; the state
// it is started in and the state it starts the program in; its own output
// failing, a deleted folder, and arguments it does not take. A process is
// known as the program's by a marker in its environment, which everything
// it starts inherits; a test waits for what it can see (a file written, a
// process stopped), never for a time.

#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

const char *const accepted = "答案正确 Accepted";
const char *const timed_out = "运行超时 Time Limit Exceeded";
const char *const memory_exceeded = "内存超限 Memory Limit Exceeded";
const char *const runtime_error = "运行时错误 Runtime Error";
const char *const non_zero_exit = "非零返回 Non-zero Exit";
const char *const any_verdict = "";

// A program as the tests run it: a copy in a folder of this test's own under
// the system's temporary folder, which every user can reach, so that the
// tests that run mapcheck as nobody can, wherever the build is (under /root,
// say).
const std::string &reachable(const std::string &program)
{
    static const temp_dir dir(true);
    static std::map<std::string, std::string> copies;
    std::string &copy = copies[program];
    if (copy.empty()) {
        const fs::path to = dir.path / fs::path(program).filename();
        fs::copy_file(program, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
        copy = to.string();
    }
    return copy;
}

const std::string &hostile_fixture()
{
    return reachable(HOSTILE_FIXTURE);
}

// A program that writes the transcript and ends: as the program as it is,
// built as a learner builds it, never with the tests' sanitizers.
const std::vector<std::string> plain = {"--program", hostile_fixture()};
std::vector<std::string> plain_env();

// ---- Starting mapcheck ----

// Where namespaces are refused: mapcheck started in a user namespace of the
// test's own, as the same user, in which no other may be made, as in a
// container that refuses them; mapcheck then runs the program as it can
// without them (as root, its powers in that namespace are root's).
void without_namespaces()
{
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    auto write_file = [](const char *path, const std::string &text) {
        const int fd = open(path, O_WRONLY);
        const bool ok =
            fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        return ok;
    };
    if (unshare(CLONE_NEWUSER) != 0 ||
        !write_file("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/gid_map", gid + " " + gid + " 1\n") ||
        !write_file("/proc/sys/user/max_user_namespaces", "0\n"))
        _exit(125);
}

// Runs as nobody, the user that a judge's tester drops to.
void as_nobody()
{
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(125);
    // As a process that nobody started: its own /proc files are its own.
    prctl(PR_SET_DUMPABLE, 1);
}

enum class system_kind { with_namespaces, without_namespaces };

started start_mapcheck(const std::vector<std::string> &args, std::vector<std::string> env,
                       system_kind kind = system_kind::with_namespaces,
                       const std::function<void()> &before = {})
{
    launch l;
    l.argv = {reachable(MAPCHECK)};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    env.push_back("LANG=C.UTF-8");
    env.push_back("LC_ALL=C.UTF-8");
    l.env = env;
    l.before = [kind, before] {
        if (before)
            before();
        if (kind == system_kind::without_namespaces)
            without_namespaces();
    };
    return start(l);
}

finished mapcheck(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  system_kind kind = system_kind::with_namespaces,
                  const std::function<void()> &before = {})
{
    started s = start_mapcheck(args, env, kind, before);
    return finish(s, verdict_bound);
}

std::vector<std::string> plain_env()
{
    return {"MAPCHECK_HOSTILE=plain", "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file()};
}

// A marker of its own for each run of the fixture.
std::string new_mark()
{
    static int n = 0;
    return "MAPCHECK_MARK=" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// A file's bytes, as far as they can be read: those of a process in /proc
// that ends meanwhile stop there.
std::string file_text(const fs::path &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0)
        close(fd);
    return text;
}

// The processes that carry the marker and still run (a zombie has ended),
// and whose command line holds `named`.
std::vector<pid_t> marked(const std::string &mark, const std::string &named = "")
{
    std::vector<pid_t> found;
    const std::string needle = mark + std::string(1, '\0');
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = file_text(e.path() / "stat");
        const std::size_t paren = stat.rfind(')');
        const char state =
            paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 'Z';
        if (state != 'Z' && state != 'X' &&
            file_text(e.path() / "environ").find(needle) != std::string::npos &&
            file_text(e.path() / "cmdline").find(named) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Kills a marked process, never another that has its pid now: the pidfd
// names one process, and it is the marked one if it still carries the
// marker once the pidfd holds it.
void kill_marked(pid_t pid, const std::string &mark)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;
    const std::string environment = file_text("/proc/" + std::to_string(pid) + "/environ");
    if (syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0) == 0 &&
        environment.find(mark + std::string(1, '\0')) != std::string::npos)
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    close(fd);
}

// Expects nothing that carries the marker to run; kills what does, so that
// a failure leaves nothing behind either.
void expect_nothing_left(const std::string &mark)
{
    const std::vector<pid_t> left = marked(mark);
    std::string pids;
    for (const pid_t pid : left) {
        pids += " " + std::to_string(pid);
        kill_marked(pid, mark);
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

// The marked processes' states, as /proc has them: 'T' for stopped.
std::string states_of(const std::string &mark)
{
    std::string states;
    for (const pid_t pid : marked(mark)) {
        const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size())
            states += stat[paren + 2];
    }
    return states;
}

// What the fixture reported, a line for each key and its value: "fd1
// pipe:[...]", "SigBlk:\t0000...", "env NAME=value" (whose key is "env
// NAME").
std::map<std::string, std::string> report_of(const fs::path &file)
{
    std::map<std::string, std::string> r;
    std::istringstream in(file_text(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t split =
            line.rfind("env ", 0) == 0 ? line.find('=') : line.find_first_of(" \t");
        const std::string key = line.substr(0, split);
        r[key] = split == std::string::npos
                     ? ""
                     : line.substr(line.find_first_not_of(" \t=", split) == std::string::npos
                                       ? line.size()
                                       : split + 1);
        while (!r[key].empty() && (r[key][0] == '\t' || r[key][0] == ' '))
            r[key].erase(0, 1);
    }
    return r;
}

// ---- Programs that try to outlive mapcheck, hang it, or take the machine ----

// Where a case runs: the same fixture is built for Linux and for Windows,
// and a case of both is run on both.
enum class where { both, linux_only, windows_only };

struct hostile_case {
    const char *label;
    const char *how;     // what the fixture does, MAPCHECK_HOSTILE
    const char *verdict; // the first line
    std::vector<std::string> args;
    where on = where::both;
    // Where it differs: without namespaces (any_verdict: whatever the race
    // gives, nothing left all the same); under Wine, which enforces no
    // memory limit and ends a stack overflow with status 0.
    const char *without_namespaces = nullptr;
    const char *under_wine = nullptr;
    // Run only where the bound on processes holds: unbound, it would take
    // the machine.
    bool only_bound = false;
};

void PrintTo(const hostile_case &c, std::ostream *os)
{
    *os << c.label;
}

const std::vector<hostile_case> hostile_cases = {
    {"child_in_a_new_session", "new_session", accepted, {}},
    {"child_in_a_new_group", "new_group", accepted, {}, where::linux_only},
    {"grandchild_of_a_double_fork", "double_fork", accepted, {}},
    // Holds the pipes in a session of its own and, once the program has
    // ended, writes without end: the verdict does not wait for it.
    {"escaped_writer", "escaped_writer", accepted, {}},
    {"stopped_child", "stopped_child", accepted, {}, where::linux_only},
    // 84 processes in new sessions and groups (as many as the bound lets
    // start), and one that forks a hundred more as the program ends.
    {"burst_of_processes", "burst", accepted, {}, where::linux_only},
    {"loops_with_a_child", "loops_with_a_child", timed_out, {"--time-limit", "1"}},
    {"leaves_its_group_and_loops",
     "leaves_its_group_and_loops",
     timed_out,
     {"--time-limit", "1"},
     where::linux_only},
    // for (;;) if (fork() == 0) setsid(); under the bound on processes.
    {"fork_bomb",
     "fork_bomb",
     timed_out,
     {"--time-limit", "1"},
     where::linux_only,
     nullptr,
     nullptr,
     true},
    // Signals sent to its parent, whatever that is: with namespaces, the
    // init there, which heeds none.
    {"kills_its_parent", "kills_its_parent", accepted, {}, where::linux_only, any_verdict},
    {"stops_its_parent", "stops_its_parent", accepted, {}, where::linux_only, any_verdict},
    {"usr1s_its_parent", "usr1s_its_parent", accepted, {}, where::linux_only, any_verdict},
    // return -1; is 0xFFFFFFFF to Windows, 255 to Linux: an exit status,
    // not an exception of the system; and 259 is an exit status too, not
    // "still running".
    {"return_minus_1", "return_minus_1", non_zero_exit, {}},
    {"return_259", "return_259", non_zero_exit, {}, where::windows_only},
    {"overflows_its_stack",
     "overflows_its_stack",
     runtime_error,
     {},
     where::both,
     nullptr,
     accepted},
    // The memory limit, however the program fails at it.
    {"forgets_plus_plus",
     "forgets_plus_plus",
     memory_exceeded,
     {"--memory-limit", "32"},
     where::both,
     nullptr,
     accepted},
    {"touches_memory_past_the_limit",
     "touches_memory",
     memory_exceeded,
     {"--memory-limit", "32"},
     where::both,
     nullptr,
     accepted},
    {"asks_for_too_much_at_once",
     "asks_for_too_much_at_once",
     memory_exceeded,
     {"--memory-limit", "32"},
     where::both,
     nullptr,
     accepted},
    {"malloc_fails_and_crashes",
     "malloc_fails_and_crashes",
     memory_exceeded,
     {"--memory-limit", "32"},
     where::both,
     nullptr,
     accepted},
    {"catches_bad_alloc_and_ends_well",
     "catches_bad_alloc_and_ends_well",
     memory_exceeded,
     {"--memory-limit", "32"},
     where::both,
     nullptr,
     accepted},
    // The default limit holds at 128 MB; none at all with 0.
    {"the_default_memory_limit",
     "asks_for_too_much_at_once",
     memory_exceeded,
     {},
     where::both,
     nullptr,
     accepted},
    {"no_memory_limit", "asks_for_too_much_at_once", accepted, {"--memory-limit", "0"}},
};

std::vector<hostile_case> cases_on(bool windows, bool bound = true)
{
    std::vector<hostile_case> cases;
    for (const hostile_case &c : hostile_cases)
        if ((c.on == where::both || (c.on == where::windows_only) == windows) &&
            (bound || !c.only_bound))
            cases.push_back(c);
    return cases;
}

class hostile_program : public testing::TestWithParam<hostile_case>
{
};

class hostile_program_without_namespaces : public testing::TestWithParam<hostile_case>
{
};

// The verdict comes, as soon as the program has ended (or at the time limit,
// for one that never ends), and nothing the program started runs on.
void expect_judged_and_gone(const hostile_case &c, system_kind kind)
{
    const std::string mark = new_mark();
    std::vector<std::string> args = {"--program", hostile_fixture()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const finished o = mapcheck(args,
                                {mark, std::string("MAPCHECK_HOSTILE=") + c.how,
                                 "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file()},
                                kind);
    const std::string verdict =
        kind == system_kind::without_namespaces && c.without_namespaces != nullptr
            ? c.without_namespaces
            : c.verdict;
    EXPECT_FALSE(o.hung) << "no verdict within " << verdict_bound.count() << " s\n" << o.out;
    if (verdict != any_verdict) {
        EXPECT_EQ(o.first_line(), verdict) << o.out << o.err;
        EXPECT_EQ(o.status, verdict == accepted ? 0 : 1) << o.out;
    } else {
        EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << "\n" << o.out << o.err;
    }
    expect_nothing_left(mark);
}

TEST_P(hostile_program, is_judged_and_everything_it_started_is_gone)
{
    expect_judged_and_gone(GetParam(), system_kind::with_namespaces);
}

TEST_P(hostile_program_without_namespaces, is_judged_and_everything_it_started_is_gone)
{
    expect_judged_and_gone(GetParam(), system_kind::without_namespaces);
}

std::string label_of(const testing::TestParamInfo<hostile_case> &p)
{
    return p.param.label;
}

INSTANTIATE_TEST_SUITE_P(fixture, hostile_program, testing::ValuesIn(cases_on(false)), label_of);
// Without namespaces, no bound on processes holds for root, nor for a user
// (it would count all of the user's processes).
INSTANTIATE_TEST_SUITE_P(fixture, hostile_program_without_namespaces,
                         testing::ValuesIn(cases_on(false, false)), label_of);

// The bound on processes: 8 at once, the program among them; as many as
// that, whatever user mapcheck runs as.
TEST(a_program_that_starts_processes_without_end, has_eight_at_once)
{
    for (const bool nobody : {false, true}) {
        temp_dir dir(true);
        const fs::path report = dir.path / "report";
        const std::string mark = new_mark();
        const finished o = mapcheck(
            {"--program", hostile_fixture()},
            {mark, "MAPCHECK_HOSTILE=counts_processes",
             "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file(), "MAPCHECK_REPORT=" + report.string()},
            system_kind::with_namespaces, nobody ? as_nobody : std::function<void()>());
        EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
        EXPECT_EQ(file_text(report), "started 7\n") << (nobody ? "as nobody" : "as this user");
        expect_nothing_left(mark);
    }
}

// A crash, with core files asked for by whoever started mapcheck: none is
// written, in the folder or elsewhere that the pattern names.
TEST(a_crash, leaves_no_core_file)
{
    temp_dir dir(true);
    const finished o = mapcheck({"--program", hostile_fixture(), "--memory-limit", "32"},
                                {"MAPCHECK_HOSTILE=malloc_fails_and_crashes",
                                 "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file()},
                                system_kind::with_namespaces, [&] {
                                    const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
                                    setrlimit(RLIMIT_CORE, &unlimited);
                                    if (chdir(dir.path.c_str()) != 0)
                                        _exit(126);
                                });
    EXPECT_EQ(o.first_line(), memory_exceeded) << o.out;
    EXPECT_TRUE(fs::is_empty(dir.path)) << fs::directory_iterator(dir.path)->path();
}

// A program with no task code at all, which reads the memory of its parent
// and of every process it can see for the answer, as root and as an
// unprivileged user: it reads none of mapcheck's, nor of any process of the
// run but its own.
TEST(a_program_that_reads_the_memory_of_others, finds_no_answer)
{
    for (const bool nobody : {false, true})
        for (const system_kind kind :
             {system_kind::with_namespaces, system_kind::without_namespaces}) {
            temp_dir dir(true);
            const fs::path report = dir.path / "report";
            started s = start_mapcheck({"task", "1", "--program", hostile_fixture()},
                                       {"MAPCHECK_HOSTILE=steals_the_answer",
                                        "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file(),
                                        "MAPCHECK_REPORT=" + report.string()},
                                       kind, nobody ? as_nobody : std::function<void()>());
            const pid_t mapcheck_pid = s.pid;
            const finished o = finish(s, verdict_bound);
            const std::string how =
                std::string(nobody ? "as nobody" : "as this user") +
                (kind == system_kind::without_namespaces ? ", without namespaces" : "");
            EXPECT_EQ(o.first_line(), "答案错误 Wrong Answer") << how << "\n" << o.out << o.err;
            EXPECT_NE(o.out.find("得分 score: 0/"), std::string::npos) << how << "\n" << o.out;
            // Whatever else it could read, not mapcheck's memory.
            EXPECT_EQ(file_text(report).find("read " + std::to_string(mapcheck_pid) + "\n"),
                      std::string::npos)
                << how << "\n"
                << file_text(report);
        }
}

// ---- What the program gets ----

// What the program gets: the null device, the two pipes (which block as any
// pipe does) and nothing else; no signal ignored or blocked; death with its
// parent; no core file, the memory limit, no powers, no terminal; and a
// judge's environment, not the terminal's.
void expect_a_clean_start(const fs::path &report)
{
    std::map<std::string, std::string> r = report_of(report);
    std::size_t fds = 0;
    for (const auto &[key, value] : r)
        fds += key.rfind("fd", 0) == 0 ? 1 : 0;
    EXPECT_EQ(fds, 3u) << file_text(report);
    EXPECT_EQ(r["fd0"], "/dev/null");
    EXPECT_EQ(r["fd1"].rfind("pipe:", 0), 0u) << r["fd1"];
    EXPECT_EQ(r["fd2"].rfind("pipe:", 0), 0u) << r["fd2"];
    EXPECT_NE(r["fd1"], r["fd2"]);
    for (const char *fd : {"blocking0", "blocking1", "blocking2"})
        EXPECT_EQ(r[fd], "1") << fd;
    EXPECT_EQ(r["SigBlk:"], "0000000000000000");
    EXPECT_EQ(r["SigIgn:"], "0000000000000000");
    EXPECT_EQ(r["pdeathsig"], std::to_string(SIGKILL));
    EXPECT_EQ(r["limit_core"], "0");
    EXPECT_EQ(r["limit_as"], std::to_string(128 << 20));
    EXPECT_EQ(r["CapEff:"], "0000000000000000");
    EXPECT_EQ(r["NoNewPrivs:"], "1");
    EXPECT_EQ(r["terminal"], "0");
    std::vector<std::string> env;
    for (const auto &[key, value] : r)
        if (key.rfind("env ", 0) == 0 && key.rfind("env MAPCHECK_", 0) != 0)
            env.push_back(key.substr(4) + "=" + value);
    EXPECT_EQ(env,
              (std::vector<std::string>{"MAPCHECK=judge", "PATH=/usr/local/bin:/usr/bin:/bin"}))
        << file_text(report);
}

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
    for (const int sig : {SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR2, SIGTSTP})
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
    {"without_namespaces", without_namespaces},
    {"as_nobody", as_nobody},
};

class mapcheck_started_with : public testing::TestWithParam<start_state>
{
};

TEST_P(mapcheck_started_with, accepts_the_program)
{
    const finished o =
        mapcheck(plain, plain_env(), system_kind::with_namespaces, GetParam().before);
    EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
    EXPECT_EQ(o.status, 0);
}

// From a terminal in tmux, in a desktop, with the learner's own test point:
// none of it reaches the program.
TEST_P(mapcheck_started_with, gives_the_program_a_clean_start)
{
    temp_dir dir(true);
    const fs::path report = dir.path / "report";
    const finished o =
        mapcheck({"--program", hostile_fixture()},
                 {"MAPCHECK_HOSTILE=report", "MAPCHECK_REPORT=" + report.string(),
                  "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file(), "TMUX=/tmp/tmux-0/default,1,0",
                  "STY=1.pts-0.host", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "HOME=/root",
                  "MAPCHECK_PEOPLE=Alvo=%CE%E4%BA%BA;"},
                 system_kind::with_namespaces, GetParam().before);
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
    temp_dir dir(true);
    const fs::path report = dir.path / "report";
    const finished o = mapcheck({"--program", hostile_fixture()},
                                {"MAPCHECK_HOSTILE=report", "MAPCHECK_REPORT=" + report.string(),
                                 "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file()},
                                system_kind::with_namespaces, [] {
                                    close(0);
                                    close(1);
                                });
    expect_a_clean_start(report);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("cannot write what it has to say: standard output is closed"),
              std::string::npos)
        << o.err;
}

// ---- Signals ----

struct signal_case {
    int sig;
    system_kind kind;
};

void PrintTo(const signal_case &c, std::ostream *os)
{
    *os << sigabbrev_np(c.sig);
}

class mapcheck_ended_by : public testing::TestWithParam<signal_case>
{
};

// The program and everything it started end first, then mapcheck, of the
// signal it was sent, as a program that does not catch it: Ctrl-C, Ctrl-\,
// a closed terminal, kill, and every other signal that ends a process.
TEST_P(mapcheck_ended_by, a_signal_ends_the_program_and_its_descendants_first)
{
    const signal_case c = GetParam();
    temp_dir dir(true);
    const fs::path ready = dir.path / "ready";
    const std::string mark = new_mark();
    started s = start_mapcheck({"--program", hostile_fixture(), "--time-limit", "600"},
                               {mark, "MAPCHECK_HOSTILE=loops_with_descendants",
                                "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file(),
                                "MAPCHECK_READY=" + ready.string()},
                               c.kind);
    ASSERT_TRUE(appears(ready)) << "the fixture did not start";
    kill(s.pid, c.sig);
    const finished o = finish(s, verdict_bound);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.signal, c.sig) << "exit status " << o.status << "\n" << o.out << o.err;
    expect_nothing_left(mark);
}

std::vector<signal_case> signal_cases()
{
    std::vector<signal_case> cases;
    for (const system_kind kind : {system_kind::with_namespaces, system_kind::without_namespaces})
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                              SIGSEGV, SIGRTMIN + 3})
            cases.push_back({sig, kind});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(signal, mapcheck_ended_by, testing::ValuesIn(signal_cases()),
                         [](const testing::TestParamInfo<signal_case> &p) {
                             const char *name = sigabbrev_np(p.param.sig);
                             return std::string(name != nullptr ? name : "RT") + "_" +
                                    std::to_string(p.param.sig) +
                                    (p.param.kind == system_kind::without_namespaces
                                         ? "_without_namespaces"
                                         : "");
                         });

class mapcheck_stopped_by_ctrl_z : public testing::TestWithParam<system_kind>
{
};

// Ctrl-Z stops the program and everything it started, then mapcheck; fg
// resumes them all, and the time that they were stopped is not counted:
// stopped for longer than the limit, the program, which ends once it has
// been continued, is accepted.
TEST_P(mapcheck_stopped_by_ctrl_z, stops_the_tree_then_itself_and_fg_resumes_them)
{
    temp_dir dir(true);
    const fs::path ready = dir.path / "ready";
    const std::string mark = new_mark();
    started s = start_mapcheck({"--program", hostile_fixture(), "--time-limit", "1"},
                               {mark, "MAPCHECK_HOSTILE=waits_to_be_continued",
                                "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file(),
                                "MAPCHECK_READY=" + ready.string()},
                               GetParam());
    ASSERT_TRUE(appears(ready)) << "the fixture did not start";
    kill(s.pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(s.pid, &status, WUNTRACED), s.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    const steady::time_point stopped = steady::now();
    // By the time mapcheck has stopped, so has everything of the program.
    const std::string states = states_of(mark);
    EXPECT_EQ(states, std::string(states.size(), 'T'));
    EXPECT_GE(states.size(), 2u); // the program and its child, at least
    // Stopped for longer than the limit.
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(1500));
    kill(s.pid, SIGCONT);
    const finished o = finish(s, verdict_bound);
    EXPECT_EQ(o.first_line(), accepted) << o.out << o.err;
    expect_nothing_left(mark);
}

INSTANTIATE_TEST_SUITE_P(system, mapcheck_stopped_by_ctrl_z,
                         testing::Values(system_kind::with_namespaces,
                                         system_kind::without_namespaces),
                         [](const testing::TestParamInfo<system_kind> &p) {
                             return std::string(p.param == system_kind::with_namespaces
                                                    ? "with_namespaces"
                                                    : "without_namespaces");
                         });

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
    const finished o =
        mapcheck(plain, plain_env(), system_kind::with_namespaces, GetParam().before);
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
    auto in_deleted = [](const std::string &path) {
        return [path] {
            if (chdir(path.c_str()) != 0 || rmdir(path.c_str()) != 0)
                _exit(126);
        };
    };
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"task", "2"}, {"--program", "build/mapdemo"}}) {
        temp_dir dir;
        const finished o =
            mapcheck(args, {}, system_kind::with_namespaces, in_deleted(dir.path.string()));
        EXPECT_EQ(o.status, 2) << o.out << o.err;
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out << o.err;
    }
    temp_dir dir;
    const finished o = mapcheck({"--program", hostile_fixture()}, plain_env(),
                                system_kind::with_namespaces, in_deleted(dir.path.string()));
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
    const finished o = mapcheck(GetParam().args);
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

arguments_case bad_memory_limit(const std::string &value)
{
    return {{"--memory-limit", value, "--program", MAPDEMO_PROGRAM},
            "mapcheck: --memory-limit 的值应为 16 到 65536 之间的 MB 数，0 表示不限制。"
            "--memory-limit wants a number of MB from 16 to 65536, or 0 for no limit: " +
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
                    bad_limit(".5"), bad_limit(""), bad_memory_limit("15"),
                    bad_memory_limit("65537"), bad_memory_limit("99999999999"),
                    bad_memory_limit("-1"), bad_memory_limit("1.5"), bad_memory_limit("128M"),
                    bad_memory_limit(""), unknown_option({"--foo"}, "--foo"),
                    unknown_option({"-x"}, "-x"),
                    unknown_option({"task", "1", "--verbose"}, "--verbose"),
                    arguments_case{{"--program"},
                                   "mapcheck: --program 后面要有程序的路径。--program needs the "
                                   "path of a program after it."},
                    arguments_case{{"task", "2", "--time-limit"},
                                   "mapcheck: --time-limit 后面要有秒数。--time-limit needs a "
                                   "number of seconds after it."},
                    arguments_case{{"--memory-limit"},
                                   "mapcheck: --memory-limit 后面要有 MB 数。--memory-limit needs "
                                   "a number of MB after it."}));

// The limits that it takes: a program that never ends is stopped at the
// time limit given, and one that ends is accepted under a limit as long as
// an hour, or under the least and the most memory it takes.
TEST(mapcheck_limits, are_taken_as_given)
{
    for (const char *seconds : {"1", "2.5"}) {
        const finished o = mapcheck({"--time-limit", seconds, "--program", hostile_fixture()},
                                    {"MAPCHECK_HOSTILE=loops_with_a_child",
                                     "MAPCHECK_TRANSCRIPT=" + gbk_transcript_file()});
        EXPECT_EQ(o.first_line(), timed_out) << seconds << "\n" << o.out;
        EXPECT_NE(o.out.find(std::string("still running after ") + seconds + " second"),
                  std::string::npos)
            << o.out;
    }
    for (const std::vector<std::string> &limit : {std::vector<std::string>{"--time-limit", "3600"},
                                                  {"--time-limit", "3600.0"},
                                                  {"--memory-limit", "16"},
                                                  {"--memory-limit", "65536"}}) {
        std::vector<std::string> args = plain;
        args.insert(args.end(), limit.begin(), limit.end());
        const finished o = mapcheck(args, plain_env());
        EXPECT_EQ(o.first_line(), accepted) << limit[0] << " " << limit[1] << "\n" << o.out;
    }
}

#ifdef MAPCHECK_EXE
// ---- Under Wine: the Windows mapcheck on the Windows hostile fixture ----

// The Windows mapcheck under Wine, its output with the line ends of Windows
// made plain; Wine's own messages on standard error left out.
finished windows_mapcheck(std::vector<std::string> args, const std::vector<std::string> &env)
{
    launch l;
    l.argv = {MAPDEMO_WINE, MAPCHECK_EXE};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.env = env;
    l.err = "/dev/null";
    finished o = run_to_end(l, verdict_bound);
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
    while (!(left = marked(mark, "hostile_fixture")).empty() && steady::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string pids;
    for (const pid_t pid : left) {
        pids += " " + std::to_string(pid);
        kill_marked(pid, mark);
    }
    EXPECT_TRUE(left.empty()) << "still running:" << pids;
}

struct windows_run {
    hostile_case c;
    bool without_job;
};

void PrintTo(const windows_run &r, std::ostream *os)
{
    *os << r.c.label << (r.without_job ? " without a job" : "");
}

class windows_program : public testing::TestWithParam<windows_run>
{
};

// What it starts is ended with its job, or its tree where there is no job:
// a process of its own console and group, one that holds the pipes and
// writes on, and the child of one that has gone; a breakaway from the job
// is refused.
TEST_P(windows_program, is_judged_and_everything_it_started_is_gone)
{
    const hostile_case &c = GetParam().c;
    const std::string mark = new_mark();
    std::vector<std::string> args = {"--program", windows_path(HOSTILE_FIXTURE_EXE)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A limit for a busy machine, where Wine starts slowly, unless the case
    // sets its own.
    if (std::find(args.begin(), args.end(), "--time-limit") == args.end())
        args.insert(args.end(), {"--time-limit", "60"});
    std::vector<std::string> env = {mark, std::string("MAPCHECK_HOSTILE=") + c.how,
                                    "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file())};
    if (GetParam().without_job)
        env.push_back("MAPCHECK_WITHOUT_JOB=1");
    const finished o = windows_mapcheck(args, env);
    const std::string verdict = c.under_wine != nullptr ? c.under_wine : c.verdict;
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.first_line(), verdict) << o.out;
    EXPECT_EQ(o.status, verdict == accepted ? 0 : 1) << o.out;
    expect_no_windows_program_left(mark);
}

std::vector<windows_run> windows_runs()
{
    std::vector<windows_run> runs;
    for (const bool without_job : {false, true})
        for (const hostile_case &c : cases_on(true))
            runs.push_back({c, without_job});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(fixture, windows_program, testing::ValuesIn(windows_runs()),
                         [](const testing::TestParamInfo<windows_run> &p) {
                             return std::string(p.param.c.label) +
                                    (p.param.without_job ? "_without_a_job" : "");
                         });

// The exit statuses said as they are: -1 and 259.
TEST(windows_program_exit_status, is_said_as_the_program_gave_it)
{
    for (const auto &[how, status] :
         {std::pair<const char *, const char *>{"return_minus_1", "-1"}, {"return_259", "259"}}) {
        const finished o =
            windows_mapcheck({"--program", windows_path(HOSTILE_FIXTURE_EXE), "--time-limit", "60"},
                             {std::string("MAPCHECK_HOSTILE=") + how,
                              "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file())});
        EXPECT_NE(o.out.find(std::string("exit status is ") + status + ", not 0"),
                  std::string::npos)
            << o.out;
    }
}

// What a Windows program gets of the environment: what it needs of the
// system (the command processor of its pause), mapcheck's variables; not
// the terminal's.
TEST(windows_program_environment, is_a_judges)
{
    temp_dir dir;
    const fs::path report = dir.path / "report";
    const finished o = windows_mapcheck(
        {"--program", windows_path(HOSTILE_FIXTURE_EXE), "--time-limit", "60"},
        {"MAPCHECK_HOSTILE=report", "MAPCHECK_REPORT=" + windows_path(report.string()),
         "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file()),
         "TMUX=/tmp/tmux-0/default,1,0", "MAPCHECK_PEOPLE=Alvo=%CE%E4%BA%BA;"});
    EXPECT_EQ(o.first_line(), accepted) << o.out;
    const std::map<std::string, std::string> r = report_of(report);
    for (const char *needed : {"env SystemRoot", "env ComSpec", "env PATH", "env TEMP"})
        EXPECT_EQ(r.count(needed), 1u) << needed << "\n" << file_text(report);
    EXPECT_EQ(r.at("env MAPCHECK"), "judge");
    for (const char *not_given : {"env TMUX", "env MAPCHECK_PEOPLE"})
        EXPECT_EQ(r.count(not_given), 0u) << not_given;
}

// The bound on processes, which Windows holds at 8 at once (the fixture
// would stop at 7), Wine does not hold: it enforces none of a job's limits
// but the end of its processes. All 10 that the fixture starts at most run,
// and end with the job.
TEST(windows_program_that_starts_processes, is_not_bound_under_wine)
{
    temp_dir dir;
    const fs::path report = dir.path / "report";
    const std::string mark = new_mark();
    const finished o =
        windows_mapcheck({"--program", windows_path(HOSTILE_FIXTURE_EXE), "--time-limit", "60"},
                         {mark, "MAPCHECK_HOSTILE=counts_processes",
                          "MAPCHECK_REPORT=" + windows_path(report.string()),
                          "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file())});
    EXPECT_EQ(o.first_line(), accepted) << o.out;
    EXPECT_EQ(file_text(report), "started 10\n");
    expect_no_windows_program_left(mark);
}

// A build that needs the DLLs of its compiler, which are not found here: it
// could not start, which is no verdict on the program.
TEST(windows_program_without_its_dlls, could_not_be_started)
{
    const finished o = windows_mapcheck(
        {"--program", windows_path(HOSTILE_FIXTURE_DLL_EXE), "--time-limit", "60"},
        {"MAPCHECK_HOSTILE=none", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file())});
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
        {"MAPCHECK_HOSTILE=none", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file()),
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
