#include "YGfx/YHeic.h"
#include "YGfx/YHeicItemDecoder.h"
#include "YGfx/YHeicRoom.h"
#include "YGfx/YPixelMemory.h"
#include "YLimits.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YThreadTools/YBoostMultiExecutor.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecord.h"

#include "AddressSpace.h"
#include "Files.h"
#include "LogCapture.h"
#include "MemoryGroup.h"
#include "PhotoFixtures.h"
#include "Samples.h"
#include "YGfx/YImage.h"
#include "win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;

// The figures the room is measured from while a FakeRoom lives, and how often it was measured.
std::mutex g_FiguresMutex;
std::condition_variable g_Measured;
YHeicRoom::IMeasure g_Figures;
unsigned g_Reads = 0;

void Answer(YHeicRoom::IMeasure& measure, bool heaps)
{
    std::lock_guard<std::mutex> lock(g_FiguresMutex);
    measure = g_Figures;
    if (!heaps)
        measure.m_Heaps = measure.m_Threads = 0;
    ++g_Reads;
    g_Measured.notify_all();
}

// Replaces the platform's readings with figures the test sets.
class FakeRoom
{
public:
    FakeRoom() : m_Previous(YHeicRoom::SetMeasureHook(Answer)) { Set(YHeicRoom::IMeasure()); }
    ~FakeRoom() { YHeicRoom::SetMeasureHook(m_Previous); }
    FakeRoom(FakeRoom const&) = delete;
    FakeRoom& operator=(FakeRoom const&) = delete;

    static void Set(YHeicRoom::IMeasure const& figures)
    {
        std::lock_guard<std::mutex> lock(g_FiguresMutex);
        g_Figures = figures;
    }
    static void AddressSpace(unsigned long long room, unsigned heaps = 0, unsigned threads = 1)
    {
        YHeicRoom::IMeasure figures;
        figures.m_AddressSpace = true;
        figures.m_AddressSpaceRoom = room;
        figures.m_Heaps = heaps;
        figures.m_Threads = threads;
        Set(figures);
    }
    static unsigned Reads()
    {
        std::lock_guard<std::mutex> lock(g_FiguresMutex);
        return g_Reads;
    }
    // Waits until the room has been measured more than `reads` times.
    static void WaitForRead(unsigned reads)
    {
        std::unique_lock<std::mutex> lock(g_FiguresMutex);
        g_Measured.wait(lock, [&] { return g_Reads > reads; });
    }
    // The same, or until `done` (looked at every millisecond: whoever sets it need not notify).
    static void WaitForRead(unsigned reads, std::atomic<bool> const& done)
    {
        std::unique_lock<std::mutex> lock(g_FiguresMutex);
        while (g_Reads <= reads && !done)
            g_Measured.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    YHeicRoom::IMeasureHook m_Previous;
};

// A group's figures: its limit and usage, what its other processes set aside and how many of them hold room (MiB).
YHeicRoom::IMeasure GroupFigures(unsigned long long limitMiB, unsigned long long usageMiB, unsigned long long othersMiB,
                                 unsigned holding)
{
    YHeicRoom::IMeasure figures;
    figures.m_Group = true;
    figures.m_GroupLimit = limitMiB * kMiB;
    figures.m_GroupUsage = usageMiB * kMiB;
    figures.m_GroupOthers = othersMiB * kMiB;
    figures.m_GroupOthersHolding = holding;
    return figures;
}

unsigned long long Left()
{
    unsigned long long left = 0;
    EXPECT_TRUE(YHeicRoom::Left(left));
    return left;
}

// Room that another thread holds (a decode in flight, or its picture once kept) until it is let go. Made by Asking, the
// thread holds only a picture of its own and then, once told to go, asks for more room (Enter) within the request's
// wait.
class OtherThreadHolds
{
public:
    OtherThreadHolds(unsigned long long bytes, bool kept) : OtherThreadHolds(bytes, kept, 0, nullptr, true) {}
    static std::unique_ptr<OtherThreadHolds> Asking(unsigned long long asks, YHeicRoom::IWait* wait = nullptr,
                                                    bool go = true)
    {
        return std::unique_ptr<OtherThreadHolds>(new OtherThreadHolds(0, true, asks, wait, go));
    }
    ~OtherThreadHolds()
    {
        Go();
        LetGo();
        m_Thread.join();
    }
    OtherThreadHolds(OtherThreadHolds const&) = delete;
    OtherThreadHolds& operator=(OtherThreadHolds const&) = delete;

    bool Taken() const { return m_Taken; }
    void Go()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Go = true;
        m_Changed.notify_all();
    }
    // Whether what it asked for entered, once it has answered.
    bool Entered()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Answered; });
        return m_Entered;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LetGo = true;
        m_Changed.notify_all();
    }

private:
    OtherThreadHolds(unsigned long long bytes, bool kept, unsigned long long asks, YHeicRoom::IWait* wait, bool go)
        : m_Go(go)
    {
        m_Thread = std::thread([this, bytes, kept, asks, wait] {
            YHeicRoom::IReservation reservation;
            YHeicRoom::IHold hold;
            bool const taken = asks != 0 || reservation.Take(bytes);
            hold = asks != 0 ? YHeicRoom::IHold::Take() : kept ? reservation.Keep() : YHeicRoom::IHold();
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Taken = taken;
            m_Holding = true;
            m_Changed.notify_all();
            if (asks != 0)
            {
                m_Changed.wait(lock, [this] { return m_Go; });
                lock.unlock();
                YHeicRoom::IReservation more;
                bool const entered = more.Enter(asks, wait);
                lock.lock();
                m_Entered = entered;
                m_Answered = true;
                m_Changed.notify_all();
            }
            m_Changed.wait(lock, [this] { return m_LetGo; });
        });
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Holding; });
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Taken = false;
    bool m_Holding = false;
    bool m_Go = true;
    bool m_Entered = false;
    bool m_Answered = false;
    bool m_LetGo = false;
    std::thread m_Thread;
};
} // namespace

