/*
 * Builds one HTML page, its style and script inline, from a list of frames that record a program's
 * maps, variables, code and output. Data goes one way: page() first goes over the frames to fix a
 * look, a drawing size and a row count for each map, then goes over them again, comparing each map
 * with its last appearance and emitting a section for each frame. The measuring pass must come
 * first, because the sizes are maxima over the whole run and keep the layout still from frame to
 * frame. Wording and punctuation come from one of two constant word tables. The script at the end
 * shows one frame at a time; without it the frames stand one below another.
 */
#include "steps_page.h"

#include "gbk.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace steps {

// ---- The words of a page, in its language ----

struct language {
    // The two tables below fill these members by position, and since they are strings throughout,
    // a member added or moved here without the same change in both tables still compiles and puts
    // words in the wrong places. The code also selects punctuation: "en" gets ASCII commas and
    // colons, another code the full-width ones.
    std::string code;         // of <html lang>
    // Joined to the walk-through's address with a #, so it must be the id of a heading in the
    // walk-through of the same language.
    std::string rules_anchor; // the walk-through's section on the tree's rules
    std::string walkthrough_file;
    // The page of the program, statement by statement.
    std::string title;
    // Goes into the page as it stands, so what is filled into it has to be escaped beforehand, as
    // page() does.
    std::string intro; // HTML; {walkthrough} is the walk-through's address
    // A learner's page.
    std::string learners_title;
    // Raw HTML too; besides {program} it has a {walkthrough} to fill, and page() escapes both
    // values first.
    std::string learners_intro; // HTML; {program}
    std::string legend_summary;
    std::string legend;          // HTML: <li> items
    // Takes the place of the other legend when the page's kind is not program; page() supplies the
    // ul around the items.
    std::string learners_legend; // HTML: <li> items
    std::string controls;
    std::string first, previous, next, last;
    std::string frame_word; // before the counter, for those who hear it
    // The code.
    std::string code_label;
    // Chosen when the excerpt's call flag is off; with the flag on, the caption takes the next
    // member instead.
    std::string running;      // after the file of the statement that ran
    std::string waiting_call; // after the file of the call that is running
    // {n} is the first marked line of the excerpt.
    std::string call_line;    // learners: "line"
    // Added to a learner's caption when the excerpt has no lines, which is how listing() tells
    // that there is no source to show.
    std::string unreadable;   // learners: the source could not be read
    // The maps.
    std::string maps_label;
    // Written inside the drawing in place of a tree, so that the map keeps its room on the page
    // before its declaration has run.
    std::string not_declared;
    // Shown when the map has no entry and none was erased in this frame; otherwise the struck-out
    // rows already fill the list.
    std::string empty; // a map with no entry
    std::string m_is;  // after the map that output_all's m is
    std::string was;   // before a size that changed
    // is_new serves twice: for a key that went in, where its colour follows it ("new, red"), and
    // for a variable that had no row in the frame before.
    std::string is_new, now_red, now_black, moved, value_changed, erased;
    // Used above most_nodes_drawn nodes, when the tree was read but is not drawn.
    std::string too_big;      // a tree too big to draw
    std::string no_tree;      // a map whose tree could not be read
    std::string lines_before; // the output's lines not shown, before those shown
    std::string more;         // "… and N more" after the pairs shown
    // {map} receives the whole label of the box, such as "name.end()", not the bare name of the
    // map.
    std::string end_title;    // the end() box's tooltip
    // The variables.
    std::string variables_label;
    // The value of cit's row when it stands at an entry. It is a phrase and not code, so rows_of
    // marks it to be shown as plain text.
    std::string cit_at; // {key} {map}
    std::string cit_unset;
    std::string m_value; // {map}
    std::string changed; // beside a variable whose value changed
    // What a screen reader hears of a tree.
    std::string d_not_declared, d_empty, d_entries, d_root, d_left_of, d_right_of, d_red, d_black,
        d_cit_at, d_cit_end, d_changed, d_sep, d_end;
    // The output.
    std::string output_label;
    std::string nothing_yet;
    std::string other_language; // the link to the page in the other language
    // {n} is the number of frames on the page and {total} the number in the run; shown when the
    // second is greater.
    std::string frames_shown;   // learners: only the first frames are shown
};

