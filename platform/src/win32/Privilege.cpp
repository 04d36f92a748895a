/*
 * Answers the privilege calls from a fixed table and the effective user id. Names are turned into
 * numbers by LookupPrivilegeValueA; AdjustTokenPrivileges changes nothing and only reports whether
 * the process runs as root. Shutting down through ExitWindowsEx is refused.
 */
#include "win32/Privilege.h"

#include "win32/Handle.h"

#include <unistd.h>

#include <cstring>

namespace
{
struct PrivilegeName
{
    char const* name;
    DWORD value;
};

PrivilegeName const kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},     {"SeLockMemoryPrivilege", 4},    {"SeIncreaseQuotaPrivilege", 5},
    {"SeSecurityPrivilege", 8},        {"SeTakeOwnershipPrivilege", 9}, {"SeLoadDriverPrivilege", 10},
    {"SeSystemtimePrivilege", 12},     {"SeBackupPrivilege", 17},       {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},       {"SeDebugPrivilege", 20},        {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24}, {"SeTimeZonePrivilege", 34},
};

// Compares without regard to ASCII case, where adding 32 turns 'A' (65) into 'a' (97).
bool SameText(char const* a, char const* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char const x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char const y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    // The loop stops at the first end of either string; they are equal only if both ended there,
    // so a mere prefix does not match.
    return *a == *b;
}
} // namespace

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid)
{
    if (!name || !luid)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null or empty system name means the local machine, the only one supported.
    if (systemName && *systemName)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    for (auto const& p : kPrivileges)
    {
        if (SameText(p.name, name))
        {
            luid->LowPart = p.value;
            luid->HighPart = 0;
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD)
{
    // The size query with a null buffer is expected to fail; only ERROR_INVALID_HANDLE counts as a
    // reason to stop.
    DWORD size = 0;
    // Only a token handle answers its user.
    if (!GetTokenInformation(token, TokenUser, nullptr, 0, &size) && GetLastError() == ERROR_INVALID_HANDLE)
        return FALSE;
    // The call returns TRUE even without root, so callers must read the last error to learn
    // whether the privileges are held. The requested list is not looked at.
    SetLastError(::geteuid() == 0 ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL ExitWindowsEx(UINT, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
