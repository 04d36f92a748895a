// The EXIF block in JPEG files: finding the APP1 segment, inserting and replacing it, a full round trip
// with a thumbnail on real JPEG files.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "JpegFixtures.h"
#include "TiffCheck.h"
#include "LogCapture.h"

#include "YGfx/YExif.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLogger/YLogger.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace testsupport;

namespace
{
// ExpectPhotoValues checks these literals, so both must change together. GPS values are degrees,
// minutes and seconds as fractions: 48, 51 and 2345/100 = 23.45. The pointers from IFD0 to the
// Exif and GPS directories are not listed, and neither is a thumbnail; the round trip test adds
// one.
Block PhotoBlock(bool big)
{
    Block b(big);
    b.chain = {{Ascii(0x10F, "Apple"), Ascii(0x110, "iPhone 8 Plus"), Short(0x112, 6), Rational(0x11A, {{72, 1}}),
                Ascii(0x132, "2018:07:31 14:52:07")}};
    b.exif = {Rational(0x829A, {{1, 33}}), Ascii(0x9003, "2018:07:31 14:52:07"), Short(0x8827, 25)};
    b.gps = {Ascii(0x1, "N"), Rational(0x2, {{48, 1}, {51, 1}, {2345, 100}}), Ascii(0x3, "E"),
             Rational(0x4, {{2, 1}, {21, 1}, {789, 100}})};
    return b;
}

// The big-endian length counts its own two bytes but not the marker: a payload of 65 bytes is
// stored as 67, or 00 43.
std::vector<std::uint8_t> Segment(std::uint8_t marker, std::vector<std::uint8_t> const& payload)
{
    std::size_t const length = payload.size() + 2;
    std::vector<std::uint8_t> s = {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
    std::copy(payload.begin(), payload.end(), std::back_inserter(s));
    return s;
}

// Joins the parts without any check, which lets a test leave out, reorder or damage segments.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// TIFF offsets count from behind these six bytes, not from the start of the segment.
std::vector<std::uint8_t> ExifPayload(std::vector<std::uint8_t> const& tiff)
{
    return Concat({{'E', 'x', 'i', 'f', 0, 0}, tiff});
}

// SOI and EOI are bare markers without a length field, so Segment cannot build them.
std::vector<std::uint8_t> const kSOI = {0xFF, 0xD8};
std::vector<std::uint8_t> const kEOI = {0xFF, 0xD9};

// Reads the same IFD0, Exif and GPS values as written into PhotoBlock.
void ExpectPhotoValues(YExif const& exif)
{
    EXPECT_EQ(exif.GetCompanyName(), "Apple");
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CCW);
    // Index 0 is IFD0 itself, so 0 means that there is no such sub-directory. A failing ASSERT
    // here leaves only this helper; the calling test goes on.
    ASSERT_NE(exif.GetSubIFDIndex(), 0u);
    ASSERT_NE(exif.GetGPSIFDIndex(), 0u);
    auto const& sub = exif.GetIFDs()[exif.GetSubIFDIndex()];
    EXPECT_EQ(exif.ReadStr(*sub.Find(0x9003)), "2018:07:31 14:52:07");
    EXPECT_EQ(sub.Find(0x8827)->ValueU16(), 25);
    auto const& gps = exif.GetIFDs()[exif.GetGPSIFDIndex()];
    EXPECT_EQ(exif.ReadStr(*gps.Find(0x1)), "N");
    EXPECT_EQ(exif.ReadStr(*gps.Find(0x3)), "E");
    EXPECT_EQ(gps.Find(0x4)->m_Count, 3u);
}
} // namespace

