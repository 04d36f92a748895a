// The room across fork: a fork never waits for a thread that measures the room, whether inside the measure hook or
// waiting for its group's record that another open file holds locked, and the child plans on with its own thread; the
// pages its children keep after it let go of them leave no room; a fork beside a refused decode's line is done.
#include "Files.h"
#include "ForkFixtures.h"
#include "LogCapture.h"
#include "MemoryGroup.h"
#include "PhotoFixtures.h"
#include "Samples.h"
#include "Sanitized.h"
#include "YLimits.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicRoom.h"
#include "YGfx/YImage.h"
#include "YGfx/YPixelMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;
// A fork or a child not done by then has hung.
constexpr std::chrono::seconds kWait = forktests::kChildWait;

// The room of a group of 8 GiB with nothing used.
void Figures(YHeicRoom::IMeasure& measure)
{
    measure.m_Group = true;
    measure.m_GroupLimit = 8192 * kMiB;
}

void FreeMeasure(YHeicRoom::IMeasure& measure, bool)
{
    Figures(measure);
}

// The room a fresh measure leaves, or 0.
unsigned long long Left()
{
    unsigned long long left = 0;
    return YHeicRoom::Left(left) ? left : 0;
}

// A measure hook that keeps the thread measuring inside it until let go; with m_ForkInside, that thread forks from
// inside it first (the child goes on with the measure).
struct IHeldMeasure
{
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Entered = false;
    bool m_LetGo = false;
    bool m_ForkInside = false;
    bool m_InChild = false;
    pid_t m_Child = -1;
};
IHeldMeasure g_Held;

void HeldMeasure(YHeicRoom::IMeasure& measure, bool)
{
    Figures(measure);
    if (g_Held.m_InChild)
        return;
    if (g_Held.m_ForkInside)
    {
        pid_t const child = ::fork();
        if (child == 0)
        {
            g_Held.m_InChild = true;
            return;
        }
        g_Held.m_Child = child;
    }
    std::unique_lock<std::mutex> lock(g_Held.m_Mutex);
    g_Held.m_Entered = true;
    g_Held.m_Changed.notify_all();
    g_Held.m_Changed.wait(lock, [] { return g_Held.m_LetGo; });
}

// A thread measuring the room inside HeldMeasure while it lives; with `forkInside`, forked from inside the measure: its
// child measures again once its first measure is done and ends with 0 when both measured the room.
class MeasureInside
{
public:
    explicit MeasureInside(bool forkInside) : m_Previous(YHeicRoom::SetMeasureHook(&HeldMeasure))
    {
        g_Held.m_Entered = g_Held.m_LetGo = g_Held.m_InChild = false;
        g_Held.m_ForkInside = forkInside;
        g_Held.m_Child = -1;
        m_Thread = std::thread([] {
            unsigned long long const first = Left();
            if (g_Held.m_InChild)
                ::_exit(first != 0 && Left() == first ? 0 : 1);
        });
    }
    ~MeasureInside()
    {
        LetGo();
        m_Thread.join();
        YHeicRoom::SetMeasureHook(m_Previous);
    }
    MeasureInside(MeasureInside const&) = delete;
    MeasureInside& operator=(MeasureInside const&) = delete;

    bool Entered()
    {
        std::unique_lock<std::mutex> lock(g_Held.m_Mutex);
        return g_Held.m_Changed.wait_for(lock, kWait, [] { return g_Held.m_Entered; });
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(g_Held.m_Mutex);
        g_Held.m_LetGo = true;
        g_Held.m_Changed.notify_all();
    }

private:
    YHeicRoom::IMeasureHook m_Previous;
    std::thread m_Thread;
};

// Whether the thread sleeps or tries a file lock (the record's lock, tried again every 200 µs).
bool WaitsForALock(pid_t thread)
{
    std::string const text = testsupport::ReadFileText("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long const call = std::strtol(text.c_str(), nullptr, 10);
    return !text.empty() && (call == SYS_clock_nanosleep || call == SYS_nanosleep || call == SYS_flock);
}
} // namespace

