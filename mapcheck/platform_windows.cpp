#include "gbk.h"
#include "platform.h"

#include <conio.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char *const built_program = "build\\mapdemo.exe";
const bool on_windows = true;

namespace {

using steady = std::chrono::steady_clock;

const std::size_t error_limit = 16 * 1024;
// How long ending everything that the program started may take, and how
// long the pipes are still read once it has ended (what it wrote is there at
// once; only a process that could not be ended holds them open).
const std::chrono::milliseconds end_limit(5000);
const std::chrono::milliseconds drain_limit(250);

DWORD ms_until(steady::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

std::string system_message(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (text != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
        while (!utf8.empty() && (utf8.back() == '\0' || utf8.back() == '\n' || utf8.back() == '\r'))
            utf8.pop_back();
        message = utf8;
        LocalFree(text);
    }
    return message;
}

// Whether the system's loader ended the program before its first
// instruction, for a DLL missing or unfit.
bool loader_failed(DWORD code)
{
    return code == 0xC0000135 || code == 0xC0000139 || code == 0xC000007B || code == 0xC0000142;
}

ULONGLONG ticks(const FILETIME &t)
{
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// When the process was created, in the system's 100 ns ticks; 0 if unknown.
ULONGLONG created_at(HANDLE process)
{
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    return GetProcessTimes(process, &created, &exited, &kernel, &user) ? ticks(created) : 0;
}

// The program's process tree, for a run without a job: every process whose
// parent is in it and that was created after that parent (a parent's id may
// have been given again to a newer process), known from one round to the
// next, since a process keeps the id of its parent once the parent has gone.
struct process_tree {
    struct member {
        DWORD pid;
        ULONGLONG created;
    };
    std::vector<member> members;

    // Ends every process of the tree that runs, round after round, until a
    // round finds none or `until` has passed.
    void end(steady::time_point until)
    {
        for (;;) {
            std::vector<HANDLE> ended;
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            if (snapshot == INVALID_HANDLE_VALUE)
                return;
            std::vector<PROCESSENTRY32W> all;
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32FirstW(snapshot, &entry); more;
                 more = Process32NextW(snapshot, &entry))
                all.push_back(entry);
            CloseHandle(snapshot);
            for (std::size_t i = 0; i < members.size(); ++i)
                for (const PROCESSENTRY32W &p : all) {
                    if (p.th32ParentProcessID != members[i].pid ||
                        std::any_of(members.begin(), members.end(),
                                    [&](const member &m) { return m.pid == p.th32ProcessID; }))
                        continue;
                    HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION |
                                               SYNCHRONIZE,
                                           FALSE, p.th32ProcessID);
                    if (h == nullptr)
                        continue;
                    const ULONGLONG created = created_at(h);
                    if (created < members[i].created) {
                        CloseHandle(h);
                        continue;
                    }
                    members.push_back({p.th32ProcessID, created});
                    ended.push_back(h);
                }
            for (const member &m : members) {
                HANDLE h =
                    OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                                FALSE, m.pid);
                if (h != nullptr && created_at(h) == m.created)
                    ended.push_back(h);
                else if (h != nullptr)
                    CloseHandle(h);
            }
            bool any = false;
            for (HANDLE h : ended) {
                DWORD code = 0;
                if (GetExitCodeProcess(h, &code) && code == STILL_ACTIVE) {
                    TerminateProcess(h, 1);
                    any = true;
                }
            }
            for (HANDLE h : ended) {
                WaitForSingleObject(h, ms_until(until));
                CloseHandle(h);
            }
            if (!any || steady::now() >= until)
                return;
        }
    }
};

// The run in progress, for the console's Ctrl-C, Ctrl-Break or closing,
// which end the program and everything it started before mapcheck.
CRITICAL_SECTION current_lock;
HANDLE current_job = nullptr;
process_tree *current_tree = nullptr;

BOOL WINAPI on_console_event(DWORD)
{
    EnterCriticalSection(&current_lock);
    if (current_job != nullptr)
        TerminateJobObject(current_job, 1);
    else if (current_tree != nullptr)
        current_tree->end(steady::now() + end_limit);
    LeaveCriticalSection(&current_lock);
    return FALSE; // and then as the system ends a console program
}