namespace {

// In the order of the struct's members. The spaces after "Changed in this frame:" and "; " belong
// to the strings, because the code that joins them adds none of its own there.
const language english_words = {
    "en",
    "inside-the-map-a-red-black-tree",
    "walkthrough.html",
    "mapdemo, statement by statement: the map at every step",
    "The program of <a href=\"{walkthrough}\">the walk-through</a>, run one statement at a time, "
    "drawn from the program itself as it runs. Each frame is a statement of <code>main</code> "
    "that has just run, or a pass of <code>output_all</code>'s loop. Move with the → and ← keys "
    "or the buttons; the address names the frame (#7), to link to it or show it to a class.",
    "Your program, call by call: the map at each show_map",
    "<code>{program}</code>, run by mapcheck: a frame for each call of <code>show_map</code>, "
    "with the map as the library held it then, as a tree and flat, and what the program had "
    "written so far. The rules of the tree are in <a href=\"{walkthrough}\">the "
    "walk-through</a>. Move with the → and ← keys or the buttons.",
    "How to read a frame",
    "<li>The code: the statement that has just run is marked with a solid yellow bar. In the "
    "frames of <code>output_all</code>'s loop, the line in a dashed blue frame is the call in "
    "<code>main</code> that is running it, waiting for it to return.</li>"
    "<li>The trees of <code>name</code> and <code>name1</code> as GCC's library holds them: a "
    "black node is a dark disc, a red node a white disc in a double red ring, the small squares "
    "are the empty leaves, black too. A node in a dashed orange ring changed in this frame: it "
    "went in, changed colour, or a rotation moved it.</li>"
    "<li><code>cit</code> is the blue arrow. A dashed box named for its map, such as "
    "<code>name.end()</code>, is that map's end: the position after its last entry, where "
    "<code>cit</code> stands when it points at no entry.</li>"
    "<li>Under each tree, the map flat, as the walk-through writes it: its <code>size()</code> "
    "and its pairs in key order, what changed marked. Then the frame's variables, and the value "
    "of a condition just tested.</li>"
    "<li>The output: what the program has written on standard output so far, as a console "
    "shows it, a tab reaching the next multiple of 8 columns; this frame's lines are marked.</li>"
    "<li>Where a frame speaks of the rules, of mending the tree or of a rotation, its words link "
    "to the rules in the walk-through.</li>",
    "<li>The code: your line of <code>show_map</code> is marked with a solid yellow bar.</li>"
    "<li>The tree as GCC's library holds it: a black node is a dark disc, a red node a white "
    "disc in a double red ring, the small squares are the empty leaves, black too. A node in a "
    "dashed orange ring changed since the frame before of the same map: it went in, changed "
    "colour or value, or a rotation moved it.</li>"
    "<li>Under it, the map flat: its <code>size()</code> and its pairs in key order, what "
    "changed marked.</li>"
    "<li>The output: what your program had written on standard output by then, as a console "
    "shows it; the lines written since the frame before are marked.</li>",
    "Frames",
    "First",
    "Previous",
    "Next",
    "Last",
    "Frame {n}",
    "The code",
    "the statement that has just run",
    "the call that is running output_all",
    "line {n}",
    "could not be read",
    "The maps",
    "not declared yet",
    "(empty)",
    " (output_all's m)",
    "was",
    "new",
    "now red",
    "now black",
    "moved by the rotation",
    "value changed",
    "erased",
    "too big to draw here: its pairs are below",
    "no tree to see: the library is not GCC's, or in its debug mode; its pairs are below",
    "… {n} lines before these",
    "… and {n} more",
    "{map}: the position after the map's last entry",
    "Variables",
    "at {key} in {map}",
    "not set",
    "{map}, by reference",
    "changed",
    "not declared yet",
    "empty: one empty leaf, black",
    "{n} entries",
    "the root",
    "left child of {key}",
    "right child of {key}",
    "red",
    "black",
    "cit points at {key}",
    "cit points at {map}, after the last entry",
    "Changed in this frame: ",
    "; ",
    ".",
    "The output so far (standard output)",
    "Nothing written yet.",
    "中文版",
    "The first {n} frames of {total}: your program called show_map more often than a page "
    "can show.",
};

// Must keep the same {marks} as the English table: fill() leaves a mark that it is given no value
// for standing in the text. The separators are full-width and carry no space after them.
const language chinese_words = {
    "zh-CN",
    "映射的内部红黑树",
    "walkthrough.zh-CN.html",
    "mapdemo 逐句演示：每一步的映射",
    "这是<a href=\"{walkthrough}\">逐步讲解</a>中的程序，一次执行一条语句，图都是程序运行时从它本身"
    "画出来的。每一帧是 <code>main</code> 中刚执行完的一条语句，或者 <code>output_all</code> "
    "中循环的一轮。用 → 和 ← 键或按钮前后移动；地址中的编号（如 "
    "#7）就是当前这一帧，可以用来链接到它，或者在课上投影。",
    "你的程序：每次调用 show_map 时的映射",
    "由 mapcheck 运行 <code>{program}</code> 得到：每调用一次 <code>show_map</code> "
    "就有一帧，画出此刻标准库中映射的树和它的全部元素，以及程序到这时为止的输出。红黑树的规则见"
    "<a href=\"{walkthrough}\">逐步讲解</a>。用 → 和 ← 键或按钮前后移动。",
    "怎样看一帧",
    "<li>代码：刚执行完的语句用黄色实线条标出。在 <code>output_all</code> "
    "循环的各帧中，蓝色虚线框标出的是 <code>main</code> 中正在执行 <code>output_all</code> "
    "的那次调用，它要等 <code>output_all</code> 返回。</li>"
    "<li><code>name</code> 和 <code>name1</code> 在 GCC "
    "标准库中的红黑树：黑结点是深色的圆，红结点是套着两道红圈的白色圆，小方块是空叶结点（也是黑色的"
    "）。"
    "套着橙色虚线圈的结点在这一帧中有变化：新插入、改变了颜色，或者被旋转移动了位置。</li>"
    "<li>蓝色箭头是 <code>cit</code>。以映射命名的虚线框（如 <code>name.end()</code>）是这个映射的"
    "尾后位置，即最后一个元素之后的位置；<code>cit</code> 不指向任何元素时就停在这里。</li>"
    "<li>每棵树下面按讲解中的写法列出这个映射：<code>size()</code> "
    "和按键排序的全部键值对，有变化的另行标出。再下面是这一帧的变量，以及刚判断过的条件的值。</li>"
    "<li>输出：程序到这一步为止写到标准输出的内容，和控制台上显示的一样，制表符跳到下一个 8 "
    "的倍数列；这一帧输出的行另行标出。</li>"
    "<li>帧中说到规则、修正或旋转的地方，都链接到逐步讲解中的规则。</li>",
    "<li>代码：你写 <code>show_map</code> 的那一行用黄色实线条标出。</li>"
    "<li>GCC "
    "标准库中的红黑树：黑结点是深色的圆，红结点是套着两道红圈的白色圆，小方块是空叶结点（也是黑色的"
    "）。"
    "套着橙色虚线圈的结点与同一个映射的上一帧相比有变化：新插入、改变了颜色或值，或者被旋转移动了位"
    "置。"
    "</li>"
    "<li>树下面列出这个映射：<code>size()</code> 和按键排序的全部键值对，有变化的另行标出。</li>"
    "<li>"
    "输出：你的程序到这时为止写到标准输出的内容，和控制台上显示的一样；上一帧之后输出的行另行标出。"
    "</li>",
    "帧",
    "第一帧",
    "上一帧",
    "下一帧",
    "最后一帧",
    "第 {n} 帧",
    "代码",
    "刚执行完的语句",
    "正在执行 output_all 的调用",
    "第 {n} 行",
    "无法读取",
    "映射",
    "尚未定义",
    "（空）",
    "（output_all 的 m）",
    "原为",
    "新插入",
    "变为红色",
    "变为黑色",
    "被旋转移动",
    "值有变化",
    "已删除",
    "太大，这里画不下：全部键值对见下面",
    "看不到树：标准库不是 GCC 的，或者处于调试模式；全部键值对见下面",
    "…… 前面还有 {n} 行",
    "…… 另有 {n} 个",
    "{map}：映射最后一个元素之后的位置",
    "变量",
    "{map} 中的 {key}",
    "尚未指向任何元素",
    "{map}（引用）",
    "有变化",
    "尚未定义",
    "空：只有一个空叶结点，黑色",
    "{n} 个元素",
    "根结点",
    "{key} 的左孩子",
    "{key} 的右孩子",
    "红色",
    "黑色",
    "cit 指向 {key}",
    "cit 指向 {map}，即最后一个元素之后",
    "这一帧的变化：",
    "；",
    "。",
    "到这一步为止的输出（标准输出）",
    "还没有输出任何内容。",
    "English",
    "只列出了 {total} 帧中的前 {n} 帧：你的程序调用 show_map 的次数太多，一页放不下。",
};

// `text` with each {name} replaced.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>> &values)
{
    // The names are replaced one after another, in the order given, and each at every place where
    // it occurs. With {"n", "7"}, "Frame {n}" becomes "Frame 7".
    for (const auto &[name, value] : values) {
        // The search goes on after the inserted value and not at its start, so a value that
        // contains its own mark is not expanded again and the loop ends.
        const std::string mark = "{" + name + "}";
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// Plain text passes through here on its way into markup, in attribute values as in element bodies.
// The intros and legends, which are HTML already, go round it.
std::string html(const std::string &text)
{
    return tree_drawing::xml(text, true);
}

// Asked wherever punctuation or spacing differs between the two languages, so a third table with
// another code would be punctuated as Chinese.
bool is_english(const language &lang)
{
    return lang.code == "en";
}

} // namespace

// Refers to a constant that lasts as long as the program, so callers may keep the address; page()
// falls back on it when its input names no language.
const language &english()
{
    return english_words;
}

const language &chinese()
{
    return chinese_words;
}

// The struct is defined in this source file and not in the header, so code elsewhere that holds a
// language by reference reads its code through this function.
const std::string &code_of(const language &lang)
{
    return lang.code;
}

const map_state *frame::map(const std::string &label) const
{
    // A linear search that stops at the first map with the label. The pointer leads into this
    // frame's own list, so it lasts until that list is changed or the frame goes; null says that
    // the frame has no such map.
    for (const map_state &s : maps)
        if (s.label == label)
            return &s;
    return nullptr;
}

// ---- What changed ----

map_change change_of(const map_state *before, const map_state &after)
{
    // What is compared of a node. The parent is kept as a key and not as an index, since the same
    // entry may have another index in another frame; the root's parent stays empty.
    struct seen {
        bool red;
        std::string value;
        std::string parent;
    };
    // Gives the nodes by key. A null or undeclared map gives none, so at a map's first appearance
    // the keys it holds count as new.
    auto nodes_of = [](const map_state *s) {
        std::map<std::string, seen> nodes;
        if (s == nullptr || !s->declared)
            return nodes;
        // Two passes: the first puts in every node with an empty parent, the second writes each
        // node's key into its children's entries. In one pass, a child stored after its parent
        // would have its parent wiped when its own turn came.
        const std::vector<tree_drawing::node> &n = s->tree.nodes;
        for (const tree_drawing::node &x : n)
            nodes[x.key] = {x.red, x.value, ""};
        for (const tree_drawing::node &x : n)
            for (const int child : {x.left, x.right})
                if (child >= 0 && static_cast<size_t>(child) < n.size())
                    nodes[n[static_cast<size_t>(child)].key].parent = x.key;
        // A negative child index means no child, and an index past the end of the list is passed
        // over in the same way.
        return nodes;
    };
    // Both sides are reduced in the same way, so from here on the comparison is between keys and
    // no longer between positions in the node lists.
    const auto old_nodes = nodes_of(before);
    const auto new_nodes = nodes_of(&after);
    // Colours and places only where both trees could be read.
    const bool shapes = (before == nullptr || before->tree_seen) && after.tree_seen;
    // Filled in two sweeps, one over the new nodes and one over the old. Both go through a
    // std::map, so keys and erased come out in the order of their text, which flat() relies on
    // when it merges the erased pairs in.
    map_change c;
    for (const auto &[key, now] : new_nodes) {
        key_change k;
        k.key = key;
        k.red = now.red;
        const auto old = old_nodes.find(key);
        // A new key gets no other mark: there is nothing earlier to compare its colour, place or
        // value with.
        if (old == old_nodes.end()) {
            k.is_new = true;
        } else {
            // Example: a tree with 1 at the root and 2 as its right child takes in 3, and a
            // rotation puts 2 on top. The parent of 1 goes from none to 2 and that of 2 from 1 to
            // none, so both are moved, while 3 is merely new. Without readable trees the colour
            // and place tests are both held false, and the value alone is compared.
            k.recoloured = shapes && old->second.red != now.red;
            k.moved = shapes && old->second.parent != now.parent;
            k.value = old->second.value != now.value;
            c.rotated |= k.moved;
        }
        if (k.is_new || k.recoloured || k.moved || k.value)
            c.keys.push_back(k);
    }
    // What was there before and is not now. When the map is no longer declared, new_nodes is empty
    // and the old keys are listed here one and all.
    for (const auto &[key, old] : old_nodes)
        if (new_nodes.count(key) == 0)
            c.erased.push_back(key);
    return c;
}

namespace {

// ---- The trees ----

// How much of the output a learner's page shows in each frame, at most.
const size_t most_output_bytes = 16 * 1024;

// How much of a map a page draws and lists: a learner's map may be large.
const size_t most_nodes_drawn = 127;
// The row that says how many more there are comes on top of these, which is why page() reserves up
// to 501 rows for the pairs.
const size_t most_pairs_listed = 500;

// The width of a label in bold 12 px sans-serif, roughly: wide enough for
// any Latin letter, and a full square for a Chinese character.
int text_width(const std::string &text)
{
    // Counts characters by their first UTF-8 byte: continuation bytes (0x80 to 0xBF) add nothing,
    // a lead byte from 0xE0 up adds 13, other characters 8. So "ab映", five bytes, is 8 + 8 + 13 =
    // 29 wide.
    int width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // char may be signed, and then bytes above 0x7F would compare as negative numbers and be
        // counted as ASCII.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            width += 8;
        else if (c >= 0xC0)
            width += c >= 0xE0 ? 13 : 8;
    }
    return width;
}

// The look of each map's tree on a page, the same in every frame: its discs
// wide enough for its longest key or value, within bounds; a longer one is
// cut short in the disc (fitted), whole in the map flat.
const int smallest_radius = 26;
// The radius is half the widest text plus 5, held between the two bounds: a width of 42 or less
// gives 26, 60 gives 35, 70 and more give 40. Below the upper bound the 2 * radius - 8 allowed to
// a text is at least the widest one, so nothing is cut there.
const int largest_radius = 40;

// First the widest key or value of each map over the whole run, then one look made from it. Taking
// the width frame by frame would make the discs grow and shrink while the reader steps through.
std::map<std::string, tree_drawing::look> looks_of(const std::vector<frame> &frames)
{
    std::map<std::string, int> widest;
    for (const frame &f : frames)
        for (const map_state &s : f.maps) {
            // The entry is made even for a map whose nodes are then skipped as too many to draw.
            // sizes_of and page() look each label up with at(), which throws when it is missing.
            int &w = widest[s.label];
            if (s.tree.nodes.size() <= most_nodes_drawn)
                for (const tree_drawing::node &n : s.tree.nodes)
                    w = std::max({w, text_width(n.key), text_width(n.value)});
        }
    std::map<std::string, tree_drawing::look> looks;
    for (const auto &[label, w] : widest) {
        // Starts from the look of the other pictures and overrides the measures that depend on the
        // text. With a radius of 26, columns are 32 apart, rows 54, and the margin is 32.
        tree_drawing::look l = tree_drawing::pictures_look();
        l.radius = std::min(std::max(smallest_radius, w / 2 + 5), largest_radius);
        // Two nodes in a row are two columns apart at least, their rings clear.
        l.column_width = l.radius + 6;
        // Discs in neighbouring rows are 2 px apart when one stands straight above the other.
        l.row_height = 2 * l.radius + 2;
        l.margin = l.radius + 6;
        l.font_size = 12;
        l.tagged = true;
        looks[label] = l;
    }
    return looks;
}

// `text` cut short, with an ellipsis, to fit `width`.
std::string fitted(const std::string &text, int width)
{
    // Text that fits is returned untouched, so the ellipsis appears when something was in fact
    // cut.
    if (text_width(text) <= width)
        return text;
    // Example: at 44 px, "abcdefgh" (64 px) loses letters until "abc…" is left, 24 + 13 = 37;
    // "abcd…" would take 45. If not even one character fits, the result is the ellipsis alone.
    std::string cut = text;
    while (!cut.empty() && text_width(cut + "…") > width) {
        // Back one UTF-8 character.
        size_t end = cut.size() - 1;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the
        // character's first byte; stopping earlier would leave half a character and invalid UTF-8
        // in the page.
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
            --end;
        // Takes away the whole last character, at least one byte, so the loop gets shorter each
        // time and ends.
        cut.erase(end);
    }
    return cut + "…";
}

const int leaf_margin = 12; // left and right of the tree: a leaf is always at either end
// Kept out of tree_height and added once for a map that cit visits in some frame, so that a map it
// does not visit wastes no room.
const int cit_band = 34;    // below the tree: cit's arrow and name
const char *const cit_ink = "#1d5fb4";
// Must stay equal to the column gap of .maps in the style text. page() adds it up into the width
// of the state's column, and with a wider gap in the style the maps would no longer fit side by
// side and would wrap.
const int map_gap = 18; // between two maps side by side, in CSS too

// The middle of a column, in the coordinates of the whole drawing. It agrees with the translated
// group in tree_svg, so the arrow and the end() box, drawn outside that group, line up with the
// nodes inside it.
int x_at(const tree_drawing::look &l, int column)
{
    return leaf_margin + column * l.column_width;
}

// The places cover empty leaves as well as nodes; a place with a negative n is no node. Columns
// and rows are counts, so the last column is columns - 1.
struct laid_out {
    std::vector<tree_drawing::place> places;
    int columns = 0;
    int rows = 0;
};

// The places must be filled before their extent is taken. Both start from nothing at each call,
// with the root in row 0 and the column counter at 0.
laid_out lay_out(const map_state &s)
{
    laid_out l;
    int next = 0;
    tree_drawing::lay_out(s.tree, s.tree.root, 0, next, l.places);
    tree_drawing::extent(l.places, l.columns, l.rows);
    return l;
}

// Asked both when sizes are reserved and when the tree is drawn. The two must agree: a tree drawn
// without having been measured could run out of its viewBox.
bool drawable(const map_state &s)
{
    return s.declared && s.tree_seen && s.tree.nodes.size() <= most_nodes_drawn;
}

// One spelling for the box, its tooltip, the variables' row and the spoken description, so that a
// reader can match them.
std::string end_label(const std::string &map)
{
    return map + ".end()";
}

// Eight pixels for each byte of the label and 6 at each side: "name.end()" has 10, so its box is
// 92 wide. sizes_of and tree_svg both take the width from here and so agree on it.
int end_box_width(const std::string &map)
{
    return static_cast<int>(end_label(map).size()) * 8 + 12;
}

// Each map keeps one size of drawing on the page, so that nothing moves
// from frame to frame but what changed.
struct drawing_size {
    int width = 0;
    int tree_height = 0;
    // True once cit stands in this map in some frame of the run; the band is then kept in its
    // other frames too, so the drawing's height does not jump when the arrow comes or goes.
    bool cit_band = false;
};

// Needs the looks made from the same frames, since widths and heights are multiples of their
// column and row measures. Each member of the result is a maximum, or an "or", over the frames.
std::map<std::string, drawing_size> sizes_of(const std::vector<frame> &frames,
                                             const std::map<std::string, tree_drawing::look> &looks)
{
    std::map<std::string, drawing_size> sizes;
    for (const frame &f : frames)
        for (const map_state &s : f.maps) {
            const tree_drawing::look &l = looks.at(s.label);
            drawing_size &size = sizes[s.label];
            // The least size, which also gives room to the line of text that stands in for a tree
            // that is not drawn.
            int width = 160;
            int height = 40;
            if (drawable(s)) {
                const laid_out t = lay_out(s);
                // Columns are counted by their middles, so n of them span n - 1 steps: 7 columns
                // 32 apart take 24 + 192 = 216.
                width = 2 * leaf_margin + (t.columns - 1) * l.column_width;
                // tree_svg puts the end() box 10 px past the last column, which itself lies 12 px
                // in from the tree's right edge without the box. The 24 + 4 added around the
                // columns and the box, less 12 + 10 used at the left, leave 6 px free at the box's
                // right.
                if (f.cit.where == "end" && f.cit.map == s.label)
                    width += 4 + end_box_width(s.label);
                // With a margin of 32 and rows 54 apart, three rows take 32 + 108 + 12 = 152.
                height = l.margin + (t.rows - 1) * l.row_height + 6 + 6;
            }
            size.width = std::max(size.width, width);
            size.tree_height = std::max(size.tree_height, height);
            // An unset cit stands in no map and reserves nothing.
            size.cit_band |=
                (f.cit.where == "end" || f.cit.where == "node") && f.cit.map == s.label;
        }
    return sizes;
}

// The place of each node's index.
std::map<int, tree_drawing::place> places_by_node(const laid_out &t)
{
    // Turns the list round, from place to node index, so that the arrow can find its node. Leaves
    // are left out, since they have no index to be found by.
    std::map<int, tree_drawing::place> by_node;
    for (const tree_drawing::place &p : t.places)
        if (p.n >= 0)
            by_node[p.n] = p;
    return by_node;
}

// The words for one key, in the fixed order new, colour, place, value, such as "now black, moved
// by the rotation". A new key gives one phrase with its colour, "new, red", since change_of sets
// none of its other flags.
std::string change_words(const language &lang, const key_change &k)
{
    std::vector<std::string> words;
    if (k.is_new)
        words.push_back(lang.is_new + (is_english(lang) ? ", " : "，") +
                        (k.red ? lang.d_red : lang.d_black));
    if (k.recoloured)
        words.push_back(k.red ? lang.now_red : lang.now_black);
    if (k.moved)
        words.push_back(lang.moved);
    if (k.value)
        words.push_back(lang.value_changed);
    // The separator goes before each phrase but the first, so a key without changes gives an empty
    // string.
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : (is_english(lang) ? ", " : "，")) + w;
    return out;
}

} // namespace

