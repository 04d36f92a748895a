/*
 * Finds, reads, closes, shows and hides windows through the Win32 API. Most searches first collect
 * window handles in a vector through the enumeration callbacks, then filter them in that order, so
 * the first match wins. The child search by text filters inside its callback instead, with
 * YWinEnumFunctionSearch carrying both the conditions and the results. Closing by name runs a
 * search first and hands its result to the overload that takes a handle. Windows can vanish
 * between listing and use, in which case the reading helpers yield empty text.
 */
#include "YWindowTools/YWindowTools.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YTimer.h"
#include "exceptions/LogException.h"
#include "win32/Handle.h"
#include "win32/Process.h"
#include "win32/Sync.h"

#include <algorithm>

namespace
{
// Class-name and text buffers hold this many characters, the null included.
constexpr int kTextChars = 512;

std::wstring ClassRead(HWND window)
{
    wchar_t buffer[kTextChars] = {};
    int const n = ::GetClassNameW(window, buffer, kTextChars);
    if (n <= 0)
        return std::wstring();
    // At most 511 characters are kept, and the last place is forced to null so that the string
    // constructor always finds an end.
    buffer[kTextChars - 1] = 0;
    return std::wstring(buffer);
}

std::wstring MessageRead(HWND window)
{
    wchar_t buffer[kTextChars] = {};
    // WM_GETTEXT also reaches controls of other processes, but their own thread must answer it.
    // The limit of 1000 ms keeps a hung window from blocking the caller for good; a timeout gives
    // the same empty text as a window without any.
    if (::SendMessageTimeoutW(window, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 1000,
                              nullptr) == 0)
        return std::wstring();
    buffer[kTextChars - 1] = 0;
    return std::wstring(buffer);
}

std::wstring CaptionRead(HWND window)
{
    wchar_t buffer[kTextChars] = {};
    // For a window of another process this reads the stored caption without sending a message, so
    // walking through all windows does not wait on hung ones. The text of foreign controls needs
    // MessageRead.
    if (::GetWindowTextW(window, buffer, kTextChars) == 0)
        return std::wstring();
    buffer[kTextChars - 1] = 0;
    return std::wstring(buffer);
}

// Building a std::wstring from a null pointer is undefined, so null becomes the empty text.
std::wstring Text(wchar_t const* text)
{
    return text ? std::wstring(text) : std::wstring();
}

// Every top-level window, each followed by its descendants; false when the enumeration fails.
bool ListWindows(std::vector<HWND>& list)
{
    return ::EnumWindows(&WindowsEnumProc, reinterpret_cast<LPARAM>(&list)) != FALSE;
}
} // namespace

// The wanted text is lowered once here, so the callback has to lower only each window's text. The
// class name is stored as given and compared with its case in both modes.
YWinEnumFunctionSearch::YWinEnumFunctionSearch(std::wstring const& className, std::wstring const& text, bool exact,
                                               bool caseSensitive, bool visibleOnly, unsigned int maxResults)
    : m_ClassName(className), m_Text(caseSensitive ? text : YStringTools::ToLowerCase(text)), m_bExact(exact),
      m_bCaseSensitive(caseSensitive), m_bVisibleOnly(visibleOnly), m_MaxResults(maxResults)
{
}

BOOL WindowsEnumProc(HWND window, LPARAM list)
{
    // The parameter must hold the address of a std::vector<HWND>, since the cast cannot check it.
    // The window goes in ahead of its descendants, and EnumChildWindows walks grandchildren by
    // itself, so the child callback need not recurse.
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    ::EnumChildWindows(window, &WindowsEnumProc_Child, list);
    return TRUE;
}

