// A stand-in for a learner's build that calls show_map, for the tests of
// `mapcheck steps`: under MAPCHECK=steps it writes, at each call, the frame
// record that src/show_map.h writes (with that header's own code), of the
// tree that GCC's library holds, its red-black rules checked by
// tree_picture.h; with anything else in MAPCHECK, or none, nothing at all.
// Its own output falls between the records, a record in the middle of a
// line among them, with bytes that look like the start of a record but are
// not one, keys and values of any bytes, a call from another file, a map
// whose tree could not be seen, and a record that makes no sense. In
// Chinese, or in English when built with STEPS_FIXTURE_ENGLISH.

#include "show_map.h"
#include "tree_picture.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool recording()
{
    const char *asked = std::getenv("MAPCHECK");
    return asked != nullptr && std::string(asked) == "steps";
}

#ifdef STEPS_FIXTURE_ENGLISH
const bool english = true;
#else
const bool english = false;
#endif

// The record of m, called on `line` of `file`; with `seen` false, as a
// library whose tree cannot be read writes it: the pairs alone.
void record(const dict &m, const char *label, int line, const char *file, bool seen = true)
{
    if (!recording())
        return;
    tree_picture::check(m);
    std::cout << show_map_detail::record_of(seen ? show_map_detail::read(m)
                                                 : show_map_detail::entries_of(m),
                                            m.size(), label, line, file, english);
}

} // namespace

#undef show_map
#define show_map(m) record(m, #m, __LINE__, "src/main.cpp")

int main()
{
    dict people;
    std::cout << "\xBF\xAA\xCA\xBC\n"; // 开始, "start", in GBK
    show_map(people);
    people["Dorin"] = "\xC9\xCF\xBA\xA3"; // 上海
    show_map(people);
    people["Alvo"] = "\xCE\xE4\xBA\xBA"; // 武汉
    people["Fenn"] = "\xC7\xE0\xB5\xBA"; // 青岛
    show_map(people);
    people["Cisk"] = "\xB3\xA4\xB4\xBA"; // 长春
    show_map(people);
    std::cout << people.size() << "\tentries\n";
    people["Eska"] = "\xCE\xE4\xBA\xBA";
    people["Bemora"] = "\xC7\xE0\xB5\xBA";
    std::cout << "half a line, ";
    show_map(people);
    std::cout << "then its end\n";
    // The program's own bytes, however much they look like a record.
    std::cout << std::string("\0show_map\t5\tab\n", 15) << "after them\n";
    dict odd;
    odd["tab\there"] = "100%";
    odd[""] = "an empty key";
    odd["\xBA\xBA\xD7\xD6"] = "<b>&\"quoted\""; // 汉字
    show_map(odd);
    people.erase("Alvo");
    people["Dorin"] = "\xB1\xB1\xBE\xA9"; // 北京
    show_map(people);
    // Called in another file; a map whose tree cannot be seen; nonsense.
    record(people, "people", 3, "include/other.h");
    record(odd, "odd", __LINE__, "src/main.cpp", false);
    if (recording()) {
        const std::string nonsense = "frame\tnot\ta\trecord";
        std::cout << '\0' << "show_map\t" << nonsense.size() << '\t' << nonsense << '\0';
    }
    std::cout << "done\n";
    return 0;
}
