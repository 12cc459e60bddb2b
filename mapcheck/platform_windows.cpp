#include "gbk.h"
#include "platform.h"

#include <conio.h>
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

const char *const built_program = "build\\mapdemo.exe";
const bool on_windows = true;

// How a run goes, in its phases, as on every system: open the pipes; spawn
// the program, suspended, into a job of its own that holds its limits and
// everything it starts; wait for its end and drain its output; end the tree
// (the job); read the facts. Where no job can be had (mapcheck in a job that
// allows none inside it, or MAPCHECK_WITHOUT_JOB set, as the tests set it),
// the program's tree is followed from its start instead: each process it
// starts is held from the moment it is seen, so that its id cannot be given
// to another, and ended at the end.

namespace {

using steady = std::chrono::steady_clock;

const std::size_t error_limit = 16 * 1024;
// How long ending everything that the program started may take, and how
// long the pipes are still read once it has ended (what it wrote is there at
// once; only a process that could not be ended holds them open).
const std::chrono::milliseconds end_limit(5000);
const std::chrono::milliseconds drain_limit(250);
// How often a tree without a job is looked at for processes it started.
const DWORD tree_look_ms = 10;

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

std::wstring widen(const std::string &utf8)
{
    const std::u16string u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

// Whether the system's loader ended the program before its first
// instruction, for a DLL missing or unfit.
bool loader_failed(DWORD code)
{
    return code == 0xC0000135 || code == 0xC0000139 || code == 0xC000007B || code == 0xC0000142;
}

// Wine, which counts no processor time for a process and enforces none of a
// job's limits but ending it.
bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ULONGLONG ticks(const FILETIME &t)
{
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// When the process was created, in the system's 100 ns ticks; 0 if unknown,
// as for a process still starting under Wine, which gives a time to come.
ULONGLONG created_at(HANDLE process)
{
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    FILETIME now;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    return ticks(created) <= ticks(now) ? ticks(created) : 0;
}

// The program's process tree, for a run without a job: the program, then
// every process whose parent is a member and that was created after it.
// Each member is held by a handle from the moment it is seen, so that its
// id cannot be another process's while the tree is followed; a process
// keeps the id of its parent once the parent has gone, and so is found
// however its parent ended. What it cannot see is a process that starts
// another and ends between two looks, tree_look_ms apart: only a job holds
// every process, and this way is taken only where none can be had.
struct process_tree {
    struct member {
        DWORD pid;
        ULONGLONG created;
        HANDLE handle;
    };
    std::vector<member> members;

    void hold(HANDLE process, DWORD pid)
    {
        HANDLE h = nullptr;
        DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        members.push_back({pid, created_at(process), h});
    }
    // Holds the processes that members started since it last looked.
    void look()
    {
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
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].created == 0)
                members[i].created = created_at(members[i].handle);
            // A child is created after its parent, and after the program: an
            // older process names a parent whose id was given again.
            const ULONGLONG born = std::max(members[i].created, members[0].created);
            for (const PROCESSENTRY32W &p : all) {
                if (p.th32ParentProcessID != members[i].pid ||
                    std::any_of(members.begin(), members.end(),
                                [&](const member &m) { return m.pid == p.th32ProcessID; }))
                    continue;
                HANDLE h =
                    OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                                FALSE, p.th32ProcessID);
                if (h == nullptr)
                    continue;
                const ULONGLONG created = created_at(h);
                if (created != 0 && created < born) {
                    CloseHandle(h);
                    continue;
                }
                members.push_back({p.th32ProcessID, created, h});
            }
        }
    }
    // Ends every member and what they start meanwhile, round after round,
    // until none runs or `until` has passed. Whether none runs.
    bool end(steady::time_point until)
    {
        for (;;) {
            look();
            bool any = false;
            for (const member &m : members)
                if (WaitForSingleObject(m.handle, 0) == WAIT_TIMEOUT) {
                    TerminateProcess(m.handle, 1);
                    any = true;
                }
            for (const member &m : members)
                WaitForSingleObject(m.handle, ms_until(until));
            if (!any)
                return true;
            if (steady::now() >= until)
                return false;
        }
    }
    ~process_tree()
    {
        for (const member &m : members)
            CloseHandle(m.handle);
    }
};

// The end of a pipe that the program writes into, read overlapped: one wait
// covers the program's end and both pipes, and a read can be cancelled. On
// the heap, and left there should a cancelled read not end, as the system
// may still write into it.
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