// A fork while another thread is inside a measure is done while that thread still measures; the child measures the room
// with its own thread, the turn the other thread had being free there.
TEST(RoomFork, IsNotHeldUpByAThreadInsideAMeasure)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    MeasureInside measuring(false);
    ASSERT_TRUE(measuring.Entered());
    forktests::ForkAside fork([] {
        YHeicRoom::SetMeasureHook(&FreeMeasure);
        return Left() != 0 ? 0 : 1;
    });
    bool const inTime = fork.ForkedWithin(kWait);
    measuring.LetGo();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(0, fork.Child());
}

// A thread that forks from inside a measure (the measure hook) goes on with it in the child, and measures again there.
TEST(RoomFork, AChildForkedInsideAMeasureGoesOnWithIt)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    MeasureInside measuring(true);
    ASSERT_TRUE(measuring.Entered());
    pid_t const child = g_Held.m_Child;
    measuring.LetGo();
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, testsupport::AwaitChild(child, kWait));
}

// In a real group whose record another open file holds locked (as another process of the group would), a thread
// measuring the room waits for the record's lock; a fork meanwhile is done at once, and the thread, once the lock is
// let go, measures with the record: it counts what the group's other process set aside.
TEST(RoomFork, IsNotHeldUpByAThreadWaitingForTheGroupsRecord)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        constexpr unsigned long long kOthers = 256 * kMiB;
        testsupport::RecordHolder other(kOthers, true);
        if (!other.Written())
            return other.Message().rfind("skip: ", 0) == 0 ? other.Message()
                                                           : "the other's entry was not written: " + other.Message();
        unsigned long long const shared = Left();
        int const fd = ::open(other.Message().c_str(), O_RDWR | O_CLOEXEC);
        if (shared == 0 || fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return std::string("the record was not locked");
        std::atomic<pid_t> thread{0};
        unsigned long long measured = 0;
        std::thread measuring([&] {
            thread = static_cast<pid_t>(::syscall(SYS_gettid));
            measured = Left();
        });
        auto const until = std::chrono::steady_clock::now() + kWait;
        bool waits = false;
        while (!(waits = thread != 0 && WaitsForALock(thread)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pid_t const child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::flock(fd, LOCK_UN);
        ::close(fd);
        measuring.join();
        if (!waits)
            return std::string("the thread never waited for the record's lock");
        if (child < 0 || testsupport::AwaitChild(child, kWait) != 0)
            return std::string("the child did not end");
        // Planned alone, the room would be larger by what the other set aside and its margin.
        return measured != 0 && measured < shared + kOthers / 2
                   ? std::string()
                   : "measured without the record: " + std::to_string(measured) + " beside " + std::to_string(shared);
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}

// A host in a small group writes each picture into the block kept from the one before, forks a child while it holds the
// picture, and lets go of it. Given back with MADV_FREE, the block stayed on the kernel's file lists, and the children
// kept its pages, written again, which the kernel cannot reclaim; now the block kept is given back at once in a group,
// and a child drops the pages of the pictures its parent holds: the children keep none of them, the room is what it is
// without them, and what it leaves a decode is touched without the kernel killing anything.
TEST(RoomFork, BlocksItsChildrenKeepAreNotRoom)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        // Above the allocator's largest threshold for mapping a block of its own, so that letting go unmaps it.
        constexpr unsigned long long kPicture = 40 * kMiB;
        constexpr int kChildren = 4;
        unsigned long long const alone = Left();
        int ends[2] = {-1, -1};
        int ready[2] = {-1, -1};
        if (alone == 0 || ::pipe(ends) != 0 || ::pipe(ready) != 0)
            return std::string("no room measured");
        std::vector<pid_t> children;
        for (int i = 0; i < kChildren; ++i)
        {
            unsigned char* const first = YPixelMemory::Allocate(kPicture);
            std::memset(first, i, kPicture);
            YPixelMemory::Free(first, kPicture);
            unsigned char* const picture = YPixelMemory::Allocate(kPicture);
            std::memset(picture, i + 1, kPicture);
            pid_t const child = ::fork();
            if (child == 0)
            {
                // Its fork handler has run by now: it says so, then waits for the end.
                char end = 0;
                ::close(ends[1]);
                ::close(ready[0]);
                bool const said = ::write(ready[1], "r", 1) == 1;
                ::_exit(said && ::read(ends[0], &end, 1) == 0 ? 0 : 1);
            }
            children.push_back(child);
            YPixelMemory::Free(picture, kPicture);
            YPixelMemory::ReleaseKept();
        }
        ::close(ends[0]);
        ::close(ready[1]);
        // Measured once every child has run its fork handler (on a loaded machine a child may run late).
        char said[kChildren];
        std::size_t heard = 0;
        for (ssize_t got = 0; heard < sizeof(said) && (got = ::read(ready[0], said + heard, sizeof(said) - heard)) > 0;)
            heard += static_cast<std::size_t>(got);
        ::close(ready[0]);
        unsigned long long const left = Left();
        std::string result;
        if (left + 16 * kMiB < alone)
            result = "the children keep their parent's pictures: " + std::to_string(left >> 20) + " MiB left, " +
                     std::to_string(alone >> 20) + " MiB alone";
        // Touched whole, what the room leaves (but for what this check itself allocates meanwhile) fits beside them.
        unsigned long long const decode = left > 8 * kMiB ? left - 8 * kMiB : 0;
        {
            YHeicRoom::IReservation room;
            if (!room.Take(decode))
                result = "what is left could not be set aside: " + std::to_string(decode >> 20) + " MiB";
            std::unique_ptr<unsigned char[]> const pixels(new unsigned char[decode]);
            std::memset(pixels.get(), 7, decode);
            room.Touched(decode);
        }
        ::close(ends[1]);
        for (pid_t child : children)
            if (testsupport::AwaitChild(child, kWait) != 0)
                result = "a child did not end";
        return result;
    });
    EXPECT_EQ("", message);
    EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
}

