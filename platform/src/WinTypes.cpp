/*
 * Keeps one last-error code per thread; it starts at zero, and reading it does not clear it.
 */
#include "win32/WinTypes.h"

namespace
{
thread_local DWORD t_LastError = 0;
}

DWORD GetLastError()
{
    return t_LastError;
}

void SetLastError(DWORD code)
{
    t_LastError = code;
}
