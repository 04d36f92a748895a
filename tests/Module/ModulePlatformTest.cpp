// The small platform pieces the module's entry points use: file identity, shell notices, the float mask.
#include "TempFolder.h"
#include "vcl/FloatMask.h"
#include "win32/FileIdentity.h"
#include "win32/PathEdge.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// The hard link shares the inode of a.heic and the symbolic link is followed to it, while
// copy.heic holds the same byte in an inode of its own: sameness rests on the file's identity, not
// on its contents.
TEST(FileIdentity, NamesTheSameFileThroughLinksAndNotThroughCopies)
{
    testsupport::TempFolder folder;
    std::string const a = folder.Path() + "/a.heic";
    std::ofstream(a) << "x";
    std::ofstream(folder.Path() + "/copy.heic") << "x";
    ASSERT_EQ(::link(a.c_str(), (folder.Path() + "/hard").c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), (folder.Path() + "/soft").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder.Path() + "/fifo").c_str(), 0600), 0);
    auto in = [&](char const* name) { return platform::PosixToInternalPath(folder.Path() + "/" + name); };

    EXPECT_TRUE(platform::IsSameFile(in("a.heic"), in("a.heic")));
    EXPECT_TRUE(platform::IsSameFile(in("a.heic"), in("hard")));
    EXPECT_TRUE(platform::IsSameFile(in("soft"), in("a.heic")));
    EXPECT_FALSE(platform::IsSameFile(in("a.heic"), in("copy.heic")));
    // A name that does not exist gives a plain false, even beside one that does.
    EXPECT_FALSE(platform::IsSameFile(in("a.heic"), in("missing")));

    platform::FileIdentity id;
    ASSERT_TRUE(platform::GetFileIdentity(in("a.heic"), id));
    EXPECT_TRUE(id.regular);
    // A FIFO is answered without opening it (which would block).
    ASSERT_TRUE(platform::GetFileIdentity(in("fifo"), id));
    EXPECT_FALSE(id.regular);
    EXPECT_FALSE(platform::GetFileIdentity(in("missing"), id));
    // 2 is the Windows code for a file not found, 3 (below) for a path not found. Each is read
    // right after the call that failed, before another call can replace it.
    EXPECT_EQ(GetLastError(), 2u);
    EXPECT_FALSE(platform::GetFileIdentity(L"C:\\a.heic", id));
    EXPECT_EQ(GetLastError(), 3u);
}

TEST(ShellNotice, IsRecorded)
{
    // The count covers the whole process, so the test checks its growth by one and not its value.
    unsigned long long const before = platform::ShellNoticeCount();
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    EXPECT_EQ(platform::ShellNoticeCount(), before + 1);
    platform::ShellNotice notice;
    ASSERT_TRUE(platform::LastShellNotice(notice));
    EXPECT_EQ(notice.eventId, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(notice.flags, SHCNF_IDLIST);
    EXPECT_EQ(notice.item1, nullptr);
}

TEST(FloatMask, AddingOverflowAndUnderflowKeepsTheOtherMembers)
{
    TFPUExceptionMask const original = GetExceptionMask();
    // Unmask division by zero, then add overflow and underflow as the load hook does.
    SetExceptionMask(original & ~static_cast<TFPUExceptionMask>(exZeroDivide | exOverflow | exUnderflow));
    // A set bit masks its exception. The mask is read back, so what follows starts from what
    // really took effect.
    TFPUExceptionMask const before = GetExceptionMask();
    EXPECT_FALSE(before & exZeroDivide);
    SetExceptionMask(before | exOverflow | exUnderflow);
    TFPUExceptionMask const after = GetExceptionMask();
    EXPECT_TRUE(after & exOverflow);
    EXPECT_TRUE(after & exUnderflow);
    // Still clear: the new bits were joined to the mask in force, not to a default one.
    EXPECT_FALSE(after & exZeroDivide);
    // Put back for the tests that run after this one; the checks above are EXPECTs, so a failed
    // one still gets here.
    SetExceptionMask(original);
    EXPECT_EQ(GetExceptionMask(), original);
}
