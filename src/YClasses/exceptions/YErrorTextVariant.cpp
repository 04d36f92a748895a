// Error names and texts of a variant that holds an error code.
#include "exceptions/YErrorText.h"

#include "com/PropIdl.h"

std::wstring YErrorText::HRESULTDefErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    // The same rule as the HRESULT form: the low word is a Win32 code only for facility Win32 or plain codes.
    return HRESULTDefErrorMessageW(static_cast<HRESULT>(value.scode));
}

std::wstring YErrorText::HRESULTErrorMessageW(tagPROPVARIANT const& value)
{
    if (value.vt != VT_ERROR)
        return std::wstring();
    return HRESULTErrorMessageW(static_cast<HRESULT>(value.scode));
}
