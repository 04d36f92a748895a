// The portable front of the system helpers: each member forwards to YOSHelper_MSWindows.
#pragma once

#include <string>

class YOSHelper
{
public:
    static std::wstring& GetCurrentUserName(std::wstring& name);
    static std::wstring GetCurrentUserName();
    static std::wstring& GetCurrentComputerName(std::wstring& name);
    static std::wstring GetCurrentComputerName();
    static bool CurrentUserIsAdmin();

    // Folders end in a backslash; empty on failure.
    static std::string GetCurrentUserDataDir();
    static std::wstring GetCurrentUserDataDirW();
    static std::string GetAllUsersDataDir();
    static std::wstring GetAllUsersDataDirW();
    static std::string GetTempDir();
    static std::wstring GetTempDirW();

    static std::wstring GetOSName();
    static std::wstring GetOSNameShort();

    static bool RestartComputer();
    static void ShowErrorDialog(std::wstring const& caption, std::wstring const& message);
    static void ShowErrorDialog(std::string const& caption, std::string const& message);
    static std::string GenUUID(bool textForm);
};
