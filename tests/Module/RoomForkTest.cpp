// The room across fork and beside the group's other processes: a fork never waits for a thread that measures the room,
// and the child plans on with its own thread; the pages its children keep after it let go of them leave no room; a
// fork beside a refused decode's line is done; no process of the group holds the others up while it is stopped, traced
// or frozen; free heap pages go back before a decode is refused.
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
#include "YGfx/YHeicRoomFork.h"
#include "YGfx/YImage.h"
#include "YGfx/YPixelMemory.h"
#include "win32/VirtualMemory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

namespace
{
// How a process of the group is held: stopped by a signal, stopped by a tracer, or frozen in a cgroup v1 freezer of the
// test's own (as `docker pause` and service managers freeze a group).
enum class IHeld
{
    Signal,
    Tracer,
    Freezer
};

// Holds the process as asked until the object goes; Why() says why it could not, empty when it did.
class HeldProcess
{
public:
    HeldProcess(pid_t pid, IHeld how) : m_Pid(pid), m_How(how)
    {
        switch (how)
        {
        case IHeld::Signal:
            m_Held = ::kill(pid, SIGSTOP) == 0 && Shows("T");
            break;
        case IHeld::Tracer:
            m_Held = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 &&
                     ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && ::waitpid(pid, nullptr, __WALL) == pid;
            break;
        case IHeld::Freezer:
            m_Freezer = "/sys/fs/cgroup/freezer/vq-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid);
            m_Held = ::mkdir(m_Freezer.c_str(), 0700) == 0 && Write(m_Freezer + "/cgroup.procs", std::to_string(pid)) &&
                     Write(m_Freezer + "/freezer.state", "FROZEN") && Shows("FROZEN");
            break;
        }
        if (!m_Held)
            m_Why = std::string("cannot hold the process here: ") + std::strerror(errno);
    }
    ~HeldProcess()
    {
        switch (m_How)
        {
        case IHeld::Signal:
            ::kill(m_Pid, SIGCONT);
            break;
        case IHeld::Tracer:
            ::ptrace(PTRACE_DETACH, m_Pid, nullptr, nullptr);
            break;
        case IHeld::Freezer:
            Write(m_Freezer + "/freezer.state", "THAWED");
            Write("/sys/fs/cgroup/freezer/cgroup.procs", std::to_string(m_Pid));
            ::rmdir(m_Freezer.c_str());
            break;
        }
    }
    HeldProcess(HeldProcess const&) = delete;
    HeldProcess& operator=(HeldProcess const&) = delete;

