// Keeps docs/walkthrough.md true to the program. The page marks what it
// quotes with fenced blocks:
//   - before "## Experiments": ```cpp blocks are code as it stands in
//     src/main.cpp (or in the file named by a first line "// src/<file>"), in
//     the order of the file; ```text blocks are the transcript, line by line;
//   - each "### Experiment" after it: a ```cpp block to find in main.cpp, a
//     ```cpp block to put in its place, and a ```text block with everything
//     the edited program writes. Each one is built as the program is and run.
// The Chinese page, docs/walkthrough.zh-CN.md, is kept true through it: its
// ```cpp and ```text blocks are the English page's, one for one.
// The pages' pictures of the map's red-black tree, docs/pictures/*.svg, are
// drawn by main.cpp itself, with lines added that draw its maps at some of
// its steps, and by experiment 7's edit of it; the test draws them again.

#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;
const std::string walkthrough_name = "docs/walkthrough.md";
const std::string chinese_name = "docs/walkthrough.zh-CN.md";
const std::string experiments_heading = "## Experiments";
const std::string experiment_prefix = "### Experiment ";

struct fence {
    std::string info;    // the language after the opening ```
    std::string body;    // every line with its line feed
    int line = 0;        // of the opening ```, counted from 1
    std::string heading; // the last heading above it
};

struct experiment {
    std::string title;
    int line = 0;
    std::vector<fence> fences;
};

struct walkthrough {
    std::vector<fence> steps; // the fences before the experiments
    std::vector<experiment> experiments;
};

walkthrough parse(const std::string &markdown)
{
    walkthrough w;
    bool in_experiments = false;
    fence *open = nullptr;
    int number = 0;
    std::string heading;
    for (std::string line : lines_of(markdown)) {
        ++number;
        line.pop_back();
        if (open != nullptr) {
            if (line == "```")
                open = nullptr;
            else
                open->body += line + "\n";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            // Blocks between the heading and the first experiment count as steps.
            std::vector<fence> &into =
                in_experiments && !w.experiments.empty() ? w.experiments.back().fences : w.steps;
            into.push_back({line.substr(3), "", number, heading});
            open = &into.back();
            continue;
        }
        if (line.rfind('#', 0) == 0)
            heading = line;
        if (line == experiments_heading) {
            in_experiments = true;
        } else if (in_experiments && line.rfind(experiment_prefix, 0) == 0) {
            w.experiments.push_back({line.substr(experiment_prefix.size()), number, {}});
        }
    }
    return w;
}

const walkthrough &page()
{
    static const walkthrough w = parse(read_file(source_dir / walkthrough_name));
    return w;
}

std::string where(int line, const std::string &page_name = walkthrough_name)
{
    return page_name + ":" + std::to_string(line);
}

// ---- The walk-through's excerpts and transcript ----

struct excerpt {
    std::string file; // under src/
    std::string code;
    int line;
};

std::vector<excerpt> excerpts()
{
    const std::string file_marker = "// src/";
    std::vector<excerpt> found;
    for (const fence &f : page().steps) {
        if (f.info != "cpp")
            continue;
        if (f.body.rfind(file_marker, 0) == 0) {
            const size_t nl = f.body.find('\n');
            found.push_back({f.body.substr(file_marker.size(), nl - file_marker.size()),
                             f.body.substr(nl + 1), f.line});
        } else {
            found.push_back({"main.cpp", f.body, f.line});
        }
    }
    return found;
}

TEST(walkthrough, quotes_the_code_as_it_stands_in_the_sources_in_order)
{
    std::map<std::string, size_t> read_up_to; // per file: the end of the last excerpt found
    for (const excerpt &e : excerpts()) {
        const std::string source = read_file(source_dir / "src" / e.file);
        const size_t at = source.find(e.code, read_up_to[e.file]);
        if (at == std::string::npos) {
            ADD_FAILURE() << where(e.line) << ": this excerpt is "
                          << (source.find(e.code) == std::string::npos
                                  ? "not in src/" + e.file
                                  : "in src/" + e.file + ", but above the excerpt before it")
                          << ":\n"
                          << e.code;
            continue;
        }
        read_up_to[e.file] = at + e.code.size();
    }
}

