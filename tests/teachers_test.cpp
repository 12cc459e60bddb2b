// Keeps the pages around the lab true to the walk-through pages and to the
// program:
//   - each worksheet (docs/worksheet.md, docs/worksheet.zh-CN.md) asks every
//     question of its page, in the page's words: the predictions, each step's
//     question, each experiment's prediction and each task, with room to
//     write, what the lab does in class first, in its order, then the rest
//     for homework. It is made from the page, so that it cannot ask another
//     question than the page; MAPDEMO_REDRAW=1 makes it again;
//   - each filled-in worksheet (docs/worksheet-answers*.md) is that worksheet
//     with the answers in the room: the predictions' from the answer key, the
//     steps' from their folds, the lines that each experiment changes and
//     each task writes from theirs;
//   - each answer key (docs/answers*.md) shows the steps' questions and the
//     experiments with their folds opened, copied from its page between
//     marks, so that a teacher has every answer on paper;
//   - the plans and the other teachers' pages link to sections that are
//     there, and the plans' hinge question and exit ticket write what the
//     plans say they write;
//   - the worksheets, the exit tickets and the plans print as they should,
//     with each of the print checks' font sets.

#include "pages.h"
#include "plan_program.h"
#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pages;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;

// What the lab does in class, in the order of the plan (docs/teaching*.md):
// the predictions, these steps' questions in the walk, these experiments and
// these tasks. The worksheet asks them first, in that order, on its first
// sheet; the rest is homework, on its second.
const std::vector<int> steps_in_class = {2, 3, 5, 6, 8, 9};
const std::vector<int> experiments_in_class = {1, 3, 5};
const std::vector<int> tasks_in_class = {1, 2};

// The words of a worksheet, a filled-in worksheet and an answer key in one
// language. In a heading, {N} stands for the numbers of what it asks.
struct sheet {
    const page_kind *page;
    std::string worksheet;      // its file under docs/
    std::string filled;         // the filled-in copy's
    std::string key;            // the answer key's
    std::string page_link;      // the walk-through, as the sheets link to it
    std::string title;          // of the worksheet
    std::string filled_title;   // of the filled-in copy
    std::string who;            // the line for a name
    std::string intro;          // under the title
    std::string filled_intro;   // under the filled-in copy's title
    std::string predict;        // the predictions' heading
    std::string predict_lead;   // and what it asks
    std::string steps;          // the heading of the steps' questions asked in class
    std::string experiments;    // of the experiments done in class
    std::string tasks;          // of the tasks done in class
    std::string tasks_lead;     // before the map that every task starts with
    std::string home;           // of the rest, for homework
    std::string and_;           // between the last two numbers of a list
    std::string comma;          // between the others
    std::string step;           // "**Step {N}.** " as a step's question begins
    std::string experiment;     // "**Experiment {N}: {T}**" as an experiment's title is written
    std::string task;           // and a task's
    std::string core;           // " (core). "
    std::string extension;      // " (extension). "
    std::string result;         // the place for what an experiment's check said
    std::string verdict;        // the place for mapcheck's verdict on a task
    std::string right;          // the tick for a prediction that was right
    std::string lines_right;    // the tick for a task's lines
    std::string tree_right;     // the tick for task 5's tree
    std::string changes;        // how the filled-in copy shows the lines that change
    std::string error_stream;   // "On standard error:"
    std::string does_not_build; // "It does not compile; g++ says:"
};

const sheet english_sheet = {
    &english,
    "docs/worksheet.md",
    "docs/worksheet-answers.md",
    "docs/answers.md",
    "walkthrough.md",
    "Worksheet: the ordered map, step by step",
    "Worksheet, filled in: the ordered map, step by step",
    "Name: ______________________ Class: __________ Date: __________",
    "For the lab of [the walk-through](walkthrough.md): the first sheet in class, "
    "the second at home. Answer and predict here before you run the program or open "
    "a fold of the page; then run, check with `mapcheck`, write what it says, and "
    "tick ☐ where you were right.",
    "For teachers: the [worksheet](worksheet.md) with the answers where learners "
    "write theirs. The predictions' answers are the [answer key](answers.md)'s; "
    "the rest are the [walk-through](walkthrough.md)'s folds.",
    "Before you read on: predict",
    "Read `main` in `src/main.cpp`, and answer before you run the program.",
    "In the walk: the questions of steps {N}",
    "Experiments {N}: which lines change, and how?",
    "Tasks {N}",
    "Each starts from the map `people`, filled after the clear, and writes its "
    "lines after the program's usual 13. Write the lines that your solution should "
    "write before you run it.",
    "At home: the other steps' questions, experiments and tasks",
    " and ",
    ", ",
    "**Step {N}.** ",
    "**Experiment {N}: {T}**",
    "**Task {N}: {T}**",
    " (core). ",
    " (extension). ",
    "What happened:",
    "mapcheck:",
    "☐ my prediction was right",
    "☐ my lines were right",
    "☐ my tree is the one show_map draws",
    "The lines that change, by their number: − a line of the usual output, + a "
    "line of this experiment's.",
    "On standard error:",
    "It does not compile. g++ says:",
};

