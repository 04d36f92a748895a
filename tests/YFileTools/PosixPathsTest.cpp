/*
 * Follows POSIX names into the backslash form the tools use and back again, on real files. The
 * first test takes one file with spaces, extra dots and non-ASCII letters through creating,
 * listing, moving and a file URI, and compares the name after each conversion. The second moves
 * between two file systems, and is skipped when the machine offers no second one.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "win32/PathEdge.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

// A temporary folder on another device than the default temporary folder, or empty when there is none.
std::string OtherDeviceFolder(std::string const& than)
{
    // On the same device a plain rename would do, and the test would never meet the cross-device
    // case.
    struct stat a, b;
    if (::stat(than.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        return {};
    std::string pattern = "/dev/shm/vqtest-XXXXXX";
    // mkdtemp writes the name it chose over the X characters, so pattern then holds the real path.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}
} // namespace

TEST(PosixPaths, SpacesDotsAndNonAsciiGoInAndOutUnchanged)
{
    testsupport::TempFolder dir;
    std::string const folder = dir.Path() + "/a.b/Fotos 2021 Ünïcødé 写真";
    std::string const posix = folder + "/IMG 0001.final.heic";
    std::wstring const internal = platform::PosixToInternalPath(posix);
    EXPECT_EQ(internal.find(L'/'), std::wstring::npos);

    // Through the folder and file tools and back to the same POSIX name.
    std::wstring const internalFolder = platform::PosixToInternalPath(folder);
    // Both a.b and the folder below it are missing and have to be made. The stat call with the
    // original POSIX name shows that they were made under exactly those bytes.
    ASSERT_TRUE(Y::CreateDirectoryList(internalFolder));
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    std::ofstream(posix) << "heic";
    EXPECT_TRUE(Y::FileExists(internal));
    EXPECT_EQ(Y::ExtractFileName(internal, L'\\'), L"IMG 0001.final.heic");
    EXPECT_EQ(Y::ExtractFileExtension(internal, L'\\'), L"heic");
    EXPECT_EQ(Y::ExtractFilePath(internal, true, L'\\'), internalFolder + L"\\");

    std::vector<std::wstring> list;
    ASSERT_TRUE(Y::GetFileList(internalFolder, L"*.heic", false, false, list, 0));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], internal);
    std::string back;
    // A result of 0 means the conversion worked.
    ASSERT_EQ(platform::InternalToPosixPath(list[0], back), 0u);
    EXPECT_EQ(back, posix);

    // The name already contains a dot; the extension is still added after it, giving "IMG
    // 0001.final (1).heic".
    std::wstring const moved = Y::ComposeFileName(internalFolder, L"IMG 0001.final (1)", L"heic", L'_', L'\\');
    ASSERT_TRUE(Y::FileMove(internal, moved, false));
    ASSERT_EQ(platform::InternalToPosixPath(moved, back), 0u);
    EXPECT_EQ(back, folder + "/IMG 0001.final (1).heic");
    EXPECT_EQ(testsupport::ReadFileText(back), "heic");
    EXPECT_EQ(Y::FileURIToFilePath(Y::FilePathToFileURI(moved)), moved);
}

TEST(PosixPaths, MoveAcrossDevices)
{
    testsupport::TempFolder dir;
    std::string const other = OtherDeviceFolder(dir.Path());
    if (other.empty())
        GTEST_SKIP() << "no second file system here";
    std::string const source = dir.Path() + "/src file.jpg";
    std::ofstream(source) << "cross-device";
    std::string const target = other + "/dst file.jpg";
    std::wstring const from = platform::PosixToInternalPath(source);
    std::wstring const to = platform::PosixToInternalPath(target);

    // Without replace an existing target stays; with it the copy lands and the source goes.
    std::ofstream(target) << "existing";
    EXPECT_FALSE(Y::FileMove(from, to, false));
    // 183 is ERROR_ALREADY_EXISTS.
    EXPECT_EQ(Y::GetLastError(), 183u);
    EXPECT_EQ(testsupport::ReadFileText(target), "existing");
    EXPECT_EQ(testsupport::ReadFileText(source), "cross-device");
    EXPECT_TRUE(Y::FileMove(from, to, true));
    EXPECT_EQ(testsupport::ReadFileText(target), "cross-device");
    EXPECT_FALSE(Y::FileExists(from));

    // A whole folder cannot be moved across devices; it stays where it was.
    std::string const folder = dir.Path() + "/folder";
    ::mkdir(folder.c_str(), 0700);
    EXPECT_FALSE(
        Y::FileMove(platform::PosixToInternalPath(folder), platform::PosixToInternalPath(other + "/f"), false));
    EXPECT_TRUE(Y::DirectoryExists(platform::PosixToInternalPath(folder)));
    std::error_code ec;
    // This folder is not owned by a TempFolder, so the test removes it itself; with the error code
    // a failed removal does not throw.
    std::filesystem::remove_all(other, ec);
}
