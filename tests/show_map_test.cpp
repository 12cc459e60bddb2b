// show_map.h, held to the truth: programs that call it are built as learners
// build them (C++11 with -pedantic-errors, C++14, 17 and 20, natively and with
// MinGW-w64 for Windows, run under Wine) and run in each of its modes:
//   - MAPCHECK unset: the drawing, read back through GBK, must be the one in
//     show_map_lab.txt: the lab's trees (the maps after the merge and after
//     the erase, the tasks' map after each of its six insertions) drawn as
//     they were checked by hand;
//   - MAPCHECK=steps: each frame record, found in the output, must hold the
//     hand-checked tree and keep the red-black rules; without its records
//     the output must be the program's own, each record where the call was;
//   - MAPCHECK=judge (or any other value): the program's own output, byte
//     for byte, and mapcheck accepts an exercise with a call left in.
// Without GCC's tree to read (its debug mode), the entries in key order, and
// a failed write still reaches check_stdout().

#include "pages.h"
#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pages;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;
const fs::path work_dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "show_map";

// ---- Frame records, read as show_map.h's opening comment defines them ----

struct node {
    std::string key;
    std::string value;
    std::string colour; // red, black, or - where the tree was not seen
    int left = -1;
    int right = -1;
};

struct record {
    size_t at = 0; // the bytes of the program's own output before it
    int line = 0;
    std::string file;
    std::string label;
    std::string language;
    size_t size = 0;
    std::string view; // tree or pairs
    int root = -1;
    std::vector<node> nodes;
};

// An output split into the program's own bytes and the records found in it.
struct split_output {
    std::string own;
    std::vector<record> records;
    std::string error; // what was malformed, if anything
};

std::string unescaped(const std::string &field, std::string &error)
{
    const std::string hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            out += c;
        } else if (c == '%' && i + 2 < field.size() &&
                   hex.find(field[i + 1]) != std::string::npos &&
                   hex.find(field[i + 2]) != std::string::npos) {
            out += static_cast<char>(hex.find(field[i + 1]) * 16 + hex.find(field[i + 2]));
            i += 2;
        } else {
            error = "a byte that is not escaped: " + field;
        }
    }
    return out;
}

int number(const std::string &field, std::string &error)
{
    if (field.empty() || field.find_first_not_of("-0123456789") != std::string::npos) {
        error = "not a number: " + field;
        return 0;
    }
    return std::stoi(field);
}

split_output split(const std::string &out)
{
    split_output s;
    const std::string mark = std::string(1, '\0') + "show_map\t";
    size_t from = 0;
    for (size_t at; (at = out.find(mark, from)) != std::string::npos;) {
        s.own += out.substr(from, at - from);
        const size_t digits = at + mark.size();
        const size_t tab = out.find('\t', digits);
        if (tab == std::string::npos || tab == digits ||
            out.find_first_not_of("0123456789", digits) != tab) {
            s.error = "a record without its length";
            return s;
        }
        const size_t length = std::stoul(out.substr(digits, tab - digits));
        const size_t end = tab + 1 + length;
        if (end >= out.size() || out[end] != '\0') {
            s.error = "a record that does not end where its length says";
            return s;
        }
        const std::string body = out.substr(tab + 1, length);
        for (const char c : body)
            if (c != '\t' && (c < 0x20 || c > 0x7E))
                s.error = "a byte in a record that may not be there";
        const std::vector<std::string> f = fields_of(body);
        record r;
        r.at = s.own.size();
        if (f.size() < 8 || f[0] != "frame" || (f.size() - 8) % 6 != 0) {
            s.error = "a record's fields: " + body;
            return s;
        }
        r.line = number(f[1], s.error);
        r.file = unescaped(f[2], s.error);
        r.label = unescaped(f[3], s.error);
        r.language = f[4];
        r.size = static_cast<size_t>(number(f[5], s.error));
        r.view = f[6];
        r.root = number(f[7], s.error);
        for (size_t i = 8; i < f.size(); i += 6) {
            if (f[i] != "node")
                s.error = "a node's fields: " + body;
            r.nodes.push_back({unescaped(f[i + 1], s.error), unescaped(f[i + 2], s.error), f[i + 3],
                               number(f[i + 4], s.error), number(f[i + 5], s.error)});
        }
        s.records.push_back(r);
        from = end + 1;
    }
    s.own += out.substr(from);
    return s;
}

