/*
 * Runs the listing and search functions over a small real tree that the fixture builds anew for
 * each test. Folders are made first, then files, and the tools see them through backslash paths
 * while system calls use the POSIX ones. The expected lists are compared in order, so they also
 * fix the sort order, the form of folder names and the point where a walk stops. Failure cases
 * push logging channel 16 and read the captured log lines.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace
{
using Y = YFileToolsV2;
using Pairs = std::vector<std::pair<std::wstring, bool>>;
using Names = std::vector<std::wstring>;

// Popping in the destructor keeps the push balanced even when a failed ASSERT leaves the test
// early. Declared after the LogCapture, it is destroyed before it.
struct ChannelGuard
{
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

// A tree: a.txt, b.jpg, B.txt, ..., notes.txt\c.txt, sub\d.txt, sub\deep\e.txt.
class Listing : public ::testing::Test
{
protected:
    Listing()
    {
        // mkdir makes one level only, so "sub" has to come before "sub/deep".
        for (char const* folder : {"notes.txt", "sub", "sub/deep"})
            ::mkdir(P(folder).c_str(), 0700);
        for (char const* file : {"a.txt", "b.jpg", "B.txt", "...", "notes.txt/c.txt", "sub/d.txt", "sub/deep/e.txt"})
            std::ofstream(P(file)) << file;
    }
    // In(L"sub\\d.txt") and P("sub/d.txt") name the same file: the first form is for the tools,
    // the second for system calls.
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }
    // A failed ASSERT here ends only this helper, not the test that called it.
    void SetModified(std::string const& name, long when)
    {
        struct utimbuf times = {when, when};
        ASSERT_EQ(::utime(P(name).c_str(), &times), 0);
    }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST_F(Listing, FolderAndFilterForms)
{
    // Results are appended, so the old entry stays in front. Names sort by character code, which
    // puts B.txt before a.txt.
    Names list{L"old"};
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*.txt", false, false, list, 0));
    EXPECT_EQ(list, (Names{L"old", In(L"B.txt"), In(L"a.txt")}));

    // With a trailing backslash the same paths; folders included carry one.
    list.clear();
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal() + L"\\", L"*.txt", true, false, list, 0));
    EXPECT_EQ(list, (Names{In(L"B.txt"), In(L"a.txt"), In(L"notes.txt\\")}));

    // Recursive: only folders matching the filter are entered.
    list.clear();
    // The folder notes.txt matches and is entered though folders are not listed; sub does not
    // match, so d.txt and e.txt are missing.
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*.txt", false, true, list, 0));
    EXPECT_EQ(list, (Names{In(L"B.txt"), In(L"a.txt"), In(L"notes.txt\\c.txt")}));

    list.clear();
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*", true, true, list, 0));
    EXPECT_EQ(list,
              (Names{In(L"..."), In(L"B.txt"), In(L"a.txt"), In(L"b.jpg"), In(L"notes.txt\\"), In(L"notes.txt\\c.txt"),
                     In(L"sub\\"), In(L"sub\\d.txt"), In(L"sub\\deep\\"), In(L"sub\\deep\\e.txt")}));
}

TEST_F(Listing, MaximumCountsOldEntriesAndStopsEveryLevel)
{
    Names list{L"x"};
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*", true, true, list, 7));
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list.back(), In(L"notes.txt\\c.txt"));

    // A list already longer than the maximum is never cut and the walk runs to its end.
    Names longer(5, L"y");
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*.jpg", false, false, longer, 2));
    EXPECT_EQ(longer.size(), 6u);

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    Names exact;
    // Stopping at the maximum counts as success, so nothing may be logged.
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*.txt", false, false, exact, 1));
    EXPECT_EQ(exact, Names{In(L"B.txt")});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Listing, NoMatchIsAFailure)
{
    testsupport::LogCapture log;
    ChannelGuard channel(16);
    Names list{L"kept"};
    // Error 2 means the folder exists but nothing in it matches; error 3 means the folder itself
    // is missing. Neither touches the list.
    EXPECT_FALSE(Y::GetFileList(m_Dir.Internal(), L"*.png", false, false, list, 0));
    EXPECT_EQ(Y::GetLastError(), 2u);
    EXPECT_FALSE(Y::GetFileList(In(L"missing"), L"*", false, false, list, 0));
    EXPECT_EQ(Y::GetLastError(), 3u);
    EXPECT_EQ(list, Names{L"kept"});
    std::vector<std::wstring> const lines = log.Bare(16);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"List directory (1) - FAILED - " + In(L"*.png") + L" - win error - (2) ERROR_FILE_NOT_FOUND");
}

TEST_F(Listing, PatternForms)
{
    // This form gives names without their path and marks a folder by a trailing backslash.
    Names names;
    ASSERT_TRUE(Y::GetFileList(In(L"*.txt").c_str(), true, names, 0));
    EXPECT_EQ(names, (Names{L"B.txt", L"a.txt", L"notes.txt\\"}));

    // With pairs the flag marks a folder, so its name has no backslash.
    Pairs pairs;
    ASSERT_TRUE(Y::GetFileList(In(L"*.txt").c_str(), pairs, 0));
    EXPECT_EQ(pairs, (Pairs{{L"B.txt", false}, {L"a.txt", false}, {L"notes.txt", true}}));

    pairs.clear();
    // The third argument asks for full paths. The ? stands for exactly one character, which rules
    // out notes.txt.
    ASSERT_TRUE(Y::GetFileList(In(L"?.txt"), pairs, true, 0));
    EXPECT_EQ(pairs, (Pairs{{In(L"B.txt"), false}, {In(L"a.txt"), false}}));

    // GetFileList2: a pattern, one file, an existing folder.
    names.clear();
    ASSERT_TRUE(Y::GetFileList2(In(L"*.txt"), false, true, names, 0));
    EXPECT_EQ(names, (Names{In(L"B.txt"), In(L"a.txt"), In(L"notes.txt\\c.txt")}));
    names.clear();
    ASSERT_TRUE(Y::GetFileList2(In(L"b.jpg"), true, false, names, 0));
    EXPECT_EQ(names, Names{In(L"b.jpg")});
    names.clear();
    // A folder given without a pattern has its contents listed, not itself.
    ASSERT_TRUE(Y::GetFileList2(In(L"sub"), true, false, names, 0));
    EXPECT_EQ(names, (Names{In(L"sub\\d.txt"), In(L"sub\\deep\\")}));
}

TEST_F(Listing, RecursiveWalksMeetLinkLoopsAndEnd)
{
    // Both links lead back to a folder above them, so a walk that entered them would come round
    // again.
    ASSERT_EQ(::symlink(m_Dir.Path().c_str(), P("sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink(P("sub").c_str(), P("sub/deep/up").c_str()), 0);
    Names list;
    ASSERT_TRUE(Y::GetFileList(m_Dir.Internal(), L"*", true, true, list, 0));
    // The links are listed as folders, not entered.
    EXPECT_NE(std::find(list.begin(), list.end(), In(L"sub\\loop\\")), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), In(L"sub\\deep\\up\\")), list.end());
    // The ten entries of the plain tree and the two links.
    EXPECT_EQ(list.size(), 12u);

    Names list2;
    ASSERT_TRUE(Y::GetFileList2(In(L"*"), false, true, list2, 0));
    // Only the seven files, since folders, and the links listed as such, are left out.
    EXPECT_EQ(list2.size(), 7u);

    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"missing.txt", false, true), L"");
}

TEST_F(Listing, SortByModificationTime)
{
    SetModified("a.txt", 3000);
    SetModified("b.jpg", 1000);
    SetModified("B.txt", 2000);
    Pairs pairs;
    ASSERT_TRUE(Y::GetFileList(In(L"*.*"), pairs, true, 0));
    // Folders and the "..." file have no time set by this test, so they are dropped before the
    // order is compared.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](auto const& p) { return p.second; }), pairs.end());
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](auto const& p) { return p.first == In(L"..."); }),
                pairs.end());
    ASSERT_EQ(pairs.size(), 3u);
    Pairs const oldest = Y::SortFileListModifDate(pairs, true);
    EXPECT_EQ(oldest, (Pairs{{In(L"b.jpg"), false}, {In(L"B.txt"), false}, {In(L"a.txt"), false}}));
    Pairs const newest = Y::SortFileListModifDate(pairs, false);
    EXPECT_EQ(newest, (Pairs{{In(L"a.txt"), false}, {In(L"B.txt"), false}, {In(L"b.jpg"), false}}));

    EXPECT_TRUE(Y::SortFileListModifDate({}, true).empty());
    // One file whose time cannot be read empties the whole result, not just its own entry.
    pairs.emplace_back(In(L"gone"), false);
    EXPECT_TRUE(Y::SortFileListModifDate(pairs, true).empty());

    // The second member decides: -2 is before 1 although 5 is after 0. The comparison has to be
    // signed.
    EXPECT_TRUE(CompareFileIndexDateAsc({5, -2}, {0, 1}));
    EXPECT_FALSE(CompareFileIndexDateDesc({5, -2}, {0, 1}));
}

TEST_F(Listing, SearchFile)
{
    // Unlike the filtered GetFileList, the search enters folders that do not match the pattern,
    // here sub and deep.
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"e.txt", false, true), In(L"sub\\deep\\e.txt"));
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal() + L"\\", L"*.txt", false, false), In(L"B.txt"));
    // A matching folder is passed over unless folders are accepted.
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"notes*", false, true), L"");
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"notes*", true, false), In(L"notes.txt\\"));
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"d.txt", false, true), In(L"sub\\d.txt"));

    testsupport::LogCapture log;
    ChannelGuard channel(16);
    // Without recursion e.txt is out of reach; the caller gets an empty string and the log gets
    // the failure.
    EXPECT_EQ(Y::SearchFile(m_Dir.Internal(), L"e.txt", false, false), L"");
    EXPECT_TRUE(log.Contains("Search file (2) - FAILED - "));
}
