// The IFD1 thumbnail: locating and copying it, adding one to TIFF data, replacing it inside a JPEG file.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "JpegFixtures.h"
#include "TiffCheck.h"
#include "LogCapture.h"

#include "YGfx/YExif.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// Stand-in thumbnail bytes: the JPEG signature and a pattern.
std::vector<std::uint8_t> FakeThumb(std::size_t size)
{
    // Needs a size of at least 3, because the first three bytes are overwritten unconditionally.
    // Neighbouring pattern bytes differ by 7 (mod 256), so FF D8 FF cannot turn up again further
    // in, and a signature search has exactly one place to hit.
    std::vector<std::uint8_t> t(size);
    for (std::size_t i = 0; i < size; ++i)
        t[i] = std::uint8_t(i * 7 + 1);
    t[0] = 0xFF;
    t[1] = 0xD8;
    t[2] = 0xFF;
    return t;
}

// TIFF data with IFD0 and an IFD1 that holds a thumbnail stored behind the directories.
struct ThumbBlock
{
    Block block;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> thumb;
    // Offset of the first thumbnail byte within the TIFF data, not within a JPEG file around it.
    // It stays the true position even when a shift makes the directory record another one.
    std::uint32_t thumbAt = 0;

    // The thumbnail's offset is known only after the directories are laid out, so 0x201 is built
    // with 0 and patched afterwards. The padding zeros go behind the thumbnail and are not counted
    // in 0x202.
    ThumbBlock(bool big, std::size_t size, int shift = 0, bool withCompression = true, std::uint16_t compression = 6,
               std::size_t padding = 0)
        : block(big), thumb(FakeThumb(size))
    {
        IFD ifd1 = {Long(0x201, 0), Long(0x202, std::uint32_t(size))};
        if (withCompression)
            ifd1.push_back(Short(0x103, compression));
        block.chain = {{Short(0x112, 1)}, ifd1};
        data = block.Build();
        thumbAt = std::uint32_t(data.size());
        std::uint32_t const ifd1At = block.offsets["1"];
        // Entries sorted: 0x103 (when present), 0x201, 0x202.
        std::uint32_t const offsetEntry = ifd1At + 2 + (withCompression ? 12 : 0);
        // An entry is 12 bytes: tag 2, type 2, count 4, value 4, so the value sits at +8. With a
        // shift of 3 and the thumbnail at 100, the directory would record 97.
        block.Put32At(data, offsetEntry + 8, std::uint32_t(thumbAt - shift));
        data.insert(data.end(), thumb.begin(), thumb.end());
        data.insert(data.end(), padding, 0);
    }
};
} // namespace

TEST(ExifThumbRead, FromAJPEGFile)
{
    for (bool big : {false, true})
    {
        ThumbBlock t(big, 300);
        auto file = WrapInJPEG(t.data);
        YMemoryBuffer buffer;
        Fill(buffer, file);
        YExif exif;
        ASSERT_TRUE(exif.LoadFromJPEG(buffer));
        EXPECT_TRUE(exif.HasThumb());
        EXPECT_EQ(exif.GetThumbSize(), 300u);
        std::uint64_t offset = 0, size = 0;
        std::uint16_t compression = 0;
        ASSERT_TRUE(exif.GetThumbInfo(offset, size, compression));
        // GetThumbInfo reports the offset as recorded, relative to the TIFF data, while
        // GetThumbOffset below returns the size and gives a position in the file.
        EXPECT_EQ(offset, t.thumbAt);
        EXPECT_EQ(size, 300u);
        EXPECT_EQ(compression, 6);
        std::uint64_t position = 0;
        EXPECT_EQ(exif.GetThumbOffset(position), 300u);
        // The TIFF data starts 12 bytes into the file: SOI 2, APP1 marker 2, segment length 2 and
        // the Exif identifier 6.
        EXPECT_EQ(position, 12u + t.thumbAt);
        YMemoryBuffer out;
        ASSERT_TRUE(exif.GetThumb(out));
        EXPECT_EQ(BufferBytes(out), t.thumb);
        EXPECT_TRUE(exif.IsThumbNextToImage(false));
        EXPECT_EQ(exif.GetIFD1Offset(), t.block.offsets["1"]);
    }
}