const sheet chinese_sheet = {
    &chinese,
    "docs/worksheet.zh-CN.md",
    "docs/worksheet-answers.zh-CN.md",
    "docs/answers.zh-CN.md",
    "walkthrough.zh-CN.md",
    "练习单：有序映射 `std::map` 逐步讲解",
    "练习单（附答案）：有序映射 `std::map` 逐步讲解",
    "姓名：______________________ 班级：__________ 日期：__________",
    "配合[逐步讲解](walkthrough.zh-CN.md)的实验课使用：第一张纸课上完成，第二张纸课后完成。"
    "在运行程序、展开页面上的折叠部分之前，先把答案和预测写在这里；然后运行程序，用 `mapcheck` "
    "检查，写下结果，预测对了就在 ☐ 里打勾。",
    "供教师使用：这份[练习单](worksheet.zh-CN.md)已在学生填写的位置填好答案。预测题的答案取自"
    "[参考答案](answers.zh-CN.md)，其余的取自[逐步讲解](walkthrough.zh-CN.md)的折叠部分。",
    "读下去之前：先预测",
    "读一读 `src/main.cpp` 中的 `main`，在运行程序之前回答。",
    "讲解中：第 {N} 步的自测题",
    "实验 {N}：哪几行会变，怎样变？",
    "任务 {N}",
    "每个任务都从清空之后建立的映射 `people` 开始，输出紧跟在程序原有的 13 行输出之后。运行之前，"
    "先写下你的程序应该输出的内容。",
    "课后：其余各步的自测题、实验和任务",
    "、",
    "、",
    "**第 {N} 步**：",
    "**实验 {N}：{T}**",
    "**任务 {N}：{T}**",
    "（必做）。",
    "（选做）。",
    "结果：",
    "mapcheck 评测结果：",
    "☐ 我的预测是对的",
    "☐ 我写出的输出是对的",
    "☐ 我画的树与 show_map 画出的相同",
    "有变化的行，按行号列出：− 表示原有输出中的行，+ 表示这个实验输出的行。",
    "标准错误输出：",
    "编译不通过。g++ 的报错：",
};

const std::vector<const sheet *> sheets = {&english_sheet, &chinese_sheet};

std::vector<std::string> page_lines(const page_kind &kind)
{
    return lines_without_ends(read_file(source_dir / kind.file));
}

// The numbered list under a page's first "## " heading, each item on one
// line.
std::vector<std::string> first_list(const std::string &file)
{
    std::vector<std::string> items;
    bool in_section = false;
    for (const std::string &line : lines_without_ends(read_file(source_dir / file))) {
        if (starts(line, "## ")) {
            if (in_section)
                break;
            in_section = true;
        } else if (in_section && !line.empty() &&
                   std::isdigit(static_cast<unsigned char>(line[0])) &&
                   line.find(". ") != std::string::npos) {
            items.push_back(line.substr(line.find(". ") + 2));
        } else if (in_section && !items.empty() && starts(line, "   ")) {
            items.back() += " " + line.substr(line.find_first_not_of(' '));
        }
    }
    return items;
}

// A paragraph with its label ("**Core.**", "**Check yourself:**") taken off.
std::string without_label(const std::string &paragraph, const std::string &label)
{
    if (!starts(paragraph, label))
        return paragraph;
    const size_t text = paragraph.find_first_not_of(' ', label.size());
    return text == std::string::npos ? "" : paragraph.substr(text);
}

