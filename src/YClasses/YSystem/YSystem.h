// System tools: devices, disks and volumes, executable facts, processes, junctions, integrity level, processor
// counts and real handles.
#pragma once

#include "YDll/YDLL.h"

#include "win32/Devices.h"
#include "win32/Window.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

#include "win32/ChildProcess.h"

// Reads the integrity level (the RID of the token's mandatory label) of a process; 0 or the Win32
// error of the failing step, with the RID left at 0.
DWORD GetProcessIntegrityLevel(DWORD processId, DWORD& rid);

// A text property of a device (a multi-string's first string); false when it cannot be read or is no text.
bool SetupDiGetDeviceRegistryProperty_String(HDEVINFO set, SP_DEVINFO_DATA& device, unsigned long property,
                                             std::string& value);
// The disk, floppy or CD-ROM interface whose storage device number is the given one; 0 when none.
DEVINST GetDrivesDevInstByDeviceNumber(long number, unsigned int driveType, char const* dosDeviceName);

// The run-time-loaded process-path entry points; usable when fGetModuleFileNameExW is set.
class YPSAPI
{
public:
    using IGetModuleFileNameExW = DWORD (*)(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
    using IGetProcessImageFileNameW = DWORD (*)(HANDLE process, LPWSTR name, DWORD size);
    using IQueryFullProcessImageNameW = BOOL (*)(HANDLE process, DWORD flags, LPWSTR name, LPDWORD size);

    YPSAPI();
    virtual ~YPSAPI();
    YPSAPI(YPSAPI const&) = delete;
    YPSAPI& operator=(YPSAPI const&) = delete;

    bool LoadModules();

    IGetModuleFileNameExW fGetModuleFileNameExW = nullptr;
    IGetProcessImageFileNameW fGetProcessImageFileNameW = nullptr;
    IQueryFullProcessImageNameW fQueryFullProcessImageNameW = nullptr;
    YDll m_PSAPIDLL;
    YDll m_Kernel32DLL;
};

// What a window search hands to its callback.
class YProcKillStruct : public YPSAPI
{
public:
    ~YProcKillStruct() override;

    std::wstring m_ProcessName;
    std::uint32_t m_Timeout = 2000;
    bool m_SafeTerminate = true;
    bool m_Result = false;
    bool m_HasWildcard = false;
    HWND m_hWnd = nullptr;
};

class YProcBringToFrontStruct : public YPSAPI
{
public:
    ~YProcBringToFrontStruct() override;

    std::wstring m_ProcessName;
    bool m_HasWildcard = false;
};

// The image path of a process (empty for id 0 or an unreadable process); of the process owning a window.
std::wstring GetProcessPath(unsigned long processId, YPSAPI* psapi);
std::wstring GetWindowPath(HWND window, YPSAPI* psapi);

// The mount point showing a volume (its \\?\Volume{...}\ name); false when none does.
bool GetVolumeMountPoint(std::string const& volumeName, std::string& mountPoint);

class YSystem
{
public:
    enum IEProcIntegriyLevel : std::int32_t
    {
        E_PIL_None = 0,
        E_PIL_Unknown = 1,
        E_PIL_Low = 2,
        E_PIL_Medium = 3,
        E_PIL_MediumPlus = 4,
        E_PIL_High = 5,
        E_PIL_System = 6,
        E_PIL_Protected = 7
    };

    struct ICPUInfo
    {
        std::uint32_t m_LogicalProcessors = 0;
        std::uint32_t m_Cores = 0;
        std::uint32_t m_Packages = 0;
    };

    // The level of the calling process; E_PIL_None when it cannot be read or matches no level.
    static IEProcIntegriyLevel GetProcessIntegrityLevel();
    // The level's name; "Unknown" outside 1 to 7.
    static std::wstring ToStr(IEProcIntegriyLevel level);
    // The class of a raw level (exact values only); an unmatched one is logged and gives E_PIL_None.
    static IEProcIntegriyLevel IntegrityLevelOfRID(DWORD rid);

    // The parent of a process (of the calling one without argument); 0 when it is not found.
    static DWORD GetParentProcessID(DWORD processId);
    static DWORD GetParentProcessID();

    static bool GetCPUInfo(ICPUInfo& info);

    // Real handles, valid in other threads; the caller closes them. Null on failure.
    static HANDLE ConvertPseudoToRealHandle(HANDLE handle, bool inheritable);
    static HANDLE GetCurrentThreadHandle(bool inheritable);
    static HANDLE GetCurrentProcessHandle(bool inheritable);

