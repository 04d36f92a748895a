// Reader-writer locks, events and the thread-naming hook.
#pragma once

#include "YThreadTools/YThreadTools.h"

#include "win32/Sync.h"

#include <cstdint>
#include <string>
#include <vector>

namespace YThreadTools
{
class ITEventInterface : public YNotCopyable
{
public:
    ~ITEventInterface() override = default;
    virtual bool Signal() const = 0;
    virtual void Reset() const = 0;
    virtual bool WaitFor(unsigned int milliseconds) const = 0;
    virtual bool WaitForInfinite() const = 0;
};

// An automatically resetting event, not signalled when built.
class ITWinEvent : public ITEventInterface
{
public:
    ITWinEvent();
    ~ITWinEvent() override;
    bool Signal() const override;
    void Reset() const override;
    // True only when the event was signalled (not on time-out or failure).
    bool WaitFor(unsigned int milliseconds) const override;
    bool WaitForInfinite() const override;

private:
    HANDLE m_hEvent;
};

class ITRWLockInterface : public YNotCopyable
{
public:
    ~ITRWLockInterface() override = default;
    virtual void ReadLock() = 0;
    virtual bool TryReadLock() = 0;
    virtual void ReadUnlock() = 0;
    virtual void WriteLock() = 0;
    virtual bool TryWriteLock() = 0;
    virtual void WriteUnlock() = 0;
};

// Keeps only a count of readers: a reader must not ask for the write lock.
class ITNonRentrantRWLock : public ITRWLockInterface
{
public:
    ITNonRentrantRWLock();
    ~ITNonRentrantRWLock() override;

    void ReadLock() override { ReadLock(false); }
    bool TryReadLock() override { return ReadLock(true); }
    void ReadUnlock() override;
    void WriteLock() override { WriteLock(false); }
    bool TryWriteLock() override { return WriteLock(true); }
    void WriteUnlock() override;
    virtual bool ReadLock(bool bTry);
    virtual bool WriteLock(bool bTry);

private:
    std::int64_t m_nReaders;
    ITWinCriticalSection m_CountCS;
    ITWinCriticalSection m_WriteCS;
    ITWinEvent m_Event;
};

// Keeps one record per thread: a thread may take the lock again, and a lone reader may become the writer.
class ITRentrantRWLock : public ITRWLockInterface
{
public:
    struct IThreadInfo
    {
        DWORD m_ThreadID;
        std::int64_t m_nReadLocks;
        std::int64_t m_nWriteLocks;
        bool operator==(DWORD threadID) const { return m_ThreadID == threadID; }
    };

    ITRentrantRWLock();
    ~ITRentrantRWLock() override;

    void ReadLock() override { ReadLock(false); }
    bool TryReadLock() override { return ReadLock(true); }
    void ReadUnlock() override;
    void WriteLock() override { WriteLock(false); }
    bool TryWriteLock() override { return WriteLock(true); }
    void WriteUnlock() override;
    virtual bool ReadLock(bool bTry);
    virtual bool WriteLock(bool bTry);

    // Records of the threads that hold or request the lock (for tests).
    std::size_t GetThreadRecordCount();

private:
    IThreadInfo* Find(DWORD threadID);

    std::int64_t m_nReaders;
    ITWinCriticalSection m_CountCS;
    ITWinCriticalSection m_WriteCS;
    ITWinEvent m_Event;
    std::vector<IThreadInfo> m_Threads;
};

// Names nothing: kept for callers that name their threads.
void SetThreadName(std::string const& name, unsigned long threadID);
} // namespace YThreadTools
