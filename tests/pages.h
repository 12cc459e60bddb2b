#pragma once

// Reads the walk-through pages and the answer key as the tests see them: the
// fenced blocks of code and output, the folds (<details>) that hide answers,
// the headings and the links, and the parts that these make up:
//   - before "## Experiments", the steps of main: their ```cpp blocks quote
//     the sources and their ```text blocks the transcript; each numbered step
//     ("## 1. ...") ends with a question (the "check") whose answer is folded
//     away, and may show there an edit that adds a line or two to the output;
//   - each "### Experiment N: ..." after it, an edit and its folded output;
//   - the tasks' introduction, with the #include line and the map that every
//     task starts from, and each "### Task N: ...", with a folded hint and
//     its folded answer: the lines a solution writes, then maybe solutions
//     done wrong, each with what mapcheck says of it.
// Anywhere, a pair of blocks may show a call of show_map put into the code
// and what it draws; they belong to none of these parts.
// This is the one reader of the pages: the tests hold the pages to the
// program through it, and it writes what mapcheck knows of them.

#include "text.h"

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace pages {

// A page, and the words that mark its parts in its own language.
struct page_kind {
    std::string label;
    std::string file;
    std::string experiments; // the experiments' heading
    std::string experiment;  // how each experiment's heading starts
    std::string tasks;       // how the tasks' heading starts
    std::string task;        // how each task's heading starts
    std::string check;       // how each step's question starts
    std::string core;        // how a core experiment or task begins
    std::string extension;   // how an extension begins
    std::string answer;      // the summary of a check's fold
    std::string hint;        // the summary of a task's hint
    std::string checking;    // the heading of the section on mapcheck
    std::string check_it;    // how an item's line on checking it begins
};

inline const page_kind english = {"english",
                                  "docs/walkthrough.md",
                                  "## Experiments",
                                  "### Experiment ",
                                  "## Tasks",
                                  "### Task ",
                                  "**Check yourself:**",
                                  "**Core.**",
                                  "**Extension.**",
                                  "<summary>Answer</summary>",
                                  "<summary>Hint</summary>",
                                  "## Checking your answers: mapcheck",
                                  "**Check it:**"};
inline const page_kind chinese = {"chinese",
                                  "docs/walkthrough.zh-CN.md",
                                  "## 实验",
                                  "### 实验 ",
                                  "## 任务",
                                  "### 任务 ",
                                  "**自测**：",
                                  "**必做**。",
                                  "**选做**。",
                                  "<summary>答案</summary>",
                                  "<summary>提示</summary>",
                                  "## 检查答案：mapcheck",
                                  "**检查**："};
inline const page_kind answer_key = {
    "answers", "docs/answers.md", "", "", "", "### Task ", "", "", "", "", "", "", ""};

struct fence {
    std::string info;    // the words after the opening ```: "cpp", "text", "text stderr"
    std::string body;    // every line with its line feed
    int line = 0;        // of the opening ```, counted from 1
    std::string heading; // the last heading above it
    int fold = 0;        // the line of the <details> it is in; 0 outside any
};

// A <details> fold, and the lines around its ends that decide whether the
// Markdown inside it is rendered as Markdown.
struct fold {
    int line = 0;
    std::string opening;        // "<details>" when closed by default
    std::string summary;        // the line after it
    std::string after_summary;  // must be blank
    std::string before_closing; // must be blank
};

// A step of main, an experiment or a task.
struct item {
    std::string title; // the heading after its start: "1: Look up ...", "1. The objects"
    int line = 0;
    std::vector<fence> fences;    // a step's: only those in its folds
    std::vector<fold> folds;      // the folds under its heading
    std::string lead;             // its first paragraph, its lines joined by spaces
    std::string question;         // a step's check, the paragraph that starts with it
    std::vector<std::string> out; // its paragraphs outside blocks and folds
};

struct heading {
    std::string line; // as written, "## " included
    int number = 0;
    bool of_item = false; // the heading of an experiment or a task
};

struct walkthrough {
    std::vector<fence> all;        // every block, in order
    std::vector<fence> steps;      // the blocks before the experiments, but for folded ones
    std::vector<fence> stray;      // folded blocks before the experiments, outside any step
    std::vector<item> step_items;  // the numbered steps of main
    std::vector<item> experiments; // the experiments, their blocks in order
    std::vector<fence> checking;   // the blocks of the section on mapcheck
    std::vector<fence> task_intro; // the blocks between the tasks' heading and the first task
    std::vector<item> tasks;
    std::vector<fold> folds;
    std::vector<heading> headings;
    std::vector<std::string> contents; // the anchors linked above the first "## " heading
    std::vector<std::string> links;    // every anchor linked on the page
    // The blocks that show src/show_map.h at work, wherever they are: a call
    // put into the code (```cpp show_map: the code with the call's lines)
    // and what it then draws (```text show_map), in pairs.
    std::vector<fence> drawings;
};

// How GoogleTest names them in a failure.
inline void PrintTo(const page_kind &k, std::ostream *os)
{
    *os << k.file;
}

inline void PrintTo(const item &i, std::ostream *os)
{
    *os << i.title;
}

inline bool starts(const std::string &line, const std::string &prefix)
{
    return !prefix.empty() && line.rfind(prefix, 0) == 0;
}

// Every "#anchor" that a Markdown link in `line` names.
inline std::vector<std::string> anchors_linked(const std::string &line)
{
    std::vector<std::string> found;
    const std::string link = "](#";
    for (size_t at = line.find(link); at != std::string::npos; at = line.find(link, at + 1)) {
        const size_t start = at + link.size();
        found.push_back(line.substr(start, line.find(')', start) - start));
    }
    return found;
}

inline walkthrough parse(const std::string &markdown, const page_kind &kind)
{
    walkthrough w;
    const std::vector<std::string> lines = lines_without_ends(markdown);
    auto line_at = [&](size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    // Where the blocks read now belong.
    enum { steps, checking, elsewhere, experiment, task_intro, task } part = steps;
    item *current = nullptr; // the step, experiment or task being read
    bool in_fence = false;
    bool seen_section = false;
    bool in_paragraph = false;
    int in_fold = 0;
    std::string last_heading;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (in_fence) {
            if (line != "```") {
                w.all.back().body += line + "\n";
                continue;
            }
            in_fence = false;
            const fence &f = w.all.back();
            if (f.info == "cpp show_map" || f.info == "text show_map")
                w.drawings.push_back(f);
            else if (part == steps && f.fold == 0)
                w.steps.push_back(f);
            else if (part == steps && current != nullptr)
                current->fences.push_back(f);
            else if (part == steps)
                w.stray.push_back(f);
            else if ((part == experiment || part == task) && current != nullptr)
                current->fences.push_back(f);
            else if (part == task_intro)
                w.task_intro.push_back(f);
            else if (part == checking)
                w.checking.push_back(f);
            continue;
        }
        if (starts(line, "```")) {
            w.all.push_back({line.substr(3), "", number, last_heading, in_fold});
            in_fence = true;
            in_paragraph = false;
            continue;
        }
        if (starts(line, "<details")) {
            w.folds.push_back({number, line, line_at(i + 1), line_at(i + 2), ""});
            if (current != nullptr)
                current->folds.push_back(w.folds.back());
            in_fold = number;
            in_paragraph = false;
            continue;
        }
        if (line == "</details>") {
            if (!w.folds.empty()) {
                w.folds.back().before_closing = line_at(i - 1);
                if (current != nullptr && !current->folds.empty())
                    current->folds.back().before_closing = line_at(i - 1);
            }
            in_fold = 0;
            in_paragraph = false;
            continue;
        }
        for (const std::string &a : anchors_linked(line)) {
            w.links.push_back(a);
            if (!seen_section)
                w.contents.push_back(a);
        }
        if (!starts(line, "#")) {
            // The paragraphs of an item, outside its folds.
            if (line.empty()) {
                in_paragraph = false;
            } else if (current != nullptr && in_fold == 0) {
                if (in_paragraph) {
                    current->out.back() += " " + line;
                } else {
                    current->out.push_back(line);
                    in_paragraph = true;
                }
                if (current->out.size() == 1)
                    current->lead = current->out[0];
                if (starts(current->out.back(), kind.check))
                    current->question = current->out.back();
            }
            continue;
        }
        in_paragraph = false;
        last_heading = line;
        bool of_item = false;
        if (starts(line, "## ")) {
            seen_section = true;
            current = nullptr;
            if (starts(line, kind.tasks)) {
                part = task_intro;
            } else if (line == kind.checking) {
                part = checking;
            } else if (line == kind.experiments || (part != steps && part != checking)) {
                part = elsewhere;
            } else {
                part = steps;
                if (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[3]))) {
                    w.step_items.push_back({line.substr(3), number, {}, {}, "", "", {}});
                    current = &w.step_items.back();
                }
            }
        } else if ((part == elsewhere || part == experiment) && starts(line, kind.experiment)) {
            w.experiments.push_back(
                {line.substr(kind.experiment.size()), number, {}, {}, "", "", {}});
            current = &w.experiments.back();
            part = experiment;
            of_item = true;
        } else if (starts(line, kind.task)) {
            w.tasks.push_back({line.substr(kind.task.size()), number, {}, {}, "", "", {}});
            current = &w.tasks.back();
            part = task;
            of_item = true;
        }
        w.headings.push_back({line, number, of_item});
    }
    return w;
}