namespace
{
// What a child made by fork still shares with its parent, and whether the group is busy: 1 GiB of which 900 MiB are
// used, one other process holding room (a decode of 64 MiB waits for it); else 8 GiB with nothing used.
unsigned long long g_Shared = 0;
bool g_Busy = false;

void SharingMeasure(YHeicRoom::IMeasure& measure, bool)
{
    Figures(measure);
    measure.m_GroupShared = g_Shared;
    if (!g_Busy)
        return;
    measure.m_GroupLimit = 1024 * kMiB;
    measure.m_GroupUsage = 900 * kMiB;
    measure.m_GroupOthersHolding = 1;
}

// Threads of this process each holding a reservation of the size until the object goes.
class ParentDecodes
{
public:
    ParentDecodes(unsigned threads, unsigned long long bytes)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_Threads.emplace_back([this, bytes] {
                YHeicRoom::IReservation held;
                bool const taken = held.Take(bytes);
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Taken += taken ? 1 : 0;
                ++m_Ready;
                m_Changed.notify_all();
                m_Changed.wait(lock, [this] { return m_Done; });
            });
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this, threads] { return m_Ready == threads; });
    }
    ~ParentDecodes()
    {
        {
            std::lock_guard<std::mutex> const lock(m_Mutex);
            m_Done = true;
            m_Changed.notify_all();
        }
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    ParentDecodes(ParentDecodes const&) = delete;
    ParentDecodes& operator=(ParentDecodes const&) = delete;

    unsigned Taken() const { return m_Taken; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    unsigned m_Ready = 0;
    unsigned m_Taken = 0;
    bool m_Done = false;
    std::vector<std::thread> m_Threads;
};
} // namespace

