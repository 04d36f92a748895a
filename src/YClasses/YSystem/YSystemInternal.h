// Helpers shared by the units of YSystem: the error-mode guard, owned file handles, device ids and the walk over
// the present device interfaces of a class.
#pragma once

#include "win32/Devices.h"
#include "win32/Handle.h"

#include <functional>
#include <string>

namespace ysystem
{
// Sets SEM_FAILCRITICALERRORS and restores the process error mode when it goes.
class IErrorModeGuard
{
public:
    IErrorModeGuard();
    ~IErrorModeGuard();
    IErrorModeGuard(IErrorModeGuard const&) = delete;
    IErrorModeGuard& operator=(IErrorModeGuard const&) = delete;

private:
    UINT m_Previous;
};

// A handle of the file functions, closed when it goes; keeps the last error of its opening.
class IFileHandle
{
public:
    explicit IFileHandle(HANDLE handle) : m_Handle(handle), m_Error(::GetLastError()) {}
    ~IFileHandle();
    IFileHandle(IFileHandle const&) = delete;
    IFileHandle& operator=(IFileHandle const&) = delete;
    bool IsValid() const { return m_Handle != INVALID_HANDLE_VALUE && m_Handle != nullptr; }
    HANDLE Get() const { return m_Handle; }
    DWORD Error() const { return m_Error; }

private:
    HANDLE m_Handle;
    DWORD m_Error;
};

// The device instance id, at most size - 1 bytes; empty when it cannot be read.
std::string DeviceIdOf(DEVINST instance, DWORD size);

// Calls visit with the device path and the device data of each present interface of the class, in order, under
// the error-mode guard. The walk stops at the first interface whose details cannot be read. False (after the
// line "SGCD - FAILED") when the class cannot be listed.
bool ForEachDeviceInterface(
    GUID const& interfaceClass,
    std::function<void(std::string const& devicePath, SP_DEVINFO_DATA const& data)> const& visit);
} // namespace ysystem
