/*
 * Pins down the state rules of YImage: how format, dimensions, pixel block and EXIF record change
 * together or apart. SetDimensions changes only the shape; AllocateMemory or UseMemory then
 * supplies a block, and both refuse sizes that don't fit. The tests follow block ownership by
 * comparing pointers through reuse, adoption, Acquire and CopyFrom. Getting a new block or
 * clearing the image also releases the EXIF record unless the KeepExif flag is set, so the order
 * of those calls matters.
 */
#include "ImageLabels.h"

#include "YBuffer/YMemoryBuffer.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using testsupport::ImageProbe;

TEST(ImageModel, NewImageIsEmpty16Bit)
{
    YImage image;
    EXPECT_EQ(image.GetFormat(), PF_16bppRGB565);
    EXPECT_EQ(image.GetBytesPerPixel(), 2u);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_FALSE(image.HasEXIF());
    EXPECT_EQ(image.GetOrientation(), YExifDefs::IE_Or_Unknown);
    EXPECT_EQ(image.GetDeviceName(), "");
    EXPECT_EQ(image.GetOriginalDateTime(), 0);
    // The object itself is counted, so an empty image doesn't report 0.
    EXPECT_EQ(image.AllocatedSize(), sizeof(YImage));
    EXPECT_EQ(image.GetData(), nullptr);
}

TEST(ImageModel, SetFormatAcceptsOnlyTheThreeFormats)
{
    YImage image;
    // BGR565 is accepted but stored as RGB565, so GetFormat can differ from what was set.
    image.SetFormat(PF_16bppBGR565);
    EXPECT_EQ(image.GetFormat(), PF_16bppRGB565);
    image.SetFormat(PF_32bppBGRA);
    EXPECT_EQ(image.GetBytesPerPixel(), 4u);

    struct Case
    {
        std::uint32_t value;
        char const* text;
    };
    // Value 16 has a name but isn't supported; 200 has no name, so the message shows the number
    // instead.
    Case const refused[] = {{16, "Internal error - unsupported pixel format - 24bppRGB"},
                            {200, "Internal error - unsupported pixel format - Unknown pixel format (200)"}};
    for (Case const& c : refused)
    {
        try
        {
            image.SetFormat(static_cast<EPixelFormat>(c.value));
            ADD_FAILURE() << "no throw for " << c.value;
        }
        catch (YException const& e)
        {
            EXPECT_STREQ(e.Message(), c.text);
            EXPECT_STREQ(e.Function(), "SetFormat");
        }
        // A refused format must leave both the format and the pixel size as they were, since later
        // size calculations use them together.
        EXPECT_EQ(image.GetFormat(), PF_32bppBGRA);
        EXPECT_EQ(image.GetBytesPerPixel(), 4u);
    }
}

TEST(ImageModel, BlockOnlyGrows)
{
    ImageProbe image;
    image.SetFormat(PF_32bppBGRA);
    image.SetDimensions(100, 100);
    image.AllocateMemory();
    EXPECT_EQ(image.Size(), 40000u);
    unsigned char const* block = image.GetData();
    // 50 * 50 * 4 = 10000 bytes fit in the 40000 already held, so the pointer stays the same. Size
    // follows the new shape while RawAllocated keeps the real capacity.
    image.SetDimensions(50, 50);
    image.AllocateMemory();
    EXPECT_EQ(image.GetData(), block);
    EXPECT_EQ(image.RawAllocated(), 40000u);
    EXPECT_EQ(image.Size(), 10000u);

    // Sets the size to 0 but holds on to the block, so the 400 bytes asked for next need no new
    // memory.
    image.ClearNoFree();
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.Size(), 0u);
    image.SetDimensions(10, 10);
    image.AllocateMemory();
    EXPECT_EQ(image.GetData(), block) << "a kept block is reused";

    image.SetWidth(0);
    EXPECT_TRUE(image.IsEmpty()) << "no width: empty even with a block";
}