// The tree of a record as the tests write trees by hand: each node as
// KEY:R or KEY:B, its children after it in brackets, left then right, an
// empty leaf as nothing: "Dorin:B(Alvo:B(,Cisk:R),Fenn:B)".
std::string shape(const record &r, int n)
{
    if (n < 0)
        return "";
    const node &x = r.nodes[static_cast<size_t>(n)];
    std::string s = x.key + ":" + (x.colour == "red" ? "R" : x.colour == "black" ? "B" : "?");
    if (x.left >= 0 || x.right >= 0)
        s += "(" + shape(r, x.left) + "," + shape(r, x.right) + ")";
    return s;
}

// The red-black rules, and the tree as the record's key order says: each
// node reached once from the root, the in-order walk the nodes' order, the
// keys ascending, the root black, no red node with a red child, and the
// same number of black nodes on every path down to an empty leaf. Gives
// what is broken, or "".
std::string broken_rule(const record &r)
{
    if (r.nodes.size() != r.size)
        return "the record has another number of nodes than its size";
    if (r.size == 0)
        return r.root == -1 ? "" : "an empty map with a root";
    if (r.root < 0 || static_cast<size_t>(r.root) >= r.size)
        return "no root";
    if (r.nodes[static_cast<size_t>(r.root)].colour != "black")
        return "the root is not black";
    std::vector<int> in_order;
    std::string why;
    std::function<int(int, int)> walk = [&](int n, int depth) -> int {
        if (n < 0)
            return 0;
        if (static_cast<size_t>(n) >= r.size || depth > static_cast<int>(r.size)) {
            why = "a link to no node, or a loop";
            return 0;
        }
        const node &x = r.nodes[static_cast<size_t>(n)];
        for (const int child : {x.left, x.right})
            if (x.colour == "red" && child >= 0 && static_cast<size_t>(child) < r.size &&
                r.nodes[static_cast<size_t>(child)].colour == "red")
                why = "a red node has a red child: " + x.key;
        if (x.colour != "red" && x.colour != "black")
            why = "a colour that is neither: " + x.colour;
        const int left = walk(x.left, depth + 1);
        in_order.push_back(n);
        const int right = walk(x.right, depth + 1);
        if (left != right)
            why = "two paths down from " + x.key + " pass different numbers of black nodes";
        return left + (x.colour == "black" ? 1 : 0);
    };
    walk(r.root, 0);
    if (!why.empty())
        return why;
    for (size_t i = 0; i < in_order.size(); ++i)
        if (in_order[i] != static_cast<int>(i))
            return "the in-order walk is not the nodes' key order";
    if (in_order.size() != r.size)
        return "not every node hangs in the tree";
    for (size_t i = 1; i < r.size; ++i)
        if (!(r.nodes[i - 1].key < r.nodes[i].key))
            return "the keys are not ascending";
    return "";
}

// ---- Building and running ----

// How a learner's build is made: the compiler, the standard, and whether it
// is a Windows program, run under Wine.
struct build_kind {
    std::string name;
    std::string compiler;
    std::vector<std::string> options;
    bool windows = false;
};

void PrintTo(const build_kind &b, std::ostream *os)
{
    *os << b.name;
}

const std::vector<std::string> warnings = {"-Wall",
                                           "-Wextra",
                                           "-Wpedantic",
                                           "-Wconversion",
                                           "-Wshadow",
                                           "-Werror",
                                           "-finput-charset=UTF-8",
                                           "-fexec-charset=GBK"};

