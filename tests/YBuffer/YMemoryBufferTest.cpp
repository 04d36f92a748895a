/*
 * Checks the memory buffer itself: how it grows, what its new bytes hold, who owns the block, and
 * how it refuses bad counts and offsets. Size, capacity and offset are separate values, and the
 * tests follow all three. A seek may pass the size while it stays within the capacity, and reads
 * then have to refuse. A view uses the caller's bytes and is read-only, while copies own a block
 * of their own. Catch returns the exception so that its code, message and offset can be compared.
 */
#include "YBuffer/YMemoryBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace
{
// The largest count: adding even 1 to it wraps to 0.
constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();

Bytes Content(YMemoryBuffer const& b)
{
    return b.Size() ? Bytes(b.GetData(), b.GetData() + b.Size()) : Bytes();
}

// Runs f, expects a YBuffer::IException and returns it.
YBuffer::IException Catch(std::function<void()> const& f)
{
    try
    {
        f();
    }
    catch (YBuffer::IException const& e)
    {
        return e;
    }
    ADD_FAILURE() << "no YBuffer::IException";
    return YBuffer::IException(E_IOE_NotSet, "", 0);
}
} // namespace

TEST(YMemoryBuffer, GrowthFollowsTheExtensionStep)
{
    struct Case
    {
        unsigned long long presetSize;
        unsigned long long write;
        unsigned long long capacity;
        unsigned long long size;
    };
    // The block grows by the step of 1024, or to the exact need when that is larger: 10 bytes get
    // 1024, 5000 get 5000, and one byte more than a full 1024 gets 2048.
    Case const cases[] = {
        {0, 10, 1024, 10},
        {0, 5000, 5000, 5000},
        {1024, 1, 2048, 1025},
    };
    for (Case const& c : cases)
    {
        YMemoryBuffer b;
        if (c.presetSize)
            b.WriteFill(7, c.presetSize);
        Bytes data(c.write, 1);
        b.Write(data.data(), data.size());
        EXPECT_EQ(b.GetCapacity(), c.capacity);
        EXPECT_EQ(b.Size(), c.size);
        EXPECT_EQ(b.Tell(), c.size);
    }
}

TEST(YMemoryBuffer, SeekGrowsWritersAndZeroesTheNewBytes)
{
    YMemoryBuffer b;
    // The target lies beyond the capacity of an empty buffer, so the seek itself grows the block
    // and the size to exactly 2000.
    b.Seek2(2000);
    EXPECT_EQ(b.GetCapacity(), 2000u);
    EXPECT_EQ(b.Size(), 2000u);
    EXPECT_EQ(Content(b), Bytes(2000, 0));

    YMemoryBuffer c;
    unsigned char const four[] = {1, 2, 3, 4};
    c.Write(four, 4);
    // The block already holds 1024 bytes, so this seek moves the offset and leaves the size at 4.
    // The write that follows zeroes bytes 4 to 9 and sets the size to 11.
    c.Seek2(10);
    EXPECT_EQ(c.Tell(), 10u);
    EXPECT_EQ(c.Size(), 4u);
    unsigned char const x = 9;
    c.Write(&x, 1);
    EXPECT_EQ(c.Size(), 11u);
    EXPECT_EQ(Content(c), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 9}));

    // Bytes left in the block by an earlier content do not come back through a gap or a growth.
    YMemoryBuffer d;
    d.WriteFill(0xEE, 100);
    // The block is kept with its 0xEE bytes, so the gap from 0 to 49 has to be zeroed by the write
    // below.
    d.ClearNoFree();
    d.Seek2(50);
    d.Write(&x, 1);
    EXPECT_EQ(Content(d), [] {
        Bytes e(51, 0);
        e[50] = 9;
        return e;
    }());
    YMemoryBuffer g;
    g.WriteFill(0xEE, 2000);
    // The cut to 10 keeps the block, so old 0xEE bytes lie behind the new end. Growing to 3000
    // must zero the 2990 bytes from 10 on.
    g.SetSizeEx(10, false);
    g.SetSize(3000);
    EXPECT_EQ(g.Size(), 3000u);
    EXPECT_EQ(Bytes(g.GetData() + 10, g.GetData() + 3000), Bytes(2990, 0));
}

