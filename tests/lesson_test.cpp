// Keeps the lesson true to its pages:
//   - the plan's minutes (docs/teaching.md, docs/teaching.zh-CN.md) are
//     counted from what each row has learners read and do (lesson_plan.h),
//     written in beside each row, and fit the 90 minutes with five to spare,
//     in both languages; MAPDEMO_REDRAW=1 writes the counts in again;
//   - the walk's talking points take the steps done in class, each showing
//     its own frames, and the plan names the others as homework; what the
//     walk-throughs call core is done in class or set as homework; what is
//     done in class refers only to what the class has done;
//   - the Parsons problems of tasks 1 and 2 (docs/parsons*.html) are made from
//     the answer key's solutions, docs/parsons.txt and the walk-throughs'
//     tasks (MAPDEMO_REDRAW=1 makes them again); their solutions, built in
//     order, are accepted by mapcheck, and each line that does not belong,
//     built into the solution, is turned down as the page says;
//   - the learners' pages do not say where the key is, and no page for
//     learners or teachers speaks of the project's tests.

#include "hinge_page.h"
#include "lesson_plan.h"
#include "pages.h"
#include "parsons_page.h"
#include "plan_program.h"
#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lesson;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;

class lesson_plan : public testing::TestWithParam<const plan_language *>
{
};

// Each row's minutes are counted from the pages, the clock times follow, and
// the rows leave five minutes of the 90 at least.
TEST_P(lesson_plan, counts_each_rows_minutes_from_the_pages_and_fits_the_lab)
{
    const plan_language &lang = *GetParam();
    const plan p = read_plan(lang, source_dir);
    ASSERT_TRUE(p.problems.empty()) << joined(p.problems, "\n");
    for (const row &rw : p.rows) {
        EXPECT_TRUE(rw.problems.empty())
            << lang.file << ", the row " << rw.name << ": " << joined(rw.problems, "; ");
        std::cout << lang.label << ": " << rw.name << ": " << fixed(rw.minutes) << " min\n";
    }
    std::cout << lang.label << ": in all " << fixed(p.total) << " min\n";
    EXPECT_TRUE(holds_made(source_dir / lang.file, with_counts(p, lang)))
        << lang.file << ": its counts are not those of the pages now. Count them again:\n  "
        << redraw_command("*counts_each_rows_minutes*");
    EXPECT_LE(p.total, 85.0) << lang.file << ": the rows leave less than 5 of the 90 minutes";
}

INSTANTIATE_TEST_SUITE_P(plans, lesson_plan, testing::Values(&english_plan, &chinese_plan),
                         [](const testing::TestParamInfo<const plan_language *> &p) {
                             return p.param->label;
                         });

// The two plans are one lesson: the same rows, each with the same actions
// and the same ways of working, at the same rates but for reading.
TEST(lesson_plans, are_the_same_lesson_in_both_languages)
{
    const plan en = read_plan(english_plan, source_dir);
    const plan zh = read_plan(chinese_plan, source_dir);
    ASSERT_EQ(en.rows.size(), zh.rows.size()) << "the plans' schedules have other rows";
    for (size_t i = 0; i < en.rows.size(); ++i) {
        const load &a = en.rows[i].counted;
        const load &b = zh.rows[i].counted;
        const std::string at = "row " + std::to_string(i + 1) + ", " + en.rows[i].name;
        EXPECT_EQ(std::vector<int>({a.answers, a.votes, a.edits, a.builds, a.checks, a.runs,
                                    a.attempts, a.frames, a.switches}),
                  std::vector<int>({b.answers, b.votes, b.edits, b.builds, b.checks, b.runs,
                                    b.attempts, b.frames, b.switches}))
            << at << ": the plans count other actions";
        EXPECT_EQ(a.lines, b.lines) << at << ": the plans have other code read";
        EXPECT_EQ(en.rows[i].modes, zh.rows[i].modes) << at << ": other ways of working";
    }
    const rates &a = en.r;
    const rates &b = zh.r;
    EXPECT_EQ(std::vector<double>({a.code, a.answer, a.vote, a.edit, a.build, a.build_handling,
                                   a.check, a.check_handling, a.attempt, a.frame, a.switch_}),
              std::vector<double>({b.code, b.answer, b.vote, b.edit, b.build, b.build_handling,
                                   b.check, b.check_handling, b.attempt, b.frame, b.switch_}))
        << "the plans' rates differ beyond reading and listening";
}

