/*
 * Drives the log classes against real files in temporary folders and compares the bytes they leave
 * on disk, so line ends, the leading mark and the closing line are all part of what is pinned
 * down. The tests climb in layers: YLogFile alone, then YLogObserver_YLogFile turning logger
 * messages into lines of such a file, then YApplicationLog, which picks a name from a template,
 * writes a header and listens to a YLogger. The AppLogTest fixture points PROGRAMDATA at its own
 * folder and TZ at a zone near noon, and the expected paths rest on both. In the usual order a
 * test opens or arms the log, calls Listen, writes lines, takes the file name while the log is
 * still open, closes it and reads the file back.
 */
#include "YLogger/YApplicationLog.h"
#include "YStringTools/YStringTools.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YFileTools/YFileToolsV2.h"
#include "YMemTools/YMemTools.h"
#include "YLogger/YLogFile.h"
#include "YLogger/YLogObserver_YLogFile.h"
#include "YLogger/YLogger.h"
#include "win32/PathEdge.h"
#include "win32/Time.h"
#include "win32/WinTypes.h"

#include "Environment.h"
#include "LogCapture.h"
#include "TempFolder.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A file that is missing and one that is empty both come back as "", so a test for which the
// difference matters has to check existence as well. Binary mode keeps CR LF as written.
std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is flushed and closed when the function returns, so
// the bytes can be read back at once.
void WriteAll(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Counts matches that do not overlap, as the search goes on after the end of the last match. The
// part must not be empty: the position would then stand still and the loop would not end.
std::size_t CountOf(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

std::wstring W(std::string const& s)
{
    return YLogFile::FromUtf8(s);
}

// The local date, so it depends on TZ. It has to agree with what $Date puts in a log name, which
// is why the fixture sets TZ before a path is built from it.
std::string Today()
{
    std::time_t const now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// A zone where it is about noon now: no test of log names crosses midnight between naming a log and reading the date.
std::string NoonZone()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc{};
    // At 15:20 UTC the result is "VQT3", three hours west, where it is 12:20. At 02:20 UTC it is
    // "VQT-10", ten hours east, again 12:20. The offset runs from -12 to 11.
    gmtime_r(&now, &utc);
    // Hours west of UTC, as TZ counts them.
    return "VQT" + std::to_string(utc.tm_hour - 12);
}

// A log name (internal form) as a file-system path.
std::string Posix(std::wstring const& name)
{
    std::string path;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(platform::InternalToPosixPath(name, path), ERROR_SUCCESS) << YLogFile::ToUtf8(name);
    return path;
}

// With PROGRAMDATA set by the fixture and the program name Velquin, the first log of a day becomes
// <root>/Dunmere/Velquin/Logs/Log_<date>_1.txt.
std::wstring const kTemplate = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Date_$Count.txt";
// The star covers date and number together, so logs of all days compete for the places that are
// kept, while a file such as other.txt in the same folder does not match.
std::wstring const kCleanup = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_*.txt";
// The open mode the tests use to start a log at a path where nothing exists yet.
auto const kFresh = static_cast<YGenericFile::IEOpenMode>(0xB);
} // namespace

// ---------------------------------------------------------------- log file

TEST(YLogFile, FreshFileGetsMarkAndTerminator)
{
    testsupport::TempFolder dir;
    std::string const path = dir.Path() + "/a.txt";
    {
        YLogFile log;
        ASSERT_TRUE(log.Open(path, kFresh));
        // Text starts after the three bytes of the UTF-8 mark, EF BB BF.
        EXPECT_EQ(3u, log.GetStartOffset());
        // An open log refuses a second Open and stays on its first file, as the later check of
        // GetFileName confirms.
        EXPECT_FALSE(log.Open(dir.Path() + "/b.txt", kFresh));
        EXPECT_TRUE(log.AddLine(std::string("one")));
        // Add writes no line end, so the next AddLine continues on the same line. The wide text is
        // stored as UTF-8: U+00E9 becomes the two bytes C3 A9.
        EXPECT_TRUE(log.Add(std::wstring(L"tw\u00e9")));
        // GetText leaves out the mark, which is in the file but is not text of the log.
        EXPECT_EQ("one\r\ntw\xC3\xA9", log.GetText());
        EXPECT_TRUE(log.AddLine(std::string("!")));
        EXPECT_EQ(W(path), log.GetFileName());
    }
    // There was no call of Close: the destructor at the end of the block wrote the closing line.
    EXPECT_EQ("\xEF\xBB\xBFone\r\ntw\xC3\xA9!\r\nLog closed gracefully.\r\n", ReadAll(path));
    // Only the owner may read or write a new log. The mask drops the file type bits that st_mode
    // also carries.
    EXPECT_EQ(0600u, [&] {
        struct stat st;
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777u;
    }());
    YLogFile again;
    ASSERT_TRUE(again.Open(path, YGenericFile::IE_OpenMode_Update));
    // Opening for update starts at the end of what is there: 3 bytes of mark, 5 for "one", 4 for
    // the second text, 3 for "!" and 24 for the closing line, 39 in all. The file is read after
    // the opening, so the equality also shows that the opening itself added nothing.
    EXPECT_EQ(ReadAll(path).size(), again.GetStartOffset());
    again.Close();
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(0u, again.GetSize());
    EXPECT_TRUE(again.GetFileName().empty());
}

TEST(YLogFile, OpenFailures)
{
    testsupport::TempFolder dir;
    YLogFile log;
    // Update mode needs an existing file and does not create one.
    EXPECT_FALSE(log.Open(dir.Path() + "/missing.txt", YGenericFile::IE_OpenMode_Update));
    EXPECT_FALSE(log.IsOpen());
    // A planted link is never followed.
    std::string const target = dir.Path() + "/target.txt";
    WriteAll(target, "keep");
    ASSERT_EQ(0, ::symlink(target.c_str(), (dir.Path() + "/link.txt").c_str()));
    EXPECT_FALSE(log.Open(dir.Path() + "/link.txt", kFresh));
    // A truncating open through the link would have emptied the target before any error could be
    // reported, so the content is checked as well as the result.
    EXPECT_EQ("keep", ReadAll(target));
}

TEST(YLogFile, GetTextKeepsThePosition)
{
    testsupport::TempFolder dir;
    std::string const path = dir.Path() + "/a.txt";
    YLogFile log;
    ASSERT_TRUE(log.Open(path, kFresh));
    EXPECT_EQ("", log.GetText());
    log.Add(std::string("abc"));
    EXPECT_EQ("abc", log.GetText());
    // GetText has just read the file back. Were the position left where reading put it, this text
    // could land in the wrong place.
    log.Add(std::string("def"));
    EXPECT_EQ("abcdef", log.GetText());
    // The size counts the mark that GetText hides: 3 bytes plus the 6 letters.
    EXPECT_EQ(9u, log.GetSize());
}

TEST(YLogFile, WasClosedGracefully)
{
    testsupport::TempFolder dir;
    struct Case
    {
        char const* bytes; // null: no file
        // A missing or empty file counts as closed well, since it shows no sign of a run that
        // broke off. A file with only the mark does not: a log was begun there and not ended. The
        // closing line must be the last text; its own line end may be absent, but nothing may
        // follow it.
        bool expected;
    } const cases[] = {
        {nullptr, true},
        {"", true},
        {"\xEF\xBB\xBF", false},
        {"\xEF\xBB\xBFtext\r\nLog closed gracefully.\r\n", true},
        {"\xEF\xBB\xBFLog closed gracefully.", true},
        {"\xEF\xBB\xBFLog closed gracefully.\r\n\r\nmore\r\n", false},
        {"\xEF\xBB\xBFno terminator\r\n", false},
    };
    int i = 0;
    for (auto const& c : cases)
    {
        // The counter goes up while the name is built, so a failure of the first case is reported
        // as 1, not 0.
        std::string const path = dir.Path() + "/g" + std::to_string(i++) + ".txt";
        if (c.bytes)
            WriteAll(path, c.bytes);
        EXPECT_EQ(c.expected, YLogFile::WasClosedGracefully(W(path).c_str())) << i;
        if (c.bytes)
        {
            // The check only reads: a log under examination must keep its bytes.
            EXPECT_EQ(c.bytes, ReadAll(path)) << i;
        }
    }
}

TEST(YLogFile, InvalidTextBecomesReplacementCharacters)
{
    std::wstring bad = L"a";
    // Half of a surrogate pair with no partner, which has no UTF-8 form.
    bad += static_cast<wchar_t>(0xD800);
    bad += L"b";
    // The expected literal is split because a hex escape swallows every hex digit after it:
    // "\xBDb" would be read as one escape, with the b as its last digit.
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              YLogFile::ToUtf8(bad));
    // The byte FF cannot occur in UTF-8, so it is replaced and the letters around it stay.
    EXPECT_EQ(std::wstring(L"x\uFFFDy"), YLogFile::FromUtf8("x\xFFy"));
    // Reading back: every byte that starts no well-formed sequence is one U+FFFD of its own.
    struct Case
    {
        char const* bytes;
        std::wstring text;
    } const cases[] = {
        {"\xE2\x82"
         "A",
         L"\uFFFD\uFFFDA"},                                    // a sequence cut short
        {"\xC0\x80", L"\uFFFD\uFFFD"},                         // overlong NUL
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},               // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},     // beyond U+10FFFF
        {"\xE2\x82", L"\uFFFD\uFFFD"},                         // cut short by the end
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u20AC\U0001F600"}, // well formed
    };
    // In the first case E2 announces two more bytes, 82 is one of them, but then comes A. Neither
    // E2 nor 82 forms a character, so each gives its own U+FFFD, and A is still read as itself
    // rather than lost with the broken sequence.
    for (auto const& c : cases)
        EXPECT_EQ(c.text, YLogFile::FromUtf8(c.bytes)) << c.bytes;
}

