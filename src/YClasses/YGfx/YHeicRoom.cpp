#include "YGfx/YHeicRoom.h"

#include "YGfx/YHeicCost.h"
#include "YGfx/YPixelMemory.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecord.h"
#include "win32/ThreadHeaps.h"

namespace
{
std::mutex g_Mutex;
// Notified whenever a decode in flight or a held picture gives its room back.
std::condition_variable g_Given;
// Under g_Mutex: what the decodes in flight set aside and have not mapped yet, and not touched yet.
unsigned long long g_Unmapped = 0;
unsigned long long g_Untouched = 0;
// Under g_Mutex: how many holds of room (decodes in flight, pictures held, pools' stacks) each thread has, of them how
// many are decodes in flight, and what those have set aside and not mapped, not touched and lent; and in all.
struct IThreadHolds
{
    unsigned m_Holds = 0;
    unsigned m_InFlight = 0;
    unsigned long long m_Unmapped = 0;
    unsigned long long m_Untouched = 0;
    unsigned long long m_Lent = 0;
};
std::map<std::thread::id, IThreadHolds> g_Holds;
unsigned g_AllHolds = 0;
// Under g_Mutex: the holds of threads that wait for room while they hold only pictures or pools.
unsigned g_WaitingHolds = 0;
// Under g_Mutex: what decodes in flight set aside of the process's own margin (YLimits::MemoryGroupMarginLent).
unsigned long long g_Lent = 0;
std::atomic<YHeicRoom::IMeasureHook> g_Hook{nullptr};
// Under g_Mutex: whether the room was last measured with the group's record, and what this process last wrote there.
bool g_Sharing = false;
unsigned long long g_SharedUntouched = 0;
bool g_SharedHolding = false;
std::atomic<bool> g_NotSharedLogged{false};
std::atomic<bool> g_PassedOverLogged{false};
std::atomic<bool> g_UnfoundLogged{false};

unsigned long long Less(unsigned long long a, unsigned long long b)
{
    return a > b ? a - b : 0;
}

// The group is measured with its record locked, which stays locked until the record goes.
void Measure(YHeicRoom::IMeasure& measure, bool heaps, platform::MemoryGroupRecord& record)
{
    if (YHeicRoom::IMeasureHook hook = g_Hook.load())
    {
        g_Sharing = false;
        hook(measure, heaps);
        return;
    }
    ULONGLONG room = 0, limit = 0, usage = 0;
    measure.m_AddressSpace = platform::AddressSpaceRoom(room);
    measure.m_AddressSpaceRoom = room;
    measure.m_Group = record.Measure(limit, usage);
    measure.m_GroupLimit = limit;
    measure.m_GroupUsage = usage;
    g_Sharing = record.Locked();
    if (record.Locked())
    {
        measure.m_GroupOthers = record.OthersUntouched();
        measure.m_GroupOthersHolding = record.OthersHolding();
    }
    else if (measure.m_Group && !g_NotSharedLogged.exchange(true))
        YLogLine(LOG_CH_WARNING) << "Memory group - WARN - room not shared with the group's other processes - "
                                 << record.Refusal();
    if (measure.m_Group && !record.PassedOver().empty() && !g_PassedOverLogged.exchange(true))
        YLogLine(LOG_CH_WARNING) << "Memory group - WARN - the home's record folder passed over - "
                                 << record.PassedOver();
    if (!measure.m_Group && !record.Unfound().empty() && !g_UnfoundLogged.exchange(true))
        YLogLine(LOG_CH_WARNING) << "Memory group - WARN - group named but not found - " << record.Unfound();
    DWORD heapCount = 0, threadCount = 0;
    if (heaps && measure.m_AddressSpace && platform::ThreadHeaps(heapCount, threadCount))
    {
        measure.m_Heaps = heapCount;
        measure.m_Threads = threadCount;
    }
}

// The room each limit leaves beside what the decodes in flight set aside and the margins. Under g_Mutex.
struct IRooms
{
    bool m_Limited = false;
    unsigned long long m_AddressSpace = YHeicCost::TooMuch;
    unsigned long long m_Group = YHeicCost::TooMuch;
    // The most the group leaves once its other processes are gone, and whether any of them holds room.
    unsigned long long m_GroupAlone = YHeicCost::TooMuch;
    bool m_OthersHold = false;
    // While this process holds room beside others that do, they keep its margin free: the group's room with that
    // margin, which a decode may use in part (YLimits::MemoryGroupMarginLent).
    bool m_Lends = false;
    unsigned long long m_GroupWithMargin = 0;

