// The local time of a child made by fork without exec, read from the zone its parent noted (never through the C
// library's zone code, whose lock a parent's thread may hold at the fork): right at the child's own moment across the
// zone's changes, for the time now and for given instants, with the zone's own names.
#include "AppLogTest.h"
#include "Environment.h"
#include "Files.h"
#include "ForkFixtures.h"
#include "MemoryGroup.h"
#include "Sanitized.h"
#include "YAppSettings.h"
#include "YLogger/YLogFile.h"
#include "YLogger/YLogger.h"
#include "YTime/YTimeTools.h"
#include "win32/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

using forktests::kChildWait;
using testsupport::OffsetShowing;
using testsupport::TzOffset;

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

// The day of the year (from 0, leap days counted) at an offset east of UTC.
int DayOfYear(std::int64_t seconds, long offset)
{
    std::tm local{};
    platform::BreakDownTime(seconds, offset, local);
    return local.tm_yday;
}

// A zone whose change to or from daylight time (an hour ahead) falls at `change`, across midnight: 23:30 standard time
// becomes 00:30 daylight time of the next day, or 00:30 daylight time 23:30 standard time of the day before.
struct IChangingZone
{
    std::string tz;
    long before; // the offsets either side of the change
    long after;
    long standard;
};

IChangingZone ZoneChangingAt(std::int64_t change, bool toDaylight)
{
    IChangingZone zone;
    if (toDaylight)
    {
        long const standard = OffsetShowing(change, 23 * 3600 + 1800);
        int const day = DayOfYear(change, standard);
        zone.tz = "VQS" + TzOffset(standard) + "VQD" + TzOffset(standard + 3600) + "," + std::to_string(day) +
                  "/23:30:00," + std::to_string((day + 180) % 365) + "/12";
        zone.before = standard;
        zone.after = standard + 3600;
        zone.standard = standard;
    }
    else
    {
        long const daylight = OffsetShowing(change, 1800);
        int const day = DayOfYear(change, daylight);
        zone.tz = "VQS" + TzOffset(daylight - 3600) + "VQD" + TzOffset(daylight) + "," +
                  std::to_string((day + 185) % 365) + "/12," + std::to_string(day) + "/00:30:00";
        zone.before = daylight;
        zone.after = daylight - 3600;
        zone.standard = daylight - 3600;
    }
    return zone;
}

// The calendar fields of an instant at an offset.
std::tm At(std::int64_t seconds, long offset)
{
    std::tm local{};
    platform::BreakDownTime(seconds, offset, local);
    return local;
}

class ForkedChildTime : public AppLogTest
{
protected:
    // In a child: its first line's log, the names of the logs before it aside; empty when not one log was added.
    std::string LogAChildLine(std::string& name) const
    {
        std::vector<std::string> const before = Files(Logs());
        OpenAppLog(true);
        YLogLine(LOG_CH_WARNING) << "the child's line";
        std::vector<std::string> added;
        for (std::string const& file : Files(Logs()))
            if (std::find(before.begin(), before.end(), file) == before.end())
                added.push_back(file);
        if (added.size() != 1)
            return std::string();
        name = added[0];
        return testsupport::ReadFileText(Logs() + "/" + name);
    }

    // In a child: what of its log's name, its header's date, time and zone line (VQS, at the standard offset), its
    // line's stamp and the system's local time shows its moment at the offset; "named, header, stamp, system, zone"
    // when all do.
    std::string ChildsMoment(long offset, long standard) const
    {
        std::int64_t const first = std::time(nullptr);
        std::string name;
        std::string const text = LogAChildLine(name);
        SYSTEMTIME system{};
        ::GetLocalTime(&system);
        std::int64_t const last = std::time(nullptr);
        // What each second between the child's first and last reading shows at the offset.
        bool named = false, headed = false, stamped = false, shown = false;
        for (std::int64_t seconds = first; seconds <= last; ++seconds)
        {
            std::tm const local = At(seconds, offset);
            named = named || name.rfind("Log_" + YTimeTools::ToISO8601(local, true, false) + "_", 0) == 0;
            headed = headed || Contains(text, " - 64 bit - " + YTimeTools::DateToStr(local) + " - " +
                                                  YTimeTools::HMSToStr(local) + " - built on");
            stamped = stamped || Contains(text, "[" + YTimeTools::HMSToStr(local) + "] ");
            shown = shown ||
                    (system.wDay == local.tm_mday && system.wHour == local.tm_hour && system.wMinute == local.tm_min);
        }
        LONG const bias = static_cast<LONG>(-standard / 60);
        std::string const zoneLine = std::string("Computer timezone  - VQS (UTC") + (bias <= 0 ? "+" : "") +
                                     std::to_string(-bias / 60) + ")\r\n";
        std::string answer = named ? "named" : "misnamed " + name;
        answer += headed ? ", header" : ", other header";
        answer += stamped ? ", stamp" : ", other stamp";
        answer += shown ? ", system" : ", other system";
        answer += Contains(text, zoneLine) ? ", zone" : ", other zone";
        return answer == "named, header, stamp, system, zone" ? answer : answer + "\n" + text;
    }
};
} // namespace

