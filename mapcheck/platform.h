#pragma once

// What mapcheck needs of the system it runs on, one file per platform:
// running the program it checks, and the terminal it speaks to.

#include <cstddef>
#include <filesystem>
#include <string>

// How a run of the program ended, and what it wrote.
struct run_result {
    std::string failure;          // why it could not be started at all ("" when it ran)
    std::string out;              // its standard output, up to the limit
    std::string err;              // its standard error, the first few KiB
    bool timed_out = false;       // still running at the time limit, and ended then
    bool too_much_output = false; // over the output limit, and ended then
    long long exit_status = 0;    // when it ended by itself
    std::string crash;            // what ended it otherwise (a signal, an exception of
                                  // the system), "" if nothing: "a segmentation fault"
    std::string crash_zh;         // the same in Chinese: "段错误"
    bool aborted = false;         // ended by abort(), as an uncaught exception ends it
    double wall_seconds = 0;      // from its start to its end, by the clock on the wall
    double cpu_seconds = 0;       // processor time that it (and what it started) used
};

// Sets mapcheck's own process up, first thing in main: a process that runs
// programs it does not trust, and whose own output may fail. (Once; also
// done by run_program if main has not.)
void start_up();

// Runs the program with standard input from the null device and both outputs
// captured, for at most `seconds`; nothing that it started is left running
// when it returns, however it forked, whatever group or session it moved to,
// and no wait is without a limit. It inherits mapcheck's environment and
// working folder, and no other handle or descriptor of mapcheck's. Where
// mapcheck is asked to end (Ctrl-C, SIGTERM, a closed terminal) while the
// program runs, the program and everything it started end first, and then
// mapcheck as asked.
run_result run_program(const std::filesystem::path &program, double seconds,
                       std::size_t output_limit);

// What the command processor writes for "pause" when its input is the null
// device, as the checked program's own system("pause") then does after the
// program's last line; "" where there is no such command.
std::string pause_prompt();

// Where a learner's build puts the program, under the download's folder.
extern const char *const built_program;

// Whether this is the Windows program, whose learners build in Dev-C++.
extern const bool on_windows;

// The folder that holds mapcheck itself.
std::filesystem::path own_folder();

// Writes UTF-8 text to standard output in the encoding that its reader
// expects: GBK where the locale's character set is GBK or GB18030 (Windows:
// the system's code page is 936), otherwise UTF-8; on a Windows console, as
// the console's own characters, whatever its code page. Whether all of it
// was written; where not (a full disk, an output closed or whose reader has
// gone), why, in `failure`.
bool write_text(const std::string &utf8, std::string *failure = nullptr);

// The same on standard error, for what mapcheck says of its own failures.
void write_error(const std::string &utf8);

// Started in a console window of its own (a double-click in Explorer), which
// closes as soon as mapcheck ends; never so where that cannot happen.
bool console_of_its_own();

// Waits for one key at the console.
void wait_for_key();

// Sets a variable of mapcheck's environment, which the programs it runs
// inherit; an empty value removes it.
void set_environment(const char *name, const std::string &value);
