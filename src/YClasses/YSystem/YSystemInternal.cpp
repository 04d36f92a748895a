/*
 * Implements the guards and the device walk. ForEachDeviceInterface holds the error-mode guard for
 * the whole walk, reuses one detail buffer for each interface and destroys the device set on
 * success and when visit throws.
 */
#include "YSystem/YSystemInternal.h"

#include "win32/Library.h"

#include "YLogger/YLogger.h"

#include <cstring>
#include <vector>

namespace
{
constexpr DWORD kDetailBufferSize = 1024;
} // namespace

// SetErrorMode replaces the whole process-wide mode and returns the old one, so nested guards must
// end in reverse order.
ysystem::IErrorModeGuard::IErrorModeGuard() : m_Previous(::SetErrorMode(SEM_FAILCRITICALERRORS)) {}

ysystem::IErrorModeGuard::~IErrorModeGuard()
{
    ::SetErrorMode(m_Previous);
}

ysystem::IFileHandle::~IFileHandle()
{
    if (IsValid())
        ::CloseHandle(m_Handle);
}

std::string ysystem::DeviceIdOf(DEVINST instance, DWORD size)
{
    std::vector<char> buffer(size, 0);
    // The size test comes first because back() below needs a non-empty buffer.
    if (size == 0 || ::CM_Get_Device_IDA(instance, buffer.data(), size, 0) != CR_SUCCESS)
        return {};
    buffer.back() = 0;
    return buffer.data();
}

bool ysystem::ForEachDeviceInterface(
    GUID const& interfaceClass,
    std::function<void(std::string const& devicePath, SP_DEVINFO_DATA const& data)> const& visit)
{
    IErrorModeGuard errorMode;
    HDEVINFO const set =
        ::SetupDiGetClassDevsA(&interfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
    {
        YLogLine(LOG_CH_ERROR) << "SGCD - FAILED";
        return false;
    }
    std::vector<BYTE> detailBuffer(kDetailBufferSize);
    try
    {
        for (DWORD index = 0;; ++index)
        {
            SP_DEVICE_INTERFACE_DATA interfaceData;
            std::memset(&interfaceData, 0, sizeof(interfaceData));
            interfaceData.cbSize = sizeof(interfaceData);
            // The end of the list and an enumeration error both end the loop, and the result is
            // still true.
            if (!::SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &interfaceData))
                break;
            std::fill(detailBuffer.begin(), detailBuffer.end(), 0);
            auto* const detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer.data());
            // This is the size of the fixed structure, which the call checks; the buffer's size is
            // passed separately.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            SP_DEVINFO_DATA data;
            std::memset(&data, 0, sizeof(data));
            data.cbSize = sizeof(data);
            if (!::SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, kDetailBufferSize, nullptr, &data))
                break;
            detailBuffer.back() = 0;
            visit(std::string(detail->DevicePath), data);
        }
    }
    catch (...)
    {
        ::SetupDiDestroyDeviceInfoList(set);
        throw;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return true;
}