// The search looks at the segments in front of the tables and accepts EXIF only in the first APP1.
// An APP0 before it is skipped, while an XMP segment, itself an APP1, or a DQT ends the search
// even though an EXIF segment follows.
TEST(ExifJPEG, FindsOnlyAFirstAPP1ExifBeforeTheTables)
{
    auto tiff = PhotoBlock(false).Build();
    auto app1 = Segment(0xE1, ExifPayload(tiff));
    auto xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 0});
    auto app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    auto dqt = Segment(0xDB, std::vector<std::uint8_t>(65, 1));
    // The broken lengths are FF F0, which claims 65520 bytes that are not there, and 00 01, which
    // is smaller than the two bytes of the length field itself.
    struct Case
    {
        char const* name;
        std::vector<std::uint8_t> file;
        bool has;
    } const cases[] = {
        {"behind APP0", Concat({kSOI, app0, app1, kEOI}), true},
        {"first", Concat({kSOI, app1, kEOI}), true},
        {"behind XMP", Concat({kSOI, xmp, app1, kEOI}), false},
        {"behind DQT", Concat({kSOI, dqt, app1, kEOI}), false},
        {"no SOI", Concat({app1, kEOI}), false},
        {"segment length runs past the end", Concat({kSOI, {0xFF, 0xE0, 0xFF, 0xF0}}), false},
        {"length below its own field", Concat({kSOI, {0xFF, 0xE0, 0x00, 0x01, 0, 0, 0}}), false},
        {"garbage where a segment starts", Concat({kSOI, {0x12, 0x34}}), false},
    };
    for (auto const& c : cases)
    {
        YMemoryBuffer buffer;
        Fill(buffer, c.file);
        buffer.Seek2(0);
        EXPECT_EQ(YExif::JPEGHasExif(buffer), c.has) << c.name;
        // The probe has to put the position back, since the same buffer is loaded right after it.
        EXPECT_EQ(buffer.CurrentOffset(), 0u) << c.name;
        testsupport::LogCapture log;
        YExif exif;
        EXPECT_EQ(exif.LoadFromJPEG(buffer), c.has) << c.name;
        EXPECT_EQ(exif.IsJPEG(), c.has) << c.name;
        // A file without EXIF is an ordinary result, so refusing it must leave no error in the
        // log.
        EXPECT_TRUE(log.Lines(LOG_CH_ERROR).empty()) << c.name;
        EXPECT_EQ(buffer.Size(), c.file.size()) << c.name;
        if (c.has)
        {
            EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
            EXPECT_EQ(exif.GetExifDataSize(), tiff.size());
            YMemoryBuffer payload;
            // With true the output starts with the "Exif" header; the round trip test passes false
            // and gets the bare TIFF data. The data size counts only the TIFF part in both cases.
            ASSERT_TRUE(exif.GetEXIFData(payload, true));
            EXPECT_EQ(BufferBytes(payload), ExifPayload(tiff)) << c.name;
        }
    }
}

// Finding the segment and parsing its content are separate steps: "XX" is no byte order mark, so
// loading fails, yet the position and size of the segment stay available.
TEST(ExifJPEG, BadTIFFHeaderKeepsTheSegmentRecord)
{
    auto file = Concat({kSOI, Segment(0xE1, ExifPayload({'X', 'X', 0, 42, 0, 0, 0, 8})), kEOI});
    YMemoryBuffer buffer;
    Fill(buffer, file);
    YExif exif;
    EXPECT_FALSE(exif.LoadFromJPEG(buffer));
    EXPECT_TRUE(exif.IsJPEG());
    ASSERT_NE(exif.GetJPEGChunk(), nullptr);
    // The recorded offset is that of the marker FF E1, directly behind the two bytes of SOI.
    EXPECT_EQ(exif.GetJPEGChunk()->m_Offset, 2u);
    EXPECT_EQ(exif.GetExifDataSize(), 8u);
}

TEST(ExifJPEG, SegmentTooShortForItsHeaderRecordsNoData)
{
    auto tiff = PhotoBlock(true).Build();
    // The stored length (6) does not even cover "Exif" 00 00; the TIFF data still parses behind it.
    auto file = Concat({kSOI, {0xFF, 0xE1, 0x00, 0x06}, ExifPayload(tiff), kEOI});
    YMemoryBuffer buffer;
    Fill(buffer, file);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(buffer));
    // The size is the stored length minus 8 (2 length bytes and the 6-byte header). With a length
    // of 6 that would fall below zero, so 0 is recorded and not a huge wrapped number.
    EXPECT_EQ(exif.GetExifDataSize(), 0u);
    YMemoryBuffer out;
    EXPECT_FALSE(exif.GetEXIFData(out, true));

    // Replacing such a segment is refused: nothing written.
    YMemoryBuffer exifData, result;
    Fill(exifData, tiff);
    EXPECT_FALSE(YExif::AddEXIFToJPEG(exifData, buffer, result, true));
    EXPECT_EQ(result.Size(), 0u);
}