    unsigned long long Left() const { return m_AddressSpace < m_Group ? m_AddressSpace : m_Group; }
};

IRooms Rooms(YHeicRoom::IMeasure const& measure)
{
    IRooms rooms;
    rooms.m_Limited = measure.m_AddressSpace || measure.m_Group;
    if (measure.m_AddressSpace)
        rooms.m_AddressSpace =
            Less(measure.m_AddressSpaceRoom, YHeicCost::Add(YLimits::AddressSpaceMargin, g_Unmapped));
    if (measure.m_Group)
    {
        // Each process of the group that holds room keeps the margin free as this one does.
        unsigned long long const used =
            YHeicCost::Add(YHeicCost::Add(measure.m_GroupUsage, g_Untouched), measure.m_GroupOthers);
        rooms.m_GroupWithMargin =
            Less(measure.m_GroupLimit,
                 YHeicCost::Add(used, YHeicCost::Mul(measure.m_GroupOthersHolding, YLimits::MemoryGroupMargin)));
        rooms.m_Group = Less(rooms.m_GroupWithMargin, YLimits::MemoryGroupMargin);
        rooms.m_GroupAlone = Less(measure.m_GroupLimit, YLimits::MemoryGroupMargin);
        rooms.m_OthersHold = measure.m_GroupOthersHolding != 0;
        rooms.m_Lends = rooms.m_OthersHold && g_AllHolds != 0;
    }
    return rooms;
}

IRooms MeasureRooms(platform::MemoryGroupRecord& record)
{
    YHeicRoom::IMeasure measure;
    Measure(measure, false, record);
    return Rooms(measure);
}

// Writes what this process has set aside and not touched, and whether it holds room, to its group's record when that
// changed since it last did: into the record the room was measured with, else into one opened for it. Under g_Mutex.
void Share(platform::MemoryGroupRecord* measured)
{
    bool const holding = g_AllHolds != 0;
    if (!g_Sharing || (g_SharedUntouched == g_Untouched && g_SharedHolding == holding))
        return;
    platform::MemoryGroupRecord own;
    platform::MemoryGroupRecord& record = measured ? *measured : own;
    // An entry of nothing needs no record: without one there is nothing to remove.
    if (!measured && !own.Open(g_Untouched != 0 || holding))
    {
        if (own.Refusal().empty())
        {
            g_SharedUntouched = 0;
            g_SharedHolding = false;
        }
        return;
    }
    if (record.Write(g_Untouched, holding))
    {
        g_SharedUntouched = g_Untouched;
        g_SharedHolding = holding;
    }
}

// Of the bytes a reservation set aside, `bytes` more are done (mapped, or touched), at most all of them: they leave
// what the decodes in flight have still to do, and what its thread's have. Under g_Mutex.
void Done(unsigned long long bytes, unsigned long long reserved, unsigned long long& done, unsigned long long& pending,
          unsigned long long& threadPending)
{
    unsigned long long const add = bytes < reserved - done ? bytes : reserved - done;
    done += add;
    pending -= add;
    threadPending -= add;
}

IThreadHolds HoldsOf(std::thread::id thread)
{
    auto const found = g_Holds.find(thread);
    return found != g_Holds.end() ? found->second : IThreadHolds();
}

void AddHold(std::thread::id thread, bool inFlight)
{
    IThreadHolds& holds = g_Holds[thread];
    ++holds.m_Holds;
    holds.m_InFlight += inFlight ? 1 : 0;
    ++g_AllHolds;
}

// A decode in flight on the thread ended; its picture stays held.
void Landed(std::thread::id thread)
{
    auto const found = g_Holds.find(thread);
    if (found != g_Holds.end() && found->second.m_InFlight != 0)
        --found->second.m_InFlight;
}

void DropHold(std::thread::id thread, bool inFlight)
{
    if (inFlight)
        Landed(thread);
    auto const found = g_Holds.find(thread);
    if (found != g_Holds.end() && --found->second.m_Holds == 0)
        g_Holds.erase(found);
    --g_AllHolds;
}

// What a reservation of the thread set aside and has not mapped, touched or lent goes from the sums. Under g_Mutex.
void Unreserve(std::thread::id thread, unsigned long long unmapped, unsigned long long untouched,
               unsigned long long lent)
{
    IThreadHolds& holds = g_Holds[thread];
    holds.m_Unmapped -= unmapped;
    holds.m_Untouched -= untouched;
    holds.m_Lent -= lent;
    g_Unmapped -= unmapped;
    g_Untouched -= untouched;
    g_Lent -= lent;
}

// A child made by fork has one thread, the one that forked: the holds and reservations of the parent's other threads
// are not its own, nor the entry the parent wrote in its group's record; no thread waits.
void KeepTheForkingThreadsHolds()
{
    IThreadHolds const own = HoldsOf(std::this_thread::get_id());
    g_Holds.clear();
    if (own.m_Holds != 0)
        g_Holds[std::this_thread::get_id()] = own;
    g_AllHolds = own.m_Holds;
    g_Unmapped = own.m_Unmapped;
    g_Untouched = own.m_Untouched;
    g_Lent = own.m_Lent;
    g_WaitingHolds = 0;
    g_Sharing = false;
    g_SharedUntouched = 0;
    g_SharedHolding = false;
    platform::RenewInChild(g_Given);
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::Room, g_Mutex, &KeepTheForkingThreadsHolds);
} // namespace

