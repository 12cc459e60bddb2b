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

#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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

class walkthrough_experiment : public testing::TestWithParam<experiment>
{
};

TEST_P(walkthrough_experiment, writes_the_transcript_it_shows)
{
    const experiment &e = GetParam();
    const std::string named = "Experiment " + e.title + " (" + where(e.line) + ")";
    ASSERT_TRUE(e.fences.size() == 3 && e.fences[0].info == "cpp" && e.fences[1].info == "cpp" &&
                e.fences[2].info == "text")
        << named << " must show the code to change (cpp), what it becomes (cpp) and what the "
        << "program then writes (text), in that order";
    const std::string &before = e.fences[0].body;
    const std::string &after = e.fences[1].body;
    const std::string &shown = e.fences[2].body;

    std::string source = read_file(source_dir / "src" / "main.cpp");
    const size_t found = occurrences(source, before);
    ASSERT_EQ(found, 1u) << named << ": the edit no longer applies: this code is "
                         << (found == 0 ? "not in" : "more than once in") << " src/main.cpp:\n"
                         << before;
    source.replace(source.find(before), before.size(), after);

    const fs::path dir = fs::path(MAPDEMO_EXPERIMENT_SOURCE).parent_path();
    fs::create_directories(dir);
    std::ofstream(MAPDEMO_EXPERIMENT_SOURCE, std::ios::binary) << source;
    const fs::path log = dir / "build.log";
    const int built = run(
        {MAPDEMO_CMAKE, "--build", MAPDEMO_BINARY_DIR, "--target", "mapdemo_experiment"}, log, log);
    ASSERT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << named << " does not build:\n"
                                                             << read_file(log);

    const fs::path out = dir / "out";
    const fs::path err = dir / "err";
    const int status = run({MAPDEMO_EXPERIMENT_PROGRAM}, out, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << named << ": status " << status;
    EXPECT_EQ(read_file(err), "") << named;
    const std::string written = read_file(out);
    EXPECT_TRUE(written == to_gbk(shown)) << named << " shows\n"
                                          << shown << "but the edited program writes\n"
                                          << convert(written, "GBK", "UTF-8");
}

INSTANTIATE_TEST_SUITE_P(experiments, walkthrough_experiment, testing::ValuesIn(page().experiments),
                         name_of);

} // namespace
