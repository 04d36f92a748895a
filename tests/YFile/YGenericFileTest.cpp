/*
 * Checks the comparison of whole files and the texts made from file exceptions. A comparison test
 * writes two byte vectors to a temporary folder, opens both files through a Pair and calls Compare
 * on the first with the second as argument. Chunk size and progress step are set on the first
 * file, before that call. The exception tests need no failing file: they build the exception
 * directly and compare the end of its formatted record and its user message.
 */
#include "YFile/YWindowsFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::TempFolder;
using testsupport::WriteFileBytes;
using Mode = YGenericFile::IEOpenMode;

namespace
{
// Two open files with given contents. Members are destroyed in reverse order of declaration, so
// both files go before the folder that holds them.
struct Pair
{
    TempFolder dir;
    YWindowsFile a, b;
    Pair(std::vector<std::uint8_t> const& x, std::vector<std::uint8_t> const& y)
    {
        WriteFileBytes(dir.Path("a"), x);
        WriteFileBytes(dir.Path("b"), y);
        a.Open(dir.Internal("a"), static_cast<Mode>(0x201));
        b.Open(dir.Internal("b"), static_cast<Mode>(0x201));
    }
};

// Byte i is i * 7 + 1 cut to eight bits, so Seq(3) gives 1, 8, 15. Neighbouring bytes differ,
// which makes a comparison at shifted positions show up.
std::vector<std::uint8_t> Seq(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}
} // namespace

TEST(YGenericFileCompare, WholeFilesOfDifferentSizesAreDifferent)
{
    std::vector<std::uint8_t> const base = Seq(10);
    std::vector<std::uint8_t> longer = base;
    // The first ten bytes agree, so only the length tells the two files apart.
    longer.push_back(1);
    Pair longerOther(base, longer);
    EXPECT_FALSE(longerOther.a.Compare(longerOther.b, 0, YGenericFile::IProgressCallback(), nullptr));
    Pair shorterOther(longer, base);
    EXPECT_FALSE(shorterOther.a.Compare(shorterOther.b, 0, YGenericFile::IProgressCallback(), nullptr));
    Pair same(base, base);
    EXPECT_TRUE(same.a.Compare(same.b, 0, YGenericFile::IProgressCallback(), nullptr));
    // Both sides are one object with one file position, and the result must still be equal.
    EXPECT_TRUE(same.a.Compare(same.a, 0, YGenericFile::IProgressCallback(), nullptr));
    std::vector<std::uint8_t> other = base;
    // One bit in the last of ten bytes differs while the sizes match, so the contents must be read
    // to the end.
    other[9] ^= 1;
    Pair differ(base, other);
    EXPECT_FALSE(differ.a.Compare(differ.b, 0, YGenericFile::IProgressCallback(), nullptr));
}

TEST(YGenericFileCompare, ChunksSkipsAndProgress)
{
    std::vector<std::pair<unsigned long long, unsigned long long>> calls;
    YGenericFile::IProgressCallback record = [&](unsigned long long const& total, unsigned long long const& done,
                                                 void*) {
        calls.emplace_back(total, done);
        return true;
    };
    Pair ten(Seq(10), Seq(10));
    // Ten bytes are compared as chunks of 4, 4 and 2, yet with the progress step left alone the
    // callback runs once, at the end.
    ten.a.SetCompareBufferSize(4);
    EXPECT_TRUE(ten.a.Compare(ten.b, 0, record, nullptr));
    EXPECT_EQ(calls, (std::vector<std::pair<unsigned long long, unsigned long long>>{{10, 10}}));
    EXPECT_EQ(ten.a.Tell(), 10);

    // With skip 4, bytes 4-7 and 12-15 are never compared.
    std::vector<std::uint8_t> x = Seq(20), y = Seq(20);
    y[5] ^= 0xFF;
    y[13] ^= 0xFF;
    Pair skipping(x, y);
    skipping.a.SetCompareBufferSize(4);
    calls.clear();
    EXPECT_TRUE(skipping.a.Compare(skipping.b, 4, record, nullptr));
    // Skipped bytes count as done: only 0-3, 8-11 and 16-19 are compared, but the call reports 20
    // of 20.
    EXPECT_EQ(calls, (std::vector<std::pair<unsigned long long, unsigned long long>>{{20, 20}}));
    // Byte 17 lies in the compared chunk 16-19, so this change must be found in spite of the skip.
    y[17] ^= 0xFF;
    Pair tail(x, y);
    tail.a.SetCompareBufferSize(4);
    EXPECT_FALSE(tail.a.Compare(tail.b, 4, YGenericFile::IProgressCallback(), nullptr));

    // A callback that says stop ends the compare.
    Pair stop(Seq(16), Seq(16));
    stop.a.SetCompareBufferSize(4);
    // The step equals the chunk size, so the callback runs after each chunk. It agrees at n = 1
    // and refuses at n = 2, which leaves the position at 8 of 16.
    stop.a.SetBytesToProcessBeforeOnProgress(4);
    int n = 0;
    EXPECT_FALSE(stop.a.Compare(
        stop.b, 0, [&](unsigned long long const&, unsigned long long const&, void*) { return ++n < 2; }, nullptr));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(stop.a.Tell(), 8);

    // Empty files are equal and cause no progress call at all.
    Pair empty({}, {});
    calls.clear();
    EXPECT_TRUE(empty.a.Compare(empty.b, 0, record, nullptr));
    EXPECT_TRUE(calls.empty());
}

TEST(YGenericFileException, RecordsAndUserMessage)
{
    YGenericFile::IException e(L"a.txt", E_IOE_FileNotFound, "FileNotFound", 26, "Open", "YClasses\\YFile\\x", 3);
    EXPECT_EQ(e.UserMessageW(),
              L"An error occurred while accessing file\r\n\r\nFile - a.txt\r\nError - (9)FileNotFound");
    // Only the end of the record is compared. Offset 26 appears there as 1a, padded to sixteen hex
    // digits.
    std::wstring const record = e.Format("C", "F", 1);
    std::wstring const tail = L"[Code       - (9) FileNotFound]\r\n[File       - a.txt]\r\n"
                              L"[Offset     - 0x000000000000001a]";
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);

    // A file that was never opened has no name, hence the empty File entry below.
    YWindowsFile closed;
    YGenericFile::IException io(
        &closed, E_IOE_IOError, "IOError", 0,
        YGenericFile::IException::IIOError(YGenericFile::IException::IE_IOType_WN, 5u, L"ERROR_ACCESS_DENIED"));
    std::wstring const ioTail = L"[File       - ]\r\n[Offset     - 0x0000000000000000]\r\n"
                                L"[WN IO Error  - (5) ERROR_ACCESS_DENIED]";
    std::wstring const ioRecord = io.Format("C", "F", 1);
    EXPECT_EQ(ioRecord.substr(ioRecord.size() - ioTail.size()), ioTail);
    EXPECT_EQ(io.UserMessageW(),
              L"An error occurred while accessing file\r\n\r\nFile - \r\nError - (10)IOError - ERROR_ACCESS_DENIED(5)");
    YGenericFile::IException full(
        &closed, E_IOE_DiskFull, "DiskFull", 0,
        YGenericFile::IException::IIOError(YGenericFile::IException::IE_IOType_WN, 112u, L"ERROR_DISK_FULL"));
    std::wstring const fullRecord = full.Format("C", "F", 1);
    // For a full disk the record leaves out the system error line, though the exception still
    // carries code 112.
    EXPECT_EQ(fullRecord.find(L"WN IO Error"), std::wstring::npos);
    EXPECT_EQ(full.GetIOError().m_ErrorCode, 112);
}
