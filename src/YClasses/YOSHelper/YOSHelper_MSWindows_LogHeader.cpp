#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YFileTools/YFileToolsV2.h"
#include "win32/Environment.h"

#include <string>

std::wstring YOSHelper_MSWindows::GetSystemDrive()
{
    // The first component of the Windows folder; empty when the variable is missing.
    wchar_t buffer[1024] = {};
    DWORD const n = ::GetEnvironmentVariableW(L"windir", buffer, 1024);
    if (n == 0 || n >= 1024)
        return std::wstring();
    return YFileToolsV2::ExtractBasePath(std::wstring(buffer, n), true, L'\\');
}

std::uint32_t YOSHelper_MSWindows::GetPrimaryScreenDpiValue(bool)
{
    // No screen here: the one default screen has 96 pixels per inch, logical and physical (100%).
    return 96;
}

std::uint32_t YOSHelper_MSWindows::GetPrimaryScreenScalingPercentage(bool physical)
{
    return GetPrimaryScreenDpiValue(physical) * 100u / 96u;
}

bool YOSHelper_MSWindows::GetRegisteredAntivirusName(std::wstring& names)
{
    names.clear();
    return false;
}
