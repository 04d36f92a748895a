#include "ImageLabels.h"

#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Blits a labelled source into a canvas of '.' and answers the canvas labels.
std::string BlitInto(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh, YRect<int> s, YRect<int> d,
                     EPixelFormat format = PF_24bppBGR)
{
    std::string labels;
    for (std::uint32_t i = 0; i < sw * sh; ++i)
        labels += static_cast<char>('a' + i);
    YImage source, canvas;
    testsupport::Fill(source, format, sw, sh, labels);
    testsupport::Fill(canvas, format, dw, dh, std::string(dw * dh, '.'));
    source.Blit(canvas, s, d);
    return testsupport::Labels(canvas);
}
} // namespace

TEST(Blit, ClipsAndMatchesTopLeftCorners)
{
    struct Case
    {
        YRect<int> s, d;
        char const* expected;
    };
    // Source 3x3 "abc/def/ghi" into a 4x3 canvas.
    Case const cases[] = {
        {{0, 0, 3, 3}, {0, 0, 3, 3}, "abc./def./ghi."},
        {{0, 0, 3, 3}, {2, 1, 5, 4}, "..../..ab/..de"},   // cut at the right and bottom edges
        {{3, 3, 0, 0}, {0, 0, 3, 3}, "abc./def./ghi."},   // reversed source rectangle is normalised
        {{1, 1, 3, 3}, {0, 0, 1, 1}, "e.../..../...."},   // destination smaller than the source
        {{1, 1, 2, 2}, {0, 0, 4, 3}, "e.../..../...."},   // source smaller than the destination
        {{3, 0, 5, 3}, {0, 0, 3, 3}, "..../..../...."},   // source left equal to the width
        {{0, 0, 0, 3}, {0, 0, 3, 3}, "..../..../...."},   // source right equal to 0
        {{0, 0, 3, 3}, {4, 0, 7, 3}, "..../..../...."},   // destination outside
        {{-50, 0, 1, 1}, {0, 0, 1, 1}, "..../..../...."}, // raised corner leaves nothing to copy
    };
    for (Case const& c : cases)
        EXPECT_EQ(BlitInto(3, 3, 4, 3, c.s, c.d), c.expected)
            << c.s.left << "," << c.s.top << "," << c.s.right << "," << c.s.bottom << " -> " << c.d.left << ","
            << c.d.top << "," << c.d.right << "," << c.d.bottom;
}

TEST(Blit, EachPixelSizeCopiesWholePixels)
{
    for (EPixelFormat f : {PF_16bppRGB565, PF_24bppBGR, PF_32bppBGRA})
        EXPECT_EQ(BlitInto(2, 2, 3, 3, {0, 0, 2, 2}, {1, 1, 3, 3}, f), ".../.ab/.cd") << f;
}

TEST(Blit, TileIntoCanvasIsCutAtTheCanvasEdges)
{
    YImage tile, canvas;
    testsupport::Fill(tile, PF_24bppBGR, 512, 512, std::string(512 * 512, 't'));
    testsupport::Fill(canvas, PF_24bppBGR, 4032, 3024, "");
    std::memset(canvas.GetData(), '.', canvas.Size());
    tile.Blit(canvas, {0, 0, 512, 512}, {3584, 2560, 4096, 3072});
    std::size_t copied = 0;
    for (std::size_t i = 0; i < canvas.Size(); i += 3)
        copied += canvas.GetData()[i] == 't';
    EXPECT_EQ(copied, 448u * 464u);
    EXPECT_EQ(canvas.GetData()[(3023u * 4032u + 4031u) * 3], 't');
}

TEST(Blit, DifferentPixelSizesThrowAndLeaveTheDestination)
{
    YImage source, canvas;
    testsupport::Fill(source, PF_24bppBGR, 2, 2, "abcd");
    testsupport::Fill(canvas, PF_32bppBGRA, 2, 2, "....");
    try
    {
        source.Blit(canvas, {0, 0, 2, 2}, {0, 0, 2, 2});
        ADD_FAILURE() << "no throw";
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Formats are differents - unable to blit");
        EXPECT_STREQ(e.Function(), "Blit");
    }
    EXPECT_EQ(testsupport::Labels(canvas), "../..");
}
