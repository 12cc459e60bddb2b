// mapcheck's judge, first on runs made by hand (what a program wrote and
// how it ended, a Windows program's too), then run as a learner runs it, on a
// stand-in for their build of mapdemo (mapcheck_fixture.cpp) that writes the
// transcript spoiled in one way or ends in one way: each gives its verdict,
// first, and its exit status.

#include "check.h"
#include "points.h"
#include "process.h"
#include "test_point.h"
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
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- The judge, on runs made by hand ----

const exercise &exercise_of(const std::string &kind, int number)
{
    for (std::size_t i = 0; i < exercise_count; ++i)
        if (exercises[i].kind == kind && exercises[i].number == number)
            return exercises[i];
    throw std::runtime_error("no such exercise");
}

// The judging of a run of the exercise's program, as mapcheck does it on
// Linux with its limits.
judging judging_of(const std::string &kind, int number)
{
    const exercise &e = exercise_of(kind, number);
    judging j;
    j.expected = to_gbk(e.expected);
    j.end = e.end;
    j.task = kind == "task";
    j.seconds = 10;
    return j;
}

const std::string &transcript()
{
    static const std::string gbk = to_gbk(read_file(MAPDEMO_TRANSCRIPT));
    return gbk;
}

// The transcript with line `n` (from 1) in its place, GBK.
std::string transcript_with_line(std::size_t n, const std::string &line)
{
    std::vector<std::string> lines = lines_of(transcript());
    lines.at(n - 1) = line + "\n";
    std::string out;
    for (const std::string &l : lines)
        out += l;
    return out;
}

