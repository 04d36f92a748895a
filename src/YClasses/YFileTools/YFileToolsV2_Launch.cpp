// Starting a program and waiting for its end.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "win32/ChildProcess.h"
#include "win32/Process.h"

#include <vector>

// Answers true once the program was started and has ended; its exit code is not passed on. With a
// callback the wait is a poll that does not sleep, so the callback sets the pace, and it is called
// once more after the end is seen.
bool YFileToolsV2::LaunchProgram(std::wstring const& program, std::wstring const& commandLine, void (*callback)(void*),
                                 void* context)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets a writable copy with its own
    // closing zero.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    // No shell: the command line is split into the program's arguments by the Windows rules.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                          &startup, &info))
    {
        yfiletools::LogFailure("Launch program - FAILED - ", program, ::GetLastError());
        return false;
    }
    if (callback == nullptr)
        ::WaitForSingleObject(info.hProcess, INFINITE);
    else
    {
        DWORD code = STILL_ACTIVE;
        while (::GetExitCodeProcess(info.hProcess, &code))
        {
            callback(context);
            if (code != STILL_ACTIVE)
                break;
        }
    }
    ::CloseHandle(info.hProcess);
    // One handle may stand for both and must then be closed just once.
    if (info.hThread != nullptr && info.hThread != info.hProcess)
        ::CloseHandle(info.hThread);
    return true;
}