BOOL WindowsEnumProc_Child(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

BOOL WindowsEnumProc_ChildSearch(HWND window, LPARAM param)
{
    auto& search = *reinterpret_cast<YWinEnumFunctionSearch*>(param);
    if (search.m_bVisibleOnly && !::IsWindowVisible(window))
        return TRUE;
    if (!search.m_ClassName.empty() && ClassRead(window) != search.m_ClassName)
        return TRUE;
    // The text is tested last because reading it can cost a wait of up to a second for each
    // window.
    if (!search.m_Text.empty())
    {
        std::wstring text = MessageRead(window);
        if (!search.m_bCaseSensitive)
            text = YStringTools::ToLowerCase(text);
        bool const match = search.m_bExact ? text == search.m_Text : text.find(search.m_Text) != std::wstring::npos;
        if (!match)
            return TRUE;
    }
    search.m_Found.push_back(window);
    // FALSE ends the enumeration. The window was added before this test, so a limit of 1 stops at
    // the first match; 0 means no limit.
    return search.m_MaxResults == 0 || search.m_Found.size() < search.m_MaxResults ? TRUE : FALSE;
}

std::wstring YWindowTools::GetWindowsClass(HWND window)
{
    return ClassRead(window);
}

std::wstring YWindowTools::GetWindowsText(HWND window)
{
    return MessageRead(window);
}

HWND YWindowTools::FindChildWindow_TextContains(HWND parent, std::wstring const& className, std::wstring const& text,
                                                bool caseSensitive, bool visibleOnly)
{
    // With a limit of 1 the result holds one handle at most. The text may stand anywhere in the
    // window's text, and an empty one accepts any.
    YWinEnumFunctionSearch search(className, text, false, caseSensitive, visibleOnly, 1);
    ::EnumChildWindows(parent, &WindowsEnumProc_ChildSearch, reinterpret_cast<LPARAM>(&search));
    return search.m_Found.empty() ? nullptr : search.m_Found.front();
}

std::wstring YWindowTools::FindFirstNotEmptyText(HWND parent, std::wstring const& className, bool visibleOnly)
{
    std::vector<HWND> list;
    if (!::EnumChildWindows(parent, &WindowsEnumProc_Child, reinterpret_cast<LPARAM>(&list)))
        return std::wstring();
    for (HWND window : list)
    {
        if (visibleOnly && !::IsWindowVisible(window))
            continue;
        if (!className.empty() && ClassRead(window) != className)
            continue;
        // A window that does not answer in time reads as empty, so the search moves on to the next
        // one.
        std::wstring const text = MessageRead(window);
        if (!text.empty())
            return text;
    }
    return std::wstring();
}

HWND YWindowTools::FindWindowA(wchar_t const* className, wchar_t const* title, bool exact, wchar_t const* textToSkip,
                               HWND windowToSkip, bool visibleOnly)
{
    std::vector<HWND> list;
    if (!ListWindows(list))
        return nullptr;
    std::wstring const wantedTitle = Text(title);
    std::wstring const skipText = Text(textToSkip);
    for (HWND window : list)
    {
        // A null class name accepts any class. An empty one matches nothing, because windows with
        // an empty class are passed over.
        if (className)
        {
            std::wstring const cls = ClassRead(window);
            if (cls.empty() || cls != className)
                continue;
        }
        std::wstring const caption = CaptionRead(window);
        if (window == windowToSkip)
            continue;
        // The text to skip must equal the whole caption, even when exact is false.
        if (!skipText.empty() && caption == skipText)
            continue;
        // The title "Setup" finds "Setup - Step 1" only when exact is false; a null or empty title
        // accepts any caption.
        if (!wantedTitle.empty() && !(exact ? caption == wantedTitle : caption.find(wantedTitle) != std::wstring::npos))
            continue;
        if (visibleOnly && !::IsWindowVisible(window))
            continue;
        return window;
    }
    return nullptr;
}

HWND YWindowTools::FindWindow_TitleContains(wchar_t const* className, wchar_t const* title)
{
    return FindWindowA(className, title, false, nullptr, nullptr, false);
}

HWND YWindowTools::FindWindow_TitleContains(wchar_t const* className, wchar_t const* title, bool trim)
{
    std::vector<HWND> list;
    if (!ListWindows(list))
        return nullptr;
    std::wstring const wanted = Text(title);
    for (HWND window : list)
    {
        if (className)
        {
            std::wstring const cls = ClassRead(window);
            if (cls.empty() || cls != className)
                continue;
        }
        std::wstring caption = CaptionRead(window);
        if (trim)
            caption = YStringTools::Trim(caption);
        // An empty wanted text is found at position 0 of any caption, so a null title leaves the
        // class as the only condition.
        if (caption.find(wanted) != std::wstring::npos)
            return window;
    }
    return nullptr;
}

HWND YWindowTools::FindWindowHandle_TitleContains(wchar_t const* className, wchar_t const* title)
{
    try
    {
        std::vector<HWND> list;
        if (!ListWindows(list))
            return nullptr;
        std::wstring const wantedClass = Text(className);
        std::wstring const wanted = Text(title);
        for (HWND window : list)
        {
            // Unlike in the other searches, part of the class name is enough here, and an empty
            // name accepts any class.
            if (!wantedClass.empty())
            {
                std::wstring const cls = ClassRead(window);
                if (cls.empty() || cls.find(wantedClass) == std::wstring::npos)
                    continue;
            }
            if (CaptionRead(window).find(wanted) != std::wstring::npos)
                return window;
        }
        return nullptr;
    }
    catch (...)
    {
        // An exception ends here and the caller gets nullptr, the same answer as for no match.
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return nullptr;
    }
}

bool YWindowTools::FindWindowA(std::vector<IWinToFind>& wanted, bool skipOwnProcess, unsigned int& index)
{
    std::vector<HWND> list;
    if (!ListWindows(list))
        return false;
    DWORD const self = skipOwnProcess ? ::GetCurrentProcessId() : 0;
    // Windows form the outer loop, so the earliest window decides, not the earliest entry. If the
    // first window fits entry 2 and the second fits entry 0, index becomes 2. Without a match
    // neither index nor the entries change.
    for (HWND window : list)
    {
        if (skipOwnProcess)
        {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == self)
                continue;
        }
        std::wstring const cls = ClassRead(window);
        std::wstring const caption = CaptionRead(window);
        for (std::size_t i = 0; i < wanted.size(); ++i)
        {
            IWinToFind& entry = wanted[i];
            // Empty fields set no condition, so an entry with both fields empty takes the first
            // window that gets this far.
            if ((entry.m_ClassName.empty() || entry.m_ClassName == cls) &&
                (entry.m_Title.empty() || caption.find(entry.m_Title) != std::wstring::npos))
            {
                entry.m_Found = window;
                index = static_cast<unsigned int>(i);
                return true;
            }
        }
    }
    return false;
}