// A child forked while other threads of its parent have decodes in flight counts, as room it holds, what it still
// shares of the pages those decodes go on writing (no more than they set aside), until they end; one forked while none
// was in flight counts nothing.
TEST(RoomFork, AChildCountsWhatItSharesWithItsParentsDecodesUntilTheyEnd)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&SharingMeasure);
    g_Busy = false;
    unsigned long long const alone = Left();
    struct Case
    {
        unsigned threads;
        unsigned long long reserved, shared, counted;
    };
    Case const cases[] = {
        {0, 0, 48 * kMiB, 0},
        {1, 64 * kMiB, 48 * kMiB, 48 * kMiB},
        {2, 16 * kMiB, 48 * kMiB, 32 * kMiB},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.threads) + " threads of the parent in flight");
        g_Shared = c.shared;
        auto decodes = std::make_unique<ParentDecodes>(c.threads, c.reserved);
        ASSERT_EQ(c.threads, decodes->Taken());
        int ask[2] = {-1, -1}, tell[2] = {-1, -1};
        ASSERT_EQ(0, ::pipe(ask));
        ASSERT_EQ(0, ::pipe(tell));
        pid_t const child = ::fork();
        if (child == 0)
        {
            ::close(ask[0]);
            ::close(tell[1]);
            // While they go on, then once they have ended.
            unsigned long long figures[4] = {Left(), YHeicRoom::SharedWithParent(), 0, 0};
            char go = 0;
            bool const told = ::write(ask[1], figures, 2 * sizeof(figures[0])) > 0 && ::read(tell[0], &go, 1) == 1;
            figures[2] = Left();
            figures[3] = YHeicRoom::SharedWithParent();
            ::_exit(told && ::write(ask[1], figures + 2, 2 * sizeof(figures[0])) > 0 ? 0 : 1);
        }
        ::close(ask[1]);
        ::close(tell[0]);
        unsigned long long during[2] = {0, 0}, after[2] = {0, 0};
        bool const first = ::read(ask[0], during, sizeof(during)) == static_cast<ssize_t>(sizeof(during));
        decodes.reset();
        bool const second = ::write(tell[1], "g", 1) == 1 &&
                            ::read(ask[0], after, sizeof(after)) == static_cast<ssize_t>(sizeof(after));
        ::close(ask[0]);
        ::close(tell[1]);
        EXPECT_EQ(0, testsupport::AwaitChild(child, kWait));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(c.counted, during[1]);
        EXPECT_EQ(alone - c.counted, during[0]);
        EXPECT_EQ(0u, after[1]);
        EXPECT_EQ(alone, after[0]);
    }
    YHeicRoom::SetMeasureHook(previous);
}

namespace
{
// A child of this process that waits for room in the busy group (SharingMeasure) with an allowance of 4 s, once it has
// read a byte from `go` (when given): it ends with 0 when it waited all of it, 1 when it was refused
// sooner, 2 when it got room.
pid_t WaitingChild(int go = -1)
{
    pid_t const child = ::fork();
    if (child == 0)
    {
        char byte = 0;
        if (go >= 0 && ::read(go, &byte, 1) < 0)
            ::_exit(3);
        g_Busy = true;
        YHeicRoom::IWait wait(std::chrono::seconds(4));
        auto const start = std::chrono::steady_clock::now();
        YHeicRoom::IReservation room;
        bool const entered = room.Enter(64 * kMiB, &wait);
        bool const waited = std::chrono::steady_clock::now() - start >= std::chrono::seconds(3);
        ::_exit(entered ? 2 : waited ? 0 : 1);
    }
    return child;
}

// How many of the children waited (0) and how many were refused sooner (1).
std::pair<int, int> Waited(std::vector<pid_t> const& children)
{
    std::pair<int, int> ends{0, 0};
    for (pid_t child : children)
    {
        int const end = testsupport::AwaitChild(child, kWait);
        ends.first += end == 0 ? 1 : 0;
        ends.second += end == 1 ? 1 : 0;
    }
    return ends;
}
} // namespace

// Children forked one after the other while those before wait for room wait few at a time, beside their parent's
// decodes in flight on one thread or none: YLimits::ForkedChildrenWaiting of them, the others refused at once; beside
// its decodes on two threads none waits. Children forked together before any of them waits (a pool's workers) all
// wait.
TEST(RoomFork, ChildrenForkedBesideWaitingOnesWaitFewAtATime)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&SharingMeasure);
    g_Shared = 0;
    g_Busy = false;
    for (unsigned threads : {0u, 1u, 2u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads of the parent in flight");
        ParentDecodes const decodes(threads, 96 * kMiB);
        ASSERT_EQ(threads, decodes.Taken());
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i)
        {
            children.push_back(WaitingChild());
            // Each waits (its place marked) before the next is forked.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        int const waiting = threads < YLimits::ForkedChildParentThreads ? static_cast<int>(YLimits::ForkedChildrenWaiting) : 0;
        EXPECT_EQ(std::make_pair(waiting, 6 - waiting), Waited(children));
    }
    int go[2] = {-1, -1};
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> pool;
    for (int i = 0; i < 6; ++i)
        pool.push_back(WaitingChild(go[0]));
    EXPECT_EQ(6, ::write(go[1], "gggggg", 6));
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(std::make_pair(6, 0), Waited(pool));
    YHeicRoom::SetMeasureHook(previous);
}

