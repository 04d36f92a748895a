/*
 * Runs the file buffer against real files in a temporary folder: its read window, progress
 * callbacks, writes, resizing, error records and SaveBuffer. Reads go through a window in memory
 * that is refilled from the file object, so the tests check both the bytes delivered and, through
 * CountingFile, how often the file was asked. Writes and size changes have to drop that window, or
 * later reads would serve old data. The file object is passed in by the caller, and an open must
 * come before reads, writes and seeks.
 */
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YBufferIStreamAdapter.h"
#include "YBuffer/YMemoryBuffer.h"
#include "com/MemoryStream.h"
#include "win32/PathEdge.h"
#include "YFile/YWindowsFile.h"

#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// Test data whose neighbouring bytes differ, so a read that is off by one shows: byte 0 is 7, byte
// 1 is 38, byte 50 is 1557 & 0xFF = 21.
Bytes Seq(std::size_t n)
{
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 31 + 7) & 0xFF);
    return v;
}

// A Win32 file that counts the reads that reach it.
class CountingFile : public YWindowsFile
{
public:
    unsigned int Read2(void* pData, unsigned int count) override
    {
        // The count received is recorded, not the count asked for, so a short last refill can be
        // seen.
        unsigned int got = YWindowsFile::Read2(pData, count);
        reads.push_back(got);
        return got;
    }
    std::vector<unsigned int> reads;
};

// Runs f and returns a copy of the exception as type E. A derived exception loses its own part in
// that copy, so a test that needs the file name in the record has to ask for
// YGenFileBuffer::IException. Exceptions of other types pass through.
template <class E> E Catch(std::function<void()> const& f)
{
    try
    {
        f();
    }
    catch (E const& e)
    {
        return e;
    }
    ADD_FAILURE() << "expected exception not thrown";
    throw;
}
} // namespace

TEST(YFileBuffer, InternalPathsAndNonAsciiNamesReachThePosixFile)
{
    TempFolder dir;
    // The name is spelled as UTF-8 bytes, so the encoding of the source text plays no part.
    std::string const name = "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.heic";
    WriteFileBytes(dir.Path(name), {1, 2, 3});
    std::wstring const internal = dir.Internal(name);
    ASSERT_EQ(internal.compare(0, 1, L"\\"), 0);
    YFileBuffer f;
    f.OpenForRead(internal);
    EXPECT_EQ(f.Size(), 3u);
    EXPECT_EQ(f.GetFileName(), internal);
    unsigned char b[3];
    f.Read(b, 3);
    EXPECT_EQ(Bytes(b, b + 3), (Bytes{1, 2, 3}));
    f.Close();
    // Close also clears the name, so code that reports the file has to take the name before
    // closing.
    EXPECT_EQ(f.GetFileName(), L"");

    YFileBuffer w;
    w.OpenForWrite(dir.Internal("out \xe2\x82\xac.bin"), false);
    w.Write("xyz", 3);
    w.Close();
    EXPECT_EQ(ReadFileBytes(dir.Path("out \xe2\x82\xac.bin")), (Bytes{'x', 'y', 'z'}));
}

TEST(YFileBuffer, ReadsPastTheEndDeliverWhatThereIsThenThrow)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("five"), {1, 2, 3, 4, 5});
    YFileBuffer f;
    f.OpenForRead(dir.Internal("five"));
    unsigned char b[8] = {};
    f.Read(b, 5);
    // Reading exactly to the end is fine, and the next byte throws. The function named is
    // RBufferFill, because the end is noticed when the window is refilled and not in Read itself.
    YBuffer::IException e = Catch<YBuffer::IException>([&] { f.Read(b, 1); });
    EXPECT_EQ(e.GetError(), E_IOE_ReadOverflow);
    EXPECT_STREQ(e.Message(), "buffer size - 5 - current offset - 5");
    EXPECT_STREQ(e.Function(), "RBufferFill");

    f.Seek2(0);
    Bytes got(8, 0);
    // The five bytes that exist are delivered before the throw, and the offset moves to 5.
    // YMemoryBuffer leaves its offset alone in that case, so callers that retry have to know which
    // buffer they hold.
    EXPECT_THROW(f.Read(got.data(), 8), YBuffer::IException);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(f.Tell(), 5u);
    EXPECT_EQ(f.GetLastReadSize(), 5u);

    // Offsets from data are checked before they move anything.
    f.Seek2(1);
    // 6 is past the 5 bytes, so the seek throws and the offset stays at 1.
    EXPECT_THROW(f.SeekRead2(6), YBuffer::IException);
    EXPECT_EQ(f.Tell(), 1u);
}

