// Built-in settings and the module's shared application log.
#include "YAppSettings.h"

#include "AppLogTest.h"
#include "TempFolder.h"
#include "YLogger/YApplicationLog.h"
#include "YLogger/YLogger.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace
{
// The size test must come first: the subtraction is unsigned, so a tail longer than the text would
// wrap round to a huge offset and make compare throw. With it, such a tail simply answers false.
bool EndsWith(std::string const& text, std::string const& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool EndsWith(std::wstring const& text, std::wstring const& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

TEST(AppSettings, HoldTheBuiltInValuesAfterLoad)
{
    EXPECT_EQ(YAppSettingsBase::m_Name, "Velquin");
    EXPECT_EQ(YAppSettingsBase::m_NameW, L"Velquin");
    EXPECT_EQ(YAppSettingsBase::m_ExeName, "Velquin");
    EXPECT_EQ(YAppSettingsBase::m_ExeNameW, L"Velquin");
    EXPECT_EQ(YAppSettingsBase::m_ID, "VQN");
    EXPECT_EQ(YAppSettingsBase::m_ResetPrefsBeforeVersion, YVersion(1, 0, 0, 0));
    EXPECT_TRUE(YAppSettingsBase::m_SpecialBuildSignature.empty());
    // Only the ends of the addresses are compared, so the host part can change without touching
    // this test. The key below is likewise checked by its length and not by its content.
    EXPECT_TRUE(EndsWith(YAppSettingsStats::m_StatsSendURL, "/_stats_in_v2.php"));
    EXPECT_TRUE(EndsWith(YAppSettingsStats::m_StatsAuthorizeURL, "/_stats_auth.php"));
    EXPECT_EQ(YAppSettingsStats::m_StatsCRCKey.size(), 14u);
    EXPECT_TRUE(YAppSettingsStats::m_SendStats);
    EXPECT_TRUE(EndsWith(YAppSettingsLog::m_URL, "/_logs_in.php"));
    EXPECT_TRUE(EndsWith(YAppSettingsLog::m_AuthorizeURL, "/_logs_auth.php"));
    // The placeholders are still unexpanded here; the setting holds the pattern, not a finished
    // path.
    EXPECT_EQ(YAppSettingsLog::m_FileNameTemplate,
              L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Date_$Count.txt");
    EXPECT_EQ(YAppSettingsLog::m_FileNameCleanTemplate, L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_*.txt");
    EXPECT_TRUE(YAppSettingsLog::m_SendErrors);
    EXPECT_TRUE(EndsWith(YAppSettingsBrannock::m_BrannockDir, L"Dunmere\\Brannock\\"));
    EXPECT_TRUE(EndsWith(YAppSettingsBrannock::m_BrannockCommonDir, L"Dunmere\\Brannock\\"));
}

// The flag passed to OpenAppLog decides whether a log that is already open stays in use (true) or
// is replaced (false).
TEST_F(AppLogTest, TwoOpeningsKeepingAnOpenLogMakeOneFile)
{
    OpenAppLog(true);
    ASSERT_TRUE(IsAppLogOpen());
    OpenAppLog(true);
    auto const files = Files(Logs());
    ASSERT_EQ(files.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(files[0].rfind("Log_", 0), 0u);
    EXPECT_TRUE(EndsWith(files[0], "_1.txt"));
    EXPECT_EQ(YAppSettingsBase::m_YVersion, YVersion(1, 0, 2, 0));

    // Without keeping, the open log is replaced by a new file (the old one had no error and goes).
    YLogLine(LOG_CH_WARNING) << "keep me";
    OpenAppLog(false);
    auto const after = Files(Logs());
    // The warning written just before is enough to keep the old file at its close, so it stands
    // beside the new one.
    ASSERT_EQ(after.size(), 2u);
    // The name was taken before the replacement, so this reads the old log and shows that
    // replacing it also closed it properly.
    EXPECT_NE(testsupport::ReadFileText(Logs() + "/" + files[0]).find("Log closed gracefully."), std::string::npos);
}

// Whether the file stays is decided at close by the channels written to it. A user error counts
// like information here: the first round leaves an empty folder, while one warning in the second
// round keeps the file.
TEST_F(AppLogTest, OnlyAWarningOrAnErrorKeepsTheLogAtClose)
{
    OpenAppLog(true);
    YLogLine(LOG_CH_INFO) << "information";
    YLogLine(LOG_CH_NOTE) << "note";
    YLogLine(LOG_CH_USER_ERROR) << "user error";
    CloseAppLog();
    EXPECT_TRUE(Files(Logs()).empty());
    EXPECT_FALSE(IsAppLogOpen());

    OpenAppLog(true);
    YLogLine(LOG_CH_WARNING) << "a warning";
    YLogLine(LOG_CH_DEFAULT) << "default channel";
    CloseAppLog();
    auto const files = Files(Logs());
    ASSERT_EQ(files.size(), 1u);
    // The text is read after CloseAppLog, because the closing line is written only then.
    std::string const text = testsupport::ReadFileText(Logs() + "/" + files[0]);
    EXPECT_NE(text.find("a warning"), std::string::npos);
    EXPECT_NE(text.find("Log closed gracefully."), std::string::npos);
    // The default channel does not reach the file.
    EXPECT_EQ(text.find("default channel"), std::string::npos);
}

// Opening a log also clears old ones. Of 25 files dated 1 to 25 January the newest 20 stay, so
// days 1 to 5 go and day 6 is the oldest left.
TEST_F(AppLogTest, OpeningKeepsTheTwentyNewestOldLogs)
{
    std::string const logs = Logs();
    ASSERT_EQ(std::system(("mkdir -p '" + logs + "' && chmod 700 '" + m_Folder.Path() + "/Dunmere' '" +
                           m_Folder.Path() + "/Dunmere/Velquin' '" + logs + "'")
                              .c_str()),
              0);
    for (int i = 0; i < 25; ++i)
    {
        // The day is padded to two digits, so that names sort like dates: i = 8 gives 09 and i = 9
        // gives 10.
        std::string const name = logs + "/Log_2020-01-" + (i < 9 ? "0" : "") + std::to_string(i + 1) + "_1.txt";
        std::ofstream(name) << "old";
        // The files are all created within moments of each other, so each gets its own time, one
        // day (86400 seconds) after the one before. Order by name and order by time then agree.
        timespec times[2] = {{1577836800 + i * 86400, 0}, {1577836800 + i * 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    }
    OpenAppLog(true);
    auto const files = Files(logs);
    // Twenty old logs and the one just opened.
    EXPECT_EQ(files.size(), 21u);
    for (int day = 1; day <= 5; ++day)
        EXPECT_EQ(std::count(files.begin(), files.end(), "Log_2020-01-0" + std::to_string(day) + "_1.txt"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "Log_2020-01-06_1.txt"), 1);
}

// One thread may close the log between another thread's opening and its line, so a line can meet a
// closed log. The calls must survive that in every interleaving.
TEST_F(AppLogTest, ThreadsOpeningLoggingAndClosingAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
            {
                OpenAppLog(true);
                YLogLine(LOG_CH_INFO) << "thread " << t << " line " << i;
                // Each thread closes on five of its 25 rounds, at shifted moments: threads 0 and 5
                // at i = 0, 5, 10, 15, 20, thread 1 at i = 1, 6, 11, 16, 21.
                if (i % 5 == t % 5)
                    CloseAppLog();
            }
        });
    for (auto& th : threads)
        th.join();
    // After the join the log may be open or closed, depending on which thread came last. Opening
    // and closing once more gives a known end state before the folder is checked.
    OpenAppLog(true);
    EXPECT_TRUE(IsAppLogOpen());
    CloseAppLog();
    // Information lines only: every log went at its close.
    EXPECT_TRUE(Files(Logs()).empty());
}
