/*
 * Checks directory junctions made, read and deleted through YSystem against what lstat finds on
 * the disk. The fixture gives each test its own temporary folder with a target that holds one
 * file. Tests name the same place in two ways: Path for POSIX calls and In for the wide-character
 * form YSystem takes. Refusals are judged by the captured log lines as well as the return value,
 * so a LogCapture must exist before the call it observes.
 */
#include "LogCapture.h"
#include "TempFolder.h"

#include "YFileTools/YFileToolsV2.h"
#include "YSystem/YSystem.h"

#include "win32/Devices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <string>
#include <vector>

// Every change of the process's file-creation mask made in this test program is counted: another thread would
// create files with whatever mask stands meanwhile.
std::atomic<int> g_UmaskCalls{0};

// Defining the C library's own name here makes the program's calls to umask land in this counter.
// The work goes through the raw system call, because calling umask again would recurse.
extern "C" mode_t umask(mode_t mask)
{
    ++g_UmaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace
{
// lstat looks at the entry itself, so a junction counts as a link whether or not its target
// exists. A missing path gives false.
bool IsLink(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link to a folder gives false here, because lstat does not follow it; only a real directory at
// this path passes.
bool IsPlainFolder(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Junctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::mkdir(m_Folder.Path("target").c_str(), 0755);
        testsupport::WriteFileBytes(m_Folder.Path("target/a.txt"), {'a'});
    }
    std::wstring In(std::string const& name) const { return m_Folder.Internal(name); }

    testsupport::TempFolder m_Folder;
};
} // namespace

TEST_F(Junctions, CreateReadFollowAndDelete)
{
    testsupport::LogCapture capture;
    std::wstring const target = In("target");
    std::wstring const junction = In("link");
    ASSERT_TRUE(YSystem::CreateJunction(target, junction, false));
    EXPECT_TRUE(IsLink(m_Folder.Path("link")));
    EXPECT_EQ(1, YSystem::IsDirectoryJunction(junction));
    std::wstring read;
    ASSERT_TRUE(YSystem::GetJunctionDirectory(junction, read));
    // The target must read back in exactly the form it was given, character for character.
    EXPECT_EQ(target, read);
    EXPECT_TRUE(YFileToolsV2::FileExists(junction + L"\\a.txt"));
    // The answer has three values in these tests: 1 for a junction, 0 for something else that
    // exists and -1 for a missing path.
    EXPECT_EQ(0, YSystem::IsDirectoryJunction(target));

    // Deleting the junction keeps the target and what it holds.
    ASSERT_TRUE(YSystem::DeleteJunction(junction, false));
    EXPECT_FALSE(testsupport::PathExists(m_Folder.Path("link")));
    EXPECT_TRUE(testsupport::PathExists(m_Folder.Path("target/a.txt")));
    EXPECT_TRUE(capture.Lines(LOG_CH_ERROR).empty());
}

TEST_F(Junctions, KeepFolderLeavesAnEmptyFolder)
{
    std::wstring const junction = In("kept");
    ASSERT_TRUE(YSystem::CreateJunction(In("target"), junction, false));
    // With true the junction's name stays in use: an empty folder takes its place, and the target
    // keeps its file.
    ASSERT_TRUE(YSystem::DeleteJunction(junction, true));
    EXPECT_TRUE(IsPlainFolder(m_Folder.Path("kept")));
    EXPECT_FALSE(testsupport::PathExists(m_Folder.Path("kept/a.txt")));
    EXPECT_TRUE(testsupport::PathExists(m_Folder.Path("target/a.txt")));
    // Capturing starts only now, so the log holds nothing from the steps above. Deleting a plain
    // folder is refused without a log line.
    testsupport::LogCapture capture;
    EXPECT_EQ(0, YSystem::IsDirectoryJunction(junction));
    EXPECT_FALSE(YSystem::DeleteJunction(junction, true));
    EXPECT_TRUE(capture.Lines().empty());
}

// The folder kept in a junction's place gets the mode a new folder gets, without the process's mask ever changing.
TEST_F(Junctions, KeptFolderTakesTheMaskWithoutChangingIt)
{
    // A new folder starts from 0777 and loses the mask's bits: 022 gives 0755, 027 gives 0750 and
    // 077 gives 0700.
    for (mode_t const mask : {022, 027, 077})
    {
        SCOPED_TRACE(mask);
        // The number is written in decimal, so mask 022 makes "kept18"; each round gets its own
        // name.
        std::wstring const junction = In("kept" + std::to_string(mask));
        ASSERT_TRUE(YSystem::CreateJunction(In("target"), junction, false));
        // The raw system call bypasses the counter, so any count between the two readings comes
        // from inside DeleteJunction. The old mask is put back before the first ASSERT, which
        // could otherwise leave the test with the mask still changed.
        mode_t const old = static_cast<mode_t>(::syscall(SYS_umask, mask));
        int const before = g_UmaskCalls;
        bool const deleted = YSystem::DeleteJunction(junction, true);
        int const calls = g_UmaskCalls - before;
        ::syscall(SYS_umask, old);
        ASSERT_TRUE(deleted);
        EXPECT_EQ(calls, 0);
        struct stat st;
        ASSERT_EQ(::lstat(m_Folder.Path("kept" + std::to_string(mask)).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask);
    }
}

TEST_F(Junctions, ExistingFolders)
{
    ::mkdir(m_Folder.Path("empty").c_str(), 0755);
    ::mkdir(m_Folder.Path("full").c_str(), 0755);
    testsupport::WriteFileBytes(m_Folder.Path("full/keep.txt"), {'k'});
    testsupport::LogCapture capture;
    // With false even an empty folder blocks the junction; with true, below, the empty folder is
    // turned into one.
    EXPECT_FALSE(YSystem::CreateJunction(In("target"), In("empty"), false));
    EXPECT_TRUE(capture.Contains("Create junction - FAILED - directory already exists - "));
    EXPECT_TRUE(IsPlainFolder(m_Folder.Path("empty")));
    ASSERT_TRUE(YSystem::CreateJunction(In("target"), In("empty"), true));
    EXPECT_EQ(1, YSystem::IsDirectoryJunction(In("empty")));
    // A folder that holds something is not swapped, and stays as it was.
    capture.Clear();
    EXPECT_FALSE(YSystem::CreateJunction(In("target"), In("full"), true));
    EXPECT_TRUE(capture.Contains("Create junction - FAILED - set reparse point - "));
    // 145 is the Win32 code ERROR_DIR_NOT_EMPTY.
    EXPECT_TRUE(capture.Contains("(145) "));
    EXPECT_TRUE(testsupport::PathExists(m_Folder.Path("full/keep.txt")));
}

TEST_F(Junctions, FileLinksMissingPathsAndLongTargets)
{
    ASSERT_EQ(0, ::symlink(m_Folder.Path("target/a.txt").c_str(), m_Folder.Path("filelink").c_str()));
    testsupport::LogCapture capture;
    // A link that leads to a file is no directory junction. It also logs no error, since the
    // single error expected below belongs to the missing path.
    EXPECT_EQ(0, YSystem::IsDirectoryJunction(In("filelink")));
    EXPECT_EQ(-1, YSystem::IsDirectoryJunction(In("missing")));
    auto const errors = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(L"IsDirectoryJunction - FAILED - get file attributes - " + In("missing") + L" - (2) ERROR_FILE_NOT_FOUND",
              errors[0]);
    std::wstring target;
    EXPECT_FALSE(YSystem::GetJunctionDirectory(In("target"), target));

    // A target whose request would not fit 16 KiB is refused before anything is created.
    std::wstring const longTarget = In("target") + L"\\" + std::wstring(8200, L'x');
    // At two bytes a character the 8200 characters alone take 16400 bytes, more than the 16384 of
    // 16 KiB.
    capture.Clear();
    EXPECT_FALSE(YSystem::CreateJunction(longTarget, In("long"), false));
    EXPECT_TRUE(capture.Contains("Create junction - FAILED - target too long - "));
    EXPECT_FALSE(testsupport::PathExists(m_Folder.Path("long")));
}

TEST_F(Junctions, ALoopEndsTheWalks)
{
    // The junction lies inside the folder it points to, so every step through it arrives at the
    // same folder again. A walk with no stop would go ever deeper; this one must return, with two
    // entries.
    ASSERT_TRUE(YSystem::CreateJunction(In("target"), In("target\\loop"), false));
    std::vector<std::wstring> list;
    ASSERT_TRUE(YFileToolsV2::GetFileList2(In("target\\*"), true, true, list, 0));
    EXPECT_EQ(2u, list.size());
}

TEST_F(Junctions, NoLinksOnFatVolumes)
{
    std::string const mountInfo = m_Folder.Path("mountinfo");
    std::FILE* file = std::fopen(mountInfo.c_str(), "w");
    ASSERT_NE(nullptr, file);
    // The invented mount table puts ext4 at the root and vfat at the stick folder; the type
    // follows the lone dash. The folder really lies on the same disk as the rest, so only this
    // table can cause the refusal.
    std::fprintf(file, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / %s rw - vfat /dev/sdb1 rw\n",
                 m_Folder.Path("stick").c_str());
    // Closing writes out the buffered text, so it has to come before the table is put to use.
    std::fclose(file);
    ::mkdir(m_Folder.Path("stick").c_str(), 0755);
    platform::SetDeviceTreeRoots("", mountInfo);
    testsupport::LogCapture capture;
    EXPECT_FALSE(YSystem::CreateJunction(In("target"), In("stick\\j"), false));
    platform::SetDeviceTreeRoots("", "");
    EXPECT_EQ(std::vector<std::wstring>{L"Create junction - FAILED - filesystem is not NTFS - " + In("stick\\j") +
                                        L" - fs - vfat"},
              capture.Bare(LOG_CH_ERROR));
    EXPECT_FALSE(testsupport::PathExists(m_Folder.Path("stick/j")));
}