// Whether a child may wait is read at each of its measures, not at its fork: one forked while its parent decodes on
// two threads waits once those decodes have ended, and one forked before they began is refused at once while they go
// on.
TEST(RoomFork, AChildWaitsAsItsParentDecodesNowNotAsAtItsFork)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&SharingMeasure);
    g_Shared = 0;
    g_Busy = false;
    for (bool decodingAtFork : {true, false})
    {
        SCOPED_TRACE(decodingAtFork ? "forked beside decodes on two threads" : "decodes on two threads after the fork");
        int go[2] = {-1, -1};
        ASSERT_EQ(0, ::pipe(go));
        auto atFork = std::make_unique<ParentDecodes>(decodingAtFork ? 2 : 0, 96 * kMiB);
        pid_t const child = WaitingChild(go[0]);
        atFork.reset();
        ParentDecodes const now(decodingAtFork ? 0 : 2, 96 * kMiB);
        EXPECT_EQ(1, ::write(go[1], "g", 1));
        ::close(go[0]);
        ::close(go[1]);
        EXPECT_EQ(decodingAtFork ? 0 : 1, testsupport::AwaitChild(child, kWait));
    }
    YHeicRoom::SetMeasureHook(previous);
}

// A waiting child's place is free once the child has ended, reaped or not (a zombie), or has not marked it for a while
// (stopped): the next children wait in it.
TEST(RoomFork, AnEndedOrStoppedChildLeavesItsPlaceToTheNext)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&SharingMeasure);
    g_Shared = 0;
    g_Busy = false;
    for (int signal : {SIGKILL, SIGSTOP})
    {
        SCOPED_TRACE(signal == SIGKILL ? "killed, not reaped" : "stopped");
        std::vector<pid_t> first;
        for (int i = 0; i < 4; ++i)
        {
            first.push_back(WaitingChild());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Once they wait (their places marked), they are killed or stopped, and left so.
        for (pid_t child : first)
            ::kill(child, signal);
        if (signal == SIGSTOP)
            std::this_thread::sleep_for(std::chrono::milliseconds(YLimits::ForkedChildPlaceMilliseconds + 500));
        std::vector<pid_t> next;
        for (int i = 0; i < 2; ++i)
        {
            next.push_back(WaitingChild());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(std::make_pair(2, 0), Waited(next));
        for (pid_t child : first)
        {
            ::kill(child, SIGKILL);
            testsupport::AwaitChild(child, kWait);
        }
    }
    YHeicRoom::SetMeasureHook(previous);
}

// The block kept for the next picture of its size is offered back lazily: the kernel keeps its pages on its file lists
// (where a group's figures count them as page cache it may reclaim) until it needs them. A picture written into them
// again can no longer be reclaimed but stays on those lists: the room counts it as used until it is freed.
TEST(RoomFork, APictureInTheKeptBlockCountsAsUsed)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        constexpr unsigned long long kPicture = 64 * kMiB;
        if (Left() == 0)
            return std::string("no room measured");
        unsigned char* picture = YPixelMemory::Allocate(kPicture);
        std::memset(picture, 3, kPicture);
        YPixelMemory::Free(picture, kPicture);
        picture = YPixelMemory::Allocate(kPicture);
        std::memset(picture, 4, kPicture);
        unsigned long long const unseen = YPixelMemory::UnseenBytes();
        // The room the group's figures (a hook's, fixed) leave beside it, and once it is freed.
        YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&FreeMeasure);
        unsigned long long const beside = Left();
        YPixelMemory::Free(picture, kPicture);
        unsigned long long const freed = Left();
        YHeicRoom::SetMeasureHook(previous);
        YPixelMemory::ReleaseKept();
        if (unseen < kPicture * 3 / 4)
            return "the picture reused " + std::to_string(unseen >> 20) + " MiB of the kept block's pages";
        if (YPixelMemory::UnseenBytes() != 0)
            return std::string("still counted once freed");
        return freed - beside == unseen ? std::string()
                                        : "the room grew by " + std::to_string((freed - beside) >> 20) +
                                              " MiB when the picture was freed, not " + std::to_string(unseen >> 20);
    });
    EXPECT_EQ("", message);
}

