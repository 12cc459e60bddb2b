// Runs the built program as a user would: through pipes, into /dev/full, with
// descriptors closed, and on a pseudo-terminal.

#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names each case of a table after its label.
template <class Case> std::string label_of(const testing::TestParamInfo<Case> &param_info)
{
    return param_info.param.label;
}

// The fixture is the readable UTF-8 transcript; the program writes its GBK form.
const std::string &transcript()
{
    static const std::string gbk = to_gbk(read_file(MAPDEMO_TRANSCRIPT));
    return gbk;
}

enum class input { dev_null, closed };
// file_with_room_for_lines_1_to_11: a file that may grow no further than the
// flushed lines 1 to 11 (231 bytes) and 9 bytes more, as under a size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored). Only the last flush, the one that
// writes lines 12 and 13, can fail there.
enum class output { pipe, dev_full, closed, file_with_room_for_lines_1_to_11 };
constexpr rlim_t room_in_file = 240;

struct launch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    input in = input::dev_null;
    output out = output::pipe;
};

struct outcome {
    std::string out;
    std::string err;
    int status = -1; // as from waitpid
};

void drain(int fd, std::string &into)
{
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<size_t>(n));
}

outcome run(const launch &l)
{
    std::vector<std::string> argv_s{MAPDEMO_PROGRAM};
    argv_s.insert(argv_s.end(), l.args.begin(), l.args.end());
    std::vector<std::string> env_s = environment_with(l.env);
    std::vector<char *> argv = pointers_to(argv_s);
    std::vector<char *> envp = pointers_to(env_s);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string out_file;
    if (l.out == output::file_with_room_for_lines_1_to_11) {
        out_file = (fs::temp_directory_path() / "mapdemo-out-XXXXXX").string();
        const int fd = mkstemp(out_file.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        close(fd);
    }

    const pid_t pid = fork();
    if (pid == 0) {
        if (l.in == input::dev_null)
            dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
        else
            close(STDIN_FILENO);
        if (l.out == output::pipe)
            dup2(out_pipe[1], STDOUT_FILENO);
        else if (l.out == output::dev_full)
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
        else if (l.out == output::closed)
            close(STDOUT_FILENO);
        else {
            const rlimit room{room_in_file, room_in_file};
            setrlimit(RLIMIT_FSIZE, &room);
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
            dup2(open(out_file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), STDOUT_FILENO);
        }
        dup2(err_pipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    outcome o;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, 10000) <= 0)
            break; // hung: fail below rather than hang the suite
        for (pollfd &f : fds) {
            if (f.fd >= 0 && f.revents != 0) {
                std::string &into = &f == &fds[0] ? o.out : o.err;
                const size_t before = into.size();
                drain(f.fd, into);
                if (into.size() == before) {
                    close(f.fd);
                    f.fd = -1;
                }
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    kill(pid, SIGKILL); // no-op unless it hung
    waitpid(pid, &o.status, 0);
    if (l.out == output::file_with_room_for_lines_1_to_11) {
        o.out = read_file(out_file);
        fs::remove(out_file);
    }
    return o;
}

bool exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(transcript, is_the_fixture_byte_for_byte_with_success_and_silence_on_stderr)
{
    const outcome o = run({});
    EXPECT_EQ(o.out, transcript());
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
}

// These hold without any converter: the GBK bytes as they must be written.
TEST(transcript, raw_bytes)
{
    const std::string out = run({}).out;
    EXPECT_EQ(out.size(), 277u);
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 13u);

    EXPECT_EQ(lines[0].size(), 26u);
    EXPECT_EQ(lines[0].substr(8, 4), "name");
    EXPECT_EQ(lines[0].substr(18), "3\xB8\xF6\xD4\xAA\xCB\xD8\n"); // 3个元素

    const std::string alvo = "Alvo\t\xCE\xE4\xBA\xBA\n";     // 武汉
    const std::string bemora = "Bemora\t\xC7\xE0\xB5\xBA\n"; // 青岛
    const std::string cisk = "Cisk\t\xB3\xA4\xB4\xBA\n";     // 长春
    const std::vector<std::pair<size_t, std::string>> entry_lines = {
        {2, alvo}, {3, bemora}, {4, cisk}, {6, cisk}, {10, bemora}, {11, cisk}};
    for (const auto &[number, bytes] : entry_lines)
        EXPECT_EQ(lines[number - 1], bytes) << "line " << number;

    EXPECT_EQ(lines[4].substr(12, 8), "\xA1\xB0"
                                      "Cisk\xA1\xB1"); // “Cisk”
    EXPECT_EQ(lines[6].substr(lines[6].size() - 4), "\xA3\xBA"
                                                    "1\n"); // ：1
    EXPECT_EQ(lines[12],
              "\xD3\xB3\xC9\xE4\xC8\xDD\xC6\xF7name\xCE\xAA\xBF\xD5\n"); // 映射容器name为空
}

struct variation {
    const char *label;
    launch how;
};

void PrintTo(const variation &v, std::ostream *os)
{
    *os << v.label;
}

class transcript_regardless_of : public testing::TestWithParam<variation>
{
};

TEST_P(transcript_regardless_of, how_it_is_started)
{
    const outcome o = run(GetParam().how);
    EXPECT_EQ(o.out, transcript());
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
}

INSTANTIATE_TEST_SUITE_P(
    startups, transcript_regardless_of,
    testing::Values(variation{"arguments", {{"--help", "Cisk", "", "\xCE\xE4 x"}, {}}},
                    variation{"stdin_closed", {{}, {}, input::closed}},
                    variation{"utf8_locale", {{}, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}}},
                    variation{"gbk_locale", {{}, {"LANG=zh_CN.GBK", "LC_ALL=zh_CN.GBK"}}},
                    variation{"posix_locale", {{}, {"LANG=C", "LC_ALL=POSIX"}}}),
    label_of<variation>);

struct failed_output {
    const char *label;
    output out;
    const char *diagnostic;
    size_t written; // how much of the transcript reached the output
};

void PrintTo(const failed_output &f, std::ostream *os)
{
    *os << f.label;
}

class write_failure : public testing::TestWithParam<failed_output>
{
};

TEST_P(write_failure, is_reported_on_stderr_with_status_1)
{
    const outcome o = run({{}, {}, input::dev_null, GetParam().out});
    EXPECT_EQ(o.err, GetParam().diagnostic);
    EXPECT_TRUE(exited_with(o.status, 1)) << o.status;
    // Cut short, and nothing after it: no prompt of the pause.
    EXPECT_EQ(o.out, transcript().substr(0, GetParam().written));
}

// Lines 1 to 11 end in std::endl and so are flushed as they are written; a
// failure there shows at once. Lines 12 and 13 wait in the buffer until the
// program's own last flush, the only write that fails in the third case.
INSTANTIATE_TEST_SUITE_P(
    outputs, write_failure,
    testing::Values(failed_output{"disk_full", output::dev_full,
                                  "mapdemo: write error: No space left on device\n", 0},
                    failed_output{"stdout_closed", output::closed,
                                  "mapdemo: write error: Bad file descriptor\n", 0},
                    failed_output{"file_full_at_the_last_flush",
                                  output::file_with_room_for_lines_1_to_11,
                                  "mapdemo: write error: File too large\n", room_in_file}),
    label_of<failed_output>);

// A directory with a "pause" program that leaves a mark if it is ever run.
struct decoy_pause {
    temp_dir dir;
    fs::path mark = dir.path / "pause-was-run";

    decoy_pause()
    {
        const fs::path script = dir.path / "pause";
        std::ofstream(script) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string path_variable() const
    {
        const char *path = std::getenv("PATH");
        return "PATH=" + dir.path.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
};

TEST(pause, never_runs_a_pause_program_found_on_path)
{
    const decoy_pause decoy;
    const outcome o = run({{}, {decoy.path_variable()}});
    EXPECT_EQ(o.out, transcript());
    EXPECT_TRUE(exited_with(o.status, 0)) << o.status;
    EXPECT_FALSE(fs::exists(decoy.mark));
}

// ---- On a terminal ----

std::string crlf(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

enum class stdout_to { terminal, pipe };

// Everything that can be read from fd now, or within a moment: only to show
// that nothing came, which no condition can tell sooner.
void drain_available(int fd, std::string &into)
{
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
        const size_t before_size = into.size();
        drain(fd, into);
        if (into.size() == before_size)
            break;
    }
}

// Everything written to a pipe whose writers have all gone.
void read_to_the_end(int fd, std::string &into)
{
    pollfd p{fd, POLLIN, 0};
    for (size_t before = std::string::npos; before != into.size() && poll(&p, 1, 10000) > 0;) {
        before = into.size();
        drain(fd, into);
    }
}

// The command's place among sessions and terminals.
enum class session {
    // It leads a new session whose controlling terminal is the pseudo-terminal,
    // as a shell under a terminal emulator, or the program under luit. The
    // kernel drops a stop by SIGTSTP there: no shell could continue it.
    leader,
    // It leads a new session with no controlling terminal (`setsid -w`, a
    // launcher): the pseudo-terminal is only its input and output, with no
    // foreground and no job control.
    leader_without_terminal,
    // A shell's foreground job: a process group of its own, under a session
    // leader that owns the terminal. Job control can only be tested so.
    job,
};

// How a command is started on a pseudo-terminal of its own.
struct terminal_launch {
    std::vector<std::string> env; // overrides of the parent's environment
    std::vector<std::string> argv{MAPDEMO_PROGRAM};
    stdout_to out = stdout_to::terminal;
    int ignored_signal = 0; // ignored from the start, as under nohup
    session place = session::leader;
};

// In a child: makes it the leader of a new session whose controlling terminal
// is `slave`, as a terminal emulator does for a shell.
void lead_new_session(int slave)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
}

// In a child: runs the command with the terminal on its standard input and
// error and `out` as its standard output.
[[noreturn]] void exec_command(int slave, int out, char *const argv[], char *const envp[],
                               int ignored_signal)
{
    if (ignored_signal != 0)
        signal(ignored_signal, SIG_IGN);
    // No core file from the SIGQUIT that a test sends.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(slave, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO)
        close(slave);
    execve(argv[0], argv, envp);
    _exit(127);
}

// The session leader of a job, standing in for a shell: it starts the job in
// the foreground, reports each change of its state (wait statuses, after the
// job's pid) and, on order, gives the terminal to the job ('f') or takes it
// back ('b'), as `fg` and a stopped job do.
[[noreturn]] void lead_session(int slave, int reports, int orders, char *const argv[],
                               char *const envp[], int ignored_signal)
{
    lead_new_session(slave);
    signal(SIGTTOU, SIG_IGN); // to take the terminal back from the background
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        exec_command(slave, slave, argv, envp, ignored_signal);
    }
    setpgid(job, job);
    write(reports, &job, sizeof job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED) == job) {
            write(reports, &status, sizeof status);
            if (WIFEXITED(status) || WIFSIGNALED(status))
                _exit(0);
        }
        pollfd p{orders, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char order = 0;
            if (read(orders, &order, 1) != 1)
                _exit(0); // the test is gone
            tcsetpgrp(slave, order == 'f' ? job : getpgrp());
        }
    }
}

