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
