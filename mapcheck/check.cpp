#include "check.h"

#include "gbk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

const page_part building_section = {"Building it", "编译"};
const page_part encodings_section = {"Which encoding the sources are in, and why",
                                     "源文件用什么编码，为什么"};
const page_part experiment_fold = {"The output, and why", "输出与原因"};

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

// The judges' rule at line ends, here and nowhere else: white space at the
// end of a line, blank lines at the end of the output and the line feed
// after its last line are passed over. What is left is what is compared:
// the words byte for byte, then the white space between them.
std::string without_end_space(const std::string &line)
{
    const std::size_t end = line.find_last_not_of(" \t\v\f\r");
    return end == std::string::npos ? "" : line.substr(0, end + 1);
}

std::vector<std::string> judged(const lines &l)
{
    std::vector<std::string> out;
    for (const std::string &line : l.text)
        out.push_back(without_end_space(line));
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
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

// "1 line", "2 lines".
std::string count(std::size_t n, const std::string &thing)
{
    return number(n) + " " + thing + (n == 1 ? "" : "s");
}

// "3", "3 and 5", "3, 5 and 9", "3, 5, 9, 12, 14 and 2 more".
std::string numbers_en(const std::vector<std::size_t> &n)
{
    const std::size_t shown = std::min<std::size_t>(n.size(), 5);
    std::string s;
    for (std::size_t i = 0; i < shown; ++i)
        s += (i == 0 ? "" : i + 1 == shown && shown == n.size() ? " and " : ", ") + number(n[i]);
    if (shown < n.size())
        s += " and " + number(n.size() - shown) + " more";
    return s;
}

// "3"、"3、5"、"3、5、9、12、14 等 7", to go between 第 and its measure word:
// 第 3、5 行, 第 3、5、9、12、14 等 7 个测试点.
std::string numbers_zh(const std::vector<std::size_t> &n)
{
    const std::size_t shown = std::min<std::size_t>(n.size(), 5);
    std::string s;
    for (std::size_t i = 0; i < shown; ++i)
        s += (i == 0 ? "" : "、") + number(n[i]);
    if (shown < n.size())
        s += " 等 " + number(n.size());
    return s;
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

void add(std::vector<std::string> &to, const std::vector<std::string> &lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

// The walk-through's part on the sources' encodings, as a learner finds it.
std::vector<std::string> see_encodings()
{
    return {std::string("（见讲解“") + building_section.zh + "”一节中的“" + encodings_section.zh +
                "”。）",
            std::string("(See \"") + encodings_section.en + "\" in the walk-through's section \"" +
                building_section.en + "\".)"};
}

// ---- What the program wrote, as the judge reads it ----

// The output with the command processor's pause prompt passed over wherever
// it comes (a pause of the learner's own writes it too, and on Linux no
// pause writes anything into a pipe), and the CR of each CR LF.
struct output {
    std::string text;
    bool paused_early = false; // a pause came before some of the output
    std::size_t lines_before_pause = 0;
};

output read_output(const std::string &raw, const std::string &prompt)
{
    output o;
    std::string s = raw;
    for (std::size_t at; !prompt.empty() && (at = s.find(prompt)) != std::string::npos;) {
        s.erase(at, prompt.size());
        if (!o.paused_early && s.find_first_not_of(" \t\r\n", at) != std::string::npos) {
            o.paused_early = true;
            o.lines_before_pause =
                static_cast<std::size_t>(std::count(s.begin(), s.begin() + at, '\n'));
        }
    }
    o.text = without_cr(s);
    return o;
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
    bool utf8 = false;        // the program's lines are UTF-8, not GBK
    bool hide_answer = false; // an experiment's: no line of its answer is shown
    ::lines written_lines;    // as the program wrote them, to be shown

    void say(const std::string &zh, const std::string &en)
    {
        lines.push_back(zh);
        lines.push_back(en);
    }
    void say(const std::vector<std::string> &said)
    {
        add(lines, said);
    }
    void expected(const std::string &gbk, bool spaces)
    {
        if (!hide_answer)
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

// ---- Encodings slipped in the source ----

enum class slip {
    none,
    utf8,           // the answer's line, but its Chinese in UTF-8, read as GBK
    question_marks, // the answer's line with '?' where its Chinese should be
};

// Whether a line that the program wrote is the answer's line with its
// Chinese in another encoding: typed or saved in UTF-8 in a GBK source (or
// the other way round), or turned into '?' by an editor that could not save
// it.
slip slip_of(const std::string &written, const std::string &expected_gbk)
{
    const std::string e = without_end_space(expected_gbk);
    const std::string w = without_end_space(written);
    bool chinese = false;
    std::string one_mark; // each GBK character as one '?'
    std::string two_marks;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(e[i]);
        if (c >= 0x81 && i + 1 < e.size()) {
            chinese = true;
            one_mark += '?';
            two_marks += "??";
            ++i;
        } else {
            one_mark += e[i];
            two_marks += e[i];
        }
    }
    if (!chinese)
        return slip::none;
    if (w == gbk_to_utf8(e))
        return slip::utf8;
    if (w == one_mark || w == two_marks)
        return slip::question_marks;
    return slip::none;
}

void say_slip(details &d, slip s, std::size_t line)
{
    const std::string n = number(line);
    if (s == slip::utf8)
        d.say("第 " + n +
                  " 行就是应有的那一行，只是其中的中文是 UTF-8 编码的，被当作 GBK "
                  "显示成了乱码：源文件里的这些中文是以 UTF-8 保存的，而编译时说源文件是 GBK。"
                  "请把整个文件以 -finput-charset= 所写的编码保存。",
              "Line " + n +
                  " is the right line but for its Chinese, which is in UTF-8 and shows garbled "
                  "when read as GBK: the source file holds that Chinese in UTF-8, where the "
                  "build takes the file for GBK. Save the whole file in the encoding that "
                  "-finput-charset= names.");
    else
        d.say("第 " + n +
                  " 行该是中文的地方是问号 ?：保存源文件的编辑器不能用文件的编码写下这些中文，"
                  "就换成了问号（例如英文 Windows 上的记事本以 ANSI 保存时）。"
                  "请重新输入这些中文，并把整个文件以 -finput-charset= 所写的编码保存。",
              "Line " + n +
                  " has question marks where Chinese should be: the editor that saved the "
                  "source could not write that Chinese in the file's encoding and put '?' in "
                  "its place (as Notepad on an English Windows does when it saves as ANSI). "
                  "Type the Chinese again and save the whole file in the encoding that "
                  "-finput-charset= names.");
    d.say(see_encodings());
}

// ---- What differs ----

// What differs in the white space inside two lines whose words are the same
// (their ends passed over).
void say_white_space(details &d, std::size_t i, const std::string &e, const std::string &w)
{
    const std::string at = "第 " + number(i + 1) + " 行：";
    const std::string at_en = "Line " + number(i + 1) + ": ";
    const bool e_tab = e.find('\t') != std::string::npos;
    const bool w_tab = w.find('\t') != std::string::npos;
    if (e_tab && !w_tab && w.find(' ') != std::string::npos)
        d.say(at + "应为制表符的地方是空格。", at_en + "a space or spaces where a tab should be.");
    else if (w_tab && !e_tab)
        d.say(at + "应为空格的地方是制表符。", at_en + "a tab where a space should be.");
    else if (w.find_first_not_of(" \t") > e.find_first_not_of(" \t"))
        d.say(at + "行首多了空白。", at_en + "white space at the start of the line.");
    else
        d.say(at + "行中的空白与答案不同。",
              at_en + "the white space in it differs from the answer's.");
    d.expected(e, true);
    d.written(i, true);
}

// Where the white space of two outputs differs, when their words are the
// same and their lines, ends passed over, are not.
void presentation(details &d, const std::vector<std::string> &e, const std::vector<std::string> &w)
{
    const std::size_t n = std::max(e.size(), w.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_e = i < e.size();
        const bool has_w = i < w.size();
        if (has_e && has_w && e[i] == w[i])
            continue;
        const std::string at = "第 " + number(i + 1) + " 行";
        const std::string at_en = "Line " + number(i + 1);
        if (has_e && has_w && words(e[i]) == words(w[i])) {
            say_white_space(d, i, e[i], w[i]);
        } else if (has_w && blank(w[i])) {
            d.say(at + "是多余的空行。", at_en + " is a blank line too many.");
            if (has_e)
                d.expected(e[i], true);
        } else if (has_e && blank(e[i])) {
            d.say(at + "应该是一个空行，程序少输出了一个空行。",
                  at_en + " should be blank: a blank line is missing.");
            if (has_w)
                d.written(i, true);
        } else {
            d.say(at + "的换行位置与答案不同。",
                  at_en + " breaks at another place than the answer's.");
            if (has_e)
                d.expected(e[i], true);
            if (has_w)
                d.written(i, true);
        }
        return;
    }
}

// Whether the standard error holds `line` (its words): a line that should
// have gone to standard output.
bool error_holds(const std::string &err, const std::string &line)
{
    if (blank(line))
        return false;
    for (const std::string &l : split(without_cr(err)).text)
        if (words(l) == words(line))
            return true;
    return false;
}

void say_error_holds_them(details &d, std::size_t first_missing)
{
    const std::string n = number(first_missing);
    d.say("缺少的行（从第 " + n +
              " 行起）出现在了标准错误输出上：它们是不是写到了 std::cerr，而不是 std::cout？",
          "The missing lines, from line " + n +
              " on, went to standard error: were they written to std::cerr instead of "
              "std::cout?");
}

// The first line that differs, when the words differ: the line of the
// answer beside the program's, as judges show a sample's.
slip wrong(details &d, const std::vector<std::string> &e, const std::vector<std::string> &w,
           const judging &j, const std::string &err)
{
    slip slipped = slip::none;
    const std::size_t n = std::max(e.size(), w.size());
    std::size_t i = 0;
    while (i < n && i < e.size() && i < w.size() && words(e[i]) == words(w[i]))
        ++i;
    if (i == n) // the same words, other lines: the first line that is not the same
        for (i = 0; i < n && i < e.size() && i < w.size() && e[i] == w[i]; ++i) {
        }
    const std::string at = "第 " + number(i + 1) + " 行";
    const std::string at_en = "Line " + number(i + 1);
    if (i >= w.size()) {
        d.say(at + "缺失：程序只输出了 " + number(w.size()) + " 行，答案有 " + number(e.size()) +
                  " 行。",
              at_en + " is missing: the program wrote " + count(w.size(), "line") +
                  ", the answer has " + number(e.size()) + ".");
        d.expected(e[i], false);
        if (error_holds(err, e[i]))
            say_error_holds_them(d, i + 1);
    } else if (i >= e.size()) {
        d.say(at + "是多余的：答案只有 " + number(e.size()) + " 行，程序输出了 " +
                  number(w.size()) + " 行。",
              at_en + " is one too many: the answer has " + count(e.size(), "line") +
                  ", the program wrote " + number(w.size()) + ".");
        d.written(i, false);
    } else {
        d.say(at + "与答案不同。", at_en + " differs from the answer's.");
        d.expected(e[i], false);
        d.written(i, false);
        slipped = d.utf8 ? slip::none : slip_of(d.written_lines.text[i], e[i]);
        if (slipped != slip::none)
            say_slip(d, slipped, i + 1);
    }
    const std::size_t usual = judged(split(j.transcript)).size();
    if (j.task && i < usual)
        d.say("第 1～" + number(usual) + " 行是程序原有的输出，任务的输出紧跟在后面，从第 " +
                  number(usual + 1) + " 行开始。",
              "Lines 1 to " + number(usual) +
                  " are the program's usual output; the task's lines follow them, from line " +
                  number(usual + 1) + " on.");
    return slipped;
}

// Where an experiment's output differs from its answer, line by line, in
// the program's own lines alone: the lines that differ, those that are one
// too many, and where lines are missing. What the answer's lines are is for
// its fold, after the prediction.
slip differences(details &d, const std::vector<std::string> &e, const std::vector<std::string> &w,
                 const std::string &err)
{
    slip slipped = slip::none;
    // The longest run of lines in common, by a table over the program's
    // first few thousand lines.
    const std::size_t limit = 2000;
    const std::size_t n = std::min(w.size(), limit);
    const std::size_t m = e.size();
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (std::size_t a = n; a-- > 0;)
        for (std::size_t b = m; b-- > 0;)
            common[a][b] = w[a] == e[b] ? common[a + 1][b + 1] + 1
                                        : std::max(common[a + 1][b], common[a][b + 1]);
    // Each place where they differ: the program's lines [from, to) against
    // `answer` lines of the answer.
    struct place {
        std::size_t from, to;            // the program's lines
        std::size_t answer_from, answer; // the answer's: where they start, how many
    };
    std::vector<place> places;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < n || b < m) {
        if (a < n && b < m && w[a] == e[b]) {
            ++a;
            ++b;
            continue;
        }
        place p{a, a, b, 0};
        while ((a < n || b < m) && !(a < n && b < m && w[a] == e[b])) {
            if (b == m || (a < n && common[a + 1][b] >= common[a][b + 1]))
                p.to = ++a;
            else
                ++b, ++p.answer;
        }
        places.push_back(p);
    }
    const std::string where = places.size() == 1 ? "1 处" : number(places.size()) + " 处";
    d.say("程序的输出与答案有 " + where + "不同（逐行对照）：",
          "The output differs from the answer in " + count(places.size(), "place") +
              ", line by line:");
    // At most a few places, and a few lines of each: enough to find them.
    const std::size_t most_places = 10;
    const std::size_t most_lines = 3;
    for (std::size_t k = 0; k < places.size(); ++k) {
        const place &p = places[k];
        if (k == most_places) {
            d.say("……后面还有 " + number(places.size() - k) + " 处不同。",
                  "... and " + count(places.size() - k, "more place") + ".");
            break;
        }
        const std::size_t paired = std::min(p.to - p.from, p.answer);
        for (std::size_t i = p.from; i < p.to; ++i) {
            if (i == p.from + most_lines) {
                d.say("……这里还有 " + number(p.to - i) + " 行不同。",
                      "... and " + count(p.to - i, "more line") + " here.");
                break;
            }
            const std::string at = "第 " + number(i + 1) + " 行";
            const std::string at_en = "Line " + number(i + 1);
            if (i < p.from + paired)
                d.say(at + "与答案不同：", at_en + " differs from the answer's:");
            else
                d.say(at + "是多余的：", at_en + " is one too many:");
            d.written(i, false);
            const slip s = i < p.from + paired && !d.utf8
                               ? slip_of(d.written_lines.text[i], e[p.answer_from + i - p.from])
                               : slip::none;
            if (s != slip::none && slipped == slip::none) {
                slipped = s;
                say_slip(d, s, i + 1);
            }
        }
        if (p.answer > p.to - p.from) {
            const std::size_t missing = p.answer - (p.to - p.from);
            const std::size_t after = p.to; // lines of the program before the gap
            if (after == 0)
                d.say("第 1 行之前少了 " + number(missing) + " 行。",
                      count(missing, "line") + (missing == 1 ? " is" : " are") +
                          " missing before line 1.");
            else
                d.say("第 " + number(after) + " 行之后少了 " + number(missing) + " 行。",
                      count(missing, "line") + (missing == 1 ? " is" : " are") +
                          " missing after line " + number(after) + ".");
            if (error_holds(err, e[p.answer_from + (p.to - p.from)]))
                say_error_holds_them(d, after + 1);
        }
    }
    if (n < w.size())
        d.say("（只对照了程序输出的前 " + number(limit) + " 行。）",
              "(Only the first " + number(limit) + " lines of the output were compared.)");
    return slipped;
}

// How many lines the program wrote before it ended, whether they were right
// so far, and, where it was ended rather than ending by itself, that it may
// have written more that its buffer lost (exit flushes the buffer, a signal
// or a kill does not).
std::vector<std::string> so_far(const std::string &out, const std::string &expected,
                                bool ended = true)
{
    const std::vector<std::string> w = judged(split(out));
    const std::vector<std::string> e = judged(split(expected));
    const std::size_t n = w.size();
    std::vector<std::string> said;
    if (n == 0) {
        said = {"在这之前，程序没有输出任何内容。", "Before that, it wrote nothing."};
    } else {
        std::size_t same = 0;
        while (same < n && same < e.size() && w[same] == e[same])
            ++same;
        const std::string written = "在这之前，程序输出了 " + number(n) + " 行";
        const std::string written_en = "Before that, it wrote " + count(n, "line");
        if (same == n)
            said = {written + "，与答案的前 " + number(n) + " 行相同。",
                    written_en + ", the same as the answer's first " + number(n) + "."};
        else if (same == e.size())
            said = {written + "：前 " + number(same) + " 行与答案相同，后面多了 " +
                        number(n - same) + " 行。",
                    written_en + ": the answer's " + number(same) + ", then " + number(n - same) +
                        " more."};
        else
            said = {written + "，从第 " + number(same + 1) + " 行起与答案不同。",
                    written_en + "; from line " + number(same + 1) +
                        " on, they differ from the answer's."};
    }
    if (!ended)
        return said;
    add(said, {"它也许还输出了更多行，只是还在缓冲区里，程序被终止时丢失了：用 \"\\n\" "
               "而不是 std::endl 结束的行会先留在缓冲区中，输出到管道或文件时尤其如此。",
               "It may have written more lines that were still in its buffer and were lost "
               "when it was ended: a line ended with \"\\n\" rather than std::endl waits in the "
               "buffer, above all when the output goes to a pipe or a file."});
    return said;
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
            " 秒还没有结束，已被终止。时间限制按实际经过的时间计算，不是 CPU 时间。",
        "The program was still running after " + limit + (limit == "1" ? " second" : " seconds") +
            " and was stopped. The limit is on the time that passes (wall-clock time), not on "
            "CPU time."};
    if (!run.cpu_counted || run.wall_seconds <= 0) // Wine does not count CPU time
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
                       " seconds of CPU time and spent most of the time waiting: most likely for "
                       "input (it gets none here), or in a pause or a sleep."});
    return said;
}

