// JPEG loads that libjpeg refuses: from the header when the components will not do, by the scan work when the scans
// would cost more than the picture; the general loader then asks GDI+ once.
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
};

Bytes CmykProgressive(unsigned side, int scans)
{
    return testsupport::EmptyScansJpeg(testsupport::EmptyScans{side, side, 4, scans});
}

} // namespace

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
        {"many scans of nothing", CmykProgressive(2560, 99), 0},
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
