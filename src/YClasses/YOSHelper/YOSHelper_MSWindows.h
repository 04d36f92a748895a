// Windows helpers: the version class, symbolic names and system texts of error codes.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

struct tagPROPVARIANT;

class YOSHelper_MSWindows
{
public:
    // The Windows version class; callers compare it, so the order is part of its meaning.
    enum IEWindowsVersion : std::int32_t
    {
        E_WV_Unknown = 1,
        E_WV_NT4 = 2,
        E_WV_2000 = 3,
        E_WV_XP = 4,
        E_WV_Vista = 5,
        E_WV_7 = 6,
        E_WV_8 = 7,
        E_WV_81 = 8,
        E_WV_10 = 9,
        E_WV_10_14393 = 10,
        E_WV_10_15063 = 11,
        E_WV_Newer = 12
    };

    // This system counts as newer than every Windows version known: always E_WV_Newer.
    static IEWindowsVersion GetWindowsVersion();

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
    // The same two for a variant holding an error code (VT_ERROR); an empty text for any other variant.
    static std::wstring HRESULTDefErrorMessageW(tagPROPVARIANT const& value);
    static std::wstring HRESULTErrorMessageW(tagPROPVARIANT const& value);

    // Windows Installer exit codes.
    static std::wstring GetMSIErrorAsStr(int code);
    static IEMSIResult ConvertMSIError(int code);

    // ---- Log header facts (application log) ----
    // The root of the system ("/" here, where no Windows folder is set).
    static std::wstring GetSystemDrive();
    // No screen here: 0 for both.
    static std::uint32_t GetPrimaryScreenDpiValue(bool physical);
    static std::uint32_t GetPrimaryScreenScalingPercentage(bool physical);
    // No security centre here: false with an empty text.
    static bool GetRegisteredAntivirusName(std::wstring& names);
};
