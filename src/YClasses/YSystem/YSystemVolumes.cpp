/*
 * Enumerates the volume device interfaces, joins each one to its physical disk, and builds
 * mounting, file system lookup and ejection around that. ListVolumes collects the disks first,
 * then tests each interface's device ids against the filter and fills an entry through
 * GetVolumeInfo. Path lookups reduce a path to its mount point with VolumePathOf, then ask Windows
 * directly or search a fresh listing, as no volume list is kept between calls. Ordinary failures
 * come back as false, while null arguments to the two-argument mount calls and to
 * GetDiskFileSystem throw.
 */
#include "YSystem/YSystem.h"

#include "YSystem/YSystemInternal.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"

#include "win32/Devices.h"
#include "win32/Library.h"
#include "win32/Sync.h"

#include <cstring>
#include <vector>

namespace
{
constexpr DWORD kIdBufferSize = 1024;
constexpr DWORD kNameBufferSize = 1024;
constexpr DWORD kFileSystemNameSize = 64;
constexpr DWORD kVolumePathSize = 2048;
constexpr int kEjectAttempts = 3;
constexpr DWORD kEjectPause = 500;

using ysystem::IErrorModeGuard;

std::string DeviceIdOf(DEVINST instance)
{
    return ysystem::DeviceIdOf(instance, kIdBufferSize);
}

std::string Narrow(std::wstring const& text)
{
    return YStringTools::Utf16ToUtf8(text);
}

std::wstring Widen(std::string const& text)
{
    return YStringTools::IsUTF8(text) ? YStringTools::Utf8ToUtf16(text) : YStringTools::StrToWStr(text);
}

std::string Win32Code(DWORD code)
{
    return "(" + std::to_string(code) + ") " + Narrow(YOSHelper_MSWindows::DefErrorMessage(code));
}

// The three tests of a volume filter: lower-case form, unchanged form, the built-in device name.
struct IFilterMatch
{
    bool m_LR = false;
    bool m_UR = false;
    bool m_IR = false;

    // The caller passes the filter already folded both ways. For id USB\Disk_ab and filter Disk,
    // lower is disk and is found in the folded id, so m_LR is true; upper is DISK and is absent
    // from the unchanged id, so m_UR is false. m_IR ignores the filter: an id containing IPOD
    // matches whatever was asked for.
    IFilterMatch(std::string const& id, std::string const& lower, std::string const& upper)
        : m_LR(YStringTools::ToLowerCaseAZ(id).find(lower) != std::string::npos),
          m_UR(id.find(upper) != std::string::npos), m_IR(id.find("IPOD") != std::string::npos)
    {
    }
    bool Any() const { return m_LR || m_UR || m_IR; }
    // An upper-case id that matches the filter but lacks IPOD gives true, true, false, so it
    // counts as mixed too and gets logged.
    bool Mixed() const { return !(m_LR == m_UR && m_UR == m_IR); }
    void Log(char const* prefix, std::string const& id) const
    {
        YLogLine(LOG_CH_ERROR) << prefix << "LR - " << m_LR << " - LS - " << YStringTools::ToLowerCaseAZ(id)
                               << " - UR - " << m_UR << " - US - " << id << " - IR - " << m_IR;
    }
};

// The partition number is left out of the comparison, so volumes on different partitions of one
// disk find the same entry. The pointer refers into disks and holds only while that vector is
// unchanged.
YSystem::IDisk const* DiskOf(std::vector<YSystem::IDisk> const& disks, STORAGE_DEVICE_NUMBER const& number)
{
    for (YSystem::IDisk const& disk : disks)
    {
        if (disk.m_DeviceType == number.DeviceType && disk.m_DeviceNumber == number.DeviceNumber)
            return &disk;
    }
    return nullptr;
}

// The mount point (internal form, trailing backslash) that holds a path; empty when it cannot be found.
std::wstring VolumePathOf(std::wstring const& path, DWORD& error)
{
    std::vector<wchar_t> buffer(kVolumePathSize, 0);
    if (!::GetVolumePathNameW(path.c_str(), buffer.data(), kVolumePathSize))
    {
        // Written on failure only, so callers start error at zero. It is read at once because a
        // later API call could replace it.
        error = ::GetLastError();
        return {};
    }
    buffer.back() = 0;
    return buffer.data();
}
} // namespace

