/*
 * Turns what a learner's program printed into the text of a page that steps through its maps.
 * split_records separates the program's own output from the records mixed into it, and page_of_run
 * builds one frame from each record, up to a limit, and hands them to steps::page. The two are
 * joined by each record's offset into the program's own output, which tells a frame how much had
 * been written by then. A record is checked in full before use, from its framing to the shape of
 * its tree, since the learner's program may print anything.
 */
#include "run_page.h"

#include "gbk.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

const char *const page_of_run_file = "steps.html";
const std::size_t most_frames = 200;

namespace {

// Each frame shows this many lines of the output at most, its last.
const std::size_t most_output_lines = 60;
// The lines of the learner's source shown on each side of a call.
const int lines_around = 6;

// The length is given because the text starts with a NUL, where a plain C string would end: one
// NUL, eight letters and signs, one TAB make 10.
const std::string record_start = std::string("\0show_map\t", 10);

// A field's digits as a number: at most nine of them, and a leading '-' for
// "-1" alone. false for anything else.
bool number_of(const std::string &text, int &n, bool minus_one = false)
{
    if (minus_one && text == "-1") {
        n = -1;
        return true;
    }
    // Nine digits at most keeps the value within 999999999, which fits an int, so std::stoi cannot
    // throw.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::stoi(text);
    return true;
}

// %XX escapes undone; false for a byte that the records never leave as it is.
bool unescaped(const std::string &text, std::string &out)
{
    static const std::string hex = "0123456789ABCDEF";
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must be there: in "%41" at i = 0 the last index is 2, below the size 3,
            // while "%4" is refused.
            if (i + 2 >= text.size())
                return false;
            // Only upper case digits are found, so "%e6" is refused and "%E6" gives 14 * 16 + 6 =
            // 230.
            const std::size_t high = hex.find(text[i + 1]);
            const std::size_t low = hex.find(text[i + 2]);
            if (high == std::string::npos || low == std::string::npos)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += c;
        } else {
            return false;
        }
    }
    return true;
}

// Splits at each TAB and keeps empty fields, so the count is always one more than the TABs; an
// empty body gives one empty field.
std::vector<std::string> fields_of(const std::string &body)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = body.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(body.substr(start, tab - start));
    fields.push_back(body.substr(start));
    return fields;
}

// Whether the nodes' links make one binary tree at `root` whose in-order
// walk is the nodes' own order, as a map's tree is.
bool sound_tree(const tree_drawing::tree &t)
{
    const int n = static_cast<int>(t.nodes.size());
    if (n == 0)
        return t.root == -1;
    if (t.root < 0 || t.root >= n)
        return false;
    // Counts the links that lead to each node. A second link to the same node, or one to the root,
    // means that this is no tree.
    std::vector<int> parents(t.nodes.size(), 0);
    for (const tree_drawing::node &x : t.nodes)
        for (const int child : {x.left, x.right}) {
            if (child < -1 || child >= n)
                return false;
            if (child >= 0 && ++parents[static_cast<std::size_t>(child)] > 1)
                return false;
        }
    if (parents[static_cast<std::size_t>(t.root)] != 0)
        return false;
    // In order, without recursion: a learner's map may be deep.
    std::vector<int> stack;
    int next = 0;
    int at = t.root;
    while (at >= 0 || !stack.empty()) {
        while (at >= 0) {
            // The stack can outgrow the number of nodes only if left links run in a circle, so
            // this bounds the walk.
            if (stack.size() > t.nodes.size())
                return false;
            stack.push_back(at);
            at = t.nodes[static_cast<std::size_t>(at)].left;
        }
        at = stack.back();
        stack.pop_back();
        // Nodes must come out as 0, 1, 2 and so on: root 1 with left 0 and right 2 passes, the
        // same root with the two swapped does not.
        if (at != next++)
            return false;
        at = t.nodes[static_cast<std::size_t>(at)].right;
    }
    // Nodes that the root does not reach leave next below n.
    return next == n;
}

// A record's body read, or false when it makes no sense.
bool read_body(const std::string &body, frame_record &r)
{
    const std::vector<std::string> f = fields_of(body);
    // Eight fields for the map, then six for each node: 20 fields make two nodes. The size is
    // tested first, as the subtraction is unsigned and would wrap. On false, r may be half filled
    // and must be dropped.
    if (f.size() < 8 || f[0] != "frame" || (f.size() - 8) % 6 != 0)
        return false;
    int size = 0;
    std::string label;
    if (!number_of(f[1], r.line) || !unescaped(f[2], r.file) || !unescaped(f[3], label) ||
        (f[4] != "zh" && f[4] != "en") || !number_of(f[5], size) ||
        (f[6] != "tree" && f[6] != "pairs") || !number_of(f[7], r.map.tree.root, true) ||
        static_cast<std::size_t>(size) != (f.size() - 8) / 6)
        return false;
    r.language = f[4];
    r.map.label = gbk_to_utf8(label);
    r.map.declared = true;
    r.map.tree_seen = f[6] == "tree";
    for (std::size_t i = 8; i < f.size(); i += 6) {
        if (f[i] != "node")
            return false;
        std::string key;
        std::string value;
        tree_drawing::node n{"", "", false, -1, -1};
        if (!unescaped(f[i + 1], key) || !unescaped(f[i + 2], value) ||
            !number_of(f[i + 4], n.left, true) || !number_of(f[i + 5], n.right, true))
            return false;
        // A colour belongs to a tree alone; a record of pairs has "-" in its place.
        if (r.map.tree_seen ? f[i + 3] != "red" && f[i + 3] != "black" : f[i + 3] != "-")
            return false;
        n.key = gbk_to_utf8(key);
        n.value = gbk_to_utf8(value);
        n.red = f[i + 3] == "red";
        r.map.tree.nodes.push_back(n);
    }
    // Without a tree the nodes' links go unchecked, so the root is set to -1 whatever the record
    // gave.
    if (!r.map.tree_seen) {
        r.map.tree.root = -1;
        return true;
    }
    return sound_tree(r.map.tree);
}

