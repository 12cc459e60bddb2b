#include "check.h"

#include "gbk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---- Lines and words, as a judge compares them ----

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

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Whether the text is UTF-8, with at least one character beyond ASCII: what
// a build without -fexec-charset=GBK writes. (GBK's Chinese is not UTF-8.)
bool utf8_text(const std::string &s)
{
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80                 ? 1
                                   : c >= 0xC2 && c <= 0xDF ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        beyond_ascii = beyond_ascii || length > 1;
        i += length;
    }
    return beyond_ascii;
}

std::string number(std::size_t n)
{
    return std::to_string(n);
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.1 ? "%.3f" : "%.2f", seconds);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// ---- A line as the learner can read it ----

// Characters of a shown line, after which it is cut.
const std::size_t shown_characters = 200;

// What a shown line marks, to be said once below the lines.
struct marks {
    bool tab = false;
    bool space = false;
    bool wide_space = false;
    bool no_break_space = false;
    bool control = false;
};

// The bytes of the UTF-8 character at `i` of valid UTF-8.
std::size_t character_length(const std::string &utf8, std::size_t i)
{
    const unsigned c = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(length, utf8.size() - i);
}

// A line of the program's output as the learner can read it: its GBK (or,
// from a program that wrote UTF-8, its UTF-8) decoded; a tab as →, with
// `spaces` a space as ·, a full-width space as □ and a no-break space as °;
// a control byte, which a terminal would act on or hide, written out (\r,
// \0, \x1B); cut after a few hundred characters, with how many were left
// out.
std::string shown(const std::string &bytes, bool utf8, bool spaces, marks &m)
{
    static const char hex[] = "0123456789ABCDEF";
    const std::string text = utf8 ? bytes : gbk_to_utf8(bytes);
    std::string out;
    std::size_t characters = 0;
    std::size_t i = 0;
    for (; i < text.size() && characters < shown_characters; ++characters) {
        const std::size_t length = character_length(text, i);
        const std::string c = text.substr(i, length);
        i += length;
        const unsigned byte = static_cast<unsigned char>(c[0]);
        if (c == "\t") {
            out += "→";
            m.tab = true;
        } else if (c == " " && spaces) {
            out += "·";
            m.space = true;
        } else if (c == "\u3000") {
            out += "□";
            m.wide_space = true;
        } else if (c == "\u00A0") {
            out += "°";
            m.no_break_space = true;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += byte == 0      ? std::string("\\0")
                   : byte == '\r' ? std::string("\\r")
                                  : std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
            m.control = true;
        } else {
            out += c;
        }
    }
    std::size_t left = 0;
    for (; i < text.size(); i += character_length(text, i))
        ++left;
    if (left > 0)
        out += "…（后面还有 " + number(left) + " 个字符没有显示 " + number(left) +
               " more characters not shown）";
    return out;
}

// What the marks of the lines shown mean.
std::vector<std::string> legend(const marks &m)
{
    struct mark {
        bool shown;
        const char *sign;
        const char *zh;
        const char *en;
    };
    const mark all[] = {{m.tab, "→", "制表符", "a tab"},
                        {m.space, "·", "空格", "a space"},
                        {m.wide_space, "□", "全角空格", "a full-width space"},
                        {m.no_break_space, "°", "不换行空格", "a no-break space"}};
    std::string zh;
    std::string en;
    for (const mark &k : all) {
        if (!k.shown)
            continue;
        zh += std::string(zh.empty() ? "" : "，") + k.sign + " 表示" + k.zh;
        en += std::string(en.empty() ? "" : ", ") + k.sign + (en.empty() ? " is " : " ") + k.en;
    }
    std::vector<std::string> said;
    if (!zh.empty())
        said.push_back("（" + zh + "。" + en + ".）");
    if (m.control)
        said.push_back("（以 \\ 开头的是看不见的控制字节：\\r 是回车符，\\0 是空字节，\\x1B "
                       "这样的写法是一个字节的十六进制值。Those that begin with \\ are bytes that "
                       "cannot be seen: \\r is a carriage return, \\0 a NUL, \\x1B and the like "
                       "a byte in hexadecimal.）");
    return said;
}

// Lines that say why, the lines they show, and what the marks in those mean.
struct details {
    std::vector<std::string> lines;
    marks m;
    bool utf8 = false;     // the program's lines are UTF-8, not GBK
    ::lines written_lines; // as the program wrote them, to be shown

