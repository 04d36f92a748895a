// What a conversion holds at its peak, measured on a child `rundll` process (wait4's maximum resident size).
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace exporttest;

namespace
{
// The peak resident bytes of one conversion in a child process; -1 when it did not end with S_OK.
double PeakOfConversion(std::string const& programData, std::string const& source, std::string const& destination)
{
    int const pid = SpawnRundll(programData, {source, destination, "92", "1"});
    int status = 0;
    struct rusage usage = {};
    if (pid <= 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}
} // namespace

// A turned grid without an Exif item is turned while its tiles are placed: the conversion holds one canvas, not the
// decoded picture and a turned copy of it.
TEST(ExportMemory, ATurnedGridHoldsOneCanvas)
{
    testsupport::TempFolder folder;
    auto const tile = testsupport::CodedPicture(512, 512, "color=c=blue");
    testsupport::HeifFile grid =
        testsupport::HeifGrid{16, 16, 8192, 8192, 512, 512, 1, std::vector<std::uint32_t>(256, 1), 100}.Build(tile);
    grid.items.back().properties.push_back(grid.AddProperty(testsupport::Irot(90)));
    testsupport::HeifFile plain;
    plain.items.push_back(testsupport::PictureItem(plain, 1, testsupport::CodedPicture(64, 48), 64, 48));
    std::string const turned = folder.Path() + "/turned.heic", small = folder.Path() + "/small.heic";
    WriteFileBytes(turned, grid.Build());
    WriteFileBytes(small, plain.Build());

    double const baseline = PeakOfConversion(folder.Path(), small, folder.Path() + "/small.jpg");
    double const peak = PeakOfConversion(folder.Path(), turned, folder.Path() + "/turned.jpg");
    ASSERT_GT(baseline, 0);
    ASSERT_GT(peak, 0);
    double const canvas = 8192.0 * 8192.0 * 3.0;
    EXPECT_LT(peak - baseline, 1.5 * canvas)
        << "peak " << peak / 1048576 << " MiB, baseline " << baseline / 1048576 << " MiB";
}