    std::string const& Why() const { return m_Why; }

private:
    static bool Write(std::string const& file, std::string const& text)
    {
        std::ofstream out(file);
        return static_cast<bool>(out << text << std::endl);
    }
    // Waits until the process shows itself held: its state (a signal's stop), or its freezer's.
    bool Shows(char const* state) const
    {
        for (int i = 0; i < 500; ++i)
        {
            std::string text;
            if (m_How == IHeld::Freezer)
                std::ifstream(m_Freezer + "/freezer.state") >> text;
            else
            {
                std::string const stat = testsupport::ReadFileText("/proc/" + std::to_string(m_Pid) + "/stat");
                std::size_t const at = stat.rfind(')');
                text = at != std::string::npos && at + 2 < stat.size() ? stat.substr(at + 2, 1) : "";
            }
            if (text == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t m_Pid;
    IHeld m_How;
    bool m_Held = false;
    std::string m_Freezer;
    std::string m_Why;
};

// Sets aside the bytes with an allowance of that many seconds: how many whole seconds it took to be refused, -1 when it
// got the room.
long long RefusedAfter(unsigned long long bytes, std::chrono::seconds allowance)
{
    YHeicRoom::IWait wait(allowance);
    auto const start = std::chrono::steady_clock::now();
    YHeicRoom::IReservation room;
    if (room.Enter(bytes, &wait))
        return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// In a real group, another process of the group stopped by a signal or a tracer, or frozen, in the middle of its
// decision (its entry announcing what it would set aside) or while it holds room, holds no decode of this process up:
// the room is measured at once with what it set aside counted, a decode that fits beside it gets its room at once, and
// one that would fit only once it gives its room back is refused at once (a held process gives nothing back). Once it
// goes on, a decode waits for it again. (With the group's record locked while a process measured, one stopped inside a
// measure left the group no room: every decode waited for it and was refused after its request's 60 s.)
TEST(RoomFork, AProcessStoppedTracedOrFrozenHoldsNoDecodeUp)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    struct Case
    {
        char const* what;
        IHeld how;
        bool deciding;
    } const cases[] = {
        {"stopped while it decides", IHeld::Signal, true},    {"traced while it decides", IHeld::Tracer, true},
        {"frozen while it decides", IHeld::Freezer, true},    {"stopped while it holds room", IHeld::Signal, false},
        {"traced while it holds room", IHeld::Tracer, false}, {"frozen while it holds room", IHeld::Freezer, false},
    };
    std::string notRun;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const message = testsupport::InMemoryGroup(group, [&c] {
            unsigned long long const alone = Left();
            if (alone < 512 * kMiB)
                return std::string("no room measured");
            testsupport::RecordHolder::IOptions options;
            options.m_Announced = c.deciding ? 64 * kMiB : 0;
            testsupport::RecordHolder other(alone - 256 * kMiB, true, options);
            if (!other.Written())
                return other.Message().rfind("skip: ", 0) == 0
                           ? other.Message()
                           : "the other's entry was not written: " + other.Message();
            long long held = 0, beside = 0, fits = 0;
            unsigned long long left = 0;
            {
                HeldProcess const holding(other.Pid(), c.how);
                if (!holding.Why().empty())
                    return "skip: " + holding.Why();
                auto const start = std::chrono::steady_clock::now();
                left = Left();
                beside =
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
                fits = RefusedAfter(64 * kMiB, std::chrono::seconds(4));
                held = RefusedAfter(384 * kMiB, std::chrono::seconds(4));
            }
            long long const running = RefusedAfter(384 * kMiB, std::chrono::seconds(2));
            if (beside != 0 || left + 128 * kMiB > alone)
                return "measured in " + std::to_string(beside) + " s, " + std::to_string(left >> 20) + " MiB of " +
                       std::to_string(alone >> 20) + " alone";
            if (fits != -1)
                return "a decode that fits beside it was refused after " + std::to_string(fits) + " s";
            if (held != 0)
                return "beside the held process: " + std::to_string(held) + " s (-1: got the room)";
            return running >= 2 ? std::string()
                                : "beside the running process it waited " + std::to_string(running) + " s";
        });
        if (message.rfind("skip: ", 0) == 0)
        {
            notRun += std::string(" ") + c.what + " (" + message.substr(6) + ");";
            continue;
        }
        EXPECT_EQ("", message);
    }
    if (!notRun.empty())
        std::printf("not run:%s\n", notRun.c_str());
}

namespace
{
// The pipes through which a child held in its decision says it announced it, and is let go.
int g_Announced[2] = {-1, -1};
int g_Decide[2] = {-1, -1};

void HoldTheDecision(unsigned long long)
{
    char byte = 0;
    if (::write(g_Announced[1], "a", 1) == 1 && ::read(g_Decide[0], &byte, 1) < 0)
        ::_exit(3);
}
} // namespace

// In a real group, what a decode would set aside is in its process's entry before it measures the room: another process
// measuring meanwhile counts it, so that of two decodes deciding at once neither takes room the other counts on. A
// child held between its announcement and its measure holds no one up, and gets its room once let go.
TEST(RoomFork, ADecisionIsSeenByTheGroupBeforeItIsMeasured)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        if (alone < 512 * kMiB || ::pipe(g_Announced) != 0 || ::pipe(g_Decide) != 0)
            return std::string("no room measured");
        unsigned long long const decision = alone - 256 * kMiB;
        pid_t const child = ::fork();
        if (child == 0)
        {
            YHeicRoom::SetAnnouncedHook(&HoldTheDecision);
            YHeicRoom::IReservation room;
            ::_exit(room.Enter(decision) ? 0 : 1);
        }
        char byte = 0;
        bool const announced = ::read(g_Announced[0], &byte, 1) == 1;
        unsigned long long const beside = Left();
        bool const let = ::write(g_Decide[1], "d", 1) == 1;
        int const end = testsupport::AwaitChild(child, kWait);
        if (!announced || !let || end != 0)
            return "the child did not decide: " + std::to_string(end);
        return beside + decision <= alone ? std::string()
                                          : "the child's decision was not counted: " + std::to_string(beside >> 20) +
                                                " MiB left of " + std::to_string(alone >> 20);
    });
    EXPECT_EQ("", message);
}

