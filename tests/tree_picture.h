#pragma once

// Draws a dict as GCC's standard library holds it, a red-black tree, into an
// SVG file for the walk-throughs. It is compiled into a copy of main.cpp
// (see walkthrough_test.cpp), so it reads the library's own nodes, colours
// and links. Before drawing, it checks the tree against the red-black rules
// and against the map's own view of it, and stops the program if they do not
// hold. What it reads it hands on as plain data (read), which
// tree_drawing.h draws; step_recorder.h writes it down, frame by frame.
//
// The copy of main.cpp is compiled as the program is, with its literals in
// GBK. The literals here are ASCII, and keys and values are written as the map
// holds them, in GBK, which escaping cannot harm: no byte of a Chinese
// character is one of & < >. The test turns the file into UTF-8.

#include "output_all.h"
#include "tree_drawing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(__GLIBCXX__)
#error "tree_picture.h reads the nodes of GCC's standard library (libstdc++)"
#endif

namespace tree_picture {

typedef std::_Rb_tree_node_base node_base;
typedef std::_Rb_tree_node<dict::value_type> node;

[[noreturn]] inline void broken(const std::string &why)
{
    std::fprintf(stderr, "tree_picture: %s\n", why.c_str());
    std::abort();
}

inline const dict::value_type &entry(const node_base *n)
{
    return *static_cast<const node *>(n)->_M_valptr();
}

inline bool is_red(const node_base *n)
{
    return n != nullptr && n->_M_color == std::_S_red;
}

// Checks the subtree at n and gives the number of black nodes on every path
// from n down to an empty leaf (the leaves, black, not counted).
inline int black_height(const node_base *n, std::vector<const node_base *> &in_order)
{
    if (n == nullptr)
        return 0;
    for (const node_base *child : {n->_M_left, n->_M_right}) {
        if (child != nullptr && child->_M_parent != n)
            broken("a child does not link back to its parent");
        if (is_red(n) && is_red(child))
            broken("a red node has a red child");
    }
    const int left = black_height(n->_M_left, in_order);
    in_order.push_back(n);
    const int right = black_height(n->_M_right, in_order);
    if (left != right)
        broken("two paths down from a node pass different numbers of black nodes");
    return left + (is_red(n) ? 0 : 1);
}

// The rules of a red-black tree, and the tree as the map shows it: the root is
// black, a red node has black children, every path from a node down to an
// empty leaf passes the same number of black nodes; the nodes in order are
// the entries that the map's iteration visits, in ascending key order.
inline void check(const dict &m)
{
    const node_base *header = m.end()._M_node;
    const node_base *root = header->_M_parent;
    std::vector<const node_base *> in_order;
    if (root != nullptr) {
        if (root->_M_parent != header)
            broken("the root does not link back to the map");
        if (is_red(root))
            broken("the root is red");
    }
    black_height(root, in_order);
    if (in_order.size() != m.size())
        broken("the tree has another number of nodes than the map has entries");
    dict::const_iterator it = m.begin();
    for (size_t i = 0; i < in_order.size(); ++i, ++it) {
        if (it._M_node != in_order[i])
            broken("the tree's order is not the map's");
        if (i > 0 && !(entry(in_order[i - 1]).first < entry(in_order[i]).first))
            broken("the keys are not in ascending order");
    }
}

// The tree of m as plain data, for drawing: its nodes in order, each with
// its key, value, colour and children.
inline tree_drawing::tree read(const dict &m)
{
    tree_drawing::tree t;
    std::vector<const node_base *> in_order;
    black_height(m.end()._M_node->_M_parent, in_order);
    for (const node_base *n : in_order)
        t.nodes.push_back({entry(n).first, entry(n).second, is_red(n), -1, -1});
    auto index = [&](const node_base *n) -> int {
        for (size_t i = 0; i < in_order.size(); ++i)
            if (in_order[i] == n)
                return static_cast<int>(i);
        return -1;
    };
    for (size_t i = 0; i < in_order.size(); ++i) {
        t.nodes[i].left = index(in_order[i]->_M_left);
        t.nodes[i].right = index(in_order[i]->_M_right);
    }
    t.root = index(m.end()._M_node->_M_parent);
    return t;
}

} // namespace tree_picture

#ifdef MAPDEMO_PICTURES_DIR
// Writes the tree of m to the file `file` in MAPDEMO_PICTURES_DIR, with
// `title` as its title.
inline void draw_tree(const dict &m, const char *file, const char *title)
{
    using namespace tree_drawing;
    tree_picture::check(m);
    const tree t = tree_picture::read(m);
    std::vector<place> places;
    int columns = 0;
    lay_out(t, t.root, 0, columns, places);
    int rows = 0;
    extent(places, columns, rows);
    const int width = x_of(columns - 1) + margin;
    const int height = y_of(rows - 1) + margin;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "<title>" << xml(title) << "</title>\n";
    draw(svg, t, places);
    svg << "</svg>\n";

    const std::string path = std::string(MAPDEMO_PICTURES_DIR) + "/" + file;
    std::ofstream out(path.c_str(), std::ios::binary);
    out << svg.str();
    if (!out.flush())
        tree_picture::broken("cannot write " + path);
}
#endif