TEST(YMemoryBuffer, SetSizeCutsAndPullsTheOffset)
{
    YMemoryBuffer b;
    b.WriteFill(1, 10);
    b.Seek2(8);
    // False reports that the offset was pulled from 8 to 2. SetSize also trims the block to the
    // new size.
    EXPECT_FALSE(b.SetSize(2));
    EXPECT_EQ(b.Size(), 2u);
    EXPECT_EQ(b.Tell(), 2u);
    EXPECT_EQ(b.GetCapacity(), 2u);

    YMemoryBuffer c;
    c.WriteFill(1, 10);
    c.Seek2(3);
    // With false as second argument the block keeps its 1024 bytes, and the offset 3 fits in 5, so
    // the result is true.
    EXPECT_TRUE(c.SetSizeEx(5, false));
    EXPECT_EQ(c.GetCapacity(), 1024u);
    EXPECT_EQ(c.Size(), 5u);
    EXPECT_EQ(c.Tell(), 3u);

    YMemoryBuffer z;
    z.WriteFill(1, 10);
    z.SetSize(0);
    EXPECT_EQ(z.Size(), 0u);
    EXPECT_EQ(z.Tell(), 0u);
    // A buffer cut to 0 can be written again from the start.
    z.WriteFill(2, 3);
    EXPECT_EQ(Content(z), (Bytes{2, 2, 2}));
}

TEST(YMemoryBuffer, CopiesViewsAndOwnership)
{
    unsigned char const four[] = {1, 2, 3, 4};
    // A copy ends up at offset 4, behind its bytes, so reading needs a seek first. A view starts
    // at 0.
    YMemoryBuffer copy(four, 4, false);
    EXPECT_EQ(copy.Tell(), 4u);
    unsigned char out[4];
    EXPECT_EQ(Catch([&] { copy.Read(out, 1); }).GetError(), E_IOE_ReadOverflow);

    YMemoryBuffer view(four, 4, true);
    view.Read(out, 4);
    YBuffer::IException e = Catch([&] { view.Write(four, 1); });
    EXPECT_EQ(e.GetError(), E_IOE_ReadOnly);
    EXPECT_STREQ(e.Message(), "buffer size - 4 - current offset - 4");
    EXPECT_STREQ(e.Function(), "Write");
    e = Catch([&] { view.WriteFill(0, 1); });
    EXPECT_EQ(e.GetError(), E_IOE_ReadOnly);
    EXPECT_STREQ(e.Function(), "WriteFill");
    // One byte past the end of a view would need growth, so the seek is refused as a write to
    // read-only data.
    EXPECT_EQ(Catch([&] { view.Seek2(5); }).GetError(), E_IOE_ReadOnly);
    EXPECT_EQ(Catch([&] { view.SetSize(2); }).GetError(), E_IOE_ReadOnly);
    // A view has no block of its own to hand over, hence null.
    EXPECT_EQ(view.GetBytesOwnership(), nullptr);
    // Burn must not reach the caller's bytes through a view.
    view.Burn(false);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{1, 2, 3, 4}));
    view.Seek2(1);

    // Copying a view gives a writable buffer with its own block and the same offset, 1.
    YMemoryBuffer owned(view);
    EXPECT_FALSE(owned.IsReadOnly());
    EXPECT_EQ(owned.Tell(), 1u);
    EXPECT_EQ(Content(owned), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(owned.Compare(four, 4));
    // This Compare needs equal lengths: the first 3 bytes match, but the buffer has 4. It neither
    // starts at the offset nor moves it.
    EXPECT_FALSE(owned.Compare(four, 3));
    EXPECT_EQ(owned.Tell(), 1u);

    // Assignment replaces the view by an owned copy, so the write below no longer touches the
    // array.
    view = static_cast<YBuffer const&>(owned);
    EXPECT_FALSE(view.IsReadOnly());
    view.WriteFill(9, 1);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{1, 2, 3, 4}));

    // The size is taken first, because GetBytesOwnership leaves the buffer empty. From then on the
    // caller owns the block and has to release it with FreeMemoryBufferBytes.
    unsigned long long const size = owned.Size();
    unsigned char* block = owned.GetBytesOwnership();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block, block + size), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(owned.Size(), 0u);
    YMemoryBuffer::FreeMemoryBufferBytes(block);

    YMemoryBuffer reuse;
    reuse.WriteFill(1, 100);
    unsigned long long cap = reuse.GetCapacity();
    reuse.ClearNoFree();
    reuse.WriteFill(2, 10);
    EXPECT_EQ(reuse.GetCapacity(), cap);
}

