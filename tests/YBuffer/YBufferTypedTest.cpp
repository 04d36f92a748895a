/*
 * Checks typed access to YMemoryBuffer in both byte orders, then its positioning calls, copying
 * between buffers and its use under standard streams. ReadAs and WriteAs run a value through a
 * fresh buffer so that a test line needs nothing but the bytes, the type and the order. The later
 * tests follow the offset, which typed reads, block copies and the stream face all move.
 */
#include "YBuffer/YMemoryBuffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace
{
Bytes Content(YMemoryBuffer const& b)
{
    return b.Size() ? Bytes(b.GetData(), b.GetData() + b.Size()) : Bytes();
}

// Reads one T from the start of a read-only view and also checks that the offset moved by exactly
// sizeof(T).
template <class T> T ReadAs(Bytes const& bytes, YMemTools::IEEndianness order)
{
    YMemoryBuffer b(bytes.data(), bytes.size(), true);
    T v{};
    b.ReadTE(v, order);
    EXPECT_EQ(b.Tell(), sizeof(T));
    return v;
}

// Returns the raw bytes that one typed write leaves in an empty buffer, so the order can be
// compared byte by byte.
template <class T> Bytes WriteAs(T v, YMemTools::IEEndianness order)
{
    YMemoryBuffer b;
    b.WriteTE(v, order);
    return Content(b);
}
} // namespace