TEST(walkthrough, quotes_every_line_of_main)
{
    const std::string source = read_file(source_dir / "src" / "main.cpp");
    std::vector<bool> shown(source.size(), false);
    for (const excerpt &e : excerpts()) {
        if (e.file != "main.cpp")
            continue;
        for (size_t at = source.find(e.code); at != std::string::npos;
             at = source.find(e.code, at + 1))
            std::fill(shown.begin() + static_cast<long>(at),
                      shown.begin() + static_cast<long>(at + e.code.size()), true);
    }
    const size_t begin = source.find("int main()\n");
    const size_t end = source.find("\n}\n", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    size_t start = begin;
    for (const std::string &line : lines_of(source.substr(begin, end + 3 - begin))) {
        const bool blank = line.find_first_not_of(" \n") == std::string::npos;
        EXPECT_TRUE(blank || shown[start]) << "not shown in the walk-through: " << line;
        start += line.size();
    }
}

TEST(walkthrough, shows_the_transcript_line_by_line)
{
    std::string shown;
    for (const fence &f : page().steps)
        if (f.info == "text")
            shown += f.body;
    const std::vector<std::string> lines = lines_of(shown);
    const std::vector<std::string> expected = lines_of(read_file(MAPDEMO_TRANSCRIPT));
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i)
        EXPECT_EQ(i < lines.size() ? lines[i] : "(missing)",
                  i < expected.size() ? expected[i] : "(none)")
            << "transcript line " << i + 1;
}

// Every block of a page, in order, that is code (```cpp) or program output
// (```text).
std::vector<fence> code_and_output(const walkthrough &w)
{
    std::vector<fence> all = w.steps;
    for (const experiment &e : w.experiments)
        all.insert(all.end(), e.fences.begin(), e.fences.end());
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const fence &f) { return f.info != "cpp" && f.info != "text"; }),
              all.end());
    return all;
}

// The prose is the Chinese reader's own; the code and the output it explains
// are the English page's, which the tests above and below hold to the program.
TEST(walkthrough_in_chinese, shows_the_english_pages_code_and_output_block_for_block)
{
    const std::vector<fence> english = code_and_output(page());
    const std::vector<fence> chinese = code_and_output(parse(read_file(source_dir / chinese_name)));
    for (size_t i = 0; i < std::max(english.size(), chinese.size()); ++i) {
        const std::string block = "block " + std::to_string(i + 1) + " of code and output";
        ASSERT_LT(i, chinese.size()) << chinese_name << " lacks " << block << ", "
                                     << where(english[i].line) << " under " << english[i].heading;
        ASSERT_LT(i, english.size())
            << chinese_name << " has an extra " << block << ", "
            << where(chinese[i].line, chinese_name) << " under " << chinese[i].heading;
        const fence &en = english[i];
        const fence &zh = chinese[i];
        // Stop at the first difference: a block missing shifts all that follow.
        ASSERT_TRUE(en.info == zh.info && en.body == zh.body)
            << block << " differs: " << where(zh.line, chinese_name) << " under " << zh.heading
            << " shows\n```" << zh.info << "\n"
            << zh.body << "```\nwhere " << where(en.line) << " under " << en.heading
            << " shows\n```" << en.info << "\n"
            << en.body << "```";
    }
}

TEST(readme, shows_the_transcript)
{
    const std::string block = "```text\n" + read_file(MAPDEMO_TRANSCRIPT) + "```\n";
    EXPECT_NE(read_file(source_dir / "README.md").find(block), std::string::npos)
        << "README.md must show tests/transcript.txt as it stands";
}

// ---- The experiments: each one edited, built and run ----

// Runs argv with standard input from /dev/null and both outputs into files;
// gives the wait status.
int run(const std::vector<std::string> &argv, const fs::path &out, const fs::path &err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    std::vector<std::string> args = argv;
    std::vector<char *> p;
    for (std::string &a : args)
        p.push_back(a.data());
    p.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, p[0], &actions, nullptr, p.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0)
        waitpid(pid, &status, 0);
    return status;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A test name from the experiment's title: "1: Look up a name" -> "1_look_up_a_name".
std::string name_of(const testing::TestParamInfo<experiment> &info)
{
    std::string name;
    for (const char c : info.param.title) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "untitled_" + std::to_string(info.index) : name;
}

