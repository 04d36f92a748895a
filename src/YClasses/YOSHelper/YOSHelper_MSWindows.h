// Windows helpers: symbolic names and system texts of error codes.
#pragma once

#include "win32/WinTypes.h"

#include <string>

class YOSHelper_MSWindows
{
public:
    enum IEMSIResult : std::int32_t
    {
        E_MSI_Success = 0,
        E_MSI_RebootRequired = 1,
        E_MSI_FileNotFound = 2,
        E_MSI_SourceAbsent = 3,
        E_MSI_Terminated = 4,
        E_MSI_ServiceDisabled = 5,
        E_MSI_AlreadyRunning = 6,
        E_MSI_ServiceFailure = 7,
        E_MSI_InstallFailure = 8,
        E_MSI_Other = 9,
        E_MSI_DiskFull = 10,
        E_MSI_NotStarted = 11,
        E_MSI_UnknownProduct = 12
    };

    // System text of a Win32 code without a trailing line break; empty when the system has none.
    static std::wstring& ErrorMessage(DWORD code, std::wstring& out, bool neutralLanguage = true);
    static std::string& ErrorMessage(DWORD code, std::string& out, bool neutralLanguage = true);
    static std::wstring ErrorMessageW(DWORD code, bool neutralLanguage = true);
    static std::string ErrorMessage(DWORD code, bool neutralLanguage = true);

    // Symbolic name of a code ("ERROR_FILE_NOT_FOUND"), else "0x" and 8 lower-case hex digits.
    static std::wstring& DefErrorMessage(DWORD code, std::wstring& out);
    static std::wstring DefErrorMessage(DWORD code);

    // Name of an HRESULT: the Win32 name of its low word when it carries a Win32 code (facility Win32
    // or a plain code below 0x10000), otherwise the name of the whole code.
    static std::wstring HRESULTDefErrorMessageW(HRESULT hr);
    // System text of an HRESULT.
    static std::wstring HRESULTErrorMessageW(HRESULT hr);

    // Windows Installer exit codes.
    static std::wstring GetMSIErrorAsStr(int code);
    static IEMSIResult ConvertMSIError(int code);
};
