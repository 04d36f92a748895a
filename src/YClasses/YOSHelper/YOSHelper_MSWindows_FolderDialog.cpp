/*
 * Shows the shell's folder picker and converts paths to item-ID lists. Both dialog forms pass the
 * starting folder through lParam to a callback, which selects it once the window is ready, and
 * then write the choice back into the same string. Item-ID lists are shell allocations and are
 * released with ILFree.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "com/OleAuto.h"
#include "win32/ShellFolder.h"
#include "win32/Window.h"

#include <cstring>

namespace
{
// Opens the dialog on the folder given as a path text.
int BrowseCallbackA(HWND window, UINT message, LONG_PTR, LONG_PTR data)
{
    // The selection can be set only once the dialog reports that it is initialized. The 1 says
    // that data is a path text.
    if (message == BFFM_INITIALIZED && data)
        ::SendMessageA(window, BFFM_SETSELECTIONA, 1, data);
    return 0;
}

// Opens the dialog on the folder given as an item-ID list.
int BrowseCallbackW(HWND window, UINT message, LONG_PTR, LONG_PTR data)
{
    // The 0 says that data is an item-ID list, so the ANSI message carries no text to convert.
    if (message == BFFM_INITIALIZED && data)
        ::SendMessageW(window, BFFM_SETSELECTIONA, 0, data);
    return 0;
}

// Only file system folders can be confirmed, so the choice has a path to return. The new dialog
// style needs OleInitialize beforehand.
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
} // namespace

bool YOSHelper_MSWindows::ShowFolderListDialog(std::string& folder, std::string const& title, HWND owner)
{
    char displayName[260];
    std::memset(displayName, 0, sizeof(displayName));
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof(info));
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = kBrowseFlags;
    info.lpfn = &BrowseCallbackA;
    // Points into the caller's string, which must stay unchanged until the dialog closes.
    info.lParam = reinterpret_cast<LONG_PTR>(folder.c_str());
    // Failing here leaves folder as it was, whereas cancelling the dialog clears it. Both return
    // false.
    if (FAILED(::OleInitialize(nullptr)))
        return false;
    if (PIDLIST_ABSOLUTE const chosen = ::SHBrowseForFolderA(&info))
    {
        ::SHGetPathFromIDListA(chosen, displayName);
        folder = displayName;
        ::ILFree(chosen);
    }
    else
        folder.clear();
    ::OleUninitialize();
    return !folder.empty();
}

bool YOSHelper_MSWindows::ShowFolderListDialog(std::wstring& folder, std::wstring const& title, HWND owner)
{
    // A path that cannot be parsed is no error: the list stays null and the dialog opens without a
    // preselection.
    PIDLIST_ABSOLUTE preselected = nullptr;
    if (FAILED(::SHParseDisplayName(folder.c_str(), nullptr, &preselected, 0, nullptr)))
        preselected = nullptr;
    wchar_t displayName[260];
    std::memset(displayName, 0, sizeof(displayName));
    BROWSEINFOW info;
    std::memset(&info, 0, sizeof(info));
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = kBrowseFlags;
    info.lpfn = &BrowseCallbackW;
    info.lParam = reinterpret_cast<LONG_PTR>(preselected);
    if (FAILED(::OleInitialize(nullptr)))
    {
        // The parsed list exists before OLE is started, so this early exit has to free it too.
        if (preselected)
            ::ILFree(preselected);
        return false;
    }
    PIDLIST_ABSOLUTE const chosen = ::SHBrowseForFolderW(&info);
    if (chosen)
    {
        ::SHGetPathFromIDListW(chosen, displayName);
        folder = displayName;
        ::ILFree(chosen);
    }
    else
        folder.clear();
    // Freed after the dialog has closed, since the callback uses it while the dialog opens.
    if (preselected)
        ::ILFree(preselected);
    ::OleUninitialize();
    return !folder.empty();
}

// The caller owns the returned list and must release it with ILFree; null means the path could not
// be parsed.
PIDLIST_ABSOLUTE YOSHelper_MSWindows::PathToIDL(std::wstring const& path)
{
    PIDLIST_ABSOLUTE list = nullptr;
    SFGAOF attributes = 0;
    HRESULT const hr = ::SHParseDisplayName(path.c_str(), nullptr, &list, SFGAO_FILESYSTEM, &attributes);
    if (SUCCEEDED(hr))
        return list;
    // The mask keeps the low word as a Win32 code: 0x80070002 becomes 2. The second text is looked
    // up from the full value.
    YLogLine(LOG_CH_USER_ERROR) << "Path to IDL - FAILED - (" << YStringTools::ToHexWStr(hr, false, L"0x") << ") "
                                << DefErrorMessage(static_cast<DWORD>(hr) & 0xFFFF) << " - " << HRESULTErrorMessageW(hr)
                                << " - " << path;
    return nullptr;
}