// The end of a pipe that the program writes into, read overlapped: one wait
// covers the program's end and both pipes, and a read can be cancelled. On
// the heap, and left there should a cancelled read not end, as the system
// may still write into it.
struct pipe_reader {
    HANDLE pipe = nullptr;
    HANDLE event = nullptr;
    OVERLAPPED overlapped = {};
    char buffer[65536];
    bool pending = false;
    bool open = true;
    std::string text;
    std::size_t limit = 0;
    bool over = false;

    void take(DWORD n)
    {
        const std::size_t room = limit > text.size() ? limit - text.size() : 0;
        text.append(buffer, std::min<std::size_t>(n, room));
        if (n > room)
            over = true;
    }
    // Takes what the read gave once it is done; false while it waits.
    bool result()
    {
        DWORD n = 0;
        if (GetOverlappedResult(pipe, &overlapped, &n, FALSE)) {
            take(n);
            return true;
        }
        if (GetLastError() == ERROR_IO_INCOMPLETE)
            return false;
        open = false; // every writer has closed it
        return true;
    }
    // Reads until a read waits or the pipe is at its end.
    void read()
    {
        while (open) {
            overlapped = {};
            overlapped.hEvent = event;
            if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) &&
                GetLastError() != ERROR_IO_PENDING) {
                open = false;
                return;
            }
            if (!result()) {
                pending = true;
                return;
            }
        }
    }
    // Its event is set: its read is done.
    void completed()
    {
        pending = !result();
        if (!pending)
            read();
    }
    // Ends a read that waits. Whether the reader can be freed.
    bool cancel()
    {
        if (!pending)
            return true;
        CancelIoEx(pipe, &overlapped);
        if (WaitForSingleObject(event, 1000) != WAIT_OBJECT_0)
            return false;
        pending = !result();
        return !pending;
    }
    ~pipe_reader()
    {
        if (pipe != nullptr)
            CloseHandle(pipe);
        if (event != nullptr)
            CloseHandle(event);
    }
};