    void say(const std::string &zh, const std::string &en)
    {
        lines.push_back(zh);
        lines.push_back(en);
    }
    void expected(const std::string &gbk, bool spaces)
    {
        lines.push_back("  应为 expected: " + shown(gbk, false, spaces, m));
    }
    // Line `i` (from 0) of what the program wrote.
    void written(std::size_t i, bool spaces)
    {
        lines.push_back("  实际 written:  " + shown(written_lines.text.at(i), utf8, spaces, m));
    }
    std::vector<std::string> done()
    {
        for (const std::string &line : legend(m))
            lines.push_back(line);
        return lines;
    }
};

// ---- What differs ----

// What differs in the white space of two lines whose words are the same.
void say_white_space(details &d, std::size_t line, const std::string &e, const std::string &w)
{
    const std::size_t i = line - 1;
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
    d.written(i, true);
}

// Where the white space of two outputs differs, when their words are the same.
void presentation(details &d, const lines &e, const lines &w)
{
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
                d.written(i, true);
        } else {
            d.say(at + "的换行位置与答案不同。",
                  at_en + " breaks in another place than the answer's.");
            if (has_e)
                d.expected(e.text[i], true);
            if (has_w)
                d.written(i, true);
        }
        return;
    }
    if (e.last_ends && !w.last_ends)
        d.say("最后一行（第 " + number(w.text.size()) + " 行）后面没有换行。",
              "No newline after the last line (line " + number(w.text.size()) + ").");
    else
        d.say("最后一行后面多了换行以外的空白。", "White space after the last line.");
}

// The lines of standard error, for lines that should have gone to standard
// output; the first of them shown.
void say_error_lines(details &d, const std::string &err)
{
    const lines l = split(without_cr(err));
    std::size_t first = 0;
    while (first < l.text.size() && blank(l.text[first]))
        ++first;
    if (first == l.text.size())
        return;
    const std::string n = number(l.text.size());
    const std::string line = shown(l.text[first], false, false, d.m);
    d.say("标准错误输出上有 " + n + " 行，第一行是：" + line +
              "。这些行是不是误写到了 std::cerr，而不是 std::cout？",
          n + (l.text.size() == 1 ? " line" : " lines") + " went to standard error, the first: " +
              line + ". Were they written to std::cerr instead of std::cout?");
}

// The first line that differs, when the words differ.
void wrong(details &d, const lines &e, const lines &w, bool task, const std::string &err)
{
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
        say_error_lines(d, err);
    } else if (i >= e.text.size()) {
        d.say(at + "是多余的：答案只有 " + number(e.text.size()) + " 行，程序输出了 " +
                  number(w.text.size()) + " 行。",
              at_en + " is one too many: the answer has " + number(e.text.size()) +
                  " lines, the program wrote " + number(w.text.size()) + ".");
        d.written(i, false);
    } else {
        d.say(at + "与答案不同。", at_en + " differs from the answer.");
        d.expected(e.text[i], false);
        d.written(i, false);
    }
    const std::size_t transcript_lines = split(exercises[0].expected).text.size();
    if (task && i < transcript_lines)
        d.say("第 1～" + number(transcript_lines) +
                  " 行是程序平常的输出，任务的输出紧跟在后面，从第 " +
                  number(transcript_lines + 1) + " 行开始。",
              "Lines 1-" + number(transcript_lines) +
                  " are the program's usual transcript; the task's lines come after them, from "
                  "line " +
                  number(transcript_lines + 1) + " on.");
}

// How many lines the program wrote before it was ended, and whether they
// were right so far.
std::vector<std::string> so_far(const std::string &out, const std::string &expected)
{
    const lines w = split(out);
    const lines e = split(expected);
    const std::size_t n = w.text.size();
    if (n == 0)
        return {"在这之前，程序没有输出任何内容。", "Before that, it wrote nothing."};
    std::size_t same = 0;
    while (same < n && same < e.text.size() && w.text[same] == e.text[same])
        ++same;
    const std::string written = "在这之前，程序输出了 " + number(n) + " 行";
    const std::string written_en =
        "Before that, it wrote " + number(n) + " line" + (n == 1 ? "" : "s");
    if (same == n)
        return {written + "，与答案的前 " + number(n) + " 行相同。",
                written_en + ", the same as the answer's first " + number(n) + "."};
    if (same == e.text.size())
        return {written + "：前 " + number(same) + " 行与答案相同，后面多了 " + number(n - same) +
                    " 行。",
                written_en + ": the answer's " + number(same) + ", then " + number(n - same) +
                    " more."};
    return {written + "，从第 " + number(same + 1) + " 行起与答案不同。",
            written_en + "; from line " + number(same + 1) + " on, they differ from the answer's."};
}

