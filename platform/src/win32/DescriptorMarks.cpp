#include "DescriptorMarks.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
// A slot a descriptor number: 0, the file whose descriptor it is (its address), or that address | kInert once a fork
// handler put /dev/null at the number for that file (no longer a mark).
constexpr std::uintptr_t kInert = 1;

// The slots in leaves of 4096 numbers, made when a number of theirs is first marked and never freed: threads that open
// and close files, and the child's fork handler, use them without a lock. Every number a descriptor may have (to
// INT_MAX) has its leaf's place.
constexpr unsigned kLeafBits = 12;
constexpr std::size_t kLeafSlots = std::size_t{1} << kLeafBits;
constexpr std::size_t kLeaves = (static_cast<std::size_t>(INT_MAX) >> kLeafBits) + 1;

struct ILeaf
{
    std::atomic<std::uintptr_t> m_Files[kLeafSlots];
    // The calls under way through each number.
    std::atomic<unsigned> m_Calls[kLeafSlots];
};

std::atomic<ILeaf*> g_Leaves[kLeaves];
// One past the last leaf made.
std::atomic<std::size_t> g_LeafEnd{0};
// The /dev/null the child's handler put at numbers.
std::atomic<unsigned long long> g_InertDevice{0};
std::atomic<unsigned long long> g_InertInode{0};

std::size_t SlotOf(int fd)
{
    return static_cast<std::size_t>(fd) & (kLeafSlots - 1);
}

// The leaf of a number; when `make`, made if need be and counted among the leaves made before it is answered.
ILeaf* LeafOf(int fd, bool make)
{
    if (fd < 0)
        return nullptr;
    std::size_t const index = static_cast<std::size_t>(fd) >> kLeafBits;
    ILeaf* leaf = g_Leaves[index].load(std::memory_order_acquire);
    if (!make)
        return leaf;
    if (leaf == nullptr)
    {
        ILeaf* const made = new (std::nothrow) ILeaf();
        if (made == nullptr)
            return nullptr;
        if (g_Leaves[index].compare_exchange_strong(leaf, made, std::memory_order_acq_rel))
            leaf = made;
        else
            delete made;
    }
    std::size_t end = g_LeafEnd.load();
    while (end <= index && !g_LeafEnd.compare_exchange_weak(end, index + 1))
    {
    }
    return leaf;
}

// The numbers [first, end) closed. In the child's fork handler.
void CloseNumbers(long long first, long long end)
{
    if (first >= end ||
        ::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(end - 1), 0u) == 0)
        return;
    for (long long fd = first; fd < end; ++fd)
        ::close(static_cast<int>(fd));
}

// /dev/null open for reading and writing, its device and inode noted; -1 when it cannot be opened.
int OpenInert()
{
    int const fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) != 0)
    {
        ::close(fd);
        return -1;
    }
    if (fd >= 0)
    {
        g_InertDevice.store(st.st_dev, std::memory_order_relaxed);
        g_InertInode.store(st.st_ino, std::memory_order_relaxed);
    }
    return fd;
}

// In the child's fork handler (async-signal-safe calls only): the marked numbers closed, a run of them a call, and
// those with a call under way (the forking thread's, if one was) open on /dev/null; no number left marked.
void LeaveTheMarked()
{
    int inert = -2;
    long long runFirst = 0, runEnd = 0;
    std::size_t const leaves = g_LeafEnd.load(std::memory_order_acquire);
    for (std::size_t index = 0; index < leaves; ++index)
    {
        ILeaf* const leaf = g_Leaves[index].load(std::memory_order_acquire);
        for (std::size_t slot = 0; leaf != nullptr && slot < kLeafSlots; ++slot)
        {
            std::uintptr_t const file = leaf->m_Files[slot].load(std::memory_order_relaxed);
            if (file == 0 || (file & kInert) != 0)
                continue;
            long long const fd = static_cast<long long>(index << kLeafBits | slot);
            leaf->m_Files[slot].store(0, std::memory_order_relaxed);
            if (fd == inert)
                continue;
            if (leaf->m_Calls[slot].load(std::memory_order_relaxed) == 0)
            {
                if (fd != runEnd)
                {
                    CloseNumbers(runFirst, runEnd);
                    runFirst = fd;
                }
                runEnd = fd + 1;
                continue;
            }
            if (inert == -2)
            {
                // Opened once the numbers before are closed: it takes none still to be left.
                CloseNumbers(runFirst, runEnd);
                runFirst = runEnd = 0;
                inert = OpenInert();
            }
            // Without /dev/null the number is closed: the call then fails instead.
            if (inert >= 0 && ::dup3(inert, static_cast<int>(fd), O_CLOEXEC) == fd)
                leaf->m_Files[slot].store(file | kInert, std::memory_order_relaxed);
            else
                ::close(static_cast<int>(fd));
        }
    }
    CloseNumbers(runFirst, runEnd);
    if (inert >= 0)
        ::close(inert);
}
} // namespace

void MarkDescriptor(int fd, void const* file)
{
    static pthread_once_t handler = PTHREAD_ONCE_INIT;
    ::pthread_once(&handler, [] { ::pthread_atfork(nullptr, nullptr, &LeaveTheMarked); });
    if (ILeaf* const leaf = LeafOf(fd, true))
        leaf->m_Files[SlotOf(fd)].store(reinterpret_cast<std::uintptr_t>(file), std::memory_order_release);
}

void UnmarkDescriptor(int fd, void const* file)
{
    ILeaf* const leaf = LeafOf(fd, false);
    if (leaf == nullptr)
        return;
    std::atomic<std::uintptr_t>& slot = leaf->m_Files[SlotOf(fd)];
    std::uintptr_t const mark = reinterpret_cast<std::uintptr_t>(file);
    std::uintptr_t expected = mark;
    if (!slot.compare_exchange_strong(expected, 0) && expected == (mark | kInert))
        slot.compare_exchange_strong(expected, 0);
}

bool InertFor(int fd, void const* file)
{
    ILeaf* const leaf = LeafOf(fd, false);
    struct stat st;
    return leaf != nullptr && leaf->m_Files[SlotOf(fd)].load() == (reinterpret_cast<std::uintptr_t>(file) | kInert) &&
           ::fstat(fd, &st) == 0 && st.st_dev == g_InertDevice.load() && st.st_ino == g_InertInode.load();
}

std::atomic<unsigned>* CallBegins(int fd)
{
    ILeaf* const leaf = LeafOf(fd, false);
    if (leaf == nullptr)
        return nullptr;
    std::atomic<unsigned>* const calls = &leaf->m_Calls[SlotOf(fd)];
    calls->fetch_add(1);
    return calls;
}

void CallEnds(std::atomic<unsigned>* calls)
{
    if (calls != nullptr)
        calls->fetch_sub(1);
}
} // namespace platform
