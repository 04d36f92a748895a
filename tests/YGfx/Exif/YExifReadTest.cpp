// Reading EXIF blocks: the IFD chain, sub-directories, tag names, make and model, damaged blocks.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "LogCapture.h"

#include "YGfx/YExif.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YStringTools/YStringTools.h"
#include "YLogger/YLogger.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace testsupport;

namespace
{
// The three directories hold one sample of each storage form: short values inside the entry,
// strings and fractions behind an offset, and four raw bytes of type UNDEFINED. In the Exif list
// 0x9003 stands before 0x9000 although its tag is larger.
Block CameraBlock(bool big)
{
    Block b(big);
    b.chain = {{Ascii(0x10F, "Apple"), Ascii(0x110, "iPhone 8 Plus"), Short(0x112, 6), Rational(0x11A, {{72, 1}}),
                Short(0x128, 2)}};
    b.exif = {Rational(0x829A, {{1, 33}}), Ascii(0x9003, "2018:07:31 14:52:07"),
              Undefined(0x9000, {'0', '2', '3', '2'})};
    b.gps = {Ascii(0x1, "N"), Rational(0x2, {{48, 1}, {51, 1}, {2345, 100}})};
    return b;
}

// The names come in the order in which m_Tags is iterated, so comparing with a fixed list checks
// that order along with the names.
std::vector<std::string> TagNames(YExif::IIFD const& ifd)
{
    std::vector<std::string> names;
    for (auto const& kv : ifd.m_Tags)
        names.push_back(YExif::ToStr(YExifDefs::IEExifTag(kv.first)));
    return names;
}

// The parameter is the byte order: false for little-endian "II", true for big-endian "MM".
class ExifByteOrder : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P(ExifByteOrder, ReadsEveryDirectoryTagByTag)
{
    bool const big = GetParam();
    Block block = CameraBlock(big);
    auto data = block.Build();
    YMemoryBuffer buffer;
    Fill(buffer, data);

    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    EXPECT_EQ(exif.GetEndianness(), big ? 1 : 0);
    // There is no IFD1 in this block, so the Exif directory directly follows IFD0 at index 1 and
    // GPS takes index 2.
    ASSERT_EQ(exif.GetIFDs().size(), 3u);
    EXPECT_EQ(exif.GetSubIFDIndex(), 1u);
    EXPECT_EQ(exif.GetGPSIFDIndex(), 2u);
    EXPECT_EQ(exif.GetSubIFDOffset(), block.offsets["exif"]);
    EXPECT_EQ(exif.GetGPSIFDOffset(), block.offsets["gps"]);

    // The last two names are the pointers to the sub-directories. CameraBlock does not list them;
    // they come from building the block.
    EXPECT_EQ(TagNames(exif.GetIFDs()[0]),
              (std::vector<std::string>{"Tag_Maker", "Tag_Model", "Tag_Orientation", "Tag_XRes", "Tag_ResUnit",
                                        "Tag_SubIFDOffset", "Tag_GPSOffset"}));
    // The names appear in ascending tag order, with 0x9000 ahead of 0x9003, although the block was
    // described the other way round.
    EXPECT_EQ(TagNames(exif.GetIFDs()[1]),
              (std::vector<std::string>{"Tag_EXPOSURE_TIME", "Tag_EXIF_VERSION", "Tag_DATETIME_ORIGINAL"}));
    EXPECT_EQ(TagNames(exif.GetIFDs()[2]), (std::vector<std::string>{"Tag_GPSLatitudeRef", "Tag_GPSLatitude"}));

    auto const& ifd0 = exif.GetIFDs()[0];
    EXPECT_EQ(ifd0.Find(0x112)->ToStr(), L"Tag_Orientation - count - 1 - uint16 - 6");
    EXPECT_EQ(ifd0.Find(0x128)->ValueU16(), 2);
    EXPECT_EQ(ifd0.Find(0x8769)->ValueU32(), block.offsets["exif"]);
    EXPECT_EQ(exif.GetCompanyName(), "Apple");
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CCW);

    // The rational's offset leads to 72/1 in block byte order.
    std::uint32_t const xres = ifd0.Find(0x11A)->ValueU32();
    EXPECT_EQ(block.Get32(data, xres), 72u);
    EXPECT_EQ(block.Get32(data, xres + 4), 1u);

