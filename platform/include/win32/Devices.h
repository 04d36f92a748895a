// Devices, disks and volumes: read-only stand-ins of the Setup API, the Configuration Manager, the storage and
// reparse-point device controls and the volume functions, over /sys, /proc/self/mountinfo and symbolic links.
//
// Devices are the USB devices (interfaces left out), the PCI devices and the disks of /sys/block that have a
// `device` link. Ids take Windows forms: USB\VID_xxxx&PID_xxxx\<serial>, PCI\VEN_xxxx&DEV_xxxx\<name>, a disk
// on USB USBSTOR\DISK&VEN_<vendor>&PROD_<model>\<serial> (its parent the USB device), another disk
// <BUS>\DISK&VEN_<vendor>&PROD_<model>\<name>. A disk's interface path is \dev\<name>, found by kernel name and
// never opened. DeviceNumber is (major << 20) | minor of the whole disk; PartitionNumber the partition's number.
// Volumes are partitions and disks without partitions; their own instance id is STORAGE\VOLUME\_??_ followed by
// the disk's parent id ('\' as '#') and the kernel name.
//
// A drive is a mount point of /proc/self/mountinfo (pseudo file systems left out) in the internal path form, with
// a trailing backslash. Mounting and ejecting are not possible here (ERROR_NOT_SUPPORTED, nothing changes).
#pragma once

#include "com/Unknwn.h"
#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <string>

// ---- Setup API and Configuration Manager ----
using HDEVINFO = void*;
using DEVINST = DWORD;
using CONFIGRET = DWORD;

constexpr DWORD DIGCF_DEFAULT = 0x1;
constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD DIGCF_ALLCLASSES = 0x4;
constexpr DWORD DIGCF_PROFILE = 0x8;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_SERVICE = 0x04;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_MFG = 0x0B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
constexpr DWORD SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0E;
constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16;
constexpr DWORD SPDRP_INSTALL_STATE = 0x22;

constexpr DWORD REG_NONE_TYPE = 0;
constexpr DWORD REG_SZ_TYPE = 1;
constexpr DWORD REG_DWORD_TYPE = 4;
constexpr DWORD REG_MULTI_SZ_TYPE = 7;

constexpr CONFIGRET CR_SUCCESS = 0;
constexpr CONFIGRET CR_INVALID_DEVNODE = 5;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_REMOVE_VETOED = 0x17;