std::vector<build_kind> build_kinds()
{
    std::vector<build_kind> kinds;
    for (const char *standard : {"11", "14", "17", "20"})
        kinds.push_back({std::string("cxx") + standard,
                         MAPDEMO_CXX,
                         {std::string("-std=c++") + standard, "-pedantic-errors"}});
#ifdef MAPDEMO_MINGW_CXX
    kinds.push_back(
        {"mingw_cxx11", MAPDEMO_MINGW_CXX, {"-std=c++11", "-pedantic-errors", "-static"}, true});
#endif
    return kinds;
}

// Builds `source` (a main.cpp, with src/'s other files) into `dir`; gives the
// program's path, or "" with the compiler's log in `log`.
std::string build(const build_kind &kind, const std::string &source, const fs::path &dir,
                  std::string &log, const std::vector<std::string> &more = {})
{
    fs::create_directories(dir);
    std::ofstream(dir / "main.cpp", std::ios::binary) << source;
    const fs::path program = dir / (kind.windows ? "program.exe" : "program");
    std::vector<std::string> command = {kind.compiler};
    command.insert(command.end(), kind.options.begin(), kind.options.end());
    command.insert(command.end(), warnings.begin(), warnings.end());
    command.insert(command.end(), more.begin(), more.end());
    command.insert(
        command.end(),
        {"-I" + (source_dir / "src").string(), "-o", program.string(), (dir / "main.cpp").string(),
         (source_dir / "src" / "check_stdout.cpp").string(),
         (source_dir / "src" / (kind.windows ? "pause_windows.cpp" : "pause_posix.cpp")).string()});
    const int status = run(command, dir / "build.log", dir / "build.log");
    log = read_file(dir / "build.log");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? program.string() : "";
}

// What a program writes with MAPCHECK as `mode` asks ("" for unset), a
// Windows one's line ends made LF.
struct ran {
    std::string out;
    std::string err;
    int status = -1;
};

ran run_in_mode(const build_kind &kind, const std::string &program, const std::string &mode,
                const fs::path &dir)
{
    std::vector<std::string> command = {"/usr/bin/env"};
    command.push_back(mode.empty() ? "-u" : "MAPCHECK=" + mode);
    if (mode.empty())
        command.push_back("MAPCHECK");
#ifdef MAPDEMO_WINE
    if (kind.windows)
        command.push_back(MAPDEMO_WINE);
#endif
    command.push_back(program);
    ran r;
    r.status = run(command, dir / "out", dir / "err");
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    if (kind.windows) {
        for (size_t at; (at = r.out.find("\r\n")) != std::string::npos;)
            r.out.erase(at, 1);
        r.err.clear(); // Wine's own messages
    }
    return r;
}

// The output without the prompt of the pause, which a Windows program writes
// last, after everything that it was to write.
std::string without_pause(const build_kind &kind, const std::string &out,
                          const std::string &expected)
{
    const bool prompt_after = out.size() > expected.size() &&
                              out.compare(0, expected.size(), expected) == 0 &&
                              out.find("show_map", expected.size()) == std::string::npos &&
                              out.find('\0', expected.size()) == std::string::npos;
    return kind.windows && prompt_after ? expected : out;
}

// ---- The lab's program ----

const std::string include_line = "#include \"show_map.h\"\n";
const std::string tasks_place =
    "    // Everything is flushed and checked before the pause: with output\n";

// The tasks' starting code from the English page: its #include lines and
// the map that every task starts from.
std::pair<std::string, std::string> tasks_start()
{
    std::vector<std::string> blocks;
    for (const fence &f : parsed(english).task_intro)
        if (f.info == "cpp")
            blocks.push_back(f.body);
    return blocks.size() == 2 ? std::make_pair(blocks[0], blocks[1])
                              : std::make_pair(std::string(), std::string());
}

// `source` with show_map.h included below its last #include line.
std::string with_include(std::string source, const std::string &more = "")
{
    const size_t last = source.rfind("\n#include ");
    const size_t end = source.find('\n', last + 1) + 1;
    return source.insert(end, more + include_line);
}

