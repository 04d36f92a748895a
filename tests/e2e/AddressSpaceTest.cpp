// Conversions and imaging decodes of a tiled photo under address-space limits (RLIMIT_AS), each in a child process:
// every run answers or refuses cleanly, none ends by a signal, and a refused conversion leaves no file behind.
#include "ExportSupport.h"

#include "AddressSpace.h"
#include "Samples.h"
#include "TempFolder.h"
#include "TiledPhoto.h"
#include "win32/ThreadHeaps.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern "C"
{
#include <libavcodec/version.h>
#include <libavdevice/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

#define VQ_STR2(x) #x
#define VQ_STR(x) VQ_STR2(x)
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace exporttest;

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;

// One road run in a child under the limit: its exit code, -1 when a signal ended it (SIGALRM for a hang).
int Convert(std::string const& programData, std::string const& source, std::string const& destination,
            unsigned long long limit)
{
    ChildLimits limits;
    limits.addressSpace = limit;
    return WaitExit(Spawn(RundllCommand({source, destination, "92"}), programData, limits));
}

int Decode(std::string const& programData, std::string const& source, std::string const& png, unsigned long long limit)
{
    ChildLimits limits;
    limits.addressSpace = limit;
    return WaitExit(Spawn(WicdecodeCommand({source, "--out", png}), programData, limits));
}

// The smallest limit, in steps of 4 MiB up to 1 GiB, under which a rundll child loads the module (and then finds no
// such entry point): what the host maps before it decodes anything. 0 when none is enough.
unsigned long long ModuleLimit(std::string const& programData)
{
    std::string const errors = programData + "/rundll-errors.txt";
    auto const loads = [&](unsigned long long steps) {
        ChildLimits limits;
        limits.addressSpace = steps * 4 * kMiB;
        limits.errorFile = errors;
        WaitExit(Spawn({VQ_RUNDLL_PATH, std::string(VQ_MODULE_PATH) + ",NoSuchEntry"}, programData, limits));
        return ReadFileText(errors).find("no entry point") != std::string::npos;
    };
    unsigned long long low = 1, high = 256;
    if (!loads(high))
        return 0;
    while (high - low > 1)
    {
        unsigned long long const middle = (low + high) / 2;
        (loads(middle) ? high : low) = middle;
    }
    return high * 4 * kMiB;
}

// What the six FFmpeg libraries and what they pull in map once loaded, measured in a child of this process that
// loads them by soname as the module does. 0 when they cannot be loaded.
unsigned long long LibrariesBytes()
{
    int channel[2];
    if (::pipe(channel) != 0)
        return 0;
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        unsigned long long const before = testsupport::MappedBytes();
        unsigned long long grown = 0;
        char const* const names[] = {
            "libavdevice.so." VQ_STR(LIBAVDEVICE_VERSION_MAJOR), "libavfilter.so." VQ_STR(LIBAVFILTER_VERSION_MAJOR),
            "libavcodec.so." VQ_STR(LIBAVCODEC_VERSION_MAJOR),   "libavformat.so." VQ_STR(LIBAVFORMAT_VERSION_MAJOR),
            "libavutil.so." VQ_STR(LIBAVUTIL_VERSION_MAJOR),     "libswscale.so." VQ_STR(LIBSWSCALE_VERSION_MAJOR)};
        bool loaded = true;
        for (char const* name : names)
            loaded = loaded && ::dlopen(name, RTLD_NOW | RTLD_LOCAL) != nullptr;
        if (loaded)
            grown = testsupport::MappedBytes() - before;
        ssize_t const written = ::write(channel[1], &grown, sizeof grown);
        ::_exit(written == sizeof grown ? 0 : 1);
    }
    ::close(channel[1]);
    unsigned long long grown = 0;
    if (pid < 0 || ::read(channel[0], &grown, sizeof grown) != sizeof grown)
        grown = 0;
    ::close(channel[0]);
    WaitExit(static_cast<int>(pid));
    return grown;
}

// A 6144 x 4096 photo (25 MP) of 8 rows of 12 tiles.
std::string LargeGrid(std::string const& folder)
{
    std::string const path = folder + "/large-grid.heic";
    WriteFileBytes(path, testsupport::TiledPhoto(8, 12).Build());
    return path;
}

// A host of that many threads decoding each photo three times through the imaging decoder, under an address-space
// limit of `extra` beyond what it maps once its threads have started: its exit code (0: every decode succeeded, 1:
// one was refused, -1: a signal).
int ThreadedHost(std::string const& programData, unsigned threads, unsigned long long extra,
                 std::vector<std::string> const& photos)
{
    std::vector<std::string> argv = {
        VQ_THREADHOST_PATH,           VQ_MODULE_PATH, std::to_string(threads), "3", "--as-extra",
        std::to_string(extra / kMiB), "--quiet"};
    argv.insert(argv.end(), photos.begin(), photos.end());
    ChildLimits limits;
    limits.alarmSeconds = 300;
    return WaitExit(Spawn(argv, programData, limits));
}
} // namespace