std::vector<parsons::problem> parsons_problems();

// ---- The plan, the walk-throughs and what the class has done ----

// The numbers that follow `word` in `text` wherever it stands: "steps 1, 4
// and 7", "experiments 7 to 10", "第 2 步和第 5 步", "实验 2、4、6", "实验 7～10".
std::set<int> numbers_after(const std::string &text, const std::string &word,
                            const std::string &end = "")
{
    std::set<int> found;
    const std::regex list(word + R"(((?:\s*(?:\d+|,|、|and|to|～|和|第))+))" + end);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), list);
         it != std::sregex_iterator(); ++it) {
        const std::string numbers = (*it)[1].str();
        int last = -1;
        bool range = false;
        const std::regex token(R"(\d+|to|～)");
        for (auto n = std::sregex_iterator(numbers.begin(), numbers.end(), token);
             n != std::sregex_iterator(); ++n) {
            const std::string t = n->str();
            if (t == "to" || t == "～") {
                range = true;
                continue;
            }
            const int v = std::stoi(t);
            for (int k = range && last >= 0 ? last + 1 : v; k <= v; ++k)
                found.insert(k);
            last = v;
            range = false;
        }
    }
    return found;
}

// What a plan says the class does: the steps of its walk, the experiments
// and tasks in its schedule; and what it sets as homework.
struct done_in_class {
    std::set<int> steps, experiments, tasks;
    std::set<int> homework_steps, homework_experiments, homework_tasks;
    std::vector<std::string> talking; // the walk's paragraphs on steps
};

struct plan_words {
    const plan_language *lang;
    std::string step;            // before a step's number
    std::string step_end;        // after it
    std::string experiment;      // before an experiment's number
    std::string task;            // before a task's number
    std::string homework;        // how the paragraph on homework begins
    std::string walk;            // the anchor of the walk's talking points
    std::string parsons;         // the Parsons page of the language
    std::string experiment_link; // how a link to an experiment of the walk-through begins
    std::string task_link;       // and to a task
};

const plan_words english_words = {&english_plan,
                                  "(?:steps?|Step)",
                                  "",
                                  "experiments?",
                                  "tasks?",
                                  "**Homework**",
                                  "the-walk",
                                  "parsons.html",
                                  "](walkthrough.md#experiment-",
                                  "](walkthrough.md#task-"};
const plan_words chinese_words = {&chinese_plan,
                                  "第",
                                  "\\s*步",
                                  "实验",
                                  "任务",
                                  "**课后作业**",
                                  "讲步骤",
                                  "parsons.zh-CN.html",
                                  "](walkthrough.zh-CN.md#实验-",
                                  "](walkthrough.zh-CN.md#任务-"};

done_in_class read_done(const plan_words &w)
{
    done_in_class d;
    const std::vector<std::string> lines = page_lines(source_dir / w.lang->file);
    bool found = false;
    const std::vector<std::string> walk = section_of(lines, w.walk, found);
    for (const std::string &p : paragraphs_of(walk))
        if (pages::starts(p, w.lang->step_paragraph)) {
            d.talking.push_back(p);
            d.steps.insert(std::stoi(p.substr(w.lang->step_paragraph.size())));
        }
    const plan pl = read_plan(*w.lang, source_dir);
    for (const row &rw : pl.rows) {
        for (const auto &[text, target] : links_in(rw.cells[3])) {
            const std::string link = "](" + target + ")";
            if (pages::starts(link, w.experiment_link))
                d.experiments.insert(std::stoi(link.substr(w.experiment_link.size())));
            if (target == w.parsons)
                for (const parsons::problem &p : parsons_problems())
                    d.tasks.insert(p.task);
        }
    }
    for (const std::string &p : paragraphs_of(lines))
        if (pages::starts(p, w.homework)) {
            d.homework_steps = numbers_after(p, w.step, w.step_end);
            d.homework_experiments = numbers_after(p, w.experiment);
            d.homework_tasks = numbers_after(p, w.task);
        }
    return d;
}

