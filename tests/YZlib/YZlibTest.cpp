/*
 * Checks YZlib's compress and decompress calls against known streams, and the two minizip function
 * tables that do I/O on a YBuffer or on a file. The helpers build repeatable text, deflate it with
 * zlib directly and unpack it through YZlib, so Decompress is also tested on streams YZlib did not
 * make. The result codes expected are 0 for success, -1 for a run its callback stopped, -2 for
 * refused arguments, -3 for a damaged or incomplete stream and -5 for output beyond the cap. The
 * table tests open a stream, pass its handle to the later calls and close it at the end.
 */
#include "YZlib/YZlib.h"
#include "YZlib/YZlibIO_GenFileBuffer.h"
#include "YZlib/YZlibIO_YBuffer.h"

#include "YBuffer/YMemoryBuffer.h"
#include "TempFolder.h"
#include "LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
// The fixed seed gives the same text on every run, so a failure can be repeated. The loop
// overshoots by up to one line and the resize cuts the text to exactly n bytes, possibly in
// mid-line.
std::string Text(std::size_t n)
{
    std::string s;
    std::mt19937 rng(7);
    while (s.size() < n)
        s += "line " + std::to_string(rng() % 1000) + " of some compressible text\n";
    s.resize(n);
    return s;
}

std::string Bytes(YMemoryBuffer const& b)
{
    return std::string(reinterpret_cast<char const*>(b.GetData()), b.Size());
}

