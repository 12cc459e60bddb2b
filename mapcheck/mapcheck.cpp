// mapcheck: checks what the learner's build of mapdemo writes against the
// walk-through's answer for the program as it is, for an experiment or for a
// task, and gives the verdict as the online judges of Chinese C++ courses
// do: 答案正确 Accepted, 格式错误 Presentation Error, 答案错误 Wrong Answer,
// and so on, with the first line that differs.
//
//   mapcheck [experiment N | task N | steps] [--program PATH] [--time-limit SECONDS]
//            [--memory-limit MB]
//
// `mapcheck steps` judges nothing: it makes a step-through page of the run,
// a frame for each call of show_map (run_page.h).
//
// Exit status: 0 Accepted; 1 any other verdict; 2 nothing could be checked
// (wrong arguments, no program built, an exercise with no output) or its own
// output could not be written.

#include "check.h"
#include "gbk.h"
#include "platform.h"
#include "points.h"
#include "run_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const usage =
    "用法 Usage: mapcheck [experiment N | task N | steps] [--program PATH] [--time-limit SECONDS] "
    "[--memory-limit MB]";

// Asked for the page of a run, not a verdict.
bool page_asked = false;

std::string text; // what mapcheck says, written once at the end

void say(const std::string &line)
{
    text += line + "\n";
}

// What can be checked, one exercise a line, the names in one column.
void say_what_can_be_checked()
{
    const std::string other = "--program PATH";
    std::size_t width = other.size();
    for (std::size_t i = 0; i < exercise_count; ++i)
        width = std::max(width, command_of(exercises[i]).size());
    auto row = [&](std::string command, const std::string &what) {
        command.resize(width + 2, ' ');
        say("  " + command + what);
    };
    say("可以检查的有 What can be checked:");
    for (std::size_t i = 0; i < exercise_count; ++i) {
        std::string what = name_of(exercises[i]);
        if (exercises[i].end == ending::does_not_compile)
            what += "（对照折叠部分 compare with its fold）";
        else if (exercises[i].end == ending::drawn)
            what += "（在纸上画图 drawn on paper）";
        row(command_of(exercises[i]), what);
    }
    row("mapcheck steps",
        "你的程序每次调用 show_map 时的逐句演示页 a step-through page of your run, "
        "at each show_map");
    row(other, "检查另一个程序 check another program");
}

// The exercise that the words name ("experiment 3", "task 2", or nothing),
// or nullptr.
const exercise *exercise_named(const std::vector<std::string> &words)
{
    std::string kind;
    std::string n;
    if (words.size() == 2) {
        kind = words[0];
        n = words[1];
    } else if (words.size() == 1 && words[0].size() > 1 &&
               (words[0][0] == 'e' || words[0][0] == 't')) {
        // The short forms of the menu: e3, t2.
        kind = words[0][0] == 'e' ? "experiment" : "task";
        n = words[0].substr(1);
    } else if (!(words.empty() || (words.size() == 1 && words[0] == "0"))) {
        return nullptr;
    }
    if (kind.empty())
        return &exercises[0];
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    for (std::size_t i = 0; i < exercise_count; ++i)
        if (exercises[i].kind == kind && exercises[i].number == std::stoi(n))
            return &exercises[i];
    return nullptr;
}

// The words of an answer, split at white space.
std::vector<std::string> words_of(const std::string &answer)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : answer + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// Asks, in a console of its own, what to check, until the answer names an
// exercise: the window would close on a usage message. nullptr only when
// the console gives no more answers.
const exercise *ask()
{
    say("mapcheck：检查你编译出的 mapdemo 的输出。mapcheck checks what your build of mapdemo "
        "writes.");
    say("要检查什么？What do you want to check?");
    say("  0       原程序 the program as it is");
    say("  e1-e10  实验 1～10 experiment 1 to 10");
    say("  t1-t5   任务 1～5 task 1 to 5");
    say("  s       你的程序的逐句演示页（show_map）a step-through page of your run (show_map)");
    for (;;) {
        text += "请输入要检查的内容，直接按回车表示 0。Type 0, e3, t2 ... (or nothing for 0) and "
                "Enter: ";
        write_text(text);
        text.clear();
        std::string answer;
        if (!std::getline(std::cin, answer))
            return nullptr;
        const std::vector<std::string> words = words_of(answer);
        if (words.size() == 1 && (words[0] == "s" || words[0] == "steps")) {
            page_asked = true;
            return &exercises[0];
        }
        if (const exercise *e = exercise_named(words))
            return e;
        std::string asked;
        for (const std::string &w : words)
            asked += (asked.empty() ? "" : " ") + w;
        say("没有“" + asked + "”这个可以检查的练习：请输入 0、e1 到 e10、t1 到 t5 或 s。");
        say("There is no exercise \"" + asked + "\" to check: type 0, e1 to e10, t1 to t5 or s.");
    }
}

