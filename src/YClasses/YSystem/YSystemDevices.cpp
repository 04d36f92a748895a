/*
 * Lists devices and disks through the Windows device setup functions and asks storage devices for
 * their number, serial text and hot-plug flags through control codes. ListDisks joins both sides:
 * for a disk interface it opens the path to query the device and reads vendor and product ids from
 * the parent's device id. GetDrivesDevInstByDeviceNumber goes the other way, from a storage number
 * back to the device instance. Device queries open their own short-lived handle, so nothing is
 * shared between calls. GetFirewireID is plain text parsing and touches no device.
 */
#include "YSystem/YSystem.h"

#include "YSystem/YSystemInternal.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"

#include "win32/Devices.h"
#include "win32/File.h"
#include "win32/Library.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace
{
// Also an upper limit: GetDrivesDevInstByDeviceNumber passes over an interface whose detail data
// needs more than this.
constexpr DWORD kDetailBufferSize = 1024;
constexpr DWORD kIdBufferSize = 1024;
constexpr DWORD kParentIdBufferSize = 256;

// A device handle opened with no access rights, closed when it goes.
class IDeviceHandle : public ysystem::IFileHandle
{
public:
    // Access 0 is enough because the storage control codes sent through this handle demand neither
    // read nor write access, so the queries do not need the right to read the raw disk.
    IDeviceHandle(char const* path, DWORD share)
        : IFileHandle(::CreateFileA(path, 0, share, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
};

std::string ParentIdOf(DEVINST instance, DWORD size)
{
    DEVINST parent = 0;
    ::CM_Get_Parent(&parent, instance, 0);
    return ysystem::DeviceIdOf(parent, size);
}

// The text after marker up to '&' or, when there is none, the next backslash; empty without a delimiter.
std::string IdField(std::string const& id, char const* marker)
{
    // For "USB\VID_1234&PID_5678\9" and marker "VID_", at is 4, the '&' is at 12 and start is 8,
    // so the result is "1234".
    std::size_t const at = id.find(marker);
    if (at == std::string::npos)
        return {};
    std::size_t end = id.find('&', at);
    if (end == std::string::npos)
        end = id.find('\\', at);
    if (end == std::string::npos)
        return {};
    std::size_t const start = at + std::strlen(marker);
    return end > start ? id.substr(start, end - start) : std::string();
}
} // namespace

bool SetupDiGetDeviceRegistryProperty_String(HDEVINFO set, SP_DEVINFO_DATA& device, unsigned long property,
                                             std::string& value)
{
    std::vector<BYTE> buffer;
    DWORD size = 0;
    DWORD type = 0;
    // The first call passes no buffer and size 0; it fails with ERROR_INSUFFICIENT_BUFFER and
    // stores the needed size, which the next call passes on. The loop repeats if the value has
    // grown meanwhile, and any other error ends it.
    while (!::SetupDiGetDeviceRegistryPropertyA(set, &device, static_cast<DWORD>(property), &type,
                                                buffer.empty() ? nullptr : buffer.data(), size, &size))
    {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer.assign(static_cast<std::size_t>(size) * 2, 0);
    }
    if (type != REG_SZ_TYPE && type != REG_MULTI_SZ_TYPE)
    {
        YLogLine(LOG_CH_ERROR) << "SDGDRP - FAILED - helper called for non string type - " << type << " - property - "
                               << property;
        return false;
    }
    // A property without data succeeds on the first call and leaves the buffer empty; value then
    // keeps what it held, and the result is still true.
    if (!buffer.empty())
    {
        buffer.push_back(0); // a value without its NUL still ends
        // Assigning from a plain character pointer stops at the first NUL, which is what reduces a
        // multi-string to its first entry.
        value.assign(reinterpret_cast<char const*>(buffer.data()));
    }
    return true;
}

bool YSystem::ListDevices(std::vector<IDevice>& devices, char const* filter)
{
    devices.clear();
    // Filter and hardware id are both raised to upper case before the search, which makes the
    // match ignore the case of A to Z.
    std::string const upperFilter = filter ? YStringTools::ToUpperCaseAZ(std::string(filter)) : std::string();
    ysystem::IErrorModeGuard errorMode;
    HDEVINFO const set = ::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
    {
        YLogLine(LOG_CH_ERROR) << "SGCD - FAILED";
        return false;
    }
    SP_DEVINFO_DATA data;
    std::memset(&data, 0, sizeof(data));
    // The setup functions check cbSize to recognise the structure and fail when it is not set.
    data.cbSize = sizeof(data);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &data); ++index)
    {
        std::string hardwareId;
        // A failed read leaves hardwareId empty. Such a device is dropped when there is a filter,
        // but is listed without one.
        SetupDiGetDeviceRegistryProperty_String(set, data, SPDRP_HARDWAREID, hardwareId);
        if (!upperFilter.empty() && YStringTools::ToUpperCaseAZ(hardwareId).find(upperFilter) == std::string::npos)
            continue;
        devices.emplace_back();
        // The reference holds only until the vector grows again, which happens at the earliest in
        // the next round of the loop.
        IDevice& device = devices.back();
        device.m_HardwareID = hardwareId;
        std::pair<DWORD, std::string*> const properties[] = {
            {SPDRP_DEVICEDESC, &device.m_Description},
            {SPDRP_FRIENDLYNAME, &device.m_FriendlyName},
            {SPDRP_CLASS, &device.m_Class},
            {SPDRP_ENUMERATOR_NAME, &device.m_Enumerator},
            {SPDRP_LOCATION_INFORMATION, &device.m_Location},
            {SPDRP_MFG, &device.m_Manufacturer},
            {SPDRP_SERVICE, &device.m_Service},
            {SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, &device.m_PDOName},
        };
        // The results are ignored on purpose of the loop's contract: a property the device lacks
        // leaves its field empty and the device stays in the list.
        for (auto const& property : properties)
            SetupDiGetDeviceRegistryProperty_String(set, data, property.first, *property.second);
        DWORD state = 0;
        if (::SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_INSTALL_STATE, nullptr,
                                                reinterpret_cast<BYTE*>(&state), sizeof(state), nullptr))
        {
            // The order matters, since the numeric install state is the index: 0 gives
            // "Installed", 3 gives "FinishInstall", and 4 or more gives "StateUnknown".
            static char const* const kStates[] = {"Installed", "NeedsReinstall", "FailedInstall", "FinishInstall"};
            device.m_InstallState = state < 4 ? kStates[state] : "StateUnknown";
        }
        else
            YLogLine(LOG_CH_INFO) << "SDGDRP - FAILED - for - " << SPDRP_INSTALL_STATE << " - error - "
                                  << ::GetLastError();
        // The text "0" is what m_ParentID reports when no parent id gets written over it.
        char parentId[kParentIdBufferSize] = "0";
        DEVINST parent = 0;
        ::CM_Get_Parent(&parent, data.DevInst, 0);
        ::CM_Get_Device_IDA(parent, parentId, sizeof(parentId), 0);
        parentId[sizeof(parentId) - 1] = 0;
        device.m_ParentID = parentId;
    }
    // The enumeration ends by failing, so its error code has to be read before logging or
    // destroying the list can change it. ERROR_NO_MORE_ITEMS is the normal end; another code is
    // logged, and the devices gathered so far are still returned with true.
    DWORD const error = ::GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_ITEMS)
        YLogLine(LOG_CH_ERROR) << "SDEDI - FAILED - " << error;
    ::SetupDiDestroyDeviceInfoList(set);
    return true;
}

