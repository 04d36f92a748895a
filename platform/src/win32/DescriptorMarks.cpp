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
// The numbers in leaves of 4096, a leaf made when a number of it is first marked and never freed: threads that open and
// close files, and the child's fork handler, use them without a lock. Every number a descriptor may have (to INT_MAX)
// has its leaf's place.
constexpr unsigned kLeafBits = 12;
constexpr std::size_t kLeafSlots = std::size_t{1} << kLeafBits;
constexpr std::size_t kLeaves = (static_cast<std::size_t>(INT_MAX) >> kLeafBits) + 1;

// The marks of 32 numbers in a word: the generation of processes that made them (high half), a bit a number (low
// half). A word of an earlier generation marks nothing: a child's fork handler starts the next generation, so it writes
// nothing where its parent's marks are (a page written there would be copied, a huge page whole).
constexpr unsigned kWordSlots = 32;
using Word = std::uint64_t;

Word WordOf(unsigned generation, std::uint32_t bits)
{
    return static_cast<Word>(generation) << 32 | bits;
}

// What a number's slot holds: 0, the file whose descriptor it is (its address), or that address | kInert once a fork
// handler put /dev/null at the number for that file.
constexpr std::uintptr_t kInert = 1;

struct ILeaf
{
    std::atomic<Word> m_Marks[kLeafSlots / kWordSlots];
    std::atomic<std::uintptr_t> m_Files[kLeafSlots];
    // The calls under way through each number, and through all of them.
    std::atomic<unsigned> m_Calls[kLeafSlots];
    std::atomic<unsigned> m_LeafCalls;
};

std::atomic<ILeaf*> g_Leaves[kLeaves];
// One past the last leaf made.
std::atomic<std::size_t> g_LeafEnd{0};
// This process's generation: how many forks made it from the first process that marked.
std::atomic<unsigned> g_Generation{0};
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

// Sets or clears the number's bit in this generation's marks (a word of an earlier generation is begun anew).
void SetMark(ILeaf& leaf, int fd, bool marked)
{
    std::atomic<Word>& word = leaf.m_Marks[SlotOf(fd) / kWordSlots];
    std::uint32_t const bit = std::uint32_t{1} << (SlotOf(fd) % kWordSlots);
    unsigned const generation = g_Generation.load(std::memory_order_relaxed);
    Word seen = word.load();
    for (;;)
    {
        std::uint32_t bits = (seen >> 32) == generation ? static_cast<std::uint32_t>(seen) : 0;
        bits = marked ? bits | bit : bits & ~bit;
        if (word.compare_exchange_weak(seen, WordOf(generation, bits)))
            return;
    }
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
// those with a call under way (the forking thread's, if one was) open on /dev/null; then the next generation, which has
// no marks yet.
void LeaveTheMarked()
{
    unsigned const generation = g_Generation.load(std::memory_order_relaxed);
    int inert = -2;
    long long runFirst = 0, runEnd = 0;
    std::size_t const leaves = g_LeafEnd.load(std::memory_order_acquire);
    for (std::size_t index = 0; index < leaves; ++index)
    {
        ILeaf* const leaf = g_Leaves[index].load(std::memory_order_acquire);
        if (leaf == nullptr)
            continue;
        bool const calls = leaf->m_LeafCalls.load(std::memory_order_relaxed) != 0;
        for (std::size_t w = 0; w < kLeafSlots / kWordSlots; ++w)
        {
            Word const word = leaf->m_Marks[w].load(std::memory_order_relaxed);
            if ((word >> 32) != generation)
                continue;
            for (std::uint32_t bits = static_cast<std::uint32_t>(word); bits != 0; bits &= bits - 1)
            {
                std::size_t const slot = w * kWordSlots + static_cast<unsigned>(__builtin_ctz(bits));
                long long const fd = static_cast<long long>(index << kLeafBits | slot);
                if (fd == inert)
                    continue;
                if (!calls || leaf->m_Calls[slot].load(std::memory_order_relaxed) == 0)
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
                std::uintptr_t const file = leaf->m_Files[slot].load(std::memory_order_relaxed);
                if (inert >= 0 && file != 0 && ::dup3(inert, static_cast<int>(fd), O_CLOEXEC) == fd)
                    leaf->m_Files[slot].store(file | kInert, std::memory_order_relaxed);
                else
                    ::close(static_cast<int>(fd));
            }
        }
    }
    CloseNumbers(runFirst, runEnd);
    if (inert >= 0)
        ::close(inert);
    g_Generation.store(generation + 1, std::memory_order_relaxed);
}
} // namespace

void MarkDescriptor(int fd, void const* file)
{
    static pthread_once_t handler = PTHREAD_ONCE_INIT;
    ::pthread_once(&handler, [] { ::pthread_atfork(nullptr, nullptr, &LeaveTheMarked); });
    if (ILeaf* const leaf = LeafOf(fd, true))
    {
        leaf->m_Files[SlotOf(fd)].store(reinterpret_cast<std::uintptr_t>(file), std::memory_order_release);
        SetMark(*leaf, fd, true);
    }
}

void UnmarkDescriptor(int fd, void const* file)
{
    ILeaf* const leaf = LeafOf(fd, false);
    if (leaf == nullptr)
        return;
    std::atomic<std::uintptr_t>& slot = leaf->m_Files[SlotOf(fd)];
    std::uintptr_t const mark = reinterpret_cast<std::uintptr_t>(file);
    std::uintptr_t expected = mark;
    if (slot.compare_exchange_strong(expected, 0))
        SetMark(*leaf, fd, false);
    else if (expected == (mark | kInert))
        slot.compare_exchange_strong(expected, 0);
}

bool InertFor(int fd, void const* file)
{
    ILeaf* const leaf = LeafOf(fd, false);
    struct stat st;
    return leaf != nullptr && leaf->m_Files[SlotOf(fd)].load() == (reinterpret_cast<std::uintptr_t>(file) | kInert) &&
           ::fstat(fd, &st) == 0 && st.st_dev == g_InertDevice.load() && st.st_ino == g_InertInode.load();
}

DescriptorCall::DescriptorCall(int fd)
{
    if (ILeaf* const leaf = LeafOf(fd, false))
    {
        m_Number = &leaf->m_Calls[SlotOf(fd)];
        m_Leaf = &leaf->m_LeafCalls;
        m_Number->fetch_add(1);
        m_Leaf->fetch_add(1);
    }
}

DescriptorCall::~DescriptorCall()
{
    if (m_Number != nullptr)
    {
        m_Number->fetch_sub(1);
        m_Leaf->fetch_sub(1);
    }
}
} // namespace platform
