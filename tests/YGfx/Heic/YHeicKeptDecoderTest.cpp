#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YGfx/YImage.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using testsupport::HeifFile;
using testsupport::HevcItemParts;
using testsupport::ReadBytes;

namespace
{
// A red picture of 128 x 128 whose SPS has id 1 and whose PPS names it.
HevcItemParts LargeWithSPS1()
{
    return testsupport::RenumberParameterSets(testsupport::CodedPicture(128, 128, "color=c=red"), 1, 1);
}

// A blue picture of 64 x 64 that carries SPS id 0 and whose PPS names SPS `named`.
HevcItemParts SmallNaming(unsigned named)
{
    return testsupport::RenumberParameterSets(testsupport::CodedPicture(64, 64, "color=c=blue"), 0, named);
}

// Blue, green, red of a pixel.
std::array<int, 3> Pixel(YImage const& image, std::uint32_t x, std::uint32_t y)
{
    unsigned char const* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

bool IsBlue(std::array<int, 3> p)
{
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
}

bool IsRed(std::array<int, 3> p)
{
    return p[2] > 200 && p[0] < 50 && p[1] < 50;
}
} // namespace

TEST(HeicKeptDecoder, LaterTilesNeverTakeTheFirstTilesSPS)
{
    // 1 x 3 tiles declared 64 x 64. The first carries the large picture (coded within a block of its declaration);
    // the later ones carry their own small SPS, and a PPS that names their own SPS or the first tile's.
    for (unsigned named : {0u, 1u})
        for (bool parallel : {false, true})
        {
            SCOPED_TRACE(named);
            SCOPED_TRACE(parallel);
            HeifFile f = testsupport::HeifGrid{1, 3, 192, 64, 64, 64, 3, {}, 100}.Build(SmallNaming(named));
            HevcItemParts const first = LargeWithSPS1();
            f.items[0].data = first.data;
            f.items[0].properties = {f.AddProperty(first.hvcC), f.AddProperty(testsupport::Ispe(64, 64))};
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
            testsupport::LogCapture capture;
            YImage image;
            bool const decoded = heic.GetImage(image, true, parallel);
            if (named == 0)
            {
                // Assembled by decoded sizes: the second tile stands behind the first tile's 128 columns.
                ASSERT_TRUE(decoded);
                EXPECT_TRUE(IsRed(Pixel(image, 10, 10)));
                EXPECT_TRUE(IsBlue(Pixel(image, 130, 10)));
                EXPECT_TRUE(IsBlue(Pixel(image, 191, 63)));
                continue;
            }
            // Each later tile is refused before any decoder sees it: its PPS names an SPS it does not carry.
            EXPECT_FALSE(decoded);
            EXPECT_TRUE(capture.Contains(
                "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 1"));
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode"));
            EXPECT_FALSE(capture.Contains("over the decoded-bytes budget"));
        }
}

TEST(HeicKeptDecoder, ASecondFileNeverShowsTheFirst)
{
    // One imaging host decodes two files in turn: the large picture with SPS id 1, then a small one whose PPS names
    // SPS id 1 but which carries SPS id 0 only, declared at its size or not at all.
    HeifFile first;
    first.items.push_back(testsupport::PictureItem(first, 1, LargeWithSPS1(), 128, 128));
    for (std::uint32_t declared : {64u, 0u})
        for (unsigned named : {1u, 0u})
        {
            SCOPED_TRACE(declared);
            SCOPED_TRACE(named);
            HeifFile second;
            second.items.push_back(testsupport::PictureItem(second, 1, SmallNaming(named), declared, declared));
            if (declared == 0)
                second.items[0].properties.pop_back(); // no ispe
            YHeic one, two;
            ASSERT_EQ(ReadBytes(one, first.Build()), 1);
            ASSERT_EQ(ReadBytes(two, second.Build()), 1);
            YImage image;
            ASSERT_TRUE(one.GetImage(image, true, false));
            ASSERT_EQ(image.GetWidth(), 128u);
            testsupport::LogCapture capture;
            YImage other;
            bool const decoded = two.GetImage(other, true, false);
            EXPECT_FALSE(capture.Contains("128x128"));
            if (named == 0)
            {
                ASSERT_TRUE(decoded);
                EXPECT_EQ(other.GetWidth(), 64u);
                EXPECT_TRUE(IsBlue(Pixel(other, 32, 32)));
                continue;
            }
            // Refused before any decoder sees it, the kept one included.
            EXPECT_FALSE(decoded) << other.GetWidth() << "x" << other.GetHeight();
            EXPECT_TRUE(capture.Contains(
                "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 1"));
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode"));
        }
}

TEST(HeicKeptDecoder, APhotoDecodedAgainAndAgainReusesItsDecoders)
{
    HeifFile const f = testsupport::HeifGrid{2, 2, 128, 96, 64, 48, 4, {}, 100}.Build(
        testsupport::CodedPicture(64, 48, "color=c=red"), testsupport::CodedPicture(64, 48, "testsrc"));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    YImage first;
    ASSERT_TRUE(heic.GetImage(first, true, false));
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        for (int i = 0; i < 3; ++i)
        {
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, parallel));
            ASSERT_EQ(image.Size(), first.Size());
            EXPECT_EQ(std::memcmp(image.GetData(), first.GetData(), static_cast<std::size_t>(first.Size())), 0);
        }
        // One after another, every tile takes the decoder the tile before it left.
        if (!parallel)
            EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 12u);
        else
            EXPECT_GT(YFFmpeg::KeptDecoderUses() - before, 0u);
    }
}
