/*
 * Keeps a process-wide DPI awareness that can be fixed once, with an optional override per thread.
 * The process setters go through Fix; a thread override is stamped with the current g_Generation
 * and counts only while that number still matches. Otherwise the thread reads the process value.
 * g_Lock guards the process state and the generation.
 */
#include "win32/Dpi.h"

#include "win32/ForkSafety.h"

#include <mutex>

namespace
{
std::mutex g_Lock;
platform::ForkSafeLock const g_Fork(platform::ForkRank::Dpi, g_Lock);
bool g_Fixed = false;
DPI_AWARENESS_CONTEXT g_Process = DPI_AWARENESS_CONTEXT_UNAWARE;
unsigned g_Generation = 0; // a reset makes every thread follow the process again

struct ThreadContext
{
    bool set = false;
    unsigned generation = 0;
    DPI_AWARENESS_CONTEXT value = nullptr;
};
thread_local ThreadContext t_Context;

// Contexts are small negative numbers cast to pointers; only -1 to -5 pass, so null is refused.
bool Known(DPI_AWARENESS_CONTEXT value)
{
    auto const n = reinterpret_cast<std::intptr_t>(value);
    return n <= -1 && n >= -5;
}

// Fixes the process awareness once; false when it is already fixed to another one.
bool Fix(DPI_AWARENESS_CONTEXT value, bool sameIsAccepted)
{
    std::lock_guard<std::mutex> guard(g_Lock);
    // With sameIsAccepted false even the same value fails the second time: SetProcessDPIAware can
    // be repeated, SetProcessDpiAwareness cannot.
    if (g_Fixed)
        return sameIsAccepted && g_Process == value;
    g_Fixed = true;
    g_Process = value;
    return true;
}
} // namespace

BOOL SetProcessDPIAware()
{
    if (Fix(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, true))
        return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value)
{
    DPI_AWARENESS_CONTEXT context = nullptr;
    switch (value)
    {
    case PROCESS_DPI_UNAWARE:
        context = DPI_AWARENESS_CONTEXT_UNAWARE;
        break;
    case PROCESS_SYSTEM_DPI_AWARE:
        context = DPI_AWARENESS_CONTEXT_SYSTEM_AWARE;
        break;
    case PROCESS_PER_MONITOR_DPI_AWARE:
        context = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
        break;
    default:
        return E_INVALIDARG;
    }
    return Fix(context, false) ? S_OK : E_ACCESSDENIED;
}

BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    if (!Known(value))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Fix(value, false))
        return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext()
{
    std::lock_guard<std::mutex> guard(g_Lock);
    if (t_Context.set && t_Context.generation == g_Generation)
        return t_Context.value;
    return g_Process;
}

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    if (!Known(value))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Read before taking the lock, because the getter locks the same non-recursive mutex and would
    // deadlock inside the guard.
    DPI_AWARENESS_CONTEXT const previous = GetThreadDpiAwarenessContext();
    std::lock_guard<std::mutex> guard(g_Lock);
    t_Context = ThreadContext{true, g_Generation, value};
    return previous;
}

void platform::ResetDpiAwareness()
{
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Fixed = false;
    g_Process = DPI_AWARENESS_CONTEXT_UNAWARE;
    // The thread_local overrides of other threads cannot be reached from here, so raising the
    // number makes them stale instead.
    ++g_Generation;
}