// Waits until `done` holds or the time is up.
template <class Pred> bool eventually(Pred done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether `pid` has no signal left to handle and is blocked in the system
// call `number` (with `first_argument`, when one is given). Pending signals
// are looked at first: a signal sent before the call has then been taken, and
// a process seen blocked afterwards has come back from the handler.
bool blocked_in(pid_t pid, long number, const std::string &first_argument = "")
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    int pending_fields = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0)
            continue;
        if (std::stoull(line.substr(7), nullptr, 16) != 0)
            return false;
        ++pending_fields;
    }
    // "<number> <first argument> ...", or "running" when it is not blocked.
    std::ifstream syscall(proc + "/syscall");
    long blocked_number = -1;
    std::string argument;
    return pending_fields == 2 && syscall >> blocked_number >> argument &&
           blocked_number == number && (first_argument.empty() || argument == first_argument);
}

// A key pressed now is what `pid` reads next.
bool waiting_for_a_key(pid_t pid)
{
    return blocked_in(pid, SYS_read, "0x0");
}

// Blocked until one of several descriptors has input, as a relay between two
// terminals such as luit is when it has nothing to pass on.
bool waiting_for_input(pid_t pid)
{
    std::vector<long> waits{SYS_pselect6, SYS_ppoll};
#ifdef SYS_select
    waits.push_back(SYS_select);
#endif
#ifdef SYS_poll
    waits.push_back(SYS_poll);
#endif
    return std::any_of(waits.begin(), waits.end(),
                       [&](long number) { return blocked_in(pid, number); });
}