// ---------------------------------------------------------------- observer

TEST(YLogObserver_YLogFile, LineFormatTable)
{
    struct Case
    {
        unsigned long long channel;
        // A depth of n above 0 puts n tabs and "\_ " before the text, ahead of any tag; depth 0
        // adds nothing.
        int depth;
        std::wstring text;
        // The closing tag goes before the line end, and a text without a line end gets none. An
        // empty error line leaves only its tree prefix, or nothing at depth 0, while an empty
        // warning still shows its pair of tags.
        std::string expected;
        // Counted by channel and not by what is written: the empty error line counts as 1 though
        // it adds no text at depth 0. A line on both the error and the warning channel is tagged
        // and counted as an error only, and LOG_CH_USER_ERROR gets a tag but raises neither
        // counter.
        int errors;
        int warnings;
    } const cases[] = {
        {LOG_CH_WARNING, 0, L"x\r\n", "<#WARN>x</#WARN>\r\n", 0, 1},
        {LOG_CH_INFO, 0, L"info\r\n", "info\r\n", 0, 0},
        {LOG_CH_ERROR, 0, L"\r\n", "", 1, 0},
        {LOG_CH_ERROR, 1, L"\r\n", "\t\\_ ", 1, 0},
        {LOG_CH_ERROR, 0, L"e\r\n", "<#ERR>e</#ERR>\r\n", 1, 0},
        {LOG_CH_WARNING, 0, L"\r\n", "<#WARN></#WARN>\r\n", 0, 1},
        {LOG_CH_NOTE, 2, L"n\r\n", "\t\t\\_ <#NOTE>n</#NOTE>\r\n", 0, 0},
        {LOG_CH_USER_ERROR, 0, L"u", "<#UERROR>u</#UERROR>", 0, 0},
        {LOG_CH_ERROR | LOG_CH_WARNING, 0, L"b\r\n", "<#ERR>b</#ERR>\r\n", 1, 0},
        {LOG_CH_INFO, 0, std::wstring(L"z") + static_cast<wchar_t>(0xDC00), "z\xEF\xBF\xBD", 0, 0},
        {0x100, 0, L"outside\r\n", "", 0, 0},
    };
    int i = 0;
    for (auto const& c : cases)
    {
        testsupport::TempFolder dir;
        std::string const path = dir.Path() + "/o.txt";
        YLogFile log;
        // A new file and log for each case, so text and counters start from nothing.
        ASSERT_TRUE(log.Open(path, kFresh));
        YLogObserver_YLogFile observer(&log);
        // The mask of channels that are let through. 0x100 shares no bit with 0x7a, so the last
        // case writes nothing.
        observer.SetChannel(0x7a);
        YLogger::ILogInfo info;
        info.m_Channel = c.channel;
        info.m_TreeDepth = c.depth;
        info.m_Text = c.text;
        YObsMessageV2 message(LOG_MSG_LINE, 0, new YLogger::ILogData(info));
        // The result is true even for the message the mask holds back: being filtered out is not a
        // failure.
        EXPECT_TRUE(observer.OnUpdate(message));
        EXPECT_EQ(c.expected, log.GetText()) << i;
        EXPECT_EQ(c.errors, log.GetErrorCount()) << i;
        EXPECT_EQ(c.warnings, log.GetWarningCount()) << i;
        ++i;
    }
}

