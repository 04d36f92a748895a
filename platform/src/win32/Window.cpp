/*
 * Answers the window calls as a system without any windows would: handles are ignored, callbacks
 * are never called, and outputs are emptied where the caller gave room for them.
 */
#include "win32/Window.h"

namespace
{
// Sets the last error and passes the result through, so a caller can fail in one return statement.
template <class T> T NoWindow(T result)
{
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return result;
}
} // namespace

BOOL EnumWindows(WNDENUMPROC, LPARAM)
{
    return TRUE;
}

BOOL EnumChildWindows(HWND, WNDENUMPROC, LPARAM)
{
    return FALSE;
}

HWND FindWindowW(LPCWSTR, LPCWSTR)
{
    // Finding nothing is not an error here, so a stale last error is cleared.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL IsWindow(HWND)
{
    return FALSE;
}

BOOL IsWindowVisible(HWND)
{
    return FALSE;
}

int GetClassNameW(HWND, LPWSTR className, int maxCount)
{
    // Terminates the caller's buffer, so reading it after the failure gives an empty string.
    if (className && maxCount > 0)
        className[0] = 0;
    return NoWindow(0);
}

int GetWindowTextW(HWND, LPWSTR text, int maxCount)
{
    if (text && maxCount > 0)
        text[0] = 0;
    return NoWindow(0);
}

LRESULT SendMessageTimeoutW(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR result)
{
    if (result)
        *result = 0;
    return NoWindow<LRESULT>(0);
}

BOOL PostMessageW(HWND, UINT, WPARAM, LPARAM)
{
    return NoWindow(FALSE);
}

LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM)
{
    return NoWindow<LRESULT>(0);
}

LRESULT SendMessageW(HWND, UINT, WPARAM, LPARAM)
{
    return NoWindow<LRESULT>(0);
}

DWORD GetWindowThreadProcessId(HWND, LPDWORD processId)
{
    if (processId)
        *processId = 0;
    return NoWindow<DWORD>(0);
}

BOOL ShowWindow(HWND, int)
{
    return NoWindow(FALSE);
}

BOOL SetForegroundWindow(HWND)
{
    return NoWindow(FALSE);
}