// A pause's prompt in the output other than the command processor's own,
// which is passed over: one of the learner's making.
bool pauses(const std::string &out)
{
    for (const std::string &p : {utf8_to_gbk("请按任意键继续"), std::string("Press any key")})
        if (out.find(p) != std::string::npos)
            return true;
    return false;
}

// What ended a program other than its own end: a signal, an exception of
// the system, or on Windows abort(), whose status 3 GCC's runtime explains
// on standard error after an uncaught exception.
struct crash {
    bool crashed = false;
    std::string en; // "a segmentation fault (signal SIGSEGV)"
    std::string zh; // "段错误（信号 SIGSEGV）"
};

// Whether an exception that nothing caught ended the program: std::terminate
// says so on standard error, then abort() ends it (Linux: the signal SIGABRT;
// Windows: exit status 3). Decided here alone.
bool uncaught_exception(const judging &j, const run_result &run)
{
    const bool aborted =
        (run.end == run_result::ending::signalled && run.signal_name == "SIGABRT") ||
        (j.windows && run.end == run_result::ending::exited && run.exit_status == 3);
    return aborted && run.err.find("terminate called") != std::string::npos;
}

crash signal_crash(const run_result &run)
{
    const std::string &name = run.signal_name;
    const std::string sig = name.empty() ? std::to_string(run.signal) : name;
    crash c{true, "the signal " + sig, "信号 " + sig};
    if (name == "SIGSEGV")
        c = {true, "a segmentation fault (signal SIGSEGV)", "段错误（信号 SIGSEGV）"};
    else if (name == "SIGBUS")
        c = {true, "a bus error (signal SIGBUS)", "总线错误（信号 SIGBUS）"};
    else if (name == "SIGFPE")
        c = {true, "an arithmetic error such as a division by zero (signal SIGFPE)",
             "浮点错误，例如除以零（信号 SIGFPE）"};
    else if (name == "SIGABRT")
        c = {true, "abort() (signal SIGABRT)", "abort()（信号 SIGABRT）"};
    return c;
}

