// bench_AddressSpace: the tiled sample (tests/data/iphone_grid_rot.heic, a 12 MP photo of 48 tiles) converted by
// `rundll Velquin102.so,HeicToJPEG` and decoded by `wicdecode --out` under address-space limits (prlimit --as), many
// runs a limit on both roads: how many answered, refused cleanly, ended by a signal or hung (killed after
// VQ_BENCH_TIMEOUT_S seconds, 60), and whether a refused run left a file behind. With VQ_BENCH_BEFORE set to a folder
// holding another build's rundll, wicdecode and Velquin102.so, that build runs in the same rounds, each of its runs
// right after ours, so both meet the same machine load. VQ_BENCH_RUNS (20) sets the runs a limit, VQ_BENCH_LIMITS
// (384,448,512,640,768,1024, in MiB) the limits. Exits 1 when any run of ours ended by a signal, hung, left a file, or
// failed from 512 MiB on.
#include "ChildRun.h"
#include "PlainProgram.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Entries;
using bench::Env;
using bench::LoadAverage;

struct IBuild
{
    std::string m_Name;
    std::string m_Rundll;
    std::string m_Wicdecode;
    std::string m_Module;
};

struct ITally
{
    int m_Ok = 0;
    int m_Refused = 0;
    int m_Signals = 0;
    int m_Hangs = 0;
    int m_LeftFiles = 0;
    double m_Seconds = 0;
};

// One run of a road under the limit; its output goes to an empty folder, emptied again afterwards.
void RunOnce(IBuild const& build, bool imaging, unsigned long long limitMiB, std::string const& source,
             std::string const& out, double timeout, ITally& tally)
{
    std::string const limit = "--as=" + std::to_string(limitMiB << 20);
    std::vector<std::string> args =
        imaging
            ? std::vector<std::string>{"prlimit",          limit,      build.m_Wicdecode, source, "--out",
                                       out + "/frame.png", "--module", build.m_Module}
            : std::vector<std::string>{
                  "prlimit", limit, build.m_Rundll, build.m_Module + ",HeicToJPEG", source, out + "/photo.jpg", "92"};
    bench::IChildLimits limits;
    limits.m_Seconds = timeout;
    bench::IChildRun const run = bench::RunChild(args, limits);
    tally.m_Seconds += run.m_Seconds;
    bool const exited = run.m_Waited && WIFEXITED(run.m_Status);
    if (run.m_TimedOut)
        ++tally.m_Hangs;
    else if (!run.m_Waited || WIFSIGNALED(run.m_Status))
        ++tally.m_Signals;
    else if (exited && WEXITSTATUS(run.m_Status) == 0)
        ++tally.m_Ok;
    else
        ++tally.m_Refused;
    std::vector<std::string> const left = Entries(out);
    if (!(exited && WEXITSTATUS(run.m_Status) == 0) && !left.empty())
        ++tally.m_LeftFiles;
    for (std::string const& name : left)
        std::remove((out + "/" + name).c_str());
}

} // namespace

int main()
{
    std::string const source = std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic";
    std::vector<IBuild> builds = {{"ours", VQ_BENCH_RUNDLL_PATH, VQ_BENCH_WICDECODE_PATH, VQ_BENCH_MODULE_PATH}};
    std::string const before = Env("VQ_BENCH_BEFORE", "");
    if (!before.empty())
        builds.push_back({"before", before + "/rundll", before + "/wicdecode", before + "/Velquin102.so"});
    int const runs = std::atoi(Env("VQ_BENCH_RUNS", "20").c_str());
    double const timeout = std::atof(Env("VQ_BENCH_TIMEOUT_S", "60").c_str());
    std::vector<unsigned long long> limits;
    std::stringstream list(Env("VQ_BENCH_LIMITS", "384,448,512,640,768,1024"));
    for (std::string item; std::getline(list, item, ',');)
        limits.push_back(std::stoull(item));

    char folder[] = "/tmp/vq-bench-as-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::string const out = std::string(folder) + "/out";
    ::mkdir(out.c_str(), 0700);
    ::setenv("PROGRAMDATA", folder, 1);

    std::printf("nproc %u, load average %.2f at the start\n", std::thread::hardware_concurrency(), LoadAverage());
    std::printf("%-7s %-6s %9s %5s %8s %8s %6s %5s %8s\n", "build", "road", "limit_MiB", "ok", "refused", "signals",
                "hangs", "left", "mean_s");
    bool sound = true;
    for (unsigned long long limit : limits)
    {
        for (bool imaging : {false, true})
        {
            std::vector<ITally> tallies(builds.size());
            for (int r = 0; r < runs; ++r)
                for (std::size_t b = 0; b < builds.size(); ++b)
                    RunOnce(builds[b], imaging, limit, source, out, timeout, tallies[b]);
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                ITally const& t = tallies[b];
                std::printf("%-7s %-6s %9llu %5d %8d %8d %6d %5d %8.2f\n", builds[b].m_Name.c_str(),
                            imaging ? "decode" : "export", limit, t.m_Ok, t.m_Refused, t.m_Signals, t.m_Hangs,
                            t.m_LeftFiles, runs > 0 ? t.m_Seconds / runs : 0.0);
                if (b == 0 &&
                    (t.m_Signals != 0 || t.m_Hangs != 0 || t.m_LeftFiles != 0 || (limit >= 512 && t.m_Ok != runs)))
                    sound = false;
            }
            std::fflush(stdout);
        }
    }
    std::printf("load average %.2f at the end\n", LoadAverage());
    ::rmdir(out.c_str());
    ::rmdir(folder);
    return sound ? 0 : 1;
}
