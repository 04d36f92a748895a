/*
 * Checks an implementation of the GDI+ classes through its public calls: startup and the encoder
 * list, decoding of BMP and GIF bytes, a PNG round trip, pixel locks and scaled drawing. Input
 * images are built in memory, wrapped in a COM stream and decoded; outcomes are read from status
 * codes or from the bytes a lock exposes. Locked pixels are addressed through Stride and lie in
 * blue, green, red, alpha order. A bitmap must be unlocked before it can be locked again.
 */
#include "com/MemoryStream.h"
#include "gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Gdiplus;

namespace
{
// Drops the one reference it took over when the scope ends, after a failed ASSERT too; p must not
// be null.
struct IStreamOwner
{
    IStream* p;
    ~IStreamOwner() { p->Release(); }
};

// Never returns null: a decoding failure shows only in the bitmap's GetLastStatus. The local
// stream reference is gone when this returns, so the bitmap cannot count on the caller to keep the
// stream alive.
std::unique_ptr<Bitmap> Decode(std::vector<std::uint8_t> const& bytes)
{
    IStreamOwner s{SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()))};
    return std::unique_ptr<Bitmap>(new Bitmap(s.p, FALSE));
}

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
// Writes x low byte first, so 0x80000000 is stored as 00 00 00 80. The four bytes must already
// exist, since operator[] does not grow the vector.
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A bottom-up 24-bit BMP of 3 x 2 pixels with a 40-byte info header.
std::vector<std::uint8_t> Bmp24()
{
    // 14 bytes of file header and 40 of info header make 54. A row has 3 x 3 = 9 pixel bytes,
    // padded to 12, the next multiple of four, so the file has 78 bytes.
    std::vector<std::uint8_t> v(54 + 2 * 12, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, static_cast<std::uint32_t>(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, 3);
    Put32(v, 22, 2);
    Put16(v, 26, 1);
    Put16(v, 28, 24);
    // Bottom row first: row 1 is blue, row 0 (top) is red
    for (int x = 0; x < 3; ++x)
    {
        v[54 + 3 * x] = 255;          // bottom row: blue
        v[54 + 12 + 3 * x + 2] = 255; // top row: red
    }
    return v;
}

Status StatusOf(std::vector<std::uint8_t> const& bytes)
{
    return Decode(bytes)->GetLastStatus();
}

TEST(GdiplusStandIn, StartupAndEncoders)
{
    GdiplusStartupInput in;
    ULONG_PTR token = 0;
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    EXPECT_NE(token, 0u);
    GdiplusShutdown(token);
    in.GdiplusVersion = 2;
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), UnsupportedGdiplusVersion);
    EXPECT_EQ(static_cast<int>(PropertyNotSupported), 20);
    EXPECT_EQ(static_cast<int>(UnknownImageFormat), 13);

    UINT n = 0, size = 0;
    ASSERT_EQ(GetImageEncodersSize(&n, &size), Ok);
    std::vector<std::uint8_t> mem(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(mem.data());
    ASSERT_EQ(GetImageEncoders(n, size, codecs), Ok);
    EXPECT_STREQ(codecs[0].MimeType, L"image/png");
}

