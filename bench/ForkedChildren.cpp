// bench_ForkedChildren: a host that converts or decodes on threads while other threads fork children without exec, as a
// pool of processes forked from a threaded program (Python's multiprocessing with the fork start method) or a pre-fork
// server does. VQ_BENCH_ROWS picks rows by name (comma-separated; all by default):
//   - children: the test tree's threadhost, 2 threads decoding the small sample and the 12 MP sample in turn, 2 threads
//     forking VQ_BENCH_FORKS (100) children a run, each after a random pause of up to VQ_BENCH_FORK_GAP_MS (10) ms and
//     once the one before has ended, each child doing one decode and ending with _exit; a child not ended after
//     VQ_BENCH_FORK_WAIT_S (5) seconds is killed as hung. On each road: exports (HeicToJPEGW) and imaging decodes (a
//     frame through CopyPixels), VQ_BENCH_ROUNDS (2) rounds, three ways: children that decode; children that end at
//     once (the same forks, so only the fork handlers and the fork itself weigh on the host); and the host alone, no
//     fork (VQ_BENCH_ALONE rounds of the two files, 20). Per build and road: the children (converted, failed, hung,
//     wrong: bytes unlike the host's own decodes of the file), the host's decodes (median and 90th percentile) while
//     its children decode, while they end at once and alone, and how long a fork took in the host (median, most) with
//     children that end at once.
//   - lockedrecord: bench_ForkHost converts the 200 MP photo once in a memory group of VQ_BENCH_GROUP_MIB (1024) whose
//     record holds the entry of another process of the group stopped for the whole run while it decides
//     (testsupport::RecordHolder, its entry announcing 1 MiB, then SIGSTOP; earlier builds locked the record while they
//     measured, and waited for a process stopped so), while one thread
//     forks VQ_BENCH_RECORD_FORKS (30) children, one every VQ_BENCH_FORK_EVERY_MS (100) ms from the conversion's start,
//     each ending at once. Per build: the slowest fork and the median fork, the most the prepare handlers took in a
//     run, the conversion's time, and the runs whose log says the record's lock was not had.
//   - rawfork: bench_ForkHost converts the 200 MP photo once untimed, then VQ_BENCH_CONVERSIONS (3) times, timed, while
//     two threads each fork a child every VQ_BENCH_FORK_EVERY_MS (100) ms, the children ending at once; the same host
//     forks by the bare system call (clone, which runs no fork handler and takes none of the C library's locks) in the
//     same rounds. Per build: the conversions' median with the C library's fork and with the bare call, and their
//     ratio (with the rounds' least and most); the fork call's time (median, 90th percentile, most) each way; and where
//     a fork's time goes: the module's prepare handlers, the C library's locks and the system call, the parent
//     handlers, and the child's life until it is reaped.
// The photo of both bench_ForkHost rows is VQ_BENCH_PHOTO, else the bench's 200 MP grid (Grid200MPRow's), written
// into the bench's folder; VQ_BENCH_FORK_ROUNDS (5) rounds. With VQ_BENCH_BEFORE naming a folder that holds another
// build's Velquin102.so, that module runs in the same host in turn with ours in every round (which goes first
// alternates), so both meet the same machine load. Each row prints nproc and the load average at its start and end.
// Exits 1 when a child of ours did not decode right or a host of ours did not convert or fork.
#include "ChildRun.h"
#include "Files.h"
#include "GroupRuns.h"
#include "MemoryGroup.h"
#include "PlainProgram.h"
#include "SampleGrid.h"
#include "TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using bench::Env;
using bench::Median;

constexpr unsigned long long kMiB = 1ull << 20;

// The module's log folder under the bench's PROGRAMDATA.
std::string Logs(std::string const& folder)
{
    return folder + "/data/Dunmere/Velquin/Logs";
}

// What the host's count file says of one run.
struct IRun
{
    unsigned m_Children = 0, m_Converted = 0, m_Failed = 0, m_Hung = 0, m_Wrong = 0;
    double m_Median = 0, m_P90 = 0, m_ForkMedian = 0, m_ForkMax = 0;
    bool m_Read = false;
};