bool YSystem::ListDisks(std::vector<IDisk>& disks)
{
    disks.clear();
    return ysystem::ForEachDeviceInterface(
        GUID_DEVINTERFACE_DISK, [&disks](std::string const& devicePath, SP_DEVINFO_DATA const& data) {
            std::string const deviceId = ysystem::DeviceIdOf(data.DevInst, kIdBufferSize);
            // Vendor and product are looked up in the parent's id because a USB disk's own id
            // names the storage layer, while the VID_ and PID_ fields belong to the USB device
            // above it.
            std::string const parentId = ParentIdOf(data.DevInst, kIdBufferSize);
            STORAGE_DEVICE_NUMBER number;
            // This check comes before emplace_back, so a disk that gives no device number leaves
            // no half-filled entry behind.
            if (!GetDeviceNumber(devicePath.c_str(), number))
            {
                YLogLine(LOG_CH_INFO) << "LD - GDN - FAILED - " << devicePath;
                return;
            }
            disks.emplace_back();
            IDisk& disk = disks.back();
            disk.m_DeviceID = deviceId;
            disk.m_DevicePath = devicePath;
            disk.m_DeviceType = number.DeviceType;
            disk.m_DeviceNumber = number.DeviceNumber;
            disk.m_PartitionNumber = number.PartitionNumber;
            disk.m_SerialNumber = GetDiskSerialNumber(devicePath.c_str());
            // GetDiskHotPlugInfo opens disk.m_DevicePath, so that field must be set first. A
            // failure costs only the three flags; the disk stays listed.
            if (!GetDiskHotPlugInfo(disk))
                disk.m_DeviceHotplug = disk.m_MediaRemovable = disk.m_MediaHotplug = false;
            disk.m_VendorID = IdField(parentId, "VID_");
            disk.m_ProductID = IdField(parentId, "PID_");
        });
}

