/*
 * Checks how YImage loads pictures from memory and from files, and what it does with orientation,
 * damaged data and a bypassed GDI+. The helpers build small JPEG, BMP, GIF and HEIC inputs in
 * memory, and larger ones come from sample files. A test puts such bytes into a YMemoryBuffer
 * through Put, hands it to a load and then looks at size, pixels, EXIF record or log. Loads start
 * at the buffer's read position, so Put rewinds it after writing, and a buffer used for a second
 * load is rewound in between.
 */
#include "HeifWriter.h"
#include "JpegFixtures.h"
#include "LogCapture.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YGfx/YImageTools.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Internal (backslash) form of a POSIX path.
std::wstring InternalPath(std::string const& posix)
{
    // Each byte becomes one wide character, so the result is right for ASCII paths; a multi-byte
    // UTF-8 character would come out as several.
    std::wstring out(posix.begin(), posix.end());
    for (wchar_t& c : out)
        if (c == L'/')
            c = L'\\';
    return out;
}

Bytes ToBytes(YMemoryBuffer const& b)
{
    return Bytes(b.GetData(), b.GetData() + b.Size());
}

void Put(YMemoryBuffer& b, Bytes const& bytes)
{
    b.Write(bytes.data(), bytes.size());
    b.SeekRead2(0);
}

// A w x h 24-bit image: left half red, right half blue.
void TwoColours(YImage& image, unsigned w, unsigned h)
{
    image.SetFormat(PF_24bppBGR);
    image.SetDimensions(w, h);
    image.AllocateMemory();
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            // Rows are taken as packed, with no padding: at w = 5 row 1 starts at byte 15, not 16.
            unsigned char* p = image.GetData() + (static_cast<std::size_t>(y) * w + x) * 3;
            bool const left = x < w / 2;
            p[0] = left ? 0 : 255;
            p[1] = 0;
            p[2] = left ? 255 : 0;
        }
}

Bytes Jpeg(unsigned w, unsigned h)
{
    YMemoryBuffer out;
    YImage image;
    TwoColours(image, w, h);
    EXPECT_TRUE(image.SaveToJPEG(out, 92));
    return ToBytes(out);
}