TEST(YLogObserver_YLogFile, ClearWritesNothingAndNoLogIsIgnored)
{
    testsupport::TempFolder dir;
    YLogFile log;
    ASSERT_TRUE(log.Open(dir.Path() + "/c.txt", kFresh));
    YLogObserver_YLogFile observer;
    YLogger::ILogInfo info;
    info.m_Channel = LOG_CH_ERROR;
    info.m_Text = L"e\r\n";
    // The observer has no log yet; the message is accepted and dropped.
    EXPECT_TRUE(observer.OnUpdate(YObsMessageV2(LOG_MSG_LINE, 0, new YLogger::ILogData(info))));
    observer.SetLog(&log);
    // The channel is still LOG_CH_ERROR, so the zero count below shows that a clear message is not
    // taken for an error line.
    info.m_Text.clear();
    EXPECT_TRUE(observer.OnUpdate(YObsMessageV2(LOG_MSG_CLEAR, 0, new YLogger::ILogData(info))));
    EXPECT_EQ("", log.GetText());
    // Zero also covers the line sent before SetLog: it was not stored up and counted later.
    EXPECT_EQ(0, log.GetErrorCount());
}

// ---------------------------------------------------------------- application log

class AppLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This is what $AllUsersDataDir resolves to, which keeps the logs of the tests inside the
        // temporary folder.
        m_Env.Set("PROGRAMDATA", m_Root.Path().c_str());
        m_Env.Set("TZ", NoonZone());
        // The folder that kTemplate and kCleanup give for the program name Velquin. It does not
        // exist until MakeLogs or an opening creates it.
        m_Logs = m_Root.Path() + "/Dunmere/Velquin/Logs";
    }
    // The default date is worked out anew at each call, in the zone SetUp has chosen.
    std::string LogPath(int n, std::string const& date = Today()) const
    {
        return m_Logs + "/Log_" + date + "_" + std::to_string(n) + ".txt";
    }
    // The names in the log folder, hidden ones too.
    std::vector<std::string> LogFiles() const { return testsupport::FolderNames(m_Logs); }
    // One level at a time, as mkdir creates no parents. The mode matters: a folder that group or
    // others can write to makes OpenLog refuse, which would break the tests that use this as their
    // starting point.
    void MakeLogs() const
    {
        ::mkdir((m_Root.Path() + "/Dunmere").c_str(), 0700);
        ::mkdir((m_Root.Path() + "/Dunmere/Velquin").c_str(), 0700);
        ::mkdir(m_Logs.c_str(), 0700);
    }

    // Members are destroyed in reverse order, so the environment guard goes before the folder its
    // PROGRAMDATA names.
    testsupport::TempFolder m_Root;
    testsupport::EnvGuard m_Env;
    std::string m_Logs;
};

TEST_F(AppLogTest, LogLinesTerminatorAndKeptWithErrors)
{
    YLogger logger;
    logger.Enable();
    std::string path;
    {
        YApplicationLog log;
        // With this off, the log survives Close only because a warning and an error are written
        // below.
        log.SetKeepLogWithoutErrors(false);
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(1, 2, 3, 0), kTemplate, YApplicationLog::E_OO_New, false));
        // Taken while the log is open: a closed YLogFile has an empty name.
        path = Posix(log.GetFileName());
        EXPECT_EQ(LogPath(1), path);
        // Listening starts after OpenLog, so the header comes before the first line from the
        // logger. The mask 0x7a lets info, note, warning, error and user error through, but not
        // LOG_CH_DEFAULT.
        log.Listen(&logger, 0x7a);
        YLogLine(logger, LOG_CH_INFO, false) << "hello";
        // One level deeper for the warning alone, which gives it the tab and "\_ " expected below.
        // The matching TreeDepthMin brings the error back to the margin.
        logger.TreeDepthPlus(LOG_CH_WARNING);
        YLogLine(logger, LOG_CH_WARNING, false) << "careful";
        logger.TreeDepthMin(LOG_CH_WARNING);
        YLogLine(logger, LOG_CH_ERROR, false) << "broken";
        YLogLine(logger, LOG_CH_DEFAULT, false) << "not in the mask";
        log.Close();
        EXPECT_FALSE(log.IsOpen());
    }
    ASSERT_TRUE(testsupport::PathExists(path));
    std::string const text = ReadAll(path);
    // The version prints as the first number, a point and the other three run together: 1, 2, 3, 0
    // becomes v1.230.
    EXPECT_EQ(0u, text.find("\xEF\xBB\xBFVelquin v1.230 - 64 bit - ")) << text;
    EXPECT_NE(std::string::npos, text.find("\r\nhello\r\n\t\\_ <#WARN>careful</#WARN>\r\n<#ERR>broken</#ERR>\r\n"
                                           "Log closed gracefully.\r\n"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("not in the mask"));
    // A blank line in the log is CR LF CR LF, which has no two line feeds side by side. Finding
    // such a pair would mean a line end was written without its CR.
    EXPECT_EQ(std::string::npos, text.find("\n\n"));
}

TEST_F(AppLogTest, DeletedAtCloseWithoutErrorOrWarning)
{
    struct Case
    {
        unsigned long long channel;
        bool keepFlag;
        // Without the flag only a warning or an error keeps the file. A user error does not count
        // as one, so its log goes the way of an info log.
        bool kept;
    } const cases[] = {
        {LOG_CH_INFO, false, false},   {LOG_CH_NOTE, false, false}, {LOG_CH_USER_ERROR, false, false},
        {LOG_CH_WARNING, false, true}, {LOG_CH_ERROR, false, true}, {LOG_CH_INFO, true, true},
    };
    int i = 0;
    for (auto const& c : cases)
    {
        YLogger logger;
        logger.Enable();
        // Declared after the logger, so it is destroyed first, while the logger it listens to
        // still exists.
        YApplicationLog log;
        log.SetKeepLogWithoutErrors(c.keepFlag);
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
        // Needed before Close, which may delete the file.
        std::string const path = Posix(log.GetFileName());
        log.Listen(&logger, 0x7a);
        YLogLine(logger, c.channel, false) << "line";
        log.Close();
        EXPECT_EQ(c.kept, testsupport::PathExists(path)) << i;
        ::unlink(path.c_str());
        ++i;
    }
}

