// Orientation: reading, patching in place in both byte orders, quarter turns, texts.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "JpegFixtures.h"
#include "TiffCheck.h"
#include "TempFolder.h"
#include "LogCapture.h"

#include "YGfx/YExif.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLogger/YLogger.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// The exif object goes on working on the buffer after loading, so the buffer is declared before it
// and is destroyed after it. The data member keeps the bytes as built, for comparison after a
// change. A failed load is recorded by the EXPECT but does not stop the test.
struct Loaded
{
    Block block;
    std::vector<std::uint8_t> data;
    YMemoryBuffer buffer;
    YExif exif;

    Loaded(bool big, IFD ifd0) : block(big)
    {
        block.chain = {ifd0};
        data = block.Build();
        Fill(buffer, data);
        EXPECT_TRUE(exif.LoadFromTIFF(buffer, false));
    }
};
} // namespace

TEST(ExifOrientation, PatchesInPlaceInBothByteOrders)
{
    for (bool big : {false, true})
    {
        Loaded l(big, {Ascii(0x10F, "Maker"), Short(0x112, 6)});
        EXPECT_TRUE(l.exif.HasOrientation());
        EXPECT_EQ(l.exif.GetOrientation(), YExifDefs::IE_Or_90CCW);
        EXPECT_TRUE(l.exif.WidthHeightNeedSwap());
        ASSERT_TRUE(l.exif.Rotate90CW());
        EXPECT_EQ(l.exif.GetOrientation(), YExifDefs::IE_Or_180);

        // Only the 16-bit value changed, in the block's byte order, first two bytes of the value field.
        auto after = BufferBytes(l.buffer);
        ASSERT_EQ(after.size(), l.data.size());
        // The value field follows the tag (2 bytes), type (2) and count (4) of the entry, hence +
        // 8. A 16-bit value fills the first two of its four bytes in either byte order.
        std::uint64_t const field = l.exif.GetIFDs()[0].Find(0x112)->m_EntryOffset + 8;
        EXPECT_EQ(l.block.Get16(after, field), 3);
        std::vector<std::uint8_t> expected = l.data;
        l.block.Put16At(expected, field, 3);
        EXPECT_EQ(after, expected) << (big ? "MM" : "II");

        // A fresh parse of the patched bytes agrees.
        YExif again;
        ASSERT_TRUE(again.LoadFromTIFF(l.buffer, false));
        EXPECT_EQ(again.GetOrientation(), YExifDefs::IE_Or_180);
    }
}

TEST(ExifOrientation, QuarterTurnsFollowTheTable)
{
    // Clockwise turns run 1, 6, 3, 8 and back to 1; counter-clockwise the same ring goes
    // backwards. The mirrored values 2, 4, 5 and 7 are refused, as are 0 and 9, which are no
    // orientations.
    struct Case
    {
        std::uint16_t from;
        int cw; // -1: refused
        int ccw;
    } const cases[] = {
        {0, -1, -1}, {1, 6, 8}, {2, -1, -1}, {3, 8, 6}, {4, -1, -1},
        {5, -1, -1}, {6, 3, 1}, {7, -1, -1}, {8, 1, 3}, {9, -1, -1},
    };
    for (auto const& c : cases)
    {
        for (bool clockwise : {true, false})
        {
            Loaded l(true, {Short(0x112, c.from)});
            int const want = clockwise ? c.cw : c.ccw;
            bool const done = clockwise ? l.exif.Rotate90CW() : l.exif.Rotate90CCW();
            EXPECT_EQ(done, want >= 0) << c.from;
            // After a refusal the old value is still reported, even 9. The bytes must be untouched
            // as well.
            EXPECT_EQ(int(l.exif.GetOrientation()), want >= 0 ? want : c.from) << c.from;
            if (want < 0)
            {
                EXPECT_EQ(BufferBytes(l.buffer), l.data) << c.from;
            }
        }
    }
}

