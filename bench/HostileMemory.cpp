// Peak resident memory of one conversion of each crafted file, each in a fresh `rundll Velquin102.so,HeicToJPEG`
// process (wait4's ru_maxrss). The files are written by the test tree's HEIF writer:
//   oversized-tiles     a 24 x 24 grid whose tiles are declared 512 x 512 but coded 2048 x 2048;
//   one-tile-4096-times a 64 x 64 grid whose dimg names one 128 x 128 tile 4096 times;
//   oversized-thumbnail a 64 x 48 picture with a thumbnail item declared 16384 x 16384;
//   declared-4096       a 64 x 48 picture declared 4096 x 4096;
//   declared-32768      a 64 x 48 picture declared 32768 x 32768.
// The baseline is the same process converting a plain 64 x 48 picture. Each row's bound is the baseline plus the
// decoded-bytes budget (YLimits::MaxDecodedBytesPerImage) plus the 24-bit JPEG source of the declared canvas when
// that canvas is within the budget (the export's bitmap). The program exits 1 when a peak exceeds its bound or a
// file could not be made or run.
#include "ChildRun.h"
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
    return rows;
}

struct IChild
{
    bool m_Ran = false;
    int m_Exit = -1;
    double m_PeakBytes = 0;
};

IChild Rundll(std::string const& source, std::string const& destination)
{
    bench::IChildRun const run = bench::RunChild(
        {VQ_BENCH_RUNDLL_PATH, std::string(VQ_BENCH_MODULE_PATH) + ",HeicToJPEG", source, destination, "92", "1"});
    IChild result;
    if (!run.m_Waited)
        return result;
    result.m_Ran = WIFEXITED(run.m_Status);
    result.m_Exit = WIFEXITED(run.m_Status) ? WEXITSTATUS(run.m_Status) : -1;
    result.m_PeakBytes = run.m_PeakBytes;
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
    double baseline = 0;
    bool fine = true;
    std::printf("%-22s %9s %6s %12s %12s %12s\n", "file", "bytes", "answer", "peak_MiB", "over_base_MiB", "bound_MiB");
    for (IRow const& row : rows)
    {
        std::string const source = folder.Path() + "/" + row.m_Name + ".heic";
        Bytes const bytes = row.m_File.Build();
        IChild const c = WriteAll(source, bytes) ? Rundll(source, folder.Path() + "/" + row.m_Name + ".jpg") : IChild{};
        if (!c.m_Ran)
        {
            std::printf("%-22s could not be run\n", row.m_Name.c_str());
            fine = false;
            continue;
        }
        if (baseline == 0)
            baseline = c.m_PeakBytes;
        double const picture = 3.0 * row.m_Pixels;
        double const bound = baseline + budget + (picture <= budget ? picture : 0.0);
        bool const within = c.m_PeakBytes <= bound;
        fine = fine && within;
        std::printf("%-22s %9zu %6s %12.1f %12.1f %12.1f%s\n", row.m_Name.c_str(), bytes.size(),
                    c.m_Exit == 0 ? "S_OK" : "failed", c.m_PeakBytes / MiB, (c.m_PeakBytes - baseline) / MiB,
                    bound / MiB, within ? "" : "  OVER");
    }
    return fine ? 0 : 1;
}