class plan_and_pages : public testing::TestWithParam<const plan_words *>
{
};

// The walk's talking points take each step done in class, with its question
// and its answer, and show the step's own frames; the plan sets every other
// step's question as homework.
TEST_P(plan_and_pages, walk_talks_through_the_steps_in_class_and_leaves_the_rest_as_homework)
{
    const plan_words &w = *GetParam();
    const done_in_class d = read_done(w);
    ASSERT_FALSE(d.steps.empty()) << w.lang->file << ": no talking points on steps";
    const pages::walkthrough &page = pages::parsed(*w.lang->page);
    std::set<int> all;
    for (size_t i = 1; i <= page.step_items.size(); ++i)
        all.insert(static_cast<int>(i));
    std::set<int> both;
    std::set_union(d.steps.begin(), d.steps.end(), d.homework_steps.begin(), d.homework_steps.end(),
                   std::inserter(both, both.begin()));
    EXPECT_EQ(both, all) << w.lang->file << ": the steps in class and the steps for homework "
                         << "must be every step of the walk-through";
    for (int s : d.steps)
        EXPECT_EQ(d.homework_steps.count(s), 0u)
            << w.lang->file << ": step " << s << " is both done in class and homework";
    for (const std::string &p : d.talking) {
        const int step = std::stoi(p.substr(w.lang->step_paragraph.size()));
        // Its frames, as the walk-through's step links to them.
        const pages::item &item = page.step_items.at(static_cast<size_t>(step - 1));
        std::string frames;
        for (const std::string &out : item.out)
            for (const auto &[text, target] : links_in(out))
                if (target.find("steps") == 0)
                    frames = target;
        EXPECT_NE(frames, "") << w.lang->page->file << ": step " << step << " links to no frames";
        EXPECT_NE(p.find("](" + frames + ")"), std::string::npos)
            << w.lang->file << ": the talking point on step " << step << " must show its frames, "
            << frames;
        for (const std::string &part : english_words.lang == w.lang
                                           ? std::vector<std::string>{"Show:", "Ask:", "Answer:"}
                                           : std::vector<std::string>{"放：", "问：", "答："})
            EXPECT_NE(p.find(part), std::string::npos)
                << w.lang->file << ": the talking point on step " << step << " lacks " << part;
    }
}

// What the walk-throughs call core, the plan does in class or sets as
// homework; it sets no experiment both.
TEST_P(plan_and_pages, core_experiments_and_tasks_are_done_in_class_or_set_as_homework)
{
    const plan_words &w = *GetParam();
    const done_in_class d = read_done(w);
    const pages::walkthrough &page = pages::parsed(*w.lang->page);
    for (const auto &[items, in_class, homework, what] :
         {std::tuple{&page.experiments, &d.experiments, &d.homework_experiments,
                     std::string("experiment")},
          std::tuple{&page.tasks, &d.tasks, &d.homework_tasks, std::string("task")}})
        for (const pages::item &i : *items) {
            const int n = std::stoi(pages::number_of(i.title));
            if (!pages::starts(i.lead, w.lang->page->core))
                continue;
            EXPECT_TRUE(in_class->count(n) + homework->count(n) > 0)
                << w.lang->file << ": core " << what << " " << n
                << " is neither done in class nor set as homework";
        }
    for (int e : d.experiments)
        EXPECT_EQ(d.homework_experiments.count(e), 0u)
            << w.lang->file << ": experiment " << e << " is both done in class and homework";
}

