/*
 * Provides Win32 critical sections, thread ids, sleeping and events on top of pthreads and the C++
 * library. A critical section is a recursive mutex inside the caller's structure, so it must be
 * initialised before use and deleted after the last one. An event is a kernel object reached
 * through a handle: SetEvent and ResetEvent look it up and change a flag under its lock, and
 * waiters sleep on a condition variable until that flag is set.
 */
#include "win32/Sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A thread may enter a section it already holds, which would deadlock on a normal mutex. Each
    // entry needs its own leave before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->Mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// The spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(&section->Mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(&section->Mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(&section->Mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    // Also succeeds for the thread that already owns the section, and then needs one more leave.
    return pthread_mutex_trylock(&section->Mutex) == 0 ? TRUE : FALSE;
}

namespace
{
// The kernel's id of the thread, read once; 0 until then.
thread_local DWORD t_ThreadId = 0;
} // namespace

DWORD GetCurrentThreadId()
{
    if (t_ThreadId == 0)
        t_ThreadId = static_cast<DWORD>(::syscall(SYS_gettid));
    return t_ThreadId;
}

// Must run in the child after fork: the forking thread's cached id is copied along with its memory
// and would still name the parent's thread.
void platform::RenewThreadIdInChild()
{
    t_ThreadId = static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
    {
        ::sched_yield();
        return;
    }
    // INFINITE is no length of time here: the loop never returns.
    if (milliseconds == INFINITE)
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL SwitchToThread()
{
    ::sched_yield();
    return TRUE;
}

namespace
{
// A manual-reset event stays signalled until Reset and lets every waiter through; an auto-reset
// event is consumed by the one wait that succeeds.
class Event : public platform::KernelObject
{
public:
    Event(bool manualReset, bool signalled) : m_ManualReset(manualReset), m_Signalled(signalled) {}

    void Set()
    {
        {
            // The flag changes under the lock so that a waiter cannot test it, miss the change and
            // then go to sleep after the notification.
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Signalled = true;
        }
        // One signal of an auto-reset event can satisfy just one waiter, so waking the others
        // would be wasted.
        if (m_ManualReset)
            m_Changed.notify_all();
        else
            m_Changed.notify_one();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Signalled = false;
    }

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        auto signalled = [this] { return m_Signalled; };
        // The predicate guards against spurious wakeups and lets a wait on an already signalled
        // event return at once. A timeout of 0 therefore just polls the flag.
        if (milliseconds == INFINITE)
            m_Changed.wait(guard, signalled);
        else if (!m_Changed.wait_for(guard, std::chrono::milliseconds(milliseconds), signalled))
            return WAIT_TIMEOUT;
        // Cleared under the same lock that saw it set, so two waiters cannot both take one signal.
        if (!m_ManualReset)
            m_Signalled = false;
        return WAIT_OBJECT_0;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool const m_ManualReset;
    bool m_Signalled;
};
} // namespace

// The name and the security attributes are ignored: two calls with the same name make two separate
// events.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR)
{
    return platform::RegisterHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return platform::RegisterHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    auto object = platform::LookupHandleAs<Event>(event);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto object = platform::LookupHandleAs<Event>(event);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}