TEST(YMemoryBuffer, CopiesGrowByTheirOwnStep)
{
    YMemoryBuffer large;
    large.SetExtensionSize(1u << 20);
    large.WriteFill(7, 10);
    ASSERT_EQ(large.GetCapacity(), 1u << 20);

    // The growth step is not copied: the new buffer takes the default 1024 for its 10 bytes, not
    // the source's megabyte.
    YMemoryBuffer copied(large);
    EXPECT_EQ(copied.GetCapacity(), 1024u);
    EXPECT_EQ(Content(copied), Bytes(10, 7));

    YMemoryBuffer assigned;
    assigned.SetExtensionSize(16);
    // The target keeps the step it had, 16, which is enough for 10 bytes.
    assigned = large;
    EXPECT_EQ(assigned.GetCapacity(), 16u);
    YMemoryBuffer viaBase;
    viaBase = static_cast<YBuffer const&>(large);
    EXPECT_EQ(viaBase.GetCapacity(), 1024u);
    EXPECT_EQ(Content(viaBase), Bytes(10, 7));
}

TEST(YMemoryBuffer, ReadFailuresLeaveTheOffsetAndNameTheirCause)
{
    unsigned char const four[] = {1, 2, 3, 4};
    YMemoryBuffer b(four, 4, true);
    b.Seek2(2);
    unsigned char out[8];
    // The message names the offset the read would have reached, 2 + 3 = 5, while GetOffset returns
    // the real position, 2.
    YBuffer::IException e = Catch([&] { b.Read(out, 3); });
    EXPECT_EQ(e.GetError(), E_IOE_ReadOverflow);
    EXPECT_STREQ(e.Message(), "buffer size - 4 - current offset - 5");
    EXPECT_STREQ(e.Function(), "Read");
    EXPECT_EQ(e.GetOffset(), 2u);
    EXPECT_EQ(b.Tell(), 2u);

    try
    {
        // A null target fails even for a count of 0. It is an assertion of the plain YException
        // type, so handlers for YBuffer::IException do not catch it.
        b.Read(nullptr, 0);
        FAIL();
    }
    catch (YException const& x)
    {
        EXPECT_EQ(dynamic_cast<YBuffer::IException const*>(&x), nullptr);
        EXPECT_STREQ(x.Message(), "Assertion FAILED - pData");
        EXPECT_STREQ(x.Function(), "Read");
        EXPECT_EQ(x.Code(), 0);
    }
}