TEST(YBufferTyped, ReadsAndWritesInBothByteOrders)
{
    using YMemTools::IE_BigEndian;
    using YMemTools::IE_LittleEndian;
    EXPECT_EQ(ReadAs<unsigned short>({0x01, 0x02}, IE_BigEndian), 258);
    EXPECT_EQ(ReadAs<unsigned short>({0x01, 0x02}, IE_LittleEndian), 513);
    // 0xFFFE as a signed 16-bit value is -2, so the bytes have to be put in order before the sign
    // is taken.
    EXPECT_EQ(ReadAs<short>({0xFF, 0xFE}, IE_BigEndian), -2);
    EXPECT_EQ(ReadAs<short>({0xFE, 0xFF}, IE_LittleEndian), -2);
    EXPECT_EQ(ReadAs<unsigned int>({0x00, 0x00, 0x01, 0x02}, IE_BigEndian), 258u);
    EXPECT_EQ(ReadAs<unsigned int>({0x00, 0x00, 0x01, 0x02}, IE_LittleEndian), 0x02010000u);
    // A single byte has no order, and either setting must return it unchanged.
    EXPECT_EQ(ReadAs<unsigned char>({0xAB}, IE_BigEndian), 0xAB);
    EXPECT_EQ(ReadAs<char>({0x7F}, IE_LittleEndian), 0x7F);

    EXPECT_EQ(WriteAs<unsigned int>(258, IE_BigEndian), (Bytes{0, 0, 1, 2}));
    EXPECT_EQ(WriteAs<unsigned int>(258, IE_LittleEndian), (Bytes{2, 1, 0, 0}));
    EXPECT_EQ(WriteAs<unsigned short>(0x1234, IE_BigEndian), (Bytes{0x12, 0x34}));
    EXPECT_EQ(WriteAs<unsigned short>(0x1234, IE_LittleEndian), (Bytes{0x34, 0x12}));
    EXPECT_EQ(WriteAs<short>(-2, IE_BigEndian), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(WriteAs<unsigned char>(0xAB, IE_BigEndian), (Bytes{0xAB}));

    YMemoryBuffer b;
    b.WriteTBE<unsigned long long>(0x0102030405060708ULL);
    EXPECT_EQ(Content(b), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    b.Seek2(0);
    unsigned long long v = 0;
    b.ReadTBE(v);
    EXPECT_EQ(v, 0x0102030405060708ULL);
}

TEST(YBufferTyped, Read24AndReadUBE)
{
    Bytes const a{0, 0, 1}, c{1, 0, 0};
    // Three bytes, high one first: {0, 0, 1} is 1 and {1, 0, 0} is 1 << 16 = 65536.
    EXPECT_EQ(YMemoryBuffer(a.data(), 3, true).Read24BE(), 1u);
    EXPECT_EQ(YMemoryBuffer(c.data(), 3, true).Read24BE(), 65536u);

    Bytes const data{0, 0, 0, 0, 0, 0, 1, 2};
    struct Case
    {
        unsigned int size;
        unsigned long long value;
    };
    // The value sits in the last two bytes, so the shorter reads from the start see zeros, and 8
    // bytes give 1 * 256 + 2 = 258. Size 0 returns 0 and moves nothing.
    Case const cases[] = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {8, 258}};
    for (Case const& k : cases)
    {
        YMemoryBuffer b(data.data(), data.size(), true);
        EXPECT_EQ(b.ReadUBE(k.size), k.value) << k.size;
        EXPECT_EQ(b.Tell(), k.size);
    }
    YMemoryBuffer b(data.data(), data.size(), true);
    try
    {
        // A size of 3 is refused before anything is read. The exception's offset field carries the
        // requested size, 3, while the buffer itself still stands at 0.
        b.ReadUBE(3);
        FAIL();
    }
    catch (YBuffer::IException const& e)
    {
        EXPECT_EQ(e.GetError(), E_IOE_UnknownError);
        EXPECT_EQ(e.GetOffset(), 3u);
        EXPECT_STREQ(e.Message(), "Unsupported size");
        EXPECT_STREQ(e.Function(), "ReadUBE");
    }
    EXPECT_EQ(b.Tell(), 0u);
}

TEST(YBufferTyped, WriteBEReversesTheBlockAndSwapHelper)
{
    YMemoryBuffer b;
    unsigned char const src[] = {1, 2, 3, 4};
    // The whole block is reversed, whatever its length, so this suits a single number and not an
    // array of them.
    b.WriteBE(src, 4);
    EXPECT_EQ(Content(b), (Bytes{4, 3, 2, 1}));
    unsigned short units[] = {0x0102, 0x0304};
    // The count is in 16-bit units, not bytes, and the swap is done in place.
    YMemTools::SwapEndiannessOfArray(units, 2);
    EXPECT_EQ(units[0], 0x0201);
    EXPECT_EQ(units[1], 0x0403);
}

TEST(YBufferPositions, RSeekReadStreamAndFirstNonZero)
{
    YMemoryBuffer b;
    b.WriteFill(0, 20);
    b.Seek2(4);
    // Seeking back by 10 from 4 stops at 0 instead of wrapping below it; from 14 it lands on 4.
    b.RSeek(10);
    EXPECT_EQ(b.Tell(), 0u);
    b.Seek2(14);
    b.RSeek(10);
    EXPECT_EQ(b.Tell(), 4u);

    b.Seek2(10);
    unsigned char sink[100];
    // Unlike Read, ReadStream accepts a count larger than the rest: it returns the 10 bytes left
    // of 20, then 0 at the end.
    EXPECT_EQ(b.ReadStream(sink, 100), 10u);
    EXPECT_EQ(b.ReadStream(sink, 100), 0u);

    struct Case
    {
        Bytes bytes;
        unsigned long long end;
    };
    // The offset lands on the first non-zero byte, or on the end (3) when there is none.
    Case const cases[] = {{{0, 0, 5}, 2}, {{0, 0, 0}, 3}, {{7, 0}, 0}};
    for (Case const& k : cases)
    {
        YMemoryBuffer m(k.bytes.data(), k.bytes.size(), true);
        m.SeekToFirstNonZeroByte();
        EXPECT_EQ(m.Tell(), k.end);
    }
    YMemoryBuffer empty;
    // An empty buffer is accepted and stays at 0, but standing at the end of a non-empty one
    // throws.
    empty.SeekToFirstNonZeroByte();
    EXPECT_EQ(empty.Tell(), 0u);
    Bytes const one{0};
    YMemoryBuffer atEnd(one.data(), 1, true);
    atEnd.Seek2(1);
    EXPECT_THROW(atEnd.SeekToFirstNonZeroByte(), YBuffer::IException);
}

TEST(YBufferPositions, WriteFromAnotherBuffer)
{
    YMemoryBuffer empty, dst;
    dst.Write(empty);
    EXPECT_EQ(dst.Size(), 0u);
    EXPECT_EQ(empty.Tell(), 0u);

    Bytes const src{1, 2, 3, 4, 5};
    YMemoryBuffer s(src.data(), src.size(), true);
    s.Seek2(2);
    // Without a count the whole source is copied from its start, although its offset is 2, and the
    // source is left at its end.
    dst.Write(s);
    EXPECT_EQ(Content(dst), src);
    EXPECT_EQ(s.Tell(), 5u);
    EXPECT_EQ(dst.Tell(), 5u);

    s.Seek2(1);
    YMemoryBuffer part;
    // With a count the copy starts at the source's offset: from 1, three bytes are 2, 3, 4, and
    // the source ends at 4.
    part.Write(s, 3);
    EXPECT_EQ(Content(part), (Bytes{2, 3, 4}));
    EXPECT_EQ(s.Tell(), 4u);
}

TEST(YBufferStreamFace, StandardStreamsReadAndPeekThroughTheBuffer)
{
    Bytes const data{'a', 'b', 'c'};
    YMemoryBuffer b(data.data(), data.size(), true);
    // The buffer serves directly as the stream's streambuf. A peek must leave the offset alone, or
    // the read below would lose 'a'.
    std::istream in(&b);
    EXPECT_EQ(in.peek(), 'a');
    EXPECT_EQ(b.Tell(), 0u);
    char buf[10] = {};
    // Ten bytes are asked for and three exist: the stream reports a short read through gcount and
    // eof, and no exception reaches the test.
    in.read(buf, 10);
    EXPECT_EQ(in.gcount(), 3);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(std::string(buf, 3), "abc");

    YMemoryBuffer w;
    std::ostream out(&w);
    out << "xy" << 42;
    // Flushed first, so the check does not depend on whether the stream side holds bytes back.
    out.flush();
    EXPECT_EQ(Content(w), (Bytes{'x', 'y', '4', '2'}));
    EXPECT_TRUE(in.seekg(0).fail());
}
