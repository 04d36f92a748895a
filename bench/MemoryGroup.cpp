// bench_MemoryGroup: each photo of tests/data, the bench's 200 MP grid (the sample's tiles written again by the test
// tree's HEIF writer, 768 tiles) and the files named in VQ_BENCH_FILES (comma-separated paths), converted by `rundll
// Velquin102.so,HeicToJPEG` and decoded by `wicdecode --out`, each run a child process in a memory group (cgroup) of
// its own: the least group size at which it answers (a search in steps of 4 MiB), the group's peak without a limit,
// and what happens at each size of VQ_BENCH_SIZES (MiB: 64,128,192,256,384,512,768,1024): ok, refused (exit 1), killed
// (by the kernel for want of memory) or hung (killed after VQ_BENCH_TIMEOUT_S seconds, 120), and "+left" where a run
// that did not answer left a file. With VQ_BENCH_BEFORE naming a folder that holds another build's rundll, wicdecode
// and Velquin102.so, that build runs too, each of its runs right after ours. VQ_BENCH_PHOTOS=0 leaves out the photos
// and the grid (VQ_BENCH_FILES alone), VQ_BENCH_LEAST=0 the search for the least size. Needs a memory controller it may
// write to (root on cgroup v1). Exits 1 when a run of ours was killed, hung or left a file.
#include "ChildRun.h"
#include "PlainProgram.h"
#include "GroupRuns.h"
#include "MemoryGroup.h"
#include "SampleGrid.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Empty;
using bench::Entries;
using bench::Env;
using bench::FailureLine;
using bench::IBuild;
using bench::LoadAverage;

constexpr unsigned long long kMiB = 1ull << 20;

// How one run ended.
struct IAnswer
{
    enum class Kind
    {
        Ok,
        Refused,
        Killed,
        Hung,
        Signal
    } m_Kind = Kind::Signal;
    bool m_Left = false;
    double m_GroupPeakMiB = 0;
    std::string m_Line; // the first failure line of the module's log
};

// One run of a road in a fresh memory group of the size (0: no limit); its output goes to an empty folder, emptied
// again afterwards.
IAnswer RunOnce(IBuild const& build, bool imaging, std::string const& source, unsigned long long sizeMiB,
                std::string const& out, std::string const& logs, double timeout)
{
    IAnswer answer;
    testsupport::MemoryGroup group(sizeMiB * kMiB);
    if (!group.Made())
        return answer;
    std::vector<std::string> args = {"sh", "-c", "echo 0 > \"$0\" && exec \"$@\"", group.ProcsFile()};
    std::vector<std::string> const road = imaging
                                              ? std::vector<std::string>{build.m_Wicdecode,  source,     "--out",
                                                                         out + "/frame.png", "--module", build.m_Module}
                                              : std::vector<std::string>{build.m_Rundll, build.m_Module + ",HeicToJPEG",
                                                                         source, out + "/photo.jpg", "92"};
    args.insert(args.end(), road.begin(), road.end());
    bench::IChildLimits limits;
    limits.m_Seconds = timeout;
    bench::IChildRun const run = bench::RunChild(args, limits);
    bool const exited = run.m_Waited && WIFEXITED(run.m_Status);
    if (run.m_TimedOut)
        answer.m_Kind = IAnswer::Kind::Hung;
    else if (exited && WEXITSTATUS(run.m_Status) == 0)
        answer.m_Kind = IAnswer::Kind::Ok;
    else if (exited)
        answer.m_Kind = IAnswer::Kind::Refused;
    else if (run.m_Waited && WIFSIGNALED(run.m_Status) && WTERMSIG(run.m_Status) == SIGKILL && group.Kills() > 0)
        answer.m_Kind = IAnswer::Kind::Killed;
    answer.m_Left = answer.m_Kind != IAnswer::Kind::Ok && !Entries(out).empty();
    answer.m_GroupPeakMiB = static_cast<double>(group.Peak()) / kMiB;
    answer.m_Line = FailureLine(logs);
    Empty(out);
    return answer;
}

std::string Word(IAnswer const& answer)
{
    static char const* const kWords[] = {"ok", "refused", "killed", "hung", "signal"};
    return std::string(kWords[static_cast<int>(answer.m_Kind)]) + (answer.m_Left ? "+left" : "");
}

} // namespace