namespace
{
std::atomic<unsigned> g_Trims{0};
} // namespace

// Counts the calls of the allocator's trim made from this program (the module's code is linked into it).
extern "C" int malloc_trim(size_t)
{
    ++g_Trims;
    return 0;
}

// In a child made by fork the heap is its parent's: a trim there walks pages it shares, gives the group nothing and,
// under the group's record's lock, held up the group's other processes until they planned without it. A child short
// of room in a group never trims its heap.
TEST(RoomFork, AChildShortOfRoomTrimsNoHeap)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long const left = Left();
        if (left == 0)
            return std::string("no room measured");
        return testsupport::InChild([left] {
            g_Trims = 0;
            YHeicRoom::IReservation room;
            bool const entered = room.Enter(left + 64 * kMiB);
            if (entered)
                return std::string("the child got more room than there is");
            return g_Trims.load() == 0 ? std::string()
                                       : "the child trimmed its heap " + std::to_string(g_Trims.load()) + " times";
        });
    });
    EXPECT_EQ("", message);
}

// A process that does not get its group's record's lock in time (another process of the group holds it, stopped) does
// not plan as if alone: its decode waits for the lock and is refused, its line saying why; once the lock is let go, a
// decode that waits gets its room.
TEST(RoomFork, ADecodeThatDoesNotGetTheRecordsLockIsRefused)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        testsupport::RecordHolderOptions options;
        options.m_KeepLocked = true;
        auto other = std::make_unique<testsupport::RecordHolder>(16 * kMiB, true, options);
        if (!other->Written())
            return other->Message().rfind("skip: ", 0) == 0 ? other->Message()
                                                            : "the other's entry was not written: " + other->Message();
        {
            YHeicRoom::IWait wait(std::chrono::seconds(3));
            YHeicRoom::IReservation room;
            if (room.Enter(64 * kMiB, &wait))
                return std::string("planned without the group's record");
            std::string const note = YHeicRoom::RefusalNote();
            if (note.find(" - the lock of ") == std::string::npos ||
                note.find(" was not had in time") == std::string::npos)
                return "the refusal does not say why: \"" + note + "\"";
        }
        std::thread letGo([&other] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            other.reset();
        });
        YHeicRoom::IWait wait(std::chrono::seconds(10));
        YHeicRoom::IReservation room;
        bool const entered = room.Enter(64 * kMiB, &wait);
        letGo.join();
        return entered ? std::string() : std::string("refused once the lock was let go");
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}

// A process of the group stopped (by a signal, a tracer) while it holds room gives nothing back while it is: a decode
// short of that room is refused at once rather than wait for it; once it goes on, a decode waits for it again.
TEST(RoomFork, NoDecodeWaitsForRoomAStoppedProcessHolds)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        if (alone < 512 * kMiB)
            return std::string("no room measured");
        testsupport::RecordHolder other(alone - 256 * kMiB, true);
        if (!other.Written())
            return other.Message().rfind("skip: ", 0) == 0 ? other.Message()
                                                           : "the other's entry was not written: " + other.Message();
        auto const refusedWithin = [](std::chrono::seconds allowance) {
            YHeicRoom::IWait wait(allowance);
            auto const start = std::chrono::steady_clock::now();
            YHeicRoom::IReservation room;
            bool const entered = room.Enter(384 * kMiB, &wait);
            return entered ? std::chrono::seconds(-1)
                           : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        };
        ::kill(other.Pid(), SIGSTOP);
        std::chrono::seconds const stopped = refusedWithin(std::chrono::seconds(4));
        ::kill(other.Pid(), SIGCONT);
        std::chrono::seconds const running = refusedWithin(std::chrono::seconds(2));
        if (stopped != std::chrono::seconds(0))
            return "beside the stopped process: " + std::to_string(stopped.count()) + " s (-1: got the room)";
        return running >= std::chrono::seconds(2) ? std::string()
                                                  : "beside the running process it waited " +
                                                        std::to_string(running.count()) + " s";
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}

