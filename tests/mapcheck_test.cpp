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
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
    j.transcript = to_gbk(program_transcript);
    j.end = e.end;
    j.task = kind == "task";
    if (kind == "experiment") {
        j.experiment = number;
        for (std::size_t i = 0; i < exercise_count; ++i)
            if (std::string(exercises[i].kind) == "experiment")
                j.others.push_back(exercises[i]);
    }
    j.seconds = 10;
    j.memory_limit = 128 * 1024 * 1024;
    return j;
}

// The same on Windows, whose command processor writes this for a pause.
judging on_windows(judging j)
{
    j.windows = true;
    j.prompt = "Press any key to continue . . . ";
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

// The transcript without its lines from `n` (from 1) on.
std::string transcript_to(std::size_t n)
{
    std::string out;
    const std::vector<std::string> lines = lines_of(transcript());
    for (std::size_t i = 0; i + 1 < n && i < lines.size(); ++i)
        out += lines[i];
    return out;
}

std::string with_crlf(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

run_result wrote(const std::string &out, const std::string &err = "")
{
    run_result r;
    r.out = out;
    r.err = err;
    return r;
}

run_result ended_by(const std::string &signal_name, const std::string &out,
                    const std::string &err = "")
{
    run_result r = wrote(out, err);
    r.end = run_result::ending::signalled;
    r.signal = signal_name == "SIGABRT" ? 6 : 11;
    r.signal_name = signal_name;
    return r;
}

const std::string terminate_message = "terminate called after throwing an instance of "
                                      "'std::out_of_range'\n  what():  map::at\n";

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

// Every experiment's answer, line by line, in UTF-8 as the judge shows it,
// but for lines the program wrote itself and those too short to tell apart
// ("1"): none of them may be shown where an experiment's output differs.
std::vector<std::string> experiments_lines_other_than(const std::string &out)
{
    std::vector<std::string> own;
    for (const std::string &line : lines_of(convert(out, "GBK", "UTF-8")))
        own.push_back(line);
    std::vector<std::string> answer;
    for (std::size_t i = 0; i < exercise_count; ++i)
        if (std::string(exercises[i].kind) == "experiment")
            for (const std::string &line : lines_of(exercises[i].expected))
                if (line.size() > 4 && std::find(own.begin(), own.end(), line) == own.end())
                    answer.push_back(line.substr(0, line.size() - 1));
    return answer;
}

std::vector<judge_case> judge_cases()
{
    std::vector<judge_case> cases;
    auto add = [&](const std::string &label, const judging &j, const run_result &run, verdict v,
                   std::vector<std::string> says, std::vector<std::string> never = {}) {
        cases.push_back({label, j, run, v, std::move(says), std::move(never)});
    };
    const judging program = judging_of("", 0);
    const judging windows = on_windows(program);
    const std::string stricter = "Some judges are stricter, though, and call it a presentation";
    const std::string no_answer_shown = "应为 expected";

    // Line ends: the CR of CR LF and the system's pause are passed over;
    // white space at a line's end, blank lines at the end and a missing last
    // line feed are accepted, and named.
    add("crlf_passed_over", program, wrote(with_crlf(transcript())), verdict::accepted,
        {"The 13 lines that the program wrote are exactly the answer's."},
        {"line ends", "stricter"});
    add("the_pause_of_the_system_after_the_last_line", windows,
        wrote(with_crlf(transcript()) + windows.prompt), verdict::accepted, {}, {"pause"});
    add("trailing_space_accepted", program,
        wrote(transcript_with_line(13, to_gbk("映射容器name为空 "))), verdict::accepted,
        {"The 13 lines that the program wrote are the answer's.", "only at the ends of lines",
         "the white space at the end of line 13 differs", "  实际 written:  映射容器name为空·",
         "第 13 行末尾的空白与答案不同", stricter, "有些评测系统更严格"});
    std::string spaced; // cout << name << " " << endl, on the listing's lines
    for (const std::string &line : lines_of(transcript()))
        spaced +=
            line.find('\t') != std::string::npos ? line.substr(0, line.size() - 1) + " \n" : line;
    add("a_space_before_each_endl_accepted", program, wrote(spaced), verdict::accepted,
        {"lines 2, 3, 4, 6, 10 and 1 more differs", "第 2、3、4、6、10 等 6 行", stricter});
    add("blank_lines_at_the_end_accepted", program, wrote(transcript() + "\n \n"),
        verdict::accepted, {"2 blank lines too many at the end", "末尾多了 2 个空行", stricter});
    add("no_last_line_feed_accepted", program,
        wrote(with_crlf(transcript()).substr(0, with_crlf(transcript()).size() - 2)),
        verdict::accepted, {"no line feed after the last line (line 13)", stricter});

    // White space inside a line, or blank lines before the last, are not.
    add("space_for_tab", program, wrote(transcript_with_line(2, to_gbk("Alvo 武汉"))),
        verdict::presentation_error,
        {"Line 2: a space or spaces where a tab should be.", "  应为 expected: Alvo→武汉",
         "  实际 written:  Alvo·武汉"});
    add("white_space_at_the_start", program,
        wrote(transcript_with_line(3, to_gbk(" Bemora\t青岛"))), verdict::presentation_error,
        {"Line 3: white space at the start of the line."});
    add("blank_line_inside", program,
        wrote(transcript_to(5) + "\n" + transcript().substr(transcript_to(5).size())),
        verdict::presentation_error, {"Line 5 is a blank line too many."});

    // Words that differ, with the sample's lines beside the program's.
    add("wrong_line", program, wrote(transcript_with_line(6, to_gbk("Cisk\t上海"))),
        verdict::wrong_answer,
        {"Line 6 differs from the answer's.", "  应为 expected: Cisk→长春",
         "  实际 written:  Cisk→上海"});
    add("missing_line", program, wrote(transcript_to(13)), verdict::wrong_answer,
        {"Line 13 is missing: the program wrote 12 lines, the answer has 13.",
         "  应为 expected: 映射容器name为空"},
        {"standard error"});
    add("extra_line", program, wrote(transcript() + to_gbk("Dorin\t上海\n")), verdict::wrong_answer,
        {"Line 14 is one too many: the answer has 13 lines, the program wrote 14.",
         "  实际 written:  Dorin→上海"});

    add("escape_made_visible", program,
        wrote(transcript_with_line(6, "Cisk\t\x1B[2J" + to_gbk("长春"))), verdict::wrong_answer,
        {"  实际 written:  Cisk→\\x1B[2J长春", "\\x1B and the like a byte in hexadecimal"},
        {"\x1B"});
    add("nul_cr_other_c0_and_del_made_visible", program,
        wrote(transcript_with_line(6, std::string("Cisk\t\0\r\x01\x7F", 9))), verdict::wrong_answer,
        {"  实际 written:  Cisk→\\0\\r\\x01\\x7F", "\\r is a carriage return, \\0 a NUL"},
        {std::string(1, '\0'), "\x01"});
    add("full_width_space_marked", program, wrote(transcript_with_line(2, to_gbk("Alvo　武汉"))),
        verdict::wrong_answer,
        {"  实际 written:  Alvo□武汉", "□ 表示全角空格", "□ a full-width space"});
    add("utf8_where_gbk_is_expected", program, wrote(read_file(MAPDEMO_TRANSCRIPT)),
        verdict::wrong_answer,
        {"-fexec-charset=GBK", "But for their encoding, its lines are the answer's.",
         "section \"Building it\""},
        {"written"});
    std::string utf8 = read_file(MAPDEMO_TRANSCRIPT);
    utf8.replace(utf8.find("Alvo\t"), 5, "Alvo\u00A0");
    add("no_break_space_marked", program, wrote(utf8), verdict::wrong_answer,
        {"-fexec-charset=GBK", "  实际 written:  Alvo°武汉", "° a no-break space"});
    add("long_line_cut", program,
        wrote(transcript_with_line(6, "Cisk\t" + to_gbk("长春") + std::string(1000000, 'x'))),
        verdict::wrong_answer,
        {"…（后面还有 999807 个字符没有显示 999807 more characters not shown）"},
        {std::string(1000, 'x')});

    // Standard error is named only where it holds the lines that are missing.
    add("a_line_on_standard_error", program, wrote(transcript_to(13), to_gbk("映射容器name为空\n")),
        verdict::wrong_answer,
        {"Line 13 is missing", "The missing lines, from line 13 on, went to standard error",
         "std::cerr instead of std::cout"});
    add("something_else_on_standard_error", program,
        wrote(transcript_to(13), "warning: something\n"), verdict::wrong_answer,
        {"Line 13 is missing"}, {"standard error", "std::cerr"});
    const judging task_2 = judging_of("task", 2);
    add("task_lines_on_standard_error", task_2, wrote(transcript(), "Alvo\nEska\n"),
        verdict::wrong_answer,
        {"Line 14 is missing", "The missing lines, from line 14 on, went to standard error"});

    // An encoding slipped in the source: the sample's line with its Chinese in
    // UTF-8 read as GBK, or '?' in its place.
    const judging task_1 = judging_of("task", 1);
    const std::string task_1_lines = to_gbk("Fenn\t青岛\nEska\t武汉\nDorin\t上海\nCisk\t长春\n"
                                            "Bemora\t青岛\nAlvo\t武汉\n");
    std::string slipped = transcript() + task_1_lines;
    slipped.replace(slipped.find(to_gbk("Fenn\t青岛")), 9, "Fenn\t\u9752\u5C9B");
    add("chinese_saved_as_utf8_in_a_gbk_source", task_1, wrote(slipped), verdict::wrong_answer,
        {"Line 14 differs", "Line 14 is the right line but for its Chinese, which is in UTF-8",
         "Which encoding the sources are in, and why", "源文件用什么编码，为什么"});
    std::string marks = transcript() + task_1_lines;
    marks.replace(marks.find(to_gbk("Fenn\t青岛")), 9, "Fenn\t??");
    add("chinese_saved_as_question_marks", task_1, wrote(marks), verdict::wrong_answer,
        {"Line 14 has question marks where Chinese should be", "Which encoding the sources"});

    // An experiment shows where its output differs, in the program's own
    // lines alone, and sends the learner to its fold.
    const judging experiment_1 = judging_of("experiment", 1);
    const judging experiment_3 = judging_of("experiment", 3);
    const judging experiment_5 = judging_of("experiment", 5);
    const judging experiment_8 = judging_of("experiment", 8);
    const judging experiment_10 = judging_of("experiment", 10);
    const std::string fold = "open the fold under experiment ";
    add("experiment_before_its_edit", experiment_5, wrote(transcript()), verdict::wrong_answer,
        {"the edit is not in it yet"}, {"expected", "Dorin", "4个", fold});
    add("experiment_8_before_its_edit", experiment_8, wrote(transcript()), verdict::wrong_answer,
        {"the edit is not in it yet"}, {"exception", "expected", "std::terminate"});
    const std::string plus_x = transcript() + "x\n";
    for (const judging *e : {&experiment_1, &experiment_3, &experiment_5, &experiment_10}) {
        std::vector<std::string> never = experiments_lines_other_than(plus_x);
        never.push_back(no_answer_shown);
        add("experiment_" + std::to_string(e->experiment) + "_with_a_line_of_its_own", *e,
            wrote(plus_x), verdict::wrong_answer,
            {"Line 14 is one too many:", "  实际 written:  x",
             fold + std::to_string(e->experiment) + ", \"The output, and why\"",
             "展开实验 " + std::to_string(e->experiment) + " 下面的折叠部分“输出与原因”"},
            never);
    }
    add("experiment_1_with_a_line_of_its_own_says_where", experiment_1, wrote(plus_x),
        verdict::wrong_answer,
        {"The output differs from the answer in 2 places, line by line:",
         "Line 6 differs from the answer's:", "  实际 written:  Cisk→长春"});
    // Experiment 3 half done: the merge's key changed, the count not read again.
    const std::string half_done = to_gbk("映射容器name中共有2个元素\nBemora\t青岛\nCisk\t长春\n"
                                         "查找关键字为“Cisk”的所有内容并输出\nCisk\t长春\n"
                                         "关键字等于“Alvo”的元素的个数为：0\n"
                                         "删除关键字为“Alvo”的所有元素。\n"
                                         "再次输出映射容器name中的所有元素。\nBemora\t青岛\n"
                                         "Cisk\t长春\n删除映射容器name中所有元素。\n"
                                         "映射容器name为空\n");
    {
        std::vector<std::string> never = experiments_lines_other_than(half_done);
        never.push_back(no_answer_shown);
        add("experiment_3_half_done", experiment_3, wrote(half_done), verdict::wrong_answer,
            {"Line 3 differs", "Line 5 differs", "Line 10 differs", "3 places"}, never);
    }
    add("experiment_3_with_experiment_1s_edit_still_in", experiment_3,
        wrote(to_gbk(exercise_of("experiment", 1).expected)), verdict::wrong_answer,
        {"just what experiment 1's edit makes it write", "is that edit still in src/?"},
        experiments_lines_other_than(to_gbk(exercise_of("experiment", 1).expected)));
    add("experiment_1_space_for_tab", experiment_1,
        wrote(transcript_with_line(2, to_gbk("Alvo 武汉"))), verdict::wrong_answer,
        {"Line 2 differs", "Line 6 differs"}, {no_answer_shown});
    std::string exp_1_spaced = to_gbk(exercise_of("experiment", 1).expected);
    exp_1_spaced.replace(exp_1_spaced.find("Alvo\t"), 5, "Alvo ");
    add("experiment_1_presentation", experiment_1, wrote(exp_1_spaced), verdict::presentation_error,
        {"Line 2: a space or spaces where a tab should be.", "  实际 written:  Alvo·武汉", fold},
        {no_answer_shown});
    std::string dorin = to_gbk(exercise_of("experiment", 5).expected);
    for (std::size_t at; (at = dorin.find("Dorin\t\n")) != std::string::npos;)
        dorin.replace(at, 7, "Dorin\n");
    add("experiment_5_without_the_tab_after_dorin", experiment_5, wrote(dorin), verdict::accepted,
        {"the white space at the end of lines 5 and 13 differs", stricter, fold});

    // Experiment 8: the lines, then the exception that nothing caught.
    add("experiment_8_accepted_with_its_exception", experiment_8,
        ended_by("SIGABRT", to_gbk(exercise_of("experiment", 8).expected), terminate_message),
        verdict::accepted,
        {"exactly the answer's, and an exception that nothing caught ended it, as the answer "
         "expects",
         "正如答案所预期的，程序因未捕获的异常而终止",
         "标准错误输出的第一行 First line of standard error: terminate called"});
    add("experiment_8_on_windows", on_windows(experiment_8),
        [] {
            run_result r =
                wrote(with_crlf(to_gbk(exercise_of("experiment", 8).expected)), terminate_message);
            r.exit_status = 3;
            return r;
        }(),
        verdict::accepted, {"as the answer expects"});
    add("experiment_8_with_a_line_of_step_1_left_in", experiment_8,
        wrote(transcript_with_line(2, to_gbk("Alvo\t武汉\n1"))), verdict::wrong_answer,
        {"Line 3 is one too many"}, {"exception", "terminate", "abort", no_answer_shown});
    add("experiment_8_at_one_line_early", experiment_8,
        ended_by("SIGABRT", transcript_to(7), terminate_message), verdict::wrong_answer,
        {"1 line is missing after line 6."}, {"std::cerr", "standard error", no_answer_shown});
    add("experiment_8_ended_by_itself", experiment_8,
        wrote(to_gbk(exercise_of("experiment", 8).expected)), verdict::wrong_answer,
        {"but it ended otherwise: by itself, with exit status 0", fold});

    // Ended otherwise than by itself.
    add("an_uncaught_exception_elsewhere", program,
        ended_by("SIGABRT", transcript_to(8), terminate_message), verdict::runtime_error,
        {"程序因未捕获的异常而终止。", "An exception that nothing caught ended the program.",
         "标准错误输出的第一行 First line of standard error: terminate called",
         "Before that, it wrote 7 lines, the same as the answer's first 7.",
         "It may have written more lines that were still in its buffer"});
    add("crash_after_a_wrong_line", program, ended_by("SIGSEGV", transcript_with_line(3, "Bemora")),
        verdict::runtime_error,
        {"a segmentation fault (signal SIGSEGV)",
         "it wrote 13 lines; from line 3 on, they differ from the answer's",
         "从第 3 行起与答案不同", "用 \"\\n\" 而不是 std::endl 结束的行会先留在缓冲区中"});
    run_result violation = wrote(with_crlf(transcript_to(4)));
    violation.end = run_result::ending::exception;
    violation.exception_status = 0xC0000005;
    add("access_violation_on_windows", windows, violation, verdict::runtime_error,
        {"a segmentation fault (access violation, 0xC0000005)", "段错误（访问违例，0xC0000005）"});
    run_result memory = ended_by("SIGABRT", transcript(),
                                 "terminate called after throwing an instance of "
                                 "'std::bad_alloc'\n  what():  std::bad_alloc\n");
    memory.memory_limit_reached = true;
    add("memory_limit_reached", program, memory, verdict::memory_limit_exceeded,
        {"more memory than the limit of 128 MiB", "128 MiB 的限制", "iterator never moved on",
         "First line of standard error: terminate called after throwing an instance of "
         "'std::bad_alloc'"},
        {"Runtime Error", "exception that nothing caught"});

    run_result slow = wrote(lines_of(transcript())[0]);
    slow.end = run_result::ending::time_limit;
    slow.wall_seconds = 10.02;
    slow.cpu_seconds = 9.98;
    add("time_out_computing", program, slow, verdict::time_limit_exceeded,
        {"wall-clock time", "按实际经过的时间计算", "It used 9.98 seconds of CPU time, computing",
         "死循环", "or work too slow for the limit",
         "Before that, it wrote 1 line, the same as the answer's first 1."},
        {"waiting"});
    slow.cpu_seconds = 0.004;
    add("time_out_waiting", program, slow, verdict::time_limit_exceeded,
        {"It used only 0.004 seconds of CPU time and spent most of the time waiting", "for input"},
        {"computing"});
    slow.cpu_seconds = 0;
    slow.cpu_counted = false; // as under Wine
    add("time_out_cpu_not_counted", program, slow, verdict::time_limit_exceeded,
        {"wall-clock time"}, {"CPU time,", "computing", "waiting"});

    run_result exit_3 = wrote(transcript());
    exit_3.exit_status = 3;
    add("exit_status_3_on_windows", windows, exit_3, verdict::non_zero_exit,
        {"exit status is 3, not 0", "calls abort() ends with status 3 too"});
    add("exit_status_3_elsewhere", program, exit_3, verdict::non_zero_exit,
        {"exit status is 3, not 0", "Before that, it wrote 13 lines"}, {"abort()", "buffer"});

    // A pause before the last line: the system's prompt is passed over
    // wherever it comes, as on Linux no pause writes into a pipe; said.
    const judging task_2_on_windows = on_windows(task_2);
    add("task_code_after_the_pause_on_windows", task_2_on_windows,
        wrote(with_crlf(transcript()) + task_2_on_windows.prompt + with_crlf("Alvo\nEska\n")),
        verdict::accepted,
        {"The program paused after line 13", "before the program's pause", "暂停之前"});
    add("a_pause_of_the_learners_own", task_2_on_windows,
        wrote(with_crlf(transcript() + "Alvo\n") + task_2_on_windows.prompt + with_crlf("Eska\n") +
              task_2_on_windows.prompt),
        verdict::accepted, {"The program paused after line 14", "remove any pause of your own"});
    add("a_prompt_of_the_learners_making", task_2,
        wrote(transcript() + "Alvo\n" + to_gbk("请按任意键继续. . .\n") + "Eska\n"),
        verdict::wrong_answer, {"the output must come before any pause"});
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

// ---- A task's verdict from its runs ----

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

// What a right solution of the task writes on each point, or `wrong` on
// the points it names (from 1).
std::vector<run_result> right_runs(int task, const std::map<std::size_t, run_result> &wrong = {})
{
    std::vector<run_result> runs;
    const std::vector<test_point> &points = test_points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto w = wrong.find(i + 1);
        if (w != wrong.end()) {
            runs.push_back(w->second);
            continue;
        }
        const std::vector<person> people = i == 0 ? in_gbk({{"Dorin", "上海"},
                                                            {"Alvo", "武汉"},
                                                            {"Fenn", "青岛"},
                                                            {"Cisk", "长春"},
                                                            {"Eska", "武汉"},
                                                            {"Bemora", "青岛"}})
                                                  : in_gbk(points[i].people);
        runs.push_back(wrote(transcript() + solution(task, people)));
    }
    return runs;
}

struct task_case {
    std::string label;
    int task;
    judging j;
    std::vector<run_result> runs;
    bool out_of_time;
    verdict v;
    std::vector<std::string> says;
    std::vector<std::string> never;
};

void PrintTo(const task_case &c, std::ostream *os)
{
    *os << c.label;
}

std::vector<task_case> task_cases()
{
    std::vector<task_case> cases;
    const std::vector<test_point> &points = test_points();
    const std::string n = std::to_string(points.size());
    auto add = [&](const std::string &label, int task, std::vector<run_result> runs,
                   bool out_of_time, verdict v, std::vector<std::string> says,
                   std::vector<std::string> never = {}, const judging *j = nullptr) {
        cases.push_back({label, task, j != nullptr ? *j : judging_of("task", task), std::move(runs),
                         out_of_time, v, std::move(says), std::move(never)});
    };
    const std::string hidden_note = "neither their people nor their answer";
    for (int task = 1; task <= 4; ++task)
        add("task_" + std::to_string(task) + "_right", task, right_runs(task), false,
            verdict::accepted, {"得分 score: " + n + "/" + n}, {hidden_note, "not run"});

    // A task with no task lines on any point is told so alike for every
    // task, though a point may expect none (task 2's "no one lives in 武汉").
    for (int task = 1; task <= 4; ++task)
        add("task_" + std::to_string(task) + "_without_its_code", task,
            std::vector<run_result>(points.size(), wrote(transcript())), false,
            verdict::wrong_answer,
            {"得分 score: 0/" + n, "测试点 2 test point 2：答案错误 Wrong Answer",
             "On every test point the program wrote only its usual 13 lines and nothing after",
             "the condition that lets it write never held"},
            {"Partially", "expected", "Alvo", "答案正确"});
    add("task_2_without_its_code_names_the_encoding_of_its_chinese", 2,
        std::vector<run_result>(points.size(), wrote(transcript())), false, verdict::wrong_answer,
        {"if that condition compares with Chinese typed in the code",
         "Which encoding the sources"});
    add("task_3_without_its_code_does_not", 3,
        std::vector<run_result>(points.size(), wrote(transcript())), false, verdict::wrong_answer,
        {"never held."}, {"Chinese typed", "encoding"});
    add("task_2_lines_on_standard_error", 2,
        std::vector<run_result>(points.size(), wrote(transcript(), "Alvo\nEska\n")), false,
        verdict::wrong_answer, {"The sample's task lines went to standard error"});

    // The sample's difference is shown, as a judge shows a sample's; of a
    // hidden point only its kind.
    run_result wrong_on_point_2 = wrote(transcript() + "Hale\n");
    add("wrong_on_a_hidden_point", 2, right_runs(2, {{2, wrong_on_point_2}}), false,
        verdict::partially_accepted,
        {"得分 score: " + std::to_string(points.size() - 1) + "/" + n,
         "测试点 2 test point 2：答案错误 Wrong Answer（没有人住在武汉 no one lives in 武汉）",
         hidden_note},
        {"Hale", "expected", "test point 1 (the sample)"});
    add("wrong_on_the_sample", 2, right_runs(2, {{1, wrote(transcript() + "Alvo\n")}}), false,
        verdict::partially_accepted,
        {"测试点 1（样例）Test point 1 (the sample):", "Line 15 is missing",
         "  应为 expected: Eska"});

    // Code that runs, whose condition never held for some people.
    add("nothing_on_the_sample_only", 3,
        right_runs(3, {{1, wrote(transcript())}, {3, wrote(transcript())}}), false,
        verdict::partially_accepted,
        {"On the sample the program wrote only its usual 13 lines, though on other test points "
         "it wrote more",
         "for the walk-through's six people the condition that lets it write never held"});
    std::vector<run_result> silent = right_runs(2);
    for (std::size_t i = 1; i < points.size(); ++i)
        silent[i] = wrote(transcript());
    add("nothing_on_hidden_points", 2, silent, false, verdict::partially_accepted,
        {"On test points 4, 5, 6, 7, 8 and 2 more the program wrote only its usual 13 lines",
         "在第 4、5、6、7、8 等 7 个测试点上，程序只输出了原有的 13 行",
         "the test points' people reach the program in GBK", "Which encoding the sources"},
        {"test points 2,", "test points 3,"});

    // The same output whatever the people.
    std::vector<run_result> same(points.size(), right_runs(2)[0]);
    add("the_same_whatever_the_people", 2, same, false, verdict::partially_accepted,
        {"just what it wrote for the sample", "use_test_point(people); after the six people"});

    // A time-out: the points after it are not run; the whole check's bound.
    std::vector<run_result> timed_out = right_runs(1);
    timed_out.resize(2);
    timed_out[1].end = run_result::ending::time_limit;
    add("after_a_time_out", 1, timed_out, false, verdict::partially_accepted,
        {"得分 score: 1/" + n, "测试点 2 test point 2：运行超时 Time Limit Exceeded",
         "测试点 3 test point 3：未运行 not run", "测试点 " + n + " test point " + n + "：未运行",
         "After the time-out at test point 2, the test points after it were not run."});
    std::vector<run_result> cut = right_runs(1);
    cut.resize(4);
    add("out_of_time", 1, cut, true, verdict::partially_accepted,
        {"得分 score: 4/" + n, "测试点 5 test point 5：未运行 not run",
         "A task's whole check has 20 seconds (the 10-second limit of a run, and one second for "
         "each test point). They ran out at test point 5",
         "整个任务的检查限时 20 秒"},
        {"After the time-out"});

    // The empty map catches a loop that steps back from end() unasked.
    run_result segfault = ended_by("SIGSEGV", transcript());
    add("stepping_back_from_end_on_the_empty_map", 1, right_runs(1, {{3, segfault}}), false,
        verdict::partially_accepted,
        {"测试点 3 test point 3：运行时错误 Runtime Error（空映射：一个人也没有 no one at all: an "
         "empty map）"});

    // Code after the pause on Windows, as accepted as on Linux.
    const judging windows = on_windows(judging_of("task", 2));
    std::vector<run_result> paused = right_runs(2);
    for (run_result &r : paused) {
        const std::string lines = r.out.substr(transcript().size());
        r.out = with_crlf(transcript()) + windows.prompt + with_crlf(lines);
    }
    add("task_code_after_the_pause_on_windows", 2, paused, false, verdict::accepted,
        {"得分 score: " + n + "/" + n}, {}, &windows);
    return cases;
}

class task_judged : public testing::TestWithParam<task_case>
{
};

TEST_P(task_judged, from_its_runs_is_its_verdict_and_what_it_says)
{
    const task_case &c = GetParam();
    const judgement j = judge_task(c.j, c.task, test_points(), c.runs, c.out_of_time);
    const std::string said = joined(j.details);
    EXPECT_EQ(verdict_line(j.v), verdict_line(c.v)) << said;
    for (const std::string &s : c.says)
        EXPECT_NE(said.find(s), std::string::npos) << "expected to say: " << s << "\n" << said;
    for (const std::string &s : c.never)
        EXPECT_EQ(said.find(s), std::string::npos) << "must not say: " << s << "\n" << said;
    // A line for each point, in order.
    for (std::size_t i = 1; i <= test_points().size(); ++i)
        EXPECT_NE(
            said.find("测试点 " + std::to_string(i) + " test point " + std::to_string(i) + "："),
            std::string::npos)
            << said;
}

INSTANTIATE_TEST_SUITE_P(runs, task_judged, testing::ValuesIn(task_cases()),
                         [](const testing::TestParamInfo<task_case> &p) { return p.param.label; });

// The whole check of a task ends within its limit and a second for each
// point; each run gets its limit, or what is left of the whole.
TEST(task_check, ends_within_its_limit_and_a_second_a_point)
{
    EXPECT_EQ(whole_check_seconds(10, 10), 20);
    EXPECT_EQ(whole_check_seconds(1, 10), 11);
    struct {
        double used, run;
    } const table[] = {{0, 10}, {9.5, 10}, {10, 10}, {12.5, 7.5}, {19.9, 0.1}, {20, 0}, {25, -5}};
    for (const auto &row : table)
        EXPECT_NEAR(run_seconds(10, 20, row.used), row.run, 1e-9) << "used " << row.used;
}

// The people of each point reach the program through the environment and
// src/test_point.h as they are, Chinese and all, and no one as no one;
// without the variable the program keeps its own.
TEST(test_point_people, reach_the_program_as_they_are)
{
    const std::map<std::string, std::string> six = {{"Dorin", to_gbk("上海")},
                                                    {"Alvo", to_gbk("武汉")}};
    const std::vector<test_point> &points = test_points();
    for (size_t i = 0; i < points.size(); ++i) {
        const test_point &p = points[i];
        std::map<std::string, std::string> people = six;
        if (i == 0) { // the sample: the program's own people
            unsetenv(people_variable_name);
            use_test_point(people);
            EXPECT_EQ(people, six) << p.kind;
            continue;
        }
        const std::vector<person> gbk = in_gbk(p.people);
        std::map<std::string, std::string> expected;
        for (const person &one : gbk)
            expected[one.name] = one.city;
        const std::string value = people_variable(gbk);
        // Plain ASCII, and never empty: Windows may drop an empty variable.
        EXPECT_NE(value, "") << p.kind;
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs"
                                          "tuvwxyz%=;"),
                  std::string::npos)
            << p.kind << ": " << value;
        setenv(people_variable_name, value.c_str(), 1);
        use_test_point(people);
        unsetenv(people_variable_name);
        EXPECT_EQ(people, expected) << p.kind << ": " << value;
    }
    bool empty = false;
    for (const test_point &p : points)
        empty = empty || (&p != &points[0] && p.people.empty());
    EXPECT_TRUE(empty) << "no test point with no one at all";
}

