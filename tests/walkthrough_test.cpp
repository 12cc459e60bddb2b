// Keeps the walk-through pages true to the program. It reads them with
// pages.h, which says what their parts are; here each part is held to the
// program:
//   - the steps' ```cpp blocks are code as it stands in src/ (main.cpp, or
//     the file named by a first line "// src/<file>"), in the order of the
//     file and covering all of main; their ```text blocks are the transcript,
//     line by line; each step ends with a question whose folded answer may
//     show an edit of main.cpp and the lines that it adds to the output,
//     which the edited program, built and run, must add;
//   - each experiment shows a ```cpp block to find, a ```cpp block to put in
//     its place, and, folded away so that the learner predicts before reading
//     it, everything the edited program then writes (```text), with what it
//     writes on standard error (```text stderr) when it ends with an uncaught
//     exception; or, for an edit that does not compile, the line of g++'s
//     error that says why (```text g++). Each is built and run, or compiled;
//   - each task folds away a hint and the lines that a solution writes after
//     the transcript (or the picture that it draws), and maybe solutions done
//     wrong with what mapcheck says of them; the answer key, docs/answers.md,
//     holds each solution as an edit in the experiments' form, and each is
//     built and run, and accepted by mapcheck on every test point; the
//     mistakes that it names are built too, each rejected at its point.
// The Chinese page, docs/walkthrough.zh-CN.md, is kept true through the
// English one: its ```cpp and ```text blocks are the English page's, one for
// one. Both pages begin with a list of their sections, linked to the anchors
// that Git hosts give the headings, and render as their Markdown says.
// The pages' pictures of the map's red-black tree, docs/pictures/*.svg, are
// drawn by main.cpp itself, with lines added that draw its maps at some of
// its steps, by experiment 7's edit of it, and by it with the tasks' map
// added; the test draws them again. The step-through pages, docs/steps.html
// and docs/steps.zh-CN.html, are made from main.cpp run with a mark after
// each statement, and driven in Chromium.

#include "check.h"
#include "pages.h"
#include "points.h"
#include "process.h"
#include "steps_recording.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace pages;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;
const std::string &walkthrough_name = english.file;
const std::string &chinese_name = chinese.file;

const walkthrough &page()
{
    return parsed(english);
}

std::string where(int line, const std::string &page_name = walkthrough_name)
{
    return page_name + ":" + std::to_string(line);
}

// ---- The walk-through's excerpts and transcript ----

struct excerpt {
    std::string file; // under src/
    std::string code;
    int line;
};

std::vector<excerpt> excerpts()
{
    const std::string file_marker = "// src/";
    std::vector<excerpt> found;
    for (const fence &f : page().steps) {
        if (f.info != "cpp")
            continue;
        if (f.body.rfind(file_marker, 0) == 0) {
            const size_t nl = f.body.find('\n');
            found.push_back({f.body.substr(file_marker.size(), nl - file_marker.size()),
                             f.body.substr(nl + 1), f.line});
        } else {
            found.push_back({"main.cpp", f.body, f.line});
        }
    }
    return found;
}

TEST(walkthrough, quotes_the_code_as_it_stands_in_the_sources_in_order)
{
    std::map<std::string, size_t> read_up_to; // per file: the end of the last excerpt found
    for (const excerpt &e : excerpts()) {
        const std::string source = read_file(source_dir / "src" / e.file);
        const size_t at = source.find(e.code, read_up_to[e.file]);
        if (at == std::string::npos) {
            ADD_FAILURE() << where(e.line) << ": this excerpt is "
                          << (source.find(e.code) == std::string::npos
                                  ? "not in src/" + e.file
                                  : "in src/" + e.file + ", but above the excerpt before it")
                          << ":\n"
                          << e.code;
            continue;
        }
        read_up_to[e.file] = at + e.code.size();
    }
}

TEST(walkthrough, quotes_every_line_of_main)
{
    const std::string source = read_file(source_dir / "src" / "main.cpp");
    std::vector<bool> shown(source.size(), false);
    for (const excerpt &e : excerpts()) {
        if (e.file != "main.cpp")
            continue;
        for (size_t at = source.find(e.code); at != std::string::npos;
             at = source.find(e.code, at + 1))
            std::fill(shown.begin() + static_cast<long>(at),
                      shown.begin() + static_cast<long>(at + e.code.size()), true);
    }
    const size_t begin = source.find("int main()\n");
    const size_t end = source.find("\n}\n", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    size_t start = begin;
    for (const std::string &line : lines_of(source.substr(begin, end + 3 - begin))) {
        const bool blank = line.find_first_not_of(" \n") == std::string::npos;
        EXPECT_TRUE(blank || shown[start]) << "not shown in the walk-through: " << line;
        start += line.size();
    }
}

TEST(walkthrough, shows_the_transcript_line_by_line)
{
    std::string shown;
    for (const fence &f : page().steps)
        if (f.info == "text")
            shown += f.body;
    const std::vector<std::string> lines = lines_of(shown);
    const std::vector<std::string> expected = lines_of(read_file(MAPDEMO_TRANSCRIPT));
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i)
        EXPECT_EQ(i < lines.size() ? lines[i] : "(missing)",
                  i < expected.size() ? expected[i] : "(none)")
            << "transcript line " << i + 1;
}

// Every block of a page, in order, that is code (```cpp) or program output
// (```text).
std::vector<fence> code_and_output(const walkthrough &w)
{
    std::vector<fence> all = w.all;
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [](const fence &f) { return !starts(f.info, "cpp") && !starts(f.info, "text"); }),
              all.end());
    return all;
}

// The prose is the Chinese reader's own; the code and the output it explains
// are the English page's, which the tests above and below hold to the program.
TEST(walkthrough_in_chinese, shows_the_english_pages_code_and_output_block_for_block)
{
    const std::vector<fence> en_blocks = code_and_output(page());
    const std::vector<fence> zh_blocks = code_and_output(parsed(chinese));
    for (size_t i = 0; i < std::max(en_blocks.size(), zh_blocks.size()); ++i) {
        const std::string block = "block " + std::to_string(i + 1) + " of code and output";
        ASSERT_LT(i, zh_blocks.size())
            << chinese_name << " lacks " << block << ", " << where(en_blocks[i].line) << " under "
            << en_blocks[i].heading;
        ASSERT_LT(i, en_blocks.size())
            << chinese_name << " has an extra " << block << ", "
            << where(zh_blocks[i].line, chinese_name) << " under " << zh_blocks[i].heading;
        const fence &en = en_blocks[i];
        const fence &zh = zh_blocks[i];
        // Stop at the first difference: a block missing shifts all that follow.
        ASSERT_TRUE(en.info == zh.info && en.body == zh.body)
            << block << " differs: " << where(zh.line, chinese_name) << " under " << zh.heading
            << " shows\n```" << zh.info << "\n"
            << zh.body << "```\nwhere " << where(en.line) << " under " << en.heading
            << " shows\n```" << en.info << "\n"
            << en.body << "```";
    }
}

TEST(readme, shows_the_transcript)
{
    const std::string block = "```text\n" + read_file(MAPDEMO_TRANSCRIPT) + "```\n";
    EXPECT_NE(read_file(source_dir / "README.md").find(block), std::string::npos)
        << "README.md must show tests/transcript.txt as it stands";
}

// ---- The experiments: each one edited, built and run ----

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A test name from an item's title: "1: Look up a name" -> "1_look_up_a_name".
std::string name_of(const testing::TestParamInfo<item> &info)
{
    std::string name;
    for (const char c : info.param.title) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "untitled_" + std::to_string(info.index) : name;
}

std::string named(const item &e)
{
    return "Experiment " + e.title + " (" + where(e.line) + ")";
}

// The file of src/ that the edit changes, with the change made, or "" after a
// failure.
std::string edited(const edit &e, const std::string &what)
{
    std::string source = read_file(source_dir / "src" / e.file);
    const size_t found = occurrences(source, e.before);
    if (found != 1) {
        ADD_FAILURE() << what << ": the edit no longer applies: this code is "
                      << (found == 0 ? "not in" : "more than once in") << " src/" << e.file << ":\n"
                      << e.before;
        return "";
    }
    return source.replace(source.find(e.before), e.before.size(), e.after);
}

// main.cpp with the edit made, or "" after a failure: the programs that the
// tests build and run are main.cpp edited.
std::string edited_main(const edit &e, const std::string &what)
{
    if (e.file != "main.cpp") {
        ADD_FAILURE() << what << ": only an edit of main.cpp can be built and run here, not of "
                      << e.file;
        return "";
    }
    return edited(e, what);
}

// The forms of an experiment: what its blocks are, after its edit.
enum class outcome_shown { transcript, uncaught_exception, compile_error, malformed };

outcome_shown form_of(const item &e)
{
    const std::vector<fence> &f = e.fences;
    if (f.size() < 3 || f[0].info != "cpp" || f[1].info != "cpp")
        return outcome_shown::malformed;
    if (f.size() == 3 && f[2].info == "text")
        return outcome_shown::transcript;
    if (f.size() == 4 && f[2].info == "text" && f[3].info == "text stderr")
        return outcome_shown::uncaught_exception;
    if (f.size() == 3 && f[2].info == "text g++")
        return outcome_shown::compile_error;
    return outcome_shown::malformed;
}

// The experiment's edit; fails the test when its blocks are not in one of
// the forms.
edit edit_of(const item &e)
{
    if (form_of(e) == outcome_shown::malformed) {
        ADD_FAILURE() << named(e) << " must show the code to change (cpp) and what it becomes "
                      << "(cpp), then what the program writes (text), and on standard error "
                      << "(text stderr) if it ends with an exception, or what g++ says (text g++) "
                      << "if it does not compile";
        return {"main.cpp", "", ""};
    }
    return pages::edit_of(e.fences[0], e.fences[1]);
}

// Writes `source` to `file` and builds `target` from it by the program's
// recipe; the build's output goes to `log`.
bool build(const char *target, const fs::path &file, const std::string &source, std::string &log)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << source;
    const fs::path log_file = file.parent_path() / "build.log";
    const int built =
        run({MAPDEMO_CMAKE, "--build", MAPDEMO_BINARY_DIR, "--target", target}, log_file, log_file);
    log = read_file(log_file);
    return WIFEXITED(built) && WEXITSTATUS(built) == 0;
}

// What an edited main.cpp, built as the program is, writes and how it ends.
struct ran {
    bool built = false;
    std::string out;
    std::string err;
    int status = -1;
};

ran run_edited(const std::string &source, const std::string &what)
{
    ran r;
    std::string log;
    if (!build("mapdemo_experiment", MAPDEMO_EXPERIMENT_SOURCE, source, log)) {
        ADD_FAILURE() << what << " does not build:\n" << log;
        return r;
    }
    r.built = true;
    const fs::path dir = fs::path(MAPDEMO_EXPERIMENT_SOURCE).parent_path();
    r.status = run({MAPDEMO_EXPERIMENT_PROGRAM}, dir / "out", dir / "err");
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    return r;
}

// What an edited main.cpp writes; it must end well and say nothing on
// standard error.
std::string written_by(const std::string &source, const std::string &what)
{
    const ran r = run_edited(source, what);
    if (!r.built)
        return "";
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
        << what << ": status " << r.status;
    EXPECT_EQ(r.err, "") << what;
    return r.out;
}

