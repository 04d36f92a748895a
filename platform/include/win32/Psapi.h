// Process image names and the process list (the PSAPI.DLL entry points and their kernel32 twin), from /proc.
// Names come back in the internal path form; a process whose image cannot be read (another user's, a kernel
// thread, one that has ended) answers 0 with the error.
#pragma once

#include "win32/WinTypes.h"

// The ids of every process, up to cb / 4 of them; *needed: the bytes written.
BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed);
// The image of the process (module must be null); the characters copied, 0 on failure.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
// The same name (no device form exists here).
DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size);
// The same name; *size in characters, in and out.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, LPDWORD size);
