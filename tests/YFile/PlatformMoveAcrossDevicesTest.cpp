// The move stand-in across devices: a replaced destination is never lost.
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
dev_t DeviceOf(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::string MakeFolder(std::string const& parent)
{
    std::string pattern = parent + "/vqmoveXXXXXX";
    char const* made = ::mkdtemp(&pattern[0]);
    return made ? made : std::string();
}
} // namespace

// The source folder is not writable by the user who moves: the copy replaces the destination, the source cannot be
// removed, and the move answers success with both files in place (as Windows does), never removing the copy.
TEST(PlatformMoveAcrossDevices, ASourceThatCannotBeRemovedLeavesBothFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    std::string const from = MakeFolder("/tmp");
    std::string const to = MakeFolder("/dev/shm");
    if (from.empty() || to.empty() || DeviceOf(from) == DeviceOf(to))
        GTEST_SKIP() << "no second device for a cross-device move";
    uid_t const nobody = 65534;
    testsupport::WriteFileText(from + "/src", "new picture");
    testsupport::WriteFileText(to + "/dst", "old picture");
    ::chmod(from.c_str(), 0755);
    ::chmod((from + "/src").c_str(), 0644);
    ASSERT_EQ(::chown(to.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown((to + "/dst").c_str(), nobody, nobody), 0);

    std::wstring const source = platform::PosixToInternalPath(from + "/src");
    std::wstring const dest = platform::PosixToInternalPath(to + "/dst");
    pid_t const child = ::fork();
    if (child == 0)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        BOOL const moved =
            ::MoveFileExW(source.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
        ::_exit(moved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testsupport::ReadFileText(to + "/dst"), "new picture");
    EXPECT_EQ(testsupport::ReadFileText(from + "/src"), "new picture");
    std::remove((from + "/src").c_str());
    std::remove((to + "/dst").c_str());
    ::rmdir(from.c_str());
    ::rmdir(to.c_str());
}
