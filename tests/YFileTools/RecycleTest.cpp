/*
 * Moves files, folders and links to a trash that lies inside a temporary home, then looks at what
 * arrived and what stayed. The fixture points HOME and XDG_DATA_HOME at that home, so every path a
 * test expects is built from it. The tests also fix which items are refused, and that a refusal
 * leaves them where they were.
 */
#include "Environment.h"
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "exceptions/YException.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

using testsupport::EnvGuard;

class RecycleBin : public ::testing::Test
{
protected:
    std::string Home(std::string const& name) const { return m_Home.Path() + "/" + name; }
    std::wstring Internal(std::string const& posix) const
    {
        std::wstring out;
        // Works byte by byte without decoding, so names passed here have to be ASCII. The cast
        // through unsigned char keeps a high byte from turning into a negative value.
        for (char c : posix)
            out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        return out;
    }
    // Below this folder, files holds the items themselves and info one .trashinfo record for each.
    std::string Trash(std::string const& sub) const { return m_Home.Path() + "/data/Trash/" + sub; }

    // Has to be declared before the two guards: their initialisers read its path, and members are
    // set up in order of declaration.
    testsupport::TempFolder m_Home;
    testsupport::EnvGuard m_HomeEnv{"HOME", m_Home.Path()};
    testsupport::EnvGuard m_DataEnv{"XDG_DATA_HOME", m_Home.Path() + "/data"};
};
} // namespace

TEST_F(RecycleBin, FileGoesToTheTrashWithItsRecord)
{
    std::ofstream(Home("a b.jpg")) << "bytes";
    ASSERT_TRUE(Y::MoveToRecycleBin(Internal(Home("a b.jpg"))));
    EXPECT_FALSE(testsupport::PathExists(Home("a b.jpg")));
    EXPECT_EQ(testsupport::ReadFileText(Trash("files/a b.jpg")), "bytes");
    std::string const record = testsupport::ReadFileText(Trash("info/a b.jpg.trashinfo"));
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=", 0), 0u) << record;
    // The record percent-encodes the path, so the space becomes %20, while the item under files
    // keeps its plain name.
    EXPECT_NE(record.find("/a%20b.jpg\nDeletionDate="), std::string::npos) << record;

    // A second item of the same name gets its own entry.
    std::ofstream(Home("a b.jpg")) << "second";
    ASSERT_TRUE(Y::MoveToRecycleBin(Internal(Home("a b.jpg"))));
    EXPECT_EQ(testsupport::ReadFileText(Trash("files/a b.jpg")), "bytes");
    // The number is added after the extension, and the record takes the same new name.
    EXPECT_EQ(testsupport::ReadFileText(Trash("files/a b.jpg.2")), "second");
    EXPECT_TRUE(testsupport::PathExists(Trash("info/a b.jpg.2.trashinfo")));
}

TEST_F(RecycleBin, FolderWithContentsAndListForm)
{
    ASSERT_EQ(::mkdir(Home("set.2021").c_str(), 0700), 0);
    std::ofstream(Home("set.2021/x.jpg")) << "x";
    // A folder may be named with a trailing backslash.
    ASSERT_TRUE(Y::MoveToRecycleBin(Internal(Home("set.2021")) + L"\\"));
    EXPECT_FALSE(testsupport::PathExists(Home("set.2021")));
    EXPECT_EQ(testsupport::ReadFileText(Trash("files/set.2021/x.jpg")), "x");

    // The list stops at an empty name.
    std::ofstream(Home("1")) << "1";
    std::ofstream(Home("2")) << "2";
    std::ofstream(Home("3")) << "3";
    EXPECT_TRUE(Y::MoveToRecycleBin(std::vector<std::wstring>{}));
    // Files 1 and 2 go and 3 stays, yet the call still reports success.
    ASSERT_TRUE(Y::MoveToRecycleBin(
        std::vector<std::wstring>{Internal(Home("1")), Internal(Home("2")), L"", Internal(Home("3"))}));
    EXPECT_FALSE(testsupport::PathExists(Home("1")));
    EXPECT_FALSE(testsupport::PathExists(Home("2")));
    EXPECT_TRUE(testsupport::PathExists(Home("3")));
}

TEST_F(RecycleBin, LinkGoesItselfNotItsTarget)
{
    ASSERT_EQ(::mkdir(Home("target").c_str(), 0700), 0);
    std::ofstream(Home("target/keep")) << "k";
    ASSERT_EQ(::symlink(Home("target").c_str(), Home("link").c_str()), 0);
    // Following the link would have taken the target folder and the file in it.
    ASSERT_TRUE(Y::MoveToRecycleBin(Internal(Home("link"))));
    EXPECT_FALSE(testsupport::PathExists(Home("link")));
    EXPECT_TRUE(testsupport::PathExists(Home("target/keep")));
}

TEST_F(RecycleBin, MissingNameAndItemsOutsideHome)
{
    // An item that does not exist counts as done, and no trash folder is made for it.
    EXPECT_TRUE(Y::MoveToRecycleBin(Internal(Home("missing"))));
    EXPECT_FALSE(testsupport::PathExists(Trash("files")));

    testsupport::TempFolder outside;
    std::string const file = outside.Path() + "/keep.jpg";
    std::ofstream(file) << "keep";
    testsupport::LogCapture log;
    // Popped by hand below, so nothing in between may leave the test early; the checks there are
    // all EXPECT.
    Y::PushErrorLoggingChannel(16);
    EXPECT_FALSE(Y::MoveToRecycleBin(Internal(file)));
    // 50 is ERROR_NOT_SUPPORTED.
    EXPECT_EQ(Y::GetLastError(), 50u);
    EXPECT_FALSE(Y::MoveToRecycleBin(std::vector<std::wstring>{Internal(file), Internal(Home("x"))}));
    Y::PopErrorLoggingChannel();
    EXPECT_EQ(testsupport::ReadFileText(file), "keep");
    EXPECT_TRUE(log.Contains("Move file to Recycle Bin - FAILED - "));
    EXPECT_TRUE(log.Contains("Move files to Recycle Bin - FAILED - 2 - first - "));
}

TEST_F(RecycleBin, TheTrashItselfStays)
{
    std::ofstream(Home("f")) << "f";
    ASSERT_TRUE(Y::MoveToRecycleBin(Internal(Home("f"))));
    // The data folder contains the trash, which would have to be moved into itself.
    EXPECT_FALSE(Y::MoveToRecycleBin(Internal(m_Home.Path() + "/data")));
    EXPECT_TRUE(testsupport::PathExists(Trash("files/f")));
}

TEST(RecycleBinNarrow, UnconvertibleNameThrows)
{
    // The bytes ff and fe never occur in valid UTF-8. The narrow form reports such a name by
    // throwing, not by returning false.
    EXPECT_THROW(Y::MoveToRecycleBin(std::string("\xff\xfe-bad")), YException);
}