// What is inside a fold of the page, as Markdown: the lines between its
// summary and its closing, without the blank lines at either end.
std::vector<std::string> fold_body(const std::vector<std::string> &lines, const fold &f)
{
    std::vector<std::string> body;
    for (size_t i = static_cast<size_t>(f.line) + 1; i < lines.size() && lines[i] != "</details>";
         ++i)
        body.push_back(lines[i]);
    while (!body.empty() && body.front().empty())
        body.erase(body.begin());
    while (!body.empty() && body.back().empty())
        body.pop_back();
    return body;
}

// Its first paragraph, its lines joined, up to its last full sentence: the
// answer, without the words that lead into the code after it ("To see it,
// change").
std::string first_paragraph(const std::vector<std::string> &body)
{
    std::string paragraph;
    for (const std::string &line : body) {
        if (line.empty())
            break;
        paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    for (const std::string end : {".", "。", ")", "）", "?", "？"})
        if (paragraph.size() >= end.size() &&
            paragraph.compare(paragraph.size() - end.size(), end.size(), end) == 0)
            return paragraph;
    size_t stop = 0;
    for (const std::string end : {". ", ".) ", "。", "。）"}) {
        const size_t at = paragraph.rfind(end);
        if (at != std::string::npos)
            stop = std::max(stop, at + end.size());
    }
    if (stop != 0)
        paragraph.erase(stop);
    while (!paragraph.empty() && paragraph.back() == ' ')
        paragraph.pop_back();
    return paragraph;
}

// Links to a section of the same page point at the page, from elsewhere.
std::string linked_from_elsewhere(std::string line, const std::string &page)
{
    for (size_t at = line.find("](#"); at != std::string::npos; at = line.find("](#", at + 1))
        line.insert(at + 2, page);
    return line;
}

// The fence of an item with that info ("text", "text stderr", "text g++"),
// or nullptr.
const fence *fence_of(const item &i, const std::string &info)
{
    for (const fence &f : i.fences)
        if (f.info == info && f.fold != 0)
            return &f;
    return nullptr;
}

// The lines that differ between the usual output and another, by their
// numbers: "− 6  Cisk<TAB>长春" for a line of the usual output that is not
// in the other, "+ 6  对不起……" for a line of the other that is not in the
// usual, from the longest run of lines that the two share.
std::string changed_lines(const std::vector<std::string> &usual,
                          const std::vector<std::string> &now)
{
    const size_t n = usual.size();
    const size_t m = now.size();
    std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = usual[i] == now[j] ? common[i + 1][j + 1] + 1
                                              : std::max(common[i + 1][j], common[i][j + 1]);
    std::string out;
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && usual[i] == now[j]) {
            ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            out += "− " + std::to_string(i + 1) + "  " + usual[i] + "\n";
            ++i;
        } else {
            out += "+ " + std::to_string(j + 1) + "  " + now[j] + "\n";
            ++j;
        }
    }
    return out;
}

std::string text_block(const std::string &body)
{
    return "```text\n" + body + "```\n";
}

// An item's title as a worksheet writes it, from `numbered`, as
// "**Experiment {N}: {T}**": "**Experiment 1: Look up ...** (core). ".
std::string titled(const sheet &s, const item &i, std::string numbered)
{
    numbered.replace(numbered.find("{N}"), 3, number_of(i.title));
    // After "1: " or "1：".
    std::string title = i.title.substr(number_of(i.title).size());
    title = title.substr(starts(title, "：") ? std::string("：").size() : 1);
    numbered.replace(numbered.find("{T}"), 3, title.substr(title.find_first_not_of(' ')));
    return numbered + (starts(i.lead, s.page->core) ? s.core : s.extension);
}

std::string room(int lines)
{
    std::string r = "<div class=\"lines\">";
    for (int i = 0; i < lines; ++i)
        r += "<div></div>";
    return r + "</div>";
}

// An answer in place of the room, as Markdown inside a list item (`indent`
// spaces) or a block.
std::string answer(const std::string &markdown, const std::string &indent)
{
    std::string a = indent + "<div class=\"answer\">\n\n";
    for (const std::string &line : lines_of(markdown))
        a += (line == "\n" ? "" : indent) + line;
    return a + "\n" + indent + "</div>\n";
}

std::string transcript()
{
    return read_file(MAPDEMO_TRANSCRIPT);
}

bool among(const std::vector<int> &numbers, const std::string &number)
{
    return std::find(numbers.begin(), numbers.end(), std::stoi(number)) != numbers.end();
}

