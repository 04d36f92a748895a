/*
 * Exercises text handling on YMemoryBuffer: fixed-length strings, lines, searching, comparing, hex
 * dumps and the text record of its exception. The tests build a buffer over known bytes, call one
 * operation, and then check both the result and the offset that the operation leaves behind. That
 * offset is shared by reads, writes and searches, which is why tests seek back before they read
 * what they wrote.
 */
#include "YBuffer/YMemoryBuffer.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

namespace
{
Bytes Content(YMemoryBuffer const& b)
{
    // An empty buffer gives an empty vector without asking for its data pointer.
    return b.Size() ? Bytes(b.GetData(), b.GetData() + b.Size()) : Bytes();
}
} // namespace

TEST(YBufferText, FixedLengthStrings)
{
    struct Case
    {
        Bytes bytes;
        bool skip;
        std::string text;
    };
    // The text stops at the first zero, so "ab\0cd" gives "ab". With skip set, leading zeros are
    // dropped first, so "\0\0ab\0" gives "ab" too. The offset moves by the full 5 bytes in each
    // case, however short the text is.
    Case const cases[] = {
        {{'a', 'b', 0, 'c', 'd'}, false, "ab"},
        {{0, 0, 'a', 'b', 0}, true, "ab"},
        {{0, 0, 0, 0, 0}, true, ""},
        {{'a', 'b', 'c', 'd', 'e'}, false, "abcde"},
    };
    for (Case const& c : cases)
    {
        Bytes const& bytes = c.bytes;
        YMemoryBuffer b(bytes.data(), bytes.size(), true);
        // The old text shows that an all-zero field replaces the string with an empty one instead
        // of leaving it alone.
        std::string s = "old";
        b.ReadStr(s, 5, c.skip);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(b.Tell(), 5u);
    }
    Bytes const be{0, 0x41, 0, 0x42}, le{0x41, 0, 0x42, 0};
    std::wstring w;
    YMemoryBuffer b1(be.data(), 4, true), b2(le.data(), 4, true);
    b1.ReadStr16BE(w, 2, false);
    EXPECT_EQ(w, L"AB");
    b2.ReadStr16LE(w, 2, false);
    EXPECT_EQ(w, L"AB");
    b2.Seek2(0);
    b2.ReadStr16E(w, 2, false, YMemTools::IE_LittleEndian);
    EXPECT_EQ(w, L"AB");

    YMemoryBuffer out;
    out.WriteStr16BE(L"AB");
    EXPECT_EQ(Content(out), be);
    // No terminator is written: "AB" took exactly 4 bytes, and the empty string adds none.
    out.WriteStr16LE(L"");
    EXPECT_EQ(out.Tell(), 4u);
    YMemoryBuffer pair;
    // U+1F600 lies above 0xFFFF and needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, which
    // gives 0xD83D and 0xDE00, stored low byte first.
    pair.WriteStr16LE(L"\U0001F600");
    EXPECT_EQ(Content(pair), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
    pair.Seek2(0);
    // The 4 bytes hold no terminator, so this read has to end at the end of the buffer.
    pair.ReadStr(w);
    EXPECT_EQ(w, L"\U0001F600");
}

TEST(YBufferText, Lines)
{
    Bytes const text{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o'};
    YMemoryBuffer b(text.data(), text.size(), true);
    std::string line;
    b.ReadLine(line);
    EXPECT_EQ(line, "one");
    // Three letters plus CR and LF make 5: the line end is consumed but not returned.
    EXPECT_EQ(b.Tell(), 5u);
    b.ReadLine(line);
    EXPECT_EQ(line, "two");
    EXPECT_TRUE(b.IsEOF());
    // Reading at the end gives an empty line and does not throw, so a loop over lines has to test
    // IsEOF.
    b.ReadLine(line);
    EXPECT_EQ(line, "");

    Bytes const semi{'a', ';', 'b'}, ab{'a', 'b'};
    YMemoryBuffer s1(semi.data(), 3, true), s2(ab.data(), 2, true);
    s1.ReadLine(';', line);
    EXPECT_EQ(line, "a");
    // Without a separator the line runs to the end of the data.
    s2.ReadLine(';', line);
    EXPECT_EQ(line, "ab");

    YMemoryBuffer wide;
    wide.WriteStr16LE(L"x\r\ny");
    wide.Seek2(0);
    std::wstring wl;
    wide.ReadLine(wl);
    EXPECT_EQ(wl, L"x");
    YMemoryBuffer wbe;
    wbe.WriteStr16BE(L"p;q");
    wbe.Seek2(0);
    wbe.ReadLineBE(L';', wl);
    EXPECT_EQ(wl, L"p");
    // One byte is half a UTF-16 unit, so the wide read throws where the narrow one would return a
    // line.
    Bytes const odd{'a'};
    YMemoryBuffer oneByte(odd.data(), 1, true);
    EXPECT_THROW(oneByte.ReadLine(wl), YBuffer::IException);
}

TEST(YBufferText, SearchAndCompare)
{
    Bytes const data{'a', 'b', 'c', 'd', 'c', 'd'};
    YMemoryBuffer b(data.data(), data.size(), true);
    char const cd[] = {'c', 'd'};
    // A hit moves the offset to the start of the match. From 0 that is 2, and from 3 it is 4,
    // since the search begins at the current offset.
    EXPECT_TRUE(b.Search(cd, 2, 0));
    EXPECT_EQ(b.Tell(), 2u);
    b.Seek2(3);
    EXPECT_TRUE(b.Search(cd, 2, 0));
    EXPECT_EQ(b.Tell(), 4u);
    b.Seek2(3);
    // With 1 as the last argument the match at 4 is out of reach from 3, while 0 found it. A miss
    // leaves the offset where it was.
    EXPECT_FALSE(b.Search(cd, 2, 1));
    EXPECT_EQ(b.Tell(), 3u);
    EXPECT_FALSE(b.Search(cd, 0, 0));
    EXPECT_THROW(b.Search(nullptr, 1, 0), YException);

    YMemoryBuffer x(data.data(), data.size(), false), y(data.data(), data.size(), false);
    // The cast selects the overload that takes a buffer. Both copies stand at their end, yet the
    // whole contents are compared, and both offsets are left at the end.
    EXPECT_TRUE(x.Compare(static_cast<YBuffer&>(y)));
    EXPECT_EQ(x.Tell(), 6u);
    EXPECT_EQ(y.Tell(), 6u);
    Bytes other = data;
    other[5] = 'z';
    YMemoryBuffer z(other.data(), other.size(), false);
    EXPECT_FALSE(x.Compare(static_cast<YBuffer&>(z)));
    YMemoryBuffer shorter(data.data(), 5, false);
    EXPECT_FALSE(x.Compare(static_cast<YBuffer&>(shorter)));

    // The base form compares from the offset and refuses when fewer bytes are left.
    b.Seek2(3);
    // The qualified call runs the base version and not an override in YMemoryBuffer. From 3 there
    // are three bytes left, "dcd", so a count of 4 is refused and the offset stays.
    EXPECT_FALSE(b.YBuffer::Compare("dcdx", 4));
    EXPECT_EQ(b.Tell(), 3u);
    EXPECT_TRUE(b.YBuffer::Compare("dcd", 3));
}

TEST(YBufferText, DumpAndLog)
{
    Bytes const data{0x01, 0xAB};
    YMemoryBuffer b(data.data(), 2, true);
    b.Seek2(1);
    // The dump covers the data from 0 although the offset is 1, and puts the offset back.
    EXPECT_EQ(b.ToStr(0, 0, 0, false), "01AB");
    EXPECT_EQ(b.Tell(), 1u);
    // A limit of 1 cuts the two bytes down to "01" and adds the truncation note. Sizes appear as
    // 16 hex digits followed by the decimal value.
    EXPECT_EQ(b.ToStr(0, 0, 1, true),
              "Dump info - bsize - 0x0000000000000002 (2) - coffset - 0x0000000000000001 (1) - dstart - "
              "0x0000000000000000 (0) - dsize - 0x0000000000000001 (1) - !!! log size is larger than max size - "
              "truncated !!!01");
    testsupport::LogCapture capture;
    b.ToLog(0, 0, 0);
    EXPECT_TRUE(capture.Contains("dsize - 0x0000000000000002 (2)01AB"));
}

TEST(YBufferException, RecordCarriesCodeNameAndOffset)
{
    YBuffer::IException e(E_IOE_ReadOverflow, "buffer size - 4 - current offset - 5", 26, "Read", "YClasses\\x", 7);
    std::wstring const record = e.Format("Catcher", "YClasses\\y", 9);
    EXPECT_EQ(record.find(L"[Exception - '"), 0u) << record;
    EXPECT_NE(record.find(L"IException"), std::wstring::npos) << record;
    EXPECT_NE(record.find(L"[Message    - buffer size - 4 - current offset - 5]\r\n"), std::wstring::npos);
    EXPECT_NE(record.find(L"[InFunct    - Read]\r\n"), std::wstring::npos);
    std::wstring const tail = L"[Code       - (25) ReadOverflow]\r\n[Offset\t- 0x000000000000001a]";
    // The sizes are unsigned: a record shorter than the tail would make the subtraction below
    // wrap, so the test stops here.
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
    EXPECT_EQ(e.CodeToStr(28), L"ReadOnly");
    EXPECT_EQ(e.Code(), 25);
}
