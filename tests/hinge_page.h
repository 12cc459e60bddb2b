#pragma once

// The hinge questions, to project: docs/hinge.html and docs/hinge.zh-CN.html,
// made from the plan's section on them (docs/teaching*.md). Each question of
// the plan is "### <title>", a paragraph on when to ask it (for the teacher),
// the question, its code, and a table whose rows are its options: the first
// cell the option as shown, the others what the teacher reveals (what it
// writes, what the learner who chooses it believes, where to go back to).
// A page is plain HTML with its CSS and script inline, nothing fetched:
//   - on the screen, one question at a time, large enough to read from the
//     back of a room at 1024×768; → and ← (or the buttons) move between them,
//     the address names the question (#2); the answers are in a closed fold
//     that the teacher opens with its button or the R key;
//   - without the script, every question shows, one after another, each with
//     its fold closed;
//   - on paper, the page is one sheet of A–D cards, to cut in four: the
//     questions and their answers never print.

#include "lesson_html.h"
#include "lesson_plan.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace hinge {

struct option {
    std::string shown;              // the first cell: "A. `Pim 上海`", or "A"
    std::vector<std::string> cells; // the others
};

struct question {
    std::string title; // "Hinge question 1"
    std::string when;
    std::string asked;
    std::string code;
    std::vector<std::string> columns; // the table's headings, but the first
    std::vector<option> options;
};

// The plan's hinge questions: every "### " section under `section`.
inline std::vector<question> read_questions(const std::vector<std::string> &lines,
                                            const std::string &section)
{
    std::vector<question> found;
    bool in = false;
    bool fence = false;
    bool capture = false;
    bool code_done = false;
    int table_row = 0;
    std::vector<std::string> paragraph_lines;
    auto paragraph_end = [&]() {
        if (paragraph_lines.empty() || found.empty())
            return;
        std::string p;
        for (const std::string &l : paragraph_lines)
            p += (p.empty() ? "" : " ") + l;
        paragraph_lines.clear();
        question &q = found.back();
        if (q.when.empty())
            q.when = p;
        else if (q.asked.empty())
            q.asked = p;
    };
    for (const std::string &line : lines) {
        if (fence) {
            if (line == "```") {
                fence = false;
                code_done = true;
            } else if (capture) {
                found.back().code += line + "\n";
            }
            continue;
        }
        if (lesson::level_of(line) == 2) {
            if (in)
                break;
            in = line == section;
            continue;
        }
        if (!in)
            continue;
        if (lesson::level_of(line) == 3) {
            paragraph_end();
            found.push_back({});
            found.back().title = line.substr(4);
            code_done = false;
            table_row = 0;
            continue;
        }
        if (found.empty())
            continue;
        if (pages::starts(line, "```")) {
            paragraph_end();
            fence = true;
            capture = !code_done;
            continue;
        }
        if (pages::starts(line, "|")) {
            paragraph_end();
            const std::vector<std::string> cells = lesson::cells_of(line);
            ++table_row;
            if (table_row == 1)
                found.back().columns.assign(cells.begin() + 1, cells.end());
            else if (table_row > 2 && !cells.empty())
                found.back().options.push_back(
                    {cells[0], std::vector<std::string>(cells.begin() + 1, cells.end())});
            continue;
        }
        if (line.empty()) {
            paragraph_end();
            continue;
        }
        if (found.back().options.empty())
            paragraph_lines.push_back(line);
    }
    paragraph_end();
    return found;
}

struct language {
    std::string lang;
    std::string file;
    std::string plan; // the plan it is made from, and its section
    std::string section;
    std::string other;
    std::string other_text;
    std::string title;
    std::string intro; // on the screen, above the first question
    std::string reveal;
    std::string previous;
    std::string next;
    std::string right;  // the cell that marks the right option
    std::string answer; // "%s", the right option's letter
    std::string keys;   // the keys, in a line at the foot of the screen
    std::string cards;  // how the cards print, on the screen
};

inline const language english = {
    "en",
    "hinge.html",
    "docs/teaching.md",
    "## Hinge questions",
    "hinge.zh-CN.html",
    "中文版",
    "Hinge questions",
    "To project, one question to a screen. Let every learner answer at once, with the A–D "
    "cards or fingers, before you reveal the answer.",
    "Reveal the answer",
    "Previous",
    "Next",
    "(right)",
    "The answer: %s.",
    "→ and ←: the next and the previous question; R: reveal or hide the answer.",
    "Printed, this page is one sheet of A–D cards, to cut in four: one sheet for each "
    "learner.",
};

