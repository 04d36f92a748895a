// Processes and threads: process handles by id, real handles of the current process and thread, and
// the process snapshot. Any process of the machine can be opened for query, except by an ordinary
// user a process of another user (ERROR_ACCESS_DENIED); an id no process has gives ERROR_INVALID_PARAMETER.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

constexpr DWORD STILL_ACTIVE = 259;

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// The pseudo handles of the current process ((HANDLE)-1) and thread ((HANDLE)-2).
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Duplicates process and thread handles, the pseudo handles among them, within the current process.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options);

namespace platform
{
// The process id behind a process handle (the pseudo handle included); 0 when it is none.
DWORD ProcessIdOfHandle(HANDLE process);
} // namespace platform

// Process snapshot from /proc.
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[260];
};

struct PROCESSENTRY32W
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[260];
};

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// dwSize must be at least the size of the entry; past the last entry ERROR_NO_MORE_FILES.
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