// The numbers of the items done in class, in their order.
std::vector<int> numbers_of(const std::vector<item> &items, const std::vector<int> &in_class)
{
    std::vector<int> numbers;
    for (const item &i : items)
        if (among(in_class, number_of(i.title)))
            numbers.push_back(std::stoi(number_of(i.title)));
    return numbers;
}

// A heading with its {N} replaced by the numbers, as "3, 5, 8 and 9".
std::string heading_with(const sheet &s, std::string heading, const std::vector<int> &numbers)
{
    std::string list;
    for (size_t i = 0; i < numbers.size(); ++i)
        list += (i == 0                    ? ""
                 : i + 1 == numbers.size() ? s.and_
                                           : s.comma) +
                std::to_string(numbers[i]);
    return heading.replace(heading.find("{N}"), 3, list);
}

// Where the learners' worksheet turns to the next side of paper: after these
// cells. Each side is as tall as Letter's and A4's printable height both
// allow, and its room to write grows to fill it (tools/render_page.py);
// tests/print_pages.py checks that what each side holds fits.
const std::vector<std::string> side_ends = {"step 9", "step 4", "experiment 10"};

// The worksheet of a page, or with `filled` its copy with the answers: what
// the lab does in class first, in its order, then the homework. Its cells
// stand two to a row; a heading stands across both.
std::string worksheet_of(const sheet &s, bool filled)
{
    const walkthrough &p = parsed(*s.page);
    const std::vector<std::string> lines = page_lines(*s.page);
    std::string md = filled ? "" : "<div class=\"side\">\n\n";
    bool in_cells = false;
    auto block = [&](const std::string &markdown) {
        if (in_cells)
            md += "</div>\n\n";
        in_cells = false;
        md += markdown + "\n\n";
    };
    // A cell of the grid, its Markdown between blank lines; `name` says
    // whether a side ends after it.
    auto cell = [&](const std::string &kind, const std::string &markdown, const std::string &name) {
        if (!in_cells)
            md += "<div class=\"cells\">\n";
        in_cells = true;
        md += "<div class=\"" + kind + "\">\n\n" + markdown + "\n</div>\n";
        if (!filled && std::find(side_ends.begin(), side_ends.end(), name) != side_ends.end()) {
            md += "</div>\n\n</div>\n\n<div class=\"side\">\n\n";
            in_cells = false;
        }
    };
    // What follows a question: its room, or its answer.
    auto room_or = [&](int room_lines, const std::string *answered) {
        return answered != nullptr ? "\n" + answer(*answered + "\n", "") : room(room_lines) + "\n";
    };

    block("# " + (filled ? s.filled_title : s.title));
    block(filled ? s.filled_intro : s.who + "\n\n" + s.intro);

    block("## " + s.predict + "\n\n" + s.predict_lead);
    const std::vector<std::string> predictions = first_list(s.page->file);
    const std::vector<std::string> answers = first_list(s.key);
    for (size_t i = 0; i < predictions.size(); ++i) {
        const std::string a = i < answers.size() ? answers[i] : "(none)";
        cell("q",
             "**" + std::to_string(i + 1) + ".** " + predictions[i] + "\n" +
                 room_or(1, filled ? &a : nullptr),
             "prediction " + std::to_string(i + 1));
    }

    auto step_question = [&](const item &step) {
        const std::string number = number_of(step.title);
        std::string label = s.step;
        label.replace(label.find("{N}"), 3, number);
        const std::string a =
            step.folds.empty() ? "" : first_paragraph(fold_body(lines, step.folds.back()));
        cell("q",
             label + without_label(step.question, s.page->check) + "\n" +
                 room_or(2, filled && !step.folds.empty() ? &a : nullptr),
             "step " + number);
    };

    const std::vector<std::string> usual = lines_without_ends(transcript());
    auto experiment = [&](const item &e) {
        const bool core = starts(e.lead, s.page->core);
        std::string markdown = titled(s, e, s.experiment) +
                               (e.out.size() >= 2 ? e.out[e.out.size() - 2] : "") + "\n\n";
        if (filled) {
            const fence *gxx = fence_of(e, "text g++");
            std::string a;
            if (gxx != nullptr) {
                a = s.does_not_build + "\n\n" + text_block(gxx->body);
            } else {
                const fence *out = fence_of(e, "text");
                a = s.changes + "\n\n" +
                    text_block(changed_lines(usual, lines_without_ends(out ? out->body : "")));
                if (const fence *err = fence_of(e, "text stderr"))
                    a += "\n" + s.error_stream + "\n\n" + text_block(err->body);
            }
            markdown += answer(a, "");
        } else {
            // The same words whether the edit builds or not: which it does
            // is for the learner to predict.
            markdown += "<div class=\"box\"></div>\n<p class=\"verdict\">" + s.result +
                        " <span class=\"blank\"></span> <span class=\"tick\">" + s.right +
                        "</span></p>\n";
        }
        cell(core ? "item core" : "item", markdown, "experiment " + number_of(e.title));
    };

    auto task = [&](const item &t) {
        const fence *out = fence_of(t, "text");
        std::string markdown =
            titled(s, t, s.task) +
            without_label(without_label(t.lead, s.page->core), s.page->extension) + "\n\n";
        std::string picture;
        for (const fold &f : t.folds)
            for (const std::string &line : fold_body(lines, f))
                if (starts(line, "!["))
                    picture = line;
        if (filled)
            markdown += answer(out != nullptr ? text_block(out->body) : picture + "\n", "");
        else if (out != nullptr)
            markdown += room(6) + "\n<p class=\"verdict\">" + s.verdict +
                        " <span class=\"blank\"></span> <span class=\"tick\">" + s.lines_right +
                        "</span></p>\n";
        else
            markdown +=
                "<div class=\"drawing\"></div>\n<p class=\"verdict\"><span class=\"tick\">" +
                s.tree_right + "</span></p>\n";
        cell(out == nullptr ? "item drawing-item" : "item", markdown, "task " + number_of(t.title));
    };

    // In class, in the order of the lab.
    block("## " + heading_with(s, s.steps, numbers_of(p.step_items, steps_in_class)));
    for (const item &step : p.step_items)
        if (among(steps_in_class, number_of(step.title)))
            step_question(step);
    block("## " + heading_with(s, s.experiments, numbers_of(p.experiments, experiments_in_class)));
    for (const item &e : p.experiments)
        if (among(experiments_in_class, number_of(e.title)))
            experiment(e);
    // The tasks' map beside the last experiment, when it stands alone.
    std::string tasks = "## " + heading_with(s, s.tasks, numbers_of(p.tasks, tasks_in_class)) +
                        "\n\n" + s.tasks_lead;
    for (const fence &f : p.task_intro)
        if (f.body.find("people") != std::string::npos)
            tasks += "\n\n```cpp\n" + f.body + "```";
    if (experiments_in_class.size() % 2 == 1)
        cell("intro", tasks + "\n", "tasks");
    else
        block(tasks);
    for (const item &t : p.tasks)
        if (among(tasks_in_class, number_of(t.title)))
            task(t);

    // At home.
    block("## " + s.home);
    for (const item &step : p.step_items)
        if (!among(steps_in_class, number_of(step.title)))
            step_question(step);
    for (const item &e : p.experiments)
        if (!among(experiments_in_class, number_of(e.title)))
            experiment(e);
    for (const item &t : p.tasks)
        if (!among(tasks_in_class, number_of(t.title)))
            task(t);
    block(filled ? "" : "</div>");
    while (md.size() >= 2 && md.substr(md.size() - 2) == "\n\n")
        md.pop_back();
    return md;
}

