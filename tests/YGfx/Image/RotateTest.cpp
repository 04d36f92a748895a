/*
 * Checks turns, mirrors and EXIF orientation on tiny pictures whose pixels are labelled with
 * letters, so the result reads as rows of text. The operations come in two forms: one writes to a
 * destination and leaves the source alone, the other changes the image itself. In-place quarter
 * turns build a temporary image and acquire it, which explains what happens to the format of an
 * empty image and to the EXIF record.
 */
#include "ImageLabels.h"

#include <gtest/gtest.h>

using testsupport::ImageProbe;

namespace
{
// Covers pixels of 2, 3 and 4 bytes.
constexpr EPixelFormat g_Formats[] = {PF_16bppRGB565, PF_24bppBGR, PF_32bppBGRA};
}

TEST(Rotate, QuarterTurnsAndMirrorsIntoADestination)
{
    struct Case
    {
        char const* name;
        // The const signature with a parameter picks the overload that writes to a destination;
        // the in-place table below uses the one without parameters.
        void (YImage::*op)(YImage&) const;
        std::uint32_t w, h;
        char const* expected;
    };
    // Turned clockwise, the first column read upwards becomes the first row, so "abc/def" starts
    // with "da". Counterclockwise, the last column read downwards comes first, giving "cf". Turns
    // swap width and height; mirrors don't.
    Case const cases[] = {
        {"Rotate90CW", &YImage::Rotate90CW, 2, 3, "da/eb/fc"},
        {"Rotate90CCW", &YImage::Rotate90CCW, 2, 3, "cf/be/ad"},
        {"MirrorH", &YImage::MirrorH, 3, 2, "cba/fed"},
        {"MirrorV", &YImage::MirrorV, 3, 2, "def/abc"},
    };
    for (EPixelFormat f : g_Formats)
        for (Case const& c : cases)
        {
            YImage source, target;
            testsupport::Fill(source, f, 3, 2, "abcdef");
            (source.*c.op)(target);
            EXPECT_EQ(target.GetWidth(), c.w) << c.name << " " << f;
            EXPECT_EQ(target.GetHeight(), c.h) << c.name << " " << f;
            EXPECT_EQ(target.GetFormat(), f);
            EXPECT_EQ(testsupport::Labels(target), c.expected) << c.name << " " << f;
            EXPECT_EQ(testsupport::Labels(source), "abc/def") << "the source stays";
        }
}

TEST(Rotate, InPlaceOperations)
{
    struct Case
    {
        char const* name;
        void (YImage::*op)();
        char const* expected;
    };
    Case const cases[] = {
        {"Rotate90CW", &YImage::Rotate90CW, "da/eb/fc"}, {"Rotate90CCW", &YImage::Rotate90CCW, "cf/be/ad"},
        {"Rotate180", &YImage::Rotate180, "fed/cba"},    {"MirrorH", &YImage::MirrorH, "cba/fed"},
        {"MirrorV", &YImage::MirrorV, "def/abc"},
    };
    for (EPixelFormat f : g_Formats)
        for (Case const& c : cases)
        {
            YImage image;
            testsupport::Fill(image, f, 3, 2, "abcdef");
            (image.*c.op)();
            EXPECT_EQ(testsupport::Labels(image), c.expected) << c.name << " " << f;
            EXPECT_EQ(image.GetFormat(), f);
        }
}

TEST(Rotate, MirrorsKeepSingleColumnsAndMiddleRows)
{
    // A row of one pixel has nothing to swap.
    YImage column;
    testsupport::Fill(column, PF_24bppBGR, 1, 3, "abc");
    column.MirrorH();
    EXPECT_EQ(testsupport::Labels(column), "a/b/c");
    YImage odd;
    // With three rows the middle one, "cd", is its own mirror image and must stay.
    testsupport::Fill(odd, PF_24bppBGR, 2, 3, "abcdef");
    odd.MirrorV();
    EXPECT_EQ(testsupport::Labels(odd), "ef/cd/ab");
}

TEST(Rotate, EmptyImages)
{
    YImage empty, target;
    testsupport::Fill(target, PF_24bppBGR, 1, 1, "z");
    // An empty source returns before the destination is reshaped.
    empty.Rotate90CW(target);
    EXPECT_EQ(testsupport::Labels(target), "z") << "the destination is not touched";
    empty.SetFormat(PF_32bppBGRA);
    // The turn does nothing to its temporary, which still has the default 16-bit format when it is
    // acquired. The 32-bit format set above is therefore lost.
    empty.Rotate90CW();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetFormat(), PF_16bppRGB565) << "the untouched temporary is acquired";
}

TEST(Rotate, FixOrientationTable)
{
    // 3x2 "abc/def" brought upright from each EXIF orientation.
    struct Case
    {
        std::uint32_t orientation;
        bool result;
        char const* expected;
    };
    // Orientations 1 to 8 answer true, even 1, which moves no pixel; 0 and 9 answer false and
    // leave the picture alone. 5 and 7 combine a turn with a mirror: 5 equals the clockwise
    // "da/eb/fc" mirrored left to right, and 7 the same turn flipped top to bottom.
    Case const cases[] = {
        {0, false, "abc/def"}, {1, true, "abc/def"},  {2, true, "cba/fed"},  {3, true, "fed/cba"},
        {4, true, "def/abc"},  {5, true, "ad/be/cf"}, {6, true, "da/eb/fc"}, {7, true, "fc/eb/da"},
        {8, true, "cf/be/ad"}, {9, false, "abc/def"},
    };
    for (Case const& c : cases)
    {
        YImage image;
        testsupport::Fill(image, PF_24bppBGR, 3, 2, "abcdef");
        EXPECT_EQ(image.FixOrientation(static_cast<YExifDefs::IEOrientation>(c.orientation)), c.result)
            << c.orientation;
        EXPECT_EQ(testsupport::Labels(image), c.expected) << c.orientation;
    }
    YImage empty;
    // A valid orientation still answers false when there are no pixels to turn.
    EXPECT_FALSE(empty.FixOrientation(YExifDefs::IE_Or_90CCW));
}

TEST(Rotate, TurnsInPlaceDropTheExifRecordUnlessKept)
{
    for (bool keep : {false, true})
    {
        ImageProbe image;
        testsupport::Fill(image, PF_24bppBGR, 3, 2, "abcdef");
        image.AttachExif("cam");
        image.KeepExif() = keep;
        // Acquiring the temporary replaces the image's contents, so the record survives only with
        // the flag set.
        image.Rotate90CW();
        EXPECT_EQ(image.HasEXIF(), keep);
        image.KeepExif() = false;
    }
    ImageProbe mirrored;
    testsupport::Fill(mirrored, PF_24bppBGR, 3, 2, "abcdef");
    mirrored.AttachExif("cam");
    // A mirror keeps the record although the flag was never set on this image.
    mirrored.MirrorH();
    EXPECT_TRUE(mirrored.HasEXIF());
}

TEST(Rotate, LargeTurnSwapsTheSides)
{
    YImage image;
    // 4032 * 3024 * 3 = 36,578,304 bytes. Only the shape is checked afterwards, not the pixels;
    // the unequal sides make a missing swap visible.
    testsupport::Fill(image, PF_24bppBGR, 4032, 3024, "");
    image.Rotate90CW();
    EXPECT_EQ(image.GetWidth(), 3024u);
    EXPECT_EQ(image.GetHeight(), 4032u);
    EXPECT_EQ(image.GetBytesPerPixel(), 3u);
}
