/*
 * Turns a plain text of shuffled lines, plus the tasks of a walk-through, into the HTML of one
 * page in one language. read_problems parses that text into problem records but leaves solution
 * and indented empty; the caller must fill them, with solution_lines giving the key's lines,
 * before it calls page. Ids tie the parts together: s1 is the first line of the solution, d1 a
 * line that does not belong, and the same ids pass from the text through code_of into data-line
 * attributes, which the script reads to judge an answer. The class names and data attributes are
 * shared by page, script and css, so a change to one of them has to be made in the three places.
 * An id without a line, a task the walk-through lacks or a reason missing in the page's language
 * throws instead of giving an incomplete page.
 */
#pragma once

// The Parsons problems of tasks 1 and 2, docs/parsons.html and
// docs/parsons.zh-CN.html: for each task, the lines of its solution in the
// answer key, shuffled with lines that do not belong (docs/parsons.txt), to
// put in order. A page is plain HTML with its CSS and script inline, nothing
// fetched:
//   - without the script, and on paper, each problem shows its lines in the
//     order docs/parsons.txt gives, lettered, each with a box to write its
//     place in the solution; a closed fold holds the answer and why each
//     line that does not belong is wrong;
//   - with the script, the lines can be put into "your solution" and in order
//     with the mouse (click, or drag) or the keys (Enter or Space to move a
//     line across, Alt+↑ and Alt+↓ to move it up and down, ↑ and ↓ to go
//     from line to line), indented as an editor would; "Check" says what is
//     wrong: why a line does not belong, which line is out of place, or how
//     many are missing.

#include "lesson_html.h"
#include "pages.h"
#include "text.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace parsons {

// A line that does not belong, with its reasons. read_problems builds it with a braced list, so
// the order of the fields matters: a field put in between would shift the values.
struct wrong_line {
    std::string id; // d1, d2, ...
    std::string code;
    // The key is the two letters that open the line in the text, and it must equal language::code,
    // not language::lang: the Chinese page looks up "zh", not "zh-CN".
    std::map<std::string, std::string> why; // by language: en, zh
    // Ids such as s2, not the code itself.
    std::vector<std::string> in_place_of;   // the solution's lines it would take the place of
    std::string after;                      // or the line it would come after
};

// One task's problem. solution and indented hold the same lines in the same order, so s3 stands
// for index 2 in both; the first is for the shuffled list, the second for the answer in the fold.
struct problem {
    int task = 0;
    // Must be filled before page is called, or code_of finds no line for s1 and throws.
    std::vector<std::string> solution; // its lines, without their indentation
    std::vector<std::string> indented; // as the key has them
    std::vector<wrong_line> wrong;
    // The position here also decides the letter: the first id is shown as A, the second as B.
    std::vector<std::string> shown; // s1, d2, ...: the order of the lines on the page
};

