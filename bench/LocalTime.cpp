// Local time: what a log line's stamp costs (a reading of the time now, which notes the zone for a child made by fork),
// beside the C library's reading alone; the zone record a log header reads; a note made anew (TZ changed at each
// reading); and a child's reading from the note. Each row under TZ=Europe/Berlin, but the stamps in daylight time of
// a few hours and in a zone that changes more often than a note holds.
//
// bench_LocalTime --zones [OTHER]: a note made anew in each zone of the database (every name under /usr/share/zoneinfo
// that reaches a zone file, but posix/ and right/), each in a process of its own, VQ_BENCH_ROUNDS (3) times: this build
// and, where OTHER names another build's bench_LocalTime, that one, in turn for each zone (which goes first
// alternates). Prints nproc and the load at the start and the end, and per build the median, the 90th percentile and
// the most of each zone's median, in CPU time and in wall-clock time, with the dearest zones.
// bench_LocalTime --note ZONE: one such note, in this process: a reading under TZ=UTC0 (its note), then one under
// TZ=ZONE (the note made anew), which it prints as "cpu <µs> wall <µs>".
#include "Environment.h"
#include "TempFolder.h"
#include "YTime/YTimeTools.h"
#include "win32/Time.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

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

namespace
{
double Microseconds(clockid_t clock, timespec const& from)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return (now.tv_sec - from.tv_sec) * 1e6 + (now.tv_nsec - from.tv_nsec) / 1e3;
}

int Note(char const* zone)
{
    Zone("UTC0");
    benchmark::DoNotOptimize(YTimeTools::GetLocalTime().tm_sec);
    ::setenv("TZ", zone, 1);
    timespec cpu{}, wall{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    ::clock_gettime(CLOCK_MONOTONIC, &wall);
    benchmark::DoNotOptimize(YTimeTools::GetLocalTime().tm_sec);
    double const cpuUs = Microseconds(CLOCK_THREAD_CPUTIME_ID, cpu), wallUs = Microseconds(CLOCK_MONOTONIC, wall);
    std::printf("cpu %.1f wall %.1f\n", cpuUs, wallUs);
    return 0;
}

// The names under the folder (relative, "/"-joined) that reach a zone file, but those under posix/ and right/.
void ZoneNames(std::string const& root, std::string const& under, std::vector<std::string>& names)
{
    DIR* dir = ::opendir((root + "/" + under).c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> entries;
    while (dirent* item = ::readdir(dir))
        entries.push_back(item->d_name);
    ::closedir(dir);
    for (std::string const& entry : entries)
    {
        std::string const name = under.empty() ? entry : under + "/" + entry;
        struct stat st;
        if (entry[0] == '.' || name == "posix" || name == "right" || ::stat((root + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ZoneNames(root, name, names);
        else
        {
            char magic[4] = {};
            std::ifstream(root + "/" + name, std::ios::binary).read(magic, 4);
            if (std::memcmp(magic, "TZif", 4) == 0)
                names.push_back(name);
        }
    }
}

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// One note in a process of its own: {cpu, wall} in microseconds; {-1, -1} where it failed.
std::pair<double, double> NoteIn(std::string const& program, std::string const& zone)
{
    int out[2];
    if (::pipe(out) != 0)
        return {-1, -1};
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--note"),
                               const_cast<char*>(zone.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int const started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[128];
    for (ssize_t got; started == 0 && (got = ::read(out[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    if (started == 0)
        ::waitpid(pid, nullptr, 0);
    double cpu = -1, wall = -1;
    return std::sscanf(text.c_str(), "cpu %lf wall %lf", &cpu, &wall) == 2 ? std::make_pair(cpu, wall)
                                                                           : std::make_pair(-1.0, -1.0);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int Zones(std::string const& other)
{
    char self[4096];
    ssize_t const size = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (size <= 0)
        return 2;
    std::vector<std::pair<std::string, std::string>> builds = {
        {"ours", std::string(self, static_cast<std::size_t>(size))}};
    if (!other.empty())
        builds.push_back({"other", other});
    std::vector<std::string> zones;
    ZoneNames("/usr/share/zoneinfo", "", zones);
    std::sort(zones.begin(), zones.end());
    char const* roundsText = std::getenv("VQ_BENCH_ROUNDS");
    int const rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 3;
    std::printf("bench_LocalTime --zones: nproc %ld, load %.1f, %zu zones, %d rounds\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage(), zones.size(), rounds);
    // Per build, per zone: the rounds' readings.
    std::vector<std::map<std::string, std::vector<std::pair<double, double>>>> seen(builds.size());
    unsigned turn = 0;
    for (int round = 0; round < rounds; ++round)
        for (std::string const& zone : zones)
        {
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                std::size_t const which = (b + turn) % builds.size();
                std::pair<double, double> const note = NoteIn(builds[which].second, zone);
                if (note.first >= 0)
                    seen[which][zone].push_back(note);
            }
            ++turn;
        }
    std::printf("load %.1f at the end\n", LoadAverage());
    for (std::size_t b = 0; b < builds.size(); ++b)
    {
        for (bool cpu : {true, false})
        {
            std::vector<std::pair<double, std::string>> medians;
            for (auto const& [zone, notes] : seen[b])
            {
                std::vector<double> values;
                for (auto const& note : notes)
                    values.push_back(cpu ? note.first : note.second);
                medians.emplace_back(Median(values), zone);
            }
            std::sort(medians.begin(), medians.end());
            if (medians.empty())
                continue;
            auto const at = [&](double share) {
                return medians[std::min(medians.size() - 1, std::size_t(share * medians.size()))].first;
            };
            std::printf("%-6s %-4s %zu zones: median %.0f us, 90th percentile %.0f us, most %.0f us (%s",
                        builds[b].first.c_str(), cpu ? "cpu" : "wall", medians.size(), at(0.5), at(0.9),
                        medians.back().first, medians.back().second.c_str());
            for (std::size_t i = 2; i <= 3 && i <= medians.size(); ++i)
                std::printf(", %s %.0f", medians[medians.size() - i].second.c_str(), medians[medians.size() - i].first);
            std::printf(")\n");
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--note")
        return Note(argv[2]);
    if (argc >= 2 && std::string(argv[1]) == "--zones")
        return Zones(argc > 2 ? argv[2] : "");
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