bool is_file(const fs::path &p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Sources of src/ beside the program's build/ folder that were changed after
// it was built.
std::vector<std::string> newer_sources(const fs::path &program)
{
    std::vector<std::string> newer;
    std::error_code ec;
    const fs::path src = program.parent_path().parent_path() / "src";
    const auto built = fs::last_write_time(program, ec);
    if (ec || !fs::is_directory(src, ec))
        return newer;
    for (fs::directory_iterator entry(src, ec); !ec && entry != fs::directory_iterator();
         entry.increment(ec)) {
        std::error_code e;
        if (entry->is_regular_file(e) && entry->last_write_time(e) > built)
            newer.push_back((on_windows ? "src\\" : "src/") + entry->path().filename().u8string());
    }
    std::sort(newer.begin(), newer.end());
    return newer;
}

// A path as the learner gave it or would: below the current folder, relative
// to it.
std::string shown_path(const fs::path &p)
{
    std::error_code ec;
    const fs::path relative = fs::relative(p, fs::current_path(ec), ec);
    if (ec || relative.empty() || *relative.begin() == "..")
        return p.u8string();
    return relative.u8string();
}

void say(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        say(line);
}

// How a run of exercise `e` on this system is judged.
judging judging_here(const exercise &e, const run_limits &limits)
{
    judging j;
    j.expected = utf8_to_gbk(e.expected);
    j.transcript = utf8_to_gbk(program_transcript);
    j.end = e.end;
    j.task = std::string(e.kind) == "task";
    if (std::string(e.kind) == "experiment") {
        j.experiment = e.number;
        for (std::size_t i = 0; i < exercise_count; ++i)
            if (std::string(exercises[i].kind) == "experiment")
                j.others.push_back(exercises[i]);
    }
    j.windows = on_windows;
    j.prompt = pause_prompt();
    j.seconds = limits.seconds;
    j.output_limit = limits.output;
    j.memory_limit = limits.memory;
    return j;
}

// A run that gives no verdict: the program could not be started, or what
// it started could not all be ended. Whether the run was one.
bool say_if_no_run(const fs::path &program, const run_result &run)
{
    if (run.end == run_result::ending::not_started)
        say("mapcheck: 无法运行 cannot run " + program.u8string() + ": " + why_not_started(run));
    else if (!run.all_ended)
        say(not_all_ended());
    else
        return false;
    return true;
}

// The head of a verdict: its line first, then at once whether the program
// is older than its sources, then what was checked.
void say_head(verdict v, const exercise &e, const fs::path &program,
              const std::vector<std::string> &newer)
{
    say(verdict_line(v));
    say(newer_than_the_program(newer));
    say(name_of(e));
    say("程序 program: " + shown_path(program));
}

// A task is judged as an online judge judges it: on the sample, the program
// as it is, then on each hidden test point, whose people the program gets in
// its environment. After a time-out the points left are not run, rather than
// wait for each; and the whole check ends within its stated bound. Gives the
// exit status.
int check_task(const exercise &e, const fs::path &program, const run_limits &limits,
               const std::vector<std::string> &newer)
{
    const std::vector<test_point> &points = test_points();
    const double whole = whole_check_seconds(limits.seconds, points.size());
    std::vector<run_result> runs;
    bool out_of_time = false;
    double used = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!runs.empty() && runs.back().end == run_result::ending::time_limit)
            break;
        run_limits point = limits;
        point.seconds = run_seconds(limits.seconds, whole, used);
        if (point.seconds <= 0) {
            out_of_time = true;
            break;
        }
        std::vector<std::string> variables;
        if (i > 0)
            variables.push_back(std::string(people_variable_name) + "=" +
                                people_variable(in_gbk(points[i].people)));
        run_result run = run_program(program, point, variables);
        if (say_if_no_run(program, run))
            return 2;
        used += run.wall_seconds;
        if (run.end == run_result::ending::time_limit && point.seconds < limits.seconds) {
            out_of_time = true; // cut off by the whole check's bound, not its own limit
            break;
        }
        runs.push_back(std::move(run));
    }
    const judgement r = judge_task(judging_here(e, limits), e.number, points, runs, out_of_time);
    say_head(r.v, e, program, newer);
    say(r.details);
    return r.v == verdict::accepted ? 0 : 1;
}