void add(std::vector<std::string> &to, const std::vector<std::string> &lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

// The first line of standard error.
void say_error_stream(std::vector<std::string> &out, const std::string &err)
{
    const lines l = split(without_cr(err));
    std::size_t first = 0;
    while (first < l.text.size() && blank(l.text[first]))
        ++first;
    if (first == l.text.size()) {
        out.push_back("标准错误输出上没有内容。Nothing on standard error.");
        return;
    }
    marks m;
    out.push_back("标准错误输出的第一行 First line of standard error: " +
                  shown(l.text[first], false, false, m));
    add(out, legend(m));
}

std::vector<std::string> time_out(const judging &j, const run_result &run)
{
    const std::string limit = seconds_text(j.seconds);
    std::vector<std::string> said = {
        "程序运行了 " + limit +
            " 秒还没有结束，已被终止。时间限制按实际经过的时间计算，不是 CPU "
            "时间。",
        "The program was still running after " + limit + (limit == "1" ? " second" : " seconds") +
            " and was stopped. The limit is wall-clock time, as a clock on the wall runs, not "
            "CPU time."};
    if (run.wall_seconds <= 0) // not measured
        return said;
    const std::string cpu = seconds_text(run.cpu_seconds);
    if (run.cpu_seconds >= run.wall_seconds / 2)
        add(said, {"这段时间里它占用了 " + cpu +
                       " 秒 CPU 时间，一直在计算：多半是死循环，也可能是算得太慢。",
                   "It used " + cpu +
                       " seconds of CPU time, computing all along: most likely a loop that "
                       "never ends, or work too slow for the limit."});
    else
        add(said, {"这段时间里它只占用了 " + cpu +
                       " 秒 CPU 时间，大部分时间在等待：多半是在等待输入（评测时不提供输入），"
                       "或者在暂停、休眠。",
                   "It used only " + cpu +
                       " seconds of CPU time, waiting most of the time: most likely for input "
                       "(it gets none here), or in a pause or a sleep."});
    return said;
}

// A pause's prompt that the program wrote before its end: the learner's own
// system("pause"), or one of their own making.
bool pauses(const std::string &out, const std::string &prompt)
{
    std::vector<std::string> prompts = {utf8_to_gbk("请按任意键继续"), "Press any key"};
    std::string own = prompt;
    while (!own.empty() && is_space(own.back()))
        own.pop_back();
    if (!own.empty())
        prompts.push_back(own);
    for (const std::string &p : prompts)
        if (out.find(p) != std::string::npos)
            return true;
    return false;
}

// What ended a program other than its own end: a signal, an exception of
// the system, or on Windows abort(), whose status 3 GCC's runtime explains
// on standard error after an uncaught exception.
struct crash {
    bool crashed = false;
    bool aborted = false; // by abort(), as an uncaught exception ends a program
    std::string en;       // "a segmentation fault (signal SIGSEGV)"
    std::string zh;       // "段错误（信号 SIGSEGV）"
};

crash signal_crash(const run_result &run)
{
    const std::string &name = run.signal_name;
    const std::string sig = name.empty() ? std::to_string(run.signal) : name;
    crash c{true, false, "signal " + sig, "信号 " + sig};
    if (name == "SIGSEGV") {
        c.en = "a segmentation fault (signal SIGSEGV)";
        c.zh = "段错误（信号 SIGSEGV）";
    } else if (name == "SIGBUS") {
        c.en = "a bus error (signal SIGBUS)";
        c.zh = "总线错误（信号 SIGBUS）";
    } else if (name == "SIGFPE") {
        c.en = "an arithmetic error, such as a division by zero (signal SIGFPE)";
        c.zh = "浮点错误，例如除以零（信号 SIGFPE）";
    } else if (name == "SIGABRT") {
        c.en = "abort() (signal SIGABRT)";
        c.zh = "abort()（信号 SIGABRT）";
        c.aborted = true;
    }
    return c;
}

crash exception_crash(std::uint32_t code)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const std::string h = hex;
    switch (code) {
    case 0xC0000005:
        return {true, false, "a segmentation fault (access violation, " + h + ")",
                "段错误（访问违例，" + h + "）"};
    case 0xC00000FD:
        return {true, false, "a stack overflow (" + h + ")", "栈溢出（" + h + "）"};
    case 0xC0000094:
        return {true, false, "an integer division by zero (" + h + ")", "整数除以零（" + h + "）"};
    case 0xC0000409:
        return {true, false, "the C runtime, which stopped it (" + h + ")",
                "C 运行库中止了程序（" + h + "）"};
    default:
        return {true, false, "an exception of the system, " + h, "系统异常 " + h};
    }
}

