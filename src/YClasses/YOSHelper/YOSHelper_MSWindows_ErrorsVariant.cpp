// Error names and texts of a variant that holds an error code.
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "com/PropIdl.h"

std::wstring YOSHelper_MSWindows::HRESULTDefErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    // The same rule as the HRESULT form: the low word is a Win32 code only for facility Win32 or plain codes.
    return HRESULTDefErrorMessageW(static_cast<HRESULT>(value.scode));
}

std::wstring YOSHelper_MSWindows::HRESULTErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    return HRESULTErrorMessageW(static_cast<HRESULT>(value.scode));
}