// Everything that a run is made of, from its pipes to its facts.
struct run_state {
    const run_limits *limits = nullptr;
    std::wstring application; // "" to find it on PATH
    std::wstring command_line;
    std::wstring environment; // the block, as CreateProcessW takes it
    // Open the pipes.
    pipe_reader *out = nullptr;
    pipe_reader *err = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    HANDLE null = nullptr;
    DWORD error = 0; // what could not be made or started
    // Spawn.
    HANDLE job = nullptr;
    HANDLE port = nullptr; // the job's messages
    process_tree tree;     // without a job
    PROCESS_INFORMATION process = {};
    steady::time_point started;
    steady::time_point deadline;
    // Wait and drain.
    bool ended = false;
    bool timed_out = false;
    bool too_much_output = false;
    bool memory_refused = false;
    double wall = 0;
    // End the tree.
    bool all_ended = true;
};

// The run in progress, for the console's Ctrl-C, Ctrl-Break or closing,
// which end the program and everything it started before mapcheck.
CRITICAL_SECTION current_lock;
run_state *current = nullptr;

BOOL WINAPI on_console_event(DWORD)
{
    EnterCriticalSection(&current_lock);
    if (current != nullptr && current->job != nullptr)
        TerminateJobObject(current->job, 1);
    else if (current != nullptr)
        current->tree.end(steady::now() + end_limit);
    LeaveCriticalSection(&current_lock);
    return FALSE; // and then as the system ends a console program
}

// The judge's environment: what a program needs of the system (the command
// processor of its pause among it), mapcheck's own variables (MAPCHECK_...,
// from its environment, as a tester gives them) with MAPCHECK=judge and
// nothing of a learner's MAPCHECK_PEOPLE, then `variables`; as the block
// that CreateProcessW takes, sorted as Windows keeps it.
std::wstring judge_environment(const std::vector<std::string> &variables)
{
    auto upper = [](std::wstring s) {
        for (wchar_t &c : s)
            c = static_cast<wchar_t>(std::towupper(c));
        return s;
    };
    auto name_of = [&](const std::wstring &v) { return upper(v.substr(0, v.find(L'=', 1))); };
    std::vector<std::wstring> env;
    auto set = [&](const std::wstring &v) {
        const std::wstring name = name_of(v);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::wstring &e) { return name_of(e) == name; }),
                  env.end());
        env.push_back(v);
    };
    for (const wchar_t *name :
         {L"SystemRoot", L"SystemDrive", L"windir", L"ComSpec", L"PATH", L"PATHEXT", L"TEMP",
          L"TMP", L"NUMBER_OF_PROCESSORS", L"PROCESSOR_ARCHITECTURE", L"OS"}) {
        wchar_t value[32768];
        const DWORD n = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
        if (n > 0 && n < sizeof value / sizeof value[0])
            set(std::wstring(name) + L"=" + value);
    }
    if (wchar_t *block = GetEnvironmentStringsW()) {
        for (const wchar_t *e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
            const std::wstring v = e;
            const std::wstring name = name_of(v);
            if (name.rfind(L"MAPCHECK_", 0) == 0 && name != L"MAPCHECK_PEOPLE")
                set(v);
        }
        FreeEnvironmentStringsW(block);
    }
    set(L"MAPCHECK=judge");
    for (const std::string &v : variables)
        set(widen(v));
    std::sort(env.begin(), env.end(), [&](const std::wstring &a, const std::wstring &b) {
        return name_of(a) < name_of(b);
    });
    std::wstring block;
    for (const std::wstring &v : env)
        block += v + L'\0';
    return block + L'\0';
}

// ---- The phases of a run ----

bool open_pipes(run_state &r)
{
    r.out = new pipe_reader;
    r.err = new pipe_reader;
    r.out->limit = r.limits->output;
    r.err->limit = error_limit;
    if (!make_pipe(*r.out, r.out_write, r.error) || !make_pipe(*r.err, r.err_write, r.error))
        return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    r.null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    if (r.null == INVALID_HANDLE_VALUE) {
        r.null = nullptr;
        r.error = GetLastError();
        return false;
    }
    return true;
}

