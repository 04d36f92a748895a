// Typed values of EXIF entries and the dump of a block.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "ExifLoad.h"
#include "LogCapture.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

using namespace testsupport;

namespace
{
// Type 10 is a pair of signed 32-bit numbers. They are stored as their unsigned bit patterns, so
// -1 becomes 0xFFFFFFFF; the count is 1 although two values are written.
Entry SRational(std::uint16_t tag, std::int32_t num, std::int32_t den)
{
    return Entry{tag, 10, 1, {std::uint32_t(num), std::uint32_t(den)}, 4};
}
// Copies the bits of the double into one 64-bit value, so that the builder can write all eight
// bytes in the block's byte order. Type 12 is DOUBLE.
Entry Double(std::uint16_t tag, double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return Entry{tag, 12, 1, {bits}, 8};
}

// Two chained directories with different orientations, 6 and 3, and an Exif sub-IFD with a signed
// rational, a text stored as UNDEFINED, a six-byte maker note and a double.
Block Camera(bool big)
{
    Block b(big);
    b.chain = {{Ascii(0x10F, "Apple"), Short(0x112, 6), Rational(0x11A, {{72, 1}})}, {Short(0x112, 3)}};
    b.exif = {SRational(0x9204, -1, 3), Undefined(0x9000, {'0', '2', '3', '2'}), Undefined(0x927C, {1, 2, 3, 4, 5, 6}),
              Double(0x9999, 2.5)};
    return b;
}

class ExifValuesOrder : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P(ExifValuesOrder, TypedValues)
{
    Block block = Camera(GetParam());
    LoadedExif l(block);
    YExif::ITagValue v;
    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x112), v));
    ASSERT_EQ(v.m_Values.size(), 1u);
    EXPECT_EQ(v.m_Values[0].GetFormat(), YMetaData::IE_UShort);
    EXPECT_EQ(v.m_Values[0].Get(0), 6); // IFD0 wins over IFD1

    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x11A), v));
    // Rationals go to m_Rationals alone, and the orientation read just before must be gone from
    // m_Values.
    EXPECT_TRUE(v.m_Values.empty());
    ASSERT_EQ(v.m_Rationals.size(), 1u);
    EXPECT_EQ(v.ToStr(), L"72 / 1");
    EXPECT_EQ(v.m_Rationals[0].first.GetStrictFormat(), YMetaData::IE_UInt);

    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x9204), v));
    EXPECT_EQ(v.m_Format, 10);
    EXPECT_EQ(v.m_Rationals.at(0).first.Get(0), -1);
    EXPECT_EQ(v.m_Rationals.at(0).second.Get(0), 3);
    EXPECT_EQ(v.m_Rationals.at(0).first.GetFormat(), YMetaData::IE_Int);

    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x9000), v));
    // The four stored bytes have no terminating zero, but the value still reads as a text of
    // exactly four characters.
    EXPECT_EQ(v.m_Values.at(0).Get(""), "0232");
    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x10F), v));
    EXPECT_EQ(v.m_Values.at(0).Get(""), "Apple");
    ASSERT_TRUE(l.exif.Get(YExifDefs::IEExifTag(0x9999), v));
    EXPECT_EQ(v.m_Values.at(0).Get(0.0), 2.5);

    // The maker note is not given out by Get, although 0x9000 of the same UNDEFINED type is. The
    // failed call also clears the 2.5 left in v, so no old value can pass for a new one.
    EXPECT_FALSE(l.exif.Get(YExifDefs::IEExifTag(0x927C), v));
    EXPECT_TRUE(v.m_Values.empty());
    EXPECT_FALSE(l.exif.Get(YExifDefs::IEExifTag(0x1234), v));
}

INSTANTIATE_TEST_SUITE_P(Both, ExifValuesOrder, ::testing::Values(false, true));

TEST(ExifValues, CountLimitAndBadOffsets)
{
    // 1000 is the largest count that Get accepts here; the block below asks for 1001 and is
    // refused.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> many(1000, {1, 2});
    Block ok(false);
    ok.chain = {{Rational(0x11A, many)}};
    LoadedExif a(ok);
    YExif::ITagValue v;
    ASSERT_TRUE(a.exif.Get(YExifDefs::IEExifTag(0x11A), v));
    EXPECT_EQ(v.m_Rationals.size(), 1000u);

    Block bad(false);
    // Each entry breaks one rule: a count over the limit, an offset near the top of the 32-bit
    // range, and a type that does not exist. For the second, 0xFFFFFFF0 plus two rationals of 8
    // bytes wraps to exactly 0 in 32 bits, so a check on that sum would let it through.
    bad.chain = {{Raw(0x11A, 5, 1001, 8), Raw(0x11B, 5, 2, 0xFFFFFFF0u), Raw(0x11C, 99, 1, 0)}};
    LoadedExif b(bad);
    testsupport::LogCapture log;
    EXPECT_FALSE(b.exif.Get(YExifDefs::IEExifTag(0x11A), v));
    EXPECT_FALSE(b.exif.Get(YExifDefs::IEExifTag(0x11B), v));
    EXPECT_FALSE(b.exif.Get(YExifDefs::IEExifTag(0x11C), v));
    auto const lines = log.Lines(LOG_CH_ERROR);
    std::wstring all;
    for (auto const& line : lines)
        all += line + L"\n";
    // The words are matched letter for letter, "fromat" included, so this check has to change
    // together with the logged message.
    EXPECT_NE(all.find(L"YExif::Get data - FAILED - count too big - 1001 - fromat - 5"), std::wstring::npos) << all;
    EXPECT_NE(all.find(L"YExif::Get data - FAILED - unknown data type - 99"), std::wstring::npos) << all;
}

