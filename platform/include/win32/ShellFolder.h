// Special folders. On this system: CSIDL_COMMON_APPDATA is $PROGRAMDATA, else $XDG_STATE_HOME, else
// $HOME/.local/state; CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are $XDG_DATA_HOME, else $HOME/.local/share;
// CSIDL_PROFILE is $HOME; the documents, desktop, videos, pictures and music folders come from user-dirs.dirs
// ($XDG_CONFIG_HOME, else $HOME/.config), else $HOME/Documents, Desktop, Videos, Pictures and Music. A variable
// that does not hold an absolute path counts as unset. Paths come back in the internal form; the folders need not
// exist.
#pragma once

#include "win32/WinTypes.h"

#include <string>

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROFILE = 0x0028;

struct SHITEMID
{
    USHORT cb;
    BYTE abID[1];
};

struct ITEMIDLIST
{
    SHITEMID mkid;
};
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = ITEMIDLIST const*;

// The item-ID list of a special folder, to be freed with CoTaskMemFree; E_INVALIDARG for a number
// not known here, E_FAIL when the folder cannot be named (no home folder).
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* pidl);
// The path into a buffer of 260 characters; FALSE when it does not fit or the list is none of ours.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path);
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path);

using SFGAOF = ULONG;
constexpr SFGAOF SFGAO_FOLDER = 0x20000000;
constexpr SFGAOF SFGAO_FILESYSTEM = 0x40000000;

// The item-ID list of an existing path (internal form; the bind context is unused), freed with ILFree;
// 0x80070002 for anything that does not exist. The attributes asked for come back masked by what the item is.
HRESULT SHParseDisplayName(LPCWSTR name, void* bindContext, PIDLIST_ABSOLUTE* pidl, SFGAOF attributesIn,
                           SFGAOF* attributesOut);
// The same without attributes; null on failure.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE pidl);

// The folder picker. There is no dialog here: the picker answers null, as when the user cancels.
using BFFCALLBACK = int (*)(HWND window, UINT message, LONG_PTR lParam, LONG_PTR data);
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SETSELECTIONA = 0x0466;
constexpr UINT BFFM_SETSELECTIONW = 0x0467;

struct BROWSEINFOW
{
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LONG_PTR lParam;
    int iImage;
};

struct BROWSEINFOA
{
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LONG_PTR lParam;
    int iImage;
};

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info);

namespace platform
{
// The internal path an item-ID list of ours holds.
bool PathOfItemList(PCIDLIST_ABSOLUTE pidl, std::wstring& path);
} // namespace platform

// Shows the folder that holds the item through the desktop's opener; there is no file manager to select the
// item in. S_OK when the opener started, else the Win32 failure as an HRESULT.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count, PCIDLIST_ABSOLUTE const* items, DWORD flags);
