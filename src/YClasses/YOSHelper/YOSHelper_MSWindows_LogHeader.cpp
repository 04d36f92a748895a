/*
 * Answers questions about the machine: the system drive, the screen's resolution and scaling, and
 * the registered antivirus. The drive comes from the environment and the screen values are fixed.
 * The antivirus query goes through the COM steps in order, logs the step that fails, and returns
 * false with an empty name on every path.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "com/ComBase.h"
#include "com/ComSecurity.h"
#include "com/WbemCli.h"
#include "exceptions/LogException.h"
#include "win32/Environment.h"

#include <string>

std::wstring YOSHelper_MSWindows::GetSystemDrive()
{
    // The first component of the Windows folder; without one, the root of this machine's file system.
    wchar_t buffer[1024] = {};
    DWORD const n = ::GetEnvironmentVariableW(L"windir", buffer, 1024);
    // Zero means the variable is unset or empty. A value that does not fit returns the size it
    // needs, so 1024 or more means the buffer holds no usable text; 1023 characters is the longest
    // accepted.
    if (n == 0 || n >= 1024)
        return L"\\";
    return YFileToolsV2::ExtractBasePath(std::wstring(buffer, n), true, L'\\');
}

std::uint32_t YOSHelper_MSWindows::GetPrimaryScreenDpiValue(bool)
{
    // No screen here: the one default screen has 96 pixels per inch, logical and physical (100%).
    return 96;
}

std::uint32_t YOSHelper_MSWindows::GetPrimaryScreenScalingPercentage(bool physical)
{
    // Multiplies before dividing to keep the fraction: 144 would give 14400 / 96 = 150, while 144
    // / 96 first would give 1 and then 100.
    return GetPrimaryScreenDpiValue(physical) * 100u / 96u;
}

namespace
{
// Pairs one successful CoInitialize with its CoUninitialize on every way out, exceptions included.
struct IComScope
{
    ~IComScope() { ::CoUninitialize(); }
};

void LogStepFailure(char const* step)
{
    // Must come first, as logging may change the last error.
    DWORD const code = ::GetLastError();
    YLogLine(LOG_CH_ERROR) << "GRAN - FAILED - " << step << " - (" << code << ") "
                           << YOSHelper_MSWindows::DefErrorMessage(code);
}
} // namespace

bool YOSHelper_MSWindows::GetRegisteredAntivirusName(std::wstring& names)
{
    try
    {
        names.clear();
        HRESULT const init = ::CoInitialize(nullptr);
        if (FAILED(init))
        {
            // The low 16 bits of the HRESULT are looked up as a plain error code: 0x80010106 gives
            // 0x0106.
            YLogLine(LOG_CH_ERROR) << "GRAN - FAILED - CoInit - ("
                                   << YStringTools::ToHexWStr(static_cast<DWORD>(init), false, L"0x") << ") "
                                   << DefErrorMessage(static_cast<DWORD>(init) & 0xFFFF) << " - "
                                   << HRESULTErrorMessageW(init);
            return false;
        }
        // Created only after CoInitialize succeeded, since a failed call must not be balanced. It
        // is destroyed after the locator has been released.
        IComScope const com;
        HRESULT const security = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        // RPC_E_TOO_LATE means that security was already set for this process, so the query goes
        // on with those settings.
        if (FAILED(security) && security != RPC_E_TOO_LATE && ::GetLastError() != 0)
        {
            LogStepFailure("CoInitSec");
            return false;
        }
        IUnknown* locator = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(&locator))))
        {
            LogStepFailure("CoCI");
            return false;
        }
        // There is no WMI here: a locator the process registered itself has no security centre to query.
        locator->Release();
        return false;
    }
    catch (...)
    {
        ::LogCurrentException(LOG_CH_ERROR, false, "GetRegisteredAntivirusName", YOSHelperInternal::kSourceFile,
                              __LINE__);
        return false;
    }
}
