/*
 * Checks the CRC-32 functions against known values and the adapter that presents a YBuffer as a
 * VCL stream. The CRC forms differ in their end step: the memory, string and file forms return the
 * finished value, while the buffer form returns the register before its last inversion. The
 * adapter shares its offset with the buffer beneath it, answers bad seeks with -1 and turns a
 * failed buffer write into a VCL exception.
 */
#include "YBuffer/YBufferVCLStreamAdapter.h"
#include "YBuffer/YCRC.h"
#include "YBuffer/YMemoryBuffer.h"
#include "vcl/Exception.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

TEST(YCRC, KnownVectors)
{
    EXPECT_EQ(YCRC::m_CRC32Table[1], 0x77073096u);
    // In the bit-reversed table, entry 128 is the reversed polynomial itself.
    EXPECT_EQ(YCRC::m_CRC32Table[128], 0xEDB88320u);
    EXPECT_EQ(YCRC::m_CRC32Table[255], 0x2D02EF8Du);
    // Reversing 8 bits moves bit 0 to bit 7, so 0x01 becomes 0x80.
    EXPECT_EQ(YCRC::Reflect(0x1, 8), 0x80u);

    std::string const nine = "123456789";
    EXPECT_EQ(YCRC::CalculateCRC32(nine.data(), 9), 0xCBF43926u);
    EXPECT_EQ(YCRC::CalculateCRC32(nine, 9), 0xCBF43926u);
    EXPECT_EQ(YCRC::CalculateCRC32(nine.data(), 0), 0u);
    std::string const fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(YCRC::CalculateCRC32(fox, fox.size()), 0x414FA339u);
    // Wide text counts in characters and is hashed as two bytes each, low byte first: "A" becomes
    // 0x41 0x00.
    EXPECT_EQ(YCRC::CalculateCRC32(std::wstring(L"A"), 1), YCRC::CalculateCRC32("A\0", 2));

    YMemoryBuffer b(nine.data(), 9, true);
    // 0x340BC6D9 is the bitwise complement of 0xCBF43926. Callers that need the usual CRC-32 from
    // a buffer have to invert the result.
    EXPECT_EQ(YCRC::CalculateCRC32(b), 0x340BC6D9u);
    EXPECT_EQ(b.Tell(), 9u);
    YMemoryBuffer empty;
    // No data leaves the register at its start value, which the memory form would invert to 0.
    EXPECT_EQ(YCRC::CalculateCRC32(empty, 0, 0), 0xFFFFFFFFu);
    // 5 + 5 runs past the 9 bytes, and a start of 100 is refused even for a count of 0.
    EXPECT_THROW(YCRC::CalculateCRC32(b, 5, 5), YBuffer::IException);
    EXPECT_THROW(YCRC::CalculateCRC32(b, 100, 0), YBuffer::IException);
    EXPECT_EQ(b.Size(), 9u);
}

TEST(YCRC, ChunkingAndContinuationDoNotChangeTheValue)
{
    Bytes data(250000);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so a block that is skipped
    // or read twice changes the sum.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    std::uint32_t const whole = YCRC::CalculateCRC32(data.data(), data.size());
    YMemoryBuffer b(data.data(), data.size(), true);
    EXPECT_EQ(~YCRC::CalculateCRC32(b, 0, data.size()), whole);
    std::uint32_t const first = YCRC::CalculateCRC32(data.data(), 100001);
    // The last argument is the raw register to go on from. The first part's result is already
    // inverted, so it is inverted back.
    EXPECT_EQ(YCRC::CalculateCRC32(data.data() + 100001, data.size() - 100001, ~first), whole);
}