inline const language chinese = {
    "zh-CN",
    "hinge.zh-CN.html",
    "docs/teaching.zh-CN.md",
    "## 诊断性提问",
    "hinge.html",
    "English",
    "诊断性提问",
    "用于投影，一屏一题。先让每个学生用 A～D 卡片或手势同时作答，再揭晓答案。",
    "揭晓答案",
    "上一题",
    "下一题",
    "（正确）",
    "答案：%s。",
    "→ 和 ←：下一题、上一题；R：揭晓或收起答案。",
    "打印这一页，就是一张 A～D 选项卡片，裁成四张：每个学生一张。",
};

inline const char *css = R"CSS(
html { font-size: 26px; }
body { margin: 0; padding: 16px 28px; line-height: 1.3;
       font-family: "DejaVu Sans", "Liberation Sans", "Noto Sans", "Noto Sans CJK SC",
                    "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; }
code, pre { font-family: "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                         "Noto Sans Mono CJK SC", "Microsoft YaHei Mono", monospace; }
header { display: flex; flex-wrap: wrap; align-items: center; gap: 0.2em 1em; }
h1 { font-size: 0.9rem; margin: 0; }
p.intro, p.keys, p.cards-note { font-size: 0.75rem; color: #333; margin: 0.3em 0; }
section.question { border-top: 2px solid #bbb; padding-top: 0.3em; margin-top: 0.5em; }
section.question h2 { font-size: 1.1rem; margin: 0 0 0.2em; }
p.asked { margin: 0.2em 0 0.4em; }
pre.code { font-size: 24px; line-height: 1.3; background: #f4f4f4; padding: 0.3em 0.5em;
           margin: 0.3em 0; overflow-x: auto; }
ul.options { list-style: none; padding: 0; margin: 0.3em 0; display: flex; flex-wrap: wrap;
             gap: 0.3em 1.6em; }
ul.options code { font-size: 1em; }
section.question details summary { cursor: pointer; font-size: 0.8rem; color: #225; }
section.question details table { border-collapse: collapse; font-size: 0.75rem; margin-top: 0.3em; }
section.question details th, section.question details td { border: 1px solid #bbb; padding: 0.1em 0.4em;
                                       text-align: left; vertical-align: top; }
section.question details tr.right { background: #e6f5e6; font-weight: bold; }
p.answer { margin: 0.2em 0 0; font-weight: bold; font-size: 0.8rem; }
nav.controls { display: none; gap: 0.5em; font-size: 0.75rem; margin: 0.3em 0; }
nav.controls button { font: inherit; padding: 0.1em 0.7em; }
.cards { display: none; }
.js nav.controls { display: flex; align-items: center; }
.js section.question { display: none; }
.js section.question.current { display: block; }
section.question:has(details[open]) pre.code { font-size: 18px; line-height: 1.15; }
section.question:has(details[open]) ul.options,
section.question:has(details[open]) p.asked { display: none; }
.js p.intro { display: none; }
@media print {
  @page { margin: 0; }
  html, body { margin: 0; padding: 0; }
  body > :not(.cards) { display: none !important; }
  header { display: none !important; }
  .cards { display: grid; grid-template-columns: 1fr 1fr; grid-template-rows: 1fr 1fr;
           width: 100vw; height: 100vh; box-sizing: border-box; }
  .cards div { display: flex; align-items: center; justify-content: center; font-size: 90mm;
               font-weight: bold; font-family: "DejaVu Sans", "Liberation Sans", sans-serif;
               border: 1px dashed #888; break-inside: avoid; }
}
)CSS";

inline const char *script = R"JS(
document.documentElement.classList.add('js');
const questions = [...document.querySelectorAll('section.question')];
const counter = document.querySelector('nav.controls .counter');
const show = n => {
  n = Math.max(1, Math.min(questions.length, n || 1));
  questions.forEach((q, i) => q.classList.toggle('current', i === n - 1));
  counter.textContent = n + ' / ' + questions.length;
  if (location.hash !== '#' + n) history.replaceState(null, '', '#' + n);
  return n;
};
let current = show(parseInt(location.hash.slice(1), 10));
const go = n => { current = show(n); };
const reveal = () => {
  const d = questions[current - 1].querySelector('details');
  d.open = !d.open;
};
window.addEventListener('hashchange', () => go(parseInt(location.hash.slice(1), 10)));
document.addEventListener('keydown', ev => {
  if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
  if (ev.key === 'ArrowRight' || ev.key === 'PageDown') go(current + 1);
  else if (ev.key === 'ArrowLeft' || ev.key === 'PageUp') go(current - 1);
  else if (ev.key === 'r' || ev.key === 'R') reveal();
  else return;
  ev.preventDefault();
});
document.querySelector('nav.controls [data-go=previous]').addEventListener('click', () => go(current - 1));
document.querySelector('nav.controls [data-go=next]').addEventListener('click', () => go(current + 1));
document.querySelector('nav.controls [data-go=reveal]').addEventListener('click', reveal);
)JS";

// The option's letter: "A. `Pim 上海`" is A.
inline std::string letter_of(const std::string &shown)
{
    return shown.substr(0, 1);
}

inline std::string page(const language &l, const std::vector<question> &questions)
{
    using lesson_html::escape;
    using lesson_html::inline_markdown;
    std::string body;
    for (size_t i = 0; i < questions.size(); ++i) {
        const question &q = questions[i];
        const std::string n = std::to_string(i + 1);
        body += "<section class=\"question\" id=\"" + n + "\">\n<h2>" + escape(q.title) +
                "</h2>\n<p class=\"asked\">" + inline_markdown(q.asked) +
                "</p>\n<pre class=\"code\"><code>" + escape(q.code) + "</code></pre>\n";
        bool shown_apart = false;
        for (const option &o : q.options)
            shown_apart |= o.shown.size() > 1;
        if (shown_apart) {
            body += "<ul class=\"options\">\n";
            for (const option &o : q.options)
                body += "<li>" + inline_markdown(o.shown) + "</li>\n";
            body += "</ul>\n";
        }
        std::string right_letter;
        for (const option &o : q.options)
            for (const std::string &c : o.cells)
                if (c == l.right)
                    right_letter = letter_of(o.shown);
        std::string answer = l.answer;
        answer.replace(answer.find("%s"), 2, right_letter);
        body += "<details>\n<summary>" + escape(l.reveal) + "</summary>\n<p class=\"answer\">" +
                escape(answer) + "</p>\n<table>\n<tr><th></th>";
        for (const std::string &c : q.columns)
            body += "<th>" + inline_markdown(c) + "</th>";
        body += "</tr>\n";
        for (const option &o : q.options) {
            bool right = false;
            for (const std::string &c : o.cells)
                right |= c == l.right;
            body += std::string("<tr") + (right ? " class=\"right\"" : "") + "><td>" +
                    inline_markdown(o.shown) + "</td>";
            for (const std::string &c : o.cells)
                body += "<td>" + inline_markdown(c) + "</td>";
            body += "</tr>\n";
        }
        body += "</table>\n</details>\n</section>\n";
    }
    std::string cards;
    for (const char *c : {"A", "B", "C", "D"})
        cards += std::string("<div>") + c + "</div>";
    return "<!DOCTYPE html>\n<html lang=\"" + l.lang +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           escape(l.title) + "</title>\n<style>" + css +
           "</style>\n</head>\n<body>\n<header>\n<h1>" + escape(l.title) + " <a href=\"" + l.other +
           "\">" + escape(l.other_text) +
           "</a></h1>\n<nav class=\"controls\">\n<button type=\"button\" data-go=\"previous\">‹ " +
           escape(l.previous) + "</button>\n<span class=\"counter\" aria-live=\"polite\">1 / " +
           std::to_string(questions.size()) + "</span>\n<button type=\"button\" data-go=\"next\">" +
           escape(l.next) + " ›</button>\n<button type=\"button\" data-go=\"reveal\">" +
           escape(l.reveal) + "</button>\n</nav>\n</header>\n<p class=\"intro\">" +
           escape(l.intro) + "</p>\n<main>\n" + body + "</main>\n<p class=\"keys\">" +
           escape(l.keys) + "</p>\n<p class=\"cards-note\">" + escape(l.cards) +
           "</p>\n<div class=\"cards\" aria-hidden=\"true\">" + cards + "</div>\n<script>" +
           script + "</script>\n</body>\n</html>\n";
}

} // namespace hinge