// A pipe for the program's output: mapcheck's end overlapped, the program's
// end inheritable. A named pipe, since an anonymous one cannot be read
// overlapped.
bool make_pipe(pipe_reader &reader, HANDLE &theirs, DWORD &error)
{
    static LONG count = 0;
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\mapcheck-%lu-%ld",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<long>(InterlockedIncrement(&count)));
    reader.pipe = CreateNamedPipeW(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr);
    if (reader.pipe == INVALID_HANDLE_VALUE) {
        reader.pipe = nullptr;
        error = GetLastError();
        return false;
    }
    reader.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    theirs = CreateFileW(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (reader.event == nullptr || theirs == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        theirs = nullptr;
        return false;
    }
    return true;
}

// Runs `command_line` (`application`, or found on PATH when that is empty)
// with its input from NUL and its outputs captured, in a job that ends with
// it; without a job where one cannot be made (mapcheck in a job that allows
// none inside it), its process tree is ended instead.
run_result run(const std::wstring &application, std::wstring command_line, double seconds,
               std::size_t output_limit)
{
    start_up();
    run_result r;
    pipe_reader *out = new pipe_reader;
    pipe_reader *err = new pipe_reader;
    out->limit = output_limit;
    err->limit = error_limit;
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    HANDLE null = nullptr;
    HANDLE job = nullptr;
    PROCESS_INFORMATION process = {};
    process_tree tree;
    std::vector<char> attributes_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    DWORD error = 0;
    bool started = false;
    // What is made before the program starts, undone however the start went.
    auto undo = [&] {
        for (HANDLE h : {out_write, err_write, null})
            if (h != nullptr && h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        out_write = err_write = null = nullptr;
        if (attributes != nullptr)
            DeleteProcThreadAttributeList(attributes);
        attributes = nullptr;
    };
    auto fail = [&](DWORD code) {
        undo();
        if (started) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        if (job != nullptr)
            CloseHandle(job);
        delete out;
        delete err;
        r.end = run_result::ending::not_started;
        r.why_not_started = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                                    code == ERROR_ACCESS_DENIED || code == ERROR_BAD_EXE_FORMAT
                                ? run_result::start_failure::refused
                                : run_result::start_failure::no_resources;
        r.system_error = static_cast<int>(code);
        r.system_error_text = system_message(code);
        return r;
    };
    if (!make_pipe(*out, out_write, error) || !make_pipe(*err, err_write, error))
        return fail(error);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE)
        return fail(GetLastError());

    // The program inherits these three handles and no other of mapcheck's.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_storage.resize(size);
    attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_storage.data());
    HANDLE inherited[3] = {null, out_write, err_write};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        attributes = nullptr;
        return fail(GetLastError());
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return fail(GetLastError());

    // Everything the program starts (the command processor of its pause) is
    // in its job, and ends with it, or with mapcheck however mapcheck ends.
    // (A crash is kept from Windows Error Reporting by the error mode that
    // the program inherits: the job's own way, dying on an unhandled
    // exception, holds a crashed program under Wine for seconds.)
    job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(job);
            job = nullptr;
        }
    }

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err_write;
    startup.lpAttributeList = attributes;
    const steady::time_point start = steady::now();
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), &command_line[0],
                        nullptr, nullptr, TRUE, CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &process))
        return fail(GetLastError());
    started = true;
    undo();
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    tree.members.push_back({process.dwProcessId, created_at(process.hProcess)});
    EnterCriticalSection(&current_lock);
    current_job = job;
    current_tree = job == nullptr ? &tree : nullptr;
    LeaveCriticalSection(&current_lock);
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        EnterCriticalSection(&current_lock);
        current_job = nullptr;
        current_tree = nullptr;
        LeaveCriticalSection(&current_lock);
        return fail(GetLastError());
    }
    CloseHandle(process.hThread);
    process.hThread = nullptr;

    auto end_everything = [&] {
        const steady::time_point until = steady::now() + end_limit;
        EnterCriticalSection(&current_lock);
        if (job == nullptr || !TerminateJobObject(job, 1))
            tree.end(until);
        LeaveCriticalSection(&current_lock);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, ms_until(until));
        // The job's other processes end as the system gets to them.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
        while (job != nullptr && steady::now() < until &&
               QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &counts,
                                         sizeof counts, nullptr) &&
               counts.ActiveProcesses > 0)
            Sleep(1);
    };

    const steady::time_point deadline = start + std::chrono::duration_cast<steady::duration>(
                                                    std::chrono::duration<double>(seconds));
    bool ended = false;
    bool timed_out = false;
    bool too_much = false;
    DWORD wait_error = 0;
    steady::time_point drain_until;
    out->read();
    err->read();
    for (;;) {
        if (ended && !out->open && !err->open)
            break;
        const steady::time_point until = ended ? drain_until : deadline;
        if (steady::now() >= until) {
            if (ended)
                break;
            timed_out = true;
            end_everything();
            ended = true;
            drain_until = steady::now() + drain_limit;
            continue;
        }
        HANDLE waits[3];
        DWORD n = 0;
        if (!ended)
            waits[n++] = process.hProcess;
        for (pipe_reader *p : {out, err})
            if (p->pending)
                waits[n++] = p->event;
        const DWORD w = WaitForMultipleObjects(n, waits, FALSE, ms_until(until));
        if (w == WAIT_FAILED) {
            wait_error = GetLastError();
            if (!ended)
                end_everything();
            break;
        }
        for (pipe_reader *p : {out, err})
            if (p->pending && WaitForSingleObject(p->event, 0) == WAIT_OBJECT_0)
                p->completed();
        if (!ended && (out->over || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)) {
            too_much = out->over;
            end_everything();
            ended = true;
            drain_until = steady::now() + drain_limit;
        }
    }
    EnterCriticalSection(&current_lock);
    current_job = nullptr;
    current_tree = nullptr;
    LeaveCriticalSection(&current_lock);

    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    const bool times = GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    r.wall_seconds = times && ticks(exited) >= ticks(created)
                         ? static_cast<double>(ticks(exited) - ticks(created)) / 1e7
                         : std::chrono::duration<double>(steady::now() - start).count();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (job != nullptr && QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
                                                    &accounting, sizeof accounting, nullptr))
        r.cpu_seconds = static_cast<double>(accounting.TotalUserTime.QuadPart +
                                            accounting.TotalKernelTime.QuadPart) /
                        1e7;
    else if (times)
        r.cpu_seconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code) && code != STILL_ACTIVE;
    CloseHandle(process.hProcess);
    if (job != nullptr)
        CloseHandle(job);
    const bool out_done = out->cancel();
    const bool err_done = err->cancel();
    r.out = out->text;
    r.err = err->text;
    too_much = too_much || out->over;
    if (out_done)
        delete out;
    if (err_done)
        delete err;

    if (wait_error != 0) {
        r.end = run_result::ending::not_started;
        r.why_not_started = run_result::start_failure::no_resources;
        r.system_error = static_cast<int>(wait_error);
        r.system_error_text = system_message(wait_error);
        return r;
    }
    if (timed_out || too_much) {
        r.end = timed_out ? run_result::ending::time_limit : run_result::ending::output_limit;
        return r;
    }
    if (!known) {
        r.all_ended = false;
        return r;
    }
    if (loader_failed(code)) {
        r.end = run_result::ending::not_started;
        r.why_not_started = run_result::start_failure::library_missing;
        r.exception_status = code;
        return r;
    }
    if (code >= 0xC0000000 && code < 0xE0000000) {
        // Errors of the system's own (not a program's exit status, such as
        // -1, which is 0xFFFFFFFF here).
        r.end = run_result::ending::exception;
        r.exception_status = code;
        return r;
    }
    r.exit_status = static_cast<long long>(static_cast<int>(code));
    return r;
}