// In class, the plan refers only to what the class has done: the talking
// points, the hinge questions, the Parsons problems' reasons and the
// questions to ask of the experiments and tasks done in class name only the
// steps and experiments of the lesson so far.
TEST_P(plan_and_pages, refers_in_class_only_to_what_the_class_has_done)
{
    const plan_words &w = *GetParam();
    const done_in_class d = read_done(w);
    const std::vector<std::string> lines = page_lines(source_dir / w.lang->file);
    std::vector<std::pair<std::string, std::string>> said; // where, what
    for (const std::string &p : d.talking)
        said.emplace_back("a talking point", p);
    for (const std::string &anchor :
         english_words.lang == w.lang
             ? std::vector<std::string>{"hinge-question-1", "hinge-question-2"}
             : std::vector<std::string>{"诊断性提问-1", "诊断性提问-2"}) {
        bool found = false;
        for (const std::string &line : section_of(lines, anchor, found))
            if (pages::starts(line, "|"))
                said.emplace_back(anchor, line);
        EXPECT_TRUE(found) << w.lang->file << ": no heading for #" << anchor;
    }
    for (const std::string &line : lines)
        if (pages::starts(line, "| [")) {
            const std::string target = links_in(line).at(0).second;
            const std::string link = "](" + target + ")";
            const bool experiment = pages::starts(link, w.experiment_link);
            const bool task = pages::starts(link, w.task_link);
            if ((experiment &&
                 d.experiments.count(std::stoi(link.substr(w.experiment_link.size())))) ||
                (task && d.tasks.count(std::stoi(link.substr(w.task_link.size())))))
                said.emplace_back(target, cells_of(line).back());
        }
    for (const parsons::problem &p : parsons_problems())
        for (const parsons::wrong_line &wl : p.wrong)
            said.emplace_back("docs/parsons.txt, " + wl.id,
                              wl.why.at(english_words.lang == w.lang ? "en" : "zh"));
    for (const auto &[where, text] : said) {
        for (int s : numbers_after(text, w.step, w.step_end))
            EXPECT_EQ(d.steps.count(s), 1u) << w.lang->file << ", " << where << ": refers to step "
                                            << s << ", which the class has not done:\n"
                                            << text;
        for (int e : numbers_after(text, w.experiment))
            EXPECT_EQ(d.experiments.count(e), 1u)
                << w.lang->file << ", " << where << ": refers to experiment " << e
                << ", which the class has not done:\n"
                << text;
    }
}

// The Parsons problems are where the walk-throughs' tasks say.
TEST_P(plan_and_pages, walkthroughs_link_each_task_to_its_parsons_problem)
{
    const plan_words &w = *GetParam();
    for (const parsons::problem &p : parsons_problems()) {
        const std::string link = "](" + w.parsons + "#task-" + std::to_string(p.task) + ")";
        bool linked = false;
        for (const pages::item &t : pages::parsed(*w.lang->page).tasks)
            if (pages::number_of(t.title) == std::to_string(p.task))
                for (const std::string &out : t.out)
                    linked |= out.find(link) != std::string::npos;
        EXPECT_TRUE(linked) << w.lang->page->file << ": task " << p.task
                            << " does not link to its Parsons problem, " << link;
    }
}

INSTANTIATE_TEST_SUITE_P(plans, plan_and_pages, testing::Values(&english_words, &chinese_words),
                         [](const testing::TestParamInfo<const plan_words *> &p) {
                             return p.param->lang->label;
                         });

// ---- The words ----

// No page for learners or teachers speaks of the project's own tests: what
// the pages say holds without them ("the project's tests build and run it",
// "本页由项目的测试生成"). Their scripts are no words for a reader.
TEST(reader_pages, do_not_speak_of_the_projects_tests)
{
    const std::regex tests(
        R"(project'?s tests|\b[Tt]he tests\b|by the tests|项目的测试|由测试|测试会|测试把|测试从)");
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(source_dir / "docs"))
        if (e.path().extension() == ".md" || e.path().extension() == ".html")
            files.push_back(e.path());
    for (const char *readme : {"linux", "windows", "teachers"})
        files.push_back(source_dir / "downloads" / readme / "README.md");
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        const std::string text =
            std::regex_replace(read_file(file), std::regex(R"(<script>[\s\S]*?</script>)"), "");
        int number = 0;
        for (const std::string &line : lines_without_ends(text)) {
            ++number;
            EXPECT_FALSE(std::regex_search(line, tests))
                << file.lexically_relative(source_dir).string() << ":" << number
                << " speaks of the project's tests: " << line;
        }
    }
}

// The learners' pages do not say where the answer key is.
TEST(reader_pages, for_learners_do_not_say_where_the_key_is)
{
    for (const char *file : {"docs/walkthrough.md", "docs/walkthrough.zh-CN.md",
                             "docs/worksheet.md", "docs/worksheet.zh-CN.md", "docs/parsons.html",
                             "docs/parsons.zh-CN.html", "docs/steps.html", "docs/steps.zh-CN.html",
                             "downloads/linux/README.md", "downloads/windows/README.md"}) {
        const std::string text = read_file(source_dir / file);
        for (const char *key :
             {"answers.md", "answers.zh-CN.md", "answers.html", "answer key", "参考答案"})
            EXPECT_EQ(text.find(key), std::string::npos) << file << " names " << key;
    }
}

