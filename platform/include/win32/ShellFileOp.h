// The shell's file operation, for the one use the library has: sending items to the recycle bin.
// The recycle bin is the freedesktop trash in $XDG_DATA_HOME/Trash (else ~/.local/share/Trash), with the item moved
// into files/ and a .trashinfo record in info/. Only items under $HOME on the trash's own file system can go there;
// any other item fails with ERROR_NOT_SUPPORTED and is left where it is. Nothing is ever deleted.
#pragma once

#include "win32/WinTypes.h"

using FILEOP_FLAGS = WORD;

constexpr UINT FO_MOVE = 0x0001;
constexpr UINT FO_COPY = 0x0002;
constexpr UINT FO_DELETE = 0x0003;
constexpr UINT FO_RENAME = 0x0004;

constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;

struct SHFILEOPSTRUCTW
{
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom; // names, each ended by a NUL, the list ended by one more NUL
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTW = SHFILEOPSTRUCTW*;

// FO_DELETE with FOF_ALLOWUNDO moves the listed items (internal paths) to the trash in list order and stops at the
// first failure; 0 when all went, else the Win32 code of the failure. Every other operation answers
// ERROR_NOT_SUPPORTED without touching anything.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);
