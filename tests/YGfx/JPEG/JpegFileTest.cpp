/*
 * Exercises the path-based calls of YJPEG and YImage against real files in a temporary folder.
 * Each test writes a picture, then reads it back through the codec or as raw bytes, and checks
 * that an existing file is kept unless overwriting is asked for. Flat grey pictures serve where
 * size and level are enough, and small counted byte rows where exact content matters.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "TempFolder.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// All three channels hold the same level, so the result does not depend on channel order; 24 x 16
// needs 1152 bytes.
std::vector<unsigned char> Grey(unsigned w, unsigned h, unsigned char level)
{
    return std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 3, level);
}
} // namespace

TEST(JpegFiles, WriteReadAndRefuseExisting)
{
    testsupport::TempFolder dir;
    std::wstring const path = dir.Internal("out.jpg");
    std::vector<unsigned char> const px = Grey(24, 16, 140);
    ASSERT_TRUE(YJPEG::WriteJPEG(path, false, 90, px.data(), 24, 16, PF_24bppBGR));
    std::vector<std::uint8_t> const first = testsupport::ReadFileBytes(dir.Path("out.jpg"));
    ASSERT_GT(first.size(), 2u);
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[1], 0xD8);

    {
        testsupport::LogCapture log;
        // The quality differs from the first write, so a write that went through by mistake would
        // change the bytes compared below.
        EXPECT_FALSE(YJPEG::WriteJPEG(path, false, 50, px.data(), 24, 16, PF_24bppBGR));
        EXPECT_TRUE(log.Contains("Save jpeg to file - FAILED - file already exists - ", LOG_CH_USER_ERROR));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir.Path("out.jpg")), first) << "the file is not touched";

    unsigned char* out = nullptr;
    unsigned long long w = 0, h = 0;
    ASSERT_TRUE(YJPEG::ReadJPEG(path, PF_24bppBGR, out, false, w, h));
    std::unique_ptr<unsigned char[]> owned(out);
    EXPECT_EQ(w, 24u);
    EXPECT_EQ(h, 16u);
    // JPEG is lossy, so the level may drift slightly from 140.
    EXPECT_NEAR(out[0], 140, 2);

    unsigned char* none = nullptr;
    EXPECT_FALSE(YJPEG::ReadJPEG(dir.Internal("missing.jpg"), PF_24bppBGR, none, false, w, h));
    // A failed read must leave the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(none, nullptr);
}

TEST(JpegFiles, TransformInPlace)
{
    testsupport::TempFolder dir;
    std::wstring const path = dir.Internal("t.jpg");
    std::vector<unsigned char> const px = Grey(32, 16, 60);
    ASSERT_TRUE(YJPEG::WriteJPEG(path, false, 90, px.data(), 32, 16, PF_24bppBGR));
    // Source and destination are one path, so the input must be read before it is replaced. A
    // quarter turn swaps 32 x 16 into 16 x 32, and both sides are multiples of 16, so no partial
    // block is involved.
    ASSERT_TRUE(YJPEG::Transform(path, path, YJPEG::IT_Rotate90, true));
    unsigned char* out = nullptr;
    unsigned long long w = 0, h = 0;
    ASSERT_TRUE(YJPEG::ReadJPEG(path, PF_24bppBGR, out, false, w, h));
    std::unique_ptr<unsigned char[]> owned(out);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 32u);
}

TEST(ImageFiles, RawAndJpegFiles)
{
    testsupport::TempFolder dir;
    // 3 x 2 pixels of three bytes make 18. A row is 9 bytes, not a multiple of four, so the
    // comparison with the file also shows that no row padding is written.
    unsigned char const rows[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    YImage image;
    ASSERT_TRUE(image.LoadRaw(rows, PF_24bppBGR, 3, 2));
    ASSERT_TRUE(image.SaveToFile(dir.Internal("raw.bin"), false));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.Path("raw.bin")), std::vector<std::uint8_t>(rows, rows + 18));
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(image.SaveToFile(dir.Internal("raw.bin"), false));
        EXPECT_TRUE(log.Contains("Save image to file - FAILED - file already exists - ", LOG_CH_USER_ERROR));
    }
    YImage other;
    unsigned char const two[6] = {9, 9, 9, 8, 8, 8};
    ASSERT_TRUE(other.LoadRaw(two, PF_24bppBGR, 2, 1));
    ASSERT_TRUE(other.SaveToFile(dir.Internal("raw.bin"), true));
    // The file shrinks from 18 to 6 bytes; leftovers of the longer content would break the
    // equality.
    EXPECT_EQ(testsupport::ReadFileBytes(dir.Path("raw.bin")), std::vector<std::uint8_t>(two, two + 6));

    ASSERT_TRUE(image.SaveToJPEGFile(dir.Internal("img.jpg"), 90, false));
    EXPECT_FALSE(image.SaveToJPEGFile(dir.Internal("img.jpg"), 90, false));
    EXPECT_TRUE(image.SaveToJPEGFile(dir.Internal("img.jpg"), 90, true));

    YImage empty;
    // Overwrite is true here, so the refusal comes from the image having no pixels, and no empty
    // file may be left behind.
    EXPECT_FALSE(empty.SaveToFile(dir.Internal("empty.bin"), true));
    EXPECT_FALSE(empty.SaveToJPEGFile(dir.Internal("empty.jpg"), 90, true));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("empty.bin")));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("empty.jpg")));
}
