// DPI awareness of the process and its threads. There is no screen here: the awareness is only recorded.
// The process starts unaware; the first process setter that succeeds fixes it, and later ones are refused
// as Windows refuses them. Each thread has its own context, the process's until the thread sets one.
// These functions are the exports of the "User32.dll" and "Shcore.dll" pseudo modules (win32/Library.h).
#pragma once

#include "win32/WinTypes.h"

enum PROCESS_DPI_AWARENESS : int
{
    PROCESS_DPI_UNAWARE = 0,
    PROCESS_SYSTEM_DPI_AWARE = 1,
    PROCESS_PER_MONITOR_DPI_AWARE = 2
};

struct DPI_AWARENESS_CONTEXT__;
using DPI_AWARENESS_CONTEXT = DPI_AWARENESS_CONTEXT__*;

namespace platform
{
inline DPI_AWARENESS_CONTEXT DpiContext(std::intptr_t value)
{
    return reinterpret_cast<DPI_AWARENESS_CONTEXT>(value);
}
} // namespace platform

inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_UNAWARE = platform::DpiContext(-1);
inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_SYSTEM_AWARE = platform::DpiContext(-2);
inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE = platform::DpiContext(-3);
inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 = platform::DpiContext(-4);
inline DPI_AWARENESS_CONTEXT const DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED = platform::DpiContext(-5);

// TRUE when the process is (now) system aware; FALSE with ERROR_ACCESS_DENIED when another awareness is fixed.
BOOL SetProcessDPIAware();
// S_OK; E_ACCESSDENIED once the awareness is fixed; E_INVALIDARG for an unknown value.
HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value);
// TRUE; FALSE with ERROR_ACCESS_DENIED once fixed, with ERROR_INVALID_PARAMETER for an unknown context.
BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// The calling thread's previous context; null with ERROR_INVALID_PARAMETER for an unknown context.
DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext();

namespace platform
{
// Tests only: the process unaware and not fixed again.
void ResetDpiAwareness();
} // namespace platform