// What decodes set aside comes out of the room the limit leaves beside the margin, and goes back when they end.
TEST(HeicRoom, ReservationsShareTheRoomALimitLeaves)
{
    constexpr unsigned long long kExtra = 512ull << 20;
    EXPECT_TRUE(testsupport::UnderAddressSpaceLimit(kExtra, [](unsigned long long) {
        // A bitmap block kept from an earlier decode in this process would be given back before a decode is refused.
        YPixelMemory::ReleaseKept();
        // What the process maps moves by a few pages meanwhile (buffers freed, a heap's top given back).
        ULONGLONG room = 0;
        unsigned long long left = 0;
        if (!platform::AddressSpaceRoom(room) || room < kExtra / 2 || !YHeicRoom::Left(left) ||
            left > room - YLimits::AddressSpaceMargin + (1ull << 20) ||
            left + (16ull << 20) < room - YLimits::AddressSpaceMargin)
            return false;
        {
            YHeicRoom::IReservation first;
            YHeicRoom::IReservation second;
            unsigned long long const half = left / 2;
            unsigned long long now = 0;
            if (!first.Take(half) || !YHeicRoom::Left(now) || now + half > left)
                return false;
            // More than is left is refused and nothing is taken.
            if (second.Take(now + (1ull << 20)) || second.Bytes() != 0 || !second.Take(now / 2))
                return false;
        }
        unsigned long long after = 0;
        return YHeicRoom::Left(after) && after + (16ull << 20) > left;
    }));
}

TEST(HeicRoom, WithoutALimitEverythingFitsAndNothingIsHeld)
{
    if (testsupport::AddressSpaceLimited())
        GTEST_SKIP() << "this process runs under an address-space limit";
    unsigned long long left = 0;
    EXPECT_FALSE(YHeicRoom::Left(left));
    YHeicRoom::IReservation reservation;
    EXPECT_TRUE(reservation.Take(~0ull));
    EXPECT_EQ(0u, reservation.Bytes());
}

// What a decode has mapped of what it set aside is in the process's mapped size, and no longer counts as set aside:
// the room a limit leaves others is the same before and after it maps it. What it touched is in a group's usage.
TEST(HeicRoom, WhatADecodeMappedOrTouchedIsCountedOnce)
{
    FakeRoom const fake;
    struct Row
    {
        bool m_Group;
        unsigned long long m_Mapped;   // what the process maps meanwhile (the address space) or touches (the group)
        unsigned long long m_Noted;    // what the decode notes as mapped or touched
        unsigned long long m_Expected; // left afterwards
    };
    // 1000 MiB of room, 300 MiB set aside: 1000 - 32 - 300 = 668 left.
    Row const rows[] = {
        {false, 0, 0, 668},    {false, 200, 200, 668}, {false, 300, 300, 668},
        {false, 200, 0, 468},  {false, 400, 500, 568}, {true, 0, 0, 668},
        {true, 200, 200, 668}, {true, 200, 0, 468},    {true, 400, 500, 568},
    };
    for (Row const& row : rows)
    {
        YHeicRoom::IMeasure figures;
        if (row.m_Group)
        {
            figures.m_Group = true;
            figures.m_GroupLimit = 1500 * kMiB;
            figures.m_GroupUsage = 500 * kMiB;
        }
        else
        {
            figures.m_AddressSpace = true;
            figures.m_AddressSpaceRoom = 1000 * kMiB;
        }
        FakeRoom::Set(figures);
        {
            YHeicRoom::IReservation reservation;
            ASSERT_TRUE(reservation.Take(300 * kMiB));
            EXPECT_EQ(668 * kMiB, Left());
            if (row.m_Group)
                figures.m_GroupUsage += row.m_Mapped * kMiB;
            else
                figures.m_AddressSpaceRoom -= row.m_Mapped * kMiB;
            FakeRoom::Set(figures);
            if (row.m_Group)
                reservation.Touched(row.m_Noted * kMiB);
            else
                reservation.Mapped(row.m_Noted * kMiB);
            EXPECT_EQ(row.m_Expected * kMiB, Left()) << row.m_Group << " " << row.m_Mapped << " " << row.m_Noted;
        }
        // Once it ends, only what the process still maps counts.
        EXPECT_EQ((1000 - 32 - row.m_Mapped) * kMiB, Left());
    }
}