void PrintTo(const experiment &e, std::ostream *os)
{
    *os << "Experiment " << e.title;
}

std::string named(const experiment &e)
{
    return "Experiment " + e.title + " (" + where(e.line) + ")";
}

// main.cpp with the experiment's edit made, or "" after a failure.
std::string edited_main(const experiment &e)
{
    if (!(e.fences.size() == 3 && e.fences[0].info == "cpp" && e.fences[1].info == "cpp" &&
          e.fences[2].info == "text")) {
        ADD_FAILURE() << named(e) << " must show the code to change (cpp), what it becomes (cpp) "
                      << "and what the program then writes (text), in that order";
        return "";
    }
    const std::string &before = e.fences[0].body;
    std::string source = read_file(source_dir / "src" / "main.cpp");
    const size_t found = occurrences(source, before);
    if (found != 1) {
        ADD_FAILURE() << named(e) << ": the edit no longer applies: this code is "
                      << (found == 0 ? "not in" : "more than once in") << " src/main.cpp:\n"
                      << before;
        return "";
    }
    return source.replace(source.find(before), before.size(), e.fences[1].body);
}

// Writes `source` to `file` and builds `target` from it by the program's
// recipe; the build's output goes to `log`.
bool build(const char *target, const fs::path &file, const std::string &source, std::string &log)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << source;
    const fs::path log_file = file.parent_path() / "build.log";
    const int built =
        run({MAPDEMO_CMAKE, "--build", MAPDEMO_BINARY_DIR, "--target", target}, log_file, log_file);
    log = read_file(log_file);
    return WIFEXITED(built) && WEXITSTATUS(built) == 0;
}

class walkthrough_experiment : public testing::TestWithParam<experiment>
{
};