namespace
{
// The entries of the group's record: each process's pid and what it has set aside and not touched.
std::vector<std::pair<unsigned long long, unsigned long long>> RecordEntries(std::string const& path)
{
    std::string const bytes = testsupport::ReadFileText(path);
    std::vector<std::pair<unsigned long long, unsigned long long>> entries;
    for (std::size_t at = 32; at + 32 <= bytes.size(); at += 32)
    {
        unsigned long long fields[4] = {};
        std::memcpy(fields, bytes.data() + at, sizeof(fields));
        if (fields[0] != 0)
            entries.emplace_back(fields[0], fields[2]);
    }
    return entries;
}

unsigned long long EntryOf(std::string const& path, pid_t pid)
{
    for (auto const& [owner, untouched] : RecordEntries(path))
        if (owner == static_cast<unsigned long long>(pid))
            return untouched;
    return 0;
}
} // namespace

// A child forked while a thread of its parent has a decode in flight counts, in its entry of the group's record, what
// it shares of that decode's pages while its own decode holds room, and no longer once its decode has ended: an idle
// child sets nothing aside that the group's other processes would wait for.
TEST(RoomFork, AChildsShareLeavesTheRecordWithItsDecode)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const record = group.RecordPath();
    std::string const message = testsupport::InMemoryGroup(group, [&record] {
        // Pages the parent wrote, which the child shares.
        std::vector<unsigned char> written(64 * kMiB, 7);
        ParentDecodes const decodes(1, 32 * kMiB);
        if (decodes.Taken() != 1)
            return std::string("the parent's decode was refused");
        int ask[2] = {-1, -1}, tell[2] = {-1, -1};
        if (::pipe(ask) != 0 || ::pipe(tell) != 0)
            return std::string("no pipe");
        pid_t const child = ::fork();
        if (child == 0)
        {
            char go = 0;
            bool told = false;
            {
                YHeicRoom::IReservation room;
                told = room.Enter(8 * kMiB) && ::write(ask[1], "h", 1) == 1 && ::read(tell[0], &go, 1) == 1;
            }
            told = told && ::write(ask[1], "e", 1) == 1 && ::read(tell[0], &go, 1) == 1;
            ::_exit(told ? 0 : 1);
        }
        char step = 0;
        bool const holding = ::read(ask[0], &step, 1) == 1;
        unsigned long long const during = EntryOf(record, child);
        bool const ended = ::write(tell[1], "g", 1) == 1 && ::read(ask[0], &step, 1) == 1;
        unsigned long long const after = EntryOf(record, child);
        bool const done = ::write(tell[1], "g", 1) == 1 && testsupport::AwaitChild(child, kWait) == 0;
        if (!holding || !ended || !done)
            return std::string("the child did not answer");
        if (during < 8 * kMiB + 16 * kMiB)
            return "the child's entry held " + std::to_string(during >> 20) + " MiB while it decoded";
        return after == 0 ? std::string()
                          : "the idle child's entry still holds " + std::to_string(after >> 20) + " MiB";
    });
    EXPECT_EQ("", message);
}

