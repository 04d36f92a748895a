// bench_GroupProcesses: exports by several processes of one memory group (cgroup) started together, and an export in
// a group filled with page cache, each process `rundll Velquin102.so,HeicToJPEG` joining the group before it starts:
//   - mix: 8 exports at once over two 200 MP, two 24.5 MP and four 12 MP photos, VQ_BENCH_RUNS (5) rounds in each
//     group size of VQ_BENCH_SIZES (MiB: 512,1024,2048);
//   - two200: the two 200 MP photos at once, VQ_BENCH_RUNS rounds in a group of 1024 MiB;
//   - cache: the 12 MP photo in a group of 512 MiB holding VQ_BENCH_CACHE_MIB (470) MiB of active page cache (a file
//     on disk read twice by a process of the group), VQ_BENCH_RUNS runs, with the log header's memory line.
// Each export ends ok, refused (exit 1), killed (by the kernel for want of memory), hung (killed after
// VQ_BENCH_TIMEOUT_S seconds, 300) or by another signal; files left beside the JPEGs of those that answered are
// counted, and so is the group's shared record left in /dev/shm. The photos: the bench's 200 MP grid (Grid200MPRow's),
// a 6144 x 4096 grid and the sample, all written or kept in the test tree, or the three files VQ_BENCH_MIX names
// (comma-separated: 200 MP, 24.5 MP, 12 MP). With VQ_BENCH_BEFORE naming a folder that holds another build's rundll,
// wicdecode and Velquin102.so, that build runs too, each of its rounds right after ours. Needs a memory controller it
// may write to (root on cgroup v1). Exits 1 when an export of ours was killed, hung, ended by a signal or left a file.
#include "ChildRun.h"
#include "GroupRuns.h"
#include "MemoryGroup.h"
#include "PlainProgram.h"
#include "SampleGrid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Entries;
using bench::Env;
using bench::IBuild;
using bench::LoadAverage;

constexpr unsigned long long kMiB = 1ull << 20;

// How the exports of one round ended.
struct ITally
{
    unsigned m_Ok = 0;
    unsigned m_Refused = 0;
    unsigned m_Killed = 0;
    unsigned m_Hung = 0;
    unsigned m_Signal = 0;
    unsigned m_Left = 0;   // files beside the JPEGs of those that answered
    unsigned m_Record = 0; // the group's record left in /dev/shm
    double m_Seconds = 0;  // the longest export
    double m_PeakMiB = 0;  // the group's
    std::string m_Line;    // the first failure line

    void Add(ITally const& other)
    {
        m_Ok += other.m_Ok;
        m_Refused += other.m_Refused;
        m_Killed += other.m_Killed;
        m_Hung += other.m_Hung;
        m_Signal += other.m_Signal;
        m_Left += other.m_Left;
        m_Record += other.m_Record;
        m_Seconds = std::max(m_Seconds, other.m_Seconds);
        m_PeakMiB = std::max(m_PeakMiB, other.m_PeakMiB);
        if (m_Line.empty())
            m_Line = other.m_Line;
    }
    bool Sound() const { return m_Killed == 0 && m_Hung == 0 && m_Signal == 0 && m_Left == 0 && m_Record == 0; }
};

// A command that joins the group, then runs the rest.
std::vector<std::string> InGroup(testsupport::MemoryGroup const& group, std::vector<std::string> const& command)
{
    std::vector<std::string> args = {"sh", "-c", "echo 0 > \"$0\" && exec \"$@\"", group.ProcsFile()};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<std::string> Export(IBuild const& build, std::string const& source, std::string const& destination)
{
    return {build.m_Rundll, build.m_Module + ",HeicToJPEG", source, destination, "92"};
}

// The exports of the files, started together in the group; their outputs go to an empty folder, emptied again.
ITally Together(IBuild const& build, testsupport::MemoryGroup const& group, std::vector<std::string> const& files,
                std::string const& out, std::string const& logs, double timeout)
{
    ITally tally;
    auto const start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < files.size(); ++i)
        pids.push_back(
            bench::StartChild(InGroup(group, Export(build, files[i], out + "/" + std::to_string(i) + ".jpg"))));
    std::vector<std::string> answered;
    for (std::size_t i = 0; i < pids.size(); ++i)
    {
        bench::IChildLimits limits;
        limits.m_Seconds = timeout;
        bench::IChildRun const run = pids[i] != 0 ? bench::WaitChild(pids[i], start, limits) : bench::IChildRun();
        tally.m_Seconds = std::max(tally.m_Seconds, run.m_Seconds);
        bool const exited = run.m_Waited && WIFEXITED(run.m_Status);
        if (run.m_TimedOut)
            ++tally.m_Hung;
        else if (exited && WEXITSTATUS(run.m_Status) == 0)
        {
            ++tally.m_Ok;
            answered.push_back(std::to_string(i) + ".jpg");
        }
        else if (exited)
            ++tally.m_Refused;
        else if (run.m_Waited && WIFSIGNALED(run.m_Status) && WTERMSIG(run.m_Status) == SIGKILL && group.Kills() > 0)
            ++tally.m_Killed;
        else
            ++tally.m_Signal;
    }
    for (std::string const& name : Entries(out))
        if (std::find(answered.begin(), answered.end(), name) == answered.end())
            ++tally.m_Left;
    tally.m_Record = std::filesystem::exists(group.RecordPath()) ? 1 : 0;
    tally.m_PeakMiB = static_cast<double>(group.Peak()) / kMiB;
    tally.m_Line = bench::FailureLine(logs);
    bench::Empty(out);
    return tally;
}

