#include "gbk.h"
#include "platform.h"

#include <conio.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

const char *const built_program = "build\\mapdemo.exe";
const bool on_windows = true;

namespace {

const std::size_t error_limit = 16 * 1024;

// A pipe that a reader thread empties into `text`, keeping at most `limit`
// bytes.
struct reader {
    HANDLE pipe = nullptr;
    std::string text;
    std::size_t limit = 0;
    volatile LONG over = 0;
};

DWORD WINAPI read_all(void *arg)
{
    reader &r = *static_cast<reader *>(arg);
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(r.pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        const std::size_t room = r.limit > r.text.size() ? r.limit - r.text.size() : 0;
        r.text.append(buffer, n < room ? n : room);
        if (n > room)
            InterlockedExchange(&r.over, 1);
    }
    return 0;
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

// What an exception of the system that ended the program means, by its
// code, in English and in Chinese.
void describe_exception(DWORD code, run_result &r)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    switch (code) {
    case 0xC0000005:
        r.crash = std::string("a segmentation fault (access violation, ") + hex + ")";
        r.crash_zh = std::string("段错误（访问违例，") + hex + "）";
        break;
    case 0xC00000FD:
        r.crash = std::string("a stack overflow (") + hex + ")";
        r.crash_zh = std::string("栈溢出（") + hex + "）";
        break;
    case 0xC0000094:
        r.crash = std::string("an integer division by zero (") + hex + ")";
        r.crash_zh = std::string("整数除以零（") + hex + "）";
        break;
    case 0xC0000409:
        r.crash = std::string("the C runtime, which stopped it (") + hex + ")";
        r.crash_zh = std::string("C 运行库中止了程序（") + hex + "）";
        break;
    default:
        r.crash = std::string("an exception of the system, ") + hex;
        r.crash_zh = std::string("系统异常 ") + hex;
        break;
    }
}

// Runs `command_line` (`application`, or found on PATH when that is empty)
// with its input from NUL and its outputs captured, in a job that ends with
// it.
run_result run(const std::wstring &application, std::wstring command_line, double seconds,
               std::size_t output_limit)
{
    run_result r;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    reader out;
    reader err;
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    if (!CreatePipe(&out.pipe, &out_write, &inherit, 0) ||
        !CreatePipe(&err.pipe, &err_write, &inherit, 0)) {
        r.failure = system_message(GetLastError());
        return r;
    }
    SetHandleInformation(out.pipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err.pipe, HANDLE_FLAG_INHERIT, 0);
    out.limit = output_limit;
    err.limit = error_limit;
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);

    // Everything the program starts (the command processor of its pause)
    // is in its job, and ends with it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(application.empty() ? nullptr : application.c_str(),
                                        &command_line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null);
    if (!started) {
        r.failure = system_message(start_error);
        CloseHandle(out.pipe);
        CloseHandle(err.pipe);
        CloseHandle(job);
        return r;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    HANDLE threads[2] = {CreateThread(nullptr, 0, read_all, &out, 0, nullptr),
                         CreateThread(nullptr, 0, read_all, &err, 0, nullptr)};

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            break;
        if (out.over != 0) {
            r.too_much_output = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            r.timed_out = true;
            break;
        }
    }
    // Whatever is still running in the job ends now.
    TerminateJobObject(job, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    WaitForMultipleObjects(2, threads, TRUE, 10000);
    for (HANDLE h :
         {threads[0], threads[1], process.hThread, process.hProcess, out.pipe, err.pipe, job})
        CloseHandle(h);
    r.out = out.text;
    r.err = err.text;
    if (out.over != 0)
        r.too_much_output = true;
    if (r.timed_out || r.too_much_output)
        return r;
    if (code >= 0xC0000000) {
        describe_exception(code, r);
        return r;
    }
    r.exit_status = code;
    // The C runtime's abort() ends a program with status 3; after an uncaught
    // exception GCC's runtime has said so on standard error first.
    if (code == 3 && r.err.find("terminate called") != std::string::npos) {
        r.aborted = true;
        r.crash = "abort() (exit status 3)";
        r.crash_zh = "abort()（退出状态 3）";
    }
    return r;
}

std::wstring widen(const std::string &utf8)
{
    const std::u16string u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

} // namespace

run_result run_program(const std::filesystem::path &program, double seconds,
                       std::size_t output_limit)
{
    return run(program.wstring(), L"\"" + program.wstring() + L"\"", seconds, output_limit);
}

std::string pause_prompt()
{
    // The command processor that system() runs.
    wchar_t comspec[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ComSpec", comspec, MAX_PATH);
    const std::wstring shell = n > 0 && n < MAX_PATH ? comspec : L"cmd.exe";
    // It ends at once; the limit is for a machine that is slow to start it.
    const run_result r = run(L"", L"\"" + shell + L"\" /c pause", 60, 4096);
    return r.failure.empty() && !r.timed_out ? r.out : "";
}

std::filesystem::path own_folder()
{
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return n == 0 ? std::filesystem::path() : std::filesystem::path(path).parent_path();
}

void write_text(const std::string &utf8)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console shows its own characters whatever its code page.
        const std::wstring text = widen(utf8);
        DWORD written = 0;
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = GetACP() == 936 ? utf8_to_gbk(utf8) : utf8;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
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

void set_environment(const char *name, const std::string &value)
{
    SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : widen(value).c_str());
}
