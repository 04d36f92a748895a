/*
 * Checks the copy functions of YFileToolsV2 on real files: what arrives at the destination, what
 * survives a refused or cancelled copy, and which progress calls and error codes result. The
 * functions get backslash paths from In, and the tests read the outcome through the slash paths
 * from P. Failures return false; the code is then read with GetLastError and the log lines are
 * caught while a ChannelGuard is in force.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/FileCopy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace
{
using Y = YFileToolsV2;

// Must outlive the calls whose log lines a test looks for, since its destructor pops the channel.
struct ChannelGuard
{
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

class Copy : public ::testing::Test
{
protected:
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }
    void Write(std::string const& name, std::string const& bytes) { std::ofstream(P(name), std::ios::binary) << bytes; }
    std::string Read(std::string const& name) const
    {
        std::ifstream in(P(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // lstat does not follow links, so even a link that leads nowhere counts as existing.
    bool Exists(std::string const& name) const
    {
        struct stat st;
        return ::lstat(P(name).c_str(), &st) == 0;
    }

    testsupport::TempFolder m_Dir;
};

using Calls = std::vector<std::pair<unsigned long long, unsigned long long>>;
} // namespace

TEST_F(Copy, SafeFileCopyRefusesTheSourceItself)
{
    Write("src.txt", "same text");
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    // A hard link is the same file under a second name, which comparing the path texts cannot
    // reveal.
    ASSERT_EQ(::link(P("src.txt").c_str(), P("hard.txt").c_str()), 0);
    ChannelGuard channel(LOG_CH_ERROR);
    // The same text: nothing is opened.
    EXPECT_FALSE(Y::SafeFileCopy(In(L"src.txt"), In(L"src.txt"), true, Y::IProgressCallback(), nullptr));
    // The same file under other names: refused at the destination open, nothing deleted.
    for (std::wstring const& other : {In(L"hard.txt"), In(L"sub\\..\\src.txt"), In(L".\\src.txt")})
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(Y::SafeFileCopy(In(L"src.txt"), other, true, Y::IProgressCallback(), nullptr));
        // 32 is the Windows code ERROR_SHARING_VIOLATION: the destination is the file already open
        // as the source.
        EXPECT_EQ(Y::GetLastError(), 32u);
        EXPECT_TRUE(log.Contains("Silent exception"));
        // Overwriting is allowed here, so opening the destination by emptying it would destroy the
        // source. Its text is read again after each attempt.
        EXPECT_EQ(Read("src.txt"), "same text");
        EXPECT_EQ(Read("hard.txt"), "same text");
        EXPECT_FALSE(Y::SimpleFileCopy(In(L"src.txt"), other, true));
        EXPECT_EQ(Read("src.txt"), "same text");
    }
}

TEST_F(Copy, SafeFileCopyCarriesTimesAndReadOnly)
{
    Write("empty", "");
    Calls calls;
    auto const record = [&](unsigned long long const& total, unsigned long long const& done, void*) {
        calls.emplace_back(total, done);
        return true;
    };
    EXPECT_TRUE(Y::SafeFileCopy(In(L"empty"), In(L"empty2"), false, record, nullptr));
    // An empty file still gets two calls, one at the start and one at the end, both with 0 of 0.
    EXPECT_EQ(calls, (Calls{{0, 0}, {0, 0}}));
    EXPECT_TRUE(Exists("empty2"));

    std::string const body(300000, 'q');
    Write("ro.bin", body);
    struct utimbuf const when = {1500000000, 1500000000};
    ASSERT_EQ(::utime(P("ro.bin").c_str(), &when), 0);
    // The source is made read-only last, after its contents and time are set.
    ASSERT_EQ(::chmod(P("ro.bin").c_str(), 0444), 0);
    calls.clear();
    EXPECT_TRUE(Y::SafeFileCopy(In(L"ro.bin"), In(L"copy.bin"), false, record, nullptr));
    EXPECT_EQ(Read("copy.bin"), body);
    // Only the first and the last call are fixed. How many come between them is left open.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), (std::pair<unsigned long long, unsigned long long>(300000, 0)));
    EXPECT_EQ(calls.back(), (std::pair<unsigned long long, unsigned long long>(300000, 300000)));
    struct stat st;
    ASSERT_EQ(::stat(P("copy.bin").c_str(), &st), 0);
    // The copy takes over the modification time and the missing write bits, although it had to be
    // written first.
    EXPECT_EQ(st.st_mtime, 1500000000);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Overwrite false onto an existing file: refused, the file unchanged.
    Write("exists", "old");
    EXPECT_FALSE(Y::SafeFileCopy(In(L"ro.bin"), In(L"exists"), false, Y::IProgressCallback(), nullptr));
    EXPECT_EQ(Read("exists"), "old");
}

TEST_F(Copy, CancelledCopiesLeaveNothingAndKeepTheOldTarget)
{
    Write("src", std::string(5000, 's'));
    // Refuses at the first call, so the copy is cancelled as soon as it asks.
    auto const refuse = [](unsigned long long const&, unsigned long long const&, void*) { return false; };
    ChannelGuard channel(LOG_CH_ERROR);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(Y::SafeFileCopy(In(L"src"), In(L"dst"), false, refuse, nullptr));
        EXPECT_TRUE(log.Contains("Copy file - ABORTED - "));
        EXPECT_TRUE(log.Contains("(1235)"));
    }
    // 1235 is the Windows code ERROR_REQUEST_ABORTED.
    EXPECT_EQ(Y::GetLastError(), 1235u);
    EXPECT_FALSE(Exists("dst"));

    Write("old", "old target");
    EXPECT_FALSE(Y::CopyFileW(In(L"src"), In(L"old"), true, refuse, nullptr));
    EXPECT_EQ(Y::GetLastError(), 1235u);
    // The old contents must survive a cancelled copy even though overwriting was allowed.
    EXPECT_EQ(Read("old"), "old target");
    EXPECT_FALSE(Y::FileCopy(In(L"src"), In(L"old"), true, refuse, nullptr));
    EXPECT_EQ(Read("old"), "old target");

    // A consenting callback hears from the copy before the first byte and at its end.
    Calls calls;
    auto const record = [&](unsigned long long const& total, unsigned long long const& done, void*) {
        calls.emplace_back(total, done);
        return true;
    };
    EXPECT_TRUE(Y::CopyFileW(In(L"src"), In(L"old"), true, record, nullptr));
    EXPECT_EQ(Read("old"), std::string(5000, 's'));
    // Exactly two calls for 5000 bytes: 0 done at the start and 5000 at the end.
    EXPECT_EQ(calls, (Calls{{5000, 0}, {5000, 5000}}));
    EXPECT_FALSE(Y::CopyFileW(In(L"src"), In(L"old"), false, record, nullptr));
    // 80 is the Windows code ERROR_FILE_EXISTS.
    EXPECT_EQ(Y::GetLastError(), 80u);
}

TEST_F(Copy, RetryForms)
{
    ChannelGuard channel(LOG_CH_ERROR);
    {
        testsupport::LogCapture log;
        // A missing source has its own message, different from the one for used-up attempts.
        EXPECT_FALSE(Y::CopyWithRetry(In(L"missing"), In(L"x"), true, 1, 3));
        EXPECT_TRUE(log.Contains("Copy with retry - FAILED - source does not exist - "));
    }
    Write("src", "retry");
    EXPECT_TRUE(Y::CopyWithRetry(In(L"src"), In(L"dst"), false, 1, 0));
    {
        testsupport::LogCapture log;
        // The copy above has created dst, so without overwrite every attempt fails until the limit
        // is reached.
        EXPECT_FALSE(Y::CopyWithRetry(In(L"src"), In(L"dst"), false, 1, 2));
        EXPECT_TRUE(log.Contains("Copy with retry - FAILED - max iterations reached - from - "));
    }
    EXPECT_TRUE(Y::SimpleFileCopyWithRetry(In(L"src"), In(L"dst2"), false, 1, 2));
    EXPECT_EQ(Read("dst2"), "retry");
    {
        testsupport::LogCapture log;
        // The simple form reports a missing source as used-up attempts, not with a message of its
        // own.
        EXPECT_FALSE(Y::SimpleFileCopyWithRetry(In(L"missing"), In(L"dst3"), false, 1, 2));
        EXPECT_TRUE(log.Contains("Simple copy with retry - FAILED - max iterations reached - "));
    }
    // The failed attempts must not leave an empty destination behind.
    EXPECT_FALSE(Exists("dst3"));
}
