/*
 * Looks up locale names and locale details through two kernel32 functions that are found at run
 * time, so the program still starts on a system without them. Each method keeps its function
 * pointer in a static, and a null one makes it return empty text without a log line. Failures of
 * the calls themselves are logged and also give empty text.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "win32/Library.h"
#include "win32/Locale.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"

#include <memory>

namespace
{
using LCIDToLocaleNameFn = int (*)(LCID, LPWSTR, int, DWORD);
using GetLocaleInfoExFn = int (*)(LPCWSTR, LCTYPE, LPWSTR, int);

// The kernel32 export, looked up once; null when the system lacks it.
template <class Fn> Fn Kernel32Export(char const* name)
{
    // Takes no reference on the module; kernel32 stays loaded as long as the process, so the
    // pointers remain valid.
    HMODULE const kernel = ::GetModuleHandleA("Kernel32");
    return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel, name))) : nullptr;
}
} // namespace

std::wstring YOSHelper_MSWindows::GetLocaleName(DWORD lcid)
{
    static LCIDToLocaleNameFn const toName = Kernel32Export<LCIDToLocaleNameFn>("LCIDToLocaleName");
    if (!toName)
        return std::wstring();
    wchar_t name[64] = {};
    if (toName(lcid, name, 64, LOCALE_ALLOW_NEUTRAL_NAMES) != 0)
        return name;
    // Read before the log line is built, since other calls could replace the error code.
    DWORD const code = ::GetLastError();
    YLogLine(LOG_CH_USER_ERROR) << "Get locale from lcid - FAILED - (" << code << ") " << DefErrorMessage(code);
    return std::wstring();
}

std::wstring YOSHelper_MSWindows::GetLocaleInfoA(std::wstring const& localeName, DWORD type)
{
    static GetLocaleInfoExFn const info = Kernel32Export<GetLocaleInfoExFn>("GetLocaleInfoEx");
    if (!info)
        return std::wstring();
    try
    {
        // This type delivers a binary structure, not characters, so it cannot be returned as text.
        if (type == LOCALE_FONTSIGNATURE)
        {
            YLogLine(LOG_CH_USER_ERROR) << "Get locale info - FAILED - LOCALE_FONTSIGNATURE not supported";
            return std::wstring();
        }
        // With no buffer the call only reports the length needed, counting the closing null.
        int const needed = info(localeName.c_str(), type, nullptr, 0);
        std::unique_ptr<wchar_t[]> buffer;
        int got = 0;
        if (needed > 0)
        {
            buffer.reset(new wchar_t[static_cast<std::size_t>(needed)]);
            buffer[0] = 0;
            got = info(localeName.c_str(), type, buffer.get(), needed);
        }
        // One test covers both failures: got is still 0 when the size query failed and the second
        // call was skipped.
        if (got == 0)
        {
            DWORD const code = ::GetLastError();
            YLogLine(LOG_CH_USER_ERROR) << "Get locale info - FAILED - (" << code << ") " << DefErrorMessage(code)
                                        << " - locale - " << localeName << " - type - " << type;
            return std::wstring();
        }
        // The count includes the closing null, which must not enter the string: for "en" got is 3
        // and the result has 2 characters.
        return std::wstring(buffer.get(), wcsnlen(buffer.get(), static_cast<std::size_t>(got)));
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "GetLocaleInfoA", YOSHelperInternal::kSourceFile, __LINE__);
    }
    return std::wstring();
}