TEST(ExifThumbRead, CompressionEntryRules)
{
    // Compression 1: no JPEG thumbnail.
    {
        ThumbBlock t(false, 40, 0, true, 1);
        YMemoryBuffer buffer;
        Fill(buffer, t.data);
        YExif exif;
        ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
        testsupport::LogCapture log;
        // Starts as true so that the expected false proves that the call wrote it.
        bool isJPEG = true;
        EXPECT_TRUE(exif.HasThumb(isJPEG));
        EXPECT_FALSE(isJPEG);
        EXPECT_FALSE(exif.HasThumb());
        // The size comes from the directory entry whatever the compression is; only the calls that
        // locate the thumbnail insist on JPEG.
        EXPECT_EQ(exif.GetThumbSize(), 40u);
        std::uint64_t a = 0, b = 0;
        std::uint16_t c = 0;
        EXPECT_FALSE(exif.GetThumbInfo(a, b, c));
        EXPECT_EQ(exif.GetThumbOffset(a), 0u);
        EXPECT_TRUE(log.Contains("Exif parser - GetThumbInfo - unsupported compression - only JPEG supported - 1",
                                 LOG_CH_ERROR));
        // GetThumb itself is not called here: this line comes from the calls above that locate the
        // thumbnail.
        EXPECT_TRUE(
            log.Contains("Exif parser - GetThumb - unsupported compression - only JPEG supported - 1", LOG_CH_ERROR));
    }
    // No compression entry: found in a JPEG file, not in bare TIFF data (and nothing logged there).
    {
        ThumbBlock t(true, 40, 0, false);
        YMemoryBuffer tiff, jpeg;
        Fill(tiff, t.data);
        Fill(jpeg, WrapInJPEG(t.data));
        YExif fromTIFF, fromJPEG;
        ASSERT_TRUE(fromTIFF.LoadFromTIFF(tiff, false));
        ASSERT_TRUE(fromJPEG.LoadFromJPEG(jpeg));
        // Capturing starts after both loads, so the emptiness check below covers nothing but the
        // TIFF lookup. It has to stand before the JPEG lookup for the same reason.
        testsupport::LogCapture log;
        std::uint64_t position = 0;
        EXPECT_EQ(fromTIFF.GetThumbOffset(position), 0u);
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(fromJPEG.GetThumbOffset(position), 40u);
        YMemoryBuffer out;
        EXPECT_TRUE(fromJPEG.GetThumb(out));
        EXPECT_EQ(BufferBytes(out), t.thumb);
    }
}

TEST(ExifThumbRead, SignatureSearchAndBadOffsets)
{
    struct Case
    {
        char const* name;
        int shift; // the recorded offset lies this far before the signature (negative: behind)
        // Expected result of GetThumbOffset, with 0 for not found. The recorded length counts from
        // the recorded offset, so bytes skipped to reach the signature are lost from it: 3 bytes
        // early leaves 50 - 3 = 47.
        std::uint64_t size;
        // Start of the log line expected, or null when none is checked.
        char const* line;
    } const cases[] = {
        {"aligned", 0, 50, nullptr},
        {"three bytes early", 3, 47, "Exif parser - GetThumb - unproperly aligned exif data - expected at - "},
        {"sixteen bytes early", 16, 0, "Exif parser - GetThumb - thumb signature missing"},
        {"far beyond the data", -100000, 0, "Exif parser - GetThumb - thumb signature missing"},
    };
    for (auto const& c : cases)
    {
        ThumbBlock t(false, 50, c.shift);
        YMemoryBuffer buffer;
        Fill(buffer, t.data);
        YExif exif;
        ASSERT_TRUE(exif.LoadFromTIFF(buffer, false)) << c.name;
        testsupport::LogCapture log;
        std::uint64_t position = 0;
        EXPECT_EQ(exif.GetThumbOffset(position), c.size) << c.name;
        if (c.size != 0)
        {
            // The position must be that of the signature found, not the recorded offset. It is
            // compared only on success, as a failed lookup promises nothing about it here.
            EXPECT_EQ(position, t.thumbAt) << c.name;
        }
        if (c.line != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.line)) << c.name;
        }
        YMemoryBuffer out;
        EXPECT_EQ(exif.GetThumb(out), c.size != 0) << c.name;
        // Probing offsets far beyond the data must not grow the source buffer.
        EXPECT_EQ(buffer.Size(), t.data.size()) << c.name;
    }
}

