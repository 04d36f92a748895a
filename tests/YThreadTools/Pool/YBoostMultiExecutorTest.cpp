/*
 * Checks a thread pool that counts unfinished tasks in total and by group, waits for either, and
 * keeps working with fewer threads than asked for or none. Gate holds tasks unfinished so that
 * counts can be read at a known point; it must be opened before anything waits for those tasks, or
 * the wait never ends. ThreadStartLimit and the start hook make thread starts fail, and have to be
 * in place before the pool is constructed, because its threads start there.
 */
#include "YThreadTools/YBoostMultiExecutor.h"

#include "LogCapture.h"
#include "ThreadStarts.h"
#include "win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Holds tasks until released, so counts can be read while they are unfinished.
class Gate
{
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The condition is checked before sleeping and after each wake-up, so a task that arrives
        // after Open passes straight through and a spurious wake-up does not release it. The gate
        // never closes again.
        m_Condition.wait(lock, [&] { return m_Open; });
    }
    void Open()
    {
        {
            // Setting the flag under the mutex keeps a waiter from missing the notification
            // between its check and its sleep. The lock is released before notifying, so woken
            // tasks do not run into it.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Open = true;
        }
        m_Condition.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Open = false;
};
} // namespace

TEST(WorkerPool, ZeroThreadsMeansOnePerHardwareThread)
{
    // 0 is a request for the default size, not for an empty pool.
    YBoostMultiExecutor pool(0);
    EXPECT_EQ(pool.GetThreadCount(), platform::ProcessorsToRunOn());
    YBoostMultiExecutor two(2);
    EXPECT_EQ(two.GetThreadCount(), 2u);
}

TEST(WorkerPool, CountsByGroupUntilTasksFinish)
{
    YBoostMultiExecutor pool(4);
    Gate gate;
    // Four threads can take all three tasks at once, so the counts below include tasks that are
    // running and not just those still queued.
    pool.Add([&] { gate.Wait(); }, 7);
    pool.Add([&] { gate.Wait(); }, 7);
    pool.Add([&] { gate.Wait(); }, 0);
    EXPECT_EQ(pool.GetQueueSize(7), 2);
    EXPECT_EQ(pool.GetQueueSize(), 3);
    // Group 0 stands for the whole pool: the answer is 3, not 1, although only one task was added
    // under 0.
    EXPECT_EQ(pool.GetQueueSize(0), pool.GetQueueSize());
    // A group that never had a task counts as empty rather than as an error.
    EXPECT_EQ(pool.GetQueueSize(5), 0);
    gate.Open();
    pool.WaitUntilDone();
    EXPECT_EQ(pool.GetQueueSize(7), 0);
    EXPECT_EQ(pool.GetQueueSize(), 0);
}

TEST(WorkerPool, WaitForOneGroupOnly)
{
    // Two threads are needed: one is held by the gated task while the other works through the 20.
    // With a single thread the wait for this group would never return.
    YBoostMultiExecutor pool(2);
    Gate other;
    std::atomic<int> done{0};
    unsigned long long mine = YBoostMultiExecutorBase::NewGroupID();
    unsigned long long theirs = YBoostMultiExecutorBase::NewGroupID();
    EXPECT_NE(mine, theirs);
    pool.Add([&] { other.Wait(); }, theirs);
    for (int i = 0; i < 20; ++i)
        pool.Add([&] { ++done; }, mine);
    pool.WaitUntilDone(mine);
    EXPECT_EQ(done.load(), 20);
    // The other group's task is still held, which proves the wait looked at its own group alone.
    EXPECT_EQ(pool.GetQueueSize(theirs), 1);
    other.Open();
    pool.WaitUntilDone();
}

TEST(WorkerPool, ATaskThatThrowsStillFinishes)
{
    // With one worker both tasks depend on the same thread.
    YBoostMultiExecutor pool(1);
    pool.Add([] { throw std::runtime_error("task failed"); }, 3);
    std::atomic<bool> ran{false};
    pool.Add([&] { ran = true; }, 3);
    pool.WaitUntilDone(3);
    EXPECT_TRUE(ran.load()); // the worker survived the first task
    EXPECT_EQ(pool.GetQueueSize(), 0);
}

