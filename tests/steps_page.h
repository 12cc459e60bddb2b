#pragma once

// The step-through pages, docs/steps.html and docs/steps.zh-CN.html: main.cpp
// run statement by statement, one frame for each statement of main that ran
// and for each pass of output_all's loop, in the order they ran. Each frame
// shows the code with the statement marked, the trees of name and name1 as
// GCC's library held them then (drawn as the walk-throughs' pictures are),
// where cit was, the output so far with the frame's lines marked, and one
// sentence of what happened. They are made from the recording that
// step_recorder.h writes (see there) and from docs/steps.txt, which says what
// happened in each frame, in English and in Chinese.
//
// A page is plain HTML with its CSS, script and pictures inline, nothing
// fetched. Its script shows one frame at a time, moved by the arrow keys and
// the buttons, the frame's number in the address (#7). Without the script,
// and on paper, every frame shows, one after another, with the lines of code
// around its statement.

#include "text.h"
#include "tree_drawing.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace steps {

// ---- The recording ----

struct cursor {
    std::string where = "absent"; // absent (not declared yet), unset, end or node
    std::string map;              // end, node: the map it is in
    std::string key;              // node: the key of the entry it is at
};

struct map_state {
    std::string label;
    bool declared = false;
    tree_drawing::tree tree{{}, -1};
};

struct frame {
    std::string file; // main.cpp or output_all.h
    int first = 0;    // the statement's lines in that file
    int last = 0;
    int condition = -1;  // an if's condition: its value, 0 or 1
    size_t written = 0;  // bytes on standard output
    std::string m = "-"; // in output_all: the map that its m is
    std::vector<map_state> maps;
    cursor cit;

    const map_state *map(const std::string &label) const
    {
        for (const map_state &s : maps)
            if (s.label == label)
                return &s;
        return nullptr;
    }
};

