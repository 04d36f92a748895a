/*
 * Registers or unregisters a component library, either by calling its entry point in this process
 * or by running regsvr32 elevated. Both public methods hand a constant record of names and
 * messages to one shared function, which picks the route and turns exceptions into a logged false.
 * Either route blocks until the registration has ended.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YDll/YDLL.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "YSystem/YSystem.h"
#include "exceptions/LogException.h"
#include "win32/ChildProcess.h"
#include "win32/Process.h"

#include <cstring>

namespace
{
using H = YOSHelper_MSWindows;

// Holds what differs between registering and unregistering, so the shared code needs no branches
// for it. The two constants are filled by position, so a new field must go into both in the same
// place.
struct IRegistration
{
    char const* m_EntryPoint;
    // Must end with a space because the quoted path is appended directly: "/u /s " and C:\x.dll
    // give /u /s "C:\x.dll".
    wchar_t const* m_ToolParameters;
    char const* m_Prefix;
    char const* m_NotFound;
    char const* m_CatchSite;
    int m_CatchLine;
};

IRegistration const kRegister = {"DllRegisterServer",
                                 L"/s ",
                                 "Register component - FAILED - ",
                                 "Register component - FAILED - registration function not found - ",
                                 "RegisterComponent",
                                 2077};
IRegistration const kUnregister = {"DllUnregisterServer",
                                   L"/u /s ",
                                   "Unregister component - FAILED - ",
                                   "Unregister component - FAILED - unregistration function not found - ",
                                   "UnregisterComponent",
                                   2175};

// Through the registration tool, elevated.
bool ByTool(IRegistration const& how, std::wstring const& path)
{
    // A quotation mark in the path would end the quoted argument early.
    if (path.find(L'"') != std::wstring::npos)
    {
        YLogLine(LOG_CH_WARNING) << how.m_Prefix << "quotation mark in path - " << path;
        return false;
    }
    std::wstring const parameters = std::wstring(how.m_ToolParameters) + L"\"" + path + L"\"";
    SHELLEXECUTEINFOW info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    // Without this flag hProcess stays empty and there would be nothing to wait for or to read an
    // exit code from.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // Asks Windows for elevation. If the user declines the prompt, the launch fails and takes the
    // logged error path below.
    info.lpVerb = L"runas";
    info.lpFile = L"regsvr32.exe";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info))
    {
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_WARNING) << how.m_Prefix << "(" << code << ") " << H::DefErrorMessage(code) << " - " << path;
        return false;
    }
    // A launch can succeed without giving a process handle. The outcome is then unknown and counts
    // as failure.
    if (!info.hProcess)
        return false;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    // Read after the wait, since a process still running would report STILL_ACTIVE rather than its
    // result.
    bool const known = ::GetExitCodeProcess(info.hProcess, &exitCode) != FALSE;
    // Saved before CloseHandle can overwrite it; it has a meaning only when known is false.
    DWORD const queryError = ::GetLastError();
    ::CloseHandle(info.hProcess);
    if (!known)
    {
        // An exit code that cannot be read is no success.
        YLogLine(LOG_CH_INFO, YLogLine::NoTime) << how.m_Prefix << "get exit code - " << queryError;
        return false;
    }
    if (exitCode == 0)
        return true;
    YLogLine(LOG_CH_WARNING) << how.m_Prefix << "exit code - " << exitCode << " - " << path;
    return false;
}

// In this process, through the library's own entry point.
bool InProcess(IRegistration const& how, std::wstring const& path)
{
    YDll dll;
    if (!dll.Load(path, true))
    {
        YLogLine(LOG_CH_WARNING) << how.m_Prefix << "cannot load it - " << path << " - windows error code - "
                                 << dll.GetLastError();
        return false;
    }
    using EntryFn = HRESULT (*)();
    auto const entry = reinterpret_cast<EntryFn>(dll.GetProcAddress(how.m_EntryPoint));
    if (!entry)
    {
        YLogLine(LOG_CH_WARNING) << how.m_NotFound << path;
        return false;
    }
    HRESULT const hr = entry();
    // Only S_OK counts: another success code such as S_FALSE is logged and returned as failure.
    if (hr == S_OK)
        return true;
    YLogLine(LOG_CH_WARNING) << how.m_Prefix << "(" << hr << ") " << H::DefErrorMessage(static_cast<DWORD>(hr)) << " - "
                             << path;
    return false;
}

bool Registration(IRegistration const& how, std::wstring const& path, bool elevate)
{
    try
    {
        // The tool is used at medium integrity alone. A process already at a higher level
        // registers in process even with elevate set, and so does one at a lower level.
        if (elevate && YSystem::GetProcessIntegrityLevel() == YSystem::E_PIL_Medium)
            return ByTool(how, path);
        return InProcess(how, path);
    }
    catch (...)
    {
        // the caller's site
        ::LogCurrentException(LOG_CH_ERROR, false, how.m_CatchSite, YOSHelperInternal::kSourceFile, how.m_CatchLine);
    }
    return false;
}
} // namespace

bool YOSHelper_MSWindows::RegisterComponent(std::wstring const& path, bool elevate)
{
    return Registration(kRegister, path, elevate);
}

bool YOSHelper_MSWindows::UnregisterComponent(std::wstring const& path, bool elevate)
{
    return Registration(kUnregister, path, elevate);
}