YHeicRoom::IMeasureHook YHeicRoom::SetMeasureHook(IMeasureHook hook)
{
    return g_Hook.exchange(hook);
}

bool YHeicRoom::Left(unsigned long long& left)
{
    char const* shortOf = nullptr;
    return Left(left, shortOf);
}

bool YHeicRoom::Left(unsigned long long& left, char const*& shortOf)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    platform::MemoryGroupRecord record;
    IRooms const rooms = MeasureRooms(record);
    if (!rooms.m_Limited)
        return false;
    left = rooms.Left();
    shortOf = rooms.m_Group < rooms.m_AddressSpace ? "memory" : "address space";
    return true;
}

bool YHeicRoom::Holds()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return HoldsOf(std::this_thread::get_id()).m_Holds != 0;
}

YHeicRoom::IWait::IWait() : IWait(std::chrono::seconds(YLimits::RoomWaitSeconds)) {}

YHeicRoom::IWait::IWait(std::chrono::steady_clock::duration allowance) : m_Left(allowance.count()) {}

std::chrono::steady_clock::duration YHeicRoom::IWait::Left() const
{
    return std::chrono::steady_clock::duration(std::max<std::chrono::steady_clock::rep>(m_Left.load(), 0));
}

void YHeicRoom::IWait::Spend(std::chrono::steady_clock::duration waited)
{
    m_Left -= waited.count();
}