TEST(ExifJPEG, InsertsBehindSOIOrReplaces)
{
    auto oldTiff = PhotoBlock(false).Build();
    auto newTiff = PhotoBlock(true).Build();
    auto app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    auto dqt = Segment(0xDB, std::vector<std::uint8_t>(65, 1));
    auto xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 0});
    auto oldApp1 = Segment(0xE1, ExifPayload(oldTiff));
    auto newApp1 = Segment(0xE1, ExifPayload(newTiff));

    // A new segment goes directly behind SOI, even in front of APP0 or XMP, while a replacement
    // stays where the old one was. Existing EXIF without the replace flag is refused. An EXIF
    // segment behind DQT is not seen, so the file ends up with both. A refusal leaves the output
    // empty, as the empty expected bytes show.
    struct Case
    {
        char const* name;
        std::vector<std::uint8_t> file;
        bool replace;
        bool ok;
        std::vector<std::uint8_t> expected;
    } const cases[] = {
        {"no APP1", Concat({kSOI, app0, dqt, kEOI}), false, true, Concat({kSOI, newApp1, app0, dqt, kEOI})},
        {"XMP only", Concat({kSOI, xmp, dqt, kEOI}), false, true, Concat({kSOI, newApp1, xmp, dqt, kEOI})},
        {"EXIF kept", Concat({kSOI, app0, oldApp1, dqt, kEOI}), false, false, {}},
        {"EXIF replaced", Concat({kSOI, app0, oldApp1, dqt, kEOI}), true, true,
         Concat({kSOI, app0, newApp1, dqt, kEOI})},
        {"EXIF after DQT counts as none", Concat({kSOI, dqt, oldApp1, kEOI}), true, true,
         Concat({kSOI, newApp1, dqt, oldApp1, kEOI})},
        {"not a JPEG file", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, false, false, {}},
        {"empty", {}, true, false, {}},
    };
    for (auto const& c : cases)
    {
        YMemoryBuffer exif, jpeg, out;
        Fill(exif, newTiff);
        Fill(jpeg, c.file);
        EXPECT_EQ(YExif::AddEXIFToJPEG(exif, jpeg, out, c.replace), c.ok) << c.name;
        EXPECT_EQ(BufferBytes(out), c.expected) << c.name;
    }
}

TEST(ExifJPEG, SegmentSizeLimits)
{
    auto file = Concat({kSOI, kEOI});
    // The 16-bit length ends at 65535, and 65535 - 2 - 6 = 65527 is the largest block that fits;
    // one byte more is refused. An empty block is accepted.
    for (std::size_t size : {std::size_t(0), std::size_t(65527), std::size_t(65528)})
    {
        YMemoryBuffer exif, jpeg, out;
        // The filler is not TIFF data: inserting checks the size of the block, not its content.
        Fill(exif, std::vector<std::uint8_t>(size, 0x5A));
        Fill(jpeg, file);
        bool const ok = YExif::AddEXIFToJPEG(exif, jpeg, out, false);
        EXPECT_EQ(ok, size <= 65527) << size;
        auto bytes = BufferBytes(out);
        if (!ok)
        {
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        // The 10 extra bytes are the marker (2), the length (2) and the "Exif" header (6). The
        // length itself sits at bytes 4 and 5, behind SOI and the marker.
        ASSERT_EQ(bytes.size(), file.size() + size + 10);
        EXPECT_EQ((bytes[4] << 8) | bytes[5], int(size + 8));
    }
}

TEST(ExifJPEG, RealJPEGRoundTripWithThumbnail)
{
    auto jpegFile = EncodeJPEG(320, 240);
    auto thumbFile = EncodeJPEG(80, 60);
    ASSERT_FALSE(jpegFile.empty());
    ASSERT_FALSE(thumbFile.empty());
    for (bool big : {false, true})
    {
        auto tiffBytes = PhotoBlock(big).Build();
        YMemoryBuffer tiff, thumb, jpeg, out;
        Fill(tiff, tiffBytes);
        Fill(thumb, thumbFile);
        Fill(jpeg, jpegFile);
        // The thumbnail is added to the same buffer, which must be back at position 0 afterwards
        // because AddEXIFToJPEG takes it next.
        ASSERT_TRUE(YExif::AddThumb(thumb, tiff));
        EXPECT_EQ(tiff.CurrentOffset(), 0u);
        auto withThumb = BufferBytes(tiff);
        EXPECT_TRUE(CheckTIFFOffsets(withThumb).empty());

        ASSERT_TRUE(YExif::AddEXIFToJPEG(tiff, jpeg, out, false));
        auto result = BufferBytes(out);
        EXPECT_EQ(result.size(), jpegFile.size() + withThumb.size() + 10);

        unsigned w = 0, h = 0;
        // The embedded thumbnail is a complete JPEG too; 320 x 240 shows that the decoder still
        // finds the main image and not the 80 x 60 one.
        ASSERT_TRUE(DecodeJPEG(result, w, h));
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);

        YExif exif;
        ASSERT_TRUE(exif.LoadFromJPEG(out));
        ExpectPhotoValues(exif);
        // IFD0, IFD1, then the Exif sub-IFD and the GPS IFD.
        EXPECT_EQ(exif.GetChainIFDCount(), 2u);
        // The chain directories come first in the list, so the added IFD1 moves the Exif directory
        // from index 1 to 2 and GPS to 3.
        EXPECT_EQ(exif.GetSubIFDIndex(), 2u);
        EXPECT_EQ(exif.GetGPSIFDIndex(), 3u);
        EXPECT_TRUE(exif.HasThumb());
        EXPECT_EQ(exif.GetThumbSize(), thumbFile.size());
        EXPECT_TRUE(exif.IsThumbNextToImage(false));
        YMemoryBuffer thumbOut;
        ASSERT_TRUE(exif.GetThumb(thumbOut));
        auto thumbBytes = BufferBytes(thumbOut);
        EXPECT_EQ(thumbBytes, thumbFile);
        ASSERT_TRUE(DecodeJPEG(thumbBytes, w, h));
        EXPECT_EQ(w, 80u);
        EXPECT_EQ(h, 60u);

        YMemoryBuffer payload;
        ASSERT_TRUE(exif.GetEXIFData(payload, false));
        EXPECT_EQ(BufferBytes(payload), withThumb);
    }
}