TEST(YFileBuffer, TheWindowServesAFileLargerThanItself)
{
    TempFolder dir;
    Bytes const data = Seq(10000);
    WriteFileBytes(dir.Path("big"), data);
    // The buffer gets the file object together with the flag true, so the test does not delete it
    // and keeps the pointer for its counters.
    auto* file = new CountingFile;
    YGenFileBuffer f(file, true, false, 4096);
    f.OpenForRead(dir.Internal("big"));

    std::vector<std::pair<unsigned long long, unsigned long long>> calls;
    int user = 0;
    Bytes out(10000);
    f.Read(
        out.data(), 10000,
        [&](unsigned long long const& total, unsigned long long const& done, void* u) {
            EXPECT_EQ(u, &user);
            calls.emplace_back(total, done);
            return true;
        },
        &user);
    EXPECT_EQ(out, data);
    // 4096 + 4096 + 1808 = 10000: one file read for each filling of the window, and none beyond.
    EXPECT_EQ(file->reads, (std::vector<unsigned int>{4096, 4096, 1808}));
    // Three refills gave a single callback, made when the total was reached.
    EXPECT_EQ(calls, (std::vector<std::pair<unsigned long long, unsigned long long>>{{10000, 10000}}));

    // Random access across window borders, byte by byte and in pieces.
    for (unsigned long long pos : {9999ULL, 0ULL, 4095ULL, 4096ULL, 8191ULL, 5000ULL})
    {
        // The positions sit on the window borders: 4095 and 4096 are the two sides of the first,
        // 8191 is the last byte before the second, and 9999 ends the file.
        f.Seek2(pos);
        unsigned char b;
        f.Read(&b, 1);
        EXPECT_EQ(b, data[pos]) << pos;
    }
    // Bytes 4000 to 6999 lie on both sides of the border at 4096, so the piece is put together
    // from two windows.
    f.Seek2(4000);
    Bytes piece(3000);
    f.Read(piece.data(), piece.size());
    EXPECT_EQ(piece, Bytes(data.begin() + 4000, data.begin() + 7000));

    // Seeking to the window's end does not move the file; the next read refills there.
    file->reads.clear();
    f.Seek2(0);
    unsigned char b;
    f.Read(&b, 1);
    f.Seek2(4096);
    // The one read so far loaded bytes 0 to 4095 for the byte at 0.
    EXPECT_EQ(file->reads.size(), 1u);
    f.Read(&b, 1);
    EXPECT_EQ(b, data[4096]);
    EXPECT_EQ(file->reads.size(), 2u);

    YMemoryBuffer whole;
    // The offset is 4097 here, yet this form copies the file from its start. The cast selects the
    // overload that takes a buffer.
    f.Read(static_cast<YBuffer&>(whole));
    EXPECT_EQ(whole.Size(), 10000u);
    EXPECT_TRUE(whole.Compare(data.data(), data.size()));
    // The last read size is the sum for the whole call, not the 1808 bytes of the last refill.
    EXPECT_EQ(f.GetLastReadSize(), 10000u);
}

TEST(YFileBuffer, CallbackCanCancel)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("c"), Seq(5000));
    YGenFileBuffer f(new YWindowsFile, true, false, 1024);
    f.OpenForRead(dir.Internal("c"));
    Bytes out(5000);
    YBuffer::IException e = Catch<YBuffer::IException>([&] {
        // A callback that returns false ends the read with E_IOE_Canceled. The data has been read
        // by then and the offset is 5000, so cancelling does not roll the position back.
        f.Read(
            out.data(), 5000, [](unsigned long long const&, unsigned long long const&, void*) { return false; },
            nullptr);
    });
    EXPECT_EQ(e.GetError(), E_IOE_Canceled);
    EXPECT_EQ(f.Tell(), 5000u);
}

TEST(YFileBuffer, WritesInvalidateTheWindowAndSetSizeToo)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("rw"), Seq(100));
    YFileBuffer f;
    f.OpenForUpdate(dir.Internal("rw"), false);
    unsigned char b[4];
    f.Read(b, 4);
    f.Seek2(10);
    // The read above put the start of the file in the window. If the write left the window in
    // place, the read below would return the old bytes at 10 and 11.
    f.Write("\xAA\xBB", 2);
    f.Seek2(10);
    f.Read(b, 2);
    EXPECT_EQ(b[0], 0xAA);
    EXPECT_EQ(b[1], 0xBB);

    // The window held bytes 0..99; after a cut to 50 they must not be served.
    f.Seek2(0);
    f.Read(b, 1);
    // True means the offset could stay: 1 lies within the new 50 bytes.
    EXPECT_TRUE(f.SetSize(50));
    EXPECT_EQ(f.Tell(), 1u);
    // Seeking past the end succeeds and does not lengthen the file; the error comes with the read.
    f.Seek2(60);
    EXPECT_THROW(f.Read(b, 1), YBuffer::IException);
    EXPECT_EQ(f.Size(), 50u);

    f.Seek2(40);
    // The offset 40 lies beyond the new size, so it is pulled to 20 and the result is false. That
    // is no sign of failure: the file is cut all the same.
    EXPECT_FALSE(f.SetSize(20));
    EXPECT_EQ(f.Tell(), 20u);
    f.Close();
    EXPECT_EQ(ReadFileBytes(dir.Path("rw")).size(), 20u);
}

