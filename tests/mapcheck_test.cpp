// Runs mapcheck as a learner does, on a stand-in for their build of mapdemo
// (mapcheck_fixture.cpp) that writes the transcript spoiled in one way or
// ends in one way: each gives its verdict, first, and its exit status.

#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct outcome {
    std::string out; // standard output and error, as the learner sees them
    int status = -1;
    std::string first_line() const
    {
        return out.substr(0, out.find('\n'));
    }
};

// Runs mapcheck with `args`, in `dir`, with `env` added to the environment;
// its output into a pipe, or onto a pseudo-terminal.
outcome mapcheck(std::vector<std::string> args, const std::vector<std::string> &env = {},
                 const fs::path &dir = fs::current_path(), bool terminal = false)
{
    args.insert(args.begin(), MAPCHECK);
    std::vector<std::string> environment = environment_with(env);
    int reader = -1;
    int writer = -1;
    if (terminal) {
        if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("no pseudo-terminal");
    } else {
        int p[2];
        if (pipe(p) != 0)
            throw std::runtime_error("no pipe");
        reader = p[0];
        writer = p[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writer, 1);
    posix_spawn_file_actions_adddup2(&actions, writer, 2);
    posix_spawn_file_actions_addclose(&actions, reader);
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, MAPCHECK, &actions, nullptr, pointers_to(args).data(),
                               pointers_to(environment).data());
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    // A pipe ends when mapcheck closes it. A terminal's end stays open here
    // until mapcheck has ended and all it wrote has been read: its last
    // output is not lost with its side of the terminal.
    if (!terminal)
        close(writer);
    outcome o;
    if (rc != 0) {
        close(reader);
        if (terminal)
            close(writer);
        return o;
    }
    char buffer[4096];
    bool ended = false;
    for (;;) {
        pollfd p{reader, POLLIN, 0};
        const int ready = poll(&p, 1, ended ? 0 : 20);
        if (ready > 0) {
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n <= 0)
                break;
            o.out.append(buffer, static_cast<size_t>(n));
        } else if (ended) {
            break;
        } else if (waitpid(pid, &o.status, WNOHANG) == pid) {
            ended = true;
        }
    }
    close(reader);
    if (terminal)
        close(writer);
    if (!ended)
        waitpid(pid, &o.status, 0);
    o.status = WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1;
    return o;
}

// The fixture's GBK transcript, in a file for it to read.
const std::string &gbk_transcript()
{
    static const std::string file = [] {
        const fs::path path = fs::path(MAPCHECK_BINARY_DIR) / "transcript.gbk";
        std::ofstream(path, std::ios::binary) << to_gbk(read_file(MAPDEMO_TRANSCRIPT));
        return path.string();
    }();
    return file;
}

// mapcheck on the fixture, spoiled as `how`.
outcome check_fixture(const std::string &how, std::vector<std::string> args = {},
                      std::vector<std::string> env = {}, bool terminal = false)
{
    args.insert(args.begin(), {"--program", MAPCHECK_FIXTURE});
    env.push_back("MAPCHECK_FIXTURE=" + how);
    env.push_back("MAPCHECK_TRANSCRIPT=" + gbk_transcript());
    return mapcheck(args, env, fs::current_path(), terminal);
}

struct verdict_case {
    const char *label;
    const char *how;     // what the fixture does
    const char *verdict; // the first line
    const char *says;    // among the lines after it
    int status;
    std::vector<std::string> args;
};

void PrintTo(const verdict_case &c, std::ostream *os)
{
    *os << c.label;
}

// The verdict first, one thing it says after it, and the exit status.
void expect_verdict(const outcome &o, const verdict_case &c)
{
    EXPECT_EQ(o.first_line(), c.verdict) << o.out;
    EXPECT_NE(o.out.find(c.says), std::string::npos) << "expected to say: " << c.says << "\n"
                                                     << o.out;
    EXPECT_EQ(o.status, c.status) << o.out;
}

class verdict_of : public testing::TestWithParam<verdict_case>
{
};

TEST_P(verdict_of, a_program_is_its_first_line_and_its_exit_status)
{
    const verdict_case &c = GetParam();
    std::vector<std::string> args = c.args;
    expect_verdict(check_fixture(c.how, args), c);
}