crash crash_of(const judging &j, const run_result &run)
{
    if (run.end == run_result::ending::signalled)
        return signal_crash(run);
    if (run.end == run_result::ending::exception)
        return exception_crash(run.exception_status);
    if (j.windows && run.end == run_result::ending::exited && run.exit_status == 3 &&
        run.err.find("terminate called") != std::string::npos)
        return {true, true, "abort() (exit status 3)", "abort()（退出状态 3）"};
    return {};
}

} // namespace

judgement judge(const judging &j, const run_result &run)
{
    // What the pause's command processor writes after the last line is not
    // the program's answer.
    std::string out = run.out;
    if (!j.prompt.empty() && ends_with(out, j.prompt))
        out.erase(out.size() - j.prompt.size());
    out = without_cr(out);

    if (run.memory_limit_reached) {
        const std::string mib = number(static_cast<std::size_t>(j.memory_limit / 1024 / 1024));
        judgement r{verdict::memory_limit_exceeded,
                    {"程序申请的内存超过了 " + mib + " MiB 的限制，申请被拒绝。",
                     "The program asked for more memory than the limit of " + mib +
                         " MiB, and was refused."}};
        say_error_stream(r.details, run.err);
        add(r.details, so_far(out, j.expected));
        return r;
    }
    if (run.end == run_result::ending::time_limit) {
        judgement r{verdict::time_limit_exceeded, time_out(j, run)};
        add(r.details, so_far(out, j.expected));
        return r;
    }
    if (run.end == run_result::ending::output_limit) {
        const std::string mib = number(j.output_limit / 1024 / 1024);
        judgement r{verdict::output_limit_exceeded,
                    {"程序的输出超过了 " + mib + " MiB，已被终止：多半是死循环。",
                     "The program wrote more than " + mib +
                         " MiB and was stopped: most likely a loop that never ends."}};
        add(r.details, so_far(out, j.expected));
        return r;
    }

    const crash c = crash_of(j, run);
    const bool uncaught = c.aborted && run.err.find("terminate called") != std::string::npos;
    const bool expects_uncaught = j.end == ending::uncaught_exception;
    if (c.crashed && !(uncaught && expects_uncaught)) {
        judgement r{verdict::runtime_error, {}};
        if (uncaught)
            r.details = {"程序因未捕获的异常而终止。",
                         "The program was ended by an exception that nothing caught."};
        else
            r.details = {"程序被终止：" + c.zh + "。", "The program was ended by " + c.en + "."};
        say_error_stream(r.details, run.err);
        add(r.details, so_far(out, j.expected));
        return r;
    }

    // The program as it was before the edit: what the answer is, is not said.
    const std::string transcript = utf8_to_gbk(exercises[0].expected);
    if (out == transcript && j.expected != transcript) {
        const std::string n = number(split(transcript).text.size());
        if (j.task) {
            details d;
            d.say("程序只输出了平常的 " + n +
                      " 行，后面没有任务的输出：把任务的代码写在讲解指定的位置，重新编译，再检查。",
                  "The program writes its usual " + n +
                      " lines and nothing after them: put the task's code where the "
                      "walk-through says, build the program again, then check.");
            say_error_lines(d, run.err);
            return {verdict::wrong_answer, d.done()};
        }
        return {verdict::wrong_answer,
                {"程序的输出和原程序一样：这个实验的改动还没有生效。按实验的说明修改，重新编译，"
                 "再检查。",
                 "The program writes what the program as it is writes: the experiment's edit "
                 "is not in it yet. Make the edit, build the program again, then check."}};
    }

    if (expects_uncaught && !uncaught)
        return {verdict::wrong_answer,
                {"程序应该因未捕获的异常（std::terminate）而终止，它却以退出状态 " +
                     std::to_string(run.exit_status) + " 结束了。",
                 "The program should be ended by an exception that nothing catches "
                 "(std::terminate); it ended with exit status " +
                     std::to_string(run.exit_status) + "."}};
    if (!c.crashed && run.exit_status != 0) {
        judgement r{
            verdict::non_zero_exit,
            {"程序的退出状态是 " + std::to_string(run.exit_status) + "，不是 0。",
             "The program's exit status is " + std::to_string(run.exit_status) + ", not 0."}};
        if (j.windows && run.exit_status == 3)
            r.details.push_back("（Windows 上，调用 abort() 的程序退出状态也是 3。On Windows, a "
                                "program that calls abort() ends with status 3 too.）");
        say_error_stream(r.details, run.err);
        add(r.details, so_far(out, j.expected));
        return r;
    }

    const lines written = split(out);
    if (out == j.expected) {
        const std::string n = number(written.text.size());
        if (expects_uncaught) {
            judgement r{verdict::accepted,
                        {"程序输出的 " + n +
                             " 行与答案完全相同，并且正如答案所预期的，程序因未捕获的异常而终止。",
                         "The " + n +
                             " lines that the program wrote are exactly the answer's, and an "
                             "exception that nothing caught ended it, as the answer expects."}};
            say_error_stream(r.details, run.err);
            return r;
        }
        return {verdict::accepted,
                {"程序输出的 " + n + " 行与答案完全相同。",
                 "The " + n + " lines that the program wrote are exactly the answer's."}};
    }

    details d;
    d.written_lines = written;
    d.utf8 = utf8_text(out);
    // A program built without -fexec-charset=GBK writes UTF-8: wrong, but
    // what else is wrong is told by what its lines say.
    const std::string said = d.utf8 ? utf8_to_gbk(out) : out;
    if (d.utf8)
        d.say("程序输出的文字是 UTF-8 编码的，而答案是 GBK 编码的：编译时要加上 "
              "-fexec-charset=GBK，字符串才会以 GBK 存进程序（见讲解的“编译”一节）。",
              "The program wrote its text in UTF-8 where GBK is expected: build it with "
              "-fexec-charset=GBK, which stores its strings in GBK (see the walk-through's "
              "section \"Building it\").");
    verdict v = verdict::wrong_answer;
    if (d.utf8 && said == j.expected)
        d.say("除了编码以外，程序输出的行与答案相同。",
              "But for their encoding, its lines are the answer's.");
    else if (words(said) == words(j.expected))
        presentation(d, split(j.expected), split(said));
    else
        wrong(d, split(j.expected), split(said), j.task, run.err);
    if (!d.utf8 && words(said) == words(j.expected))
        v = verdict::presentation_error;
    if (pauses(out, j.prompt))
        d.say("程序的输出中出现了暂停的提示（请按任意键继续. . .）：全部输出都应该在暂停之前完成。"
              "程序最后自己会暂停，请去掉你自己加的暂停（例如 system(\"pause\")）。",
              "The output holds a pause's prompt (Press any key to continue . . .): the output "
              "must end before any pause. The program pauses at its end by itself; remove the "
              "pause that you added (a system(\"pause\"), say).");
    return {v, d.done()};
}

