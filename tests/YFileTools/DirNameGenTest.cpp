/*
 * Checks how YFileToolsV2::IDirNameGen turns a template into a folder name below a base folder.
 * The tests pass one fixed local time, so date and time marks have known results. Generating a
 * name creates nothing, so the fixture's Make puts the folder on disk before the next call, which
 * is what lets the unique marks see a name as taken.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "YTime/YDateTime2.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using Gen = YFileToolsV2::IDirNameGen;

// tm counts months from 0, so 7 is August, and years from 1900. A tm_isdst of -1 leaves the choice
// of summer time to the library, so the wall clock reading stays 12:30:05.
YDateTime2 FixedClock()
{
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 7;
    t.tm_mday = 18;
    t.tm_hour = 12;
    t.tm_min = 30;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    YDateTime2 value;
    value.From(t, YDateTime2::IE_Type_Local);
    return value;
}

class DirNames : public ::testing::Test
{
protected:
    std::wstring Base() const { return m_Dir.Internal() + L"\\out"; }
    // Creates a folder for each prefix that ends before a slash, so the name must end in a
    // backslash or its last folder is not made. For "out\2021-08-18\Backup\" it makes out, then
    // the date, then Backup. The narrowing copy suits ASCII names only.
    void Make(std::wstring const& generated)
    {
        std::string posix(generated.begin(), generated.end());
        for (char& c : posix)
            if (c == '\\')
                c = '/';
        std::string::size_type pos = m_Dir.Path().size();
        while ((pos = posix.find('/', pos + 1)) != std::string::npos)
            ::mkdir(posix.substr(0, pos).c_str(), 0755);
    }

    testsupport::TempFolder m_Dir;
    YDateTime2 const m_Now = FixedClock();
};
} // namespace

TEST_F(DirNames, UniqueAndSessionMarks)
{
    Gen unique(Base(), L"<date>\\Backup<unique_dir>");
    std::wstring const first = unique.GenDirName(m_Now);
    EXPECT_EQ(first, Base() + L"\\2021-08-18\\Backup\\");
    Make(first);
    EXPECT_EQ(unique.GenDirName(m_Now), Base() + L"\\2021-08-18\\Backup(1)\\");

    Gen session(Base(), L"<date>\\Session<session_unique_dir>");
    std::wstring const s1 = session.GenDirName(m_Now);
    EXPECT_EQ(s1, Base() + L"\\2021-08-18\\Session\\");
    Make(s1);
    // A session mark repeats its first answer even though that folder now exists; only after
    // ResetSession is the name tested again, giving Session(1).
    EXPECT_EQ(session.GenDirName(m_Now), s1);
    session.ResetSession();
    EXPECT_EQ(session.GenDirName(m_Now), Base() + L"\\2021-08-18\\Session(1)\\");

    Gen brackets(Base(), L"Backup<unique_dir>");
    brackets.SetUniqueDirSettings(L" [", L"]");
    Make(brackets.GenDirName(m_Now));
    EXPECT_EQ(brackets.GenDirName(m_Now), Base() + L"\\Backup [1]\\");
}

TEST_F(DirNames, TemplateRows)
{
    struct Row
    {
        wchar_t const* dirTemplate;
        wchar_t const* expected; // below the base folder
    } const rows[] = {
        {L"<unique_dir>\\x", L"\\x\\"},
        {L"a\\\\b", L"\\a\\b\\"},
        {L" a \\b", L"\\a\\b\\"},
        {L"<time>", L"\\12_30_05\\"},
        {L"<date_time>", L"\\2021-08-18 12_30_05\\"},
        {L"<device>\\<date>", L"\\Phone_1\\2021-08-18\\"},
    };
    for (Row const& row : rows)
    {
        Gen gen(Base(), row.dirTemplate);
        gen.SetVar(L"<device>", L"Phone:1");
        // The built-in date wins over a variable set under the same name, as the last row shows.
        gen.SetVar(L"<date>", L"ignored");
        EXPECT_EQ(gen.GenDirName(m_Now), Base() + row.expected) << row.dirTemplate;
    }
    Gen empty(Base() + L"\\", L"");
    EXPECT_EQ(empty.GenDirName(m_Now), Base() + L"\\");
    // No base folder never means the root.
    Gen noBase(L"", L"a\\b");
    // With an empty base the result is empty, even though the template has folders.
    EXPECT_EQ(noBase.GenDirName(m_Now), L"");
    Gen defaults;
    EXPECT_EQ(defaults.GenDirName(), L"");
    defaults.SetBaseDir(Base());
    defaults.SetTemplate(L"t");
    EXPECT_EQ(defaults.GetBaseDir(), Base());
    EXPECT_EQ(defaults.GetTemplate(), L"t");
    EXPECT_EQ(defaults.GenDirName(), Base() + L"\\t\\");
}