int main()
{
    std::vector<IBuild> const builds = bench::Builds();
    double const timeout = std::atof(Env("VQ_BENCH_TIMEOUT_S", "120").c_str());
    std::vector<unsigned long long> const sizes = bench::Numbers("VQ_BENCH_SIZES", "64,128,192,256,384,512,768,1024");

    bench::IGroupFolder work;
    if (!bench::PrepareGroupRuns("bench_MemoryGroup", "/tmp/vq-bench-group-XXXXXX", work))
        return 1;
    std::string const folder = work.m_Path, out = work.m_Out, logs = work.m_Logs;
    std::string const data = std::string(VQ_BENCH_TESTDATA_DIR) + "/";
    std::vector<std::string> files;
    if (Env("VQ_BENCH_PHOTOS", "1") != "0")
    {
        files = {data + "iphone_grid_rot.heic", data + "grid_29x100.heif", data + "single_451x461.heic",
                 data + "tenbit_128x128.heif"};
        std::string const grid = folder + "/grid-200mp.heic";
        if (bench::WriteGrid(grid, 24, 32))
            files.push_back(grid);
    }
    bool const search = Env("VQ_BENCH_LEAST", "1") != "0";
    for (std::string const& file : bench::Items("VQ_BENCH_FILES", ""))
        files.push_back(file);

    std::printf("nproc %u, load average %.2f at the start\n", std::thread::hardware_concurrency(), LoadAverage());
    std::printf("%-7s %-24s %-6s %9s %10s", "build", "file", "road", "least_MiB", "peak_MiB");
    for (unsigned long long size : sizes)
        std::printf(" %8llu", size);
    std::printf("\n");
    bool sound = true;
    std::vector<std::string> lines;
    for (std::string const& file : files)
    {
        std::string const name = file.substr(file.rfind('/') + 1);
        for (bool imaging : {false, true})
        {
            std::vector<IAnswer> unlimited(builds.size());
            std::vector<unsigned long long> least(builds.size(), 0);
            std::vector<std::vector<IAnswer>> answers(builds.size());
            for (std::size_t b = 0; b < builds.size(); ++b)
                unlimited[b] = RunOnce(builds[b], imaging, file, 0, out, logs, timeout);
            // The least size that answers: between one that does not (low) and one that does (high), to 4 MiB.
            for (std::size_t b = 0; search && b < builds.size(); ++b)
            {
                unsigned long long low = 0, high = 4096;
                if (RunOnce(builds[b], imaging, file, high, out, logs, timeout).m_Kind != IAnswer::Kind::Ok)
                    continue;
                while (high - low > 4)
                {
                    unsigned long long const middle = (low + high) / 2;
                    (RunOnce(builds[b], imaging, file, middle, out, logs, timeout).m_Kind == IAnswer::Kind::Ok ? high
                                                                                                               : low) =
                        middle;
                }
                least[b] = high;
            }
            for (unsigned long long size : sizes)
                for (std::size_t b = 0; b < builds.size(); ++b)
                    answers[b].push_back(RunOnce(builds[b], imaging, file, size, out, logs, timeout));
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                std::printf("%-7s %-24s %-6s %9llu %10.1f", builds[b].m_Name.c_str(), name.c_str(),
                            imaging ? "decode" : "export", least[b], unlimited[b].m_GroupPeakMiB);
                for (IAnswer const& answer : answers[b])
                {
                    std::printf(" %8s", Word(answer).c_str());
                    if (b == 0 && (answer.m_Kind == IAnswer::Kind::Killed || answer.m_Kind == IAnswer::Kind::Hung ||
                                   answer.m_Kind == IAnswer::Kind::Signal || answer.m_Left))
                        sound = false;
                    if (answer.m_Kind == IAnswer::Kind::Refused && !answer.m_Line.empty())
                        lines.push_back(builds[b].m_Name + " " + name + (imaging ? " decode: " : " export: ") +
                                        answer.m_Line);
                }
                std::printf("\n");
            }
            std::fflush(stdout);
        }
    }
    std::printf("load average %.2f at the end\n", LoadAverage());
    // One refusal line of each build, file and road (the largest size refused).
    std::vector<std::string> shown;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    {
        std::string const key = it->substr(0, it->find(':'));
        bool seen = false;
        for (std::string const& line : shown)
            seen = seen || line.substr(0, line.find(':')) == key;
        if (!seen)
            shown.push_back(*it);
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        std::printf("%s\n", it->c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return sound ? 0 : 1;
}
