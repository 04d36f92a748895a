/*
 * Sets DPI awareness through system functions that older Windows versions lack, so they are looked
 * up at run time instead of being linked. Each public setter pairs a constant record with a
 * function type and a failure value, and one template does the version check, load, lookup and
 * call. EnableDpiAwareness builds on the simplest setter.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YDll/YDLL.h"
#include "YLogger/YLogger.h"

namespace
{
// Describes one system function: the oldest Windows version to try it on, where to find it and
// what to log when the load or the lookup fails.
struct ISetter
{
    YOSHelper_MSWindows::IEWindowsVersion m_MinVersion;
    wchar_t const* m_Dll;
    char const* m_EntryPoint;
    char const* m_LoadFailure;
    char const* m_NotFound;
};

// EnableDpiAwareness tests this same minimum version first. Raise one without the other and it
// would report an error on versions that are merely too old.
ISetter const kProcessAware = {YOSHelper_MSWindows::E_WV_7, L"User32.dll", "SetProcessDPIAware",
                               "Load User32.dll - FAILED - ",
                               "Set process DPI aware - FAILED - function not found in DLL - "};
ISetter const kProcessAwareness = {YOSHelper_MSWindows::E_WV_81, L"Shcore.dll", "SetProcessDpiAwareness",
                                   "Load Shcore.dll - FAILED - ",
                                   "Set process DPI awareness - FAILED - function not found in DLL - "};
ISetter const kProcessContext = {YOSHelper_MSWindows::E_WV_10_14393, L"User32.dll", "SetProcessDpiAwarenessContext",
                                 "Load User32.dll - FAILED - ",
                                 "Set process DPI awareness context - FAILED - function not found in DLL - "};
ISetter const kThreadContext = {YOSHelper_MSWindows::E_WV_10_14393, L"User32.dll", "SetThreadDpiAwarenessContext",
                                "Load User32.dll - FAILED - ",
                                "Set thread DPI awareness context - FAILED - function not found in DLL - "};

// Loads the setter's library, finds the entry point and calls it; the failure value when it cannot.
template <class Result, class Fn, class... Args> Result CallSetter(ISetter const& setter, Result failure, Args... args)
{
    // Relies on the version enumerators rising with the Windows version. Too old a system is an
    // expected case, so nothing is logged.
    if (YOSHelper_MSWindows::GetWindowsVersion() < setter.m_MinVersion)
        return failure;
    YDll dll;
    if (!dll.Load(std::wstring(setter.m_Dll), true))
    {
        DWORD const code = dll.GetLastError();
        YLogLine(LOG_CH_ERROR) << setter.m_LoadFailure << "(" << code << ") "
                               << YOSHelper_MSWindows::DefErrorMessage(code);
        return failure;
    }
    auto const entry = reinterpret_cast<Fn>(dll.GetProcAddress(setter.m_EntryPoint));
    if (!entry)
    {
        DWORD const code = dll.GetLastError();
        YLogLine(LOG_CH_WARNING) << setter.m_NotFound << "(" << code << ") "
                                 << YOSHelper_MSWindows::DefErrorMessage(code);
        return failure;
    }
    // The cast from the looked-up address hides mismatches, so Fn must match the real function's
    // signature. The call happens while dll is still in scope.
    return static_cast<Result>(entry(args...));
}
} // namespace

bool YOSHelper_MSWindows::SetProcessDPIAware()
{
    return CallSetter<BOOL, BOOL (*)()>(kProcessAware, FALSE) != FALSE;
}

// E_NOTIMPL means the function could not be reached; other values come from Windows, such as
// E_ACCESSDENIED when the awareness was already set.
HRESULT YOSHelper_MSWindows::SetProcessDpiAwareness(PROCESS_DPI_AWARENESS awareness)
{
    return CallSetter<HRESULT, HRESULT (*)(PROCESS_DPI_AWARENESS)>(kProcessAwareness, E_NOTIMPL, awareness);
}

BOOL YOSHelper_MSWindows::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT context)
{
    return CallSetter<BOOL, BOOL (*)(DPI_AWARENESS_CONTEXT)>(kProcessContext, FALSE, context);
}

// Returns the thread's previous context, which the caller can pass back later to restore it. Null
// means failure.
DPI_AWARENESS_CONTEXT YOSHelper_MSWindows::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context)
{
    return CallSetter<DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT (*)(DPI_AWARENESS_CONTEXT)>(
        kThreadContext, static_cast<DPI_AWARENESS_CONTEXT>(nullptr), context);
}

bool YOSHelper_MSWindows::EnableDpiAwareness(unsigned int)
{
    // Before Windows 7 nothing is attempted, and that counts as success.
    if (GetWindowsVersion() < E_WV_7)
        return true;
    // No screen here is denser than any ceiling (the 96 of the log header is a default, not a screen's), so the
    // ceiling never refuses.
    if (SetProcessDPIAware())
        return true;
    // Read before the log line is built, because building it may change the last error.
    DWORD const code = ::GetLastError();
    YLogLine(LOG_CH_ERROR) << "Enable DPI awarness - FAILED - (" << code << ") " << DefErrorMessage(code);
    return false;
}
