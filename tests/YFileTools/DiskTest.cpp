/*
 * Exercises the YFileToolsV2 calls that test, name, move, delete and open files, on a real
 * temporary folder. Names are written in the internal backslash form and turned into POSIX paths
 * by the platform layer, so the setup and the calls under test reach the same entries. Many checks
 * read the last error right after a call, before another call can change it. Content is read back
 * to show that refused operations left both files alone.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

class FileToolsDisk : public ::testing::Test
{
protected:
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    // A failed conversion is reported as a test failure, but the call still returns whatever is in
    // out.
    std::string Posix(std::wstring const& internal) const
    {
        std::string out;
        EXPECT_EQ(platform::InternalToPosixPath(internal, out), 0u);
        return out;
    }
    void Write(std::wstring const& name, std::string const& content)
    {
        std::ofstream(Posix(In(name)), std::ios::binary) << content;
    }
    std::string Read(std::wstring const& name) { return testsupport::ReadFileText(Posix(In(name))); }
    // ASSERT in a helper returns from the helper only; the test goes on after a failed mkdir.
    void MkDir(std::wstring const& name) { ASSERT_EQ(::mkdir(Posix(In(name)).c_str(), 0755), 0); }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST_F(FileToolsDisk, ExistenceOfFilesAndFolders)
{
    Write(L"f.txt", "x");
    MkDir(L"a.b");
    EXPECT_TRUE(Y::FileExists(In(L"f.txt")));
    EXPECT_FALSE(Y::FileExists(In(L"a.b")));
    EXPECT_FALSE(Y::FileExists(L""));
    EXPECT_TRUE(Y::DirectoryExists(In(L"a.b")));
    EXPECT_FALSE(Y::DirectoryExists(In(L"f.txt")));
    EXPECT_FALSE(Y::FileExists(In(L"missing")));
    // Windows error numbers are kept: 2 when only the last name is missing, 3 when a folder on the
    // way to it is missing.
    EXPECT_EQ(Y::GetLastError(), 2u);
    EXPECT_FALSE(Y::FileExists(In(L"nodir\\missing")));
    EXPECT_EQ(Y::GetLastError(), 3u);
    std::wstring base;
    Y::ExtractExistingBasePath(In(L"a.b\\no\\deeper\\x.jpg"), base, true, L'\\');
    EXPECT_EQ(base, L"\\");
    EXPECT_EQ(Y::IsFileLocked(In(L"f.txt"), false, false), -1);
    EXPECT_EQ(Y::IsFileLocked(In(L"a.b"), true, false), -1);
    EXPECT_EQ(Y::IsFileLocked(In(L"f.txt"), true, true), 0);
}

TEST_F(FileToolsDisk, PosixPathWithSpacesDotsAndNonAsciiRoundTrips)
{
    MkDir(L"a.b");
    MkDir(L"a.b\\s p\u00e4ce");
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // \xa4 would swallow the "ce". The bytes c3 a4 are UTF-8 for U+00E4 and e6 97 a5 for U+65E5,
    // matching the wide names used here.
    std::string const posix = m_Dir.Path() + "/a.b/s p\xc3\xa4"
                                             "ce/IMG 1.\xe6\x97\xa5.heic";
    std::ofstream(posix) << "data";
    std::wstring const internal = platform::PosixToInternalPath(posix);
    EXPECT_TRUE(Y::FileExists(internal));
    EXPECT_EQ(Y::ExtractFileName(internal, L'\\'), L"IMG 1.\u65e5.heic");
    // The extracted path keeps its trailing backslash, so the new name can be appended directly.
    std::wstring moved = Y::ExtractFilePath(internal, true, L'\\') + L"n\u00e9w.heic";
    ASSERT_TRUE(Y::FileMove(internal, moved, false));
    std::string back;
    ASSERT_EQ(platform::InternalToPosixPath(moved, back), 0u);
    EXPECT_EQ(back, m_Dir.Path() + "/a.b/s p\xc3\xa4"
                                   "ce/n\xc3\xa9w.heic");
    EXPECT_EQ(::access(back.c_str(), F_OK), 0);
}

TEST_F(FileToolsDisk, UniqueNamesWithGapsAndSets)
{
    std::wstring const x = In(L"x.jpg");
    // A name that is not taken comes back unchanged, without a number.
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 10, false), x);
    Write(L"x.jpg", "0");
    Write(L"x(1).jpg", "1");
    Write(L"x(3).jpg", "3");
    unsigned int number = 10;
    // This form takes the number to start from and reports the number it used. With x, (1) and (3)
    // taken, counting from 1 fills the gap at (2), and the 10 in number is replaced by 2.
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 1, number, false), In(L"x(2).jpg"));
    EXPECT_EQ(number, 2u);
    Write(L"x(2).jpg", "2");
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 10, false), In(L"x(4).jpg"));
    // Numbers 1 to 3 are all taken now, so a limit of 3 gives an empty name, and a limit of 0
    // allows no number at all. Callers must check for the empty result.
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 3, false), L"");
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 0, false), L"");
    number = 10;
    // Counting starts at 5, so the free (4) is passed over.
    EXPECT_EQ(Y::MakeFileNameUnique(x, L"(", L")", 5, number, false), In(L"x(5).jpg"));

    // Case-folded set: lower-cased names count as taken.
    std::set<std::wstring> taken{Y::ExtractFilePath(x, true, L'\\') + L"x(4).jpg"};
    // The loop runs over a copy, so names added to taken are not visited themselves. The file name
    // is lower case already; folding matters for the folder part of the path.
    for (auto& t : std::set<std::wstring>(taken))
    {
        std::wstring lower;
        for (wchar_t c : t)
            lower.push_back(static_cast<wchar_t>(std::towlower(c)));
        taken.insert(lower);
    }
    // x(4).jpg is not on disk, but the set marks it as taken, so the answer moves on to (5).
    EXPECT_EQ(Y::MakeFileNameUnique(taken, false, x, L"(", L")", 10, false), In(L"x(5).jpg"));
    std::wstring const free = In(L"free.jpg");
    std::set<std::wstring> self{free};
    // The set alone can make a name taken: free.jpg doesn't exist on disk.
    EXPECT_EQ(Y::MakeFileNameUnique(self, true, free, L"(", L")", 10, false), In(L"free(1).jpg"));

    // A folder takes the name too; an invalid base is made valid in the candidates.
    MkDir(L"a?b.txt");
    EXPECT_EQ(Y::MakeFileNameUnique(In(L"a?b.txt"), L"(", L")", 10, false), In(L"a_b(1).txt"));
    MkDir(L"set.2021");
    // A folder name has no extension, so the number goes after "2021" and not before the dot. A
    // trailing backslash stays behind the number.
    EXPECT_EQ(Y::MakeDirNameUnique(In(L"set.2021"), L"(", L")", 10, false), In(L"set.2021(1)"));
    EXPECT_EQ(Y::MakeDirNameUnique(In(L"set.2021\\"), L"(", L")", 10, false), In(L"set.2021(1)\\"));
}

// A numbered name stays in the folder of the name it numbers: characters that Windows refuses, dot components and
// the folder's length are left as they are; only the file name is made valid.
TEST_F(FileToolsDisk, UniqueNamesStayInTheirFolder)
{
    // Each odd name has a twin with the name that cleaning would give. An answer that changed the
    // folder would therefore point into another existing folder.
    MkDir(L"trip 10:30");
    MkDir(L"trip 10_30");
    MkDir(L"what?");
    MkDir(L"what_");
    MkDir(L"trail.");
    MkDir(L"trail");
    std::wstring longFolder;
    for (int i = 0; i < 6; ++i)
    {
        // Six levels of 50 characters and five separators add 305 characters, more than the
        // classic Windows limit of 260. Each level is created in turn because mkdir makes one
        // level only.
        longFolder += (i ? L"\\" : L"") + std::wstring(50, L'd');
        MkDir(longFolder);
    }
    // The row with ".." needs what_ to exist, since POSIX resolves that folder before going back
    // up.
    std::wstring const rows[] = {L"trip 10:30", L"what?", L"trail.", L"what_\\..\\trip 10:30", longFolder};
    for (std::wstring const& folder : rows)
    {
        SCOPED_TRACE(Posix(In(folder)));
        Write(folder + L"\\photo.jpg", "0");
        EXPECT_EQ(Y::MakeFileNameUnique(In(folder + L"\\photo.jpg"), L"(", L")", 10, false),
                  In(folder + L"\\photo(1).jpg"));
        // The file name is still made valid.
        Write(folder + L"\\a:b.jpg", "0");
        // The numbered candidate is cleaned, the folder before it is not: a:b.jpg gives a_b(1).jpg
        // even below "trip 10:30".
        EXPECT_EQ(Y::MakeFileNameUnique(In(folder + L"\\a:b.jpg"), L"(", L")", 10, false),
                  In(folder + L"\\a_b(1).jpg"));
    }
}

TEST_F(FileToolsDisk, MoveNeverReplacesWithoutTheFlag)
{
    Write(L"src", "new");
    Write(L"dst", "old");
    testsupport::LogCapture log;
    Y::PushErrorLoggingChannel(16);
    EXPECT_FALSE(Y::FileMove(In(L"src"), In(L"dst"), false));
    Y::PopErrorLoggingChannel();
    // 183 is the Windows error for a target that already exists. Both files must keep their
    // content after the refusal.
    EXPECT_EQ(Y::GetLastError(), 183u);
    EXPECT_EQ(Read(L"src"), "new");
    EXPECT_EQ(Read(L"dst"), "old");
    EXPECT_TRUE(log.Contains("Rename file - FAILED - "));
    EXPECT_TRUE(log.Contains(" - overwrite - FALSE - win error - (183) ERROR_ALREADY_EXISTS"));

    EXPECT_TRUE(Y::FileMove(In(L"src"), In(L"dst"), true));
    EXPECT_FALSE(Y::FileExists(In(L"src")));
    EXPECT_EQ(Read(L"dst"), "new");

    // A target that appears after an existence test is still not replaced.
    Write(L"a", "a");
    ASSERT_FALSE(Y::FileExists(In(L"b")));
    Write(L"b", "b");
    EXPECT_FALSE(Y::FileMove(In(L"a"), In(L"b"), false));
    EXPECT_EQ(Read(L"b"), "b");

    // Onto itself, also through another name of the same file: refused, file intact.
    ASSERT_EQ(::link(Posix(In(L"a")).c_str(), Posix(In(L"a2")).c_str()), 0);
    // The two names are hard links to one file. A plain POSIX rename between them reports success
    // and does nothing, so the refusal needs a check of its own, and the overwrite flag doesn't
    // lift it.
    EXPECT_FALSE(Y::FileMove(In(L"a"), In(L"a"), true));
    EXPECT_FALSE(Y::FileMove(In(L"a"), In(L"a2"), true));
    EXPECT_EQ(Read(L"a"), "a");
    EXPECT_EQ(Read(L"a2"), "a");

    // A folder renames; drive and network forms fail at the edge.
    MkDir(L"d");
    EXPECT_TRUE(Y::FileRename(In(L"d"), In(L"e"), false));
    EXPECT_TRUE(Y::DirectoryExists(In(L"e")));
    EXPECT_FALSE(Y::FileMove(In(L"a"), L"C:\\x", false));
    EXPECT_EQ(Y::GetLastError(), 3u);
}

TEST_F(FileToolsDisk, DeleteAndRetries)
{
    Write(L"ro", "x");
    // On POSIX, removing a file needs write access to its folder, not to the file, so mode 0444 is
    // no obstacle.
    ASSERT_EQ(::chmod(Posix(In(L"ro")).c_str(), 0444), 0);
    EXPECT_TRUE(Y::FileDelete(In(L"ro")));
    EXPECT_FALSE(Y::FileExists(In(L"ro")));
    // True doesn't mean that something was removed: a missing name gives true with last error 2,
    // and a folder gives true and stays.
    EXPECT_TRUE(Y::FileDelete(In(L"missing")));
    EXPECT_EQ(Y::GetLastError(), 2u);
    MkDir(L"dir");
    EXPECT_TRUE(Y::FileDelete(In(L"dir")));
    EXPECT_TRUE(Y::DirectoryExists(In(L"dir")));

    testsupport::LogCapture log;
    Y::PushErrorLoggingChannel(16);
    EXPECT_FALSE(Y::RenameWithRetry(In(L"missing"), In(L"x"), false, 0, 3));
    EXPECT_TRUE(log.Contains("Rename with retry - FAILED - file to rename does not exist - "));
    Write(L"s", "s");
    Write(L"t", "t");
    log.Clear();
    EXPECT_FALSE(Y::MoveWithRetry(In(L"s"), In(L"t"), false, 1, 3));
    Y::PopErrorLoggingChannel();
    std::vector<std::wstring> lines = log.Lines();
    // The exact count covers the whole run of retries, so logging more or fewer lines per attempt
    // breaks this check.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(log.Contains("Move with retry - FAILED - max iterations reached - from - "));
    EXPECT_TRUE(Y::DeleteWithRetry(In(L"s"), 0, 0));
    EXPECT_FALSE(Y::FileExists(In(L"s")));
}

// Deleting looks at the name as the existence tests do: a missing name leaves the existence test's error, a link to
// a folder counts as a folder and stays; a link to a file is removed without its target being touched.
TEST_F(FileToolsDisk, DeleteTakesFilesOnlyAndNeverFollowsALink)
{
    std::string narrow;
    ASSERT_TRUE(platform::Utf32ToUtf8(In(L"missing"), narrow));
    // The error is cleared first, so the 2 afterwards comes from this delete and not from an
    // earlier call. The narrow form must behave in the same way.
    Y::SetLastError(0);
    EXPECT_TRUE(Y::FileDelete(In(L"missing")));
    EXPECT_EQ(Y::GetLastError(), 2u);
    Y::SetLastError(0);
    EXPECT_TRUE(Y::FileDelete(narrow));
    EXPECT_EQ(Y::GetLastError(), 2u);

    MkDir(L"dir");
    Write(L"dir\\in", "in");
    ASSERT_EQ(::symlink(Posix(In(L"dir")).c_str(), Posix(In(L"dirlink")).c_str()), 0);
    EXPECT_TRUE(Y::FileDelete(In(L"dirlink")));
    struct stat st;
    // lstat looks at the link itself, so it tells a kept link from a removed one even when the
    // target is missing.
    EXPECT_EQ(::lstat(Posix(In(L"dirlink")).c_str(), &st), 0);
    EXPECT_EQ(Read(L"dir\\in"), "in");

    Write(L"target", "t");
    // A delete that first made the file writable through the link would change the target's mode;
    // the later check for 0444 catches that.
    ASSERT_EQ(::chmod(Posix(In(L"target")).c_str(), 0444), 0);
    ASSERT_EQ(::symlink(Posix(In(L"target")).c_str(), Posix(In(L"filelink")).c_str()), 0);
    ASSERT_EQ(::symlink(Posix(In(L"nowhere")).c_str(), Posix(In(L"dangling")).c_str()), 0);
    EXPECT_TRUE(Y::FileDelete(In(L"filelink")));
    // The link's target doesn't exist, yet the link must go; testing existence through the link
    // would wrongly find nothing to delete.
    EXPECT_TRUE(Y::FileDelete(In(L"dangling")));
    EXPECT_NE(::lstat(Posix(In(L"filelink")).c_str(), &st), 0);
    EXPECT_NE(::lstat(Posix(In(L"dangling")).c_str(), &st), 0);
    ASSERT_EQ(::lstat(Posix(In(L"target")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(Read(L"target"), "t");
}

TEST_F(FileToolsDisk, RuntimeStreams)
{
    EXPECT_EQ(Y::fopen(In(L"none").c_str(), "r"), nullptr);
    // The mode can be narrow or wide. The result is an ordinary FILE pointer, null on failure, and
    // the caller closes it with std::fclose.
    FILE* f = Y::fopen(In(L"made").c_str(), L"w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(Y::FileExists(In(L"made")));
}
