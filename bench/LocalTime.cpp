// Local time: what a log line's stamp costs (a reading of the time now, which notes the zone for a child made by fork),
// beside the C library's reading alone; the zone record a log header reads; a note made anew (TZ changed at each
// reading); and a child's reading from the note. Each row under TZ=Europe/Berlin.
#include "YTime/YTimeTools.h"
#include "win32/Time.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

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
BENCHMARK(BM_NotedReading);