TEST(ExifThumbRead, LengthPastTheEndFailsCleanly)
{
    ThumbBlock t(true, 60);
    // IFD1 holds 0x103, 0x201 and 0x202 in that order, so the length is the third entry: 2 bytes
    // of entry count, 24 for two entries, then 8 to the value field. Loading still succeeds with
    // this length; only copying the thumbnail fails, and it leaves the output empty.
    t.block.Put32At(t.data, t.block.offsets["1"] + 2 + 24 + 8, 0x7FFFFFF0u);
    YMemoryBuffer buffer;
    Fill(buffer, t.data);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    YMemoryBuffer out;
    EXPECT_FALSE(exif.GetThumb(out));
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_EQ(buffer.Size(), t.data.size());
}

TEST(ExifThumbRead, OnlyIFD0MeansNoThumbnail)
{
    Block b(false);
    b.chain = {{Short(0x112, 1)}};
    auto data = b.Build();
    YMemoryBuffer buffer;
    Fill(buffer, data);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
    // A file without IFD1 is an ordinary case, so none of these queries may log anything.
    testsupport::LogCapture log;
    std::uint64_t p = 0;
    EXPECT_FALSE(exif.HasThumb());
    EXPECT_EQ(exif.GetThumbSize(), 0u);
    EXPECT_EQ(exif.GetThumbOffset(p), 0u);
    EXPECT_EQ(exif.GetIFD1Offset(), 0u);
    EXPECT_FALSE(exif.IsThumbNextToImage(true));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ExifThumbRead, ZeroPaddingBehindTheThumbnail)
{
    // The last argument puts 5 zero bytes between the thumbnail and the segment end. Passing true
    // to IsThumbNextToImage tolerates such zeros, while false demands that the thumbnail ends
    // exactly there.
    ThumbBlock t(false, 30, 0, true, 6, 5);
    YMemoryBuffer buffer;
    Fill(buffer, WrapInJPEG(t.data));
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(buffer));
    EXPECT_TRUE(exif.IsThumbNextToImage(true));
    EXPECT_FALSE(exif.IsThumbNextToImage(false));
}

// ---------------------------------------------------------------------------------------------------------------

TEST(ExifAddThumb, AppendsAFreshIFD1InBothByteOrders)
{
    for (bool big : {false, true})
    {
        Block b(big);
        b.chain = {{Short(0x112, 6), Ascii(0x110, "Model")}};
        b.exif = {Ascii(0x9003, "2018:07:31 14:52:07")};
        auto data = b.Build();
        auto thumbBytes = FakeThumb(77);
        YMemoryBuffer tiff, thumb;
        Fill(tiff, data);
        Fill(thumb, thumbBytes);
        // An odd position in the middle of the data shows that AddThumb does not depend on where
        // the buffer stands; it must leave it at 0.
        tiff.Seek2(5);
        ASSERT_TRUE(YExif::AddThumb(thumb, tiff));
        EXPECT_EQ(tiff.CurrentOffset(), 0u);
        auto result = BufferBytes(tiff);
        // The new IFD1 starts on an even offset, so data of odd length gets one filler byte first.
        // Its 42 bytes are the entry count (2), three entries (36) and the next-IFD field (4),
        // with the 77 thumbnail bytes following.
        std::uint64_t const start = data.size() + (data.size() & 1);
        ASSERT_EQ(result.size(), start + 42 + 77);
        EXPECT_TRUE(CheckTIFFOffsets(result).empty());

        // Nothing before the old end moved; only IFD0's next-IFD field now names the new IFD1.
        std::uint64_t const next0 = b.offsets["0"] + 2 + 12 * 3;
        EXPECT_EQ(b.Get32(result, next0), start);
        std::vector<std::uint8_t> head(result.begin(), result.begin() + data.size());
        // Putting the field back to 0, its value while IFD0 was the last in the chain, must give
        // the original bytes again.
        b.Put32At(head, next0, 0);
        EXPECT_EQ(head, data);
        EXPECT_EQ(b.Get16(result, start), 3);

        YExif exif;
        ASSERT_TRUE(exif.LoadFromTIFF(tiff, false));
        EXPECT_EQ(exif.GetChainIFDCount(), 2u);
        EXPECT_TRUE(exif.HasThumb());
        EXPECT_EQ(exif.GetThumbSize(), 77u);
        YMemoryBuffer out;
        ASSERT_TRUE(exif.GetThumb(out));
        EXPECT_EQ(BufferBytes(out), thumbBytes);
        // This string lies outside its directory entry and is reached through an offset, so
        // reading it shows that the old offsets still hold.
        EXPECT_EQ(exif.ReadStr(*exif.GetIFDs()[exif.GetSubIFDIndex()].Find(0x9003)), "2018:07:31 14:52:07");
        EXPECT_EQ(exif.GetModelName(), "Model");
    }
}