// The processes that `pid` started.
std::vector<pid_t> children_of(pid_t pid)
{
    const std::string id = std::to_string(pid);
    std::ifstream list("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;)
        children.push_back(child);
    return children;
}

// A command started on a pseudo-terminal of its own, as from a shell prompt.
struct terminal_run {
    int master = -1;
    int slave = -1;
    int piped_out = -1; // read end of standard output, when it is a pipe
    pid_t pid = -1;     // the command
    pid_t leader = -1;  // its session leader, when it runs as a job
    int reports = -1;   // from the leader: the job's wait statuses
    int orders = -1;    // to the leader
    termios before{};
    std::string seen;  // what the terminal showed
    std::string piped; // what went into the pipe

    explicit terminal_run(const terminal_launch &l)
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        tcgetattr(slave, &before);
        int out_pipe[2] = {-1, -1};
        if (l.out == stdout_to::pipe && pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_s = l.argv;
        std::vector<std::string> env_s = environment_with(l.env);
        std::vector<char *> argv = pointers_to(argv_s);
        std::vector<char *> envp = pointers_to(env_s);
        if (l.place == session::job) {
            start_job(argv.data(), envp.data(), l.ignored_signal);
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(master);
            if (l.place == session::leader)
                lead_new_session(slave);
            else
                setsid();
            exec_command(slave, l.out == stdout_to::pipe ? out_pipe[1] : slave, argv.data(),
                         envp.data(), l.ignored_signal);
        }
        if (l.out == stdout_to::pipe) {
            close(out_pipe[1]);
            piped_out = out_pipe[0];
        }
    }
    ~terminal_run()
    {
        if (pid > 0)
            kill(pid, SIGKILL);
        if (leader > 0) {
            close(orders);
            waitpid(leader, nullptr, 0);
            close(reports);
        } else if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
        close(master);
        close(slave);
        if (piped_out >= 0)
            close(piped_out);
    }

    void start_job(char *const argv[], char *const envp[], int ignored_signal)
    {
        int report_pipe[2];
        int order_pipe[2];
        if (pipe2(report_pipe, O_CLOEXEC) != 0 || pipe2(order_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        leader = fork();
        if (leader == 0) {
            close(master);
            close(report_pipe[0]);
            close(order_pipe[1]);
            lead_session(slave, report_pipe[1], order_pipe[0], argv, envp, ignored_signal);
        }
        close(report_pipe[1]);
        close(order_pipe[0]);
        reports = report_pipe[0];
        orders = order_pipe[1];
        if (!next_report(pid))
            throw std::runtime_error("the session leader did not start the job");
    }

    // The next thing the session leader reports, if it comes in time.
    template <class T> bool next_report(T &value, std::chrono::milliseconds limit = 10s)
    {
        pollfd p{reports, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(limit.count())) > 0 &&
               read(reports, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }

    // The job's next change of state: its wait status, or -1 if none came in time.
    int next_state(std::chrono::milliseconds limit = 10s)
    {
        int status = -1;
        return next_report(status, limit) ? status : -1;
    }

    // Gives the terminal to the job ('f', as `fg` does) or back to the leader
    // ('b'), and waits until it has changed hands.
    bool give_terminal(char order)
    {
        const pid_t owner = order == 'f' ? pid : leader;
        pid_t now = -1;
        return write(orders, &order, 1) == 1 &&
               eventually([&] { return ioctl(master, TIOCGPGRP, &now) == 0 && now == owner; });
    }

    // Reads the terminal until `text` has been shown or the time is up.
    bool shows(const std::string &text, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{master, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            drain(master, seen);
        }
        return true;
    }

    // Waits until the command is blocked reading the terminal for its key.
    bool waits_for_a_key()
    {
        return eventually([&] { return waiting_for_a_key(pid); });
    }

    // The wait status, or -1 if it is still running after `limit`.
    int finish(std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        if (leader > 0) {
            do {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                status = next_state(std::max(left, 0ms));
                if (status == -1)
                    return -1;
            } while (!WIFEXITED(status) && !WIFSIGNALED(status));
        } else {
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline)
                    return -1;
                std::this_thread::sleep_for(10ms);
            }
        }
        pid = -1;
        if (piped_out >= 0)
            read_to_the_end(piped_out, piped);
        return status;
    }

    termios settings() const
    {
        termios now{};
        tcgetattr(slave, &now);
        return now;
    }

    bool settings_unchanged() const
    {
        return same_settings(settings(), before);
    }

    // The pause's mode: no line editing, no echo.
    bool in_wait_mode() const
    {
        return (settings().c_lflag & (ICANON | ECHO)) == 0;
    }

    // Bytes typed but not read: keys left over for whoever reads next.
    int input_queued() const
    {
        int n = -1;
        ioctl(slave, FIONREAD, &n);
        return n;
    }

    static bool same_settings(const termios &a, const termios &b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
               cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
    }
};

const std::string &prompt()
{
    static const std::string gbk = to_gbk("请按任意键继续. . .");
    return gbk;
}

// Presses `key` at the prompt, after the terminal has shown `shown`: the wait
// must end with status 0, the key unechoed and the terminal as it was.
void press_and_expect_a_clean_end(terminal_run &t, const std::string &key, const std::string &shown)
{
    ASSERT_EQ(write(t.master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
    const int status = t.finish();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    t.shows(shown + "\r\n");
    EXPECT_EQ(t.seen, shown + "\r\n") << "the key must not be echoed";
    EXPECT_TRUE(t.settings_unchanged());
}

struct key_press {
    const char *label;
    std::string bytes;
};

void PrintTo(const key_press &k, std::ostream *os)
{
    *os << k.label;
}

class pause_on_a_terminal : public testing::TestWithParam<key_press>
{
};

TEST_P(pause_on_a_terminal, one_key_ends_it_and_restores_the_terminal)
{
    const decoy_pause decoy;
    terminal_run t({{decoy.path_variable()}});
    // The terminal turns each line feed into CR LF on the way out.
    const std::string before_key = crlf(transcript()) + prompt();
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    EXPECT_EQ(t.seen, before_key);

    ASSERT_TRUE(t.waits_for_a_key()) << "it does not wait for a key";

    press_and_expect_a_clean_end(t, GetParam().bytes, before_key);
    EXPECT_EQ(t.input_queued(), 0) << "the rest of the key is left for the shell";
    EXPECT_FALSE(fs::exists(decoy.mark));
}

INSTANTIATE_TEST_SUITE_P(keys, pause_on_a_terminal,
                         testing::Values(key_press{"letter", "x"}, key_press{"enter", "\r"},
                                         key_press{"space", " "}, key_press{"ctrl_c", "\x03"},
                                         key_press{"ctrl_d", "\x04"}, key_press{"ctrl_z", "\x1a"},
                                         key_press{"ctrl_s", "\x13"}, key_press{"ctrl_v", "\x16"},
                                         key_press{"ctrl_o", "\x0f"},
                                         key_press{"arrow_up", "\x1b[A"}),
                         label_of<key_press>);

// Every key is a plain byte to the wait. Linux acts on keys such as Ctrl-V
// (LNEXT) only in canonical mode, so the table above cannot tell whether the
// extended processing is off; other systems act on them without it.
TEST(pause_on_a_terminal_waiting, leaves_no_key_to_the_terminal_itself)
{
    terminal_run t({});
    const std::string before_key = crlf(transcript()) + prompt();
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    const termios waiting = t.settings();
    EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(waiting.c_iflag & IXON, 0u);
    EXPECT_EQ(waiting.c_cc[VMIN], 1);
    EXPECT_EQ(waiting.c_cc[VTIME], 0);
    press_and_expect_a_clean_end(t, "x", before_key);
}

// `setsid -w mapdemo` at a shell prompt, or a launcher that hands the program
// a terminal without making it the controlling one: nothing else will set the
// terminal back, so the program must, though it has no foreground to be in.
TEST(pause_on_a_terminal_it_does_not_control, takes_one_key_and_restores_the_terminal)
{
    terminal_launch l;
    l.place = session::leader_without_terminal;
    terminal_run t(l);
    const std::string before_key = crlf(transcript()) + prompt();
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    press_and_expect_a_clean_end(t, "x", before_key);
}

// As under luit: a SIGTSTP from elsewhere cannot stop a session leader, and
// the wait goes on as it was, one key with no echo and no Enter.
TEST(pause_of_a_session_leader, goes_on_in_its_mode_after_a_stop_that_is_dropped)
{
    terminal_run t({});
    const std::string before_key = crlf(transcript()) + prompt();
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    kill(t.pid, SIGTSTP);
    ASSERT_TRUE(t.waits_for_a_key()) << "it does not wait for a key after the SIGTSTP";
    EXPECT_TRUE(t.in_wait_mode()) << "the wait needs Enter and echoes the key";
    press_and_expect_a_clean_end(t, "x", before_key);
}

struct fatal_signal {
    const char *label;
    int sig;
};

void PrintTo(const fatal_signal &f, std::ostream *os)
{
    *os << f.label;
}

class pause_ended_by_a_signal : public testing::TestWithParam<fatal_signal>
{
};

TEST_P(pause_ended_by_a_signal, dies_of_it_with_the_terminal_restored)
{
    terminal_run t({});
    ASSERT_TRUE(t.shows(prompt())) << t.seen;
    kill(t.pid, GetParam().sig);
    const int status = t.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().sig) << status;
    EXPECT_TRUE(t.settings_unchanged());
}

INSTANTIATE_TEST_SUITE_P(signals, pause_ended_by_a_signal,
                         testing::Values(fatal_signal{"sighup", SIGHUP},
                                         fatal_signal{"sigint", SIGINT},
                                         fatal_signal{"sigquit", SIGQUIT},
                                         fatal_signal{"sigterm", SIGTERM}),
                         label_of<fatal_signal>);

// Started under nohup, the program keeps SIGHUP ignored during the wait.
TEST(pause_with_sighup_ignored, a_hangup_neither_ends_the_wait_nor_changes_the_terminal)
{
    terminal_launch l;
    l.ignored_signal = SIGHUP;
    terminal_run t(l);
    const std::string before_key = crlf(transcript()) + prompt();
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    const termios waiting = t.settings();
    kill(t.pid, SIGHUP);
    ASSERT_TRUE(t.waits_for_a_key()) << "it does not wait for a key after the hangup";
    EXPECT_TRUE(terminal_run::same_settings(t.settings(), waiting));
    press_and_expect_a_clean_end(t, "x", before_key);
}

// ---- Job control: the pause of a foreground job, stopped and continued ----

struct stop_case {
    const char *label;
    int sig;
    // SIGTSTP can be caught: the program gives the terminal back as it found
    // it before it stops. SIGSTOP cannot; the shell resets the terminal for
    // its own prompt, and the test does the same.
    bool program_restores_terminal;
};

void PrintTo(const stop_case &c, std::ostream *os)
{
    *os << c.label;
}

// A foreground job of a shell-like session, waiting at the pause's prompt.
class job_at_the_prompt : public testing::Test
{
  protected:
    static terminal_launch as_job()
    {
        terminal_launch l;
        l.place = session::job;
        return l;
    }

    terminal_run t{as_job()};
    const std::string before_key = crlf(transcript()) + prompt();

    void SetUp() override
    {
        ASSERT_TRUE(t.shows(before_key)) << t.seen;
    }

    // Sends SIGCONT to a job that has the terminal, and waits until it has set
    // the wait's mode again.
    void continue_in_the_foreground()
    {
        kill(t.pid, SIGCONT);
        ASSERT_TRUE(eventually([&] { return t.in_wait_mode(); })) << "the wait's mode is not back";
    }
};

class pause_of_a_stopped_job : public job_at_the_prompt,
                               public testing::WithParamInterface<stop_case>
{
};

// Every stop is handled as the first: twice stopped and continued, then a key.
TEST_P(pause_of_a_stopped_job, still_takes_one_unechoed_key_once_continued)
{
    const stop_case &c = GetParam();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("stop " + std::to_string(round));
        kill(t.pid, c.sig);
        const int stopped = t.next_state();
        ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == c.sig) << stopped;
        if (c.program_restores_terminal)
            EXPECT_TRUE(t.settings_unchanged())
                << "a stopped job must leave the terminal as it was";
        else
            tcsetattr(t.slave, TCSANOW, &t.before);

        continue_in_the_foreground();
        const int continued = t.next_state();
        ASSERT_TRUE(WIFCONTINUED(continued)) << continued;
    }
    press_and_expect_a_clean_end(t, "x", before_key);
}

INSTANTIATE_TEST_SUITE_P(signals, pause_of_a_stopped_job,
                         testing::Values(stop_case{"sigtstp", SIGTSTP, true},
                                         stop_case{"sigstop", SIGSTOP, false}),
                         label_of<stop_case>);

// `bg` after a stop: the terminal belongs to the shell, so the program leaves
// it alone and waits to be brought back (`fg`) before it reads its key.
class pause_of_a_job_continued_in_the_background : public job_at_the_prompt
{
};

TEST_F(pause_of_a_job_continued_in_the_background,
       waits_for_the_foreground_without_touching_the_terminal)
{
    kill(t.pid, SIGTSTP);
    ASSERT_TRUE(WIFSTOPPED(t.next_state()));

    ASSERT_TRUE(t.give_terminal('b'));
    kill(t.pid, SIGCONT);
    // It may stop again before its leader has seen it run: then only the stop
    // is reported.
    int stopped = t.next_state();
    if (stopped != -1 && WIFCONTINUED(stopped))
        stopped = t.next_state();
    EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTTIN) << stopped;
    EXPECT_TRUE(t.settings_unchanged()) << "the background job changed the shell's terminal";

    ASSERT_TRUE(t.give_terminal('f'));
    continue_in_the_foreground();
    press_and_expect_a_clean_end(t, "x", before_key);
}

