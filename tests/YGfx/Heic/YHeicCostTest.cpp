// Cost arithmetic of decoding: sizes multiply and add without wrapping; a cost that would wrap is more than any
// budget holds.
#include "YGfx/YHeicCost.h"

#include "YLimits.h"

#include <gtest/gtest.h>

TEST(HeicCost, ProductsAndSumsSaturateInsteadOfWrapping)
{
    std::uint64_t const most = YHeicCost::TooMuch;
    struct Row
    {
        std::uint64_t a;
        std::uint64_t b;
        std::uint64_t product;
        std::uint64_t sum;
    };
    Row const rows[] = {
        {0, most, 0, most},
        {1, most, most, most},
        {4294967295u, 2973438648u, 4294967295ull * 2973438648ull, 4294967295ull + 2973438648ull},
        {4294967296ull, 4294967296ull, most, 8589934592ull},
        {most / 2, 2, most - 1, most / 2 + 2},
        {most / 2 + 1, 2, most, most / 2 + 3},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.a);
        EXPECT_EQ(YHeicCost::Mul(row.a, row.b), row.product);
        EXPECT_EQ(YHeicCost::Mul(row.b, row.a), row.product);
        EXPECT_EQ(YHeicCost::Add(row.a, row.b), row.sum);
    }
}

TEST(HeicCost, CostsOfSizesThatWouldWrapAreTooMuch)
{
    std::uint32_t const w = 4294967295u, h = 2973438648u;
    EXPECT_FALSE(YHeicCost::SidesWithin(w, h));
    EXPECT_FALSE(YHeicCost::SidesWithin(YLimits::MaxImageSide + 1ull, 1));
    EXPECT_TRUE(YHeicCost::SidesWithin(YLimits::MaxImageSide, YLimits::MaxImageSide));
    // w x h x 3 wraps to about 0.95 GB in 64 bits.
    EXPECT_EQ(YHeicCost::PictureBytes(w, h, 24), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::DecoderWorkBytes(w, w), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::MostDecoderWorkBytes(w, h), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::TileBytes(w, h, 32), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::TilesAtOnce(YHeicCost::TooMuch, YLimits::MaxDecodedBytesPerImage, 8), 0u);
}

TEST(HeicCost, TheFormulas)
{
    EXPECT_EQ(YHeicCost::BytesPerPixel(24), 3u);
    EXPECT_EQ(YHeicCost::BytesPerPixel(32), 4u);
    EXPECT_EQ(YHeicCost::PictureBytes(64, 48, 32), 64u * 48 * 4);
    // Coded in blocks, stored in aligned rows: 128 more a side.
    EXPECT_EQ(YHeicCost::CodedPixels(64, 48), 192u * 176);
    EXPECT_EQ(YHeicCost::DecoderWorkBytes(64, 48), 192u * 176 * YLimits::DecoderWorkBytesPerPixel);
    EXPECT_EQ(YHeicCost::MostDecoderWorkBytes(64, 48),
              YHeicCost::DecoderWorkBytes(64 + YLimits::MaxCodedSizeOverhang, 48 + YLimits::MaxCodedSizeOverhang));
    EXPECT_EQ(YHeicCost::TileBytes(64, 48, 24),
              YHeicCost::MostDecoderWorkBytes(64, 48) + YHeicCost::CodedPixels(64, 48) * 3);
    EXPECT_EQ(YHeicCost::TilesAtOnce(100, 350, 8), 3u);
    EXPECT_EQ(YHeicCost::TilesAtOnce(100, 350, 2), 2u);
    EXPECT_EQ(YHeicCost::TilesAtOnce(0, 0, 5), 5u);
}