// `source` with `call` put on a line of its own after `statement`.
std::string with_call_after(std::string source, const std::string &statement,
                            const std::string &call)
{
    const size_t at = source.find(statement);
    if (at == std::string::npos || source.find(statement, at + 1) != std::string::npos)
        return "";
    return source.insert(at + statement.size(), "    " + call + "\n");
}

// main.cpp as a learner makes it in the lab: show_map.h included, the
// tree of `name` shown after the merge and after the erase, and the tasks'
// map shown after each of its insertions (task 5).
std::string lab_program()
{
    const auto [include, map] = tasks_start();
    if (map.empty())
        return "";
    std::string people;
    for (const std::string &line : lines_of(map)) {
        people += line;
        if (line.find("people[") != std::string::npos)
            people += "    show_map(people);\n";
    }
    std::string source = with_include(read_file(source_dir / "src" / "main.cpp"), include);
    source = with_call_after(source, "    name.insert(name1.begin(), name1.end());\n",
                             "show_map(name);");
    source = with_call_after(source, "    name.erase(\"Alvo\");\n", "show_map(name);");
    const size_t place = source.find(tasks_place);
    if (source.empty() || place == std::string::npos)
        return "";
    return source.insert(place, people);
}

// The lines of `source` that call show_map, from 1.
std::vector<int> call_lines(const std::string &source)
{
    std::vector<int> found;
    int n = 0;
    for (const std::string &line : lines_of(source)) {
        ++n;
        if (line.find("    show_map(") == 0)
            found.push_back(n);
    }
    return found;
}

// Each call of the lab's program, in order: its map, the tree it must show
// (checked by hand against the red-black rules, as the walk-through's
// pictures and task 5's answer show them), and how many lines of the
// transcript come before it.
struct expected_call {
    std::string label;
    std::string tree;
    size_t transcript_lines_before;
};

const std::vector<expected_call> lab_calls = {
    {"name", "Bemora:B(Alvo:R,Cisk:R)", 0},                     // after the merge: one rotation
    {"name", "Bemora:B(,Cisk:R)", 8},                           // after the erase of a red leaf
    {"people", "Dorin:B", 13},                                  // the first key, the root
    {"people", "Dorin:B(Alvo:R,)", 13},                         // a red child of a black node
    {"people", "Dorin:B(Alvo:R,Fenn:R)", 13},                   // again
    {"people", "Dorin:B(Alvo:B(,Cisk:R),Fenn:B)", 13},          // recoloured
    {"people", "Dorin:B(Alvo:B(,Cisk:R),Fenn:B(Eska:R,))", 13}, // nothing to mend
    {"people", "Dorin:B(Bemora:B(Alvo:R,Cisk:R),Fenn:B(Eska:R,))", 13}, // two rotations
};

// The cities of the lab's maps, each person's.
const std::map<std::string, std::string> cities = {{"Alvo", "武汉"}, {"Bemora", "青岛"},
                                                   {"Cisk", "长春"}, {"Dorin", "上海"},
                                                   {"Eska", "武汉"}, {"Fenn", "青岛"}};

class show_map_lab : public testing::TestWithParam<build_kind>
{
};