// From the least room that loads the module and the FFmpeg libraries to well beyond what the photo needs (its 12 MP
// canvas holds 36 MB) and up to where a worker pool of several threads fits, several runs a limit on both roads.
// Where the photo fits, it converts and decodes.
TEST(AddressSpace, ATiledPhotoConvertsOrIsRefusedCleanlyAtEveryLimit)
{
    if (Sanitized())
        GTEST_SKIP() << "address-space limits cannot be set on a sanitized process";
    testsupport::TempFolder folder;
    std::string const photo = testsupport::Sample("iphone_grid_rot.heic");
    std::string const output = folder.Path() + "/out";
    ASSERT_EQ(0, ::mkdir(output.c_str(), 0700));

    // What a host maps once the module and the FFmpeg libraries are in, before it decodes anything.
    unsigned long long const module = ModuleLimit(folder.Path());
    unsigned long long const libraries = LibrariesBytes();
    ASSERT_NE(0u, module) << "the module does not load under 1 GiB";
    ASSERT_NE(0u, libraries) << "the FFmpeg libraries do not load";
    unsigned long long const loaded = module + libraries;
    struct IRoad
    {
        char const* m_Name;
        int (*m_Run)(std::string const&, std::string const&, std::string const&, unsigned long long);
        char const* m_Output;
    };
    IRoad const roads[] = {{"conversion", Convert, "photo.jpg"}, {"decode", Decode, "photo.png"}};
    for (unsigned long long extra :
         {0ull, 8ull, 16ull, 32ull, 48ull, 64ull, 96ull, 128ull, 192ull, 256ull, 384ull, 512ull})
    {
        unsigned long long const limit = loaded + extra * kMiB;
        bool const fits = extra >= 192;
        for (int run = 0; run < 3; ++run)
        {
            for (auto const& road : roads)
            {
                std::string const destination = output + "/" + road.m_Output;
                int const code = road.m_Run(folder.Path(), photo, destination, limit);
                std::string const where = std::string(road.m_Name) + " under " + std::to_string(limit / kMiB) + " MiB";
                EXPECT_TRUE(code == 0 || code == 1) << where;
                if (code != 0)
                {
                    EXPECT_EQ(std::vector<std::string>(), List(output)) << "left behind: " << where;
                }
                if (fits)
                {
                    EXPECT_EQ(0, code) << where;
                }
                std::remove(destination.c_str());
            }
        }
    }
}

// A host that decodes on several threads at once gets as far as one that decodes on one: the threads' heaps that
// ended threads left are taken again, what a decode has mapped is not counted twice, a pool is no wider than its
// tiles, and a decode that does not fit beside the others waits for their room. From the least room that loads the
// FFmpeg libraries to well beyond what a 25 MP photo needs, beyond what each host maps once its threads run. Each
// thread of a host holds its own file and decoder objects outside any decode's room (a megabyte or two), so one
// thread is given kPerThreadObjects less, well beyond that: where it succeeds, every thread count succeeds.
TEST(AddressSpace, ThreadedHostsDecodeWhereverOneThreadDoes)
{
    if (Sanitized())
        GTEST_SKIP() << "address-space limits cannot be set on a sanitized process";
    constexpr unsigned long long kPerThreadObjects = 16 * kMiB;
    testsupport::TempFolder folder;
    std::vector<std::string> const photos = {testsupport::Sample("iphone_grid_rot.heic"), LargeGrid(folder.Path())};
    unsigned long long const libraries = LibrariesBytes();
    ASSERT_NE(0u, libraries) << "the FFmpeg libraries do not load";
    for (unsigned long long extra : {0ull, 96ull, 128ull, 144ull, 192ull, 640ull, 1536ull})
    {
        unsigned long long const room = libraries + extra * kMiB;
        int const alone = ThreadedHost(folder.Path(), 1, room - kPerThreadObjects, photos);
        EXPECT_TRUE(alone == 0 || alone == 1) << "one thread, " << room / kMiB << " MiB";
        // Well beyond what the photos need (up to about 1 and 2 GiB in all), every decode succeeds.
        if (extra >= 192)
        {
            EXPECT_EQ(0, alone) << "one thread, " << room / kMiB << " MiB";
        }
        for (unsigned threads : {2u, 4u})
        {
            int const code = ThreadedHost(folder.Path(), threads, room, photos);
            std::string const where = std::to_string(threads) + " threads, " + std::to_string(room / kMiB) + " MiB";
            EXPECT_TRUE(code == 0 || code == 1) << where;
            if (alone == 0)
            {
                EXPECT_EQ(0, code) << where;
            }
        }
    }
}

// The allocator's heaps as the platform reads them: a heap an ended thread left is taken by the next thread that
// starts, which maps none of its own.
TEST(AddressSpace, AThreadTakesTheHeapAnEndedThreadLeft)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitizer's allocator keeps no such heaps";
    auto const allocate = [] {
        void* volatile first = std::malloc(64);
        std::free(first);
    };
    std::thread(allocate).join();
    DWORD heaps = 0, threads = 0;
    ASSERT_TRUE(platform::ThreadHeaps(heaps, threads));
    EXPECT_GE(heaps, threads) << "a heap waits for a thread";
    std::mutex mutex;
    std::condition_variable changed;
    bool allocated = false, done = false;
    std::thread running([&] {
        allocate();
        std::unique_lock<std::mutex> lock(mutex);
        allocated = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return allocated; });
    }
    DWORD heapsNow = 0, threadsNow = 0;
    EXPECT_TRUE(platform::ThreadHeaps(heapsNow, threadsNow));
    EXPECT_EQ(heaps, heapsNow);
    EXPECT_EQ(threads + 1, threadsNow);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    running.join();
}