bool YWindowTools::CloseWindow(HWND window, unsigned int timeout)
{
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    // The process must be opened before the message is posted: once the window is gone, its handle
    // no longer leads to the owner. SYNCHRONIZE is the right that waiting needs.
    HANDLE const process = processId ? ::OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;
    // Posting returns at once, whereas sending would wait for the window to handle the message.
    if (!::PostMessageW(window, WM_CLOSE, 0, 0))
    {
        if (process)
            ::CloseHandle(process);
        return false;
    }
    // Started ahead of the process wait, so that wait and the polling below share one timeout.
    YTimer timer;
    // WAIT_FAILED stands in when there is no process handle, which leads straight to polling the
    // window.
    DWORD const wait = process ? ::WaitForSingleObject(process, timeout) : WAIT_FAILED;
    if (process)
        ::CloseHandle(process);
    // A process still running at the end of the timeout gives false, without a look at the window.
    if (wait == WAIT_TIMEOUT)
        return false;
    while (static_cast<unsigned long long>(timer.GetElapsed()) < timeout && ::IsWindow(window))
    {
        // Each sleep lasts at most a second, so a closed window is noticed early. Without a
        // process handle, a timeout of 2500 gives sleeps of about 1000, 1000 and 500 ms.
        unsigned long long const left = timeout - static_cast<unsigned long long>(timer.GetElapsed());
        ::Sleep(static_cast<DWORD>(std::min<unsigned long long>(left, 1000)));
    }
    return !::IsWindow(window);
}

