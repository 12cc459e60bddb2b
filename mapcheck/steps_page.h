#pragma once

// Step-through pages: a program's maps shown frame by frame, as the red-black
// trees that GCC's library holds, with the code around each frame's
// statement, the maps flat (size and pairs), the frame's variables, what
// changed since the frame before, and what the program has written so far.
// One generator for the pages of the downloads (docs/steps.html and
// docs/steps.zh-CN.html, which the tests make from the program run statement
// by statement) and for the page that `mapcheck steps` makes of a learner's
// own run, from the frames that src/show_map.h writes at each call.
//
// A page is plain HTML with its CSS, script and pictures inline, nothing
// fetched. Its script shows one frame at a time, moved by the arrow keys and
// the buttons, the frame's number in the address (#7). Without the script,
// and on paper, every frame shows, one after another, with the lines of code
// around its statement.

#include "tree_drawing.h"

#include <cstddef>
#include <string>
#include <vector>

namespace steps {

// ---- A frame ----

struct cursor {
    std::string where = "absent"; // absent (not declared yet), unset, end or node
    std::string map;              // end, node: the map it is in
    std::string key;              // node: the key of the entry it is at
};

struct map_state {
    std::string label; // as the code names it: name, people, (*p)
    bool declared = false;
    bool tree_seen = true; // false: only its pairs could be read, not its tree
    tree_drawing::tree tree{{}, -1};
};

// A variable of the frame, as data: its name, and its value as C++ would
// write it ("武汉" with its quotes, 0).
struct variable {
    std::string name;
    std::string value;
};

// Lines of a source shown in a frame, some of them marked: the statement
// that ran, or the call that the frame is inside.
struct excerpt {
    std::string file;               // as the learner finds it: src/main.cpp
    std::vector<std::string> lines; // UTF-8
    int first_number = 1;           // of lines[0]
    int mark_first = 0;             // the marked lines, by number
    int mark_last = -1;
    bool call = false; // the marked lines are the call that is running, not what ran
    int near = 2;      // the lines around the mark shown without the script and on paper
};

struct frame {
    std::string statement; // what ran, as the code has it, on one line
    std::string said;      // what happened, in the page's language ("" for none); a
                           // [phrase] in brackets links to the rules of the tree
    std::vector<excerpt> code;
    std::vector<map_state> maps; // UTF-8
    cursor cit;
    std::string condition; // an if's condition that was tested, as the code has it
    bool condition_value = false;
    std::string m; // in output_all: the map that its parameter m is
    std::vector<variable> variables;
    std::size_t written = 0; // bytes on standard output, of `written` below

    const map_state *map(const std::string &label) const;
};

// ---- What changed since the frame before ----

struct key_change {
    std::string key;
    bool is_new = false;     // went in
    bool recoloured = false; // its colour changed: now `red`
    bool red = false;
    bool moved = false; // it has another parent: a rotation moved it
    bool value = false; // its value changed
};

struct map_change {
    std::vector<key_change> keys; // in key order, those that changed
    std::vector<std::string> erased;
    bool rotated = false; // a node that stayed has another parent
};

// From the map before (nullptr: none yet) to the map after.
map_change change_of(const map_state *before, const map_state &after);

// ---- The page ----

// A page's words, in its language: English or Chinese.
struct language;
const language &english();
const language &chinese();
// "en" or "zh-CN" of <html lang>.
const std::string &code_of(const language &lang);

enum class page_kind {
    program,  // the program of the walk-through, statement by statement
    learners, // a learner's run, one frame for each call of show_map
};

struct page_input {
    const language *lang = nullptr;
    page_kind kind = page_kind::program;
    std::vector<frame> frames;
    std::string written; // all that the program wrote on standard output, GBK
    // Where the walk-through is, from the page ("walkthrough.html"); and the
    // page in the other language beside it ("" for none).
    std::string walkthrough;
    std::string other_language;
    std::string program;           // learners: the program that ran, as shown to them
    std::string how_ended;         // learners: how its run ended, when not as usual ("" otherwise)
    std::size_t frames_in_run = 0; // learners: the frames of the run, when more than are shown
    std::size_t output_lines = 0;  // the most lines of output each frame shows, 0 for all
};

std::string page(const page_input &in);

// The description of a frame's map for those who cannot see the picture:
// each node with its value, colour and place, and where cit is.
std::string description(const language &lang, const frame &f, const map_state &s);

} // namespace steps