TEST_P(show_map_lab, draws_and_records_the_hand_checked_trees_and_nothing_when_judged)
{
    const build_kind &kind = GetParam();
    const std::string source = lab_program();
    ASSERT_NE(source, "") << "the lab's program cannot be made from src/main.cpp and "
                          << english.file;
    const std::vector<int> lines = call_lines(source);
    ASSERT_EQ(lines.size(), lab_calls.size());
    const fs::path dir = work_dir / kind.name;
    std::string log;
    const std::string program = build(kind, source, dir, log);
    ASSERT_NE(program, "") << log;
    EXPECT_EQ(log, "") << "the build warns";

    const std::string transcript = to_gbk(read_file(MAPDEMO_TRANSCRIPT));

    // Judged: the program's own bytes, as if no call were there.
    const ran judged = run_in_mode(kind, program, "judge", dir);
    EXPECT_TRUE(WIFEXITED(judged.status) && WEXITSTATUS(judged.status) == 0) << judged.status;
    EXPECT_TRUE(without_pause(kind, judged.out, transcript) == transcript)
        << "with MAPCHECK=judge it writes\n"
        << convert(judged.out, "GBK", "UTF-8");
    EXPECT_EQ(judged.err, "");

    // Drawn: the trees as the learner's console shows them, read through GBK.
    const std::string drawing = to_gbk(read_file(MAPDEMO_SHOW_MAP_LAB));
    const ran drawn = run_in_mode(kind, program, "", dir);
    EXPECT_TRUE(WIFEXITED(drawn.status) && WEXITSTATUS(drawn.status) == 0) << drawn.status;
    EXPECT_EQ(convert(without_pause(kind, drawn.out, drawing), "GBK", "UTF-8"),
              read_file(MAPDEMO_SHOW_MAP_LAB));
    EXPECT_EQ(drawn.err, "");

    // Recorded: each call's tree, where the call was made.
    const ran recorded = run_in_mode(kind, program, "steps", dir);
    EXPECT_TRUE(WIFEXITED(recorded.status) && WEXITSTATUS(recorded.status) == 0);
    const split_output s = split(recorded.out);
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(without_pause(kind, s.own, transcript) == transcript)
        << "without its records, the output with MAPCHECK=steps is\n"
        << convert(s.own, "GBK", "UTF-8");
    ASSERT_EQ(s.records.size(), lab_calls.size());
    const std::vector<std::string> transcript_lines = lines_of(transcript);
    for (size_t i = 0; i < lab_calls.size(); ++i) {
        const record &r = s.records[i];
        const expected_call &c = lab_calls[i];
        const std::string what = "the call on line " + std::to_string(lines[i]);
        EXPECT_EQ(r.line, lines[i]) << what;
        EXPECT_EQ(fs::path(r.file).filename(), "main.cpp") << what;
        EXPECT_EQ(r.label, c.label) << what;
        EXPECT_EQ(r.language, "zh") << what;
        EXPECT_EQ(r.view, "tree") << what;
        EXPECT_EQ(broken_rule(r), "") << what;
        EXPECT_EQ(shape(r, r.root), c.tree) << what;
        for (const node &n : r.nodes)
            EXPECT_EQ(convert(n.value, "GBK", "UTF-8"), cities.at(n.key)) << what;
        size_t before = 0;
        for (size_t k = 0; k < c.transcript_lines_before; ++k)
            before += transcript_lines[k].size();
        EXPECT_EQ(r.at, before) << what << ": the bytes written before it";
    }
}

INSTANTIATE_TEST_SUITE_P(builds, show_map_lab, testing::ValuesIn(build_kinds()),
                         [](const testing::TestParamInfo<build_kind> &p) { return p.param.name; });

// ---- Any map, any bytes, and the stream left as it was ----

// A program of its own: keys and values of awkward bytes, a map of numbers,
// an empty map; its first call comes in the middle of a line, after a width
// and a fill are set for the number that follows it, which must be written
// as if no call came between.
const std::string odd_program = R"(#include "show_map.h"

#include <iomanip>
#include <string>

int main()
{
    std::map<std::string, std::string> odd;
    odd[""] = "empty key";
    odd["a b"] = "tab\there";
    odd["new\nline"] = "%41";
    odd[std::string("nul\0byte", 8)] = "\xFF\xFE";
    odd["\xCE\xE4\xBA\xBA"] = "";
    std::map<int, double> numbers;
    numbers[3] = 0.5;
    numbers[1] = 2;
    numbers[2] = 4.25;
    const std::map<int, int> none;
    std::cout << std::hex << std::setfill('*') << "before " << std::setw(6);
    show_map(odd);
    std::cout << 255 << "\n";
    show_map(numbers);
    show_map(none);
    std::cout << 255 << " after\n";
}
)";

