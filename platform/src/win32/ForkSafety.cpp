#include "win32/ForkSafety.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
// The registered locks, one a rank (a family of locks counts once). Slots change under m_Mutex, which the prepare
// handler takes first: a lock made or gone meanwhile waits for the fork.
struct ForkTable
{
    std::mutex m_Mutex;
    ForkSafeLock* m_Slots[static_cast<unsigned>(ForkRank::Count)] = {};
    pthread_once_t m_Handlers = PTHREAD_ONCE_INIT;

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

    // Each lock in rank order, the table's own first.
    void TakeAll()
    {
        m_Mutex.lock();
        for (ForkSafeLock* lock : m_Slots)
            if (lock != nullptr)
                lock->m_Take(lock->m_Context);
    }

    // In the reverse order; in the child what each lock guards is then made the child's own, in rank order.
    void GiveAll(bool inChild)
    {
        for (unsigned r = static_cast<unsigned>(ForkRank::Count); r-- > 0;)
            if (ForkSafeLock* const lock = m_Slots[r])
                lock->m_Give(lock->m_Context, inChild);
        m_Mutex.unlock();
        if (!inChild)
            return;
        for (ForkSafeLock* lock : m_Slots)
            if (lock != nullptr && lock->m_Child != nullptr)
                lock->m_Child();
    }

    static void Prepare() { Get().TakeAll(); }
    static void Parent() { Get().GiveAll(false); }
    static void Child() { Get().GiveAll(true); }
};

namespace
{
// Constant-initialised (trivially destroyed): the locks of other units' static objects register in any order.
ForkTable g_Table;

void TakeMutex(void* lock)
{
    static_cast<std::mutex*>(lock)->lock();
}

// A mutex's unlock checks no owner: the child's thread gives it back as the parent's did.
void GiveMutex(void* lock, bool)
{
    static_cast<std::mutex*>(lock)->unlock();
}

void TakeSection(void* section)
{
    ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(section));
}

void GiveSection(void* section, bool inChild)
{
    if (inChild)
        ForkSafeLock::GiveInChild(*static_cast<CRITICAL_SECTION*>(section));
    else
        ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(section));
}
} // namespace

ForkTable& ForkTable::Get()
{
    return g_Table;
}

ForkSafeLock::ForkSafeLock(ForkRank rank, std::mutex& lock, Child child)
    : ForkSafeLock(rank, &lock, &TakeMutex, &GiveMutex, child)
{
}

ForkSafeLock::ForkSafeLock(ForkRank rank, CRITICAL_SECTION& lock, Child child)
    : ForkSafeLock(rank, &lock, &TakeSection, &GiveSection, child)
{
}

ForkSafeLock::ForkSafeLock(ForkRank rank, void* context, void (*take)(void*), void (*give)(void*, bool), Child child)
    : m_Rank(rank), m_Context(context), m_Take(take), m_Give(give), m_Child(child)
{
    ForkTable::Get().Add(this);
}

ForkSafeLock::~ForkSafeLock()
{
    ForkTable::Get().Remove(this);
}

void ForkSafeLock::GiveInChild(CRITICAL_SECTION& section)
{
    // A re-entrant mutex is left only by its owner, named by its thread id, which the fork changed: the child's thread
    // is the one that entered it, and takes it over (entries before the fork's included) before it leaves.
    section.Mutex.__data.__owner = static_cast<int>(::syscall(SYS_gettid));
    ::LeaveCriticalSection(&section);
}

void RenewInChild(std::condition_variable& condition)
{
    pthread_cond_t const fresh = PTHREAD_COND_INITIALIZER;
    std::memcpy(condition.native_handle(), &fresh, sizeof(fresh));
}

void TakeForkLocks()
{
    ForkTable::Get().TakeAll();
}

void GiveForkLocks()
{
    ForkTable::Get().GiveAll(false);
}
} // namespace platform
