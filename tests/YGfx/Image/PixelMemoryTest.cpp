#include "YGfx/YImage.h"
#include "YGfx/YPixelMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint64_t kMin = YPixelMemory::MinKeptBytes;
constexpr std::uint64_t kMax = YPixelMemory::MaxKeptBytes;
} // namespace

TEST(PixelMemory, AFreedLargeBlockServesTheNextBlockOfItsSizeOnly)
{
    struct Case
    {
        char const* name;
        std::uint64_t freed;
        std::uint64_t asked;
        bool kept;  // the freed block is kept
        bool taken; // the next allocation gets it
    } const cases[] = {
        {"below the kept sizes", kMin - 1, kMin - 1, false, false},
        {"the smallest kept size", kMin, kMin, true, true},
        {"a 12 MP picture", 4032ull * 3024 * 3, 4032ull * 3024 * 3, true, true},
        {"the largest kept size", kMax, kMax, true, true},
        {"above the kept sizes", kMax + 1, kMax + 1, false, false},
        {"a smaller block is asked for", kMin * 2, kMin, true, false},
        {"a larger block is asked for", kMin, kMin * 2, true, false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YPixelMemory::ReleaseKept();
        unsigned char* block = YPixelMemory::Allocate(c.freed);
        block[0] = 1;
        block[c.freed - 1] = 2;
        YPixelMemory::Free(block, c.freed);
        EXPECT_EQ(YPixelMemory::KeptBytes(), c.kept ? c.freed : 0u);
        unsigned char* next = YPixelMemory::Allocate(c.asked);
        // Taken, the kept block goes; passed over, it stays for a later picture of its size.
        EXPECT_EQ(YPixelMemory::KeptBytes(), c.kept && !c.taken ? c.freed : 0u);
        if (c.taken)
        {
            EXPECT_EQ(next, block);
        }
        // The block handed out is whole and writable, kept or not.
        std::memset(next, 0x5A, static_cast<std::size_t>(c.asked));
        EXPECT_EQ(next[c.asked - 1], 0x5A);
        YPixelMemory::Free(next, c.asked);
    }
    YPixelMemory::ReleaseKept();
    EXPECT_EQ(YPixelMemory::KeptBytes(), 0u);
}

TEST(PixelMemory, TheNewestFreedBlockIsKeptAndTheOlderDeleted)
{
    YPixelMemory::ReleaseKept();
    unsigned char* first = YPixelMemory::Allocate(kMin);
    unsigned char* second = YPixelMemory::Allocate(kMin + 4096);
    YPixelMemory::Free(first, kMin);
    YPixelMemory::Free(second, kMin + 4096);
    EXPECT_EQ(YPixelMemory::KeptBytes(), kMin + 4096);
    unsigned char* again = YPixelMemory::Allocate(kMin + 4096);
    EXPECT_EQ(again, second);
    YPixelMemory::Free(again, kMin + 4096);
    YPixelMemory::ReleaseKept();
}

TEST(PixelMemory, ABlockAnImageAdoptedIsNeverHandedOutAgain)
{
    // A block from elsewhere, of a length only its owner knew: keeping it could hand out a shorter block than asked.
    YPixelMemory::ReleaseKept();
    std::uint64_t const size = kMin;
    {
        YImage image;
        image.SetFormat(PF_24bppBGR);
        image.SetDimensions(static_cast<std::uint32_t>(size / 3), 1);
        image.UseMemory(new unsigned char[size], size);
    }
    EXPECT_EQ(YPixelMemory::KeptBytes(), 0u);
}

TEST(PixelMemory, AnImagesFreedPixelsServeTheNextImageOfItsSize)
{
    YPixelMemory::ReleaseKept();
    unsigned char const* first = nullptr;
    {
        YImage image;
        image.SetFormat(PF_24bppBGR);
        image.SetDimensions(2048, 2048);
        image.AllocateMemory();
        first = image.GetData();
    }
    EXPECT_EQ(YPixelMemory::KeptBytes(), 2048ull * 2048 * 3);
    YImage next;
    next.SetFormat(PF_32bppBGRA);
    next.SetDimensions(2048, 1536); // the same number of bytes
    next.AllocateMemory();
    EXPECT_EQ(next.GetData(), first);
    EXPECT_EQ(YPixelMemory::KeptBytes(), 0u);
    next.Clear();
    YPixelMemory::ReleaseKept();
}

TEST(PixelMemory, ConcurrentAllocationsNeverShareABlock)
{
    YPixelMemory::ReleaseKept();
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &failures] {
            std::uint64_t const size = kMin + static_cast<std::uint64_t>(t % 2) * 4096;
            for (int round = 0; round < 20; ++round)
            {
                unsigned char* block = YPixelMemory::Allocate(size);
                unsigned char const mark = static_cast<unsigned char>(t * 20 + round);
                // Both ends and a page in the middle: another thread holding the same block would change them.
                block[0] = block[size / 2] = block[size - 1] = mark;
                std::this_thread::yield();
                if (block[0] != mark || block[size / 2] != mark || block[size - 1] != mark)
                    ++failures[static_cast<std::size_t>(t)];
                YPixelMemory::Free(block, size);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    YPixelMemory::ReleaseKept();
}

#if defined(__SANITIZE_ADDRESS__)
TEST(PixelMemory, AKeptBlockIsOutOfBoundsUntilHandedOutAgain)
{
    // A bitmap's pixels read after the bitmap freed them are still reported, though the block is kept.
    YPixelMemory::ReleaseKept();
    unsigned char* block = YPixelMemory::Allocate(kMin);
    block[100] = 7;
    YPixelMemory::Free(block, kMin);
    ASSERT_EQ(YPixelMemory::KeptBytes(), kMin);
    EXPECT_DEATH(
        {
            volatile unsigned char v = block[100];
            (void)v;
        },
        "use-after-poison");
    YPixelMemory::ReleaseKept();
}
#endif