// The steps' questions and the experiments, with their folds opened, as an
// answer key shows them: a page's sections from its steps and its
// experiments, the labels and the lines on checking them left out.
std::string steps_opened(const sheet &s)
{
    const walkthrough &p = parsed(*s.page);
    const std::vector<std::string> lines = page_lines(*s.page);
    std::string md;
    for (const item &step : p.step_items) {
        md += "### " + step.title + "\n\n" + step.question + "\n\n";
        if (!step.folds.empty())
            for (const std::string &line : fold_body(lines, step.folds.back()))
                md += linked_from_elsewhere(line, s.page_link) + "\n";
        md += "\n";
    }
    return md;
}

std::string experiments_opened(const sheet &s)
{
    const walkthrough &p = parsed(*s.page);
    const std::vector<std::string> lines = page_lines(*s.page);
    std::string md;
    for (const item &e : p.experiments) {
        md += "### " + s.page->experiment.substr(4) + e.title + "\n\n";
        bool skip_paragraph = false;
        std::string last;
        // From the line after its heading to the next heading.
        for (size_t i = static_cast<size_t>(e.line); i < lines.size(); ++i) {
            const std::string &line = lines[i];
            if (starts(line, "## ") || starts(line, "### "))
                break;
            if (starts(line, s.page->check_it))
                skip_paragraph = true;
            if (line.empty())
                skip_paragraph = false;
            if (skip_paragraph || starts(line, "<details") || starts(line, "<summary") ||
                line == "</details>")
                continue;
            const std::string out = linked_from_elsewhere(line, s.page_link);
            if (out.empty() && last.empty())
                continue;
            md += out + "\n";
            last = out;
        }
        while (md.size() >= 2 && md.substr(md.size() - 2) == "\n\n")
            md.pop_back();
        md += "\n";
    }
    return md;
}

