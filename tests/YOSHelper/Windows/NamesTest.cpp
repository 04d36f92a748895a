/*
 * Pins the texts that turn window messages, event hook numbers and shell launch results into
 * readable names. One test walks the whole 16-bit message range to check that names are distinct
 * and to count them. The others compare chosen rows, mostly at the edges of ranges and at numbers
 * without a name, and print the failing number. The conversions are plain calls that need no
 * setup.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using H = YOSHelper_MSWindows;

TEST(MessageNames, TableHoldsDistinctNamesAndHexForTheRest)
{
    std::set<std::string> names;
    unsigned named = 0;
    // The counter is wider than 16 bits on purpose: an unsigned short would wrap to 0 after 0xFFFF
    // and the loop would never end.
    for (unsigned n = 0; n <= 0xFFFF; ++n)
    {
        std::string const text = H::WndProcMessageToStr(static_cast<unsigned short>(n));
        // "0x", four digits and the terminating zero take seven bytes.
        char hex[8];
        std::snprintf(hex, sizeof(hex), "0x%04X", n);
        // A number without a name comes back as its own hex text, so equality here means there is
        // no table entry.
        if (text == hex)
            continue;
        ++named;
        EXPECT_TRUE(names.insert(text).second) << "twice: " << text;
    }
    // Adding or removing a name in the table means changing this count too.
    EXPECT_EQ(743u, named);
}

TEST(MessageNames, Rows)
{
    // Where two constants share a number, the alternatives are one single text, as for 0x0100, and
    // wording and brackets must match exactly.
    struct Row
    {
        unsigned short number;
        char const* text;
    } const rows[] = {
        {0x0000, "WM_NULL"},
        {0x0004, "0x0004"},
        {0x0100, "WM_KEYDOWN or WM_KEYFIRST"},
        {0x0109, "WM_WNT_CONVERTREQUESTEX"},
        {0x0200, "WM_MOUSEMOVE (or WM_MOUSEFIRST)"},
        {0x02E0, "0x02E0"},
        {0x0400, "DDM_SETFMT"},
        {0x04E4, "MCIWNDM_GETERRORW"},
        {0x1335, "TCM_GETEXTENDEDSTYLE"},
        {0x2210, "OCM_PARENTNOTIFY"},
        {0x8000, "WM_APP"},
        {0xB000, "CM_ACTIVATE"},
        {0xB058, "CM_PARENTTABLETOPTIONSCHANGED"},
        {0xBE10, "CN_PARENTNOTIFY"},
        {0xC123, "0xC123"},
        {0xCCCD, "WM_RASDIALEVENT"},
        {0xFFFF, "0xFFFF"},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.text, H::WndProcMessageToStr(row.number)) << std::hex << row.number;
}

TEST(MessageNames, EventHookRangesNamesAndUnknown)
{
    // Numbers inside a reserved range give the range with the number in eight hex digits. The OEM
    // rows show both edges: 0x0101 and 0x01FF are inside, 0x0100 and 0x0200 are unknown. An exact
    // name such as EVENT_OBJECT_END is returned without its number.
    struct Row
    {
        DWORD number;
        char const* text;
    } const rows[] = {
        {0x0101, "Between EVENT_OEM_DEFINED_START and EVENT_OEM_DEFINED_END (0x00000101)"},
        {0x01FF, "Between EVENT_OEM_DEFINED_START and EVENT_OEM_DEFINED_END (0x000001FF)"},
        {0x0100, "Unknown (0x00000100)"},
        {0x0200, "Unknown (0x00000200)"},
        {0xA000, "Between EVENT_AIA_START and EVENT_AIA_END (0x0000A000)"},
        {0xAFFF, "Between EVENT_AIA_START and EVENT_AIA_END (0x0000AFFF)"},
        {0xB000, "Unknown (0x0000B000)"},
        {0x4E05, "Between EVENT_UIA_EVENTID_START and EVENT_UIA_EVENTID_END (0x00004E05)"},
        {0x7500, "Between EVENT_UIA_PROPID_START and EVENT_UIA_PROPID_END (0x00007500)"},
        {0x0000, "Unknown (0x00000000)"},
        {0x0001, "EVENT_SYSTEM_SOUND"},
        {0x8016, "EVENT_SYSTEM_ARRANGMENTPREVIEW"},
        {0x8022, "EVENT_OBJECT_DRAGCANCE"},
        {0x801A, "Unknown (0x0000801A)"},
        {0x0024, "Unknown (0x00000024)"},
        {0x80FF, "EVENT_OBJECT_END"},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.text, H::WinEventHookToStr(row.number)) << std::hex << row.number;
}

TEST(MessageNames, ShellResults)
{
    // The border lies between 32, the highest classic error, and 33, the first success. Zero has a
    // text of its own, while other unlisted values, negative ones included, are reported as
    // unknown with their number.
    struct Row
    {
        int value;
        char const* text;
    } const rows[] = {
        {33, "Success (code 33)"},
        {42, "Success (code 42)"},
        {32, "SE_ERR_DLLNOTFOUND"},
        {31, "SE_ERR_NOASSOC"},
        {0, "Out of memory or resources"},
        {1, "Unknown error (1)"},
        {-5, "Unknown error (-5)"},
        // The extended launch's errors are above 32 but are no successes.
        {1155, "ERROR_NO_ASSOCIATION"},
        {1156, "ERROR_DDE_FAIL"},
        {1157, "ERROR_DLL_NOT_FOUND"},
        {1223, "ERROR_CANCELLED"},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.text, H::ShellExecuteErrorToStr(row.value)) << row.value;
}
} // namespace
