/*
 * Checks how error codes become names, readable messages and installer result classes. Names come
 * back as symbols, or as hexadecimal when none is known, while message lookups return system text.
 * HRESULTs go through their own functions, because they may wrap a Win32 code that has to be
 * unpacked first.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include <gtest/gtest.h>

TEST(ErrorNames, CodesByNameOrHex)
{
    struct Case
    {
        DWORD code;
        wchar_t const* name;
    };
    // A code without a known name becomes 0x and eight lowercase hex digits, so 26 gives
    // 0x0000001a.
    Case const cases[] = {
        {0, L"ERROR_SUCCESS"},
        {2, L"ERROR_FILE_NOT_FOUND"},
        {26, L"0x0000001a"},
        {50, L"0x00000032"},
        {259, L"STILL_ACTIVE"},
        {1617, L"0x00000651"},
        {3010, L"ERROR_SUCCESS_REBOOT_REQUIRED"},
        {0x80004004u, L"E_ABORT"},
        {0xC0000409u, L"0xc0000409"},
        {0xE06D7363u, L"EXCEPTION_PURE_VIRTUAL_FUNCTION_CALLED"},
        {0xFFFFFFFFu, L"0xffffffff"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(YOSHelper_MSWindows::DefErrorMessage(c.code), c.name) << c.code;
    // The old content must be replaced, not appended to; the same text is also returned.
    std::wstring out = L"old text";
    EXPECT_EQ(YOSHelper_MSWindows::DefErrorMessage(5, out), L"ERROR_ACCESS_DENIED");
    EXPECT_EQ(out, L"ERROR_ACCESS_DENIED");
}

TEST(ErrorNames, HResultsNamedByWin32CodeOnlyWhenTheyCarryOne)
{
    struct Case
    {
        std::uint32_t hr;
        wchar_t const* name;
    };
    // Facility 7 marks a wrapped Win32 code held in the low 16 bits: 0x8007000E gives 14,
    // ERROR_OUTOFMEMORY. 0x80030002 also ends in 2 but belongs to another facility, so it must not
    // be named as file not found.
    Case const cases[] = {
        {0x80070002u, L"ERROR_FILE_NOT_FOUND"},
        {0x80070057u, L"ERROR_INVALID_PARAMETER"},
        {0x8007000Eu, L"ERROR_OUTOFMEMORY"},
        {0x00000000u, L"ERROR_SUCCESS"},
        {0x00000005u, L"ERROR_ACCESS_DENIED"},
        // Other facilities keep their whole code.
        {0x80004004u, L"E_ABORT"},
        {0x80004005u, L"0x80004005"},
        {0x88980000u, L"0x88980000"},
        {0x80030002u, L"0x80030002"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(YOSHelper_MSWindows::HRESULTDefErrorMessageW(static_cast<HRESULT>(c.hr)), c.name) << std::hex << c.hr;
}

TEST(ErrorNames, SystemTexts)
{
    EXPECT_EQ(YOSHelper_MSWindows::ErrorMessageW(2), L"The system cannot find the file specified.");
    EXPECT_EQ(YOSHelper_MSWindows::ErrorMessage(5), "Access is denied.");
    std::wstring out = L"stale";
    // An unknown code empties the output, so a caller cannot mistake stale text for a message.
    EXPECT_EQ(YOSHelper_MSWindows::ErrorMessage(0x12345u, out), L"");
    EXPECT_EQ(out, L"");
    EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(static_cast<HRESULT>(0x80070005u)), L"Access is denied.");
    EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(E_FAIL), L"Unspecified error");
    // Codes counted from 0x80040200 are reported by their offset: 0x80040205 gives 5.
    EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(static_cast<HRESULT>(0x80040205u)), L"IDispatch error #5");
    // Unlike ErrorMessageW, the HRESULT form falls back to a text containing the code instead of
    // an empty string.
    EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(static_cast<HRESULT>(0x88980001u)),
              L"Unknown error 0x88980001");
}

TEST(ErrorNames, InstallerCodes)
{
    EXPECT_EQ(YOSHelper_MSWindows::GetMSIErrorAsStr(1603), L"ERROR_INSTALL_FAILURE");
    // 1641 and 3010 both map to the reboot class, so callers need to check just one value.
    // Unlisted codes such as -1 fall into the general class.
    EXPECT_EQ(YOSHelper_MSWindows::ConvertMSIError(1641), YOSHelper_MSWindows::E_MSI_RebootRequired);
    EXPECT_EQ(YOSHelper_MSWindows::ConvertMSIError(3010), YOSHelper_MSWindows::E_MSI_RebootRequired);
    EXPECT_EQ(YOSHelper_MSWindows::ConvertMSIError(1602), YOSHelper_MSWindows::E_MSI_Other);
    EXPECT_EQ(YOSHelper_MSWindows::ConvertMSIError(-1), YOSHelper_MSWindows::E_MSI_Other);
    EXPECT_EQ(YOSHelper_MSWindows::ConvertMSIError(112), YOSHelper_MSWindows::E_MSI_DiskFull);
    EXPECT_EQ(YOSHelper_MSWindows::GetWindowsVersion(), YOSHelper_MSWindows::E_WV_Newer);
}
