/*
 * Provides VirtualAlloc and VirtualFree on top of anonymous private mappings, with a locked table
 * that remembers each mapping's size by its address. The table is needed because a release passes
 * a size of 0 while munmap wants the length. The advice and residency functions do not consult the
 * table and take any address range.
 */
#include "win32/VirtualMemory.h"
#include "win32/ForkSafety.h"

#include <cstdint>
#include <mutex>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>

namespace
{
struct Allocations
{
    std::mutex Lock;
    std::unordered_map<void*, SIZE_T> Sizes;
};

// Never deleted, so memory can still be freed while static objects are destroyed at exit. Building
// it on first use also means the lock exists when g_Fork is initialised.
Allocations& Table()
{
    static Allocations* table = new Allocations;
    return *table;
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::VirtualMemory, Table().Lock);
} // namespace

// Reserving and committing are the same here: either maps the pages at once with the given
// protection. The caller cannot choose the address.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
{
    if (lpAddress != nullptr || dwSize == 0 || !(flAllocationType & (MEM_COMMIT | MEM_RESERVE)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int prot = PROT_NONE;
    if (flProtect == PAGE_READONLY)
        prot = PROT_READ;
    else if (flProtect == PAGE_READWRITE)
        prot = PROT_READ | PROT_WRITE;
    else if (flProtect != PAGE_NOACCESS)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* p = ::mmap(nullptr, dwSize, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Allocations& table = Table();
    std::lock_guard<std::mutex> guard(table.Lock);
    table.Sizes[p] = dwSize;
    return p;
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
{
    Allocations& table = Table();
    SIZE_T size = 0;
    {
        std::lock_guard<std::mutex> guard(table.Lock);
        auto it = table.Sizes.find(lpAddress);
        if (it == table.Sizes.end())
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Needs the address VirtualAlloc returned; the mapping and its contents stay as they are.
        if (dwFreeType == MEM_DECOMMIT)
            return TRUE;
        if (dwFreeType != MEM_RELEASE || dwSize != 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        size = it->second;
        // Erased under the lock, so a second release of the same address fails instead of
        // unmapping twice.
        table.Sizes.erase(it);
    }
    // Unmapped once out of the table, outside its lock: a fork does not wait for it. The range stays mapped until then,
    // so no allocation meanwhile is given its address.
    ::munmap(lpAddress, size);
    return TRUE;
}

void platform::AdviseHugePages(void* address, SIZE_T size)
{
    if (address != nullptr && size != 0)
        ::madvise(address, size, MADV_HUGEPAGE);
}

namespace
{
// The whole pages inside [address, address + size): false when there are none.
bool WholePages(void* address, SIZE_T size, std::uintptr_t& begin, std::uintptr_t& end)
{
    long const page = ::sysconf(_SC_PAGESIZE);
    if (address == nullptr || size == 0 || page <= 0)
        return false;
    // Rounds the start up and the end down. With 4096-byte pages, 0x2000 bytes at 0x1100 give
    // 0x2000 to 0x3000, one page; 0x1000 bytes there give none.
    std::uintptr_t const mask = static_cast<std::uintptr_t>(page) - 1;
    begin = (reinterpret_cast<std::uintptr_t>(address) + mask) & ~mask;
    end = (reinterpret_cast<std::uintptr_t>(address) + size) & ~mask;
    return begin < end;
}

// Partly covered pages at either end are left alone, as they may hold a neighbour's data.
void AdviseWholePages(void* address, SIZE_T size, int advice)
{
    std::uintptr_t begin = 0, end = 0;
    if (WholePages(address, size, begin, end))
        ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}
} // namespace

void platform::AdviseFree(void* address, SIZE_T size)
{
#ifdef MADV_FREE
    AdviseWholePages(address, size, MADV_FREE);
#else
    (void)address;
    (void)size;
#endif
}

// Private anonymous pages read as zeros afterwards.
void platform::AdviseDrop(void* address, SIZE_T size)
{
    AdviseWholePages(address, size, MADV_DONTNEED);
}

SIZE_T platform::ResidentBytes(void* address, SIZE_T size)
{
    std::uintptr_t begin = 0, end = 0;
    long const page = ::sysconf(_SC_PAGESIZE);
    if (!WholePages(address, size, begin, end))
        return 0;
    // mincore fills one byte per page, whose lowest bit says whether the page is resident.
    std::vector<unsigned char> pages((end - begin) / static_cast<std::uintptr_t>(page));
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0)
        return 0;
    SIZE_T resident = 0;
    for (unsigned char const state : pages)
        resident += (state & 1) != 0 ? static_cast<SIZE_T>(page) : 0;
    return resident;
}