verdict overall(const std::vector<point_judgement> &points)
{
    std::size_t passed = 0;
    for (const point_judgement &p : points)
        passed += p.ran && p.j.v == verdict::accepted ? 1 : 0;
    if (passed == points.size())
        return verdict::accepted;
    if (passed > 0)
        return verdict::partially_accepted;
    for (const point_judgement &p : points)
        if (p.ran)
            return p.j.v;
    return verdict::wrong_answer;
}

std::vector<std::string> points_report(const std::vector<point_judgement> &judged,
                                       const std::vector<test_point> &points)
{
    std::size_t passed = 0;
    for (const point_judgement &p : judged)
        passed += p.ran && p.j.v == verdict::accepted ? 1 : 0;
    std::vector<std::string> said = {"得分 score: " + number(passed) + "/" + number(judged.size())};
    std::size_t timed_out = 0; // the point that ran out of time, from 1
    bool hidden_failed = false;
    for (std::size_t i = 0; i < judged.size() && i < points.size(); ++i) {
        const std::string n = number(i + 1);
        const std::string result = judged[i].ran ? verdict_line(judged[i].j.v) : "未运行 not run";
        said.push_back("测试点 " + n + " test point " + n + "：" + result + "（" +
                       points[i].kind_zh + " " + points[i].kind + "）");
        if (judged[i].ran && judged[i].j.v == verdict::time_limit_exceeded)
            timed_out = i + 1;
        hidden_failed = hidden_failed || (i > 0 && judged[i].j.v != verdict::accepted);
    }
    if (timed_out > 0 && timed_out < judged.size())
        add(said, {"测试点 " + number(timed_out) + " 运行超时，后面的测试点不再运行。",
                   "After the time-out at test point " + number(timed_out) +
                       ", the test points after it were not run."});
    if (!judged.empty() && judged[0].ran && judged[0].j.v != verdict::accepted) {
        said.push_back("测试点 1（样例）Test point 1 (the sample):");
        add(said, judged[0].j.details);
    }
    bool all_as_the_sample = hidden_failed;
    for (std::size_t i = 1; i < judged.size(); ++i)
        all_as_the_sample = all_as_the_sample && (!judged[i].ran || judged[i].as_the_sample);
    if (all_as_the_sample)
        add(said,
            {"在其他测试点上，程序的输出都和样例的完全一样：不管 people 里是谁，它都输出同样的"
             "内容。请检查：任务开头的代码里，六个人之后有没有 use_test_point(people); 这一行？"
             "你的代码是根据 people 算出的结果，还是把样例的输出写死在了代码里？",
             "On every other test point the program wrote just what it wrote for the "
             "sample, whatever the people. Does the tasks' starting code have its line "
             "use_test_point(people); after the six people? Does your code work from "
             "`people`, or write the sample's lines as they are?"});
    if (hidden_failed)
        add(said, {"样例以外的测试点不显示数据和答案，只说明是哪一类情况：你的代码要对任何 "
                   "people 都正确，不能只对讲解中的六个人正确。",
                   "Test points other than the sample show neither their people nor their "
                   "answer, only the kind of case: your code must be right for any people, not "
                   "only for the walk-through's six."});
    return said;
}