// ---- The lab's machines ----

// What the readiness list shows a machine should write, as a block in a step
// of its check (indented in a list item): the lines of the blocks of `info`.
std::vector<std::string> blocks_of(const std::string &file, const std::string &info)
{
    std::vector<std::string> found;
    bool in = false;
    for (const std::string &line : page_lines(source_dir / file)) {
        const std::string text = trimmed(line);
        if (!in && text == "```" + info) {
            in = true;
            found.emplace_back();
        } else if (in && text == "```") {
            in = false;
        } else if (in) {
            found.back() += line.substr(std::min(line.find_first_not_of(' '), size_t(3))) + "\n";
        }
    }
    return found;
}

// The screens that the readiness lists show are what the program and mapcheck
// write: the transcript and the pause's prompt; mapcheck's verdict on the
// program as it is, in a download's folder.
TEST(lab_setup, shows_the_screens_that_the_program_and_mapcheck_write)
{
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "lesson" / "lab-setup";
    fs::create_directories(dir / "build");
    fs::copy_file(MAPDEMO_PROGRAM, dir / "build" / "mapdemo", fs::copy_options::overwrite_existing);
    const int status = run({MAPCHECK}, dir / "mapcheck.out", dir / "mapcheck.out", dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "mapcheck.out");
    const std::string verdict = read_file(dir / "mapcheck.out");
    const std::string program = read_file(MAPDEMO_TRANSCRIPT) + "请按任意键继续. . .\n";
    for (const std::string file : {"docs/lab-setup.md", "docs/lab-setup.zh-CN.md"}) {
        const std::vector<std::string> shown = blocks_of(file, "text");
        ASSERT_EQ(shown.size(), 2u) << file << ": the program's screen, then mapcheck's";
        EXPECT_EQ(shown[0], program) << file;
        EXPECT_EQ(shown[1], verdict) << file;
    }
}

// The plan and the readiness list count the machines the same way.
TEST(lab_setup, and_the_plan_say_one_machine_per_pair)
{
    for (const auto &[file, words] : {std::pair{"docs/teaching.md", "One machine per pair"},
                                      std::pair{"docs/lab-setup.md", "One machine per pair"},
                                      std::pair{"docs/teaching.zh-CN.md", "每两人一台电脑"},
                                      std::pair{"docs/lab-setup.zh-CN.md", "每两人一台电脑"}})
        EXPECT_NE(read_file(source_dir / file).find(words), std::string::npos)
            << file << " does not say: " << words;
}

// ---- The Parsons problems ----

// The tasks' starting code, as the English walk-through gives it: the
// #include line, then the map.
std::pair<std::string, std::string> start_of_tasks()
{
    std::vector<std::string> blocks;
    for (const pages::fence &f : pages::parsed(pages::english).task_intro)
        if (f.info == "cpp")
            blocks.push_back(f.body);
    return blocks.size() == 2 ? std::pair{blocks[0], blocks[1]}
                              : std::pair{std::string(), std::string()};
}

// The problems, with their solutions from the answer key.
std::vector<parsons::problem> parsons_problems()
{
    std::vector<parsons::problem> problems =
        parsons::read_problems(read_file(source_dir / "docs" / "parsons.txt"));
    const std::string map = start_of_tasks().second;
    for (parsons::problem &p : problems)
        for (const pages::item &t : pages::parsed(pages::answer_key).tasks)
            if (pages::number_of(t.title) == std::to_string(p.task)) {
                p.indented = parsons::solution_lines(t, map);
                for (const std::string &line : p.indented)
                    p.solution.push_back(line.substr(line.find_first_not_of(' ')));
            }
    return problems;
}

const std::vector<const parsons::language *> parsons_languages = {&parsons::english,
                                                                  &parsons::chinese};

