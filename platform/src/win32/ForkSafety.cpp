#include "win32/ForkSafety.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform
{
namespace
{
// How the prepare handler left each lock.
enum class Held : unsigned char
{
    No,         // not registered
    Taken,      // taken by the prepare handler
    PassedOver, // held by the forking thread itself
    GivenUp     // held by a thread that waits for the forking thread (or not had in time): not taken
};

// The locks below one the forking thread holds are waited for only while their holders go on: at most this long in
// all, however many of them are given up.
constexpr long long kGiveUpNanoseconds = 1000ll * 1000 * 1000;
constexpr long kRetryNanoseconds = 100 * 1000;
// How far a chain of threads, each waiting for a lock the next holds, is followed.
constexpr int kChainDepth = 8;

int ThisThread()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// The kernel's id of the thread holding the mutex (glibc records it for every kind); 0 when free.
int Owner(pthread_mutex_t const* lock)
{
    return __atomic_load_n(&lock->__data.__owner, __ATOMIC_RELAXED);
}

long long Monotonic()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000ll + now.tv_nsec;
}

// The address a thread waits on in the futex call, when it is in one; 0 otherwise or when that cannot be read.
unsigned long FutexWaitedOn(int thread)
{
    char path[64] = "/proc/self/task/";
    std::size_t n = std::strlen(path);
    char digits[16];
    std::size_t d = 0;
    for (unsigned v = static_cast<unsigned>(thread); d == 0 || v != 0; v /= 10)
        digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0)
        path[n++] = digits[--d];
    std::memcpy(path + n, "/syscall", 9);
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[256] = {};
    ssize_t const got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    // "NR ARG1 ARG2 … SP PC" while in a system call: NR in decimal, the arguments in hex.
    char* end = nullptr;
    long const number = std::strtol(text, &end, 10);
    if (end == text || number != SYS_futex)
        return 0;
    return std::strtoul(end, nullptr, 16);
}
} // namespace

// The registered locks, one a rank. Slots change under m_Mutex, which the prepare handler takes first: a lock made or
// gone meanwhile waits for the fork.
struct ForkTable
{
    static constexpr unsigned kRanks = static_cast<unsigned>(ForkRank::Count);

    std::mutex m_Mutex;
    ForkSafeLock* m_Slots[kRanks] = {};
    pthread_once_t m_Handlers = PTHREAD_ONCE_INIT;
    // Of the fork under way (set by the prepare handler, which holds m_Mutex).
    Held m_Held[kRanks] = {};
    bool m_ForkerHolds = false;
    // In a child: the thread that forked, whether this process is a child, and the child functions still to run.
    pthread_t m_Forker{};
    std::atomic<bool> m_InChild{false};
    // Whether this process has forked a child (a child starts without).
    std::atomic<bool> m_Forked{false};
    // How many forks made this process from the first that ran these handlers, and in a child, the first generation
    // its forking thread ran in.
    std::atomic<unsigned> m_Generation{0};
    std::atomic<unsigned> m_ForkerSince{0};
    std::atomic<bool> m_Pending{false};

    static ForkTable& Get();

    void Add(ForkSafeLock* lock)
    {
        ::pthread_once(&m_Handlers, [] { ::pthread_atfork(&Prepare, &Parent, &Child); });
        std::lock_guard<std::mutex> guard(m_Mutex);
        ForkSafeLock*& slot = m_Slots[static_cast<unsigned>(lock->m_Rank)];
        if (slot != nullptr)
        {
            std::fprintf(stderr, "fork-safe locks: rank %u taken twice\n", static_cast<unsigned>(lock->m_Rank));
            std::abort();
        }
        slot = lock;
    }