// A child made by fork writes its first picture into pages of its own, not into copies of the block its parent kept
// (writing there copied each page from the parent and split its huge pages for good: every later picture of the child
// cost about a third more).
TEST(RoomFork, AChildKeepsNoneOfThePagesOfItsParentsKeptBlock)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    constexpr unsigned long long kPicture = 32 * kMiB;
    YPixelMemory::ReleaseKept();
    unsigned char* const picture = YPixelMemory::Allocate(kPicture);
    std::memset(picture, 5, kPicture);
    YPixelMemory::Free(picture, kPicture);
    SIZE_T const before = platform::ResidentBytes(picture, kPicture);
    if (before == 0)
    {
        YPixelMemory::ReleaseKept();
        GTEST_SKIP() << "the system took the kept block's pages back at once: nothing for a child to share";
    }
    pid_t const child = ::fork();
    if (child == 0)
    {
        unsigned char* const again = YPixelMemory::Allocate(kPicture);
        SIZE_T const resident = platform::ResidentBytes(again, kPicture);
        ::_exit(again != picture ? 2 : resident != 0 ? 1 : 0);
    }
    int const status = testsupport::AwaitChild(child, kWait);
    YPixelMemory::ReleaseKept();
    EXPECT_EQ(0, status) << (status == 2 ? "the child was not handed the kept block"
                                         : "the child holds pages of its parent's kept block");
}

