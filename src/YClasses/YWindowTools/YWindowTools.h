// Window search and control by class name and text. There is no window system here, so every
// search finds nothing; the operations keep their meaning for the callers.
#pragma once

#include "win32/Window.h"

#include <string>
#include <vector>

// The state of a filtering window enumeration.
struct YWinEnumFunctionSearch
{
    YWinEnumFunctionSearch(std::wstring const& className, std::wstring const& text, bool exact, bool caseSensitive,
                           bool visibleOnly, unsigned int maxResults);

    std::vector<HWND> m_Found;
    std::wstring m_ClassName; // empty: any class
    std::wstring m_Text;      // empty: any text; lower-cased unless case-sensitive
    bool m_bExact;            // the text must equal, not just contain
    bool m_bCaseSensitive;
    bool m_bVisibleOnly;
    unsigned int m_MaxResults; // 0: no limit
};

BOOL WindowsEnumProc(HWND window, LPARAM list);
BOOL WindowsEnumProc_Child(HWND window, LPARAM list);
BOOL WindowsEnumProc_ChildSearch(HWND window, LPARAM search);

class YWindowTools
{
public:
    struct IWinToFind
    {
        std::wstring m_ClassName; // empty: any class
        std::wstring m_Title;     // empty: any title
        HWND m_Found = nullptr;
    };

    static std::wstring GetWindowsClass(HWND window);
    static std::wstring GetWindowsText(HWND window);

    static HWND FindChildWindow_TextContains(HWND parent, std::wstring const& className, std::wstring const& text,
                                             bool caseSensitive, bool visibleOnly);
    static std::wstring FindFirstNotEmptyText(HWND parent, std::wstring const& className, bool visibleOnly);
    static HWND FindWindowA(wchar_t const* className, wchar_t const* title, bool exact, wchar_t const* textToSkip,
                            HWND windowToSkip, bool visibleOnly);
    static HWND FindWindow_TitleContains(wchar_t const* className, wchar_t const* title);
    static HWND FindWindow_TitleContains(wchar_t const* className, wchar_t const* title, bool trim);
    static HWND FindWindowHandle_TitleContains(wchar_t const* className, wchar_t const* title);
    static bool FindWindowA(std::vector<IWinToFind>& wanted, bool skipOwnProcess, unsigned int& index);

    // Posts WM_CLOSE and waits up to the timeout until the window is gone.
    static bool CloseWindow(HWND window, unsigned int timeout);
    static bool CloseWindow(wchar_t const* className, wchar_t const* title, unsigned int timeout);
    static bool CloseWindow(wchar_t const* className, wchar_t const* title, bool exact, unsigned int timeout,
                            wchar_t const* textToSkip, HWND windowToSkip, bool visibleOnly);
    static bool CloseWindow_TitleContains(wchar_t const* className, wchar_t const* title, unsigned int timeout);
    static HWND WindowExists(wchar_t const* className, wchar_t const* title);

    static bool MinimizeWindow(HWND window);
    static bool MaximizeWindow(HWND window);
    static bool HideWindow(HWND window);
    static bool ShowWindow(HWND window);
    static bool MinimizeWindow(wchar_t const* className, wchar_t const* title);
    static bool MaximizeWindow(wchar_t const* className, wchar_t const* title);
    static bool HideWindow(wchar_t const* className, wchar_t const* title);
    static bool ShowWindow(wchar_t const* className, wchar_t const* title);
    static bool Send_ShowWindowMessage(wchar_t const* className, wchar_t const* title, int command);

    // There is no taskbar here: false.
    static bool HideWindowInTaskbar(HWND window);
    static bool ShowWindowInTaskbar(HWND window);
    static bool HideWindowInTaskbar(wchar_t const* className, wchar_t const* title);
    static bool ShowWindowInTaskbar(wchar_t const* className, wchar_t const* title);

    static void LogChildWindows(HWND parent);
};