    void Remove(ForkSafeLock* lock)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        ForkSafeLock*& slot = m_Slots[static_cast<unsigned>(lock->m_Rank)];
        if (slot == lock)
            slot = nullptr;
    }

    // Whether the thread waits, itself or through a chain of holders of the table's locks, for a lock the forking
    // thread holds.
    bool WaitsForTheForker(int thread, int depth) const
    {
        unsigned long const address = FutexWaitedOn(thread);
        if (address == 0)
            return false;
        for (unsigned r = 0; r < kRanks; ++r)
        {
            if (m_Slots[r] == nullptr || reinterpret_cast<unsigned long>(m_Slots[r]->m_Lock) != address)
                continue;
            if (m_Held[r] == Held::PassedOver)
                return true;
            int const next = Owner(m_Slots[r]->m_Lock);
            return next != 0 && next != thread && depth < kChainDepth && WaitsForTheForker(next, depth + 1);
        }
        return false;
    }

    // A lock below one the forking thread holds: its holder may wait for the forking thread, which would then wait for
    // it for ever. Waited for while its holder goes on, until `until`; given up once the holder waits for the forking
    // thread.
    bool TakeBeside(pthread_mutex_t* lock, long long until) const
    {
        for (;;)
        {
            if (::pthread_mutex_trylock(lock) == 0)
                return true;
            int const owner = Owner(lock);
            if ((owner != 0 && WaitsForTheForker(owner, 0)) || Monotonic() >= until)
                return false;
            timespec const pause{0, kRetryNanoseconds};
            ::nanosleep(&pause, nullptr);
        }
    }

    // Each lock in rank order, the table's own first; those the forking thread holds are passed over. A lock above
    // every one the forking thread holds is waited for: its holder waits for none of them.
    void TakeAll()
    {
        m_Mutex.lock();
        int const self = ThisThread();
        unsigned highest = 0;
        m_ForkerHolds = false;
        for (unsigned r = 0; r < kRanks; ++r)
        {
            m_Held[r] = Held::No;
            if (m_Slots[r] != nullptr && Owner(m_Slots[r]->m_Lock) == self)
            {
                m_Held[r] = Held::PassedOver;
                m_ForkerHolds = true;
                highest = r;
            }
        }
        long long const until = Monotonic() + kGiveUpNanoseconds;
        for (unsigned r = 0; r < kRanks; ++r)
        {
            if (m_Slots[r] == nullptr || m_Held[r] == Held::PassedOver)
                continue;
            pthread_mutex_t* const lock = m_Slots[r]->m_Lock;
            if (!m_ForkerHolds || r > highest)
            {
                ::pthread_mutex_lock(lock);
                m_Held[r] = Held::Taken;
            }
            else
                m_Held[r] = TakeBeside(lock, until) ? Held::Taken : Held::GivenUp;
        }
    }

    // In the reverse order.
    void GiveAll()
    {
        for (unsigned r = kRanks; r-- > 0;)
            if (m_Held[r] == Held::Taken)
                ::pthread_mutex_unlock(m_Slots[r]->m_Lock);
        m_Mutex.unlock();
    }

    // The child's thread has a new id: what the forking thread held or the handler took is recorded as its own (a
    // re-entrant mutex is left only by its owner), so it gives them back; a lock held by a thread not in the child is
    // made anew. The child functions then run, or wait for CatchUpInChild when the forking thread held locks.
    void GiveAllInChild()
    {
        RenewThreadIdInChild();
        m_Forker = ::pthread_self();
        m_InChild = true;
        int const self = ThisThread();
        for (unsigned r = kRanks; r-- > 0;)
        {
            if (m_Held[r] == Held::No)
                continue;
            pthread_mutex_t* const lock = m_Slots[r]->m_Lock;
            if (m_Held[r] == Held::GivenUp)
            {
                lock->__data.__lock = 0;
                lock->__data.__count = 0;
                lock->__data.__owner = 0;
                lock->__data.__nusers = 0;
                continue;
            }
            lock->__data.__owner = self;
            if (m_Held[r] == Held::Taken)
                ::pthread_mutex_unlock(lock);
        }
        m_Mutex.unlock();
        if (m_ForkerHolds)
        {
            m_Pending = true;
            return;
        }
        for (ForkSafeLock* lock : m_Slots)
            if (lock != nullptr && lock->m_Child != nullptr)
                lock->m_Child();
    }

    // Each child function under its lock, in rank order, on a thread that holds none of the table's locks.
    void CatchUp()
    {
        ForkSafeLock* slots[kRanks] = {};
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            int const self = ThisThread();
            for (unsigned r = 0; r < kRanks; ++r)
                if (m_Slots[r] != nullptr && Owner(m_Slots[r]->m_Lock) == self)
                    return;
            if (!m_Pending.exchange(false))
                return;
            std::memcpy(slots, m_Slots, sizeof(slots));
        }
        for (ForkSafeLock* lock : slots)
        {
            if (lock == nullptr || lock->m_Child == nullptr)
                continue;
            ::pthread_mutex_lock(lock->m_Lock);
            lock->m_Child();
            ::pthread_mutex_unlock(lock->m_Lock);
        }
    }

    static void Prepare() { Get().TakeAll(); }
    static void Parent()
    {
        Get().m_Forked.store(true, std::memory_order_relaxed);
        Get().GiveAll();
    }
    static void Child()
    {
        ForkTable& table = Get();
        table.m_Forked.store(false, std::memory_order_relaxed);
        unsigned const parent = table.m_Generation.fetch_add(1, std::memory_order_relaxed);
        // A parent's first thread lived there since its own forker's first generation; any other began there.
        if (!table.m_InChild.load(std::memory_order_relaxed) || !::pthread_equal(table.m_Forker, ::pthread_self()))
            table.m_ForkerSince.store(parent, std::memory_order_relaxed);
        Get().GiveAllInChild();
    }
};

