#pragma once

// Draws a dict as GCC's standard library holds it, a red-black tree, into an
// SVG file for the walk-throughs. It is compiled into a copy of main.cpp
// (see walkthrough_test.cpp), so it reads the library's own nodes, colours
// and links. Before drawing, it checks the tree against the red-black rules
// and against the map's own view of it, and stops the program if they do not
// hold.
//
// The copy of main.cpp is compiled as the program is, with its literals in
// GBK. The literals here are ASCII, and keys and values are written as the map
// holds them, in GBK, which escaping cannot harm: no byte of a Chinese
// character is one of & < >. The test turns the file into UTF-8.

#include "output_all.h"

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

inline std::string xml(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The layout: every node and every empty leaf has a column of its own, in
// key order (left subtree, node, right subtree), and a row by its depth.
struct place {
    const node_base *n; // null for an empty leaf
    int column;
    int row;
    int left_column; // of its children, when it is a node
    int right_column;
};

// Lays out the subtree at n, its root in `row`; gives the root's column.
inline int lay_out(const node_base *n, int row, int &next_column, std::vector<place> &places)
{
    if (n == nullptr) {
        places.push_back(place{n, next_column, row, -1, -1});
        return next_column++;
    }
    const int left = lay_out(n->_M_left, row + 1, next_column, places);
    const int own = next_column++;
    const int right = lay_out(n->_M_right, row + 1, next_column, places);
    places.push_back(place{n, own, row, left, right});
    return own;
}

const int margin = 40;
const int column_width = 40;
const int row_height = 76;
const int radius = 34;

inline int x_of(int column)
{
    return margin + column * column_width;
}

inline int y_of(int row)
{
    return margin + row * row_height;
}

} // namespace tree_picture

// Writes the tree of m to the file `file` in MAPDEMO_PICTURES_DIR, with
// `title` as its title.
inline void draw_tree(const dict &m, const char *file, const char *title)
{
    using namespace tree_picture;
    check(m);
    std::vector<place> places;
    int columns = 0;
    lay_out(m.end()._M_node->_M_parent, 0, columns, places);
    int rows = 0;
    for (const place &p : places)
        rows = p.row + 1 > rows ? p.row + 1 : rows;
    const int width = x_of(columns - 1) + margin;
    const int height = y_of(rows - 1) + margin;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "<title>" << xml(title) << "</title>\n"
        << "<g stroke=\"#8c8c8c\" stroke-width=\"1.5\">\n";
    for (const place &p : places) {
        if (p.n == nullptr)
            continue;
        for (const int child : {p.left_column, p.right_column})
            svg << "<line x1=\"" << x_of(p.column) << "\" y1=\"" << y_of(p.row) << "\" x2=\""
                << x_of(child) << "\" y2=\"" << y_of(p.row + 1) << "\"/>\n";
    }
    svg << "</g>\n"
        << "<g font-family=\"sans-serif\" font-size=\"12\" text-anchor=\"middle\">\n";
    for (const place &p : places) {
        const int x = x_of(p.column);
        const int y = y_of(p.row);
        if (p.n == nullptr) {
            // An empty leaf: black, as in the rules.
            svg << "<rect x=\"" << x - 6 << "\" y=\"" << y - 6
                << "\" width=\"12\" height=\"12\" fill=\"#1a1a1a\"/>\n";
            continue;
        }
        // Black: a dark disc. Red: a light disc in a double red ring, which
        // still reads apart from black in grey.
        const bool red = is_red(p.n);
        svg << "<g>\n";
        if (red)
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << radius
                << "\" fill=\"#ffffff\" stroke=\"#c8102e\" stroke-width=\"3\"/>\n"
                << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << radius - 5
                << "\" fill=\"none\" stroke=\"#c8102e\" stroke-width=\"1.5\"/>\n";
        else
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << radius
                << "\" fill=\"#1a1a1a\"/>\n";
        const char *ink = red ? "#1a1a1a" : "#ffffff";
        svg << "<text x=\"" << x << "\" y=\"" << y - 3 << "\" fill=\"" << ink
            << "\" font-weight=\"bold\">" << xml(entry(p.n).first) << "</text>\n"
            << "<text x=\"" << x << "\" y=\"" << y + 15 << "\" fill=\"" << ink << "\">"
            << xml(entry(p.n).second) << "</text>\n"
            << "</g>\n";
    }
    svg << "</g>\n</svg>\n";

    const std::string path = std::string(MAPDEMO_PICTURES_DIR) + "/" + file;
    std::ofstream out(path.c_str(), std::ios::binary);
    out << svg.str();
    if (!out.flush())
        broken("cannot write " + path);
}