class teachers_sheet : public testing::TestWithParam<const sheet *>
{
};

// A worksheet asks every question of its page, in the page's words, and
// leaves room for each answer; its filled-in copy has the answers there.
TEST_P(teachers_sheet, worksheets_are_made_from_the_page)
{
    const sheet &s = *GetParam();
    const walkthrough &p = parsed(*s.page);
    ASSERT_EQ(first_list(s.page->file).size(), 6u) << s.page->file << ": the predictions";
    ASSERT_EQ(p.step_items.size(), 11u) << s.page->file << ": the steps";
    for (const item &step : p.step_items)
        ASSERT_TRUE(starts(step.question, s.page->check))
            << s.page->file << ": step " << step.title << " asks no question";
    ASSERT_EQ(first_list(s.key).size(), 6u)
        << s.key << " must answer the six predictions, in a numbered list under its first heading";
    for (const auto &[file, made] : {std::pair{s.worksheet, worksheet_of(s, false)},
                                     std::pair{s.filled, worksheet_of(s, true)}})
        EXPECT_TRUE(holds_made(source_dir / file, made))
            << file << " is not what its page makes of it now. Look at the page, then make it "
            << "again:\n  " << redraw_command("*worksheets_are_made_from_the_page*");
}

// The worksheet for learners holds no answer: none of the filled-in copy's
// answers, no line of output of the experiments or the tasks, and no words
// that tell one experiment from another by what it does: an edit that does
// not build gets the same place for its result as the others.
TEST_P(teachers_sheet, worksheet_gives_no_answer)
{
    const sheet &s = *GetParam();
    const std::string worksheet = read_file(source_dir / s.worksheet);
    EXPECT_EQ(worksheet.find("class=\"answer\""), std::string::npos) << s.worksheet;
    size_t results = 0;
    const std::string result = "<p class=\"verdict\">" + s.result + " ";
    for (size_t at = worksheet.find(result); at != std::string::npos;
         at = worksheet.find(result, at + 1))
        ++results;
    EXPECT_EQ(results, parsed(*s.page).experiments.size())
        << s.worksheet << ": each experiment's result must be asked for in the same words";
    EXPECT_EQ(worksheet.find(s.does_not_build), std::string::npos) << s.worksheet;
    for (const item &i : parsed(*s.page).experiments) {
        const fence *out = fence_of(i, "text");
        for (const std::string &line : lines_without_ends(out != nullptr ? out->body : "")) {
            EXPECT_TRUE(line.find('\t') == std::string::npos ||
                        worksheet.find(line) == std::string::npos ||
                        transcript().find(line) != std::string::npos)
                << s.worksheet << " shows a line of experiment " << i.title << ": " << line;
        }
    }
    for (const item &t : parsed(*s.page).tasks) {
        const fence *out = fence_of(t, "text");
        EXPECT_TRUE(out == nullptr || worksheet.find(out->body) == std::string::npos)
            << s.worksheet << " shows the lines of task " << t.title;
    }
}

