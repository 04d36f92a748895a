/*
 * Restarts the machine, tests for visual styles, changes a file's access list and shows error
 * boxes through Win32 calls. The first three are chains in which each step needs the one before,
 * so the first failure returns false. Small owner structs release handles and LocalAlloc memory on
 * every return path.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YDll/YDLL.h"
#include "YLogger/YLogger.h"
#include "win32/Acl.h"
#include "win32/Dialog.h"
#include "win32/Handle.h"
#include "win32/Memory.h"
#include "win32/Privilege.h"

#include <cstring>

namespace
{
// Call it straight after the failed API. The error code is saved first because building the log
// line can itself change the thread's last error.
void LogRestartStep(char const* text)
{
    DWORD const code = ::GetLastError();
    YLogLine(LOG_CH_ERROR) << text << "(" << code << ") " << YOSHelper_MSWindows::DefErrorMessage(code);
}

// Null means there is nothing to close. A copy would close the same handle twice, so keep each
// owner a single local.
struct IHandleOwner
{
    HANDLE m_Handle = nullptr;
    ~IHandleOwner()
    {
        if (m_Handle)
            ::CloseHandle(m_Handle);
    }
};

struct ILocalOwner
{
    void* m_Memory = nullptr;
    ~ILocalOwner()
    {
        if (m_Memory)
            ::LocalFree(m_Memory);
    }
};

// The DLL fills this by offset, so field order and types must stay those of the system's
// DLLVERSIONINFO, and cbSize must be set before the call.
struct IDLLVERSIONINFO
{
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};

using IsAppThemedFn = BOOL (*)();
using DllGetVersionFn = HRESULT (*)(IDLLVERSIONINFO*);
} // namespace

bool YOSHelper_MSWindows::RestartComputer()
{
    IHandleOwner token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token.m_Handle))
    {
        LogRestartStep("Restart computer - FAILED - OPT - error - ");
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    if (!::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    {
        LogRestartStep("Restart computer - FAILED - LPV - error - ");
        return false;
    }
    // The lookup wrote the LUID into slot 0, and a count of 1 makes the next call read that slot.
    // The privilege has to be enabled before ExitWindowsEx is tried.
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::AdjustTokenPrivileges(token.m_Handle, FALSE, &privileges, 0, nullptr, nullptr))
    {
        LogRestartStep("Restart computer - FAILED - ATP - error - ");
        return false;
    }
    // Success means the shutdown has started, not finished, so the caller still runs on after
    // true.
    if (!::ExitWindowsEx(EWX_REBOOT, 0))
    {
        LogRestartStep("Restart computer - FAILED - EWEX - error - ");
        return false;
    }
    return true;
}

bool YOSHelper_MSWindows::IsThemed()
{
    if (GetWindowsVersion() < E_WV_XP)
        return false;
    YDll theme;
    if (!theme.Load(std::string("uxtheme.dll"), true))
        return false;
    auto const appThemed = reinterpret_cast<IsAppThemedFn>(theme.GetProcAddress("IsAppThemed"));
    auto const themeActive = reinterpret_cast<IsAppThemedFn>(theme.GetProcAddress("IsThemeActive"));
    if (!appThemed || !themeActive || !appThemed() || !themeActive())
        return false;
    YDll controls;
    if (!controls.Load(std::string("comctl32.dll"), true))
        return false;
    auto const getVersion = reinterpret_cast<DllGetVersionFn>(controls.GetProcAddress("DllGetVersion"));
    if (!getVersion)
        return false;
    IDLLVERSIONINFO info{};
    info.cbSize = sizeof(info);
    if (getVersion(&info) != S_OK)
        return false;
    // Version 5.82 gives false and 6.0 gives true, since common controls support visual styles
    // from 6 on.
    return info.dwMajorVersion >= 6;
}

bool YOSHelper_MSWindows::AddFilePermissionsToGroup(std::wstring const& path, WELL_KNOWN_SID_TYPE group,
                                                    DWORD accessMask)
{
    // oldDacl points into this descriptor and is not freed by itself, so the descriptor has to
    // outlive SetEntriesInAclA.
    ILocalOwner descriptor;
    PACL oldDacl = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl,
                                nullptr, &descriptor.m_Memory) != ERROR_SUCCESS)
        return false;
    ILocalOwner sid;
    sid.m_Memory = ::LocalAlloc(LMEM_FIXED, SECURITY_MAX_SID_SIZE);
    if (!sid.m_Memory)
        return false;
    DWORD sidSize = SECURITY_MAX_SID_SIZE;
    if (!::CreateWellKnownSid(group, nullptr, sid.m_Memory, &sidSize))
        return false;
    EXPLICIT_ACCESS_A access;
    std::memset(&access, 0, sizeof(access));
    access.grfAccessPermissions = accessMask;
    // SET_ACCESS replaces the entries the old list holds for this group instead of adding to them;
    // entries of other trustees are carried over.
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a SID pointer, not text, hence the cast.
    access.Trustee.ptstrName = static_cast<LPSTR>(sid.m_Memory);
    access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    ILocalOwner newDacl;
    PACL dacl = nullptr;
    if (::SetEntriesInAclA(1, &access, oldDacl, &dacl) != ERROR_SUCCESS)
        return false;
    newDacl.m_Memory = dacl;
    std::wstring target(path);
    return ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                   nullptr) == ERROR_SUCCESS;
}

void YOSHelper_MSWindows::ShowErrorDialog(std::wstring const& caption, std::wstring const& message)
{
    ::MessageBoxW(nullptr, message.c_str(), caption.c_str(), MB_ICONERROR | MB_TOPMOST);
}

void YOSHelper_MSWindows::ShowErrorDialog(std::string const& caption, std::string const& message)
{
    ::MessageBoxA(nullptr, message.c_str(), caption.c_str(), MB_ICONERROR | MB_TOPMOST);
}