TEST(ExifOrientation, FourTurnsComeBack)
{
    Loaded l(false, {Short(0x112, 1)});
    // The turns go 1, 8, 3, 6, 1, and the last patch restores the original bytes exactly.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(l.exif.Rotate90CCW());
    EXPECT_EQ(l.exif.GetOrientation(), YExifDefs::IE_Or_Straight);
    EXPECT_EQ(BufferBytes(l.buffer), l.data);
}

TEST(ExifOrientation, OutOfRangeAndMissing)
{
    // While 9 is still handed out as it is, 10 is reported as unknown.
    Loaded ten(false, {Short(0x112, 10)});
    EXPECT_EQ(ten.exif.GetOrientation(), YExifDefs::IE_Or_Unknown);

    Loaded none(false, {Short(0x128, 2)});
    // Querying or rotating without the tag stays silent, and only SetOrientation logs an error.
    // The check for an empty log therefore has to come before that call.
    testsupport::LogCapture log;
    EXPECT_FALSE(none.exif.HasOrientation());
    EXPECT_EQ(none.exif.GetOrientation(), YExifDefs::IE_Or_Unknown);
    EXPECT_FALSE(none.exif.Rotate90CW());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(none.exif.SetOrientation(YExifDefs::IE_Or_180));
    EXPECT_TRUE(log.Contains("Exif parser - SetOrientation - missing tag", LOG_CH_USER_ERROR));
    EXPECT_EQ(BufferBytes(none.buffer), none.data);
}

TEST(ExifOrientation, Texts)
{
    EXPECT_EQ(YExif::OrientationToStr(YExifDefs::IE_Or_90CCW), L"Orientation - (6) YExifDefs::IE_Or_90CCW");
    EXPECT_EQ(YExif::OrientationToStr(YExifDefs::IE_Or_Unknown), L"Orientation - (0) YExifDefs::IE_Or_Unknown");
    EXPECT_EQ(YExif::OrientationToStr(YExifDefs::IEOrientation(9)), L"Orientation - (9) Not supported");
    // The values 5 to 8 include a quarter turn, so width and height change places; 0 and 9 do not
    // count.
    for (unsigned v = 0; v <= 9; ++v)
        EXPECT_EQ(YExif::WidthHeightNeedSwap(YExifDefs::IEOrientation(v)), v >= 5 && v <= 8) << v;
}

TEST(ExifOrientation, PatchesAFileOpenedForUpdate)
{
    testsupport::TempFolder folder;
    for (bool big : {false, true})
    {
        Block block(big);
        // The second directory carries no orientation and must come through the patch unchanged.
        block.chain = {{Ascii(0x110, "Model"), Short(0x112, 1)}, {Short(0x103, 6)}};
        auto data = WrapInJPEG(block.Build());
        std::string const name = big ? "mm.jpg" : "ii.jpg";
        testsupport::WriteFileBytes(folder.Path(name), data);
        {
            // The file buffer lives only in this block, so it is gone before the bytes are read
            // back from disk.
            YFileBuffer file;
            file.OpenForUpdate(folder.Internal(name), false);
            YExif exif;
            ASSERT_TRUE(exif.LoadFromJPEG(file));
            EXPECT_EQ(exif.GetModelName(), "Model");
            ASSERT_TRUE(exif.Rotate90CCW());
            EXPECT_EQ(file.Size(), data.size());
        }
        auto after = testsupport::ReadFileBytes(folder.Path(name));
        ASSERT_EQ(after.size(), data.size());
        // The value field of the orientation entry: IFD0 at TIFF offset 8, second entry, 12 bytes into the file.
        std::uint64_t const field = 12 + 8 + 2 + 12 + 8;
        std::vector<std::uint8_t> expected = data;
        // One counter-clockwise turn takes orientation 1 to 8.
        block.Put16At(expected, field, 8);
        EXPECT_EQ(after, expected) << name;
    }
}