IRun ReadCount(std::string const& path)
{
    IRun run;
    std::string const text = testsupport::ReadFileText(path);
    std::size_t const parent = text.find("parent decodes ");
    std::size_t const children = text.find("children ");
    std::size_t const forks = text.find("forks median_ms ");
    unsigned decodes = 0;
    double most = 0;
    run.m_Read = parent != std::string::npos &&
                 std::sscanf(text.c_str() + parent, "parent decodes %u median_ms %lf p90_ms %lf max_ms %lf", &decodes,
                             &run.m_Median, &run.m_P90, &most) == 4;
    if (children != std::string::npos)
        std::sscanf(text.c_str() + children, "children %u converted %u failed %u hung %u wrong %u", &run.m_Children,
                    &run.m_Converted, &run.m_Failed, &run.m_Hung, &run.m_Wrong);
    if (forks != std::string::npos)
        std::sscanf(text.c_str() + forks, "forks median_ms %lf max_ms %lf", &run.m_ForkMedian, &run.m_ForkMax);
    return run;
}

// The sums of a build's runs on a road.
struct ITally
{
    IRun m_Sum;
    std::vector<double> m_Medians, m_P90s, m_IdleMedians, m_IdleP90s, m_Alone, m_ForkMedians;
    double m_ForkMax = 0;
};

// How the host runs: children that decode, children that end at once, no fork.
enum class IWay
{
    Decoding,
    Idle,
    Alone
};

