// Windows helpers: the version class, symbolic names and system texts of error codes.
#pragma once

#include "YVersion/YVersion.h"
#include "exceptions/YErrorText.h"
#include "com/Unknwn.h"
#include "win32/Dpi.h"
#include "win32/Acl.h"
#include "win32/ShellFolder.h"
#include "win32/SystemInfo.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class YBuffer;

// The error names and texts (ErrorMessage, DefErrorMessage, HRESULT…ErrorMessageW) come from YErrorText.
class YOSHelper_MSWindows : public YErrorText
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

    // Windows Installer exit codes.
    static std::wstring GetMSIErrorAsStr(int code);
    static IEMSIResult ConvertMSIError(int code);

    // ---- Log header facts (application log) ----
    // The first component of the Windows folder ("windir"); without one, the root of the file system ("\\").
    static std::wstring GetSystemDrive();
    // No screen here: the default screen's 96 pixels per inch, 100%.
    static std::uint32_t GetPrimaryScreenDpiValue(bool physical);
    static std::uint32_t GetPrimaryScreenScalingPercentage(bool physical);
    // No WMI here: the locator cannot be created, which is logged ("GRAN - FAILED - CoCI - "); false with an
    // empty text.
    static bool GetRegisteredAntivirusName(std::wstring& names);

    // ---- Locale names and information ----
    // The locale name of an LCID (neutral LCIDs give neutral names); empty on failure.
    static std::wstring GetLocaleName(DWORD lcid);
    // One item of locale information by locale name; empty on failure.
    static std::wstring GetLocaleInfoA(std::wstring const& localeName, DWORD type);

    // ---- Small system actions ----
    static bool RestartComputer();
    static bool IsThemed();
    static bool AddFilePermissionsToGroup(std::wstring const& path, WELL_KNOWN_SID_TYPE group, DWORD accessMask);
    static void ShowErrorDialog(std::wstring const& caption, std::wstring const& message);
    static void ShowErrorDialog(std::string const& caption, std::string const& message);
    // The shell's answer: above 32 on success.
    static std::int32_t ShowWebPage(std::string const& url, HWND owner, bool log);

    // ---- Network adapters ----
    class IMACAddress
    {
    public:
        IMACAddress();
        IMACAddress(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                    unsigned char b5);
        // "00-1A-2B-3C-4D-5E"
        std::string GetStr() const;
        std::string MACByteToStr(unsigned char value) const;

        unsigned char m_Bytes[6];
    };
    // Appends one address per adapter; false (logged) when the adapters cannot be listed.
    static bool GetMACaddresses(std::vector<IMACAddress>& addresses);

    // ---- Name tables ----
    static std::string WndProcMessageToStr(unsigned short message);
    static std::string WinEventHookToStr(DWORD event);
    static std::string ShellExecuteErrorToStr(int value);

    // ---- DPI awareness ----
    static bool SetProcessDPIAware();
    static HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS awareness);
    static BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);
    static DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);
    // A ceiling of 0 means none; with no screen here, no ceiling refuses.
    static bool EnableDpiAwareness(unsigned int dpiCeiling);

    // ---- Shell folders and opening files ----
    static bool ShowFolderListDialog(std::string& folder, std::string const& title, HWND owner);
    static bool ShowFolderListDialog(std::wstring& folder, std::wstring const& title, HWND owner);
    // Free the list with ILFree; null on failure.
    static PIDLIST_ABSOLUTE PathToIDL(std::wstring const& path);
    static bool OpenInExplorer(std::wstring const& path);
    // 0 when started without waiting, the exit code after waiting, minus the Win32 error on failure, -1 after
    // an exception.
    static int Open(std::wstring const& file, std::wstring const& parameters, bool elevate, bool wait);
    // The extension with its leading dot.
    static bool IsExtensionAssociatedWithProgram(std::wstring const& extension);

    // ---- GUIDs and UUIDs ----
    static std::string GenUUID(bool textForm);
    // The zero GUID when the text is invalid.
    static GUID StrToGUID(std::string const& text);
    static std::wstring GUIDToStr(GUID const& guid);
    static std::wstring PathToGUID(std::wstring const& path, bool unused);

    // ---- Component registration ----
    static bool RegisterComponent(std::wstring const& path, bool elevate);
    static bool UnregisterComponent(std::wstring const& path, bool elevate);

    // ---- Installer packages ----
    static bool UnpackMSIInstaller(std::wstring const& installer, std::wstring const& destination, bool quiet);
    static int InstallMSIPackage(std::wstring const& package, bool quiet, bool repair);
    static int UninstallMSIPackage(std::wstring const& product, std::wstring const& displayName, bool quiet);
    static int ExtractMSIPackage(std::wstring const& package, std::wstring const& destination, bool quiet);
    static void ExtractMSILogInfos(std::wstring const& logPath);

    // ---- Deleting a file held open elsewhere ----
    static bool StartAutoDeleteFileOnUnlock(std::wstring const& path, unsigned int seconds);

    // ---- Installed applications ----
    struct IInstalledApp
    {
        IInstalledApp(std::wstring const& name, std::wstring const& version, std::wstring const& publisher,
                      std::wstring const& installLocation);
        IInstalledApp(IInstalledApp&& other) noexcept;
        IInstalledApp(IInstalledApp const&) = default;
        IInstalledApp& operator=(IInstalledApp const&) = default;
        IInstalledApp& operator=(IInstalledApp&&) = default;

        std::wstring m_Name;
        std::wstring m_Publisher;
        std::wstring m_InstallLocation;
        YVersion m_Version;
    };
    // Appends the applications registered for removal and sorts the whole list by name.
    static bool ListInstalledApps(bool uniqueNames, std::vector<IInstalledApp>& applications);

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