// What it writes of its own, and the records of its calls.
const std::string odd_own = "before ****ff\nff after\n";

struct odd_call {
    std::string label;
    size_t at;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string tree;
};

const std::vector<odd_call> odd_calls = {
    {"odd",
     7,
     {{"", "empty key"},
      {"a b", "tab\there"},
      {"new\nline", "%41"},
      {std::string("nul\0byte", 8), "\xFF\xFE"},
      {"\xCE\xE4\xBA\xBA", ""}},
     "a b:B(:B,nul" + std::string(1, '\0') + "byte:B(new\nline:R,\xCE\xE4\xBA\xBA:R))"},
    {"numbers", 14, {{"1", "2"}, {"2", "4.25"}, {"3", "0.5"}}, "2:B(1:R,3:R)"},
    {"none", 14, {}, ""},
};

TEST(show_map, records_any_bytes_wherever_the_call_falls_and_leaves_the_stream_as_it_was)
{
    const fs::path dir = work_dir / "odd";
    std::string log;
    const build_kind kind = build_kinds()[0];
    const std::string program = build(kind, odd_program, dir, log);
    ASSERT_NE(program, "") << log;

    EXPECT_EQ(run_in_mode(kind, program, "judge", dir).out, odd_own);
    EXPECT_EQ(run_in_mode(kind, program, "anything", dir).out, odd_own);
    const split_output s = split(run_in_mode(kind, program, "steps", dir).out);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.own, odd_own);
    ASSERT_EQ(s.records.size(), odd_calls.size());
    for (size_t i = 0; i < odd_calls.size(); ++i) {
        const record &r = s.records[i];
        const odd_call &c = odd_calls[i];
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.at, c.at) << c.label;
        EXPECT_EQ(broken_rule(r), "") << c.label;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const node &n : r.nodes)
            entries.push_back({n.key, n.value});
        EXPECT_EQ(entries, c.entries) << c.label;
        EXPECT_EQ(shape(r, r.root), c.tree) << c.label;
    }
}

// The drawing in each language, of the same program: the words, the line
// that says how to read it (once), an empty map.
struct language_case {
    const char *name;
    std::vector<std::string> options;
    const char *numbers_and_none; // the drawing after the program's first line
};

void PrintTo(const language_case &c, std::ostream *os)
{
    *os << c.name;
}

class show_map_language : public testing::TestWithParam<language_case>
{
};

TEST_P(show_map_language, draws_in_the_words_asked_for)
{
    const language_case &c = GetParam();
    const fs::path dir = work_dir / (std::string("language_") + c.name);
    std::string log;
    const build_kind kind = build_kinds()[0];
    const std::string program = build(kind, odd_program, dir, log, c.options);
    ASSERT_NE(program, "") << log;
    const std::string out = run_in_mode(kind, program, "", dir).out;
    const std::string first_line = "****ff\n";
    const size_t after = out.find(first_line);
    ASSERT_NE(after, std::string::npos) << out;
    EXPECT_EQ(convert(out.substr(after + first_line.size()), "GBK", "UTF-8"), c.numbers_and_none);
    EXPECT_EQ(out.compare(0, 7, "before "), 0) << "the drawing comes where the call is";
}

INSTANTIATE_TEST_SUITE_P(languages, show_map_language,
                         testing::Values(language_case{"chinese",
                                                       {},
                                                       "show_map(numbers)：第 22 行，3 个元素：\n"
                                                       "  /-- 红 1 → 2\n"
                                                       "  黑 2 → 4.25\n"
                                                       "  \\-- 红 3 → 0.5\n"
                                                       "show_map(none)：第 23 行，0 个元素：\n"
                                                       "  （空树，没有结点）\n"
                                                       "ff after\n"},
                                         language_case{"english",
                                                       {"-DSHOW_MAP_ENGLISH"},
                                                       "show_map(numbers): line 22, 3 entries:\n"
                                                       "  /-- R 1 -> 2\n"
                                                       "  B 2 -> 4.25\n"
                                                       "  \\-- R 3 -> 0.5\n"
                                                       "show_map(none): line 23, 0 entries:\n"
                                                       "  (empty: no nodes)\n"
                                                       "ff after\n"}),
                         [](const testing::TestParamInfo<language_case> &p) {
                             return std::string(p.param.name);
                         });

