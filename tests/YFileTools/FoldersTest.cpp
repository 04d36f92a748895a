/*
 * Covers the folder calls of YFileToolsV2: creating chains, finding parents, emptying, deleting,
 * changing the working directory and copying trees. Each test builds a small tree with POSIX
 * calls, runs the library on the backslash form of the same paths and looks at the disk
 * afterwards. Links out of the tree, and one back into it, show that emptying and copying don't
 * follow them. Failures are checked by last error and by the captured log on a pushed channel.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

struct ChannelGuard
{
    // The destructor pops the channel, so a test that stops at an ASSERT doesn't leave it pushed
    // for the next one.
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

class Folders : public ::testing::Test
{
protected:
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }
    void Write(std::string const& name, std::string const& bytes = "x") { std::ofstream(P(name)) << bytes; }
    void MkDir(std::string const& name) { ASSERT_EQ(::mkdir(P(name).c_str(), 0755), 0); }
    // lstat doesn't follow links, so a link counts as present even if its target is gone. The link
    // tests depend on this.
    static bool Exists(std::string const& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST_F(Folders, CreateOneAndChains)
{
    EXPECT_TRUE(Y::CreateDirectoryA(In(L"one")));
    // Creating a folder that already exists succeeds, but a file of that name fails with 183.
    EXPECT_TRUE(Y::CreateDirectoryA(In(L"one")));
    struct stat st;
    ASSERT_EQ(::stat(P("one").c_str(), &st), 0);
    // New folders are open to their owner only. The test's own MkDir asks for 0755, so it can't
    // stand in for this check.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The single form doesn't create missing parents; CreateDirectoryList does.
    EXPECT_FALSE(Y::CreateDirectoryA(In(L"no\\parent")));
    EXPECT_EQ(Y::GetLastError(), 3u);
    Write("file");
    EXPECT_FALSE(Y::CreateDirectoryA(In(L"file")));
    EXPECT_EQ(Y::GetLastError(), 183u);

    // A rooted chain keeps its root; a doubled backslash creates nothing extra.
    EXPECT_TRUE(Y::CreateDirectoryList(In(L"a\\\\b.c\\d")));
    EXPECT_TRUE(Y::DirectoryExists(In(L"a\\b.c\\d")));

    // The list is replaced, not extended, so the stale entry must disappear. It holds only what
    // this call created, from the outside in: parents end in a backslash, the last entry is
    // spelled as passed. When everything exists already, the list ends up empty.
    std::vector<std::wstring> created{L"stale"};
    EXPECT_TRUE(Y::CreateDirectoryList(In(L"x\\y\\z"), created));
    EXPECT_EQ(created, (std::vector<std::wstring>{In(L"x\\"), In(L"x\\y\\"), In(L"x\\y\\z")}));
    EXPECT_TRUE(Y::CreateDirectoryList(In(L"x\\y\\z"), created));
    EXPECT_TRUE(created.empty());
    std::wstring first = L"stale";
    EXPECT_TRUE(Y::CreateDirectoryList(In(L"x\\n1\\n2"), first));
    // The string form reports just the first folder that was new: x existed, so n1 is named and n2
    // is not.
    EXPECT_EQ(first, In(L"x\\n1\\"));

    // Failure inside the chain: a file in the way, with the line about the prefix.
    testsupport::LogCapture log;
    ChannelGuard channel(16);
    EXPECT_FALSE(Y::CreateDirectoryList(In(L"file\\sub\\deeper")));
    std::vector<std::wstring> const lines = log.Bare(16);
    // One line means the chain stops at the first folder it can't make and doesn't try the deeper
    // ones.
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the line.
    EXPECT_EQ(lines[0].rfind(L"Create directory - FAILED - " + In(L"file\\") + L" - win error - (183)", 0), 0u);
    EXPECT_FALSE(Y::CreateDirectoryList(L"Q:\\new"));
}

TEST_F(Folders, ParentsAndCommonParents)
{
    MkDir("exists");
    std::wstring result = L"untouched";
    // The path is shortened until a folder exists. A shortened result ends in a backslash, while a
    // path that exists is returned as it was passed.
    EXPECT_TRUE(Y::GetFirstValidDirectory(In(L"exists\\missing\\deeper"), result, L'\\'));
    EXPECT_EQ(result, In(L"exists\\"));
    EXPECT_TRUE(Y::GetFirstValidDirectory(In(L"exists"), result, L'\\'));
    EXPECT_EQ(result, In(L"exists"));
    result = L"untouched";
    EXPECT_FALSE(Y::GetFirstValidDirectory(L"C:\\missing\\deeper", result, L'\\'));
    // On failure the output keeps its old value, so callers must look at the return value.
    EXPECT_EQ(result, L"untouched");

    EXPECT_EQ(Y::GetParentDirectory(L"C:\\a\\b.txt", L'\\'), L"C:\\a\\");
    Y::GetParentDirectory(L"/x/y", result, L'/');
    EXPECT_EQ(result, L"/x/");
    // Only one delimiter is removed, even if two follow each other.
    EXPECT_EQ(Y::StripDirDelim(L"C:\\a\\\\", L'\\'), L"C:\\a\\");

    struct Case
    {
        std::vector<std::wstring> paths;
        bool caseSensitive;
        std::wstring keep, noKeep;
    } const cases[] = {
        {{L"C:\\Photos\\2020\\a", L"C:\\Photos\\2021\\b"}, true, L"C:\\Photos\\", L"C:\\Photos"},
        {{L"C:\\a", L"C:\\a\\b"}, true, L"C:\\a\\", L"C:\\a"},
        {{L"C:\\a", L"C:\\ab"}, true, L"C:\\", L"C:"},
        {{L"C:\\a"}, true, L"C:\\a\\", L"C:\\a"},
        {{L"C:\\a", L"D:\\b"}, true, L"", L""},
        {{}, true, L"", L""},
        {{L"C:\\Dir\\x", L"c:\\dir\\y"}, false, L"C:\\Dir\\", L"C:\\Dir"},
        {{L"C:\\Dir\\x", L"c:\\dir\\y"}, true, L"", L""},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(Y::GetCommonParentDirectory(c.paths, true, L'\\', c.caseSensitive), c.keep);
        EXPECT_EQ(Y::GetCommonParentDirectory(c.paths, false, L'\\', c.caseSensitive), c.noKeep);
    }
}

TEST_F(Folders, EmptyAndDeleteDirectories)
{
    MkDir("t");
    Write("t/f1");
    Write("t/ro");
    ASSERT_EQ(::chmod(P("t/ro").c_str(), 0444), 0);
    MkDir("t/sub");
    Write("t/sub/f2");
    MkDir("t/sub/empty");

    // Keep files: only folders that end up empty go.
    EXPECT_FALSE(Y::EmptyDirectory(In(L"t"), false, true));
    // False is the result here because files remain. The folder sub stays as well, since f2 is
    // still in it.
    EXPECT_TRUE(Exists(P("t/f1")));
    EXPECT_TRUE(Exists(P("t/sub/f2")));
    EXPECT_FALSE(Exists(P("t/sub/empty")));

    EXPECT_TRUE(Y::EmptyDirectory(In(L"t"), false, false));
    // The folder passed in is emptied but not removed itself. The read-only file goes like the
    // others.
    EXPECT_TRUE(Exists(P("t")));
    EXPECT_FALSE(Exists(P("t/ro")));
    EXPECT_FALSE(Exists(P("t/sub")));
    EXPECT_TRUE(Y::EmptyDirectory(In(L"t"), true, false)); // already empty

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    EXPECT_FALSE(Y::EmptyDirectory(In(L"missing"), false, false));
    EXPECT_TRUE(log.Contains("Empty directory (1) - FAILED - "));

    // A missing folder counts as deleted. A plain file also gives true but is left in place, so
    // true doesn't show that the name is gone.
    EXPECT_TRUE(Y::DeleteDirectory(In(L"missing")));
    Write("plain");
    EXPECT_TRUE(Y::DeleteDirectory(In(L"plain")));
    EXPECT_TRUE(Exists(P("plain")));
    MkDir("full");
    Write("full/x");
    EXPECT_FALSE(Y::DeleteDirectory(In(L"full")));
    // 145 is the Windows error for a folder that isn't empty; DeleteDirectory doesn't empty it
    // first.
    EXPECT_EQ(Y::GetLastError(), 145u);
    std::string narrow;
    ASSERT_TRUE(platform::Utf32ToUtf8(In(L"t"), narrow));
    EXPECT_TRUE(Y::DeleteDirectory(narrow));
    EXPECT_FALSE(Exists(P("t")));
}

TEST_F(Folders, EmptyDirectoryRemovesLinksNeverTheirTargets)
{
    // A second temporary folder holds the targets, so losing them could only come from following a
    // link.
    testsupport::TempFolder outside;
    std::ofstream(outside.Path() + "/precious") << "keep";
    ::mkdir((outside.Path() + "/inner").c_str(), 0700);
    std::ofstream(outside.Path() + "/inner/also") << "keep";

    MkDir("t");
    MkDir("t/sub");
    ASSERT_EQ(::symlink(outside.Path().c_str(), P("t/link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), P("t/sub/deeper-link").c_str()), 0);
    ASSERT_EQ(::symlink((outside.Path() + "/precious").c_str(), P("t/file-link").c_str()), 0);
    // This link points back at the folder being emptied; entering it would go round in circles.
    ASSERT_EQ(::symlink(P("t").c_str(), P("t/sub/loop").c_str()), 0);

    EXPECT_TRUE(Y::EmptyDirectory(In(L"t"), false, false));
    EXPECT_FALSE(Exists(P("t/link")));
    EXPECT_FALSE(Exists(P("t/file-link")));
    // sub can only be removed once both links inside it are gone.
    EXPECT_FALSE(Exists(P("t/sub")));
    EXPECT_TRUE(Exists(outside.Path() + "/precious"));
    EXPECT_TRUE(Exists(outside.Path() + "/inner/also"));

    // Deleting a link to a folder removes the link only.
    ASSERT_EQ(::symlink(outside.Path().c_str(), P("l2").c_str()), 0);
    EXPECT_TRUE(Y::DeleteDirectory(In(L"l2")));
    EXPECT_FALSE(Exists(P("l2")));
    EXPECT_TRUE(Exists(outside.Path() + "/inner/also"));
}

TEST_F(Folders, CurrentDirectory)
{
    // The working directory belongs to the whole process, so the old value is kept and set again
    // at the end for later tests.
    std::wstring const old = Y::GetCurrentDirectoryW();
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(old.back(), L'\\');
    MkDir("a.b c");
    ASSERT_TRUE(Y::SetCurrentDirectoryA(In(L"a.b c")));
    EXPECT_EQ(Y::GetCurrentDirectoryW(), In(L"a.b c\\"));
    std::string const narrow = Y::GetCurrentDirectoryA();
    EXPECT_EQ(platform::Utf8ToUtf32(narrow), In(L"a.b c\\"));
    ASSERT_TRUE(Y::SetCurrentDirectoryA(std::string("\\")));
    // The literal is two backslashes: the root and the delimiter that is added to every result,
    // even here.
    EXPECT_EQ(Y::GetCurrentDirectoryW(), L"\\\\");
    EXPECT_TRUE(Y::ChangeWorkingDirToExeDir());
    // The application path ends in a backslash too, otherwise the two strings would differ.
    EXPECT_EQ(Y::GetCurrentDirectoryW(), Y::GetApplicationPath());

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    EXPECT_FALSE(Y::SetCurrentDirectoryA(In(L"missing")));
    EXPECT_TRUE(log.Contains("Set current directory - FAILED - "));
    ASSERT_TRUE(Y::SetCurrentDirectoryA(old));
}

TEST_F(Folders, CopyTreesByMode)
{
    MkDir("src");
    MkDir("src/sub");
    // The folder name contains ".txt" without ending in it, and it is empty, so the whole-tree
    // copy also shows that empty folders are created.
    MkDir("src/sub/a.txt.d");
    Write("src/one.txt", "new1");
    Write("src/two.txt", "new2");
    Write("src/sub/three.txt", "new3");
    Write("src/sub/skip.jpg", "jpg");
    testsupport::TempFolder outside;
    std::ofstream(outside.Path() + "/far") << "far";
    ASSERT_EQ(::symlink(outside.Path().c_str(), P("src/link").c_str()), 0);

    // Fresh destination, whole tree; links to folders are not followed.
    MkDir("all");
    ASSERT_TRUE(Y::CopyDirRecursive(In(L"src"), In(L"all"), L"*", false));
    EXPECT_TRUE(Exists(P("all/sub/three.txt")));
    EXPECT_TRUE(Exists(P("all/sub/a.txt.d")));
    EXPECT_TRUE(Exists(P("all/sub/skip.jpg")));
    EXPECT_FALSE(Exists(P("all/link")));

    // The filter applies to folders too.
    MkDir("txt");
    // The name sub doesn't match *.txt, so the folder is not entered and three.txt is not copied
    // although it matches. The destination may end in a backslash.
    ASSERT_TRUE(Y::CopyDirRecursive(In(L"src"), In(L"txt\\"), L"*.txt", false));
    EXPECT_TRUE(Exists(P("txt/one.txt")));
    EXPECT_FALSE(Exists(P("txt/sub")));

    auto read = [&](std::string const& name) { return testsupport::ReadFileText(P(name)); };
    // Negative modes choose the form with the overwrite flag, the others the form with a copy
    // mode. The last row passes 7, none of the named modes used above it, and existing files are
    // then kept as with SkipExisting.
    struct Case
    {
        int mode; // -2: overwrite flag clear, -1: overwrite flag set
        bool result;
        std::string one;
    } const cases[] = {
        {-2, true, "old1"},
        {-1, true, "new1"},
        {Y::IE_CopyMode_FailIfExists, false, "old1"},
        {Y::IE_CopyMode_Overwrite, true, "new1"},
        {Y::IE_CopyMode_SkipExisting, true, "old1"},
        {7, true, "old1"},
    };
    int n = 0;
    for (auto const& c : cases)
    {
        // Each case gets its own folder, dst0 to dst5, because a copy changes what the next case
        // would find.
        std::string const dst = "dst" + std::to_string(n++);
        MkDir(dst);
        Write(dst + "/one.txt", "old1");
        bool const ok =
            c.mode < 0 ? Y::CopyDirRecursive(In(L"src"), In(std::wstring(dst.begin(), dst.end())), L"*", c.mode == -1)
                       : Y::CopyDirRecursive2(In(L"src"), In(std::wstring(dst.begin(), dst.end())), L"*",
                                              static_cast<Y::IECopyMode>(c.mode));
        EXPECT_EQ(ok, c.result) << c.mode;
        EXPECT_EQ(read(dst + "/one.txt"), c.one) << c.mode;
        // After a failed copy nothing is claimed about the rest of the tree, since it may have
        // stopped before reaching sub.
        if (c.result)
        {
            EXPECT_EQ(read(dst + "/sub/three.txt"), "new3") << c.mode;
        }
    }

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    EXPECT_FALSE(Y::CopyDirRecursive(In(L"missing"), In(L"all"), L"*", true));
    EXPECT_TRUE(log.Contains("Copy recursive (1) - FAILED - "));
    // A file copied onto itself fails and stays intact.
    EXPECT_FALSE(Y::CopyFileW(In(L"src\\one.txt"), In(L"src\\one.txt"), true));
    // Copying onto itself is refused with 32 even with overwrite set; opening the target for
    // writing would have emptied the source.
    EXPECT_EQ(Y::GetLastError(), 32u);
    EXPECT_FALSE(Y::FileCopy(In(L"src\\one.txt"), In(L"src\\two.txt"), false));
    // Copying onto an existing file without overwrite gives 80, not the 183 that creating a folder
    // over a file gives.
    EXPECT_EQ(Y::GetLastError(), 80u);
    EXPECT_EQ(read("src/one.txt"), "new1");
    EXPECT_EQ(read("src/two.txt"), "new2");
    EXPECT_TRUE(log.Contains("Copy file - FAILED - "));
}