    // ---- Devices and disks ----
    struct IDevice
    {
        std::string m_Description;
        std::string m_FriendlyName;
        std::string m_HardwareID;
        std::string m_Class;
        std::string m_Enumerator;
        std::string m_Location;
        std::string m_Manufacturer;
        std::string m_Service;
        std::string m_PDOName;
        std::string m_InstallState;
        std::string m_ParentID;
    };

    struct IDisk
    {
        std::string m_DeviceID;
        std::string m_DevicePath;
        std::string m_VendorID;
        std::string m_ProductID;
        std::string m_SerialNumber;
        std::uint32_t m_DeviceType = 0;
        std::uint32_t m_DeviceNumber = 0;
        std::uint32_t m_PartitionNumber = 0;
        bool m_DeviceHotplug = false;
        bool m_MediaRemovable = false;
        bool m_MediaHotplug = false;
    };

    // Every present device whose hardware id contains the filter (any letter case; null or empty: all).
    static bool ListDevices(std::vector<IDevice>& devices, char const* filter);
    static bool ListDisks(std::vector<IDisk>& disks);
    static bool GetDeviceNumber(char const* devicePath, STORAGE_DEVICE_NUMBER& number);
    static std::string GetDiskSerialNumber(char const* devicePath);
    static bool GetDiskHotPlugInfo(IDisk& disk);
    // The 64-bit FireWire id after the second separator of a device id or path ('#' or '\\').
    static bool GetFirewireID(std::string const& deviceID, std::string& text, unsigned char* bytes);
    static bool GetFirewireID(std::string const& deviceID, std::string& text);
    static bool GetFirewireID(std::string const& deviceID, unsigned char* bytes);

    // ---- Volumes and drives ----
    enum IEDriveType : std::int32_t
    {
        E_DT_Unknown = 0,
        E_DT_NoRootDir = 1,
        E_DT_Removable = 2,
        E_DT_Fixed = 3,
        E_DT_Remote = 4,
        E_DT_CDROM = 5,
        E_DT_RAMDisk = 6
    };

    struct IVolume
    {
        std::string m_DeviceID;
        std::string m_DevicePath;
        std::string m_VolumeName;
        std::string m_MountPoint;
        std::wstring m_Label;
        std::string m_FileSystem;
        bool m_Mounted = false;
        bool m_CasePreserved = false;
        bool m_CaseSensitive = false;
        bool m_UnicodeOnDisk = false;
        std::uint32_t m_MaxComponentLength = 0;
        std::uint32_t m_PartitionNumber = 0;
        IDisk m_Disk;
    };

    static bool ListVolumes(char const* filter, std::vector<IVolume>& volumes);
    static bool GetVolumeInfo(char const* devicePath, char const* deviceID, bool mount, IVolume& volume);
    static bool MountVolume(char const* volumeName);
    static bool MountVolume(char const* volumeName, char const* mountPoint);
    static bool MountVolume(wchar_t const* volumeName, wchar_t const* mountPoint);
    static bool GetDiskFileSystem(char const* path, std::string& fileSystem);
    static bool GetDiskFileSystem(wchar_t const* path, std::wstring& fileSystem);
    static bool GetDiskFileSystemV2(std::wstring const& path, std::wstring& fileSystem);
    static bool GetVolumeFromPath(std::wstring const& path, IVolume& volume);
    static std::string GetMountVolumeDiskSerialNumber(std::wstring const& path);
    static bool EjectDrive(char letter);
    static std::wstring ToStr(IEDriveType type);
    static IEDriveType GetDriveTypeA(std::wstring const& rootPath);

    // ---- Executable-file facts ----
    enum IEBinaryType : std::int32_t
    {
        E_BT_Win32 = 0,
        E_BT_Win64 = 1,
        E_BT_DOS = 2,
        E_BT_OS2 = 3,
        E_BT_PIF = 4,
        E_BT_POSIX = 5,
        E_BT_Win16 = 6,
        E_BT_Unknown = 7
    };

    enum IEMachineType : std::uint16_t
    {
        E_MT_Unknown = 0,
        E_MT_I386 = 0x014C,
        E_MT_R4000 = 0x0166,
        E_MT_WCEMIPSV2 = 0x0169,
        E_MT_SH3 = 0x01A2,
        E_MT_SH3DSP = 0x01A3,
        E_MT_SH4 = 0x01A6,
        E_MT_SH5 = 0x01A8,
        E_MT_ARM = 0x01C0,
        E_MT_THUMB = 0x01C2,
        E_MT_AM33 = 0x01D3,
        E_MT_POWERPC = 0x01F0,
        E_MT_POWERPCFP = 0x01F1,
        E_MT_IA64 = 0x0200,
        E_MT_MIPS16 = 0x0266,
        E_MT_MIPSFPU = 0x0366,
        E_MT_MIPSFPU16 = 0x0466,
        E_MT_EBC = 0x0EBC,
        E_MT_AMD64 = 0x8664,
        E_MT_M32R = 0x9041
    };