// An armed log makes its file at its first error or warning: the header, the lines it held back in their order, then
// that line. One that receives neither makes none.
TEST_F(AppLogTest, AnArmedLogIsMadeAtItsFirstErrorOrWarning)
{
    struct Case
    {
        unsigned long long channel;
        char const* line; // as written; null: no file
    } const cases[] = {
        {LOG_CH_INFO, nullptr},
        {LOG_CH_NOTE, nullptr},
        {LOG_CH_USER_ERROR, nullptr},
        {LOG_CH_WARNING, "<#WARN>the line</#WARN>"},
        {LOG_CH_ERROR, "<#ERR>the line</#ERR>"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.channel);
        YLogger logger;
        logger.Enable();
        YApplicationLog log;
        log.SetKeepLogWithoutErrors(false);
        // The last two arguments have the same form as those of CleanupOldFiles: how many logs to
        // keep and the pattern that finds them.
        ASSERT_TRUE(log.ArmLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, 20, kCleanup));
        log.Listen(&logger, 0x7a);
        YLogLine(logger, LOG_CH_INFO, false) << "held";
        logger.TreeDepthPlus(LOG_CH_NOTE);
        YLogLine(logger, LOG_CH_NOTE, false) << "held too";
        logger.TreeDepthMin(LOG_CH_NOTE);
        EXPECT_FALSE(log.IsOpen());
        // Hidden names are listed too, so this also rules out a temporary file waiting to be
        // renamed.
        EXPECT_TRUE(LogFiles().empty());
        YLogLine(logger, c.channel, false) << "the line";
        EXPECT_EQ(c.line != nullptr, log.IsOpen());
        std::string const path = log.IsOpen() ? Posix(log.GetFileName()) : std::string();
        log.Close();
        if (c.line == nullptr)
        {
            EXPECT_TRUE(LogFiles().empty());
            continue;
        }
        EXPECT_EQ(1u, LogFiles().size());
        std::string const text = ReadAll(path);
        EXPECT_EQ(0u, text.find("\xEF\xBB\xBFVelquin v")) << text;
        std::string const tail =
            "\r\nheld\r\n\t\\_ <#NOTE>held too</#NOTE>\r\n" + std::string(c.line) + "\r\nLog closed gracefully.\r\n";
        // The first place where the tail is found must be the place where it ends the text. That
        // checks in one step that the held lines are in order, come once and are followed by
        // nothing else.
        EXPECT_EQ(text.size() - tail.size(), text.find(tail)) << text;
        EXPECT_EQ(1u, CountOf(text, "Velquin v")) << text;
        // The next case expects an empty folder while its log is armed, so this one has to go.
        ASSERT_EQ(0, ::unlink(path.c_str()));
    }
}

// What an armed log holds back is bounded: once made, it holds the newest 64 KiB of the lines before its first error or
// warning, after a line saying how many earlier ones were left out.
TEST_F(AppLogTest, AnArmedLogHoldsTheNewestLinesBack)
{
    YLogger logger;
    logger.Enable();
    YApplicationLog log;
    ASSERT_TRUE(log.ArmLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, 20, kCleanup));
    log.Listen(&logger, 0x7a);
    // 100 bytes each: 655 of them fit in 64 KiB.
    auto const numbered = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "line %05d ", i);
        return std::string(text) + std::string(87, 'x');
    };
    for (int i = 0; i < 2000; ++i)
        YLogLine(logger, LOG_CH_INFO, false) << numbered(i);
    // Info lines alone do not make the file, however many are held.
    EXPECT_FALSE(log.IsOpen());
    YLogLine(logger, LOG_CH_WARNING, false) << "the warning";
    ASSERT_TRUE(log.IsOpen());
    // Read before Close, so the tail ends with the warning and not with the closing line.
    std::string const text = log.GetText();
    log.Close();
    std::string kept;
    // 65536 / 100 leaves room for 655 whole lines. Of the 2000 written, 2000 - 655 = 1345 are
    // dropped, numbers 0 to 1344, and 1345 is the oldest one kept.
    for (int i = 1345; i < 2000; ++i)
        kept += numbered(i) + "\r\n";
    std::string const tail = "\r\n(1345 earlier lines left out)\r\n" + kept + "<#WARN>the warning</#WARN>\r\n";
    EXPECT_EQ(text.size() - tail.size(), text.find(tail)) << text.substr(0, 2000);
    // The newest dropped line, just outside the limit.
    EXPECT_EQ(std::string::npos, text.find(numbered(1344)));
}

TEST_F(AppLogTest, NumberingFillsGapsAndRestartsEachDay)
{
    MakeLogs();
    WriteAll(LogPath(1), "x");
    WriteAll(LogPath(3), "x");
    WriteAll(LogPath(1, "2001-01-01"), "x");
    WriteAll(LogPath(2, "2001-01-01"), "x");
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    // Today's 1 and 3 are taken, so the gap at 2 is used. The logs of 2001 have numbers 1 and 2 as
    // well, but a number counts only together with its date.
    EXPECT_EQ(LogPath(2), Posix(log.GetFileName()));
    log.Close();
    YApplicationLog next;
    ASSERT_TRUE(next.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    // The next free number is 4 because log 2 is still there after its Close: without a call of
    // SetKeepLogWithoutErrors, a log free of errors stays.
    EXPECT_EQ(LogPath(4), Posix(next.GetFileName()));
}

TEST_F(AppLogTest, PlantedLinkTakesANumberAndIsNotFollowed)
{
    MakeLogs();
    std::string const target = m_Root.Path() + "/victim.txt";
    WriteAll(target, "victim");
    ASSERT_EQ(0, ::symlink(target.c_str(), LogPath(1).c_str()));
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    // The link occupies the name, so the search moves on to 2, just as it would for an ordinary
    // file.
    EXPECT_EQ(LogPath(2), Posix(log.GetFileName()));
    log.Close();
    EXPECT_EQ("victim", ReadAll(target));
}

TEST_F(AppLogTest, NewIfCleanAppendsAfterABadClose)
{
    MakeLogs();
    WriteAll(LogPath(1), "\xEF\xBB\xBFold\r\nLog closed gracefully.\r\n");
    // The newest log lacks the closing line. The literal is split for the same reason as before: c
    // is a hex digit and would be drawn into the escape.
    WriteAll(LogPath(2), "\xEF\xBB\xBF"
                         "crashed\r\n");
    {
        YApplicationLog log;
        log.SetKeepLogWithoutErrors(false);
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_NewIfClean, true));
        // The last log was broken off, so it is continued instead of a log 3 being made.
        EXPECT_EQ(LogPath(2), Posix(log.GetFileName()));
        EXPECT_TRUE(log.WasBadlyCosed());
        // The alert written at the opening counts as an error. That is what keeps the file at
        // Close here, although logs without errors are not to be kept.
        EXPECT_EQ(1, log.GetErrorCount());
        EXPECT_EQ(1u, log.GetBadlyClosedCount());
        log.Close();
    }
    // An empty line parts the old text from the alert, and the mark stays the only one.
    EXPECT_EQ("\xEF\xBB\xBF"
              "crashed\r\n\r\n<#ERR>ALERT - Application was not closed properly</#ERR>\r\nLog closed gracefully.\r\n",
              ReadAll(LogPath(2)));
    // Now closed gracefully: the next opening takes a new number.
    YApplicationLog next;
    ASSERT_TRUE(next.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_NewIfClean, false));
    EXPECT_EQ(LogPath(3), Posix(next.GetFileName()));
    EXPECT_FALSE(next.WasBadlyCosed());
}

