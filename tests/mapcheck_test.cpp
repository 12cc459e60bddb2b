// Runs mapcheck as a learner does, on a stand-in for their build of mapdemo
// (mapcheck_fixture.cpp) that writes the transcript spoiled in one way or
// ends in one way: each gives its verdict, first, and its exit status.

#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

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

// The parent's environment with some variables set to other values.
std::vector<std::string> environment_with(const std::vector<std::string> &overrides)
{
    std::vector<std::string> env = overrides;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        bool replaced = false;
        for (const std::string &o : overrides)
            replaced = replaced || var.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(var);
    }
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A folder of the test's own, removed with everything in it.
struct temp_dir {
    fs::path path;
    temp_dir()
    {
        std::string templ = (fs::temp_directory_path() / "mapcheck-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        path = templ;
    }
    ~temp_dir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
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
    const int rc = posix_spawn(&pid, MAPCHECK, &actions, nullptr, pointers(args).data(),
                               pointers(environment).data());
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    close(writer);
    outcome o;
    if (rc != 0)
        return o;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        o.out.append(buffer, static_cast<size_t>(n));
    close(reader);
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

class verdict_of : public testing::TestWithParam<verdict_case>
{
};

TEST_P(verdict_of, a_program_is_its_first_line_and_its_exit_status)
{
    const verdict_case &c = GetParam();
    std::vector<std::string> args = c.args;
    const outcome o = check_fixture(c.how, args);
    EXPECT_EQ(o.first_line(), c.verdict) << o.out;
    EXPECT_NE(o.out.find(c.says), std::string::npos) << "expected to say: " << c.says << "\n"
                                                     << o.out;
    EXPECT_EQ(o.status, c.status) << o.out;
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

} // namespace