void YHeicRoom::StartThreads(IThreads const& ask, std::function<void(std::size_t count, bool limited)> const& start)
{
    std::unique_lock<std::mutex> lock(g_Mutex);
    IMeasure measure;
    platform::MemoryGroupRecord record;
    Measure(measure, true, record);
    record.Close();
    IRooms const rooms = Rooms(measure);
    if (!rooms.m_Limited)
    {
        lock.unlock();
        start(ask.m_Most, false);
        return;
    }
    // Every thread but the main one may hold a heap; the heaps beyond those are free for the next threads.
    unsigned long long const freeHeaps = measure.m_Threads != 0 ? Less(measure.m_Heaps, measure.m_Threads - 1ull) : 0;
    bool const alone = g_AllHolds == HoldsOf(std::this_thread::get_id()).m_Holds;
    std::size_t count = 0;
    for (std::size_t n = 1; n <= ask.m_Most; ++n)
    {
        unsigned long long const work =
            YHeicCost::Add(ask.m_Aside, Less(YHeicCost::Mul(n, ask.m_PerThread), ask.m_Held));
        if (measure.m_AddressSpace)
        {
            unsigned long long const newHeaps = Less(n, freeHeaps);
            if (newHeaps != 0 && !alone)
                break;
            unsigned long long const mapped =
                YHeicCost::Add(YHeicCost::Add(work, newHeaps != 0 ? ask.m_Again : 0),
                               YHeicCost::Add(YHeicCost::Mul(n, YLimits::ThreadStackAddressSpace),
                                              YHeicCost::Mul(newHeaps, YLimits::ThreadHeapAddressSpace)));
            if (mapped > rooms.m_AddressSpace)
                break;
        }
        if (work > rooms.m_Group)
            break;
        count = n;
    }
    start(count, true);
}

YHeicRoom::IHold::~IHold()
{
    Release();
}

YHeicRoom::IHold::IHold(IHold&& other) noexcept : m_Owner(other.m_Owner), m_Active(other.m_Active)
{
    other.m_Active = false;
}

YHeicRoom::IHold& YHeicRoom::IHold::operator=(IHold&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_Owner = other.m_Owner;
        m_Active = other.m_Active;
        other.m_Active = false;
    }
    return *this;
}

void YHeicRoom::IHold::Release()
{
    if (!m_Active)
        return;
    m_Active = false;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        DropHold(m_Owner, false);
        Share(nullptr);
    }
    g_Given.notify_all();
}

YHeicRoom::IHold YHeicRoom::IHold::Take()
{
    IHold hold;
    std::lock_guard<std::mutex> lock(g_Mutex);
    platform::MemoryGroupRecord record;
    if (!MeasureRooms(record).m_Limited)
        return hold;
    hold.m_Owner = std::this_thread::get_id();
    hold.m_Active = true;
    AddHold(hold.m_Owner, false);
    Share(&record);
    return hold;
}

YHeicRoom::IReservation::IReservation() : m_Owner(std::this_thread::get_id()) {}

YHeicRoom::IReservation::~IReservation()
{
    if (m_Bytes == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        Unreserve(m_Owner, m_Bytes - m_Mapped, m_Bytes - m_Touched, m_Lent);
        DropHold(m_Owner, true);
        Share(nullptr);
    }
    g_Given.notify_all();
}

void YHeicRoom::IReservation::Add(unsigned long long bytes, bool lent)
{
    if (m_Bytes == 0)
        AddHold(m_Owner, true);
    IThreadHolds& holds = g_Holds[m_Owner];
    m_Bytes += bytes;
    g_Unmapped += bytes;
    g_Untouched += bytes;
    holds.m_Unmapped += bytes;
    holds.m_Untouched += bytes;
    if (lent)
    {
        m_Lent += bytes;
        g_Lent += bytes;
        holds.m_Lent += bytes;
    }
}