// Puts the drawing into words, for its aria-label. Two entries read "name: 2 entries. 1 → a,
// black, the root; 2 → b, red, right child of 1." The limit on drawn nodes does not apply here, so
// a tree too big to draw is still told node by node.
std::string description(const language &lang, const frame &f, const map_state &s)
{
    const std::string colon = is_english(lang) ? ": " : "：";
    const std::string comma = is_english(lang) ? ", " : "，";
    // Full-width punctuation has its own white space, so the Chinese sentences are joined with
    // nothing between them.
    const std::string space = is_english(lang) ? " " : "";
    std::string d = s.label + colon;
    if (!s.declared)
        return d + lang.d_not_declared + lang.d_end;
    // Tested before the root: when the tree could not be read, a missing root says nothing about
    // whether the map is empty.
    if (!s.tree_seen) {
        d += lang.no_tree;
    } else if (s.tree.root < 0) {
        d += lang.d_empty;
    } else {
        d +=
            fill(lang.d_entries, {{"n", std::to_string(s.tree.nodes.size())}}) + lang.d_end + space;
        // Each node from the root down, its parent before it.
        std::vector<std::pair<int, std::string>> order = {{s.tree.root, lang.d_root}};
        // The list is its own queue: children are added at its end while the loop runs, which
        // gives the nodes level by level. It goes by index because push_back may move the elements
        // and would leave an iterator dangling.
        for (size_t i = 0; i < order.size(); ++i) {
            // Refers to the map's nodes and not to the queue, so it stays valid while the queue
            // grows below.
            const tree_drawing::node &n = s.tree.nodes[static_cast<size_t>(order[i].first)];
            d += (i == 0 ? "" : lang.d_sep) + n.key + " → " + n.value + comma +
                 (n.red ? lang.d_red : lang.d_black) + comma + order[i].second;
            if (n.left >= 0)
                order.push_back({n.left, fill(lang.d_left_of, {{"key", n.key}})});
            if (n.right >= 0)
                order.push_back({n.right, fill(lang.d_right_of, {{"key", n.key}})});
        }
    }
    d += lang.d_end;
    // cit is mentioned in the description of the one map it stands in, after the tree's own full
    // stop.
    if (f.cit.map == s.label && f.cit.where == "node")
        d += space + fill(lang.d_cit_at, {{"key", f.cit.key}}) + lang.d_end;
    else if (f.cit.map == s.label && f.cit.where == "end")
        d += space + fill(lang.d_cit_end, {{"map", end_label(s.label)}}) + lang.d_end;
    return d;
}