// `mapdemo > out.txt` typed at a shell prompt: no one could see a prompt in
// the file, so there is none and no wait, though a key could be pressed.
TEST(output_redirected_at_a_terminal, ends_by_itself_with_the_transcript_alone)
{
    terminal_run t({{}, {MAPDEMO_PROGRAM}, stdout_to::pipe});
    const int status = t.finish();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(t.piped, transcript());
    drain_available(t.master, t.seen);
    EXPECT_EQ(t.seen, "") << "nothing belongs on the terminal";
    EXPECT_TRUE(t.settings_unchanged());
}

// How `./dev run` shows the program on a UTF-8 terminal: luit turns its GBK
// output into UTF-8, as a code page 936 console would show it, and the pause
// still takes one key.
//
// luit 1.x sets the terminal of the command it runs after starting it: on a
// busy machine the program can set its wait's mode first and find it undone,
// and then its key echoes and waits for Enter. So the program is let go only
// when luit waits for input, by a shell that waits on a FIFO until then.
TEST(under_luit_on_a_utf8_terminal, reads_as_chinese_and_waits_for_a_key)
{
    ASSERT_EQ(access(MAPDEMO_LUIT, X_OK), 0) << "luit is needed (Debian package luit)";
    const temp_dir dir;
    const fs::path go = dir.path / "go";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    terminal_run t({{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"},
                    {MAPDEMO_LUIT, "-encoding", "GBK", "--", "/bin/sh", "-c",
                     "read go <\"$1\" && exec \"$0\"", MAPDEMO_PROGRAM, go.string()}});
    ASSERT_TRUE(eventually([&] { return waiting_for_input(t.pid); }))
        << "luit does not wait for input";
    std::ofstream(go) << "go\n";

    const std::string before_key = crlf(read_file(MAPDEMO_TRANSCRIPT)) + "请按任意键继续. . .";
    ASSERT_TRUE(t.shows(before_key)) << t.seen;
    EXPECT_EQ(t.seen, before_key);
    ASSERT_TRUE(eventually([&] {
        const std::vector<pid_t> program = children_of(t.pid);
        return program.size() == 1 && waiting_for_a_key(program[0]);
    })) << "the program under luit does not wait for a key";

    press_and_expect_a_clean_end(t, "x", before_key);
}

} // namespace