// mapcheck's verdict on the program built last, for the exercise that `args`
// name: its first line and its exit status.
std::pair<std::string, int> mapcheck_verdict(const std::vector<std::string> &args)
{
    const fs::path dir = fs::path(MAPDEMO_EXPERIMENT_SOURCE).parent_path();
    std::vector<std::string> argv = {MAPCHECK, "--program", MAPDEMO_EXPERIMENT_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = run(argv, dir / "mapcheck", dir / "mapcheck");
    const std::string said = read_file(dir / "mapcheck");
    return {said, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// mapcheck accepts what the program built last writes for the exercise.
void expect_accepted(const std::vector<std::string> &args, const std::string &what)
{
    const auto [said, status] = mapcheck_verdict(args);
    EXPECT_TRUE(said.rfind("答案正确 Accepted\n", 0) == 0 && status == 0)
        << "mapcheck does not accept " << what << ":\n"
        << said;
}

// What g++ says of the edited sources, compiled as the pages' command
// compiles them (its charset options, C++11 held to) in a folder of their
// own; "" when they compile.
std::string compiler_says(const edit &e, const std::string &source, const std::string &name)
{
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "compile" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The edited file first, where main.cpp's #include "..." finds it.
    std::ofstream(dir / e.file, std::ios::binary) << source;
    if (e.file != "main.cpp")
        fs::copy_file(source_dir / "src" / "main.cpp", dir / "main.cpp");
    // In the C locale g++ quotes with plain quotes, as the pages show it.
    const int status =
        run({"/usr/bin/env", "LC_ALL=C", MAPDEMO_CXX, "-std=c++11", "-pedantic-errors",
             "-fsyntax-only", "-finput-charset=UTF-8", "-fexec-charset=GBK",
             "-I" + (source_dir / "src").string(), (dir / "main.cpp").string()},
            dir / "log", dir / "log");
    const std::string log = read_file(dir / "log");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : log;
}

class walkthrough_experiment : public testing::TestWithParam<item>
{
};

TEST_P(walkthrough_experiment, writes_what_it_shows)
{
    const item &e = GetParam();
    const edit change = edit_of(e);
    const outcome_shown form = form_of(e);
    if (form == outcome_shown::malformed)
        return;
    if (form == outcome_shown::compile_error) {
        const std::string source = edited(change, named(e));
        ASSERT_NE(source, "");
        const std::string log = compiler_says(change, source, name_of({e, 0}));
        ASSERT_NE(log, "") << named(e) << " says that its edit does not compile, but it does";
        for (const std::string &line : lines_of(e.fences[2].body))
            EXPECT_NE(log.find(line.substr(0, line.size() - 1)), std::string::npos)
                << named(e) << " quotes g++ as saying\n"
                << line << "but g++ says\n"
                << log;
        // Nothing to run, and mapcheck says so.
        const auto [said, status] = mapcheck_verdict({"experiment", number_of(e.title)});
        EXPECT_TRUE(status == 2 &&
                    said.find("mapcheck does not check this experiment") != std::string::npos &&
                    said.find("compile") == std::string::npos)
            << "mapcheck experiment " << number_of(e.title) << " says, with status " << status
            << ":\n"
            << said;
        return;
    }
    const std::string source = edited_main(change, named(e));
    ASSERT_NE(source, "");
    const ran r = run_edited(source, named(e));
    ASSERT_TRUE(r.built);
    const std::string &shown = e.fences[2].body;
    EXPECT_TRUE(r.out == to_gbk(shown)) << named(e) << " shows\n"
                                        << shown << "but the edited program writes\n"
                                        << convert(r.out, "GBK", "UTF-8");
    if (form == outcome_shown::transcript) {
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
            << named(e) << ": status " << r.status;
        EXPECT_EQ(r.err, "") << named(e);
    } else {
        // An uncaught exception: std::terminate aborts the program.
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT)
            << named(e) << " says that the program is aborted; its status is " << r.status;
        EXPECT_EQ(r.err, e.fences[3].body) << named(e) << ": what it writes on standard error";
    }
    expect_accepted({"experiment", number_of(e.title)}, named(e));
}

INSTANTIATE_TEST_SUITE_P(experiments, walkthrough_experiment, testing::ValuesIn(page().experiments),
                         name_of);

// ---- Check yourself: each step's question, and its folded answer ----

std::string named_step(const item &s)
{
    return "the check of step " + s.title + " (" + where(s.line) + ")";
}

class walkthrough_check : public testing::TestWithParam<item>
{
};

// An answer that shows an edit shows the lines that it adds: the edited
// program must write the transcript with exactly those lines put in at one
// place, and end as the program does.
TEST_P(walkthrough_check, adds_the_lines_that_its_answer_shows)
{
    const item &s = GetParam();
    const std::string what = named_step(s);
    if (s.fences.empty())
        return; // an answer in words alone
    ASSERT_TRUE(s.fences.size() == 3 && s.fences[0].info == "cpp" && s.fences[1].info == "cpp" &&
                s.fences[2].info == "text")
        << what << " must show the code to change (cpp), what it becomes (cpp) and the lines "
        << "that the program then writes besides the transcript (text)";
    const std::string source = edited_main(pages::edit_of(s.fences[0], s.fences[1]), what);
    ASSERT_NE(source, "");
    const std::string written = written_by(source, what);
    const std::string transcript = to_gbk(read_file(MAPDEMO_TRANSCRIPT));
    const std::string added = to_gbk(s.fences[2].body);
    bool found = false;
    size_t at = 0;
    for (const std::string &line : lines_of(transcript + "\n")) {
        if (written == transcript.substr(0, at) + added + transcript.substr(at)) {
            found = true;
            break;
        }
        at += line.size();
    }
    EXPECT_TRUE(found) << what << " says that the edited program writes, besides the transcript,\n"
                       << s.fences[2].body << "but it writes\n"
                       << convert(written, "GBK", "UTF-8");
}

INSTANTIATE_TEST_SUITE_P(steps, walkthrough_check, testing::ValuesIn(page().step_items),
                         [](const testing::TestParamInfo<item> &p) {
                             return "step_" + number_of(p.param.title);
                         });

// ---- Predict, then run: the answers are folded away ----

class walkthrough_page : public testing::TestWithParam<page_kind>
{
};

// Folds are closed until the learner opens them, and what is inside reads as
// Markdown where a Git host renders it: a blank line after the summary and
// before the end.
TEST_P(walkthrough_page, folds_are_closed_and_render_their_markdown)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    for (const fold &f : w.folds) {
        const std::string at = where(f.line, kind.file);
        EXPECT_EQ(f.opening, "<details>") << at << ": a fold must be closed by default";
        EXPECT_TRUE(starts(f.summary, "<summary>") && f.summary.size() > 19 &&
                    f.summary.compare(f.summary.size() - 10, 10, "</summary>") == 0)
            << at << ": the line after <details> must be its <summary>...</summary>";
        EXPECT_EQ(f.after_summary, "") << at << ": a blank line must follow the summary";
        EXPECT_EQ(f.before_closing, "") << at << ": a blank line must come before </details>";
    }
}

// Each experiment shows its edit, and folds away what the program then
// writes; each task states itself in one paragraph and folds away a hint,
// then its answer: the lines that a solution writes (or what it draws), and
// after them, maybe, solutions done wrong, each with what mapcheck says of
// it. No task's code is shown outside its answer.
TEST_P(walkthrough_page, hides_each_output_in_a_fold_below_its_edit)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    EXPECT_EQ(w.experiments.size(), page().experiments.size()) << kind.file;
    for (const item &e : w.experiments) {
        const std::string at = where(e.line, kind.file);
        ASSERT_GE(e.fences.size(), 3u) << at;
        EXPECT_EQ(e.fences[0].fold, 0) << at << ": the code to find is folded away";
        EXPECT_EQ(e.fences[1].fold, 0) << at << ": the code to put in its place is folded away";
        for (size_t i = 2; i < e.fences.size(); ++i)
            EXPECT_NE(e.fences[i].fold, 0) << at << ": the outcome is not in a fold";
    }
    ASSERT_FALSE(w.tasks.empty()) << kind.file << " has no tasks";
    for (const item &t : w.tasks) {
        const std::string at = where(t.line, kind.file);
        ASSERT_EQ(t.folds.size(), 2u) << at << ": a task folds away its hint, then its answer";
        EXPECT_EQ(t.folds[0].summary, kind.hint) << at << ": the first fold must be the hint";
        for (size_t i = 0; i < t.fences.size(); ++i) {
            const fence &f = t.fences[i];
            EXPECT_EQ(f.info, i % 2 == 0 ? "text" : "cpp")
                << where(f.line, kind.file) << ": a task's answer shows its lines, then pairs of "
                << "code done wrong and what mapcheck says of it";
            EXPECT_EQ(f.fold, t.folds[1].line)
                << where(f.line, kind.file) << ": the task's block is not in its answer";
        }
        // A core task done in the lab as a Parsons problem links to it, in a
        // paragraph of its own.
        std::vector<std::string> out = t.out;
        const std::string parsons =
            (kind.label == "english" ? "](parsons.html#task-" : "](parsons.zh-CN.html#task-") +
            number_of(t.title) + ")";
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const std::string &p) {
                                     return starts(p, "[") && ends_with(p, parsons);
                                 }),
                  out.end());
        EXPECT_EQ(out.size(), 2u)
            << at << ": outside its folds a task is only its statement, one paragraph, and how to "
            << "check it; the hint goes in the fold. Found:\n"
            << testing::PrintToString(t.out);
    }
}

// Just above its answer, each experiment and task says how to check it: the
// mapcheck command for it, where its program runs.
TEST_P(walkthrough_page, says_how_to_check_each_experiment_and_task_above_its_answer)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    for (const auto &[items, word] : {std::pair{&w.experiments, std::string("experiment")},
                                      std::pair{&w.tasks, std::string("task")}})
        for (size_t i = 0; i < items->size(); ++i) {
            const item &x = (*items)[i];
            const std::string at = where(x.line, kind.file);
            ASSERT_FALSE(x.out.empty()) << at;
            EXPECT_TRUE(starts(x.out.back(), kind.check_it))
                << at << ": the paragraph above the answer must begin " << kind.check_it;
            // Whether it has a program to run, as the English page says.
            const item &en = word == "task" ? page().tasks.at(i) : page().experiments.at(i);
            const bool runs =
                word == "task" ? !en.fences.empty() : form_of(en) != outcome_shown::compile_error;
            const std::string command = "`mapcheck " + word + " " + number_of(x.title) + "`";
            EXPECT_EQ(x.out.back().find(command) != std::string::npos, runs)
                << at << ": " << (runs ? "it does not give " : "it has nothing to run, but gives ")
                << command;
        }
}

// Each step of main ends with a question, whose answer is folded away below
// it and is the step's only fold.
TEST_P(walkthrough_page, ends_each_step_with_a_question_and_its_folded_answer)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    EXPECT_EQ(w.step_items.size(), 11u) << kind.file << ": the steps of main";
    EXPECT_EQ(w.stray.size(), 0u) << kind.file << ": a folded block outside any step";
    for (const item &s : w.step_items) {
        const std::string at = where(s.line, kind.file);
        EXPECT_NE(s.question, "") << at << ": step " << s.title << " asks no question ("
                                  << kind.check << " ...)";
        ASSERT_EQ(s.folds.size(), 1u) << at << ": step " << s.title << " must fold its answer";
        EXPECT_EQ(s.folds[0].summary, kind.answer) << at;
        EXPECT_EQ(s.out.back(), s.question)
            << at << ": the question must come last in the step, just above its answer";
    }
}

// A teacher cuts the lab to the time there is: each experiment and task
// says first whether it is core or an extension, the same on both pages.
TEST_P(walkthrough_page, marks_each_experiment_and_task_core_or_extension)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    auto marks = [](const walkthrough &p, const page_kind &k) {
        std::vector<std::string> found;
        for (const std::vector<item> *items : {&p.experiments, &p.tasks})
            for (const item &i : *items)
                found.push_back(starts(i.lead, k.core)        ? "core"
                                : starts(i.lead, k.extension) ? "extension"
                                                              : "unmarked: " + i.title);
        return found;
    };
    const std::vector<std::string> found = marks(w, kind);
    for (const std::string &m : found)
        EXPECT_TRUE(m == "core" || m == "extension")
            << kind.file << ": " << m << " begins with neither " << kind.core << " nor "
            << kind.extension;
    EXPECT_EQ(found, marks(page(), english)) << kind.file << " marks other items core";
}

// A learner reads an experiment's title before predicting what it writes:
// the title says what the edit does ("Merge onto a key that is already
// there"), never what comes out ("The merge skips a key ..."): none of the
// words that the pages use to state an outcome.
TEST_P(walkthrough_page, titles_experiments_by_what_they_do_not_by_what_comes_out)
{
    const page_kind &kind = GetParam();
    const std::vector<std::string> outcomes =
        kind.label == "english"
            ? std::vector<std::string>{"skips", "replaces",     "still",   "sort by", "sorts",
                                       "tells", "inserts",      "throws",  "fails",   "finds",
                                       "wins",  "is not found", "does not"}
            : std::vector<std::string>{"跳过", "替换",   "也会", "排序", "告诉",
                                       "抛出", "找不到", "失败", "优先", "不会"};
    for (const item &e : parsed(kind).experiments) {
        std::string title = e.title;
        for (char &c : title)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string &word : outcomes)
            EXPECT_EQ(title.find(word), std::string::npos)
                << kind.file << ": experiment " << e.title << " gives its outcome away (" << word
                << ")";
    }
}

// The map that the tasks start from is filled out of key order, so that a
// learner who believes that a map keeps the order of insertion meets the
// map's own order.
TEST(walkthrough_tasks, start_from_a_map_filled_out_of_key_order)
{
    std::vector<std::string> keys;
    for (const fence &f : page().task_intro)
        for (const std::string &line : lines_of(f.body))
            if (line.find("[\"") != std::string::npos)
                keys.push_back(
                    line.substr(line.find("[\"") + 2, line.find("\"]") - line.find("[\"") - 2));
    ASSERT_GE(keys.size(), 3u) << walkthrough_name << ": no map for the tasks";
    EXPECT_FALSE(std::is_sorted(keys.begin(), keys.end()))
        << walkthrough_name
        << " fills the tasks' map in key order: " << testing::PrintToString(keys);
}

// ---- Contents: every section, linked to its heading ----

