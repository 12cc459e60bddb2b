#pragma once

// The plan of the lab (docs/teaching.md, docs/teaching.zh-CN.md), read as its
// minutes are counted. Each row of its schedule says what learners read (links
// to sections of the walk-through, to whole pages, to the plan's own hinge
// questions, and `main`) and what they do (so many builds, checks, edits,
// answers, votes and attempts, and the plan's talking points, which the
// teacher says). A row's minutes are counted from those, at the rates of the
// plan's own table of rates, read from the pages as they are now: the words
// (or Chinese characters) of the prose, the lines of code and output, what is
// said; and half a minute, or what the plan says, for each switch between the
// whole class, pairs and working alone.

#include "pages.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace lesson {

namespace fs = std::filesystem;

// ---- Counting text ----

inline bool is_han(unsigned long code)
{
    return (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3400 && code <= 0x4DBF);
}

// The code point of the UTF-8 character at `i`, and its length.
inline unsigned long code_at(const std::string &s, size_t i, size_t &length)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    unsigned long code = c < 0x80 ? c : c & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (size_t k = 1; k < length && i + k < s.size(); ++k)
        code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return code;
}

inline bool is_latin(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// What a reader reads in a stretch of text: its words in Latin letters or
// digits (a name of code is one), and its Chinese characters.
struct reading {
    long latin = 0;
    long han = 0;
};

inline reading count(const std::string &text)
{
    reading r;
    bool in_word = false;
    bool in_han_run = false; // a run of Chinese in an English page is one word
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const unsigned long code = code_at(text, i, length);
        if (code < 0x80 &&
            (is_latin(static_cast<char>(code)) || (in_word && (code == '\'' || code == '-')))) {
            if (!in_word)
                ++r.latin;
            in_word = true;
            in_han_run = false;
        } else if (is_han(code)) {
            ++r.han;
            in_word = false;
            in_han_run = true;
        } else if (code == 0x2019 && in_word) {
            // ’ inside an English word
        } else {
            in_word = false;
            in_han_run = false;
        }
        (void)in_han_run;
        i += length;
    }
    return r;
}

// Markdown as read: link text without its target, no emphasis, no backticks,
// no HTML tags, no table rules.
inline std::string as_read(std::string line)
{
    line = std::regex_replace(line, std::regex(R"(\]\([^)]*\))"), "]");
    line = std::regex_replace(line, std::regex(R"(<[^>]*>)"), " ");
    for (char &c : line)
        if (c == '*' || c == '`' || c == '|' || c == '[' || c == ']' || c == '#')
            c = ' ';
    return line;
}

// ---- What a row has learners read ----

struct load {
    reading prose;   // read
    long lines = 0;  // code and output read
    reading said;    // heard from the teacher
    int answers = 0; // written on the worksheet
    int votes = 0;
    int edits = 0;
    int builds = 0;
    int checks = 0;
    int runs = 0;
    int attempts = 0;
    int frames = 0;
    int switches = 0;

    load &operator+=(const load &o)
    {
        prose.latin += o.prose.latin;
        prose.han += o.prose.han;
        lines += o.lines;
        said.latin += o.said.latin;
        said.han += o.said.han;
        answers += o.answers;
        votes += o.votes;
        edits += o.edits;
        builds += o.builds;
        checks += o.checks;
        runs += o.runs;
        attempts += o.attempts;
        frames += o.frames;
        switches += o.switches;
        return *this;
    }
};

// A heading line's level (the number of #), or 0 for another line.
inline int level_of(const std::string &line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == '#')
        ++n;
    return n > 0 && n < line.size() && line[n] == ' ' ? static_cast<int>(n) : 0;
}

// The lines of a Markdown page under the heading with that anchor, up to the
// next heading; the whole page for an empty anchor.
// Empty, with `found` false, when no heading has it.
inline std::vector<std::string> section_of(const std::vector<std::string> &lines,
                                           const std::string &anchor, bool &found)
{
    found = anchor.empty();
    std::vector<std::string> out;
    bool fence = false;
    for (const std::string &line : lines) {
        const int l = fence ? 0 : level_of(line);
        if (pages::starts(line, "```"))
            fence = !fence;
        if (anchor.empty()) {
            out.push_back(line);
            continue;
        }
        if (l > 0 && found)
            break;
        if (found) {
            out.push_back(line);
        } else if (l > 0) {
            std::string unknown;
            if (pages::anchor_of(line, unknown) == anchor) {
                found = true;
                out.push_back(line);
            }
        }
    }
    return out;
}

