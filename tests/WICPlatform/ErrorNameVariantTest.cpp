/*
 * Compares the error-name helpers on a PROPVARIANT with the same helpers on a bare HRESULT.
 * Variant builds the input by hand. The first test expects equal texts for VT_ERROR values, and
 * the second expects empty texts for three other variant types.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "com/PropIdl.h"

#include <gtest/gtest.h>

namespace
{
PROPVARIANT Variant(VARTYPE vt, SCODE code)
{
    PROPVARIANT pv;
    PropVariantInit(&pv);
    // The type tag and the code are set by hand. The types used here own no memory, so the copies
    // need no PropVariantClear.
    pv.vt = vt;
    pv.scode = code;
    return pv;
}

TEST(ErrorNameOfVariant, ErrorCodesAreNamedByTheirLowWord)
{
    struct Case
    {
        std::uint32_t code;
        wchar_t const* name;
    };
    // Facility Win32 and plain codes are named by their low word; any other code as the HRESULT form names it.
    for (Case const& c :
         {Case{0x80070002u, L"ERROR_FILE_NOT_FOUND"}, Case{0x80070057u, L"ERROR_INVALID_PARAMETER"},
          Case{0x00000005u, L"ERROR_ACCESS_DENIED"}, Case{0x80004004u, nullptr}, Case{0x88982F50u, nullptr}})
    {
        PROPVARIANT const pv = Variant(VT_ERROR, static_cast<SCODE>(c.code));
        EXPECT_EQ(YOSHelper_MSWindows::HRESULTDefErrorMessageW(pv),
                  YOSHelper_MSWindows::HRESULTDefErrorMessageW(static_cast<HRESULT>(c.code)));
        // 0x80070002 has the low word 2, ERROR_FILE_NOT_FOUND. 0x80004004 is no Win32 code, so it
        // must not take the name of plain 0x4004.
        if (c.name)
            EXPECT_EQ(YOSHelper_MSWindows::HRESULTDefErrorMessageW(pv), c.name);
        else
            EXPECT_NE(YOSHelper_MSWindows::HRESULTDefErrorMessageW(pv),
                      YOSHelper_MSWindows::DefErrorMessage(c.code & 0xFFFFu));
        EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(pv),
                  YOSHelper_MSWindows::HRESULTErrorMessageW(static_cast<HRESULT>(c.code)));
    }
}

TEST(ErrorNameOfVariant, OtherTypesGiveEmptyTexts)
{
    for (VARTYPE vt : {VT_EMPTY, VT_I4, VT_UI4})
    {
        // The value is a real error code, so the empty text has to come from the type tag.
        PROPVARIANT const pv = Variant(vt, static_cast<SCODE>(0x80070002u));
        EXPECT_EQ(YOSHelper_MSWindows::HRESULTDefErrorMessageW(pv), L"");
        EXPECT_EQ(YOSHelper_MSWindows::HRESULTErrorMessageW(pv), L"");
    }
}
} // namespace
