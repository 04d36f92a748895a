// bench_AddressSpace: the decodes of a process under address-space limits (prlimit --as), in child processes, three
// parts:
// - the tiled sample (tests/data/iphone_grid_rot.heic, a 12 MP photo of 48 tiles) converted by
//   `rundll Velquin102.so,HeicToJPEG` and decoded by `wicdecode --out`, many runs a limit on both roads: how many
//   answered, refused cleanly, ended by a signal or hung (killed after VQ_BENCH_TIMEOUT_S seconds, 60), and whether a
//   refused run left a file behind. VQ_BENCH_RUNS (20) sets the runs a limit, VQ_BENCH_LIMITS
//   (384,448,512,640,768,1024, in MiB) the limits;
// - a host decoding on several threads at once (threadhost: 1, 2 and 4 threads, the sample and a 25 MP grid of 96
//   tiles three times each through the imaging decoder) under VQ_BENCH_THREAD_LIMITS (768,1024,2048 MiB),
//   VQ_BENCH_THREAD_RUNS (5) runs each: the decodes that succeeded of all, signals, mean time;
// - the export of a 200 MP grid of 768 tiles with a 512 x 384 thumbnail item and an Exif item under
//   VQ_BENCH_THUMB_LIMITS (896,1024,1152,1280,1408,1536 MiB), VQ_BENCH_THUMB_RUNS (3) runs each: whether it converted,
//   whether the thumbnail item decoded (no refusal line for it in the log) and whether the JPEG is byte-identical to
//   the same build's unlimited run.
// The grids are written by the test tree's HEIF writer with a tile coded by the ffmpeg command. With VQ_BENCH_BEFORE
// set to a folder holding another build's rundll, wicdecode and Velquin102.so, that build runs in the same rounds,
// each of its runs right after ours, so both meet the same machine load. Exits 1 when any run of ours ended by a
// signal, hung or left a file, when one failed from 512 MiB on (the sample), when a decode of the threaded host failed
// at 1 or 2 GiB, or when the 200 MP export's thumbnail item did not decode or its JPEG differed from 1408 MiB on.
#include "ChildRun.h"
#include "ExifBuilder.h"
#include "Files.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "PlainProgram.h"
#include "TiledPhoto.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Empty;
using bench::Entries;
using bench::Env;
using bench::IBuild;
using bench::LoadAverage;
using testsupport::ReadFileText;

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
    if (!(exited && WEXITSTATUS(run.m_Status) == 0) && !Entries(out).empty())
        ++tally.m_LeftFiles;
    Empty(out);
}

// A grid of rows x columns tiles; with a thumbnail, a 512 x 384 thumbnail item and an Exif item as phones add them.
bool WriteGrid(std::string const& path, int rows, int columns, bool thumbnail)
{
    try
    {
        testsupport::HeifFile file = testsupport::TiledPhoto(rows, columns);
        if (thumbnail)
        {
            std::uint32_t const grid = file.primary;
            testsupport::HevcOptions options;
            options.width = 512;
            options.height = 384;
            options.source = "testsrc2";
            testsupport::HevcItemParts const parts = testsupport::SplitAnnexB(testsupport::MakeHevcStream(options));
            file.items.push_back(testsupport::PictureItem(file, grid + 1, parts, 512, 384));
            file.references.push_back({"thmb", grid + 1, {grid}});
            testsupport::Block block(true);
            block.chain = {{testsupport::Ascii(0x010F, "Velquin"), testsupport::Short(0x0112, 1)}};
            testsupport::AddExif(file, grid + 2, grid, block.Build(), true);
        }
        testsupport::WriteFileBytes(path, file.Build());
        return true;
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "bench_AddressSpace: %s\n", e.what());
        return false;
    }
}

// The text of every log a run left in the folder, which is emptied.
std::string TakeLogs(std::string const& folder)
{
    std::string text;
    for (std::string const& name : Entries(folder))
    {
        std::string const path = folder + "/" + name;
        struct stat info = {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            text += TakeLogs(path);
            ::rmdir(path.c_str());
        }
        else
        {
            text += ReadFileText(path);
            std::remove(path.c_str());
        }
    }
    return text;
}