TEST(ExifAddThumb, KeepsTheEntriesOfAnExistingIFD1)
{
    Block b(true);
    // This IFD1 has a compression entry but neither 0x201 nor 0x202, so it counts as having no
    // thumbnail and may receive one. The compression 1 must become 6, not gain a second entry
    // beside it.
    b.chain = {{Short(0x112, 1)}, {Rational(0x11A, {{180, 1}}), Short(0x128, 2), Short(0x103, 1)}};
    auto data = b.Build();
    YMemoryBuffer tiff, thumb;
    Fill(tiff, data);
    Fill(thumb, FakeThumb(20));
    ASSERT_TRUE(YExif::AddThumb(thumb, tiff));
    auto result = BufferBytes(tiff);
    EXPECT_TRUE(CheckTIFFOffsets(result).empty());
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(tiff, false));
    ASSERT_EQ(exif.GetIFDs().size(), 2u);
    auto const& ifd1 = exif.GetIFDs()[1];
    std::vector<std::uint16_t> tags;
    for (auto const& kv : ifd1.m_Tags)
        tags.push_back(kv.first);
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{0x103, 0x11A, 0x128, 0x201, 0x202}));
    EXPECT_EQ(ifd1.Find(0x103)->ValueU16(), 6);
    // A rational takes 8 bytes and does not fit the value field, which therefore holds an offset.
    // The numerator must still be found there.
    EXPECT_EQ(b.Get32(result, ifd1.Find(0x11A)->ValueU32()), 180u);
    EXPECT_TRUE(exif.HasThumb());
}

TEST(ExifAddThumb, Refusals)
{
    auto further = [] {
        Block b(false);
        b.chain = {{Short(0x112, 1)}, {Short(0x128, 2)}, {Short(0x128, 3)}};
        return b.Build();
    };
    auto withThumb = [](std::uint16_t compression) { return ThumbBlock(false, 10, 0, true, compression).data; };
    // Each case must fail and leave the TIFF data byte for byte as it was. A thumb of 0 stands for
    // an empty thumbnail.
    struct Case
    {
        char const* name;
        std::vector<std::uint8_t> data;
        std::size_t thumb;
    } const cases[] = {
        {"a further IFD behind IFD1", further(), 10},        {"IFD1 has a JPEG thumbnail", withThumb(6), 10},
        {"IFD1 has another thumbnail", withThumb(1), 10},    {"empty thumbnail", withThumb(6), 0},
        {"not TIFF data", {'X', 'X', 0, 0, 0, 0, 0, 0}, 10},
    };
    for (auto const& c : cases)
    {
        YMemoryBuffer tiff, thumb;
        Fill(tiff, c.data);
        // FakeThumb cannot make fewer than 3 bytes, so the empty case fills 3 and then cuts the
        // buffer to nothing.
        Fill(thumb, FakeThumb(c.thumb ? c.thumb : 3));
        if (c.thumb == 0)
            thumb.SetSize(0);
        EXPECT_FALSE(YExif::AddThumb(thumb, tiff)) << c.name;
        EXPECT_EQ(BufferBytes(tiff), c.data) << c.name;
    }
}

