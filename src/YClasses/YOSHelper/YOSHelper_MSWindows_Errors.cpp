// Error texts of the Windows helpers: the shared error-text core, and Windows Installer codes.
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "exceptions/YErrorText.h"

std::wstring& YOSHelper_MSWindows::ErrorMessage(DWORD code, std::wstring& out, bool neutralLanguage)
{
    return YErrorText::ErrorMessage(code, out, neutralLanguage);
}

std::string& YOSHelper_MSWindows::ErrorMessage(DWORD code, std::string& out, bool neutralLanguage)
{
    return YErrorText::ErrorMessage(code, out, neutralLanguage);
}

std::wstring YOSHelper_MSWindows::ErrorMessageW(DWORD code, bool neutralLanguage)
{
    return YErrorText::ErrorMessageW(code, neutralLanguage);
}

std::string YOSHelper_MSWindows::ErrorMessage(DWORD code, bool neutralLanguage)
{
    return YErrorText::ErrorMessage(code, neutralLanguage);
}

std::wstring& YOSHelper_MSWindows::DefErrorMessage(DWORD code, std::wstring& out)
{
    return YErrorText::DefErrorMessage(code, out);
}

std::wstring YOSHelper_MSWindows::DefErrorMessage(DWORD code)
{
    return YErrorText::DefErrorMessage(code);
}

std::wstring YOSHelper_MSWindows::HRESULTDefErrorMessageW(HRESULT hr)
{
    return YErrorText::HRESULTDefErrorMessageW(hr);
}

std::wstring YOSHelper_MSWindows::HRESULTErrorMessageW(HRESULT hr)
{
    return YErrorText::HRESULTErrorMessageW(hr);
}

std::wstring YOSHelper_MSWindows::HRESULTDefErrorMessageW(tagPROPVARIANT const& value)
{
    return YErrorText::HRESULTDefErrorMessageW(value);
}

std::wstring YOSHelper_MSWindows::HRESULTErrorMessageW(tagPROPVARIANT const& value)
{
    return YErrorText::HRESULTErrorMessageW(value);
}

std::wstring YOSHelper_MSWindows::GetMSIErrorAsStr(int code)
{
    return DefErrorMessage(static_cast<DWORD>(code));
}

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