// The job of a run: its processes end with it, however mapcheck ends; none
// breaks away; each may commit the memory limit, and so many run at once;
// and what it does is said on a port. nullptr where none can be made.
HANDLE make_job(run_state &r)
{
    wchar_t forced[8];
    if (GetEnvironmentVariableW(L"MAPCHECK_WITHOUT_JOB", forced, 8) > 0)
        return nullptr;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (r.limits->memory > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(r.limits->memory);
    }
    if (r.limits->processes > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        limits.BasicLimitInformation.ActiveProcessLimit = static_cast<DWORD>(r.limits->processes);
    }
    r.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port = {};
    port.CompletionKey = job;
    port.CompletionPort = r.port;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        r.port == nullptr ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &port,
                                 sizeof port)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool spawn(run_state &r)
{
    // The program inherits these three handles and no other of mapcheck's.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    HANDLE inherited[3] = {r.null, r.out_write, r.err_write};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        r.error = GetLastError();
        return false;
    }
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    if (!listed)
        r.error = GetLastError();
    // (A crash is kept from Windows Error Reporting by the error mode that
    // the program inherits: the job's own way, dying on an unhandled
    // exception, holds a crashed program under Wine for seconds.)
    r.job = listed ? make_job(r) : nullptr;
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = r.null;
    startup.StartupInfo.hStdOutput = r.out_write;
    startup.StartupInfo.hStdError = r.err_write;
    startup.lpAttributeList = attributes;
    r.started = steady::now();
    r.deadline = r.started + std::chrono::duration_cast<steady::duration>(
                                 std::chrono::duration<double>(r.limits->seconds));
    // Suspended until it is in its job, or held as the root of its tree.
    const bool created =
        listed &&
        CreateProcessW(r.application.empty() ? nullptr : r.application.c_str(), &r.command_line[0],
                       nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                       &r.environment[0], nullptr, &startup.StartupInfo, &r.process);
    if (listed && !created)
        r.error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    for (HANDLE *h : {&r.out_write, &r.err_write, &r.null}) {
        if (*h != nullptr)
            CloseHandle(*h);
        *h = nullptr;
    }
    if (!created)
        return false;
    if (r.job != nullptr && !AssignProcessToJobObject(r.job, r.process.hProcess)) {
        CloseHandle(r.job);
        r.job = nullptr;
    }
    if (r.job == nullptr)
        r.tree.hold(r.process.hProcess, r.process.dwProcessId);
    EnterCriticalSection(&current_lock);
    current = &r;
    LeaveCriticalSection(&current_lock);
    if (ResumeThread(r.process.hThread) == static_cast<DWORD>(-1)) {
        r.error = GetLastError();
        TerminateProcess(r.process.hProcess, 1);
        return false;
    }
    CloseHandle(r.process.hThread);
    r.process.hThread = nullptr;
    return true;
}

// Takes the job's messages that have come: a refused allocation among them.
// Whether none of its processes runs.
bool take_job_messages(run_state &r, DWORD wait_ms)
{
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (r.port != nullptr &&
           GetQueuedCompletionStatus(r.port, &message, &key, &detail, wait_ms)) {
        wait_ms = 0;
        if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT ||
            message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT)
            r.memory_refused = true;
    }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
    return r.job == nullptr ||
           (QueryInformationJobObject(r.job, JobObjectBasicAccountingInformation, &counts,
                                      sizeof counts, nullptr) &&
            counts.ActiveProcesses == 0);
}

// Ends the job, or the tree, and waits for every process of it to have
// ended, within end_limit.
void end_tree(run_state &r)
{
    const steady::time_point until = steady::now() + end_limit;
    EnterCriticalSection(&current_lock);
    if (r.job == nullptr || !TerminateJobObject(r.job, 1))
        r.all_ended = r.tree.end(until);
    current = nullptr;
    LeaveCriticalSection(&current_lock);
    TerminateProcess(r.process.hProcess, 1);
    WaitForSingleObject(r.process.hProcess, ms_until(until));
    // The job's processes end as the system gets to them; it says when none
    // is left.
    bool none = false;
    while (r.job != nullptr && !(none = take_job_messages(r, 0)) && steady::now() < until)
        take_job_messages(r, ms_until(until));
    if (r.job != nullptr && !none)
        r.all_ended = false;
}

void wait_and_drain(run_state &r)
{
    steady::time_point drain_until;
    r.out->read();
    r.err->read();
    for (;;) {
        if (r.ended && !r.out->open && !r.err->open)
            return;
        if (!r.ended && r.job == nullptr)
            r.tree.look();
        const bool over_time = steady::now() >= (r.ended ? drain_until : r.deadline);
        const bool program_ended = WaitForSingleObject(r.process.hProcess, 0) == WAIT_OBJECT_0;
        if (!r.ended && (program_ended || r.out->over || over_time)) {
            r.timed_out = !program_ended && !r.out->over;
            r.too_much_output = r.out->over;
            r.wall = std::chrono::duration<double>(steady::now() - r.started).count();
            end_tree(r);
            r.ended = true;
            drain_until = steady::now() + drain_limit;
            continue;
        }
        if (r.ended && over_time)
            return;
        HANDLE waits[3];
        DWORD n = 0;
        if (!r.ended)
            waits[n++] = r.process.hProcess;
        for (pipe_reader *p : {r.out, r.err})
            if (p->pending)
                waits[n++] = p->event;
        DWORD wait_ms = ms_until(r.ended ? drain_until : r.deadline);
        if (!r.ended && r.job == nullptr)
            wait_ms = std::min(wait_ms, tree_look_ms);
        const DWORD w = n == 0 ? (Sleep(wait_ms), WAIT_TIMEOUT)
                               : WaitForMultipleObjects(n, waits, FALSE, wait_ms);
        if (w == WAIT_FAILED) {
            r.error = GetLastError();
            if (!r.ended)
                end_tree(r);
            return;
        }
        for (pipe_reader *p : {r.out, r.err})
            if (p->pending && WaitForSingleObject(p->event, 0) == WAIT_OBJECT_0)
                p->completed();
    }
}