TEST_P(walkthrough_page, begins_with_its_sections_each_linked_to_its_heading)
{
    const page_kind &kind = GetParam();
    const walkthrough &w = parsed(kind);
    std::vector<std::string> sections; // what the contents must list, in order
    std::set<std::string> anchors;
    for (const heading &h : w.headings) {
        std::string unknown;
        const std::string anchor = anchor_of(h.line, unknown);
        const std::string at = where(h.number, kind.file);
        EXPECT_EQ(unknown, "") << at << ": no anchor is known for these characters of " << h.line;
        EXPECT_EQ(anchor.find("--"), std::string::npos)
            << at << ": GitHub and GitLab give " << h.line << " different anchors";
        EXPECT_TRUE(anchors.insert(anchor).second) << at << ": a second heading for #" << anchor;
        if (starts(h.line, "## ") || h.of_item)
            sections.push_back(anchor);
    }
    EXPECT_EQ(w.contents, sections)
        << kind.file << ": the list at the top must link, in order, every \"## \" heading and "
        << "each experiment and task";
    for (const std::string &link : w.links)
        EXPECT_EQ(anchors.count(link), 1u)
            << kind.file << " links to #" << link << ", which is no heading of the page";
}

INSTANTIATE_TEST_SUITE_P(pages, walkthrough_page, testing::Values(english, chinese),
                         [](const testing::TestParamInfo<page_kind> &p) { return p.param.label; });

// ---- Make: the tasks, their lines on both pages, and the answer key ----

// The tasks' starting code, as a page's introduction to them gives it in
// two ```cpp blocks: the #include lines to add at the top of main.cpp, below
// its own, and the map that every task starts from, which ends with the line
// that gives mapcheck's test points their people.
struct tasks_start {
    std::string include;
    std::string map;
};

tasks_start start_of_tasks(const page_kind &kind)
{
    std::vector<std::string> blocks;
    for (const fence &f : parsed(kind).task_intro)
        if (f.info == "cpp")
            blocks.push_back(f.body);
    EXPECT_EQ(blocks.size(), 2u) << kind.file << " must start the tasks with two ```cpp blocks: "
                                 << "the #include lines, then the map";
    tasks_start start;
    if (blocks.size() == 2) {
        start = {blocks[0], blocks[1]};
        for (const std::string &line : lines_of(start.include))
            EXPECT_TRUE(starts(line, "#include ")) << kind.file << ": the tasks' first block is "
                                                   << "#include lines only, not " << line;
        EXPECT_TRUE(ends_with(start.map, "    use_test_point(people);\n"))
            << kind.file << ": the tasks' map must end by handing it to mapcheck's test points";
    }
    return start;
}

// Where the tasks and their solutions add their code to main.cpp.
const std::string tasks_place =
    "    // Everything is flushed and checked before the pause: with output\n";

// main.cpp with the tasks' #include lines added below its own, or "" after a
// failure.
std::string with_tasks_include(const std::string &what)
{
    std::string source = read_file(source_dir / "src" / "main.cpp");
    const size_t last = source.rfind("\n#include ");
    if (last == std::string::npos) {
        ADD_FAILURE() << what << ": src/main.cpp has no #include line";
        return "";
    }
    const size_t end = source.find('\n', last + 1) + 1;
    return source.insert(end, start_of_tasks(english).include);
}

// main.cpp as a learner makes it for a task: the tasks' #include lines, and
// their map followed by `code` at their place; "" after a failure.
std::string task_program(const std::string &code, const std::string &what)
{
    std::string source = with_tasks_include(what);
    if (source.empty() || occurrences(source, tasks_place) != 1) {
        ADD_FAILURE() << what << ": the tasks' place is not once in src/main.cpp:\n" << tasks_place;
        return "";
    }
    return source.insert(source.find(tasks_place), start_of_tasks(english).map + code);
}

// The lines that task `number` of a page shows, or "(none)": the first block
// of its answer.
std::string task_lines(const page_kind &kind, const std::string &number)
{
    for (const item &t : parsed(kind).tasks)
        if (number_of(t.title) == number && !t.fences.empty() && t.fences[0].info == "text")
            return t.fences[0].body;
    return "(none)";
}

// The task's code in a solution of the answer key: its edit's second block
// without the tasks' map before it and the code found after it.
std::string solution_code(const edit &e)
{
    const std::string &found = e.before;
    const std::string &solution = e.after;
    const size_t map = start_of_tasks(english).map.size();
    return solution.size() < map + found.size()
               ? ""
               : solution.substr(map, solution.size() - map - found.size());
}

class walkthrough_task : public testing::TestWithParam<item>
{
};

TEST_P(walkthrough_task, solution_writes_the_transcript_then_the_lines_both_pages_show)
{
    const item &key = GetParam();
    const std::string what =
        "the solution of task " + key.title + " (" + where(key.line, answer_key.file) + ")";
    if (key.fences.empty()) {
        // Drawn, not written: the pages show a picture (see the pictures' tests).
        for (const page_kind &kind : {english, chinese})
            EXPECT_EQ(task_lines(kind, number_of(key.title)), "(none)")
                << kind.file << " shows lines for task " << key.title
                << ", which the answer key answers with no code";
        EXPECT_EQ(mapcheck_verdict({"task", number_of(key.title)}).second, 2)
            << "mapcheck checks task " << key.title << ", which has no output";
        return;
    }
    ASSERT_TRUE(key.fences.size() == 2 && key.fences[0].info == "cpp" &&
                key.fences[1].info == "cpp")
        << what << " must show the code to find (cpp) and what to put in its place (cpp)";
    const std::string &found = key.fences[0].body;
    const std::string &solution = key.fences[1].body;
    // It adds its code where the pages say, after the map that they give.
    for (const page_kind &kind : {english, chinese}) {
        const std::string map = start_of_tasks(kind).map;
        EXPECT_EQ(solution.compare(0, map.size(), map), 0)
            << what << " does not start with the map that " << kind.file << " gives:\n"
            << map;
    }
    EXPECT_EQ(found, tasks_place) << what << " must add its code where the pages say";
    EXPECT_TRUE(ends_with(solution, found)) << what << " does not end with the code that it found";

    // With the tasks' #include lines, as the learner adds them.
    const std::string source = task_program(solution_code({"main.cpp", found, solution}), what);
    ASSERT_NE(source, "");
    const std::string written = written_by(source, what);
    const std::string transcript = to_gbk(read_file(MAPDEMO_TRANSCRIPT));
    const bool transcript_first = written.compare(0, transcript.size(), transcript) == 0;
    for (const page_kind &kind : {english, chinese}) {
        const std::string shown = task_lines(kind, number_of(key.title));
        EXPECT_TRUE(written == transcript + to_gbk(shown))
            << kind.file << " shows for task " << number_of(key.title) << "\n"
            << shown << "but " << what << " writes after the transcript\n"
            << (transcript_first
                    ? convert(written.substr(transcript.size()), "GBK", "UTF-8")
                    : "(not even the transcript:)\n" + convert(written, "GBK", "UTF-8"));
    }
    expect_accepted({"task", number_of(key.title)}, what);
}

INSTANTIATE_TEST_SUITE_P(answers, walkthrough_task, testing::ValuesIn(parsed(answer_key).tasks),
                         [](const testing::TestParamInfo<item> &p) {
                             return "task_" + number_of(p.param.title);
                         });

// ---- show_map.h at work on the pages ----

// Each pair of blocks that shows a call of show_map: the code with the call
// (its lines without show_map are the program's own, found there) and what
// the program then draws. The program is the one that the blocks stand
// with: main.cpp, the experiment's edit of it, or the tasks' program; as the
// pages say, show_map.h is included below its other #include lines. Built
// by the program's recipe and run at a console (no MAPCHECK), it must draw,
// read through GBK, the lines shown, as they stand.
TEST(walkthrough_show_map, draws_what_the_pages_show)
{
    const std::vector<fence> &shown = page().drawings;
    ASSERT_FALSE(shown.empty()) << walkthrough_name << " shows show_map at work nowhere";
    for (size_t i = 0; i < shown.size(); i += 2) {
        const std::string at = where(shown[i].line);
        ASSERT_TRUE(i + 1 < shown.size() && shown[i].info == "cpp show_map" &&
                    shown[i + 1].info == "text show_map")
            << at << ": a call of show_map is shown in the code (```cpp show_map), then what it "
            << "draws (```text show_map)";
        std::string found;
        for (const std::string &line : lines_of(shown[i].body))
            if (line.find("show_map(") == std::string::npos)
                found += line;
        const std::string &heading = shown[i].heading;
        std::string source;
        if (starts(heading, english.experiment)) {
            for (const item &e : page().experiments)
                if (heading == english.experiment + e.title)
                    source = edited_main(edit_of(e), named(e));
        } else if (starts(heading, english.task)) {
            source = task_program("", at);
        } else {
            source = read_file(source_dir / "src" / "main.cpp");
        }
        ASSERT_NE(source, "") << at << ": no program for " << heading;
        const size_t last = source.rfind("\n#include ");
        source.insert(source.find('\n', last + 1) + 1, "#include \"show_map.h\"\n");
        ASSERT_EQ(occurrences(source, found), 1u)
            << at << ": the code around the call is not once in the program:\n"
            << found;
        source.replace(source.find(found), found.size(), shown[i].body);
        const std::string written = convert(written_by(source, at), "GBK", "UTF-8");
        EXPECT_NE(written.find(shown[i + 1].body), std::string::npos)
            << where(shown[i + 1].line) << " shows\n"
            << shown[i + 1].body << "but the program writes\n"
            << written;
    }
}

// mapcheck's own solutions, with which it works out what each test point
// expects, write for the page's people what the pages' folds show.
TEST(mapcheck_solutions, write_the_pages_lines_for_the_pages_people)
{
    std::vector<person> people;
    for (const std::string &line : lines_of(start_of_tasks(english).map)) {
        const size_t key = line.find("[\"");
        if (key == std::string::npos)
            continue;
        const size_t key_end = line.find("\"]", key);
        const size_t value = line.find('"', key_end + 2);
        people.push_back({line.substr(key + 2, key_end - key - 2),
                          line.substr(value + 1, line.rfind('"') - value - 1)});
    }
    ASSERT_EQ(people.size(), 6u) << walkthrough_name << ": the tasks' map";
    for (const item &t : page().tasks) {
        const std::string lines = task_lines(english, number_of(t.title));
        if (lines == "(none)")
            continue;
        EXPECT_EQ(solution(std::stoi(number_of(t.title)), in_gbk(people)), to_gbk(lines))
            << "mapcheck's solution of task " << t.title;
    }
}

// Solutions of the tasks that are wrong in the ways the answer key says are
// worth looking for, or right only for the sample; each is rejected by
// mapcheck, first at the test point given. Solutions that are right in
// other ways are accepted (point 0).
struct task_solution {
    const char *label;
    int task;
    const char *code;
    size_t rejected_first_at; // test point, from 1; 0: accepted
};

void PrintTo(const task_solution &t, std::ostream *os)
{
    *os << t.label;
}

class walkthrough_task_solution : public testing::TestWithParam<task_solution>
{
};

TEST_P(walkthrough_task_solution, is_judged_on_the_test_points)
{
    const task_solution &t = GetParam();
    const std::string source = task_program(t.code, t.label);
    ASSERT_NE(source, "");
    std::string log;
    ASSERT_TRUE(build("mapdemo_experiment", MAPDEMO_EXPERIMENT_SOURCE, source, log)) << log;
    const std::string said = mapcheck_verdict({"task", std::to_string(t.task)}).first;
    size_t first_rejected = 0;
    for (size_t n = test_points().size(); n >= 1; --n) {
        const std::string point =
            "测试点 " + std::to_string(n) + " test point " + std::to_string(n) + "：";
        const size_t at = said.find(point);
        ASSERT_NE(at, std::string::npos) << said;
        const std::string accepted = "答案正确 Accepted";
        if (said.compare(at + point.size(), accepted.size(), accepted) != 0)
            first_rejected = n;
    }
    EXPECT_EQ(first_rejected, t.rejected_first_at) << said;
    EXPECT_EQ(said.rfind("答案正确 Accepted\n", 0) == 0, t.rejected_first_at == 0) << said;
}