// The problems as docs/parsons.txt gives them, without their solutions.
inline std::vector<problem> read_problems(const std::string &text)
{
    std::vector<problem> found;
    int number = 0;
    for (std::string line : lines_without_ends(text)) {
        // Counted before blank lines and comments are skipped, so that the number in an error is
        // the line's number in the file.
        ++number;
        // Makes the error but leaves the throw to the caller. It holds number by reference and so
        // reports the line being read at that moment.
        auto bad = [&](const std::string &why) {
            return std::runtime_error("docs/parsons.txt:" + std::to_string(number) + ": " + why);
        };
        if (line.empty() || line[0] == '#')
            continue;
        // A task line opens a new problem, and the lines that follow belong to it until the next
        // task line. The number is read from the sixth character on: "task 2" gives 2.
        if (pages::starts(line, "task ")) {
            found.push_back({});
            found.back().task = std::stoi(line.substr(5));
            continue;
        }
        // Needed before found.back() below, which must not be called on an empty vector.
        if (found.empty())
            throw bad("a line before the first task");
        // The reference stays valid for the rest of this turn of the loop, because a problem is
        // added only in the branch above, which has already gone on to the next line.
        problem &p = found.back();
        if (pages::starts(line, "shown: ")) {
            std::string rest = line.substr(7);
            // Splits at single spaces: "s2 d1 s1" gives s2, d1 and s1. When no space is left, at
            // is npos, so the whole rest is taken and rest becomes empty, which ends the loop. Two
            // spaces in a row would give an empty id, which code_of later refuses.
            for (size_t at; !rest.empty();
                 rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
                at = rest.find(' ');
                p.shown.push_back(rest.substr(0, at));
            }
        } else if (line.size() > 4 && line[0] == 'd' && line.find(": ") != std::string::npos &&
                   line.find(": ") < 4) {
            // The colon must stand before the fifth character, so an id has at most two digits:
            // "d1: x" has it at 2, "d10: x" at 3. Only the first ": " splits the line, so the code
            // itself may hold others.
            p.wrong.push_back(
                {line.substr(0, line.find(": ")), line.substr(line.find(": ") + 2), {}, {}, ""});
        } else if (pages::starts(line, "put: in place of ") && !p.wrong.empty()) {
            // The space added at the end lets the loop find the last id in the same way as the
            // others: "s2 s3" becomes "s2 s3 " and gives two ids. Empty pieces between double
            // spaces are passed over here.
            std::string rest = line.substr(17) + " ";
            for (size_t at; (at = rest.find(' ')) != std::string::npos; rest = rest.substr(at + 1))
                if (at > 0)
                    p.wrong.back().in_place_of.push_back(rest.substr(0, at));
        } else if (pages::starts(line, "put: after ") && !p.wrong.empty()) {
            // Like the other lines about a wrong line, this one applies to the latest d line of
            // the task. If there is none yet, the conditions fail and the line ends in the error
            // below.
            p.wrong.back().after = line.substr(11);
        } else if ((pages::starts(line, "en: ") || pages::starts(line, "zh: ")) &&
                   !p.wrong.empty()) {
            // The first two letters are the key and the text starts after "en: " or "zh: ". A
            // second reason in the same language replaces the first.
            p.wrong.back().why[line.substr(0, 2)] = line.substr(4);
        } else {
            // A misspelt keyword ends here too, so a typing error in the text stops the reading
            // instead of losing a line.
            throw bad("not a line of this file: " + line);
        }
    }
    return found;
}

// A task's solution in the answer key, as the code that it adds after the
// tasks' map: its lines, comments and blank lines left out.
inline std::vector<std::string> solution_lines(const pages::item &key_task,
                                               const std::string &tasks_map)
{
    // Expects exactly two code blocks: first the code that the solution starts out from, then the
    // whole solution. An empty result means that the task does not have this form, and the caller
    // has to check for it.
    if (key_task.fences.size() != 2)
        return {};
    const std::string &found = key_task.fences[0].body;
    const std::string &solution = key_task.fences[1].body;
    // The sizes are unsigned, so without this test the subtraction below would wrap round to a
    // huge length when the solution is shorter than the two parts cut from it.
    if (solution.size() < tasks_map.size() + found.size())
        return {};
    std::vector<std::string> lines;
    // Cuts by length alone: with a map of 300 bytes, a first block of 100 and a solution of 650,
    // it keeps the 250 bytes from offset 300. The texts are not compared, so the solution must
    // begin with exactly tasks_map and end with exactly the first block.
    for (const std::string &line : lines_without_ends(solution.substr(
             tasks_map.size(), solution.size() - tasks_map.size() - found.size()))) {
        // Leading spaces are skipped for the test only; the line is kept with its indentation, as
        // problem::indented wants it. A comment after code on the same line stays, since just the
        // first two characters that are not spaces are looked at.
        const size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, 2, "//") != 0)
            lines.push_back(line);
    }
    return lines;
}