// A child made by fork that is short of room its parent holds in their group waits for it as for any other process's,
// and gets it once its parent lets go of it.
TEST(RoomFork, AChildWaitsForRoomItsParentHolds)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        if (alone < 160 * kMiB)
            return std::string("no room measured");
        // A thread of the parent holds room it has not touched; a child forked by another asks for more than is left
        // beside it, less than the group leaves without it.
        std::mutex mutex;
        std::condition_variable changed;
        int state = 0; // 1: held, 2: refused, 3: let go
        std::thread holder([&] {
            YHeicRoom::IReservation held;
            bool const taken = held.Enter(alone - 96 * kMiB);
            std::unique_lock<std::mutex> lock(mutex);
            state = taken ? 1 : 2;
            changed.notify_all();
            changed.wait(lock, [&] { return state == 3; });
        });
        auto const letGo = [&] {
            std::lock_guard<std::mutex> const lock(mutex);
            state = 3;
            changed.notify_all();
        };
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return state != 0; });
        }
        int ends[2] = {-1, -1};
        if (state != 1 || ::pipe(ends) != 0)
        {
            letGo();
            holder.join();
            return std::string("the parent's room was refused");
        }
        pid_t const child = ::fork();
        if (child == 0)
        {
            ::close(ends[0]);
            YHeicRoom::IReservation room;
            char const answer = room.Enter(128 * kMiB) ? 'g' : 'r';
            ssize_t const written = ::write(ends[1], &answer, 1);
            ::_exit(written == 1 ? 0 : 1);
        }
        ::close(ends[1]);
        // The parent gives its room back after a while, or once the child has answered: a child that answered first
        // did not wait.
        pollfd ready = {ends[0], POLLIN, 0};
        bool const answeredFirst = ::poll(&ready, 1, 1500) > 0;
        letGo();
        holder.join();
        char answer = 0;
        ssize_t const read = ::read(ends[0], &answer, 1);
        ::close(ends[0]);
        if (testsupport::AwaitChild(child, kWait) != 0 || read != 1)
            return std::string("the child did not answer");
        if (answeredFirst)
            return std::string(answer == 'r' ? "the child was refused at once" : "the child got room its parent held");
        return answer == 'g' ? std::string() : std::string("the child was refused once its parent let go");
    });
    EXPECT_EQ("", message);
}

namespace
{
// A group of 1 GiB with nothing left and no other process holding room: every decode is refused at once.
void FullMeasure(YHeicRoom::IMeasure& measure, bool)
{
    Figures(measure);
    measure.m_GroupLimit = 1024 * kMiB;
    measure.m_GroupUsage = measure.m_GroupLimit;
}
} // namespace

// A thread forks again and again while another writes the lines of refused decodes (a picture's and a grid's): every
// fork is done. (The fork's handler takes the room's lock before the log's; a refusal's line that read the room with
// the log's lock held waited for the handler, which waited for it.)
TEST(RoomFork, ForksBesideTheLinesOfRefusedDecodesAreDone)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    struct Case
    {
        char const* photo;
        char const* line;
    };
    Case const cases[] = {
        {"single_451x461.heic", "Get HEIC image - FAILED - not enough memory - 452x462 - needs - "},
        {"iphone_grid_rot.heic", "Get HEIC image - FAILED - not enough memory - 4032x3024 - needs - "},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.photo);
        testsupport::Bytes const photo = testsupport::ReadFileBytes(testsupport::Sample(c.photo));
        std::string const message = testsupport::InChildWithin(
            [&photo, &c] {
                YHeicRoom::SetMeasureHook(&FullMeasure);
                testsupport::LogCapture capture;
                std::atomic<bool> done{false};
                std::atomic<unsigned> refused{0};
                std::thread refusing([&] {
                    while (!done)
                    {
                        YHeic heic;
                        YImage image;
                        if (testsupport::ReadBytes(heic, photo) != 1 || heic.GetImage(image, true, true))
                            break;
                        ++refused;
                    }
                });
                unsigned forks = 0;
                auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (std::chrono::steady_clock::now() < until || forks < 100)
                {
                    pid_t const child = ::fork();
                    if (child == 0)
                        ::_exit(0);
                    if (child < 0 || ::waitpid(child, nullptr, 0) != child)
                        break;
                    ++forks;
                }
                done = true;
                refusing.join();
                if (forks < 100)
                    return "only " + std::to_string(forks) + " forks were made";
                if (refused == 0 || !capture.Contains(c.line))
                    return std::string("no decode was refused");
                return std::string();
            },
            std::chrono::seconds(30));
        EXPECT_EQ("", message);
    }
}