    auto const& sub = exif.GetIFDs()[1];
    EXPECT_EQ(exif.ReadStr(*sub.Find(0x9003)), "2018:07:31 14:52:07");
    // An UNDEFINED value of four bytes stays as the raw bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(sub.Find(0x9000)->m_Value), 4), "0232");
    EXPECT_EQ(sub.Find(0x9000)->ToStr(), L"Tag_EXIF_VERSION - count - 4 - unknown format");

    auto const& gps = exif.GetIFDs()[2];
    EXPECT_EQ(exif.ReadStr(*gps.Find(0x1)), "N");
    std::uint32_t const lat = gps.Find(0x2)->ValueU32();
    // Three fractions need 24 bytes and cannot fit the entry, so its value, and the number in the
    // text, is an offset. The seconds are the third fraction, 2 * 8 = 16 bytes in, and start with
    // 2345.
    EXPECT_EQ(gps.Find(0x2)->ToStr(),
              L"Tag_GPSLatitude - count - 3 - uRational - " + YStringTools::ToHexWStr(lat, false, L"0x"));
    EXPECT_EQ(block.Get32(data, lat + 16), 2345u);
    EXPECT_EQ(buffer.Size(), data.size());
}

TEST_P(ExifByteOrder, ReadsTIFFDataBehindOtherBytes)
{
    auto data = CameraBlock(GetParam()).Build();
    // Offsets inside the block count from its own header. With 13 bytes in front, a reader that
    // forgot to add the start would fetch the model and the date from the wrong place.
    std::vector<std::uint8_t> padded(13, 0xAA);
    std::copy(data.begin(), data.end(), std::back_inserter(padded));
    YMemoryBuffer buffer;
    Fill(buffer, padded);
    buffer.Seek2(13);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    EXPECT_EQ(exif.GetTIFFOffset(), 13u);
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.ReadStr(*exif.GetIFDs()[1].Find(0x9003)), "2018:07:31 14:52:07");
}

INSTANTIATE_TEST_SUITE_P(Orders, ExifByteOrder, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "MM" : "II"; });