TEST(ExifJPEG, PhoneExifIntoARealJPEG)
{
    std::vector<std::uint8_t> const heic = testsupport::SampleBytes("iphone_grid_rot.heic");
    std::string const text(heic.begin(), heic.end());
    // The explicit length 8 keeps the two zero bytes in the pattern; without it the string would
    // end after "Exif".
    auto at = text.find(std::string("Exif\0\0MM", 8));
    ASSERT_NE(at, std::string::npos);
    // The Exif item ends where the file's image data begins; its TIFF data is read up to there.
    YMemoryBuffer item;
    // Skipping the 6 header bytes puts "MM" at the start, from where the TIFF offsets count.
    Fill(item, std::vector<std::uint8_t>(heic.begin() + at + 6, heic.end()));
    YExif source;
    ASSERT_TRUE(source.LoadFromHEIC(item, false));
    // The TIFF data as far as its directories and values reach.
    std::vector<std::uint8_t> rest(heic.begin() + at + 6, heic.end());
    // The bytes after the item's start run on into the image data, so the checker's extent decides
    // where to cut. Taking everything could exceed what one APP1 segment holds.
    std::uint64_t extent = 0;
    ASSERT_TRUE(CheckTIFFOffsets(rest, &extent).empty());
    // Staying below 60000 leaves room for the thumbnail under the segment limit of 65527 bytes.
    ASSERT_LT(extent, 60000u);
    std::vector<std::uint8_t> tiffBytes(rest.begin(), rest.begin() + extent);

    YMemoryBuffer tiff, thumb, jpeg, out;
    Fill(tiff, tiffBytes);
    Fill(thumb, EncodeJPEG(64, 48));
    Fill(jpeg, EncodeJPEG(128, 96));
    ASSERT_TRUE(YExif::AddThumb(thumb, tiff));
    ASSERT_TRUE(YExif::AddEXIFToJPEG(tiff, jpeg, out, false));
    EXPECT_TRUE(CheckTIFFOffsets(BufferBytes(tiff)).empty());

    out.Seek2(0);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(out));
    EXPECT_EQ(exif.GetCompanyName(), "Apple");
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CCW);
    auto const* original = exif.GetIFDs()[exif.GetSubIFDIndex()].Find(YExifDefs::Tag_DATETIME_ORIGINAL);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(exif.ReadStr(*original), "2018:07:31 14:52:07");
    EXPECT_TRUE(exif.HasThumb());
    YMemoryBuffer thumbOut;
    ASSERT_TRUE(exif.GetThumb(thumbOut));
    unsigned w = 0, h = 0;
    EXPECT_TRUE(DecodeJPEG(BufferBytes(thumbOut), w, h));
    // 64 is the width of the thumbnail; the main image is 128 wide.
    EXPECT_EQ(w, 64u);
}