bool YWindowTools::CloseWindow(wchar_t const* className, wchar_t const* title, unsigned int timeout)
{
    // FindWindowW looks at top-level windows only and compares the whole title, ignoring case;
    // null accepts any. A window that is not found counts as closed.
    HWND const window = ::FindWindowW(className, title);
    return window ? CloseWindow(window, timeout) : true;
}

bool YWindowTools::CloseWindow(wchar_t const* className, wchar_t const* title, bool exact, unsigned int timeout,
                               wchar_t const* textToSkip, HWND windowToSkip, bool visibleOnly)
{
    // This search also covers child windows and compares with case.
    HWND const window = FindWindowA(className, title, exact, textToSkip, windowToSkip, visibleOnly);
    return window ? CloseWindow(window, timeout) : true;
}

bool YWindowTools::CloseWindow_TitleContains(wchar_t const* className, wchar_t const* title, unsigned int timeout)
{
    // A null title takes the FindWindowW route, so only top-level windows are considered.
    if (!title)
        return CloseWindow(className, nullptr, timeout);
    return CloseWindow(className, title, false, timeout, nullptr, nullptr, false);
}

HWND YWindowTools::WindowExists(wchar_t const* className, wchar_t const* title)
{
    return ::FindWindowW(className, title);
}

bool YWindowTools::MinimizeWindow(HWND window)
{
    return ::ShowWindow(window, SW_MINIMIZE) != FALSE;
}

bool YWindowTools::MaximizeWindow(HWND window)
{
    return ::ShowWindow(window, SW_MAXIMIZE) != FALSE;
}

bool YWindowTools::HideWindow(HWND window)
{
    return ::ShowWindow(window, SW_HIDE) != FALSE;
}

bool YWindowTools::ShowWindow(HWND window)
{
    // The leading :: is needed, or the name would resolve to this class's own members. The result
    // tells whether the window was visible before the call, so showing a hidden window answers
    // false.
    return ::ShowWindow(window, SW_SHOW) != FALSE;
}

bool YWindowTools::MinimizeWindow(wchar_t const* className, wchar_t const* title)
{
    return Send_ShowWindowMessage(className, title, SW_MINIMIZE);
}

bool YWindowTools::MaximizeWindow(wchar_t const* className, wchar_t const* title)
{
    return Send_ShowWindowMessage(className, title, SW_MAXIMIZE);
}

bool YWindowTools::HideWindow(wchar_t const* className, wchar_t const* title)
{
    return Send_ShowWindowMessage(className, title, SW_HIDE);
}

bool YWindowTools::ShowWindow(wchar_t const* className, wchar_t const* title)
{
    return Send_ShowWindowMessage(className, title, SW_SHOW);
}

bool YWindowTools::Send_ShowWindowMessage(wchar_t const* className, wchar_t const* title, int command)
{
    HWND const window = ::FindWindowW(className, title);
    // False means either that no window was found or that it was hidden before the call.
    return window ? ::ShowWindow(window, command) != FALSE : false;
}

bool YWindowTools::HideWindowInTaskbar(HWND)
{
    return false;
}

bool YWindowTools::ShowWindowInTaskbar(HWND)
{
    return false;
}

bool YWindowTools::HideWindowInTaskbar(wchar_t const* className, wchar_t const* title)
{
    HWND const window = ::FindWindowW(className, title);
    return window ? HideWindowInTaskbar(window) : false;
}

bool YWindowTools::ShowWindowInTaskbar(wchar_t const* className, wchar_t const* title)
{
    HWND const window = ::FindWindowW(className, title);
    return window ? ShowWindowInTaskbar(window) : false;
}

void YWindowTools::LogChildWindows(HWND parent)
{
    std::vector<HWND> list;
    if (!::EnumChildWindows(parent, &WindowsEnumProc_Child, reinterpret_cast<LPARAM>(&list)))
        return;
    for (HWND window : list)
    {
        if (!::IsWindowVisible(window))
            continue;
        ClassRead(window);
        MessageRead(window);
    }
}
