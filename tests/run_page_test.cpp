// `mapcheck steps`: show_map's frame records told apart from the program's
// own bytes, wherever they fall and whatever they hold; and the page of a
// learner's run, made by mapcheck from a stand-in for a build that calls
// show_map (steps_fixture.cpp) and checked in Chromium by steps_browser.py
// against the records, in both languages.

#include "gbk.h"
#include "process.h"
#include "run_page.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A record as show_map.h writes it, around `body`.
std::string record(const std::string &body)
{
    return std::string(1, '\0') + "show_map\t" + std::to_string(body.size()) + "\t" + body +
           std::string(1, '\0');
}

const std::string main_cpp = "src%2Fmain%2Ecpp";
const std::string empty_map = "frame\t7\t" + main_cpp + "\tm\tzh\t0\ttree\t-1";
const std::string one_node =
    "frame\t9\t" + main_cpp + "\tpeople\ten\t1\ttree\t0\tnode\tAlvo\t%CE%E4%BA%BA\tblack\t-1\t-1";
// Two nodes, Alvo and Bemora, Alvo the root: its links as given.
std::string two_nodes(const std::string &links)
{
    return "frame\t3\t" + main_cpp + "\tm\tzh\t2\ttree\t" + links;
}

struct split_case {
    const char *name;
    std::string out;
    std::string program;             // the program's own bytes
    std::vector<std::string> labels; // of the records read, in order
    std::vector<size_t> at;          // where each falls among the program's bytes
    size_t unreadable;
    std::string first_key = ""; // of the first record's first node, when it matters
};

void PrintTo(const split_case &c, std::ostream *os)
{
    *os << c.name;
}

class split : public testing::TestWithParam<split_case>
{
};

TEST_P(split, tells_the_records_from_the_programs_bytes)
{
    const split_case &c = GetParam();
    const split_output s = split_records(c.out);
    EXPECT_EQ(s.program, c.program);
    std::vector<std::string> labels;
    std::vector<size_t> at;
    for (const frame_record &r : s.records) {
        labels.push_back(r.map.label);
        at.push_back(r.at);
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(s.unreadable, c.unreadable);
    if (!c.first_key.empty()) {
        ASSERT_FALSE(s.records.empty() || s.records[0].map.tree.nodes.empty());
        EXPECT_EQ(s.records[0].map.tree.nodes[0].key, c.first_key);
    }
}

const std::string nul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    show_map_records, split,
    testing::Values(
        split_case{"between_two_lines",
                   "one\n" + record(empty_map) + "two\n",
                   "one\ntwo\n",
                   {"m"},
                   {4},
                   0},
        split_case{"in_the_middle_of_a_line",
                   "half " + record(one_node) + "line\n",
                   "half line\n",
                   {"people"},
                   {5},
                   0,
                   "Alvo"},
        split_case{"at_the_start_and_at_the_end",
                   record(empty_map) + "x" + record(one_node),
                   "x",
                   {"m", "people"},
                   {0, 1},
                   0},
        split_case{
            "one_after_another", record(empty_map) + record(empty_map), "", {"m", "m"}, {0, 0}, 0},
        // What is not a record whole is the program's own.
        split_case{
            "the_start_of_one_alone", nul + "show_map\tno\n", nul + "show_map\tno\n", {}, {}, 0},
        split_case{"a_length_that_ends_at_no_nul",
                   nul + "show_map\t3\tabcd" + nul,
                   nul + "show_map\t3\tabcd" + nul,
                   {},
                   {},
                   0},
        split_case{"a_line_feed_inside",
                   nul + "show_map\t3\ta\nb" + nul,
                   nul + "show_map\t3\ta\nb" + nul,
                   {},
                   {},
                   0},
        split_case{"cut_short_at_the_end",
                   record(empty_map).substr(0, 30),
                   record(empty_map).substr(0, 30),
                   {},
                   {},
                   0},
        split_case{"its_start_inside_the_programs_bytes_before_a_real_one",
                   nul + "show_map\t" + record(empty_map),
                   nul + "show_map\t",
                   {"m"},
                   {10},
                   0},
        // A record whole, whose contents make no sense: left out, and counted.
        split_case{"not_a_frame", record("frame!"), "", {}, {}, 1},
        split_case{"a_size_that_is_not_its_nodes",
                   record(two_nodes("0\tnode\tAlvo\tx\tblack\t-1\t-1")),
                   "",
                   {},
                   {},
                   1},
        split_case{
            "a_lower_case_escape",
            record("frame\t1\t" + main_cpp + "\tm\tzh\t1\ttree\t0\tnode\t%ce\tx\tblack\t-1\t-1"),
            "",
            {},
            {},
            1},
        split_case{"a_byte_not_escaped",
                   record("frame\t1\t" + main_cpp + "\tm[0]\tzh\t0\ttree\t-1"),
                   "",
                   {},
                   {},
                   1},
        split_case{"a_node_its_own_child",
                   record(two_nodes("0\tnode\tAlvo\tx\tblack\t0\t1\tnode\tBemora\ty\tred\t-1\t-1")),
                   "",
                   {},
                   {},
                   1},
        split_case{"a_child_of_two",
                   record(two_nodes("0\tnode\tAlvo\tx\tblack\t-1\t1\tnode\tBemora\ty\tred\t-1\t1")),
                   "",
                   {},
                   {},
                   1},
        split_case{
            "links_out_of_key_order",
            record(two_nodes("0\tnode\tAlvo\tx\tblack\t1\t-1\tnode\tBemora\ty\tred\t-1\t-1")),
            "",
            {},
            {},
            1},
        split_case{
            "a_node_out_of_the_tree",
            record(two_nodes("0\tnode\tAlvo\tx\tblack\t-1\t-1\tnode\tBemora\ty\tred\t-1\t-1")),
            "",
            {},
            {},
            1},
        // Sound ones.
        split_case{
            "a_root_with_its_right_child",
            record(two_nodes("0\tnode\tAlvo\tx\tblack\t-1\t1\tnode\tBemora\ty\tred\t-1\t-1")),
            "",
            {"m"},
            {0},
            0},
        split_case{"keys_of_any_bytes",
                   record("frame\t1\t" + main_cpp +
                          "\tm\ten\t1\ttree\t0\tnode\t%00%09%0A%25%3C\t\tblack\t-1\t-1"),
                   "",
                   {"m"},
                   {0},
                   0,
                   std::string("\0\t\n%<", 5)},
        split_case{"the_pairs_alone",
                   record("frame\t1\t" + main_cpp +
                          "\tm\ten\t2\tpairs\t-1\tnode\ta\tx\t-\t-1\t-1\tnode\tb\ty\t-\t-1\t-1"),
                   "",
                   {"m"},
                   {0},
                   0,
                   "a"}),
    [](const testing::TestParamInfo<split_case> &p) { return std::string(p.param.name); });