struct IThreadTally
{
    int m_Succeeded = 0;
    int m_Decodes = 0;
    int m_Signals = 0;
    double m_Seconds = 0;
};

// One run of the threaded host under the limit: the decodes that succeeded, from the count it writes.
void RunThreads(IBuild const& build, std::string const& host, unsigned threads, unsigned long long limitMiB,
                std::vector<std::string> const& photos, std::string const& out, double timeout, IThreadTally& tally)
{
    std::string const count = out + "/count";
    std::vector<std::string> args = {"prlimit",
                                     "--as=" + std::to_string(limitMiB << 20),
                                     host,
                                     build.m_Module,
                                     std::to_string(threads),
                                     "3",
                                     "--quiet",
                                     "--count",
                                     count};
    args.insert(args.end(), photos.begin(), photos.end());
    bench::IChildLimits limits;
    limits.m_Seconds = timeout;
    bench::IChildRun const run = bench::RunChild(args, limits);
    tally.m_Seconds += run.m_Seconds;
    tally.m_Decodes += static_cast<int>(3 * photos.size());
    if (run.m_TimedOut || !run.m_Waited || WIFSIGNALED(run.m_Status))
        ++tally.m_Signals;
    tally.m_Succeeded += std::atoi(ReadFileText(count).c_str());
    std::remove(count.c_str());
}

struct IThumbTally
{
    int m_Converted = 0;
    int m_ThumbDecoded = 0;
    int m_Identical = 0;
    int m_Signals = 0;
    double m_Seconds = 0;
};

// One export of the 200 MP grid into out/grid.jpg: without a limit (0) its JPEG becomes the reference, under one it
// is compared with it. The logs it left are taken, whether it converted or not, so that none is read with a later
// run's.
void RunThumb(IBuild const& build, unsigned long long limitMiB, std::string const& source, std::string const& out,
              std::string const& logs, std::string const& reference, double timeout, IThumbTally& tally)
{
    std::string const jpeg = out + "/grid.jpg";
    std::vector<std::string> args = {build.m_Rundll, build.m_Module + ",HeicToJPEG", source, jpeg, "92"};
    if (limitMiB != 0)
        args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(limitMiB << 20)});
    bench::IChildLimits limits;
    limits.m_Seconds = timeout;
    bench::IChildRun const run = bench::RunChild(args, limits);
    tally.m_Seconds += run.m_Seconds;
    if (run.m_TimedOut || !run.m_Waited || WIFSIGNALED(run.m_Status))
        ++tally.m_Signals;
    bool const converted = run.m_Waited && WIFEXITED(run.m_Status) && WEXITSTATUS(run.m_Status) == 0;
    std::string const log = TakeLogs(logs);
    tally.m_Converted += converted;
    tally.m_ThumbDecoded += converted && log.find("512x384") == std::string::npos;
    if (limitMiB == 0 && converted)
        std::rename(jpeg.c_str(), reference.c_str());
    tally.m_Identical += converted && limitMiB != 0 && ReadFileText(jpeg) == ReadFileText(reference);
    Empty(out);
}
} // namespace