namespace
{
// In the group: pictures of the size written, each in turn with a child forked while it is held and let go after; the
// room measured once every child ran its fork handler, and touched whole. What went wrong; empty when nothing did.
std::string BlocksKeptBy(testsupport::MemoryGroup const& group, unsigned long long pictureBytes, int childCount)
{
    return testsupport::InMemoryGroup(group, [pictureBytes, childCount] {
        unsigned long long const alone = Left();
        int ends[2] = {-1, -1};
        int ready[2] = {-1, -1};
        if (alone == 0 || ::pipe(ends) != 0 || ::pipe(ready) != 0)
            return std::string("no room measured");
        std::vector<pid_t> children;
        for (int i = 0; i < childCount; ++i)
        {
            unsigned char* const first = YPixelMemory::Allocate(pictureBytes);
            std::memset(first, i, pictureBytes);
            YPixelMemory::Free(first, pictureBytes);
            unsigned char* const picture = YPixelMemory::Allocate(pictureBytes);
            std::memset(picture, i + 1, pictureBytes);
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
            YPixelMemory::Free(picture, pictureBytes);
            YPixelMemory::ReleaseKept();
        }
        ::close(ends[0]);
        ::close(ready[1]);
        // Measured once every child has run its fork handler (on a loaded machine a child may run late).
        std::string said(static_cast<std::size_t>(childCount), ' ');
        std::size_t heard = 0;
        for (ssize_t got = 0; heard < said.size() && (got = ::read(ready[0], &said[heard], said.size() - heard)) > 0;)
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
}
} // namespace

// A host in a small group writes each picture into the block kept from the one before, forks a child while it holds the
// picture, and lets go of it. Given back with MADV_FREE, the block stayed on the kernel's file lists, and the children
// kept its pages, written again, which the kernel cannot reclaim; now the block kept is given back at once in a group,
// and a child drops the pages of the pictures its parent holds: the children keep none of them, the room is what it is
// without them, and what it leaves a decode is touched without the kernel killing anything. So with a picture too large
// to be kept (a 200 MP grid's canvas): a child kept it whole after its parent let go, and a decode of another process
// that would have fit once the parent gave back all it held was refused.
TEST(RoomFork, BlocksItsChildrenKeepAreNotRoom)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    struct Case
    {
        char const* what;
        unsigned long long group;
        // Above the allocator's largest threshold for mapping a block of its own, so that letting go unmaps it.
        unsigned long long picture;
        int children;
    };
    Case const cases[] = {
        {"kept pictures", 256 * kMiB, 40 * kMiB, 4},
        {"a picture larger than any kept", 512 * kMiB, YPixelMemory::MaxKeptBytes + 8 * kMiB, 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::MemoryGroup const group(c.group);
        if (!group.Made())
            GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
        EXPECT_EQ("", BlocksKeptBy(group, c.picture, c.children));
        EXPECT_EQ(0u, group.Kills()) << "killed for want of memory";
    }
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

// Children forked one after the other while those before wait for room wait few at a time, whatever their parent's
// decodes in flight: YLimits::ForkedChildrenWaiting of them, the others refused at once. Children forked together
// before any of them waits (a pool's workers) all wait.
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
        int const waiting = static_cast<int>(YLimits::ForkedChildrenWaiting);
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

namespace
{
// Set once a decision of this process announced that many bytes (the announcement hook).
std::atomic<unsigned long long> g_AnnouncedBytes{0};
std::atomic<bool> g_LaterBegan{false};

void NoteLaterRequest(unsigned long long bytes)
{
    if (bytes == g_AnnouncedBytes.load())
        g_LaterBegan = true;
}
} // namespace

// In a real group: a child forked while its parent decodes on two threads waits for the room those decodes give back
// (before, it was refused at once), and is served once they land, before a request its parent began after it began to
// wait (which the parent's threads, woken at once by the landing, would otherwise take first): that one leaves it the
// room and waits for it.
TEST(RoomFork, AChildForkedBesideDecodesOnTwoThreadsIsServedOnceTheyLand)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        int entered[2] = {-1, -1}, go[2] = {-1, -1};
        if (alone < 512 * kMiB || ::pipe(entered) != 0 || ::pipe(go) != 0)
            return std::string("no room measured");
        // The decodes at the fork hold half the room; the child's fits once they land, beside the parent's later
        // request of half the room only when that one waits.
        unsigned long long const each = alone / 4, wanted = alone * 3 / 5, later = alone / 2;
        auto decodes = std::make_unique<ParentDecodes>(2, each);
        if (decodes->Taken() != 2)
            return std::string("the parent's decodes were refused");
        pid_t const child = ::fork();
        if (child == 0)
        {
            YHeicRoom::IWait wait(std::chrono::seconds(20));
            YHeicRoom::IReservation room;
            bool const in = room.Enter(wanted, &wait);
            char ignored = 0;
            bool const told = ::write(entered[1], in ? "e" : "r", 1) == 1 && ::read(go[0], &ignored, 1) >= 0;
            ::_exit(told && in ? 0 : 1);
        }
        // Once the child waits in its place, a request begins on another thread of the parent.
        for (int i = 0; i < 3000 && YHeicRoomFork::ChildrenWaiting(YHeicRoomFork::Now() + 1) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bool const waits = YHeicRoomFork::ChildrenWaiting(YHeicRoomFork::Now() + 1) != 0;
        g_AnnouncedBytes = later;
        g_LaterBegan = false;
        YHeicRoom::IAnnouncedHook const previous = YHeicRoom::SetAnnouncedHook(&NoteLaterRequest);
        std::atomic<bool> laterIn{false};
        std::thread laterRequest([&] {
            YHeicRoom::IWait wait(std::chrono::seconds(20));
            YHeicRoom::IReservation room;
            laterIn = room.Enter(later, &wait);
        });
        for (int i = 0; i < 30000 && waits && !g_LaterBegan.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        decodes.reset();
        char answer = 0;
        bool const answered = ::read(entered[0], &answer, 1) == 1;
        bool const laterFirst = laterIn.load();
        bool const let = ::write(go[1], "g", 1) == 1;
        int const end = testsupport::AwaitChild(child, kWait);
        laterRequest.join();
        YHeicRoom::SetAnnouncedHook(previous);
        for (int fd : {entered[0], entered[1], go[0], go[1]})
            ::close(fd);
        if (!waits)
            return std::string("the child did not wait");
        if (!answered || answer != 'e' || !let || end != 0)
            return std::string("the child was not served: ") + (answered ? answer : '-');
        if (laterFirst)
            return std::string("the parent's later request took the room first");
        return laterIn.load() ? std::string() : std::string("the parent's later request was refused");
    });
    EXPECT_EQ("", message);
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

// Trims, and counts the trims made from this program (the module's code is linked into it) once done.
extern "C" int malloc_trim(size_t pad)
{
    using Trim = int (*)(size_t);
    static Trim const real = reinterpret_cast<Trim>(::dlsym(RTLD_NEXT, "malloc_trim"));
    int const trimmed = real != nullptr ? real(pad) : 0;
    ++g_Trims;
    return trimmed;
}

namespace
{
// Allocates 192 MiB in blocks the allocator keeps in its heaps (below its threshold for mapping a block of its own),
// writes them, and frees every other one: 96 MiB of free pages stay in the heaps, which only a trim gives back.
class FreeHeapPages
{
public:
    FreeHeapPages()
    {
        for (std::size_t i = 0; i < kBlocks; ++i)
        {
            m_Blocks[i] = static_cast<unsigned char*>(std::malloc(kBlock));
            if (m_Blocks[i] != nullptr)
                std::memset(m_Blocks[i], static_cast<int>(i), kBlock);
        }
        for (std::size_t i = 1; i < kBlocks; i += 2)
        {
            std::free(m_Blocks[i]);
            m_Blocks[i] = nullptr;
        }
    }
    ~FreeHeapPages()
    {
        for (unsigned char* block : m_Blocks)
            std::free(block);
    }
    FreeHeapPages(FreeHeapPages const&) = delete;
    FreeHeapPages& operator=(FreeHeapPages const&) = delete;

    static constexpr unsigned long long kFree = 96 * kMiB;

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    static constexpr std::size_t kBlocks = 192 * kMiB / kBlock;
    unsigned char* m_Blocks[kBlocks] = {};
};
} // namespace

// In a real group, the free pages of the allocator's heaps count as used until they go back to the system: they go back
// once a process whose decodes have all ended where the room was tight for them stays idle a moment, so an idle process
// of the group keeps none that a decode elsewhere finds short, and before a decode short of room waits or is refused.
// (Before, an idle process kept tens of megabytes that no record held, and decodes beside it were refused at once.)
TEST(RoomFork, FreeHeapPagesGoBackToTheGroup)
{
    VQ_SKIP_FORKS_UNDER_A_SANITIZER();
    testsupport::MemoryGroup const group(512 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    // An idle process of the group whose decode ended after it freed pages of its heaps: what the group leaves beside
    // it once it is idle lacks only what it still uses.
    std::string const idle = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        int ready[2] = {-1, -1}, end[2] = {-1, -1};
        if (alone == 0 || ::pipe(ready) != 0 || ::pipe(end) != 0)
            return std::string("no room measured");
        pid_t const other = ::fork();
        if (other == 0)
        {
            char byte = 0;
            std::unique_ptr<FreeHeapPages> pages;
            g_Trims = 0;
            {
                // A decode the room could not have held twice.
                YHeicRoom::IReservation decode;
                bool const taken = decode.Enter(alone * 2 / 3);
                pages = std::make_unique<FreeHeapPages>();
                if (!taken)
                    ::_exit(2);
            }
            // Idle from now on: it answers once its pages went back.
            for (auto const until = std::chrono::steady_clock::now() + kWait;
                 g_Trims == 0 && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(end[1]);
            ::_exit(::write(ready[1], "r", 1) == 1 && ::read(end[0], &byte, 1) >= 0 ? 0 : 1);
        }
        char byte = 0;
        bool const answered = ::read(ready[0], &byte, 1) == 1;
        unsigned long long const beside = Left();
        ::close(end[1]);
        if (!answered || testsupport::AwaitChild(other, kWait) != 0)
            return std::string("the other process did not answer");
        return alone - beside < FreeHeapPages::kFree + 48 * kMiB
                   ? std::string()
                   : "the idle process keeps " + std::to_string((alone - beside) >> 20) + " MiB";
    });
    EXPECT_EQ("", idle);
    // A decode that fits only once the process's own free heap pages go back gets its room.
    std::string const own = testsupport::InMemoryGroup(group, [] {
        FreeHeapPages const pages;
        unsigned long long const left = Left();
        g_Trims = 0;
        bool const entered = left != 0 && RefusedAfter(left + FreeHeapPages::kFree / 2, std::chrono::seconds(2)) == -1;
        return entered ? std::string()
                       : "refused beside its own free heap pages, trimmed " + std::to_string(g_Trims.load()) + " times";
    });
    EXPECT_EQ("", own);
    // A process converting one photo after another uses them again at once: they stay while its next decode follows.
    std::string const busy = testsupport::InMemoryGroup(group, [] {
        unsigned long long const alone = Left();
        g_Trims = 0;
        {
            YHeicRoom::IReservation first;
            if (alone == 0 || !first.Enter(alone * 2 / 3))
                return std::string("the first decode was refused");
        }
        YHeicRoom::IReservation next;
        if (!next.Enter(alone / 4))
            return std::string("the next decode was refused");
        std::this_thread::sleep_for(std::chrono::milliseconds(YLimits::MemoryGroupIdleGiveBackMilliseconds * 3 / 2));
        return g_Trims == 0 ? std::string()
                            : "gave its pages back between two decodes, " + std::to_string(g_Trims.load()) + " times";
    });
    EXPECT_EQ("", busy);
}

namespace
{
// A group of 1000 MiB using 800, whose two other processes hold room and set aside 100 MiB: 4 MiB left beside them, 36
// with the margin they keep free for this process while it holds room too.
void MarginMeasure(YHeicRoom::IMeasure& measure, bool)
{
    measure.m_Group = true;
    measure.m_GroupLimit = 1000 * kMiB;
    measure.m_GroupUsage = 800 * kMiB;
    measure.m_GroupOthers = 100 * kMiB;
    measure.m_GroupOthersHolding = 2;
}
} // namespace

// A request gives back what its process keeps for its next decodes (its decoders, its free heap pages) only once it is
// short still with the margin it may use counted: one that fits in part of that margin gives nothing back (before,
// each such request threw its decoders away and trimmed its heap first, and the next decode made them all again). One
// short beyond it gives them back before it is refused.
TEST(RoomFork, ARequestThatFitsInTheMarginLentToItGivesNothingBack)
{
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&MarginMeasure);
    YHeicRoom::IHold const held = YHeicRoom::IHold::Take();
    unsigned lentTrims = 0, refusedTrims = 0;
    bool lent = false, refused = false;
    {
        g_Trims = 0;
        YHeicRoom::IReservation thumbnail;
        lent = thumbnail.Enter(10 * kMiB);
        lentTrims = g_Trims;
    }
    {
        g_Trims = 0;
        YHeicRoom::IWait none(std::chrono::seconds(0));
        YHeicRoom::IReservation picture;
        refused = !picture.Enter(40 * kMiB, &none);
        refusedTrims = g_Trims;
    }
    YHeicRoom::SetMeasureHook(previous);
    EXPECT_TRUE(lent);
    EXPECT_EQ(0u, lentTrims);
    EXPECT_TRUE(refused);
    EXPECT_EQ(1u, refusedTrims);
}

namespace
{
// The entries of the group's record: each process's pid and what it has set aside and not touched.
std::vector<std::pair<unsigned long long, unsigned long long>> RecordEntries(std::string const& path)
{
    std::string const bytes = testsupport::ReadFileText(path);
    std::vector<std::pair<unsigned long long, unsigned long long>> entries;
    for (std::size_t at = 64; at + 56 <= bytes.size(); at += 56)
    {
        // Its sequence number, pid, start time and what it set aside.
        unsigned long long fields[4] = {};
        std::memcpy(fields, bytes.data() + at, sizeof(fields));
        if (fields[1] != 0)
            entries.emplace_back(fields[1], fields[3]);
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