// Searches drive roots only, so a volume mounted just in a folder is not found. volumeName needs
// the trailing backslash that Windows returns, as the comparison is exact. After a miss mountPoint
// can hold the last root tried, so use it only when the result is true.
bool GetVolumeMountPoint(std::string const& volumeName, std::string& mountPoint)
{
    DWORD const size = ::GetLogicalDriveStringsA(0, nullptr);
    std::vector<char> roots(static_cast<std::size_t>(size) + 1, 0);
    DWORD const length = ::GetLogicalDriveStringsA(size, roots.data());
    // A length above size means the buffer became too small, for instance because a drive appeared
    // between the two calls.
    if (length == 0 || length > size)
        return false;
    for (char const* root = roots.data(); *root; root += std::strlen(root) + 1)
    {
        mountPoint = root;
        char name[kNameBufferSize] = {0};
        if (::GetVolumeNameForVolumeMountPointA(root, name, sizeof(name)) && volumeName == name)
            return true;
    }
    return false;
}

// Replaces the contents of volumes; a null or empty filter accepts every interface. The result
// comes from the enumeration and does not tell whether the filter matched anything.
bool YSystem::ListVolumes(char const* filter, std::vector<IVolume>& volumes)
{
    volumes.clear();
    std::vector<IDisk> disks;
    ListDisks(disks);
    std::string const text = filter ? filter : "";
    std::string const lower = YStringTools::ToLowerCaseAZ(text);
    std::string const upper = YStringTools::ToUpperCaseAZ(text);
    bool const vistaOrLater = YOSHelper_MSWindows::GetWindowsVersion() >= YOSHelper_MSWindows::E_WV_Vista;
    return ysystem::ForEachDeviceInterface(
        GUID_DEVINTERFACE_VOLUME, [&](std::string const& devicePath, SP_DEVINFO_DATA const& data) {
            DEVINST parent = 0;
            ::CM_Get_Parent(&parent, data.DevInst, 0);
            std::string id = DeviceIdOf(parent);
            if (text.empty())
            {
                if (vistaOrLater)
                    id = DeviceIdOf(data.DevInst);
            }
            else
            {
                bool listed = false;
                // Pass 1 tests the parent's id and pass 2 the volume's own; before Vista the loop
                // ends after pass 1. The id that matched is the one stored in the entry, so the
                // order of the passes decides which is reported.
                for (int pass = 1;; ++pass)
                {
                    IFilterMatch const match(id, lower, upper);
                    if (match.Any())
                    {
                        if (match.Mixed())
                            match.Log("S1 - ", id);
                        if (pass > 1)
                            YLogLine(LOG_CH_INFO) << "Found on pass - " << pass;
                        listed = true;
                        break;
                    }
                    if (pass >= 2 || !vistaOrLater)
                        break;
                    id = DeviceIdOf(data.DevInst);
                }
                if (!listed)
                {
                    // Neither id matched, so the volume is traced to its disk through the device
                    // number and that disk's id is tested. The returns leave the callback only and
                    // skip this interface.
                    STORAGE_DEVICE_NUMBER number;
                    if (!GetDeviceNumber(devicePath.c_str(), number))
                        return;
                    IDisk const* disk = DiskOf(disks, number);
                    if (!disk || disk->m_DeviceID.empty())
                        return;
                    IFilterMatch const match(disk->m_DeviceID, lower, upper);
                    if (!match.Any())
                        return;
                    if (match.Mixed())
                        match.Log("S2 - ", disk->m_DeviceID);
                    id = disk->m_DeviceID;
                    YLogLine(LOG_CH_WARNING, YLogLine::NoTime) << "OK - LV - Alternative match";
                }
            }
            // Added before it is filled, so an interface whose details cannot be read still
            // appears in the list. The reference stays valid because nothing else is appended
            // during this callback.
            volumes.emplace_back();
            IVolume& volume = volumes.back();
            if (!GetVolumeInfo(devicePath.c_str(), id.c_str(), false, volume))
                YLogLine(LOG_CH_INFO) << "LV  - GVI - FAILED - " << id << " - " << devicePath;
            // Read for every accepted volume, since the lookup above runs only in the fallback. If
            // it fails, the partition number and disk keep their initial values.
            STORAGE_DEVICE_NUMBER number;
            if (GetDeviceNumber(devicePath.c_str(), number))
            {
                volume.m_PartitionNumber = number.PartitionNumber;
                if (IDisk const* disk = DiskOf(disks, number))
                    volume.m_Disk = *disk;
            }
        });
}