void PrintTally(char const* row, IBuild const& build, unsigned long long sizeMiB, unsigned rounds, ITally const& tally)
{
    std::printf("%-7s %-7s %5llu %6u %4u %7u %6u %4u %6u %4u %6u %8.1f %8.1f  %s\n", row, build.m_Name.c_str(), sizeMiB,
                rounds, tally.m_Ok, tally.m_Refused, tally.m_Killed, tally.m_Hung, tally.m_Signal, tally.m_Left,
                tally.m_Record, tally.m_Seconds, tally.m_PeakMiB, tally.m_Line.c_str());
    std::fflush(stdout);
}

// A file of that many MiB on disk.
bool WriteCacheFile(std::string const& path, unsigned long long mib)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::string const block(kMiB, 'c');
    bool written = true;
    for (unsigned long long i = 0; written && i < mib; ++i)
        written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// Drops the file's pages from the page cache (they are clean), so that a reader in a group brings them into the
// group's: pages already cached stay charged to the group that first read them.
void DropCache(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

} // namespace

int main()
{
    std::vector<IBuild> const builds = bench::Builds();
    double const timeout = std::atof(Env("VQ_BENCH_TIMEOUT_S", "300").c_str());
    unsigned const runs = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_RUNS", "5").c_str()));
    std::vector<unsigned long long> const sizes = bench::Numbers("VQ_BENCH_SIZES", "512,1024,2048");
    unsigned long long const cacheMiB = std::stoull(Env("VQ_BENCH_CACHE_MIB", "470"));

    bench::IGroupFolder work;
    if (!bench::PrepareGroupRuns("bench_GroupProcesses", "/tmp/vq-bench-processes-XXXXXX", work))
        return 1;
    std::string const folder = work.m_Path, out = work.m_Out, logs = work.m_Logs;
    std::vector<std::string> mix = bench::Items("VQ_BENCH_MIX", "");
    if (mix.size() != 3)
    {
        mix = {folder + "/grid-200mp.heic", folder + "/grid-25mp.heic",
               std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic"};
        if (!bench::WriteGrid(mix[0], 24, 32) || !bench::WriteGrid(mix[1], 8, 12))
        {
            std::fprintf(stderr, "bench_GroupProcesses: the grids cannot be written\n");
            return 1;
        }
    }
    std::vector<std::string> const eight = {mix[0], mix[1], mix[2], mix[2], mix[0], mix[1], mix[2], mix[2]};
    std::vector<std::string> const two = {mix[0], mix[0]};

    std::printf("nproc %u, load average %.2f at the start\n", std::thread::hardware_concurrency(), LoadAverage());
    for (std::string const& file : mix)
        std::printf("photo: %s\n", file.c_str());
    std::printf("%-7s %-7s %5s %6s %4s %7s %6s %4s %6s %4s %6s %8s %8s  %s\n", "row", "build", "MiB", "rounds", "ok",
                "refused", "killed", "hung", "signal", "left", "record", "most_s", "peak_MiB", "first failure line");
    bool sound = true;
    struct IRow
    {
        char const* m_Name;
        std::vector<std::string> const* m_Files;
        std::vector<unsigned long long> m_Sizes;
    } const rows[] = {{"mix", &eight, sizes}, {"two200", &two, {1024}}};
    for (IRow const& row : rows)
        for (unsigned long long size : row.m_Sizes)
        {
            std::vector<ITally> tallies(builds.size());
            for (unsigned run = 0; run < runs; ++run)
                for (std::size_t b = 0; b < builds.size(); ++b)
                {
                    testsupport::MemoryGroup group(size * kMiB);
                    tallies[b].Add(Together(builds[b], group, *row.m_Files, out, logs, timeout));
                }
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                PrintTally(row.m_Name, builds[b], size, runs, tallies[b]);
                sound = sound && (b != 0 || tallies[b].Sound());
            }
        }

    // A file read twice by a process of the group: its pages are the group's, and active.
    std::string const cache = folder + "/cache.bin";
    std::string const broken = folder + "/broken.heic";
    {
        std::ifstream in(mix[2], std::ios::binary);
        std::string head(4096, '\0');
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        std::ofstream(broken, std::ios::binary) << head;
    }
    if (!WriteCacheFile(cache, cacheMiB))
        std::fprintf(stderr, "bench_GroupProcesses: the cache file cannot be written\n");
    else
        for (std::size_t b = 0; b < builds.size(); ++b)
        {
            ITally tally;
            double active = 0;
            std::string header;
            for (unsigned run = 0; run < runs; ++run)
            {
                testsupport::MemoryGroup group(512 * kMiB);
                DropCache(cache);
                bench::RunChild(
                    InGroup(group, {"sh", "-c", "cat \"$0\" > /dev/null && cat \"$0\" > /dev/null", cache}));
                active = static_cast<double>(group.ActiveFileBytes()) / kMiB;
                tally.Add(Together(builds[b], group, {mix[2]}, out, logs, timeout));
                // A broken file has the module write its log, whose header gives the group's memory.
                bench::RunChild(InGroup(group, Export(builds[b], broken, out + "/broken.jpg")));
                header = bench::FirstLogLine(logs, "Memory total");
                bench::Empty(logs);
                bench::Empty(out);
            }
            PrintTally("cache", builds[b], 512, runs, tally);
            std::printf("        active file pages %.0f MiB; log header: %s\n", active, header.c_str());
            sound = sound && (b != 0 || tally.Sound());
        }
    std::printf("load average %.2f at the end\n", LoadAverage());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return sound ? 0 : 1;
}