// The words of a page in its language.
struct language {
    // Goes into the lang attribute of the html element.
    std::string lang;  // of the page: en, zh-CN
    std::string code;  // of the reasons in docs/parsons.txt: en, zh
    std::string file;  // under docs/
    std::string other; // the page in the other language, and its link's text
    std::string other_text;
    // Gives the labels core and extension, which page cuts from the front of a task's statement.
    // It points to an object owned by pages.
    const pages::page_kind *page;
    std::string walkthrough; // the walk-through page in the downloads
    std::string title;
    // Goes into the page unescaped because it holds a link, so a literal < or & must be written as
    // an entity.
    std::string intro; // HTML; "%s" is the walk-through's address
    std::string howto; // how to move the lines, shown with the script
    std::string paper; // how to do it on paper
    std::string task;  // a problem's heading: "%n" and "%t", its number and its title
    std::string where; // where the lines go, HTML
    std::string lines_label;
    std::string answer_label;
    std::string pool_label;
    std::string check;
    std::string reset;
    // This and the next three are templates that the script fills in and sets as HTML, so markup
    // in them would take effect. A name in braces that the script does not supply would come out
    // as "undefined".
    std::string right;      // {task}
    std::string wrong_line; // {letter}, and what comes before the reason
    std::string misplaced;  // {letter} {place}
    std::string missing;    // {n} {k}
    // Shown by the style sheet through the data-empty attribute, as long as the solution list has
    // no lines in it.
    std::string empty;
    std::string fold;      // the fold's summary
    std::string in_order;  // before the solution in the fold
    std::string why_wrong; // before the lines that do not belong
    // Not escaped: page puts a whole link element in place of "%s".
    std::string typed;     // the task typed, for homework: "%s" is its link
};

// The values are matched to the fields of language by position, so a field added there needs its
// value at the same place here and in chinese. Most of them are strings, and two that are swapped
// would still compile.
inline const language english = {
    "en",
    "en",
    "parsons.html",
    "parsons.zh-CN.html",
    "中文版",
    &pages::english,
    "walkthrough.html",
    "Tasks 1 and 2 as Parsons problems",
    "For the lab of <a href=\"%s\">the walk-through</a>: the lines of a solution of each core "
    "task, shuffled, with one or two lines that do not belong. Put the lines that belong in "
    "order, then check: the page says what is wrong, and why a line does not belong. At home, "
    "type the task's code as the walk-through asks, and check it with mapcheck.",
    "With the mouse: drag a line into your solution, or click it to move it there and back. "
    "With the keys: Tab to a line; Enter or Space moves it into your solution or back; Alt+↑ "
    "and Alt+↓ move it up and down; ↑ and ↓ go from line to line.",
    "On paper: write in the box of each line that belongs its place in the solution (1, 2, "
    "3, …), and leave the boxes of the others empty.",
    "Task %n: %t",
    "The lines go where the tasks' code goes, after the map <code>people</code>.",
    "The lines",
    "Your solution",
    "The lines left",
    "Check",
    "Start again",
    "Right: this is a solution of task {task}. At home, type it after the map people, build, "
    "and check it with mapcheck task {task}.",
    "Line {letter} does not belong: ",
    "Line {letter} is not in its place: it cannot be line {place} of the solution.",
    "Not finished: the solution has {n} lines, yours {k}.",
    "Put the lines of your solution here first.",
    "The answer, and why the other lines do not belong",
    "The solution, in order:",
    "Why the other lines do not belong:",
    "The task typed, for homework: %s.",
};

