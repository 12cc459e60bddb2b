#pragma once

// show_map.h: see a std::map of your program as the tree that the library
// holds.
//
// Include it below the other #include lines of main.cpp, then write, at any
// place of your code where a map is in scope,
//
//     show_map(people);
//
// and the program writes, at that point of its output, the map's red-black
// tree: a line that names the call, then one line for each entry, with its
// colour (in Chinese: hong for red, hei for black), its key and its value.
// The tree lies on its side. Its root is the line that starts at the left
// edge; each node's left child is above it and its right child below it,
// joined to it by / and \. So, read from the top down, the keys come in
// order, as output_all lists them. The first call also writes a line that
// says how to read it. The tasks' map, in English (see below; the cities in
// pinyin here):
//
//     show_map(people): line 57, 6 entries:
//           /-- R Alvo -> Wuhan
//       /-- B Bemora -> Qingdao
//       |   \-- R Cisk -> Changchun
//       B Dorin -> Shanghai
//       |   /-- R Eska -> Wuhan
//       \-- B Fenn -> Qingdao
//
// Beside a tree drawn on paper with its root at the top: the paper's top is
// the left edge here, and the paper's left is the top.
//
// Any std::map whose keys and values can be written with << works. To have
// the words in English (R red, B black), put
//
//     #define SHOW_MAP_ENGLISH
//
// above the #include line.
//
// What it can see: the tree is read from the nodes of GCC's standard library
// (the library of MinGW, of Dev-C++, Code::Blocks and Linux): only their
// links and colours; keys and values are taken from the map's own iterators.
// With any other library (Visual C++'s, for one), or with GCC's debug mode
// (_GLIBCXX_DEBUG), it cannot see a tree: it says so, and writes the entries
// in key order.
//
// What it leaves alone: it writes through std::cout, in order with the
// program's own output, and changes nothing else there (no flags, no
// flush), so that the program's own lines are the same with and without
// it. A write that fails fails as the program's own would, and
// check_stdout() reports it.
//
// When mapcheck runs the program (the environment variable MAPCHECK is set),
// it draws nothing: a call left in never changes a verdict.
//   - MAPCHECK unset: the drawing described above.
//   - MAPCHECK=steps: a frame record (below) in place of the drawing, for
//     the page of your run that mapcheck makes.
//   - MAPCHECK set to anything else (mapcheck sets MAPCHECK=judge when it
//     judges): nothing at all.
//
// ---- Frame records (MAPCHECK=steps) ----
//
// Each call writes one record to std::cout, in one write, where the drawing
// would go. So the bytes on standard output before a record are exactly
// what the program had written (through std::cout, and through C's stdout
// while std::cout is synchronised with it, as it is unless the program says
// otherwise) when the call was made. A record is
//
//     NUL "show_map" TAB LENGTH TAB BODY NUL
//
// NUL the byte 0, TAB the byte 9, LENGTH the number of bytes of BODY in
// decimal digits. BODY holds only the bytes 0x20 to 0x7E and TAB, never a
// line feed (which Windows would write as CR LF) nor a NUL, so a reader
// that meets NUL "show_map" TAB anywhere, even in the middle of a line,
// checks that LENGTH digits, a TAB, LENGTH bytes of that kind and a NUL
// follow; only then is it a record, otherwise those bytes are the program's.
// BODY is fields separated by single TABs:
//
//     frame LINE FILE LABEL LANGUAGE SIZE VIEW ROOT
//
// followed, for each entry of the map in key order, by the six fields
//
//     node KEY VALUE COLOUR LEFT RIGHT
//
//   LINE      the line of the call (__LINE__), in decimal
//   FILE      the file of the call (__FILE__), as the compiler names it
//   LABEL     the text of the expression passed to show_map: "people"
//   LANGUAGE  zh, or en when SHOW_MAP_ENGLISH was defined
//   SIZE      the map's size(), in decimal: the number of node groups
//   VIEW      tree: the tree was seen (GCC's library); pairs: it was not,
//             and each COLOUR is "-", each LEFT, RIGHT and ROOT -1
//   ROOT      the index of the root among the nodes (counted from 0 in key
//             order), -1 for an empty map
//   KEY       the key as << writes it
//   VALUE     the value as << writes it
//   COLOUR    red or black
//   LEFT      the index of the node's left child, -1 for an empty leaf
//   RIGHT     the index of its right child, -1 for an empty leaf
//
// FILE, LABEL, KEY and VALUE are bytes of any kind (GBK, as the program
// writes them): each byte that is not an ASCII letter or digit is written as
// '%' and two upper-case hexadecimal digits, as mapcheck's MAPCHECK_PEOPLE
// is ("%CE%E4%BA%BA" is Wuhan in GBK; an empty key is an empty field). For
// the map {Alvo: Wuhan, Dorin: Shanghai} after people["Dorin"] and then
// people["Alvo"], called on line 57 of src/main.cpp, BODY is (shown with
// each TAB as a space)
//
//     frame 57 src%2Fmain%2Ecpp people zh 2 tree 1
//     node Alvo %CE%E4%BA%BA red -1 -1 node Dorin %C9%CF%BA%A3 black 0 -1
//
// on one line, and the record is NUL "show_map" TAB "112" TAB, BODY, NUL.

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef SHOW_MAP_ENGLISH
#define SHOW_MAP_IN_ENGLISH_ true
#else
#define SHOW_MAP_IN_ENGLISH_ false
#endif