namespace
{
// Constant-initialised (trivially destroyed): the locks of other units' static objects register in any order.
ForkTable g_Table;
} // namespace

ForkTable& ForkTable::Get()
{
    return g_Table;
}

void ForkSafeMutex::lock()
{
    CatchUpInChild();
    m_Mutex.lock();
}

ForkSafeLock::ForkSafeLock(ForkRank rank, std::mutex& lock, Child child)
    : m_Rank(rank), m_Lock(lock.native_handle()), m_Child(child)
{
    ForkTable::Get().Add(this);
}

ForkSafeLock::ForkSafeLock(ForkRank rank, ForkSafeMutex& lock, Child child) : ForkSafeLock(rank, lock.m_Mutex, child) {}

ForkSafeLock::ForkSafeLock(ForkRank rank, CRITICAL_SECTION& lock, Child child)
    : m_Rank(rank), m_Lock(&lock.Mutex), m_Child(child)
{
    ForkTable::Get().Add(this);
}

ForkSafeLock::~ForkSafeLock()
{
    ForkTable::Get().Remove(this);
}

void RenewInChild(std::condition_variable& condition)
{
    pthread_cond_t const fresh = PTHREAD_COND_INITIALIZER;
    std::memcpy(condition.native_handle(), &fresh, sizeof(fresh));
}

bool InForkedChild()
{
    return ForkTable::Get().m_InChild.load(std::memory_order_relaxed);
}

bool HasForked()
{
    return ForkTable::Get().m_Forked.load(std::memory_order_relaxed);
}

unsigned ForkGeneration()
{
    return ForkTable::Get().m_Generation.load(std::memory_order_relaxed);
}

std::thread::id ForkingThread()
{
    ForkTable& table = ForkTable::Get();
    if (!table.m_InChild.load(std::memory_order_acquire))
        return std::thread::id();
    // A std::thread::id is the thread's pthread_t, which the forking thread keeps in the child.
    std::thread::id id;
    static_assert(sizeof(id) == sizeof(pthread_t), "std::thread::id holds a pthread_t");
    std::memcpy(static_cast<void*>(&id), &table.m_Forker, sizeof(id));
    return id;
}

bool RunsHere(unsigned generation, std::thread::id thread)
{
    ForkTable const& table = ForkTable::Get();
    unsigned const here = table.m_Generation.load(std::memory_order_relaxed);
    return generation == here ||
           (generation < here && generation >= table.m_ForkerSince.load(std::memory_order_relaxed) &&
            thread == ForkingThread());
}

namespace
{
constexpr unsigned long long kCounted = 0xFFFFFFFFull;

unsigned long long CountedIn(unsigned long long count)
{
    return count >> 32;
}
} // namespace

bool ThreadsInside::Enter()
{
    unsigned long long const here = ForkGeneration();
    unsigned long long count = m_Count.load();
    for (;;)
    {
        bool const ours = CountedIn(count) == here;
        if (!ours && (count & kCounted) != 0)
            return false;
        unsigned long long const next = here << 32 | ((ours ? count & kCounted : 0) + 1);
        if (m_Count.compare_exchange_weak(count, next))
            return true;
    }
}

void ThreadsInside::Leave()
{
    m_Count.fetch_sub(1);
}

bool ThreadsInside::Abandoned() const
{
    unsigned long long const count = m_Count.load();
    return CountedIn(count) != ForkGeneration() && (count & kCounted) != 0;
}

void CatchUpInChild()
{
    ForkTable& table = ForkTable::Get();
    if (table.m_Pending.load(std::memory_order_acquire))
        table.CatchUp();
}

void TakeForkLocks()
{
    ForkTable::Get().TakeAll();
}

void GiveForkLocks()
{
    ForkTable::Get().GiveAll();
}
} // namespace platform