TEST(GdiplusStandIn, BmpReadsTopDownRowsAndChecksEveryField)
{
    auto bmp = Decode(Bmp24());
    ASSERT_EQ(bmp->GetLastStatus(), Ok);
    EXPECT_EQ(bmp->GetPixelFormat(), PixelFormat24bppRGB);
    EXPECT_EQ(bmp->GetWidth(), 3u);
    EXPECT_EQ(bmp->GetHeight(), 2u);
    BitmapData data;
    Rect const r(0, 0, 3, 2);
    ASSERT_EQ(bmp->LockBits(&r, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    auto const* px = static_cast<std::uint8_t const*>(data.Scan0);
    EXPECT_EQ(px[2], 255);               // top row red
    EXPECT_EQ(px[3], 255);               // alpha filled
    EXPECT_EQ(px[data.Stride + 0], 255); // bottom row blue
    EXPECT_EQ(bmp->UnlockBits(&data), Ok);

    // One field overwritten in an otherwise valid file, so that a refusal can only come from that
    // field; bytes selects Put16 or Put32 and must match the field's width.
    struct Case
    {
        char const* what;
        std::size_t at;
        int bytes;
        std::uint32_t value;
    } const bad[] = {
        {"header size", 14, 4, 41},
        {"planes", 26, 2, 0},
        {"bit count", 28, 2, 3},
        {"compression RLE", 30, 4, 1},
        {"data offset", 10, 4, 5000},
        {"width zero", 18, 4, 0},
        {"height INT_MIN", 22, 4, 0x80000000u},
        {"huge width", 18, 4, 100000},
        {"too many colours", 46, 4, 5},
    };
    for (auto const& c : bad)
    {
        std::vector<std::uint8_t> v = Bmp24();
        if (c.bytes == 2)
            Put16(v, c.at, c.value);
        else
            Put32(v, c.at, c.value);
        EXPECT_NE(StatusOf(v), Ok) << c.what;
    }
    std::vector<std::uint8_t> truncated = Bmp24();
    // Drops byte 77, which is only padding of the top row: even then the file counts as
    // incomplete.
    truncated.resize(truncated.size() - 1);
    EXPECT_NE(StatusOf(truncated), Ok);
    // It starts with BB, not BM, so it is not taken for a damaged BMP and the exact status is
    // checked.
    std::vector<std::uint8_t> garbage(100, 0x42);
    EXPECT_EQ(StatusOf(garbage), UnknownImageFormat);
}

TEST(GdiplusStandIn, GifFirstFrameAsIndexedWithTransparency)
{
    // 1 x 1, one transparent pixel
    std::vector<std::uint8_t> const gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                           0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                           0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                           0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    auto bmp = Decode(gif);
    ASSERT_EQ(bmp->GetLastStatus(), Ok);
    EXPECT_EQ(bmp->GetPixelFormat(), PixelFormat8bppIndexed);
    BitmapData data;
    ASSERT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(static_cast<std::uint8_t const*>(data.Scan0)[3], 0);
    bmp->UnlockBits(&data);

    std::vector<std::uint8_t> cut(gif.begin(), gif.begin() + 30);
    EXPECT_NE(StatusOf(cut), Ok);
    std::vector<std::uint8_t> huge = gif;
    huge[6] = 0xFF, huge[7] = 0xFF, huge[8] = 0xFF, huge[9] = 0xFF; // 65535 x 65535 screen
    // Even at one byte a pixel this screen would take about 4.3 GB.
    EXPECT_EQ(StatusOf(huge), OutOfMemory);
}

TEST(GdiplusStandIn, PngRoundTripAndLockConversions)
{
    Bitmap src(5, 3, PixelFormat32bppARGB);
    ASSERT_EQ(src.GetLastStatus(), Ok);
    BitmapData data;
    ASSERT_EQ(src.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            std::uint8_t* p = static_cast<std::uint8_t*>(data.Scan0) + y * data.Stride + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 50), p[1] = static_cast<std::uint8_t>(y * 80);
            p[2] = 7, p[3] = static_cast<std::uint8_t>(100 + x * 30);
        }
    ASSERT_EQ(src.UnlockBits(&data), Ok);
    EXPECT_EQ(src.UnlockBits(&data), WrongState);

    IStreamOwner s{SHCreateMemStream(nullptr, 0)};
    CLSID const png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    ASSERT_EQ(src.Save(s.p, &png, nullptr), Ok);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // Saving has left the position behind the PNG data; decoding has to start at its first byte.
    s.p->Seek(zero, STREAM_SEEK_SET, nullptr);
    Bitmap back(s.p, FALSE);
    ASSERT_EQ(back.GetLastStatus(), Ok);
    EXPECT_EQ(back.GetPixelFormat(), PixelFormat32bppARGB);
    BitmapData a, b;
    ASSERT_EQ(src.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &a), Ok);
    ASSERT_EQ(back.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &b), Ok);
    // 20 bytes are the five pixels of a row; anything beyond them up to Stride is not compared.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(a.Scan0) + y * a.Stride,
                              static_cast<std::uint8_t*>(b.Scan0) + y * b.Stride, 20),
                  0);
    EXPECT_EQ(src.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &a), WrongState);
    src.UnlockBits(&a);
    back.UnlockBits(&b);

    // A write lock in another format converts back on unlock
    Bitmap rgb(2, 1, PixelFormat24bppRGB);
    ASSERT_EQ(rgb.LockBits(nullptr, ImageLockModeWrite, PixelFormat16bppRGB565, &data), Ok);
    EXPECT_EQ(data.Stride, 4);
    // Sets all five red bits of the second pixel. On unlock they widen from 31 to 255 and land in
    // byte 5, as bytes 3 to 5 are that pixel's blue, green and red.
    static_cast<std::uint16_t*>(data.Scan0)[1] = 0xF800;
    ASSERT_EQ(rgb.UnlockBits(&data), Ok);
    ASSERT_EQ(rgb.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(static_cast<std::uint8_t*>(data.Scan0)[5], 255);
    EXPECT_EQ(static_cast<std::uint8_t*>(data.Scan0)[2], 0);
    rgb.UnlockBits(&data);

    Rect const outside(1, 0, 2, 1);
    EXPECT_EQ(rgb.LockBits(&outside, ImageLockModeRead, PixelFormat24bppRGB, &data), InvalidParameter);
    // 40000 x 1 pixels need only 120,000 bytes, so the refusal is about the side length, not about
    // the memory really needed.
    EXPECT_EQ(Bitmap(40000, 1, PixelFormat24bppRGB).GetLastStatus(), OutOfMemory);
}

