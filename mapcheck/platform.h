#pragma once

// What mapcheck needs of the system it runs on, one file per platform:
// running the program it checks, and the terminal it speaks to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The limits of one run, as a judge sets them.
struct run_limits {
    // By the clock on the wall, from the start to the end of the run; time
    // that mapcheck and the program spend stopped (Ctrl-Z) is not counted.
    double seconds = 10;
    // Bytes of standard output kept; a program that writes more is ended.
    std::size_t output = 1024 * 1024;
    // Bytes of memory that each process of the program may ask for (Linux:
    // its address space; Windows: its committed memory); 0 for no limit. An
    // allocation past it is refused, as a judge refuses it.
    std::uint64_t memory = 128ull * 1024 * 1024;
    // Processes that the program may have running at once, itself included,
    // where the system can bound them (a Windows job; a Linux user
    // namespace); 0 for no bound.
    int processes = 8;
};

// How a run of the program ended: facts only, as the system gave them. Every
// word that mapcheck says of them is written in check.cpp.
struct run_result {
    enum class ending {
        exited,       // it ended by itself: exit_status
        signalled,    // a signal ended it (POSIX): signal
        exception,    // an exception of the system ended it (Windows): exception_status
        time_limit,   // still running at the time limit, and ended then
        output_limit, // it wrote more than the output limit, and was ended then
        not_started,  // it could not be started: why_not_started
    };
    enum class start_failure {
        none,
        refused,         // the system would not start the file (not found, not
                         // executable, not a program of this system): system_error
        library_missing, // Windows: the loader ended it before its first
                         // instruction, a DLL missing or unfit: exception_status
        no_resources,    // what a run needs (a pipe, a process) could not be
                         // made: system_error
    };

    ending end = ending::exited;
    std::string out; // its standard output as it wrote it, up to the output limit
    std::string err; // its standard error, the first 16 KiB

    // ending::exited: the status that main returned or exit() was given;
    // on Windows the 32-bit exit code read as signed (return -1 is -1, and
    // 259 is 259).
    long long exit_status = 0;
    // ending::signalled: the signal, by its number on this system and by its
    // name ("SIGABRT" for abort(), which an uncaught exception calls).
    int signal = 0;
    std::string signal_name;
    // ending::exception, and start_failure::library_missing: the NTSTATUS
    // code with which the system ended it (0xC0000005, 0xC00000FD, ...).
    std::uint32_t exception_status = 0;

    // The system refused one of its processes memory at the memory limit,
    // however it ended then (std::bad_alloc and abort(), a crash on a null
    // pointer from malloc, an exit of its own, or running on).
    bool memory_limit_reached = false;
    // The most memory resident at once in one of its processes, in bytes; 0
    // when the system does not tell.
    std::uint64_t peak_memory = 0;

    // From its start to its end by the clock on the wall, the time stopped
    // not counted; and the processor time that it and everything it started
    // used, where the system counts it (not Wine, where it reads 0).
    double wall_seconds = 0;
    double cpu_seconds = 0;
    bool cpu_counted = true;
    // Time that it spent stopped along with mapcheck (Ctrl-Z, then fg): not
    // counted in wall_seconds nor against the time limit.
    double stopped_seconds = 0;

    // Everything that it started has ended. When false, a process of its
    // tree could not be ended within a few seconds (the system holds it) and
    // may still run: mapcheck says so and gives no verdict.
    bool all_ended = true;

    // ending::not_started: why, with the system's error number (errno;
    // Windows: GetLastError) and the system's own words for it.
    start_failure why_not_started = start_failure::none;
    int system_error = 0;
    std::string system_error_text;
};

// Sets mapcheck's own process up, first thing in main: a process that runs
// programs it does not trust, and whose own output may fail. (Once; also
// done by run_program if main has not.)
void start_up();

// Runs the program, in the working folder, with standard input from the
// null device and both outputs captured, within the limits. Nothing that it
// started is left running when it returns, however it forked, whatever
// group or session it moved to, and no wait is without a limit (see
// all_ended). It inherits no handle or descriptor of mapcheck's, and not
// mapcheck's environment: a judge's own (what a program needs of the system,
// on Windows the command processor of its pause; no terminal's, no
// desktop's), with MAPCHECK=judge, and then `variables` ("NAME=value", which
// may replace MAPCHECK). Where mapcheck is asked to end (Ctrl-C, Ctrl-\,
// SIGTERM, a closed terminal...) while the program runs, the program and
// everything it started end first, and then mapcheck as asked; Ctrl-Z stops
// them first, then mapcheck, and fg resumes them all.
run_result run_program(const std::filesystem::path &program, const run_limits &limits,
                       const std::vector<std::string> &variables = {});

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