TEST(ExifValues, PrintMarksSubDirectories)
{
    Block block(false);
    block.chain = {{Short(0x112, 6)}, {Short(0x112, 1)}};
    block.exif = {Undefined(0x927C, {1, 2, 3, 4, 5, 6})};
    LoadedExif l(block);
    std::wstring const text = l.exif.Print();
    // Equal first and last positions mean that the heading occurs at most once, although the chain
    // has two directories. They would also be equal if it were missing altogether, so the next
    // check is needed as well.
    EXPECT_EQ(text.find(L"SUB IFD\r\n"), text.rfind(L"SUB IFD\r\n"));
    EXPECT_NE(text.find(L"SUB IFD\r\n"), std::wstring::npos);
    EXPECT_EQ(text.find(L"GPS IFD"), std::wstring::npos);
    // The maker note prints as a failed read because Get does not return it; the orientation
    // prints as 6.
    EXPECT_NE(text.find(L" - READ_FAILED\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L" - 6\r\n"), std::wstring::npos);
}

TEST(ExifValues, TagValueStartsUndefinedAndClearKeepsTheFormat)
{
    YExif::ITagValue v;
    // Checked at compile time: the field must be wide enough to keep a type number read from a
    // block even if no enumerator stands for it, as the 99 at the end of this test does.
    static_assert(std::is_same<decltype(v.m_Format), YExifDefs::IEIDFDataFormat>::value, "format type");
    static_assert(sizeof(v.m_Format) == 4, "32-bit format");
    EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_Undefined);
    EXPECT_TRUE(v.m_Values.empty());
    EXPECT_TRUE(v.m_Rationals.empty());

    v.m_Format = YExifDefs::IE_Fmt_Rational;
    v.m_Values.emplace_back(1u);
    v.m_Rationals.emplace_back(YMetaData(1u), YMetaData(2u));
    v.Clear();
    EXPECT_TRUE(v.m_Values.empty());
    EXPECT_TRUE(v.m_Rationals.empty());
    // Clear empties the two lists and leaves the format, so m_Format on its own does not tell
    // whether v holds a value.
    EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_Rational);

    // A type outside the table is kept as stored.
    Block block(false);
    block.chain = {{Raw(0x11C, 99, 1, 0)}};
    LoadedExif l(block);
    testsupport::LogCapture log;
    EXPECT_FALSE(l.exif.Get(YExifDefs::IEExifTag(0x11C), v));
    // Get fails, yet the stored type number stays in v for the caller to report.
    EXPECT_EQ(static_cast<std::uint32_t>(v.m_Format), 99u);
}

TEST(ExifValues, AFailedParseReadsNothingBehindOffsets)
{
    // IFD0 is read, then the Exif sub-IFD pointer leads past the end: the parse fails with IFD0's entries kept and
    // no buffer to read their values from.
    Block block(false);
    block.chain = {{Short(0x112, 6), Rational(0x11A, {{72, 1}}), SRational(0x9204, -1, 3), Double(0x9999, 2.5),
                    Raw(0x8769, 4, 1, 0xFFFFFF00u)}};
    YMemoryBuffer buffer;
    Fill(buffer, block.Build());
    YExif exif;
    ASSERT_FALSE(exif.LoadFromTIFF(buffer, false));
    ASSERT_EQ(exif.GetBuffer(), nullptr);
    ASSERT_EQ(exif.GetIFDs().size(), 1u);

    // A rational, a signed rational and a double take 8 bytes each, too many for the four in the
    // entry, so their values could only come from the buffer that is gone.
    for (std::uint16_t tag : {0x11A, 0x9204, 0x9999})
    {
        SCOPED_TRACE(tag);
        YExif::ITagValue v;
        EXPECT_FALSE(exif.Get(YExifDefs::IEExifTag(tag), v));
        EXPECT_TRUE(v.m_Values.empty());
        EXPECT_TRUE(v.m_Rationals.empty());
        ASSERT_NE(exif.GetIFDs()[0].Find(tag), nullptr);
        // GetTagData is handed the entry directly and so skips the search by tag; it must refuse
        // for the same reason.
        EXPECT_FALSE(exif.GetTagData(*exif.GetIFDs()[0].Find(tag), v));
    }
    std::wstring const text = exif.Print();
    // Name, count, type and position come from the entry itself, so they are printed even when the
    // value cannot be read.
    EXPECT_NE(text.find(L"Tag_XRes - count - 1 - uRational - 0x"), std::wstring::npos) << text;
    std::size_t failed = 0;
    for (std::size_t at = text.find(L" - READ_FAILED\r\n"); at != std::wstring::npos;
         at = text.find(L" - READ_FAILED\r\n", at + 1))
        ++failed;
    // Of the five entries only the three with values behind offsets fail. The orientation and the
    // sub-IFD pointer fit in their entries and need no buffer.
    EXPECT_EQ(failed, 3u) << text;
}