// Returns true once the volume name is known. A missing mount point, label or file system is not a
// failure: a drive without a formatted medium can still give true. When the name lookup fails,
// m_DeviceID and m_DevicePath are already set.
bool YSystem::GetVolumeInfo(char const* devicePath, char const* deviceID, bool mount, IVolume& volume)
{
    if (!devicePath || !*devicePath)
        return false;
    volume.m_DeviceID = deviceID;
    volume.m_DevicePath = devicePath;
    std::string path = devicePath;
    // GetVolumeNameForVolumeMountPoint requires the trailing backslash; m_DevicePath keeps the
    // form that was passed in.
    if (path.back() != '\\')
        path += '\\';
    char name[kNameBufferSize] = {0};
    if (!::GetVolumeNameForVolumeMountPointA(path.c_str(), name, sizeof(name)))
    {
        YLogLine(LOG_CH_INFO) << "GVNFVMP - FAILED - " << deviceID << " - " << devicePath;
        return false;
    }
    volume.m_VolumeName = name;
    if (GetVolumeMountPoint(volume.m_VolumeName, volume.m_MountPoint))
        volume.m_Mounted = true;
    else
    {
        // The failed search can leave another volume's drive root in m_MountPoint.
        volume.m_MountPoint.clear();
        volume.m_Mounted = false;
        // MountVolume reports success but not the letter it chose, so a second search finds it.
        if (mount && MountVolume(volume.m_VolumeName.c_str()) &&
            GetVolumeMountPoint(volume.m_VolumeName, volume.m_MountPoint))
            volume.m_Mounted = true;
        else if (!volume.m_Mounted)
            volume.m_MountPoint.clear();
    }
    std::vector<wchar_t> label(kNameBufferSize, 0);
    std::vector<wchar_t> fileSystem(kNameBufferSize, 0);
    DWORD serial = 0;
    DWORD component = 0;
    DWORD flags = 0;
    std::wstring const wideName = YStringTools::StrToWStr(volume.m_VolumeName);
    if (::GetVolumeInformationW(wideName.c_str(), label.data(), kNameBufferSize, &serial, &component, &flags,
                                fileSystem.data(), kNameBufferSize))
    {
        volume.m_Label = label.data();
        volume.m_FileSystem = YStringTools::WStrToStr(std::wstring(fileSystem.data()));
        volume.m_CasePreserved = (flags & FILE_CASE_PRESERVED_NAMES) != 0;
        volume.m_CaseSensitive = (flags & FILE_CASE_SENSITIVE_SEARCH) != 0;
        volume.m_UnicodeOnDisk = (flags & FILE_UNICODE_ON_DISK) != 0;
        volume.m_MaxComponentLength = component;
    }
    return true;
}

// Tries only the first free letter from C upward; if mounting there fails, the next letter is not
// tried.
bool YSystem::MountVolume(char const* volumeName)
{
    if (!volumeName || !*volumeName)
    {
        YLogLine(LOG_CH_WARNING) << "MV - FAILED - V - 0";
        return false;
    }
    DWORD drives = 0;
    {
        IErrorModeGuard errorMode;
        drives = ::GetLogicalDrives();
    }
    // Bit 0 stands for A, so starting at bit 2 leaves A and B alone. With drives = 0x0D, bits 0, 2
    // and 3 are set; bit 4 is the first free one, and 'A' + 4 gives E:\.
    for (int bit = 2; bit <= 25; ++bit)
    {
        if (!(drives & (1u << bit)))
        {
            char root[] = "x:\\";
            root[0] = static_cast<char>('A' + bit);
            return MountVolume(volumeName, root);
        }
    }
    YLogLine(LOG_CH_ERROR) << "MV - FAILED - no free drive letters - " << YStringTools::ToHexWStr(drives, false, L"0x");
    return false;
}

namespace
{
// The API function is passed in so that its character type fits the strings. Both strings must be
// non-empty, since back() on an empty string is undefined; the callers check this first.
template <class Char, class SetMountPoint>
bool MountVolumeAt(std::basic_string<Char> name, std::basic_string<Char> mountPoint, SetMountPoint setMountPoint)
{
    if (name.back() != Char('\\'))
        name += Char('\\');
    if (mountPoint.back() != Char('\\'))
        mountPoint += Char('\\');
    BOOL ok = FALSE;
    DWORD error = 0;
    {
        IErrorModeGuard errorMode;
        ok = setMountPoint(mountPoint.c_str(), name.c_str());
        // Read before the guard's destructor can make calls that replace the error code.
        error = ::GetLastError();
    }
    if (ok)
    {
        YLogLine(LOG_CH_INFO) << "MV - OK";
        return true;
    }
    YLogLine(LOG_CH_WARNING) << "MV - FAILED - " << Win32Code(error);
    return false;
}
} // namespace

