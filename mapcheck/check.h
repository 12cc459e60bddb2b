#pragma once

// The exercises of the walk-through pages, and the verdict on what a program
// wrote for one of them, as an online judge gives it. The judge is pure: it
// reads the bytes that a run wrote and the facts of how it ended, never the
// system, so that the tests can judge any run, a Windows program's too, on
// any system. Every word that mapcheck says of a check is written in
// check.cpp.

#include "platform.h"
#include "points.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the program of an exercise ends, as its fold on the pages shows it.
enum class ending {
    normal,             // exit status 0
    uncaught_exception, // std::terminate, after the lines shown
    does_not_compile,   // nothing to run
    drawn,              // a task answered on paper: nothing to run
};

struct exercise {
    const char *kind; // "" for the program as it is, "experiment" or "task"
    int number;
    const char *title;    // in English
    const char *title_zh; // in Chinese
    ending end;
    const char *expected; // UTF-8: everything the program writes on standard output
};

// The exercises, with the lines their folds show, as the pages have them;
// and the one g++ command that builds the program in each download.
extern const exercise exercises[];
extern const std::size_t exercise_count;
extern const char *const linux_command;
extern const char *const windows_command;

enum class verdict {
    accepted,
    partially_accepted, // of a task: some of its test points, not all
    presentation_error,
    wrong_answer,
    time_limit_exceeded,
    memory_limit_exceeded,
    output_limit_exceeded,
    non_zero_exit,
    runtime_error,
};

// What the judge knows beside the run: the answer, and where and how the
// program ran.
struct judging {
    std::string expected; // GBK: everything that a right program writes
    ending end = ending::normal;
    bool task = false;    // a task's answer: the usual transcript, then the task's lines
    bool windows = false; // a Windows program: abort() ends it with exit status 3
    std::string prompt;   // what the pause of the command processor writes after the
                          // program's last line ("" on a system without one)
    double seconds = 10;  // the time limit, by the clock on the wall
    std::size_t output_limit = 1024 * 1024;
    std::uint64_t memory_limit = 0; // bytes that a process may ask for; 0 for none
};

struct judgement {
    verdict v;
    std::vector<std::string> details; // UTF-8 lines that say why
};

// The verdict on one run of the program.
judgement judge(const judging &j, const run_result &run);

// A task's test point as judged; `ran` is false for one that was not run,
// after a time-out at a point before it.
struct point_judgement {
    bool ran = false;
    judgement j{verdict::accepted, {}};
    bool as_the_sample = false; // it wrote just what it wrote for the sample
};

// A task's verdict over its points: Accepted when every point is, Partially
// Accepted when some are, otherwise the verdict of the first point.
verdict overall(const std::vector<point_judgement> &points);

// What mapcheck says of a task's points after its verdict and the names: the
// score, a line for each point, why the sample was not accepted, and whether
// the program wrote the same whatever the people. Of a hidden point it says
// the kind of case alone, never its people or its lines.
std::vector<std::string> points_report(const std::vector<point_judgement> &judged,
                                       const std::vector<test_point> &points);

// Why the program could not be run at all: not a verdict on it.
std::string why_not_started(const run_result &run);

// That something the program started could not be ended and may still run:
// no verdict is given.
std::vector<std::string> not_all_ended();

// "答案正确 Accepted" and the like: the judges' words, Chinese first.
std::string verdict_line(verdict v);

// The name of an exercise: "任务 2：谁住在武汉 · Task 2: Who lives in 武汉".
std::string name_of(const exercise &e);

// Its command: "mapcheck task 2".
std::string command_of(const exercise &e);

// How to build the program, with the IDEs of the system and its one command.
std::vector<std::string> how_to_build(bool windows);

// That `file` ("src/main.cpp", in the system's own form) is newer than the
// program.
std::vector<std::string> newer_than_the_program(const std::string &file);
