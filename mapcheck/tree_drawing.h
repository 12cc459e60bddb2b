#pragma once

// Draws a red-black tree as the walk-throughs' pictures show it, in SVG: each
// node a disc with its key above its value, black a dark disc, red a light
// disc in a double red ring, and the empty leaves as small black squares. The
// tree is plain data here: the tests read it from GCC's library for the
// pictures and the step-through pages, and mapcheck from the frames that a
// learner's program writes with show_map.h.
//
// C++11: the tests compile it into copies of main.cpp, built as the program is.

#include <ostream>
#include <string>
#include <vector>

namespace tree_drawing {

struct node {
    std::string key;
    std::string value;
    bool red;
    int left; // the index of the child in the tree's nodes, -1 for an empty leaf
    int right;
};

struct tree {
    std::vector<node> nodes;
    int root; // -1 for an empty tree
};

// Text for XML or HTML; with `quotes`, for an attribute's value too.
inline std::string xml(const std::string &text, bool quotes = false)
{
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && quotes)
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The layout: every node and every empty leaf has a column of its own, in
// key order (left subtree, node, right subtree), and a row by its depth.
struct place {
    int n; // the node's index, -1 for an empty leaf
    int column;
    int row;
    int left_column; // of its children, when it is a node
    int right_column;
};

// Lays out the subtree at n, its root in `row`; gives the root's column.
inline int lay_out(const tree &t, int n, int row, int &next_column, std::vector<place> &places)
{
    if (n < 0) {
        places.push_back(place{n, next_column, row, -1, -1});
        return next_column++;
    }
    const node &at = t.nodes[static_cast<size_t>(n)];
    const int left = lay_out(t, at.left, row + 1, next_column, places);
    const int own = next_column++;
    const int right = lay_out(t, at.right, row + 1, next_column, places);
    places.push_back(place{n, own, row, left, right});
    return own;
}

// The sizes of a drawing, in pixels: the pictures' by default. A node's
// column is next to a leaf's, so a column is at least a disc's radius wide.
struct look {
    int margin;
    int column_width;
    int row_height;
    int radius;
    int font_size;
    bool tagged; // each node's group names its key, for the pages that mark changes
};

inline look pictures_look()
{
    look l = {40, 40, 76, 34, 12, false};
    return l;
}

inline int x_of(const look &l, int column)
{
    return l.margin + column * l.column_width;
}

inline int y_of(const look &l, int row)
{
    return l.margin + row * l.row_height;
}

inline int x_of(int column)
{
    return x_of(pictures_look(), column);
}

inline int y_of(int row)
{
    return y_of(pictures_look(), row);
}

const int margin = 40; // the pictures'

// The laid-out tree's size: its columns and rows.
inline void extent(const std::vector<place> &places, int &columns, int &rows)
{
    columns = 0;
    rows = 0;
    for (const place &p : places) {
        columns = p.column + 1 > columns ? p.column + 1 : columns;
        rows = p.row + 1 > rows ? p.row + 1 : rows;
    }
}

// Writes the edges, then the leaves and the nodes, of the laid-out tree. A
// node whose entry in `changed` (by index) is true gets a dashed ring around
// it, which reads apart from red and black in grey too. A tagged node names
// its key, whole, from `keys` (by index) when the drawing cuts it short.
inline void draw(std::ostream &svg, const tree &t, const std::vector<place> &places,
                 const look &l = pictures_look(),
                 const std::vector<bool> &changed = std::vector<bool>(),
                 const std::vector<std::string> &keys = std::vector<std::string>())
{
    svg << "<g stroke=\"#8c8c8c\" stroke-width=\"1.5\">\n";
    for (const place &p : places) {
        if (p.n < 0)
            continue;
        for (const int child : {p.left_column, p.right_column})
            svg << "<line x1=\"" << x_of(l, p.column) << "\" y1=\"" << y_of(l, p.row) << "\" x2=\""
                << x_of(l, child) << "\" y2=\"" << y_of(l, p.row + 1) << "\"/>\n";
    }
    svg << "</g>\n"
        << "<g font-family=\"sans-serif\" font-size=\"" << l.font_size
        << "\" text-anchor=\"middle\">\n";
    for (const place &p : places) {
        const int x = x_of(l, p.column);
        const int y = y_of(l, p.row);
        if (p.n < 0) {
            // An empty leaf: black, as in the rules.
            svg << "<rect x=\"" << x - 6 << "\" y=\"" << y - 6
                << "\" width=\"12\" height=\"12\" fill=\"#1a1a1a\"/>\n";
            continue;
        }
        // Black: a dark disc. Red: a light disc in a double red ring, which
        // still reads apart from black in grey.
        const size_t i = static_cast<size_t>(p.n);
        const node &n = t.nodes[i];
        const bool marked = i < changed.size() && changed[i];
        if (l.tagged)
            svg << "<g class=\"node" << (marked ? " changed" : "") << "\" data-key=\""
                << xml(i < keys.size() ? keys[i] : n.key, true) << "\">\n";
        else
            svg << "<g>\n";
        if (marked)
            svg << "<circle class=\"ring\" cx=\"" << x << "\" cy=\"" << y << "\" r=\""
                << l.radius + 5 << "\" fill=\"none\" stroke=\"#d9480f\" stroke-width=\"2.5\" "
                << "stroke-dasharray=\"5 3\"/>\n";
        if (n.red)
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << l.radius
                << "\" fill=\"#ffffff\" stroke=\"#c8102e\" stroke-width=\"3\"/>\n"
                << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << l.radius - 5
                << "\" fill=\"none\" stroke=\"#c8102e\" stroke-width=\"1.5\"/>\n";
        else
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << l.radius
                << "\" fill=\"#1a1a1a\"/>\n";
        const char *ink = n.red ? "#1a1a1a" : "#ffffff";
        svg << "<text x=\"" << x << "\" y=\"" << y - l.font_size / 4 << "\" fill=\"" << ink
            << "\" font-weight=\"bold\">" << xml(n.key) << "</text>\n"
            << "<text x=\"" << x << "\" y=\"" << y + l.font_size + l.font_size / 4 << "\" fill=\""
            << ink << "\">" << xml(n.value) << "</text>\n"
            << "</g>\n";
    }
    svg << "</g>\n";
}

} // namespace tree_drawing