// The lines of a source in UTF-8: as they are when they are UTF-8, otherwise
// from GBK (the Windows download's sources); without their line ends.
std::vector<std::string> source_lines(const std::string &bytes)
{
    std::string text = bytes;
    bool utf8 = true;
    for (std::size_t i = 0; i < text.size() && utf8;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The sequence's length from its lead byte: 0xE6 >> 4 is 14, so three bytes. A stray
        // continuation byte gets 0, which ends the loop as not UTF-8.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        utf8 = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; utf8 && k < length; ++k)
            utf8 = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        i += length;
    }
    if (!utf8)
        text = gbk_to_utf8(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line end at the very end adds no empty line, while empty lines in between are kept, so
    // that index + 1 stays the line's number.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Looks at the last part of the path alone, after either kind of slash; without one, the whole
// text is the name.
bool is_main_cpp(const std::string &file)
{
    const std::size_t slash = file.find_last_of("/\\");
    return file.substr(slash == std::string::npos ? 0 : slash + 1) == "main.cpp";
}

std::string trimmed(const std::string &line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t end = line.find_last_not_of(" \t");
    return start == std::string::npos ? "" : line.substr(start, end - start + 1);
}

} // namespace

split_output split_records(const std::string &out)
{
    split_output s;
    std::size_t at = 0;
    for (std::size_t found; (found = out.find(record_start, at)) != std::string::npos;) {
        s.program.append(out, at, found - at);
        // NUL "show_map" TAB LENGTH TAB BODY NUL, or else the program's own.
        std::size_t digits = found + record_start.size();
        std::size_t end = digits;
        // Stops after nine digits, so std::stoul below cannot overflow; a tenth digit then stands
        // where the TAB must be, and the record is refused.
        while (end < out.size() && end - digits < 9 && out[end] >= '0' && out[end] <= '9')
            ++end;
        bool record = end > digits && end < out.size() && out[end] == '\t';
        std::size_t length = 0;
        if (record) {
            length = static_cast<std::size_t>(std::stoul(out.substr(digits, end - digits)));
            // The closing NUL must lie exactly where the length puts it, within the output.
            record = end + 1 + length < out.size() && out[end + 1 + length] == '\0';
        }
        const std::string body = record ? out.substr(end + 1, length) : "";
        // Other bytes are escaped in a true record, so a raw one, even a line end, shows that this
        // is the program's own text.
        record = record && std::all_of(body.begin(), body.end(), [](char c) {
                     return c == '\t' || (c >= 0x20 && c <= 0x7E);
                 });
        if (!record) {
            // Passes on the NUL alone and searches again from the next byte, so a true record that
            // begins inside the false one is still found.
            s.program += out[found];
            at = found + 1;
            continue;
        }
        frame_record r;
        // Counted in the program's own text, with the records before it already taken out.
        r.at = s.program.size();
        if (read_body(body, r))
            s.records.push_back(r);
        else
            ++s.unreadable;
        // Skips the TAB, the body and the closing NUL. An unreadable record is skipped too: it is
        // counted but never shown as output.
        at = end + 1 + length + 1;
    }
    s.program.append(out, at, std::string::npos);
    return s;
}

std::string page_of_run(const split_output &run, const std::string &main_cpp,
                        const std::string &program, const std::string &how_ended_en,
                        const std::string &how_ended_zh)
{
    // The first record decides the language for the whole page; with no records it is Chinese.
    const bool english = !run.records.empty() && run.records.front().language == "en";
    const std::vector<std::string> lines = source_lines(main_cpp);
    steps::page_input in;
    in.lang = english ? &steps::english() : &steps::chinese();
    in.kind = steps::page_kind::learners;
    in.written = run.program;
    in.walkthrough = english ? "../walkthrough.html" : "../walkthrough.zh-CN.html";
    in.program = program;
    in.how_ended = english ? how_ended_en : how_ended_zh;
    // The full count, which may be larger than the number of frames made below.
    in.frames_in_run = run.records.size();
    in.output_lines = most_output_lines;
    for (std::size_t i = 0; i < run.records.size() && i < most_frames; ++i) {
        const frame_record &r = run.records[i];
        steps::frame f;
        steps::excerpt e;
        // A line number can be quoted only if it lies within the source that was passed in; 0 or
        // one past the end falls back to the label.
        const bool shown =
            is_main_cpp(r.file) && r.line >= 1 && r.line <= static_cast<int>(lines.size());
        e.file = is_main_cpp(r.file) ? "src/main.cpp" : gbk_to_utf8(r.file);
        e.mark_first = e.mark_last = r.line;
        if (shown) {
            const int first = std::max(1, r.line - lines_around);
            const int last = std::min(static_cast<int>(lines.size()), r.line + lines_around);
            e.lines.assign(lines.begin() + first - 1, lines.begin() + last);
            e.first_number = first;
            f.statement = trimmed(lines[static_cast<std::size_t>(r.line - 1)]);
        } else {
            f.statement = "show_map(" + r.map.label + ")";
        }
        f.code.push_back(e);
        f.maps.push_back(r.map);
        f.written = r.at;
        in.frames.push_back(f);
    }
    return steps::page(in);
}