// The fixture's cases are named after what it does.
INSTANTIATE_TEST_SUITE_P(
    fixture, verdict_of,
    testing::Values(
        verdict_case{"accepted", "accepted", "答案正确 Accepted", "13 lines", 0, {}},
        verdict_case{"space_for_tab",
                     "space_for_tab",
                     "格式错误 Presentation Error",
                     "Line 2: a space or spaces where a tab should be.",
                     1,
                     {}},
        verdict_case{"trailing_space",
                     "trailing_space",
                     "格式错误 Presentation Error",
                     "Line 13: white space at the end of the line.",
                     1,
                     {}},
        verdict_case{"blank_line",
                     "blank_line",
                     "格式错误 Presentation Error",
                     "Line 5 is a blank line too many.",
                     1,
                     {}},
        verdict_case{"no_final_newline",
                     "no_final_newline",
                     "格式错误 Presentation Error",
                     "No newline after the last line (line 13).",
                     1,
                     {}},
        verdict_case{"wrong_line",
                     "wrong_line",
                     "答案错误 Wrong Answer",
                     "Line 6 differs from the answer.",
                     1,
                     {}},
        verdict_case{"missing_line",
                     "missing_line",
                     "答案错误 Wrong Answer",
                     "Line 13 is missing: the program wrote 12 lines, the answer has 13.",
                     1,
                     {}},
        verdict_case{
            "extra_line", "extra_line", "答案错误 Wrong Answer", "Line 14 is one too many", 1, {}},
        verdict_case{"endless_loop",
                     "endless_loop",
                     "运行超时 Time Limit Exceeded",
                     "did not end within 1 seconds",
                     1,
                     {"--time-limit", "1"}},
        verdict_case{"flood", "flood", "输出超限 Output Limit Exceeded", "more than 1 MiB", 1, {}},
        verdict_case{
            "exit_3", "exit_3", "非零返回 Non-zero Exit", "exit status is 3, not 0", 1, {}},
        verdict_case{"abort", "abort", "运行错误 Runtime Error", "abort() (signal SIGABRT)", 1, {}},
        verdict_case{"out_of_range",
                     "out_of_range",
                     "运行错误 Runtime Error",
                     "terminate called after throwing an instance of 'std::out_of_range'",
                     1,
                     {}},
        verdict_case{
            "segfault", "segfault", "运行错误 Runtime Error", "a segmentation fault", 1, {}},
        // A task's answer is the transcript and then its lines: where one of
        // lines 1 to 13 differs, they are said to be the usual ones.
        verdict_case{"usual_line_wrong_in_a_task",
                     "wrong_line",
                     "答案错误 Wrong Answer",
                     "Lines 1-13 are the program's usual",
                     1,
                     {"task", "1"}}),
    [](const testing::TestParamInfo<verdict_case> &p) { return std::string(p.param.label); });

TEST(mapcheck_of_the_program_as_it_is, accepts_it)
{
    const outcome o = mapcheck({"--program", MAPDEMO_PROGRAM});
    EXPECT_EQ(o.first_line(), "答案正确 Accepted") << o.out;
    EXPECT_EQ(o.status, 0);
}

TEST(verdict_of_a_program_that_starts_another, leaves_nothing_running)
{
    temp_dir dir;
    const fs::path pidfile = dir.path / "pid";
    const outcome o = check_fixture("leaves_a_child", {}, {"MAPCHECK_PIDFILE=" + pidfile.string()});
    EXPECT_EQ(o.first_line(), "答案正确 Accepted") << o.out;
    pid_t child = 0;
    std::ifstream(pidfile) >> child;
    ASSERT_GT(child, 0);
    // Ended at once; gone when its new parent has reaped it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto running = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
    };
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running()) << "the program's child " << child << " still runs";
    kill(child, SIGKILL);
}

