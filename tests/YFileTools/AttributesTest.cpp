/*
 * Checks the attribute, access and link functions of YFileToolsV2 against real files. The
 * functions get backslash paths built by In, while the tests prepare and inspect the same files
 * with POSIX calls on the slash paths built by P. A failing call returns false, or the name it was
 * given, and its error code is read with GetLastError. Log lines are checked while a ChannelGuard
 * has a logging channel pushed.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/File.h"
#include "win32/FileSecurity.h"
#include "win32/Memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

// The destructor pops the channel, so it is also taken back when an ASSERT leaves the test early.
struct ChannelGuard
{
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

class Attributes : public ::testing::Test
{
protected:
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }
    void Write(std::string const& name) { std::ofstream(P(name)) << "x"; }
    // Gives the permission bits, or 0 when stat fails, so a result of 0 does not show that the
    // file exists.
    mode_t Mode(std::string const& name) const
    {
        struct stat st;
        return ::stat(P(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST_F(Attributes, ReadOnlyAndCopies)
{
    Write("f");
    ChannelGuard channel(LOG_CH_ERROR);
    // The file is writable already, and the call still succeeds.
    EXPECT_TRUE(Y::SetFileAttribute_ReadOnlyOFF(In(L"f")));
    EXPECT_EQ(Mode("f") & 0200, 0200u);
    ::chmod(P("f").c_str(), 0444);
    EXPECT_TRUE(Y::SetFileAttribute_ReadOnlyOFF(In(L"f")));
    EXPECT_EQ(Mode("f") & 0200, 0200u);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(Y::SetFileAttribute_ReadOnlyOFF(In(L"missing")));
        // 2 is the Windows code ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(Y::GetLastError(), 2u);
        EXPECT_TRUE(log.Contains("Disable read only file attribute (1) - FAILED - "));
    }
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(Y::SetFileAttributesA(In(L"missing"), 0x20));
        EXPECT_TRUE(log.Contains("Set file attributes - FAILED - att - 0x00000020 - "));
    }
    // Hidden and system are accepted silently.
    EXPECT_TRUE(
        Y::SetFileAttributesA(In(L"f"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    // Read-only takes the write bit from owner, group and others alike, hence the mask 0222.
    EXPECT_EQ(Mode("f") & 0222, 0u);
    Write("g");
    // The destination comes first: g takes read-only from f. Further down, f becomes writable
    // again by taking the attributes of h.
    EXPECT_TRUE(Y::CopyFileAttributes(In(L"g"), In(L"f")));
    EXPECT_EQ(Mode("g") & 0222, 0u);
    Write("h");
    EXPECT_TRUE(Y::CopyFileAttributes(In(L"f"), In(L"h")));
    EXPECT_EQ(Mode("f") & 0200, 0200u);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(Y::CopyFileAttributes(In(L"g"), In(L"missing")));
        EXPECT_TRUE(log.Contains("Copy file attributes (1) - FAILED - src - "));
    }
}

TEST_F(Attributes, AccessChecks)
{
    // Root may read and write whatever the mode says, so those rows are left out for it. Execute
    // on mode 0600 is refused even to root, because no execute bit is set.
    bool const root = ::geteuid() == 0;
    struct Row
    {
        mode_t mode;
        DWORD access;
        bool expected;
        bool deniedByModeOnly; // root passes these
    } const rows[] = {
        {0600, GENERIC_READ, true, false},
        {0600, GENERIC_WRITE, true, false},
        {0600, GENERIC_READ | GENERIC_WRITE, true, false},
        {0400, GENERIC_WRITE, false, true},
        {0200, GENERIC_READ, false, true},
        {0700, GENERIC_EXECUTE, true, false},
        {0600, GENERIC_EXECUTE, false, false},
        {0400, FILE_GENERIC_READ, true, false},
    };
    int i = 0;
    for (Row const& row : rows)
    {
        // Each row gets a new file, a0, a1 and so on, so a mode set for one row cannot stop the
        // write of the next.
        std::string const name = "a" + std::to_string(i++);
        Write(name);
        ASSERT_EQ(::chmod(P(name).c_str(), row.mode), 0);
        if (root && row.deniedByModeOnly)
            continue;
        std::wstring const wide(name.begin(), name.end());
        EXPECT_EQ(Y::CanAccessFile(In(wide), row.access), row.expected) << name;
        // CanAccessDir gives the same answers for a plain file, so its result does not show that
        // the path is a folder.
        EXPECT_EQ(Y::CanAccessDir(In(wide), row.access), row.expected) << name;
    }
    EXPECT_FALSE(Y::CanAccessFile(In(L"missing"), GENERIC_READ));
    EXPECT_FALSE(Y::CanAccessFile(L"", GENERIC_READ));
    EXPECT_FALSE(Y::CanAccessDir(In(L"missing"), GENERIC_READ));
    EXPECT_TRUE(Y::CanAccessDir(m_Dir.Internal(), GENERIC_READ));

    // The caller owns the descriptor and frees it with LocalFree. The access list is not freed
    // separately.
    void* descriptor = nullptr;
    ACL* dacl = nullptr;
    EXPECT_FALSE(Y::GetFileSecurityDescriptor(L"", &descriptor, &dacl));
    EXPECT_FALSE(Y::GetFileSecurityDescriptor(In(L"missing"), &descriptor, &dacl));
    ASSERT_TRUE(Y::GetFileSecurityDescriptor(m_Dir.Internal(), &descriptor, &dacl));
    EXPECT_NE(descriptor, nullptr);
    EXPECT_NE(dacl, nullptr);
    ::LocalFree(descriptor);
}

TEST_F(Attributes, RealFileNames)
{
    ASSERT_EQ(::mkdir(P("real").c_str(), 0755), 0);
    Write("real/file.txt");
    // The target is relative, so it is resolved against the folder that holds the link.
    ASSERT_EQ(::symlink("real", P("link").c_str()), 0);
    EXPECT_EQ(Y::GetRealFileName(In(L"link\\file.txt")), In(L"real\\file.txt"));
    EXPECT_EQ(Y::GetRealFileName(In(L"link")), In(L"real"));
    ChannelGuard channel(LOG_CH_ERROR);
    testsupport::LogCapture log;
    // On failure the name comes back unchanged, so only the error code and the log tell it from
    // success.
    EXPECT_EQ(Y::GetRealFileName(In(L"missing")), In(L"missing"));
    EXPECT_EQ(Y::GetLastError(), 2u);
    EXPECT_EQ(log.Lines().size(), 1u);
}