// The anchor that GitHub and GitLab give a heading: its text without the
// backticks, in lower case, punctuation left out and each space a hyphen.
// Characters it cannot place are added to `unknown`.
inline std::string anchor_of(const std::string &heading_line, std::string &unknown)
{
    const std::string text = heading_line.substr(heading_line.find(' ') + 1);
    std::string anchor;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (std::isalnum(c) != 0)
                anchor += static_cast<char>(std::tolower(c));
            else if (c == ' ')
                anchor += '-';
            else if (c == '-' || c == '_')
                anchor += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        unsigned long code = c & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        const bool ideograph =
            (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3400 && code <= 0x4DBF);
        const bool punctuation =
            (code >= 0x00A0 && code <= 0x00BF) || (code >= 0x2000 && code <= 0x206F) ||
            (code >= 0x2190 && code <= 0x21FF) || (code >= 0x3000 && code <= 0x303F) ||
            (code >= 0xFF01 && code <= 0xFF0F) || (code >= 0xFF1A && code <= 0xFF20) ||
            (code >= 0xFF3B && code <= 0xFF40) || (code >= 0xFF5B && code <= 0xFF65);
        if (ideograph)
            anchor += text.substr(i, length);
        else if (!punctuation)
            unknown += text.substr(i, length);
        i += length;
    }
    return anchor;
}

