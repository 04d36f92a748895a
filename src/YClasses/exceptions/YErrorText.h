// Symbolic names and system texts of Win32 error codes and HRESULTs.
#pragma once

#include "win32/WinTypes.h"

#include <string>

struct tagPROPVARIANT;

class YErrorText
{
public:
    // System text of a Win32 code without a trailing line break; empty when the system has none.
    static std::wstring& ErrorMessage(DWORD code, std::wstring& out, bool neutralLanguage = true);
    static std::string& ErrorMessage(DWORD code, std::string& out, bool neutralLanguage = true);
    static std::wstring ErrorMessageW(DWORD code, bool neutralLanguage = true);
    static std::string ErrorMessage(DWORD code, bool neutralLanguage = true);

    // Symbolic name of a code ("ERROR_FILE_NOT_FOUND"), else "0x" and 8 lower-case hex digits.
    static std::wstring& DefErrorMessage(DWORD code, std::wstring& out);
    static std::wstring DefErrorMessage(DWORD code);

    // Name of an HRESULT: the Win32 name of its low word when it carries a Win32 code (facility Win32
    // or a plain code below 0x10000), otherwise the name of the whole code.
    static std::wstring HRESULTDefErrorMessageW(HRESULT hr);
    // System text of an HRESULT.
    static std::wstring HRESULTErrorMessageW(HRESULT hr);
    // The same two for a variant holding an error code (VT_ERROR); an empty text for any other variant.
    static std::wstring HRESULTDefErrorMessageW(tagPROPVARIANT const& value);
    static std::wstring HRESULTErrorMessageW(tagPROPVARIANT const& value);
};