// show_map(m): a macro, so that it knows the line it stands on and the text
// of what it was given.
#define show_map(...)                                                                              \
    ::show_map_detail::show((__VA_ARGS__), #__VA_ARGS__, __LINE__, __FILE__, SHOW_MAP_IN_ENGLISH_)

namespace show_map_detail {

// One entry of the map, as the tree holds it.
struct node {
    std::string key;
    std::string value;
    bool red;
    int left; // the index of the child among the nodes, -1 for an empty leaf
    int right;
};

// The entries in key order; with `seen`, the tree's shape and colours too.
struct tree {
    std::vector<node> nodes;
    int root;
    bool seen;
};

// What the environment asks for: see the top of this file.
enum mode { drawing, recording, nothing };

inline mode mode_asked()
{
#ifdef _MSC_VER
#pragma warning(suppress : 4996) // Visual C++ would rather have its own _dupenv_s
#endif
    const char *asked = std::getenv("MAPCHECK");
    if (asked == nullptr)
        return drawing;
    return std::string(asked) == "steps" ? recording : nothing;
}

// A key or a value as << writes it, into a stream of its own, so that the
// program's std::cout keeps its flags.
template <class T> std::string text_of(const T &x)
{
    std::ostringstream s;
    s << x;
    return s.str();
}

// The entries of m in key order, from its iterators.
template <class K, class V, class C, class A> tree entries_of(const std::map<K, V, C, A> &m)
{
    tree t;
    t.root = -1;
    t.seen = false;
    for (typename std::map<K, V, C, A>::const_iterator it = m.begin(); it != m.end(); ++it) {
        const node n = {text_of(it->first), text_of(it->second), false, -1, -1};
        t.nodes.push_back(n);
    }
    return t;
}

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG)

// GCC's library keeps a map as a red-black tree of nodes that all begin with
// a std::_Rb_tree_node_base: the links to the parent and the two children,
// and the colour. The map's end() is a node of its own, the header, whose
// parent link is the root. Only these links and colours are read here.
typedef const std::_Rb_tree_node_base *link;

// Puts the subtree at n into `order` in key order (left subtree, node, right
// subtree), each node with its children's places; gives n's place, or -1
// for an empty leaf. Stops at `most` nodes, which a sound tree never passes.
inline int place(link n, std::vector<link> &order, std::vector<int> &left, std::vector<int> &right,
                 std::size_t most)
{
    if (n == nullptr || order.size() >= most)
        return -1;
    const int l = place(n->_M_left, order, left, right, most);
    const int here = static_cast<int>(order.size());
    order.push_back(n);
    left.push_back(l);
    right.push_back(-1);
    const int r = place(n->_M_right, order, left, right, most);
    right[static_cast<std::size_t>(here)] = r;
    return here;
}

// The entries of m with the tree's shape and colours. An entry is matched to
// its node by its place in key order, and the match is checked against the
// node that the entry's iterator is at; should anything not match, the tree
// is not drawn at all.
template <class K, class V, class C, class A> tree read(const std::map<K, V, C, A> &m)
{
    tree t = entries_of(m);
    const link header = m.end()._M_node;
    std::vector<link> order;
    std::vector<int> left;
    std::vector<int> right;
    const int root = place(header->_M_parent, order, left, right, m.size() + 1);
    if (order.size() != m.size())
        return t;
    std::size_t i = 0;
    for (typename std::map<K, V, C, A>::const_iterator it = m.begin(); it != m.end(); ++it, ++i)
        if (it._M_node != order[i])
            return t;
    for (i = 0; i < order.size(); ++i) {
        t.nodes[i].red = order[i]->_M_color == std::_S_red;
        t.nodes[i].left = left[i];
        t.nodes[i].right = right[i];
    }
    t.root = root;
    t.seen = true;
    return t;
}

#else

// Another library, or GCC's debug mode: the nodes cannot be read.
template <class K, class V, class C, class A> tree read(const std::map<K, V, C, A> &m)
{
    return entries_of(m);
}

#endif

// ---- The drawing ----

// The words of the drawing. The Chinese is written here as its bytes in GBK,
// the encoding of the program's text, so that this file is plain ASCII:
// every editor and IDE opens it right, whatever encoding it takes it for,
// and it builds with whatever -finput-charset= the project gives.
struct words {
    const char *red;   // before a red node's key
    const char *black; // before a black node's key
    const char *arrow; // between a key and its value
    const char *line;  // after show_map(label), before the line's number
    const char *size;  // after the line's number, before the map's size
    const char *entry; // after the size 1
    const char *entries;
    const char *colon;       // before the tree's lines
    const char *how_to_read; // on the first drawing of the run
    const char *empty;       // the tree's lines for an empty map
    const char *unseen;      // where there is no tree to read
};

inline const words &words_in(bool english)
{
    static const words en = {
        "R ",
        "B ",
        " -> ",
        ": line ",
        ", ",
        " entry",
        " entries",
        ":\n",
        "  (the red-black tree on its side: the root at the left edge, a left child above its "
        "parent, a right child below, the keys in order from the top; R red, B black)\n",
        "  (empty: no nodes)\n",
        " (no tree to see: only GCC's standard library, outside its debug mode, lets it be "
        "seen; the entries in key order)\n"};
    static const words zh = {
        "\xBA\xEC ",                 // hong: red
        "\xBA\xDA ",                 // hei: black
        " \xA1\xFA ",                // an arrow
        "\xA3\xBA\xB5\xDA ",         // a full-width colon, then di: "the ..th"
        " \xD0\xD0\xA3\xAC",         // hang: "line", then a full-width comma
        " \xB8\xF6\xD4\xAA\xCB\xD8", // ge yuansu: "elements"
        " \xB8\xF6\xD4\xAA\xCB\xD8",
        "\xA3\xBA\n", // a full-width colon
        // The red-black tree drawn lying down: the root leftmost, a left child
        // above, a right child below, the keys from small to large top down.
        "  \xA3\xA8\xBA\xEC\xBA\xDA\xCA\xF7\xBA\xE1\xD7\xC5\xBB\xAD\xA3\xBA\xB8\xF9\xD4\xDA\xD7"
        "\xEE\xD7\xF3\xB1\xDF\xA3\xAC\xD7\xF3\xBA\xA2\xD7\xD3\xD4\xDA\xC9\xCF\xB7\xBD\xA3\xAC"
        "\xD3\xD2\xBA\xA2\xD7\xD3\xD4\xDA\xCF\xC2\xB7\xBD\xA3\xAC\xB4\xD3\xC9\xCF\xCD\xF9\xCF"
        "\xC2\xBC\xFC\xB4\xD3\xD0\xA1\xB5\xBD\xB4\xF3\xA3\xA9\n",
        // (An empty tree, no nodes.)
        "  \xA3\xA8\xBF\xD5\xCA\xF7\xA3\xAC\xC3\xBB\xD3\xD0\xBD\xE1\xB5\xE3\xA3\xA9\n",
        // (No tree to see: only GCC's standard library, outside its debug
        // mode, lets it be seen. The elements below in key order.)
        "\xA3\xA8\xBF\xB4\xB2\xBB\xB5\xBD\xCA\xF7\xA3\xBA\xD6\xBB\xD3\xD0 GCC \xB5\xC4\xB1\xEA"
        "\xD7\xBC\xBF\xE2\xD4\xDA\xB7\xC7\xB5\xF7\xCA\xD4\xC4\xA3\xCA\xBD\xCF\xC2\xB2\xC5\xBF"
        "\xB4\xB5\xC3\xB5\xBD\xA1\xA3\xCF\xC2\xC3\xE6\xB0\xB4\xBC\xFC\xB5\xC4\xCB\xB3\xD0\xF2"
        "\xC1\xD0\xB3\xF6\xD4\xAA\xCB\xD8\xA3\xA9\n"};
    return english ? en : zh;
}

// Whether the line that says how to read the drawing has been written.
inline bool &told_how_to_read()
{
    static bool told = false;
    return told;
}

// The lines of the subtree at n, whose own line starts with `prefix` and
// then `joint`. A node's left subtree goes above it, its right subtree
// below, so that the lines are in key order. A vertical bar carries the
// link from a node down to its right child past that child's left subtree,
// and up to its left child past that child's right subtree. Everything but
// the keys and values is plain ASCII, one column wide on every console.
inline void draw(const tree &t, int n, const std::string &prefix, const char *joint, const words &w,
                 std::string &out)
{
    const node &x = t.nodes[static_cast<std::size_t>(n)];
    const std::string joint_text = joint;
    const bool is_left = joint_text == "/-- ";
    const bool is_right = joint_text == "\\-- ";
    const std::string below = joint_text.empty() ? prefix : prefix + "    ";
    const std::string past = joint_text.empty() ? prefix : prefix + "|   ";
    if (x.left >= 0)
        draw(t, x.left, is_right ? past : below, "/-- ", w, out);
    out += "  " + prefix + joint + (x.red ? w.red : w.black) + x.key + w.arrow + x.value + "\n";
    if (x.right >= 0)
        draw(t, x.right, is_left ? past : below, "\\-- ", w, out);
}

inline std::string drawing_of(const tree &t, std::size_t size, const char *label, int line,
                              bool english)
{
    const words &w = words_in(english);
    std::ostringstream head;
    head << "show_map(" << label << ")" << w.line << line << w.size << size
         << (size == 1 ? w.entry : w.entries);
    std::string out = head.str();
    if (!t.seen) {
        out += w.unseen;
        for (std::size_t i = 0; i < t.nodes.size(); ++i)
            out += "  " + t.nodes[i].key + w.arrow + t.nodes[i].value + "\n";
        return out;
    }
    out += w.colon;
    if (!told_how_to_read()) {
        told_how_to_read() = true;
        out += w.how_to_read;
    }
    if (t.root < 0)
        out += w.empty;
    else
        draw(t, t.root, "", "", w, out);
    return out;
}

// ---- The frame record ----

// Text of any bytes as the record's fields hold it: letters and digits as
// they are, every other byte as %XX.
inline std::string escaped(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

inline std::string record_of(const tree &t, std::size_t size, const char *label, int line,
                             const char *file, bool english)
{
    std::ostringstream body;
    body << "frame\t" << line << '\t' << escaped(file) << '\t' << escaped(label) << '\t'
         << (english ? "en" : "zh") << '\t' << size << '\t' << (t.seen ? "tree" : "pairs") << '\t'
         << t.root;
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        const node &n = t.nodes[i];
        body << "\tnode\t" << escaped(n.key) << '\t' << escaped(n.value) << '\t'
             << (t.seen ? (n.red ? "red" : "black") : "-") << '\t' << n.left << '\t' << n.right;
    }
    const std::string b = body.str();
    std::ostringstream record;
    record << '\0' << "show_map\t" << b.size() << '\t' << b << '\0';
    return record.str();
}

// What show_map(m) does.
template <class K, class V, class C, class A>
void show(const std::map<K, V, C, A> &m, const char *label, int line, const char *file,
          bool english)
{
    const mode asked = mode_asked();
    if (asked == nothing)
        return;
    const tree t = read(m);
    const std::string out = asked == recording ? record_of(t, m.size(), label, line, file, english)
                                               : drawing_of(t, m.size(), label, line, english);
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
}

} // namespace show_map_detail