TEST(mapcheck_without_a_program, says_where_it_looked_and_how_to_build_one)
{
    temp_dir dir;
    const outcome o = mapcheck({}, {}, dir.path);
    EXPECT_EQ(o.first_line(), "mapcheck: 还没有编出程序。No program has been built yet.") << o.out;
    EXPECT_NE(o.out.find("  build/mapdemo\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("g++ -std=c++11"), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 2);
}

TEST(mapcheck_with_wrong_arguments, lists_what_can_be_checked)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"task", "9"}, {"task", "x"}, {"exam", "1"}}) {
        const outcome o = mapcheck(args);
        EXPECT_EQ(o.first_line(), "mapcheck: 没有“" + args[0] + " " + args[1] +
                                      "”这个可以检查的练习。There is no exercise \"" + args[0] +
                                      " " + args[1] + "\" to check.")
            << o.out;
        EXPECT_NE(o.out.find("mapcheck experiment 10"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("mapcheck task 5"), std::string::npos) << o.out;
        EXPECT_EQ(o.status, 2);
    }
}

TEST(mapcheck_of_an_exercise_with_nothing_to_run, says_so)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"experiment", "9"}, {"task", "5"}}) {
        const outcome o = check_fixture("accepted", args);
        EXPECT_NE(o.out.find("no output to check"), std::string::npos) << o.out;
        EXPECT_EQ(o.status, 2) << o.out;
    }
}

// The learner reads the Chinese of a line that differs: in UTF-8 on a UTF-8
// terminal, in GBK where the locale says GBK.
TEST(mapcheck_shows_a_chinese_line, in_the_encoding_of_the_learners_terminal)
{
    const std::string line = "  实际 written:  Cisk→上海\n";
    const outcome on_terminal =
        check_fixture("wrong_line", {}, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, true);
    // A terminal ends its lines with CR LF.
    std::string utf8 = on_terminal.out;
    for (size_t at; (at = utf8.find("\r\n")) != std::string::npos;)
        utf8.erase(at, 1);
    EXPECT_NE(utf8.find(line), std::string::npos) << utf8;

    const outcome in_gbk = check_fixture("wrong_line", {}, {"LANG=zh_CN.GBK", "LC_ALL=zh_CN.GBK"});
    EXPECT_NE(in_gbk.out.find(to_gbk(line)), std::string::npos)
        << convert(in_gbk.out, "GBK", "UTF-8");
    EXPECT_EQ(in_gbk.first_line(), to_gbk("答案错误 Wrong Answer"));
}

#ifdef MAPCHECK_EXE
// ---- Under Wine: the Windows mapcheck on the Windows stand-in ----