// Each page is made from the answer key's solutions, the lines that do not
// belong and the walk-throughs' tasks, every line shown once.
TEST(parsons, pages_are_made_from_the_key_the_lines_that_do_not_belong_and_the_tasks)
{
    const std::vector<parsons::problem> problems = parsons_problems();
    ASSERT_FALSE(problems.empty()) << "docs/parsons.txt sets no problem";
    for (const parsons::problem &p : problems) {
        const std::string at = "docs/parsons.txt, task " + std::to_string(p.task);
        ASSERT_GE(p.solution.size(), 2u) << at << ": the answer key has no solution of it";
        EXPECT_FALSE(p.wrong.empty()) << at << ": no line that does not belong";
        std::vector<std::string> all;
        for (size_t i = 1; i <= p.solution.size(); ++i)
            all.push_back("s" + std::to_string(i));
        for (const parsons::wrong_line &w : p.wrong)
            all.push_back(w.id);
        std::vector<std::string> shown = p.shown;
        std::sort(all.begin(), all.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, all) << at << ": \"shown\" must name each line once";
        EXPECT_NE(p.shown.front(), "s1") << at << ": the solution's first line is shown first";
    }
    for (const parsons::language *l : parsons_languages)
        EXPECT_TRUE(holds_made(source_dir / "docs" / l->file,
                               parsons::page(*l, problems, pages::parsed(*l->page))))
            << "docs/" << l->file << " is not what the key and docs/parsons.txt make now. Make "
            << "it again:\n  " << redraw_command("parsons.*");
}

// main.cpp as a learner makes it for a task, built in a folder of its own as
// the walk-through's one command builds it; the program's path.
fs::path built_task(const std::string &name, const std::string &code)
{
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "lesson" / name;
    fs::create_directories(dir);
    std::string source = read_file(source_dir / "src" / "main.cpp");
    const auto [include, map] = start_of_tasks();
    const size_t last = source.rfind("\n#include ");
    source.insert(source.find('\n', last + 1) + 1, include);
    const std::string place =
        "    // Everything is flushed and checked before the pause: with output\n";
    EXPECT_NE(source.find(place), std::string::npos) << "src/main.cpp: the tasks' place";
    source.insert(source.find(place), map + code);
    std::ofstream(dir / "main.cpp", std::ios::binary) << source;
    const int built =
        run({MAPDEMO_CXX, "-std=c++11", "-finput-charset=UTF-8", "-fexec-charset=GBK",
             "-I" + (source_dir / "src").string(), "-o", (dir / "mapdemo").string(),
             (dir / "main.cpp").string(), (source_dir / "src" / "check_stdout.cpp").string(),
             (source_dir / "src" / "pause_posix.cpp").string()},
            dir / "build.log", dir / "build.log");
    EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << name << " does not build:\n"
                                                             << read_file(dir / "build.log");
    return dir / "mapdemo";
}

