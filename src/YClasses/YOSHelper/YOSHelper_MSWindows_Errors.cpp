// Windows Installer codes of the Windows helpers.
#include "YOSHelper/YOSHelper_MSWindows.h"

std::wstring YOSHelper_MSWindows::GetMSIErrorAsStr(int code)
{
    return DefErrorMessage(static_cast<DWORD>(code));
}

// 1641 (restart begun) and 3010 (restart needed) share one result. The switch works on the
// unsigned value, so a negative code such as -1 becomes 4294967295 and falls to E_MSI_Other.
YOSHelper_MSWindows::IEMSIResult YOSHelper_MSWindows::ConvertMSIError(int code)
{
    switch (static_cast<DWORD>(code))
    {
    case 0:
        return E_MSI_Success;
    case 1641:
    case 3010:
        return E_MSI_RebootRequired;
    case 1612:
        return E_MSI_SourceAbsent;
    case 0x40010004u:
        return E_MSI_Terminated;
    case 1058:
        return E_MSI_ServiceDisabled;
    case 1618:
        return E_MSI_AlreadyRunning;
    case 1601:
        return E_MSI_ServiceFailure;
    case 1603:
        return E_MSI_InstallFailure;
    case 112:
        return E_MSI_DiskFull;
    case 1605:
        return E_MSI_UnknownProduct;
    default:
        return E_MSI_Other;
    }
}