// A path of this machine as a Windows program under Wine reaches it.
std::string windows_path(const std::string &path)
{
    std::string p = "Z:" + path;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// The Windows fixture spoiled as `how`, checked by the Windows mapcheck; its
// output with the line ends of Windows made plain, and wine's own messages
// on standard error left out.
outcome check_windows_fixture(const std::string &how, std::vector<std::string> args = {})
{
    // The loop's case sets a short limit of its own; the others get one for a
    // busy machine, where Wine starts slowly.
    if (std::find(args.begin(), args.end(), "--time-limit") == args.end())
        args.insert(args.begin(), {"--time-limit", "60"});
    args.insert(args.begin(),
                {MAPDEMO_WINE, MAPCHECK_EXE, "--program", windows_path(MAPCHECK_FIXTURE_EXE)});
    std::vector<std::string> environment = environment_with(
        {"MAPCHECK_FIXTURE=" + how, "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript())});
    int p[2];
    if (pipe(p) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, p[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, MAPDEMO_WINE, &actions, nullptr, pointers_to(args).data(),
                               pointers_to(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    outcome o;
    char buffer[4096];
    for (ssize_t n; rc == 0 && (n = read(p[0], buffer, sizeof buffer)) > 0;)
        o.out.append(buffer, static_cast<size_t>(n));
    close(p[0]);
    if (rc == 0)
        waitpid(pid, &o.status, 0);
    o.status = WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1;
    for (size_t at; (at = o.out.find("\r\n")) != std::string::npos;)
        o.out.erase(at, 1);
    return o;
}

// Whether a Windows program of that name still runs under Wine, where each
// is a process of this machine.
bool windows_program_runs(const std::string &name)
{
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(e.path() / "cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(cmdline)),
                         std::istreambuf_iterator<char>());
        if (text.find(name) != std::string::npos)
            return true;
    }
    return false;
}

class verdict_under_wine : public testing::TestWithParam<verdict_case>
{
};

// The same verdicts from a Windows program, whose line ends are CR LF, whose
// uncaught exception ends it with status 3, and whose crash is an exception
// of the system.
TEST_P(verdict_under_wine, of_a_windows_program_is_its_first_line_and_its_exit_status)
{
    const verdict_case &c = GetParam();
    expect_verdict(check_windows_fixture(c.how, c.args), c);
    // Ended with its job, loop and all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (windows_program_runs("mapcheck_fixture.exe") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(windows_program_runs("mapcheck_fixture.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    fixture, verdict_under_wine,
    testing::Values(
        verdict_case{"accepted", "accepted", "答案正确 Accepted", "13 lines", 0, {}},
        verdict_case{"space_for_tab",
                     "space_for_tab",
                     "格式错误 Presentation Error",
                     "Line 2: a space or spaces where a tab should be.",
                     1,
                     {}},
        verdict_case{"wrong_line",
                     "wrong_line",
                     "答案错误 Wrong Answer",
                     "Line 6 differs from the answer.",
                     1,
                     {}},
        verdict_case{"endless_loop",
                     "endless_loop",
                     "运行超时 Time Limit Exceeded",
                     "did not end within 2 seconds",
                     1,
                     {"--time-limit", "2"}},
        verdict_case{
            "exit_3", "exit_3", "非零返回 Non-zero Exit", "exit status is 3, not 0", 1, {}},
        verdict_case{"out_of_range",
                     "out_of_range",
                     "运行错误 Runtime Error",
                     "terminate called after throwing an instance of 'std::out_of_range'",
                     1,
                     {}},
        verdict_case{"segfault",
                     "segfault",
                     "运行错误 Runtime Error",
                     "a segmentation fault (access violation, 0xC0000005)",
                     1,
                     {}}),
    [](const testing::TestParamInfo<verdict_case> &p) { return std::string(p.param.label); });

// On a terminal Wine gives a Windows program a console of its own, as a
// double-click in Explorer does: mapcheck asks what to check, and waits for a
// key before the window would close. Started from cmd, whose console it
// shares, it does neither.
struct console_run {
    std::string out;
    int status = -1;
};

console_run in_a_console(const std::vector<std::string> &command, const fs::path &dir,
                         const std::vector<std::pair<std::string, std::string>> &answers)
{
    std::vector<std::string> args = command;
    args.insert(args.begin(), MAPDEMO_WINE);
    std::vector<std::string> environment = environment_with(
        {"MAPCHECK_FIXTURE=accepted", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript()),
         "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) == 0)
            execve(MAPDEMO_WINE, pointers_to(args).data(), pointers_to(environment).data());
        _exit(127);
    }
    console_run r;
    size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // An answer goes in once its question is on the screen and Wine reads
        // the terminal key by key, as a console does.
        termios mode{};
        if (answered < answers.size() && r.out.find(answers[answered].first) != std::string::npos &&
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
            r.out.append(buffer, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(mapcheck_in_a_console_of_its_own, asks_what_to_check_and_waits_for_a_key_at_the_end)
{
    temp_dir dir;
    fs::create_directory(dir.path / "build");
    fs::copy_file(MAPCHECK_FIXTURE_EXE, dir.path / "build" / "mapdemo.exe");
    fs::copy_file(MAPCHECK_EXE, dir.path / "mapcheck.exe");
    const console_run asked = in_a_console({"mapcheck.exe"}, dir.path,
                                           {{"Enter:", "0\r"}, {"Press any key to close", "x"}});
    EXPECT_NE(asked.out.find("What do you want to check?"), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("答案正确 Accepted"), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("Press any key to close this window."), std::string::npos)
        << asked.out;
    EXPECT_EQ(asked.status, 0) << asked.out;

    const console_run from_cmd = in_a_console({"cmd", "/c", "mapcheck.exe"}, dir.path, {});
    EXPECT_EQ(from_cmd.out.find("What do you want to check?"), std::string::npos) << from_cmd.out;
    EXPECT_NE(from_cmd.out.find("答案正确 Accepted"), std::string::npos) << from_cmd.out;
    EXPECT_EQ(from_cmd.out.find("Press any key to close"), std::string::npos) << from_cmd.out;
    EXPECT_EQ(from_cmd.status, 0) << from_cmd.out;
}
#endif

} // namespace
