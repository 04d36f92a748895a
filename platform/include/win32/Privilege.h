// Privileges and shutting down. Privileges are named and adjusted as Windows has them, but nothing here may
// restart the machine: ExitWindowsEx always fails with ERROR_NOT_SUPPORTED.
#pragma once

#include "win32/Security.h"

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

constexpr UINT EWX_LOGOFF = 0x0000;
constexpr UINT EWX_SHUTDOWN = 0x0001;
constexpr UINT EWX_REBOOT = 0x0002;

struct LUID
{
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES
{
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES
{
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

// The well-known privileges by their Windows names; ERROR_NO_SUCH_PRIVILEGE for any other. Only the local
// system (null or empty system name) is known.
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
// TRUE for a token handle; the last error is ERROR_NOT_ALL_ASSIGNED unless the token is root's.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
BOOL ExitWindowsEx(UINT flags, DWORD reason);
