// The log of a child made by fork without exec: made at its first error or warning, named and stamped with the zone its
// parent noted (never through the C library's zone code, whose lock a parent's thread may hold at the fork), and never
// in the way of the logs that other processes, its parent among them, still write.
#include "AppLogTest.h"
#include "Environment.h"
#include "Files.h"
#include "HeicToJPEG.h"
#include "MemoryGroup.h"
#include "Samples.h"
#include "ForkFixtures.h"
#include "Sanitized.h"
#include "YAppSettings.h"
#include "YLogger/YApplicationLog.h"
#include "YLogger/YLogObserver.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YTime/YTimeTools.h"
#include "core/CivilDate.h"
#include "win32/File.h"
#include "win32/PathEdge.h"
#include "win32/SafeFolder.h"
#include "win32/Time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

using forktests::Convert;
using forktests::kChildWait;

std::string const& Photo()
{
    static std::string const photo = testsupport::Sample("single_451x461.heic");
    return photo;
}

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

// The names of `after` that `before` does not hold.
std::vector<std::string> Added(std::vector<std::string> const& before, std::vector<std::string> const& after)
{
    std::vector<std::string> added;
    for (std::string const& name : after)
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    return added;
}

// A child made by fork that runs `work` and ends with its answer (_exit: nothing of the parent's runs at its end).
pid_t ForkChild(std::function<int()> const& work)
{
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(work());
    return child;
}

// What local time answers in this process: the zone of the time now (offset, daylight flag, name), the zone's record
// (bias, standard and daylight names, the answer), the hours' difference, and whether the calendar fields and the
// system's local time are the instant at that offset.
std::string DescribeLocalTime()
{
    std::time_t const now = std::time(nullptr);
    std::tm const local = YTimeTools::GetLocalTime(now);
    std::tm expected{};
    platform::BreakDownTime(now, local.tm_gmtoff, expected);
    // The system's local time, read between two readings of the time now on the clock it reads (time() reads a
    // coarser one, which may still show the second before).
    SYSTEMTIME st{};
    std::time_t const before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    ::GetLocalTime(&st);
    std::time_t const after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::int64_t const shown = core::DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 +
                               st.wMinute * 60 + st.wSecond - local.tm_gmtoff;
    TIME_ZONE_INFORMATION zone{};
    DWORD const answer = ::GetTimeZoneInformation(&zone);
    std::tm utc{};
    platform::BreakDownTime(now, 0, utc);
    std::ostringstream out;
    out << "offset " << local.tm_gmtoff << " daylight " << local.tm_isdst << " name "
        << (local.tm_zone ? local.tm_zone : "") << "; bias " << zone.Bias << " " << YLogFile::ToUtf8(zone.StandardName)
        << "/" << YLogFile::ToUtf8(zone.DaylightName) << " answer " << answer << "; hours "
        << YTimeTools::GetGMTDifference()
        << (local.tm_hour == expected.tm_hour && local.tm_min == expected.tm_min && local.tm_mday == expected.tm_mday &&
                    local.tm_wday == expected.tm_wday && local.tm_yday == expected.tm_yday
                ? "; fields"
                : "; other fields")
        << (before <= shown && shown <= after ? "; system" : "; other system")
        << (YTimeTools::GetUTCTime_ISO8601(now) == YTimeTools::ToISO8601(utc, false, false) ? "; utc" : "; other utc");
    return out.str();
}

