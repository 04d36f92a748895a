// Peak resident memory and time of each crafted file on both roads, each run in a fresh process (wait4's
// ru_maxrss and CPU time): the export (`rundll Velquin102.so,HeicToJPEG`) and the imaging decoder (`wicdecode`, the
// frame and, with --thumb, the thumbnail). The files are written by the test tree's HEIF writer:
//   oversized-tiles       a 24 x 24 grid whose tiles are declared 512 x 512 but coded 2048 x 2048;
//   one-tile-4096-times   a 64 x 64 grid whose dimg names one 128 x 128 tile 4096 times;
//   oversized-thumbnail   a 64 x 48 picture with a thumbnail item declared 16384 x 16384;
//   declared-4096         a 64 x 48 picture declared 4096 x 4096;
//   declared-32768        a 64 x 48 picture declared 32768 x 32768;
//   jpeg-item-header      a jpeg primary declared 64 x 48 whose JPEG header says 32768 x 32768;
//   jpeg-tiles-header     a 2 x 2 grid of such jpeg tiles;
//   jpeg-thumb-header     a 64 x 48 picture with an Exif item and such a jpeg thumbnail item;
//   tiles-declared-32768  a 1024 x 1024 grid of 2 x 2 tiles declared 32768 x 32768 and coded 8192 x 8192;
//   turned-at-budget      a 26112 x 26112 grid of one 512 x 512 tile, turned by irot, without an Exif item: the
//                         24-bit picture is 95 % of the budget.
// The baseline is the same process converting a plain 64 x 48 picture. Each row's bound is the baseline plus the
// decoded-bytes budget (YLimits::MaxDecodedBytesPerImage) plus the 24-bit bitmap of the declared canvas when that
// canvas is within the budget (the export's bitmap, or the client's frame buffer). The program exits 1 when a peak
// exceeds its bound or a file could not be made or run. VQ_BENCH_RUNDLL, VQ_BENCH_WICDECODE and VQ_BENCH_MODULE
// point it at another build's programs, for figures before and after a change.
#include "ChildRun.h"
#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "TempFolder.h"
#include "YLimits.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using testsupport::Bytes;
using testsupport::HeifFile;

constexpr double MiB = 1024.0 * 1024.0;

std::string Setting(char const* name, char const* otherwise)
{
    char const* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// A rows x columns grid of tileWidth x tileHeight cells; dimg names the given tile items (1..distinct).
HeifFile Grid(int rows, int columns, std::uint32_t tileWidth, std::uint32_t tileHeight, int distinct,
              std::vector<std::uint32_t> const& refs, testsupport::HevcItemParts const& tile)
{
    std::uint32_t const width = tileWidth * static_cast<std::uint32_t>(columns);
    std::uint32_t const height = tileHeight * static_cast<std::uint32_t>(rows);
    return testsupport::HeifGrid{
        rows, columns, width, height, tileWidth, tileHeight, distinct, refs, static_cast<std::uint32_t>(distinct) + 1}
        .Build(tile);
}

struct IRow
{
    std::string m_Name;
    HeifFile m_File;
    // The declared canvas, for the bound.
    double m_Pixels = 0;
};

std::vector<IRow> Rows()
{
    std::vector<IRow> rows;
    auto const small = testsupport::CodedPicture(64, 48, "testsrc");
    {
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(f, 1, small, 64, 48));
        rows.push_back({"baseline-64x48", f, 64.0 * 48});
    }
    {
        auto const big = testsupport::CodedPicture(2048, 2048, "testsrc");
        rows.push_back(
            {"oversized-tiles", Grid(24, 24, 512, 512, 576, testsupport::ItemIds(576), big), 12288.0 * 12288});
    }
    {
        auto const tile = testsupport::CodedPicture(128, 128, "color=c=blue");
        rows.push_back({"one-tile-4096-times", Grid(64, 64, 128, 128, 1, std::vector<std::uint32_t>(4096, 1), tile),
                        8192.0 * 8192});
    }
    {
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(f, 1, small, 64, 48));
        f.items.push_back(
            testsupport::PictureItem(f, 2, testsupport::CodedPicture(64, 48, "color=c=green"), 16384, 16384));
        f.references.push_back({"thmb", 2, {1}});
        rows.push_back({"oversized-thumbnail", f, 64.0 * 48});
    }
    for (std::uint32_t side : {4096u, 32768u})
    {
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(f, 1, small, side, side));
        rows.push_back({"declared-" + std::to_string(side), f, double(side) * side});
    }
    Bytes const huge = testsupport::JpegClaiming(32768, 32768, 90);
    {
        HeifFile f;
        f.items.push_back(testsupport::JpegItem(f, 1, huge, 64, 48));
        rows.push_back({"jpeg-item-header", f, 64.0 * 48});
    }
    rows.push_back({"jpeg-tiles-header", testsupport::JpegTileGrid(2, 2, huge, 64, 48), 128.0 * 96});
    {
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(f, 1, small, 64, 48));
        f.items.push_back(testsupport::JpegItem(f, 2, huge, 64, 48));
        f.references.push_back({"thmb", 2, {1}});
        testsupport::AddExif(f, 3, 1, testsupport::EmptyTiff());
        rows.push_back({"jpeg-thumb-header", f, 64.0 * 48});
    }
    {
        auto const coded = testsupport::CodedPicture(8192, 8192, "color=c=red");
        HeifFile f = testsupport::HeifGrid{2, 2, 1024, 1024, 32768, 32768, 4, {}, 5}.Build(coded);
        rows.push_back({"tiles-declared-32768", f, 1024.0 * 1024});
    }
    {
        auto const tile = testsupport::CodedPicture(512, 512, "color=c=blue");
        HeifFile f = Grid(51, 51, 512, 512, 1, std::vector<std::uint32_t>(51 * 51, 1), tile);
        f.items.back().properties.push_back(f.AddProperty(testsupport::Irot(90)));
        rows.push_back({"turned-at-budget", f, 26112.0 * 26112});
    }
    return rows;
}

