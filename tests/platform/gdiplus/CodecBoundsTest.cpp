// Malformed BMP/GIF/PNG headers must be refused without reading outside the data.
#include "JpegFixtures.h"
#include "YLimits.h"
#include "com/MemoryStream.h"
#include "gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace Gdiplus;

namespace
{
Status StatusOf(std::vector<std::uint8_t> const& bytes)
{
    IStream* s = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    Status const status = std::unique_ptr<Bitmap>(new Bitmap(s, FALSE))->GetLastStatus();
    s->Release();
    return status;
}

void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
} // namespace

TEST(CodecBounds, BmpPaletteBehindTheDataIsRefused)
{
    // 8-bit, 1 x 1, 40-byte header; the pixel offset points far past the end, so the 256-entry palette
    // it leaves room for is not there.
    struct Case
    {
        char const* what;
        std::uint32_t dataOffset;
        std::uint32_t colours;
    } const cases[] = {
        {"offset past the end", 0xFFFFFFF0u, 0},
        {"offset just past the end", 54 + 1024 + 4 + 1, 0},
        {"few colours, offset past the end", 0x10000u, 2},
    };
    for (auto const& c : cases)
    {
        std::vector<std::uint8_t> v(58, 0);
        v[0] = 'B';
        v[1] = 'M';
        Put32(v, 10, c.dataOffset);
        Put32(v, 14, 40);
        Put32(v, 18, 1);
        Put32(v, 22, 1);
        v[26] = 1;
        v[28] = 8;
        Put32(v, 46, c.colours);
        EXPECT_EQ(StatusOf(v), InvalidParameter) << c.what;
    }
}

TEST(CodecBounds, JpegScansAreBoundedByTheirWork)
{
    // 99 scans of nothing over these pictures cost far more than their size allows, and more than the amount every
    // picture may take; their first five do not.
    static_assert(YLimits::MaxJPEGScans >= 99, "refused by the work, not by the count");
    struct
    {
        int components;
        unsigned side;
    } const cases[] = {{1, 2560}, {3, 3072}, {4, 2560}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.components);
        testsupport::EmptyScans flat{c.side, c.side, c.components, 5};
        EXPECT_EQ(StatusOf(testsupport::EmptyScansJpeg(flat)), Ok);
        flat.scans = 99;
        EXPECT_EQ(StatusOf(testsupport::EmptyScansJpeg(flat)), UnknownImageFormat);
    }
    testsupport::JpegPicture cmyk;
    cmyk.width = 40;
    cmyk.height = 24;
    cmyk.components = 4;
    cmyk.progressive = true;
    cmyk.row = [](unsigned y, unsigned char* row) {
        for (unsigned i = 0; i < 40 * 4; ++i)
            row[i] = static_cast<unsigned char>(i * 5 + y * 9);
    };
    EXPECT_EQ(StatusOf(testsupport::EncodeJpeg(cmyk)), Ok);
}