// Both limits at once: a decode has the smaller room, and threads' stacks and heaps, which are reserved and not
// touched, count only in the address space.
TEST(HeicRoom, TheGroupCountsTheWorkOfThreadsNotTheirStacksOrHeaps)
{
    FakeRoom const fake;
    struct Row
    {
        unsigned long long m_AddressSpaceRoom; // 0: no address-space limit
        unsigned long long m_GroupLeft;        // 0: no group
        std::size_t m_Expected;
    };
    // Threads of 10 MiB of work each, at most 8; no heap free: 82 MiB a thread in the address space.
    Row const rows[] = {
        {0, 100, 8}, {0, 45, 4}, {0, 5, 0}, {300, 0, 3}, {300, 45, 3}, {300, 25, 2}, {1000, 45, 4},
    };
    for (Row const& row : rows)
    {
        YHeicRoom::IMeasure figures;
        figures.m_AddressSpace = row.m_AddressSpaceRoom != 0;
        figures.m_AddressSpaceRoom = (row.m_AddressSpaceRoom + 32) * kMiB;
        figures.m_Threads = 1;
        figures.m_Group = row.m_GroupLeft != 0;
        figures.m_GroupLimit = (row.m_GroupLeft + 32 + 200) * kMiB;
        figures.m_GroupUsage = 200 * kMiB;
        FakeRoom::Set(figures);
        EXPECT_EQ(std::min(row.m_AddressSpaceRoom ? row.m_AddressSpaceRoom : ~0ull,
                           row.m_GroupLeft ? row.m_GroupLeft : ~0ull) *
                      kMiB,
                  Left());
        std::size_t started = 99;
        bool limited = false;
        YHeicRoom::IThreads ask;
        ask.m_Most = 8;
        ask.m_PerThread = 10 * kMiB;
        YHeicRoom::StartThreads(ask, [&](std::size_t count, bool underLimit) {
            started = count;
            limited = underLimit;
        });
        EXPECT_TRUE(limited);
        EXPECT_EQ(row.m_Expected, started) << row.m_AddressSpaceRoom << " " << row.m_GroupLeft;
    }
}

// A thread that will take a heap an ended thread left maps only its stack; only the others map a new heap, and only
// for a decode alone in the process, with room left beside it for the decode once more.
TEST(HeicRoom, ThreadsTakeTheHeapsEndedThreadsLeft)
{
    FakeRoom const fake;
    struct Row
    {
        unsigned m_Heaps;
        unsigned m_Threads;
        unsigned long long m_Aside; // MiB the decode has still to set aside
        unsigned long long m_Held;  // MiB of the threads' work it has set aside already
        unsigned long long m_Again; // MiB that must still fit beside a new heap
        bool m_OtherDecode;         // a decode on another thread holds room
        std::size_t m_Expected;
    };
    // 300 MiB left; 10 MiB of work a thread, 8 MiB of stack, 64 MiB for a new heap; at most 8 threads.
    Row const rows[] = {
        {0, 1, 0, 0, 0, false, 3},   // 82 a thread
        {4, 1, 0, 0, 0, false, 6},   // four of 18, then 82 each: 72 + 164 = 236
        {4, 5, 0, 0, 0, false, 3},   // every heap has its thread
        {16, 9, 0, 0, 0, false, 8},  // eight free heaps: 144
        {0, 1, 100, 0, 0, false, 2}, // 200 beside what the decode still sets aside
        {0, 1, 0, 10, 0, false, 3},  // its first thread's work is set aside: 3 * 82 - 10
        {0, 1, 0, 80, 0, false, 4},  // 4 * 82 - 80 = 248
        {0, 1, 0, 0, 100, false, 2}, // 164 beside the 100 a new heap leaves room for
        {4, 1, 0, 0, 100, false, 5}, // 72 on free heaps need nothing more; 72 + 82 + 100 = 254
        {4, 1, 0, 0, 250, false, 4}, // no new heap: 72
        {4, 1, 0, 0, 0, true, 4},    // beside another decode: only the heaps that are there
        {0, 1, 0, 0, 0, true, 0},
    };
    for (Row const& row : rows)
    {
        FakeRoom::AddressSpace((300 + 32) * kMiB, row.m_Heaps, row.m_Threads);
        std::unique_ptr<OtherThreadHolds> other;
        if (row.m_OtherDecode)
            other = std::make_unique<OtherThreadHolds>(kMiB, false);
        YHeicRoom::IThreads ask;
        ask.m_Most = 8;
        ask.m_PerThread = 10 * kMiB;
        ask.m_Aside = row.m_Aside * kMiB;
        ask.m_Held = row.m_Held * kMiB;
        ask.m_Again = row.m_Again * kMiB;
        std::size_t started = 99;
        YHeicRoom::StartThreads(ask, [&](std::size_t count, bool) { started = count; });
        EXPECT_EQ(row.m_Expected, started) << row.m_Heaps << " " << row.m_Threads << " " << row.m_Aside << " "
                                           << row.m_Held << " " << row.m_Again << " " << row.m_OtherDecode;
    }
}

// A decode that does not fit beside what decodes on other threads hold waits for them to give it back; with nothing
// held elsewhere, or holding room itself, it is refused at once.
TEST(HeicRoom, ADecodeWaitsForTheRoomOtherThreadsHold)
{
    FakeRoom const fake;
    FakeRoom::AddressSpace((300 + 32) * kMiB);
    {
        YHeicRoom::IReservation alone;
        EXPECT_FALSE(alone.Enter(301 * kMiB));
        EXPECT_TRUE(alone.Enter(200 * kMiB));
        // Holding room itself, it waits for no one.
        OtherThreadHolds const other(50 * kMiB, false);
        ASSERT_TRUE(other.Taken());
        YHeicRoom::IReservation more;
        EXPECT_FALSE(more.Enter(100 * kMiB));
    }
    for (bool kept : {false, true})
    {
        OtherThreadHolds other(200 * kMiB, kept);
        ASSERT_TRUE(other.Taken());
        // A kept picture is in what the process maps.
        if (kept)
            FakeRoom::AddressSpace((100 + 32) * kMiB);
        bool entered = false;
        unsigned const reads = FakeRoom::Reads();
        std::thread waiter([&] {
            YHeicRoom::IReservation reservation;
            entered = reservation.Enter(150 * kMiB);
        });
        // Once the waiter has measured the room it waits with the lock given up; then the other gives its room
        // back (a kept picture is in the mapped size, which shrinks as it is freed).
        FakeRoom::WaitForRead(reads);
        if (kept)
            FakeRoom::AddressSpace((300 + 32) * kMiB);
        other.LetGo();
        waiter.join();
        EXPECT_TRUE(entered) << kept;
    }
}