TEST_P(walkthrough_experiment, writes_the_transcript_it_shows)
{
    const experiment &e = GetParam();
    const std::string source = edited_main(e);
    ASSERT_NE(source, "");
    std::string log;
    ASSERT_TRUE(build("mapdemo_experiment", MAPDEMO_EXPERIMENT_SOURCE, source, log))
        << named(e) << " does not build:\n"
        << log;

    const fs::path dir = fs::path(MAPDEMO_EXPERIMENT_SOURCE).parent_path();
    const fs::path out = dir / "out";
    const fs::path err = dir / "err";
    const int status = run({MAPDEMO_EXPERIMENT_PROGRAM}, out, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << named(e) << ": status " << status;
    EXPECT_EQ(read_file(err), "") << named(e);
    const std::string written = read_file(out);
    const std::string &shown = e.fences[2].body;
    EXPECT_TRUE(written == to_gbk(shown)) << named(e) << " shows\n"
                                          << shown << "but the edited program writes\n"
                                          << convert(written, "GBK", "UTF-8");
}

INSTANTIATE_TEST_SUITE_P(experiments, walkthrough_experiment, testing::ValuesIn(page().experiments),
                         name_of);

// ---- The pictures of the map's red-black tree ----

// A picture in docs/pictures, of one map of main.cpp, drawn right after a
// piece of its code.
struct picture {
    std::string file;
    std::string map;
    std::string after;
};

const std::vector<picture> &pictures_of_main()
{
    static const std::vector<picture> pictures = {
        {"name-after-subscript.svg", "name", "    name[\"Alvo\"] = str;\n"},
        {"name1-after-hint-insert.svg", "name1",
         "    name1.insert(name1.end(), dict::value_type(\"Cisk\", \"长春\"));\n"},
        {"name-after-merge.svg", "name", "    name.insert(name1.begin(), name1.end());\n"},
        {"name-after-erase.svg", "name", "    name.erase(\"Alvo\");\n"},
    };
    return pictures;
}

const char *const experiment_7_picture = "experiment-7.svg";

// The experiment whose title starts "7:".
const experiment *experiment_7()
{
    for (const experiment &e : page().experiments)
        if (e.title.rfind("7:", 0) == 0)
            return &e;
    return nullptr;
}

std::string c_string(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// `source` with a line after each picture's code that draws the map there,
// and the drawing routine included; "" after a failure.
std::string with_pictures(std::string source, const std::vector<picture> &pictures)
{
    const std::string include = "#include \"output_all.h\"\n";
    if (occurrences(source, include) != 1) {
        ADD_FAILURE() << "src/main.cpp must include output_all.h once";
        return "";
    }
    source.insert(source.find(include) + include.size(), "#include \"tree_picture.h\"\n");
    for (const picture &p : pictures) {
        if (occurrences(source, p.after) != 1) {
            ADD_FAILURE() << "docs/pictures/" << p.file << " is drawn after this code, which is "
                          << "no longer once in src/main.cpp:\n"
                          << p.after;
            return "";
        }
        std::string last_line = p.after.substr(0, p.after.size() - 1);
        last_line = last_line.substr(last_line.find_last_of('\n') + 1);
        last_line = last_line.substr(last_line.find_first_not_of(' '));
        const std::string draw = "    draw_tree(" + p.map + ", " + c_string(p.file) + ", " +
                                 c_string(p.map + " after " + last_line) + ");\n";
        source.insert(source.find(p.after) + p.after.size(), draw);
    }
    return source;
}

// Every picture that the test draws.
std::vector<std::string> drawn_pictures()
{
    std::vector<std::string> files;
    for (const picture &p : pictures_of_main())
        files.push_back(p.file);
    files.push_back(experiment_7_picture);
    return files;
}

TEST(walkthrough_pictures, are_the_trees_that_main_and_experiment_7_build)
{
    const experiment *seven = experiment_7();
    ASSERT_NE(seven, nullptr) << walkthrough_name << " has no experiment 7 to draw";
    const std::string edited = edited_main(*seven);
    ASSERT_NE(edited, "");
    const std::vector<std::string> programs = {
        with_pictures(read_file(source_dir / "src" / "main.cpp"), pictures_of_main()),
        with_pictures(edited, {{experiment_7_picture, "name", seven->fences[1].body}})};

    const fs::path drawn_dir = MAPDEMO_PICTURES_DIR;
    fs::remove_all(drawn_dir);
    fs::create_directories(drawn_dir);
    for (const std::string &program : programs) {
        ASSERT_NE(program, "");
        std::string log;
        ASSERT_TRUE(build("mapdemo_pictures", MAPDEMO_PICTURES_SOURCE, program, log))
            << "main.cpp with its pictures does not build:\n"
            << log;
        const fs::path err = drawn_dir / "err";
        const int status = run({MAPDEMO_PICTURES_PROGRAM}, drawn_dir / "out", err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "drawing failed, status " << status << ":\n"
            << read_file(err);
    }

    // The program writes its texts in GBK; the pictures are UTF-8.
    const bool redraw = std::getenv("MAPDEMO_REDRAW") != nullptr;
    const fs::path committed_dir = source_dir / "docs" / "pictures";
    const std::string redraw_command = "MAPDEMO_REDRAW=1 " +
                                       fs::read_symlink("/proc/self/exe").string() +
                                       " --gtest_filter='walkthrough_pictures.*'";
    const std::vector<std::string> files = drawn_pictures();
    for (const std::string &file : files) {
        const std::string drawn = convert(read_file(drawn_dir / file), "GBK", "UTF-8");
        const fs::path committed = committed_dir / file;
        if (redraw) {
            fs::create_directories(committed_dir);
            std::ofstream(committed, std::ios::binary) << drawn;
            continue;
        }
        EXPECT_TRUE(fs::exists(committed) && read_file(committed) == drawn)
            << "docs/pictures/" << file << " is not the tree that the code draws now. Look at the "
            << "code, then draw the pictures again:\n  " << redraw_command;
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(committed_dir))
        EXPECT_NE(std::find(files.begin(), files.end(), entry.path().filename()), files.end())
            << "docs/pictures/" << entry.path().filename().string()
            << " is drawn by no test: remove it";
}

TEST(walkthrough_pictures, are_all_shown_on_both_pages)
{
    const std::vector<std::string> files = drawn_pictures();
    for (const std::string &name : {walkthrough_name, chinese_name}) {
        const std::string markdown = read_file(source_dir / name);
        const std::string link = "](pictures/";
        std::set<std::string> shown;
        for (size_t at = markdown.find(link); at != std::string::npos;
             at = markdown.find(link, at + 1)) {
            const size_t start = at + link.size();
            shown.insert(markdown.substr(start, markdown.find(')', start) - start));
        }
        EXPECT_EQ(shown, std::set<std::string>(files.begin(), files.end())) << name;
    }
}

// ---- What g++ says when the charset options and the files disagree ----

// main.cpp saved in one encoding, perhaps with experiment 7's edit typed into
// it in another (as Dev-C++ 5.11 saves what is typed in GBK), compiled with
// some charset options; and what g++ then says, as both pages quote it in
// their table ("" for nothing at all).
struct charset_case {
    const char *name;
    const char *file;  // the encoding main.cpp is saved in
    const char *typed; // the encoding of experiment 7's edit, or nullptr
    const char *options;
    const char *message;
};

void PrintTo(const charset_case &c, std::ostream *os)
{
    *os << c.name;
}

class walkthrough_encodings : public testing::TestWithParam<charset_case>
{
};

TEST_P(walkthrough_encodings, gxx_says_what_the_pages_say)
{
    const charset_case &c = GetParam();
    std::string source = read_file(source_dir / "src" / "main.cpp");
    const experiment *seven = experiment_7();
    if (c.typed != nullptr) {
        ASSERT_NE(seven, nullptr);
        source = edited_main(*seven);
        ASSERT_NE(source, "");
    }
    source = convert(source, "UTF-8", c.file);
    if (c.typed != nullptr) {
        const std::string &typed = seven->fences[1].body;
        const std::string in_file = convert(typed, "UTF-8", c.file);
        source.replace(source.find(in_file), in_file.size(), convert(typed, "UTF-8", c.typed));
    }
    const fs::path dir = fs::path(MAPDEMO_BINARY_DIR) / "tests" / "encodings" / c.name;
    fs::create_directories(dir);
    std::ofstream(dir / "main.cpp", std::ios::binary) << source;

    std::vector<std::string> command = {MAPDEMO_CXX, "-std=c++11", "-fsyntax-only",
                                        "-I" + (source_dir / "src").string()};
    std::istringstream options(c.options);
    for (std::string option; options >> option;)
        command.push_back(option);
    command.push_back((dir / "main.cpp").string());
    const int status = run(command, dir / "log", dir / "log");
    const std::string log = read_file(dir / "log");
    if (*c.message == '\0') {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_EQ(log, "");
        return;
    }
    EXPECT_NE(log.find(c.message), std::string::npos) << "g++ " << c.options << " says:\n" << log;
    for (const std::string &name : {walkthrough_name, chinese_name})
        EXPECT_NE(read_file(source_dir / name).find("| `" + std::string(c.message) + "`"),
                  std::string::npos)
            << name << " does not quote it in its table: " << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    cases, walkthrough_encodings,
    testing::Values(charset_case{"without_exec_charset", "UTF-8", nullptr, "-finput-charset=UTF-8",
                                 "static assertion failed: literals must be compiled to GBK"},
                    charset_case{"gbk_read_as_utf8", "GBK", nullptr,
                                 "-finput-charset=UTF-8 -fexec-charset=GBK",
                                 "converting to execution character set"},
                    charset_case{"gbk_read_without_input_charset", "GBK", nullptr,
                                 "-fexec-charset=GBK", "converting to execution character set"},
                    charset_case{"utf8_read_as_gbk", "UTF-8", nullptr,
                                 "-finput-charset=GBK -fexec-charset=GBK",
                                 "failure to convert GBK to UTF-8"},
                    charset_case{"gbk_typed_into_utf8", "UTF-8", "GBK",
                                 "-finput-charset=UTF-8 -fexec-charset=GBK",
                                 "converting to execution character set"},
                    charset_case{"utf8_typed_into_gbk", "GBK", "UTF-8",
                                 "-finput-charset=GBK -fexec-charset=GBK", ""},
                    charset_case{"gbk_as_in_the_windows_download", "GBK", nullptr,
                                 "-finput-charset=GBK -fexec-charset=GBK", ""},
                    charset_case{"utf8_as_in_the_repository", "UTF-8", nullptr,
                                 "-finput-charset=UTF-8 -fexec-charset=GBK", ""}),
    [](const testing::TestParamInfo<charset_case> &p) { return std::string(p.param.name); });

} // namespace