// The placeholders must be spelt as in english, but they may stand in another order or be
// repeated: {task} comes twice in the text for a right answer, and the script replaces both.
inline const language chinese = {
    "zh-CN",
    "zh",
    "parsons.zh-CN.html",
    "parsons.html",
    "English",
    &pages::chinese,
    "walkthrough.zh-CN.html",
    "任务 1 和 2：代码排序题",
    "配合<a href=\"%s\">逐步讲解</a>的实验课使用：下面给出每个必做任务的一个参考解法的各行代码，"
    "顺序已经打乱，还混进了一两行不属于解法的代码。把属于解法的各行排成正确的顺序，然后检查："
    "页面会指出哪里不对，并说明多出来的那一行为什么不对。课后再按讲解的要求自己写出代码，用 "
    "mapcheck 检查。",
    "用鼠标：把一行拖进“你的解法”，或者单击它，在两个列表之间来回移动。用键盘：按 Tab "
    "键移到某一行；按回车或空格把它移进“你的解法”，或者移回去；按 Alt+↑、Alt+↓ "
    "上下移动它；按 ↑、↓ 在各行之间移动。",
    "在纸上做：在属于解法的每一行前面的方框里，写上它在解法中是第几行（1、2、3……），"
    "其余几行的方框空着。",
    "任务 %n：%t",
    "这几行代码写在任务代码的位置，也就是映射 <code>people</code> 之后。",
    "代码行",
    "你的解法",
    "剩下的代码行",
    "检查",
    "重新开始",
    "正确：这就是任务 {task} 的一个解法。课后把它写在映射 people 之后，编译，再用 mapcheck "
    "task {task} 检查。",
    "{letter} 行不属于解法：",
    "{letter} 行的位置不对：它不能是解法的第 {place} 行。",
    "还没有完成：解法有 {n} 行，你的解法只有 {k} 行。",
    "先把解法的各行放到这里。",
    "答案，以及其余几行为什么不对",
    "解法，按顺序：",
    "其余几行为什么不对：",
    "自己写出代码，作为课后作业：%s。",
};

// The letter of the line at place i, counted from 0: 0 gives A, 3 gives D. i must be below 26,
// since the next characters are not letters.
inline std::string letter(size_t i)
{
    return std::string(1, static_cast<char>('A' + i));
}

// Finds the code for an id from problem::shown. Ids with s count from 1, so s1 is solution[0]. An
// s id out of range, such as s9 in a solution of six lines, falls through to the search among the
// wrong lines and ends in the throw.
inline std::string code_of(const problem &p, const std::string &id)
{
    if (id.size() >= 2 && id[0] == 's') {
        const size_t n = std::stoul(id.substr(1));
        if (n >= 1 && n <= p.solution.size())
            return p.solution[n - 1];
    }
    for (const wrong_line &w : p.wrong)
        if (w.id == id)
            return w.code;
    throw std::runtime_error("task " + std::to_string(p.task) + ": no line " + id);
}

// Replaces what wherever it occurs, going on after the text just put in, so a replacement that
// itself contains what is not replaced again. what must not be empty, because find would then
// match at every position and the loop would not end.
inline std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The script: the same for both pages but for its words.
inline std::string script(const language &l)
{
    return "const WORDS = {answer: " + lesson_html::js(l.answer_label) +
           ", pool: " + lesson_html::js(l.pool_label) + ", check: " + lesson_html::js(l.check) +
           ", reset: " + lesson_html::js(l.reset) + ", right: " + lesson_html::js(l.right) +
           ", wrong: " + lesson_html::js(l.wrong_line) +
           ", misplaced: " + lesson_html::js(l.misplaced) +
           ", missing: " + lesson_html::js(l.missing) + ", empty: " + lesson_html::js(l.empty) +
           "};\n" + R"JS(
document.documentElement.classList.add('js');
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, k) => values[k]);

