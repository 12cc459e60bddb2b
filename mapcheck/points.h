#pragma once

// The test points of the tasks, as an online judge has them: the first is
// the sample, the walk-through's own six people, which the program keeps
// when it runs as it is; the others are mapcheck's own, hidden from the
// learner, each chosen to catch a usual wrong solution. The program gets
// their people through src/test_point.h, and mapcheck works out what a right
// solution writes for them with its own solution of each task.

#include <string>
#include <vector>

struct person {
    std::string name;
    std::string city;
};

struct test_point {
    const char *kind_zh;        // what kind of case it is, all that is shown of it
    const char *kind;           // the same in English
    std::vector<person> people; // UTF-8; none for the sample, and for the empty map
};

// The sample first, then the hidden points.
const std::vector<test_point> &test_points();

// The people in the encoding that the program compares and orders them in:
// GBK.
std::vector<person> in_gbk(const std::vector<person> &utf8);

// What a right solution of task `number` (1 to 4) writes for these people,
// every byte as the program writes it: the map orders the people by the
// bytes of their names, and the cities of task 4 by theirs.
std::string solution(int number, const std::vector<person> &gbk);

// Whether a solution of task `number` compares what it finds with Chinese
// text of its own (task 2's 武汉): where such code writes nothing, the
// encoding of that text is the first thing to check.
bool compares_chinese(int number);

// The people as the value of MAPCHECK_PEOPLE, which src/test_point.h reads:
// each as name=city; with every byte that is not a letter or a digit as %XX;
// no one as ";", never an empty value, which Windows may drop.
std::string people_variable(const std::vector<person> &gbk);

// The variable's name.
extern const char *const people_variable_name;