inline std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The frames of a recording, read as step_recorder.h writes it (in UTF-8).
inline std::vector<frame> read_recording(const std::string &text)
{
    std::vector<frame> frames;
    int number = 0;
    for (std::string line : lines_of(text)) {
        ++number;
        line.pop_back();
        const std::vector<std::string> f = fields_of(line);
        auto bad = [&]() {
            return std::runtime_error("recording, line " + std::to_string(number) + ": " + line);
        };
        if (f[0] == "frame" && f.size() == 7) {
            frame fr;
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

// ---- The page ----

// The words of a page in its language.
struct language {
    std::string lang; // of <html lang>
    std::string file; // steps.html
    std::string title;
    std::string intro;    // HTML
    std::string controls; // the buttons' group's label
    std::string first;    // the buttons
    std::string previous;
    std::string next;
    std::string last;
    std::string code_label; // for the code, the trees and the output
    std::string trees_label;
    std::string output_label;
    std::string not_declared; // in place of a map not declared yet
    std::string empty;        // beside an empty map's one leaf
    std::string not_set;      // beside cit before it is set
    std::string m_is;         // after the map that output_all's m is
    std::string nothing_yet;  // in place of the output before there is any
};

inline std::string html(const std::string &text)
{
    return tree_drawing::xml(text, true);
}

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
inline std::string statement_of(const frame &f, const std::vector<std::string> &lines)
{
    std::string text;
    for (int n = f.first; n <= f.last && n <= static_cast<int>(lines.size()); ++n) {
        const std::string &line = lines[static_cast<size_t>(n - 1)];
        const size_t start = line.find_first_not_of(' ');
        text += (text.empty() ? "" : " ") + (start == std::string::npos ? "" : line.substr(start));
    }
    return text;
}

// A listing of lines `from` to `to` of a source: the lines from `mark_first`
// to `mark_last` marked with `mark`, and those within `near` lines of them
// shown without the script and on paper.
inline std::string listing(const std::vector<std::string> &lines, std::pair<int, int> range,
                           int mark_first, int mark_last, const char *mark, int near)
{
    std::string out = "<pre class=\"listing\"><code>";
    for (int n = range.first; n <= range.second; ++n) {
        std::string cls = "l";
        if (n >= mark_first && n <= mark_last)
            cls += std::string(" ") + mark;
        if (n >= mark_first - near && n <= mark_last + near)
            cls += " near";
        out += "<span class=\"" + cls + "\"><span class=\"n\">" + std::to_string(n) + "</span>" +
               html(lines[static_cast<size_t>(n - 1)]) + "</span>";
    }
    return out + "</code></pre>\n";
}

// ---- The trees, the cursor, in SVG ----

const int title_band = 26; // above the trees: the map's name
const int cit_band = 44;   // below them: cit and its arrow
const int panel_gap = 24;
const char *const cit_ink = "#1d5fb4";

// A map's tree laid out as the pictures lay it out.
struct laid_out {
    std::vector<tree_drawing::place> places;
    int columns = 0;
    int rows = 0;
};

inline laid_out lay_out(const map_state &s)
{
    laid_out l;
    int next = 0;
    tree_drawing::lay_out(s.tree, s.tree.root, 0, next, l.places);
    tree_drawing::extent(l.places, l.columns, l.rows);
    return l;
}

// The width of a map's panel in a frame: its tree, and end() past it when cit
// is there.
inline int panel_width(const frame &f, const map_state &s)
{
    const laid_out l = lay_out(s);
    const bool end_here = f.cit.where == "end" && f.cit.map == s.label;
    return std::max(200, tree_drawing::x_of(l.columns - (end_here ? 0 : 1)) + tree_drawing::margin +
                             (end_here ? 12 : 0));
}

// Each map's panel keeps one width, and the trees one height, in every frame,
// so that nothing moves but what changed.
struct frame_size {
    std::vector<int> widths; // of the maps' panels, in the recording's order
    int tree_height = 0;
};

inline frame_size size_of(const std::vector<frame> &frames)
{
    frame_size size;
    for (const frame &f : frames)
        for (size_t i = 0; i < f.maps.size(); ++i) {
            if (size.widths.size() <= i)
                size.widths.push_back(0);
            size.widths[i] = std::max(size.widths[i], panel_width(f, f.maps[i]));
            const laid_out l = lay_out(f.maps[i]);
            size.tree_height = std::max(size.tree_height, tree_drawing::y_of(l.rows - 1) + 20);
        }
    return size;
}

inline std::string trees_svg(const frame &f, const frame_size &size, const language &lang)
{
    using namespace tree_drawing;
    int width = -panel_gap;
    for (const int w : size.widths)
        width += w + panel_gap;
    const int height = title_band + size.tree_height + cit_band;
    std::ostringstream svg;
    svg << "<svg class=\"trees\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
        << "\" role=\"img\" aria-label=\"" << html(lang.trees_label) << "\">\n";
    int left = 0;
    for (size_t i = 0; i < f.maps.size(); ++i) {
        const map_state &s = f.maps[i];
        svg << "<text x=\"" << left + 6 << "\" y=\"17\" font-family=\"monospace\" font-size=\"15\" "
            << "font-weight=\"bold\">" << html(s.label);
        if (s.label == f.m)
            svg << "<tspan font-weight=\"normal\" font-family=\"sans-serif\" font-size=\"12\" "
                << "fill=\"#555555\">" << html(lang.m_is) << "</tspan>";
        svg << "</text>\n";
        svg << "<g class=\"map\" data-map=\"" << html(s.label) << "\" transform=\"translate("
            << left << "," << title_band << ")\">\n";
        if (!s.declared) {
            svg << "<text x=\"6\" y=\"" << margin << "\" font-family=\"sans-serif\" "
                << "font-size=\"13\" fill=\"#666666\">" << html(lang.not_declared) << "</text>\n";
        } else {
            const laid_out l = lay_out(s);
            draw(svg, s.tree, l.places);
            if (s.tree.root < 0)
                svg << "<text x=\"" << x_of(0) << "\" y=\"" << y_of(0) + 28
                    << "\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"12\" "
                    << "fill=\"#666666\">" << html(lang.empty) << "</text>\n";
            // cit: an arrow up from below to its node, or to end() past the
            // last leaf. A node's column holds nothing below it.
            int x = -1;
            int tip = 0;
            if (f.cit.where == "end" && f.cit.map == s.label) {
                x = x_of(l.columns) + 6;
                const int y = y_of(0);
                svg << "<g class=\"end\"><rect x=\"" << x - 24 << "\" y=\"" << y - 12
                    << "\" width=\"48\" height=\"24\" rx=\"3\" fill=\"#ffffff\" stroke=\"#555555\" "
                    << "stroke-dasharray=\"4 3\"/>\n<text x=\"" << x << "\" y=\"" << y + 4
                    << "\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"12\">"
                    << "end()</text></g>\n";
                tip = y + 14;
            } else if (f.cit.where == "node" && f.cit.map == s.label) {
                for (const place &p : l.places)
                    if (p.n >= 0 && s.tree.nodes[static_cast<size_t>(p.n)].key == f.cit.key) {
                        x = x_of(p.column);
                        tip = y_of(p.row) + radius + 3;
                    }
            }
            if (x >= 0) {
                const int foot = size.tree_height + cit_band - 24;
                svg << "<g class=\"cit\" fill=\"" << cit_ink << "\" stroke=\"" << cit_ink
                    << "\">\n<line x1=\"" << x << "\" y1=\"" << foot << "\" x2=\"" << x
                    << "\" y2=\"" << tip + 8 << "\" stroke-width=\"2.5\"/>\n<polygon points=\"" << x
                    << "," << tip << " " << x - 6 << "," << tip + 11 << " " << x + 6 << ","
                    << tip + 11 << "\" stroke=\"none\"/>\n<text x=\"" << x << "\" y=\"" << foot + 16
                    << "\" text-anchor=\"middle\" font-family=\"monospace\" "
                    << "font-size=\"14\" font-weight=\"bold\" stroke=\"none\">cit</text>\n</g>\n";
            }
        }
        svg << "</g>\n";
        left += size.widths[i] + panel_gap;
    }
    if (f.cit.where == "unset")
        svg << "<text class=\"cit\" x=\"6\" y=\"" << height - 10 << "\" font-family=\"monospace\" "
            << "font-size=\"14\" font-weight=\"bold\" fill=\"" << cit_ink << "\">cit<tspan "
            << "font-family=\"sans-serif\" font-weight=\"normal\" font-size=\"13\" "
               "fill=\"#555555\">"
            << " " << html(lang.not_set) << "</tspan></text>\n";
    svg << "</svg>\n";
    return svg.str();
}

// ---- The page ----

// The output so far, in UTF-8, its lines written in this frame marked. `gbk`
// is all that the program wrote.
inline std::string output_so_far(const std::string &gbk, size_t before, size_t now,
                                 const language &lang)
{
    if (now == 0)
        return "<p class=\"output none\">" + html(lang.nothing_yet) + "</p>\n";
    std::string out = "<pre class=\"output\" aria-label=\"" + html(lang.output_label) + "\"><code>";
    for (size_t start = 0; start < now;) {
        size_t end = gbk.find('\n', start);
        end = end == std::string::npos || end >= now ? now : end + 1;
        std::string line = convert(gbk.substr(start, end - start), "GBK", "UTF-8");
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        out += std::string("<span class=\"l") + (end > before ? " new" : "") + "\">" + html(line) +
               "</span>";
        start = end;
    }
    return out + "</code></pre>\n";
}

const char *const css = R"(
body { max-width: 78em; margin: 0 auto; padding: 0 1em 2em; font-family: sans-serif; line-height: 1.5; color: #1a1a1a; }
h1 { font-size: 1.5em; margin: 0.6em 0 0.3em; }
.intro { margin: 0.3em 0; }
.controls { position: sticky; top: 0; z-index: 1; background: #ffffff; display: flex; flex-wrap: wrap; align-items: center; gap: 0.4em; padding: 0.5em 0; border-bottom: 1px solid #cccccc; }
.controls[hidden] { display: none; }
.controls button { font: inherit; padding: 0.2em 0.8em; cursor: pointer; }
.controls .counter { min-width: 5.5em; text-align: center; font-weight: bold; font-variant-numeric: tabular-nums; }
.frame { border-top: 2px solid #cccccc; margin-top: 1.2em; padding-top: 0.4em; }
.js .frame { display: none; border-top: 0; margin-top: 0.6em; }
.js .frame.current { display: block; }
.frame h2 { font-size: 1.05em; margin: 0.2em 0; font-weight: normal; }
.frame h2 .number { font-weight: bold; margin-right: 0.6em; }
.said { font-size: 1.1em; margin: 0.3em 0 0.7em; }
.panes { display: grid; grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); grid-template-rows: auto 1fr; grid-template-areas: "code trees" "code output"; gap: 0.6em 1.2em; align-items: start; }
.panes .code { grid-area: code; }
.panes .trees { grid-area: trees; }
.panes .out { grid-area: output; }
@media (max-width: 60em) { .panes { grid-template-columns: minmax(0, 1fr); grid-template-rows: auto; grid-template-areas: "trees" "output" "code"; } }
pre { background: #f4f4f4; margin: 0 0 0.6em; padding: 0.4em 0; overflow-x: auto; font-size: 0.85em; line-height: 1.4; tab-size: 8; -moz-tab-size: 8; }
pre code { font-family: monospace; }
pre .l { display: block; white-space: pre; padding: 0 0.6em; min-height: 1.4em; }
.listing .l:not(.near) { display: none; }
.js .listing .l { display: block; }
.l .n { display: inline-block; width: 2.4em; color: #777777; user-select: none; }
.l.ran, .output .l.new { background: #fff0a8; box-shadow: inset 4px 0 #c28f00; }
.l.call { background: #e4ecfa; box-shadow: inset 4px 0 #7f9fd8; }
.output.none { color: #666666; font-style: italic; margin: 0; }
svg.trees { display: block; max-width: 100%; height: auto; }
@media print {
  @page { margin: 10mm; }
  body { max-width: none; margin: 0; padding: 0; font-size: 8.5pt; line-height: 1.3; }
  h1 { font-size: 12pt; margin: 0 0 0.2em; }
  .intro { margin: 0 0 0.3em; }
  .controls { display: none; }
  .frame, .js .frame { display: block; break-inside: avoid; page-break-inside: avoid; border-top: 1px solid #999999; margin: 0; padding: 1.2mm 0 2.5mm; }
  .js .listing .l:not(.near) { display: none; }
  .frame h2 { font-size: 9pt; margin: 0; }
  .said { font-size: 9pt; margin: 0.2em 0 0.4em; }
  .panes { grid-template-columns: 58% minmax(0, 1fr); grid-template-rows: auto; grid-template-areas: "code code" "trees output"; gap: 1mm 4mm; }
  pre { font-size: 7.5pt; line-height: 1.3; padding: 0.5mm 0; margin: 0; overflow: visible; }
  pre .l { white-space: pre-wrap; overflow-wrap: anywhere; padding-left: 4.4em; text-indent: -3.8em; min-height: 1.3em; }
  .l .n { width: 3.2em; text-indent: 0; }
  .l.ran, .output .l.new, .l.call { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

const char *const script = R"(
(function () {
  var frames = document.querySelectorAll('.frame');
  var controls = document.querySelector('.controls');
  var counter = controls.querySelector('.counter');
  var buttons = {};
  controls.querySelectorAll('button').forEach(function (b) { buttons[b.dataset.go] = b; });
  var at = -1;
  function show(i) {
    i = Math.max(0, Math.min(frames.length - 1, i));
    if (at >= 0) frames[at].classList.remove('current');
    at = i;
    frames[at].classList.add('current');
    counter.textContent = (at + 1) + ' / ' + frames.length;
    buttons.first.disabled = buttons.previous.disabled = at === 0;
    buttons.next.disabled = buttons.last.disabled = at === frames.length - 1;
    if (location.hash !== '#' + (at + 1)) history.replaceState(null, '', '#' + (at + 1));
  }
  function fromAddress() {
    var n = /^#(\d+)$/.exec(location.hash);
    show(n ? parseInt(n[1], 10) - 1 : 0);
  }
  var moves = {
    first: function () { return 0; },
    previous: function () { return at - 1; },
    next: function () { return at + 1; },
    last: function () { return frames.length - 1; }
  };
  Object.keys(moves).forEach(function (name) {
    buttons[name].addEventListener('click', function () { show(moves[name]()); });
  });
  document.addEventListener('keydown', function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    var name = { ArrowRight: 'next', ArrowLeft: 'previous', Home: 'first', End: 'last' }[e.key];
    if (!name) return;
    e.preventDefault();
    show(moves[name]());
  });
  window.addEventListener('hashchange', fromAddress);
  // The frames' headings are where the address leads without the script;
  // with it, the address only chooses the frame.
  document.querySelectorAll('.frame h2[id]').forEach(function (h) {
    h.dataset.frame = h.id;
    h.removeAttribute('id');
  });
  document.documentElement.classList.add('js');
  controls.hidden = false;
  fromAddress();
})();
)";

// The page: every frame, each with what docs/steps.txt says of it in this
// language (`said`, one for each frame). `main_cpp` and `output_all_h` are the
// sources, `written` all that the program wrote.
inline std::string page(const language &lang, const std::vector<frame> &frames,
                        const std::vector<std::string> &said, const std::string &main_cpp,
                        const std::string &output_all_h, const std::string &written,
                        const std::string &output_all_signature)
{
    const std::vector<std::string> main_lines = lines_without_ends(main_cpp);
    const std::vector<std::string> routine_lines = lines_without_ends(output_all_h);
    const std::pair<int, int> main_range = function_lines(main_lines, "int main()");
    const std::pair<int, int> routine_range = function_lines(routine_lines, output_all_signature);
    const frame_size size = size_of(frames);
    const std::string total = std::to_string(frames.size());

    std::string body;
    size_t before = 0;
    const frame *caller = nullptr; // the call of output_all that the frames inside it are in
    for (size_t i = 0; i < frames.size(); ++i) {
        const frame &f = frames[i];
        const bool inside = f.file != "main.cpp";
        if (inside && caller == nullptr)
            for (size_t j = i; j < frames.size() && caller == nullptr; ++j)
                if (frames[j].file == "main.cpp")
                    caller = &frames[j];
        const std::string number = std::to_string(i + 1);
        const std::string code = statement_of(f, inside ? routine_lines : main_lines);
        body += "<section class=\"frame\">\n<h2 id=\"" + number + "\"><span class=\"number\">" +
                number + " / " + total + "</span> <code>" + html(code) + "</code></h2>\n";
        body += "<p class=\"said\">" + html(said[i]) + "</p>\n";
        body += "<div class=\"panes\">\n<div class=\"code\" aria-label=\"" + html(lang.code_label) +
                "\">\n";
        if (inside) {
            body += listing(routine_lines, routine_range, f.first, f.last, "ran", 1);
            body += listing(main_lines, main_range, caller->first, caller->last, "call", 0);
        } else {
            body += listing(main_lines, main_range, f.first, f.last, "ran", 2);
            caller = nullptr;
        }
        body += "</div>\n<div class=\"trees\">\n" + trees_svg(f, size, lang) + "</div>\n";
        body += "<div class=\"out\">\n" + output_so_far(written, before, f.written, lang) +
                "</div>\n</div>\n</section>\n";
        before = f.written;
    }
    return "<!DOCTYPE html>\n<html lang=\"" + lang.lang +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           html(lang.title) + "</title>\n<style>" + css + "</style>\n</head>\n<body>\n<h1>" +
           html(lang.title) + "</h1>\n<p class=\"intro\">" + lang.intro +
           "</p>\n<nav class=\"controls\" aria-label=\"" + html(lang.controls) +
           "\" hidden>\n<button type=\"button\" data-go=\"first\">« " + html(lang.first) +
           "</button>\n<button type=\"button\" data-go=\"previous\">‹ " + html(lang.previous) +
           "</button>\n<span class=\"counter\" aria-live=\"polite\">1 / " + total +
           "</span>\n<button type=\"button\" data-go=\"next\">" + html(lang.next) +
           " ›</button>\n<button type=\"button\" data-go=\"last\">" + html(lang.last) +
           " »</button>\n</nav>\n<main>\n" + body + "</main>\n<script>" + script +
           "</script>\n</body>\n</html>\n";
}

} // namespace steps
