#include "check.h"

#include "gbk.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Lines of text split at line feeds, and whether the last one ended with one.
struct lines {
    std::vector<std::string> text;
    bool last_ends = true;
};

lines split(const std::string &s)
{
    lines l;
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        l.text.push_back(s.substr(start, nl - start));
    if (start < s.size()) {
        l.text.push_back(s.substr(start));
        l.last_ends = false;
    }
    return l;
}

// A Windows program's line ends are CR LF; a judge passes over the CR.
std::string without_cr(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The runs of characters that are not white space, as a judge compares them.
std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    std::string current;
    for (const char c : s) {
        if (!is_space(c)) {
            current += c;
        } else if (!current.empty()) {
            w.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        w.push_back(current);
    return w;
}

bool blank(const std::string &line)
{
    return words(line).empty();
}

// A line as the learner can read it: its GBK as UTF-8, a tab as →, and with
// `spaces`, a space as ·.
std::string shown(const std::string &gbk_line, bool spaces)
{
    std::string out;
    for (const char c : gbk_to_utf8(gbk_line)) {
        if (c == '\t')
            out += "→";
        else if (c == ' ' && spaces)
            out += "·";
        else
            out += c;
    }
    return out;
}

std::string number(std::size_t n)
{
    return std::to_string(n);
}

struct details {
    std::vector<std::string> lines;
    bool tab_shown = false;
    bool space_shown = false;

    void say(const std::string &zh, const std::string &en)
    {
        lines.push_back(zh);
        lines.push_back(en);
    }
    void expected(const std::string &gbk, bool spaces)
    {
        lines.push_back("  应为 expected: " + shown(gbk, spaces));
        note(gbk, spaces);
    }
    void written(const std::string &gbk, bool spaces)
    {
        lines.push_back("  实际 written:  " + shown(gbk, spaces));
        note(gbk, spaces);
    }
    void note(const std::string &gbk, bool spaces)
    {
        tab_shown = tab_shown || gbk.find('\t') != std::string::npos;
        space_shown = space_shown || (spaces && gbk.find(' ') != std::string::npos);
    }
    std::vector<std::string> done()
    {
        if (tab_shown && space_shown)
            lines.push_back("（→ 表示制表符，· 表示空格。→ is a tab, · a space.）");
        else if (tab_shown)
            lines.push_back("（→ 表示制表符。→ is a tab.）");
        else if (space_shown)
            lines.push_back("（· 表示空格。· is a space.）");
        return lines;
    }
};

// What differs in the white space of two lines whose words are the same.
void say_white_space(details &d, std::size_t line, const std::string &e, const std::string &w)
{
    const std::string at = "第 " + number(line) + " 行：";
    const std::string at_en = "Line " + number(line) + ": ";
    const bool e_tab = e.find('\t') != std::string::npos;
    const bool w_tab = w.find('\t') != std::string::npos;
    const std::size_t e_end = e.find_last_not_of(" \t\v\f\r");
    const std::size_t w_end = w.find_last_not_of(" \t\v\f\r");
    if (e_tab && !w_tab && w.find(' ') != std::string::npos)
        d.say(at + "应为制表符的地方是空格。", at_en + "a space or spaces where a tab should be.");
    else if (w_tab && !e_tab)
        d.say(at + "应为空格的地方是制表符。", at_en + "a tab where a space should be.");
    else if (w.size() - w_end > e.size() - e_end)
        d.say(at + "行末多了空白。", at_en + "white space at the end of the line.");
    else if (w.find_first_not_of(" \t") > e.find_first_not_of(" \t"))
        d.say(at + "行首多了空白。", at_en + "white space at the start of the line.");
    else
        d.say(at + "空白字符与答案不同。", at_en + "the white space differs from the answer's.");
    d.expected(e, true);
    d.written(w, true);
}

// Where the white space of two outputs differs, when their words are the same.
std::vector<std::string> presentation(const lines &e, const lines &w)
{
    details d;
    const std::size_t n = std::max(e.text.size(), w.text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_e = i < e.text.size();
        const bool has_w = i < w.text.size();
        if (has_e && has_w && e.text[i] == w.text[i])
            continue;
        const std::string at = "第 " + number(i + 1) + " 行";
        const std::string at_en = "Line " + number(i + 1);
        if (has_e && has_w && words(e.text[i]) == words(w.text[i])) {
            say_white_space(d, i + 1, e.text[i], w.text[i]);
        } else if (has_w && blank(w.text[i])) {
            d.say(at + "是多余的空行。", at_en + " is a blank line too many.");
            if (has_e)
                d.expected(e.text[i], true);
        } else if (has_e && blank(e.text[i])) {
            d.say(at + "应该是一个空行，程序少输出了一个空行。",
                  at_en + " should be blank: a blank line is missing.");
            if (has_w)
                d.written(w.text[i], true);
        } else {
            d.say(at + "的换行位置与答案不同。",
                  at_en + " breaks in another place than the answer's.");
            if (has_e)
                d.expected(e.text[i], true);
            if (has_w)
                d.written(w.text[i], true);
        }
        return d.done();
    }
    if (e.last_ends && !w.last_ends)
        d.say("最后一行（第 " + number(w.text.size()) + " 行）后面没有换行。",
              "No newline after the last line (line " + number(w.text.size()) + ").");
    else
        d.say("最后一行后面多了换行以外的空白。", "White space after the last line.");
    return d.done();
}

// The first line that differs, when the words differ.
std::vector<std::string> wrong(const exercise &ex, const lines &e, const lines &w,
                               std::size_t transcript_lines)
{
    details d;
    const std::size_t n = std::max(e.text.size(), w.text.size());
    std::size_t i = 0;
    while (i < n && i < e.text.size() && i < w.text.size() && words(e.text[i]) == words(w.text[i]))
        ++i;
    if (i == n) // the same words, other lines: the first line that is not the same
        for (i = 0; i < n && i < e.text.size() && i < w.text.size() && e.text[i] == w.text[i];
             ++i) {
        }
    const std::string at = "第 " + number(i + 1) + " 行";
    const std::string at_en = "Line " + number(i + 1);
    if (i >= w.text.size()) {
        d.say(at + "缺失：程序只输出了 " + number(w.text.size()) + " 行，答案有 " +
                  number(e.text.size()) + " 行。",
              at_en + " is missing: the program wrote " + number(w.text.size()) +
                  " lines, the answer has " + number(e.text.size()) + ".");
        d.expected(e.text[i], false);
    } else if (i >= e.text.size()) {
        d.say(at + "是多余的：答案只有 " + number(e.text.size()) + " 行，程序输出了 " +
                  number(w.text.size()) + " 行。",
              at_en + " is one too many: the answer has " + number(e.text.size()) +
                  " lines, the program wrote " + number(w.text.size()) + ".");
        d.written(w.text[i], false);
    } else {
        d.say(at + "与答案不同。", at_en + " differs from the answer.");
        d.expected(e.text[i], false);
        d.written(w.text[i], false);
    }
    if (std::string(ex.kind) == "task" && i < transcript_lines)
        d.say("第 1～" + number(transcript_lines) +
                  " 行是程序平常的输出，任务的行在它们后面，从第 " + number(transcript_lines + 1) +
                  " 行开始。",
              "Lines 1-" + number(transcript_lines) +
                  " are the program's usual transcript; the task's lines come after them, from "
                  "line " +
                  number(transcript_lines + 1) + " on.");
    return d.done();
}

std::string first_line(const std::string &text)
{
    const std::string t = without_cr(text);
    const std::size_t start = t.find_first_not_of('\n');
    if (start == std::string::npos)
        return "";
    return t.substr(start, t.find('\n', start) - start);
}

void say_error_stream(std::vector<std::string> &out, const std::string &err)
{
    const std::string line = first_line(err);
    if (line.empty())
        out.push_back("标准错误上没有输出。Nothing on standard error.");
    else
        out.push_back("标准错误的第一行 First line of standard error: " + gbk_to_utf8(line));
}

std::string seconds_text(double seconds)
{
    std::string s = std::to_string(seconds);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

std::string verdict_line(verdict v)
{
    switch (v) {
    case verdict::accepted:
        return "答案正确 Accepted";
    case verdict::presentation_error:
        return "格式错误 Presentation Error";
    case verdict::wrong_answer:
        return "答案错误 Wrong Answer";
    case verdict::time_limit_exceeded:
        return "运行超时 Time Limit Exceeded";
    case verdict::output_limit_exceeded:
        return "输出超限 Output Limit Exceeded";
    case verdict::non_zero_exit:
        return "非零返回 Non-zero Exit";
    case verdict::runtime_error:
        return "运行错误 Runtime Error";
    }
    return "";
}

std::string name_of(const exercise &e)
{
    const std::string kind = e.kind;
    if (kind.empty())
        return "原程序 · the program as it is";
    const std::string n = std::to_string(e.number);
    const std::string zh = kind == "task" ? "任务 " : "实验 ";
    const std::string en = kind == "task" ? "Task " : "Experiment ";
    return zh + n + "：" + e.title_zh + " · " + en + n + ": " + e.title;
}

std::string command_of(const exercise &e)
{
    const std::string kind = e.kind;
    return kind.empty() ? "mapcheck" : "mapcheck " + kind + " " + std::to_string(e.number);
}

judgement judge(const exercise &e, const run_result &run, const std::string &prompt, double seconds,
                std::size_t output_limit)
{
    if (run.timed_out)
        return {verdict::time_limit_exceeded,
                {"程序在 " + seconds_text(seconds) +
                     " 秒内没有结束，已被终止：可能是一个不会结束的循环，"
                     "或者在等待输入（这里没有输入给它）。",
                 "The program did not end within " + seconds_text(seconds) +
                     " seconds and was stopped: a loop that never ends, or a wait for input "
                     "(it gets none here)."}};
    if (run.too_much_output)
        return {verdict::output_limit_exceeded,
                {"程序的输出超过了 " + std::to_string(output_limit / 1024 / 1024) +
                     " MiB，已被终止：多半是一个不会结束的循环。",
                 "The program wrote more than " + std::to_string(output_limit / 1024 / 1024) +
                     " MiB and was stopped: most likely a loop that never ends."}};

    const bool uncaught = run.aborted && run.err.find("terminate called") != std::string::npos;
    if (!run.crash.empty() && !(uncaught && e.end == ending::uncaught_exception)) {
        judgement j{verdict::runtime_error, {}};
        if (uncaught)
            j.details = {"程序因为没有被捕获的异常而终止。",
                         "The program was ended by an exception that nothing caught."};
        else
            j.details = {"程序被终止：" + run.crash_zh + "。",
                         "The program was ended by " + run.crash + "."};
        say_error_stream(j.details, run.err);
        return j;
    }
    if (e.end == ending::uncaught_exception && !uncaught)
        return {verdict::wrong_answer,
                {"程序应该因为没有被捕获的异常（std::terminate）而终止，它却以退出状态 " +
                     std::to_string(run.exit_status) + " 结束了。",
                 "The program should be ended by an exception that nothing catches "
                 "(std::terminate); it ended with exit status " +
                     std::to_string(run.exit_status) + "."}};
    if (run.crash.empty() && run.exit_status != 0) {
        judgement j{
            verdict::non_zero_exit,
            {"程序的退出状态是 " + std::to_string(run.exit_status) + "，不是 0。",
             "The program's exit status is " + std::to_string(run.exit_status) + ", not 0."}};
        if (on_windows && run.exit_status == 3)
            j.details.push_back("（Windows 上，调用 abort() 的程序退出状态也是 3。On Windows, a "
                                "program that calls abort() ends with status 3 too.）");
        say_error_stream(j.details, run.err);
        return j;
    }

    // What the pause's command processor adds after the last line is not the
    // program's answer.
    std::string out = run.out;
    if (!prompt.empty() && out.size() >= prompt.size() &&
        out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0)
        out.erase(out.size() - prompt.size());
    out = without_cr(out);
    const std::string expected = utf8_to_gbk(e.expected);
    const lines written = split(out);
    if (out == expected) {
        const std::string n = std::to_string(written.text.size());
        return {verdict::accepted,
                {"程序输出的 " + n + " 行与答案完全相同。",
                 "The " + n + " lines that the program wrote are exactly the answer's."}};
    }
    if (words(out) == words(expected))
        return {verdict::presentation_error, presentation(split(expected), written)};
    const std::size_t transcript_lines = split(exercises[0].expected).text.size();
    return {verdict::wrong_answer, wrong(e, split(expected), written, transcript_lines)};
}
