#pragma once

// The exercises of the walk-through pages, and the verdict on what a program
// wrote for one of them, as an online judge gives it. The judge is pure: it
// reads the bytes that a run wrote, the facts of how it ended and what it
// is told in `judging`, never the system nor the exercises' table, so that
// the tests can judge any run, a Windows program's too, on any system.
// Every word that mapcheck says of a check is written in check.cpp.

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
    const char *title;    // in English, plain text
    const char *title_zh; // in Chinese, plain text
    ending end;
    const char *expected; // UTF-8: everything the program writes on standard output
};

// The exercises, with the lines their folds show, as the pages have them;
// what the program as it is writes; and the one g++ command that builds the
// program in each download. (exercises.cpp, made from the pages.)
extern const exercise exercises[];
extern const std::size_t exercise_count;
extern const char *const program_transcript; // UTF-8
extern const char *const linux_command;
extern const char *const windows_command;

// A part of the pages that mapcheck sends the learner to, by the words that
// the pages show for it (the tests hold them to the pages).
struct page_part {
    const char *en;
    const char *zh;
};
extern const page_part building_section;  // the section on building the program
extern const page_part encodings_section; // its part on the sources' encodings
extern const page_part experiment_fold;   // the fold under each experiment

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
    std::string expected;   // GBK: everything that a right program writes
    std::string transcript; // GBK: what the program as it is writes
    ending end = ending::normal;
    // A task's answer: the transcript, then the task's lines. Of its sample
    // the lines that differ are shown, answer and all, as judges show a
    // sample's.
    bool task = false;
    // An experiment's number, 0 for none. Nothing of an experiment's answer
    // is ever shown: where the output differs, only the program's own lines
    // and where they differ.
    int experiment = 0;
    // The other experiments, whose edit the program may still hold: named
    // when it writes just what one of them writes.
    std::vector<exercise> others;
    bool windows = false; // a Windows program: abort() ends it with exit status 3
    std::string prompt;   // what the pause of the command processor writes ("" on a
                          // system without one), passed over wherever it comes
    double seconds = 10;  // the time limit of a run, by the clock on the wall
    std::size_t output_limit = 1024 * 1024;
    std::uint64_t memory_limit = 0; // bytes that a process may ask for; 0 for none
};

struct judgement {
    verdict v;
    std::vector<std::string> details; // UTF-8 lines that say why
};

// The verdict on one run of the program.
judgement judge(const judging &j, const run_result &run);

// The whole check of a task ends within its time limit and one second for
// each test point: one point may take the whole limit, the others what a
// program takes that ends. The runs of a check are given the time limit, or
// what is left of the whole where that is less; `used` is the time that the
// runs before took. (Seconds; 0 or less: no time left.)
double whole_check_seconds(double limit, std::size_t points);
double run_seconds(double limit, double whole, double used);

// The verdict on task `number` from its runs, made as an online judge makes
// it: `runs` holds those of the first points, in order (the sample first);
// the points after them were not run, after a time-out at the last, or
// because the whole check's time ran out (`out_of_time`). The task is
// Accepted when every point is, Partially Accepted when some are, otherwise
// the verdict of its first point. `j` is the sample's judging; each hidden
// point's answer is worked out here, after its run. The details say the
// score, a line for each point, why the sample was not accepted, and what
// the runs tell of the code; of a hidden point only the kind of case, never
// its people or its lines.
judgement judge_task(const judging &j, int number, const std::vector<test_point> &points,
                     const std::vector<run_result> &runs, bool out_of_time);

// Why the program could not be run at all: not a verdict on it.
std::string why_not_started(const run_result &run);

// That something the program started could not be ended and may still run:
// no verdict is given.
std::vector<std::string> not_all_ended();

// What ended a run that a signal or an exception of the system ended, in
// each language ("a segmentation fault (signal SIGSEGV)"); on Windows, an
// uncaught exception's abort() too. Empty where nothing did.
struct crash_words {
    std::string en;
    std::string zh;
};
crash_words how_it_crashed(const run_result &run, bool windows);

// "答案正确 Accepted" and the like: the judges' words, Chinese first.
std::string verdict_line(verdict v);

// The name of an exercise: "任务 2：谁住在武汉 · Task 2: Who lives in 武汉".
std::string name_of(const exercise &e);

// Its command: "mapcheck task 2".
std::string command_of(const exercise &e);

// How to build the program, with the IDEs of the system and its one command.
std::vector<std::string> how_to_build(bool windows);

// That these files of src/ ("src/main.cpp", in the system's own form) are
// newer than the program.
std::vector<std::string> newer_than_the_program(const std::vector<std::string> &files);