// A host that noted the zone (the module's load) before a change to or from daylight time and read no local time since
// forks a child after the change: the child's log is named for the day of its own moment, and its header's date and
// time, its line's stamp and the system's local time are its moment's, across midnight either way; the header's zone
// is the zone's standard time.
TEST_F(ForkedChildTime, StampsItsOwnMomentAfterAChangeItsParentNeverRead)
{
    for (bool const toDaylight : {true, false})
    {
        SCOPED_TRACE(toDaylight ? "to daylight time" : "from daylight time");
        testsupport::EnvGuard env;
        IChangingZone zone;
        std::int64_t change = 0;
        // The change a moment after the note (again if the note came too late).
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            change = std::time(nullptr) + 2;
            zone = ZoneChangingAt(change, toDaylight);
            env.Set("TZ", zone.tz);
            platform::NoteLocalZone();
            if (YTimeTools::GetLocalTime(std::time(nullptr)).tm_gmtoff == zone.before && std::time(nullptr) < change)
                break;
        }
        ASSERT_LT(std::time(nullptr), change) << zone.tz;
        while (std::time(nullptr) < change)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(zone.after, YTimeTools::GetLocalTime(std::time(nullptr)).tm_gmtoff) << zone.tz;
        std::string const seen =
            testsupport::InChildWithin([&] { return ChildsMoment(zone.after, zone.standard); }, kChildWait);
        EXPECT_EQ("named, header, stamp, system, zone", seen) << zone.tz;
    }
}

// A host reads the time now (noting the zone) in daylight time that runs from an hour before to five hours after, and
// forks a child: the child's log is named, headed and stamped for its moment in that daylight time, and its header's
// zone is the standard time.
TEST_F(ForkedChildTime, StampsItsMomentInADaylightTimeOfHours)
{
    std::int64_t const now = std::time(nullptr);
    // Standard time shows 12:00 now: daylight time from 11:00 to 18:00 (17:00 standard time).
    long const standard = OffsetShowing(now, 12 * 3600);
    int const day = DayOfYear(now, standard);
    testsupport::EnvGuard env("TZ", "VQS" + TzOffset(standard) + "VQD" + TzOffset(standard + 3600) + "," +
                                        std::to_string(day) + "/11," + std::to_string(day) + "/18");
    platform::NoteLocalZone();
    ASSERT_EQ(standard + 3600, YTimeTools::GetLocalTime(std::time(nullptr)).tm_gmtoff);
    std::string const seen =
        testsupport::InChildWithin([&] { return ChildsMoment(standard + 3600, standard); }, kChildWait);
    EXPECT_EQ("named, header, stamp, system, zone", seen);
}

