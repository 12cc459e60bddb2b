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
// must be right for any people, not only for the six.
//
// MAPCHECK_PEOPLE holds each person as the name, '=', the city and ';'.
// A byte that is not a plain letter or digit (each of the two bytes of a
// Chinese character in GBK, for one) is written as '%' and its two
// hexadecimal digits, so that the text is plain ASCII on every system:
// "Alvo=%CE%E4%BA%BA;" is Alvo, who lives in Wuhan (CE E4 BA BA in GBK).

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

// Puts mapcheck's people into `people` in place of those it holds, when
// mapcheck runs the program; otherwise does nothing.
inline void use_test_point(std::map<std::string, std::string> &people)
{
#ifdef _MSC_VER
#pragma warning(suppress : 4996) // Visual C++ would rather have its own _dupenv_s
#endif
    const char *given = std::getenv("MAPCHECK_PEOPLE");
    if (given == nullptr)
        return; // not run by mapcheck: the six people stay

    people.clear();
    std::string name;
    std::string city;
    std::string *part = &name; // the text that the next byte belongs to
    for (const char *p = given; *p != '\0'; ++p) {
        if (*p == '=') {
            part = &city;
        } else if (*p == ';') {
            people[name] = city;
            name.clear();
            city.clear();
            part = &name;
        } else if (*p == '%' && test_point_hex_digit(p[1]) >= 0 &&
                   test_point_hex_digit(p[2]) >= 0) {
            const int byte = test_point_hex_digit(p[1]) * 16 + test_point_hex_digit(p[2]);
            *part += static_cast<char>(byte);
            p += 2; // past its two digits
        } else {
            *part += *p;
        }
    }
}