TEST(WorkerPool, AGroupsTasksAreOutOfTheCountWhenItsWaiterReturns)
{
    // The group's entry and the count drop together: a waiter woken by one task's end never finds the next task
    // gone from the group and still counted.
    YBoostMultiExecutor pool(2);
    int stillCounted = 0;
    // The gap between a task leaving its group and leaving the count would be very short, so empty
    // tasks and many rounds raise the chance of hitting it.
    for (int round = 0; round < 300; ++round)
    {
        unsigned long long const group = YBoostMultiExecutorBase::NewGroupID();
        pool.Add([] {}, group);
        pool.Add([] {}, group);
        pool.WaitUntilDone(group);
        // No other group has tasks here, so the total must already be 0 when the wait returns.
        stillCounted += pool.GetQueueSize() != 0 ? 1 : 0;
    }
    EXPECT_EQ(stillCounted, 0);
}

namespace
{
// A pool whose service a test can watch while the pool is destroyed: the service lives until its threads are joined.
class WatchedPool : public YBoostMultiExecutor
{
public:
    using YBoostMultiExecutor::YBoostMultiExecutor;
    boost::asio::io_service& Service() { return m_IOService; }
};
} // namespace

TEST(WorkerPool, DestroyingSkipsQueuedTasks)
{
    std::atomic<int> started{0};
    Gate gate;
    std::thread opener;
    {
        // The inner block destroys the pool while the gate, the counter and the opener thread, all
        // declared outside it, still exist for the running task.
        WatchedPool pool(1);
        boost::asio::io_service* const service = &pool.Service();
        pool.Add([&] {
            ++started;
            gate.Wait();
        });
        for (int i = 0; i < 10; ++i)
            pool.Add([&] { ++started; });
        // The destructor must not start before the first task is running; otherwise that task
        // could be skipped as well and the count would stay 0.
        while (started.load() == 0)
            std::this_thread::yield();
        // Opens the gate once the destructor has stopped the service (after 30 s whatever it did: the queued tasks
        // then run and the test fails); joined before the gate goes out of scope.
        opener = std::thread([service, &gate] {
            for (int i = 0; i < 30000 && !service->stopped(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.Open();
        });
    }
    opener.join();
    // The running task completed; at most the ones already taken by the single worker ran.
    EXPECT_GE(started.load(), 1);
    // 11 would be the held task plus all 10 queued ones, meaning that the destructor had let the
    // queue run to its end.
    EXPECT_LT(started.load(), 11);
}

namespace
{
// The pool's warning lines.
std::vector<std::wstring> PoolWarnings(testsupport::LogCapture& capture)
{
    std::vector<std::wstring> warnings;
    // Filtering by prefix keeps warnings from other code out of the exact counts the tests check.
    for (std::wstring const& line : capture.Bare(LOG_CH_WARNING))
        if (line.rfind(L"Worker pool - ", 0) == 0)
            warnings.push_back(line);
    return warnings;
}
} // namespace

TEST(WorkerPool, KeepsTheThreadsItGetsAndRunsEveryTask)
{
    struct Case
    {
        // The number of thread starts allowed, beside the number the pool asks for. With 1 of 4
        // the pool keeps one thread and warns; with 6 of 2 the limit is never reached, so it has
        // two threads and no warning.
        unsigned long long granted;
        unsigned long long asked;
    } const cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {6, 2}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.granted << " of " << c.asked);
        testsupport::LogCapture capture;
        std::thread::id const caller = std::this_thread::get_id();
        std::atomic<int> done{0}, onCaller{0};
        unsigned long long const granted = std::min(c.granted, c.asked);
        {
            // Declared before the pool, the limit covers its constructor and is lifted only after
            // the pool is destroyed.
            testsupport::ThreadStartLimit const limit(c.granted);
            YBoostMultiExecutor pool(c.asked);
            EXPECT_EQ(pool.GetThreadCount(), granted);
            unsigned long long const mine = YBoostMultiExecutorBase::NewGroupID();
            for (int i = 0; i < 20; ++i)
                pool.Add(
                    [&] {
                        onCaller += std::this_thread::get_id() == caller ? 1 : 0;
                        ++done;
                    },
                    i % 2 == 0 ? mine : 0);
            // Even values of i belong to this group, so this waits for 10 of the 20 tasks; the
            // other 10 are covered by the wait for everything below.
            pool.WaitUntilDone(mine);
            EXPECT_EQ(pool.GetQueueSize(mine), 0);
            pool.WaitUntilDone();
            EXPECT_EQ(pool.GetQueueSize(), 0);
        }
        EXPECT_EQ(done.load(), 20);
        // Without a thread every task runs at once on the caller; with one, never there.
        EXPECT_EQ(onCaller.load(), granted == 0 ? 20 : 0);
        std::vector<std::wstring> const warnings = PoolWarnings(capture);
        if (granted < c.asked)
        {
            // One warning sums up the whole shortfall, however many threads are lacking: 0 of 4
            // gives a single line, not four.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], L"Worker pool - WARN - threads started - " + std::to_wstring(granted) + L" of " +
                                       std::to_wstring(c.asked) + L" - boost::thread_resource_error: " +
                                       std::wstring(L"Resource temporarily unavailable"));
        }
        else
            EXPECT_TRUE(warnings.empty());
    }
}

