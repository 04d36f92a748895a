#include "YThreadTools/YBoostMultiExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
// Holds tasks until released, so counts can be read while they are unfinished.
class Gate
{
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [&] { return m_Open; });
    }
    void Open()
    {
        {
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
    YBoostMultiExecutor pool(0);
    EXPECT_EQ(pool.GetThreadCount(), std::max(1u, boost::thread::hardware_concurrency()));
    YBoostMultiExecutor two(2);
    EXPECT_EQ(two.GetThreadCount(), 2u);
}

TEST(WorkerPool, CountsByGroupUntilTasksFinish)
{
    YBoostMultiExecutor pool(4);
    Gate gate;
    pool.Add([&] { gate.Wait(); }, 7);
    pool.Add([&] { gate.Wait(); }, 7);
    pool.Add([&] { gate.Wait(); }, 0);
    EXPECT_EQ(pool.GetQueueSize(7), 2);
    EXPECT_EQ(pool.GetQueueSize(), 3);
    EXPECT_EQ(pool.GetQueueSize(0), pool.GetQueueSize());
    EXPECT_EQ(pool.GetQueueSize(5), 0);
    gate.Open();
    pool.WaitUntilDone();
    EXPECT_EQ(pool.GetQueueSize(7), 0);
    EXPECT_EQ(pool.GetQueueSize(), 0);
}

TEST(WorkerPool, WaitForOneGroupOnly)
{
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
    EXPECT_EQ(pool.GetQueueSize(theirs), 1);
    other.Open();
    pool.WaitUntilDone();
}

TEST(WorkerPool, ATaskThatThrowsStillFinishes)
{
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
    for (int round = 0; round < 300; ++round)
    {
        unsigned long long const group = YBoostMultiExecutorBase::NewGroupID();
        pool.Add([] {}, group);
        pool.Add([] {}, group);
        pool.WaitUntilDone(group);
        stillCounted += pool.GetQueueSize() != 0 ? 1 : 0;
    }
    EXPECT_EQ(stillCounted, 0);
}

TEST(WorkerPool, DestroyingSkipsQueuedTasks)
{
    std::atomic<int> started{0};
    Gate gate;
    std::thread opener;
    {
        YBoostMultiExecutor pool(1);
        pool.Add([&] {
            ++started;
            gate.Wait();
        });
        for (int i = 0; i < 10; ++i)
            pool.Add([&] { ++started; });
        while (started.load() == 0)
            std::this_thread::yield();
        // Opens the gate while the pool is being destroyed; joined before the gate goes out of scope.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.Open();
        });
    }
    opener.join();
    // The running task completed; at most the ones already taken by the single worker ran.
    EXPECT_GE(started.load(), 1);
    EXPECT_LT(started.load(), 11);
}