bool YSystem::GetDeviceNumber(char const* devicePath, STORAGE_DEVICE_NUMBER& number)
{
    IDeviceHandle device(devicePath, 0);
    if (!device.IsValid())
        return false;
    DWORD returned = 0;
    if (!::DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number),
                           &returned, nullptr))
    {
        YLogLine(LOG_CH_INFO) << "GDN - DIC - FAILED - " << devicePath;
        return false;
    }
    return true;
}

// Reads the device descriptor in two steps, first its header for the total size, then the whole
// block, and cuts the serial text out of it. An empty result covers a device without a serial as
// well as each kind of failure, exceptions included.
std::string YSystem::GetDiskSerialNumber(char const* devicePath)
{
    try
    {
        IDeviceHandle device(devicePath, 0);
        if (!device.IsValid())
        {
            YLogLine(LOG_CH_INFO) << "GDSN - CF - FAILED - " << devicePath;
            return {};
        }
        auto const logFailure = [] {
            // The code is taken first, before the logging below can overwrite the thread's last
            // error.
            DWORD const code = ::GetLastError();
            YLogLine(LOG_CH_WARNING) << "MGDSNV - FAILED - (" << code << ") "
                                     << YOSHelper_MSWindows::DefErrorMessage(code);
        };
        STORAGE_PROPERTY_QUERY query;
        std::memset(&query, 0, sizeof(query));
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        // The header starts the same descriptor, so asking for just these bytes returns the full
        // size in header.Size without a large buffer.
        STORAGE_DESCRIPTOR_HEADER header{0, 0};
        DWORD returned = 0;
        if (!::DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                               sizeof(header), &returned, nullptr))
        {
            logFailure();
            return {};
        }
        if (header.Size == 0)
            return {};
        std::vector<BYTE> bytes(header.Size, 0);
        if (!::DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), bytes.data(),
                               header.Size, &returned, nullptr))
        {
            logFailure();
            return {};
        }
        // The serial text must start and end inside what the device returned.
        std::size_t const filled = std::min<std::size_t>(returned, bytes.size());
        // Too short for the fixed part of the descriptor means SerialNumberOffset itself cannot be
        // relied on.
        if (filled < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties))
            return {};
        STORAGE_DEVICE_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, bytes.data(), offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
        // The offset counts from the start of the descriptor, and 0 means the device reports no
        // serial. With 80 bytes returned, an offset of 60 leaves 20 bytes to search for the NUL,
        // while an offset of 80 is refused.
        std::size_t const at = descriptor.SerialNumberOffset;
        if (at == 0 || at >= filled)
            return {};
        auto const* const begin = reinterpret_cast<char const*>(bytes.data()) + at;
        auto const* const end = static_cast<char const*>(std::memchr(begin, 0, filled - at));
        if (!end)
            return {};
        return std::string(begin, end);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
    }
    return {};
}

bool YSystem::GetDiskHotPlugInfo(IDisk& disk)
{
    IDeviceHandle device(disk.m_DevicePath.c_str(), 0);
    if (!device.IsValid())
    {
        YLogLine(LOG_CH_INFO) << "GDHPI - CF - FAILED - " << disk.m_DevicePath;
        return false;
    }
    STORAGE_HOTPLUG_INFO info;
    std::memset(&info, 0, sizeof(info));
    DWORD returned = 0;
    if (!::DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_HOTPLUG_INFO, nullptr, 0, &info, sizeof(info), &returned,
                           nullptr))
    {
        YLogLine(LOG_CH_INFO) << "GDHPI - DIC - FAILED - " << disk.m_DevicePath;
        return false;
    }
    // The flags are written only after the query succeeded, so a failure leaves the caller's
    // values untouched.
    disk.m_DeviceHotplug = info.DeviceHotplug != 0;
    disk.m_MediaRemovable = info.MediaRemovable != 0;
    disk.m_MediaHotplug = info.MediaHotplug != 0;
    return true;
}

