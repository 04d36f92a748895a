#include "YGfx/YPixelMemory.h"

#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/VirtualMemory.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define VQ_PIXEL_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_PIXEL_MEMORY_ASAN 1
#endif
#endif
#ifdef VQ_PIXEL_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// A block handed out: its size, and what it holds of the kept block's pages the system had not taken back.
struct ILive
{
    std::uint64_t m_Size = 0;
    std::uint64_t m_Unseen = 0;
};

struct IKept
{
    std::mutex m_Mutex;
    // Large blocks handed out and not yet freed: only these are kept (those of a keepable size), so a block adopted
    // from elsewhere is never taken for a longer one; a child made by fork drops the pages of all of them.
    std::unordered_map<unsigned char*, ILive> m_Live;
    unsigned char* m_Block = nullptr;
    std::uint64_t m_Size = 0;
};

IKept& Kept()
{
    // Never destroyed: bitmaps freed by other static objects' destructors still find it.
    static IKept* kept = new IKept;
    return *kept;
}

// The sum of the live blocks' unseen bytes, and who is told when some are freed.
std::atomic<std::uint64_t> g_Unseen{0};
std::atomic<void (*)()> g_UnseenFreed{nullptr};

// A child made by fork uses none of its parent's pictures (they belong to its parent's decoders and frames): in a
// memory group with a limit their pages are dropped, so that the parent's writes into them copy nothing the child
// keeps; nothing of them is the child's to count. The kept block's pages, which no one reads, are dropped everywhere:
// the child's next picture is written into fresh pages, not copies of its parent's. (Written into the parent's, its huge
// pages were split into small ones for good, and each later picture there cost about a third more.)
void DropTheParentsBlocks()
{
    IKept& kept = Kept();
    bool const limited = platform::MemoryGroupLimited();
    for (auto& [block, live] : kept.m_Live)
    {
        if (limited)
            platform::AdviseDrop(block, static_cast<SIZE_T>(live.m_Size));
        live.m_Unseen = 0;
    }
    g_Unseen = 0;
    if (kept.m_Block != nullptr)
        platform::AdviseDrop(kept.m_Block, static_cast<SIZE_T>(kept.m_Size));
}

platform::ForkSafeLock const g_KeptFork(platform::ForkRank::PixelMemory, Kept().m_Mutex, &DropTheParentsBlocks);

bool Large(std::uint64_t size)
{
    return size >= YPixelMemory::MinKeptBytes;
}

bool Keepable(std::uint64_t size)
{
    return Large(size) && size <= YPixelMemory::MaxKeptBytes;
}

// A kept block is out of bounds for every reader until it is handed out again.
void Park(unsigned char* block, std::uint64_t size)
{
#ifdef VQ_PIXEL_MEMORY_ASAN
    __asan_poison_memory_region(block, static_cast<std::size_t>(size));
#endif
    platform::AdviseFree(block, static_cast<SIZE_T>(size));
}

void Unpark(unsigned char* block, std::uint64_t size)
{
#ifdef VQ_PIXEL_MEMORY_ASAN
    __asan_unpoison_memory_region(block, static_cast<std::size_t>(size));
#else
    (void)block;
    (void)size;
#endif
}

// Keeps the block (none when null) in place of the kept one, which is freed outside the lock: a fork does not wait for
// its unmapping.
void KeepInstead(unsigned char* block, std::uint64_t size)
{
    IKept& kept = Kept();
    unsigned char* older = nullptr;
    std::uint64_t olderSize = 0;
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        older = kept.m_Block;
        olderSize = kept.m_Size;
        kept.m_Block = block;
        kept.m_Size = size;
    }
    if (older != nullptr)
        Unpark(older, olderSize);
    delete[] older;
}
} // namespace

unsigned char* YPixelMemory::Allocate(std::uint64_t size)
{
    if (!Large(size))
        return new unsigned char[static_cast<std::size_t>(size != 0 ? size : 1)];
    IKept& kept = Kept();
    unsigned char* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        if (kept.m_Block != nullptr && kept.m_Size == size)
        {
            block = kept.m_Block;
            kept.m_Block = nullptr;
            kept.m_Size = 0;
        }
    }
    // A kept block's pages the system had not taken back, which the group's figures no longer show once written.
    std::uint64_t unseen = 0;
    if (block != nullptr)
    {
        Unpark(block, size);
        unseen = platform::MemoryGroupLimited() ? platform::ResidentBytes(block, static_cast<SIZE_T>(size)) : 0;
    }
    else
        block = new unsigned char[static_cast<std::size_t>(size)];
    try
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        kept.m_Live.emplace(block, ILive{size, unseen});
        g_Unseen += unseen;
    }
    catch (...)
    {
        delete[] block;
        throw;
    }
    return block;
}

void YPixelMemory::Free(unsigned char* block, std::uint64_t size)
{
    if (block == nullptr)
        return;
    IKept& kept = Kept();
    bool keep = false;
    std::uint64_t unseen = 0;
    if (Large(size))
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        auto const found = kept.m_Live.find(block);
        if (found != kept.m_Live.end())
        {
            keep = Keepable(size);
            unseen = found->second.m_Unseen;
            g_Unseen -= unseen;
            kept.m_Live.erase(found);
        }
    }
    if (!keep)
    {
        delete[] block;
        return;
    }
    // The newest block is kept: the next picture is most likely the size of the last one. Its pages are offered back
    // outside the lock: a fork does not wait for that.
    Park(block, size);
    KeepInstead(block, size);
    if (unseen != 0)
        if (void (*const hook)() = g_UnseenFreed.load())
            hook();
}

void YPixelMemory::ReleaseKept()
{
    KeepInstead(nullptr, 0);
}

std::uint64_t YPixelMemory::UnseenBytes()
{
    return g_Unseen.load();
}

void YPixelMemory::SetUnseenFreedHook(void (*hook)())
{
    g_UnseenFreed = hook;
}

std::uint64_t YPixelMemory::KeptBytes()
{
    IKept& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.m_Mutex);
    return kept.m_Block != nullptr ? kept.m_Size : 0;
}
