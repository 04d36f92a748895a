/*
 * Provides an auto-reset event and two reader-writer locks built on critical sections. In both
 * locks m_WriteCS is the gate: a reader passes through it just long enough to be counted, while a
 * writer holds it until WriteUnlock and waits inside for the readers to drain. m_CountCS guards
 * the counts, and m_Event lets a departing reader wake the waiting writer. ITRentrantRWLock also
 * counts per thread, so a reader can become a writer. WriteUnlock must run on the thread that took
 * the lock.
 */
#include "YThreadTools/ITRWLock.h"

#include <algorithm>

namespace YThreadTools
{
// A successful wait consumes the signal, and a signal sent with nobody waiting stays set until the
// next wait.
ITWinEvent::ITWinEvent() : m_hEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ITWinEvent::~ITWinEvent()
{
    ::CloseHandle(m_hEvent);
}

bool ITWinEvent::Signal() const
{
    return ::SetEvent(m_hEvent) != FALSE;
}

void ITWinEvent::Reset() const
{
    ::ResetEvent(m_hEvent);
}

bool ITWinEvent::WaitFor(unsigned int milliseconds) const
{
    return ::WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0;
}

bool ITWinEvent::WaitForInfinite() const
{
    return ::WaitForSingleObject(m_hEvent, INFINITE) == WAIT_OBJECT_0;
}

// ---- ITNonRentrantRWLock ----

ITNonRentrantRWLock::ITNonRentrantRWLock() : m_nReaders(0) {}

ITNonRentrantRWLock::~ITNonRentrantRWLock() = default;

bool ITNonRentrantRWLock::ReadLock(bool bTry)
{
    if (bTry)
    {
        if (!::TryEnterCriticalSection(m_WriteCS.Native()))
            return false;
    }
    else
        m_WriteCS.Enter();
    m_CountCS.Enter();
    ++m_nReaders;
    m_CountCS.Leave();
    m_WriteCS.Leave();
    return true;
}

bool ITNonRentrantRWLock::WriteLock(bool bTry)
{
    if (bTry)
    {
        if (!::TryEnterCriticalSection(m_WriteCS.Native()))
            return false;
    }
    else
        m_WriteCS.Enter();
    // The count is checked again after each wake, because the event may carry a signal left from
    // an earlier unlock.
    for (;;)
    {
        m_CountCS.Enter();
        if (m_nReaders == 0)
        {
            m_CountCS.Leave();
            return true;
        }
        m_CountCS.Leave();
        m_Event.WaitForInfinite();
    }
}

void ITNonRentrantRWLock::ReadUnlock()
{
    m_CountCS.Enter();
    --m_nReaders;
    if (m_nReaders == 0)
    {
        // Failure means another thread is at the gate, possibly a waiting writer, so the event is
        // set. ReadLock takes these two sections in the opposite order; blocking here instead of
        // trying could deadlock.
        if (!::TryEnterCriticalSection(m_WriteCS.Native()))
        {
            m_CountCS.Leave();
            m_Event.Signal();
            return;
        }
        m_WriteCS.Leave();
    }
    m_CountCS.Leave();
}

void ITNonRentrantRWLock::WriteUnlock()
{
    m_WriteCS.Leave();
}

// ---- ITRentrantRWLock ----

ITRentrantRWLock::ITRentrantRWLock() : m_nReaders(0) {}

ITRentrantRWLock::~ITRentrantRWLock()
{
    m_Threads.clear();
}

// Call with m_CountCS held, and drop the pointer before m_Threads changes.
ITRentrantRWLock::IThreadInfo* ITRentrantRWLock::Find(DWORD threadID)
{
    auto it = std::find(m_Threads.begin(), m_Threads.end(), threadID);
    return it == m_Threads.end() ? nullptr : &*it;
}

bool ITRentrantRWLock::ReadLock(bool bTry)
{
    if (bTry)
    {
        if (!::TryEnterCriticalSection(m_WriteCS.Native()))
            return false;
    }
    else
        m_WriteCS.Enter();
    DWORD const self = ::GetCurrentThreadId();
    m_CountCS.Enter();
    ++m_nReaders;
    if (IThreadInfo* pInfo = Find(self))
        ++pInfo->m_nReadLocks;
    else
        m_Threads.push_back(IThreadInfo{self, 1, 0});
    m_CountCS.Leave();
    m_WriteCS.Leave();
    return true;
}

bool ITRentrantRWLock::WriteLock(bool bTry)
{
    bool const bEntered = ::TryEnterCriticalSection(m_WriteCS.Native()) != FALSE;
    if (bTry && !bEntered)
        return false;
    // The write claim is recorded before blocking on m_WriteCS, so a writer already inside can
    // count this thread as a writer. A failed try has returned by now and leaves no record.
    DWORD const self = ::GetCurrentThreadId();
    m_CountCS.Enter();
    if (IThreadInfo* pInfo = Find(self))
        ++pInfo->m_nWriteLocks;
    else
        m_Threads.push_back(IThreadInfo{self, 0, 1});
    m_CountCS.Leave();
    if (!bEntered)
        m_WriteCS.Enter();
    for (;;)
    {
        m_CountCS.Enter();
        // A thread's own read locks do not stop it: with two of them m_nReaders is 2, but the only
        // record is its own, so access is granted.
        bool bGrant = m_nReaders == 0 || (m_Threads.size() == 1 && m_Threads.front().m_ThreadID == self);
        if (!bGrant)
        {
            bGrant = std::all_of(m_Threads.begin(), m_Threads.end(),
                                 [](IThreadInfo const& info) { return info.m_nWriteLocks > 0; });
        }
        m_CountCS.Leave();
        if (bGrant)
            return true;
        m_Event.WaitForInfinite();
    }
}

void ITRentrantRWLock::ReadUnlock()
{
    DWORD const self = ::GetCurrentThreadId();
    m_CountCS.Enter();
    --m_nReaders;
    bool bAllWriters = true;
    for (IThreadInfo const& info : m_Threads)
    {
        if (info.m_ThreadID != self && info.m_nWriteLocks == 0)
            bAllWriters = false;
    }
    auto it = std::find(m_Threads.begin(), m_Threads.end(), self);
    if (it != m_Threads.end())
    {
        --it->m_nReadLocks;
        if (it->m_nReadLocks == 0 && it->m_nWriteLocks == 0)
            m_Threads.erase(it);
        else if (it->m_nWriteLocks == 0)
            bAllWriters = false;
    }
    // Suppose thread 7 holds a read lock and waits to write while thread 9 reads. When 9 unlocks,
    // m_nReaders drops from 2 to 1 and its record is erased; one record remains, so the code goes
    // on and signals 7.
    if (m_nReaders != 0 && m_Threads.size() != 1 && !bAllWriters)
    {
        m_CountCS.Leave();
        return;
    }
    if (!::TryEnterCriticalSection(m_WriteCS.Native()))
    {
        m_CountCS.Leave();
        m_Event.Signal();
        return;
    }
    m_WriteCS.Leave();
    m_CountCS.Leave();
}

void ITRentrantRWLock::WriteUnlock()
{
    m_WriteCS.Leave();
    DWORD const self = ::GetCurrentThreadId();
    m_CountCS.Enter();
    auto it = std::find(m_Threads.begin(), m_Threads.end(), self);
    if (it != m_Threads.end())
    {
        --it->m_nWriteLocks;
        // A thread that still holds a read lock keeps its record. Finished records must go, since
        // WriteLock judges by the number of records and their claims.
        if (it->m_nReadLocks == 0 && it->m_nWriteLocks == 0)
            m_Threads.erase(it);
    }
    m_CountCS.Leave();
}

std::size_t ITRentrantRWLock::GetThreadRecordCount()
{
    m_CountCS.Enter();
    std::size_t const count = m_Threads.size();
    m_CountCS.Leave();
    return count;
}

void SetThreadName(std::string const&, unsigned long) {}
} // namespace YThreadTools