// A run that calls show_map in a loop, between long lines of output: the
// page holds the first frames, and of the output so far only the last part
// in each, so that its size stays that of a page.
TEST(page_of_run, of_a_call_in_a_loop_holds_its_first_frames_and_the_outputs_last_lines)
{
    split_output run;
    const std::string line = std::string(20000, 'x') + "\n";
    for (int i = 0; i < 250; ++i) {
        run.program += line;
        const split_output one = split_records(record(one_node));
        ASSERT_EQ(one.records.size(), 1u);
        frame_record r = one.records[0];
        r.at = run.program.size();
        run.records.push_back(r);
    }
    const std::string page = page_of_run(run, "", "build/mapdemo", "", "");
    size_t frames = 0;
    for (size_t at = page.find("<section class=\"frame\""); at != std::string::npos;
         at = page.find("<section class=\"frame\"", at + 1))
        ++frames;
    EXPECT_EQ(frames, most_frames);
    EXPECT_NE(page.find("The first 200 frames of 250"), std::string::npos);
    EXPECT_NE(page.find("lines before these"), std::string::npos);
    EXPECT_LT(page.size(), 8u * 1024 * 1024);
}

// ---- The page of a learner's run ----

struct ran {
    int status = 0;
    std::string out;
};

// `argv` run in `dir`, standard output and error together.
ran run_in(const fs::path &dir, const std::vector<std::string> &argv)
{
    const fs::path out = dir / "said";
    const int status = run(argv, out, out, dir);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out)};
}

// A download's folder with `program` built into build/ and `source` as
// src/main.cpp.
void lay_out_download(const fs::path &dir, const fs::path &program, const fs::path &source)
{
    fs::create_directories(dir / "build");
    fs::create_directories(dir / "src");
    fs::copy_file(program, dir / "build" / "mapdemo");
    fs::copy_file(source, dir / "src" / "main.cpp");
}

struct language_case {
    const char *name;
    const char *fixture;
    const char *lang; // of <html lang>
};

void PrintTo(const language_case &c, std::ostream *os)
{
    *os << c.name;
}

class mapcheck_steps : public testing::TestWithParam<language_case>
{
};