namespace
{
// Room another thread set aside, let go of by the thread that measures, while it measures.
std::optional<YHeicRoom::IReservation> g_LetGoWhileMeasured;

void LetGoWhileMeasured(YHeicRoom::IMeasure& measure, bool heaps)
{
    g_LetGoWhileMeasured.reset();
    Answer(measure, heaps);
}
} // namespace

// Room given back while a decode measures is measured again, and the decode takes it. (It went round again holding the
// room's lock, and where the process shares no group's record, asked under that lock whether it does: it waited for
// itself for good. A host under an address-space limit decoding on two threads hung so.)
TEST(HeicRoom, RoomGivenBackWhileADecodeMeasuresIsMeasuredAgain)
{
    FakeRoom const fake;
    FakeRoom::AddressSpace((300 + 32) * kMiB);
    g_LetGoWhileMeasured.emplace();
    ASSERT_TRUE(g_LetGoWhileMeasured->Take(200 * kMiB));
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&LetGoWhileMeasured);
    auto const entered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = entered->get_future();
    std::thread waiter([entered] {
        YHeicRoom::IReservation reservation;
        entered->set_value(reservation.Enter(150 * kMiB));
    });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        // The room's lock stays held by the waiter: nothing after this test could run.
        ADD_FAILURE() << "the decode still waits after 60 s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    waiter.join();
    YHeicRoom::SetMeasureHook(previous);
    g_LetGoWhileMeasured.reset();
    EXPECT_TRUE(answer.get());
}

namespace
{
// A picture freed on another thread while a decode measures the room a second time, once the decode has given back the
// bitmap block kept before: its block is kept in turn. The process maps the kept block beside the room the fake leaves.
constexpr unsigned long long kKeptPicture = 40 * kMiB;
unsigned g_PictureMeasures = 0;

void PictureFreedWhileMeasured(YHeicRoom::IMeasure& measure, bool heaps)
{
    if (++g_PictureMeasures == 2)
        YPixelMemory::Free(YPixelMemory::Allocate(kKeptPicture), kKeptPicture);
    Answer(measure, heaps);
    measure.m_AddressSpaceRoom -= YPixelMemory::KeptBytes();
}
} // namespace

// Every bitmap block kept for the next picture is given back before a decode is refused, one kept while the decode
// measured too, and the decode takes the room. (Only the first was: a host decoding on four threads under an
// address-space limit refused a 25 MP photo once nothing else held room, the 12 MP picture just freed still kept.)
TEST(HeicRoom, EveryBlockKeptBeforeADecodeIsRefusedIsGivenBack)
{
    FakeRoom const fake;
    FakeRoom::AddressSpace((100 + 32) * kMiB);
    YPixelMemory::ReleaseKept();
    YPixelMemory::Free(YPixelMemory::Allocate(kKeptPicture), kKeptPicture);
    ASSERT_EQ(kKeptPicture, YPixelMemory::KeptBytes());
    g_PictureMeasures = 0;
    YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&PictureFreedWhileMeasured);
    bool entered = false;
    {
        YHeicRoom::IReservation reservation;
        entered = reservation.Enter(80 * kMiB);
    }
    YHeicRoom::SetMeasureHook(previous);
    EXPECT_TRUE(entered);
    EXPECT_LE(3u, g_PictureMeasures);
    EXPECT_EQ(0u, YPixelMemory::KeptBytes());
    YPixelMemory::ReleaseKept();
}

// In a group, what its other processes have set aside and not touched comes out of the room, and so does the margin
// that each of them holding room keeps free.
TEST(HeicRoom, TheGroupsOtherProcessesShareItsRoom)
{
    FakeRoom const fake;
    struct Row
    {
        unsigned long long m_Others; // MiB
        unsigned m_Holding;
        unsigned long long m_Expected; // MiB left
    };
    // A limit of 1000 MiB of which 200 are used: 1000 - 200 - 32 = 768 left alone.
    Row const rows[] = {
        {0, 0, 768}, {300, 0, 468}, {0, 2, 704}, {300, 2, 404}, {800, 1, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.m_Others) + " MiB, " + std::to_string(row.m_Holding) + " holding");
        FakeRoom::Set(GroupFigures(1000, 200, row.m_Others, row.m_Holding));
        EXPECT_EQ(row.m_Expected * kMiB, Left());
        YHeicRoom::IReservation reservation;
        EXPECT_FALSE(reservation.Take(row.m_Expected * kMiB + 1));
        EXPECT_TRUE(reservation.Take(row.m_Expected * kMiB));
        EXPECT_EQ(0u, Left());
    }
}