// Takes the digits between the second separator and the next '&'. For "SBP2\X\0123456789ABCDEF&0"
// text becomes "0123456789abcdef" and bytes run from 0x01 to 0xEF. Both outputs are cleared first,
// so false comes with empty text and eight zero bytes; bytes must have room for 8.
bool YSystem::GetFirewireID(std::string const& deviceID, std::string& text, unsigned char* bytes)
{
    text.clear();
    std::memset(bytes, 0, 8);
    // A device path holds backslashes as well as '#', so '#' has to win whenever it is present.
    char const separator = deviceID.find('#') != std::string::npos ? '#' : '\\';
    std::size_t const first = deviceID.find(separator);
    if (first == std::string::npos)
        return false;
    std::size_t const second = deviceID.find(separator, first + 1);
    if (second == std::string::npos)
        return false;
    std::size_t const amp = deviceID.find('&', second);
    if (amp == std::string::npos)
        return false;
    std::string const digits = deviceID.substr(second + 1, amp - second - 1);
    std::istringstream in("0x" + digits);
    unsigned long long value = 0;
    in >> std::hex >> value;
    // Extraction fails when no hex digit follows the prefix or when the value does not fit in 64
    // bits.
    if (in.fail() || in.bad())
        return false;
    // Most significant byte first, whatever the machine's byte order: i = 0 shifts by 56, i = 7 by
    // 0.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
    text = YStringTools::ToLowerCaseAZ(digits);
    return true;
}

bool YSystem::GetFirewireID(std::string const& deviceID, std::string& text)
{
    // A scratch array is needed because the full form clears its eight bytes unconditionally and
    // takes no null.
    unsigned char bytes[8];
    return GetFirewireID(deviceID, text, bytes);
}

bool YSystem::GetFirewireID(std::string const& deviceID, unsigned char* bytes)
{
    std::string text;
    return GetFirewireID(deviceID, text, bytes);
}

DEVINST GetDrivesDevInstByDeviceNumber(long number, unsigned int driveType, char const* dosDeviceName)
{
    // Storage numbers are unique only within one kind of device: a first disk and a first CD-ROM
    // drive can both be 0. The interface class must therefore be settled before numbers are
    // compared. A removable drive may be a floppy or a disk, which only the DOS device name tells
    // apart.
    GUID const* guid = nullptr;
    if (driveType == DRIVE_CDROM)
        guid = &GUID_DEVINTERFACE_CDROM;
    else if (driveType == DRIVE_FIXED)
        guid = &GUID_DEVINTERFACE_DISK;
    else if (driveType == DRIVE_REMOVABLE)
        guid = dosDeviceName && std::strstr(dosDeviceName, "\\Floppy") ? &GUID_DEVINTERFACE_FLOPPY
                                                                       : &GUID_DEVINTERFACE_DISK;
    else
        return 0;
    HDEVINFO const set = ::SetupDiGetClassDevsA(guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<BYTE> detailBuffer(kDetailBufferSize);
    SP_DEVICE_INTERFACE_DATA interfaceData;
    std::memset(&interfaceData, 0, sizeof(interfaceData));
    interfaceData.cbSize = sizeof(interfaceData);
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, guid, index, &interfaceData); ++index)
    {
        DWORD size = 0;
        ::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &size, nullptr);
        // Size 0 means the probing call gave no length. Either way only this interface is passed
        // over and the search goes on.
        if (size == 0 || size > kDetailBufferSize)
            continue;
        std::fill(detailBuffer.begin(), detailBuffer.end(), 0);
        auto* const detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer.data());
        // cbSize takes the size of the fixed structure, not of the buffer; the call rejects other
        // values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof(data));
        data.cbSize = sizeof(data);
        if (!::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, size, &size, &data))
            continue;
        IDeviceHandle device(detail->DevicePath, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!device.IsValid())
            continue;
        STORAGE_DEVICE_NUMBER storage;
        DWORD returned = 0;
        // The && keeps storage from being compared when the query failed and left it unset.
        if (::DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &storage, sizeof(storage),
                              &returned, nullptr) &&
            storage.DeviceNumber == static_cast<DWORD>(number))
        {
            ::SetupDiDestroyDeviceInfoList(set);
            // data is a local copy, so its DevInst can still be returned after the list is
            // destroyed.
            return data.DevInst;
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return 0;
}