TEST(ImageModel, OversizedImageIsRefusedBeforeAllocation)
{
    struct Case
    {
        std::uint32_t w, h;
        EPixelFormat f;
    };
    // The first case needs 12,870,750,000 bytes, more than 32 bits can hold. The next two are
    // small in bytes but one past the 32768 limit on a side. The last overflows even a 64-bit byte
    // count.
    Case const cases[] = {{65500, 65500, PF_24bppBGR},
                          {32769, 1, PF_16bppRGB565},
                          {1, 32769, PF_32bppBGRA},
                          {0xFFFFFFFFu, 0xFFFFFFFFu, PF_32bppBGRA}};
    for (Case const& c : cases)
    {
        YImage image;
        image.SetFormat(c.f);
        image.SetDimensions(c.w, c.h);
        EXPECT_THROW(image.AllocateMemory(), YException) << c.w << "x" << c.h;
        EXPECT_EQ(image.GetData(), nullptr);
        // The refused shape must not leave a size behind that has no block to match.
        EXPECT_EQ(image.Size(), 0u);
    }
    // The largest side still fits when the bytes do.
    YImage wide;
    wide.SetFormat(PF_24bppBGR);
    wide.SetDimensions(32768, 2);
    EXPECT_NO_THROW(wide.AllocateMemory());
    EXPECT_EQ(wide.Size(), 32768u * 2u * 3u);
}

TEST(ImageModel, AcquireTakesTheBlockAndEmptiesTheSource)
{
    ImageProbe source;
    testsupport::Fill(source, PF_24bppBGR, 3, 2, "abcdef");
    // Attached after Fill because a new block releases the EXIF record.
    source.AttachExif("cam");
    unsigned char const* block = source.GetData();

    YImage target;
    target.Acquire(source);
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(target.GetFormat(), PF_24bppBGR);
    EXPECT_EQ(target.GetWidth(), 3u);
    EXPECT_EQ(target.GetHeight(), 2u);
    EXPECT_EQ(target.GetDeviceName(), "cam");
    EXPECT_EQ(testsupport::Labels(target), "abc/def");

    EXPECT_TRUE(source.IsEmpty());
    // The block now belongs to the target; a pointer left here would give it two owners.
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetWidth(), 0u);
    EXPECT_EQ(source.GetHeight(), 0u);
    EXPECT_EQ(source.GetFormat(), PF_24bppBGR) << "the source keeps its format";
    EXPECT_FALSE(source.HasEXIF());
}

