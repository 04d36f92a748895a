// File-system calls beyond single-file access: moves and attributes.
#pragma once

#include "win32/File.h"
#include "win32/Handle.h"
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
// The name is not a folder.
constexpr DWORD ERROR_DIRECTORY = 267;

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

// Folders. A created folder gets mode 0700 (the security attributes are ignored); an existing name fails with
// ERROR_ALREADY_EXISTS. Removing a symbolic link to a folder removes the link, never the folder it leads to.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// The current folder in the internal form, without a trailing backslash (except the root "\"). Answers the length
// without the terminator, or the size needed with it when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);

// Sizes of the volume holding a folder (statvfs): free to the caller, total, all free. Null outputs are skipped.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// Copies a file's bytes, mode and times (a link is followed). With bFailIfExists an existing target is never
// replaced (ERROR_FILE_EXISTS); otherwise the copy is written beside the target and renamed over it, so a failed
// copy leaves the old target intact. A copy onto the source itself fails with ERROR_SHARING_VIOLATION; a folder
// source with ERROR_ACCESS_DENIED.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