bool YSystem::MountVolume(char const* volumeName, char const* mountPoint)
{
    // assertion texts differ from the conditions
    if (!volumeName)
        Y_THROW("Assertion FAILED - volume");
    if (!mountPoint)
        Y_THROW("Assertion FAILED - mount");
    if (!*volumeName)
    {
        YLogLine(LOG_CH_WARNING) << "MV - FAILED - volStr len ZERO";
        return false;
    }
    if (!*mountPoint)
    {
        YLogLine(LOG_CH_ERROR) << "MV - FAILED - drive len ZERO";
        return false;
    }
    return MountVolumeAt(std::string(volumeName), std::string(mountPoint), ::SetVolumeMountPointA);
}

// Stricter than the narrow overload: an empty name or mount point throws here instead of returning
// false.
bool YSystem::MountVolume(wchar_t const* volumeName, wchar_t const* mountPoint)
{
    // assertion texts differ from the conditions
    if (!volumeName)
        Y_THROW("Assertion FAILED - volume");
    if (!mountPoint)
        Y_THROW("Assertion FAILED - mount");
    if (!*volumeName)
        Y_THROW("Assertion FAILED - volStr.length()");
    if (!*mountPoint)
        Y_THROW("Assertion FAILED - drive.length()");
    return MountVolumeAt(std::wstring(volumeName), std::wstring(mountPoint), ::SetVolumeMountPointW);
}

// The root is the mount point holding the path (drive letters do not exist here).
bool YSystem::GetDiskFileSystem(char const* path, std::string& fileSystem)
{
    // assertion text differs from the condition
    if (!path)
        Y_THROW("Assertion FAILED - disk");
    DWORD error = 0;
    std::string const root = Narrow(VolumePathOf(Widen(path), error));
    char name[kFileSystemNameSize] = {0};
    // An empty root means VolumePathOf failed. fileSystem is written only on success, so the
    // caller's text survives a false result.
    if (root.empty() ||
        !::GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, kFileSystemNameSize))
        return false;
    fileSystem = name;
    return true;
}

bool YSystem::GetDiskFileSystem(wchar_t const* path, std::wstring& fileSystem)
{
    // assertion text differs from the condition
    if (!path)
        Y_THROW("Assertion FAILED - disk");
    DWORD error = 0;
    std::wstring const root = VolumePathOf(path, error);
    wchar_t name[kFileSystemNameSize] = {0};
    if (root.empty() ||
        !::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, kFileSystemNameSize))
        return false;
    fileSystem = name;
    return true;
}

// Exceptions are logged and end as false. A false result may still carry NETWORK or UNKNOWN in
// fileSystem, or leave it unchanged. The direct query returns the name as Windows spells it, while
// the fallback returns it in upper case.
bool YSystem::GetDiskFileSystemV2(std::wstring const& path, std::wstring& fileSystem)
{
    try
    {
        DWORD error = 0;
        std::wstring const root = VolumePathOf(path, error);
        wchar_t name[kFileSystemNameSize] = {0};
        if (!root.empty() &&
            ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, kFileSystemNameSize))
        {
            fileSystem = name;
            return true;
        }
        // The direct query has failed by now. A path such as \\srv\share stops here and skips the
        // volume search. A path shorter than two characters compares unequal without throwing.
        if (path.compare(0, 2, L"\\\\") == 0)
        {
            YLogLine(LOG_CH_INFO) << "Archive - dest file system - NETWORK - use default size";
            fileSystem = L"NETWORK";
            return false;
        }
        std::vector<IVolume> volumes;
        if (!ListVolumes(nullptr, volumes))
        {
            fileSystem = L"UNKNOWN";
            return false;
        }
        for (IVolume const& volume : volumes)
        {
            if (volume.m_MountPoint.empty())
                continue;
            if (!root.empty() && Widen(volume.m_MountPoint) == root)
            {
                fileSystem = Widen(YStringTools::ToUpperCaseAZ(volume.m_FileSystem));
                return true;
            }
        }
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
    }
    return false;
}

