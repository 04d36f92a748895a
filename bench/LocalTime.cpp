// Local time: what a log line's stamp costs (a reading of the time now, which notes the zone for a child made by fork),
// beside the C library's reading alone; the zone record a log header reads; a note made anew (TZ changed at each
// reading); and a child's reading from the note. Each row under TZ=Europe/Berlin, but the stamps in daylight time of
// a few hours and in a zone that changes more often than a note holds.
#include "Environment.h"
#include "TempFolder.h"
#include "YTime/YTimeTools.h"
#include "win32/Time.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
void Zone(char const* tz)
{
    ::setenv("TZ", tz, 1);
    ::tzset();
}

// The C library's reading of the time now, nothing noted: the floor.
void BM_LocaltimeR(benchmark::State& state)
{
    Zone("Europe/Berlin");
    for (auto _ : state)
    {
        time_t const now = std::time(nullptr);
        std::tm local{};
        benchmark::DoNotOptimize(::localtime_r(&now, &local));
    }
}

// A log line's stamp: the reading of the time now and its note.
void BM_StampReading(benchmark::State& state)
{
    Zone("Europe/Berlin");
    for (auto _ : state)
    {
        std::tm const local = YTimeTools::GetLocalTime();
        benchmark::DoNotOptimize(local.tm_sec);
    }
}

// A log header's zone record.
void BM_TimeZoneInformation(benchmark::State& state)
{
    Zone("Europe/Berlin");
    for (auto _ : state)
    {
        TIME_ZONE_INFORMATION zone{};
        benchmark::DoNotOptimize(::GetTimeZoneInformation(&zone));
    }
}

// A reading of the time now after TZ changed: the note made anew (TZ read again) at each.
void BM_StampAfterATzChange(benchmark::State& state)
{
    bool berlin = false;
    for (auto _ : state)
    {
        berlin = !berlin;
        ::setenv("TZ", berlin ? "Europe/Berlin" : "Europe/Paris", 1);
        std::tm const local = YTimeTools::GetLocalTime();
        benchmark::DoNotOptimize(local.tm_sec);
    }
    Zone("Europe/Berlin");
}

// A log line's stamp in daylight time of six hours, from an hour before the first reading (a TZ rule).
void BM_StampInDaylightTimeOfHours(benchmark::State& state)
{
    std::int64_t const now = std::time(nullptr);
    // Standard time shows 12:00 now: daylight time from 11:00 to 18:00 (17:00 standard time).
    long const standard = testsupport::OffsetShowing(now, 12 * 3600);
    std::tm day{};
    platform::BreakDownTime(now, standard, day);
    std::string const zone = "AAA" + testsupport::TzOffset(standard) + "BBB" + testsupport::TzOffset(standard + 3600) +
                             "," + std::to_string(day.tm_yday) + "/11," + std::to_string(day.tm_yday) + "/18";
    Zone(zone.c_str());
    if (YTimeTools::GetLocalTime().tm_isdst <= 0)
        state.SkipWithError("not in daylight time");
    for (auto _ : state)
    {
        std::tm const local = YTimeTools::GetLocalTime();
        benchmark::DoNotOptimize(local.tm_sec);
    }
    Zone("Europe/Berlin");
}

// A log line's stamp in a zone that changes every ten days (a zone file), more often than a note holds.
void BM_StampInAZoneOfManyChanges(benchmark::State& state)
{
    std::int64_t const now = std::time(nullptr);
    std::vector<std::int64_t> changes;
    for (std::int64_t at = now - 400 * 86400ll; at < now + 800 * 86400ll; at += 10 * 86400)
        changes.push_back(at);
    testsupport::TempFolder folder;
    std::string const file = folder.Path("ten days");
    if (!testsupport::WriteZoneFile(file, changes, 3600, 7200))
        state.SkipWithError("no zone file");
    Zone(file.c_str());
    for (auto _ : state)
    {
        std::tm const local = YTimeTools::GetLocalTime();
        benchmark::DoNotOptimize(local.tm_sec);
    }
    Zone("Europe/Berlin");
}

// What a child made by fork does for the time now: local time from the note.
void BM_NotedReading(benchmark::State& state)
{
    Zone("Europe/Berlin");
    platform::NoteLocalZone();
    for (auto _ : state)
    {
        std::tm local{};
        benchmark::DoNotOptimize(platform::NotedLocalTimeOf(std::time(nullptr), local));
    }
}
} // namespace

BENCHMARK(BM_LocaltimeR);
BENCHMARK(BM_StampReading);
BENCHMARK(BM_TimeZoneInformation);
BENCHMARK(BM_StampAfterATzChange);
BENCHMARK(BM_StampInDaylightTimeOfHours);
BENCHMARK(BM_StampInAZoneOfManyChanges);
BENCHMARK(BM_NotedReading);