// Without $Count there is one file: an opening that appends keeps what it holds and adds a blank line and a header; one
// that makes a new log replaces it, its header alone.
TEST_F(AppLogTest, WithoutCountTheOneFileIsOverwrittenOrAppended)
{
    std::wstring const single = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Single.txt";
    std::string const path = m_Logs + "/Single.txt";
    std::string const terminator = "\r\nLog closed gracefully.\r\n";
    // The length is compared first because the difference of two unsigned sizes would wrap for a
    // text shorter than the tail.
    auto const endsWith = [](std::string const& text, std::string const& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    {
        YApplicationLog log;
        // Append mode with nothing to append to makes a new file, with mark and header.
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), single, YApplicationLog::E_OO_AppendLast, false));
        log.AddLine(std::string("the first opening"));
    }
    std::string const first = ReadAll(path);
    EXPECT_EQ(0u, first.find("\xEF\xBB\xBFVelquin v")) << first;
    EXPECT_TRUE(endsWith(first, "\r\nthe first opening" + terminator)) << first;
    {
        YApplicationLog log;
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), single, YApplicationLog::E_OO_AppendLast, false));
        // The second session starts where the first one ended, so its own text can be told from
        // the older text.
        EXPECT_EQ(first.size(), log.GetStartOffset());
        log.AddLine(std::string("the second opening"));
    }
    std::string const appended = ReadAll(path);
    ASSERT_LT(first.size(), appended.size());
    // What was there stays byte for byte, including the earlier closing line, which now stands in
    // the middle of the file.
    EXPECT_EQ(first, appended.substr(0, first.size()));
    std::string const added = appended.substr(first.size());
    EXPECT_EQ(0u, added.find("\r\n\r\nVelquin v")) << added;
    EXPECT_EQ(1u, CountOf(added, "Velquin v")) << added;
    // The mark belongs at the start of a file only; a second one would be a stray character within
    // the text.
    EXPECT_EQ(std::string::npos, added.find("\xEF\xBB\xBF")) << added;
    EXPECT_TRUE(endsWith(added, "\r\nthe second opening" + terminator)) << added;
    {
        YApplicationLog log;
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), single, YApplicationLog::E_OO_New, false));
        // Back to just behind the mark: the old content is gone, not merely skipped.
        EXPECT_EQ(3u, log.GetStartOffset());
    }
    std::string const replaced = ReadAll(path);
    EXPECT_EQ(0u, replaced.find("\xEF\xBB\xBFVelquin v")) << replaced;
    EXPECT_EQ(1u, CountOf(replaced, "Velquin v")) << replaced;
    // Both lines added earlier contain this word, so one search covers them.
    EXPECT_EQ(std::string::npos, replaced.find("opening")) << replaced;
    EXPECT_EQ(1u, CountOf(replaced, "Log closed gracefully.")) << replaced;
    // The module path is the last header line, and the closing line follows it directly. The
    // terminator starts with the CR LF that ends the line before; as that line end is already
    // spelled out here, its first two characters are cut off.
    EXPECT_TRUE(endsWith(replaced, "\r\nModule path        - " + YLogFile::ToUtf8(YFileToolsV2::GetModulePath()) +
                                       "\r\n" + terminator.substr(2)))
        << replaced;
}

TEST_F(AppLogTest, CloseMessageThroughTheLoggerClosesWithoutHanging)
{
    YLogger logger;
    logger.Enable();
    YApplicationLog log;
    log.SetKeepLogWithoutErrors(false);
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    std::string const path = Posix(log.GetFileName());
    log.Listen(&logger, 0x7a);
    // The warning keeps the file after closing, so there is something to read below.
    YLogLine(logger, LOG_CH_WARNING, false) << "w";
    // The log closes here in the middle of the logger's own call, while it is still registered as
    // a listener. The test gets past this line only if that does not block.
    logger.CloseAllLog();
    EXPECT_FALSE(log.IsOpen());
    // The log is closed but still listening: the line must neither reopen the file nor be added to
    // it.
    YLogLine(logger, LOG_CH_ERROR, false) << "after close";
    log.StopListening();
    std::string const text = ReadAll(path);
    EXPECT_NE(std::string::npos, text.find("<#WARN>w</#WARN>\r\nLog closed gracefully.\r\n"));
    EXPECT_EQ(std::string::npos, text.find("after close"));
}