crash exception_crash(std::uint32_t code)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const std::string h = hex;
    switch (code) {
    case 0xC0000005:
        return {true, "a segmentation fault (access violation, " + h + ")",
                "段错误（访问违例，" + h + "）"};
    case 0xC00000FD:
        return {true, "a stack overflow (" + h + ")", "栈溢出（" + h + "）"};
    case 0xC0000094:
        return {true, "an integer division by zero (" + h + ")", "整数除以零（" + h + "）"};
    case 0xC0000409:
        return {true, "the C runtime, which stopped it (" + h + ")",
                "C 运行库中止了程序（" + h + "）"};
    default:
        return {true, "an exception of the system, " + h, "系统异常 " + h};
    }
}

crash crash_of(const judging &j, const run_result &run)
{
    if (run.end == run_result::ending::signalled)
        return signal_crash(run);
    if (run.end == run_result::ending::exception)
        return exception_crash(run.exception_status);
    if (j.windows && uncaught_exception(j, run))
        return {true, "abort() (exit status 3)", "abort()（退出状态 3）"};
    return {};
}

// ---- One run ----

// What a run tells beside its verdict, for the verdict on a task.
struct run_notes {
    bool ended_well = false;          // exit status 0, within the limits
    bool only_the_transcript = false; // ended well, and wrote the program's usual lines alone
    slip slipped = slip::none;        // the first line that differs is the answer's, slipped
};

