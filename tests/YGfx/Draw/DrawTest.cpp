/*
 * Checks pixel operations of YImage and YImageTools on inputs so small that each expected byte can
 * be worked out by hand. The drawing tests build images through Make, which fills the buffer with
 * one known byte, so a later difference shows where an operation wrote. The remaining tests feed
 * plain arrays, file names and memory buffers to the YImageTools helpers and cover refused input
 * as well.
 */
#include "YGfx/YColor.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Format and dimensions are set before the allocation, and the fill comes last because it needs
// the buffer and its size. The value is written per byte, so a 32-bit image gets it in the alpha
// channel too.
void Make(YImage& image, EPixelFormat format, unsigned w, unsigned h, unsigned char value)
{
    image.SetFormat(format);
    image.SetDimensions(w, h);
    image.AllocateMemory();
    std::memset(image.GetData(), value, image.Size());
}

TEST(Drawing, RasterizeClipsAndFoldsEdges)
{
    YImage src, dst;
    Make(src, PF_24bppBGR, 4, 4, 100);
    Make(dst, PF_24bppBGR, 8, 2, 0);
    // A right edge of 2 becomes 1: the whole width
    dst.Rasterize(src, YRect<float>(0, 0, 1, 1), YRect<float>(0, 0, 2, 1), YImageTools::Add);
    EXPECT_EQ(dst.GetData()[0], 100);
    EXPECT_EQ(dst.GetData()[dst.Size() - 1], 100);
    // Adding onto white stays white
    dst.Rasterize(src, YRect<float>(0, 0, 1, 1), YRect<float>(0, 0, 1, 1), YImageTools::Add);
    // The first pixels already hold 100 + 100 = 200; a further 100 would be 300, which has to stop
    // at 255 instead of wrapping to 44.
    dst.Rasterize(src, YRect<float>(0, 0, 1, 1), YRect<float>(0, 0, 1, 1), YImageTools::Add);
    EXPECT_EQ(dst.GetData()[5], 255);

    YImage blank;
    Make(blank, PF_24bppBGR, 8, 2, 0);
    // Nothing is drawn here, not even the part from 0.5 to 1 that lies inside the image, so a
    // right edge of 1.25 is not simply cut back to 1.
    blank.Rasterize(src, YRect<float>(0, 0, 1, 1), YRect<float>(0.5f, 0, 1.25f, 1), YImageTools::Add);
    blank.Rasterize(src, YRect<float>(0, 0, 1, 1), YRect<float>(-3.0f, -2.0f, -1.0f, 1), YImageTools::Add);
    for (std::uint64_t i = 0; i < blank.Size(); ++i)
        ASSERT_EQ(blank.GetData()[i], 0);
}

TEST(Drawing, BordersAlphaMaskAndFlattening)
{
    YImage img;
    Make(img, PF_24bppBGR, 3, 2, 0);
    // The first side asks for 5 pixels in an image only 3 wide, so it covers the full width. The
    // loop steps by 3 bytes and so looks at the blue byte of each pixel.
    img.DrawBorders(YRect<unsigned>(5, 0, 0, 0), YBGRA8888{1, 2, 3, 255}, YBGRA8888{}, YBGRA8888{}, YBGRA8888{});
    for (std::uint64_t i = 0; i < img.Size(); i += 3)
        EXPECT_EQ(img.GetData()[i], 1);
    YImage none;
    Make(none, PF_24bppBGR, 3, 2, 9);
    // Colours are given but all four widths are 0, so the fill value 9 must survive.
    none.DrawBorders(YRect<unsigned>(0, 0, 0, 0), YBGRA8888{1, 2, 3, 255}, YBGRA8888{1, 2, 3, 255},
                     YBGRA8888{1, 2, 3, 255}, YBGRA8888{1, 2, 3, 255});
    EXPECT_EQ(none.GetData()[0], 9);

    YImage rgb, mask, out;
    Make(rgb, PF_24bppBGR, 3, 1, 50);
    Make(mask, PF_32bppBGRA, 3, 1, 0);
    std::memset(mask.GetData(), 255, 4);     // white: alpha 0
    std::memset(mask.GetData() + 8, 128, 4); // grey: alpha 127
    rgb.AddAlphaMask(mask, out);
    ASSERT_EQ(out.GetFormat(), PF_32bppBGRA);
    // Bytes 3, 7 and 11 are the alpha bytes of three 4-byte pixels. Alpha is 255 minus the mask's
    // brightness: the black middle pixel gives 255, grey gives 255 - 128 = 127.
    EXPECT_EQ(out.GetData()[3], 0);
    EXPECT_EQ(out.GetData()[7], 255);
    EXPECT_EQ(out.GetData()[11], 127);
    // A mask that is not 32-bit is refused rather than read past its end
    YImage small, out2;
    Make(small, PF_16bppRGB565, 3, 1, 0);
    rgb.AddAlphaMask(small, out2);
    EXPECT_TRUE(out2.IsEmpty());

    YImage a;
    Make(a, PF_32bppBGRA, 2, 1, 0);
    a.GetData()[4] = 0, a.GetData()[5] = 0, a.GetData()[6] = 0, a.GetData()[7] = 128;
    ASSERT_TRUE(a.ReplaceAlphaByColor(YColor(255, 255, 255, 255)));
    EXPECT_EQ(a.GetData()[0], 255);
    EXPECT_EQ(a.GetData()[3], 255);
    // Black at alpha 128 over white gives about 127. Repeating the float expression with its
    // truncation keeps the check independent of rounding.
    EXPECT_EQ(a.GetData()[4], static_cast<unsigned char>(255.0f + (128.0f / 255.0f) * -255.0f));
    // A 24-bit image has no alpha to replace, so the call reports false.
    EXPECT_FALSE(rgb.ReplaceAlphaByColor(YColor()));
}