TEST_F(AppLogTest, CleanupKeepsTheNewest)
{
    MakeLogs();
    for (int i = 1; i <= 25; ++i)
    {
        std::string const path = LogPath(i, "2001-01-01");
        WriteAll(path, "x");
        struct timespec times[2];
        // The files are written within moments of each other, so they get clear ages by hand, 100
        // seconds apart, with number 1 the oldest. Going by the names as text would give another
        // order, since _10 sorts before _2.
        times[0].tv_sec = times[1].tv_sec = 1000000 + i * 100;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    }
    WriteAll(m_Logs + "/other.txt", "x");
    EXPECT_TRUE(YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup));
    // 25 matching files with 20 to keep: 1 to 5 are deleted and 6 to 25 stay.
    for (int i = 1; i <= 25; ++i)
        EXPECT_EQ(i > 5, testsupport::PathExists(LogPath(i, "2001-01-01"))) << i;
    EXPECT_TRUE(testsupport::PathExists(m_Logs + "/other.txt"));
    // With exactly 20 left there is nothing to delete, and that is still a success.
    EXPECT_TRUE(YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup));
    EXPECT_TRUE(testsupport::PathExists(LogPath(6, "2001-01-01")));
    // A pattern that names no folder is refused.
    EXPECT_FALSE(YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), L"$Date"));
}

TEST_F(AppLogTest, FirstRunCleanupFindsNothing)
{
    // The log folder does not exist yet, which gives false. OpenLog below has to work all the same
    // and create the folder.
    EXPECT_FALSE(YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup));
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    EXPECT_EQ(LogPath(1), Posix(log.GetFileName()));
    // The name is in the internal form, as every path in the log.
    EXPECT_EQ(platform::PosixToInternalPath(LogPath(1)), log.GetFileName());
    struct stat st;
    ASSERT_EQ(0, ::stat(m_Logs.c_str(), &st));
    // The folders OpenLog creates are open to their owner only, which its own check of the folder
    // demands at the next opening.
    EXPECT_EQ(0700u, st.st_mode & 0777u);
}

TEST_F(AppLogTest, OtherTemplatesResolveAsTheFileToolsResolveThem)
{
    YApplicationLog log;
    std::wstring const versioned = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Version_$Count.txt";
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(1, 0, 2, 0), versioned, YApplicationLog::E_OO_New, false));
    // $Version includes the v: 1, 0, 2, 0 becomes v1.020. With no $Date in the template the number
    // follows the version directly.
    EXPECT_EQ(m_Logs + "/Log_v1.020_1.txt", Posix(log.GetFileName()));
    log.Close();

    // A folder tag used twice is refused.
    YApplicationLog twice;
    EXPECT_FALSE(twice.OpenLog(L"Velquin", YVersion(), L"$AllUsersDataDir\\$AllUsersDataDir\\Log_$Count.txt",
                               YApplicationLog::E_OO_New, false));
}

TEST_F(AppLogTest, UnsafeFolderOrNoRootIsRefused)
{
    MakeLogs();
    ASSERT_EQ(0, ::chmod(m_Logs.c_str(), 0777));
    YApplicationLog log;
    EXPECT_FALSE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    ::chmod(m_Logs.c_str(), 0700);
    // The permissions are in order again, so the link is the only thing left that can cause the
    // refusal: the same folder, reached through a link in place of the real name.
    ASSERT_EQ(0, ::rename(m_Logs.c_str(), (m_Logs + "_real").c_str()));
    ASSERT_EQ(0, ::symlink((m_Logs + "_real").c_str(), m_Logs.c_str()));
    EXPECT_FALSE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    // A refusal must also leave nothing behind where the link leads.
    EXPECT_FALSE(testsupport::PathExists(m_Logs + "_real/Log_" + Today() + "_1.txt"));

    testsupport::EnvGuard env;
    // With these three unset, no variable among them is left to give $AllUsersDataDir a root.
    env.Set("PROGRAMDATA", nullptr);
    env.Set("XDG_STATE_HOME", nullptr);
    env.Set("HOME", nullptr);
    EXPECT_FALSE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    EXPECT_FALSE(log.IsOpen());
}

// The log folder and the folders on the way are taken without following a link, and only when nobody but root and
// this user can change them (a sticky folder on the way excepted): otherwise no log is opened and no old log is
// deleted where the names lead.
TEST_F(AppLogTest, FoldersOthersCouldChangeAreRefused)
{
    enum Change
    {
        GroupWritable,
        WorldWritable,
        // On the log folder itself the sticky bit does not help: it stops others from removing
        // files they do not own, but not from creating new ones there.
        StickyWorldWritable,
        OwnedByAnother,
        LinkedLogs,
        LinkedParent,
        ParentOwnedByAnother,
        GroupWritableParent,
        // On a folder along the way the sticky bit is enough, as others can then neither rename
        // nor remove the folder inside it that belongs to this user.
        StickyParent,
        Unchanged
    };
    struct Case
    {
        Change change;
        bool accepted;
    } const cases[] = {
        {GroupWritable, false}, {WorldWritable, false}, {StickyWorldWritable, false},  {OwnedByAnother, false},
        {LinkedLogs, false},    {LinkedParent, false},  {ParentOwnedByAnother, false}, {GroupWritableParent, false},
        {StickyParent, true},   {Unchanged, true}};
    // A user id other than root's. Giving a folder away needs root, hence the skip below for an
    // ordinary user.
    uid_t const another = 65534;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.change));
        if ((c.change == OwnedByAnother || c.change == ParentOwnedByAnother) && ::geteuid() != 0)
        {
            std::cout << "[  SKIPPED ] a folder of another user needs root to make (case " << c.change << ")\n";
            continue;
        }
        testsupport::TempFolder base;
        testsupport::EnvGuard env;
        // Replaces the fixture's root, so each case builds its folders from nothing.
        env.Set("PROGRAMDATA", base.Path().c_str());
        std::string const dunmere = base.Path() + "/Dunmere";
        std::string const velquin = dunmere + "/Velquin";
        std::string const logs = velquin + "/Logs";
        // The old logs are in other/Logs; the names lead there directly, through a link, or through a linked parent.
        std::string const other = base.Path() + "/other";
        ASSERT_EQ(0, ::mkdir(dunmere.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(other.c_str(), 0700));
        ASSERT_EQ(0, ::mkdir((other + "/Logs").c_str(), 0700));
        for (int i = 1; i <= 25; ++i)
            WriteAll(other + "/Logs/Log_2001-01-01_" + std::to_string(i) + ".txt", "old");
        if (c.change == LinkedParent)
            ASSERT_EQ(0, ::symlink(other.c_str(), velquin.c_str()));
        else if (c.change == LinkedLogs)
        {
            ASSERT_EQ(0, ::mkdir(velquin.c_str(), 0700));
            ASSERT_EQ(0, ::symlink((other + "/Logs").c_str(), logs.c_str()));
        }
        else
            ASSERT_EQ(0, ::rename(other.c_str(), velquin.c_str()));
        // Where the old logs really are. In the cases without a link the folder was renamed into
        // place, so other no longer exists and the direct path is the real one.
        std::string const real = (c.change == LinkedParent || c.change == LinkedLogs) ? other + "/Logs" : logs;
        switch (c.change)
        {
        case GroupWritable:
            ASSERT_EQ(0, ::chmod(logs.c_str(), 0770));
            break;
        case WorldWritable:
            ASSERT_EQ(0, ::chmod(logs.c_str(), 0777));
            break;
        case StickyWorldWritable:
            ASSERT_EQ(0, ::chmod(logs.c_str(), 01777));
            break;
        case OwnedByAnother:
            // These cases run as root, who could write there anyway. The refusal therefore has to
            // come from looking at the owner, not from a failed write.
            ASSERT_EQ(0, ::chown(logs.c_str(), another, another));
            break;
        case ParentOwnedByAnother:
            ASSERT_EQ(0, ::chown(dunmere.c_str(), another, another));
            break;
        case GroupWritableParent:
            ASSERT_EQ(0, ::chmod(dunmere.c_str(), 0770));
            break;
        case StickyParent:
            ASSERT_EQ(0, ::chmod(dunmere.c_str(), 01777));
            break;
        default:
            break;
        }

        // Runs before the log is opened, so that the new log is not among the files to be counted.
        EXPECT_EQ(c.accepted, YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup));
        int left = 0;
        for (int i = 1; i <= 25; ++i)
            left += testsupport::PathExists(real + "/Log_2001-01-01_" + std::to_string(i) + ".txt");
        // These files have no set ages, so only their number is checked, not which ones went.
        EXPECT_EQ(c.accepted ? 20 : 25, left);

        YApplicationLog log;
        EXPECT_EQ(c.accepted, log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
        log.Close();
        // Looked for in the real folder, so a log made through a link would be noticed. The number
        // is 1 because the old logs carry another date.
        EXPECT_EQ(c.accepted, testsupport::PathExists(real + "/Log_" + Today() + "_1.txt"));
    }
}