TEST(YFileBuffer, ReadBufferSizeAndSeekDelta)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("s"), Seq(100));
    YGenFileBuffer f(new YWindowsFile, true, false, 4096);
    f.OpenForRead(dir.Internal("s"));
    unsigned char b;
    f.Read(&b, 1);
    testsupport::LogCapture capture;
    // The window can grow but not shrink. 1000 (0x3e8) is below the current 4096 (0x1000), so the
    // request ends in a warning and not in an exception.
    f.SetReadBufferSize(1000);
    EXPECT_TRUE(capture.Contains("Can't make buffer smaller - current 0x0000000000001000 - wanted - 0x00000000000003e8",
                                 LOG_CH_WARNING));
    f.SetReadBufferSize(5000);
    // The window keeps serving after the resize.
    f.Seek2(50);
    f.Read(&b, 1);
    EXPECT_EQ(b, Seq(100)[50]);
    // 1 << 32 is one more than the unsigned int count of Read2 can carry.
    EXPECT_THROW(f.SetReadBufferSize(1ULL << 32), YBuffer::IException);

    f.SeekDelta(10, 0);
    // 110 lies past the 100 bytes of the file: the seek itself does not check the end.
    EXPECT_EQ(f.Tell(), 110u);
    f.SeekDelta(10, -4);
    EXPECT_EQ(f.Tell(), 6u);

    TempFolder d2;
    WriteFileBytes(d2.Path("empty"), {});
    YFileBuffer e;
    e.OpenForRead(d2.Internal("empty"));
    YMemoryBuffer m;
    int calls = 0;
    // An empty file finishes without a callback, so a progress display must not wait for a first
    // call.
    e.Read(
        static_cast<YBuffer&>(m),
        [&](unsigned long long const&, unsigned long long const&, void*) { return ++calls > 0; }, nullptr);
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(e.GetLastReadSize(), 0u);
}

TEST(YFileBuffer, ExceptionsNameTheFile)
{
    // Without a file object, opening throws a coded error. The record still has its file line,
    // with an empty name.
    YGenFileBuffer none(nullptr, false, false, 0);
    YGenFileBuffer::IException e =
        Catch<YGenFileBuffer::IException>([&] { none.OpenForRead(std::wstring(L"\\tmp\\x")); });
    EXPECT_EQ(e.GetError(), E_IOE_FileObjectNotSet);
    EXPECT_STREQ(e.Message(), "E_IOE_FileObjectNotSet");
    EXPECT_NE(e.Format("C", "F", 1).find(L"\r\n[File       - ]\r\n"), std::wstring::npos);

    TempFolder dir;
    WriteFileBytes(dir.Path("n"), {1});
    YFileBuffer f;
    f.OpenForRead(dir.Internal("n"));
    // The record takes the name from the buffer it is given, and this happens before Close, which
    // empties that name. The offset 26 is printed as 0x1a.
    YGenFileBuffer::IException named(&f, E_IOE_NotOpened, "E_IOE_NotOpened", 26);
    std::wstring const record = named.Format("C", "F", 1);
    std::wstring const tail = L"\r\n[File       - " + dir.Internal("n") + L"]\r\n[Offset     - 0x000000000000001a]";
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
    f.Close();
    // After Close the file object is still there, so the code is E_IOE_NotOpened and not
    // E_IOE_FileObjectNotSet.
    EXPECT_EQ(Catch<YGenFileBuffer::IException>([&] { f.Seek2(0); }).GetError(), E_IOE_NotOpened);
    EXPECT_THROW(f.Write("x", 1), YGenFileBuffer::IException);

    YFileBuffer w;
    w.OpenForWrite(dir.Internal("wo"), false);
    unsigned char b;
    // A file opened for writing refuses reads.
    EXPECT_THROW(w.Read(&b, 1), YException);
}

