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
// colour (红 red, 黑 black), its key and its value. The tree lies on its
// side: its root is the line that starts at the left edge, each node's left
// child is above it and its right child below it, joined to it by / and \.
// So read from the top down, the keys come in order, as output_all lists
// them. The first call also writes a line that says so.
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
// is ("%CE%E4%BA%BA" is 武汉 in GBK; an empty key is an empty field). For
// the map {Alvo: 武汉, Dorin: 上海} after people["Dorin"] and then
// people["Alvo"], called on line 57 of src/main.cpp, BODY is (shown with
// each TAB as a space)
//
//     frame 57 src%2Fmain%2Ecpp people zh 2 tree 1
//     node Alvo %CE%E4%BA%BA red -1 -1 node Dorin %C9%CF%BA%A3 black 0 -1
//
// on one line, and the record is NUL "show_map" TAB "112" TAB, BODY, NUL.

#include "same_bytes.h"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The words below are written in GBK, as the program's own messages are:
// built without -fexec-charset=GBK they would come out as mojibake.
static_assert(same_bytes("红黑", "\xBA\xEC\xBA\xDA"), "show_map.h: literals must be compiled to GBK");

#ifdef SHOW_MAP_ENGLISH
#define SHOW_MAP_IN_ENGLISH_ true
#else
#define SHOW_MAP_IN_ENGLISH_ false
#endif

// show_map(m): a macro, so that it knows the line it stands on and the text
// of what it was given.
#define show_map(...)                                                                         \
    ::show_map_detail::show((__VA_ARGS__), #__VA_ARGS__, __LINE__, __FILE__,                \
                            SHOW_MAP_IN_ENGLISH_)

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

} // namespace show_map_detail