bool YHeicRoom::IReservation::TakeLocked(unsigned long long bytes, bool& limited, bool& othersHold)
{
    platform::MemoryGroupRecord record;
    IRooms rooms = MeasureRooms(record);
    limited = rooms.m_Limited;
    othersHold = false;
    if (!limited)
        return true;
    // The freed bitmap block kept for the next picture of its size is given back before a decode is refused.
    if (bytes > rooms.Left() && YPixelMemory::KeptBytes() != 0)
    {
        YPixelMemory::ReleaseKept();
        rooms = MeasureRooms(record);
    }
    // Short of the group's room only by the margin the others keep free for this process, a decode may use part of
    // that margin.
    bool const lent = bytes > rooms.Left() && rooms.m_Lends && bytes <= rooms.m_AddressSpace &&
                      bytes <= rooms.m_GroupWithMargin && bytes <= Less(YLimits::MemoryGroupMarginLent, g_Lent);
    if (bytes > rooms.Left() && !lent)
    {
        othersHold =
            rooms.m_OthersHold && bytes > rooms.m_Group && bytes <= rooms.m_GroupAlone && bytes <= rooms.m_AddressSpace;
        return false;
    }
    if (bytes != 0)
        Add(bytes, lent);
    Share(&record);
    return true;
}

bool YHeicRoom::IReservation::Take(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    bool limited = false, othersHold = false;
    return TakeLocked(bytes, limited, othersHold);
}

bool YHeicRoom::IReservation::Enter(unsigned long long bytes, IWait* wait)
{
    IWait own;
    IWait& allowance = wait ? *wait : own;
    std::unique_lock<std::mutex> lock(g_Mutex);
    for (;;)
    {
        bool limited = false, othersHold = false;
        if (TakeLocked(bytes, limited, othersHold))
            return true;
        // A thread with a decode in flight waits for no one (another might wait for it). One that holds only pictures
        // or pools waits while room is held by threads that do not wait as it does, or by the group's other processes;
        // without holds on other threads or in the group's other processes nothing more will come back.
        IThreadHolds const holds = HoldsOf(m_Owner);
        unsigned const elsewhere =
            holds.m_Holds == 0 ? g_AllHolds : g_AllHolds - std::min(g_AllHolds, g_WaitingHolds + holds.m_Holds);
        auto const left = allowance.Left();
        if (holds.m_InFlight != 0 || (elsewhere == 0 && !othersHold) || left.count() <= 0)
            return false;
        // What other processes give back shows only in their record, read again after a while.
        auto const start = std::chrono::steady_clock::now();
        auto const until = start + left;
        auto const wake =
            othersHold ? std::min(until, start + std::chrono::milliseconds(YLimits::MemoryGroupRecheckMilliseconds))
                       : until;
        g_WaitingHolds += holds.m_Holds;
        bool const timedOut = g_Given.wait_until(lock, wake) == std::cv_status::timeout;
        g_WaitingHolds -= holds.m_Holds;
        auto const now = std::chrono::steady_clock::now();
        allowance.Spend(now - start);
        if (timedOut && now >= until)
            return TakeLocked(bytes, limited, othersHold);
    }
}

void YHeicRoom::IReservation::Mapped(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (m_Bytes != 0)
        Done(bytes, m_Bytes, m_Mapped, g_Unmapped, g_Holds[m_Owner].m_Unmapped);
}

void YHeicRoom::IReservation::Touched(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (m_Bytes != 0)
        Done(bytes, m_Bytes, m_Touched, g_Untouched, g_Holds[m_Owner].m_Untouched);
    Share(nullptr);
}

YHeicRoom::IHold YHeicRoom::IReservation::Keep()
{
    IHold hold;
    if (m_Bytes == 0)
        return hold;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        Unreserve(m_Owner, m_Bytes - m_Mapped, m_Bytes - m_Touched, m_Lent);
        m_Bytes = m_Mapped = m_Touched = m_Lent = 0;
        Landed(m_Owner);
        Share(nullptr);
    }
    // Its hold passes to the picture.
    hold.m_Owner = m_Owner;
    hold.m_Active = true;
    g_Given.notify_all();
    return hold;
}