// A decode that does not fit while the group's other processes hold room waits for their record to show it given
// back, reading it again as nothing else wakes it; one that would not fit in the group even once they gave back what
// they hold (what the group uses beside it is nobody's: idle processes', page cache), that does not fit while none of
// them holds or has set aside room, or while those that do are all stopped, is refused at once.
TEST(HeicRoom, ADecodeWaitsForTheRoomOtherProcessesHold)
{
    FakeRoom const fake;
    // 532 - 2 * 32 - 300 = 168 MiB left beside one other process; 500 once it is gone.
    YHeicRoom::IMeasure figures = GroupFigures(532, 0, 300, 1);
    FakeRoom::Set(figures);
    EXPECT_EQ(168 * kMiB, Left());
    // Refused after one measure (two when a kept bitmap block was given back first): it did not wait.
    // And one that does not fit while the others that hold room are all stopped: they give nothing back while they are.
    struct Refused
    {
        unsigned long long m_MiB, m_UsageMiB, m_OthersMiB;
        unsigned m_Holding;
        bool m_Stopped;
    } const refused[] = {
        {501, 0, 300, 1, false}, {450, 200, 100, 1, false}, {300, 300, 0, 0, false}, {300, 0, 300, 1, true}};
    for (Refused const& row : refused)
    {
        YHeicRoom::IMeasure rowFigures = GroupFigures(532, row.m_UsageMiB, row.m_OthersMiB, row.m_Holding);
        rowFigures.m_GroupOthersStopped = row.m_Stopped;
        FakeRoom::Set(rowFigures);
        unsigned const reads = FakeRoom::Reads();
        YHeicRoom::IReservation reservation;
        EXPECT_FALSE(reservation.Enter(row.m_MiB * kMiB)) << row.m_MiB;
        EXPECT_LE(FakeRoom::Reads(), reads + 2) << row.m_MiB;
    }
    // It waits beside a decode that holds 300 MiB: one that has touched none of it, and one whose entry says it touched
    // 100 MiB while the group's usage shows 300 (its decode touched more since it wrote its entry, or its host's buffer
    // beside it): all it holds may come back.
    struct Waits
    {
        unsigned long long m_UsageMiB, m_OthersMiB, m_HeldMiB, m_UsageAfterMiB;
    } const waits[] = {{0, 300, 300, 0}, {400, 200, 300, 100}};
    for (Waits const& row : waits)
    {
        YHeicRoom::IMeasure rowFigures = GroupFigures(532, row.m_UsageMiB, row.m_OthersMiB, 1);
        rowFigures.m_GroupOthersHeld = row.m_HeldMiB * kMiB;
        FakeRoom::Set(rowFigures);
        unsigned const reads = FakeRoom::Reads();
        bool entered = false;
        std::atomic<bool> answered{false};
        std::thread waiter([&] {
            YHeicRoom::IReservation reservation;
            entered = reservation.Enter(300 * kMiB);
            answered = true;
        });
        // It measures again while it waits (one refused at once answers first); then the other process's decode ends.
        FakeRoom::WaitForRead(reads + 2, answered);
        EXPECT_FALSE(answered) << row.m_UsageMiB;
        FakeRoom::Set(GroupFigures(532, row.m_UsageAfterMiB, 0, 0));
        waiter.join();
        EXPECT_TRUE(entered) << row.m_UsageMiB;
    }
}

// A picture kept beyond its decode holds no room of its own, but a decode that waits waits for it too.
TEST(HeicRoom, AKeptPictureIsHeldUntilItsHoldEnds)
{
    FakeRoom const fake;
    FakeRoom::AddressSpace((300 + 32) * kMiB);
    YHeicRoom::IReservation reservation;
    ASSERT_TRUE(reservation.Take(100 * kMiB));
    EXPECT_EQ(200 * kMiB, Left());
    reservation.Mapped(100 * kMiB);
    FakeRoom::AddressSpace((200 + 32) * kMiB);
    YHeicRoom::IHold hold = reservation.Keep();
    EXPECT_EQ(0u, reservation.Bytes());
    EXPECT_EQ(200 * kMiB, Left());
    EXPECT_TRUE(YHeicRoom::Holds());
    hold.Release();
    EXPECT_FALSE(YHeicRoom::Holds());
}

// Under a limit a pool has no more threads than its grid has tiles; fewer than two: none. Without a limit, one per
// hardware thread.
TEST(HeicRoom, APoolIsNoWiderThanItsGridsTiles)
{
    FakeRoom const fake;
    std::size_t const hardware = platform::ProcessorsToRunOn();
    struct Row
    {
        bool m_Limited;
        std::uint16_t m_Rows;
        std::uint16_t m_Columns;
        std::size_t m_Expected;
    };
    Row const rows[] = {
        {true, 1, 3, std::min<std::size_t>(3, hardware)},
        {true, 2, 64, hardware},
        {true, 1, 1, 0},
        {false, 1, 1, hardware},
    };
    for (Row const& row : rows)
    {
        if (row.m_Limited)
            FakeRoom::AddressSpace(64ull << 30, 64, 1);
        else
            FakeRoom::Set(YHeicRoom::IMeasure());
        YHeic::IImageInfo primary;
        primary.m_Kind = YHeic::IEItemKind::Grid;
        primary.m_CodecKind = YHeic::IEItemKind::JPEG;
        primary.m_Width = 64u * row.m_Columns;
        primary.m_Height = 64u * row.m_Rows;
        primary.m_BitCount = 24;
        primary.m_pGrid = std::make_unique<YHeic::IImageGrid>();
        primary.m_pGrid->m_Rows = row.m_Rows;
        primary.m_pGrid->m_Columns = row.m_Columns;
        YHeicRoom::IHold stacks;
        std::unique_ptr<YBoostMultiExecutor> const pool =
            YHeicItemDecoder::MakePool(&primary, YHeicCost::IFormat::Jpeg(), stacks);
        std::size_t const threads = pool ? static_cast<std::size_t>(pool->GetThreadCount()) : 0;
        if (row.m_Expected < 2 && row.m_Limited)
            EXPECT_EQ(nullptr, pool);
        else
            EXPECT_EQ(row.m_Expected, threads) << row.m_Rows << "x" << row.m_Columns;
        // Under a limit the pool's stacks are held while it lives.
        EXPECT_EQ(row.m_Limited && pool != nullptr, YHeicRoom::Holds());
    }
}