// A zlib (windowBits 15) or gzip (31) stream of the text.
std::string Deflated(std::string const& text, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for this stream's settings, so the single Z_FINISH call
    // below can write everything. The size is cut to total_out afterwards.
    std::string out(deflateBound(&s, text.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Unpacks at most size bytes of the stream into a fresh buffer, with an empty progress callback.
// The output is replaced even when the result is an error, so callers check the code before they
// rely on it.
int Inflate(std::string const& stream, unsigned long long size, std::string& out)
{
    YMemoryBuffer source(stream.data(), stream.size(), true);
    YMemoryBuffer destination;
    int const r = YZlib::Decompress(source, size, destination, YZlib::IProgressCallback(), nullptr);
    out = Bytes(destination);
    return r;
}
} // namespace

TEST(YZlib, DecompressRows)
{
    std::string const text = Text(150000);
    std::string const zlibStream = Deflated(text, 15);
    std::string const gzipStream = Deflated(text, 31);
    std::string random(5000, '\0');
    std::mt19937 rng(3);
    for (char& c : random)
        c = static_cast<char>(rng());
    // Rows with whole set must give back the full text; for the others only the result code is
    // checked, not what was unpacked before the error.
    struct Row
    {
        char const* what;
        std::string stream;
        unsigned long long size;
        int result;
        bool whole;
    } const rows[] = {
        {"zlib", zlibStream, ~0ull, 0, true},
        {"gzip", gzipStream, ~0ull, 0, true},
        {"cut short", zlibStream.substr(0, zlibStream.size() / 2), ~0ull, -3, false},
        {"random bytes", random, ~0ull, -3, false},
        {"size below the stream", zlibStream, zlibStream.size() - 10, -3, false},
        {"size beyond the source", zlibStream, zlibStream.size() + 1000000, 0, true},
    };
    for (Row const& row : rows)
    {
        std::string out;
        EXPECT_EQ(Inflate(row.stream, row.size, out), row.result) << row.what;
        if (row.whole)
        {
            EXPECT_EQ(out, text) << row.what;
        }
    }
    // Never more than size bytes are read.
    YMemoryBuffer source(zlibStream.data(), zlibStream.size(), true);
    YMemoryBuffer destination;
    // The result is ignored because 100 bytes are only the start of the stream; what counts is
    // that the source stops exactly at offset 100.
    YZlib::Decompress(source, 100, destination, YZlib::IProgressCallback(), nullptr);
    EXPECT_EQ(source.CurrentOffset(), 100u);
}

TEST(YZlib, SameBufferEmptyRangeAndLevel)
{
    YMemoryBuffer one;
    one.Write("abc", 3);
    one.Seek2(0);
    // One buffer as both source and destination is refused in both directions, before anything is
    // written: its size stays 3.
    EXPECT_EQ(YZlib::Decompress(one, 3, one, YZlib::IProgressCallback(), nullptr), -2);
    EXPECT_EQ(YZlib::Compress(one, 3, one, 6, YZlib::IProgressCallback(), nullptr), -2);
    EXPECT_EQ(one.Size(), 3u);
    YMemoryBuffer out;
    // zlib's levels end at 9, so 10 is refused as an argument.
    EXPECT_EQ(YZlib::Compress(one, 3, out, 10, YZlib::IProgressCallback(), nullptr), -2);

    // An empty range makes a valid empty stream.
    YMemoryBuffer empty;
    YMemoryBuffer stream;
    EXPECT_EQ(YZlib::Compress(empty, 0, stream, 6, YZlib::IProgressCallback(), nullptr), 0);
    // Starts non-empty, so the comparison with the empty string shows that the output was really
    // replaced.
    std::string back = "x";
    EXPECT_EQ(Inflate(Bytes(stream), ~0ull, back), 0);
    EXPECT_EQ(back, "");
}

// The size ~0 is cut to what the source holds, so the callback sees a total of 200000. Input goes
// in steps of 0xFFFF (65535) bytes: three steps make 196605, and the last call reports the
// remaining 3395 as 200000 done.
TEST(YZlib, CompressRoundTripAndProgress)
{
    std::string const text = Text(200000);
    YMemoryBuffer source(text.data(), text.size(), true);
    YMemoryBuffer stream;
    std::vector<std::pair<unsigned long long, unsigned long long>> calls;
    int user = 0;
    // Returning true lets the run go on; the user pointer must arrive unchanged on each call.
    auto const record = [&](unsigned long long const& total, unsigned long long const& done, void* u) {
        EXPECT_EQ(u, &user);
        calls.emplace_back(total, done);
        return true;
    };
    ASSERT_EQ(YZlib::Compress(source, ~0ull, stream, 9, record, &user), 0);
    std::vector<std::pair<unsigned long long, unsigned long long>> const expected = {
        {200000, 0xFFFF}, {200000, 2 * 0xFFFF}, {200000, 3 * 0xFFFF}, {200000, 200000}};
    EXPECT_EQ(calls, expected);
    std::string back;
    EXPECT_EQ(Inflate(Bytes(stream), ~0ull, back), 0);
    EXPECT_EQ(back, text);
}

TEST(YZlib, StoppedRunsAndOutputCap)
{
    std::string const text = Text(300000);
    auto const stop = [](unsigned long long const&, unsigned long long const&, void*) { return false; };
    YMemoryBuffer source(text.data(), text.size(), true);
    YMemoryBuffer stream;
    EXPECT_EQ(YZlib::Compress(source, ~0ull, stream, 6, stop, nullptr), -1);

    // A stream whose input spans several steps, stopped after the first.
    std::string random(200000, '\0');
    std::mt19937 rng(5);
    for (char& c : random)
        c = static_cast<char>(rng());
    std::string const big = Deflated(random, 15);
    YMemoryBuffer in(big.data(), big.size(), true);
    YMemoryBuffer out;
    EXPECT_EQ(YZlib::Decompress(in, ~0ull, out, stop, nullptr), -1);

    // Output beyond the cap.
    std::string const zeros(1 << 20, '\0');
    std::string const bomb = Deflated(zeros, 15);
    YMemoryBuffer b(bomb.data(), bomb.size(), true);
    YMemoryBuffer o;
    EXPECT_EQ(YZlib::Decompress(b, ~0ull, o, YZlib::IProgressCallback(), nullptr, 100000), -5);
    EXPECT_LE(o.Size(), 100000u);
}

TEST(YZlibIO_YBuffer, TableRows)
{
    YMemoryBuffer buffer;
    buffer.Write(std::string(100, 'a').data(), 100);
    buffer.Seek2(60);
    zlib_filefunc64_def table{};
    YZlibIO_YBuffer::Fill(&table);
    EXPECT_EQ(table.zopen64_file(nullptr, nullptr, 0), nullptr);
    // The table's file name argument is the buffer itself, and a null one gives no stream. Opening
    // keeps the buffer's position at 60, so the first read gets 100 - 60 = 40 bytes and the next
    // gets 0.
    voidpf const stream = table.zopen64_file(nullptr, &buffer, 5);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(table.zerror_file(nullptr, stream), 0);
    EXPECT_EQ(table.zerror_file(nullptr, nullptr), -1);
    char data[100];
    EXPECT_EQ(table.zread_file(nullptr, stream, data, 100), 40u);
    EXPECT_EQ(table.zread_file(nullptr, stream, data, 100), 0u);
    // A seek from the end ignores its offset and lands at 100, the buffer's size.
    EXPECT_EQ(table.zseek64_file(nullptr, stream, 12345, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(table.ztell64_file(nullptr, stream), 100u);
    EXPECT_EQ(table.zseek64_file(nullptr, stream, 0, 3), -1);
    // Offsets past the end are refused and never grow the buffer.
    EXPECT_EQ(table.zseek64_file(nullptr, stream, 101, ZLIB_FILEFUNC_SEEK_SET), -1);
    // From position 100 this offset would wrap around to 99, a valid place, so the sum must not be
    // trusted without an overflow check.
    EXPECT_EQ(table.zseek64_file(nullptr, stream, ~0ull, ZLIB_FILEFUNC_SEEK_CUR), -1);
    EXPECT_EQ(YZlibIO_YBuffer::Seek(nullptr, stream, 1000, ZLIB_FILEFUNC_SEEK_SET), -1);
    EXPECT_EQ(buffer.Size(), 100u);
    EXPECT_EQ(table.zseek64_file(nullptr, stream, 10, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(table.zseek64_file(nullptr, stream, 5, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(table.ztell64_file(nullptr, stream), 15u);
    EXPECT_EQ(table.zwrite_file(nullptr, stream, "xyz", 3), 3u);
    // Once set, the error shows in zerror_file, yet closing the stream still succeeds.
    YZlibIO_YBuffer::SetError(stream);
    EXPECT_EQ(table.zerror_file(nullptr, stream), -1);
    EXPECT_EQ(table.zclose_file(nullptr, stream), 0);
    EXPECT_EQ(table.zclose_file(nullptr, nullptr), -1);
    EXPECT_EQ(table.zseek64_file(nullptr, nullptr, 0, 0), -1);
}

TEST(YZlibIO_GenFileBuffer, OpenModesAndReadAheadSizes)
{
    testsupport::TempFolder dir;
    zlib_filefunc64_def table{};
    YZlibIO_GenFileBuffer::Fill(&table);
    std::wstring const missing = dir.Internal() + L"\\missing.zip";
    {
        // The capture lasts for this block only, so the log line must come from the failed open.
        testsupport::LogCapture log;
        EXPECT_EQ(table.zopen64_file(nullptr, missing.c_str(), 5), nullptr);
        EXPECT_TRUE(log.Contains("Silent exception"));
    }
    // Mode 7 creates a missing file; mode 11 truncates.
    voidpf s = table.zopen64_file(nullptr, missing.c_str(), 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(table.zwrite_file(nullptr, s, "hello", 5), 5u);
    EXPECT_EQ(table.zclose_file(nullptr, s), 0);
    struct stat st;
    ASSERT_EQ(::stat((dir.Path() + "/missing.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    s = table.zopen64_file(nullptr, missing.c_str(), 11);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(table.zclose_file(nullptr, s), 0);
    ASSERT_EQ(::stat((dir.Path() + "/missing.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // Minizip's mode is a set of bits: read 1, write 2, existing 4, create 8. So 5 is read and
    // existing, 7 adds write, and 11 is read, write and create. Write alone (2) is not supported
    // and throws an int.
    EXPECT_EQ(YZlibIO_GenFileBuffer::ZlibModeToFileBufferMode(5), YGenericFile::IE_OpenMode_Read);
    EXPECT_EQ(static_cast<unsigned>(YZlibIO_GenFileBuffer::ZlibModeToFileBufferMode(7)), 0x14u);
    EXPECT_EQ(static_cast<unsigned>(YZlibIO_GenFileBuffer::ZlibModeToFileBufferMode(11)), 0xAu);
    EXPECT_THROW(YZlibIO_GenFileBuffer::ZlibModeToFileBufferMode(2), int);

    EXPECT_EQ(YZlibIO_GenFileBuffer::GetDefaultReadBufferSize(), 255u);
    YZlibIO_GenFileBuffer::SetThreadReadBufferSize(65536);
    // Starts at 1, so the 0 read in the other thread shows that the size set here belongs to this
    // thread alone.
    unsigned int other = 1;
    std::thread([&] { other = YZlibIO_GenFileBuffer::GetThreadReadBufferSize(); }).join();
    EXPECT_EQ(YZlibIO_GenFileBuffer::GetThreadReadBufferSize(), 65536u);
    EXPECT_EQ(other, 0u);
    // Puts this thread back to 0, the value a new thread has, so tests that run later on it are
    // not affected.
    YZlibIO_GenFileBuffer::SetThreadReadBufferSize(0);
}
