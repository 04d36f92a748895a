// Special folders. On this system: CSIDL_COMMON_APPDATA is $PROGRAMDATA, else $XDG_STATE_HOME, else
// $HOME/.local/state; CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are $XDG_DATA_HOME, else $HOME/.local/share;
// CSIDL_PROFILE is $HOME; CSIDL_PERSONAL is $HOME/Documents. A variable that does not hold an absolute
// path counts as unset. Paths come back in the internal form; the folders need not exist.
#pragma once

#include "win32/WinTypes.h"

constexpr int CSIDL_PERSONAL = 0x0005;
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
