#include "YOSHelper/YOSHelper_MSWindows.h"

#include <cstdlib>
#include <string>

std::wstring YOSHelper_MSWindows::GetSystemDrive()
{
    // A Windows folder variable names its drive; without one the system root is the answer.
    char const* windir = std::getenv("windir");
    if (windir && windir[0] && windir[1] == ':')
        return std::wstring{static_cast<wchar_t>(windir[0]), L':', L'\\'};
    return L"/";
}

std::uint32_t YOSHelper_MSWindows::GetPrimaryScreenDpiValue(bool)
{
    return 0;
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