// Holds a thread inside the C library's zone code, with its lock: TZ names a FIFO, which the thread's tzset opens and
// reads while no one writes to it.
class ZoneCodeHold
{
public:
    explicit ZoneCodeHold(std::string fifo) : m_Fifo(std::move(fifo))
    {
        // Set without tzset, which the guard would call at once on this thread.
        m_Env.Set("TZ", std::getenv("TZ"));
        if (::mkfifo(m_Fifo.c_str(), 0600) != 0)
            return;
        ::setenv("TZ", (":" + m_Fifo).c_str(), 1);
        m_Thread = std::thread([] { ::tzset(); });
        // Opened for writing only once a reader has it open: the thread is then inside, and reads until it is closed.
        auto const until = std::chrono::steady_clock::now() + kChildWait;
        while ((m_Writer = ::open(m_Fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
    }
    ~ZoneCodeHold() { Release(); }
    ZoneCodeHold(ZoneCodeHold const&) = delete;
    ZoneCodeHold& operator=(ZoneCodeHold const&) = delete;

    bool Inside() const { return m_Writer >= 0; }
    // Lets the thread go: it reads the end of the file and leaves the zone code.
    void Release()
    {
        if (m_Writer < 0)
            m_Writer = ::open(m_Fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (m_Writer >= 0)
            ::close(m_Writer);
        m_Writer = -1;
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::string const m_Fifo;
    testsupport::EnvGuard m_Env;
    std::thread m_Thread;
    int m_Writer = -1;
};

// Forks from inside the logger's delivery of a line holding the text, in the process that made it: the child's one
// thread goes on from there, holding the logger, before its child functions have run.
class ForkInDelivery : public YLogObserver
{
public:
    ForkInDelivery(std::wstring text, std::function<int()> work)
        : YLogObserver(IE_Type_Sync), m_Process(::getpid()), m_Text(std::move(text)), m_Work(std::move(work))
    {
        SetChannel(~0ull);
        g_Logger.Attach(this);
    }
    ~ForkInDelivery() override { DetachFromAllSubjects(); }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        auto const* data = dynamic_cast<YLogger::ILogData const*>(message.GetData());
        if (::getpid() == m_Process && data != nullptr && data->m_Data.m_Text.find(m_Text) != std::wstring::npos)
            m_Child = ForkChild(m_Work);
        return true;
    }
    void Clear() override {}

    pid_t Child() const { return m_Child; }

private:
    pid_t const m_Process;
    std::wstring const m_Text;
    std::function<int()> const m_Work;
    pid_t m_Child = -1;
};

class ForkedChildLog : public AppLogTest
{
protected:
    // The parent's log and what it holds once a reference JPEG is converted.
    struct IParent
    {
        std::string log;
        std::string reference;
        std::string written;
    };
    IParent StartParent()
    {
        IParent parent;
        parent.log = OpenParentsLog();
        parent.reference = m_Folder.Path("reference.jpg");
        EXPECT_EQ(S_OK, Convert(Photo(), parent.reference));
        parent.written = Log(parent.log);
        return parent;
    }
    // The parent's log, opened with a warning so that it stays; its name.
    std::string OpenParentsLog()
    {
        std::vector<std::string> const before = Files(Logs());
        OpenAppLog(true);
        YLogLine(LOG_CH_WARNING) << "the parent's warning";
        std::vector<std::string> const added = Added(before, Files(Logs()));
        return added.size() == 1 ? added[0] : std::string();
    }
    std::string Log(std::string const& name) const { return testsupport::ReadFileText(Logs() + "/" + name); }
};
} // namespace

// A child's log is made at its first error or warning, not when the child opens it nor at its first line: its name, the
// header with the date, the time and the zone, the lines before it, then that line.
TEST_F(ForkedChildLog, IsMadeAtItsFirstWarning)
{
    std::string const parent = OpenParentsLog();
    ASSERT_FALSE(parent.empty());
    std::string const seen = testsupport::InChildWithin(
        [&] {
            // The log is dated between these two readings (either day, past midnight).
            std::tm const before = YTimeTools::GetLocalTime();
            OpenAppLog(true);
            std::string answer = IsAppLogOpen() ? "open" : "closed";
            answer += ", " + std::to_string(Files(Logs()).size()) + " log";
            YLogLine(LOG_CH_INFO) << "the child's first line";
            answer += ", then " + std::to_string(Added({parent}, Files(Logs())).size()) + " more";
            YLogLine(LOG_CH_WARNING) << "the child's warning";
            std::tm const after = YTimeTools::GetLocalTime();
            std::vector<std::string> const added = Added({parent}, Files(Logs()));
            answer += ", then " + std::to_string(added.size()) + " more";
            if (added.size() != 1)
                return answer;
            std::string const text = Log(added[0]);
            auto const datedAt = [&](std::tm const& at) {
                return Contains(text, " - 64 bit - " + YTimeTools::DateToStr(at) + " - ") &&
                       added[0].rfind("Log_" + YTimeTools::ToISO8601(at, true, false) + "_", 0) == 0;
            };
            std::size_t const header = text.find("Velquin v");
            std::size_t const zone = text.find("Computer timezone  - ");
            std::size_t const line = text.find("the child's first line");
            std::size_t const warning = text.find("<#WARN>[");
            answer += text.compare(0, 3, "\xEF\xBB\xBF") == 0 && header == 3 && header < zone && zone < line &&
                              line < warning && warning != std::string::npos && (datedAt(before) || datedAt(after))
                          ? ", header, line, warning"
                          : ", other text: " + added[0] + "\n" + text;
            return answer;
        },
        kChildWait);
    EXPECT_EQ("open, 1 log, then 0 more, then 1 more, header, line, warning", seen);
    EXPECT_EQ(2u, Files(Logs()).size());
}

// A child whose conversion loads the FFmpeg libraries (the load logs where it loads from: an information line) and
// succeeds leaves no log, however it ends; one that then warns gets a log with the load's line before its warning. The
// parent's log is left as it was.
TEST_F(ForkedChildLog, AConversionThatLoadsFFmpegMakesNoLog)
{
    std::string const parent = OpenParentsLog();
    ASSERT_FALSE(parent.empty());
    std::string const written = Log(parent);
    enum End
    {
        Exit,
        QuickExit,
        Killed
    };
    struct Case
    {
        char const* what;
        End end;
        bool warns;
    } const cases[] = {
        {"exit", Exit, false},           {"_exit", QuickExit, false},           {"killed", Killed, false},
        {"a warning, exit", Exit, true}, {"a warning, _exit", QuickExit, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const destination = m_Folder.Path(std::string(c.what) + ".jpg");
        pid_t const child = ForkChild([&] {
            YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
            int const code = Convert(Photo(), destination) == S_OK && YFFmpeg::IsLoaded() == 1 ? 0 : 1;
            if (c.warns)
                YLogLine(LOG_CH_WARNING) << "the child's warning";
            if (c.end == Exit)
            {
                // What the module's unload does at exit.
                CloseAppLog();
                std::exit(code);
            }
            if (c.end == Killed)
                ::kill(::getpid(), SIGKILL);
            return code;
        });
        int const status = child > 0 ? testsupport::AwaitChild(child, kChildWait) : -3;
        EXPECT_EQ(c.end == Killed ? -2 : 0, status);
        EXPECT_TRUE(testsupport::PathExists(destination));
        std::vector<std::string> const added = Added({parent}, Files(Logs()));
        if (!c.warns)
        {
            EXPECT_TRUE(added.empty()) << (added.empty() ? "" : Log(added[0]));
            continue;
        }
        ASSERT_EQ(1u, added.size());
        std::string const text = Log(added[0]);
        std::size_t const zone = text.find("Computer timezone  - ");
        std::size_t const load = text.find("] Load from - ");
        std::size_t const warning = text.find("<#WARN>[");
        EXPECT_TRUE(zone < load && load < warning && warning != std::string::npos) << text;
        // Closed at exit; left as it was at _exit.
        EXPECT_EQ(c.end == Exit, Contains(text, "Log closed gracefully.")) << text;
        ASSERT_EQ(0, ::unlink((Logs() + "/" + added[0]).c_str()));
    }
    EXPECT_EQ(written, Log(parent));
}

// A child forked while a thread of its parent is inside the C library's zone code, holding its lock: the child
// converts with the parent's bytes (a conversion that logs nothing makes no log), logs a damaged file's failure to a
// log of its own, named and stamped from the zone its parent noted, and ends.
TEST_F(ForkedChildLog, ConvertsAndLogsWhileItsParentIsInsideTheZoneCode)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    IParent const parent = StartParent();
    ASSERT_FALSE(parent.log.empty());
    // A grid photo with its EXIF block too.
    std::string const grid = testsupport::Sample("iphone_grid_rot.heic");
    ASSERT_EQ(S_OK, Convert(grid, m_Folder.Path("grid.jpg")));
    std::string const written = Log(parent.log);
    std::string seen;
    {
        ZoneCodeHold hold(m_Folder.Path("zone"));
        ASSERT_TRUE(hold.Inside());
        seen = testsupport::InChildWithin(
            [&] {
                bool const converted = Convert(Photo(), m_Folder.Path("child.jpg")) == S_OK &&
                                       Convert(grid, m_Folder.Path("child grid.jpg")) == S_OK;
                std::string answer = converted ? "converted" : "failed";
                answer += testsupport::ReadFileBytes(m_Folder.Path("child.jpg")) ==
                                      testsupport::ReadFileBytes(parent.reference) &&
                                  testsupport::ReadFileBytes(m_Folder.Path("child grid.jpg")) ==
                                      testsupport::ReadFileBytes(m_Folder.Path("grid.jpg"))
                              ? " alike"
                              : " unlike";
                answer += ", " + std::to_string(Added({parent.log}, Files(Logs())).size()) + " log";
                answer += Convert(testsupport::Sample("corrupted.heic"), m_Folder.Path("damaged.jpg")) == E_FAIL
                              ? ", damaged refused"
                              : ", damaged taken";
                std::vector<std::string> const added = Added({parent.log}, Files(Logs()));
                answer += ", " + std::to_string(added.size()) + " log";
                if (added.size() == 1)
                {
                    std::string const text = Log(added[0]);
                    answer +=
                        Contains(text, "Computer timezone  - ") && Contains(text, "<#ERR>[") && Contains(text, "FAILED")
                            ? " with its header and the failure"
                            : " holding " + text;
                }
                return answer;
            },
            kChildWait);
    }
    EXPECT_EQ("converted alike, 0 log, damaged refused, 1 log with its header and the failure", seen);
    EXPECT_EQ(written, Log(parent.log));
    EXPECT_EQ(2u, Files(Logs()).size());
}

// In a child made by fork, local time is the zone its parent noted, whatever TZ says meanwhile: the C library's zone
// code is never asked.
TEST_F(ForkedChildLog, TakesLocalTimeFromTheZoneItsParentNoted)
{
    char const* const zones[] = {"UTC0", "VQT-5:30", "EST5", "ABC-2DEF,J1/0,J365/25"};
    for (char const* zone : zones)
    {
        SCOPED_TRACE(zone);
        testsupport::EnvGuard env("TZ", zone);
        std::string const parent = DescribeLocalTime();
        env.Set("TZ", "XYZ+11");
        std::string const child = testsupport::InChildWithin(DescribeLocalTime, kChildWait);
        EXPECT_EQ(parent, child);
        EXPECT_NE(std::string::npos, parent.find("; fields; system; utc")) << parent;
    }
}

// A log that a child made by fork finds open and that its parent opened (a fork from inside the logger's delivery,
// before the child has let go of it) is not written by the child: its copy of the file shares the parent's position.
TEST_F(ForkedChildLog, NeverWritesItsParentsLogFile)
{
    std::string const parent = OpenParentsLog();
    ASSERT_FALSE(parent.empty());
    int status = -3;
    {
        ForkInDelivery fork(L"fork here", [] {
            YLogLine(LOG_CH_WARNING) << "the child's line";
            return 0;
        });
        YLogLine(LOG_CH_WARNING) << "fork here";
        ASSERT_LT(0, fork.Child());
        status = testsupport::AwaitChild(fork.Child(), kChildWait);
    }
    YLogLine(LOG_CH_WARNING) << "the parent's last line";
    EXPECT_EQ(0, status);
    std::string const text = Log(parent);
    EXPECT_FALSE(Contains(text, "the child's line")) << text;
    EXPECT_TRUE(Contains(text, "the parent's last line")) << text;
    EXPECT_EQ(1u, Files(Logs()).size());
}

// Children that end with _exit, and children killed, while a thread of the parent converts: those that logged nothing
// leave no log, those that logged get one each, and the parent's log stays in its folder as the parent writes it.
TEST_F(ForkedChildLog, ChildrenThatLogNothingLeaveNoLog)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    IParent const parent = StartParent();
    ASSERT_FALSE(parent.log.empty());
    std::atomic<bool> stop{false};
    std::atomic<unsigned> failed{0};
    std::thread converting([&] {
        while (!stop.load())
            failed += Convert(Photo(), m_Folder.Path("parent.jpg")) == S_OK ? 0 : 1;
    });
    struct Case
    {
        char const* what;
        unsigned children;
        bool warns;
        bool killed;
    } const cases[] = {
        {"ending with _exit", 25, false, false},
        {"killed", 25, false, true},
        {"warning, ending with _exit", 2, true, false},
        {"warning, killed", 2, true, true},
    };
    unsigned converted = 0, children = 0, logging = 0;
    for (Case const& c : cases)
        for (unsigned i = 0; i < c.children; ++i, ++children)
        {
            std::string const destination = m_Folder.Path("child" + std::to_string(children) + ".jpg");
            pid_t const child = ForkChild([&] {
                HRESULT const hr = Convert(Photo(), destination);
                if (c.warns)
                    YLogLine(LOG_CH_WARNING) << "a child's warning";
                if (c.killed)
                    ::kill(::getpid(), SIGKILL);
                return hr == S_OK ? 0 : 1;
            });
            int const status = child > 0 ? testsupport::AwaitChild(child, kChildWait) : -3;
            EXPECT_EQ(c.killed ? -2 : 0, status) << c.what;
            converted +=
                testsupport::ReadFileBytes(destination) == testsupport::ReadFileBytes(parent.reference) ? 1 : 0;
            logging += c.warns ? 1 : 0;
        }
    stop = true;
    converting.join();
    EXPECT_EQ(0u, failed.load());
    EXPECT_EQ(children, converted);
    std::vector<std::string> const added = Added({parent.log}, Files(Logs()));
    EXPECT_EQ(logging, added.size());
    for (std::string const& name : added)
        EXPECT_TRUE(Contains(Log(name), "a child's warning")) << name;
    // The parent's log, as its own open file reads it.
    std::string const now = Log(parent.log);
    EXPECT_EQ(0u, now.compare(0, parent.written.size(), parent.written));
    ASSERT_TRUE(g_pAppLog);
    EXPECT_EQ("\xEF\xBB\xBF" + g_pAppLog->GetText(), now);
}

// The cleanup of old logs leaves out a log that a live process holds open, whichever process cleans up (it is neither
// kept among the newest nor deleted), and keeps the twenty newest of the others: a log held by another process's open
// file, and a parent's open log that a child's first line cleans up around.
TEST_F(ForkedChildLog, CleanupLeavesTheLogsOfLiveProcesses)
{
    std::string const logs = Logs();
    auto const name = [&](int day) {
        return logs + "/Log_2020-01-" + (day < 10 ? "0" : "") + std::to_string(day) + "_1.txt";
    };
    auto const dated = [](std::string const& path, int day) {
        timespec times[2] = {{1577836800 + day * 86400, 0}, {1577836800 + day * 86400, 0}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    // The oldest log, held open with its lock by another process, and this process's cleanup.
    auto const heldByAnother = [&] {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return std::string("no pipe");
        pid_t const holder = ForkChild([&] {
            ::close(ready[0]);
            ::close(go[1]);
            int const fd = ::open(name(1).c_str(), O_RDWR | O_CLOEXEC);
            HANDLE const file = fd >= 0 ? platform::HandleFromDescriptor(fd, name(1)) : INVALID_HANDLE_VALUE;
            char const held = file != INVALID_HANDLE_VALUE && platform::SafeFolder::MarkLive(file) ? 'y' : 'n';
            char sign = 0;
            return ::write(ready[1], &held, 1) == 1 && ::read(go[0], &sign, 1) >= 0 ? 0 : 1;
        });
        ::close(ready[1]);
        ::close(go[0]);
        char held = 0;
        bool const read = ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        OpenAppLog(true);
        ::close(go[1]);
        int const status = testsupport::AwaitChild(holder, kChildWait);
        return read && held == 'y' && status == 0 ? name(1) : std::string("not held");
    };
    // The parent's open log, written before all the others, and a child's first line.
    auto const parentsLog = [&] {
        std::string const parent = OpenParentsLog();
        if (parent.empty() || !dated(logs + "/" + parent, -365))
            return std::string("no log");
        std::string const seen = testsupport::InChildWithin(
            [] {
                OpenAppLog(true);
                YLogLine(LOG_CH_WARNING) << "the child's warning";
                return std::string();
            },
            kChildWait);
        return seen.empty() ? logs + "/" + parent : seen;
    };
    struct Case
    {
        char const* what;
        std::function<std::string()> liveLog; // made among the old logs; its path once cleaned up around
    } const cases[] = {
        {"held by another process", heldByAnother},
        {"a parent's, cleaned up around by its child", parentsLog},
    };
    for (std::string const& folder : {m_Folder.Path("Dunmere"), m_Folder.Path("Dunmere/Velquin"), logs})
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        CloseAppLog();
        for (std::string const& file : Files(logs))
            ASSERT_EQ(0, ::unlink((logs + "/" + file).c_str()));
        for (int day = 1; day <= 25; ++day)
        {
            std::ofstream(name(day)) << "old";
            ASSERT_TRUE(dated(name(day), day));
        }
        std::string const live = c.liveLog();
        EXPECT_TRUE(testsupport::PathExists(live)) << live;
        // With the new log.
        EXPECT_EQ(22u, Files(logs).size());
        for (int day = 2; day <= 25; ++day)
            EXPECT_EQ(day >= 6, testsupport::PathExists(name(day))) << day;
    }
}