// The experiment's fold, to read once the prediction is written down.
std::vector<std::string> fold_of(int experiment)
{
    const std::string n = number(static_cast<std::size_t>(experiment));
    return {std::string("写下预测之后，再展开实验 ") + n + " 下面的折叠部分“" + experiment_fold.zh +
                "”，读一读为什么。",
            "Once your prediction is written down, open the fold under experiment " + n + ", \"" +
                experiment_fold.en + "\", and read why."};
}

// That the program writes just what another exercise's program writes: the
// program as it is, before the edit; another experiment, whose edit is
// still in.
bool say_if_another_output(details &d, const judging &j, const std::vector<std::string> &w)
{
    if (w == judged(split(j.transcript))) {
        d.say("程序的输出和原程序的完全一样：这个实验的改动还没有生效。按实验的说明修改代码，"
              "重新编译，再检查。",
              "The program writes just what it wrote before the experiment: the edit is not in "
              "it yet. Make the edit, build the program again, then check.");
        return true;
    }
    for (const exercise &other : j.others) {
        if (other.number == j.experiment || other.end != ending::normal ||
            w != judged(split(utf8_to_gbk(other.expected))))
            continue;
        const std::string n = number(static_cast<std::size_t>(other.number));
        d.say(
            "程序的输出正是实验 " + n + " 的改动带来的输出：实验 " + n +
                " 的改动还在 src/ 中吗？先撤销它，再做这个实验的改动，重新编译，再检查。",
            "The program writes just what experiment " + n +
                "'s edit makes it write: is "
                "that edit still in src/? Undo it, make this experiment's edit, build again, then "
                "check.");
        return true;
    }
    return false;
}

