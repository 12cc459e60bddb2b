#pragma once

// Records what the step-through pages show, frame by frame: at each mark, the
// statement that has just run, the bytes written so far, the trees of the
// maps that main's marks name (`name` and `name1`) as GCC's library holds them
// (checked against the red-black rules at every frame) and where `cit` is. It is compiled into a
// copy of main.cpp and of output_all.h with a mark after each statement (see walkthrough_test.cpp),
// built as the program is; the test reads the recording, in GBK like the maps' strings, and makes
// the pages from it.
//
// A recording is lines of fields separated by tabs:
//   frame FILE FIRST LAST CONDITION WRITTEN M
//         the statement on lines FIRST to LAST of FILE has run (CONDITION:
//         -1, or the value of the if's condition that was tested), WRITTEN
//         bytes are on standard output, and M is the map that output_all's m
//         is, or "-" outside it;
//   map LABEL ROOT   the tree of each map, ROOT the index of its root
//         node (-1 for an empty tree), or "absent" before it is declared;
//   node KEY VALUE COLOUR LEFT RIGHT
//         its nodes in key order, their children by index (-1 for a leaf);
//   cit absent | unset | end MAP | node MAP KEY
//   value NAME TYPE TEXT
//         each other variable of main in scope, TYPE string or int, its
//         text as the program holds it.

#include "output_all.h"
#include "tree_picture.h"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <vector>

#include <unistd.h>

namespace step_recorder {

// The maps that main shows, those declared so far as null, and its cursor,
// as its last mark said.
struct watched_map {
    const char *label;
    const dict *map;
};

// Another variable of main: a string or an int.
struct watched_value {
    const char *label;
    const std::string *text;
    const int *number;
};

inline watched_value value(const char *label, const std::string &text)
{
    return watched_value{label, &text, nullptr};
}

inline watched_value value(const char *label, const int &number)
{
    return watched_value{label, nullptr, &number};
}

struct in_scope {
    std::vector<watched_map> maps;
    const dict::const_iterator *cit;
    std::vector<watched_value> values;
};

inline in_scope &watched()
{
    static in_scope w = {{}, nullptr, {}};
    return w;
}

inline std::FILE *recording()
{
    static std::FILE *file = std::fopen(MAPDEMO_STEPS_RECORDING, "wb");
    if (file == nullptr)
        tree_picture::broken("cannot write " MAPDEMO_STEPS_RECORDING);
    return file;
}

inline const char *label_of(const dict *m)
{
    if (m == nullptr)
        return "-";
    for (const watched_map &w : watched().maps)
        if (w.map == m)
            return w.label;
    return "?";
}

inline void write_map(const char *label, const dict *m)
{
    std::FILE *out = recording();
    if (m == nullptr) {
        std::fprintf(out, "map\t%s\tabsent\n", label);
        return;
    }
    tree_picture::check(*m);
    const tree_drawing::tree t = tree_picture::read(*m);
    std::fprintf(out, "map\t%s\t%d\n", label, t.root);
    for (const tree_drawing::node &n : t.nodes)
        std::fprintf(out, "node\t%s\t%s\t%s\t%d\t%d\n", n.key.c_str(), n.value.c_str(),
                     n.red ? "red" : "black", n.left, n.right);
}

inline void write_cit()
{
    std::FILE *out = recording();
    const in_scope &w = watched();
    if (w.cit == nullptr) {
        std::fputs("cit\tabsent\n", out);
        return;
    }
    const tree_picture::node_base *at = w.cit->_M_node;
    if (at == nullptr) {
        std::fputs("cit\tunset\n", out);
        return;
    }
    for (const watched_map &watched_one : w.maps) {
        const dict *m = watched_one.map;
        if (m == nullptr)
            continue;
        if (at == m->end()._M_node) {
            std::fprintf(out, "cit\tend\t%s\n", label_of(m));
            return;
        }
        for (dict::const_iterator it = m->begin(); it != m->end(); ++it)
            if (it._M_node == at) {
                std::fprintf(out, "cit\tnode\t%s\t%s\n", label_of(m), it->first.c_str());
                return;
            }
    }
    tree_picture::broken("cit is at no entry of the maps watched, nor at their end()");
}

inline void frame(const char *file, int first, int last, int condition, const dict *m)
{
    // Standard output is a file here: its offset is what has been written.
    std::cout.flush();
    const off_t written = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (!std::cout || written < 0)
        tree_picture::broken("standard output must be a file");
    std::FILE *out = recording();
    std::fprintf(out, "frame\t%s\t%d\t%d\t%d\t%lld\t%s\n", file, first, last, condition,
                 static_cast<long long>(written), label_of(m));
    for (const watched_map &w : watched().maps)
        write_map(w.label, w.map);
    write_cit();
    for (const watched_value &v : watched().values) {
        if (v.text != nullptr)
            std::fprintf(out, "value\t%s\tstring\t%s\n", v.label, v.text->c_str());
        else
            std::fprintf(out, "value\t%s\tint\t%d\n", v.label, *v.number);
    }
    if (std::fflush(out) != 0)
        tree_picture::broken("cannot write " MAPDEMO_STEPS_RECORDING);
}

// After a statement of main.
inline void in_main(int first, int last, std::initializer_list<watched_map> maps,
                    const dict::const_iterator *cit, std::initializer_list<watched_value> values)
{
    watched() = in_scope{maps, cit, values};
    frame("main.cpp", first, last, -1, nullptr);
}

// The condition of an if in main, tested: gives its value.
inline bool test(int first, int last, std::initializer_list<watched_map> maps,
                 const dict::const_iterator *cit, std::initializer_list<watched_value> values,
                 bool condition)
{
    watched() = in_scope{maps, cit, values};
    frame("main.cpp", first, last, condition ? 1 : 0, nullptr);
    return condition;
}

// After a pass of output_all's loop, whose cursor is main's.
inline void in_output_all(int first, int last, const dict::const_iterator &cit, const dict &m)
{
    if (&cit != watched().cit)
        tree_picture::broken("output_all moves another cursor than main's cit");
    frame("output_all.h", first, last, -1, &m);
}

} // namespace step_recorder