// The answer key shows every step's question and every experiment with its
// fold opened, as the page has them, between marks that say where they
// come from.
TEST_P(teachers_sheet, answer_key_opens_the_pages_folds)
{
    const sheet &s = *GetParam();
    const std::string key_file = s.key;
    const std::string key = read_file(source_dir / key_file);
    // The key as it would be with each part copied now, and where each part
    // stands in both.
    std::string made_key = key;
    std::vector<std::tuple<std::string, std::string, std::string>> parts; // part, now, made
    for (const auto &[part, made] :
         {std::pair{std::string("steps"), steps_opened(s)},
          std::pair{std::string("experiments"), experiments_opened(s)}}) {
        const std::string begin =
            "<!-- " + part + ": the folds of " + s.page_link + ", opened -->\n";
        const std::string end = "<!-- end of the " + part + " -->\n";
        const size_t at = made_key.find(begin);
        const size_t stop = made_key.find(end, at == std::string::npos ? 0 : at);
        ASSERT_TRUE(at != std::string::npos && stop != std::string::npos)
            << key_file << " lacks the marks of its " << part << ":\n"
            << begin << end;
        const size_t from = at + begin.size();
        const std::string between = "\n" + made + "\n";
        parts.emplace_back(part, made_key.substr(from, stop - from), between);
        made_key.replace(from, stop - from, between);
    }
    if (holds_made(source_dir / key_file, made_key))
        return;
    for (const auto &[part, now, made] : parts)
        EXPECT_EQ(now, made) << key_file << ": its " << part
                             << " are not the page's now. Copy them again:\n  "
                             << redraw_command("*answer_key_opens_the_pages_folds*");
}

INSTANTIATE_TEST_SUITE_P(pages, teachers_sheet, testing::ValuesIn(sheets),
                         [](const testing::TestParamInfo<const sheet *> &p) {
                             return p.param->page->label;
                         });

// The Chinese answer key shows the English one's code, block for block: the
// tests build and run the English one's.
TEST(answer_keys, show_the_same_code_in_both_languages)
{
    auto blocks = [](const std::string &file) {
        std::vector<std::string> found;
        for (const fence &f : parse(read_file(source_dir / file), answer_key).all)
            found.push_back(f.info + "\n" + f.body);
        return found;
    };
    EXPECT_EQ(blocks("docs/answers.zh-CN.md"), blocks("docs/answers.md"));
}

// ---- The plans ----

// The anchors of a page's headings, as Git hosts and the rendered pages give
// them.
std::set<std::string> anchors_of(const std::string &file)
{
    std::set<std::string> anchors;
    for (const heading &h : parse(read_file(source_dir / file), answer_key).headings) {
        std::string unknown;
        anchors.insert(anchor_of(h.line, unknown));
    }
    return anchors;
}

const std::vector<std::string> teachers_pages = {
    "docs/teaching.md",          "docs/teaching.zh-CN.md",
    "docs/lab-setup.md",         "docs/lab-setup.zh-CN.md",
    "docs/lab-help.md",          "docs/lab-help.zh-CN.md",
    "docs/answers.md",           "docs/answers.zh-CN.md",
    "docs/exit-ticket.md",       "docs/exit-ticket.zh-CN.md",
    "docs/worksheet.md",         "docs/worksheet.zh-CN.md",
    "docs/worksheet-answers.md", "docs/worksheet-answers.zh-CN.md"};

// Every link of the teachers' pages to another page names a file of docs/,
// and to a section, a heading of that page (of an HTML page, an id of it).
TEST(teachers_pages, link_to_pages_and_sections_that_are_there)
{
    for (const std::string &page : teachers_pages) {
        const std::string text = read_file(source_dir / page);
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 1)) {
            const size_t start = at + 2;
            const std::string target = text.substr(start, text.find(')', start) - start);
            if (target.find(':') != std::string::npos)
                continue;
            const std::string file = target.substr(0, target.find('#'));
            const std::string section =
                target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
            const fs::path linked = file.empty() ? fs::path(page) : fs::path("docs") / file;
            ASSERT_TRUE(fs::exists(source_dir / linked)) << page << " links to " << target;
            const bool html = linked.extension() == ".html";
            EXPECT_TRUE(section.empty() ||
                        (html ? read_file(source_dir / linked).find("id=\"" + section + "\"") !=
                                    std::string::npos
                              : anchors_of(linked.string()).count(section) == 1))
                << page << " links to " << target << ", which is no heading of " << linked.string();
        }
    }
}

// The first block of that kind in `text` after `after`.
std::string block_after(const std::string &text, const std::string &after, const std::string &kind)
{
    const size_t from = text.find(after);
    const size_t at = text.find("```" + kind + "\n", from == std::string::npos ? 0 : from);
    if (from == std::string::npos || at == std::string::npos)
        return "";
    const size_t start = at + kind.size() + 4;
    return text.substr(start, text.find("```\n", start) - start);
}

struct plan_case {
    std::string file;
    std::string hinge;  // the heading before the hinge question
    std::string ticket; // the heading of the exit ticket's answers
    std::string ticket_page;
};