TEST(YFileBuffer, SaveBufferNamesAndPositions)
{
    TempFolder dir;
    Bytes const data = Seq(64);
    YMemoryBuffer src(data.data(), data.size(), false);
    // An offset in the middle shows that SaveBuffer puts the source back where it was, on success
    // and on failure.
    src.Seek2(10);

    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("a.bin"), false, 0));
    EXPECT_EQ(ReadFileBytes(dir.Path("a.bin")), data);
    EXPECT_EQ(src.Tell(), 10u);

    // The last argument is the start in the source: from 60 of 64 bytes, 4 are saved. They replace
    // the earlier content of the file.
    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("a.bin"), false, 60));
    EXPECT_EQ(ReadFileBytes(dir.Path("a.bin")), Bytes(data.begin() + 60, data.end()));
    // A start equal to the size is valid and leaves an empty file.
    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("a.bin"), false, 64));
    EXPECT_EQ(ReadFileBytes(dir.Path("a.bin")).size(), 0u);

    // With true an existing name is kept and a number is added: a[1].bin, then a[2].bin. The file
    // a.bin stays at the 0 bytes of the save before.
    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("a.bin"), true, 0));
    EXPECT_TRUE(PathExists(dir.Path("a[1].bin")));
    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("a.bin"), true, 0));
    EXPECT_TRUE(PathExists(dir.Path("a[2].bin")));
    EXPECT_EQ(ReadFileBytes(dir.Path("a.bin")).size(), 0u);

    // Valid first, then unique: the valid form of an invalid name must not replace an existing file.
    WriteFileBytes(dir.Path("q-x.bin"), {9});
    // The '?' becomes '-', which gives q-x.bin. That name is taken, so the data goes to
    // q-x[1].bin.
    EXPECT_TRUE(YFileBuffer::SaveBuffer(src, dir.Internal("q?x.bin"), true, 0));
    EXPECT_EQ(ReadFileBytes(dir.Path("q-x.bin")), (Bytes{9}));
    EXPECT_EQ(ReadFileBytes(dir.Path("q-x[1].bin")), data);

    testsupport::LogCapture capture;
    // A missing folder gives false and an error in the log instead of an exception, so callers
    // have to look at the result.
    EXPECT_FALSE(YFileBuffer::SaveBuffer(src, dir.Internal("nofolder\\a.bin"), false, 0));
    EXPECT_TRUE(capture.Contains("Silent exception", LOG_CH_ERROR));
    EXPECT_TRUE(capture.Contains("ERROR_PATH_NOT_FOUND", LOG_CH_ERROR));
    EXPECT_EQ(src.Tell(), 10u);

    // A start beyond the source is refused without growing it.
    EXPECT_FALSE(YFileBuffer::SaveBuffer(src, dir.Internal("b.bin"), false, 1000));
    EXPECT_EQ(src.Size(), 64u);
    EXPECT_EQ(src.Tell(), 10u);
}

TEST(YFileBuffer, RealSampleReadsTheSameThroughEveryRoad)
{
    std::string const posix = std::string(VQ_TESTDATA_DIR) + "/iphone_grid_rot.heic";
    Bytes const expected = ReadFileBytes(posix);
    // The size also ensures that the sample does not fit in the 65536-byte window used below.
    ASSERT_GT(expected.size(), 100000u);

    YGenFileBuffer f(new YWindowsFile, true, false, 65536);
    f.OpenForRead(platform::PosixToInternalPath(posix));
    EXPECT_EQ(f.Size(), expected.size());
    unsigned int boxSize = 0;
    // The sample starts with a big-endian 32-bit size followed by the four letters "ftyp". The
    // array has a fifth, zero byte so that the letters compare as a string.
    f.ReadTBE(boxSize);
    char type[5] = {};
    f.Read(type, 4);
    EXPECT_STREQ(type, "ftyp");
    EXPECT_EQ(boxSize, (unsigned(expected[0]) << 24) | (unsigned(expected[1]) << 16) | (unsigned(expected[2]) << 8) |
                           expected[3]);
    YMemoryBuffer whole;
    // Eight bytes have been consumed, but this form starts again at 0 and must match the full
    // sample.
    f.Read(static_cast<YBuffer&>(whole));
    EXPECT_TRUE(whole.Compare(expected.data(), expected.size()));

    // The WIC road: a caller's stream copied into memory.
    IStream* stream = SHCreateMemStream(expected.data(), static_cast<UINT>(expected.size()));
    YBufferIStreamAdapter adapter(stream, true, false);
    YMemoryBuffer copy;
    // Reads from the stream's current position to its end; a new memory stream stands at 0, so the
    // copy is complete.
    adapter.ReadLeftover(copy);
    EXPECT_TRUE(copy.Compare(expected.data(), expected.size()));
}
