/*
 * Builds image headers and small pictures in memory, then checks type sniffing, header parsing,
 * PNG saving, loading and conversion to and from GDI+ bitmaps. Data is written to a memory buffer,
 * the read position is set explicitly, and the reader runs from there. The sniffing and header
 * tests also check that the reader puts the position back. Round trips compare raw bytes, so size,
 * channel order and alpha all have to survive.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageGDIPlus.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Lays out the 14-byte file header, a DIB header of the given size and 64 spare bytes. Just the
// low byte of headerSize is stored, so it must stay below 256.
std::vector<unsigned char> Bmp(std::uint32_t headerSize, std::int32_t height)
{
    std::vector<unsigned char> v(14 + headerSize + 64, 0);
    v[0] = 'B', v[1] = 'M';
    v[14] = static_cast<unsigned char>(headerSize);
    // The 12-byte header has 16-bit sides at offsets 18 and 20 and the bit count at 24; the height
    // argument is ignored in this form.
    if (headerSize == 12)
    {
        v[18] = 0x34, v[19] = 0x12; // width 0x1234
        v[20] = 7;                  // height 7
        v[24] = 24;
    }
    else
    {
        v[18] = 5;
        // Copies the height in host byte order, which matches the file format on a little-endian
        // machine. The sign is kept, so a top-down bitmap can be described.
        std::memcpy(&v[22], &height, 4);
        v[28] = 32;
    }
    return v;
}

std::vector<unsigned char> const kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                         0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                         0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                         0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

void Fill(YImage& image, EPixelFormat format, unsigned w, unsigned h)
{
    image.SetFormat(format);
    image.SetDimensions(w, h);
    image.AllocateMemory();
    // Neighbouring bytes differ by 37 or 38 modulo 256, so a swapped channel or a shifted row
    // changes the comparison.
    for (std::uint64_t i = 0; i < image.Size(); ++i)
        image.GetData()[i] = static_cast<unsigned char>(i * 37 + (i >> 3));
}

// The start of a JFIF stream: SOI and an APP0 segment.
std::vector<unsigned char> Jpeg()
{
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01};
}

TEST(ImageType, SniffsRealHeadersAndKeepsThePosition)
{
    std::vector<unsigned char> tif(16, 0), dng(16, 0);
    std::memcpy(tif.data(), "II\x2A\0", 4);
    std::memcpy(dng.data(), "MM\0\x2A", 4);
    // The marker at offset 8 is what separates this case from an ordinary big-endian TIFF.
    std::memcpy(dng.data() + 8, "APPLEDNG", 8);
    // The signature is intact but the data is one byte short of the 16 that are recognised, so the
    // expected type is empty.
    std::vector<unsigned char> shortTif(tif.begin(), tif.begin() + 15);
    std::vector<unsigned char> const bm = {'B', 'M', 0};
    std::vector<unsigned char> mif1(40, 0), notFirst(40, 0);
    // The literal is split after the length byte because the f of ftyp is a hex digit and would be
    // absorbed into the escape. The length 0x18 covers all 24 bytes.
    std::memcpy(mif1.data(),
                "\0\0\0\x18"
                "ftypmif1\0\0\0\0mif1miaf",
                24);
    // A 16-byte box comes first, with the brand's letters at offset 8, and the real ftyp follows
    // at offset 16. Finding those letters is not enough; the first box has to be ftyp.
    std::memcpy(notFirst.data(),
                "\0\0\0\x10"
                "freeheicheic\0\0\0\x18"
                "ftypheic",
                28);

    struct Case
    {
        char const* what;
        std::vector<unsigned char> bytes;
        std::wstring type;
    } const cases[] = {
        {"heic", testsupport::SampleBytes("iphone_grid_rot.heic"), L"heic"},
        {"png", testsupport::SampleBytes("ref/single_451x461.heic.png"), L"png"},
        {"jpg", Jpeg(), L"jpg"},
        {"bmp", Bmp(40, 10), L"bmp"},
        {"gif", kGif, L"gif"},
        {"tif", tif, L"tif"},
        {"dng", dng, L"dng"},
        {"short tif", shortTif, L""},
        {"three bytes", bm, L""},
        {"damaged heic still sniffs by its ftyp", testsupport::SampleBytes("corrupted.heic"), L"heic"},
        {"heif without the heic brand", mif1, L""},
        {"ftyp not first", notFirst, L""},
    };
    for (auto const& c : cases)
    {
        ASSERT_GE(c.bytes.size(), 3u) << c.what;
        // At a non-zero position, behind a prefix that is itself a signature
        YMemoryBuffer buffer;
        buffer.Write("\xFF\xD8\xFF\x00", 4);
        buffer.Write(c.bytes.data(), c.bytes.size());
        // The prefix would answer as a JPEG, so a sniffer that started at offset 0 instead of the
        // current position would fail most cases.
        buffer.SeekRead2(4);
        EXPECT_EQ(YImageTools::GetImageType(buffer), c.type) << c.what;
        EXPECT_EQ(buffer.CurrentOffset(), 4u) << c.what;
    }
}

TEST(ImageInfo, ReadersFillTheFacts)
{
    YImageTools::IImageInfo info;
    YMemoryBuffer core(nullptr, 0, false);
    std::vector<unsigned char> b = Bmp(12, 0);
    core.Write(b.data(), b.size());
    core.SeekRead2(0);
    ASSERT_TRUE(YImageTools::GetImageInfoBMP(core, info));
    EXPECT_EQ(info.m_Width, 0x1234u);
    EXPECT_EQ(info.m_Height, 7u);
    EXPECT_EQ(info.m_BitsPerPixel, 24);
    EXPECT_EQ(core.CurrentOffset(), 0u);

    YImageTools::IImageInfo down;
    YMemoryBuffer top;
    b = Bmp(40, -100);
    top.Write(b.data(), b.size());
    top.SeekRead2(0);
    ASSERT_TRUE(YImageTools::GetImageInfoBMP(top, down));
    // The height of -100 is stored unsigned without taking its absolute value: 2^32 - 100 =
    // 4294967196. Users of this field must expect that for top-down bitmaps.
    EXPECT_EQ(down.m_Height, 4294967196u);
    EXPECT_EQ(down.m_BitsPerPixel, 32);

    YImageTools::IImageInfo png;
    YMemoryBuffer p;
    std::vector<unsigned char> bytes = testsupport::SampleBytes("ref/single_451x461.heic.png");
    p.Write(bytes.data(), bytes.size());
    p.SeekRead2(0);
    ASSERT_TRUE(YImageTools::GetImageInfoPNG(p, png));
    EXPECT_EQ(png.m_Width, 451u);
    EXPECT_EQ(png.m_Height, 461u);
    EXPECT_EQ(png.m_BitsPerPixel, 24);

    YImageTools::IImageInfo gif;
    YMemoryBuffer g;
    g.Write(kGif.data(), kGif.size());
    g.SeekRead2(0);
    ASSERT_TRUE(YImageTools::GetImageInfoGIF(g, gif));
    EXPECT_EQ(gif.m_Width, 1u);
    EXPECT_EQ(gif.m_BitsPerPixel, 8);

    // Too few bytes is an answer, not an error; the position stays
    YImageTools::IImageInfo small;
    YMemoryBuffer s;
    // The signature and sides are present, but 11 bytes do not suffice, so the call returns false
    // instead of throwing.
    s.Write("GIF89a\1\0\1\0\0", 11);
    s.SeekRead2(0);
    EXPECT_FALSE(YImageTools::GetImageInfoGIF(s, small));
    EXPECT_EQ(s.CurrentOffset(), 0u);
}

TEST(LoadImage, PngSaveAndReloadIsIdentical)
{
    for (EPixelFormat format : {PF_24bppBGR, PF_32bppBGRA})
    {
        YImage image;
        // A row of 33 pixels takes 99 bytes at 24 bits, not a multiple of 4, so mishandled row
        // padding would break the comparison.
        Fill(image, format, 33, 17);
        YMemoryBuffer png;
        ASSERT_TRUE(image.SaveToPNG(png, 9));
        png.SeekRead2(0);
        YImage back;
        ASSERT_TRUE(back.LoadFromBufferGDIPlus(png));
        ASSERT_EQ(back.GetFormat(), format);
        ASSERT_EQ(back.GetWidth(), 33u);
        ASSERT_EQ(back.GetHeight(), 17u);
        ASSERT_EQ(back.Size(), image.Size());
        // In the 32-bit case this also requires colour under low alpha to survive, which a detour
        // through alpha-weighted colour would lose.
        EXPECT_EQ(std::memcmp(back.GetData(), image.GetData(), image.Size()), 0) << format;
    }
    YImage empty;
    YMemoryBuffer out;
    EXPECT_FALSE(empty.SaveToPNG(out, 6));
    // A refused save must not leave a partial file in the buffer.
    EXPECT_EQ(out.Size(), 0u);
}

TEST(LoadImage, GifAndBmpThroughGDIPlus)
{
    YImage gif;
    YMemoryBuffer g;
    g.Write(kGif.data(), kGif.size());
    g.SeekRead2(0);
    ASSERT_TRUE(gif.LoadFromBufferGDIPlus(g));
    EXPECT_EQ(gif.GetFormat(), PF_16bppRGB565);
    EXPECT_EQ(gif.GetWidth(), 1u);

    YMemoryBuffer junk;
    junk.Write("not an image at all", 19);
    junk.SeekRead2(0);
    EXPECT_FALSE(gif.LoadFromBufferGDIPlus(junk));
    // The image held the GIF before this call, so a failed load clears the old picture instead of
    // keeping it.
    EXPECT_EQ(gif.GetWidth(), 0u);
}

TEST(GDIPlusBridge, RoundTripKeepsEveryFormat)
{
    for (EPixelFormat format : {PF_16bppRGB565, PF_24bppBGR, PF_32bppBGRA})
    {
        YImage image;
        Fill(image, format, 5, 3);
        // The bridge returns a raw pointer that the caller has to delete, so it goes straight into
        // a unique_ptr.
        std::unique_ptr<Gdiplus::Bitmap> bitmap(YImageToGDIPlusBitmap(image));
        ASSERT_NE(bitmap, nullptr);
        YImage back;
        ASSERT_TRUE(GDIPlusBitmapToYImage(bitmap.get(), back));
        EXPECT_EQ(back.GetFormat(), format);
        ASSERT_EQ(back.Size(), image.Size());
        EXPECT_EQ(std::memcmp(back.GetData(), image.GetData(), image.Size()), 0);
    }
    YImage target;
    // A null bitmap raises an exception here and is not reported through the boolean result.
    EXPECT_THROW(GDIPlusBitmapToYImage(nullptr, target), YException);
}
} // namespace