TEST(ExifAddThumb, FindsIFD0FromTheStoredData)
{
    // IFD0 at offset 16, and a duplicate entry that the model does not count.
    Block b(false);
    // All three values fit inside their entries, so the directory can be moved below without
    // correcting any other offset.
    b.chain = {{Short(0x112, 3), Short(0x112, 6), Short(0x128, 2)}};
    auto built = b.Build();
    // The 8-byte header is kept, 8 filler bytes follow, and the directory moves from 8 to 16.
    // Bytes 4 to 7 of the header hold the offset of IFD0 and are changed to match.
    std::vector<std::uint8_t> data(built.begin(), built.begin() + 8);
    data.insert(data.end(), 8, 0xEE);
    data.insert(data.end(), built.begin() + 8, built.end());
    b.Put32At(data, 4, 16);

    YMemoryBuffer tiff, thumb;
    Fill(tiff, data);
    Fill(thumb, FakeThumb(12));
    ASSERT_TRUE(YExif::AddThumb(thumb, tiff));
    auto result = BufferBytes(tiff);
    for (auto const& problem : CheckTIFFOffsets(result))
        ADD_FAILURE() << problem;
    // The bytes where the model's entry count would have put the field are untouched.
    EXPECT_EQ(std::vector<std::uint8_t>(result.begin(), result.begin() + 16 + 2 + 36),
              std::vector<std::uint8_t>(data.begin(), data.begin() + 16 + 2 + 36));
    YExif exif;
    ASSERT_TRUE(exif.LoadFromTIFF(tiff, false));
    EXPECT_TRUE(exif.HasThumb());
    // Orientation 3 is a half turn in Exif, so the quarter turn expected here comes from the later
    // duplicate, 6.
    EXPECT_EQ(exif.GetOrientation(), YExifDefs::IE_Or_90CCW);
}