struct IChild
{
    bool m_Ran = false;
    int m_Exit = -1;
    double m_PeakBytes = 0;
    double m_Seconds = 0;
    double m_CPUSeconds = 0;
};

IChild Run(std::vector<std::string> const& args)
{
    bench::IChildRun const run = bench::RunChild(args);
    IChild result;
    if (!run.m_Waited)
        return result;
    result.m_Ran = WIFEXITED(run.m_Status);
    result.m_Exit = WIFEXITED(run.m_Status) ? WEXITSTATUS(run.m_Status) : -1;
    result.m_PeakBytes = run.m_PeakBytes;
    result.m_Seconds = run.m_Seconds;
    result.m_CPUSeconds = run.m_CPUSeconds;
    return result;
}

bool WriteAll(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

int main()
{
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("nproc %u, load average %.1f %.1f %.1f\n", std::thread::hardware_concurrency(), load[0], load[1],
                load[2]);
    std::string const module = Setting("VQ_BENCH_MODULE", VQ_BENCH_MODULE_PATH);
    std::string const rundll = Setting("VQ_BENCH_RUNDLL", VQ_BENCH_RUNDLL_PATH);
    std::string const wicdecode = Setting("VQ_BENCH_WICDECODE", VQ_BENCH_WICDECODE_PATH);
    std::printf("module %s\n", module.c_str());
    testsupport::TempFolder folder;
    // The module's log goes to a folder of its own.
    ::setenv("PROGRAMDATA", folder.Path().c_str(), 1);
    std::vector<IRow> rows;
    try
    {
        rows = Rows();
    }
    catch (std::exception const& e)
    {
        std::printf("the files could not be made: %s\n", e.what());
        return 1;
    }
    double const budget = static_cast<double>(YLimits::MaxDecodedBytesPerImage);
    double baseline[2] = {0, 0};
    bool fine = true;
    std::printf("%-22s %-6s %9s %6s %10s %12s %10s %8s %8s\n", "file", "road", "bytes", "answer", "peak_MiB",
                "over_base_MiB", "bound_MiB", "wall_s", "cpu_s");
    for (IRow const& row : rows)
    {
        std::string const source = folder.Path() + "/" + row.m_Name + ".heic";
        Bytes const bytes = row.m_File.Build();
        bool const written = WriteAll(source, bytes);
        for (int road = 0; road < 2; ++road)
        {
            std::vector<std::string> args =
                road == 0 ? std::vector<std::string>{rundll, module + ",HeicToJPEG",
                                                     source, folder.Path() + "/" + row.m_Name + ".jpg",
                                                     "92",   "1"}
                          : std::vector<std::string>{wicdecode,  source,
                                                     "--module", module,
                                                     "--out",    folder.Path() + "/" + row.m_Name + ".png",
                                                     "--thumb",  folder.Path() + "/" + row.m_Name + ".thumb.png"};
            IChild const c = written ? Run(args) : IChild{};
            char const* const name = road == 0 ? "export" : "wic";
            if (!c.m_Ran)
            {
                std::printf("%-22s %-6s could not be run\n", row.m_Name.c_str(), name);
                fine = false;
                continue;
            }
            if (baseline[road] == 0)
                baseline[road] = c.m_PeakBytes;
            double const picture = 3.0 * row.m_Pixels;
            double const bound = baseline[road] + budget + (picture <= budget ? picture : 0.0);
            bool const within = c.m_PeakBytes <= bound;
            fine = fine && within;
            std::printf("%-22s %-6s %9zu %6s %10.1f %12.1f %10.1f %8.2f %8.2f%s\n", row.m_Name.c_str(), name,
                        bytes.size(), c.m_Exit == 0 ? "ok" : "failed", c.m_PeakBytes / MiB,
                        (c.m_PeakBytes - baseline[road]) / MiB, bound / MiB, c.m_Seconds, c.m_CPUSeconds,
                        within ? "" : "  OVER");
        }
    }
    return fine ? 0 : 1;
}
