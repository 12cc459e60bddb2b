#pragma once

// What step_recorder.h writes down as main.cpp runs statement by statement,
// read back; what docs/steps.txt says of each frame; and the frames of the
// step-through pages made of both, for the pages' generator
// (mapcheck/steps_page.h).

#include "steps_page.h"
#include "text.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace steps {

// A frame as recorded: the statement on lines `first` to `last` of `file`
// has run.
struct recorded_frame {
    std::string file; // main.cpp or output_all.h
    int first = 0;
    int last = 0;
    int condition = -1;  // an if's condition: its value, 0 or 1
    size_t written = 0;  // bytes on standard output
    std::string m = "-"; // in output_all: the map that its m is
    std::vector<map_state> maps;
    cursor cit;
    std::vector<variable> values; // of main's variables in scope, but its maps and cit

    const map_state *map(const std::string &label) const
    {
        for (const map_state &s : maps)
            if (s.label == label)
                return &s;
        return nullptr;
    }
};

// The frames of a recording, read as step_recorder.h writes it (in UTF-8).
inline std::vector<recorded_frame> read_recording(const std::string &text)
{
    std::vector<recorded_frame> frames;
    int number = 0;
    for (std::string line : lines_of(text)) {
        ++number;
        line.pop_back();
        const std::vector<std::string> f = fields_of(line);
        auto bad = [&]() {
            return std::runtime_error("recording, line " + std::to_string(number) + ": " + line);
        };
        if (f[0] == "frame" && f.size() == 7) {
            recorded_frame fr;
            fr.file = f[1];
            fr.first = std::stoi(f[2]);
            fr.last = std::stoi(f[3]);
            fr.condition = std::stoi(f[4]);
            fr.written = std::stoul(f[5]);
            fr.m = f[6];
            frames.push_back(fr);
        } else if (frames.empty()) {
            throw bad();
        } else if (f[0] == "map" && f.size() == 3) {
            map_state s;
            s.label = f[1];
            s.declared = f[2] != "absent";
            s.tree.root = s.declared ? std::stoi(f[2]) : -1;
            frames.back().maps.push_back(s);
        } else if (f[0] == "node" && f.size() == 6 && !frames.back().maps.empty()) {
            frames.back().maps.back().tree.nodes.push_back(
                {f[1], f[2], f[3] == "red", std::stoi(f[4]), std::stoi(f[5])});
        } else if (f[0] == "cit" && f.size() >= 2 && f.size() <= 4) {
            frames.back().cit = {f[1], f.size() > 2 ? f[2] : "", f.size() > 3 ? f[3] : ""};
        } else if (f[0] == "value" && f.size() == 4 && (f[2] == "string" || f[2] == "int")) {
            frames.back().values.push_back({f[1], f[2] == "string" ? c_string(f[3]) : f[3]});
        } else {
            throw bad();
        }
    }
    return frames;
}

// ---- What each frame says happened: docs/steps.txt ----

// A frame's entry: "7. <its statement>", then "en: ..." and "zh: ...".
struct told {
    int number = 0;
    std::string code;
    std::string en;
    std::string zh;
    int line = 0; // in docs/steps.txt
};

inline std::vector<told> read_told(const std::string &text)
{
    std::vector<told> all;
    int number = 0;
    for (std::string line : lines_of(text)) {
        ++number;
        line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t dot = line.find(". ");
        if (line.compare(0, 4, "en: ") == 0 && !all.empty() && all.back().en.empty())
            all.back().en = line.substr(4);
        else if (line.compare(0, 4, "zh: ") == 0 && !all.empty() && all.back().zh.empty())
            all.back().zh = line.substr(4);
        else if (dot != std::string::npos && dot > 0 && line.find_first_not_of("0123456789") == dot)
            all.push_back({std::stoi(line.substr(0, dot)), line.substr(dot + 2), "", "", number});
        else
            throw std::runtime_error("docs/steps.txt:" + std::to_string(number) +
                                     ": neither \"N. statement\", \"en: \" nor \"zh: \": " + line);
    }
    return all;
}

