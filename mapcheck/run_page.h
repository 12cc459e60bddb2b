#pragma once

// `mapcheck steps`: the learner's build run with MAPCHECK=steps, under which
// src/show_map.h writes a frame record at each call of show_map instead of
// drawing the map (see that file for the records' form); the program's own
// bytes told apart from the records; and a step-through page of the run,
// made by the pages' own generator (steps_page.h), one frame for each call.

#include "platform.h"
#include "steps_page.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// A call of show_map, as its record tells it.
struct frame_record {
    std::size_t at = 0;   // the program's own bytes written before the call
    int line = 0;         // of the call
    std::string file;     // of the call, as the compiler named it (the program's bytes)
    std::string language; // "zh" or "en"
    steps::map_state map; // its label and tree, in UTF-8
};

// What a program wrote, its own bytes apart from show_map's records.
struct split_output {
    std::string program;
    std::vector<frame_record> records;
    std::size_t unreadable = 0; // records whose contents make no sense, left out
};

split_output split_records(const std::string &out);

// The step-through page of a run: `main_cpp` is the bytes of the learner's
// src/main.cpp ("" when it could not be read), shown around each call made
// in it; `program` the program as the learner names it; `how_ended` in each
// language, how the run ended when not as a program should ("" otherwise).
std::string page_of_run(const split_output &run, const std::string &main_cpp,
                        const std::string &program, const std::string &how_ended_en,
                        const std::string &how_ended_zh);

// Runs the program, makes the page of its run and writes it to the page's
// place in the download's build/ folder (build/steps.html): the download is
// the folder above the program's build/, or else `here`, the current
// folder, whose src/main.cpp the page shows too; opens it in a browser
// where someone is there to read it (open_page.h). Adds what it has to say
// to `said`; gives mapcheck's exit status.
int make_page_of_run(const std::filesystem::path &program, const std::string &shown,
                     const std::filesystem::path &here, const run_limits &limits, bool own_console,
                     std::vector<std::string> &said);

// Where the page goes, in the download's build/ folder.
extern const char *const page_of_run_file;
// A page holds this many frames at most: a call in a loop may make far more.
extern const std::size_t most_frames;