TEST(ExifAddThumb, ASubDirectoryIsNoIFD1)
{
    // In both cases the file has no usable IFD1, and AddThumb must create one rather than refuse
    // or edit the Exif directory.
    struct Case
    {
        char const* name;
        bool danglingNext;
    } const cases[] = {{"sub-IFD listed second", false}, {"IFD0's next offset beyond the data", true}};
    for (auto const& c : cases)
    {
        Block b(true);
        b.chain = {{Short(0x112, 1)}};
        // The Exif directory carries the same three tags as a JPEG thumbnail would, so code that
        // took the second directory in the list for IFD1 would see a thumbnail already present.
        b.exif = {Long(0x201, 4), Long(0x202, 4), Short(0x103, 6)};
        auto data = b.Build();
        if (c.danglingNext)
            b.Put32At(data, b.offsets["0"] + 2 + 24, 0x00F00000);
        YMemoryBuffer tiff, thumb;
        Fill(tiff, data);
        Fill(thumb, FakeThumb(9));
        ASSERT_TRUE(YExif::AddThumb(thumb, tiff)) << c.name;
        YExif exif;
        ASSERT_TRUE(exif.LoadFromTIFF(tiff, false)) << c.name;
        EXPECT_EQ(exif.GetChainIFDCount(), 2u) << c.name;
        EXPECT_EQ(exif.GetThumbSize(), 9u) << c.name;
        // Chain directories come first in the list: IFD0 is 0, the new IFD1 is 1, and the Exif
        // directory moves to 2 with its own 0x202 still 4.
        EXPECT_EQ(exif.GetSubIFDIndex(), 2u) << c.name;
        EXPECT_EQ(exif.GetIFDs()[2].Find(0x202)->ValueU32(), 4u) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------------

TEST(ExifReplaceThumb, ShorterInPlace)
{
    ThumbBlock t(false, 100);
    auto file = WrapInJPEG(t.data);
    YMemoryBuffer buffer, replacement;
    Fill(buffer, file);
    auto smaller = FakeThumb(60);
    Fill(replacement, smaller);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(buffer));
    EXPECT_TRUE(exif.CanReplaceThumb(60));
    EXPECT_FALSE(exif.CanReplaceThumb(65535));
    // ReplaceThumb edits the buffer that was given to LoadFromJPEG, so that buffer must outlive
    // the YExif object.
    ASSERT_TRUE(exif.ReplaceThumb(replacement));
    auto result = BufferBytes(buffer);
    ASSERT_EQ(result.size(), file.size());
    std::uint64_t const at = 12 + t.thumbAt;
    EXPECT_EQ(std::vector<std::uint8_t>(result.begin() + at, result.begin() + at + 60), smaller);
    // The 40 bytes left over from the old thumbnail are zeroed rather than removed, so the file
    // keeps its size and nothing behind them moves.
    EXPECT_EQ(std::vector<std::uint8_t>(result.begin() + at + 60, result.begin() + at + 100),
              std::vector<std::uint8_t>(40, 0));
    YExif again;
    ASSERT_TRUE(again.LoadFromJPEG(buffer));
    EXPECT_EQ(again.GetThumbSize(), 60u);
}

TEST(ExifReplaceThumb, LongerAtTheSegmentEnd)
{
    for (bool big : {false, true})
    {
        ThumbBlock t(big, 100);
        auto file = WrapInJPEG(t.data);
        YMemoryBuffer buffer, replacement;
        Fill(buffer, file);
        auto larger = FakeThumb(250);
        Fill(replacement, larger);
        YExif exif;
        ASSERT_TRUE(exif.LoadFromJPEG(buffer));
        ASSERT_TRUE(exif.CanReplaceThumb(250));
        ASSERT_TRUE(exif.ReplaceThumb(replacement));
        auto result = BufferBytes(buffer);
        EXPECT_EQ(result.size(), file.size() + 150);
        // Bytes 4 and 5 are the APP1 length, big-endian whatever the TIFF byte order. It counts
        // itself (2), the Exif identifier (6) and the TIFF data, which grew by 250 - 100 = 150.
        EXPECT_EQ((result[4] << 8) | result[5], int(t.data.size() + 150 + 8));
        // The end-of-image marker must still close the file after everything behind the segment
        // has moved by 150 bytes.
        EXPECT_EQ(result[result.size() - 1], 0xD9);
        YExif again;
        ASSERT_TRUE(again.LoadFromJPEG(buffer));
        YMemoryBuffer out;
        ASSERT_TRUE(again.GetThumb(out));
        EXPECT_EQ(BufferBytes(out), larger);
        EXPECT_TRUE(again.IsThumbNextToImage(false));
    }
}

TEST(ExifReplaceThumb, LargestAcceptedFillsTheSegment)
{
    ThumbBlock t(false, 100);
    YMemoryBuffer buffer;
    Fill(buffer, WrapInJPEG(t.data));
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(buffer));
    std::uint64_t largest = 0;
    // Counting down makes the first accepted size the largest. If none is accepted, largest stays
    // 0 and the assertion below stops the test before FakeThumb gets a size it cannot handle.
    for (std::uint64_t n = 65534; n > 0; --n)
        if (exif.CanReplaceThumb(n))
        {
            largest = n;
            break;
        }
    ASSERT_GT(largest, 100u);
    YMemoryBuffer replacement;
    Fill(replacement, FakeThumb(largest));
    ASSERT_TRUE(exif.ReplaceThumb(replacement));
    auto result = BufferBytes(buffer);
    // 65535 is the most a 16-bit segment length can hold, so the limit is exact: one byte more
    // would overflow the field.
    EXPECT_EQ((result[4] << 8) | result[5], 65535);
}

TEST(ExifReplaceThumb, RoomIsTheLargestTIFFDataASegmentCarries)
{
    // A thumbnail with data behind it gains no room from the segment's end: a longer one may grow the TIFF data up to
    // what an APP1 segment carries.
    ThumbBlock t(true, 100);
    // These bytes are not zero, so they cannot pass for padding, and the thumbnail does not count
    // as lying at the segment end even in the tolerant check.
    t.data.insert(t.data.end(), {1, 2, 3, 4});
    YMemoryBuffer buffer;
    Fill(buffer, WrapInJPEG(t.data));
    YExif exif;
    ASSERT_TRUE(exif.LoadFromJPEG(buffer));
    ASSERT_FALSE(exif.IsThumbNextToImage(true));
    // The old thumbnail's 100 bytes are not subtracted from the data size, because they cannot be
    // reclaimed while other data follows them. A replacement of 100 bytes or fewer fits in the old
    // place and does not need this room.
    std::uint64_t const room = YLimits::MaxJPEGExifTIFFBytes - exif.GetExifDataSize();
    EXPECT_TRUE(exif.CanReplaceThumb(100));
    EXPECT_TRUE(exif.CanReplaceThumb(room));
    EXPECT_FALSE(exif.CanReplaceThumb(room + 1));
}
