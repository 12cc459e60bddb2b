#include "open_page.h"

#include <string>

#include <windows.h>

bool open_page(const std::filesystem::path &folder, bool own_console)
{
    if (!own_console)
        return false;
    // The command processor's start opens the page in the browser that
    // Windows has for .html. Its command line is fixed text, the folder only
    // the current folder of the command: no path is read by cmd.
    // cmd.exe of the system, by its full path: never one that the download's
    // folder or the current one holds.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::wstring cmd = std::wstring(system, length) + L"\\cmd.exe";
    std::wstring command = L"cmd.exe /d /c start \"\" \"build\\steps.html\"";
    const std::wstring where = folder.empty() ? std::wstring(L".") : folder.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(cmd.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, where.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
