// Conversions and imaging decodes of tiled photos by hosts in a memory group (cgroup) with a limit, each a child that
// joins the group before it starts: every run answers, or is refused with its line before the kernel has to kill it,
// and a refused run leaves no file behind.
#include "ExportSupport.h"

#include "MemoryGroup.h"
#include "Samples.h"
#include "TempFolder.h"
#include "TiledPhoto.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;

// Reads the file through to its end.
bool ReadThrough(char const* path)
{
    int const fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    static char buffer[1 << 20];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
    {
    }
    ::close(fd);
    return got == 0;
}

// Why the files the hosts write into the folder are not a group's page cache, or the hosts' memory not what their
// decodes set aside; empty when they are.
std::string WhyNotPageCache(testsupport::TempFolder const& folder)
{
    struct statfs fs = {};
    if (Sanitized())
        return "a sanitized host uses more memory than its decodes set aside";
    if (::statfs(folder.Path().c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        return "the temporary folder is in memory (tmpfs): its files are shared memory, not page cache";
    return std::string();
}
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

// Exports started together in one group, each of a photo that fits the group alone but not beside the others: each
// sees what the others set aside, and waits for it or is refused. None is killed, and nothing is left but the JPEGs
// of those that answered, nor the group's record once they end.
TEST(MemoryGroup, ProcessesOfOneGroupSeeWhatTheOthersSetAside)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitized host uses more memory than its decodes set aside";
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    // The 12 MP photo answers alone from about 88 MiB on; each host holds about 12 MiB before it decodes.
    struct Round
    {
        int processes;
        unsigned long long groupMiB;
    } const rounds[] = {{2, 128}, {8, 256}};
    for (Round const& round : rounds)
    {
        SCOPED_TRACE(std::to_string(round.processes) + " processes in a group of " + std::to_string(round.groupMiB) +
                     " MiB");
        testsupport::MemoryGroup group(round.groupMiB * kMiB);
        if (!group.Made())
            GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
        testsupport::TempFolder folder;
        std::string const output = folder.Path("out");
        ASSERT_EQ(0, ::mkdir(output.c_str(), 0700));
        std::vector<std::unique_ptr<testsupport::TempFolder>> programData;
        std::vector<int> pids;
        for (int i = 0; i < round.processes; ++i)
        {
            programData.push_back(std::make_unique<testsupport::TempFolder>());
            ChildLimits limits;
            limits.memoryGroup = group.ProcsFile();
            limits.alarmSeconds = 300;
            pids.push_back(Spawn(RundllCommand({photo, output + "/photo-" + std::to_string(i) + ".jpg", "92"}),
                                 programData.back()->Path(), limits));
        }
        std::vector<std::string> answered;
        for (int i = 0; i < round.processes; ++i)
        {
            int const code = WaitExit(pids[i]);
            EXPECT_TRUE(code == 0 || code == 1) << "ended by a signal";
            if (code == 0)
                answered.push_back("photo-" + std::to_string(i) + ".jpg");
            if (code == 1)
            {
                EXPECT_NE(std::string::npos,
                          LogText(programData[i]->Path()).find("Get HEIC image - FAILED - not enough memory"));
            }
        }
        EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
        EXPECT_FALSE(answered.empty());
        std::vector<std::string> left = List(output);
        std::sort(left.begin(), left.end());
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(answered, left) << "left behind";
        EXPECT_FALSE(testsupport::PathExists(group.RecordPath())) << group.RecordPath();
    }
}

// A group filled with page cache that was read twice (active file pages): the kernel reclaims it before it kills, so
// it is room, and the 12 MP photo converts to the bytes it converts to without a group.
TEST(MemoryGroup, PageCacheTheKernelReclaimsIsRoom)
{
    testsupport::TempFolder folder;
    std::string const why = WhyNotPageCache(folder);
    if (!why.empty())
        GTEST_SKIP() << why;
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    std::string const free = folder.Path("free.jpg"), limited = folder.Path("limited.jpg");
    testsupport::TempFolder programData;
    ASSERT_EQ(0, WaitExit(Spawn(RundllCommand({photo, free, "92"}), programData.Path(), ChildLimits())));

    // 224 MiB written, on disk, and dropped from the cache, so that a reader in the group brings it in.
    std::string const cache = folder.Path("cache.bin");
    {
        int const fd = ::open(cache.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string const block(1 << 20, 'c');
        for (int i = 0; i < 224; ++i)
            ASSERT_EQ(static_cast<ssize_t>(block.size()), ::write(fd, block.data(), block.size()));
        ASSERT_EQ(0, ::fsync(fd));
        ASSERT_EQ(0, ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
        ::close(fd);
    }
    testsupport::MemoryGroup group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const procs = group.ProcsFile();
    pid_t const reader = ::fork();
    if (reader == 0)
        ::_exit(testsupport::JoinMemoryGroup(procs.c_str()) && ReadThrough(cache.c_str()) && ReadThrough(cache.c_str())
                    ? 0
                    : 1);
    ASSERT_EQ(0, WaitExit(reader));
    unsigned long long const active = group.ActiveFileBytes();
    if (active < 160 * kMiB)
        GTEST_SKIP() << "the kernel keeps only " << active / kMiB << " MiB of the file read twice active in the group";

    ChildLimits limits;
    limits.memoryGroup = procs;
    limits.alarmSeconds = 120;
    EXPECT_EQ(0, WaitExit(Spawn(RundllCommand({photo, limited, "92"}), programData.Path(), limits)))
        << LogText(programData.Path());
    EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
    EXPECT_EQ(testsupport::ReadFileText(free), testsupport::ReadFileText(limited));
}

// Memory another process of the group wrote and gave back with MADV_FREE sits on the kernel's file lists until the
// kernel needs it, and then it drops those pages rather than kill: it is room, and the 12 MP photo converts beside 200
// MiB of it in a group of 256 MiB, to the bytes it converts to without a group.
TEST(MemoryGroup, MemoryANeighbourGaveBackLazilyIsRoom)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitized host uses more memory than its decodes set aside";
    testsupport::TempFolder folder;
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    std::string const free = folder.Path("free.jpg"), limited = folder.Path("limited.jpg");
    testsupport::TempFolder programData;
    ASSERT_EQ(0, WaitExit(Spawn(RundllCommand({photo, free, "92"}), programData.Path(), ChildLimits())));

    testsupport::MemoryGroup group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const procs = group.ProcsFile();
    int ready[2] = {-1, -1}, end[2] = {-1, -1};
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(end));
    pid_t const neighbour = ::fork();
    if (neighbour == 0)
    {
        ::close(ready[0]);
        ::close(end[1]);
        constexpr std::size_t kLazy = 200 * kMiB;
        void* const block = ::mmap(nullptr, kLazy, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (!testsupport::JoinMemoryGroup(procs.c_str()) || block == MAP_FAILED)
            ::_exit(1);
        std::memset(block, 1, kLazy);
        char const given = ::madvise(block, kLazy, MADV_FREE) == 0 ? 'y' : 'n';
        char gone = 0;
        ::_exit(::write(ready[1], &given, 1) == 1 && ::read(end[0], &gone, 1) == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(end[0]);
    char given = 0;
    ASSERT_EQ(1, ::read(ready[0], &given, 1));
    ::close(ready[0]);

    ChildLimits limits;
    limits.memoryGroup = procs;
    limits.alarmSeconds = 120;
    int const converted = WaitExit(Spawn(RundllCommand({photo, limited, "92"}), programData.Path(), limits));
    ::close(end[1]);
    EXPECT_EQ(0, WaitExit(neighbour));
    ASSERT_EQ('y', given) << "MADV_FREE refused";
    EXPECT_EQ(0, converted) << LogText(programData.Path());
    EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
    EXPECT_EQ(testsupport::ReadFileText(free), testsupport::ReadFileText(limited));
}

// A host's own output is page cache that the kernel writes back and reclaims under the group's pressure: the 12 MP
// photo's frame and its thumbnail, written by the imaging host in a group of 96 MiB, both come out, though the frame's
// PNG is still being written back when the thumbnail decodes.
TEST(MemoryGroup, AHostsOwnOutputLeavesRoomForItsThumbnail)
{
    testsupport::TempFolder folder;
    std::string const why = WhyNotPageCache(folder);
    if (!why.empty())
        GTEST_SKIP() << why;
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    std::string const frame = folder.Path("frame.png"), thumb = folder.Path("thumb.png");
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        testsupport::MemoryGroup group(96 * kMiB);
        if (!group.Made())
            GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
        testsupport::TempFolder programData;
        ChildLimits limits;
        limits.memoryGroup = group.ProcsFile();
        limits.alarmSeconds = 120;
        EXPECT_EQ(
            0, WaitExit(Spawn(WicdecodeCommand({photo, "--out", frame, "--thumb", thumb}), programData.Path(), limits)))
            << LogText(programData.Path());
        EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
        EXPECT_TRUE(testsupport::PathExists(frame));
        EXPECT_TRUE(testsupport::PathExists(thumb));
        std::remove(frame.c_str());
        std::remove(thumb.c_str());
    }
}
