#pragma once

// The exercises of the walk-through pages, and the verdict on what a program
// wrote for one of them, as an online judge gives it.

#include "platform.h"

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
    presentation_error,
    wrong_answer,
    time_limit_exceeded,
    output_limit_exceeded,
    non_zero_exit,
    runtime_error,
};

struct judgement {
    verdict v;
    std::vector<std::string> details; // UTF-8 lines that say why
};

// "答案正确 Accepted" and the like: the judges' words, Chinese first.
std::string verdict_line(verdict v);

// The verdict on a run of the program for the exercise. `prompt` is what the
// pause of the command processor writes after the program's last line ("" on
// a system without one); `limits` names the time and output limits.
judgement judge(const exercise &e, const run_result &run, const std::string &prompt, double seconds,
                std::size_t output_limit);

// The name of an exercise: "任务 2：谁住在武汉 · Task 2: Who lives in 武汉".
std::string name_of(const exercise &e);

// Its command: "mapcheck task 2".
std::string command_of(const exercise &e);