// A child converts given instants (the time tools' local time, text and date of an instant) by the zone its parent
// noted as the parent's C library does, from a year before the parent's note to a year after it: every week, and the
// seconds either side of each change, in zones changing by an hour, by 30 minutes, and by TZ rules.
TEST_F(ForkedChildTime, ConvertsGivenInstantsAsItsParentDoes)
{
    char const* const zones[] = {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York",
                                 "LHST-10:30LHDT-11,M10.1.0,M4.1.0"};
    for (char const* zone : zones)
    {
        SCOPED_TRACE(zone);
        testsupport::TimeZoneGuard tz(zone);
        std::int64_t const now = std::time(nullptr);
        platform::NoteLocalZone();
        std::int64_t const first = now - 365 * 86400ll, last = now + 365 * 86400ll;
        std::vector<std::int64_t> instants;
        for (std::int64_t seconds = first; seconds < last; seconds += 7 * 86400)
            instants.push_back(seconds);
        for (std::int64_t at = testsupport::NextZoneChange(first, last, 3 * 3600); at < last;
             at = testsupport::NextZoneChange(at, last, 3 * 3600))
        {
            instants.push_back(at - 1);
            instants.push_back(at);
        }
        ASSERT_LT(52u + 2u, instants.size());
        char const* const format = "%Y-%m-%d %H:%M:%S %a %j %z %Z";
        auto const describe = [&](std::int64_t seconds, bool parent) {
            std::tm local{};
            time_t const t = static_cast<time_t>(seconds);
            if (parent)
                ::localtime_r(&t, &local);
            else
                local = YTimeTools::GetLocalTime(t);
            return YTimeTools::ToStr(format, local) + (local.tm_isdst > 0 ? " daylight" : "") + " " +
                   (parent ? YTimeTools::ToStr(local) + " " + YTimeTools::DateToStr(local)
                           : YTimeTools::ToStr(t) + " " + YTimeTools::DateToStr(t));
        };
        std::vector<std::string> expected;
        for (std::int64_t seconds : instants)
            expected.push_back(describe(seconds, true));
        std::string const seen = testsupport::InChildWithin(
            [&] {
                for (std::size_t i = 0; i < instants.size(); ++i)
                {
                    std::string const child = describe(instants[i], false);
                    if (child != expected[i])
                        return std::to_string(instants[i]) + ": " + child + " against " + expected[i];
                }
                return std::string();
            },
            kChildWait);
        EXPECT_EQ("", seen);
    }
}

// A thread of the host converts dates of 1970 (the C library then names the zone by its names of 1970, and for a moment
// by none) while the host reads the zone and forks children that log: each child's log is named for today, and its
// header's zone line, like the host's zone record, names the zone's standard time of today.
TEST_F(ForkedChildTime, NamesTheZoneBesideAThreadConverting1970Dates)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::TimeZoneGuard tz("Europe/London");
    // London's standard time was British Standard Time (BST, an hour ahead) from 1968 to 1971; it is GMT now.
    std::string const zoneLine = "Computer timezone  - GMT (UTC+0)\r\n";
    auto const today = [] {
        time_t const now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        return YTimeTools::ToISO8601(local, true, false);
    };
    std::string const before = today();
    std::atomic<bool> stop{false};
    std::thread converting([&] {
        for (time_t seconds = 0; !stop.load(std::memory_order_relaxed); seconds = (seconds + 86399) % 31536000)
        {
            std::tm local{};
            ::localtime_r(&seconds, &local);
        }
    });
    constexpr unsigned kChildren = 20;
    unsigned hostRight = 0, childrenRight = 0;
    std::string wrong;
    for (unsigned i = 0; i < kChildren; ++i)
    {
        // The host's reading of the time now (a log line's stamp) and its zone record, beside the thread.
        YTimeTools::GetLocalTime();
        TIME_ZONE_INFORMATION zone{};
        ::GetTimeZoneInformation(&zone);
        std::string const host = YLogFile::ToUtf8(zone.StandardName);
        hostRight += host == "GMT" && zone.Bias == 0 ? 1 : 0;
        std::string const seen = testsupport::InChildWithin(
            [&] {
                std::string name;
                std::string const text = LogAChildLine(name);
                bool const named =
                    name.rfind("Log_" + before + "_", 0) == 0 || name.rfind("Log_" + today() + "_", 0) == 0;
                return named && Contains(text, zoneLine) ? std::string() : name + "\n" + text;
            },
            kChildWait);
        childrenRight += seen.empty() ? 1 : 0;
        if (!seen.empty() && wrong.empty())
            wrong = seen;
        if (host != "GMT" && wrong.empty())
            wrong = "the host's zone: " + host;
    }
    stop = true;
    converting.join();
    EXPECT_EQ(kChildren, hostRight) << wrong;
    EXPECT_EQ(kChildren, childrenRight) << wrong;
}