// What reading these Markdown lines takes: the prose, and the lines of its
// code and output blocks; folds (answers) left out unless `with_folds`.
inline load read_markdown(const std::vector<std::string> &lines, bool with_folds)
{
    load l;
    bool fence = false;
    bool fold = false;
    for (const std::string &line : lines) {
        if (pages::starts(line, "```")) {
            fence = !fence;
            continue;
        }
        if (!fence && pages::starts(line, "<details"))
            fold = true;
        const bool skipped = fold && !with_folds;
        if (!fence && line == "</details>")
            fold = false;
        if (skipped || (!fence && (pages::starts(line, "<details") ||
                                   pages::starts(line, "<summary") || line == "</details>")))
            continue;
        if (fence) {
            if (line.find_first_not_of(' ') != std::string::npos)
                ++l.lines;
            continue;
        }
        const reading r = count(as_read(line));
        l.prose.latin += r.latin;
        l.prose.han += r.han;
    }
    return l;
}

// What reading a page of HTML takes, as it shows: its script, style and folds
// left out; the lines of its <pre> blocks, and each item of a list that is
// a line of code, as code.
inline load read_html(std::string html)
{
    load l;
    for (const char *element : {"script", "style", "details"}) {
        const std::regex re(std::string("<") + element + "[\\s\\S]*?</" + element + ">");
        html = std::regex_replace(html, re, " ");
    }
    // What is for paper alone does not show on the screen.
    html =
        std::regex_replace(html, std::regex(R"(<p class="[^"]*\bpaper\b[^"]*">[\s\S]*?</p>)"), " ");
    auto take = [&](const std::regex &re, const std::function<void(const std::string &)> &f) {
        std::string rest;
        auto begin = std::sregex_iterator(html.begin(), html.end(), re);
        size_t last = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            f((*it)[1].str());
            rest += html.substr(last, static_cast<size_t>(it->position()) - last) + " ";
            last = static_cast<size_t>(it->position() + it->length());
        }
        html = rest + html.substr(last);
    };
    take(std::regex(R"(<pre[^>]*>([\s\S]*?)</pre>)"), [&](const std::string &body) {
        for (const std::string &line : lines_without_ends(body + "\n"))
            if (line.find_first_not_of(' ') != std::string::npos)
                ++l.lines;
    });
    take(std::regex(R"(<li[^>]*>(?:<span[^>]*></span>)?<code[^>]*>([\s\S]*?)</code></li>)"),
         [&](const std::string &) { ++l.lines; });
    html = std::regex_replace(html, std::regex(R"(<[^>]*>)"), " ");
    for (const auto &[entity, text] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (size_t at; (at = html.find(entity)) != std::string::npos;)
            html.replace(at, std::string(entity).size(), text);
    l.prose = count(html);
    return l;
}

// ---- The plan ----

// The words of a plan in its language.
struct plan_language {
    std::string label;
    std::string file;               // docs/teaching*.md
    const pages::page_kind *page;   // the walk-through it builds on
    std::string schedule;           // the heading of the section with the schedule
    std::string rates;              // the heading of the section with the rates
    std::string by_row;             // the heading of the counted table, made here
    std::string total;              // how the paragraph of the total begins
    std::string experiment_heading; // how an experiment's heading begins
    std::string step_paragraph;     // how a talking point on a step begins
    std::string nothing;            // an empty cell
    std::vector<std::pair<std::string, std::string>> modes; // word of "Who": mode
    std::vector<std::pair<std::string, std::string>> units; // pattern of a count: unit
    std::string frames; // pattern of the frames a talking point shows
    bool chinese;
};

inline const plan_language english_plan = {
    "english",
    "docs/teaching.md",
    &pages::english,
    "## A 90-minute lab",
    "## How the minutes are counted",
    "### Row by row",
    "Counted in all:",
    "### Experiment ",
    "**Step ",
    "—",
    {{"class", "class"}, {"alone", "alone"}, {"pairs", "pairs"}},
    {{R"((\d+) builds?\b)", "build"},
     {R"((\d+) runs?\b)", "run"},
     {R"((\d+) checks?\b)", "check"},
     {R"((\d+) edits?\b)", "edit"},
     {R"((\d+) answers?\b)", "answer"},
     {R"((\d+) votes?\b)", "vote"},
     {R"((\d+) attempts?\b)", "attempt"}},
    R"(frames? (\d+)(?:–(\d+))?)",
    false};