TEST(GdiplusStandIn, DrawImageModesKeepFlatAreasAndMirrorEdges)
{
    Bitmap src(40, 30, PixelFormat24bppRGB);
    BitmapData data;
    ASSERT_EQ(src.LockBits(nullptr, ImageLockModeWrite, PixelFormat24bppRGB, &data), Ok);
    for (int y = 0; y < 30; ++y)
        std::memset(static_cast<std::uint8_t*>(data.Scan0) + y * data.Stride, 90, 120);
    src.UnlockBits(&data);
    for (InterpolationMode mode :
         {InterpolationModeNearestNeighbor, InterpolationModeBilinear, InterpolationModeBicubic,
          InterpolationModeHighQualityBilinear, InterpolationModeHighQualityBicubic})
    {
        Bitmap dst(7, 5, PixelFormat24bppRGB);
        Graphics g(&dst);
        g.SetInterpolationMode(mode);
        ImageAttributes attr;
        // Every source pixel byte is 90, so a filter whose weights add up to one must give 90
        // again. Mirroring supplies pixels where a filter reaches past the edge; blending in the
        // black passed here would darken the border.
        attr.SetWrapMode(WrapModeTileFlipXY, Color(0xFF000000u), FALSE);
        ASSERT_EQ(g.DrawImage(&src, Rect(0, 0, 7, 5), 0, 0, 40, 30, UnitPixel, &attr), Ok) << mode;
        ASSERT_EQ(dst.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(static_cast<std::uint8_t*>(data.Scan0)[y * data.Stride + x], 90) << mode;
        dst.UnlockBits(&data);
    }
    Bitmap dst(4, 4, PixelFormat24bppRGB);
    Graphics g(&dst);
    // 30 + 20 = 50 passes the source width of 40, and no attributes are given to say how to fill
    // the rest.
    EXPECT_EQ(g.DrawImage(&src, Rect(0, 0, 4, 4), 30, 0, 20, 10, UnitPixel, nullptr), InvalidParameter);
}
} // namespace
