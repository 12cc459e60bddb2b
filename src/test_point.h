#pragma once

// The people of the tasks when mapcheck checks them.
//
// Run in your IDE or from a console, the program keeps the six people that
// the tasks' code in main.cpp puts into `people`: use_test_point() leaves
// them as they are. mapcheck, which checks a task, runs the program several
// times, as an online judge runs a solution on its test points: once as it
// is (the sample, the six people), then on people of its own, which it
// hands over in the environment variable MAPCHECK_PEOPLE. use_test_point()
// then puts those people into `people` in place of the six. So a solution
// must be right for any people, not only for the six, and for no one at all.
//
// MAPCHECK_PEOPLE holds each person as the name, '=', the city and ';'.
// A byte that is not a plain letter or digit (each of the two bytes of a
// Chinese character in GBK, for one) is written as '%' and its two
// hexadecimal digits, so that the text is plain ASCII on every system:
// "Alvo=%CE%E4%BA%BA;" is Alvo, who lives in Wuhan (CE E4 BA BA in GBK).
// No one at all is written ";": a value that Windows keeps, where it may
// drop a variable whose value is empty. Only a variable that is not there
// leaves the six people in the map.

#include <cstdlib>
#include <map>
#include <string>

// The value of a hexadecimal digit, or -1 for any other character.
inline int test_point_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Puts the people that `given` holds, written as MAPCHECK_PEOPLE holds them,
// into `people` in place of those it held. A part without '=' before its
// ';' is no person, and one without its ';' at the end is not read.
inline void read_test_point(const char *given, std::map<std::string, std::string> &people)
{
    people.clear();
    std::string name;
    std::string city;
    bool in_city = false; // past this person's '='
    for (const char *p = given; *p != '\0'; ++p) {
        if (*p == ';') {
            if (in_city)
                people[name] = city;
            name.clear();
            city.clear();
            in_city = false;
            continue;
        }
        if (*p == '=' && !in_city) {
            in_city = true;
            continue;
        }
        char byte = *p;
        // Both digits are looked at only when the first is one: the second
        // may be the text's end.
        if (*p == '%' && test_point_hex_digit(p[1]) >= 0 && test_point_hex_digit(p[2]) >= 0) {
            byte = static_cast<char>(test_point_hex_digit(p[1]) * 16 + test_point_hex_digit(p[2]));
            p += 2; // past its two digits
        }
        (in_city ? city : name) += byte;
    }
}

// Puts mapcheck's people into `people` in place of those it holds, when
// mapcheck runs the program; otherwise does nothing.
inline void use_test_point(std::map<std::string, std::string> &people)
{
#ifdef _MSC_VER
#pragma warning(suppress : 4996) // Visual C++ would rather have its own _dupenv_s
#endif
    const char *given = std::getenv("MAPCHECK_PEOPLE");
    if (given != nullptr)
        read_test_point(given, people);
}
