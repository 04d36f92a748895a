// bench_ForkedChildren: a host that decodes on threads while other threads fork children without exec, as a pool of
// processes forked from a threaded program (Python's multiprocessing with the fork start method) or a pre-fork server
// does. The host is the test tree's threadhost: 2 threads decode the small sample and the 12 MP sample in turn, 2
// threads fork VQ_BENCH_FORKS (100) children a run, each after a random pause of up to VQ_BENCH_FORK_GAP_MS (10) ms
// and once the one before has ended, each child doing one decode and ending with _exit; a child not ended after
// VQ_BENCH_FORK_WAIT_S (5) seconds is killed as hung. On each road: exports (HeicToJPEGW) and imaging decodes (a frame
// through CopyPixels). VQ_BENCH_ROUNDS (2) rounds; with VQ_BENCH_BEFORE naming a folder that holds another build's
// Velquin102.so, that module runs in the same host in turn with ours in every round (which goes first alternates), so
// both meet the same machine load. Each build and road runs three ways: children that decode; children that end at once
// (the same forks, so only the fork handlers and the fork itself weigh on the host); and the host alone, no fork
// (VQ_BENCH_ALONE rounds of the two files, 20). Prints nproc and the load average, then per build and road the children
// (converted, failed, hung, wrong: bytes unlike the host's own decodes of the file), the host's decodes (median and
// 90th percentile) while its children decode, while they end at once and alone, and how long a fork took in the host
// (median, most) with children that end at once. Exits 1 when a child of ours did not decode right.
#include "ChildRun.h"
#include "Files.h"
#include "PlainProgram.h"
#include "TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
using bench::Env;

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
} // namespace

int main()
{
    std::vector<bench::IBuild> const builds = bench::Builds();
    unsigned const forks = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_FORKS", "100").c_str()));
    unsigned const rounds = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_ROUNDS", "2").c_str()));
    std::string const wait = Env("VQ_BENCH_FORK_WAIT_S", "5");
    std::string const alone = Env("VQ_BENCH_ALONE", "20");
    std::string const gap = Env("VQ_BENCH_FORK_GAP_MS", "10");
    std::vector<std::string> const files = {std::string(VQ_BENCH_TESTDATA_DIR) + "/single_451x461.heic",
                                            std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic"};
    testsupport::TempFolder const work;
    std::string const folder = work.Path();
    std::string const out = folder + "/out", children = folder + "/children", count = folder + "/count";
    ::mkdir(out.c_str(), 0700);
    ::mkdir(children.c_str(), 0700);
    ::setenv("PROGRAMDATA", (folder + "/data").c_str(), 1);
    std::printf("nproc %ld load %.1f, %u children a run, pauses up to %s ms, %u rounds\n",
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
                    bench::Empty(folder + "/data/Dunmere/Velquin/Logs");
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
    std::printf("load %.1f\n", bench::LoadAverage());
    return ok ? 0 : 1;
}