// What differs at the ends of lines alone, where the lines are otherwise
// the answer's: said, since some judges are stricter.
void say_line_ends(details &d, const lines &e, const lines &w, std::size_t compared)
{
    std::vector<std::size_t> ends; // lines, from 1
    for (std::size_t i = 0; i < compared; ++i)
        if (e.text[i] != w.text[i])
            ends.push_back(i + 1);
    const std::size_t e_tail = e.text.size() - compared;
    const std::size_t w_tail = w.text.size() - compared;
    const bool no_last_feed = !w.last_ends && e.last_ends && w_tail == 0;
    if (ends.empty() && e_tail == w_tail && !no_last_feed)
        return;
    d.say("程序的输出只在行末与答案不同，评测系统一般不计较这些差别：",
          "The output differs from the answer only at the ends of lines, which judges usually "
          "pass over:");
    if (!ends.empty()) {
        d.say("  第 " + numbers_zh(ends) + " 行末尾的空白与答案不同，例如：",
              std::string("  the white space at the end of ") +
                  (ends.size() == 1 ? "line " : "lines ") + numbers_en(ends) +
                  " differs from the answer's, as here:");
        d.written(ends[0] - 1, true);
    }
    if (w_tail > e_tail)
        d.say("  末尾多了 " + number(w_tail - e_tail) + " 个空行；",
              "  " + count(w_tail - e_tail, "blank line") + " too many at the end;");
    else if (w_tail < e_tail)
        d.say("  末尾少了 " + number(e_tail - w_tail) + " 个空行；",
              "  " + count(e_tail - w_tail, "blank line") + " missing at the end;");
    if (no_last_feed)
        d.say("  最后一行（第 " + number(w.text.size()) + " 行）后面没有换行；",
              "  no line feed after the last line (line " + number(w.text.size()) + ");");
    d.say("所以判为答案正确。但有些评测系统更严格，会把这样的输出判为格式错误。",
          "so it is accepted. Some judges are stricter, though, and call it a presentation "
          "error.");
}