TEST_F(AppLogTest, TwoProcessesGetTwoFiles)
{
    MakeLogs();
    // A starting gate: the children wait on the read end, and the parent lets them go together by
    // closing its write end, so that they compete for the same first number.
    int gate[2];
    ASSERT_EQ(0, ::pipe(gate));
    pid_t children[2];
    for (auto& child : children)
    {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(gate[1]);
            // Nothing is ever sent. The read returns 0 once no process holds the write end any
            // more, which is why a child first closes the copy it inherited.
            char c;
            while (::read(gate[0], &c, 1) > 0)
            {
            }
            YApplicationLog log;
            bool const ok = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
            log.AddLine(std::string("pid ") + std::to_string(::getpid()));
            // Closed by hand because the child leaves through _exit, which runs no destructors.
            // That is needed: unwinding the test in a child would also destroy the fixture's
            // folder, which the parent and the other child still use.
            log.Close();
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (auto child : children)
    {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // One line in each file shows that the two processes neither shared a number nor skipped one.
    std::string const a = ReadAll(LogPath(1));
    std::string const b = ReadAll(LogPath(2));
    EXPECT_EQ(1u, CountOf(a, "pid "));
    EXPECT_EQ(1u, CountOf(b, "pid "));
}

TEST_F(AppLogTest, HeaderLinesInTheirLabels)
{
    struct Case
    {
        char const* tz;
        // TZ counts hours west of UTC as positive, the header the other way round: EST5 shows as
        // UTC-5. Only whole hours are shown, so the zone five and a half hours east gives UTC+5.
        char const* zoneLine;
    } const cases[] = {
        {"UTC0", "Computer timezone  - UTC (UTC+0)"},
        {"IST-5:30", "Computer timezone  - IST (UTC+5)"},
        {"EST5", "Computer timezone  - EST (UTC-5)"},
    };
    for (auto const& c : cases)
    {
        testsupport::EnvGuard env;
        // This replaces the noon zone, so the date in the log name may differ from that of other
        // tests; no name is compared here.
        env.Set("TZ", c.tz);
        env.Set("windir", nullptr);
        YApplicationLog log;
        ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(2, 0, 0, 0), kTemplate, YApplicationLog::E_OO_New, false));
        std::string const text = log.GetText();
        log.Close();
        std::vector<std::string> lines;
        // The end of a line is found in the loop condition, and the search goes on two characters
        // later, past CR LF. Text after the last line end would not be collected.
        for (std::size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
            lines.push_back(text.substr(pos, end - pos));
        ASSERT_GE(lines.size(), 14u) << text;
        char const* const labels[] = {"Velquin v2.000 - 64 bit - ",
                                      "",
                                      "",
                                      "Process privileges - ",
                                      "CPU                - ",
                                      "Memory total       - ",
                                      "System drive       - \\ - total - ",
                                      "Pixels per inch    - 96",
                                      "DPI settings       - 100% (96)",
                                      "Antivirus          - unknown",
                                      "Computer up time   - ",
                                      c.zoneLine,
                                      "Program path       - ",
                                      "Module path        - "};
        // Checks only how each line begins. An empty label fits any line; of the two lines
        // concerned, the third is checked separately below, as its label depends on the account
        // that runs the test.
        for (std::size_t i = 0; i < 14; ++i)
            EXPECT_EQ(0u, lines[i].find(labels[i])) << i << ": " << lines[i];
        EXPECT_TRUE(lines[2].find("Administrator      - ") == 0 || lines[2].find("User               - ") == 0);
        EXPECT_NE(std::string::npos, lines[5].find(" - free - "));
        EXPECT_NE(std::string::npos, lines[5].find(" - vtotal - "));
        EXPECT_NE(std::string::npos, lines[10].find(" minutes"));
    }
}

TEST_F(AppLogTest, HeaderValuesComeFromTheHelpers)
{
    testsupport::EnvGuard env;
    env.Set("windir", "\\usr\\lib");
    // The machine's figures, read before and after the header: it holds one reading or the other.
    std::wstring const drive = YOSHelper_MSWindows::GetSystemDrive();
    YMemTools::IMemoryStats memory[2];
    YFileToolsV2::IDiskSpace space[2];
    ASSERT_TRUE(YMemTools::GetMemStats(memory[0]));
    space[0] = YFileToolsV2::GetDiskSpace(drive);
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(2, 0, 0, 0), kTemplate, YApplicationLog::E_OO_New, false));
    ASSERT_TRUE(YMemTools::GetMemStats(memory[1]));
    space[1] = YFileToolsV2::GetDiskSpace(drive);
    std::string const text = log.GetText();
    log.Close();
    auto const line = [&](char const* label) {
        std::size_t const at = text.find(label);
        // A missing label is reported here and gives an empty line, so the comparisons after it
        // fail without cutting beyond the end of the text.
        EXPECT_NE(at, std::string::npos) << label;
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
    };
    auto const utf8 = [](std::wstring const& wide) { return YLogFile::ToUtf8(wide); };

    // Memory: the helper's totals (free memory moves between two reads).
    std::string const memoryLine = line("Memory total       - ");
    // Compares the two totals with the helper's figures and asks only that the free amount has a
    // place between them.
    auto const memoryFrom = [&](YMemTools::IMemoryStats const& m) {
        return memoryLine.find("Memory total       - " + utf8(YStringTools::FormatBytes(m.m_TotalPhys, false)) +
                               " - free - ") == 0 &&
               memoryLine.find(" - vtotal - " + utf8(YStringTools::FormatBytes(m.m_TotalVirtual, false))) !=
                   std::string::npos;
    };
    EXPECT_TRUE(memoryFrom(memory[0]) || memoryFrom(memory[1])) << memoryLine;

    // The system drive is the Windows folder's first component, with the disk figures of that drive.
    EXPECT_EQ(L"\\", drive);
    std::string const driveLine = line("System drive       - ");
    // The total has to match, while the free space that follows may change from one moment to the
    // next and is not compared.
    auto const driveFrom = [&](YFileToolsV2::IDiskSpace const& d) {
        return driveLine.find("System drive       - \\ - total - " +
                              utf8(YStringTools::FormatBytes(d.m_TotalBytes, false)) + " - free - ") == 0;
    };
    EXPECT_TRUE(driveFrom(space[0]) || driveFrom(space[1])) << driveLine;

    // Paths in the internal form, from the file tools.
    EXPECT_EQ("Program path       - " + utf8(YFileToolsV2::GetApplicationFileName()), line("Program path       - "));
    EXPECT_EQ("Module path        - " + utf8(YFileToolsV2::GetModulePath()), line("Module path        - "));
    EXPECT_EQ(0u, line("Program path       - ").find("Program path       - \\"));

    // Every CPU field present.
    std::string const cpu = line("CPU                - ");
    std::size_t const open = cpu.find(" (");
    // Must stop the test: npos + 2 wraps round to 1, and the next check would look at unrelated
    // text.
    ASSERT_NE(std::string::npos, open) << cpu;
    // The pieces searched for from here on are what an empty field would leave behind, such as a
    // comma straight after the bracket or a label followed at once by a comma or the closing
    // bracket.
    EXPECT_NE(", ", cpu.substr(open + 2, 2)) << cpu;
    EXPECT_EQ(std::string::npos, cpu.find(", x")) << cpu;
    EXPECT_EQ(std::string::npos, cpu.find("lev. ,")) << cpu;
    EXPECT_EQ(std::string::npos, cpu.find("rev. )")) << cpu;
}

