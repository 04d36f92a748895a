// Window manager. There is no window system here: no window exists, every enumeration is empty,
// every window handle is invalid (ERROR_INVALID_WINDOW_HANDLE).
#pragma once

#include "win32/WinTypes.h"

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using PDWORD_PTR = DWORD_PTR*;
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT SMTO_NORMAL = 0x0000;

constexpr int SW_HIDE = 0;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;

// TRUE after offering every top-level window (none here) to the callback.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM param);
// FALSE: the window has no child windows (or is no window).
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
int GetClassNameW(HWND window, LPWSTR className, int maxCount);
int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
