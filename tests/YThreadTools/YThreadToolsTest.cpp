/*
 * Exercises the locks, scope guard, locked value and event of YThreadTools, partly from one thread
 * and partly with helper threads. Whether a lock is really held is judged from outside, by a try
 * on a second thread. The read-write lock tests are mostly templates or handshakes: one thread
 * takes a hold and raises an atomic flag, the other checks what it can enter, and a join comes
 * before the final checks. Thread ownership matters throughout, since the re-entrant lock records
 * its holders per thread.
 */
#include "YThreadTools/ITRWLock.h"
#include "YThreadTools/YThreadTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace YThreadTools;

namespace
{
// True when another thread can enter the lockable right now.
bool FreeForOthers(ITLockable& lockable)
{
    // A plain bool is enough here because the join below comes before the read.
    bool taken = false;
    // The try needs its own thread: the calling thread may re-enter an ITLock it already holds, so
    // a try there would succeed and prove nothing.
    std::thread other([&] {
        taken = lockable.TryLock();
        if (taken)
            lockable.Unlock();
    });
    other.join();
    return taken;
}
} // namespace

TEST(ITAutoLock, GuardEntersOnceAndLeavesOnce)
{
    ITLock lock;
    {
        ITAutoLock guard(&lock);
        EXPECT_TRUE(guard.IsLocked());
        // The guard already holds the lock, so this must not enter a second time. If it did, the
        // single Unlock below would leave one entry behind and the lock would still be closed to
        // others.
        guard.Lock();
        EXPECT_FALSE(FreeForOthers(lock));
        guard.Unlock();
        EXPECT_TRUE(FreeForOthers(lock));
        // A repeated Unlock has to do nothing; the guard can still lock again afterwards and then
        // leaves once more at the end of its scope.
        guard.Unlock();
        guard.Lock();
        EXPECT_FALSE(FreeForOthers(lock));
    }
    EXPECT_TRUE(FreeForOthers(lock));
}

TEST(ITAutoLock, Modes)
{
    ITLock lock;
    {
        ITAutoLock guard(&lock, ITAutoLock::IE_Unlocked);
        EXPECT_FALSE(guard.IsLocked());
        EXPECT_TRUE(FreeForOthers(lock));
    }
    lock.Lock();
    {
        // This mode takes over an entry made earlier by hand. The guard does not enter again, but
        // its destructor leaves, which is why no Unlock follows.
        ITAutoLock guard(&lock, ITAutoLock::IE_AlreadyLocked);
        EXPECT_TRUE(guard.IsLocked());
    }
    EXPECT_TRUE(FreeForOthers(lock));
    ASSERT_TRUE(lock.TryLock());
    {
        // Passing true means the lock is already held. Had the guard entered again, the re-entrant
        // lock would have two entries and one would remain after the scope.
        ITAutoLock guard(&lock, true);
    }
    EXPECT_TRUE(FreeForOthers(lock));
}

TEST(ITAutoLock, NestedGuardsOnOneThreadDoNotBlock)
{
    ITLock lock;
    ITAutoLock outer(&lock);
    {
        ITAutoLock inner(&lock);
        EXPECT_TRUE(inner.IsLocked());
    }
    // The inner guard gave back only its own entry, so the outer one still keeps other threads
    // out.
    EXPECT_FALSE(FreeForOthers(lock));
}

TEST(ITAutoLock, NullLockableThrowsTheAssertion)
{
    struct Case
    {
        bool bLock;
        char const* function;
        // The expected line is the number the exception reports, a fixed value that does not
        // follow the position of the code in the source.
        unsigned int line;
    };
    for (Case c : {Case{true, "Lock", 950}, Case{false, "Unlock", 937}})
    {
        ITAutoLock guard(nullptr, ITAutoLock::IE_Unlocked);
        try
        {
            c.bLock ? guard.Lock() : guard.Unlock();
            ADD_FAILURE() << "no exception from " << c.function;
        }
        catch (YException& e)
        {
            EXPECT_STREQ(e.Message(), "Assertion FAILED - m_pLockable");
            EXPECT_STREQ(e.Function(), c.function);
            EXPECT_STREQ(e.File(), "YClasses\\YThreadTools\\YThreadTools");
            EXPECT_EQ(e.Line(), c.line);
        }
    }
    // Without a mode the constructor locks at once, so the null pointer already throws here and
    // not at a later call.
    EXPECT_THROW(ITAutoLock(nullptr), YException);
}

TEST(ITLockedData, HoldsItsValue)
{
    ITLockedData<std::vector<int>> data;
    ITAutoLock guard(&data);
    data.m_Data.push_back(3);
    EXPECT_EQ(data.m_Data.size(), 1u);
}