std::string with_crlf(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

struct judge_case {
    std::string label;
    judging j;
    run_result run;
    verdict v;
    std::vector<std::string> says;  // each among its lines
    std::vector<std::string> never; // none among them
};

void PrintTo(const judge_case &c, std::ostream *os)
{
    *os << c.label;
}

std::vector<judge_case> judge_cases()
{
    std::vector<judge_case> cases;
    auto add = [&](const std::string &label, const judging &j, const run_result &run, verdict v,
                   std::vector<std::string> says, std::vector<std::string> never = {}) {
        cases.push_back({label, j, run, v, std::move(says), std::move(never)});
    };
    const judging program = judging_of("", 0);
    run_result ran;
    const std::string task_2_lines = "Alvo\nEska\n";

    run_result r = ran;
    r.out = with_crlf(transcript());
    add("crlf_passed_over", program, r, verdict::accepted, {"13 lines"});

    judging windows = program;
    windows.windows = true;
    windows.prompt = "Press any key to continue . . . ";
    r.out = with_crlf(transcript()) + windows.prompt;
    add("the_pause_of_the_system_after_the_last_line", windows, r, verdict::accepted, {});

    r.out = transcript() + "\n";
    add("blank_line_at_the_end", program, r, verdict::presentation_error,
        {"Line 14 is a blank line too many."});

    r.out = transcript_with_line(6, "Cisk\t\x1B[2J" + to_gbk("长春"));
    add("escape_made_visible", program, r, verdict::wrong_answer,
        {"  实际 written:  Cisk→\\x1B[2J长春", "\\x1B and the like a byte in hexadecimal"},
        {"\x1B"});

    r.out = transcript_with_line(6, std::string("Cisk\t\0\r\x01\x7F", 9));
    add("nul_cr_other_c0_and_del_made_visible", program, r, verdict::wrong_answer,
        {"  实际 written:  Cisk→\\0\\r\\x01\\x7F", "\\r is a carriage return, \\0 a NUL"},
        {std::string(1, '\0'), "\x01"});

    r.out = transcript_with_line(2, to_gbk("Alvo　武汉"));
    add("full_width_space_marked", program, r, verdict::wrong_answer,
        {"  实际 written:  Alvo□武汉", "□ 表示全角空格", "□ a full-width space"});

    r.out = read_file(MAPDEMO_TRANSCRIPT);
    add("utf8_where_gbk_is_expected", program, r, verdict::wrong_answer,
        {"-fexec-charset=GBK", "But for their encoding, its lines are the answer's."}, {"written"});

    std::string utf8 = read_file(MAPDEMO_TRANSCRIPT);
    utf8.replace(utf8.find("Alvo\t"), 5, "Alvo\u00A0");
    r.out = utf8;
    add("no_break_space_marked", program, r, verdict::wrong_answer,
        {"-fexec-charset=GBK", "  实际 written:  Alvo°武汉", "° a no-break space"});

    r.out = transcript_with_line(6, "Cisk\t" + to_gbk("长春") + std::string(1000000, 'x'));
    add("long_line_cut", program, r, verdict::wrong_answer,
        {"…（后面还有 999807 个字符没有显示 999807 more characters not shown）"},
        {std::string(1000, 'x')});

    r.out = transcript().substr(0, transcript().rfind("\n", transcript().size() - 2) + 1);
    r.err = to_gbk("映射容器name为空\n");
    add("a_line_on_standard_error", program, r, verdict::wrong_answer,
        {"Line 13 is missing", "1 line went to standard error, the first: 映射容器name为空",
         "标准错误输出上有 1 行"});

    const judging task_2 = judging_of("task", 2);
    r.out = transcript();
    r.err = task_2_lines;
    add("task_lines_on_standard_error", task_2, r, verdict::wrong_answer,
        {"nothing after them", "2 lines went to standard error, the first: Alvo",
         "std::cerr instead of std::cout"},
        {"expected"});

    r.err = "";
    add("task_before_its_code", task_2, r, verdict::wrong_answer,
        {"The program writes its usual 13 lines and nothing after them"}, {"expected", "Alvo"});

    const judging experiment_5 = judging_of("experiment", 5);
    add("experiment_before_its_edit", experiment_5, r, verdict::wrong_answer,
        {"the experiment's edit is not in it yet"}, {"expected", "Dorin", "4"});

    const judging experiment_8 = judging_of("experiment", 8);
    add("experiment_8_before_its_edit", experiment_8, r, verdict::wrong_answer,
        {"the experiment's edit is not in it yet"}, {"exception", "expected"});

    run_result uncaught = ran;
    uncaught.out = to_gbk(exercise_of("experiment", 8).expected);
    uncaught.err = "terminate called after throwing an instance of 'std::out_of_range'\n"
                   "  what():  map::at\n";
    uncaught.end = run_result::ending::signalled;
    uncaught.signal = 6;
    uncaught.signal_name = "SIGABRT";
    add("experiment_8_accepted_with_its_exception", experiment_8, uncaught, verdict::accepted,
        {"exactly the answer's, and an exception that nothing caught ended it, as the answer "
         "expects",
         "正如答案所预期的，程序因未捕获的异常而终止"});
    add("an_uncaught_exception_elsewhere", program, uncaught, verdict::runtime_error,
        {"程序因未捕获的异常而终止。", "ended by an exception that nothing caught",
         "标准错误输出的第一行 First line of standard error: terminate called",
         "Before that, it wrote 7 lines, the same as the answer's first 7."});

    run_result crash = ran;
    crash.out = transcript_with_line(3, "Bemora");
    crash.end = run_result::ending::signalled;
    crash.signal = 11;
    crash.signal_name = "SIGSEGV";
    add("crash_after_a_wrong_line", program, crash, verdict::runtime_error,
        {"a segmentation fault", "it wrote 13 lines; from line 3 on, they differ from the answer's",
         "从第 3 行起与答案不同"});

    run_result slow = ran;
    slow.end = run_result::ending::time_limit;
    slow.out = lines_of(transcript())[0];
    slow.wall_seconds = 10.02;
    slow.cpu_seconds = 9.98;
    add("time_out_computing", program, slow, verdict::time_limit_exceeded,
        {"wall-clock time", "按实际经过的时间计算", "It used 9.98 seconds of CPU time, computing",
         "死循环", "or work too slow for the limit",
         "Before that, it wrote 1 line, the same as the answer's first 1."},
        {"waiting"});
    slow.cpu_seconds = 0.004;
    add("time_out_waiting", program, slow, verdict::time_limit_exceeded,
        {"It used only 0.004 seconds of CPU time, waiting", "for input"}, {"computing"});
    slow.wall_seconds = 0;
    add("time_out_not_measured", program, slow, verdict::time_limit_exceeded, {"wall-clock time"},
        {"CPU time,", "computing", "waiting"});

    run_result exit_3 = ran;
    exit_3.out = transcript();
    exit_3.exit_status = 3;
    add("exit_status_3_on_windows", windows, exit_3, verdict::non_zero_exit,
        {"exit status is 3, not 0", "calls abort() ends with status 3 too"});
    add("exit_status_3_elsewhere", program, exit_3, verdict::non_zero_exit,
        {"exit status is 3, not 0"}, {"abort()"});

    judging task_2_on_windows = task_2;
    task_2_on_windows.windows = true;
    task_2_on_windows.prompt = to_gbk("请按任意键继续. . . ");
    r.out = with_crlf(transcript() + task_2_lines.substr(0, 5)) + task_2_on_windows.prompt +
            with_crlf(task_2_lines.substr(5)) + task_2_on_windows.prompt;
    add("a_pause_of_the_learners_own", task_2_on_windows, r, verdict::wrong_answer,
        {"the output must end before any pause", "system(\"pause\")"});
    return cases;
}

class judge_of : public testing::TestWithParam<judge_case>
{
};

TEST_P(judge_of, a_run_made_by_hand_is_its_verdict_and_what_it_says)
{
    const judge_case &c = GetParam();
    const judgement j = judge(c.j, c.run);
    std::string said;
    for (const std::string &line : j.details)
        said += line + "\n";
    EXPECT_EQ(verdict_line(j.v), verdict_line(c.v)) << said;
    for (const std::string &s : c.says)
        EXPECT_NE(said.find(s), std::string::npos) << "expected to say: " << s << "\n" << said;
    for (const std::string &s : c.never)
        EXPECT_EQ(said.find(s), std::string::npos) << "must not say: " << s << "\n" << said;
}

INSTANTIATE_TEST_SUITE_P(runs, judge_of, testing::ValuesIn(judge_cases()),
                         [](const testing::TestParamInfo<judge_case> &p) { return p.param.label; });

// ---- A task's test points ----

point_judgement ran_with(verdict v, std::vector<std::string> details = {})
{
    point_judgement p;
    p.ran = true;
    p.j = {v, std::move(details)};
    return p;
}

TEST(task_verdict, is_accepted_on_every_point_partly_on_some_else_the_first_points)
{
    const point_judgement ac = ran_with(verdict::accepted);
    const point_judgement wa = ran_with(verdict::wrong_answer);
    const point_judgement tle = ran_with(verdict::time_limit_exceeded);
    const point_judgement not_run;
    EXPECT_EQ(overall({ac, ac, ac}), verdict::accepted);
    EXPECT_EQ(overall({ac, wa, ac}), verdict::partially_accepted);
    EXPECT_EQ(overall({wa, ac, ac}), verdict::partially_accepted);
    EXPECT_EQ(overall({ac, tle, not_run}), verdict::partially_accepted);
    EXPECT_EQ(overall({tle, not_run, not_run}), verdict::time_limit_exceeded);
    EXPECT_EQ(overall({wa, tle, not_run}), verdict::wrong_answer);
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

TEST(task_report, says_each_points_kind_and_verdict_and_no_hidden_data)
{
    const std::vector<test_point> &points = test_points();
    std::vector<point_judgement> judged(points.size(), ran_with(verdict::accepted));
    judged[1] = ran_with(verdict::wrong_answer, {"  应为 expected: Hale", "  实际 written:  Cisk"});
    const std::string said = joined(points_report(judged, points));
    EXPECT_NE(said.find("得分 score: " + std::to_string(points.size() - 1) + "/" +
                        std::to_string(points.size()) + "\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("测试点 2 test point 2：答案错误 Wrong Answer（没有人住在武汉 no one lives "
                        "in 武汉）\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("测试点 1 test point 1：答案正确 Accepted"), std::string::npos) << said;
    EXPECT_EQ(said.find("Hale"), std::string::npos) << said;
    EXPECT_EQ(said.find("expected"), std::string::npos) << said;
    EXPECT_NE(said.find("neither their people nor their answer"), std::string::npos) << said;

    // The sample's difference is shown, as for an experiment.
    judged[0] = ran_with(verdict::wrong_answer, {"  应为 expected: Eska"});
    EXPECT_NE(joined(points_report(judged, points)).find("  应为 expected: Eska"),
              std::string::npos);
}

// A program that writes the same whatever the people: the line that hands
// them over is missing, or the code writes the sample's lines as they are.
TEST(task_report, says_when_the_program_wrote_the_same_for_every_point)
{
    const std::vector<test_point> &points = test_points();
    std::vector<point_judgement> judged(points.size(), ran_with(verdict::wrong_answer));
    judged[0] = ran_with(verdict::accepted);
    for (point_judgement &p : judged)
        p.as_the_sample = true;
    judged[3].j.v = verdict::accepted; // right there by chance
    const std::string hint = "use_test_point(people); after the six people";
    EXPECT_NE(joined(points_report(judged, points)).find(hint), std::string::npos);
    judged[2].as_the_sample = false;
    EXPECT_EQ(joined(points_report(judged, points)).find(hint), std::string::npos);
}

TEST(task_report, after_a_time_out_says_the_points_left_were_not_run)
{
    const std::vector<test_point> &points = test_points();
    std::vector<point_judgement> judged(points.size());
    judged[0] = ran_with(verdict::accepted);
    judged[1] = ran_with(verdict::time_limit_exceeded);
    const std::string said = joined(points_report(judged, points));
    EXPECT_NE(said.find("测试点 3 test point 3：未运行 not run"), std::string::npos) << said;
    EXPECT_NE(said.find("After the time-out at test point 2, the test points after it were not "
                        "run."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("得分 score: 1/"), std::string::npos) << said;
}

// The people of each point reach the program through the environment and
// src/test_point.h as they are, Chinese and all; without the variable the
// program keeps its own.
TEST(test_point_people, reach_the_program_as_they_are)
{
    const std::map<std::string, std::string> six = {{"Dorin", to_gbk("上海")},
                                                    {"Alvo", to_gbk("武汉")}};
    for (const test_point &p : test_points()) {
        const std::vector<person> gbk = in_gbk(p.people);
        std::map<std::string, std::string> expected;
        for (const person &one : gbk)
            expected[one.name] = one.city;
        std::map<std::string, std::string> people = six;
        if (gbk.empty()) {
            unsetenv(people_variable_name);
            use_test_point(people);
            EXPECT_EQ(people, six) << p.kind;
            continue;
        }
        const std::string value = people_variable(gbk);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs"
                                          "tuvwxyz%=;"),
                  std::string::npos)
            << p.kind << ": " << value;
        setenv(people_variable_name, value.c_str(), 1);
        use_test_point(people);
        unsetenv(people_variable_name);
        EXPECT_EQ(people, expected) << p.kind << ": " << value;
    }
}

TEST(test_point_people, from_a_value_that_is_not_mapchecks_are_read_without_harm)
{
    for (const char *value : {"", "%", "%4", "%G1=x;", "=;", "a=b", "a=b;c", "x=%E6%AD%A6;%"}) {
        setenv(people_variable_name, value, 1);
        std::map<std::string, std::string> people = {{"Alvo", "x"}};
        use_test_point(people);
        unsetenv(people_variable_name);
        EXPECT_LE(people.size(), 1u) << value;
    }
}

// The map orders the cities of task 4 by their GBK bytes, as the learner's
// program does: 北京 长春 广州 上海 武汉 西安, where UTF-8 would give 上海 北京
// 广州 武汉 西安 长春.
TEST(task_solution, orders_by_the_bytes_of_gbk)
{
    for (const test_point &p : test_points()) {
        if (std::string(p.kind) != "cities other than the walk-through's four")
            continue;
        EXPECT_EQ(solution(4, in_gbk(p.people)),
                  to_gbk("北京\t2\n长春\t1\n广州\t1\n上海\t1\n武汉\t1\n西安\t1\n"));
        return;
    }
    FAIL() << "no test point with cities other than the four";
}

// ---- mapcheck run as a learner runs it ----

struct outcome {
    std::string out; // standard output and error, as the learner sees them
    int status = -1;
    std::string first_line() const
    {
        return out.substr(0, out.find('\n'));
    }
};

// Runs mapcheck (or a copy of it, `program`) with `args`, in `dir`, with
// `env` added to the environment; its output into a pipe, or onto a
// pseudo-terminal.
outcome mapcheck(std::vector<std::string> args, const std::vector<std::string> &env = {},
                 const fs::path &dir = fs::current_path(), bool terminal = false,
                 const std::string &program = MAPCHECK)
{
    args.insert(args.begin(), program);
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
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers_to(args).data(),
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
                     "was still running after 1 second and was stopped",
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

// A learner's own MAPCHECK_PEOPLE does not reach the program as it is.
TEST(mapcheck_of_the_program_as_it_is, runs_it_without_test_point_people)
{
    const outcome o =
        check_fixture("no_people_expected", {}, {"MAPCHECK_PEOPLE=Alvo=%CE%E4%BA%BA;"});
    EXPECT_EQ(o.first_line(), "答案正确 Accepted") << o.out;
}

// A task is run on its sample, then on each test point with its people, but
// not on those after a time-out: one limit is waited for, not one for each.
TEST(mapcheck_of_a_task, stops_after_the_first_time_out)
{
    const outcome o = check_fixture("loops_on_test_points", {"task", "2", "--time-limit", "1"});
    EXPECT_EQ(o.first_line(), "答案错误 Wrong Answer") << o.out;
    EXPECT_NE(o.out.find("测试点 1 test point 1：答案错误 Wrong Answer"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("测试点 2 test point 2：运行超时 Time Limit Exceeded"), std::string::npos)
        << o.out;
    const size_t points = test_points().size();
    for (size_t n = 3; n <= points; ++n)
        EXPECT_NE(o.out.find("测试点 " + std::to_string(n) + " test point " + std::to_string(n) +
                             "：未运行 not run"),
                  std::string::npos)
            << o.out;
    EXPECT_NE(o.out.find("得分 score: 0/" + std::to_string(points)), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 1);
}

TEST(mapcheck_of_the_program_as_it_is, accepts_it)
{
    const outcome o = mapcheck({"--program", MAPDEMO_PROGRAM});
    EXPECT_EQ(o.first_line(), "答案正确 Accepted") << o.out;
    EXPECT_EQ(o.status, 0);
}

TEST(mapcheck_without_a_program, says_where_it_looked_and_how_to_build_one)
{
    temp_dir dir;
    const outcome o = mapcheck({}, {}, dir.path);
    EXPECT_EQ(o.first_line(), "mapcheck: 还没有编译出程序。No program has been built yet.")
        << o.out;
    EXPECT_NE(o.out.find("  build/mapdemo\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("g++ -std=c++11"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("F9 in Code::Blocks"), std::string::npos) << o.out;
    // The IDEs of Linux only.
    EXPECT_EQ(o.out.find("Dev-C++"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("小熊猫C++"), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 2);

    // In its own folder, with no build/ there: the one place, once.
    fs::copy_file(MAPCHECK, dir.path / "mapcheck");
    const outcome beside = mapcheck({}, {}, dir.path, false, (dir.path / "mapcheck").string());
    const std::string place = "  build/mapdemo\n";
    const size_t first = beside.out.find(place);
    EXPECT_NE(first, std::string::npos) << beside.out;
    EXPECT_EQ(beside.out.find(place, first + 1), std::string::npos) << beside.out;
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

// Whether the Windows program at that path (as Wine names it, Z:\...) still
// runs under Wine, where each is a process of this machine whose first
// argument is its path. Matched whole, so that neither another build's copy
// nor a process that names it among its arguments counts.
bool windows_program_runs(const std::string &name)
{
    auto lower = [](std::string s) {
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(e.path() / "cmdline", std::ios::binary);
        std::string program;
        std::getline(cmdline, program, '\0');
        // Wine pads the command line of the programs it runs.
        program.erase(program.find_last_not_of(' ') + 1);
        if (lower(program) == lower(name))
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
    // This build's fixture, by its path: another build's may run beside it.
    const std::string fixture = windows_path(MAPCHECK_FIXTURE_EXE);
    while (windows_program_runs(fixture) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(windows_program_runs(fixture));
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
                     "was still running after 2 seconds and was stopped",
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