// A value that mapcheck would not write is read as far as it says people,
// and no further: each from a buffer of its own size, so that a read past
// its end is caught where the tests run with AddressSanitizer.
TEST(test_point_people, from_a_value_that_is_not_mapchecks_are_read_as_far_as_it_goes)
{
    using people = std::map<std::string, std::string>;
    const std::vector<std::pair<std::string, people>> cases = {
        {"", {}},
        {";", {}},
        {"%", {}},
        {"a=b", {}},  // no ';' after the last person
        {"a=b%", {}}, // nor after an escape cut short
        {"a=b%4", {}},
        {"a=%4;", {{"a", "%4"}}},
        {"a=%;", {{"a", "%"}}},
        {"%G1=x;", {{"%G1", "x"}}},
        {"=;", {{"", ""}}},
        {"a=b;c", {{"a", "b"}}},
        {"a;b=c;", {{"b", "c"}}}, // a part without '=' is no one
        {"a=b=c;", {{"a", "b=c"}}},
        {"a=b;a=c;", {{"a", "c"}}},
        {"%41%62=%3D%3b;", {{"Ab", "=;"}}},
        {"x=%E6%AD%A6;%", {{"x", "\xE6\xAD\xA6"}}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<char[]> value(new char[c.first.size() + 1]);
        std::copy(c.first.begin(), c.first.end(), value.get());
        value[c.first.size()] = '\0';
        people read = {{"Alvo", "x"}};
        read_test_point(value.get(), read);
        EXPECT_EQ(read, c.second) << "\"" << c.first << "\"";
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
    launch l;
    l.argv = args;
    l.env = env;
    l.dir = dir;
    l.together = true;
    l.terminal = terminal;
    const finished f = run_to_end(l);
    outcome o;
    o.out = f.out;
    o.status = f.status;
    return o;
}

// mapcheck on the fixture, spoiled as `how`.
outcome check_fixture(const std::string &how, std::vector<std::string> args = {},
                      std::vector<std::string> env = {}, bool terminal = false)
{
    args.insert(args.begin(), {"--program", MAPCHECK_FIXTURE});
    env.push_back("MAPCHECK_FIXTURE=" + how);
    env.push_back("MAPCHECK_TRANSCRIPT=" + gbk_transcript_file());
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
        verdict_case{"wrong_line",
                     "wrong_line",
                     "答案错误 Wrong Answer",
                     "Line 6 differs from the answer's.",
                     1,
                     {}},
        verdict_case{"endless_loop",
                     "endless_loop",
                     "运行超时 Time Limit Exceeded",
                     "was still running after 1 second and was stopped",
                     1,
                     {"--time-limit", "1"}},
        verdict_case{"flood", "flood", "输出超限 Output Limit Exceeded", "more than 1 MiB", 1, {}},
        verdict_case{
            "exit_3", "exit_3", "非零返回 Non-zero Exit", "exit status is 3, not 0", 1, {}},
        verdict_case{
            "abort", "abort", "运行时错误 Runtime Error", "abort() (signal SIGABRT)", 1, {}},
        verdict_case{"out_of_range",
                     "out_of_range",
                     "运行时错误 Runtime Error",
                     "terminate called after throwing an instance of 'std::out_of_range'",
                     1,
                     {}},
        verdict_case{
            "segfault", "segfault", "运行时错误 Runtime Error", "a segmentation fault", 1, {}},
        // A task's answer is the transcript and then its lines: where one of
        // lines 1 to 13 differs, they are said to be the usual ones.
        verdict_case{"usual_line_wrong_in_a_task",
                     "wrong_line",
                     "答案错误 Wrong Answer",
                     "Lines 1 to 13 are the program's usual",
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

// A source changed after the build is said at once, under the verdict,
// which stays the first line.
TEST(mapcheck_of_a_stale_build, says_so_right_under_the_verdict)
{
    temp_dir dir;
    fs::create_directories(dir.path / "build");
    fs::create_directories(dir.path / "src");
    const fs::path program = dir.path / "build" / "mapdemo";
    fs::copy_file(MAPDEMO_PROGRAM, program);
    for (const char *file : {"main.cpp", "output_all.h"}) {
        std::ofstream(dir.path / "src" / file) << "// changed\n";
        fs::last_write_time(dir.path / "src" / file,
                            fs::last_write_time(program) + std::chrono::hours(1));
    }
    const outcome o = mapcheck({}, {}, dir.path);
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_GE(lines.size(), 4u) << o.out;
    EXPECT_EQ(lines[0], "答案正确 Accepted\n");
    EXPECT_EQ(lines[1],
              "注意：src/main.cpp、src/output_all.h "
              "比程序新，所以这个结果是对改动之前编译出的程序的评测。改过之后重新编译了吗？"
              "\n");
    EXPECT_EQ(lines[2], "Note: src/main.cpp and src/output_all.h are newer than the program, so "
                        "this verdict is on the program built before the change. Did you build it "
                        "again?\n");
    EXPECT_EQ(o.status, 0);
}

// The list of what can be checked keeps its names in one column.
TEST(mapcheck_help, lists_the_exercises_in_one_column)
{
    const outcome o = mapcheck({"--help"});
    size_t column = 0;
    size_t rows = 0;
    for (const std::string &line : lines_of(o.out)) {
        if (line.rfind("  mapcheck", 0) != 0 && line.rfind("  --program", 0) != 0)
            continue;
        // Each name begins with Chinese, the command before it is ASCII.
        const auto name = std::find_if(
            line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        ASSERT_NE(name, line.end()) << line;
        const size_t at = static_cast<size_t>(name - line.begin());
        if (column == 0)
            column = at;
        EXPECT_EQ(at, column) << line;
        ++rows;
    }
    EXPECT_GT(rows, 10u) << o.out;
    EXPECT_EQ(o.out.find('`'), std::string::npos) << "titles in plain text:\n" << o.out;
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
    // Experiment 9's says nothing of what its edit does.
    for (const auto &[args, says] :
         {std::make_pair(std::vector<std::string>{"experiment", "9"},
                         "mapcheck does not check this experiment"),
          std::make_pair(std::vector<std::string>{"task", "5"}, "no output to check")}) {
        const outcome o = check_fixture("accepted", args);
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("compile"), std::string::npos) << o.out;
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
    launch l;
    l.argv = args;
    l.env = {"MAPCHECK_FIXTURE=" + how,
             "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file())};
    l.err = "/dev/null";
    const finished f = run_to_end(l);
    outcome o;
    o.out = f.out;
    o.status = f.status;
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
                     "Line 6 differs from the answer's.",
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
                     "运行时错误 Runtime Error",
                     "terminate called after throwing an instance of 'std::out_of_range'",
                     1,
                     {}},
        verdict_case{"segfault",
                     "segfault",
                     "运行时错误 Runtime Error",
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
        {"MAPCHECK_FIXTURE=accepted", "MAPCHECK_TRANSCRIPT=" + windows_path(gbk_transcript_file()),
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