// An APP1 "Exif" segment with IFD0 holding only the orientation, inserted behind SOI.
Bytes WithOrientation(Bytes jpeg, unsigned orientation)
{
    Bytes const tiff = {
        'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation),
        0,   0,   0,  0, 0, 0, 0};
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes but not the FF E1 marker: 10 + 26 = 36 bytes in
    // all give 34, stored high byte first as 0, 34.
    std::size_t const length = app1.size() - 2;
    app1[2] = static_cast<unsigned char>(length >> 8);
    app1[3] = static_cast<unsigned char>(length);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// A CMYK JPEG written with libjpeg (Adobe marker, values inverted as Adobe stores them): cyan on the left
// half, white on the right.
Bytes CmykJpeg(unsigned w, unsigned h)
{
    testsupport::JpegPicture pic;
    pic.width = w;
    pic.height = h;
    pic.components = 4;
    pic.quality = 95;
    pic.row = [w](unsigned, unsigned char* row) {
        for (unsigned x = 0; x < w; ++x)
        {
            // In the inverted form 0 is full ink and 255 is none, so the left half gets full cyan
            // and nothing else. At w = 16 that is columns 0 to 7.
            row[4 * x] = x < w / 2 ? 0 : 255;
            row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = 255;
        }
    };
    return testsupport::EncodeJpeg(pic);
}

Bytes Bmp2x2()
{
    // 24-bit, bottom-up: bottom row blue, white; top row red, green.
    Bytes b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    b.resize(54, 0);
    // Two pixels take 6 bytes and a BMP row is padded to a multiple of 4, so both rows end in 2
    // zero bytes: 54 + 2 * 8 = 70, the file size given in the header.
    Bytes const rows = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

Bytes const kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
                    0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// A HEIC file whose primary item is "jpeg" coded with the given payload.
Bytes HeicWithJpegItem(Bytes const& payload, unsigned w, unsigned h)
{
    // The payload goes in unchecked, and w and h are just what the file declares for it.
    // JpegItemOfAHeicFile uses this to put a whole HEIC file where a JPEG is expected.
    testsupport::HeifFile f;
    testsupport::HeifItem item;
    item.id = 1;
    item.type = "jpeg";
    item.data = payload;
    item.properties = {f.AddProperty(testsupport::Ispe(w, h))};
    f.items.push_back(item);
    return f.Build();
}

// Blue, green, red at a pixel of a 24- or 32-bit image.
std::array<int, 3> Pixel(YImage const& image, unsigned x, unsigned y)
{
    // Needs x and y inside the image and packed rows. The bytes are widened to int so that a
    // failed comparison prints numbers; a fourth byte per pixel is left out.
    unsigned const bpp = image.GetBytesPerPixel();
    unsigned char const* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * bpp;
    return {p[0], p[1], p[2]};
}

// Opens two inherited flags to the tests, which check that neither is left set once a load has
// ended, be it by success or by failure.
class ProbeImage : public YImage
{
public:
    bool NestedFlagsSet() const { return m_KeepEXIF || m_BypassJPEG; }
};
} // namespace

TEST(LoadImage, EveryTypeThroughTheSniffingLoader)
{
    YMemoryBuffer png;
    YImage source;
    TwoColours(source, 5, 3);
    ASSERT_TRUE(source.SaveToPNG(png, 6));
    struct Case
    {
        char const* what;
        Bytes bytes;
        unsigned width, height;
    } const cases[] = {
        {"jpg", Jpeg(16, 8), 16, 8},
        {"png", ToBytes(png), 5, 3},
        {"bmp", Bmp2x2(), 2, 2},
        {"gif", kGif, 1, 1},
        {"heic", testsupport::SampleBytes("single_451x461.heic"), 451, 461},
    };
    for (Case const& c : cases)
    {
        YMemoryBuffer b;
        Put(b, c.bytes);
        // The load below follows without a rewind, so this also needs GetImageType to leave the
        // read position at the start.
        EXPECT_EQ(YImageTools::GetImageType(b), std::wstring(c.what, c.what + std::strlen(c.what)));
        YImage image;
        ASSERT_TRUE(image.LoadFromBuffer(b, b.Size(), false)) << c.what;
        EXPECT_EQ(image.GetWidth(), c.width) << c.what;
        EXPECT_EQ(image.GetHeight(), c.height) << c.what;
        EXPECT_FALSE(image.IsEmpty()) << c.what;
    }
}

TEST(LoadImage, PixelsOfSmallFixtures)
{
    YImage bmp;
    YMemoryBuffer b;
    Put(b, Bmp2x2());
    ASSERT_TRUE(bmp.LoadFromBuffer(b, b.Size(), false));
    EXPECT_EQ(Pixel(bmp, 0, 0), (std::array<int, 3>{0, 0, 255})) << "top-left red";
    EXPECT_EQ(Pixel(bmp, 1, 0), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(Pixel(bmp, 0, 1), (std::array<int, 3>{255, 0, 0})) << "bottom-left blue";

    YImage jpg;
    YMemoryBuffer j;
    Put(j, Jpeg(32, 8));
    ASSERT_TRUE(jpg.LoadFromBuffer(j, j.Size(), false));
    EXPECT_EQ(jpg.GetFormat(), PF_24bppBGR);
    // Columns 2 and 29 lie well away from the colour change at 16, where JPEG coding can smear the
    // two halves. Limits take the place of exact values because the coding is lossy.
    auto const left = Pixel(jpg, 2, 4), right = Pixel(jpg, 29, 4);
    EXPECT_GT(left[2], 200);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 60);
}

TEST(LoadImage, JpegOrientationSwapsOnlyWithTheFlag)
{
    // Orientation 6 asks for a quarter turn, so the stored 16 x 8 becomes 8 x 16 when the flag is
    // set.
    Bytes const bytes = WithOrientation(Jpeg(16, 8), 6);
    for (bool orient : {false, true})
    {
        YMemoryBuffer b;
        Put(b, bytes);
        YImage image;
        ASSERT_TRUE(image.LoadFromBuffer(b, b.Size(), orient));
        if (!orient)
        {
            // A turn in place drops the record (it is kept only while a nested load keeps it).
            ASSERT_TRUE(image.HasEXIF());
            EXPECT_EQ(static_cast<int>(image.GetOrientation()), 6);
        }
        EXPECT_EQ(image.GetWidth(), orient ? 8u : 16u);
        EXPECT_EQ(image.GetHeight(), orient ? 16u : 8u);
    }
}

TEST(LoadImage, ATargetedJpegLoadKeepsNoRecordOfAnEarlierLoad)
{
    // A rotated JPEG, then one without EXIF into the same image: the second comes out in its own orientation.
    YImage image;
    YMemoryBuffer rotated;
    Put(rotated, WithOrientation(Jpeg(8, 4), 6));
    // Loaded without turning, so that the record with orientation 6 is still in the image when the
    // second load starts.
    ASSERT_TRUE(image.LoadFromJPEG(rotated, rotated.Size(), false, 64, 64));
    ASSERT_TRUE(image.HasEXIF());
    YMemoryBuffer plain;
    Put(plain, Jpeg(8, 4));
    // With the flag set, a leftover orientation 6 would turn this picture to 4 x 8. The 64 x 64
    // target does not enlarge it either.
    ASSERT_TRUE(image.LoadFromJPEG(plain, plain.Size(), true, 64, 64));
    EXPECT_FALSE(image.HasEXIF());
    EXPECT_EQ(image.GetWidth(), 8u);
    EXPECT_EQ(image.GetHeight(), 4u);
}

TEST(LoadImage, JpegInsideALargerBufferIsCopiedOut)
{
    Bytes const jpeg = Jpeg(24, 4);
    Bytes all = Bmp2x2();
    // The JPEG starts at byte 70, behind a complete BMP. A load that began at 0 would find that 2
    // x 2 BMP instead, and the size passed below leaves out the 100 bytes at the end.
    std::size_t const start = all.size();
    all.insert(all.end(), jpeg.begin(), jpeg.end());
    all.insert(all.end(), 100, 0xAB);
    YMemoryBuffer b;
    Put(b, all);
    b.SeekRead2(start);
    YImage image;
    ASSERT_TRUE(image.LoadFromBuffer(b, jpeg.size(), false));
    EXPECT_EQ(image.GetWidth(), 24u);
    EXPECT_EQ(image.GetHeight(), 4u);
}

TEST(LoadImage, JpegThatLibjpegRefusesIsReadByGdiPlus)
{
    // The codec decodes only grey and colour; GDI+ also takes CMYK. The EXIF record read first stays.
    Bytes const bytes = WithOrientation(CmykJpeg(16, 8), 6);
    YMemoryBuffer b;
    Put(b, bytes);
    ProbeImage image;
    ASSERT_TRUE(image.LoadFromBuffer(b, b.Size(), false));
    EXPECT_EQ(image.GetWidth(), 16u);
    EXPECT_EQ(image.GetHeight(), 8u);
    ASSERT_TRUE(image.HasEXIF());
    EXPECT_EQ(static_cast<int>(image.GetOrientation()), 6);
    EXPECT_FALSE(image.NestedFlagsSet());
    // The halves meet at column 8. Pixel gives blue, green, red, so cyan is high in the first two
    // and low in the third.
    auto const cyan = Pixel(image, 2, 4), white = Pixel(image, 13, 4);
    EXPECT_GT(cyan[0], 200);
    EXPECT_GT(cyan[1], 200);
    EXPECT_LT(cyan[2], 60);
    EXPECT_GT(white[2], 200);

    // Without GDI+ nothing reads it.
    ProbeImage bypass;
    bypass.BypassGDIPlus(true);
    b.SeekRead2(0);
    EXPECT_FALSE(bypass.LoadFromBuffer(b, b.Size(), false));
    EXPECT_FALSE(bypass.NestedFlagsSet());
}

TEST(LoadImage, TypedLoadTakesTheTypeAsGiven)
{
    // "JPG" is not the JPEG type: GDI+ decodes it, so bypassing GDI+ fails.
    YMemoryBuffer b;
    Put(b, Jpeg(8, 8));
    YImage viaGdi;
    EXPECT_TRUE(viaGdi.LoadFromBuffer(b, b.Size(), std::wstring(L"JPG"), false));
    YImage none;
    none.BypassGDIPlus(true);
    b.SeekRead2(0);
    EXPECT_FALSE(none.LoadFromBuffer(b, b.Size(), std::wstring(L"JPG"), false));
    // The failed load may have moved the read position. With GDI+ still bypassed the same bytes
    // then load as "jpg", so the spelling of the type alone decides.
    b.SeekRead2(0);
    EXPECT_TRUE(none.LoadFromBuffer(b, b.Size(), std::wstring(L"jpg"), false));

    // HEIC bytes typed as JPEG are never handed to the HEIC reader.
    YMemoryBuffer h;
    Put(h, testsupport::SampleBytes("single_451x461.heic"));
    YImage heicAsJpeg;
    EXPECT_FALSE(heicAsJpeg.LoadFromBuffer(h, h.Size(), std::wstring(L"jpg"), false));
    h.SeekRead2(0);
    // The same bytes load when the type is sniffed, so the refusal above comes from the type given
    // and not from the data.
    YImage sniffed;
    EXPECT_TRUE(sniffed.LoadFromBuffer(h, h.Size(), false));
}

TEST(LoadImage, JpegItemOfAHeicFile)
{
    YMemoryBuffer good;
    Put(good, HeicWithJpegItem(Jpeg(20, 10), 20, 10));
    YImage image;
    ASSERT_TRUE(image.LoadFromBuffer(good, good.Size(), false));
    EXPECT_EQ(image.GetWidth(), 20u);
    EXPECT_EQ(image.GetHeight(), 10u);

    // A "jpeg" item that holds a whole HEIC file (itself holding a "jpeg" item) is not sniffed back into
    // the HEIC reader: the load fails instead of nesting without end.
    Bytes const inner = HeicWithJpegItem(testsupport::SampleBytes("single_451x461.heic"), 451, 461);
    YMemoryBuffer nested;
    Put(nested, HeicWithJpegItem(inner, 451, 461));
    YImage refused;
    EXPECT_FALSE(refused.LoadFromBuffer(nested, nested.Size(), false));
}

TEST(LoadImage, PhoneSampleThroughTheLoader)
{
    std::string const path = std::string(VQ_TESTDATA_DIR) + "/iphone_grid_rot.heic";
    YImage upright;
    ASSERT_TRUE(upright.LoadFromFile(InternalPath(path), true));
    EXPECT_EQ(upright.GetWidth(), 3024u);
    EXPECT_EQ(upright.GetHeight(), 4032u);
    EXPECT_EQ(upright.GetFormat(), PF_24bppBGR);

    YImage stored;
    ASSERT_TRUE(stored.LoadFromFile(InternalPath(path), false));
    EXPECT_EQ(stored.GetWidth(), 4032u);
    EXPECT_EQ(stored.GetHeight(), 3024u);

    YMemoryBuffer b;
    Put(b, testsupport::SampleBytes("iphone_grid_rot.heic"));
    YImageTools::IImageInfo info;
    ASSERT_TRUE(YImageTools::GetImageInfo(b, info));
    EXPECT_EQ(b.CurrentOffset(), 0u);
    EXPECT_EQ(info.m_Type, L"heic");
    // The size reported is the one after turning, and m_Swapped tells that width and height have
    // changed places against the stored picture.
    EXPECT_EQ(info.m_Width, 3024u);
    EXPECT_EQ(info.m_Height, 4032u);
    EXPECT_TRUE(info.m_Swapped);
    EXPECT_EQ(info.m_BitsPerPixel, 24);
    ASSERT_NE(info.m_Exif, nullptr);
    EXPECT_EQ(static_cast<int>(info.m_Exif->GetOrientation()), 6);
    EXPECT_EQ(info.m_Exif->GetModelName(), "iPhone 8 Plus");
}

TEST(LoadImage, FailuresAnswerFalse)
{
    testsupport::LogCapture log;
    YImage image;
    YMemoryBuffer empty;
    EXPECT_FALSE(image.LoadFromBuffer(empty, 0, false));
    EXPECT_TRUE(log.Lines().empty()) << "an empty buffer logs nothing";

    for (Bytes const& bytes : {Bmp2x2(), kGif})
    {
        YMemoryBuffer b;
        Put(b, bytes);
        YImage bypass;
        bypass.BypassGDIPlus(true);
        EXPECT_FALSE(bypass.LoadFromBuffer(b, b.Size(), false));
    }
    EXPECT_TRUE(log.Lines().empty()) << "GDI+ bypassed logs nothing";

    std::string const missing = std::string(VQ_TESTDATA_DIR) + "/no_such_file.heic";
    EXPECT_FALSE(image.LoadFromFile(InternalPath(missing), false));
    EXPECT_TRUE(log.Contains("Load image - FAILED - file not found - ", LOG_CH_INFO));

    // Damaged samples: no box tree is a failure; an item past the end of the file spoils only that item.
    YMemoryBuffer corrupted;
    Put(corrupted, testsupport::SampleBytes("corrupted.heic"));
    YImage damaged;
    EXPECT_FALSE(damaged.LoadFromBuffer(corrupted, corrupted.Size(), false));
    YMemoryBuffer truncated;
    Put(truncated, testsupport::SampleBytes("truncated.heic"));
    // Both answers are accepted here, but a load that reports success must have left pixels in the
    // image.
    if (damaged.LoadFromBuffer(truncated, truncated.Size(), false))
    {
        EXPECT_FALSE(damaged.IsEmpty());
    }

    // A size beyond the buffer's bytes is a caught buffer error.
    YMemoryBuffer shortBuffer;
    Put(shortBuffer, Jpeg(8, 8));
    // From position 1 there is one byte fewer than Size(), so the load asks for one byte too many.
    shortBuffer.SeekRead2(1);
    EXPECT_FALSE(image.LoadFromBuffer(shortBuffer, shortBuffer.Size(), false));
}

TEST(LoadImage, GdiPlusJpegDecoderOnDamagedData)
{
    Bytes const good = Jpeg(64, 32);
    // A header declaring 65500 x 65500 pixels is refused before any allocation.
    Bytes huge = good;
    // Looks for the baseline frame header, FF C0. Height is at i + 5 and i + 6, width at i + 7 and
    // i + 8, high byte first: FF DC is 255 * 256 + 220 = 65500. The bound on i + 8 keeps these
    // writes inside the vector.
    for (std::size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0)
        {
            huge[i + 5] = huge[i + 7] = 0xFF;
            huge[i + 6] = huge[i + 8] = 0xDC;
            break;
        }
    Bytes garbled = good;
    // Changes one byte in seven from a third of the way in and leaves the last two, the end
    // marker, whole.
    for (std::size_t i = garbled.size() / 3; i < garbled.size() - 2; i += 7)
        garbled[i] ^= 0x5A;
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes headerOnly(good.begin(), good.begin() + 20);
    for (Bytes const* bytes : {&huge, &garbled, &cut, &headerOnly})
    {
        YMemoryBuffer b;
        Put(b, *bytes);
        YImage image;
        bool const ok = image.LoadFromBufferGDIPlus(b);
        // The addresses tell the cases apart. The garbled and the cut data may decode or not, but
        // a success must give the full 64 x 32.
        if (bytes == &huge || bytes == &headerOnly)
        {
            EXPECT_FALSE(ok);
        }
        else if (ok)
        {
            EXPECT_EQ(image.GetWidth(), 64u);
            EXPECT_EQ(image.GetHeight(), 32u);
        }
    }
}