class plan : public testing::TestWithParam<plan_case>
{
};

// Hinge question 1 writes the answer that the plan marks right.
TEST_P(plan, hinge_question_writes_what_the_plan_says)
{
    const plan_case &c = GetParam();
    const std::string text = read_file(source_dir / c.file);
    const std::string code = block_after(text, c.hinge, "cpp");
    const std::string shown = block_after(text, c.hinge, "text");
    ASSERT_NE(code, "") << c.file << " shows no hinge question";
    const ran r =
        built_and_run("plan/hinge", "#include <iostream>\n#include <map>\n#include <string>\n\n"
                                    "int main()\n{\n" +
                                        code + "}\n");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
    EXPECT_EQ(r.out, shown) << c.file;
}

// The exit ticket, the same program on both tickets, writes the lines that
// the plan shows, and ends well.
TEST_P(plan, exit_ticket_writes_what_the_plan_says)
{
    const plan_case &c = GetParam();
    const std::string program = block_after(read_file(source_dir / c.ticket_page), "# ", "cpp");
    ASSERT_NE(program, "") << c.ticket_page << " shows no program";
    EXPECT_EQ(program, block_after(read_file(source_dir / "docs/exit-ticket.md"), "# ", "cpp"))
        << c.ticket_page << " and docs/exit-ticket.md must ask about the same program";
    const std::string shown = block_after(read_file(source_dir / c.file), c.ticket, "text");
    const ran r = built_and_run("plan/ticket", program);
    EXPECT_EQ(r.out, shown) << c.file;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.err;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(pages, plan,
                         testing::Values(plan_case{"docs/teaching.md", "### Hinge question 1",
                                                   "## Exit ticket", "docs/exit-ticket.md"},
                                         plan_case{"docs/teaching.zh-CN.md", "### 诊断性提问 1",
                                                   "## 课末小测", "docs/exit-ticket.zh-CN.md"}),
                         [](const testing::TestParamInfo<plan_case> &p) {
                             return p.param.file == "docs/teaching.md" ? std::string("english")
                                                                       : std::string("chinese");
                         });

// ---- On paper ----

// The pages that a teacher prints for the lab, rendered as the downloads
// render them, printed from Chromium on A4 and on Letter with one of the
// print checks' font sets (tests/font_sets.py), and checked by
// print_pages.py: the worksheet on two sheets, each side filled and its part
// fitting, with room to write; the exit ticket twice to a page, nothing cut
// off and no statement wrapped; in the plan, no heading at a page's foot and
// no table's label broken. The downloads' own check prints them with the
// same sets, from the pages that it packs.
class on_paper : public testing::TestWithParam<std::string>
{
};

TEST_P(on_paper, the_lab_pages_print_whole)
{
#ifndef MAPDEMO_PRINT_PAGES
    GTEST_SKIP() << "the pages are printed once, in the release tree";
#endif
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "paper" / GetParam();
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> printed;
    for (const std::string page : {"worksheet", "worksheet.zh-CN", "exit-ticket",
                                   "exit-ticket.zh-CN", "teaching", "teaching.zh-CN"}) {
        fs::copy_file(source_dir / "docs" / (page + ".md"), dir / (page + ".md"));
        const int rendered =
            run({MAPDEMO_PYTHON, (source_dir / "tools" / "render_page.py").string(),
                 (dir / (page + ".md")).string()},
                dir / "render.log", dir / "render.log");
        ASSERT_TRUE(WIFEXITED(rendered) && WEXITSTATUS(rendered) == 0)
            << page << ".md:\n"
            << read_file(dir / "render.log");
        printed.push_back(page + ".html");
    }
    std::vector<std::string> command = {MAPDEMO_PYTHON,
                                        (source_dir / "tests" / "print_pages.py").string(),
                                        "--fonts", GetParam(), dir.string()};
    command.insert(command.end(), printed.begin(), printed.end());
    const int status = run(command, dir / "print.log", dir / "print.log");
    std::cout << read_file(dir / "print.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "print_pages.py with the fonts " << GetParam() << ", status " << status << " (above)";
}

INSTANTIATE_TEST_SUITE_P(font_sets, on_paper, testing::Values("dejavu", "liberation", "noto"),
                         [](const testing::TestParamInfo<std::string> &p) { return p.param; });

} // namespace