judgement judge_run(const judging &j, const run_result &run, run_notes &notes)
{
    const output o = read_output(run.out, j.prompt);
    const std::string &out = o.text;

    if (run.memory_limit_reached) {
        const std::string mib = number(static_cast<std::size_t>(j.memory_limit / 1024 / 1024));
        judgement r{verdict::memory_limit_exceeded,
                    {"程序申请的内存超过了 " + mib +
                         " MiB 的限制，申请被拒绝：多半是一个不停地插入或追加元素的循环（例如"
                         "迭代器忘了 ++），也可能是一次申请了太多内存。",
                     "The program asked for more memory than the limit of " + mib +
                         " MiB and was refused: most likely a loop that keeps inserting or "
                         "appending (an iterator never moved on, say), or one request far too "
                         "large."}};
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
    const bool uncaught = uncaught_exception(j, run);
    const bool expects_uncaught = j.end == ending::uncaught_exception;
    if (c.crashed && !(uncaught && expects_uncaught)) {
        judgement r{verdict::runtime_error, {}};
        if (uncaught)
            r.details = {"程序因未捕获的异常而终止。",
                         "An exception that nothing caught ended the program."};
        else
            r.details = {"程序被终止：" + c.zh + "。", "The program was ended by " + c.en + "."};
        say_error_stream(r.details, run.err);
        add(r.details, so_far(out, j.expected));
        return r;
    }
    if (!c.crashed && run.exit_status != 0) {
        const std::string status = std::to_string(run.exit_status);
        judgement r{verdict::non_zero_exit,
                    {"程序的退出状态是 " + status + "，不是 0。",
                     "The program's exit status is " + status + ", not 0."}};
        if (j.windows && run.exit_status == 3)
            r.details.push_back("（Windows 上，调用 abort() 的程序退出状态也是 3。On Windows, a "
                                "program that calls abort() ends with status 3 too.）");
        say_error_stream(r.details, run.err);
        add(r.details, so_far(out, j.expected, false));
        return r;
    }

    details d;
    d.hide_answer = j.experiment != 0;
    d.written_lines = split(out);
    d.utf8 = utf8_text(out);
    const lines e_lines = split(j.expected);
    const std::vector<std::string> e = judged(e_lines);
    // A program built without -fexec-charset=GBK writes UTF-8: wrong, but
    // what else is wrong is told by what its lines say.
    const std::string text = d.utf8 ? utf8_to_gbk(out) : out;
    const std::vector<std::string> w = judged(split(text));
    notes.ended_well = !uncaught;
    notes.only_the_transcript = notes.ended_well && w == judged(split(j.transcript));

    verdict v = verdict::wrong_answer;
    bool fold = false; // the experiment's fold is named
    if (d.utf8) {
        d.say("程序输出的文字是 UTF-8 编码的，而答案是 GBK 编码的：编译时要加上 "
              "-fexec-charset=GBK，字符串才会以 GBK 存进程序。",
              "The program wrote its text in UTF-8 where GBK is expected: build it with "
              "-fexec-charset=GBK, which stores its strings in GBK.");
        d.say(std::string("（见讲解的“") + building_section.zh + "”一节。）",
              std::string("(See the walk-through's section \"") + building_section.en + "\".)");
        if (w == e)
            d.say("除了编码以外，程序输出的行与答案相同。",
                  "But for their encoding, its lines are the answer's.");
    }
    if (!d.utf8 && w == e) {
        if (expects_uncaught && !uncaught) {
            d.say("程序输出的行与答案相同，但程序结束的方式与答案不同：它以退出状态 " +
                      std::to_string(run.exit_status) + " 正常结束了。",
                  "The program's lines are the answer's, but it ended otherwise: by itself, "
                  "with exit status " +
                      std::to_string(run.exit_status) + ".");
            fold = d.hide_answer;
        } else {
            v = verdict::accepted;
            const std::string n = number(w.size());
            // Exactly, unless they differ at the ends of lines, said below.
            const bool exact = out == j.expected;
            const std::string same = exact ? "与答案完全相同" : "与答案相同";
            const std::string same_en = exact ? "exactly the answer's" : "the answer's";
            if (expects_uncaught)
                d.say("程序输出的 " + n + " 行" + same +
                          "，并且正如答案所预期的，程序因未捕获的异常而终止。",
                      "The " + n + " lines that the program wrote are " + same_en +
                          ", and an exception that nothing caught ended it, as the answer "
                          "expects.");
            else
                d.say("程序输出的 " + n + " 行" + same + "。",
                      "The " + n + " lines that the program wrote are " + same_en + ".");
            say_line_ends(d, e_lines, d.written_lines, w.size());
            if (expects_uncaught) {
                std::vector<std::string> err;
                say_error_stream(err, run.err);
                d.say(err);
            }
            fold = d.hide_answer;
        }
    } else if (!d.utf8 && d.hide_answer && say_if_another_output(d, j, w)) {
        // Nothing of this experiment's own output to compare.
    } else {
        if (words(text) == words(j.expected)) {
            if (!d.utf8)
                v = verdict::presentation_error;
            presentation(d, e, w);
        } else if (d.hide_answer) {
            notes.slipped = differences(d, e, w, run.err);
        } else {
            notes.slipped = wrong(d, e, w, j, run.err);
        }
        fold = d.hide_answer;
    }
    std::vector<std::string> said = d.done();
    if (fold)
        add(said, fold_of(j.experiment));
    if (o.paused_early) {
        const std::string n = number(o.lines_before_pause);
        add(said,
            {"程序输出第 " + n +
                 " 行之后就暂停了，后面的行在暂停之后才输出（暂停的提示已略过）："
                 "在 Windows 上，这些行要等按了键才会出现。请把任务的代码放在讲解指定的位置，"
                 "也就是程序的暂停之前；如果暂停是你自己加的，就去掉它。",
             "The program paused after line " + n +
                 " and wrote the rest after the pause (its prompt was passed over): on "
                 "Windows those lines show only once a key is pressed. Put your code where the "
                 "page says, before the program's pause, and remove any pause of your own."});
    } else if (v != verdict::accepted && pauses(out)) {
        add(said, {"程序的输出中有暂停的提示（请按任意键继续. . .）：全部输出都应该在暂停之前完成。"
                   "程序最后自己会暂停，请去掉你自己加的暂停。",
                   "The output holds a pause's prompt (Press any key to continue . . .): all the "
                   "output must come before any pause. The program pauses at its end by itself; "
                   "remove the pause that you added."});
    }
    return {v, said};
}

} // namespace

judgement judge(const judging &j, const run_result &run)
{
    run_notes notes;
    return judge_run(j, run, notes);
}

double whole_check_seconds(double limit, std::size_t points)
{
    return limit + static_cast<double>(points);
}