// ---- Where the tree cannot be read ----

// GCC's debug mode wraps the map: show_map says that it cannot see the tree
// and writes the entries in key order; the records hold the pairs alone.
TEST(show_map, without_the_tree_to_read_writes_the_entries_in_key_order)
{
    const fs::path dir = work_dir / "debug_mode";
    std::string log;
    const build_kind kind = build_kinds()[0];
    const std::string program = build(kind, lab_program(), dir, log, {"-D_GLIBCXX_DEBUG"});
    ASSERT_NE(program, "") << log;

    const std::string out = convert(run_in_mode(kind, program, "", dir).out, "GBK", "UTF-8");
    const std::string last = "show_map(people)：第 " +
                             std::to_string(call_lines(lab_program()).back()) +
                             " 行，6 个元素（看不到树：只有 GCC 的标准库在非调试模式下才看得到。"
                             "下面按键的顺序列出元素）\n"
                             "  Alvo → 武汉\n  Bemora → 青岛\n  Cisk → 长春\n"
                             "  Dorin → 上海\n  Eska → 武汉\n  Fenn → 青岛\n";
    EXPECT_TRUE(out.size() >= last.size() &&
                out.compare(out.size() - last.size(), last.size(), last) == 0)
        << "it writes\n"
        << out;
    EXPECT_EQ(out.find("红"), std::string::npos) << out;

    const split_output s = split(run_in_mode(kind, program, "steps", dir).out);
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.records.size(), lab_calls.size());
    for (const record &r : s.records) {
        EXPECT_EQ(r.view, "pairs");
        EXPECT_EQ(r.root, -1);
        EXPECT_EQ(r.nodes.size(), r.size);
        for (size_t i = 0; i < r.nodes.size(); ++i) {
            EXPECT_TRUE(r.nodes[i].colour == "-" && r.nodes[i].left == -1 &&
                        r.nodes[i].right == -1);
            EXPECT_TRUE(i == 0 || r.nodes[i - 1].key < r.nodes[i].key);
        }
    }
    EXPECT_EQ(s.records.back().nodes.size(), 6u);
}

// ---- A failed write, and mapcheck ----

// The drawing's write fails as the program's own would: check_stdout() sees
// it, and the program says so and ends with status 1.
TEST(show_map, leaves_a_failed_write_to_check_stdout)
{
    const fs::path dir = work_dir / "full";
    std::string log;
    const build_kind kind = build_kinds()[0];
    const std::string program = build(kind,
                                      "#include \"console.h\"\n#include \"show_map.h\"\n\n"
                                      "#include <string>\n\nint main()\n{\n"
                                      "    std::map<std::string, int> m;\n    m[\"a\"] = 1;\n"
                                      "    show_map(m);\n    return check_stdout();\n}\n",
                                      dir, log);
    ASSERT_NE(program, "") << log;
    for (const char *mode : {"-u", "MAPCHECK=steps"}) {
        std::vector<std::string> command = {"/usr/bin/env", mode};
        if (std::string(mode) == "-u")
            command.push_back("MAPCHECK");
        command.push_back(program);
        const int status = run(command, "/dev/full", dir / "err");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << mode << ": " << status;
        EXPECT_NE(read_file(dir / "err").find("write error"), std::string::npos) << mode;
    }
}