for (const section of document.querySelectorAll('section.problem')) {
  const task = section.dataset.task;
  const shown = [...section.querySelectorAll('ol.lines > li')];
  const area = document.createElement('div');
  area.className = 'interactive';
  area.innerHTML = '<p class="label"></p><ol class="answer"></ol>' +
    '<p class="label"></p><ol class="pool"></ol>' +
    '<p class="buttons"><button type="button" class="check"></button> ' +
    '<button type="button" class="reset"></button></p>' +
    '<div class="feedback" role="status" aria-live="polite"></div>';
  const labels = area.querySelectorAll('p.label');
  labels[0].textContent = WORDS.answer;
  labels[1].textContent = WORDS.pool;
  area.querySelector('button.check').textContent = WORDS.check;
  area.querySelector('button.reset').textContent = WORDS.reset;
  section.querySelector('ol.lines').after(area);
  const answer = area.querySelector('ol.answer');
  const pool = area.querySelector('ol.pool');
  const feedback = area.querySelector('.feedback');
  answer.setAttribute('aria-label', WORDS.answer);
  pool.setAttribute('aria-label', WORDS.pool);
  answer.dataset.empty = WORDS.empty;

  const lines = shown.map((li, i) => {
    const e = document.createElement('li');
    e.className = 'line';
    e.tabIndex = 0;
    e.dataset.line = li.dataset.line;
    e.dataset.letter = li.dataset.letter;
    e.dataset.order = i;
    e.innerHTML = '<span class="letter">' + li.dataset.letter + '</span> ' +
      li.querySelector('code').outerHTML;
    pool.append(e);
    return e;
  });

  // Indented as an editor indents C++: a block's lines one step in, and the
  // one statement after a for or an if without a brace.
  const indent = () => {
    for (const e of pool.children) e.style.setProperty('--depth', 0);
    let base = 0, pending = 0;
    const open = [];
    for (const e of answer.children) {
      const code = e.querySelector('code').textContent.trim();
      let depth;
      if (code.startsWith('}')) {
        const opener = open.pop() || {depth: 0, base: 0};
        depth = opener.depth;
        base = opener.base;
        pending = 0;
      } else {
        depth = base + pending;
        if (code.endsWith('{')) {
          open.push({depth: depth, base: base});
          base = depth + 1;
          pending = 0;
        } else if (/^(for|if|while)\b/.test(code) && code.endsWith(')')) {
          pending++;
        } else {
          pending = 0;
        }
      }
      e.style.setProperty('--depth', depth);
    }
  };

  const changed = () => {
    for (const e of lines) e.classList.remove('wrong', 'misplaced');
    feedback.textContent = '';
    feedback.className = 'feedback';
    indent();
  };

  const toPool = e => {
    const after = [...pool.children].find(o => +o.dataset.order > +e.dataset.order);
    pool.insertBefore(e, after || null);
  };
  const across = e => {
    if (e.parentNode === pool) answer.append(e); else toPool(e);
    changed();
    e.focus();
  };
  const shift = (e, by) => {
    const to = by < 0 ? e.previousElementSibling : e.nextElementSibling;
    if (!to) return;
    e.parentNode.insertBefore(e, by < 0 ? to : to.nextElementSibling);
    changed();
    e.focus();
  };

  area.addEventListener('keydown', ev => {
    const e = ev.target.closest('li.line');
    if (!e) return;
    if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      across(e);
    } else if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') {
      ev.preventDefault();
      if (ev.altKey) {
        shift(e, ev.key === 'ArrowUp' ? -1 : 1);
      } else {
        const to = ev.key === 'ArrowUp' ? e.previousElementSibling : e.nextElementSibling;
        if (to) to.focus();
      }
    }
  });

  // The mouse: a click moves a line across; a drag puts it where it is let go.
  let drag = null;
  area.addEventListener('pointerdown', ev => {
    const e = ev.target.closest('li.line');
    if (!e || ev.button !== 0) return;
    ev.preventDefault();
    drag = {e: e, x: ev.clientX, y: ev.clientY, moved: false};
    e.setPointerCapture(ev.pointerId);
  });
  area.addEventListener('pointermove', ev => {
    if (!drag) return;
    const dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) > 4) {
      drag.moved = true;
      drag.e.classList.add('dragging');
    }
    if (drag.moved) drag.e.style.transform = 'translate(' + dx + 'px, ' + dy + 'px)';
  });
  const drop = (e, x, y) => {
    const inside = list => {
      const r = list.getBoundingClientRect();
      return y >= r.top - 12 && y <= r.bottom + 12;
    };
    const list = inside(answer) ? answer : inside(pool) ? pool : null;
    if (!list) return;
    if (list === pool) {
      toPool(e);
      return;
    }
    const before = [...answer.children].find(o => {
      if (o === e) return false;
      const r = o.getBoundingClientRect();
      return y < r.top + r.height / 2;
    });
    answer.insertBefore(e, before || null);
  };
  const release = ev => {
    if (!drag) return;
    const {e, moved} = drag;
    drag = null;
    e.classList.remove('dragging');
    e.style.transform = '';
    if (!moved) {
      across(e);
      return;
    }
    drop(e, ev.clientX, ev.clientY);
    changed();
    e.focus();
  };
  area.addEventListener('pointerup', release);
  area.addEventListener('pointercancel', ev => {
    if (!drag) return;
    drag.e.classList.remove('dragging');
    drag.e.style.transform = '';
    drag = null;
  });

  area.querySelector('button.check').addEventListener('click', () => {
    changed();
    const placed = [...answer.children];
    const solution = lines.filter(e => e.dataset.line.startsWith('s')).length;
    const said = [];
    for (const e of placed) {
      if (!e.dataset.line.startsWith('d')) continue;
      e.classList.add('wrong');
      const why = section.querySelector('[data-why="' + e.dataset.line + '"]');
      said.push('<p>' + fill(WORDS.wrong, {letter: e.dataset.letter}) + why.innerHTML + '</p>');
    }
    if (!said.length) {
      const at = placed.findIndex((e, i) => e.dataset.line !== 's' + (i + 1));
      if (at >= 0) {
        placed[at].classList.add('misplaced');
        said.push('<p>' + fill(WORDS.misplaced, {letter: placed[at].dataset.letter, place: at + 1}) + '</p>');
      } else if (placed.length < solution) {
        said.push('<p>' + fill(WORDS.missing, {n: solution, k: placed.length}) + '</p>');
      }
    }
    const right = !said.length;
    feedback.className = 'feedback ' + (right ? 'right' : 'not-yet');
    feedback.innerHTML = right ? '<p>' + fill(WORDS.right, {task: task}) + '</p>' : said.join('');
  });
  area.querySelector('button.reset').addEventListener('click', () => {
    for (const e of lines) toPool(e);
    changed();
  });
  indent();
}
)JS";
}