INSTANTIATE_TEST_SUITE_P(
    answer_key, walkthrough_task_solution,
    testing::Values(
        task_solution{"task_1_minus_minus_on_a_reverse_iterator", 1,
                      "    for (dict::const_reverse_iterator it = people.crbegin(); "
                      "it != people.crend(); --it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      1},
        task_solution{"task_1_from_end_dereferenced", 1,
                      "    for (dict::const_iterator it = people.end(); it != people.begin(); "
                      "--it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      1},
        task_solution{"task_1_rend_taken_for_the_first_entry", 1,
                      "    for (dict::const_reverse_iterator it = people.crbegin(); "
                      "it != people.crend(); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n"
                      "    std::cout << people.crend()->first << \"\\t\" << "
                      "people.crend()->second << std::endl;\n",
                      1},
        // Right for every map but the empty one, where the first step back
        // from end() has no entry to reach.
        task_solution{"task_1_stepping_back_from_end_unasked", 1,
                      "    dict::const_iterator it = people.end();\n"
                      "    do {\n"
                      "        --it;\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n"
                      "    } while (it != people.begin());\n",
                      3},
        task_solution{"task_1_for_the_sample_only", 1,
                      "    std::cout << \"Fenn\\t青岛\\nEska\\t武汉\\nDorin\\t上海\\n"
                      "Cisk\\t长春\\nBemora\\t青岛\\nAlvo\\t武汉\\n\";\n",
                      2},
        task_solution{"task_2_find_looks_for_a_key", 2,
                      "    dict::const_iterator found = people.find(\"武汉\");\n"
                      "    if (found != people.end())\n"
                      "        std::cout << found->first << std::endl;\n",
                      1},
        task_solution{"task_2_count_looks_for_a_key", 2,
                      "    std::cout << people.count(\"武汉\") << std::endl;\n", 1},
        task_solution{"task_2_subscript_inserts_the_key", 2,
                      "    std::cout << people[\"武汉\"] << std::endl;\n", 1},
        task_solution{"task_2_break_after_the_first", 2,
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it)\n"
                      "        if (it->second == \"武汉\") {\n"
                      "            std::cout << it->first << std::endl;\n"
                      "            break;\n"
                      "        }\n",
                      1},
        task_solution{"task_2_for_the_sample_only", 2, "    std::cout << \"Alvo\\nEska\\n\";\n", 2},
        // No task lines on any point, though point 2 expects none: rejected
        // there too, as every task without its code is.
        task_solution{"task_2_without_its_code", 2, "", 1},
        // 武汉 in UTF-8 against the people's GBK: a condition that never holds.
        task_solution{"task_2_compared_with_utf8", 2,
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it)\n"
                      "        if (it->second == \"\\xE6\\xAD\\xA6\\xE6\\xB1\\x89\")\n"
                      "            std::cout << it->first << std::endl;\n",
                      1},
        task_solution{"task_3_from_find_b", 3,
                      "    for (dict::const_iterator it = people.find(\"B\"); "
                      "it != people.lower_bound(\"E\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      1},
        task_solution{"task_3_to_upper_bound_e", 3,
                      "    for (dict::const_iterator it = people.lower_bound(\"B\"); "
                      "it != people.upper_bound(\"E\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      8},
        task_solution{"task_3_from_upper_bound_b", 3,
                      "    for (dict::const_iterator it = people.upper_bound(\"B\"); "
                      "it != people.lower_bound(\"E\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      7},
        task_solution{"task_3_to_lower_bound_dorin", 3,
                      "    for (dict::const_iterator it = people.lower_bound(\"B\"); "
                      "it != people.lower_bound(\"Dorin\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      1},
        task_solution{"task_3_break_at_the_first_name_outside", 3,
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it) {\n"
                      "        if (it->first < \"B\" || it->first >= \"E\")\n"
                      "            break;\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n"
                      "    }\n",
                      1},
        task_solution{"task_3_for_the_sample_only", 3,
                      "    for (dict::const_iterator it = people.find(\"Bemora\"); "
                      "it != people.find(\"Eska\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      2},
        task_solution{"task_3_lower_bound_in_the_condition", 3,
                      "    for (dict::const_iterator it = people.lower_bound(\"B\"); "
                      "it != people.lower_bound(\"E\"); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      0},
        task_solution{"task_3_range_copied_into_a_new_map", 3,
                      "    dict range(people.lower_bound(\"B\"), people.lower_bound(\"E\"));\n"
                      "    output_all(cit, range);\n",
                      0},
        task_solution{"task_4_counted_by_name", 4,
                      "    std::map<std::string, int> per_city;\n"
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it)\n"
                      "        ++per_city[it->first];\n"
                      "    for (std::map<std::string, int>::const_iterator it = per_city.begin(); "
                      "it != per_city.end(); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      1},
        task_solution{"task_4_the_four_cities_by_hand", 4,
                      "    std::map<std::string, int> per_city;\n"
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it)\n"
                      "        ++per_city[it->second];\n"
                      "    const char *const cities[] = {\"长春\", \"青岛\", \"上海\", "
                      "\"武汉\"};\n"
                      "    for (int i = 0; i < 4; ++i)\n"
                      "        std::cout << cities[i] << \"\\t\" << per_city[cities[i]] << "
                      "std::endl;\n",
                      2},
        task_solution{"task_4_at_throws", 4,
                      "    std::map<std::string, int> per_city;\n"
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it)\n"
                      "        ++per_city.at(it->second);\n",
                      1},
        task_solution{"task_4_for_the_sample_only", 4,
                      "    std::cout << \"长春\\t1\\n青岛\\t2\\n上海\\t1\\n武汉\\t2\\n\";\n", 2},
        task_solution{"task_4_a_city_looked_up_before_it_is_counted", 4,
                      "    std::map<std::string, int> per_city;\n"
                      "    for (dict::const_iterator it = people.begin(); it != people.end(); "
                      "++it) {\n"
                      "        if (per_city.count(it->second) == 0)\n"
                      "            per_city[it->second] = 0;\n"
                      "        ++per_city[it->second];\n"
                      "    }\n"
                      "    for (std::map<std::string, int>::const_iterator it = per_city.begin(); "
                      "it != per_city.end(); ++it)\n"
                      "        std::cout << it->first << \"\\t\" << it->second << std::endl;\n",
                      0}),
    [](const testing::TestParamInfo<task_solution> &p) { return std::string(p.param.label); });

// The pages set the same tasks, those that the key answers.
TEST(walkthrough_tasks, are_the_answer_keys_on_both_pages)
{
    std::vector<std::string> answered;
    for (const item &t : parsed(answer_key).tasks)
        answered.push_back(number_of(t.title));
    ASSERT_FALSE(answered.empty()) << answer_key.file << " answers no task";
    for (const page_kind &kind : {english, chinese}) {
        std::vector<std::string> set;
        for (const item &t : parsed(kind).tasks)
            set.push_back(number_of(t.title));
        EXPECT_EQ(set, answered) << kind.file << " sets other tasks than " << answer_key.file
                                 << " answers";
    }
}

// ---- The pictures of the map's red-black tree ----

// A picture in docs/pictures, of one map of main.cpp, drawn right after a
// piece of its code.
struct picture {
    std::string file;
    std::string map;
    std::string after;
};

const std::vector<picture> &pictures_of_main()
{
    static const std::vector<picture> pictures = {
        {"name-after-subscript.svg", "name", "    name[\"Alvo\"] = str;\n"},
        {"name1-after-hint-insert.svg", "name1",
         "    name1.insert(name1.end(), dict::value_type(\"Cisk\", \"长春\"));\n"},
        {"name-after-merge.svg", "name", "    name.insert(name1.begin(), name1.end());\n"},
        {"name-after-erase.svg", "name", "    name.erase(\"Alvo\");\n"},
    };
    return pictures;
}

const char *const experiment_7_picture = "experiment-7.svg";

// The experiment whose title starts "7:".
const item *experiment_7()
{
    for (const item &e : page().experiments)
        if (e.title.rfind("7:", 0) == 0)
            return &e;
    return nullptr;
}

// `source` with a line after each picture's code that draws the map there,
// and the drawing routine included; "" after a failure.
std::string with_pictures(std::string source, const std::vector<picture> &pictures)
{
    const std::string include = "#include \"output_all.h\"\n";
    if (occurrences(source, include) != 1) {
        ADD_FAILURE() << "src/main.cpp must include output_all.h once";
        return "";
    }
    source.insert(source.find(include) + include.size(), "#include \"tree_picture.h\"\n");
    for (const picture &p : pictures) {
        if (occurrences(source, p.after) != 1) {
            ADD_FAILURE() << "docs/pictures/" << p.file << " is drawn after this code, which is "
                          << "no longer once in src/main.cpp:\n"
                          << p.after;
            return "";
        }
        std::string last_line = p.after.substr(0, p.after.size() - 1);
        last_line = last_line.substr(last_line.find_last_of('\n') + 1);
        last_line = last_line.substr(last_line.find_first_not_of(' '));
        const std::string draw = "    draw_tree(" + p.map + ", " + c_string(p.file) + ", " +
                                 c_string(p.map + " after " + last_line) + ");\n";
        source.insert(source.find(p.after) + p.after.size(), draw);
    }
    return source;
}

// The tasks' map after each of its insertions, as task 5's answer shows it
// growing.
std::vector<picture> pictures_of_people()
{
    std::vector<picture> pictures;
    for (const std::string &line : lines_of(start_of_tasks(english).map))
        if (line.find("people[") != std::string::npos)
            pictures.push_back(
                {"people-" + std::to_string(pictures.size() + 1) + ".svg", "people", line});
    return pictures;
}

// Every picture that the test draws.
std::vector<std::string> drawn_pictures()
{
    std::vector<std::string> files;
    for (const picture &p : pictures_of_main())
        files.push_back(p.file);
    files.push_back(experiment_7_picture);
    for (const picture &p : pictures_of_people())
        files.push_back(p.file);
    return files;
}

TEST(walkthrough_pictures, are_the_trees_that_main_experiment_7_and_the_tasks_build)
{
    const item *seven = experiment_7();
    ASSERT_NE(seven, nullptr) << walkthrough_name << " has no experiment 7 to draw";
    const std::string edited = edited_main(edit_of(*seven), named(*seven));
    ASSERT_NE(edited, "");
    // The tasks' map, as task 5 asks the learner to draw it: after its six
    // insertions, where the program run as it is keeps them.
    const std::string map = start_of_tasks(english).map;
    const std::string people = map.substr(0, map.rfind("    use_test_point("));
    const std::string with_people = task_program("", "the tasks' map");
    ASSERT_NE(with_people, "");
    const std::vector<std::string> programs = {
        with_pictures(read_file(source_dir / "src" / "main.cpp"), pictures_of_main()),
        with_pictures(edited, {{experiment_7_picture, "name", seven->fences[1].body}}),
        with_pictures(with_people, pictures_of_people())};

    const fs::path drawn_dir = MAPDEMO_PICTURES_DIR;
    fs::remove_all(drawn_dir);
    fs::create_directories(drawn_dir);
    for (const std::string &program : programs) {
        ASSERT_NE(program, "");
        std::string log;
        ASSERT_TRUE(build("mapdemo_pictures", MAPDEMO_PICTURES_SOURCE, program, log))
            << "main.cpp with its pictures does not build:\n"
            << log;
        const fs::path err = drawn_dir / "err";
        const int status = run({MAPDEMO_PICTURES_PROGRAM}, drawn_dir / "out", err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "drawing failed, status " << status << ":\n"
            << read_file(err);
    }

    // The program writes its texts in GBK; the pictures are UTF-8.
    const fs::path committed_dir = source_dir / "docs" / "pictures";
    const std::vector<std::string> files = drawn_pictures();
    for (const std::string &file : files)
        EXPECT_TRUE(
            holds_made(committed_dir / file, convert(read_file(drawn_dir / file), "GBK", "UTF-8")))
            << "docs/pictures/" << file << " is not the tree that the code draws now. Look at the "
            << "code, then draw the pictures again:\n  "
            << redraw_command("walkthrough_pictures.*");
    for (const fs::directory_entry &entry : fs::directory_iterator(committed_dir))
        EXPECT_NE(std::find(files.begin(), files.end(), entry.path().filename()), files.end())
            << "docs/pictures/" << entry.path().filename().string()
            << " is drawn by no test: remove it";
}

TEST(walkthrough_pictures, are_all_shown_on_both_pages)
{
    const std::vector<std::string> files = drawn_pictures();
    for (const std::string &name : {walkthrough_name, chinese_name}) {
        const std::string markdown = read_file(source_dir / name);
        const std::string link = "](pictures/";
        std::set<std::string> shown;
        for (size_t at = markdown.find(link); at != std::string::npos;
             at = markdown.find(link, at + 1)) {
            const size_t start = at + link.size();
            shown.insert(markdown.substr(start, markdown.find(')', start) - start));
        }
        EXPECT_EQ(shown, std::set<std::string>(files.begin(), files.end())) << name;
    }
}

// ---- The step-through pages: the program, statement by statement ----

// docs/steps.html and docs/steps.zh-CN.html show main.cpp running, a frame
// for each statement of main that runs and for each pass of output_all's
// loop: the code, the trees of name and name1 as GCC's library holds them,
// where cit is, and the output so far. They are made here from a copy of
// main.cpp and output_all.h with a mark after each statement, built by the
// program's own recipe and run; what each frame says happened is
// docs/steps.txt, held to what the recording shows.

// Where the marks go: how each statement's mark, and each if's tested
// condition, is written.
struct marker {
    std::function<std::string(int first, int last, const std::string &statement)> after;
    std::function<std::string(int first, int last, const std::string &condition)> test;
};

std::string trimmed(const std::string &line)
{
    const size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? "" : line.substr(start);
}

// `source` with a mark after each statement of the function whose first line
// is `signature`, up to its closing brace at the start of a line: a
// statement that is the body of an if, else or for is put in braces with its
// mark; before a return; and each if's condition is tested through the
// marker. The marks are written on the statements' own lines, and name
// their lines as they are in `source`. "" if the function is not there.
std::string with_marks(const std::string &source, const std::string &signature, const marker &m)
{
    std::vector<std::string> lines = lines_without_ends(source);
    const auto open = std::find(lines.begin(), lines.end(), signature);
    if (open == lines.end() || open + 1 == lines.end() || *(open + 1) != "{")
        return "";
    const auto close = std::find(open, lines.end(), "}");
    if (close == lines.end())
        return "";
    bool body = false; // the next statement is the body of an if, else or for
    int first = 0;     // the line where the statement being read began
    for (auto at = open + 2; at != close; ++at) {
        const int number = static_cast<int>(at - lines.begin()) + 1;
        const std::string text = trimmed(*at);
        const std::string indent = at->substr(0, at->size() - text.size());
        if (text.empty() || starts(text, "//"))
            continue;
        if (starts(text, "if (") && text.back() == ')') {
            *at = indent + "if (" + m.test(number, number, text.substr(4, text.size() - 5)) + ")";
            body = true;
            continue;
        }
        if (text == "else" || (starts(text, "for (") && text.back() == ')')) {
            body = true;
            continue;
        }
        if (first == 0)
            first = number;
        if (text.back() != ';')
            continue; // the statement goes on
        std::string statement;
        for (int n = first; n <= number; ++n)
            statement += (statement.empty() ? "" : " ") + trimmed(lines[n - 1]);
        std::string &start = lines[first - 1];
        const std::string start_indent = start.substr(0, start.size() - trimmed(start).size());
        const std::string mark = m.after(first, number, statement);
        if (starts(statement, "return "))
            start = start_indent + mark + " " + trimmed(start);
        else if (body)
            start = start_indent + "{ " + trimmed(start), *at += " " + mark + " }";
        else
            *at += " " + mark;
        body = false;
        first = 0;
    }
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}

// A map or the cursor of main that the step-through shows, and how main
// declares it.
struct watched_variable {
    std::string name;
    std::string declaration;
};

// Those of main.cpp as it is.
const std::vector<watched_variable> maps_of_main = {{"name", "dict name;"},
                                                    {"name1", "dict name1;"}};
const watched_variable cursor_of_main = {"cit", "dict::const_iterator cit;"};
// Its other variables, shown as data: how each one's declaration begins.
const std::vector<watched_variable> values_of_main = {{"str", "std::string str"},
                                                      {"status", "const int status"}};

// Whether `statement` declares `v`: it is the declaration, or begins with it
// and an initialiser.
bool declares(const std::string &statement, const watched_variable &v)
{
    return statement == v.declaration || statement == v.declaration + ";" ||
           starts(statement, v.declaration + " = ");
}

const std::string output_all_signature =
    "inline void output_all(dict::const_iterator &cit, const dict &m)";

// `main_cpp` and output_all.h with their marks, which watch `maps` and main's
// cursor; {"", ""} after a failure.
std::pair<std::string, std::string> marked_sources(std::string main_cpp,
                                                   const std::vector<watched_variable> &maps)
{
    std::set<std::string> declared;
    auto in_scope = [&]() {
        std::string args = ", {";
        for (const watched_variable &m : maps)
            args += std::string(args.size() > 3 ? ", " : "") + "{\"" + m.name + "\", " +
                    (declared.count(m.name) != 0 ? "&" + m.name : "nullptr") + "}";
        args += "}, " +
                (declared.count(cursor_of_main.name) != 0 ? "&" + cursor_of_main.name : "nullptr");
        std::string values;
        for (const watched_variable &v : values_of_main)
            if (declared.count(v.name) != 0)
                values += std::string(values.empty() ? "" : ", ") + "step_recorder::value(\"" +
                          v.name + "\", " + v.name + ")";
        return args + ", {" + values + "}";
    };
    std::vector<watched_variable> all = maps;
    all.push_back(cursor_of_main);
    all.insert(all.end(), values_of_main.begin(), values_of_main.end());
    const marker in_main = {[&](int first, int last, const std::string &statement) {
                                for (const watched_variable &v : all)
                                    if (declares(statement, v))
                                        declared.insert(v.name);
                                return "step_recorder::in_main(" + std::to_string(first) + ", " +
                                       std::to_string(last) + in_scope() + ");";
                            },
                            [&](int first, int last, const std::string &condition) {
                                return "step_recorder::test(" + std::to_string(first) + ", " +
                                       std::to_string(last) + in_scope() + ", " + condition + ")";
                            }};
    const marker in_output_all = {[](int first, int last, const std::string &) {
                                      return "step_recorder::in_output_all(" +
                                             std::to_string(first) + ", " + std::to_string(last) +
                                             ", cit, m);";
                                  },
                                  [](int, int, const std::string &condition) { return condition; }};

    const std::string include = "#include \"output_all.h\"\n";
    if (occurrences(main_cpp, include) != 1) {
        ADD_FAILURE() << "src/main.cpp must include output_all.h once";
        return {"", ""};
    }
    main_cpp = with_marks(main_cpp, "int main()", in_main);
    for (const watched_variable &v : all)
        if (declared.count(v.name) == 0) {
            ADD_FAILURE() << "main.cpp does not declare " << v.name
                          << " as the step-through pages expect it: " << v.declaration;
            return {"", ""};
        }
    main_cpp.insert(main_cpp.find(include) + include.size(), "#include \"step_recorder.h\"\n");

    std::string output_all = read_file(source_dir / "src" / "output_all.h");
    output_all = with_marks(output_all, output_all_signature, in_output_all);
    if (output_all.empty()) {
        ADD_FAILURE() << "src/output_all.h lacks " << output_all_signature;
        return {"", ""};
    }
    // The mark in output_all is declared before the routine, and defined
    // with the recorder.
    output_all.insert(output_all.find(output_all_signature),
                      "namespace step_recorder {\ninline void in_output_all(int first, int last, "
                      "const dict::const_iterator &cit, const dict &m);\n}\n\n");
    return {main_cpp, output_all};
}

// Writes `text` to `file` unless it holds it already, so that an unchanged
// copy is not built again.
void write_if_changed(const fs::path &file, const std::string &text)
{
    if (!fs::exists(file) || read_file(file) != text)
        std::ofstream(file, std::ios::binary) << text;
}

// What `main_cpp`, marked to watch `maps`, recorded (in UTF-8), and what it
// wrote; {"", ""} after a failure. Both are kept, as written, in the files
// `name`.recording and `name`.out of the folder, for the browser's tests.
std::pair<std::string, std::string> recorded_run(const std::string &main_cpp,
                                                 const std::vector<watched_variable> &maps,
                                                 const std::string &name)
{
    const auto [main_source, output_all] = marked_sources(main_cpp, maps);
    if (main_source.empty())
        return {"", ""};
    const fs::path dir = MAPDEMO_STEPS_DIR;
    fs::create_directories(dir);
    write_if_changed(dir / "output_all.h", output_all);
    write_if_changed(dir / "main.cpp", main_source);
    const fs::path log_file = dir / "build.log";
    const int built =
        run({MAPDEMO_CMAKE, "--build", MAPDEMO_BINARY_DIR, "--target", "mapdemo_steps"}, log_file,
            log_file);
    if (!WIFEXITED(built) || WEXITSTATUS(built) != 0) {
        ADD_FAILURE() << "main.cpp with its marks does not build:\n" << read_file(log_file);
        return {"", ""};
    }
    const int status = run({MAPDEMO_STEPS_PROGRAM}, dir / "out", dir / "err");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "main.cpp with its marks failed, status " << status << ":\n"
                      << read_file(dir / "err");
        return {"", ""};
    }
    fs::copy_file(dir / "recording", dir / (name + ".recording"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "out", dir / (name + ".out"), fs::copy_options::overwrite_existing);
    return {convert(read_file(dir / "recording"), "GBK", "UTF-8"), read_file(dir / "out")};
}

// The pages, each in its language.
struct steps_page_of {
    const steps::language *lang;
    std::string file;  // in docs/
    std::string other; // the page in the other language
    std::string walkthrough;
    bool english;
};

const std::vector<steps_page_of> &steps_pages()
{
    static const std::vector<steps_page_of> pages = {
        {&steps::english(), "steps.html", "steps.zh-CN.html", "walkthrough.html", true},
        {&steps::chinese(), "steps.zh-CN.html", "steps.html", "walkthrough.zh-CN.html", false}};
    return pages;
}

// The recording of the marked program, read, and all that it wrote.
struct steps_run {
    std::vector<steps::recorded_frame> frames;
    std::string written; // GBK
};

const steps_run &recorded_steps()
{
    static const steps_run r = [] {
        steps_run made;
        const auto [recording, out] =
            recorded_run(read_file(source_dir / "src" / "main.cpp"), maps_of_main, "main");
        if (!recording.empty()) {
            made.frames = steps::read_recording(recording);
            made.written = out;
        }
        return made;
    }();
    return r;
}

// docs/steps.txt, read: one entry for each frame, about the statement that
// the frame ran. Fails the test when it is not.
std::vector<steps::told> told_of(const std::vector<steps::recorded_frame> &frames)
{
    const std::vector<steps::told> told =
        steps::read_told(read_file(source_dir / "docs" / "steps.txt"));
    const std::vector<std::string> main_lines =
        lines_without_ends(read_file(source_dir / "src" / "main.cpp"));
    const std::vector<std::string> routine_lines =
        lines_without_ends(read_file(source_dir / "src" / "output_all.h"));
    for (size_t i = 0; i < std::max(told.size(), frames.size()); ++i) {
        const std::string ran =
            i < frames.size()
                ? steps::statement_of(frames[i],
                                      frames[i].file == "main.cpp" ? main_lines : routine_lines)
                : "(no frame)";
        const steps::told entry = i < told.size() ? told[i] : steps::told{};
        EXPECT_TRUE(entry.number == static_cast<int>(i) + 1 && entry.code == ran &&
                    !entry.en.empty() && !entry.zh.empty())
            << "docs/steps.txt:" << entry.line << ": frame " << i + 1 << " ran\n  " << ran
            << "\nbut its entry in docs/steps.txt is\n  " << entry.number << ". " << entry.code
            << "\nwith a sentence in English (en: ) and in Chinese (zh: )";
    }
    return told;
}

TEST(walkthrough_steps, are_the_program_run_statement_by_statement)
{
    const steps_run &r = recorded_steps();
    ASSERT_FALSE(r.frames.empty()) << "the marked program recorded no frame";
    const std::vector<steps::told> told = told_of(r.frames);
    ASSERT_EQ(told.size(), r.frames.size());
    const std::string main_cpp = read_file(source_dir / "src" / "main.cpp");
    const std::string output_all_h = read_file(source_dir / "src" / "output_all.h");
    // What the marked program wrote is what the program writes.
    EXPECT_EQ(convert(r.written, "GBK", "UTF-8"), read_file(MAPDEMO_TRANSCRIPT));
    EXPECT_EQ(r.frames.back().written, r.written.size());

    for (const steps_page_of &p : steps_pages()) {
        std::vector<std::string> said;
        for (const steps::told &t : told)
            said.push_back(p.english ? t.en : t.zh);
        steps::page_input in;
        in.lang = p.lang;
        in.frames = steps::frames_of(r.frames, said, main_cpp, output_all_h, output_all_signature);
        in.written = r.written;
        in.walkthrough = p.walkthrough;
        in.other_language = p.other;
        const std::string made = steps::page(in);
        // Its links to the rules lead to a heading of the walk-through in
        // its language.
        const page_kind &kind = p.english ? english : chinese;
        std::set<std::string> anchors;
        for (const heading &h : parsed(kind).headings) {
            std::string unknown;
            anchors.insert(anchor_of(h.line, unknown));
        }
        const std::string link = "class=\"rules\" href=\"" + p.walkthrough + "#";
        EXPECT_NE(made.find(link), std::string::npos) << p.file << " links to no rule";
        for (size_t at = made.find(link); at != std::string::npos; at = made.find(link, at + 1)) {
            const size_t start = at + link.size();
            const std::string anchor = made.substr(start, made.find('"', start) - start);
            EXPECT_EQ(anchors.count(anchor), 1u)
                << p.file << " links to the rules at " << p.walkthrough << "#" << anchor
                << ", which is no heading of " << kind.file;
        }
        EXPECT_TRUE(holds_made(source_dir / "docs" / p.file, made))
            << "docs/" << p.file << " is not what the program and docs/steps.txt make now. "
            << "Look at them, then make the pages again:\n  "
            << redraw_command("walkthrough_steps.*");
    }
}

// Whether `text` has `word` as a word of its own, or, for Chinese, at all.
bool says(const std::string &text, const std::string &word, bool prefix = false)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
        const size_t end = at + word.size();
        if ((at == 0 || !letter(text[at - 1])) &&
            (prefix || end == text.size() || !letter(text[end])))
            return true;
    }
    return false;
}

// The words that say what happened, in each language of the pages.
struct sentence_words {
    page_kind kind;
    std::string red, black, rotation, truth, falsehood;
    std::vector<std::string> rules; // words that speak of the tree's rules or their mending
};

const std::vector<sentence_words> &sentence_languages()
{
    static const std::vector<sentence_words> words = {
        {english, "red", "black", "rotat", "true", "false", {"rule", "mend", "rotat"}},
        {chinese, "红", "黑", "旋转", "真", "假", {"规则", "修正", "旋转"}}};
    return words;
}

// Whether `said`, what a frame says happened, names what the frame did to
// the trees and the cursor after `previous`, in its language's words: each
// key that went in or out of a tree, with its colour going in; each node that
// changed colour, with its new colour; a rotation, and only a rotation; cit,
// when it moved; the value of a tested condition.
void expect_said_what_happened(const std::string &at, const std::string &said,
                               const sentence_words &w, const steps::recorded_frame *previous,
                               const steps::recorded_frame &f)
{
    auto colour = [&](bool red) { return red ? w.red : w.black; };
    bool rotated = false;
    for (const steps::map_state &s : f.maps) {
        if (!s.declared)
            continue;
        const steps::map_state *before = previous ? previous->map(s.label) : nullptr;
        const steps::map_change c = steps::change_of(before, s);
        for (const steps::key_change &k : c.keys)
            EXPECT_TRUE(!(k.is_new || k.recoloured) ||
                        (says(said, k.key) && says(said, colour(k.red))))
                << at << ": " << k.key << (k.is_new ? " goes into " : " turns ")
                << (k.is_new ? s.label + ", " + colour(k.red) : colour(k.red) + " in " + s.label)
                << "; say so:\n  " << said;
        for (const std::string &key : c.erased)
            EXPECT_TRUE(says(said, key))
                << at << ": " << key << " leaves " << s.label << "; say so:\n  " << said;
        rotated |= c.rotated;
    }
    EXPECT_EQ(says(said, w.rotation, true), rotated)
        << at << ": " << (rotated ? "the tree rotates; say so" : "no tree rotates; say no rotation")
        << ":\n  " << said;
    const bool moved =
        previous != nullptr && (f.cit.where != previous->cit.where ||
                                f.cit.map != previous->cit.map || f.cit.key != previous->cit.key);
    EXPECT_TRUE(!moved || says(said, "cit")) << at << ": cit moves; say so:\n  " << said;
    const std::string &value = f.condition != 0 ? w.truth : w.falsehood;
    EXPECT_TRUE(f.condition < 0 || says(said, value))
        << at << ": the condition is " << value << "; say so:\n  " << said;
}

// Whether a frame's sentence that speaks of the tree's rules, of mending or
// of rotating links those words to the rules: in [brackets].
void expect_rules_linked(const std::string &at, const std::string &said, const sentence_words &w)
{
    for (const std::string &word : w.rules) {
        if (!says(said, word, true))
            continue;
        bool linked = false;
        for (size_t open = said.find('['); open != std::string::npos;
             open = said.find('[', open + 1)) {
            const size_t close = said.find(']', open);
            linked |= close != std::string::npos &&
                      says(said.substr(open + 1, close - open - 1), word, true);
        }
        EXPECT_TRUE(linked) << at << ": it speaks of \"" << word
                            << "\"; put those words in [brackets], to link them to the rules:\n  "
                            << said;
    }
}

TEST(walkthrough_steps, say_what_each_frame_did_to_the_trees_and_the_cursor)
{
    const steps_run &r = recorded_steps();
    ASSERT_FALSE(r.frames.empty()) << "the marked program recorded no frame";
    const std::vector<steps::told> told = told_of(r.frames);
    ASSERT_EQ(told.size(), r.frames.size());
    for (size_t i = 0; i < r.frames.size(); ++i)
        for (const sentence_words &w : sentence_languages()) {
            const bool en = w.kind.label == english.label;
            const std::string at = "docs/steps.txt:" + std::to_string(told[i].line) + ", frame " +
                                   std::to_string(i + 1) + " (" + (en ? "en" : "zh") + ")";
            expect_said_what_happened(at, en ? told[i].en : told[i].zh, w,
                                      i > 0 ? &r.frames[i - 1] : nullptr, r.frames[i]);
            expect_rules_linked(at, en ? told[i].en : told[i].zh, w);
        }
}

// Task 5's answer, on each page, grows the tasks' map one insertion at a
// time: a list item for each, "N. `statement` what happened", with the tree
// after it, pictures/people-N.svg.
struct grown {
    std::string code;
    std::string said;
    std::string picture;
    int line = 0;
};

std::vector<grown> task_5_insertions(const page_kind &kind)
{
    std::vector<grown> found;
    bool in_task = false;
    int folds = 0;
    int number = 0;
    for (std::string line : lines_of(read_file(source_dir / kind.file))) {
        line.pop_back();
        ++number;
        if (starts(line, "#"))
            in_task = starts(line, kind.task + "5");
        if (!in_task)
            continue;
        if (starts(line, "<details"))
            ++folds;
        if (folds != 2) // the hint's fold, then the answer's
            continue;
        const size_t dot = line.find(". `");
        if (dot != std::string::npos && dot > 0 && line.find_first_not_of("0123456789") == dot) {
            const size_t end = line.find('`', dot + 3);
            found.push_back(
                {line.substr(dot + 3, end - dot - 3), line.substr(end + 2), "", number});
        } else if (!found.empty() && starts(line, "   ")) {
            const std::string text = line.substr(3);
            const size_t picture = text.find("](pictures/");
            if (starts(text, "![") && picture != std::string::npos)
                found.back().picture = text.substr(picture + 2, text.size() - picture - 3);
            else if (found.back().picture.empty())
                found.back().said += " " + text;
        }
    }
    return found;
}

// What each says is held to the tree that the library built, as the
// step-through's sentences are.
TEST(walkthrough_steps, task_5_answer_names_each_insertion_recolouring_and_rotation)
{
    const std::string source = task_program("", "the tasks' map");
    ASSERT_NE(source, "");
    std::vector<watched_variable> maps = maps_of_main;
    maps.push_back({"people", "dict people;"});
    const auto [recording, out] = recorded_run(source, maps, "people");
    ASSERT_NE(recording, "");
    const std::vector<steps::recorded_frame> frames = steps::read_recording(recording);
    const std::vector<std::string> lines = lines_without_ends(source);
    const std::vector<picture> insertions = pictures_of_people();
    for (const sentence_words &w : sentence_languages()) {
        const std::vector<grown> shown = task_5_insertions(w.kind);
        EXPECT_EQ(shown.size(), insertions.size())
            << w.kind.file << ": task 5's answer must show each insertion of the tasks' map as an "
            << "item of a list: N. `statement` what happened, then the tree after it";
        for (size_t k = 0; k < std::min(shown.size(), insertions.size()); ++k) {
            const std::string at = where(shown[k].line, w.kind.file);
            const std::string statement =
                trimmed(insertions[k].after.substr(0, insertions[k].after.size() - 1));
            EXPECT_EQ(shown[k].code, statement) << at;
            EXPECT_EQ(shown[k].picture, "pictures/" + insertions[k].file) << at;
            for (size_t i = 1; i < frames.size(); ++i)
                if (frames[i].file == "main.cpp" &&
                    steps::statement_of(frames[i], lines) == statement)
                    expect_said_what_happened(at, shown[k].said, w, &frames[i - 1], frames[i]);
        }
    }
}

// How a walk-through links to the step-through page in its language: from
// its introduction, a paragraph that is a link to the page; from each step,
// one to the step's frames, `first` to `last`.
struct steps_link {
    page_kind kind;
    std::string page;
    std::function<std::string(int first, int last)> to;
};

const std::vector<steps_link> &steps_links()
{
    static const std::vector<steps_link> links = {
        {english, "steps.html",
         [](int first, int last) {
             return "[See it step by step: " +
                    (first == last
                         ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "–" + std::to_string(last)) +
                    "](steps.html#" + std::to_string(first) + ")";
         }},
        {chinese, "steps.zh-CN.html", [](int first, int last) {
             return "[逐句演示：第 " +
                    (first == last ? std::to_string(first)
                                   : std::to_string(first) + "～" + std::to_string(last)) +
                    " 帧](steps.zh-CN.html#" + std::to_string(first) + ")";
         }}};
    return links;
}

// The frames of each step of main: those of the statements that its code
// quotes from main.cpp, and the passes of output_all's loop in a call that it
// quotes. The steps are numbered from 1.
std::map<int, std::pair<int, int>> frames_of_steps(const std::vector<steps::recorded_frame> &frames)
{
    const walkthrough &w = page();
    const std::string main_cpp = read_file(source_dir / "src" / "main.cpp");
    // Where each step's section ends: at the next "## " heading.
    auto step_at = [&w](int line) {
        int step = 0;
        for (size_t k = 0; k < w.step_items.size(); ++k)
            if (w.step_items[k].line < line)
                step = static_cast<int>(k) + 1;
        for (const heading &h : w.headings)
            if (step > 0 && starts(h.line, "## ") && h.number > w.step_items[step - 1].line &&
                h.number < line)
                return 0;
        return step;
    };
    std::map<int, int> step_of_line; // of main.cpp
    size_t read_up_to = 0;
    for (const excerpt &e : excerpts()) {
        const size_t at =
            e.file == "main.cpp" ? main_cpp.find(e.code, read_up_to) : std::string::npos;
        if (at == std::string::npos)
            continue; // reported by the test of the excerpts
        read_up_to = at + e.code.size();
        const int first = static_cast<int>(std::count(
                              main_cpp.begin(), main_cpp.begin() + static_cast<long>(at), '\n')) +
                          1;
        const int lines = static_cast<int>(std::count(e.code.begin(), e.code.end(), '\n'));
        for (int n = first; n < first + lines; ++n)
            step_of_line[n] = step_at(e.line);
    }
    std::map<int, std::pair<int, int>> steps_frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        size_t in_main = i; // a pass of the loop: the call that it is in
        while (in_main < frames.size() && frames[in_main].file != "main.cpp")
            ++in_main;
        const int step = in_main < frames.size() ? step_of_line[frames[in_main].first] : 0;
        const int number = static_cast<int>(i) + 1;
        auto found = steps_frames.find(step);
        if (found == steps_frames.end())
            steps_frames[step] = {number, number};
        else
            found->second.second = number;
    }
    return steps_frames;
}

TEST(walkthrough_steps, are_linked_from_the_walkthroughs_introduction_and_each_step_at_its_frames)
{
    const steps_run &r = recorded_steps();
    ASSERT_FALSE(r.frames.empty()) << "the marked program recorded no frame";
    const std::map<int, std::pair<int, int>> steps_frames = frames_of_steps(r.frames);
    EXPECT_EQ(steps_frames.count(0), 0u)
        << "frames " << steps_frames.at(0).first << " to " << steps_frames.at(0).second
        << " run code that no step of " << walkthrough_name << " quotes";
    for (const steps_link &link : steps_links()) {
        const walkthrough &w = parsed(link.kind);
        // The introduction: the paragraphs above the first section.
        std::vector<std::string> intro(1);
        for (std::string line : lines_of(read_file(source_dir / link.kind.file))) {
            line.pop_back();
            if (starts(line, "## "))
                break;
            if (line.empty())
                intro.emplace_back();
            else
                intro.back() += (intro.back().empty() ? "" : " ") + line;
        }
        const std::string target = "](" + link.page + ")";
        EXPECT_TRUE(std::any_of(intro.begin(), intro.end(),
                                [&](const std::string &p) {
                                    return starts(p, "[") && p.size() > target.size() &&
                                           p.compare(p.size() - target.size(), target.size(),
                                                     target) == 0;
                                }))
            << link.kind.file << ": its introduction has no paragraph that is a link to "
            << link.page;
        for (size_t k = 0; k < w.step_items.size(); ++k) {
            const item &s = w.step_items[k];
            const auto frames = steps_frames.find(static_cast<int>(k) + 1);
            if (frames == steps_frames.end()) {
                ADD_FAILURE() << where(s.line, link.kind.file) << ": no frame runs step "
                              << s.title;
                continue;
            }
            const std::string expected = link.to(frames->second.first, frames->second.second);
            EXPECT_TRUE(std::find(s.out.begin(), s.out.end(), expected) != s.out.end())
                << where(s.line, link.kind.file) << ": step " << s.title
                << " must link to its frames, in a paragraph of its own:\n  " << expected;
        }
    }
}

// Chromium, driven through its DevTools protocol by steps_browser.py, with
// the keys and buttons of the pages, on a projector's screen and a phone's,
// or on paper: `check` is "keys", "screens" or "paper". Both pages are held
// to the recording of the program.
void check_in_chromium(const std::string &check)
{
    ASSERT_FALSE(recorded_steps().frames.empty()) << "the marked program recorded no frame";
    const fs::path dir = MAPDEMO_STEPS_DIR;
    const fs::path log = dir / (check + ".log");
    std::vector<std::string> command = {
        MAPDEMO_PYTHON, (source_dir / "tests" / "steps_browser.py").string(), check,
        (dir / "main.recording").string(), (dir / "main.out").string()};
    for (const steps_page_of &p : steps_pages())
        command.push_back((source_dir / "docs" / p.file).string());
    const int status = run(command, log, log);
    std::cout << read_file(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "steps_browser.py " << check << ", status " << status << " (above)";
}

TEST(walkthrough_steps, move_by_keys_and_buttons_in_chromium_through_the_recorded_frames)
{
    check_in_chromium("keys");
}

TEST(walkthrough_steps, show_each_frame_on_one_projected_screen_and_on_a_phone)
{
    check_in_chromium("screens");
}

TEST(walkthrough_steps, print_every_frame_whole_two_or_three_to_a_page)
{
    check_in_chromium("paper");
}

// ---- What g++ says when the charset options and the files disagree ----

// main.cpp saved in one encoding, perhaps with experiment 7's edit typed into
// it in another (as Dev-C++ 5.11 saves what is typed in GBK), compiled with
// some charset options; and what g++ then says, as both pages quote it in
// their table ("" for nothing at all).
struct charset_case {
    const char *name;
    const char *file;  // the encoding main.cpp is saved in
    const char *typed; // the encoding of experiment 7's edit, or nullptr
    const char *options;
    const char *message;
};

void PrintTo(const charset_case &c, std::ostream *os)
{
    *os << c.name;
}

class walkthrough_encodings : public testing::TestWithParam<charset_case>
{
};

TEST_P(walkthrough_encodings, gxx_says_what_the_pages_say)
{
    const charset_case &c = GetParam();
    std::string source = read_file(source_dir / "src" / "main.cpp");
    const item *seven = experiment_7();
    if (c.typed != nullptr) {
        ASSERT_NE(seven, nullptr);
        source = edited_main(edit_of(*seven), named(*seven));
        ASSERT_NE(source, "");
    }
    source = convert(source, "UTF-8", c.file);
    if (c.typed != nullptr) {
        const std::string &typed = seven->fences[1].body;
        const std::string in_file = convert(typed, "UTF-8", c.file);
        source.replace(source.find(in_file), in_file.size(), convert(typed, "UTF-8", c.typed));
    }
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "encodings" / c.name;
    fs::create_directories(dir);
    std::ofstream(dir / "main.cpp", std::ios::binary) << source;

    // The pages speak of Linux's g++ and MinGW-w64's alike.
    std::vector<std::string> compilers = {MAPDEMO_CXX};
#ifdef MAPDEMO_MINGW_CXX
    compilers.push_back(MAPDEMO_MINGW_CXX);
#endif
    for (const std::string &compiler : compilers) {
        std::vector<std::string> command = {compiler, "-std=c++11", "-fsyntax-only",
                                            "-I" + (source_dir / "src").string()};
        std::istringstream options(c.options);
        for (std::string option; options >> option;)
            command.push_back(option);
        command.push_back((dir / "main.cpp").string());
        const int status = run(command, dir / "log", dir / "log");
        const std::string log = read_file(dir / "log");
        // A build that passes the file's static assertions stores its
        // literals in GBK.
        if (*c.message == '\0') {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << compiler << ": " << log;
            EXPECT_EQ(log, "") << compiler;
        } else {
            EXPECT_NE(log.find(c.message), std::string::npos)
                << compiler << " " << c.options << " says:\n"
                << log;
        }
    }
    if (*c.message == '\0')
        return;
    for (const std::string &name : {walkthrough_name, chinese_name}) {
        bool quoted = false;
        for (const std::string &line : lines_of(read_file(source_dir / name)))
            quoted = quoted || (starts(line, "| ") &&
                                line.find("`" + std::string(c.message) + "`") != std::string::npos);
        EXPECT_TRUE(quoted) << name << " does not quote it in its table: " << c.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, walkthrough_encodings,
    testing::Values(
        charset_case{"without_exec_charset", "UTF-8", nullptr, "-finput-charset=UTF-8",
                     "static assertion failed: literals must be compiled to GBK"},
        charset_case{"gbk_read_as_utf8", "GBK", nullptr, "-finput-charset=UTF-8 -fexec-charset=GBK",
                     "converting to execution character set"},
        charset_case{"utf8_with_neither_option", "UTF-8", nullptr, "",
                     "static assertion failed: literals must be compiled to GBK"},
        charset_case{"gbk_read_as_gbk_without_exec_charset", "GBK", nullptr, "-finput-charset=GBK",
                     "static assertion failed: literals must be compiled to GBK"},
        charset_case{"gbk_with_neither_option", "GBK", nullptr, "", ""},
        charset_case{"gbk_read_without_input_charset", "GBK", nullptr, "-fexec-charset=GBK",
                     "converting to execution character set"},
        charset_case{"utf8_read_as_gbk", "UTF-8", nullptr, "-finput-charset=GBK -fexec-charset=GBK",
                     "failure to convert GBK to UTF-8"},
        charset_case{"gbk_typed_into_utf8", "UTF-8", "GBK",
                     "-finput-charset=UTF-8 -fexec-charset=GBK",
                     "converting to execution character set"},
        charset_case{"utf8_typed_into_gbk", "GBK", "UTF-8",
                     "-finput-charset=GBK -fexec-charset=GBK", ""},
        charset_case{"gbk_as_in_the_windows_download", "GBK", nullptr,
                     "-finput-charset=GBK -fexec-charset=GBK", ""},
        charset_case{"utf8_as_in_the_repository", "UTF-8", nullptr,
                     "-finput-charset=UTF-8 -fexec-charset=GBK", ""}),
    [](const testing::TestParamInfo<charset_case> &p) { return std::string(p.param.name); });

// ---- What mapcheck knows of the pages ----

// `text` as C++ string literals, one for each of its lines, its Chinese as
// it is.
std::string cpp_literal(const std::string &text, const std::string &indent)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            out += "\\n\"";
            if (i + 1 < text.size())
                out += "\n" + indent + "\"";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
    }
    return text.empty() || text.back() != '\n' ? out + "\"" : out;
}

// The title of an item without its number: "Look up a name that is not there".
std::string bare_title(const std::string &title)
{
    const size_t colon = title.find(':');
    const size_t full = title.find("：");
    if (colon != std::string::npos && (full == std::string::npos || colon < full))
        return title.substr(title.find_first_not_of(' ', colon + 1));
    return full == std::string::npos ? title : title.substr(full + std::string("：").size());
}

// The page's one g++ command that names `pause` and reads `charset` sources.
std::string page_command(const std::string &pause, const std::string &charset)
{
    std::string found;
    for (const std::string &line : lines_of(read_file(source_dir / walkthrough_name)))
        if (starts(line, "g++ ") && line.find(pause) != std::string::npos &&
            line.find("-finput-charset=" + charset + " ") != std::string::npos) {
            EXPECT_EQ(found, "") << walkthrough_name << " shows two commands for " << pause << ", "
                                 << charset;
            found = line.substr(0, line.size() - 1);
        }
    EXPECT_NE(found, "") << walkthrough_name << " shows no command for " << pause << ", "
                         << charset;
    return found;
}

// A title as plain text, for a console: without the backticks of its code.
std::string plain(std::string title)
{
    title.erase(std::remove(title.begin(), title.end(), '`'), title.end());
    return title;
}

// mapcheck/exercises.cpp as the pages make it: the program's transcript,
// every exercise with the lines that its fold shows (for the program as it
// is, the transcript of the steps; for a task, the transcript and then the
// task's lines) and how its program ends, and the one g++ command of each
// download.
std::string exercises_source()
{
    const walkthrough &en = page();
    const walkthrough &zh = parsed(chinese);
    std::string transcript;
    for (const fence &f : en.steps)
        if (f.info == "text")
            transcript += f.body;
    const std::string indent = "     ";
    auto entry = [&](const std::string &kind, const std::string &number, const std::string &title,
                     const std::string &title_zh, const std::string &end,
                     const std::string &expected) {
        return "    {\"" + kind + "\", " + number + ", " + cpp_literal(title, indent) + ", " +
               cpp_literal(title_zh, indent) + ", ending::" + end + ",\n" + indent +
               cpp_literal(expected, indent) + "},\n";
    };
    std::string s =
        "// What mapcheck knows of the walk-through's exercises: what the program as it is\n"
        "// writes, the lines that each one's fold shows, and how its program ends. Made from\n"
        "// docs/walkthrough.md and docs/walkthrough.zh-CN.md by the tests, which hold it to\n"
        "// them; to make it again:\n"
        "//   MAPDEMO_REDRAW=1 build/release/tests/walkthrough_test "
        "--gtest_filter='mapcheck_exercises.*'\n\n"
        "#include \"check.h\"\n\n"
        "namespace {\n\nconst char transcript[] =\n" +
        indent + cpp_literal(transcript, indent) +
        ";\n\n} // namespace\n\n"
        "const char *const program_transcript = transcript;\n\n"
        "const exercise exercises[] = {\n";
    s += "    {\"\", 0, \"the program as it is\", \"原程序\", ending::normal, transcript},\n";
    for (size_t i = 0; i < en.experiments.size(); ++i) {
        const item &e = en.experiments[i];
        const outcome_shown form = form_of(e);
        const std::string end = form == outcome_shown::compile_error        ? "does_not_compile"
                                : form == outcome_shown::uncaught_exception ? "uncaught_exception"
                                                                            : "normal";
        s += entry("experiment", number_of(e.title), plain(bare_title(e.title)),
                   i < zh.experiments.size() ? plain(bare_title(zh.experiments[i].title)) : "", end,
                   form == outcome_shown::compile_error ? "" : e.fences[2].body);
    }
    for (size_t i = 0; i < en.tasks.size(); ++i) {
        const item &t = en.tasks[i];
        s += entry("task", number_of(t.title), plain(bare_title(t.title)),
                   i < zh.tasks.size() ? plain(bare_title(zh.tasks[i].title)) : "",
                   t.fences.empty() ? "drawn" : "normal",
                   t.fences.empty() ? "" : transcript + t.fences[0].body);
    }
    s += "};\n\nconst std::size_t exercise_count = sizeof exercises / sizeof exercises[0];\n\n";
    s += "const char *const linux_command =\n    " +
         cpp_literal(page_command("src/pause_posix.cpp", "UTF-8"), "    ") + ";\n";
    s += "const char *const windows_command =\n    " +
         cpp_literal(page_command("src/pause_windows.cpp", "GBK"), "    ") + ";\n";
    return s;
}

TEST(mapcheck_exercises, are_the_pages_folds)
{
    const std::string made = exercises_source();
    EXPECT_TRUE(holds_made(source_dir / "mapcheck" / "exercises.cpp", made))
        << "mapcheck/exercises.cpp is not what the pages say now. Make it again:\n  "
        << redraw_command("mapcheck_exercises.*");
}

// The parts of the pages that mapcheck sends a learner to are there, by the
// words it names them with: the section on building, its part on the
// sources' encodings, and the fold under every experiment.
TEST(mapcheck_names, the_pages_parts_as_the_pages_name_them)
{
    for (const page_kind &kind : {english, chinese}) {
        const bool en = kind.file == english.file;
        const walkthrough &w = parsed(kind);
        auto heading = [&](const std::string &prefix, const page_part &part) {
            const std::string line = prefix + (en ? part.en : part.zh);
            bool found = false;
            for (const pages::heading &h : w.headings)
                found = found || h.line == line;
            EXPECT_TRUE(found) << kind.file << " has no heading " << line
                               << ", which mapcheck names";
        };
        heading("## ", building_section);
        heading("### ", encodings_section);
        for (const item &e : w.experiments) {
            bool found = false;
            for (const fold &f : e.folds)
                found = found || f.summary == std::string("<summary>") +
                                                  (en ? experiment_fold.en : experiment_fold.zh) +
                                                  "</summary>";
            EXPECT_TRUE(found) << kind.file << ": experiment " << e.title
                               << " has no fold that mapcheck can name";
        }
    }
}

// An example of mapcheck at work that the page shows: what it says (a ```text
// block whose second line names the exercise), of main.cpp as it is or, in a
// task's answer, with the task's code done wrong (the ```cpp block before it).
struct example {
    fence said;
    std::string code;
    bool task = false;
};

std::vector<example> examples_of(const walkthrough &w)
{
    std::vector<example> all;
    for (const fence &f : w.checking)
        all.push_back({f, "", false});
    for (const item &t : w.tasks)
        for (size_t i = 1; i + 1 < t.fences.size(); i += 2)
            all.push_back({t.fences[i + 1], t.fences[i].body, true});
    return all;
}

// The page's examples of mapcheck at work: in the section on it, the program
// as it is and an experiment before its edit; in the tasks' answers, wrong
// solutions. Each is built and checked by mapcheck in a folder of its own,
// where the program is build/mapdemo, as in a download.
TEST(walkthrough_mapcheck_examples, are_what_mapcheck_says)
{
    const std::vector<example> examples = examples_of(page());
    ASSERT_FALSE(examples.empty()) << walkthrough_name << " shows no example of mapcheck";
    for (const example &x : examples) {
        const std::string at = where(x.said.line);
        ASSERT_EQ(x.said.info, "text") << at << ": an example of mapcheck must be what it says";
        const std::vector<std::string> said = lines_of(x.said.body);
        ASSERT_GE(said.size(), 2u) << at;
        std::vector<std::string> args;
        for (const char *kind : {"Experiment ", "Task "}) {
            const size_t n = said[1].find(kind);
            if (n != std::string::npos)
                args = {kind[0] == 'T' ? "task" : "experiment",
                        number_of(said[1].substr(n + std::string(kind).size()))};
        }
        EXPECT_EQ(x.task, !args.empty() && args[0] == "task")
            << at << ": a task's code is shown with what mapcheck says of that task, in its "
            << "answer, never before the tasks";
        const std::string source =
            x.task ? task_program(x.code, at) : read_file(source_dir / "src" / "main.cpp");
        ASSERT_NE(source, "");
        std::string log;
        ASSERT_TRUE(build("mapdemo_experiment", MAPDEMO_EXPERIMENT_SOURCE, source, log)) << log;
        const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "examples";
        fs::remove_all(dir);
        fs::create_directories(dir / "build");
        fs::copy_file(MAPDEMO_EXPERIMENT_PROGRAM, dir / "build" / "mapdemo");
        std::vector<std::string> argv = {MAPCHECK};
        argv.insert(argv.end(), args.begin(), args.end());
        run(argv, dir / "said", dir / "said", dir);
        EXPECT_EQ(read_file(dir / "said"), x.said.body) << at << ": mapcheck says otherwise";
    }
}

// Where the READMEs and the pages name a verdict, in backticks, they name it
// as mapcheck writes it (its tests hold mapcheck to these lines).
TEST(mapcheck_verdicts, are_quoted_as_mapcheck_writes_them)
{
    const std::vector<std::string> verdicts = {
        "答案正确 Accepted",      "部分正确 Partially Accepted",  "格式错误 Presentation Error",
        "答案错误 Wrong Answer",  "运行超时 Time Limit Exceeded", "输出超限 Output Limit Exceeded",
        "非零返回 Non-zero Exit", "运行时错误 Runtime Error",     "内存超限 Memory Limit Exceeded",
    };
    for (const char *file :
         {"README.md", "docs/walkthrough.md", "docs/walkthrough.zh-CN.md", "docs/teaching.md",
          "downloads/linux/README.md", "downloads/windows/README.md"}) {
        size_t quoted = 0;
        bool in_fence = false;
        for (const std::string &line : lines_of(read_file(source_dir / file))) {
            if (line.find("```") != std::string::npos)
                in_fence = !in_fence;
            for (size_t at = line.find('`'); !in_fence && at != std::string::npos;
                 at = line.find('`', at + 1)) {
                const size_t end = line.find('`', at + 1);
                if (end == std::string::npos)
                    break;
                const std::string code = line.substr(at + 1, end - at - 1);
                for (const std::string &v : verdicts)
                    if (code.find(v.substr(0, v.find(' '))) != std::string::npos) {
                        EXPECT_NE(std::find(verdicts.begin(), verdicts.end(), code), verdicts.end())
                            << file << " quotes a verdict as `" << code << "`";
                        ++quoted;
                        break;
                    }
                at = end;
            }
        }
        EXPECT_GT(quoted, 0u) << file << " names no verdict of mapcheck";
    }
}

#ifdef MAPCHECK_EXE
// ---- Under Wine: the Windows mapcheck checks each exercise's Windows program ----

// An exercise as a learner on Windows does it: the edit made to main.cpp in
// a copy of src/ (none for the program as it is), built into build/ with the
// pages' command for Windows, and checked by mapcheck.exe run in that folder.
struct windows_exercise {
    std::string name;
    std::vector<std::string> args; // for mapcheck
    edit change;                   // before "" for none
    bool runs = true;              // false: nothing to build
    bool task = false;             // change is a solution of the answer key
};

void PrintTo(const windows_exercise &w, std::ostream *os)
{
    *os << w.name;
}

// Builds the program in `dir` (its src/, into its build/) with the pages'
// command for a clone on Windows, whose sources are UTF-8, as MinGW-w64's
// g++; whether it built, with g++'s log in `log`.
bool built_for_windows(const fs::path &dir, std::string &log)
{
    std::vector<std::string> command = {MAPDEMO_MINGW_CXX};
    std::istringstream words(page_command("src/pause_windows.cpp", "UTF-8").substr(4));
    for (std::string word; words >> word;)
        command.push_back(word);
    const int built = run(command, dir / "build.log", dir / "build.log", dir);
    log = read_file(dir / "build.log");
    return WIFEXITED(built) && WEXITSTATUS(built) == 0;
}

std::vector<windows_exercise> windows_exercises()
{
    std::vector<windows_exercise> all = {{"the_program_as_it_is", {}, {}, true}};
    for (const item &e : page().experiments) {
        const outcome_shown form = form_of(e);
        if (form == outcome_shown::malformed)
            continue;
        all.push_back({"experiment_" + number_of(e.title),
                       {"experiment", number_of(e.title)},
                       pages::edit_of(e.fences[0], e.fences[1]),
                       form != outcome_shown::compile_error});
    }
    for (const item &key : parsed(answer_key).tasks)
        all.push_back({"task_" + number_of(key.title),
                       {"task", number_of(key.title)},
                       key.fences.size() == 2
                           ? edit{"main.cpp", key.fences[0].body, key.fences[1].body}
                           : edit{},
                       key.fences.size() == 2,
                       true});
    return all;
}

class walkthrough_under_wine : public testing::TestWithParam<windows_exercise>
{
};

TEST_P(walkthrough_under_wine, windows_mapcheck_accepts_what_the_windows_program_writes)
{
    const windows_exercise &x = GetParam();
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "wine" / x.name;
    fs::remove_all(dir);
    fs::create_directories(dir / "build");
    fs::copy(source_dir / "src", dir / "src");
    if (x.runs) {
        if (!x.change.before.empty()) {
            const std::string source = x.task ? task_program(solution_code(x.change), x.name)
                                              : edited_main(x.change, x.name);
            ASSERT_NE(source, "");
            std::ofstream(dir / "src" / "main.cpp", std::ios::binary) << source;
        }
        std::string log;
        ASSERT_TRUE(built_for_windows(dir, log)) << log;
    }
    // A limit for a busy machine, where Wine starts slowly: the program
    // itself ends at once.
    std::vector<std::string> argv = {MAPDEMO_WINE, MAPCHECK_EXE, "--time-limit", "60"};
    argv.insert(argv.end(), x.args.begin(), x.args.end());
    const int status = run(argv, dir / "said", dir / "wine.log", dir);
    std::string said = read_file(dir / "said");
    for (size_t at; (at = said.find("\r\n")) != std::string::npos;)
        said.erase(at, 1);
    if (!x.runs) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2 &&
                    (said.find("no output to check") != std::string::npos ||
                     said.find("mapcheck does not check this experiment") != std::string::npos))
            << said;
        return;
    }
    EXPECT_TRUE(said.rfind("答案正确 Accepted\n", 0) == 0 && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0)
        << "status " << status << ":\n"
        << said << read_file(dir / "wine.log");
}