// Picks the volume whose drive root equals the path's mount point. A path below a folder mount
// resolves to that folder, which the listing does not hold, and ends as not found. volume is
// written only on success.
bool YSystem::GetVolumeFromPath(std::wstring const& path, IVolume& volume)
{
    std::vector<IVolume> volumes;
    if (!ListVolumes("", volumes))
    {
        YLogLine(LOG_CH_ERROR) << "GVFP - FAILED - list volumes";
        return false;
    }
    DWORD error = 0;
    std::wstring const key = VolumePathOf(path, error);
    if (key.empty())
    {
        YLogLine(LOG_CH_ERROR) << "GVFP - FAILED - get path name - " << Win32Code(error);
        return false;
    }
    // Mount points are compared whole and case-sensitively.
    for (IVolume const& candidate : volumes)
    {
        if (!candidate.m_MountPoint.empty() && Widen(candidate.m_MountPoint) == key)
        {
            volume = candidate;
            return true;
        }
    }
    YLogLine(LOG_CH_ERROR) << "GVFP - FAILED - not found";
    return false;
}

// After a failed lookup the serial number comes from the freshly constructed volume, so the log is
// the only sign of the failure.
std::string YSystem::GetMountVolumeDiskSerialNumber(std::wstring const& path)
{
    IVolume volume;
    if (!GetVolumeFromPath(path, volume))
        YLogLine(LOG_CH_ERROR) << "GMVDSN - FAILED - gvfp";
    return volume.m_Disk.m_SerialNumber;
}

// Goes from the letter to the device number, then to the device node and its parent, and asks
// Windows to eject that parent. When ejection is refused, the call blocks for at least 3 x 500 ms,
// since the pause also follows the last attempt.
bool YSystem::EjectDrive(char letter)
{
    // Clearing bit 0x20 turns lower case into upper: e is 0x65 and becomes 0x45, which is E. Other
    // characters may change too, but none lands in A to Z; 1 goes from 0x31 to 0x11 and is
    // rejected.
    letter = static_cast<char>(letter & ~0x20);
    if (letter < 'A' || letter > 'Z')
        return false;
    char devicePath[] = "\\\\.\\X:";
    devicePath[4] = letter;
    STORAGE_DEVICE_NUMBER number;
    if (!GetDeviceNumber(devicePath, number))
        return false;
    char root[] = "X:\\";
    root[0] = letter;
    UINT const driveType = ::GetDriveTypeA(root);
    char drive[] = "X:";
    drive[0] = letter;
    char dosName[260] = {0};
    if (!::QueryDosDeviceA(drive, dosName, sizeof(dosName)))
        return false;
    DEVINST const instance = GetDrivesDevInstByDeviceNumber(static_cast<long>(number.DeviceNumber), driveType, dosName);
    if (!instance)
        return false;
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS)
        return false;
    for (int attempt = 0; attempt < kEjectAttempts; ++attempt)
    {
        wchar_t vetoName[260];
        vetoName[0] = 0;
        int vetoType = 0;
        // Success needs both a good return code and no veto. A veto can come from a file that is
        // still open, so a later attempt may succeed.
        if (::CM_Request_Device_EjectW(parent, &vetoType, vetoName, 260, 0) == CR_SUCCESS && vetoType == 0)
            return true;
        ::Sleep(kEjectPause);
    }
    return false;
}

// There is no default case: a value outside the listed ones leaves the switch and throws.
std::wstring YSystem::ToStr(IEDriveType type)
{
    switch (type)
    {
    case E_DT_Unknown:
        return L"Unknown";
    case E_DT_NoRootDir:
        return L"No root dir";
    case E_DT_Removable:
        return L"Removable";
    case E_DT_Fixed:
        return L"Fixed";
    case E_DT_Remote:
        return L"Remote";
    case E_DT_CDROM:
        return L"CDROM";
    case E_DT_RAMDisk:
        return L"RAM disk";
    }
    Y_THROW("Unknown drive type");
}

// Takes a wide path despite the A in its name. DRIVE_RAMDISK is the highest value accepted, and
// the cast relies on IEDriveType using the same numbers as the DRIVE_ constants.
YSystem::IEDriveType YSystem::GetDriveTypeA(std::wstring const& rootPath)
{
    UINT const type = ::GetDriveTypeW(rootPath.c_str());
    if (type > DRIVE_RAMDISK)
        Y_THROW("Unknown drive type");
    return static_cast<IEDriveType>(type);
}