// A decode that does not fit is refused before it is decoded, with a line naming what it lacks: address space, or the
// memory of its group when the group's room is the smaller.
TEST(HeicRoom, ADecodeThatDoesNotFitIsRefusedWithWhatItLacks)
{
    FakeRoom const fake;
    testsupport::Bytes const photo = testsupport::ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic"));
    struct Row
    {
        bool m_AddressSpace;
        bool m_Group;
        char const* m_Line;
    };
    Row const rows[] = {
        {true, false, "Get HEIC image - FAILED - not enough address space - 4032x3024 - needs - "},
        {false, true, "Get HEIC image - FAILED - not enough memory - 4032x3024 - needs - "},
        {true, true, "Get HEIC image - FAILED - not enough memory - 4032x3024 - needs - "},
    };
    for (Row const& row : rows)
    {
        // 1 MiB left in the group, 2 MiB in the address space.
        YHeicRoom::IMeasure figures;
        figures.m_AddressSpace = row.m_AddressSpace;
        figures.m_AddressSpaceRoom = YLimits::AddressSpaceMargin + 2 * kMiB;
        figures.m_Group = row.m_Group;
        figures.m_GroupUsage = 200 * kMiB;
        figures.m_GroupLimit = figures.m_GroupUsage + YLimits::MemoryGroupMargin + kMiB;
        FakeRoom::Set(figures);
        YHeic heic;
        ASSERT_EQ(1, testsupport::ReadBytes(heic, photo));
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, true));
        EXPECT_TRUE(capture.Contains(row.m_Line)) << row.m_Line;
        EXPECT_TRUE(image.IsEmpty());
    }
}

namespace
{
std::atomic<int> g_LoadedAtFirstMeasure{2};

void AnswerNotingTheLoad(YHeicRoom::IMeasure& measure, bool heaps)
{
    int unmeasured = 2;
    g_LoadedAtFirstMeasure.compare_exchange_strong(unmeasured, YFFmpeg::IsLoaded());
    Answer(measure, heaps);
}
} // namespace

// A process's first HEVC decode sets the FFmpeg libraries' load aside before it loads them, so that the group's other
// processes plan beside it: without room for it the libraries are not loaded, and the decode is refused for what the
// load needs.
TEST(HeicRoom, TheDecoderLibrariesLoadInRoomSetAsideForThem)
{
    FakeRoom const fake;
    testsupport::Bytes const photo = testsupport::ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic"));
    struct Row
    {
        unsigned long long m_LeftMiB;
        bool m_Decodes;
    };
    Row const rows[] = {{YLimits::LibraryLoadBytes / kMiB / 2, false}, {1024, true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.m_LeftMiB);
        YHeicRoom::IMeasure figures = GroupFigures(0, 200, 0, 0);
        figures.m_GroupLimit = figures.m_GroupUsage + YLimits::MemoryGroupMargin + row.m_LeftMiB * kMiB;
        FakeRoom::Set(figures);
        YFFmpeg::ResetForTests(YFFmpeg::DefaultLoadConfig());
        g_LoadedAtFirstMeasure = 2;
        YHeicRoom::IMeasureHook const previous = YHeicRoom::SetMeasureHook(&AnswerNotingTheLoad);
        YHeic heic;
        ASSERT_EQ(1, testsupport::ReadBytes(heic, photo));
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_EQ(row.m_Decodes, heic.GetImage(image, true, true));
        YHeicRoom::SetMeasureHook(previous);
        EXPECT_EQ(0, g_LoadedAtFirstMeasure.load());
        EXPECT_EQ(row.m_Decodes ? 1 : 0, YFFmpeg::IsLoaded());
        if (!row.m_Decodes)
        {
            EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - not enough memory - 4032x3024 - needs - " +
                                         std::to_string(YLimits::LibraryLoadBytes) + " - left - "));
        }
    }
    EXPECT_TRUE(YFFmpeg::Load());
}

