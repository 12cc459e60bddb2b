// A stand-in for a learner's build of mapdemo, for mapcheck's tests: it
// writes the transcript in the file that MAPCHECK_TRANSCRIPT names (GBK),
// spoiled as MAPCHECK_FIXTURE says, and ends as that says.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

void write(const std::vector<std::string> &lines, std::size_t count)
{
    for (std::size_t i = 0; i < count && i < lines.size(); ++i)
        std::cout << lines[i] << "\n";
    std::cout.flush();
}

} // namespace

int main()
{
    const char *spoil = std::getenv("MAPCHECK_FIXTURE");
    const char *file = std::getenv("MAPCHECK_TRANSCRIPT");
    if (spoil == nullptr || file == nullptr)
        return 99;
    const std::string how = spoil;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.size() != 13)
        return 98;
    const std::string shanghai = "\xC9\xCF\xBA\xA3"; // 上海 in GBK

    if (how == "space_for_tab")
        lines[1].replace(lines[1].find('\t'), 1, " ");
    else if (how == "trailing_space")
        lines[12] += " ";
    else if (how == "blank_line")
        lines.insert(lines.begin() + 4, "");
    else if (how == "wrong_line")
        lines[5] = "Cisk\t" + shanghai;
    else if (how == "missing_line")
        lines.pop_back();
    else if (how == "extra_line")
        lines.push_back("Dorin\t" + shanghai);

    if (how == "no_final_newline") {
        write(lines, 12);
        std::cout << lines[12];
        return 0;
    }
    if (how == "out_of_range") {
        write(lines, 7);
        return static_cast<int>(std::map<std::string, std::string>().at("Dorin").size());
    }
    // The people of mapcheck's test points, which the program as it is, and
    // a task's sample, must not get.
    const bool people = std::getenv("MAPCHECK_PEOPLE") != nullptr;
    if (how == "no_people_expected" && people)
        return 97;
    write(lines, lines.size());
    if (how == "endless_loop" || (how == "loops_on_test_points" && people))
        for (volatile bool forever = true; forever;) {
        }
    if (how == "flood")
        for (;;)
            std::cout << lines[1] << "\n";
    if (how == "exit_3")
        return 3;
    if (how == "abort")
        std::abort();
    if (how == "segfault") {
        // No address a program may write to, on any of its systems (Wine maps
        // the page at 0).
        int *volatile nowhere = reinterpret_cast<int *>(std::uintptr_t{0} - 8);
        *nowhere = 1;
    }
    return 0;
}