TEST(ImageModel, CopyFromCopiesOrEmpties)
{
    YImage source;
    testsupport::Fill(source, PF_32bppBGRA, 2, 2, "wxyz");
    YImage copy;
    copy.CopyFrom(source);
    // Different addresses show that the pixels were copied, not shared.
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(testsupport::Labels(copy), "wx/yz");

    YImage empty;
    // Copying from an empty image also gives up the block the destination held.
    copy.CopyFrom(empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST(ImageModel, CopyFromAShortAdoptedBlockReadsOnlyThatBlock)
{
    YImage source;
    source.SetFormat(PF_24bppBGR);
    source.SetDimensions(2, 1);
    unsigned char* shortBlock = new unsigned char[6]{1, 2, 3, 4, 5, 6};
    // The image takes ownership of the array, so the test never deletes it.
    source.UseMemory(shortBlock, 6);
    source.SetDimensions(4, 4); // the shape grows past the adopted block
    YImage copy;
    copy.CopyFrom(source); // ASan catches a read beyond the 6 bytes
    // The copy is sized from the shape, 4 * 4 * 3 = 48 bytes, not from the 6 available. Those 6
    // are copied and the rest must read as zero, checked at the first and last such byte.
    ASSERT_EQ(copy.Size(), 48u);
    EXPECT_EQ(copy.GetData()[5], 6);
    EXPECT_EQ(copy.GetData()[6], 0);
    EXPECT_EQ(copy.GetData()[47], 0);
}

TEST(ImageModel, UseMemoryRefusesABlockShorterThanTheImage)
{
    struct Case
    {
        EPixelFormat format;
        std::uint32_t width, height;
        std::uint64_t size; // of the block offered; a null block when 0
        std::uint64_t offered;
    };
    // The sizes needed are 48, 48, 24, 10 and 12 bytes, so 47, 23 and 9 are each one byte short.
    // In the last case the offered length is exactly right and the null block alone causes the
    // refusal.
    Case const cases[] = {
        {PF_24bppBGR, 4, 4, 6, 6},    {PF_24bppBGR, 4, 4, 47, 47}, {PF_32bppBGRA, 3, 2, 23, 23},
        {PF_16bppRGB565, 5, 1, 9, 9}, {PF_24bppBGR, 2, 2, 0, 12},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format << " block " << c.size
                                        << " offered " << c.offered);
        // Runs once on an image without pixels and once on one that already holds a block, since a
        // refusal must preserve either state.
        for (bool withBlock : {false, true})
        {
            YImage image;
            image.SetFormat(c.format);
            if (withBlock)
                testsupport::Fill(image, c.format, c.width, c.height, std::string(c.width * c.height, 'a'));
            image.SetDimensions(c.width, c.height);
            unsigned char const* const held = image.GetData();
            std::uint64_t const size = image.Size();
            try
            {
                // UseMemory owns the block from the call on, even when it throws, so nothing is
                // deleted here.
                image.UseMemory(c.size == 0 ? nullptr : new unsigned char[c.size](), c.offered);
                ADD_FAILURE() << "a short block was adopted";
                return; // the turn and the encoding below would read past it
            }
            catch (YException const& e)
            {
                EXPECT_NE(std::string(e.Message()).find("Internal error - pixel block too small - "), std::string::npos)
                    << e.Message();
            }
            // Refused: the image keeps what it had (the refused block is released, as the leak check shows).
            EXPECT_EQ(image.GetData(), held);
            EXPECT_EQ(image.Size(), size);
            EXPECT_EQ(image.IsEmpty(), !withBlock);
            YMemoryBuffer jpeg;
            // Encoding shows that the kept state is usable: it works with the earlier block and
            // answers false when there is none.
            EXPECT_EQ(image.SaveToJPEG(jpeg, 90), withBlock);
            if (!withBlock)
                continue;
            image.Rotate90CW();
            EXPECT_EQ(image.GetWidth(), c.height);
        }
    }

    // A block of exactly the image's size, or larger, is adopted.
    YImage image;
    image.SetFormat(PF_24bppBGR);
    image.SetDimensions(2, 2);
    // The image needs 2 * 2 * 3 = 12 bytes. After adoption, Size reports the length of the block,
    // 16 in the second round, rather than the bytes the shape needs.
    for (std::uint64_t size : {12u, 16u})
    {
        unsigned char* block = new unsigned char[size]();
        image.UseMemory(block, size);
        EXPECT_EQ(image.GetData(), block);
        EXPECT_EQ(image.Size(), size);
    }
    YMemoryBuffer jpeg;
    EXPECT_TRUE(image.SaveToJPEG(jpeg, 90));
}

TEST(ImageModel, KeepExifSurvivesClearAndAutoSetRestoresTheFlag)
{
    ImageProbe image;
    testsupport::Fill(image, PF_24bppBGR, 1, 1, "a");
    image.AttachExif("cam");
    try
    {
        image.KeepExif() = true;
        // Writes false to the flag when the scope ends, not when it is built: Clear on the next
        // line still finds the flag set and keeps the record.
        YAutoSet restore(image.KeepExif(), false);
        image.Clear();
        EXPECT_TRUE(image.HasEXIF());
        // Leaves by exception to show that the flag is reset during unwinding too.
        throw std::runtime_error("leave the scope");
    }
    catch (std::runtime_error const&)
    {
    }
    EXPECT_FALSE(image.KeepExif());
    image.Clear();
    EXPECT_FALSE(image.HasEXIF());
}

TEST(ImageModel, MimicShapesWithoutCopyingPixels)
{
    ImageProbe source;
    testsupport::Fill(source, PF_32bppBGRA, 5, 3, std::string(15, 'q'));
    source.AttachExif("cam");
    ImageProbe target;
    // Mimic copies the EXIF record before it gets its new block, and that block releases the
    // record unless this flag is set.
    target.KeepExif() = true;
    target.Mimic(source);
    EXPECT_EQ(target.GetFormat(), PF_32bppBGRA);
    EXPECT_EQ(target.GetWidth(), 5u);
    EXPECT_EQ(target.GetHeight(), 3u);
    // 5 * 3 * 4 = 60 bytes: the block is allocated for the shape although no pixels are copied.
    EXPECT_EQ(target.Size(), 60u);
    EXPECT_EQ(target.GetDeviceName(), "cam") << "kept across the new block";

    ImageProbe plain;
    plain.Mimic(source);
    EXPECT_FALSE(plain.HasEXIF()) << "a new block releases the copied record";
}
