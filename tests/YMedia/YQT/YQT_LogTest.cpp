// The box reader's log lines.
#include "BoxBytes.h"
#include "Expect.h"
#include "LogCapture.h"

#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

// Compares the exact lines that reading and writing boxes leave in the log. Each test keeps a
// LogCapture alive around the call of interest and then asks it for the lines of one channel.
// Whole lists are compared, so an extra, missing or reordered line fails as much as a changed
// word. The wording, odd spellings included, is therefore fixed by these tests.
TEST(YQT_Log, LeftOverBytesAreTwoWarningLines)
{
    testsupport::LogCapture log;
    // 8 header bytes and 2 of payload make the logged size 0xa. The rotation uses one byte, so the
    // underflow is 1.
    Source src(Box("irot", Bytes{0x01, 0x77}));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    EXPECT_EQ(log.Bare(LOG_CH_WARNING),
              (std::vector<std::wstring>{L"Atom ID - irot - Size - 0x000000000000000a",
                                         L"Start offset - 0x0000000000000000 - buffer size - 0x000000000000000a - "
                                         L"underflow - 0x0000000000000001"}));
}

TEST(YQT_Log, ASizeOfZeroLogsTheStartOffset)
{
    testsupport::LogCapture log;
    // The header claims 0, while the logged 0xc is the real buffer: 8 + 4 bytes.
    Source src(RawBox(0, "irot", Bytes(4, 0)));
    YQT_Atom_ImageRotation_irot irot;
    Catch([&] { irot.Read(src.buffer); });
    EXPECT_EQ(log.Bare(LOG_CH_WARNING),
              (std::vector<std::wstring>{L"Start offset - 0x0000000000000000 - buffer size - 0x000000000000000c"}));
}

TEST(YQT_Log, AShrinkable64BitHeaderIsAWarning)
{
    Source src(Box64("irot", U8(3)));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    // Created only after the read, so just the writer's lines are captured.
    testsupport::LogCapture log;
    YMemoryBuffer out;
    irot.Write(out);
    EXPECT_EQ(log.Bare(LOG_CH_WARNING), (std::vector<std::wstring>{L"QT Atom size can be shinked - irot"}));
}

TEST(YQT_Log, AnUnknownIlocVersionIsLoggedOncePerBoxWithACount)
{
    Source src(FullBox("iloc", 3, 0, U16(0x4400) + U32(3) + U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(0)));
    testsupport::LogCapture log;
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    EXPECT_EQ(box.GetLocations().size(), 3u);
    // Three entries are read but one line is logged, with the count at its end. A line per entry
    // would let a large count flood the log.
    EXPECT_EQ(log.Bare(LOG_CH_ERROR),
              (std::vector<std::wstring>{L"Read item location (iloc) - Unknown version - 3 - entries - 3"}));
}

TEST(YQT_Log, IlocFieldFailuresNameTheField)
{
    struct Case
    {
        Bytes iloc;
        wchar_t const* line;
    };
    // The size digit 3 is put in turn into the base, index and offset places, and the line names
    // the field that failed. The index needs version 1.
    for (Case const& c :
         {Case{FullBox("iloc", 0, 0, U16(0x0030) + U16(1) + U16(1) + U16(0) + Bytes(8, 0)),
               L"Read read base offset - FAILED - "},
          Case{FullBox("iloc", 1, 0, U16(0x0003) + U16(1) + U16(1) + U16(0) + U16(0) + U16(1) + Bytes(8, 0)),
               L"Read read data part index - FAILED"},
          Case{FullBox("iloc", 0, 0, U16(0x3400) + U16(1) + U16(1) + U16(0) + U16(1) + Bytes(8, 0)),
               L"Read read data part offset/size - FAILED"}})
    {
        Source src(c.iloc);
        // A new capture per case keeps earlier lines out of the comparison.
        testsupport::LogCapture log;
        YQT_Atom_ItemLocation_iloc box;
        Thrown t = Catch([&] { box.Read(src.buffer); });
        EXPECT_EQ(t.kind, Thrown::Buffer);
        EXPECT_EQ(log.Bare(LOG_CH_ERROR), (std::vector<std::wstring>{c.line}));
    }
}

TEST(YQT_Log, AnUnknownInfeVersionIsAnErrorLine)
{
    Source src(FullBox("infe", 4, 0, U16(1) + U16(0) + Text("hvc1") + Str("")));
    testsupport::LogCapture log;
    YQT_Atom_ItemInfoEntry_infe infe;
    Catch([&] { infe.Read(src.buffer); });
    // The line includes the version number, which the exception's message does not.
    EXPECT_EQ(log.Bare(LOG_CH_ERROR), (std::vector<std::wstring>{L"Unknown atom version - 4"}));
}
