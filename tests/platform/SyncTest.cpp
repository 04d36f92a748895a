/*
 * Exercises the Win32-style locks, atomics, thread ids, events, handles and debug output that the
 * platform layer offers. Second threads show what one thread alone can't, such as exclusion and
 * lost updates, and forked children show what depends on the process, such as a fresh thread id or
 * being traced. Events and a kernel object defined here both go through CloseHandle, which ties
 * the handle tests together. The debug tests capture text either through a hook in this process or
 * through a pipe from a child's stderr.
 */
#include "win32/Debug.h"
#include "win32/Handle.h"
#include "win32/Sync.h"

#include "MemoryGroup.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(PlatformSync, CriticalSectionIsReentrantAndExclusive)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    bool other = true;
    // The owner's own thread would get in again by re-entry, so exclusion shows only from another
    // thread. The join makes its answer visible before it is checked.
    std::thread([&] { other = TryEnterCriticalSection(&section) != FALSE; }).join();
    EXPECT_FALSE(other);
    // One leave for the enter and one for the successful try: after a single leave the section
    // would still be held and the next thread's try would fail.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread([&] {
        other = TryEnterCriticalSection(&section) != FALSE;
        if (other)
            LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&section);
}

TEST(PlatformSync, InterlockedOperations)
{
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    // The comparand 8 does not match 9, so nothing is stored; the old value comes back either way,
    // which is how a caller tells the two outcomes apart.
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 1);
    EXPECT_EQ(value, 4);

    // Four threads add 10000 each to one counter; an increment that was not atomic could lose
    // updates and end below 40000.
    LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&counter);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);

    // 2^40 does not fit in 32 bits, so an increment that went through a LONG would show here.
    LONGLONG big = 1LL << 40;
    EXPECT_EQ(InterlockedIncrement64(&big), (1LL << 40) + 1);
}

TEST(PlatformSync, ThreadIdsDiffer)
{
    DWORD const mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    EXPECT_NE(mine, 0u);
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
    // Linux gives a process's first thread the process id as its thread id, so this holds only
    // while the test runs on the main thread.
    EXPECT_EQ(mine, GetCurrentProcessId()) << "the main thread's id is the process id";
}

// A child made by fork runs on a thread of its own: the id the parent's thread read before is not the child's.
TEST(PlatformSync, AForkedChildAnswersItsOwnThreadId)
{
    DWORD const parent = GetCurrentThreadId();
    std::string const seen = testsupport::InChildWithin(
        [&] {
            DWORD const child = GetCurrentThreadId();
            // The kernel is asked directly, so an id remembered from before the fork can't pass
            // for the child's.
            return child == static_cast<DWORD>(::syscall(SYS_gettid)) && child != parent ? "its own" : "the parent's";
        },
        std::chrono::seconds(60));
    EXPECT_EQ("its own", seen);
}

TEST(PlatformSync, EventsThroughHandles)
{
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(manual, nullptr);
    // A manual-reset event stays signalled after a wait, so a second wait succeeds too, until
    // ResetEvent.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 1), WAIT_TIMEOUT);
    // The order of the set and the wait does not matter: the event keeps the signal until a wait
    // takes it. That wait uses it up, so the poll after the join times out.
    std::thread signaller([&] { SetEvent(automatic); });
    EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
    signaller.join();
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    // Cleared so that the code read below can only come from the second close.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(manual));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(manual));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(PlatformSync, HandleValuesAreNotReused)
{
    // Each event is closed before the next is made, so the set catches a value handed out again
    // after its close.
    std::set<HANDLE> seen;
    for (int i = 0; i < 10; ++i)
    {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "named");
        EXPECT_TRUE(seen.insert(event).second);
        CloseHandle(event);
    }
}

TEST(PlatformSync, CloseReportsTheObjectsError)
{
    struct Failing : public platform::KernelObject
    {
        // The code returned here is what CloseHandle reports as the last error, with FALSE as its
        // result. The handle is gone all the same, as the lookup at the end shows.
        DWORD Close() override { return ERROR_DISK_FULL; }
    };
    HANDLE handle = platform::RegisterHandle(std::make_shared<Failing>());
    EXPECT_TRUE(platform::LookupHandleAs<Failing>(handle) != nullptr);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(platform::LookupHandle(handle), nullptr);
}

TEST(PlatformDebug, HookSeesTextsWithoutADebugger)
{
    std::vector<std::wstring> texts;
    // The hook holds a reference to texts, so the previous one must be put back before texts goes
    // out of scope.
    auto previous = platform::SetDebugOutputHook([&](std::wstring const& text) { texts.push_back(text); });
    OutputDebugStringW(L"wide \u20ac");
    // E2 82 AC is valid UTF-8 and becomes U+20AC; the stray FF becomes U+00FF, the character of
    // the same number, not U+FFFD.
    OutputDebugStringA("narrow \xE2\x82\xAC \xFF");
    OutputDebugStringW(nullptr);
    platform::SetDebugOutputHook(previous);
    OutputDebugStringW(L"not seen");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"wide \u20ac");
    EXPECT_EQ(texts[1], L"narrow \u20ac \u00ff");
    EXPECT_EQ(texts[2], L"");
}

namespace
{
// What a child process writes to stderr when it hands a text to the debugger output, traced or not.
std::string ChildDebugOutput(bool bTraced)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // This makes the parent the tracer. Where it is refused, exit code 3 turns into "child
        // failed", which the caller takes as a reason to skip.
        if (bTraced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        OutputDebugStringW(L"to the debugger \u20ac\r\n");
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    // The read ends only when no write end is open, hence the parent's close of its own copy
    // first. Draining before waitpid keeps a child from blocking on a full pipe.
    while ((got = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return out;
}
} // namespace

TEST(PlatformDebug, StderrOnlyWhileTraced)
{
    EXPECT_EQ(ChildDebugOutput(false), "");
    std::string const traced = ChildDebugOutput(true);
    if (traced == "child failed")
        GTEST_SKIP() << "this machine does not allow a process to be traced";
    EXPECT_EQ(traced, "to the debugger \xE2\x82\xAC\r\n");
}