TEST(ITWinEvent, WaitAndSignal)
{
    ITWinEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_TRUE(event.Signal());
    EXPECT_TRUE(event.WaitFor(0));
    // Resets itself after one waiter.
    EXPECT_FALSE(event.WaitFor(0));
    // It does not matter which thread gets there first: a signal sent before the wait stays
    // pending until one waiter takes it.
    std::thread signaller([&] { event.Signal(); });
    EXPECT_TRUE(event.WaitForInfinite());
    signaller.join();
    event.Signal();
    // Reset drops the pending signal, so the wait with a zero timeout finds nothing.
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0));
}

template <class TLock> void ReadersThenWriterThenReader()
{
    TLock lock;
    lock.ReadLock();
    // This read hold outlives the thread that took it and is released from yet another thread
    // further down. That only works with a lock that does not tie readers to threads, hence the
    // separate test for the re-entrant one.
    std::thread second([&] { lock.ReadLock(); });
    second.join();
    std::atomic<int> step{0};
    std::thread writer([&] {
        lock.WriteLock();
        step = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        step = 2;
        lock.WriteUnlock();
    });
    // The writer announces itself through the writer section: tries now fail.
    while (lock.TryReadLock())
    {
        lock.ReadUnlock();
        std::this_thread::yield();
    }
    // Both read holds are still out, so the writer can have announced itself but not entered.
    EXPECT_EQ(step.load(), 0);
    std::atomic<int> seen{-1};
    // This reader arrives behind a waiting writer and must stay outside until the writer leaves.
    // It therefore sees 2, never 0 or the intermediate 1.
    std::thread reader([&] {
        lock.ReadLock();
        seen = step.load();
        lock.ReadUnlock();
    });
    lock.ReadUnlock();
    std::thread([&] { lock.ReadUnlock(); }).join();
    writer.join();
    reader.join();
    EXPECT_EQ(seen.load(), 2);
    EXPECT_TRUE(lock.TryWriteLock());
    lock.WriteUnlock();
}

TEST(ITRWLock, WriterWaitsForReadersAndNewReadersWaitForTheWriter)
{
    ReadersThenWriterThenReader<ITNonRentrantRWLock>();
}

TEST(ITRWLock, ReentrantWriterWaitsForReaders)
{
    // Readers of other threads are registered per thread in the re-entrant lock; release them there.
    ITRentrantRWLock lock;
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread reader([&] {
        lock.ReadLock();
        held = true;
        while (!release)
            std::this_thread::yield();
        lock.ReadUnlock();
    });
    while (!held)
        std::this_thread::yield();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.WriteLock();
        written = true;
        lock.WriteUnlock();
    });
    // The pause gives the writer time to reach its lock. A slow start cannot fail the check,
    // because the reader holds on until release is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written.load());
    release = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(written.load());
    // A thread's record goes away with its last hold, so none may be left over.
    EXPECT_EQ(lock.GetThreadRecordCount(), 0u);
}

TEST(ITRWLock, ReentrantLockUpgradesALoneReader)
{
    ITRentrantRWLock lock;
    lock.ReadLock();
    lock.ReadLock();
    // Two holds of one thread still count as a lone reader, so the upgrade succeeds without
    // waiting for itself.
    EXPECT_TRUE(lock.TryWriteLock());
    lock.WriteUnlock();
    lock.ReadUnlock();
    lock.ReadUnlock();
    EXPECT_EQ(lock.GetThreadRecordCount(), 0u);

    lock.WriteLock();
    lock.ReadLock();
    lock.ReadUnlock();
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetThreadRecordCount(), 0u);
    EXPECT_TRUE(lock.TryReadLock());
    lock.ReadUnlock();
}

TEST(YThreadTools, SetThreadNameDoesNothing)
{
    SetThreadName("worker", 1);
    SUCCEED();
}

template <class TLock> void TriesFailWhileAnotherThreadWrites()
{
    TLock lock;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        lock.WriteLock();
        held = true;
        while (!release)
            std::this_thread::yield();
        lock.WriteUnlock();
    });
    while (!held)
        std::this_thread::yield();
    // The held flag guarantees that the writer is inside before these tries, so both have to fail
    // at once without blocking.
    EXPECT_FALSE(lock.TryReadLock());
    EXPECT_FALSE(lock.TryWriteLock());
    release = true;
    writer.join();
    EXPECT_TRUE(lock.TryReadLock());
    lock.ReadUnlock();
    EXPECT_TRUE(lock.TryWriteLock());
    // The writer may take the lock again and read under it.
    lock.WriteLock();
    lock.ReadLock();
    lock.ReadUnlock();
    // Two releases are needed, one for TryWriteLock and one for the nested WriteLock.
    lock.WriteUnlock();
    lock.WriteUnlock();
}

TEST(ITRWLock, TriesFailWhileAnotherThreadWrites)
{
    TriesFailWhileAnotherThreadWrites<ITNonRentrantRWLock>();
    TriesFailWhileAnotherThreadWrites<ITRentrantRWLock>();
}