// mapcheck judges an exercise whose program still calls show_map as it
// judges the same program without the call: it tells the program that it
// judges it (MAPCHECK=judge), whatever its own environment holds.
TEST(show_map, left_in_an_experiment_or_a_task_changes_no_verdict)
{
    const walkthrough &page = parsed(english);
    const item *three = nullptr;
    for (const item &e : page.experiments)
        if (number_of(e.title) == "3")
            three = &e;
    const item *two = nullptr;
    for (const item &t : parsed(answer_key).tasks)
        if (number_of(t.title) == "2")
            two = &t;
    ASSERT_TRUE(three != nullptr && three->fences.size() >= 2);
    ASSERT_TRUE(two != nullptr && two->fences.size() == 2);

    const std::string main_cpp = read_file(source_dir / "src" / "main.cpp");
    const edit e3 = edit_of(three->fences[0], three->fences[1]);
    std::string experiment = main_cpp;
    experiment.replace(experiment.find(e3.before), e3.before.size(), e3.after);
    experiment =
        with_call_after(with_include(experiment), "    name.insert(name1.begin(), name1.end());\n",
                        "show_map(name);");
    std::string task = with_include(main_cpp, tasks_start().first);
    const edit e2 = edit_of(two->fences[0], two->fences[1]);
    task.replace(task.find(e2.before), e2.before.size(), e2.after);
    task = with_call_after(task, "    use_test_point(people);\n", "show_map(people);");

    const build_kind kind = build_kinds()[0];
    for (const auto &[name, source, args] :
         {std::make_tuple("experiment_3", experiment, std::vector<std::string>{"experiment", "3"}),
          std::make_tuple("task_2", task, std::vector<std::string>{"task", "2"})}) {
        ASSERT_NE(source, "") << name;
        const fs::path dir = work_dir / "mapcheck" / name;
        std::string log;
        const std::string program = build(kind, source, dir, log);
        ASSERT_NE(program, "") << log;
        std::vector<std::string> command = {"/usr/bin/env", "-u",        "MAPCHECK",
                                            MAPCHECK,       "--program", program};
        command.insert(command.end(), args.begin(), args.end());
        const int status = run(command, dir / "said", dir / "said");
        const std::string said = read_file(dir / "said");
        EXPECT_TRUE(said.rfind("答案正确 Accepted\n", 0) == 0 && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0)
            << name << ":\n"
            << said;
    }
}

// mapcheck steps, on the lab's program built as a learner builds it in a
// download (src/main.cpp, the program in build/), makes the page of its run:
// a frame for each call, in the order of the calls, at the lines where they
// stand, each with the tree that the call drew.
TEST(show_map, its_records_make_the_learners_own_page)
{
    const std::string source = lab_program();
    ASSERT_NE(source, "");
    const fs::path folder = work_dir / "page";
    fs::remove_all(folder);
    std::string log;
    const std::string program = build(build_kinds()[0], source, folder / "src", log);
    ASSERT_NE(program, "") << log;
    fs::create_directories(folder / "build");
    fs::rename(program, folder / "build" / "mapdemo");

    launch l;
    l.argv = {MAPCHECK, "steps"};
    l.dir = folder;
    l.together = true;
    const finished f = run_to_end(l);
    ASSERT_EQ(f.status, 0) << f.out;
    EXPECT_NE(f.out.find("共 " + std::to_string(lab_calls.size()) + " 帧"), std::string::npos)
        << f.out;

    const std::string page = read_file(folder / "build" / "steps.html");
    const std::vector<int> lines = call_lines(source);
    ASSERT_EQ(lines.size(), lab_calls.size());
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each frame names its call's line, and the frames come in order.
        const std::string line = "第 " + std::to_string(lines[i]) + " 行";
        const size_t found = page.find(line, at);
        EXPECT_NE(found, std::string::npos) << "frame " << i + 1 << ": " << line;
        if (found != std::string::npos)
            at = found;
    }
    for (const auto &[name, city] : cities)
        EXPECT_NE(page.find(name + " → " + city), std::string::npos) << name;
}

} // namespace