double run_seconds(double limit, double whole, double used)
{
    return std::min(limit, whole - used);
}

judgement judge_task(const judging &j, int number_of_task, const std::vector<test_point> &points,
                     const std::vector<run_result> &runs, bool out_of_time)
{
    const std::size_t ran = std::min(runs.size(), points.size());
    std::vector<judgement> per_point;
    std::vector<run_notes> notes(ran);
    for (std::size_t i = 0; i < ran; ++i) {
        judging point = j;
        if (i > 0) // worked out once the run has ended, never before
            point.expected = j.transcript + solution(number_of_task, in_gbk(points[i].people));
        per_point.push_back(judge_run(point, runs[i], notes[i]));
    }

    // A program that wrote no task lines on any point has no task code that
    // writes: a wrong answer, whatever a point that expects none would say.
    bool no_task_lines = ran > 0;
    for (std::size_t i = 0; i < ran; ++i)
        no_task_lines = no_task_lines && notes[i].only_the_transcript;
    if (no_task_lines)
        for (judgement &p : per_point)
            p.v = verdict::wrong_answer;

    std::size_t passed = 0;
    for (const judgement &p : per_point)
        passed += p.v == verdict::accepted ? 1 : 0;
    verdict v = verdict::wrong_answer;
    if (passed == points.size())
        v = verdict::accepted;
    else if (passed > 0)
        v = verdict::partially_accepted;
    else if (!per_point.empty())
        v = per_point[0].v;

    std::vector<std::string> said = {"得分 score: " + number(passed) + "/" + number(points.size())};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string n = number(i + 1);
        const std::string result = i < ran ? verdict_line(per_point[i].v) : "未运行 not run";
        said.push_back("测试点 " + n + " test point " + n + "：" + result + "（" +
                       points[i].kind_zh + " " + points[i].kind + "）");
    }
    if (ran > 0 && ran < points.size() && !out_of_time &&
        per_point[ran - 1].v == verdict::time_limit_exceeded)
        add(said, {"测试点 " + number(ran) + " 运行超时，后面的测试点不再运行。",
                   "After the time-out at test point " + number(ran) +
                       ", the test points after it were not run."});
    if (out_of_time) {
        const std::string whole = seconds_text(whole_check_seconds(j.seconds, points.size()));
        const std::string limit = seconds_text(j.seconds);
        add(said,
            {"整个任务的检查限时 " + whole + " 秒（每次运行的时间限制 " + limit +
                 " 秒，再加上每个测试点 1 秒），到测试点 " + number(ran + 1) +
                 " 时用完了，它和后面的测试点都没有运行完。",
             "A task's whole check has " + whole + " seconds (the " + limit +
                 "-second limit of a run, and one second for each test point). They ran "
                 "out at test point " +
                 number(ran + 1) + ", which was not run to its end, nor were those after it."});
    }

    const std::string usual = number(judged(split(j.transcript)).size());
    const bool chinese = compares_chinese(number_of_task);
    if (no_task_lines) {
        add(said,
            {"在每个测试点上，程序都只输出了原有的 " + usual +
                 " 行，后面没有任务的输出，所以每个测试点都判为答案错误。"
                 "如果还没有写任务的代码，就把它写在讲解指定的位置（use_test_point(people); "
                 "之后），重新编译，再检查。如果已经写了，那么它运行了，但让它输出的条件一次也"
                 "没有成立" +
                 std::string(chinese
                                 ? "；如果条件里比较的是写在代码中的中文，请检查这些中文的编码。"
                                 : "。"),
             "On every test point the program wrote only its usual " + usual +
                 " lines and nothing after them, so every point is a wrong answer. If the "
                 "task's code is not written yet, write it where the page says (after "
                 "use_test_point(people);), build the program again, then check. If it is, it "
                 "runs, but the condition that lets it write never held" +
                 std::string(chinese ? "; if that condition compares with Chinese typed in the "
                                       "code, check that Chinese's encoding."
                                     : ".")});
        if (chinese)
            add(said, see_encodings());
        const std::vector<std::string> e = judged(split(j.expected));
        const std::size_t first = judged(split(j.transcript)).size();
        if (!runs.empty() && first < e.size() && error_holds(runs[0].err, e[first]))
            add(said, {"样例的任务输出出现在了标准错误输出上：它们是不是写到了 std::cerr，"
                       "而不是 std::cout？",
                       "The sample's task lines went to standard error: were they written to "
                       "std::cerr instead of std::cout?"});
        return {v, said};
    }

    if (ran > 0 && per_point[0].v != verdict::accepted) {
        said.push_back("测试点 1（样例）Test point 1 (the sample):");
        add(said, per_point[0].details);
    } else if (ran > 0 && per_point[0].details.size() > 2) {
        // Accepted, with a note: at the ends of its lines, or of a pause.
        said.push_back("测试点 1（样例）Test point 1 (the sample):");
        said.insert(said.end(), per_point[0].details.begin() + 2, per_point[0].details.end());
    }
    // Code that runs, but whose condition held for some people and not for
    // others: where it wrote nothing though a right program writes lines.
    bool wrote_somewhere = false;
    std::vector<std::size_t> silent; // hidden points, from 1
    for (std::size_t i = 0; i < ran; ++i) {
        wrote_somewhere = wrote_somewhere || (notes[i].ended_well && !notes[i].only_the_transcript);
        if (i > 0 && notes[i].only_the_transcript && per_point[i].v != verdict::accepted)
            silent.push_back(i + 1);
    }
    if (ran > 0 && notes[0].only_the_transcript && wrote_somewhere)
        add(said, {"在样例上，程序只输出了原有的 " + usual +
                       " 行，而在别的测试点上它有任务的输出：任务的代码运行了，但对讲解中的六个"
                       "人，让它输出的条件一次也没有成立。",
                   "On the sample the program wrote only its usual " + usual +
                       " lines, though on other test points it wrote more: the task's code "
                       "runs, but for the walk-through's six people the condition that lets it "
                       "write never held."});
    if (!silent.empty()) {
        add(said, {"在第 " + numbers_zh(silent) + " 个测试点上，程序只输出了原有的 " + usual +
                       " 行，而正确的程序还有输出：对这些人，让代码输出的条件一次也没有成立。" +
                       std::string(chinese ? "如果条件里比较的是写在代码中的中文，请检查这些"
                                             "中文的编码：测试点的人以 GBK 交给程序。"
                                           : ""),
                   std::string("On test point") + (silent.size() == 1 ? " " : "s ") +
                       numbers_en(silent) + " the program wrote only its usual " + usual +
                       " lines, where a right program writes more: for their people the "
                       "condition that lets your code write never held." +
                       std::string(chinese ? " If it compares with Chinese typed in the code, "
                                             "check that Chinese's encoding: the test points' "
                                             "people reach the program in GBK."
                                           : "")});
        if (chinese)
            add(said, see_encodings());
    }
    std::vector<std::size_t> slipped; // hidden points
    for (std::size_t i = 1; i < ran; ++i)
        if (notes[i].slipped != slip::none)
            slipped.push_back(i + 1);
    if (!slipped.empty()) {
        add(said, {"在第 " + numbers_zh(slipped) +
                       " 个测试点上，程序输出的一行就是应有的那一行，只是其中的中文编码不对"
                       "（以 UTF-8 保存，或者成了问号）：请检查源文件中这些中文的编码。",
                   std::string("On test point") + (slipped.size() == 1 ? " " : "s ") +
                       numbers_en(slipped) +
                       " a line of the output is the right one but for the encoding of its "
                       "Chinese (saved in UTF-8, or turned into question marks): check the "
                       "encoding of that Chinese in your source."});
        add(said, see_encodings());
    }

    // A program that writes the same whatever the people: the line that
    // hands them over is missing, or the code writes the sample's lines.
    bool hidden_failed = false;
    for (std::size_t i = 1; i < ran; ++i)
        hidden_failed = hidden_failed || per_point[i].v != verdict::accepted;
    bool all_as_the_sample = hidden_failed && notes[0].ended_well;
    for (std::size_t i = 1; i < ran; ++i)
        all_as_the_sample =
            all_as_the_sample && notes[i].ended_well &&
            read_output(runs[i].out, j.prompt).text == read_output(runs[0].out, j.prompt).text;
    if (all_as_the_sample)
        add(said,
            {"在其他测试点上，程序的输出都和样例的完全一样：不管 people 里是谁，它都输出同样的"
             "内容。请检查：任务开头的代码里，六个人之后有没有 use_test_point(people); 这一行？"
             "你的代码是根据 people 算出的结果，还是把样例的输出写死在了代码里？",
             "On every other test point the program wrote just what it wrote for the sample, "
             "whoever the people were. Does the tasks' starting code have its line "
             "use_test_point(people); after the six people? Does your code work from "
             "`people`, or write the sample's lines as they are?"});
    if (hidden_failed)
        add(said, {"样例以外的测试点不显示数据和答案，只说明是哪一类情况：你的代码要对任何 "
                   "people 都正确，不能只对讲解中的六个人正确。",
                   "Test points other than the sample show neither their people nor their "
                   "answer, only the kind of case: your code must be right for any people, not "
                   "only for the walk-through's six."});
    return {v, said};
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