run_result read_facts(run_state &r)
{
    run_result f;
    take_job_messages(r, 0);
    f.memory_limit_reached = r.memory_refused;
    f.all_ended = r.all_ended;
    f.cpu_counted = !under_wine();
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    const bool times = r.process.hProcess != nullptr &&
                       GetProcessTimes(r.process.hProcess, &created, &exited, &kernel, &user);
    f.wall_seconds = times && ticks(exited) >= ticks(created)
                         ? static_cast<double>(ticks(exited) - ticks(created)) / 1e7
                         : r.wall;
    if (r.timed_out)
        f.wall_seconds = r.wall;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (r.job != nullptr && QueryInformationJobObject(r.job, JobObjectBasicAccountingInformation,
                                                      &accounting, sizeof accounting, nullptr))
        f.cpu_seconds = static_cast<double>(accounting.TotalUserTime.QuadPart +
                                            accounting.TotalKernelTime.QuadPart) /
                        1e7;
    else if (times)
        f.cpu_seconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (r.process.hProcess != nullptr &&
        K32GetProcessMemoryInfo(r.process.hProcess, &memory, sizeof memory))
        f.peak_memory = memory.PeakWorkingSetSize;
    // Its exit code, once it has ended: 259 (STILL_ACTIVE) is a code like
    // any other then.
    DWORD code = 0;
    const bool known = r.process.hProcess != nullptr &&
                       WaitForSingleObject(r.process.hProcess, 0) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(r.process.hProcess, &code);
    if (r.process.hProcess != nullptr)
        CloseHandle(r.process.hProcess);
    if (r.process.hThread != nullptr)
        CloseHandle(r.process.hThread);
    if (r.job != nullptr)
        CloseHandle(r.job);
    if (r.port != nullptr)
        CloseHandle(r.port);
    if (r.out != nullptr) {
        const bool done = r.out->cancel();
        f.out = r.out->text;
        if (done)
            delete r.out;
    }
    if (r.err != nullptr) {
        const bool done = r.err->cancel();
        f.err = r.err->text;
        if (done)
            delete r.err;
    }
    if (r.error != 0) {
        f.end = run_result::ending::not_started;
        f.why_not_started = r.error == ERROR_FILE_NOT_FOUND || r.error == ERROR_PATH_NOT_FOUND ||
                                    r.error == ERROR_ACCESS_DENIED ||
                                    r.error == ERROR_BAD_EXE_FORMAT
                                ? run_result::start_failure::refused
                                : run_result::start_failure::no_resources;
        f.system_error = static_cast<int>(r.error);
        f.system_error_text = system_message(r.error);
        return f;
    }
    if (r.timed_out) {
        f.end = run_result::ending::time_limit;
    } else if (r.too_much_output) {
        f.end = run_result::ending::output_limit;
    } else if (!known) {
        f.all_ended = false;
    } else if (loader_failed(code)) {
        f.end = run_result::ending::not_started;
        f.why_not_started = run_result::start_failure::library_missing;
        f.exception_status = code;
    } else if (code >= 0xC0000000 && code < 0xE0000000) {
        // Errors of the system's own (not a program's exit status, such as
        // -1, which is 0xFFFFFFFF here).
        f.end = run_result::ending::exception;
        f.exception_status = code;
    } else {
        f.exit_status = static_cast<long long>(static_cast<int>(code));
    }
    return f;
}

// Runs `command_line` (`application`, or found on PATH when that is empty)
// within the limits, in the judge's environment.
run_result run(const std::wstring &application, const std::wstring &command_line,
               const run_limits &limits, const std::vector<std::string> &variables)
{
    start_up();
    run_state r;
    r.limits = &limits;
    r.application = application;
    r.command_line = command_line;
    r.environment = judge_environment(variables);
    if (open_pipes(r) && spawn(r))
        wait_and_drain(r);
    EnterCriticalSection(&current_lock);
    current = nullptr;
    LeaveCriticalSection(&current_lock);
    return read_facts(r);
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
    return run(program.wstring(), L"\"" + program.wstring() + L"\"", limits, variables);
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
    run_limits limits;
    limits.seconds = 60;
    limits.output = 4096;
    const run_result r = run(L"", L"\"" + shell + L"\" /c pause", limits, {});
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
