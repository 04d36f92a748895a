/*
 * Exercises file sizes, timestamps, local time conversion and wildcard search against real files
 * in a temporary folder. The fixture names the same file in two ways: the internal backslash form
 * goes to the functions under test, and the POSIX form goes to the system calls that prepare or
 * verify the result. Times are therefore checked independently of the code that set them.
 */
#include "YFileTools/YFileToolsV2.h"
#include "Environment.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

// The test framework builds a new fixture object for each test, so files written by one test are
// not expected by another.
class FileToolsTimes : public ::testing::Test
{
protected:
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string Posix(std::wstring const& name) const
    {
        std::string out;
        platform::InternalToPosixPath(In(name), out);
        return out;
    }
    void Write(std::wstring const& name, std::string const& content)
    {
        std::ofstream(Posix(name), std::ios::binary) << content;
    }
    testsupport::TempFolder m_Dir;
};

unsigned long long Count(FILETIME const& ft)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
} // namespace

TEST_F(FileToolsTimes, SizesOfFilesFoldersAndMissingNames)
{
    Write(L"five", "12345");
    Write(L"empty", "");
    ::mkdir(Posix(L"dir").c_str(), 0755);
    // Starts at a value no file here has, so a call that leaves it untouched is noticed.
    unsigned long long size = 99;
    EXPECT_TRUE(Y::FileSize(In(L"five"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(Y::FileSize(In(L"dir"), size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Y::GetFileSize(In(L"empty")), 0u);

    testsupport::LogCapture log;
    Y::PushErrorLoggingChannel(16);
    // A failed call must overwrite this 7 with 0, not leave the old size behind.
    size = 7;
    EXPECT_FALSE(Y::FileSize(In(L"missing"), size));
    Y::PopErrorLoggingChannel();
    EXPECT_EQ(size, 0u);
    // Code 2 is file not found, and it has to survive the pop of the logging channel.
    EXPECT_EQ(Y::GetLastError(), 2u);
    EXPECT_TRUE(log.Contains("Get file size (1) - FAILED - "));
    // The overload that returns the size gives 0 for a missing file as well as for an empty one,
    // so its result alone cannot tell them apart.
    EXPECT_EQ(Y::FileSize(In(L"missing")), 0u);

    // The last argument decides whether a missing file is created. With false the call fails and
    // leaves nothing behind.
    EXPECT_FALSE(Y::SetFileSize(In(L"new"), 10, false));
    EXPECT_FALSE(Y::FileExists(In(L"new")));
    EXPECT_TRUE(Y::SetFileSize(In(L"new"), 10, true));
    EXPECT_EQ(Y::GetFileSize(In(L"new")), 10u);
    EXPECT_TRUE(Y::SetFileSize(In(L"five"), 0, false));
    EXPECT_EQ(Y::GetFileSize(In(L"five")), 0u);
}

TEST_F(FileToolsTimes, CopyFileDateCopiesTheWriteTime)
{
    Write(L"src", "a");
    Write(L"dst", "b");
    // utimensat takes the access time first and the write time second. Different values reveal a
    // swap of the two.
    struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Posix(L"src").c_str(), times, 0), 0);
    ASSERT_TRUE(Y::CopyFileDate(In(L"src"), In(L"dst")));
    struct stat st;
    ASSERT_EQ(::stat(Posix(L"dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1500000000);
    long long c = 0, a = 0, w = 0;
    ASSERT_TRUE(Y::GetFileDate(In(L"dst"), &c, &a, &w));
    EXPECT_EQ(w, 1600000000);
    EXPECT_EQ(a, 1500000000);

    // Missing source: false, destination untouched.
    EXPECT_FALSE(Y::CopyFileDate(In(L"none"), In(L"dst")));
    ASSERT_EQ(::stat(Posix(L"dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);

    FILETIME write{};
    ASSERT_TRUE(Y::GetFileTime(In(L"dst").c_str(), nullptr, nullptr, &write));
    // FILETIME counts 100 ns ticks from 1601, which is 11644473600 seconds before 1970. Adding
    // that offset and multiplying by 10000000 gives 132444736000000000.
    EXPECT_EQ(Count(write), (1600000000ull + 11644473600ull) * 10000000ull);
    // All three outputs are optional, and asking for none of them still succeeds.
    EXPECT_TRUE(Y::GetFileTime(In(L"dst").c_str(), nullptr, nullptr, nullptr));
}

TEST_F(FileToolsTimes, LocalConversionsUseTheBiasInForceNow)
{
    // UTC+2 all year: the bias is the same whatever the date.
    testsupport::TimeZoneGuard tz("XYZ-2");
    // The 64-bit tick count is split into its low and high halves, in the order of the FILETIME
    // members.
    FILETIME const ft{static_cast<DWORD>(((1600000000ull + 11644473600ull) * 10000000ull) & 0xFFFFFFFFu),
                      static_cast<DWORD>(((1600000000ull + 11644473600ull) * 10000000ull) >> 32)};
    std::tm local{};
    ASSERT_TRUE(FFileTimeToLocalFileTime(ft, &local));
    // 2020-09-13 12:26:40 UTC
    EXPECT_EQ(local.tm_year, 120);
    // Months count from 0, so 8 is September. The hour below is 12 UTC plus the 2 hours of the
    // zone.
    EXPECT_EQ(local.tm_mon, 8);
    EXPECT_EQ(local.tm_mday, 13);
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(local.tm_min, 26);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(local, &back));
    EXPECT_EQ(Count(back), Count(ft));

    Write(L"f", "x");
    std::tm write = local;
    // Only the write time is passed. Local 14:26:40 must be stored as 12:26:40 UTC, which is
    // 1600000000.
    ASSERT_TRUE(Y::SetFileDate(In(L"f"), nullptr, nullptr, &write));
    struct stat st;
    ASSERT_EQ(::stat(Posix(L"f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    std::tm got{};
    ASSERT_TRUE(Y::GetFileDate(In(L"f"), nullptr, nullptr, &got));
    EXPECT_EQ(got.tm_hour, 14);
}

TEST_F(FileToolsTimes, FindStandInMatchesCaseSensitively)
{
    Write(L"a.jpg", "");
    Write(L"b.JPG", "");
    Write(L"c.txt", "");
    auto names = [&](std::wstring const& pattern, DWORD& error) {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW data;
        HANDLE h = ::FindFirstFileW(In(pattern).c_str(), &data);
        // The error code is taken straight after the search starts, before another call can
        // replace it.
        error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (h == INVALID_HANDLE_VALUE)
            return out;
        // FindFirstFileW has already filled data with the first match, so it is stored before
        // asking for the next one.
        do
            out.push_back(data.cFileName);
        while (::FindNextFileW(h, &data));
        ::FindClose(h);
        return out;
    };
    DWORD error = 0;
    EXPECT_EQ(names(L"*.jpg", error), (std::vector<std::wstring>{L"a.jpg"}));
    // In the name .. the ? takes the first dot, the literal dot the second, and * matches nothing.
    // A single dot is too short to match.
    EXPECT_EQ(names(L"?.*", error), (std::vector<std::wstring>{L"..", L"a.jpg", L"b.JPG", L"c.txt"}));
    EXPECT_EQ(names(L"*.*", error), (std::vector<std::wstring>{L".", L"..", L"a.jpg", L"b.JPG", L"c.txt"}));
    EXPECT_TRUE(names(L"*.png", error).empty());
    // An existing folder without a match reports 2, while a missing folder reports 3, path not
    // found.
    EXPECT_EQ(error, 2u);
    EXPECT_TRUE(names(L"nodir\\*", error).empty());
    EXPECT_EQ(error, 3u);
}