TEST(SmallTools, LivePhotoNamesAndVideoPixels)
{
    // The new extension follows the case of the old one and is .MOV when there is none. A name
    // that is already a MOV, in whatever case, or an empty one gives an empty result. In the last
    // case the only dot belongs to the folder and must not count as an extension.
    struct Case
    {
        wchar_t const* in;
        wchar_t const* out;
    } const cases[] = {{L"C:\\Photos\\IMG_0001.heic", L"C:\\Photos\\IMG_0001.mov"},
                       {L"C:\\Photos\\IMG_0001.HEIC", L"C:\\Photos\\IMG_0001.MOV"},
                       {L"C:\\Photos\\IMG_0001", L"C:\\Photos\\IMG_0001.MOV"},
                       {L"C:\\Photos\\clip.MoV", L""},
                       {L"", L""},
                       {L"C:\\a.b\\IMG", L"C:\\a.b\\IMG.MOV"}};
    for (auto const& c : cases)
        EXPECT_EQ(YImageTools::CreateLivePhotoVideoFileName(c.in), c.out) << c.in;

    // One element carries two pixels: chroma 128 is neutral, and luma runs from 16 for black to
    // 235 for white.
    YImageTools::YUYVY const black[1] = {{128, 16, 128, 16}};
    YImageTools::YUYVY const white[1] = {{128, 235, 128, 235}};
    YBGR888 out[2] = {{9, 9, 9}, {9, 9, 9}};
    // The last argument counts pixels, not elements: with 1, the second output pixel keeps its 9.
    YImageTools::UYVY_To_RGB(black, out, 1);
    EXPECT_EQ(out[0].r, 0);
    EXPECT_EQ(out[1].r, 9);
    YImageTools::UYVY_To_RGB(white, out, 2);
    EXPECT_EQ(out[0].g, 255);
    EXPECT_EQ(out[1].b, 255);

    YBGRA8888 px[2] = {{0, 0, 0, 255}, {0, 0, 0, 255}};
    YBGRA8888 const m[2] = {{0, 0, 0, 0}, {128, 128, 128, 0}};
    YImageTools::AddAlphaMask(px, m, 2, 1);
    EXPECT_EQ(px[0].a, 255);
    EXPECT_EQ(px[1].a, 127);
}
} // namespace

#include "YBuffer/YMemoryBuffer.h"

namespace
{
TEST(SmallTools, ExifBlockOfAJpeg)
{
    // SOI, APP1 "Exif" of length 1000 holding big-endian TIFF data with an empty IFD0, EOI
    std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x03, 0xE8, 'E', 'x', 'i', 'f', 0, 0};
    std::vector<unsigned char> tiff(992, 0);
    // Big-endian header with IFD0 at offset 8, then an entry count of 0 and a next offset of 0.
    // The segment length 1000 is 2 length bytes + 6 for the "Exif" header + these 992 bytes.
    unsigned char const head[] = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), tiff.begin());
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    YMemoryBuffer source, out;
    source.Write(jpeg.data(), jpeg.size());
    source.SeekRead2(0);
    ASSERT_TRUE(YImageTools::GetEXIFData(source, out));
    ASSERT_EQ(out.Size(), 992u);
    EXPECT_EQ(out.GetData()[0], 'M');

    YMemoryBuffer png, none;
    png.Write("\x89PNG\r\n\x1a\n", 8);
    png.SeekRead2(0);
    EXPECT_FALSE(YImageTools::GetEXIFData(png, none));
    YMemoryBuffer empty;
    EXPECT_FALSE(YImageTools::GetEXIFData(empty, none));
    EXPECT_EQ(none.Size(), 0u);
}
} // namespace