// What mapcheck says of a task's program, and its exit status.
std::pair<std::string, int> mapcheck_task(const fs::path &program, int task)
{
    const fs::path said = program.parent_path() / "mapcheck.out";
    const int status =
        run({MAPCHECK, "--program", program.string(), "task", std::to_string(task)}, said, said);
    return {read_file(said), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The lines that belong, in order, are a solution that mapcheck accepts.
TEST(parsons, solutions_in_order_are_accepted_by_mapcheck)
{
    for (const parsons::problem &p : parsons_problems()) {
        std::string code;
        for (const std::string &line : p.indented)
            code += line + "\n";
        const auto [said, status] =
            mapcheck_task(built_task("parsons-" + std::to_string(p.task), code), p.task);
        EXPECT_TRUE(status == 0 && pages::starts(said, "答案正确 Accepted\n"))
            << "task " << p.task << ", its lines in order:\n"
            << code << said;
    }
}

// Each line that does not belong, put where it would go, makes a solution
// that mapcheck turns down, with the verdict that the page names for it.
TEST(parsons, each_line_that_does_not_belong_is_turned_down_as_the_page_says)
{
    const std::regex verdict("`([^`]* [A-Z][A-Za-z ]+)`");
    for (const parsons::problem &p : parsons_problems())
        for (const parsons::wrong_line &w : p.wrong) {
            const std::string at = "task " + std::to_string(p.task) + ", " + w.id;
            std::string code;
            bool placed = false;
            for (size_t i = 0; i < p.indented.size(); ++i) {
                const std::string id = "s" + std::to_string(i + 1);
                const std::string &line = p.indented[i];
                const std::string indent = line.substr(0, line.find_first_not_of(' '));
                const auto &instead = w.in_place_of;
                if (std::find(instead.begin(), instead.end(), id) != instead.end()) {
                    if (!placed)
                        code += indent + w.code + "\n";
                    placed = true;
                    continue;
                }
                code += line + "\n";
                if (w.after == id) {
                    code += indent + "    " + w.code + "\n";
                    placed = true;
                }
            }
            ASSERT_TRUE(placed) << at << ": docs/parsons.txt does not say where it would go";
            const auto [said, status] = mapcheck_task(
                built_task("parsons-" + std::to_string(p.task) + "-" + w.id, code), p.task);
            EXPECT_EQ(status, 1) << at << " is not turned down:\n" << code << said;
            for (const auto &[lang, why] : w.why) {
                std::smatch m;
                if (std::regex_search(why, m, verdict)) {
                    EXPECT_TRUE(pages::starts(said, m[1].str() + "\n"))
                        << at << ": its reason (" << lang << ") names " << m[1]
                        << ", but mapcheck says:\n"
                        << said;
                }
            }
        }
}

// ---- The hinge questions ----

const std::vector<const hinge::language *> hinge_languages = {&hinge::english, &hinge::chinese};

std::vector<hinge::question> hinge_questions(const hinge::language &l)
{
    return hinge::read_questions(page_lines(source_dir / l.plan), l.section);
}

// Each page is made from its plan's hinge questions.
TEST(hinge, pages_are_made_from_the_plans_questions)
{
    for (const hinge::language *l : hinge_languages) {
        const std::vector<hinge::question> questions = hinge_questions(*l);
        ASSERT_EQ(questions.size(), 2u) << l->plan << ": its hinge questions";
        for (const hinge::question &q : questions) {
            EXPECT_FALSE(q.when.empty() || q.asked.empty() || q.code.empty())
                << l->plan << ", " << q.title << ": when to ask it, the question and its code";
            EXPECT_EQ(q.options.size(), 4u) << l->plan << ", " << q.title << ": options A to D";
            int right = 0;
            for (size_t i = 0; i < q.options.size(); ++i) {
                EXPECT_EQ(hinge::letter_of(q.options[i].shown), std::string(1, char('A' + i)))
                    << l->plan << ", " << q.title;
                for (const std::string &c : q.options[i].cells)
                    right += c == l->right;
            }
            EXPECT_EQ(right, 1) << l->plan << ", " << q.title << ": one option marked " << l->right;
        }
        EXPECT_TRUE(holds_made(source_dir / "docs" / l->file, hinge::page(*l, questions)))
            << "docs/" << l->file << " is not what " << l->plan << " makes now. Make it again:\n  "
            << redraw_command("hinge.*");
    }
}

// A program of a hinge question, built in a folder of its own: what it writes.
std::string hinge_program_writes(const std::string &name, const std::string &body)
{
    const ran r = built_and_run(
        "lesson/" + name,
        "#include <iostream>\n#include <map>\n#include <string>\n\nint main()\n{\n" + body + "}\n");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << name << ": " << r.status;
    return r.out;
}

std::string without_trailing_space(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The text of a cell as a program writes it: its inline code, or nothing.
std::string as_written(const std::string &cell)
{
    const size_t a = cell.find('`');
    const size_t b = a == std::string::npos ? a : cell.find('`', a + 1);
    return b == std::string::npos ? "" : cell.substr(a + 1, b - a - 1);
}

// Each hinge question's code, built and run, writes what the plan says: a
// question that is one program writes the lines that the plan shows, which
// are its right option; a question whose options are programs ("// A" ...)
// runs each on the tasks' six people, and each writes what its row says, the
// right one the name of everyone who lives in 武汉.
TEST(hinge, code_writes_what_the_plans_say)
{
    // The tasks' map, as m.
    std::string people;
    std::string in_wuhan;
    for (const std::string &line : lines_without_ends(start_of_tasks().second)) {
        const size_t key = line.find("people[\"");
        if (key == std::string::npos)
            continue;
        people += "m" + line.substr(key + 6) + "\n";
        if (line.find("= \"武汉\"") != std::string::npos)
            in_wuhan += line.substr(key + 8, line.find('"', key + 8) - key - 8) + "\n";
    }
    ASSERT_FALSE(people.empty()) << "the walk-through's tasks start from no map";
    std::vector<std::string> sorted = lines_without_ends(in_wuhan);
    std::sort(sorted.begin(), sorted.end());
    const std::string everyone_in_wuhan = joined(sorted, " ");
    const std::vector<hinge::question> en = hinge_questions(hinge::english);
    for (const hinge::language *l : hinge_languages) {
        const std::vector<hinge::question> questions = hinge_questions(*l);
        ASSERT_EQ(questions.size(), en.size());
        const std::string plan = read_file(source_dir / l->plan);
        for (size_t i = 0; i < questions.size(); ++i) {
            const hinge::question &q = questions[i];
            const std::string at = l->plan + ", " + q.title;
            EXPECT_EQ(q.code, en[i].code) << at << ": not the English plan's code";
            const size_t first = q.code.find("// A\n");
            if (first == std::string::npos) {
                const std::string written =
                    hinge_program_writes("hinge-" + std::to_string(i + 1), q.code);
                const size_t from = plan.find("### " + q.title);
                const size_t block = plan.find("```text\n", from);
                ASSERT_NE(block, std::string::npos) << at << ": no lines of what it writes";
                const std::string shown =
                    plan.substr(block + 8, plan.find("```\n", block + 8) - block - 8);
                EXPECT_EQ(written, shown) << at;
                for (const hinge::option &o : q.options) {
                    if (std::find(o.cells.begin(), o.cells.end(), l->right) != o.cells.end()) {
                        EXPECT_EQ(as_written(o.shown) + "\n", written)
                            << at << ": the right option";
                    }
                }
                continue;
            }
            const std::string prefix = q.code.substr(0, first);
            const auto writes = std::find(q.columns.begin(), q.columns.end(),
                                          l == &hinge::english ? "It writes" : "它的输出");
            ASSERT_NE(writes, q.columns.end()) << at << ": no column of what each option writes";
            for (const hinge::option &o : q.options) {
                const std::string letter = hinge::letter_of(o.shown);
                const size_t from = q.code.find("// " + letter + "\n");
                ASSERT_NE(from, std::string::npos) << at << ": no code of option " << letter;
                const size_t to = q.code.find("// ", from + 3);
                const std::string code =
                    q.code.substr(from, to == std::string::npos ? to : to - from);
                const std::string written = without_trailing_space(hinge_program_writes(
                    "hinge-" + std::to_string(i + 1) + letter,
                    "    std::map<std::string, std::string> m;\n" + people + prefix + code));
                const std::string said =
                    o.cells.at(static_cast<size_t>(writes - q.columns.begin()));
                EXPECT_EQ(written, as_written(said)) << at << ", option " << letter << ": " << said;
                if (std::find(o.cells.begin(), o.cells.end(), l->right) != o.cells.end()) {
                    EXPECT_EQ(written, everyone_in_wuhan) << at << ": the right option";
                }
            }
        }
    }
}

// In Chromium, through its DevTools protocol (lesson_browser.py): `check` is
// "parsons" or "hinge", for the pages of both languages.
void check_in_chromium(const std::string &check, const std::vector<std::string> &files)
{
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "lesson";
    fs::create_directories(dir);
    const fs::path log = dir / (check + "-browser.log");
    std::vector<std::string> command = {
        MAPDEMO_PYTHON, (source_dir / "tests" / "lesson_browser.py").string(), check};
    for (const std::string &file : files)
        command.push_back((source_dir / "docs" / file).string());
    const int status = run(command, log, log);
    std::cout << read_file(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "lesson_browser.py " << check << ", status " << status << " (above)";
}

TEST(hinge, show_one_question_a_screen_reveal_answers_and_print_cards_in_chromium)
{
    check_in_chromium("hinge", {hinge::english.file, hinge::chinese.file});
}

TEST(parsons, move_by_keys_and_mouse_and_say_what_is_wrong_in_chromium)
{
    check_in_chromium("parsons", {parsons::english.file, parsons::chinese.file});
}

} // namespace