constexpr GUID GUID_DEVINTERFACE_DISK = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID GUID_DEVINTERFACE_CDROM = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID GUID_DEVINTERFACE_VOLUME = {
    0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID GUID_DEVINTERFACE_FLOPPY = {
    0x53F56311, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

struct SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DEVINST DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA
{
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A
{
    DWORD cbSize;
    CHAR DevicePath[1];
};

// Device sets: all present devices, or the present disk, CD-ROM, floppy or volume interfaces.
HDEVINFO SetupDiGetClassDevsA(GUID const* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, GUID const* interfaceGuid, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, LPDWORD requiredSize,
                                      SP_DEVINFO_DATA* device);
// Text properties as REG_SZ (the hardware id as REG_MULTI_SZ), the install state as a REG_DWORD.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, LPDWORD type,
                                       BYTE* buffer, DWORD size, LPDWORD requiredSize);
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST device, ULONG flags);
CONFIGRET CM_Get_Device_IDA(DEVINST device, char* buffer, ULONG length, ULONG flags);
// Ejecting is not possible here: CR_REMOVE_VETOED with the veto type PNP_VetoIllegalDeviceRequest (8).
CONFIGRET CM_Request_Device_EjectW(DEVINST device, int* vetoType, wchar_t* vetoName, ULONG nameLength, ULONG flags);

// ---- Device controls ----
constexpr DWORD FILE_DEVICE_DISK = 7;
constexpr DWORD IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080;
constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;
constexpr DWORD IOCTL_STORAGE_GET_HOTPLUG_INFO = 0x2D0C14;
constexpr DWORD FSCTL_SET_REPARSE_POINT = 0x000900A4;
constexpr DWORD FSCTL_GET_REPARSE_POINT = 0x000900A8;
constexpr DWORD FSCTL_DELETE_REPARSE_POINT = 0x000900AC;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003u;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;
constexpr DWORD MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16384;

struct STORAGE_DEVICE_NUMBER
{
    DWORD DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;
};

enum STORAGE_PROPERTY_ID
{
    StorageDeviceProperty = 0
};
enum STORAGE_QUERY_TYPE
{
    PropertyStandardQuery = 0
};

struct STORAGE_PROPERTY_QUERY
{
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    BYTE AdditionalParameters[1];
};

struct STORAGE_DESCRIPTOR_HEADER
{
    DWORD Version;
    DWORD Size;
};

struct STORAGE_DEVICE_DESCRIPTOR
{
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BYTE RemovableMedia;
    BYTE CommandQueueing;
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    DWORD BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[1];
};

struct STORAGE_HOTPLUG_INFO
{
    DWORD Size;
    BYTE MediaRemovable;
    BYTE MediaHotplug;
    BYTE DeviceHotplug;
    BYTE WriteCacheEnableOverride;
};

// The storage controls answer on handles of \dev\<disk or partition>; the reparse-point controls on folder
// handles opened with FILE_FLAG_BACKUP_SEMANTICS. Reparse buffers hold UTF-16 names, as Windows lays them out;
// a junction is a symbolic link to a folder (FSCTL_SET swaps an empty folder for the link, FSCTL_DELETE swaps an
// empty folder back).
struct OVERLAPPED;
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     OVERLAPPED* overlapped);

// ---- Volumes and drives ----
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
constexpr DWORD FILE_SUPPORTS_REPARSE_POINTS = 0x80;

// Mount points, each with a trailing backslash, NUL-separated, ending in an extra NUL; the length without it.
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);
// Drive letters do not exist here: 0.
DWORD GetLogicalDrives();
// A mount point's volume, or a volume interface path's (\dev\<name>\): \\?\Volume{...}\.
BOOL GetVolumeNameForVolumeMountPointA(LPCSTR mountPoint, LPSTR name, DWORD size);
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR name, DWORD size);
// Root: a mount point (with its trailing backslash) or a volume name; the file-system type as the mount table names
// it, the label empty.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPSTR fileSystem, DWORD fileSystemSize);
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize);
// The mount point holding the path (whole components, case-sensitive), with a trailing backslash.
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD size);
// By file-system type on a mount point; anything else DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeW(LPCWSTR root);
UINT GetDriveTypeA(LPCSTR root);
// No DOS devices: 0 with ERROR_FILE_NOT_FOUND.
DWORD QueryDosDeviceA(LPCSTR device, LPSTR target, DWORD size);
DWORD QueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD size);
// Not possible here: FALSE with ERROR_NOT_SUPPORTED.
BOOL SetVolumeMountPointA(LPCSTR mountPoint, LPCSTR volumeName);
BOOL SetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR volumeName);

namespace platform
{
// Tests point the device tree at a fixture: sysRoot stands for /sys, mountInfo for /proc/self/mountinfo. Empty
// texts restore the system's own.
void SetDeviceTreeRoots(std::string const& sysRoot, std::string const& mountInfo);

// CreateFile for what is not a plain file: \dev\<name> with no access rights (a device, by kernel name), or a
// folder or link with FILE_FLAG_BACKUP_SEMANTICS (FILE_FLAG_OPEN_REPARSE_POINT: the link itself). False when the
// path is none of these (the caller opens it as a file); else the handle or INVALID_HANDLE_VALUE with the error.
bool OpenDeviceOrFolder(std::string const& posixPath, DWORD access, DWORD flags, HANDLE& handle);
} // namespace platform