std::wstring widen(const std::string &utf8)
{
    const std::u16string u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

} // namespace

void start_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeCriticalSection(&current_lock);
    // No window of Windows's holds a program that cannot find a file or
    // crashes: it ends at once, and the checked program inherits this.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                 SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

run_result run_program(const std::filesystem::path &program, const run_limits &limits,
                       const std::vector<std::string> &variables)
{
    SetEnvironmentVariableW(L"MAPCHECK_PEOPLE", nullptr);
    for (const std::string &v : variables)
        SetEnvironmentVariableW(widen(v.substr(0, v.find('='))).c_str(),
                                widen(v.substr(v.find('=') + 1)).c_str());
    run_result r =
        run(program.wstring(), L"\"" + program.wstring() + L"\"", limits.seconds, limits.output);
    for (const std::string &v : variables)
        SetEnvironmentVariableW(widen(v.substr(0, v.find('='))).c_str(), nullptr);
    return r;
}

std::string pause_prompt()
{
    // Learned once per run of mapcheck: the command processor's words do
    // not change.
    static bool known = false;
    static std::string prompt;
    if (known)
        return prompt;
    known = true;
    // The command processor that system() runs.
    wchar_t comspec[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ComSpec", comspec, MAX_PATH);
    const std::wstring shell = n > 0 && n < MAX_PATH ? comspec : L"cmd.exe";
    // It ends at once; the limit is for a machine that is slow to start it.
    const run_result r = run(L"", L"\"" + shell + L"\" /c pause", 60, 4096);
    prompt = r.end == run_result::ending::exited ? r.out : "";
    return prompt;
}

std::filesystem::path own_folder()
{
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return n == 0 ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

namespace {

// Writes UTF-8 text to one of mapcheck's standard outputs: on a console as
// its characters, elsewhere as bytes in the system's code page where it is
// 936, or else in UTF-8.
bool write_to(DWORD which, std::FILE *stream, const std::string &utf8, std::string *failure)
{
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        if (failure != nullptr)
            *failure = "standard output is closed";
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring text = widen(utf8);
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
            if (!WriteConsoleW(h, text.data() + done, size, &written, nullptr) || written == 0) {
                if (failure != nullptr)
                    *failure = system_message(GetLastError());
                return false;
            }
            done += written;
        }
        return true;
    }
    const std::string bytes = GetACP() == 936 ? utf8_to_gbk(utf8) : utf8;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
        std::fflush(stream) != 0) {
        if (failure != nullptr)
            *failure = errno != 0 ? std::strerror(errno) : "it could not be written";
        return false;
    }
    return true;
}

} // namespace

bool write_text(const std::string &utf8, std::string *failure)
{
    return write_to(STD_OUTPUT_HANDLE, stdout, utf8, failure);
}

void write_error(const std::string &utf8)
{
    write_to(STD_ERROR_HANDLE, stderr, utf8, nullptr);
}

bool console_of_its_own()
{
    // A console that Windows made for mapcheck alone has no other process
    // attached: no cmd, no IDE's terminal.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key()
{
    _getch();
}
