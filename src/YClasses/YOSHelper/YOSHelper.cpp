/*
 * Forwards each portable system call to its Windows counterpart, keeping the Windows headers and
 * folder constants out of the header that callers include. No state is held and no result is
 * checked here, so return values, failures and exceptions come straight from YOSHelper_MSWindows.
 */
#include "YOSHelper/YOSHelper.h"

#include "YOSHelper/YOSHelper_MSWindows.h"
#include "win32/ShellFolder.h"

std::wstring& YOSHelper::GetCurrentUserName(std::wstring& name)
{
    return YOSHelper_MSWindows::GetCurrentUserName(name);
}

// Fills a local and returns it by value; handing on the helper's reference result could leave the
// caller with a dangling reference.
std::wstring YOSHelper::GetCurrentUserName()
{
    std::wstring name;
    YOSHelper_MSWindows::GetCurrentUserName(name);
    return name;
}

std::wstring& YOSHelper::GetCurrentComputerName(std::wstring& name)
{
    return YOSHelper_MSWindows::GetCurrentComputerName(name);
}

std::wstring YOSHelper::GetCurrentComputerName()
{
    std::wstring name;
    YOSHelper_MSWindows::GetCurrentComputerName(name);
    return name;
}

bool YOSHelper::CurrentUserIsAdmin()
{
    return YOSHelper_MSWindows::CurrentUserIsAdmin();
}

std::string YOSHelper::GetCurrentUserDataDir()
{
    return YOSHelper_MSWindows::GetCurrentUserDataDir();
}

std::wstring YOSHelper::GetCurrentUserDataDirW()
{
    return YOSHelper_MSWindows::GetCurrentUserDataDirW();
}

// Asks for the folder by its CSIDL instead of calling the helper's own GetAllUsersDataDir, so a
// change to that member would not show here. The wide variant does the same and must stay in step.
std::string YOSHelper::GetAllUsersDataDir()
{
    return YOSHelper_MSWindows::GetSpecialDir(CSIDL_COMMON_APPDATA);
}

std::wstring YOSHelper::GetAllUsersDataDirW()
{
    return YOSHelper_MSWindows::GetSpecialDirW(CSIDL_COMMON_APPDATA);
}

std::string YOSHelper::GetTempDir()
{
    return YOSHelper_MSWindows::GetTempDir();
}

std::wstring YOSHelper::GetTempDirW()
{
    return YOSHelper_MSWindows::GetTempDirW();
}

std::wstring YOSHelper::GetOSName()
{
    return YOSHelper_MSWindows::GetOSName();
}

std::wstring YOSHelper::GetOSNameShort()
{
    return YOSHelper_MSWindows::GetOSNameShort();
}

bool YOSHelper::RestartComputer()
{
    return YOSHelper_MSWindows::RestartComputer();
}

void YOSHelper::ShowErrorDialog(std::wstring const& caption, std::wstring const& message)
{
    YOSHelper_MSWindows::ShowErrorDialog(caption, message);
}

void YOSHelper::ShowErrorDialog(std::string const& caption, std::string const& message)
{
    YOSHelper_MSWindows::ShowErrorDialog(caption, message);
}

std::string YOSHelper::GenUUID(bool textForm)
{
    return YOSHelper_MSWindows::GenUUID(textForm);
}
