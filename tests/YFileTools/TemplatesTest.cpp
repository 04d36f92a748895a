/*
 * Pins down the text that YFileToolsV2 produces when it expands file name templates and when it
 * strips their tags. The expansion tests first set or clear the environment variables behind the
 * data folders, then pass a constant date and version, so the expected literals hold on any day.
 * The guards restore the environment when the test ends.
 */
#include "YFileTools/YFileToolsV2.h"
#include "YVersion/YVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Y = YFileToolsV2;

std::tm FixedDate()
{
    // tm_year counts from 1900 and tm_mon from 0, so 121, 7, 18 means 2021-08-18.
    std::tm t{};
    t.tm_year = 121;
    t.tm_mon = 7;
    t.tm_mday = 18;
    return t;
}

class ScopedEnv
{
public:
    ScopedEnv(char const* name, char const* value) : m_Name(name)
    {
        // Must be read and copied before the change, since setenv may invalidate the pointer.
        // m_Had tells an unset variable from an empty one.
        char const* old = std::getenv(name);
        m_Had = old != nullptr;
        if (m_Had)
            m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_Had)
            ::setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name, m_Old;
    bool m_Had = false;
};
} // namespace

TEST(FileToolsTemplates, EveryTagWithAFixedDate)
{
    ScopedEnv data("PROGRAMDATA", "/var/pd/");
    ScopedEnv user("XDG_DATA_HOME", "/home/u/data");
    YVersion const version(2, 1, 0, 7);
    std::tm const date = FixedDate();
    struct Case
    {
        // The name is substituted before the date, so a program called $Date yields 2021-08-18.
        // Version parts 2, 1, 0, 7 print as v2.107, and tags are case-sensitive.
        std::wstring name, tmpl, out;
    } const cases[] = {
        {L"Viewer", L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Date_$Count.txt",
         L"\\var\\pd\\Dunmere\\Viewer\\Logs\\Log_2021-08-18_$Count.txt"},
        {L"App", L"$ProgramName_$Version.txt", L"App_v2.107.txt"},
        {L"App", L"$UserDataDir\\$AppDir\\x.txt", L"\\home\\u\\data\\$AppDir\\x.txt"},
        {L"App", L"$AppDir\\$AppDir\\x.txt", L""},
        {L"App", L"$date$DATE.txt", L"$date$DATE.txt"},
        {L"a:b", L"x\\$ProgramName.txt", L"x\\a_b.txt"},
        {L"$Date", L"$ProgramName.txt", L"2021-08-18.txt"},
        {L"App", L"", L""},
        {L"App", L"$AllUsersDataDir\\Logs\\", L"\\var\\pd\\Logs\\"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Y::GetFileNameFromTemplate(c.name, version, c.tmpl, date), c.out)
            << std::string(c.tmpl.begin(), c.tmpl.end());
    EXPECT_EQ(Y::GetFileNameFromTemplate(L"App", version, L"$AppDir\\a\\x.txt", date),
              Y::GetApplicationPath() + L"a\\x.txt");
}

TEST(FileToolsTemplates, EmptyFolderGivesEmptyResultNotTheRoot)
{
    // With no folder to insert, plain substitution would leave \Logs\x.txt, a path at the root.
    ScopedEnv data("PROGRAMDATA", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(Y::GetFileNameFromTemplate(L"App", YVersion(1, 0, 0, 0), L"$AllUsersDataDir\\Logs\\x.txt", FixedDate()),
              L"");
}

TEST(FileToolsTemplates, RemoveTags)
{
    EXPECT_EQ(Y::RemFileNameTemplateTags(L"Log_$Date_$Count.txt", L"*", false), L"Log_*_*.txt");
    // With true, the inserted * also becomes an underscore: Log_*_*.txt turns into Log____.txt.
    EXPECT_EQ(Y::RemFileNameTemplateTags(L"Log_$Date_$Count.txt", L"*", true), L"Log____.txt");
    EXPECT_EQ(
        Y::RemFileNameTemplateTags(L"$AppDir\\$AppDir\\$UserDataDir$AllUsersDataDir$ProgramName$Version", L"", false),
        L"\\\\");
}