TEST_P(mapcheck_steps, makes_a_page_of_each_call_in_the_language_of_the_records)
{
    const language_case &c = GetParam();
    temp_dir dir;
    lay_out_download(dir.path, c.fixture, STEPS_FIXTURE_SOURCE);
    // As on a desktop, but into a pipe: no browser is started.
    const char *display = std::getenv("DISPLAY");
    const std::string was = display != nullptr ? display : "";
    setenv("DISPLAY", ":0", 1);
    const ran r = run_in(dir.path, {MAPCHECK, "steps"});
    if (display != nullptr)
        setenv("DISPLAY", was.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_NE(r.out.find("Open it in a browser."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("build/steps.html"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("9 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of show_map's records could not be read"), std::string::npos) << r.out;
    const fs::path page = dir.path / "build" / "steps.html";
    ASSERT_TRUE(fs::exists(page)) << r.out;
    const std::string html = read_file(page);
    EXPECT_NE(html.find(std::string("<html lang=\"") + c.lang + "\">"), std::string::npos);
    // Self-contained: nothing fetched, whatever the program wrote; and none of
    // the records' own bytes.
    std::string fetching = html;
    for (size_t at;
         (at = fetching.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;)
        fetching.erase(at, 34);
    for (const char *fetched : {"http:", "https:", " src=", "<link", "@import", "url("})
        EXPECT_EQ(fetching.find(fetched), std::string::npos) << fetched;
    EXPECT_EQ(html.find("\tframe\t"), std::string::npos);
    EXPECT_EQ(html.find('\0'), std::string::npos);

    // The records as the program writes them, for the browser to check the
    // page against; and the page in Chromium.
    setenv("MAPCHECK", "steps", 1);
    const int status = run({c.fixture}, dir.path / "raw", dir.path / "raw.err");
    unsetenv("MAPCHECK");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ran checked = run_in(
        dir.path, {MAPDEMO_PYTHON, MAPDEMO_SOURCE_DIR "/tests/steps_browser.py", "learners",
                   (dir.path / "raw").string(), STEPS_FIXTURE_SOURCE, page.string(), c.lang});
    std::cout << checked.out;
    EXPECT_EQ(checked.status, 0) << "steps_browser.py learners (above)";
}

INSTANTIATE_TEST_SUITE_P(languages, mapcheck_steps,
                         testing::Values(language_case{"chinese", STEPS_FIXTURE_ZH, "zh-CN"},
                                         language_case{"english", STEPS_FIXTURE_EN, "en"}),
                         [](const testing::TestParamInfo<language_case> &p) {
                             return std::string(p.param.name);
                         });

// No page, and no page of an earlier run left to pass for this one's.
TEST(mapcheck_steps_without_show_map, says_how_to_call_it_and_leaves_no_page)
{
    temp_dir dir;
    lay_out_download(dir.path, MAPDEMO_PROGRAM, MAPDEMO_SOURCE_DIR "/src/main.cpp");
    std::ofstream(dir.path / "build" / "steps.html") << "an earlier run's page";
    const ran r = run_in(dir.path, {MAPCHECK, "steps"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("called show_map nowhere"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#include \"show_map.h\""), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "build" / "steps.html"));
}

// A page that cannot be written is said so, and nothing half written stays.
TEST(mapcheck_steps_unable_to_write, says_so_and_leaves_no_page)
{
    temp_dir dir;
    lay_out_download(dir.path, STEPS_FIXTURE_ZH, STEPS_FIXTURE_SOURCE);
    fs::create_directory(dir.path / "build" / "steps.html.part");
    std::ofstream(dir.path / "build" / "steps.html") << "an earlier run's page";
    const ran r = run_in(dir.path, {MAPCHECK, "steps"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("cannot write build/steps.html"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "build" / "steps.html"));
}

// The page goes to the download's build/ folder, whatever the current
// folder, when mapcheck finds the program there beside itself.
TEST(mapcheck_steps_beside_the_download, writes_the_page_into_its_build_folder)
{
    temp_dir dir;
    lay_out_download(dir.path / "download", STEPS_FIXTURE_ZH, STEPS_FIXTURE_SOURCE);
    fs::copy_file(MAPCHECK, dir.path / "download" / "mapcheck");
    fs::create_directories(dir.path / "elsewhere");
    const ran r =
        run_in(dir.path / "elsewhere", {(dir.path / "download" / "mapcheck").string(), "steps"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir.path / "download" / "build" / "steps.html")) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere" / "build")) << r.out;
}

#ifdef STEPS_FIXTURE_EXE
// The Windows mapcheck, under Wine, on a Windows build whose sources are
// the Windows download's: GBK with CR LF.
TEST(mapcheck_steps_on_windows, makes_the_page_of_a_windows_build_from_its_gbk_sources)
{
    temp_dir dir;
    fs::create_directories(dir.path / "build");
    fs::create_directories(dir.path / "src");
    fs::copy_file(STEPS_FIXTURE_EXE, dir.path / "build" / "mapdemo.exe");
    std::string source;
    for (const std::string &line : lines_without_ends(read_file(STEPS_FIXTURE_SOURCE)))
        source += to_gbk(line) + "\r\n";
    std::ofstream(dir.path / "src" / "main.cpp", std::ios::binary) << source;
    const ran r = run_in(dir.path, {MAPDEMO_WINE, MAPCHECK_EXE, "steps"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("build\\steps.html"), std::string::npos) << r.out;
    const fs::path page = dir.path / "build" / "steps.html";
    ASSERT_TRUE(fs::exists(page)) << r.out;

    setenv("MAPCHECK", "steps", 1);
    const int status =
        run({MAPDEMO_WINE, STEPS_FIXTURE_EXE}, dir.path / "raw", dir.path / "raw.err");
    unsetenv("MAPCHECK");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ran checked = run_in(
        dir.path, {MAPDEMO_PYTHON, MAPDEMO_SOURCE_DIR "/tests/steps_browser.py", "learners",
                   (dir.path / "raw").string(), STEPS_FIXTURE_SOURCE, page.string(), "zh-CN"});
    std::cout << checked.out;
    EXPECT_EQ(checked.status, 0) << "steps_browser.py learners (above)";
}
#endif

} // namespace