TEST(ExifValues, GPSTagsComeOnlyFromTheGPSDirectory)
{
    // An Interop directory holds the index "R98" and the version "0100" under the numbers 1 and 2, which the GPS IFD
    // uses for the latitude's reference and value.
    IFD const interop = {Ascii(1, "R98"), Undefined(2, {'0', '1', '0', '0'})};
    // 33 degrees, 52 minutes and 300/100 seconds. The fraction is left unreduced so that the text
    // check below shows that ToStr prints numerator and denominator as stored.
    IFD const gps = {Ascii(1, "S"), Rational(2, {{33, 1}, {52, 1}, {300, 100}})};
    struct Case
    {
        char const* name;
        bool inChain;
        bool withGPS;
    };
    Case const cases[] = {
        {"interop behind the Exif sub-IFD, no GPS", false, false},
        {"interop also reached by the chain, no GPS", true, false},
        {"interop reached by the chain, and a GPS IFD", true, true},
    };
    // Two byte orders times three layouts make six blocks; the trace names the layout and the
    // order, such as "MM".
    for (bool big : {false, true})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            Block block(big);
            block.chain = {{Short(0x112, 6)}};
            block.exif = {Undefined(0x9000, {'0', '2', '3', '2'})};
            block.interop = interop;
            block.interopInChain = c.inChain;
            if (c.withGPS)
                block.gps = gps;
            LoadedExif l(block);
            YExif::ITagValue v;
            // Without a GPS directory the numbers 1 and 2 must not be found, even when the Interop
            // directory is part of the chain, or "R98" would be taken for a latitude reference.
            if (!c.withGPS)
            {
                EXPECT_FALSE(l.exif.Get(YExifDefs::Tag_GPSLatitudeRef, v));
                EXPECT_FALSE(l.exif.Get(YExifDefs::Tag_GPSLatitude, v));
                EXPECT_FALSE(l.exif.HasLatitude());
                EXPECT_TRUE(l.exif.GetLatitude().IsEmpty());
                continue;
            }
            ASSERT_TRUE(l.exif.Get(YExifDefs::Tag_GPSLatitudeRef, v));
            EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_Ascii);
            EXPECT_EQ(v.m_Values.at(0).Get(""), "S");
            ASSERT_TRUE(l.exif.Get(YExifDefs::Tag_GPSLatitude, v));
            EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_Rational);
            // With both directories in the block, the format and the three rationals prove that
            // the answer is from the GPS one; the Interop entry with this number is UNDEFINED and
            // holds "0100".
            EXPECT_EQ(v.ToStr(), L"33 / 1, 52 / 1, 300 / 100");
            ASSERT_TRUE(l.exif.HasLatitude());
            YGPSValue const latitude = l.exif.GetLatitude();
            EXPECT_EQ(latitude.m_Reference, "S");
            EXPECT_EQ(latitude.m_Degrees, 33);
            // The other tags still come from the chain and the Exif sub-IFD.
            ASSERT_TRUE(l.exif.Get(YExifDefs::Tag_Orientation, v));
            EXPECT_EQ(v.m_Values.at(0).Get(0), 6);
            ASSERT_TRUE(l.exif.Get(YExifDefs::Tag_EXIF_VERSION, v));
            EXPECT_EQ(v.m_Values.at(0).Get(""), "0232");
        }
}

// The separation works the other way too: 0x0103 is the number of the compression tag, but inside
// a GPS directory it must not answer for it. The reference stored beside it is still found, so the
// directory itself was read.
TEST(ExifValues, TheGPSDirectoryAnswersNoOtherTags)
{
    Block block(false);
    block.chain = {{Short(0x112, 6)}};
    block.gps = {Ascii(1, "N"), Short(0x0103, 6)};
    LoadedExif l(block);
    YExif::ITagValue v;
    EXPECT_FALSE(l.exif.Get(YExifDefs::Tag_Compression, v));
    ASSERT_TRUE(l.exif.Get(YExifDefs::Tag_GPSLatitudeRef, v));
    EXPECT_EQ(v.m_Values.at(0).Get(""), "N");
}
