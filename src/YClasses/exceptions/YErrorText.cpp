/*
 * Turns Win32 codes and HRESULTs into two kinds of text: a symbolic name from a sorted table, and
 * the message the operating system keeps for the code. The name lookups end in the DefErrorMessage
 * overload that does a binary search and falls back to hexadecimal digits. The message lookups
 * call FormatMessage, which allocates a buffer that TakeSystemText copies, trims and frees. The
 * forms that return by value wrap those that fill a caller's string. Nothing is kept between
 * calls; the table is constant.
 */
#include "exceptions/YErrorText.h"

#include "YStringTools/YStringTools.h"
#include "win32/ErrorText.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{
// One row of the lookup table. The code is an unsigned DWORD, so HRESULTs and exception codes with
// the top bit set sort after the small Win32 codes.
struct ICodeName
{
    DWORD code;
    char const* name;
};

// Sorted by code.
ICodeName const CodeNames[] = {
    {0, "ERROR_SUCCESS"},
    {1, "ERROR_INVALID_FUNCTION"},
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {4, "ERROR_TOO_MANY_OPEN_FILES"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {7, "ERROR_ARENA_TRASHED"},
    {8, "ERROR_NOT_ENOUGH_MEMORY"},
    {9, "ERROR_INVALID_BLOCK"},
    {10, "ERROR_BAD_ENVIRONMENT"},
    {11, "ERROR_BAD_FORMAT"},
    {12, "ERROR_INVALID_ACCESS"},
    {13, "ERROR_INVALID_DATA"},
    {14, "ERROR_OUTOFMEMORY"},
    {15, "ERROR_INVALID_DRIVE"},
    {16, "ERROR_CURRENT_DIRECTORY"},
    {17, "ERROR_NOT_SAME_DEVICE"},
    {18, "ERROR_NO_MORE_FILES"},
    {19, "ERROR_WRITE_PROTECT"},
    {20, "ERROR_BAD_UNIT"},
    {21, "ERROR_NOT_READY"},
    {22, "ERROR_BAD_COMMAND"},
    {23, "ERROR_CRC"},
    {24, "ERROR_BAD_LENGTH"},
    {25, "ERROR_SEEK"},
    {31, "ERROR_GEN_FAILURE"},
    {32, "ERROR_SHARING_VIOLATION"},
    {55, "ERROR_DEV_NOT_EXIST"},
    {64, "ERROR_NETNAME_DELETED"},
    {80, "ERROR_FILE_EXISTS"},
    {87, "ERROR_INVALID_PARAMETER"},
    {112, "ERROR_DISK_FULL"},
    {123, "ERROR_INVALID_NAME"},
    {126, "ERROR_MOD_NOT_FOUND"},
    {127, "ERROR_PROC_NOT_FOUND"},
    {131, "ERROR_NEGATIVE_SEEK"},
    {145, "ERROR_DIR_NOT_EMPTY"},
    {183, "ERROR_ALREADY_EXISTS"},
    {192, "WAIT_IO_COMPLETION"},
    {193, "ERROR_BAD_EXE_FORMAT"},
    {259, "STILL_ACTIVE"},
    {1058, "ERROR_SERVICE_DISABLED"},
    {1084, "ERROR_NOT_SAFEBOOT_SERVICE"},
    {1110, "ERROR_MEDIA_CHANGED"},
    {1117, "ERROR_IO_DEVICE"},
    {1235, "ERROR_REQUEST_ABORTED"},
    {1260, "ERROR_ACCESS_DISABLED_BY_POLICY"},
    {1392, "ERROR_FILE_CORRUPT"},
    {1601, "ERROR_INSTALL_SERVICE_FAILURE"},
    {1602, "ERROR_INSTALL_USEREXIT"},
    {1603, "ERROR_INSTALL_FAILURE"},
    {1604, "ERROR_INSTALL_SUSPEND"},
    {1605, "ERROR_UNKNOWN_PRODUCT"},
    {1606, "ERROR_UNKNOWN_FEATURE"},
    {1607, "ERROR_UNKNOWN_COMPONENT"},
    {1608, "ERROR_UNKNOWN_PROPERTY"},
    {1609, "ERROR_INVALID_HANDLE_STATE"},
    {1610, "ERROR_BAD_CONFIGURATION"},
    {1611, "ERROR_INDEX_ABSENT"},
    {1612, "ERROR_INSTALL_SOURCE_ABSENT"},
    {1613, "ERROR_INSTALL_PACKAGE_VERSION"},
    {1614, "ERROR_PRODUCT_UNINSTALLED"},
    {1615, "ERROR_BAD_QUERY_SYNTAX"},
    {1616, "ERROR_INVALID_FIELD"},
    {1618, "ERROR_INSTALL_ALREADY_RUNNING"},
    {1619, "ERROR_INSTALL_PACKAGE_OPEN_FAILED"},
    {1620, "ERROR_INSTALL_PACKAGE_INVALID"},
    {1621, "ERROR_INSTALL_UI_FAILURE"},
    {1622, "ERROR_INSTALL_LOG_FAILURE"},
    {1623, "ERROR_INSTALL_LANGUAGE_UNSUPPORTED"},
    {1624, "ERROR_INSTALL_TRANSFORM_FAILURE"},
    {1625, "ERROR_INSTALL_PACKAGE_REJECTED"},
    {1626, "ERROR_FUNCTION_NOT_CALLED"},
    {1627, "ERROR_FUNCTION_FAILED"},
    {1628, "ERROR_INVALID_TABLE"},
    {1629, "ERROR_DATATYPE_MISMATCH"},
    {1630, "ERROR_UNSUPPORTED_TYPE"},
    {1631, "ERROR_CREATE_FAILED"},
    {1632, "ERROR_INSTALL_TEMP_UNWRITABLE"},
    {1633, "ERROR_INSTALL_PLATFORM_UNSUPPORTED"},
    {1634, "ERROR_INSTALL_NOTUSED"},
    {1635, "ERROR_PATCH_PACKAGE_OPEN_FAILED"},
    {1636, "ERROR_PATCH_PACKAGE_INVALID"},
    {1637, "ERROR_PATCH_PACKAGE_UNSUPPORTED"},
    {1638, "ERROR_PRODUCT_VERSION"},
    {1639, "ERROR_INVALID_COMMAND_LINE"},
    {1640, "ERROR_INSTALL_REMOTE_DISALLOWED"},
    {1641, "ERROR_SUCCESS_REBOOT_INITIATED"},
    {1642, "ERROR_PATCH_TARGET_NOT_FOUND"},
    {1643, "ERROR_PATCH_PACKAGE_REJECTED"},
    {1644, "ERROR_INSTALL_TRANSFORM_REJECTED"},
    {3010, "ERROR_SUCCESS_REBOOT_REQUIRED"},
    {0x40010004, "DBG_TERMINATE_PROCESS"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0x80004004, "E_ABORT"},
    {0x80010001, "RPC_E_CALL_REJECTED"},
    {0x8002801D, "TYPE_E_LIBNOTREGISTERED"},
    {0x80029C4A, "TYPE_E_CANTLOADLIBRARY"},
    {0x8004010F, "MAPI_E_NOT_FOUND"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
    {0x80080005, "CO_E_SERVER_EXEC_FAILURE"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC000013A, "CONTROL_C_EXIT"},
    {0xC00002B4, "EXCEPTION_FLOAT_MULTIPLE_FAULTS"},
    {0xC00002B5, "EXCEPTION_FLOAT_MULTIPLE_TRAPS"},
    {0xE06D7363, "EXCEPTION_PURE_VIRTUAL_FUNCTION_CALLED"},
};

// The 128 known names; every other code is written in hexadecimal.
static_assert(std::size(CodeNames) == 128, "one name per known code");

// Serves the table names and the hexadecimal fallback, which are plain ASCII, so the result of the
// conversion is not checked here.
std::wstring Widen(char const* text)
{
    std::wstring wide;
    YStringTools::StrToWStr(text, wide);
    return wide;
}

// Takes the text of a system buffer, cuts one trailing CR LF, and releases the buffer.
template <class Char> std::basic_string<Char> TakeSystemText(Char* buffer, DWORD length)
{
    std::basic_string<Char> text;
    if (buffer == nullptr)
        return text;
    // Writing a terminator over the CR is what shortens the text, because the assignment below
    // copies up to the first null. With length 12 and CR LF at 10 and 11, index 10 becomes null
    // and 10 characters remain.
    if (length > 2 && buffer[length - 2] == 13 && buffer[length - 1] == 10)
        buffer[length - 2] = 0;
    text = buffer;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER takes the buffer from the local heap, so LocalFree is the
    // matching release. It has to come after the copy.
    LocalFree(buffer);
    return text;
}

// With the allocate flag FormatMessage expects the address of a pointer where it otherwise takes a
// buffer. That is why the callers cast the address of their pointer to a string type and pass 0 as
// the size.
constexpr DWORD SystemTextFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
} // namespace

// Returns the caller's string so that the call can be used inside an expression. Code 2 gives
// "ERROR_FILE_NOT_FOUND"; 5000 is not in the table and gives "0x00001388".
std::wstring& YErrorText::DefErrorMessage(DWORD code, std::wstring& out)
{
    // The binary search relies on the table staying in ascending order; a row added out of place
    // could make itself or its neighbours impossible to find.
    auto const found = std::lower_bound(std::begin(CodeNames), std::end(CodeNames), code,
                                        [](ICodeName const& entry, DWORD value) { return entry.code < value; });
    // lower_bound stops at the first row not below the code, which may be a larger one: 26 lands
    // on the row for 31. Hence the test for equality.
    if (found != std::end(CodeNames) && found->code == code)
    {
        out = Widen(found->name);
        return out;
    }
    // The text needs 10 characters and a terminator, so 16 is enough for every DWORD.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08x", static_cast<unsigned>(code));
    out = Widen(hex);
    return out;
}

std::wstring YErrorText::DefErrorMessage(DWORD code)
{
    std::wstring text;
    DefErrorMessage(code, text);
    return text;
}

// 0x80070005 is reduced to 5 and gives "ERROR_ACCESS_DENIED", while 0x80004004 is looked up whole
// and gives "E_ABORT". The reduction comes first, so 0x8007000E gives "ERROR_OUTOFMEMORY" here
// although DefErrorMessage called with the whole value finds "E_OUTOFMEMORY".
std::wstring YErrorText::HRESULTDefErrorMessageW(HRESULT hr)
{
    DWORD const code = static_cast<DWORD>(hr);
    // The upper 16 bits must match exactly: the failure bit together with facility 7.
    bool const win32Facility = (code & 0xFFFF0000u) == 0x80070000u;
    bool const plainWin32 = (code & 0xFFFF0000u) == 0;
    return DefErrorMessage(win32Facility || plainWin32 ? (code & 0xFFFFu) : code);
}

// The neutral choice passes language 0, which lets the system go through its own order of
// languages; otherwise the user's default language is asked for.
std::wstring& YErrorText::ErrorMessage(DWORD code, std::wstring& out, bool neutralLanguage)
{
    wchar_t* buffer = nullptr;
    DWORD const length = FormatMessageW(SystemTextFlags, nullptr, code, neutralLanguage ? 0 : LANG_USER_DEFAULT,
                                        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Length 0 means that the call failed and there is no buffer to free. The output is cleared so
    // that a text from an earlier use of the string does not remain.
    if (length == 0)
    {
        out.clear();
        return out;
    }
    out = TakeSystemText(buffer, length);
    return out;
}

// The same steps through the ANSI call, so the bytes come in the system's ANSI code page.
std::string& YErrorText::ErrorMessage(DWORD code, std::string& out, bool neutralLanguage)
{
    char* buffer = nullptr;
    DWORD const length = FormatMessageA(SystemTextFlags, nullptr, code, neutralLanguage ? 0 : LANG_USER_DEFAULT,
                                        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0)
    {
        out.clear();
        return out;
    }
    out = TakeSystemText(buffer, length);
    return out;
}

std::wstring YErrorText::ErrorMessageW(DWORD code, bool neutralLanguage)
{
    std::wstring text;
    ErrorMessage(code, text, neutralLanguage);
    return text;
}

std::string YErrorText::ErrorMessage(DWORD code, bool neutralLanguage)
{
    std::string text;
    ErrorMessage(code, text, neutralLanguage);
    return text;
}

// Unlike ErrorMessage, this gives a made-up text when the system has none. It works on narrow text
// throughout and widens once at the end, so the system text and the fallback take the same path.
std::wstring YErrorText::HRESULTErrorMessageW(HRESULT hr)
{
    DWORD const code = static_cast<DWORD>(hr);
    char* buffer = nullptr;
    DWORD const length =
        FormatMessageA(SystemTextFlags, nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0)
        text = TakeSystemText(buffer, length);
    else
    {
        char fallback[64];
        // This range gets a number counted from its start: 0x80040205 becomes "IDispatch error
        // #5", and the upper end gives #65023. A code outside it, such as 0x8FFF0001, becomes
        // "Unknown error 0x8FFF0001". Both forms fit the 64 characters.
        if (code >= 0x80040200u && code <= 0x8004FFFFu)
            std::snprintf(fallback, sizeof(fallback), "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
        else
            std::snprintf(fallback, sizeof(fallback), "Unknown error 0x%0X", static_cast<unsigned>(code));
        text = fallback;
    }
    std::wstring wide;
    // A failed conversion gives an empty text rather than a partly converted one.
    if (!YStringTools::StrToWStr(text, wide))
        wide.clear();
    return wide;
}
