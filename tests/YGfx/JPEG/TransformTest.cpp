/*
 * Applies JPEG transforms to a card of four coloured quadrants and checks which colour ends up in
 * which corner. EncodeCard makes the source stream, RunTransform transforms it, decodes the result
 * and samples one pixel per quadrant, and Name turns each sample into a letter. Comparing strings
 * such as "BR/WG" keeps small compression errors out of the result. The tests cover whole and
 * partial MCUs, and a stream given as a byte range inside a larger buffer.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YJPEG.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

namespace
{
// Four flat quadrants in BGR: top-left red, top-right green, bottom-left blue, bottom-right white.
std::vector<unsigned char> Card(unsigned w, unsigned h)
{
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            // Adds 1 for the right half and 2 for the bottom half, matching the order of the
            // colour table. In a 64 x 32 card (40, 20) gives 1 + 2 = 3, white.
            int const q = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
            static unsigned char const colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
            std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 3], colours[q], 3);
        }
    return px;
}

// Reads a BGR pixel, so p[2] is red. A channel counts as on above 160; mixtures other than the
// four card colours, black included, give '?' and so fail the comparison.
char Name(unsigned char const* p)
{
    auto on = [](unsigned char v) { return v > 160; };
    if (on(p[2]) && !on(p[1]) && !on(p[0]))
        return 'R';
    if (!on(p[2]) && on(p[1]) && !on(p[0]))
        return 'G';
    if (!on(p[2]) && !on(p[1]) && on(p[0]))
        return 'B';
    if (on(p[2]) && on(p[1]) && on(p[0]))
        return 'W';
    return '?';
}

struct Result
{
    bool ok = false;
    unsigned long long w = 0, h = 0;
    std::string corners; // the quadrant colours, row-major "TL TR / BL BR"
};

std::vector<unsigned char> Bytes(YBuffer& b)
{
    std::vector<unsigned char> out(b.Size());
    b.Seek2(0);
    if (!out.empty())
        b.Read(out.data(), out.size());
    return out;
}

std::vector<unsigned char> EncodeCard(unsigned w, unsigned h)
{
    std::vector<unsigned char> const px = Card(w, h);
    YMemoryBuffer out;
    EXPECT_TRUE(YJPEG::WriteJPEG(out, 95, px.data(), w, h, PF_24bppBGR));
    return Bytes(out);
}

Result RunTransform(std::vector<unsigned char> const& jpeg, YJPEG::IETransform t, bool perfect)
{
    YMemoryBuffer source, dest;
    source.Write(jpeg.data(), jpeg.size());
    source.Seek2(0);
    Result r;
    r.ok = YJPEG::Transform(source, dest, t, perfect);
    // Nothing is decoded after a failure; the size stays 0 and the corners empty.
    if (!r.ok)
        return r;
    unsigned char* px = nullptr;
    EXPECT_TRUE(YJPEG::ReadJPEG(dest, PF_24bppBGR, px, false, r.w, r.h));
    std::unique_ptr<unsigned char[]> owned(px);
    auto at = [&](unsigned long long x, unsigned long long y) { return Name(px + (y * r.w + x) * 3); };
    // A quarter and three quarters of each side hit the middle of the quadrants, as far from the
    // blurred edges as possible. For 64 x 32 these are x 16 and 48, y 8 and 24.
    unsigned long long const qx = r.w / 4, qy = r.h / 4;
    r.corners = std::string{at(qx, qy), at(3 * qx, qy), '/', at(qx, 3 * qy), at(3 * qx, 3 * qy)};
    return r;
}
} // namespace

TEST(JpegTransform, OperationsOnAWholeMcuImage)
{
    // 64 x 32, a multiple of the 16 x 16 MCU: every transform is perfect.
    std::vector<unsigned char> const jpeg = EncodeCard(64, 32);
    struct Case
    {
        YJPEG::IETransform t;
        unsigned long long w, h;
        char const* corners;
    };
    // A clockwise quarter turn of RG/BW brings the bottom-left blue to the top left and red to the
    // top right, giving BR/WG with the sides swapped. The last row casts 9 to the enum and expects
    // the picture unchanged, like IT_None.
    Case const cases[] = {
        {YJPEG::IT_None, 64, 32, "RG/BW"},
        {YJPEG::IT_FlipH, 64, 32, "GR/WB"},
        {YJPEG::IT_FlipV, 64, 32, "BW/RG"},
        {YJPEG::IT_Transpose, 32, 64, "RB/GW"},
        {YJPEG::IT_Transverse, 32, 64, "WG/BR"},
        {YJPEG::IT_Rotate90, 32, 64, "BR/WG"},
        {YJPEG::IT_Rotate180, 64, 32, "WB/GR"},
        {YJPEG::IT_Rotate270, 32, 64, "GW/RB"},
        {static_cast<YJPEG::IETransform>(9), 64, 32, "RG/BW"},
    };
    for (Case const& c : cases)
    {
        Result const r = RunTransform(jpeg, c.t, true);
        ASSERT_TRUE(r.ok) << c.t;
        EXPECT_EQ(r.w, c.w) << c.t;
        EXPECT_EQ(r.h, c.h) << c.t;
        EXPECT_EQ(r.corners, c.corners) << c.t;
    }
}

TEST(JpegTransform, PartialMcusAreTrimmedOrRefused)
{
    // 100 is 6 * 16 + 4, so a partial MCU remains at the right and bottom edges.
    std::vector<unsigned char> const jpeg = EncodeCard(100, 100);
    EXPECT_FALSE(RunTransform(jpeg, YJPEG::IT_Rotate90, true).ok);
    Result const trimmed = RunTransform(jpeg, YJPEG::IT_Rotate90, false);
    ASSERT_TRUE(trimmed.ok);
    // After the turn the width comes from the source height, whose last 4 rows are dropped: 6 * 16
    // = 96. The other side keeps its partial MCU at the far edge and stays 100.
    EXPECT_EQ(trimmed.w, 96u);
    EXPECT_EQ(trimmed.h, 100u);
    // A transpose moves every block whole: 100 x 100 stays 100 x 100, even when perfect is asked.
    Result const transposed = RunTransform(jpeg, YJPEG::IT_Transpose, true);
    ASSERT_TRUE(transposed.ok);
    EXPECT_EQ(transposed.w, 100u);
    EXPECT_EQ(transposed.h, 100u);
    EXPECT_EQ(transposed.corners, "RB/GW");
}

TEST(JpegTransform, RangeForm)
{
    std::vector<unsigned char> const jpeg = EncodeCard(32, 32);
    YMemoryBuffer source, dest;
    unsigned char const lead[3] = {7, 7, 7};
    source.Write(lead, 3);
    source.Write(jpeg.data(), jpeg.size());
    source.Seek2(3);
    // From position 3 exactly jpeg.size() bytes remain, so asking for one more must fail before
    // anything is written.
    EXPECT_FALSE(YJPEG::Transform(source, jpeg.size() + 1, dest, YJPEG::IT_FlipH, false));
    EXPECT_EQ(dest.Size(), 0u);
    // Sets the start again, so the second call does not depend on where the failed one left the
    // position.
    source.Seek2(3);
    ASSERT_TRUE(YJPEG::Transform(source, jpeg.size(), dest, YJPEG::IT_FlipH, false));
    std::vector<unsigned char> const out = Bytes(dest);
    ASSERT_GT(out.size(), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    // A corrupt stream fails without output.
    std::vector<unsigned char> broken(jpeg.begin(), jpeg.begin() + 60);
    YMemoryBuffer bad, none;
    // The first 60 bytes end inside the first quantisation table, which begins at 20, so no frame
    // header is ever reached.
    bad.Write(broken.data(), broken.size());
    bad.Seek2(0);
    EXPECT_FALSE(YJPEG::Transform(bad, broken.size(), none, YJPEG::IT_Rotate90, false));
    EXPECT_EQ(none.Size(), 0u);
}