INSTANTIATE_TEST_SUITE_P(exercises, walkthrough_under_wine, testing::ValuesIn(windows_exercises()),
                         [](const testing::TestParamInfo<windows_exercise> &p) {
                             return p.param.name;
                         });
#endif

// A task's code put after the program's pause, where the page does not put
// it: on Linux the pause writes nothing into a pipe, on Windows its prompt
// comes before the task's lines. mapcheck passes over the prompt wherever it
// comes, so that the verdict is the same on both systems, and says where the
// code belongs.
TEST(walkthrough_task_code_after_the_pause, is_judged_alike_on_linux_and_under_wine)
{
    const item *task_2 = nullptr;
    for (const item &key : parsed(answer_key).tasks)
        if (number_of(key.title) == "2")
            task_2 = &key;
    ASSERT_TRUE(task_2 != nullptr && task_2->fences.size() == 2) << "the key's task 2";
    const std::string code =
        solution_code({"main.cpp", task_2->fences[0].body, task_2->fences[1].body});
    std::string source = task_program("", "task 2 after the pause");
    const std::string pause = "    pause_console();\n";
    ASSERT_EQ(occurrences(source, pause), 1u) << "src/main.cpp pauses once";
    source.insert(source.find(pause) + pause.size(), code);

    std::string log;
    ASSERT_TRUE(build("mapdemo_experiment", MAPDEMO_EXPERIMENT_SOURCE, source, log)) << log;
    const auto [said, status] = mapcheck_verdict({"task", "2"});
    EXPECT_TRUE(said.rfind("答案正确 Accepted\n", 0) == 0 && status == 0) << said;

#ifdef MAPCHECK_EXE
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "wine" / "after_the_pause";
    fs::remove_all(dir);
    fs::create_directories(dir / "build");
    fs::copy(source_dir / "src", dir / "src");
    std::ofstream(dir / "src" / "main.cpp", std::ios::binary) << source;
    ASSERT_TRUE(built_for_windows(dir, log)) << log;
    const int checked = run({MAPDEMO_WINE, MAPCHECK_EXE, "--time-limit", "60", "task", "2"},
                            dir / "said", dir / "wine.log", dir);
    std::string windows_said = read_file(dir / "said");
    for (size_t at; (at = windows_said.find("\r\n")) != std::string::npos;)
        windows_said.erase(at, 1);
    EXPECT_TRUE(windows_said.rfind("答案正确 Accepted\n", 0) == 0 && WIFEXITED(checked) &&
                WEXITSTATUS(checked) == 0)
        << windows_said << read_file(dir / "wine.log");
    EXPECT_NE(windows_said.find("The program paused after line 13"), std::string::npos)
        << windows_said;
#endif
}