inline const plan_language chinese_plan = {
    "chinese",
    "docs/teaching.zh-CN.md",
    &pages::chinese,
    "## 90 分钟的安排",
    "## 时间是怎样计算的",
    "### 逐行计算",
    "计算所得共",
    "### 实验 ",
    "**第 ",
    "—",
    {{"全班", "class"}, {"独立", "alone"}, {"两人一组", "pairs"}},
    {{R"(编译 (\d+) 次)", "build"},
     {R"(运行 (\d+) 次)", "run"},
     {R"(检查 (\d+) 次)", "check"},
     {R"(修改 (\d+) 处)", "edit"},
     {R"(写 (\d+) 个答案)", "answer"},
     {R"(举手 (\d+) 次)", "vote"},
     {R"(举卡片 (\d+) 次)", "vote"},
     {R"(尝试 (\d+) 次)", "attempt"}},
    R"(第 (\d+)(?:～(\d+))? 帧)",
    true};

// The rates, in the order of the plan's table of them.
struct rates {
    double prose = 0;        // words, or characters, a minute
    double latin_weight = 1; // Chinese: characters that a word in Latin letters counts as
    double code = 0;         // lines a minute
    double listening = 0;    // words, or characters, a minute
    double answer = 0;       // seconds
    double vote = 0;
    double edit = 0;
    double build = 0;
    double build_handling = 0;
    double check = 0;
    double check_handling = 0;
    double attempt = 0;
    double frame = 0;
    double switch_ = 0;
};

struct row {
    std::vector<std::string> cells; // as written
    std::string name;               // what happens, up to its first colon
    load counted;
    double minutes = 0;
    std::vector<std::string> modes;
    std::vector<std::string> problems; // what could not be read
};

struct plan {
    std::vector<std::string> lines;
    size_t schedule_first = 0; // the line of the schedule's first row
    std::vector<row> rows;
    rates r;
    std::vector<std::string> problems;
    double total = 0;
};

