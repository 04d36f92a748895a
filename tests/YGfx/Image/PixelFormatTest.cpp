/*
 * Checks the size and name lookups for numeric pixel formats, then the stride, allocation and
 * clearing of YPixelBuffer. The buffer's fields are public and filled in by the caller: format and
 * width first, then the stride calculated from them, and with the height in place, Allocate.
 * Allocate either creates a block the buffer owns or leaves the work to the m_OnAllocate callback,
 * whose memory the buffer must not free.
 */
#include "YGfx/EPixelFormat.h"
#include "YGfx/YPixelBuffer.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

TEST(PixelFormat, SizesAndNames)
{
    struct Case
    {
        std::uint32_t value;
        std::uint32_t bits;
        char const* name;
    };
    // 77 is known and 78 is not. An unknown value gives 0 bits, as Undefined does, so only the
    // name tells them apart.
    Case const cases[] = {
        {0, 0, "Undefined"},
        {1, 1, "1bppIndexed"},
        {11, 16, "16bppRGB565"},
        {12, 16, "16bppBGR565"},
        {15, 24, "24bppBGR"},
        {16, 24, "24bppRGB"},
        {18, 32, "32bppBGRA"},
        {19, 32, "32bppPBGRA"},
        {21, 32, "32bppRGBA"},
        {37, 32, "32bppCMYK"},
        {77, 144, "144bpp8ChannelsAlpha"},
        {78, 0, "Unknown pixel format (78)"},
        {200, 0, "Unknown pixel format (200)"},
    };
    for (Case const& c : cases)
    {
        EPixelFormat const f = static_cast<EPixelFormat>(c.value);
        EXPECT_EQ(YPixelFormat::GetPixelFormatSize(f), c.bits) << c.value;
        EXPECT_EQ(YPixelFormat::PixelFormatToStr(f), c.name) << c.value;
    }
}

TEST(PixelBuffer, StrideIsPaddedToFourBytes)
{
    struct Case
    {
        std::uint32_t width;
        EPixelFormat format;
        std::uint32_t stride;
    };
    // Row bytes are rounded up to a multiple of 4: 3 * 3 = 9 and 5 * 2 = 10 both become 12, while
    // 4 * 3 = 12 stays.
    Case const cases[] = {{3, PF_24bppBGR, 12},
                          {4, PF_32bppBGRA, 16},
                          {5, PF_16bppRGB565, 12},
                          {4, PF_24bppBGR, 12},
                          {0, PF_24bppBGR, 0}};
    for (Case const& c : cases)
    {
        YPixelBuffer b(false);
        b.m_Width = c.width;
        b.m_Format = c.format;
        EXPECT_EQ(b.CalculateStride(), c.stride) << c.width;
        EXPECT_EQ(b.m_Stride, 0u) << "only computes";
    }
}

TEST(PixelBuffer, AllocateOwnsOrDelegates)
{
    YPixelBuffer owned(false);
    owned.m_Format = PF_24bppBGR;
    owned.m_Width = 3;
    owned.m_Height = 2;
    // Has to be stored by the caller, because CalculateStride leaves m_Stride alone. The size then
    // includes the padding: 12 * 2 = 24 bytes, not 18.
    owned.m_Stride = owned.CalculateStride();
    owned.Allocate();
    EXPECT_TRUE(owned.m_OwnsData);
    EXPECT_NE(owned.m_Data, nullptr);
    EXPECT_EQ(owned.m_Size, 24u);

    unsigned char lent[16] = {};
    int calls = 0;
    YPixelBuffer borrowed(false);
    // The callback supplies pointer, stride and size itself, which is why no format or dimensions
    // are set on this buffer.
    borrowed.m_OnAllocate = [&](YPixelBuffer& b) {
        ++calls;
        b.m_Data = lent;
        b.m_Stride = 8;
        b.m_Size = sizeof(lent);
    };
    borrowed.Allocate();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(borrowed.m_OwnsData);
    EXPECT_EQ(borrowed.m_Data, lent);

    // Clearing a borrowing buffer leaves the lent memory alone (ASan would catch a delete).
    borrowed.Clear();
    EXPECT_EQ(borrowed.m_Data, nullptr);
    // Clear drops the callback as well, so it must be set again before the buffer can borrow once
    // more.
    EXPECT_FALSE(static_cast<bool>(borrowed.m_OnAllocate));
    EXPECT_EQ(borrowed.m_Size, sizeof(lent)) << "the size keeps its value";
}

TEST(PixelBuffer, SizeBeyondTheCapIsRefusedBeforeAllocation)
{
    YPixelBuffer b(false);
    b.m_Format = PF_32bppBGRA;
    b.m_Width = 65500;
    b.m_Height = 65500;
    // The stride is 262,000 bytes, and 65500 rows of it come to 17,161,000,000 bytes.
    b.m_Stride = b.CalculateStride();
    EXPECT_THROW(b.Allocate(), YException);
    EXPECT_EQ(b.m_Data, nullptr);
    EXPECT_FALSE(b.m_OwnsData);
}