crash_words how_it_crashed(const run_result &run, bool windows)
{
    judging j;
    j.windows = windows;
    const crash c = crash_of(j, run);
    return {c.en, c.zh};
}

std::vector<std::string> not_all_ended()
{
    return {"mapcheck: 程序启动的进程有的无法结束，可能仍在运行：没有评测结果。",
            "mapcheck: some process that the program started could not be ended and may still "
            "be running: no verdict."};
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
        return "运行时错误 Runtime Error";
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
            std::string("或者在下载包的文件夹中运行讲解“") + building_section.zh +
                "”一节中的那条命令：",
            "Build it first: in your IDE (" + keys + "),",
            std::string("or with the command of the walk-through's section \"") +
                building_section.en + "\", in the download's folder:",
            std::string("  ") + (windows ? windows_command : linux_command)};
}

std::vector<std::string> newer_than_the_program(const std::vector<std::string> &files)
{
    if (files.empty())
        return {};
    std::string zh;
    std::string en;
    for (std::size_t i = 0; i < files.size(); ++i) {
        zh += (i == 0 ? "" : "、") + files[i];
        en += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    }
    const bool one = files.size() == 1;
    return {"注意：" + zh +
                " 比程序新，所以这个结果是对改动之前编译出的程序的评测。改过之后重新编译了吗？",
            "Note: " + en + (one ? " is" : " are") +
                " newer than the program, so this verdict is on the program built before the "
                "change. Did you build it again?"};
}