// The page of that kind, read once, from the sources' docs/.
inline const walkthrough &parsed(const page_kind &kind)
{
    static std::map<std::string, walkthrough> read;
    auto found = read.find(kind.file);
    if (found == read.end())
        found = read.emplace(kind.file,
                             parse(read_file(std::filesystem::path(MAPDEMO_SOURCE_DIR) / kind.file),
                                   kind))
                    .first;
    return found->second;
}

// The leading number of a title: "1: Backwards", "1：倒序" and "1. The objects"
// are number 1.
inline std::string number_of(const std::string &title)
{
    return title.substr(0, title.find_first_not_of("0123456789"));
}

// An edit of the sources that an experiment, a check or a solution shows:
// the code to find, in src/main.cpp or in the file that a first line
// "// src/<file>" names, and the code to put in its place.
struct edit {
    std::string file = "main.cpp";
    std::string before;
    std::string after;
};

inline edit edit_of(const fence &before, const fence &after)
{
    const std::string marker = "// src/";
    edit e{"main.cpp", before.body, after.body};
    if (starts(e.before, marker)) {
        const size_t nl = e.before.find('\n');
        e.file = e.before.substr(marker.size(), nl - marker.size());
        e.before = e.before.substr(nl + 1);
    }
    return e;
}

} // namespace pages