// The memory limit in whole MB (MiB, as judges count them), 0 for none,
// from the option or variable `name`; false, said, if it is not one.
bool memory_limit_of(const std::string &value, const std::string &name, run_limits &limits)
{
    const bool whole = !value.empty() && value.size() <= 5 &&
                       value.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long mb = whole ? std::stoul(value) : 1;
    if (!(mb == 0 || (mb >= 16 && mb <= 65536))) {
        say("mapcheck: " + name + " 的值应为 16 到 65536 之间的 MB 数，0 表示不限制。" + name +
            " wants a number of MB from 16 to 65536, or 0 for no limit: " + value);
        return false;
    }
    limits.memory = static_cast<std::uint64_t>(mb) * 1024 * 1024;
    return true;
}

int check(int argc, char **argv, bool own_console)
{
    std::vector<std::string> words;
    std::string program_option;
    // The time limit is long enough for a program that Windows scans before
    // it lets it start, and for a slow machine; a judge's limits are about
    // speed, this one only about a program that never ends. The memory limit
    // is the school judges' usual 128 MB, some forty times what the program
    // and every task's answer need, and a fraction of a lab PC's memory even
    // for the processes that the program may start.
    run_limits limits;
    bool memory_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            say(usage);
            say("检查 build/mapdemo 的输出是否与讲解中的答案相同。");
            say("Checks that what build/mapdemo writes is the walk-through's answer.");
            say_what_can_be_checked();
            return 0;
        }
        if (a == "--program" || a == "--time-limit" || a == "--memory-limit") {
            if (i + 1 == argc) {
                if (a == "--program")
                    say("mapcheck: --program 后面要有程序的路径。--program needs the path of a "
                        "program after it.");
                else if (a == "--time-limit")
                    say("mapcheck: --time-limit 后面要有秒数。--time-limit needs a number of "
                        "seconds after it.");
                else
                    say("mapcheck: --memory-limit 后面要有 MB 数。--memory-limit needs a number "
                        "of MB after it.");
                say(usage);
                return 2;
            }
            const std::string value = argv[++i];
            if (a == "--program") {
                program_option = value;
            } else if (a == "--memory-limit") {
                if (!memory_limit_of(value, "--memory-limit", limits))
                    return 2;
                memory_given = true;
            } else {
                // Only what the message says: a plain number, whole or with a
                // fraction, from 1 to 3600.
                const std::size_t digits = value.find_first_not_of("0123456789");
                const bool plain =
                    digits != 0 &&
                    (digits == std::string::npos ||
                     (value[digits] == '.' && digits + 1 < value.size() &&
                      value.find_first_not_of("0123456789", digits + 1) == std::string::npos));
                const double seconds = plain ? std::strtod(value.c_str(), nullptr) : 0;
                limits.seconds = seconds;
                if (!(seconds >= 1 && seconds <= 3600)) {
                    say("mapcheck: --time-limit 的值应为 1 到 3600 之间的秒数。"
                        "--time-limit wants a number of seconds from 1 to 3600: " +
                        value);
                    return 2;
                }
            }
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            say("mapcheck: 没有“" + a + "”这个选项。There is no option \"" + a + "\".");
            say(usage);
            return 2;
        }
        words.push_back(a);
    }

    // A build whose programs cannot run under it (the tests' sanitizers) is
    // checked with another memory limit, or none, as this variable says,
    // unless --memory-limit says.
    const char *memory = std::getenv("MAPCHECK_MEMORY_LIMIT");
    if (!memory_given && memory != nullptr &&
        !memory_limit_of(memory, "MAPCHECK_MEMORY_LIMIT", limits))
        return 2;

    const exercise *e = nullptr;
    page_asked = words.size() == 1 && words[0] == "steps";
    if (own_console)
        e = ask();
    else
        e = page_asked ? &exercises[0] : exercise_named(words);
    if (e == nullptr) {
        std::string asked;
        for (const std::string &w : words)
            asked += (asked.empty() ? "" : " ") + w;
        say("mapcheck: 没有“" + asked + "”这个可以检查的练习。There is no exercise \"" + asked +
            "\" to check.");
        say_what_can_be_checked();
        return 2;
    }
    if (e->end == ending::does_not_compile) {
        say("mapcheck: " + name_of(*e));
        // Nothing that would tell what the edit does before the learner has
        // made it and seen.
        say("这个实验不用 mapcheck 检查：改好之后编译程序，把发生的情况和它的折叠部分对照一下。");
        say("mapcheck does not check this experiment: make the edit, build the program, and "
            "compare what happens with its fold.");
        return 2;
    }
    if (e->end == ending::drawn) {
        say("mapcheck: " + name_of(*e));
        say("这个任务是在纸上画图，没有输出可以检查：请对照折叠部分中的答案。");
        say("This task is drawn on paper, so there is no output to check: compare your drawing "
            "with its folded answer.");
        return 2;
    }

    fs::path program;
    std::error_code no_folder;
    const fs::path here = fs::current_path(no_folder);
    if (no_folder && (program_option.empty() || fs::u8path(program_option).is_relative())) {
        if (no_folder == std::errc::no_such_file_or_directory) {
            say("mapcheck: "
                "当前文件夹已经不存在了（被删除或移走了）。请重新进入下载包的文件夹，再运行 "
                "mapcheck。");
            say("mapcheck: the current folder no longer exists (it was deleted or moved). Go into "
                "the download's folder again, then run mapcheck.");
        } else {
            say("mapcheck: 无法得知当前文件夹 cannot tell the current folder: " +
                no_folder.message());
        }
        return 2;
    }
    if (!program_option.empty()) {
        program = fs::u8path(program_option);
        if (!is_file(program)) {
            say("mapcheck: 没有这个程序 No such program: " + program_option);
            return 2;
        }
    } else {
        std::vector<fs::path> places = {here / fs::u8path(built_program)};
        const fs::path folder = own_folder();
        // Its own folder too, unless that is the current one (build/ need not
        // be there to tell).
        std::error_code ec;
        if (!folder.empty() && !fs::equivalent(folder, fs::current_path(), ec))
            places.push_back(folder / fs::u8path(built_program));
        for (const fs::path &p : places)
            if (program.empty() && is_file(p))
                program = p;
        if (program.empty()) {
            say("mapcheck: 还没有编译出程序。No program has been built yet.");
            say("在这些位置找过 Looked for it at:");
            for (const fs::path &p : places)
                say("  " + shown_path(p));
            say(how_to_build(on_windows));
            return 2;
        }
    }

    const std::vector<std::string> newer = newer_sources(program);
    if (page_asked) {
        std::vector<std::string> lines;
        const int status =
            make_page_of_run(program, shown_path(program), here, limits, own_console, lines);
        say(lines);
        if (status == 0)
            say(newer_than_the_program(newer));
        return status;
    }
    if (std::string(e->kind) == "task")
        return check_task(*e, program, limits, newer);
    const run_result run = run_program(program, limits);
    if (say_if_no_run(program, run))
        return 2;
    const judgement r = judge(judging_here(*e, limits), run);
    say_head(r.v, *e, program, newer);
    say(r.details);
    return r.v == verdict::accepted ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    start_up();
    const bool own_console = argc == 1 && console_of_its_own();
    int status = 2;
    try {
        status = check(argc, argv, own_console);
    } catch (const std::exception &e) {
        // Not expected: said as mapcheck's own failure, not a crash.
        say(std::string("mapcheck: ") + e.what());
        status = 2;
    }
    std::string failure;
    if (!write_text(text, &failure)) {
        write_error("mapcheck: 无法输出结果 cannot write what it has to say: " + failure + "\n");
        return 2;
    }
    if (own_console) {
        write_text("\n按任意键关闭这个窗口。Press any key to close this window.\n");
        wait_for_key();
    }
    return status;
}
