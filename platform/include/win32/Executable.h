// Executable classification (GetBinaryTypeW) from a bounded read of the file's headers.
#pragma once

#include "win32/WinTypes.h"

constexpr DWORD SCS_32BIT_BINARY = 0;
constexpr DWORD SCS_DOS_BINARY = 1;
constexpr DWORD SCS_WOW_BINARY = 2;
constexpr DWORD SCS_PIF_BINARY = 3;
constexpr DWORD SCS_POSIX_BINARY = 4;
constexpr DWORD SCS_OS216_BINARY = 5;
constexpr DWORD SCS_64BIT_BINARY = 6;

// MZ with a PE header: 32 or 64 bit by the optional header's magic; MZ with NE: Win16 (OS/2 by its target
// byte); any other MZ: DOS; a ".pif" name: PIF. Anything else (an ELF program among them) fails with
// ERROR_BAD_EXE_FORMAT (193); a missing file with 2.
BOOL GetBinaryTypeW(LPCWSTR applicationName, LPDWORD binaryType);