int main()
{
    std::string const source = std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic";
    std::vector<IBuild> const builds = bench::Builds();
    int const runs = std::atoi(Env("VQ_BENCH_RUNS", "20").c_str());
    int const threadRuns = std::atoi(Env("VQ_BENCH_THREAD_RUNS", "5").c_str());
    int const thumbRuns = std::atoi(Env("VQ_BENCH_THUMB_RUNS", "3").c_str());
    double const timeout = std::atof(Env("VQ_BENCH_TIMEOUT_S", "60").c_str());
    std::vector<unsigned long long> const limits = bench::Numbers("VQ_BENCH_LIMITS", "384,448,512,640,768,1024");
    std::vector<unsigned long long> const threadLimits = bench::Numbers("VQ_BENCH_THREAD_LIMITS", "768,1024,2048");
    std::vector<unsigned long long> const thumbLimits =
        bench::Numbers("VQ_BENCH_THUMB_LIMITS", "896,1024,1152,1280,1408,1536");

    char folder[] = "/tmp/vq-bench-as-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    std::string const out = std::string(folder) + "/out";
    std::string const logs = std::string(folder) + "/logs";
    ::mkdir(out.c_str(), 0700);
    ::mkdir(logs.c_str(), 0700);
    ::setenv("PROGRAMDATA", logs.c_str(), 1);
    std::string const large = std::string(folder) + "/grid-25mp.heic";
    std::string const huge = std::string(folder) + "/grid-200mp.heic";
    if ((!threadLimits.empty() && !WriteGrid(large, 8, 12, false)) ||
        (!thumbLimits.empty() && !WriteGrid(huge, 24, 32, true)))
        return 1;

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

    // The threaded host: decodes that succeeded of all, per build, thread count and limit.
    std::printf("\nthreaded host: the sample and a 25 MP grid, three times each, imaging decoder\n");
    std::printf("%-7s %7s %9s %10s %8s %8s\n", "build", "threads", "limit_MiB", "succeeded", "signals", "mean_s");
    std::vector<std::string> const photos = {source, large};
    for (unsigned long long limit : threadLimits)
        for (unsigned threads : {1u, 2u, 4u})
        {
            std::vector<IThreadTally> tallies(builds.size());
            for (int r = 0; r < threadRuns; ++r)
                for (std::size_t b = 0; b < builds.size(); ++b)
                    RunThreads(builds[b], VQ_BENCH_THREADHOST_PATH, threads, limit, photos, out, timeout * 5,
                               tallies[b]);
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                IThreadTally const& t = tallies[b];
                std::printf("%-7s %7u %9llu %5d/%-4d %8d %8.2f\n", builds[b].m_Name.c_str(), threads, limit,
                            t.m_Succeeded, t.m_Decodes, t.m_Signals, threadRuns > 0 ? t.m_Seconds / threadRuns : 0.0);
                if (b == 0 && (t.m_Signals != 0 || (limit >= 1024 && t.m_Succeeded != t.m_Decodes)))
                    sound = false;
            }
            std::fflush(stdout);
        }

    // The 200 MP export's thumbnail item: each build's JPEG against its own unlimited run.
    if (!thumbLimits.empty())
    {
        std::printf("\n200 MP export (16384 x 12288, 768 tiles, a 512 x 384 thumbnail item)\n");
        std::printf("%-7s %9s %10s %10s %10s %8s %8s\n", "build", "limit_MiB", "converted", "thumbnail", "identical",
                    "signals", "mean_s");
        std::vector<std::string> references;
        for (IBuild const& build : builds)
        {
            references.push_back(std::string(folder) + "/" + build.m_Name + "-unlimited.jpg");
            IThumbTally unlimited;
            RunThumb(build, 0, huge, out, logs, references.back(), timeout * 5, unlimited);
        }
        for (unsigned long long limit : thumbLimits)
        {
            std::vector<IThumbTally> tallies(builds.size());
            for (int r = 0; r < thumbRuns; ++r)
                for (std::size_t b = 0; b < builds.size(); ++b)
                    RunThumb(builds[b], limit, huge, out, logs, references[b], timeout * 5, tallies[b]);
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                IThumbTally const& t = tallies[b];
                std::printf("%-7s %9llu %6d/%-3d %6d/%-3d %6d/%-3d %8d %8.2f\n", builds[b].m_Name.c_str(), limit,
                            t.m_Converted, thumbRuns, t.m_ThumbDecoded, thumbRuns, t.m_Identical, thumbRuns,
                            t.m_Signals, thumbRuns > 0 ? t.m_Seconds / thumbRuns : 0.0);
                if (b == 0 && (t.m_Signals != 0 || (limit >= 1408 && t.m_Identical != thumbRuns)))
                    sound = false;
            }
            std::fflush(stdout);
        }
        for (std::string const& reference : references)
            std::remove(reference.c_str());
    }
    std::printf("load average %.2f at the end\n", LoadAverage());
    TakeLogs(logs);
    std::remove(large.c_str());
    std::remove(huge.c_str());
    ::rmdir(logs.c_str());
    ::rmdir(out.c_str());
    ::rmdir(folder);
    return sound ? 0 : 1;
}