TEST(ExifNames, NamesKnownAndUnknownTags)
{
    // A known number gives its enumerator name, an unknown one is shown in decimal: 0x0020 becomes
    // "Unknown - 32".
    struct Case
    {
        std::uint16_t tag;
        char const* name;
    } const cases[] = {
        {0x0000, "Tag_GPSVersionID"},       {0x001F, "Tag_GPSHPositioningError"}, {0x0112, "Tag_Orientation"},
        {0x8825, "Tag_GPSOffset"},          {0x8769, "Tag_SubIFDOffset"},         {0x0201, "Tag_JPEG_If_Offset"},
        {0xC613, "Tag_DNGBackwardVersion"}, {0xA20B, "Tag_IE_Tag_FlashEnergy"},   {0xA420, "Tag_ImageUniqueID"},
        {0x0020, "Unknown - 32"},           {0xFFFF, "Unknown - 65535"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YExif::ToStr(YExifDefs::IEExifTag(c.tag)), c.name) << c.tag;
}

TEST(ExifNames, EntryLinesByType)
{
    // The same 32 bits are read according to the type: 0xFFFE as a signed 16-bit number is -2, and
    // 0x3FC00000 as a 32-bit float is 1.5. A string shows its raw field in hex, also with a count
    // of 4, where that field holds the characters "ABC" and a zero and no offset.
    struct Case
    {
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
        wchar_t const* tail;
    } const cases[] = {
        {1, 1, 200, L"uint8 - 200"},
        {2, 5, 0x1A, L"str offset - 0x0000001a"},
        {2, 4, 0x00434241, L"str offset - 0x00434241"},
        {4, 1, 4000000000u, L"uint32 - 4000000000"},
        {5, 1, 0xABC, L"uRational - 0x00000abc"},
        {6, 1, 'A', L"int8 - A"},
        {7, 9, 0, L"unknown format"},
        {8, 1, 0xFFFE, L"int16 - -2"},
        {9, 1, 0xFFFFFFFF, L"int32 - -1"},
        {10, 1, 0x10, L"Rational - 0x00000010"},
        {11, 1, 0x3FC00000, L"f32 - 1.5"},
        {12, 1, 0x20, L"d32 offset - 0x00000020"},
        {99, 1, 0, L"unknown format"},
    };
    for (auto const& c : cases)
    {
        // The entry is filled by hand, so its text is made without any buffer behind it. An offset
        // is printed as a number and not followed.
        YExif::ITag tag;
        tag.m_Tag = 0x0131;
        tag.m_Type = c.type;
        tag.m_Count = c.count;
        tag.SetValueU32(c.value);
        EXPECT_EQ(tag.ToStr(), std::wstring(L"Tag_Firmware - count - ") + std::to_wstring(c.count) + L" - " + c.tail)
            << c.type;
    }
}

TEST(ExifRead, EmptyAndRefusedHeaders)
{
    // An IFD0 offset of 0 is a valid block without directories, while a directory with no entries
    // still counts as one. The fourth case is marked big-endian but stores 42 with its low byte
    // first, which reads as 0x2A00.
    struct Case
    {
        std::vector<std::uint8_t> data;
        bool ok;
        std::size_t dirs;
    } const cases[] = {
        {{'I', 'I', 42, 0, 0, 0, 0, 0}, true, 0},                   // IFD0 offset 0
        {{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 1}, // one empty directory
        {{'I', 'M', 42, 0, 8, 0, 0, 0}, false, 0},
        {{'M', 'M', 42, 0, 0, 0, 0, 0}, false, 0}, // 42 in the wrong order
        {{'I', 'I', 42}, false, 0},                // truncated header
        {{}, false, 0},
    };
    for (auto const& c : cases)
    {
        YMemoryBuffer buffer;
        Fill(buffer, c.data);
        YExif exif;
        EXPECT_EQ(exif.LoadFromTIFF(buffer, false), c.ok);
        EXPECT_EQ(exif.GetIFDs().size(), c.dirs);
        // The reader keeps its pointer to the buffer only after a successful load; otherwise it is
        // null.
        EXPECT_EQ(exif.GetBuffer(), c.ok ? &buffer : nullptr);
        EXPECT_FALSE(exif.HasSubIFD());
        EXPECT_FALSE(exif.HasGPSIFD());
        EXPECT_EQ(buffer.Size(), c.data.size());
    }
}

TEST(ExifRead, ChainOffsetAtAndBeyondTheEnd)
{
    for (std::uint32_t extra : {0u, 1u, 0x7FFFFFF0u})
    {
        Block block(false);
        block.chain = {{Short(0x112, 1)}};
        auto data = block.Build();
        // The next offset of IFD0 follows the 2-byte count and one 12-byte entry, hence + 14. The
        // three values point exactly at the end, one byte behind it and far outside.
        block.Put32At(data, block.offsets["0"] + 14, std::uint32_t(data.size()) + extra);
        YMemoryBuffer buffer;
        Fill(buffer, data);
        testsupport::LogCapture log;
        YExif exif;
        // Exactly at the end it is read and fails as a read past the end; beyond, the chain just ends.
        EXPECT_EQ(exif.LoadFromTIFF(buffer, false), extra != 0) << extra;
        // IFD0 was complete before the bad offset was followed, so it stays in the list whether or
        // not the load succeeds.
        EXPECT_EQ(exif.GetIFDs().size(), 1u);
        EXPECT_EQ(log.Contains("Exif parser - invalid IFD offset - ", LOG_CH_INFO), extra != 0);
        EXPECT_EQ(buffer.Size(), data.size());
    }
}

TEST(ExifRead, ChainThatComesBackEnds)
{
    // A chain offset that leads to a directory already read ends the chain without an error. Each
    // directory is listed once: IFD1 pointing back to IFD0 leaves two, not an endless series.
    struct Case
    {
        char const* name;
        std::size_t from; // directory whose next offset is rewritten
        char const* to;
        std::size_t dirs;
    } const cases[] = {
        {"self", 0, "0", 1},
        {"back to IFD0", 1, "0", 2},
        {"to itself from IFD1", 1, "1", 2},
    };
    for (auto const& c : cases)
    {
        Block block(true);
        block.chain = {{Short(0x112, 1)}, {Short(0x103, 6)}};
        auto data = block.Build();
        block.Put32At(data, block.offsets[std::to_string(c.from)] + 14, block.offsets[c.to]);
        YMemoryBuffer buffer;
        Fill(buffer, data);
        YExif exif;
        EXPECT_TRUE(exif.LoadFromTIFF(buffer, false)) << c.name;
        EXPECT_EQ(exif.GetIFDs().size(), c.dirs) << c.name;
        EXPECT_EQ(exif.GetChainIFDCount(), c.dirs) << c.name;
        EXPECT_EQ(exif.GetOrientation(), 1u) << c.name;
    }
}

TEST(ExifRead, DamagedPointersAndCountsFailCleanly)
{
    struct Case
    {
        char const* name;
        Block block;
        std::size_t dirsLeft;
    };
    // Builds IFD0 with a valid orientation and one pointer entry (type 4, a single 32-bit value)
    // whose target the case chooses freely.
    auto withPointer = [](std::uint16_t tag, std::uint32_t value) {
        Block b(false);
        b.chain = {{Short(0x112, 3), Raw(tag, 4, 1, value)}};
        return b;
    };
    std::vector<Case> cases;
    cases.push_back({"sub-IFD far beyond", withPointer(0x8769, 0xFFFFFF00u), 1});
    cases.push_back({"GPS IFD far beyond", withPointer(0x8825, 0x80000000u), 1});
    // The block has 8 + 2 + 2 * 12 + 4 = 38 bytes, so offset 37 is still inside, but the 2-byte
    // entry count there runs over the end.
    cases.push_back({"sub-IFD at the last byte", withPointer(0x8769, 37), 1});
    for (auto& c : cases)
    {
        auto data = c.block.Build();
        YMemoryBuffer buffer;
        Fill(buffer, data);
        testsupport::LogCapture log;
        YExif exif;
        EXPECT_FALSE(exif.LoadFromTIFF(buffer, false)) << c.name;
        // The damage lies in the sub-directory, so IFD0 has been read and remains, even though the
        // load fails and the buffer pointer is dropped.
        EXPECT_EQ(exif.GetIFDs().size(), c.dirsLeft) << c.name;
        EXPECT_EQ(exif.GetBuffer(), nullptr);
        EXPECT_EQ(buffer.Size(), data.size()) << c.name;
        // A read past the end is dropped without a record.
        EXPECT_TRUE(log.Lines(LOG_CH_ERROR).empty()) << c.name;
    }
}

TEST(ExifRead, HugeEntryCountFailsAsReadPastTheEnd)
{
    // The count claims 65535 entries, but the 22 bytes end after the first: 8 of header, 2 of
    // count and 12 of entry. Reading the second one runs past the end.
    std::vector<std::uint8_t> data = {'M',  'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0x01,
                                      0x12, 0,   3, 0,  0, 0, 1, 0, 6,    0,    0};
    YMemoryBuffer buffer;
    Fill(buffer, data);
    YExif exif;
    EXPECT_FALSE(exif.LoadFromTIFF(buffer, false));
    ASSERT_EQ(exif.GetIFDs().size(), 1u);
    // The entry read before the end stays.
    EXPECT_NE(exif.GetIFDs()[0].Find(0x112), nullptr);
    EXPECT_EQ(buffer.Size(), data.size());
}

TEST(ExifRead, DirectoryBeyond64KiBWithEntriesFails)
{
    Block block(false);
    block.chain = {{Short(0x112, 1)}};
    auto data = block.Build();
    // 0x10010 is 65552, just over 64 KiB (65536).
    std::uint32_t const far = 0x10010;
    // The 18 added bytes hold a whole directory with one entry (2 + 12 + 4), so the load fails
    // because of the size limit and not for lack of data.
    data.resize(far + 18, 0);
    block.Put32At(data, block.offsets["0"] + 14, far);
    data[far] = 1; // one entry
    YMemoryBuffer buffer;
    Fill(buffer, data);
    testsupport::LogCapture log;
    YExif exif;
    EXPECT_FALSE(exif.LoadFromTIFF(buffer, false));
    EXPECT_TRUE(log.Contains("Read EXIF tags - FAILED - exif data size exceeded", LOG_CH_WARNING));
    // The refused directory is already in the list when its entries are turned down.
    EXPECT_EQ(exif.GetIFDs().size(), 2u);
}

TEST(ExifRead, BadStringOffsetIsLeftOutAndDuplicateKeepsTheLast)
{
    Block block(false);
    // The first entry is a 6-byte string at 0x7000, far outside the block: it is dropped with a
    // warning and the rest is still read. Of the two orientation entries the later one wins, so
    // the result is 8.
    block.chain = {{Raw(0x10F, 2, 6, 0x7000), Short(0x112, 1), Short(0x112, 8)}};
    auto data = block.Build();
    YMemoryBuffer buffer;
    Fill(buffer, data);
    testsupport::LogCapture log;
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    EXPECT_FALSE(exif.HasCompanyName());
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CW);
    EXPECT_TRUE(log.Contains("EXIF tag invalid string offset - 0x010f - entries - 3 - entry - 0", LOG_CH_WARNING));
    EXPECT_TRUE(log.Contains("EXIF tag already detected - 0x0112", LOG_CH_WARNING));
}

TEST(ExifRead, StringsInlineAtOffsetsAndBroken)
{
    // The table separates strings that are read from those that give an empty text. Only the one
    // that runs past the end counts as an error.
    struct Case
    {
        char const* name;
        Entry entry;
        std::string text;
        bool error; // a logged record
    };
    std::vector<Case> cases = {
        {"offset", Ascii(0x110, "Pixel"), "Pixel", false},
        {"inline three", Ascii(0x110, "ABC"), "ABC", false},
        {"inline with zeros", Undefined(0x110, {'A', 'B', 0, 0}), "", false},
        {"only the zero", Ascii(0x110, ""), "", false},
        {"runs past the end", Raw(0x110, 2, 200, 8), "", true},
        {"not a string", Undefined(0x110, {'A', 'B', 'C', 'D', 'E'}), "", false},
    };
    // Undefined stores the four bytes in the entry itself; changing the type turns them into a
    // string with count 4. Only the final zero is taken off as terminator, so the text has three
    // characters, the last of them a zero.
    cases[2].entry.type = 2; // "AB" and two zero bytes stored inline as ASCII
    cases[2].text = std::string("AB\0", 3);
    for (auto& c : cases)
    {
        Block block(true);
        block.chain = {{c.entry}};
        auto data = block.Build();
        YMemoryBuffer buffer;
        Fill(buffer, data);
        YExif exif;
        // Loading accepts even the 200-byte string, since its offset 8 lies inside the data. The
        // overrun shows up only when the text is read.
        ASSERT_TRUE(exif.LoadFromTIFF(buffer, false)) << c.name;
        // The capture starts after loading, so it holds just what reading the model name writes.
        testsupport::LogCapture log;
        // The tag counts as present even when its text cannot be read, so a caller cannot conclude
        // from this that the name is non-empty.
        EXPECT_TRUE(exif.HasModelName()) << c.name;
        EXPECT_EQ(exif.GetModelName(), c.text) << c.name;
        EXPECT_EQ(!log.Lines(LOG_CH_ERROR).empty(), c.error) << c.name;
        EXPECT_EQ(buffer.Size(), data.size()) << c.name;
    }

    Block notString(false);
    notString.chain = {{Undefined(0x110, {'A', 'B', 'C', 'D', 'E'})}};
    auto data = notString.Build();
    YMemoryBuffer buffer;
    Fill(buffer, data);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    testsupport::LogCapture log;
    // This call produces the log lines checked below, so it has to come first. A value of the
    // wrong type gives an empty text and a warning, not an error.
    EXPECT_EQ(exif.GetModelName(), "");
    EXPECT_TRUE(log.Contains("EXIF tag - not a string - 0x0110 - off - 0x", LOG_CH_WARNING));
    EXPECT_TRUE(log.Contains(" - data - Tag_Model - count - 5 - unknown format", LOG_CH_WARNING));
}

TEST(ExifRead, ModelWithoutDirectories)
{
    // Nothing has been loaded, so there are no directories; the queries have to answer with empty
    // or unknown values instead of reaching for IFD0.
    YExif exif;
    EXPECT_FALSE(exif.HasCompanyName());
    EXPECT_FALSE(exif.HasModelName());
    EXPECT_EQ(exif.GetCompanyName(), "");
    EXPECT_EQ(exif.GetModelName(), "");
    EXPECT_FALSE(exif.HasOrientation());
    EXPECT_EQ(exif.GetOrientation(), 0u);
    EXPECT_FALSE(exif.HasThumb());
}

TEST(ExifRead, HEICCopyRecordsTheRangeOfTheCopy)
{
    auto data = CameraBlock(true).Build();
    // Ten bytes precede the TIFF data: a 4-byte number, 6, for the length of the header that
    // follows it, and the header "Exif" with two zeros.
    std::vector<std::uint8_t> item = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
    item.insert(item.end(), data.begin(), data.end());
    YExif exif;
    {
        YMemoryBuffer buffer;
        Fill(buffer, item);
        // The caller has to place the buffer at the TIFF header itself, behind those ten bytes.
        buffer.Seek2(10);
        ASSERT_TRUE(exif.LoadFromHEIC(buffer, true));
    }
    // The source is gone: everything is read from the private copy.
    EXPECT_EQ(exif.GetExifDataStart(), 0u);
    EXPECT_EQ(exif.GetExifDataSize(), data.size());
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    YMemoryBuffer out;
    ASSERT_TRUE(exif.GetEXIFData(out, false));
    EXPECT_EQ(BufferBytes(out), data);
}

TEST(ExifRead, HEICWithoutCopyRecordsTheCallersRange)
{
    auto data = CameraBlock(false).Build();
    std::vector<std::uint8_t> item(7, 0);
    item.insert(item.end(), data.begin(), data.end());
    YMemoryBuffer buffer;
    Fill(buffer, item);
    // Without a copy the range refers to the caller's buffer, so the start is the position at the
    // time of loading, 7, and the size reaches to the end of that buffer.
    buffer.Seek2(7);
    YExif exif;
    // With false the caller's buffer stays in use and must outlive the exif object.
    ASSERT_TRUE(exif.LoadFromHEIC(buffer, false));
    EXPECT_EQ(exif.GetExifDataStart(), 7u);
    EXPECT_EQ(exif.GetExifDataSize(), data.size());
    EXPECT_EQ(exif.GetDataSize(), data.size());
}

TEST(ExifRead, DataSizeIsTheLow16Bits)
{
    Block block(false);
    block.chain = {{Short(0x112, 1)}};
    auto data = block.Build();
    // 70000 does not fit into 16 bits: 70000 - 65536 = 4464 is what the size reports.
    data.resize(70000, 0);
    YMemoryBuffer buffer;
    Fill(buffer, data);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromHEIC(buffer, false));
    EXPECT_EQ(exif.GetDataSize(), 4464u);
}

TEST(ExifRead, PhoneHEICExif)
{
    auto tiff = testsupport::SampleExifTIFF("iphone_grid_rot.heic");
    ASSERT_FALSE(tiff.empty());
    YMemoryBuffer buffer;
    Fill(buffer, tiff);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromHEIC(buffer, false));
    // 1 stands for big-endian, 0 for little-endian.
    EXPECT_EQ(exif.GetEndianness(), 1);
    EXPECT_EQ(exif.GetCompanyName(), "Apple");
    EXPECT_EQ(exif.GetModelName(), "iPhone 8 Plus");
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CCW);
    EXPECT_TRUE(exif.WidthHeightNeedSwap());
    // Without this check an absent Exif directory, index 0, would send the search for the date
    // into IFD0.
    ASSERT_NE(exif.GetSubIFDIndex(), 0u);
    auto const* original = exif.GetIFDs()[exif.GetSubIFDIndex()].Find(YExifDefs::Tag_DATETIME_ORIGINAL);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(exif.ReadStr(*original), "2018:07:31 14:52:07");
    // The sample has no GPS directory, which shows that its absence does not disturb the reading
    // of the others.
    EXPECT_FALSE(exif.HasGPSIFD());
}