// The script sets the class js on the root element, which swaps the lettered list for the
// interactive one; without it the plain list stays visible. The script also sets --depth on a
// line, and each step moves its code 2em to the right. The print rules come last to undo this on
// paper, and need !important because ".js .interactive" is more specific than ".interactive".
inline const char *css = R"CSS(
body { max-width: 56em; margin: 2em auto; padding: 0 1em; line-height: 1.5;
       font-family: "DejaVu Sans", "Liberation Sans", "Noto Sans", "Noto Sans CJK SC",
                    "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; }
code, pre { font-family: "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                         "Noto Sans Mono CJK SC", "Microsoft YaHei Mono", monospace; }
pre { background: #f4f4f4; padding: 0.6em 0.8em; overflow-x: auto; }
summary { cursor: pointer; font-weight: bold; }
section.problem { border-top: 1px solid #bbb; margin-top: 1.5em; }
ol.lines { list-style: none; padding: 0; }
ol.lines li { margin: 0.3em 0; white-space: pre; overflow-x: auto; }
ol.lines li::before { content: attr(data-letter); display: inline-block; width: 1.6em;
                      font-weight: bold; }
ol.lines li .box { display: none; }
.interactive { display: none; }
.js ol.lines, .js .howto.paper { display: none; }
.js .interactive { display: block; }
.howto.screen { display: none; }
.js .howto.screen { display: block; }
.interactive ol { list-style: none; margin: 0.2em 0 0.8em; padding: 0.4em; min-height: 2.6em;
                  border: 2px dashed #999; border-radius: 4px; }
.interactive ol.answer { border-color: #36c; background: #f5f8ff; }
.interactive ol.answer:empty::before { content: attr(data-empty); color: #666; }
.interactive p.label { font-weight: bold; margin: 0.6em 0 0; }
li.line { display: flex; align-items: baseline; gap: 0.6em; margin: 0.25em 0;
          padding: 0.25em 0.5em; background: #fff; border: 1px solid #888; border-radius: 4px;
          cursor: grab; touch-action: none; user-select: none; }
li.line code { padding-left: calc(var(--depth, 0) * 2em); white-space: pre-wrap;
               overflow-wrap: anywhere; min-width: 0; }
li.line .letter { font-weight: bold; min-width: 1.2em; }
li.line:focus { outline: 3px solid #36c; outline-offset: 1px; }
li.line.dragging { opacity: 0.85; cursor: grabbing; box-shadow: 0 2px 8px #0004;
                   position: relative; z-index: 2; }
li.line.wrong { border: 2px solid #c00; background: #fff0f0; }
li.line.misplaced { border: 2px solid #c60; background: #fff6e8; }
.feedback.right { border-left: 4px solid #3a3; padding-left: 0.6em; }
.feedback.not-yet { border-left: 4px solid #c00; padding-left: 0.6em; }
button { font: inherit; padding: 0.2em 0.9em; }
@media print {
  body { max-width: none; margin: 0; padding: 0; }
  .interactive, .howto.screen, details { display: none !important; }
  .js ol.lines, .js .howto.paper { display: block; }
  ol.lines li { white-space: pre-wrap; break-inside: avoid; page-break-inside: avoid;
                font-size: 0.75em; padding-left: 15mm; text-indent: -15mm; }
  ol.lines li::before { content: attr(data-letter); display: inline-block; width: 5mm;
                        text-indent: 0; }
  ol.lines li .box { display: inline-block; width: 7mm; height: 6mm; border: 1px solid #000;
                     vertical-align: middle; margin-right: 3mm; text-indent: 0; }
  section.problem { break-inside: avoid; page-break-inside: avoid; }
}
)CSS";

// The page of one language, from the problems, their solutions in the key,
// and the tasks of its walk-through.
inline std::string page(const language &l, const std::vector<problem> &problems,
                        const pages::walkthrough &walk)
{
    using lesson_html::escape;
    using lesson_html::inline_markdown;
    std::string body;
    for (const problem &p : problems) {
        // Stays null when no task of the walk-through has the problem's number, which is an error
        // since the heading, statement and link come from it. If several tasks had the number, the
        // last would be used.
        const pages::item *t = nullptr;
        for (const pages::item &i : walk.tasks)
            if (pages::number_of(i.title) == std::to_string(p.task))
                t = &i;
        if (t == nullptr)
            throw std::runtime_error(l.file + ": the walk-through has no task " +
                                     std::to_string(p.task));
        // Cuts the number by its length, which relies on the title starting with it: "1: Count"
        // becomes ": Count", and the next line removes the separator.
        std::string title = t->title.substr(pages::number_of(t->title).size());
        title = title.substr(title.find_first_not_of(" :：")); // after "1: " or "1："
        while (pages::starts(title, "："))
            title = title.substr(std::string("：").size());
        // The statement is the task's lead without the label for a core or extension task, as the
        // page has its own heading. Some text must follow the label, or find_first_not_of gives
        // npos and substr throws.
        std::string statement = t->lead;
        for (const std::string &label : {l.page->core, l.page->extension})
            if (pages::starts(statement, label))
                statement = statement.substr(statement.find_first_not_of(' ', label.size()));
        std::string anchor_unknown;
        // Made from the full t->title, number included, and the heading marks and word of the
        // page's language, not from the shortened title: the link must match the heading in the
        // walk-through.
        const std::string anchor = pages::anchor_of(
            (l.code == "en" ? "### Task " : "### 任务 ") + t->title, anchor_unknown);
        // The number goes in first and the title last, so a "%n" inside a title would be left as
        // it is.
        std::string heading = replaced(replaced(l.task, "%n", std::to_string(p.task)), "%t", title);

        // The script reads data-task to fill in {task}, and looks for section.problem to find the
        // problems.
        body += "<section class=\"problem\" id=\"task-" + std::to_string(p.task) +
                "\" data-task=\"" + std::to_string(p.task) + "\">\n<h2>" + escape(heading) +
                "</h2>\n<p class=\"statement\">" + inline_markdown(statement) + "</p>\n";
        // where is HTML and goes in as it is; the label stands in an attribute and is escaped.
        body += "<p class=\"where\">" + l.where + "</p>\n<ol class=\"lines\" aria-label=\"" +
                escape(l.lines_label) + "\">\n";
        // The script tells from data-line whether a line belongs (s) or not (d) and compares its
        // number with the place; data-letter is what the reader sees. The empty box is for writing
        // on paper and is hidden on screen.
        for (size_t i = 0; i < p.shown.size(); ++i)
            body += "<li data-line=\"" + p.shown[i] + "\" data-letter=\"" + letter(i) +
                    "\"><span class=\"box\"></span><code>" + escape(code_of(p, p.shown[i])) +
                    "</code></li>\n";
        body += "</ol>\n<details>\n<summary>" + escape(l.fold) + "</summary>\n<p>" +
                escape(l.in_order) + "</p>\n<pre><code>";
        // Removes the first four characters, the indentation these lines are expected to share, so
        // a line with eight spaces keeps four. The min is there for a line shorter than that:
        // substr throws when it starts beyond the end.
        for (const std::string &line : p.indented)
            body += escape(line.substr(std::min(line.size(), size_t(4)))) + "\n";
        body += "</code></pre>\n<p>" + escape(l.why_wrong) + "</p>\n<ul>\n";
        for (const wrong_line &w : p.wrong) {
            // Looked up with find, since w is const and operator[] would need to insert. A missing
            // reason stops the page, as both the fold and the script's message depend on it.
            const auto why = w.why.find(l.code);
            if (why == w.why.end())
                throw std::runtime_error("docs/parsons.txt: task " + std::to_string(p.task) + ", " +
                                         w.id + " has no reason in " + l.code);
            // The script finds this span by its data-why id and copies its HTML into the feedback,
            // so the reason is written once and serves both.
            body += "<li><code>" + escape(w.code) + "</code>: <span data-why=\"" + w.id + "\">" +
                    inline_markdown(why->second) + "</span></li>\n";
        }
        // The heading serves as the link's text and is escaped before it goes in, because typed
        // itself is taken as HTML.
        body += "</ul>\n<p>" +
                replaced(l.typed, "%s",
                         "<a href=\"" + l.walkthrough + "#" + anchor + "\">" + escape(heading) +
                             "</a>") +
                "</p>\n</details>\n</section>\n";
    }
    // body is finished HTML by now and is not escaped again, while titles and instructions are
    // plain text and are. The script comes after main because it runs as soon as it is read, and
    // the sections it looks for must already be there.
    return "<!DOCTYPE html>\n<html lang=\"" + l.lang +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           escape(l.title) + "</title>\n<style>" + css + "</style>\n</head>\n<body>\n<h1>" +
           escape(l.title) + "</h1>\n<p class=\"intro\">" + replaced(l.intro, "%s", l.walkthrough) +
           " <a href=\"" + l.other + "\">" + escape(l.other_text) +
           "</a></p>\n<p class=\"howto screen\">" + escape(l.howto) +
           "</p>\n<p class=\"howto paper\">" + escape(l.paper) + "</p>\n<main>\n" + body +
           "</main>\n<script>" + script(l) + "</script>\n</body>\n</html>\n";
}

} // namespace parsons