// ---- The pages' frames ----

// The lines, counted from 1, of the function that begins at the line
// `signature` and ends at the next line "}".
inline std::pair<int, int> function_lines(const std::vector<std::string> &lines,
                                          const std::string &signature)
{
    const auto begin = std::find(lines.begin(), lines.end(), signature);
    const auto end = std::find(begin, lines.end(), "}");
    if (end == lines.end())
        throw std::runtime_error("no function " + signature);
    return {static_cast<int>(begin - lines.begin()) + 1, static_cast<int>(end - lines.begin()) + 1};
}

// The statement of a frame as its source has it, its lines joined by spaces.
inline std::string statement_of(const recorded_frame &f, const std::vector<std::string> &lines)
{
    std::string text;
    for (int n = f.first; n <= f.last && n <= static_cast<int>(lines.size()); ++n) {
        const std::string &line = lines[static_cast<size_t>(n - 1)];
        const size_t start = line.find_first_not_of(' ');
        text += (text.empty() ? "" : " ") + (start == std::string::npos ? "" : line.substr(start));
    }
    return text;
}

// The lines from `range.first` to `range.second` of a source, as an excerpt.
inline excerpt excerpt_of(const std::string &file, const std::vector<std::string> &lines,
                          std::pair<int, int> range, int mark_first, int mark_last, bool call,
                          int near)
{
    excerpt e;
    e.file = file;
    e.lines.assign(lines.begin() + range.first - 1, lines.begin() + range.second);
    e.first_number = range.first;
    e.mark_first = mark_first;
    e.mark_last = mark_last;
    e.call = call;
    e.near = near;
    return e;
}

// The frames of the step-through pages: each recorded frame with what
// docs/steps.txt says of it in the page's language (`said`), the code
// around its statement, and, in output_all's loop, the call that runs it.
inline std::vector<frame> frames_of(const std::vector<recorded_frame> &recorded,
                                    const std::vector<std::string> &said,
                                    const std::string &main_cpp, const std::string &output_all_h,
                                    const std::string &output_all_signature)
{
    const std::vector<std::string> main_lines = lines_without_ends(main_cpp);
    const std::vector<std::string> routine_lines = lines_without_ends(output_all_h);
    const std::pair<int, int> main_range = function_lines(main_lines, "int main()");
    const std::pair<int, int> routine_range = function_lines(routine_lines, output_all_signature);
    std::vector<frame> frames;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const recorded_frame &r = recorded[i];
        const bool inside = r.file != "main.cpp";
        frame f;
        f.statement = statement_of(r, inside ? routine_lines : main_lines);
        f.said = i < said.size() ? said[i] : "";
        if (inside) {
            // The call that the frame is in: the next frame of main.
            const auto caller =
                std::find_if(recorded.begin() + static_cast<long>(i), recorded.end(),
                             [](const recorded_frame &c) { return c.file == "main.cpp"; });
            if (caller == recorded.end())
                throw std::runtime_error("a frame of output_all.h with no call in main after it");
            f.code.push_back(excerpt_of("src/output_all.h", routine_lines, routine_range, r.first,
                                        r.last, false, 1));
            f.code.push_back(excerpt_of("src/main.cpp", main_lines, main_range, caller->first,
                                        caller->last, true, 1));
        } else {
            f.code.push_back(
                excerpt_of("src/main.cpp", main_lines, main_range, r.first, r.last, false, 2));
        }
        f.maps = r.maps;
        f.cit = r.cit;
        if (r.condition >= 0) {
            // "if (cond)": the condition alone.
            f.condition = f.statement.substr(4, f.statement.size() - 5);
            f.condition_value = r.condition != 0;
        }
        f.m = r.m == "-" ? "" : r.m;
        f.variables = r.values;
        f.written = r.written;
        frames.push_back(f);
    }
    return frames;
}

} // namespace steps