TEST(WorkerPool, APoolOfOneStartedThreadCountsItsQueuedTasks)
{
    // The pool asks for one thread per processor and gets one, so this also covers a default size
    // cut short.
    testsupport::ThreadStartLimit const limit(1);
    YBoostMultiExecutor pool(0);
    ASSERT_EQ(pool.GetThreadCount(), 1u);
    Gate gate;
    pool.Add([&] { gate.Wait(); }, 7);
    pool.Add([] {}, 7);
    pool.Add([] {}, 0);
    // The one thread holds the first task; the others wait in the queue.
    EXPECT_EQ(pool.GetQueueSize(7), 2);
    // The running task and the two queued ones make 3, and the first two of them belong to group
    // 7.
    EXPECT_EQ(pool.GetQueueSize(), 3);
    gate.Open();
    pool.WaitUntilDone(7);
    pool.WaitUntilDone();
    EXPECT_EQ(pool.GetQueueSize(), 0);
}

TEST(WorkerPool, AnyFailureToStartAThreadLeavesThePoolSmaller)
{
    struct Refusal
    {
        // The hook gets the number of threads started so far, so it refuses the third. It throws
        // an int, which no handler for std::exception catches; this is why the log line below says
        // "unknown exception".
        static void Other(unsigned long long started)
        {
            if (started == 2)
                throw 5;
        }
    };
    testsupport::LogCapture capture;
    // Setting a hook returns the one it replaces. The old hook is put back after the pool's block
    // has ended, and that call also confirms that this hook was still in place.
    YBoostMultiExecutor::IThreadStartHook const previous = YBoostMultiExecutor::SetThreadStartHook(&Refusal::Other);
    {
        YBoostMultiExecutor pool(3);
        EXPECT_EQ(pool.GetThreadCount(), 2u);
        std::atomic<bool> ran{false};
        pool.Add([&] { ran = true; });
        pool.WaitUntilDone();
        EXPECT_TRUE(ran.load());
    }
    EXPECT_EQ(YBoostMultiExecutor::SetThreadStartHook(previous), &Refusal::Other);
    std::vector<std::wstring> const warnings = PoolWarnings(capture);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], L"Worker pool - WARN - threads started - 2 of 3 - unknown exception");
}

TEST(WorkerPool, APoolWithoutAThreadRunsATaskThatThrowsAndGoesOn)
{
    testsupport::ThreadStartLimit const limit(0);
    YBoostMultiExecutor pool(2);
    ASSERT_EQ(pool.GetThreadCount(), 0u);
    // With no threads the task runs inside Add on this thread. Its exception must be caught in
    // there, or it would leave the test body and the second task would never be added.
    pool.Add([] { throw std::runtime_error("task failed"); }, 3);
    std::atomic<bool> ran{false};
    pool.Add([&] { ran = true; }, 3);
    // Both tasks finished within Add, so this must return at once; a failed task that was still
    // counted would block it forever.
    pool.WaitUntilDone(3);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(pool.GetQueueSize(), 0);
}
