// JPEG loads that libjpeg refuses: from the header when the components will not do, by the scan work when the scans
// would cost more than the picture; the general loader then asks GDI+ once, the JPEG-only load never.
#include "JpegFixtures.h"
#include "LogCapture.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

void Put(YMemoryBuffer& b, Bytes const& bytes)
{
    b.Write(bytes.data(), bytes.size());
    b.SeekRead2(0);
}

class ProbeImage : public YImage
{
public:
    bool NestedFlagsSet() const { return m_KeepEXIF || m_BypassJPEG; }
    bool GdiPlusBypassed() const { return m_BypassGDIPlus; }
};

Bytes CmykProgressive(unsigned side, int scans)
{
    testsupport::EmptyScans spec;
    spec.width = side;
    spec.height = side;
    spec.components = 4;
    spec.scans = scans;
    return testsupport::EmptyScansJpeg(spec);
}

// A JPEG cut in its scan: libjpeg fails at the finish, GDI+ delivers what it has.
Bytes Truncated()
{
    Bytes jpeg = testsupport::EncodeJPEG(64, 64);
    jpeg.resize(jpeg.size() * 2 / 3);
    return jpeg;
}
} // namespace

TEST(JpegLoadBounds, TheJpegOnlyLoadNeverAsksGdiPlus)
{
    // Each of these is read by GDI+ after libjpeg refuses it; the JPEG-only load answers false with libjpeg's line
    // and leaves the image's GDI+ setting as it was.
    struct
    {
        char const* what;
        Bytes bytes;
        char const* line;
    } const cases[] = {
        {"CMYK", testsupport::Cmyk(32, 16), "JPEG error - unsupported output color count - 4"},
        {"CMYK, progressive", CmykProgressive(32, 12), "JPEG error - unsupported output color count - 4"},
        {"cut in its scan", Truncated(), "JPEG error - "},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        YMemoryBuffer b;
        Put(b, c.bytes);
        ProbeImage general;
        ASSERT_TRUE(general.LoadFromBuffer(b, b.Size(), std::wstring(L"jpg"), false));

        testsupport::LogCapture capture;
        ProbeImage only;
        b.SeekRead2(0);
        EXPECT_FALSE(only.LoadFromJPEGOnly(b, b.Size(), false));
        EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
        EXPECT_FALSE(capture.Contains("GDI+")) << capture.Text();
        EXPECT_FALSE(only.NestedFlagsSet());
        EXPECT_FALSE(only.GdiPlusBypassed());

        // A caller's own bypass stays set.
        ProbeImage bypassed;
        bypassed.BypassGDIPlus(true);
        b.SeekRead2(0);
        EXPECT_FALSE(bypassed.LoadFromJPEGOnly(b, b.Size(), false));
        EXPECT_TRUE(bypassed.GdiPlusBypassed());
    }
}

TEST(JpegLoadBounds, TheJpegOnlyLoadDecodesWhatLibjpegReads)
{
    // At the buffer's start and inside a larger buffer.
    Bytes const jpeg = testsupport::EncodeJPEG(40, 24);
    YMemoryBuffer whole;
    Put(whole, jpeg);
    YImage image;
    ASSERT_TRUE(image.LoadFromJPEGOnly(whole, whole.Size(), true));
    EXPECT_EQ(image.GetWidth(), 40u);
    EXPECT_EQ(image.GetHeight(), 24u);
    EXPECT_EQ(image.GetFormat(), PF_24bppBGR);

    YMemoryBuffer inside;
    Bytes padded(7, 0x55);
    padded.insert(padded.end(), jpeg.begin(), jpeg.end());
    padded.resize(padded.size() + 9, 0x55);
    Put(inside, padded);
    inside.SeekRead2(7);
    YImage copied;
    ASSERT_TRUE(copied.LoadFromJPEGOnly(inside, jpeg.size(), false));
    ASSERT_EQ(copied.Size(), image.Size());
    EXPECT_EQ(Bytes(copied.GetData(), copied.GetData() + copied.Size()),
              Bytes(image.GetData(), image.GetData() + image.Size()));
}

TEST(JpegLoadBounds, FourComponentsGoToGdiPlusOnceWithoutLibjpegReadingAScan)
{
    // libjpeg refuses from the header (its scans, garbage here, would make it complain first); GDI+ reads the
    // file once, garbage as well, as it reads damaged data. Many scans of nothing are refused by GDI+'s own scan
    // work bound.
    Bytes garbage(2048);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>((i * 53 + 7) % 241);
    testsupport::JpegPicture real;
    real.width = 48;
    real.height = 32;
    real.components = 4;
    real.level = 90;
    real.progressive = true;
    struct
    {
        char const* what;
        Bytes bytes;
        unsigned width; // 0: refused
    } const cases[] = {
        {"libjpeg's progression", testsupport::EncodeJpeg(real), 48},
        {"garbage for scans", testsupport::WithScansReplaced(CmykProgressive(64, 12), garbage), 64},
        {"many scans of nothing", CmykProgressive(512, 99), 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        YMemoryBuffer b;
        Put(b, c.bytes);
        testsupport::LogCapture capture;
        ProbeImage image;
        EXPECT_EQ(image.LoadFromBuffer(b, b.Size(), false), c.width != 0);
        EXPECT_EQ(capture.Count(L"JPEG error - "), 1u) << capture.Text();
        EXPECT_EQ(capture.Count(L"JPEG error - unsupported output color count - 4"), 1u);
        EXPECT_EQ(capture.Count(L"Load image from stream (GDI+) - FAILED - "), c.width != 0 ? 0u : 1u);
        EXPECT_FALSE(image.NestedFlagsSet());
        EXPECT_EQ(image.GetWidth(), c.width);
    }
}
