// Critical sections, lockables, scoped guards and lock-protected values.
#pragma once

#include "YThreadTools/YNotCopyable.h"

#include "win32/Sync.h"

#include <functional>
#include <thread>

namespace YThreadTools
{
class ITCriticalSectionInterface : public YNotCopyable
{
public:
    virtual ~ITCriticalSectionInterface() = default;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// A re-entrant Win32 critical section.
class ITWinCriticalSection : public ITCriticalSectionInterface
{
public:
    ITWinCriticalSection() { ::InitializeCriticalSection(&m_Section); }
    ~ITWinCriticalSection() override { ::DeleteCriticalSection(&m_Section); }
    void Enter() override { ::EnterCriticalSection(&m_Section); }
    void Leave() override { ::LeaveCriticalSection(&m_Section); }

    // Direct, non-virtual access for the lockable's inline operations.
    CRITICAL_SECTION* Native() { return &m_Section; }

private:
    CRITICAL_SECTION m_Section;
};

class ITLockable : public YNotCopyable
{
public:
    ITLockable() = default;
    virtual ~ITLockable() = default;

    void Lock() { ::EnterCriticalSection(m_CS.Native()); }
    void Unlock() { ::LeaveCriticalSection(m_CS.Native()); }
    bool TryLock() { return ::TryEnterCriticalSection(m_CS.Native()) != FALSE; }
    // The section itself, for the fork handlers of a process-wide lock (platform::ForkSafeLock).
    CRITICAL_SECTION& Section() { return *m_CS.Native(); }

protected:
    ITWinCriticalSection m_CS;
};

class ITLock : public ITLockable
{
public:
    ITLock() = default;
    ~ITLock() override = default;
};

template <class T> class ITLockedData : public ITLockable
{
public:
    ITLockedData() : m_Data() {}
    ~ITLockedData() override = default;

    T m_Data;
};

// Scoped guard: leaves the lockable's section when it goes out of scope.
class ITAutoLock : public YNotCopyable
{
public:
    enum IELockMode
    {
        IE_LockNow = 0,
        IE_Unlocked = 1,
        IE_AlreadyLocked = 2
    };

    explicit ITAutoLock(ITLockable* pLockable, IELockMode mode = IE_LockNow)
        : m_pLockable(pLockable), m_bLocked(mode == IE_AlreadyLocked)
    {
        if (mode == IE_LockNow)
            Lock();
    }

    ITAutoLock(ITLockable* pLockable, bool bAlreadyLocked) : m_pLockable(pLockable), m_bLocked(bAlreadyLocked)
    {
        if (!bAlreadyLocked)
            Lock();
    }

    ~ITAutoLock() override;

    void Lock();
    void Unlock();
    bool IsLocked() const { return m_bLocked; }

private:
    ITLockable* m_pLockable;
    bool m_bLocked;
};

// Makes the calling thread's first allocation: the allocator maps a heap for the thread then, unless it hands over one
// that an ended thread left.
void MakeFirstAllocation();
// Starts a thread that runs `run` once it has made its first allocation, and returns when it has: what the system maps
// for the thread (its stack, its allocator heap) is mapped by then. Throws std::system_error when no thread is given.
std::thread StartAllocated(std::function<void()> run);
} // namespace YThreadTools