// ---- Markdown that renders as it is written ----

// What cmark-gfm, the renderer of the downloads' HTML (and, like the Git
// hosts', GitHub-flavoured), makes of a Markdown file.
std::string rendered(const fs::path &markdown)
{
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "rendered";
    fs::create_directories(dir);
    const fs::path html = dir / (markdown.filename().string() + ".html");
    const int status = run({MAPDEMO_CMARK, "--unsafe", "--extension", "table", markdown.string()},
                           html, dir / "err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << MAPDEMO_CMARK << " " << markdown << ": " << read_file(dir / "err");
    return read_file(html);
}

class markdown_page : public testing::TestWithParam<std::string>
{
};

// A wrapped line that starts with ">", "#" or "4." is a block quote, a
// heading or a list where a sentence was meant ("File\n> Save as"): the
// rendered page has no block quote and no list numbered from elsewhere than
// 1, and a heading for each heading line of the Markdown alone.
TEST_P(markdown_page, has_no_block_quote_or_heading_made_by_a_wrapped_line)
{
    const fs::path file = source_dir / GetParam();
    const std::string html = rendered(file);
    EXPECT_EQ(html.find("<blockquote>"), std::string::npos)
        << GetParam() << " renders a block quote: a line of a paragraph starts with \">\"";
    // A numbered list that does not start at 1 is a sentence that began with
    // a number and a full stop.
    EXPECT_EQ(html.find("<ol start="), std::string::npos)
        << GetParam() << " renders a list numbered from "
        << html.substr(html.find("<ol start="), 14)
        << ": a line of a paragraph starts with a number and a full stop";
    size_t headings = 0;
    bool in_fence = false;
    for (const std::string &line : lines_of(read_file(file))) {
        const std::string trimmed = line.substr(
            line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
        if (starts(trimmed, "```"))
            in_fence = !in_fence;
        else if (!in_fence && starts(line, "#"))
            ++headings;
    }
    size_t rendered_headings = 0;
    for (const char *h : {"<h1", "<h2", "<h3", "<h4", "<h5", "<h6"})
        rendered_headings += occurrences(html, h);
    EXPECT_EQ(rendered_headings, headings)
        << GetParam() << " renders another number of headings than its lines that start with #: "
        << "a wrapped line starts with # or is underlined by a line of = or -";
}

// Bold that does not close shows its asterisks: CommonMark does not end
// "**" that follows full-width punctuation and comes before a Chinese
// character ("**自测：**合并" stays as it is written; "**自测**：合并" is bold).
TEST_P(markdown_page, shows_no_asterisks_of_bold_that_did_not_close)
{
    std::string html = rendered(source_dir / GetParam());
    for (const auto &[open, close] : {std::pair{"<pre", "</pre>"}, std::pair{"<code>", "</code>"}})
        for (size_t at; (at = html.find(open)) != std::string::npos;)
            html.erase(at, html.find(close, at) + std::string(close).size() - at);
    for (const std::string &line : lines_of(html))
        EXPECT_EQ(line.find("**"), std::string::npos)
            << GetParam() << " shows \"**\" as text: " << line;
}

INSTANTIATE_TEST_SUITE_P(
    pages, markdown_page,
    testing::Values("README.md", "docs/walkthrough.md", "docs/walkthrough.zh-CN.md",
                    "docs/answers.md", "docs/answers.zh-CN.md", "docs/teaching.md",
                    "docs/teaching.zh-CN.md", "docs/lab-setup.md", "docs/lab-setup.zh-CN.md",
                    "docs/lab-help.md", "docs/lab-help.zh-CN.md", "docs/exit-ticket.md",
                    "docs/exit-ticket.zh-CN.md", "docs/worksheet.md", "docs/worksheet.zh-CN.md",
                    "docs/worksheet-answers.md", "docs/worksheet-answers.zh-CN.md",
                    "downloads/linux/README.md", "downloads/windows/README.md",
                    "downloads/teachers/README.md"),
    [](const testing::TestParamInfo<std::string> &p) {
        std::string name;
        for (const char c : p.param)
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        return name;
    });

} // namespace