TEST(YCRC, Files)
{
    testsupport::TempFolder dir;
    testsupport::WriteFileBytes(dir.Path("nine"), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    testsupport::WriteFileBytes(dir.Path("empty"), {});
    EXPECT_EQ(YCRC::CalculateFileCRC32(dir.Internal("nine")), 0xCBF43926u);
    EXPECT_EQ(YCRC::CalculateFileCRC32(dir.Internal("empty")), 0u);
    std::wstring const narrowPath = dir.Internal("nine");
    EXPECT_EQ(YCRC::CalculateFileCRC32(std::string(narrowPath.begin(), narrowPath.end())), 0xCBF43926u);
    EXPECT_THROW(YCRC::CalculateFileCRC32(dir.Internal("missing")), YException);
}

TEST(YBufferVCLStreamAdapter, ReadsWritesSeeksAndAbort)
{
    Bytes const data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The adapter is built with true and takes over the heap buffer; the test keeps the pointer to
    // look at the buffer from outside.
    YMemoryBuffer* buffer = new YMemoryBuffer(data.data(), data.size(), false);
    YBufferVCLStreamAdapter s(buffer, true);
    // Moving the buffer moves the stream as well. From 7 there are three bytes left, so a read of
    // 5 returns 3.
    buffer->Seek2(7);
    unsigned char out[8] = {};
    EXPECT_EQ(s.Read(out, 5), 3);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(s.Read(out, 0), 0);
    EXPECT_EQ(s.Read(out, -5), 0);
    // A negative count writes nothing and returns 0, so the size stays 10.
    EXPECT_EQ(s.Write(out, -1), 0);
    EXPECT_EQ(buffer->Size(), 10u);

    EXPECT_EQ(s.Seek(std::int32_t(-2), soFromEnd), 8);
    EXPECT_EQ(s.Seek(std::int32_t(3), soFromCurrent), 11);
    EXPECT_EQ(s.Seek(std::int64_t(2), soBeginning), 2);
    // A target below 0 returns -1, and the position stays at the 2 set just before.
    EXPECT_EQ(s.Seek(std::int32_t(-3), soFromBeginning), -1);
    EXPECT_EQ(s.Tell(), 2);
    EXPECT_EQ(s.GetPosition(), 2);

    // The overloads differ: the 64-bit form leaves the 10 bytes in place, and the 32-bit form cuts
    // the buffer to 0. The width of the argument decides which one runs.
    s.SetSize(std::int64_t(0));
    EXPECT_EQ(s.GetSize(), 10);
    s.SetSize(std::int32_t(0));
    EXPECT_EQ(s.GetSize(), 0);

    // After Abort, reads and writes return -1 and leave the buffer as it is, but the buffer can
    // still be fetched.
    s.Abort();
    EXPECT_TRUE(s.IsAborted());
    EXPECT_EQ(s.Read(out, 1), -1);
    EXPECT_EQ(s.Write(out, 1), -1);
    EXPECT_EQ(buffer->Size(), 0u);
    EXPECT_EQ(s.GetBuffer(), buffer);
}

TEST(YBufferVCLStreamAdapter, SeekOf64BitsGoesBackwardsFromEndAndCurrent)
{
    struct Case
    {
        std::uint64_t start;
        std::int64_t offset;
        TSeekOrigin origin;
        // The pairs around zero matter most: from the end of 10 bytes, -10 gives 0 and -11 gives
        // -1. From 8, +3 gives 11, which lies past the end and is accepted.
        std::int64_t expected;
    } const cases[] = {
        {0, -2, soEnd, 8},     {0, -10, soEnd, 0},       {8, -1, soCurrent, 7}, {8, -8, soCurrent, 0},
        {8, 3, soCurrent, 11}, {3, 4, soBeginning, 4},   {5, 0, soEnd, 10},     {2, -3, soCurrent, -1},
        {0, -11, soEnd, -1},   {0, -1, soBeginning, -1},
    };
    Bytes const data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (Case const& c : cases)
    {
        // The buffer is declared before the adapter, which does not own it here, so it outlives
        // the adapter.
        YMemoryBuffer buffer(data.data(), data.size(), false);
        YBufferVCLStreamAdapter s(&buffer, false);
        buffer.Seek2(c.start);
        std::int64_t got = 0;
        EXPECT_NO_THROW(got = s.Seek(c.offset, c.origin)) << c.start << " " << c.offset << " " << int(c.origin);
        EXPECT_EQ(got, c.expected) << c.start << " " << c.offset << " " << int(c.origin);
        // A refused seek leaves the position; a seek within the buffer leaves its size.
        EXPECT_EQ(s.Tell(), c.expected < 0 ? static_cast<std::int64_t>(c.start) : c.expected);
        // The target 11 is left out, because a seek past the end may change the size.
        if (c.expected <= 10)
        {
            EXPECT_EQ(buffer.Size(), 10u);
        }
    }
}

TEST(YBufferVCLStreamAdapter, BufferErrorsBecomeVCLErrors)
{
    unsigned char const four[] = {1, 2, 3, 4};
    YMemoryBuffer view(four, 4, true);
    // Writing to a read-only view fails in the buffer. The adapter reports it as EWriteError and
    // keeps the buffer's message text.
    YBufferVCLStreamAdapter s(&view, false);
    try
    {
        s.Write("x", 1);
        FAIL();
    }
    catch (EWriteError const& e)
    {
        EXPECT_EQ(e.Message, L"buffer size - 4 - current offset - 0");
    }
    // A missing buffer is refused in the constructor, so the stream methods do not meet a null
    // one.
    EXPECT_THROW(YBufferVCLStreamAdapter(nullptr, false), YException);
}
