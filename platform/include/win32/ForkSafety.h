// Process-wide locks that a child made by fork (without exec) finds free, with what they guard whole.
#pragma once

#include "win32/Sync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform
{
// Every process-wide lock of the library and its module, in the order the fork handlers take them, first taken first.
// A lock comes after every lock that some path holds while it takes this one (or while it waits for a thread that
// takes it): the handlers then wait for each holder in turn and block no one that another holder waits for. A
// process-wide lock added later gets its place here, and a ForkSafeLock beside it.
enum class ForkRank : unsigned
{
    AppLog,               // the application log: made, opened, closed (it logs, reads versions and the registry)
    DestinationClaims,    // the export's destinations being written
    FFmpegLoad,           // loading the FFmpeg libraries (it logs)
    Room,                 // what the decodes in flight set aside (a measure of the room holds no lock here)
    RoomIdle,             // the free heap pages an idle process gives back
    PixelMemory,          // the bitmap block kept for the next picture of its size
    MemoryGroupFolders,   // the record folders judged for the process
    MemoryGroupFileLocks, // whether a file system keeps the record's locks
    MemoryGroupEntry,     // the process's entry in a record and its record descriptors
    MemoryGroupSweeps,    // the record folders swept
    MemoryGroupFound,     // the memory group found last
    DecodeKits,           // the decoders, scalers and rows kept between decodes
    FFmpegCalls,          // FFmpeg's allocations (frames, packets, scalers)
    Logger,               // the logger: a line from its start to its delivery
    LoggerObservers,      // the logger's observers
    LoggerAnswers,        // the logger's answered notifications
    DebugPointers,        // the debug tools' registered pointers
    DebugEvents,          // the debug tools' timed events
    CrashReports,         // the crash reporter's handlers
    Locale,               // the C locale's setting
    ComClasses,           // the registered COM class objects
    ImagingRegistry,      // the imaging factory's decoders
    Registry,             // the registry model
    VersionResources,     // the version resources
    Resources,            // the modules' resources
    Environment,          // the environment
    ChildProcesses,       // the child processes watched
    DllDirectories,       // the library search folders
    FileSearches,         // the open file searches
    DeviceNodes,          // the device tree's nodes
    DeviceRoot,           // the device tree's root
    DeviceSets,           // the device information sets
    SwapNames,            // the names of files swapped in place
    Dpi,                  // the DPI awareness
    Gdi,                  // the device contexts and bitmaps
    Fonts,                // the text raster's fonts
    ShellNotices,         // the shell's change notices
    DocumentOpener,       // the desktop opener
    DebugOutput,          // the debug output's hook
    Console,              // the console's standard handles
    VirtualMemory,        // the virtual allocations
    Handles,              // the handle table
    Count
};

// A std::mutex whose lock() first lets a child made by fork catch up on what its fork handlers left for later
// (CatchUpInChild). For the locks whose ForkSafeLock has a `child` function.
class ForkSafeMutex
{
public:
    ForkSafeMutex() = default;
    ForkSafeMutex(ForkSafeMutex const&) = delete;
    ForkSafeMutex& operator=(ForkSafeMutex const&) = delete;

    void lock();
    bool try_lock() { return m_Mutex.try_lock(); }
    void unlock() { m_Mutex.unlock(); }
    // Takes it (as lock() does) in a guard a condition variable can wait with.
    std::unique_lock<std::mutex> Hold()
    {
        lock();
        return std::unique_lock<std::mutex>(m_Mutex, std::adopt_lock);
    }

private:
    friend class ForkSafeLock;

    std::mutex m_Mutex;
};

// Keeps one process-wide lock, the one of its rank, safe across fork while it lives. The prepare handler takes it in
// its rank's turn, unless the forking thread holds it (a fork from inside a call of the module); the parent's handler
// gives back what the prepare handler took. In the child the lock is free, or held by the forking thread, the child's
// one thread, which goes on from where it forked and gives it back as it would have in the parent.
// `child` makes what the lock guards the child's own: what the parent's other threads held or waited for is not in the
// child. It runs under the lock, on a thread that holds no other lock of the table: in the child's handler when the
// forking thread held none at the fork, else once a thread of the child takes a ForkSafeMutex holding none
// (CatchUpInChild), so it never finds what the forking thread was changing half done. Made at static initialisation
// (a namespace-scope object, or a member of one), before any thread can take the lock; a lock built on first use is
// made by its accessor there.
class ForkSafeLock
{
public:
    using Child = void (*)();

    ForkSafeLock(ForkRank rank, std::mutex& lock, Child child = nullptr);
    ForkSafeLock(ForkRank rank, ForkSafeMutex& lock, Child child = nullptr);
    ForkSafeLock(ForkRank rank, CRITICAL_SECTION& lock, Child child = nullptr);
    ~ForkSafeLock();
    ForkSafeLock(ForkSafeLock const&) = delete;
    ForkSafeLock& operator=(ForkSafeLock const&) = delete;

private:
    friend struct ForkTable;

    ForkRank m_Rank;
    pthread_mutex_t* m_Lock;
    Child m_Child;
};

// A condition variable as a child made by fork must find it: without waiters (the parent's waiting threads are not in
// the child). For a ForkSafeLock's `child`.
void RenewInChild(std::condition_variable& condition);

// Whether this process is a child made by fork (without exec) of a process that ran these handlers, at any depth.
bool InForkedChild();
// Whether this process has forked a child since it started (a child made by fork has not, until it forks).
bool HasForked();
// How many forks made this process from the first that ran these handlers: 0 there, 1 in its children, 2 in theirs.
// An object that notes it when made tells whether it was made in this process or in one it was forked from.
unsigned ForkGeneration();
// In a child made by fork, the thread that forked (its first thread); the default id elsewhere. For `child`
// functions, which may run on another thread of the child.
std::thread::id ForkingThread();
// Whether a thread that ran in the process of generation `generation` (ForkGeneration there) of this process's line
// runs in this one: every thread of this process does, in its own generation; of an earlier one, only the thread that
// forked this process, when it forked each process since that one. What other threads of earlier ones held is not
// this process's.
bool RunsHere(unsigned generation, std::thread::id thread);

// The threads inside a thing (in a call on it, holding its lock or waiting for it, running on it), counted with their
// process. In a child made by fork, a thing that threads of a process it was forked from were inside at the fork is
// theirs for good: they will never leave it, what they held stays held and what they were changing is half done. The
// child's threads enter it no more, wait for nothing of it, and leave it as it is (leaked) rather than take it apart.
// The forking thread is the child's: once it has left what it was inside, that is the child's again.
class ThreadsInside
{
public:
    ThreadsInside() = default;
    ThreadsInside(ThreadsInside const&) = delete;
    ThreadsInside& operator=(ThreadsInside const&) = delete;

    // Counts the calling thread in, at once; false, not counted, when the thing is abandoned.
    bool Enter();
    void Leave();
    // Whether threads of a process this one was forked from were inside at the fork (and are still counted).
    bool Abandoned() const;

    // The calling thread inside for a scope, when it could enter.
    class Entry
    {
    public:
        explicit Entry(ThreadsInside& threads) : m_Threads(threads.Enter() ? &threads : nullptr) {}
        ~Entry()
        {
            if (m_Threads != nullptr)
                m_Threads->Leave();
        }
        Entry(Entry const&) = delete;
        Entry& operator=(Entry const&) = delete;
        explicit operator bool() const { return m_Threads != nullptr; }

    private:
        ThreadsInside* const m_Threads;
    };

private:
    // The generation of the threads counted (the high half) and how many they are (the low half).
    std::atomic<unsigned long long> m_Count{0};
};

// Runs the `child` functions that a fork from inside a call of the module left for later, once the calling thread
// holds no lock of the table. Cheap when there are none.
void CatchUpInChild();

// A page of memory that this process shares with the children it forks from now on (MAP_SHARED): what it writes there
// they read, and it reads what they write, as long as each maps it. A new page at each call, never unmapped; null when
// none can be mapped.
void* PageSharedWithChildren();
// The id of the process's parent (in a child made by fork, the process that forked it while that lives).
DWORD ParentProcessId();

// What the fork handlers do, without forking: every registered lock taken in rank order (but those the calling thread
// holds), then given back. For tests of the order.
void TakeForkLocks();
void GiveForkLocks();
} // namespace platform
