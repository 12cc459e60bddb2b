// A stand-in for a learner's build that calls show_map, for the tests of
// `mapcheck steps`: under MAPCHECK=steps it writes, at each call, the frame
// record that src/show_map.h writes, of the tree that GCC's library really
// holds, read by tree_picture.h; with anything else in MAPCHECK, or none,
// nothing at all. Its own output falls between the records, a record in the
// middle of a line among them, with bytes that look like the start of a
// record but are not one, keys and values of any bytes, a call from another
// file, a map whose tree could not be seen, and a record that makes no
// sense. In Chinese, or in English when built with STEPS_FIXTURE_ENGLISH.

#include "tree_picture.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool recording()
{
    const char *asked = std::getenv("MAPCHECK");
    return asked != nullptr && std::string(asked) == "steps";
}

std::string escaped(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

#ifdef STEPS_FIXTURE_ENGLISH
const char *const language = "en";
#else
const char *const language = "zh";
#endif

void write_record(const std::string &body)
{
    std::cout << std::string(1, '\0') << "show_map\t" << body.size() << '\t' << body
              << std::string(1, '\0');
}

// The record of m, called on `line` of `file`; with `seen` false, as a
// library whose tree cannot be read writes it: the pairs alone.
void record(const dict &m, const char *label, int line, const char *file, bool seen = true)
{
    if (!recording())
        return;
    tree_picture::check(m);
    const tree_drawing::tree t = tree_picture::read(m);
    std::ostringstream body;
    body << "frame\t" << line << '\t' << escaped(file) << '\t' << escaped(label) << '\t' << language
         << '\t' << m.size() << '\t' << (seen ? "tree" : "pairs") << '\t' << (seen ? t.root : -1);
    for (const tree_drawing::node &n : t.nodes)
        body << "\tnode\t" << escaped(n.key) << '\t' << escaped(n.value) << '\t'
             << (seen ? (n.red ? "red" : "black") : "-") << '\t' << (seen ? n.left : -1) << '\t'
             << (seen ? n.right : -1);
    write_record(body.str());
}

} // namespace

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
    if (recording())
        write_record("frame\tnot\ta\trecord");
    std::cout << "done\n";
    return 0;
}