namespace {

// One map's drawing: its tree, changes ringed, and cit's arrow when it is in
// this map.
std::string tree_svg(const language &lang, const frame &f, const map_state &s,
                     const map_change &change, const tree_drawing::look &l,
                     const drawing_size &size, const std::string &described)
{
    // The same for this map in each frame, with or without the arrow, because both terms come from
    // the maxima of sizes_of.
    const int height = size.tree_height + (size.cit_band ? cit_band : 0);
    std::ostringstream svg;
    svg << "<svg class=\"tree\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size.width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << size.width << " " << height
        << "\" role=\"img\" aria-label=\"" << html(described) << "\">\n";
    // Both early returns close the svg element themselves and keep its full size, so a map that is
    // not drawn still holds its place.
    if (!s.declared) {
        svg << "<text x=\"6\" y=\"24\" font-family=\"sans-serif\" font-size=\"14\" "
            << "fill=\"#595959\">" << html(lang.not_declared) << "</text>\n</svg>\n";
        return svg.str();
    }
    if (!drawable(s)) {
        svg << "<text x=\"6\" y=\"24\" font-family=\"sans-serif\" font-size=\"14\" "
            << "fill=\"#595959\">" << html(s.tree_seen ? lang.too_big : lang.no_tree)
            << "</text>\n</svg>\n";
        return svg.str();
    }
    const laid_out t = lay_out(s);
    // One flag for each node, in the order of the node list, as draw takes them. The changes come
    // by key, so each is looked up; the node limit checked above keeps this small.
    std::vector<bool> changed(s.tree.nodes.size(), false);
    for (const key_change &k : change.keys)
        for (size_t i = 0; i < s.tree.nodes.size(); ++i)
            if (s.tree.nodes[i].key == k.key)
                changed[i] = true;
    // The drawing's columns start at the leaf margin, not at the pictures'.
    tree_drawing::tree shown = s.tree;
    // The uncut keys, gathered before the loop shortens the copy's. draw gets them beside the
    // shortened tree, and the searches below go on using s, where the keys are whole: a cut key
    // would not match cit's.
    std::vector<std::string> keys;
    for (tree_drawing::node &n : shown.nodes) {
        keys.push_back(n.key);
        // Eight pixels less than the disc's diameter, so that the text stays clear of its rim; a
        // radius of 26 leaves 44.
        n.key = fitted(n.key, 2 * l.radius - 8);
        n.value = fitted(n.value, 2 * l.radius - 8);
    }
    // The drawing starts at the look's margin, and this shifts it to the leaf margin: with a
    // margin of 32 it moves 20 px to the left.
    svg << "<g transform=\"translate(" << leaf_margin - l.margin << ",0)\">\n";
    tree_drawing::draw(svg, shown, t.places, l, changed, keys);
    svg << "</g>\n";
    // cit: an arrow up from below to its node, or to end() past the last
    // leaf. A node's column holds nothing below it.
    int x = -1;
    // x stays at -1 when cit is not in this map or its key is not found, and no arrow is then
    // drawn.
    int tip = 0;
    if (f.cit.where == "end" && f.cit.map == s.label) {
        const int w = end_box_width(s.label);
        // Past the last column, at the height of the root's row, which is free there since the
        // tree ends at that column.
        const int left = x_at(l, t.columns - 1) + 10;
        const int y = tree_drawing::y_of(l, 0);
        x = left + w / 2;
        svg << "<g class=\"end\"><title>"
            << html(fill(lang.end_title, {{"map", end_label(s.label)}})) << "</title><rect x=\""
            << left << "\" y=\"" << y - 13 << "\" width=\"" << w
            << "\" height=\"26\" rx=\"3\" fill=\"#ffffff\" stroke=\"#555555\" "
            << "stroke-dasharray=\"4 3\"/>\n<text x=\"" << x << "\" y=\"" << y + 4
            << "\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"12\">"
            << html(end_label(s.label)) << "</text></g>\n";
        // The box reaches 13 px below its middle, so the arrow's tip stops 2 px short of it.
        tip = y + 15;
    } else if (f.cit.where == "node" && f.cit.map == s.label) {
        const auto by_node = places_by_node(t);
        // cit is known by its key, while the places are known by node index, so the key is first
        // turned into an index.
        for (size_t i = 0; i < s.tree.nodes.size(); ++i)
            if (s.tree.nodes[i].key == f.cit.key) {
                const tree_drawing::place &p = by_node.at(static_cast<int>(i));
                x = x_at(l, p.column);
                // Three pixels below the disc, so that the tip does not touch it.
                tip = tree_drawing::y_of(l, p.row) + l.radius + 3;
            }
    }
    if (x >= 0) {
        // The shaft starts 16 px below the tree's part and the word's baseline lies 16 px lower,
        // at 32 of the band's 34. A map that has an arrow has the band, since sizes_of went over
        // the same frames.
        const int foot = size.tree_height + cit_band - 18;
        // The shaft ends 8 px short of the tip, inside the 11 px high head; drawn up to the tip,
        // its square end would stick out on both sides of the point.
        svg << "<g class=\"cit\" fill=\"" << cit_ink << "\" stroke=\"" << cit_ink
            << "\">\n<line x1=\"" << x << "\" y1=\"" << foot << "\" x2=\"" << x << "\" y2=\""
            << tip + 8 << "\" stroke-width=\"2.5\"/>\n<polygon points=\"" << x << "," << tip << " "
            << x - 6 << "," << tip + 11 << " " << x + 6 << "," << tip + 11
            << "\" stroke=\"none\"/>\n<text x=\"" << x << "\" y=\"" << foot + 16
            << "\" text-anchor=\"middle\" font-family=\"monospace\" "
            << "font-size=\"14\" font-weight=\"bold\" stroke=\"none\">cit</text>\n</g>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

// The map flat, as the walk-through's tables write it: its size, then its
// pairs in key order, with what changed; `rows` is the most that the page
// lists of this map, so that what follows stays in place.
std::string flat(const language &lang, const map_state *before, const map_state &s,
                 const map_change &change, size_t rows)
{
    // Each row 1.5em high, the size's among them, and a little to spare for
    // a line whose fonts make it taller.
    const size_t quarters = 6 * (rows + 1) + 1;
    // The height in em, counted in quarters to stay in whole numbers: 6 for each row and one to
    // spare. Three rows give 6 * 4 + 1 = 25 quarters, written "6.25".
    std::string out = "<div class=\"flat\" style=\"min-height: " + std::to_string(quarters / 4) +
                      "." + std::to_string(quarters % 4 * 25) + "em\">\n";
    // An undeclared map still gets its empty box at full height, so the rows below do not jump
    // when the map appears.
    if (!s.declared)
        return out + "</div>\n";
    const size_t size = s.tree.nodes.size();
    out += "<p class=\"size\"><code>" + html(s.label) + ".size()</code> = <span class=\"n\">" +
           std::to_string(size) + "</span>";
    // The old size is told when the map was declared before and its size differs; a map that has
    // just been declared has no earlier size to tell.
    if (before != nullptr && before->declared && before->tree.nodes.size() != size)
        out += " <span class=\"change\">" + html(lang.was) + " " +
               std::to_string(before->tree.nodes.size()) + "</span>";
    out += "</p>\n<ul class=\"pairs\">\n";
    // Points into the caller's change, which outlives this call, so nothing is copied.
    std::map<std::string, const key_change *> changed;
    for (const key_change &k : change.keys)
        changed[k.key] = &k;
    if (size == 0 && change.erased.empty())
        out += "<li class=\"none\">" + html(lang.empty) + "</li>\n";
    // The pairs in key order, those erased in this frame among them.
    std::vector<std::pair<std::string, std::string>> erased;
    // change carries the erased keys without their values, so the values are fetched from the
    // earlier state. The order of change.erased, that of the keys' text, is kept.
    if (before != nullptr)
        for (const std::string &key : change.erased)
            for (const tree_drawing::node &n : before->tree.nodes)
                if (n.key == key)
                    erased.push_back({n.key, n.value});
    size_t next_erased = 0;
    size_t listed = 0;
    // Writes the erased pairs whose key text comes before the given key, or with a null key those
    // that are left. The position moves forward and is not reset, so a pair is written once. With
    // b erased and a and c present, the call for a writes nothing and the one for c writes b, so b
    // lands between them.
    auto list_erased_before = [&](const std::string *key) {
        while (next_erased < erased.size() &&
               (key == nullptr || erased[next_erased].first < *key)) {
            const auto &[k, v] = erased[next_erased++];
            out += "<li class=\"erased\" data-key=\"" + html(k) + "\"><del>" + html(k) + " → " +
                   html(v) + "</del> <span class=\"change\">" + html(lang.erased) +
                   "</span></li>\n";
        }
    };
    for (const tree_drawing::node &n : s.tree.nodes) {
        list_erased_before(&n.key);
        // Compares before it counts: the first 500 pairs pass, and the next one is replaced by the
        // row telling how many are left. A map of 501 entries ends with "… and 1 more".
        if (listed++ == most_pairs_listed) {
            out += "<li class=\"more\">" +
                   html(fill(lang.more, {{"n", std::to_string(size - most_pairs_listed)}})) +
                   "</li>\n";
            break;
        }
        const auto c = changed.find(n.key);
        out += std::string("<li") + (c != changed.end() ? " class=\"changed\"" : "") +
               " data-key=\"" + html(n.key) + "\"><span class=\"pair\">" + html(n.key) + " → " +
               html(n.value) + "</span>";
        if (c != changed.end())
            out += " <span class=\"change\">" + html(change_words(lang, *c->second)) + "</span>";
        out += "</li>\n";
    }
    // Also reached after the break above, so erased pairs are listed in full even when the present
    // ones are cut short; the row count in page() adds them in full too.
    list_erased_before(nullptr);
    return out + "</ul>\n</div>\n";
}

// The rows of a frame's variables: name, value, and whether the value is
// shown as code.
struct row {
    // Also what a row is matched by from one frame to the next; for a tested condition it is the
    // condition's own text.
    std::string name;
    std::string value;
    // False for phrases in the page's language, such as "not set", which would look like source
    // text in the code font.
    bool code;
};

// The order is fixed: variables, cit, m, condition. A cit whose where is none of the three words
// gives no row, and neither does an empty m or an empty condition.
std::vector<row> rows_of(const language &lang, const frame &f)
{
    std::vector<row> rows;
    for (const variable &v : f.variables)
        rows.push_back({v.name, v.value, true});
    if (f.cit.where == "unset")
        rows.push_back({"cit", lang.cit_unset, false});
    else if (f.cit.where == "end")
        rows.push_back({"cit", end_label(f.cit.map), true});
    else if (f.cit.where == "node")
        rows.push_back({"cit", fill(lang.cit_at, {{"key", f.cit.key}, {"map", f.cit.map}}), false});
    if (!f.m.empty())
        rows.push_back({"m", fill(lang.m_value, {{"map", f.m}}), false});
    if (!f.condition.empty())
        rows.push_back({f.condition, f.condition_value ? "true" : "false", true});
    return rows;
}

std::string variables_table(const language &lang, const frame &f, const frame *before)
{
    // Without rows the result is empty, and page() then leaves out the table's surrounding block
    // as well.
    const std::vector<row> rows = rows_of(lang, f);
    if (rows.empty())
        return "";
    // The values of the frame directly before, built by the same rows_of in the same language, so
    // that comparing the shown texts tells whether something changed. In the first frame there is
    // nothing to compare, and the rows count as new.
    std::map<std::string, std::string> old;
    if (before != nullptr)
        for (const row &r : rows_of(lang, *before))
            old[r.name] = r.value;
    std::string out =
        "<table class=\"variables\">\n<caption>" + html(lang.variables_label) + "</caption>\n";
    for (const row &r : rows) {
        const auto was = old.find(r.name);
        // A name that was missing in the frame before is new, even if an earlier frame had it; a
        // variable that comes back into view is therefore marked again. A value going from 1 to 2
        // is marked as changed instead.
        const bool is_new = was == old.end();
        const bool changed = !is_new && was->second != r.value;
        out += std::string("<tr") + (is_new || changed ? " class=\"changed\"" : "") +
               " data-name=\"" + html(r.name) + "\"><th scope=\"row\"><code>" + html(r.name) +
               "</code></th><td>" + (r.code ? "<code>" : "") + html(r.value) +
               (r.code ? "</code>" : "") + "</td><td class=\"change\">" +
               (is_new    ? html(lang.is_new)
                : changed ? html(lang.changed)
                          : "") +
               "</td></tr>\n";
    }
    return out + "</table>\n";
}

// ---- The code and the output ----

std::string listing(const language &lang, const excerpt &e, page_kind kind)
{
    const std::string colon = is_english(lang) ? ": " : "：";
    std::string caption = "<code>" + html(e.file) + "</code>";
    if (kind == page_kind::program)
        caption += colon + html(e.call ? lang.waiting_call : lang.running);
    else
        caption += (is_english(lang) ? ", " : "，") +
                   html(fill(lang.call_line, {{"n", std::to_string(e.mark_first)}})) +
                   (e.lines.empty() ? colon + html(lang.unreadable) : "");
    std::string out = "<p class=\"file\">" + caption + "</p>\n";
    if (e.lines.empty())
        return out;
    // call-context makes the style keep a waiting call short: with the script running, other
    // listings show their full text, while this one still shows just the lines near its mark.
    out += std::string("<pre class=\"listing") + (e.call ? " call-context" : "") + "\"><code>";
    for (size_t i = 0; i < e.lines.size(); ++i) {
        // The number in the source file; e.lines may start partway through it.
        const int n = e.first_number + static_cast<int>(i);
        std::string cls = "l";
        // Both ends are included, so a statement written over several lines is marked whole.
        if (n >= e.mark_first && n <= e.mark_last)
            cls += e.call ? " call" : " ran";
        if (n >= e.mark_first - e.near && n <= e.mark_last + e.near)
            cls += " near";
        // No newline follows: the style makes each line a block of its own, and a newline inside a
        // pre would show as an empty line between them.
        out += "<span class=\"" + cls + "\"><span class=\"n\">" + std::to_string(n) +
               "</span><span class=\"t\">" + html(e.lines[i]) + "</span></span>";
    }
    return out + "</code></pre>\n";
}

// The output so far, in UTF-8, its lines written since `before` marked.
// `gbk` is all that the program wrote.
std::string output_so_far(const language &lang, const std::string &gbk, size_t before, size_t now,
                          size_t most_lines)
{
    // before and now are byte offsets into the GBK text, the end of the previous frame's output
    // and of this one's. They cannot be used on converted text, whose characters have other
    // lengths.
    std::string out = "<p class=\"file\">" + html(lang.output_label) + "</p>\n";
    if (now == 0)
        return out + "<p class=\"output none\">" + html(lang.nothing_yet) + "</p>\n";
    // The tabindex lets the keyboard reach the box, which scrolls in the page when the output is
    // longer than its room.
    out += "<pre class=\"output\" tabindex=\"0\" aria-label=\"" + html(lang.output_label) +
           "\"><code>";
    // The last `most_lines` lines, and no more than so many bytes of them,
    // those before them counted: a page holds the output once for each frame.
    size_t first = 0;
    // Walks back from now, one line a pass. In "a\nb\nc\n" with two lines allowed, first goes to 4
    // (c) and then to 2 (b). A most_lines of 0 means no limit: first stays 0, and the limit on
    // bytes below is passed over too.
    for (size_t lines = 0, at = now; most_lines > 0 && at > 0 && lines < most_lines; ++lines) {
        // Starts two bytes back to step over the newline that ends the line itself, or the search
        // would find that one and not move. With fewer than two bytes left, the subtraction would
        // wrap round, so the start of the output is taken.
        const size_t nl = at >= 2 ? gbk.rfind('\n', at - 2) : std::string::npos;
        first = nl == std::string::npos ? 0 : nl + 1;
        at = first;
    }
    // Even a few lines can be very long. The start moves up to the last 16 KiB and then past the
    // next newline, so that it falls on the start of a line; if no newline with text after it
    // follows, it stays where it is.
    if (most_lines > 0 && now - first > most_output_bytes) {
        first = now - most_output_bytes;
        const size_t nl = gbk.find('\n', first);
        if (nl != std::string::npos && nl + 1 < now)
            first = nl + 1;
    }
    if (first > 0) {
        // One newline for each finished line before first, so the count is that of the lines left
        // out.
        const auto skipped =
            std::count(gbk.begin(), gbk.begin() + static_cast<std::ptrdiff_t>(first), '\n');
        out += "<span class=\"l skipped\">" +
               html(fill(lang.lines_before, {{"n", std::to_string(skipped)}})) + "</span>";
    }
    for (size_t start = first; start < now;) {
        // A newline byte is no part of a two-byte GBK character, whose second byte is 0x40 or
        // more, so the raw bytes can be split before they are converted.
        size_t end = gbk.find('\n', start);
        // Cut off at now: what the program wrote later is in the same string and belongs to later
        // frames. An unfinished last line is shown as far as it had come.
        end = end == std::string::npos || end >= now ? now : end + 1;
        std::string line = gbk_to_utf8(gbk.substr(start, end - start));
        // The newline goes first and a carriage return after it, since in "\r\n" the return is the
        // last character only once the newline is gone.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Control characters, but the tab, shown as their pictures (U+2400
        // on): a NUL byte would not show at all.
        std::string shown;
        for (const char c : line) {
            // Unsigned, so that the bytes of characters beyond ASCII, 0x80 and up, fall through to
            // the last branch and are copied unchanged.
            const unsigned char u = static_cast<unsigned char>(c);
            // DEL has its picture at U+2421, outside the row that the next branch computes. There
            // the third byte is 0x80 plus the code: ESC, 0x1B, gives E2 90 9B, which is U+241B.
            if (u == 0x7F)
                shown += "\u2421";
            else if (u < 0x20 && c != '\t')
                shown += std::string("\xE2\x90") + static_cast<char>(0x80 + u);
            else
                shown += c;
        }
        // New if it ends after the earlier offset, so a line begun in an earlier frame and
        // continued in this one is marked as a whole. With before at 5, a line from 3 to 8 is
        // marked, and one ending at 5 is not.
        out += std::string("<span class=\"l") + (end > before ? " new" : "") + "\">" + html(shown) +
               "</span>";
        start = end;
    }
    return out + "</code></pre>\n";
}

// What a frame says happened, a [phrase] in brackets a link to the rules.
std::string said_html(const std::string &said, const std::string &rules)
{
    // "see [the rules] here" becomes plain text, a link around "the rules", and plain text. The
    // pieces are escaped one by one, after the brackets are found, so that the link's own tags are
    // left intact.
    std::string out;
    size_t at = 0;
    for (size_t open; (open = said.find('[', at)) != std::string::npos;) {
        // An opening bracket without a closing one ends the search, and the rest, bracket
        // included, is written as plain text.
        const size_t close = said.find(']', open);
        if (close == std::string::npos)
            break;
        out += html(said.substr(at, open - at)) + "<a class=\"rules\" href=\"" + html(rules) +
               "\">" + html(said.substr(open + 1, close - open - 1)) + "</a>";
        // Past the closing bracket, so neither bracket appears in the page.
        at = close + 1;
    }
    return out + html(said.substr(at));
}

// The fonts are named, as tools/render_page.py names them for the other
// pages, so that a frame lays out and prints alike whatever the machine's
// own sans-serif and monospace are.
const char *const css = R"(
:root { --bar: 3.2em;
  --sans: "DejaVu Sans", "Liberation Sans", Arial, "Noto Sans", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Microsoft YaHei", "PingFang SC", sans-serif;
  --mono: "DejaVu Sans Mono", "Liberation Mono", Consolas, "Noto Sans Mono", "Courier New", "Noto Sans Mono CJK SC", "WenQuanYi Micro Hei Mono", "WenQuanYi Zen Hei Mono", NSimSun, SimSun, monospace; }
body { max-width: 80em; margin: 0 auto; padding: 0 1em 1em; font-family: var(--sans); line-height: 1.45; color: #1a1a1a; }
h1 { font-size: 1.4em; margin: 0.5em 0 0.2em; }
.intro { margin: 0.2em 0; }
.legend { margin: 0.2em 0 0.6em; }
.legend summary { cursor: pointer; }
.legend ul { margin: 0.3em 0; padding-left: 1.4em; }
.controls { position: sticky; top: 0; z-index: 2; background: #ffffff; display: flex; align-items: center; gap: 0.4em; padding: 0.4em 0; border-bottom: 1px solid #cccccc; }
.controls[hidden] { display: none; }
.controls button { font: inherit; padding: 0.2em 0.7em; cursor: pointer; white-space: nowrap; }
.controls button[aria-disabled="true"] { color: #767676; cursor: default; }
.controls .counter { min-width: 5.5em; text-align: center; font-weight: bold; font-variant-numeric: tabular-nums; white-space: nowrap; }
.frame { border-top: 2px solid #cccccc; margin-top: 1em; padding-top: 0.4em; display: grid; grid-template-columns: minmax(0, 1fr); grid-template-areas: "head" "said" "maps" "data" "code" "output"; gap: 0.4em; }
.js .frame { display: none; border-top: 0; margin-top: 0; padding-top: 0.4em; }
.js .frame.current { display: grid; }
.story, .state { display: contents; }
.frame h2 { font-size: 1.05em; margin: 0; font-weight: normal; grid-area: head; }
.frame h2 .number { font-weight: bold; margin-right: 0.6em; }
.said { margin: 0; grid-area: said; }
.code { grid-area: code; min-width: 0; }
.maps { grid-area: maps; display: flex; flex-wrap: wrap; gap: 0.3em 18px; align-items: flex-start; }
.data { grid-area: data; }
.out { grid-area: output; min-width: 0; display: flex; flex-direction: column; }
.file { margin: 0 0 0.15em; font-size: 0.9em; color: #444444; }
.file code { font-weight: bold; color: #1a1a1a; }
pre { background: #f4f4f4; margin: 0; padding: 0.3em 0; font-size: 14px; line-height: 1.4; tab-size: 8; -moz-tab-size: 8; }
pre code { font-family: var(--mono); font-size: 14px; }
pre .l { display: block; white-space: pre-wrap; overflow-wrap: anywhere; padding: 0 0.5em; min-height: 1.4em; }
.listing { margin-bottom: 0.4em; }
.listing .l { display: flex; }
.listing .l .n { flex: none; width: 2.6em; color: #6b6b6b; user-select: none; }
.listing .l .t { flex: 1; min-width: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.listing .l:not(.near) { display: none; }
.js .listing:not(.call-context) .l { display: flex; }
.l.ran { background: #ffd23f; box-shadow: inset 5px 0 #6b5000; font-weight: bold; }
.output .l.new { background: #ffe680; box-shadow: inset 5px 0 #6b5000; }
.l.call { background: #ffffff; outline: 2px dashed #1d5fb4; outline-offset: -2px; }
.output.none { color: #595959; font-style: italic; margin: 0; }
.output .l.skipped { color: #595959; font-style: italic; }
.map { margin: 0; min-width: 0; max-width: 100%; }
.map figcaption { font-family: var(--mono); font-weight: bold; font-size: 15px; }
.map figcaption .m { font-family: var(--sans); font-weight: normal; font-size: 13px; color: #555555; }
.drawing { overflow-x: auto; max-width: 100%; }
svg.tree { display: block; }
svg [font-family="monospace"] { font-family: var(--mono); }
svg [font-family="sans-serif"] { font-family: var(--sans); }
.flat { font-size: 14px; line-height: 1.5; }
.flat .size { margin: 0; }
.pairs { list-style: none; margin: 0; padding: 0; }
.change { font-size: 12px; line-height: 0; color: #8f3300; font-weight: bold; }
.pairs li.changed .pair, .variables tr.changed th code { box-shadow: inset 0 -2px #d9480f; }
.pairs li.erased del { color: #595959; }
.variables { border-collapse: collapse; font-size: 14px; }
.variables caption { text-align: left; font-size: 0.9em; color: #444444; }
.variables th, .variables td { text-align: left; padding: 0 0.6em 0 0; font-weight: normal; vertical-align: top; }
@media (max-width: 879.98px) {
  .controls { gap: 0.25em; }
  .controls button { padding: 0.2em 0.5em; }
  .controls [data-go="first"] .word, .controls [data-go="last"] .word { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
  .controls .counter { min-width: 4.2em; }
  .js .frame { grid-template-areas: "maps" "code" "output" "head" "said" "data"; align-content: start; }
  .js .frame.current { min-height: calc(100vh - var(--bar)); box-sizing: border-box; }
  .js .code { height: 9.5em; overflow-y: auto; }
  .js .out .output { height: 5.9em; overflow-y: auto; }
  .js .out .output.none { height: auto; }
  .maps { flex-direction: column; }
  .map { width: 100%; }
  .map .body { display: flex; flex-wrap: wrap; gap: 0 0.8em; align-items: flex-start; }
  .map .flat { flex: 1 0 11em; }
}
@media (min-width: 880px) {
  .frame { grid-template-columns: minmax(0, 1fr) min(max(var(--state), 24em), 60%); grid-template-areas: none; gap: 0 1.4em; }
  .story, .state { display: flex; flex-direction: column; gap: 0.4em; min-height: 0; min-width: 0; }
  .story { grid-column: 1; }
  .state { grid-column: 2; }
  .map { width: var(--w); }
  .js .frame.current { height: calc(100vh - var(--bar)); min-height: 34em; box-sizing: border-box; padding-bottom: 0.5em; }
  .js .code { flex: 1 1 0; min-height: 8em; overflow-y: auto; }
  .js .out { flex: 1 1 0; min-height: 6em; }
  .js .out .output { flex: 1 1 0; min-height: 0; overflow-y: auto; }
}
@media print {
  @page { margin: 10mm; }
  body { max-width: none; margin: 0; padding: 0; font-size: 8.5pt; line-height: 1.3; }
  h1 { font-size: 12pt; margin: 0 0 0.2em; }
  .intro { margin: 0 0 0.3em; }
  .legend, .controls { display: none; }
  .frame, .js .frame, .js .frame.current { display: grid; height: auto; min-height: 0; break-inside: avoid; page-break-inside: avoid; border-top: 1px solid #999999; margin: 0; padding: 1.2mm 0 2.5mm; grid-template-columns: 58% minmax(0, 1fr); grid-template-rows: auto auto auto auto 1fr; grid-template-areas: "head head" "said said" "code code" "maps data" "maps output"; gap: 1mm 4mm; }
  .story, .state { display: contents; }
  .js .listing .l:not(.near), .listing .l:not(.near) { display: none; }
  .js .code, .js .out .output { height: auto; overflow: visible; }
  .frame h2, .said { font-size: 9pt; }
  .file { font-size: 7.5pt; }
  pre, pre code { font-size: 7.5pt; line-height: 1.3; padding: 0.4mm 0; overflow: visible; }
  .listing { margin-bottom: 0.5mm; }
  pre .l { min-height: 1.3em; }
  .maps { flex-direction: row; flex-wrap: nowrap; gap: 3mm; }
  .map { flex: 0 1 calc(var(--w) * 0.75); width: auto; }
  .map .body { display: block; }
  .map figcaption { font-size: 8pt; }
  .drawing { overflow: visible; }
  svg.tree { max-width: 100%; height: auto; }
  .flat, .variables { font-size: 7.5pt; line-height: 1.3; }
  .flat { min-height: 0 !important; }
  .change { font-size: 6.5pt; }
  .l.ran, .output .l.new, .l.call, .pairs li.changed .pair { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// Relies on the classes, data-go, data-page and heading ids that page() writes, and on running
// after them, at the end of the body. Adding the class js hides the frames but the current one;
// the controls are unhidden before bar() measures them, since a hidden element has no height. The
// ids are taken off the headings so that a changed hash makes the browser scroll to none of them.
// show() clamps its index, and it updates the address with replaceState, which fires no hashchange
// and adds nothing to the history.
const char *const script = R"(
(function () {
  var frames = document.querySelectorAll('.frame');
  var controls = document.querySelector('.controls');
  var counter = controls.querySelector('.counter');
  var language = document.querySelector('a.language');
  var buttons = {};
  controls.querySelectorAll('button').forEach(function (b) { buttons[b.dataset.go] = b; });
  var at = -1;
  // Scrolls `box` so that the elements from `first` to `last` are in it,
  // centred when they fit, `first` at the top when they do not.
  function reveal(box, first, last) {
    if (!box || !first || box.scrollHeight <= box.clientHeight) return;
    var b = box.getBoundingClientRect();
    var top = first.getBoundingClientRect().top - b.top;
    var span = last.getBoundingClientRect().bottom - first.getBoundingClientRect().top;
    var room = box.clientHeight;
    box.scrollTop += span <= room ? top - (room - span) / 2 : top - 4;
  }
  function show(i, scroll) {
    i = Math.max(0, Math.min(frames.length - 1, i));
    if (at >= 0) frames[at].classList.remove('current');
    at = i;
    var f = frames[at];
    f.classList.add('current');
    counter.textContent = (at + 1) + ' / ' + frames.length;
    // Buttons at an end stay focusable, so that the focus stays on them.
    buttons.first.setAttribute('aria-disabled', at === 0);
    buttons.previous.setAttribute('aria-disabled', at === 0);
    buttons.next.setAttribute('aria-disabled', at === frames.length - 1);
    buttons.last.setAttribute('aria-disabled', at === frames.length - 1);
    if (location.hash !== '#' + (at + 1)) history.replaceState(null, '', '#' + (at + 1));
    if (language) language.href = language.dataset.page + '#' + (at + 1);
    if (scroll) {
      var top = f.getBoundingClientRect().top + window.scrollY - controls.offsetHeight;
      if (Math.abs(window.scrollY - top) > 1) window.scrollTo(0, top);
    }
    var marked = f.querySelectorAll('.code .l.ran, .code .l.call');
    reveal(f.querySelector('.code'), marked[0], marked[marked.length - 1]);
    var output = f.querySelector('.output:not(.none)');
    if (output) {
      var fresh = output.querySelectorAll('.l.new');
      if (fresh.length) reveal(output, fresh[0], fresh[fresh.length - 1]);
      else output.scrollTop = output.scrollHeight;
    }
  }
  function fromAddress() {
    var n = /^#(\d+)$/.exec(location.hash);
    show(n ? parseInt(n[1], 10) - 1 : 0, !!n);
  }
  var moves = {
    first: function () { return 0; },
    previous: function () { return at - 1; },
    next: function () { return at + 1; },
    last: function () { return frames.length - 1; }
  };
  Object.keys(moves).forEach(function (name) {
    buttons[name].addEventListener('click', function () { show(moves[name](), true); });
  });
  document.addEventListener('keydown', function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    var name = { ArrowRight: 'next', ArrowLeft: 'previous', Home: 'first', End: 'last' }[e.key];
    if (!name) return;
    e.preventDefault();
    show(moves[name](), true);
  });
  window.addEventListener('hashchange', fromAddress);
  function bar() {
    document.documentElement.style.setProperty('--bar', controls.offsetHeight + 'px');
  }
  window.addEventListener('resize', function () { bar(); if (at >= 0) show(at, false); });
  // The frames' headings are where the address leads without the script;
  // with it, the address only chooses the frame.
  document.querySelectorAll('.frame h2[id]').forEach(function (h) {
    h.dataset.frame = h.id;
    h.removeAttribute('id');
  });
  document.documentElement.classList.add('js');
  controls.hidden = false;
  bar();
  fromAddress();
})();
)";

} // namespace

// The input's frames must stay as they are during the call, as pointers to their maps are kept
// from frame to frame. The looks come before the sizes, which are computed from them.
std::string page(const page_input &in)
{
    const language &lang = in.lang != nullptr ? *in.lang : english();
    const std::vector<frame> &frames = in.frames;
    const std::map<std::string, tree_drawing::look> looks = looks_of(frames);
    const std::map<std::string, drawing_size> sizes = sizes_of(frames, looks);
    const std::string total = std::to_string(frames.size());
    // What a [phrase] in a frame's text links to.
    const std::string rules = in.walkthrough + "#" + lang.rules_anchor;

    // The most rows that each map's flat view lists, erased pairs among them.
    std::map<std::string, size_t> flat_rows;
    {
        // A rehearsal of the main loop below, with the same record of each map's last state, so
        // that the erased pairs counted here are the ones listed there.
        std::map<std::string, const map_state *> last;
        for (const frame &f : frames)
            for (const map_state &s : f.maps) {
                const auto found = last.find(s.label);
                const map_state *before = found == last.end() ? nullptr : found->second;
                // Up to 500 pairs and perhaps the "more" row, so 501 at most, and the erased pairs
                // on top. A map going from 3 entries to 2 by one erasure needs 2 + 1 = 3 rows.
                const size_t rows = std::min(s.tree.nodes.size(), most_pairs_listed + 1) +
                                    change_of(before, s).erased.size();
                // At least one row, for the word that stands in an empty map's list.
                flat_rows[s.label] = std::max({flat_rows[s.label], rows, size_t(1)});
                last[s.label] = &s;
            }
    }

    // The state's column, on a wide screen, as wide as the maps side by side.
    int state_width = 0;
    // The widest frame decides, so the column keeps its width throughout. The style uses the
    // result on screens from 880 px up, within bounds of its own.
    for (const frame &f : frames) {
        int width = 0;
        // A gap before each map but the first. No width is under 160, so a sum above zero does
        // mean that a map came before: 216 and 160 give 216 + 18 + 160 = 394.
        for (const map_state &s : f.maps)
            width += sizes.at(s.label).width + (width > 0 ? map_gap : 0);
        state_width = std::max(state_width, width);
    }

    std::string body;
    // A map may be missing from some frames, so it is compared with its last appearance, however
    // far back, whereas the variables are compared with the frame directly before.
    std::map<std::string, const map_state *> last_seen; // of each map, in the frames before
    const frame *previous = nullptr;
    // How much was written by the end of the previous frame; 0 at first, so the output shown in
    // the first frame is marked as new.
    size_t before = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const frame &f = frames[i];
        const std::string number = std::to_string(i + 1);
        // The heading's id is the frame's number, counted from 1, so an address ending in #7 leads
        // to the seventh frame even without the script.
        body += "<section class=\"frame\" aria-label=\"" +
                html(fill(lang.frame_word, {{"n", number}})) +
                "\">\n<div class=\"story\">\n<h2 id=\"" + number + "\"><span class=\"number\">" +
                number + " / " + total + "</span> <code>" + html(f.statement) + "</code></h2>\n";
        if (!f.said.empty())
            body += "<p class=\"said\">" + said_html(f.said, rules) + "</p>\n";
        body += "<div class=\"code\" role=\"region\" tabindex=\"0\" aria-label=\"" +
                html(lang.code_label) + "\">\n";
        // In the order the frame gives them; with more than one, each has its own caption.
        for (const excerpt &e : f.code)
            body += listing(lang, e, in.kind);
        body += "</div>\n</div>\n<div class=\"state\">\n<div class=\"maps\" role=\"group\" "
                "aria-label=\"" +
                html(lang.maps_label) + "\">\n";
        for (const map_state &s : f.maps) {
            const auto seen = last_seen.find(s.label);
            const map_state *was = seen == last_seen.end() ? nullptr : seen->second;
            const map_change change = change_of(was, s);
            // The description covers the map's state. The changes are added below, so that what
            // the rings show by colour is also told in words.
            std::string described = description(lang, f, s);
            std::string changes;
            for (const key_change &k : change.keys)
                changes +=
                    (changes.empty() ? "" : lang.d_sep) + k.key + " " + change_words(lang, k);
            for (const std::string &key : change.erased)
                changes += (changes.empty() ? "" : lang.d_sep) + key + " " + lang.erased;
            if (!changes.empty())
                described += (is_english(lang) ? " " : "") + lang.d_changed + changes + lang.d_end;
            // --w passes the drawing's width to the style, which sets the figure to it on wide
            // screens and scales it down in print.
            body += "<figure class=\"map\" data-map=\"" + html(s.label) +
                    "\" style=\"--w: " + std::to_string(sizes.at(s.label).width) +
                    "px\">\n<figcaption>" + html(s.label);
            // m names a map by its label; a frame outside the function has it empty, and the note
            // is left out.
            if (s.label == f.m)
                body += "<span class=\"m\">" + html(lang.m_is) + "</span>";
            body += "</figcaption>\n<div class=\"body\">\n<div class=\"drawing\">\n" +
                    tree_svg(lang, f, s, change, looks.at(s.label), sizes.at(s.label), described) +
                    "</div>\n" + flat(lang, was, s, change, flat_rows[s.label]) +
                    "</div>\n</figure>\n";
            // Set after the tree and the flat list are made, since both still needed the earlier
            // state.
            last_seen[s.label] = &s;
        }
        body += "</div>\n";
        // Given the whole previous frame, because its rows are built anew for the comparison.
        const std::string variables = variables_table(lang, f, previous);
        if (!variables.empty())
            body += "<div class=\"data\">\n" + variables + "</div>\n";
        body += "<div class=\"out\">\n" +
                output_so_far(lang, in.written, before, f.written, in.output_lines) +
                "</div>\n</div>\n</section>\n";
        // Both move on once the frame is written out, and become the point of comparison for the
        // next.
        before = f.written;
        previous = &f;
    }

    const bool program = in.kind == page_kind::program;
    const std::string title = program ? lang.title : lang.learners_title;
    // The values are escaped before they go in, as the text around them is HTML. The program's
    // name is put in last, so marks inside it are left as they are.
    std::string intro = program ? fill(lang.intro, {{"walkthrough", html(in.walkthrough)}})
                                : fill(lang.learners_intro, {{"walkthrough", html(in.walkthrough)},
                                                             {"program", html(in.program)}});
    // data-page keeps the address without a frame number, so the script can put the current one
    // after it each time and the other language opens at the same frame. The link's words are in
    // the other language, hence its own lang attribute.
    if (!in.other_language.empty())
        intro += " <a class=\"language\" href=\"" + html(in.other_language) + "\" data-page=\"" +
                 html(in.other_language) + "\" hreflang=\"" + (is_english(lang) ? "zh-CN" : "en") +
                 "\" lang=\"" + (is_english(lang) ? "zh-CN" : "en") + "\">" +
                 html(lang.other_language) + "</a>";
    std::string head = "<p class=\"intro\">" + intro + "</p>\n";
    if (!in.how_ended.empty())
        head += "<p class=\"intro ended\">" + html(in.how_ended) + "</p>\n";
    // Both numbers are given, so a reader can see that the run went on after the last frame shown.
    if (in.frames_in_run > frames.size())
        head += "<p class=\"intro\">" +
                html(fill(lang.frames_shown,
                          {{"n", total}, {"total", std::to_string(in.frames_in_run)}})) +
                "</p>\n";
    // The legend's items go in unescaped, being HTML. It starts open, so it can be read without
    // the script.
    head += "<details class=\"legend\" open>\n<summary>" + html(lang.legend_summary) +
            "</summary>\n<ul>\n" + (program ? lang.legend : lang.learners_legend) +
            "\n</ul>\n</details>\n";
    // The arrow signs stand outside the word's span: on narrow screens the style hides the words
    // of the first and last buttons from sight, and the arrows remain. go must be one of the names
    // in the script's moves table.
    auto button = [](const std::string &go, const std::string &before_word, const std::string &word,
                     const std::string &after_word) {
        return "<button type=\"button\" data-go=\"" + go + "\">" + before_word +
               "<span class=\"word\">" + html(word) + "</span>" + after_word + "</button>\n";
    };
    // The navigation starts hidden and the script unhides it, so there are no dead buttons where
    // scripts do not run. The script comes last in the body, when the elements it looks up already
    // exist.
    return "<!DOCTYPE html>\n<html lang=\"" + lang.code +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\">\n<title>" +
           html(title) + "</title>\n<style>" + css + "</style>\n</head>\n<body>\n<h1>" +
           html(title) + "</h1>\n" + head + "<nav class=\"controls\" aria-label=\"" +
           html(lang.controls) + "\" hidden>\n" + button("first", "« ", lang.first, "") +
           button("previous", "‹ ", lang.previous, "") +
           "<span class=\"counter\" aria-live=\"polite\">1 / " + total + "</span>\n" +
           button("next", "", lang.next, " ›") + button("last", "", lang.last, " »") +
           "</nav>\n<main style=\"--state: " + std::to_string(state_width) + "px\">\n" + body +
           "</main>\n<script>" + script + "</script>\n</body>\n</html>\n";
}

} // namespace steps