inline std::string trimmed(const std::string &s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

inline std::vector<std::string> cells_of(const std::string &line)
{
    std::vector<std::string> cells;
    size_t start = line.find('|') + 1;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        cells.push_back(trimmed(line.substr(start, bar - start)));
    return cells;
}

// The rows of the first table after the heading `heading`, and the line of its
// first row (after the header and its rule).
inline std::vector<std::vector<std::string>> table_after(const std::vector<std::string> &lines,
                                                         const std::string &heading, size_t &first)
{
    std::vector<std::vector<std::string>> rows;
    size_t i = 0;
    while (i < lines.size() && lines[i] != heading)
        ++i;
    while (i < lines.size() && !pages::starts(lines[i], "|"))
        ++i;
    first = i + 2;
    for (i = first; i < lines.size() && pages::starts(lines[i], "|"); ++i)
        rows.push_back(cells_of(lines[i]));
    return rows;
}

// The first number written in `text`, or -1.
inline double number_in(const std::string &text, size_t nth = 0)
{
    std::smatch m;
    std::string rest = text;
    for (size_t n = 0; std::regex_search(rest, m, std::regex(R"((\d+(?:\.\d+)?))")); ++n) {
        if (n == nth)
            return std::stod(m[1].str());
        rest = m.suffix();
    }
    return -1;
}

// Every Markdown link in `text`: its text and its target.
inline std::vector<std::pair<std::string, std::string>> links_in(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> found;
    const std::regex link(R"(\[([^\]]*)\]\(([^)]*)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it)
        found.emplace_back((*it)[1].str(), (*it)[2].str());
    return found;
}

inline std::vector<std::string> page_lines(const fs::path &file)
{
    return lines_without_ends(read_file(file));
}

// `main` as src/main.cpp has it: its lines that are not blank.
inline long lines_of_main(const fs::path &source_dir)
{
    long n = 0;
    bool in = false;
    for (const std::string &line : page_lines(source_dir / "src" / "main.cpp")) {
        in = in || pages::starts(line, "int main(");
        if (in && line.find_first_not_of(' ') != std::string::npos)
            ++n;
        if (in && line == "}")
            break;
    }
    return n;
}

// The paragraphs of a stretch of Markdown lines, each joined into one line.
inline std::vector<std::string> paragraphs_of(const std::vector<std::string> &lines)
{
    std::vector<std::string> found;
    bool fence = false;
    bool open = false;
    for (const std::string &line : lines) {
        if (pages::starts(line, "```"))
            fence = !fence;
        if (fence || pages::starts(line, "```") || line.empty() || level_of(line) > 0 ||
            pages::starts(line, "|")) {
            open = false;
            continue;
        }
        if (open)
            found.back() += " " + line;
        else
            found.push_back(line);
        open = true;
    }
    return found;
}

// A hinge question of the plan, as projected and as said: its question, code
// and options are read; what the learners who choose each option believe, and
// where to go back, are said. The paragraph before the question says when to
// ask it, for the teacher.
inline load hinge_load(const std::vector<std::string> &section)
{
    load l;
    const std::vector<std::string> paragraphs = paragraphs_of(section);
    if (paragraphs.size() >= 2)
        l.prose = count(as_read(paragraphs[1]));
    bool fence = false;
    bool first_block = true;
    int table_row = 0;
    for (const std::string &line : section) {
        if (pages::starts(line, "```")) {
            if (fence)
                first_block = false;
            fence = !fence;
            continue;
        }
        if (fence) {
            if (first_block && line.find_first_not_of(' ') != std::string::npos)
                ++l.lines;
            continue;
        }
        if (!pages::starts(line, "|"))
            continue;
        if (++table_row <= 2) // the header and its rule
            continue;
        const std::vector<std::string> cells = cells_of(line);
        for (size_t c = 0; c < cells.size(); ++c) {
            const reading r = count(as_read(cells[c]));
            reading &to = c == 0 ? l.prose : l.said;
            to.latin += r.latin;
            to.han += r.han;
        }
    }
    return l;
}

// A section of talking points, said by the teacher. Where it has paragraphs
// on steps, those are what is said (the rest is for the teacher), and each
// asks a question: an answer on the worksheet and a vote; the frames they
// name are shown.
inline load talking_load(const std::vector<std::string> &section, const plan_language &lang)
{
    load l;
    std::vector<std::string> said;
    std::vector<std::string> all = paragraphs_of(section);
    for (const std::string &p : all)
        if (pages::starts(p, lang.step_paragraph))
            said.push_back(p);
    const bool steps = !said.empty();
    if (!steps)
        said = all;
    for (const std::string &p : said) {
        const reading r = count(as_read(p));
        l.said.latin += r.latin;
        l.said.han += r.han;
        if (!steps)
            continue;
        ++l.answers;
        ++l.votes;
        std::smatch m;
        if (std::regex_search(p, m, std::regex(lang.frames)))
            l.frames += (m[2].matched ? std::stoi(m[2].str()) : std::stoi(m[1].str())) -
                        std::stoi(m[1].str()) + 1;
    }
    return l;
}

inline double minutes_of(const load &l, const rates &r, const plan_language &lang,
                         long transcript_lines)
{
    auto units = [&](const reading &x) {
        return lang.chinese
                   ? static_cast<double>(x.han) + r.latin_weight * static_cast<double>(x.latin)
                   : static_cast<double>(x.latin + x.han);
    };
    return units(l.prose) / r.prose + units(l.said) / r.listening +
           static_cast<double>(l.lines + l.runs * transcript_lines) / r.code +
           (l.answers * r.answer + l.votes * r.vote + l.edits * r.edit +
            l.builds * (r.build + r.build_handling) + l.checks * (r.check + r.check_handling) +
            l.attempts * r.attempt + l.frames * r.frame + l.switches * r.switch_) /
               60.0;
}

// The plan read and counted, from the sources in `source_dir`.
inline plan read_plan(const plan_language &lang, const fs::path &source_dir)
{
    plan p;
    p.lines = page_lines(source_dir / lang.file);
    const long transcript_lines =
        static_cast<long>(lines_of(read_file(source_dir / "tests" / "transcript.txt")).size());

    size_t rates_first = 0;
    const auto rate_rows = table_after(p.lines, lang.rates, rates_first);
    if (rate_rows.size() != 14) {
        p.problems.push_back(lang.file + ": the table of rates under \"" + lang.rates +
                             "\" must have its 14 rows, in order");
        return p;
    }
    auto rate = [&](size_t i, size_t nth = 0) { return number_in(rate_rows[i].at(1), nth); };
    p.r.prose = rate(0);
    if (lang.chinese)
        p.r.latin_weight = rate(0, 1);
    p.r.code = rate(1);
    p.r.listening = rate(2);
    p.r.answer = rate(3);
    p.r.vote = rate(4);
    p.r.edit = rate(5);
    p.r.build = rate(6);
    p.r.build_handling = rate(7);
    p.r.check = rate(8);
    p.r.check_handling = rate(9);
    p.r.attempt = rate(11);
    p.r.frame = rate(12);
    p.r.switch_ = rate(13);
    for (double v : {p.r.prose, p.r.latin_weight, p.r.code, p.r.listening, p.r.answer, p.r.vote,
                     p.r.edit, p.r.build, p.r.build_handling, p.r.check, p.r.check_handling,
                     p.r.attempt, p.r.frame, p.r.switch_})
        if (v <= 0)
            p.problems.push_back(lang.file + ": a rate in its table is not a number above 0");

    const auto schedule = table_after(p.lines, lang.schedule, p.schedule_first);
    std::string last_mode;
    for (const std::vector<std::string> &cells : schedule) {
        row rw;
        rw.cells = cells;
        if (cells.size() != 6) {
            p.problems.push_back(lang.file + ": a row of the schedule without its six cells");
            continue;
        }
        const std::string &what = cells[2];
        const size_t colon = std::min(what.find(':'), what.find("："));
        rw.name = what.substr(0, colon);

        // Read.
        const std::string &read = cells[3];
        if (read.find("`main`") != std::string::npos)
            rw.counted.lines += lines_of_main(source_dir);
        for (const auto &[text, target] : links_in(read)) {
            const std::string file = target.substr(0, target.find('#'));
            const std::string anchor =
                target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
            const fs::path path = source_dir / "docs" /
                                  (file.empty() ? fs::path(lang.file).filename().string() : file);
            if (!fs::exists(path)) {
                rw.problems.push_back("reads " + target + ", which is not there");
                continue;
            }
            if (path.extension() == ".html") {
                rw.counted += read_html(read_file(path));
                continue;
            }
            bool found = false;
            const std::vector<std::string> section = section_of(page_lines(path), anchor, found);
            if (!found) {
                rw.problems.push_back("reads " + target + ", which is no heading there");
                continue;
            }
            if (file.empty()) // a hinge question of the plan
                rw.counted += hinge_load(section);
            else
                rw.counted +=
                    read_markdown(section, !section.empty() &&
                                               pages::starts(section[0], lang.experiment_heading));
        }
        // Do.
        const std::string &done = cells[4];
        for (const auto &[text, target] : links_in(done)) {
            bool found = false;
            const std::vector<std::string> section =
                section_of(p.lines, target.substr(target.find('#') + 1), found);
            if (!pages::starts(target, "#") || !found) {
                rw.problems.push_back("does " + target + ", which is no section of the plan");
                continue;
            }
            rw.counted += talking_load(section, lang);
        }
        for (const auto &[pattern, unit] : lang.units) {
            const std::regex re(pattern);
            for (auto it = std::sregex_iterator(done.begin(), done.end(), re);
                 it != std::sregex_iterator(); ++it) {
                const int n = std::stoi((*it)[1].str());
                int &to = unit == "build"    ? rw.counted.builds
                          : unit == "run"    ? rw.counted.runs
                          : unit == "check"  ? rw.counted.checks
                          : unit == "edit"   ? rw.counted.edits
                          : unit == "answer" ? rw.counted.answers
                          : unit == "vote"   ? rw.counted.votes
                                             : rw.counted.attempts;
                to += n;
            }
        }
        // Who, in order: each change of mode is a switch.
        std::vector<std::pair<size_t, std::string>> at;
        for (const auto &[word, mode] : lang.modes)
            for (size_t f = cells[5].find(word); f != std::string::npos;
                 f = cells[5].find(word, f + 1))
                at.emplace_back(f, mode);
        std::sort(at.begin(), at.end());
        for (const auto &[where, mode] : at) {
            if (!last_mode.empty() && mode != last_mode)
                ++rw.counted.switches;
            rw.modes.push_back(mode);
            last_mode = mode;
        }
        if (at.empty())
            rw.problems.push_back("says no one does it");
        rw.minutes = minutes_of(rw.counted, p.r, lang, transcript_lines);
        p.total += rw.minutes;
        p.rows.push_back(rw);
    }
    if (p.rows.empty())
        p.problems.push_back(lang.file + ": no schedule under \"" + lang.schedule + "\"");
    return p;
}

inline std::string fixed(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

inline std::string joined(const std::vector<std::string> &parts, const std::string &by)
{
    std::string s;
    for (const std::string &p : parts)
        s += (s.empty() ? "" : by) + p;
    return s;
}

// The counted table, row by row, in the plan's language.
inline std::string counted_table(const plan &p, const plan_language &lang)
{
    auto amount = [&](const reading &x, long lines) {
        std::vector<std::string> parts;
        if (lang.chinese && x.han + x.latin > 0)
            parts.push_back(
                std::to_string(std::lround(static_cast<double>(x.han) +
                                           p.r.latin_weight * static_cast<double>(x.latin))) +
                " 字");
        else if (x.latin + x.han > 0)
            parts.push_back(std::to_string(x.latin + x.han) + " words");
        if (lines > 0)
            parts.push_back(std::to_string(lines) + (lang.chinese ? " 行" : " lines"));
        return parts.empty() ? lang.nothing : joined(parts, lang.chinese ? "，" : ", ");
    };
    auto done = [&](const load &l) {
        std::vector<std::string> parts;
        const std::vector<std::tuple<int, std::string, std::string>> actions = {
            {l.answers, "answer", "写 %d 个答案"}, {l.votes, "vote", "全班作答 %d 次"},
            {l.edits, "edit", "修改 %d 处"},       {l.builds, "build", "编译 %d 次"},
            {l.runs, "run", "运行 %d 次"},         {l.checks, "check", "检查 %d 次"},
            {l.attempts, "attempt", "尝试 %d 次"}, {l.frames, "frame", "放 %d 帧"}};
        for (const auto &[n, en, zh] : actions) {
            if (n == 0)
                continue;
            if (lang.chinese) {
                char b[64];
                std::snprintf(b, sizeof b, zh.c_str(), n);
                parts.push_back(b);
            } else {
                parts.push_back(std::to_string(n) + " " + en + (n == 1 ? "" : "s"));
            }
        }
        return parts.empty() ? lang.nothing : joined(parts, lang.chinese ? "，" : ", ");
    };
    std::string t = lang.chinese ? "| 环节 | 读 | 讲 | 做 | 切换 | 分钟 |\n"
                                 : "| Row | Read | Said | Done | Switches | Minutes |\n";
    t += "|---|---|---|---|---|---|\n";
    for (const row &rw : p.rows)
        t += "| " + rw.name + " | " + amount(rw.counted.prose, rw.counted.lines) + " | " +
             amount(rw.counted.said, 0) + " | " + done(rw.counted) + " | " +
             std::to_string(rw.counted.switches) + " | " + fixed(rw.minutes) + " |\n";
    return t;
}

// The plan as it is once its counts are written in: each row's clock time
// and minutes, the counted table, and the total.
inline std::string with_counts(const plan &p, const plan_language &lang)
{
    std::vector<std::string> lines = p.lines;
    double clock = 0;
    for (size_t i = 0; i < p.rows.size(); ++i) {
        std::vector<std::string> cells = p.rows[i].cells;
        const long start = std::lround(clock);
        clock += p.rows[i].minutes;
        cells[0] = std::to_string(start) + "–" + std::to_string(std::lround(clock));
        cells[1] = fixed(p.rows[i].minutes);
        lines[p.schedule_first + i] = "| " + joined(cells, " | ") + " |";
    }
    std::string out;
    bool skipping = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (skipping && level_of(line) > 0)
            skipping = false;
        if (skipping)
            continue;
        if (pages::starts(line, lang.total)) {
            out += lang.chinese
                       ? "计算所得共 " + fixed(p.total) + " 分钟，90 分钟里还留有 " +
                             fixed(90 - p.total) + " 分钟，应付计算不到的情况。\n"
                       : "Counted in all: " + fixed(p.total) + " minutes, which leaves " +
                             fixed(90 - p.total) + " of the 90 for\nwhat no count foresees.\n";
            while (i + 1 < lines.size() && !lines[i + 1].empty())
                ++i;
            continue;
        }
        out += line + "\n";
        if (line == lang.by_row) {
            out += "\n" + counted_table(p, lang) + "\n";
            skipping = true;
        }
    }
    return out;
}

} // namespace lesson
