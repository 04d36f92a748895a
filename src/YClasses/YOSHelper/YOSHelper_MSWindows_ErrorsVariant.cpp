// Error names and texts of a variant that holds an error code.
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "com/PropIdl.h"

std::wstring YOSHelper_MSWindows::HRESULTDefErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    return DefErrorMessage(static_cast<DWORD>(value.scode) & 0xFFFFu);
}

std::wstring YOSHelper_MSWindows::HRESULTErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    return HRESULTErrorMessageW(static_cast<HRESULT>(value.scode));
}
