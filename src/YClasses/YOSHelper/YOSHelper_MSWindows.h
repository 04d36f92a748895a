// Windows helpers: the version class, symbolic names and system texts of error codes.
#pragma once

#include "YVersion/YVersion.h"
#include "win32/SystemInfo.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class YBuffer;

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

    // ---- Version and product name (computed once, on first use) ----
    // This system counts as newer than every Windows version known: always E_WV_Newer.
    static IEWindowsVersion GetWindowsVersion();
    // Major, minor, build and platform id of the version record.
    static YVersion GetWindowsVersionNum();
    static bool Is64BitWindows();
    // Full product name ("<os-release name>, 64-bit (build <kernel release>)") and short name.
    static std::wstring GetOSName();
    static std::wstring GetOSNameShort();

    // The version class of a record by the Windows numbering; an unknown or newer one is logged.
    static IEWindowsVersion GetWindowsVersionPvt(OSVERSIONINFOEXW record);
    static YVersion GetWindowsVersionNumPvt(OSVERSIONINFOEXW record);

    // What the product names are built from.
    struct IOSNameInputs
    {
        OSVERSIONINFOEXW m_Record{};
        IEWindowsVersion m_Version = E_WV_Unknown;
        WORD m_Architecture = PROCESSOR_ARCHITECTURE_AMD64;
        bool m_bRegistryName = false;
        std::wstring m_RegistryName;
        bool m_bProductType = false; // an edition from GetProductInfo (6.0 only)
        DWORD m_ProductType = 0;
        bool m_ServerR2 = false;
    };
    // Fills the full and the short name from scratch.
    static void GetOSNameFromRecord(IOSNameInputs const& in, std::wstring& full, std::wstring& brief);

    // ---- User, computer, folders and environment ----
    static std::wstring& GetCurrentUserName(std::wstring& name);
    static std::wstring GetCurrentUserName();
    static std::wstring& GetCurrentComputerName(std::wstring& name);
    static std::wstring GetCurrentComputerName();
    // Root, or a member of an administrators' group.
    static bool CurrentUserIsAdmin();
    // Folders end in a backslash; empty on failure.
    static std::string GetTempDir();
    static std::wstring GetTempDirW();
    static std::string GetSpecialDir(int csidl);
    static std::wstring GetSpecialDirW(int csidl);
    static std::string GetCurrentUserDataDir();
    static std::wstring GetCurrentUserDataDirW();
    static std::string GetAllUsersDataDir();
    static std::wstring GetAllUsersDataDirW();
    // Save folder of a shell library: there are none here, always empty.
    static std::wstring GetDirW(void* pidl);
    // Empty when unset or empty.
    static std::wstring GetEnvironmentVar(std::wstring const& name);
    static bool SetEnvironmentVar(std::wstring const& name, std::wstring const& value);

    // ---- Module resources (compiled-in tables; module files are never loaded) ----
    static bool ResourceExists(HINSTANCE module, wchar_t const* name, wchar_t const* type);
    static bool ResourceExists(HINSTANCE module, unsigned short name, unsigned short type);
    static bool ResourceExists(std::wstring const& file, wchar_t const* name, wchar_t const* type);
    static bool ResourceExists(std::wstring const& file, unsigned short name, unsigned short type);
    // Bytes written at the sink's position; 0 on failure. The sink's exceptions pass through.
    static std::uint32_t GetResource(HINSTANCE module, wchar_t const* name, wchar_t const* type, YBuffer& sink);
    static std::uint32_t GetResource(HINSTANCE module, unsigned short name, unsigned short type, YBuffer& sink);
    static std::uint32_t GetResource(std::wstring const& file, wchar_t const* name, wchar_t const* type, YBuffer& sink);
    static std::uint32_t GetResource(std::wstring const& file, unsigned short name, unsigned short type, YBuffer& sink);
    static bool SetResource(std::wstring const& file, wchar_t const* name, wchar_t const* type, YBuffer& source);
    static bool SetResource(std::wstring const& file, unsigned short name, unsigned short type, YBuffer& source);
    static bool CopyResourceToFile(int name, std::string const& type, std::wstring const& destination, bool overwrite);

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

private:
    struct IVersionFacts
    {
        OSVERSIONINFOEXW m_OSNativeVersion{};
        YVersion m_OSVersionNum;
        IEWindowsVersion m_OSVersion = E_WV_Unknown;
        std::wstring m_OSName;
        std::wstring m_OSNameShort;
    };
    static IVersionFacts const& Facts();
    static OSVERSIONINFOEXW GetWindowsVersionNative();
    static bool GetOSNameFromReg(std::wstring& name);
};