TEST_F(AppLogTest, HeaderUpTimeDoesNotWrapAfter49Days)
{
    // A minute past 2^32 milliseconds since start-up, where a 32-bit count starts again at 0, however long this
    // machine has been up (2^32 ms plus more than 7 hours would already be 50 days).
    struct OffsetGuard
    {
        OffsetGuard()
        {
            ULONGLONG const past = (1ull << 32) + 60000, up = ::GetTickCount64();
            // On a machine up for one day the offset is 4295027296 - 86400000. One that is already
            // past the mark gets 0, as the unsigned difference would wrap.
            platform::SetTickCountOffset(up < past ? past - up : 0);
        }
        // Undone by a destructor because a failed ASSERT leaves the test early, and a shifted
        // clock would reach the tests after it.
        ~OffsetGuard() { platform::SetTickCountOffset(0); }
    } const offset;
    auto const upTime = [](ULONGLONG ms) {
        // 4295027296 ms gives 49 days, 17 hours and 3 minutes. A count cut to 32 bits would be
        // 60000 ms: 0 days, 0 hours and 1 minute.
        return "Computer up time   - " + std::to_string(ms / 86400000u) + " days, " +
               std::to_string(ms / 3600000u % 24) + " hours and " + std::to_string(ms / 60000u % 60) + " minutes";
    };
    ULONGLONG const before = ::GetTickCount64();
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(2, 0, 0, 0), kTemplate, YApplicationLog::E_OO_New, false));
    ULONGLONG const after = ::GetTickCount64();
    std::string const text = log.GetText();
    log.Close();
    std::size_t const at = text.find("Computer up time   - ");
    ASSERT_NE(std::string::npos, at) << text;
    std::string const line = text.substr(at, text.find("\r\n", at) - at);
    // The minute can turn over while the log is opened, so the reading from before or the one from
    // after may match.
    EXPECT_TRUE(line == upTime(before) || line == upTime(after)) << line;
    EXPECT_EQ(0u, line.find("Computer up time   - 49 days, ")) << line;
}

TEST_F(AppLogTest, HeaderAntivirusQueryLogsTheLocatorItCannotCreateOutsideTheLog)
{
    // Has to be in place before OpenLog, since the line is written to g_Logger while the header is
    // being built.
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    YApplicationLog log;
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(2, 0, 0, 0), kTemplate, YApplicationLog::E_OO_New, false));
    std::string const text = log.GetText();
    log.Close();
    EXPECT_NE(std::string::npos, text.find("\r\nAntivirus          - unknown\r\n")) << text;
    // Written while the header is built, before the log listens: the log keeps no trace of it.
    EXPECT_EQ(std::string::npos, text.find("GRAN")) << text;
    std::vector<std::wstring> const lines = capture.Bare(LOG_CH_ERROR);
    // Stops the test when there is no line, as the next check reads the first one.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(L"GRAN - FAILED - CoCI - (")) << lines[0];
}

TEST(LogHeaderStream, NarrowTextGoesInAsUtf8)
{
    std::wostringstream stream;
    // The standard library has no operator that puts a std::string into a wide stream. The one in
    // use here decodes the bytes as UTF-8, so C3 A9 arrives as the single character U+00E9 and not
    // as two.
    stream << std::string("r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(L"r\u00E9sum\u00E9", stream.str());
}
