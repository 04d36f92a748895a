// Conversions and imaging decodes of tiled photos by hosts in a memory group (cgroup) with a limit, each a child that
// joins the group before it starts: every run answers, or is refused with its line before the kernel has to kill it,
// and a refused run leaves no file behind.
#include "ExportSupport.h"

#include "MemoryGroup.h"
#include "Samples.h"
#include "TempFolder.h"
#include "TiledPhoto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;
} // namespace

// From a group far below what the 12 MP photo needs to groups of 128 to 384 MB, the smallest of which the 50 MP grid's
// canvas alone overfills: both roads of each photo, each in a fresh child. Each is refused where it cannot fit and
// answers where it fits easily.
TEST(MemoryGroup, TiledPhotosAnswerOrAreRefusedCleanlyInAGroup)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitized host uses more memory than its decodes set aside";
    testsupport::TempFolder folder;
    std::string const large = folder.Path("grid-50mp.heic"), output = folder.Path("out");
    // An 8192 x 6144 grid (50 MP) of 12 x 16 tiles: its canvas alone holds 144 MiB.
    WriteFileBytes(large, testsupport::TiledPhoto(12, 16).Build());
    ASSERT_EQ(0, ::mkdir(output.c_str(), 0700));
    // The 12 MP photo's canvas holds 36 MB, and the host with the FFmpeg libraries about 12 MB more.
    struct Photo
    {
        std::string path;
        unsigned long long refusedUpToMiB; // refused in every group up to this size
        unsigned long long fitsFromMiB;    // answers in every group from this size on
    } const photos[] = {
        {testsupport::Sample("grid_29x100.heif"), 0, 48},
        {testsupport::Sample("iphone_grid_rot.heic"), 48, 128},
        {large, 128, 256},
    };
    for (unsigned long long sizeMiB : {48ull, 128ull, 256ull, 384ull})
    {
        testsupport::MemoryGroup group(sizeMiB * kMiB);
        if (!group.Made())
            GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
        for (Photo const& photo : photos)
        {
            for (bool imaging : {false, true})
            {
                std::string const where = photo.path.substr(photo.path.rfind('/') + 1) +
                                          (imaging ? " decoded" : " converted") + " in a group of " +
                                          std::to_string(sizeMiB) + " MiB";
                SCOPED_TRACE(where);
                testsupport::TempFolder programData;
                ChildLimits limits;
                limits.memoryGroup = group.ProcsFile();
                limits.alarmSeconds = 120;
                std::string const destination = output + (imaging ? "/photo.png" : "/photo.jpg");
                std::vector<std::string> const argv = imaging ? WicdecodeCommand({photo.path, "--out", destination})
                                                              : RundllCommand({photo.path, destination, "92"});
                int const code = WaitExit(Spawn(argv, programData.Path(), limits));
                EXPECT_TRUE(code == 0 || code == 1) << "ended by a signal";
                ASSERT_EQ(0u, group.Kills()) << "killed for want of memory";
                if (code == 1)
                {
                    EXPECT_EQ(std::vector<std::string>(), List(output)) << "left behind";
                    EXPECT_NE(std::string::npos,
                              LogText(programData.Path()).find("Get HEIC image - FAILED - not enough memory"));
                }
                if (sizeMiB <= photo.refusedUpToMiB)
                {
                    EXPECT_EQ(1, code);
                }
                if (sizeMiB >= photo.fitsFromMiB)
                {
                    EXPECT_EQ(0, code);
                }
                std::remove(destination.c_str());
            }
        }
    }
}