    static IEBinaryType GetBinaryTypeA(std::wstring const& path);
    // The Machine field of a PE file; 0 when missing, not PE or unreadable.
    static IEMachineType GetPEBinaryMachineType(std::wstring const& path);
    // 1 with the certificate table's file offset and size, 0 when there is none, -1 missing or unreadable.
    static int GetPECertificateOffset(std::wstring const& path, unsigned int& offset, unsigned int& size);
    static std::string ToStr(IEMachineType type);

    // ---- Junctions (links to folders) ----
    static bool CreateJunction(std::wstring const& target, std::wstring const& junction, bool useExisting);
    // 1 a junction, 0 not, -1 cannot be told.
    static int IsDirectoryJunction(std::wstring const& path);
    static bool GetJunctionDirectory(std::wstring const& junction, std::wstring& target);
    static bool DeleteJunction(std::wstring const& junction, bool keepFolder);

    // ---- Processes ----
    // 1 running, 0 not (an ended process too), -1 cannot be told.
    static int IsProcessRunning(std::uint32_t processId);
    // Appends the paths of the processes whose path matches the filter ('*' and '?' as in MatchFilter; empty or
    // "*": all).
    static bool ListProcesses(std::wstring const& filter, std::vector<std::wstring>& paths);
    static bool FindProcess(std::wstring const& name, HWND* window = nullptr);
    static bool BringProcessToFront(std::wstring const& name);
    static bool KillProcess(std::wstring const& name, std::uint32_t timeout, bool safe);
    // Ends the first process (never this one, never pid 1) whose path matches; true when nothing matched;
    // false with the error when a match could not be opened or ended.
    static bool KillProcessNoHWND(std::wstring const& name, std::uint32_t timeout, bool safe);
    static bool CloseProcess(std::wstring const& name, std::uint32_t timeout);
    // Asks the process to end (SIGTERM), ends it by force after the timeout; true only when it has ended, else
    // false with WAIT_TIMEOUT (258), or ERROR_PROCESS_ABORTED (1067) when it had ended before.
    static bool SafeTerminateProcess(HANDLE process, std::uint32_t exitCode, std::uint32_t timeout);
    static BOOL EnumWindowsCB_ForFind(HWND window, LPARAM parameter);
    static BOOL EnumWindowsCB_ForBringToFront(HWND window, LPARAM parameter);
    static BOOL EnumWindowsCB_ForKill(HWND window, LPARAM parameter);
    static BOOL EnumWindowsCB_ForClose(HWND window, LPARAM parameter);

    // Starts a program; the caller closes the handles. 0 or the Win32 error.
    static std::uint32_t StartProcess(std::wstring const& application, std::wstring const& parameters,
                                      std::wstring const& workingFolder, PROCESS_INFORMATION& information);
    // Starts and, when asked, waits for the exit code; false with the last error set.
    static bool StartProcess(std::wstring const& application, std::wstring const& parameters,
                             std::wstring const& workingFolder, bool wait, std::uint32_t& exitCode);
    // Starts with the output (standard output and error) captured until the child ends; false when it cannot
    // start or writes more than the captured-output limit. The flag changes nothing.
    static bool StartProcess(std::wstring const& application, std::wstring const& parameters,
                             std::wstring const& workingFolder, bool flag, std::string& output,
                             std::uint32_t& exitCode);
    // As StartProcess when not elevated; as root (elevated, without a desktop shell) 1400 and nothing starts.
    static std::uint32_t StartProcessNormalRights(std::wstring const& application, std::wstring const& parameters,
                                                  std::wstring const& workingFolder, PROCESS_INFORMATION& information,
                                                  bool show);
    static bool StartProcessNormalRights(std::wstring const& application, std::wstring const& parameters,
                                         std::wstring const& workingFolder, bool wait, std::uint32_t& exitCode,
                                         bool show);
    // Opens a document or starts a program through the shell: 0, the exit code after a wait, the negated error.
    static int ShellExec(std::wstring const& file, std::wstring const& parameters, bool elevate, bool wait);
};
