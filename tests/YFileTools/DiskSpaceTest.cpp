/*
 * Runs the disk space, drive accessibility and directory statistics calls of YFileToolsV2 against
 * a real temporary folder. Files are made through POSIX paths and queried through the backslash
 * form of the same paths. LogCapture collects what the calls log, and a pushed error channel
 * decides whether some failures are logged at all, so the tests check silence as well as text.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

struct ChannelGuard
{
    // Push and pop are tied to the scope, so the channel is also removed when an ASSERT leaves the
    // test early.
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

class DiskSpace : public ::testing::Test
{
protected:
    // In gives the internal backslash path and P the POSIX path of the same entry. In("a.b") and
    // P("a.b") must name one folder, or the setup and the calls would look at different places.
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST_F(DiskSpace, SameVolumeSameSizes)
{
    ::mkdir(P("a.b").c_str(), 0700);
    Y::IDiskSpace top, inner;
    ASSERT_TRUE(Y::GetDiskSpace2(m_Dir.Internal(), top));
    ASSERT_TRUE(Y::GetDiskSpace2(In(L"a.b"), inner));
    EXPECT_GT(top.m_TotalBytes, 0u);
    // The caller's share can be smaller than the free space because a file system may reserve
    // blocks. Between the two folders only the totals are compared, as free space can change from
    // one call to the next.
    EXPECT_LE(top.m_FreeBytesToCaller, top.m_FreeBytes);
    EXPECT_LE(top.m_FreeBytes, top.m_TotalBytes);
    EXPECT_EQ(top.m_TotalBytes, inner.m_TotalBytes);
    Y::IDiskSpace narrow = Y::GetDiskSpace(std::string("\\"));
    EXPECT_GT(narrow.m_TotalBytes, 0u);
}

TEST_F(DiskSpace, FailuresClearTheSizesAndThrowInTheThrowingForms)
{
    testsupport::LogCapture log;
    // The sizes start at 1, 2 and 3, so a sum of zero shows that the failed call cleared them.
    Y::IDiskSpace space{1, 2, 3};
    EXPECT_FALSE(Y::GetDiskSpace2(L"Q:\\", space));
    EXPECT_EQ(space.m_FreeBytes + space.m_FreeBytesToCaller + space.m_TotalBytes, 0u);
    EXPECT_EQ(Y::GetLastError(), 3u);
    // No channel has been pushed yet, so the failure sets the last error but logs nothing.
    EXPECT_TRUE(log.Lines().empty());

    ChannelGuard channel(16);
    try
    {
        Y::GetDiskSpace(L"Q:\\");
        ADD_FAILURE() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Get disk space - FAILED - Q:\\ - error - ERROR_PATH_NOT_FOUND");
    }
    try
    {
        Y::GetDiskSpace(std::string("Q:\\"));
        ADD_FAILURE() << "no exception";
    }
    catch (YException& e)
    {
        // The narrow form throws a shorter message than the wide one: it leaves out the error
        // name.
        EXPECT_STREQ(e.Message(), "Get disk space - FAILED - Q:\\");
    }
    std::vector<std::wstring> const lines = log.Bare(16);
    // One line for each of the two throwing calls; the first belongs to the wide form.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              L"Get disk space - FAILED - Q:\\ - ERROR_PATH_NOT_FOUND - win error - (3) ERROR_PATH_NOT_FOUND");
}

TEST_F(DiskSpace, DriveAccessibility)
{
    std::ofstream(P("file.txt")) << "x";
    // Missing trailing folders don't count against the drive: the path is shortened until
    // something that exists is reached. An existing file is enough too.
    EXPECT_TRUE(Y::IsDriveAccessible(In(L"missing\\folder\\")));
    EXPECT_TRUE(Y::IsDriveAccessible2(In(L"missing\\folder\\"), true));
    EXPECT_TRUE(Y::IsDriveAccessible(In(L"file.txt")));
    EXPECT_TRUE(Y::IsDriveAccessible2(In(L"file.txt"), false));
    // A missing top-level folder still reaches the root.
    EXPECT_TRUE(Y::IsDriveAccessible(L"\\no-such-top-folder-here\\x"));
    EXPECT_FALSE(Y::IsDriveAccessible(L""));

    testsupport::LogCapture log;
    EXPECT_FALSE(Y::IsDriveAccessible2(L"", false));
    EXPECT_TRUE(log.Lines().empty());
    // The second argument turns logging on by itself; no channel is pushed in this test. An empty
    // value is logged on channel 16, an inaccessible relative path on channel 2.
    EXPECT_FALSE(Y::IsDriveAccessible2(L"", true));
    EXPECT_EQ(log.Bare(16), std::vector<std::wstring>{L"IsDriveAccessible2 - value is empty"});

    log.Clear();
    EXPECT_FALSE(Y::IsDriveAccessible2(L"rel\\missing", true));
    EXPECT_EQ(log.Bare(2), std::vector<std::wstring>{L"IsDriveAccessible2 - drive is not accessible - rel\\missing"});

    // A drive form never shortens: the walk ends through the failure count.
    log.Clear();
    EXPECT_FALSE(Y::IsDriveAccessible(L"Q:\\x"));
    EXPECT_FALSE(Y::IsDriveAccessible2(L"Q:\\x", true));
    // Just one line is expected after two failing calls, since the form without the flag stays
    // silent.
    EXPECT_EQ(log.Bare(16),
              std::vector<std::wstring>{L"IsDriveAccessible2 - too many iterations - drive is not accessible - Q:\\x"});
}

TEST_F(DiskSpace, DirectoryStats)
{
    ::mkdir(P("sub").c_str(), 0700);
    ::mkdir(P("sub/deeper").c_str(), 0700);
    std::ofstream(P("ten")) << std::string(10, 'x');
    std::ofstream(P("twenty")) << std::string(20, 'x');
    std::ofstream(P("sub/one")) << "1";
    std::ofstream(P("sub/deeper/two")) << "22";

    Y::IDirectoryStats stats{9, 9, 9};
    // Depth 0 reads the top folder only: 10 + 20 = 30 bytes, with sub counted but not entered.
    // Depth 1 adds sub/one and the folder deeper. Depth -1 has no limit and reaches all four
    // files, 10 + 20 + 1 + 2 = 33 bytes. The same stats object is reused, so each call must start
    // again from zero.
    ASSERT_TRUE(Y::GetDirectoryStats(m_Dir.Internal(), 0, stats, false));
    EXPECT_EQ(stats.m_NumFiles, 2u);
    EXPECT_EQ(stats.m_NumDirs, 1u);
    EXPECT_EQ(stats.m_TotalSize, 30u);
    ASSERT_TRUE(Y::GetDirectoryStats(m_Dir.Internal(), 1, stats, false));
    EXPECT_EQ(stats.m_NumFiles, 3u);
    EXPECT_EQ(stats.m_NumDirs, 2u);
    ASSERT_TRUE(Y::GetDirectoryStats(m_Dir.Internal() + L"\\", -1, stats, false));
    EXPECT_EQ(stats.m_NumFiles, 4u);
    EXPECT_EQ(stats.m_TotalSize, 33u);

    // Links to folders (a loop included) count once and are not entered.
    ASSERT_EQ(::symlink(m_Dir.Path().c_str(), P("sub/loop").c_str()), 0);
    ASSERT_TRUE(Y::GetDirectoryStats(m_Dir.Internal(), -1, stats, false));
    EXPECT_EQ(stats.m_NumFiles, 4u);
    // The three folders are sub, deeper and the link itself. Following the link would lead back to
    // the top and count the files again.
    EXPECT_EQ(stats.m_NumDirs, 3u);

    // The Rec form adds to what is there.
    ASSERT_TRUE(Y::GetDirectoryStatsRec(In(L"sub\\deeper"), -1, stats, false));
    // The four files from the call before plus the one in deeper make five.
    EXPECT_EQ(stats.m_NumFiles, 5u);

    // A sparse file of 5 GiB counts exactly.
    int const fd = ::open(P("big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the test needs hardly any disk space. 5
    // << 30 is 5368709120, which doesn't fit in 32 bits, so a narrower sum would come out wrong.
    ASSERT_EQ(::ftruncate(fd, 5ll << 30), 0);
    ::close(fd);
    ASSERT_TRUE(Y::GetDirectoryStats(m_Dir.Internal(), 0, stats, false));
    EXPECT_EQ(stats.m_TotalSize, 30u + (5ull << 30));

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    EXPECT_FALSE(Y::GetDirectoryStats(In(L"missing"), 0, stats, false));
    // A failed call leaves zeros, not the counts of the previous success.
    EXPECT_EQ(stats.m_NumFiles + stats.m_NumDirs, 0u);
    EXPECT_TRUE(log.Contains("List directory - FAILED - "));
    EXPECT_TRUE(log.Contains("missing\\*.*"));
}