// While the process holds room beside other processes of its group that do, they keep its margin free: a decode short
// of the group's room by no more than that margin may set aside up to YLimits::MemoryGroupMarginLent of it (a
// thumbnail beside the picture its frame holds). Without a hold of its own, or without others that hold room, nothing
// is lent.
TEST(HeicRoom, AProcessHoldingRoomBesideOthersMayUsePartOfItsOwnMargin)
{
    FakeRoom const fake;
    struct Row
    {
        char const* what;
        bool holds;
        unsigned holding;              // other processes holding room
        unsigned long long usageMiB;   // of a limit of 1000, beside 100 MiB the others set aside
        unsigned long long decodesMiB; // set aside one after another
        unsigned taken;
    };
    // 1000 - 800 - 3 * 32 - 100 = 4 MiB left beside two others, 36 with this process's own margin.
    Row const rows[] = {
        {"within its margin", true, 2, 800, 10, 1},
        {"more than may be lent", true, 2, 800, 20, 0},
        {"two decodes beyond what may be lent together", true, 2, 800, 10, 1},
        {"beyond the room with its margin", true, 2, 830, 10, 0},
        {"a process that holds nothing", false, 2, 800, 10, 0},
        {"no other process holds room", true, 0, 864, 10, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        FakeRoom::Set(GroupFigures(1000, row.usageMiB, 100, row.holding));
        YHeicRoom::IHold held = row.holds ? YHeicRoom::IHold::Take() : YHeicRoom::IHold();
        EXPECT_EQ(row.holds, YHeicRoom::Holds());
        EXPECT_GT(row.decodesMiB * kMiB, Left());
        YHeicRoom::IReservation first, second;
        unsigned taken = first.Take(row.decodesMiB * kMiB) ? 1 : 0;
        taken += second.Take(row.decodesMiB * kMiB) ? 1 : 0;
        EXPECT_EQ(row.taken, taken);
    }
    // What was lent comes back when its decode ends.
    FakeRoom::Set(GroupFigures(1000, 800, 100, 2));
    YHeicRoom::IHold held = YHeicRoom::IHold::Take();
    {
        YHeicRoom::IReservation first;
        ASSERT_TRUE(first.Take(10 * kMiB));
    }
    YHeicRoom::IReservation again;
    EXPECT_TRUE(again.Take(10 * kMiB));
}

// Whether a thread that holds a picture and asks for the bytes waits while the group's other processes hold room (as
// the figures say), and enters once they have given it back.
bool WaitsForTheOthers(YHeicRoom::IMeasure figures, unsigned long long bytes)
{
    FakeRoom::Set(figures);
    unsigned const reads = FakeRoom::Reads();
    auto const holder = OtherThreadHolds::Asking(bytes);
    FakeRoom::WaitForRead(reads + 2);
    figures.m_GroupOthers = 0;
    figures.m_GroupOthersHolding = 0;
    FakeRoom::Set(figures);
    return holder->Entered();
}

// A thread whose only room is pictures it holds (or pools) waits for the room other processes of its group or other
// threads hold, as a thread that holds nothing does; but not when every other hold of the process is of a thread that
// waits so too and no other process holds room: nothing would come back.
TEST(HeicRoom, AThreadThatHoldsOnlyPicturesWaitsForTheRoomOthersHold)
{
    FakeRoom const fake;
    // 532 - 2 * 32 - 300 = 168 MiB left beside one other process; 500 once it is gone.
    EXPECT_TRUE(WaitsForTheOthers(GroupFigures(532, 0, 300, 1), 300 * kMiB));
    // Room another process set aside without holding any comes back too (a child made by fork counts what it shares
    // with its parent's decodes as room set aside): a thread waits for it.
    EXPECT_TRUE(WaitsForTheOthers(GroupFigures(532, 0, 300, 0), 300 * kMiB));
    // Two threads of the process that each hold a picture, no other process: the first waits for the second, which
    // then does not wait for the first.
    YHeicRoom::IMeasure figures = GroupFigures(32 + 100, 0, 0, 0);
    FakeRoom::Set(figures);
    auto second = OtherThreadHolds::Asking(200 * kMiB, nullptr, false);
    unsigned const reads = FakeRoom::Reads();
    auto const first = OtherThreadHolds::Asking(200 * kMiB);
    // Its hold's measure, then its request's: it waits before the second asks.
    FakeRoom::WaitForRead(reads + 1);
    second->Go();
    EXPECT_FALSE(second->Entered());
    // The second's picture given back, the first enters.
    figures.m_GroupLimit = (32 + 300) * kMiB;
    FakeRoom::Set(figures);
    second.reset();
    EXPECT_TRUE(first->Entered());
}

// A request (a picture and its thumbnail) waits for room at most YLimits::RoomWaitSeconds in all: once its picture has
// waited the whole of it, its thumbnail is refused without waiting, while another request waits. The model's picture
// and thumbnail are one request.
TEST(HeicRoom, ARequestWaitsOnceForItsPictureAndItsThumbnail)
{
    FakeRoom const fake;
    YHeicRoom::IMeasure figures = GroupFigures(532, 0, 468, 1);
    FakeRoom::Set(figures);
    EXPECT_EQ(0u, Left());
    EXPECT_EQ(std::chrono::seconds(YLimits::RoomWaitSeconds), YHeicRoom::IWait().Left());
    YHeicRoom::IWait request(std::chrono::milliseconds(200));
    {
        YHeicRoom::IReservation picture;
        EXPECT_FALSE(picture.Enter(300 * kMiB, &request));
    }
    EXPECT_EQ(0, request.Left().count());
    {
        unsigned const reads = FakeRoom::Reads();
        YHeicRoom::IReservation thumbnail;
        EXPECT_FALSE(thumbnail.Enter(3 * kMiB, &request));
        EXPECT_LE(FakeRoom::Reads(), reads + 2);
    }
    EXPECT_TRUE(WaitsForTheOthers(figures, 300 * kMiB));

    // The model: its picture waits what its request has left, and its thumbnail then waits no more.
    figures.m_GroupOthers = 468 * kMiB;
    figures.m_GroupOthersHolding = 1;
    FakeRoom::Set(figures);
    YHeic heic;
    ASSERT_EQ(1, testsupport::ReadBytes(heic, testsupport::ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic"))));
    ASSERT_TRUE(heic.HasThumb());
    heic.RoomWait().Spend(heic.RoomWait().Left() - std::chrono::milliseconds(200));
    testsupport::LogCapture capture;
    YImage image, thumb;
    EXPECT_FALSE(heic.GetImage(image, true, true));
    EXPECT_EQ(0, heic.RoomWait().Left().count());
    unsigned const reads = FakeRoom::Reads();
    EXPECT_FALSE(heic.GetThumb(thumb, true, true));
    EXPECT_LE(FakeRoom::Reads(), reads + 3);
    EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - not enough memory - 4032x3024 - needs - "));
    EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - not enough memory - 320x240 - needs - "));
}

namespace
{
// The log's lines, their characters narrowed (the texts checked are ASCII).
std::string LogText(testsupport::LogCapture& capture)
{
    std::wstring const text = capture.Text();
    return std::string(text.begin(), text.end());
}

// Another process of the caller's group, started while the caller has no thread beside its own: told how much, it
// writes its entry to the group's record, holding room with that many bytes set aside, and keeps it until it is let
// go.
class GroupProcess
{
public:
    GroupProcess()
    {
        int command[2], answer[2];
        if (::pipe(command) != 0 || ::pipe(answer) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0)
        {
            ::close(command[1]);
            ::close(answer[0]);
            unsigned long long untouched = 0;
            if (::read(command[0], &untouched, sizeof(untouched)) != sizeof(untouched))
                ::_exit(1);
            platform::MemoryGroupRecord record;
            ULONGLONG limit = 0, usage = 0;
            char const written = record.Measure(limit, usage) && record.Write(untouched, true) ? '1' : '0';
            char ignored = 0;
            bool const told = ::write(answer[1], &written, 1) == 1;
            ::_exit(told && ::read(command[0], &ignored, 1) >= 0 ? 0 : 1);
        }
        ::close(command[0]);
        ::close(answer[1]);
        m_Command = command[1];
        m_Answer = answer[0];
    }
    ~GroupProcess()
    {
        ::close(m_Command);
        ::close(m_Answer);
        int status = 0;
        if (m_Pid > 0)
            ::waitpid(m_Pid, &status, 0);
    }
    GroupProcess(GroupProcess const&) = delete;
    GroupProcess& operator=(GroupProcess const&) = delete;

    // Writes its entry; whether it did.
    bool Hold(unsigned long long untouched)
    {
        char written = 0;
        return ::write(m_Command, &untouched, sizeof(untouched)) == sizeof(untouched) &&
               ::read(m_Answer, &written, 1) == 1 && written == '1';
    }

private:
    pid_t m_Pid = -1;
    int m_Command = -1;
    int m_Answer = -1;
};
} // namespace

// In a real group: a process that holds its decoded picture decodes the file's thumbnail on the same thread while two
// other processes of the group hold room and, with their margins and what they set aside, leave no room beside them.
// The thumbnail fits in the margin the others keep free for this process.
TEST(HeicRoom, AThumbnailDecodesWhileOtherProcessesOfTheGroupHoldRoom)
{
    testsupport::MemoryGroup const group(2048 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    testsupport::Bytes const photo = testsupport::ReadFileBytes(testsupport::Sample("iphone_grid_rot.heic"));
    std::string const message = testsupport::InMemoryGroup(group, [&] {
        GroupProcess first, second;
        YHeic heic;
        YImage picture, thumb;
        YHeic::ICharge held;
        if (testsupport::ReadBytes(heic, photo) != 1 || !heic.GetImage(picture, true, true, &held))
            return std::string("the picture did not decode");
        // What the others set aside leaves 12 MiB less than nothing beside their margins and this process's.
        unsigned long long left = 0;
        if (!YHeicRoom::Left(left) || left < 2 * YLimits::MemoryGroupMargin)
            return "no room measured: " + std::to_string(left);
        unsigned long long const aside = left - 2 * YLimits::MemoryGroupMargin + 12 * kMiB;
        if (!first.Hold(aside / 2) || !second.Hold(aside - aside / 2))
            return std::string("the others' entries were not written");
        if (!YHeicRoom::Left(left) || left != 0)
            return "room left beside the others: " + std::to_string(left);
        testsupport::LogCapture capture;
        if (!heic.GetThumb(thumb, true, true) || thumb.IsEmpty())
            return "the thumbnail did not decode: " + LogText(capture);
        return std::string();
    });
    EXPECT_EQ("", message);
}

// In a real group: a record that cannot be written (here a file-size limit) is not used; the process keeps no entry the
// others read, so it counts the group as unseen: its decodes find no room (planned alone, they could crowd the others
// out), it says why once, and it leaves no record behind.
TEST(HeicRoom, ARecordThatCannotBeWrittenLeavesTheGroupUnseen)
{
    testsupport::MemoryGroup const group(1024 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const record = group.RecordPath();
    std::string const message = testsupport::InMemoryGroup(group, [&] {
        struct rlimit const none = {0, 0};
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &none) != 0)
            return std::string("no file-size limit");
        testsupport::LogCapture capture;
        for (int i = 0; i < 3; ++i)
        {
            YHeicRoom::IReservation decode;
            if (decode.Take(kMiB))
                return std::string("room found beside an unseen group");
        }
        std::size_t const said =
            capture.Count(L"Memory group - WARN - no entry in the group's record, the group unseen - cannot write ");
        return said == 1 && capture.Lines().size() == 1 ? std::string() : "said: " + LogText(capture);
    });
    EXPECT_EQ("", message);
    EXPECT_FALSE(testsupport::PathExists(record)) << record;
}