std::string verdict_line(verdict v)
{
    switch (v) {
    case verdict::accepted:
        return "答案正确 Accepted";
    case verdict::partially_accepted:
        return "部分正确 Partially Accepted";
    case verdict::presentation_error:
        return "格式错误 Presentation Error";
    case verdict::wrong_answer:
        return "答案错误 Wrong Answer";
    case verdict::time_limit_exceeded:
        return "运行超时 Time Limit Exceeded";
    case verdict::memory_limit_exceeded:
        return "内存超限 Memory Limit Exceeded";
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

std::vector<std::string> how_to_build(bool windows)
{
    const std::string keys_zh = windows ? "Dev-C++ 和小熊猫C++ 按 F11，Code::Blocks 按 F9，VS "
                                          "Code 按 Ctrl+Shift+B"
                                        : "Code::Blocks 按 F9，VS Code 按 Ctrl+Shift+B";
    const std::string keys = windows ? "F11 in Dev-C++ and 小熊猫C++, F9 in Code::Blocks, "
                                       "Ctrl+Shift+B in VS Code"
                                     : "F9 in Code::Blocks, Ctrl+Shift+B in VS Code";
    return {"先编译程序：在你的 IDE 中按编译运行的键（" + keys_zh + "），",
            "或者在下载包的文件夹中运行讲解“编译”一节中的那条命令：",
            "Build it first: in your IDE (" + keys + "),",
            "or with the command of the walk-through's section \"Building it\", in the download's "
            "folder:",
            std::string("  ") + (windows ? windows_command : linux_command)};
}

std::vector<std::string> newer_than_the_program(const std::string &file)
{
    return {"注意：" + file + " 比程序新，改过之后重新编译了吗？",
            "Note: " + file +
                " is newer than the program: did you build it again after the "
                "change?"};
}

std::string why_not_started(const run_result &run)
{
    if (run.why_not_started == run_result::start_failure::library_missing) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(run.exception_status));
        switch (run.exception_status) {
        case 0xC0000139:
            return std::string("a function that it needs was not found in a DLL (") + hex + ")";
        case 0xC000007B:
            return std::string("a DLL that it needs is not one for this kind of Windows (") + hex +
                   ")";
        case 0xC0000142:
            return std::string("a DLL that it needs could not start (") + hex + ")";
        default:
            return std::string("a DLL that it needs was not found (") + hex + ")";
        }
    }
    return run.system_error_text.empty() ? "error " + std::to_string(run.system_error)
                                         : run.system_error_text;
}

std::vector<std::string> not_all_ended()
{
    return {"mapcheck: 程序启动的进程有的无法结束，可能仍在运行：没有评测结果。",
            "mapcheck: some process that the program started could not be ended and may still "
            "run: no verdict."};
}
