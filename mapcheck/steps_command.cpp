// `mapcheck steps`: the learner's build run as show_map.h asks for its
// records, and the page of its run written into the download's build/.

#include "check.h"
#include "open_page.h"
#include "platform.h"
#include "run_page.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What mapcheck takes of the program's output: the records make it longer
// than a judge's limit.
const std::size_t output_limit = 16 * 1024 * 1024;

// How a run ended, when not as a program should, in each language.
void how_it_ended(const run_result &run, double seconds, std::string &en, std::string &zh)
{
    if (run.end == run_result::ending::time_limit) {
        const std::string s = std::to_string(static_cast<int>(seconds));
        en = "The program was still running after " + s +
             " seconds, and was ended: the frames are those of its calls until then.";
        zh = "程序运行 " + s + " 秒后仍未结束，已被终止：这里是它在此之前的各次调用。";
    } else if (run.end == run_result::ending::output_limit) {
        en = "The program wrote too much, and was ended: the frames are those of its calls until "
             "then.";
        zh = "程序的输出太多，已被终止：这里是它在此之前的各次调用。";
    } else if (run.memory_limit_reached) {
        en = "The program reached the memory limit: the frames are those of its calls until then.";
        zh = "程序用到了内存的上限：这里是它在此之前的各次调用。";
    } else if (run.end == run_result::ending::signalled ||
               run.end == run_result::ending::exception) {
        const crash_words c = how_it_crashed(run, on_windows);
        en = "The program ended with " + c.en + ", after the last frame.";
        zh = "程序在最后一帧之后因" + c.zh + "而终止。";
    } else if (run.exit_status != 0) {
        const std::string s = std::to_string(run.exit_status);
        en = "The program ended with exit status " + s + ", not 0.";
        zh = "程序的退出状态是 " + s + "，不是 0。";
    }
}

} // namespace

int make_page_of_run(const fs::path &program, const std::string &shown, const fs::path &here,
                     const run_limits &limits, bool own_console, std::vector<std::string> &said)
{
    // The download's folder: the one above build/ when the program is in
    // it, as the IDEs and the pages' command build it; otherwise the current
    // one (a clone, with --program).
    const fs::path folder =
        program.parent_path().filename() == "build" ? program.parent_path().parent_path() : here;
    const fs::path build = folder / "build";
    const fs::path file = build / page_of_run_file;
    std::error_code ec;
    const std::string where =
        fs::equivalent(folder, here, ec)
            ? (fs::path("build") / page_of_run_file).make_preferred().u8string()
            : fs::path(file).make_preferred().u8string();
    // A page of an earlier run is not left to pass for this one's.
    auto no_page = [&]() {
        std::error_code ignored;
        fs::remove(file, ignored);
        return 2;
    };
    // As show_map.h asks for the records; never a test point's people.
    run_limits page_limits = limits;
    page_limits.output = output_limit;
    const run_result run = run_program(program, page_limits, {"MAPCHECK=steps"});
    if (run.end == run_result::ending::not_started) {
        said.push_back("mapcheck: 无法运行 cannot run " + program.u8string() + ": " +
                       why_not_started(run));
        return no_page();
    }
    if (!run.all_ended) {
        for (const std::string &line : not_all_ended())
            said.push_back(line);
        return no_page();
    }
    const split_output split = split_records(run.out);
    std::string en;
    std::string zh;
    how_it_ended(run, limits.seconds, en, zh);
    if (split.records.empty()) {
        said.push_back("mapcheck: 程序 " + shown + " 没有调用 show_map，没有可以演示的帧。");
        said.push_back("mapcheck: the program " + shown +
                       " called show_map nowhere: there is no frame to show.");
        if (!zh.empty()) {
            said.push_back(zh);
            said.push_back(en);
        }
        said.push_back(
            "在 src/main.cpp 中其他 #include 的下面加上 #include \"show_map.h\"，再在想看映射"
            "的地方写上 show_map(映射的名字);，重新编译后再运行 mapcheck steps。");
        said.push_back("Put #include \"show_map.h\" below the other #include lines of src/main.cpp "
                       "and show_map(the map's name); where you want to see a map, build it again, "
                       "then run mapcheck steps again.");
        return no_page();
    }
    // The learner's main.cpp, where a download keeps it; the calls in it are
    // shown with their lines around them.
    std::string main_cpp;
    {
        std::ifstream in(folder / "src" / "main.cpp", std::ios::binary);
        if (in)
            main_cpp.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string page = page_of_run(split, main_cpp, shown, en, zh);
    // Written whole, then put in its place: a full disk leaves no half page.
    fs::create_directory(build, ec);
    const fs::path part = build / (std::string(page_of_run_file) + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << page;
        out.flush();
        if (out)
            out.close();
        if (!out || (fs::rename(part, file, ec), ec)) {
            std::error_code ignored;
            fs::remove(part, ignored);
            said.push_back("mapcheck: 无法写出 cannot write " + where +
                           (ec ? ": " + ec.message() : ""));
            return no_page();
        }
    }
    const std::string frames = std::to_string(std::min(split.records.size(), most_frames));
    said.push_back("逐句演示页已写好，共 " + frames + " 帧：" + where);
    said.push_back("The step-through page of your run is written, " + frames + " frames: " + where);
    if (split.records.size() > most_frames) {
        said.push_back("程序调用了 " + std::to_string(split.records.size()) +
                       " 次 show_map，页面只收了前 " + frames + " 次。");
        said.push_back("The program called show_map " + std::to_string(split.records.size()) +
                       " times; the page holds the first " + frames + ".");
    }
    if (!zh.empty()) {
        said.push_back(zh);
        said.push_back(en);
    }
    if (split.unreadable > 0) {
        said.push_back("有 " + std::to_string(split.unreadable) +
                       " 个 show_map 的记录无法读取，已略去。");
        said.push_back(std::to_string(split.unreadable) +
                       " of show_map's records could not be read, and were left out.");
    }
    if (open_page(folder, own_console))
        said.push_back("已在浏览器中打开它。It is opening in your browser.");
    else
        said.push_back("用浏览器打开它。Open it in a browser.");
    return 0;
}
