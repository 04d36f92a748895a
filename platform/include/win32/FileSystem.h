// File-system calls beyond single-file access: moves and attributes.
#pragma once

#include "win32/File.h"
#include "win32/WinTypes.h"

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Moves a file or folder. Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced
// (ERROR_ALREADY_EXISTS), even when it appears while the call runs. Across devices a file is copied and the
// source removed when MOVEFILE_COPY_ALLOWED is given, else ERROR_NOT_SAME_DEVICE. A move of a file onto itself
// (same device and inode) fails with ERROR_ALREADY_EXISTS and leaves it intact.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// Only FILE_ATTRIBUTE_READONLY has an effect: set, it removes the write bits; clear, it gives the owner the write bit.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

constexpr DWORD MAX_PATH = 260;

struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    wchar_t cFileName[MAX_PATH];
    wchar_t cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Folder searches. '*' and '?' match case-sensitively on the last component ("*.*" is everything); "." and ".."
// are returned; entries come in name order. No match: ERROR_FILE_NOT_FOUND; missing folder: ERROR_PATH_NOT_FOUND.
// A symbolic link carries FILE_ATTRIBUTE_REPARSE_POINT (with FILE_ATTRIBUTE_DIRECTORY when it leads to a folder).
// Creation time is the birth time where the file system keeps one, else the write time.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);
