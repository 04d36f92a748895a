#include "YGfx/YPixelMemory.h"

#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/VirtualMemory.h"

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
struct IKept
{
    std::mutex m_Mutex;
    // Large blocks handed out and not yet freed, with their sizes: only these are kept, so a block adopted from
    // elsewhere is never taken for a longer one.
    std::unordered_map<unsigned char*, std::uint64_t> m_Live;
    unsigned char* m_Block = nullptr;
    std::uint64_t m_Size = 0;
};

IKept& Kept()
{
    // Never destroyed: bitmaps freed by other static objects' destructors still find it.
    static IKept* kept = new IKept;
    return *kept;
}

// A child made by fork uses none of its parent's pictures (they belong to its parent's decoders and frames): in a
// memory group with a limit their pages are dropped, so that the parent's writes into them copy nothing the child
// keeps.
void DropTheParentsBlocks()
{
    if (!platform::MemoryGroupLimited())
        return;
    IKept& kept = Kept();
    for (auto const& [block, size] : kept.m_Live)
        platform::AdviseDrop(block, static_cast<SIZE_T>(size));
}

platform::ForkSafeLock const g_KeptFork(platform::ForkRank::PixelMemory, Kept().m_Mutex, &DropTheParentsBlocks);

bool Keepable(std::uint64_t size)
{
    return size >= YPixelMemory::MinKeptBytes && size <= YPixelMemory::MaxKeptBytes;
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
    if (!Keepable(size))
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
            kept.m_Live.emplace(block, size);
        }
    }
    if (block != nullptr)
    {
        Unpark(block, size);
        return block;
    }
    block = new unsigned char[static_cast<std::size_t>(size)];
    try
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        kept.m_Live.emplace(block, size);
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
    if (Keepable(size))
    {
        std::lock_guard<std::mutex> lock(kept.m_Mutex);
        keep = kept.m_Live.erase(block) != 0;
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
}

void YPixelMemory::ReleaseKept()
{
    KeepInstead(nullptr, 0);
}

std::uint64_t YPixelMemory::KeptBytes()
{
    IKept& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.m_Mutex);
    return kept.m_Block != nullptr ? kept.m_Size : 0;
}
