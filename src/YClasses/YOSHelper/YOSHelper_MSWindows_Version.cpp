#include "YOSHelper/YOSHelper_MSWindows.h"

YOSHelper_MSWindows::IEWindowsVersion YOSHelper_MSWindows::GetWindowsVersion()
{
    static IEWindowsVersion const version = E_WV_Newer;
    return version;
}