double Mean(std::vector<double> const& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}
// The children row: threadhost's decodes beside children that decode, children that end at once, and no fork. False
// when a child of ours did not decode right.
bool ChildrenRow(std::vector<bench::IBuild> const& builds, std::string const& folder)
{
    unsigned const forks = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_FORKS", "100").c_str()));
    unsigned const rounds = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_ROUNDS", "2").c_str()));
    std::string const wait = Env("VQ_BENCH_FORK_WAIT_S", "5");
    std::string const alone = Env("VQ_BENCH_ALONE", "20");
    std::string const gap = Env("VQ_BENCH_FORK_GAP_MS", "10");
    std::vector<std::string> const files = {std::string(VQ_BENCH_TESTDATA_DIR) + "/single_451x461.heic",
                                            std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic"};
    std::string const out = folder + "/out", children = folder + "/children", count = folder + "/count";
    ::mkdir(children.c_str(), 0700);
    std::printf("children: nproc %ld load %.1f, %u children a run, pauses up to %s ms, %u rounds\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), bench::LoadAverage(), forks, gap.c_str(), rounds);

    std::map<std::string, ITally> tallies;
    for (unsigned round = 0; round < rounds; ++round)
        for (bool const exporting : {true, false})
            for (IWay const way : {IWay::Decoding, IWay::Idle, IWay::Alone})
                for (std::size_t b = 0; b < builds.size(); ++b)
                {
                    bench::IBuild const& build = builds[(b + round) % builds.size()];
                    ITally& tally = tallies[build.m_Name + (exporting ? " exports" : " imaging")];
                    std::vector<std::string> args = {VQ_BENCH_THREADHOST_PATH,
                                                     build.m_Module,
                                                     "2",
                                                     way == IWay::Alone ? alone : "1",
                                                     "--quiet",
                                                     "--count",
                                                     count};
                    if (exporting)
                        args.insert(args.end(), {"--export", out});
                    if (way != IWay::Alone)
                        args.insert(args.end(), {"--fork", std::to_string(forks), children, "--fork-wait-s", wait,
                                                 "--fork-gap-ms", gap});
                    if (way == IWay::Idle)
                        args.push_back("--fork-idle");
                    args.insert(args.end(), files.begin(), files.end());
                    bench::RunChild(args, {});
                    IRun const run = ReadCount(count);
                    std::remove(count.c_str());
                    bench::Empty(out);
                    bench::Empty(children);
                    bench::Empty(Logs(folder));
                    if (way == IWay::Alone)
                    {
                        tally.m_Alone.push_back(run.m_Median);
                        continue;
                    }
                    if (way == IWay::Idle)
                    {
                        tally.m_IdleMedians.push_back(run.m_Median);
                        tally.m_IdleP90s.push_back(run.m_P90);
                        tally.m_ForkMedians.push_back(run.m_ForkMedian);
                        tally.m_ForkMax = std::max(tally.m_ForkMax, run.m_ForkMax);
                        continue;
                    }
                    tally.m_Sum.m_Children += run.m_Children;
                    tally.m_Sum.m_Converted += run.m_Converted;
                    tally.m_Sum.m_Failed += run.m_Failed;
                    tally.m_Sum.m_Hung += run.m_Hung;
                    tally.m_Sum.m_Wrong += run.m_Wrong;
                    tally.m_Medians.push_back(run.m_Median);
                    tally.m_P90s.push_back(run.m_P90);
                    std::printf("round %u %-15s children %3u converted %3u failed %u hung %3u wrong %u, host "
                                "median_ms %.1f p90_ms %.1f\n",
                                round, (build.m_Name + (exporting ? " exports" : " imaging")).c_str(), run.m_Children,
                                run.m_Converted, run.m_Failed, run.m_Hung, run.m_Wrong, run.m_Median, run.m_P90);
                    std::fflush(stdout);
                }
    bool ok = true;
    std::printf("\n%-15s %8s %9s %6s %5s %5s %10s %10s %10s %10s %10s %10s %10s\n", "build road", "children",
                "converted", "failed", "hung", "wrong", "median_ms", "p90_ms", "idle_med", "idle_p90", "alone_med",
                "fork_med", "fork_max");
    for (auto const& [name, tally] : tallies)
    {
        IRun const& s = tally.m_Sum;
        std::printf("%-15s %8u %9u %6u %5u %5u %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f\n", name.c_str(),
                    s.m_Children, s.m_Converted, s.m_Failed, s.m_Hung, s.m_Wrong, Mean(tally.m_Medians),
                    Mean(tally.m_P90s), Mean(tally.m_IdleMedians), Mean(tally.m_IdleP90s), Mean(tally.m_Alone),
                    Mean(tally.m_ForkMedians), tally.m_ForkMax);
        if (name.rfind("ours", 0) == 0 && (s.m_Converted != s.m_Children || s.m_Wrong != 0 || s.m_Children == 0))
            ok = false;
    }
    std::printf("children: load %.1f at the end\n", bench::LoadAverage());
    return ok;
}

// What one run of bench_ForkHost gave: its timed conversions (ms) and its forks (ms: the call, the prepare handlers,
// the C library's part, the parent handlers, the child's life).
struct IHostRun
{
    bool m_Sound = false; // every conversion answered and every fork made a child
    double m_CPUSeconds = 0;
    double m_MinorFaults = 0;
    std::vector<double> m_Conversions;
    std::vector<std::array<double, 5>> m_Forks;

    std::vector<double> Column(std::size_t k) const
    {
        std::vector<double> values;
        for (std::array<double, 5> const& fork : m_Forks)
            values.push_back(fork[k]);
        return values;
    }
};

enum ForkColumn : std::size_t
{
    kCall,
    kPrepare,
    kMiddle,
    kParent,
    kLife
};

// Runs bench_ForkHost (its arguments after the module, the photo, the destination and the results file), in the group
// when one is given.
IHostRun RunHost(bench::IBuild const& build, std::string const& photo, std::string const& folder,
                 std::vector<std::string> const& options, testsupport::MemoryGroup const* group = nullptr)
{
    std::string const results = folder + "/host.results", destination = folder + "/out/host.jpg";
    std::vector<std::string> args = {VQ_BENCH_FORKHOST_PATH, build.m_Module, photo, destination, results};
    args.insert(args.end(), options.begin(), options.end());
    bench::IChildRun const child = bench::RunChild(group ? bench::InGroup(*group, args) : args);
    IHostRun run;
    run.m_Sound = child.m_Waited && WIFEXITED(child.m_Status) && WEXITSTATUS(child.m_Status) == 0;
    run.m_CPUSeconds = child.m_CPUSeconds;
    run.m_MinorFaults = child.m_MinorFaults;
    std::istringstream lines(testsupport::ReadFileText(results));
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::array<double, 5> fork{};
        double ms = 0;
        if (kind == "conversion" && fields >> ms)
            run.m_Conversions.push_back(ms);
        else if (kind == "fork" && fields >> fork[0] >> fork[1] >> fork[2] >> fork[3] >> fork[4])
            run.m_Forks.push_back(fork);
    }
    std::remove(results.c_str());
    std::remove(destination.c_str());
    return run;
}

double Most(std::vector<double> const& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Least(std::vector<double> const& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Share(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void Append(std::vector<double>& to, std::vector<double> const& values)
{
    to.insert(to.end(), values.begin(), values.end());
}

void PrintLoad(char const* row, char const* when)
{
    std::printf("%s: nproc %ld, load average %.2f at the %s\n", row, ::sysconf(_SC_NPROCESSORS_ONLN),
                bench::LoadAverage(), when);
    std::fflush(stdout);
}

// The lockedrecord row; false when a host of ours did not convert or fork.
bool LockedRecordRow(std::vector<bench::IBuild> const& builds, std::string const& folder, std::string const& photo,
                     unsigned rounds)
{
    unsigned long long const groupMiB = std::stoull(Env("VQ_BENCH_GROUP_MIB", "1024"));
    std::string const forks = Env("VQ_BENCH_RECORD_FORKS", "30"), every = Env("VQ_BENCH_FORK_EVERY_MS", "100");
    PrintLoad("lockedrecord", "start");
    std::printf("lockedrecord: the photo once in a group of %llu MiB beside a process stopped while it decides, %s "
                "forks one every %s ms, %u rounds\n",
                groupMiB, forks.c_str(), every.c_str(), rounds);
    {
        testsupport::MemoryGroup const probe(64 * kMiB);
        if (!probe.Made())
        {
            std::printf("lockedrecord: skipped: %s\n", probe.Reason().c_str());
            return true;
        }
    }
    // Per build: the slowest and median fork of each run, the most its prepare handlers took, the conversion, every
    // fork, and the runs whose log says the lock was not had.
    struct IRecordTally
    {
        std::vector<double> m_Slowest, m_Medians, m_Prepare, m_Conversions, m_Forks;
        unsigned m_NotHad = 0, m_Runs = 0;
        std::string m_Line;
    };
    std::vector<IRecordTally> tallies(builds.size());
    bool sound = true;
    for (unsigned round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < builds.size(); ++k)
        {
            std::size_t const b = (k + round) % builds.size();
            testsupport::MemoryGroup const group(groupMiB * kMiB);
            testsupport::RecordHolder::IOptions holding;
            holding.m_Enter = [&] { return testsupport::JoinMemoryGroup(group.ProcsFile().c_str()); };
            holding.m_Announced = kMiB;
            testsupport::RecordHolder holder(kMiB, true, holding);
            if (!holder.Written())
            {
                std::printf("lockedrecord: skipped: the record cannot be held: %s\n", holder.Message().c_str());
                return true;
            }
            ::kill(holder.Pid(), SIGSTOP);
            IHostRun const run = RunHost(builds[b], photo, folder, {"--forks", forks, "--every-ms", every}, &group);
            ::kill(holder.Pid(), SIGCONT);
            holder.End();
            IRecordTally& tally = tallies[b];
            std::string const line = bench::FirstLogLine(Logs(folder), "not had in time");
            bench::Empty(Logs(folder));
            std::vector<double> const calls = run.Column(kCall);
            tally.m_Slowest.push_back(Most(calls));
            tally.m_Medians.push_back(Median(calls));
            tally.m_Prepare.push_back(Most(run.Column(kPrepare)));
            Append(tally.m_Conversions, run.m_Conversions);
            Append(tally.m_Forks, calls);
            ++tally.m_Runs;
            tally.m_NotHad += line.empty() ? 0 : 1;
            if (tally.m_Line.empty())
                tally.m_Line = line;
            sound = sound && (b != 0 || run.m_Sound);
            std::printf("lockedrecord round %u %-6s %s forks %2zu slowest_ms %7.1f median_ms %6.1f prepare_most_ms "
                        "%7.1f conversion_ms %7.1f lock %s\n",
                        round, builds[b].m_Name.c_str(), run.m_Sound ? "ok    " : "FAILED", calls.size(),
                        tally.m_Slowest.back(), tally.m_Medians.back(), tally.m_Prepare.back(),
                        run.m_Conversions.empty() ? 0.0 : run.m_Conversions.front(), line.empty() ? "had" : "not had");
            std::fflush(stdout);
        }
    std::printf("\n%-12s %-6s %5s %22s %10s %10s %17s %13s %8s\n", "row", "build", "runs", "slowest_ms med (min-max)",
                "fork_med", "fork_p90", "prepare_most_med", "conversion_ms", "not_had");
    for (std::size_t b = 0; b < builds.size(); ++b)
    {
        IRecordTally const& t = tallies[b];
        std::printf("%-12s %-6s %5u %8.1f (%5.1f-%6.1f) %10.1f %10.1f %17.1f %13.1f %5u/%u\n", "lockedrecord",
                    builds[b].m_Name.c_str(), t.m_Runs, Median(t.m_Slowest), Least(t.m_Slowest), Most(t.m_Slowest),
                    Median(t.m_Forks), Share(t.m_Forks, 0.9), Median(t.m_Prepare), Median(t.m_Conversions), t.m_NotHad,
                    t.m_Runs);
        if (!t.m_Line.empty())
            std::printf("             %s\n", t.m_Line.c_str());
    }
    PrintLoad("lockedrecord", "end");
    return sound;
}

// How the rawfork row's host forks: by the C library's fork (the module's handlers run), by the bare system call, or
// not at all.
enum class IForkWay
{
    Handlers,
    Raw,
    Alone
};

// The rawfork row; false when a host of ours did not convert or fork.
bool RawForkRow(std::vector<bench::IBuild> const& builds, std::string const& folder, std::string const& photo,
                unsigned rounds)
{
    std::string const conversions = Env("VQ_BENCH_CONVERSIONS", "3"), every = Env("VQ_BENCH_FORK_EVERY_MS", "100");
    PrintLoad("rawfork", "start");
    std::printf("rawfork: the photo once untimed, then %s times while 2 threads fork every %s ms, with the C library's "
                "fork, with the bare system call and without forks, %u rounds\n",
                conversions.c_str(), every.c_str(), rounds);
    constexpr IForkWay kWays[] = {IForkWay::Handlers, IForkWay::Raw, IForkWay::Alone};
    char const* const names[] = {"handlers", "raw", "alone"};
    // Per build and way: the conversions, each round's median, the forks.
    struct IWayTally
    {
        std::vector<double> m_Conversions, m_RoundMedians, m_CPUSeconds, m_MinorFaults;
        IHostRun m_Forks;
    };
    std::vector<std::array<IWayTally, 3>> tallies(builds.size());
    bool sound = true;
    for (unsigned round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < 3 * builds.size(); ++k)
        {
            std::size_t const b = (k / 3 + round) % builds.size();
            std::size_t const w = (k + round) % 3;
            std::vector<std::string> options = {"--warm",     "1",         "--conversions",
                                                conversions,  "--forkers", kWays[w] == IForkWay::Alone ? "0" : "2",
                                                "--every-ms", every};
            if (kWays[w] == IForkWay::Raw)
                options.push_back("--raw");
            IHostRun const run = RunHost(builds[b], photo, folder, options);
            bench::Empty(Logs(folder));
            IWayTally& tally = tallies[b][w];
            Append(tally.m_Conversions, run.m_Conversions);
            tally.m_RoundMedians.push_back(Median(run.m_Conversions));
            tally.m_CPUSeconds.push_back(run.m_CPUSeconds);
            tally.m_MinorFaults.push_back(run.m_MinorFaults);
            tally.m_Forks.m_Forks.insert(tally.m_Forks.m_Forks.end(), run.m_Forks.begin(), run.m_Forks.end());
            sound = sound && (b != 0 || run.m_Sound);
            std::vector<double> const calls = run.Column(kCall);
            std::printf("rawfork round %u %-6s %-8s %s conversion_med_ms %7.1f forks %3zu fork_med_ms %6.2f "
                        "fork_most_ms %7.2f cpu_s %5.1f minor_faults_k %6.0f\n",
                        round, builds[b].m_Name.c_str(), names[w], run.m_Sound ? "ok    " : "FAILED",
                        tally.m_RoundMedians.back(), calls.size(), Median(calls), Most(calls), run.m_CPUSeconds,
                        run.m_MinorFaults / 1e3);
            std::fflush(stdout);
        }
    std::printf("\nconversions (ms: median of all; ratio: of the medians, and the least and most of the rounds' ratios)"
                "\n%-7s %-6s %11s %8s %8s %6s %13s %10s %13s\n",
                "row", "build", "handlers", "raw", "alone", "ratio", "ratio_rounds", "raw/alone", "rounds");
    for (std::size_t b = 0; b < builds.size(); ++b)
    {
        // The ratios of the medians of a way over another's, all and round by round.
        auto const ratios = [&](std::size_t over, std::size_t under, double& all) {
            std::vector<double> rounds;
            std::vector<double> const& o = tallies[b][over].m_RoundMedians;
            std::vector<double> const& u = tallies[b][under].m_RoundMedians;
            for (std::size_t r = 0; r < std::min(o.size(), u.size()); ++r)
                rounds.push_back(u[r] > 0 ? o[r] / u[r] : 0);
            double const below = Median(tallies[b][under].m_Conversions);
            all = below > 0 ? Median(tallies[b][over].m_Conversions) / below : 0;
            return rounds;
        };
        double handlersOverRaw = 0, rawOverAlone = 0;
        std::vector<double> const first = ratios(0, 1, handlersOverRaw), second = ratios(1, 2, rawOverAlone);
        std::printf("%-7s %-6s %11.1f %8.1f %8.1f %6.2f %6.2f-%5.2f %10.2f %6.2f-%5.2f\n", "rawfork",
                    builds[b].m_Name.c_str(), Median(tallies[b][0].m_Conversions), Median(tallies[b][1].m_Conversions),
                    Median(tallies[b][2].m_Conversions), handlersOverRaw, Least(first), Most(first), rawOverAlone,
                    Least(second), Most(second));
    }
    std::printf(
        "\nthe host's runs (medians of the runs, each the untimed conversion and the timed ones)\n%-6s %-8s %8s "
        "%16s\n",
        "build", "way", "cpu_s", "minor_faults_k");
    for (std::size_t b = 0; b < builds.size(); ++b)
        for (std::size_t w = 0; w < 3; ++w)
            std::printf("%-6s %-8s %8.1f %16.0f\n", builds[b].m_Name.c_str(), names[w],
                        Median(tallies[b][w].m_CPUSeconds), Median(tallies[b][w].m_MinorFaults) / 1e3);
    std::printf("\nwhere a fork's time goes (ms: median / 90th percentile / most)\n%-6s %-8s %6s %22s %22s %22s %22s "
                "%22s\n",
                "build", "way", "forks", "fork call", "prepare handlers", "C library + syscall", "parent handlers",
                "child's life");
    for (std::size_t b = 0; b < builds.size(); ++b)
        for (std::size_t w = 0; w < 2; ++w)
        {
            IHostRun const& forks = tallies[b][w].m_Forks;
            std::printf("%-6s %-8s %6zu", builds[b].m_Name.c_str(), names[w], forks.m_Forks.size());
            for (std::size_t c : {kCall, kPrepare, kMiddle, kParent, kLife})
            {
                std::vector<double> const values = forks.Column(c);
                if (w == 0 || c == kCall || c == kLife)
                    std::printf(" %6.2f / %6.2f / %6.1f", Median(values), Share(values, 0.9), Most(values));
                else
                    std::printf(" %22s", "-");
            }
            std::printf("\n");
        }
    PrintLoad("rawfork", "end");
    return sound;
}
} // namespace

int main()
{
    std::vector<bench::IBuild> const builds = bench::Builds();
    std::vector<std::string> const rows = bench::Items("VQ_BENCH_ROWS", "children,lockedrecord,rawfork");
    auto const wanted = [&](char const* row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    unsigned const rounds = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_FORK_ROUNDS", "5").c_str()));
    testsupport::TempFolder const work;
    std::string const folder = work.Path();
    ::mkdir((folder + "/out").c_str(), 0700);
    ::setenv("PROGRAMDATA", (folder + "/data").c_str(), 1);
    bool ok = true;
    if (wanted("children"))
        ok = ChildrenRow(builds, folder) && ok;
    if (!wanted("lockedrecord") && !wanted("rawfork"))
        return ok ? 0 : 1;
    std::string photo = Env("VQ_BENCH_PHOTO", "");
    if (photo.empty())
    {
        photo = folder + "/grid-200mp.heic";
        if (!bench::WriteGrid(photo, 24, 32))
        {
            std::fprintf(stderr, "bench_ForkedChildren: the 200 MP grid cannot be written\n");
            return 1;
        }
    }
    std::printf("photo: %s\n", photo.c_str());
    if (wanted("lockedrecord"))
        ok = LockedRecordRow(builds, folder, photo, rounds) && ok;
    if (wanted("rawfork"))
        ok = RawForkRow(builds, folder, photo, rounds) && ok;
    return ok ? 0 : 1;
}