// A count or offset taken from the data can never wrap the arithmetic, grow a reader or read past the end.
TEST(YMemoryBuffer, CraftedCountsAndOffsetsAreRefused)
{
    YMemoryBuffer b;
    b.WriteFill(5, 16);
    unsigned char out[4];

    struct ReadCase
    {
        unsigned long long offset;
        unsigned long long count;
    };
    // Offsets past the size within the capacity, and counts that wrap offset + count.
    ReadCase const reads[] = {{17, 0}, {100, 1}, {8, kMax}, {8, kMax - 7}, {16, 1}, {0, 17}};
    for (ReadCase const& r : reads)
    {
        b.Seek2(r.offset);
        EXPECT_EQ(Catch([&] { b.Read(out, r.count); }).GetError(), E_IOE_ReadOverflow) << r.offset << " " << r.count;
        EXPECT_EQ(b.Tell(), r.offset);
        // The refusal has to come before the target grows, so dst stays empty.
        YMemoryBuffer dst;
        EXPECT_EQ(Catch([&] { b.Read(dst, r.count); }).GetError(), E_IOE_ReadOverflow);
        EXPECT_EQ(dst.Size(), 0u);
    }
    EXPECT_EQ(b.Size(), 16u);

    b.Seek2(8);
    YBuffer::IException e = Catch([&] { b.Write(out, kMax); });
    EXPECT_EQ(e.GetError(), E_IOE_InvalidParameter);
    // 8 + (kMax - 3) wraps to 4, which would look like a write that fits.
    EXPECT_EQ(Catch([&] { b.WriteFill(0, kMax - 3); }).GetError(), E_IOE_InvalidParameter);
    // kMax + 2 wraps to 1. The next call does not wrap and is refused with the same code.
    EXPECT_EQ(Catch([&] { b.Seek(kMax, 2); }).GetError(), E_IOE_InvalidParameter);
    EXPECT_EQ(Catch([&] { b.Seek(kMax, 0); }).GetError(), E_IOE_InvalidParameter);
    EXPECT_EQ(Catch([&] { b.Extend(kMax, true); }).GetError(), E_IOE_InvalidParameter);
    EXPECT_EQ(b.Size(), 16u);
    EXPECT_EQ(b.Tell(), 8u);

    // The reader's seek refuses a target past the end and never grows.
    unsigned long long const cap = b.GetCapacity();
    struct SeekCase
    {
        unsigned long long base, offset;
        bool ok;
    };
    // A target equal to the size, 16, is valid. {8, kMax} wraps to 7 and {kMax, 1} to 0, and 1 <<
    // 40 would ask for a huge block if the seek could grow.
    SeekCase const seeks[] = {{0, 16, true},    {10, 6, true},    {0, 17, false},
                              {8, kMax, false}, {kMax, 1, false}, {0, 1ULL << 40, false}};
    for (SeekCase const& s : seeks)
    {
        b.Seek2(3);
        if (s.ok)
        {
            b.SeekRead(s.base, s.offset);
            EXPECT_EQ(b.Tell(), s.base + s.offset);
        }
        else
        {
            YBuffer::IException x = Catch([&] { b.SeekRead(s.base, s.offset); });
            EXPECT_EQ(x.GetError(), E_IOE_ReadOverflow);
            EXPECT_STREQ(x.Function(), "SeekRead");
            EXPECT_EQ(b.Tell(), 3u);
        }
        EXPECT_EQ(b.Size(), 16u);
        EXPECT_EQ(b.GetCapacity(), cap);
    }
}

TEST(YMemoryBuffer, TextReadsCheckWhatIsLeftBeforeAllocating)
{
    unsigned char const data[] = {'a', 'b', 0, 'c', 'd'};
    YMemoryBuffer b(data, 5, true);
    // The old contents show that a refused read leaves the caller's strings and vector as they
    // were.
    std::string s = "keep";
    std::wstring w = L"keep";
    std::vector<unsigned char> v{1};
    b.Seek2(1);
    struct Case
    {
        unsigned long long n;
    };
    // From offset 1 four bytes are left, so 5 is one too many. kMax / 2 + 1 is 1 << 63, which
    // doubled for two-byte units wraps to 0, so the units left have to be checked before
    // multiplying.
    for (unsigned long long n : {5ULL, 1ULL << 40, kMax, kMax / 2 + 1})
    {
        EXPECT_EQ(Catch([&] { b.ReadStr(s, n, false); }).GetError(), E_IOE_ReadOverflow);
        EXPECT_EQ(Catch([&] { b.ReadV(v, n); }).GetError(), E_IOE_ReadOverflow);
        EXPECT_EQ(Catch([&] { b.ReadStr(w, n, false); }).GetError(), E_IOE_ReadOverflow);
        EXPECT_EQ(Catch([&] { b.ReadStr16BE(w, n, false); }).GetError(), E_IOE_ReadOverflow);
    }
    // Two units need four bytes: three are not enough.
    b.Seek2(2);
    EXPECT_EQ(Catch([&] { b.ReadStr16LE(w, 2, false); }).GetError(), E_IOE_ReadOverflow);
    EXPECT_EQ(b.Tell(), 2u);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(w, L"keep");
    EXPECT_EQ(v, Bytes{1});
}
