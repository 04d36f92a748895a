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
// Under g_Mutex: how many holds of room (decodes in flight, pictures held, pools' stacks) each thread has, and in all.
std::map<std::thread::id, unsigned> g_Holds;
unsigned g_AllHolds = 0;
std::atomic<YHeicRoom::IMeasureHook> g_Hook{nullptr};
// Under g_Mutex: whether the room was last measured with the group's record, and what this process last wrote there.
bool g_Sharing = false;
unsigned long long g_SharedUntouched = 0;
bool g_SharedHolding = false;
std::atomic<bool> g_NotSharedLogged{false};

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
        unsigned long long const margins =
            YHeicCost::Mul(1ull + measure.m_GroupOthersHolding, YLimits::MemoryGroupMargin);
        rooms.m_Group = Less(measure.m_GroupLimit, YHeicCost::Add(YHeicCost::Add(measure.m_GroupUsage, margins),
                                                                  YHeicCost::Add(g_Untouched, measure.m_GroupOthers)));
        rooms.m_GroupAlone = Less(measure.m_GroupLimit, YLimits::MemoryGroupMargin);
        rooms.m_OthersHold = measure.m_GroupOthersHolding != 0;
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
// what the decodes in flight have still to do. Under g_Mutex.
void Done(unsigned long long bytes, unsigned long long reserved, unsigned long long& done, unsigned long long& pending)
{
    unsigned long long const add = bytes < reserved - done ? bytes : reserved - done;
    done += add;
    pending -= add;
}

unsigned HoldsOf(std::thread::id thread)
{
    auto const found = g_Holds.find(thread);
    return found != g_Holds.end() ? found->second : 0;
}

void AddHold(std::thread::id thread)
{
    ++g_Holds[thread];
    ++g_AllHolds;
}

void DropHold(std::thread::id thread)
{
    auto const found = g_Holds.find(thread);
    if (found != g_Holds.end() && --found->second == 0)
        g_Holds.erase(found);
    --g_AllHolds;
}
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
    return HoldsOf(std::this_thread::get_id()) != 0;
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
    bool const alone = g_AllHolds == HoldsOf(std::this_thread::get_id());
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
        DropHold(m_Owner);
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
    AddHold(hold.m_Owner);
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
        g_Unmapped -= m_Bytes - m_Mapped;
        g_Untouched -= m_Bytes - m_Touched;
        DropHold(m_Owner);
        Share(nullptr);
    }
    g_Given.notify_all();
}

void YHeicRoom::IReservation::Add(unsigned long long bytes)
{
    if (m_Bytes == 0)
        AddHold(m_Owner);
    m_Bytes += bytes;
    g_Unmapped += bytes;
    g_Untouched += bytes;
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
    if (bytes > rooms.Left())
    {
        othersHold =
            rooms.m_OthersHold && bytes > rooms.m_Group && bytes <= rooms.m_GroupAlone && bytes <= rooms.m_AddressSpace;
        return false;
    }
    if (bytes != 0)
        Add(bytes);
    Share(&record);
    return true;
}

bool YHeicRoom::IReservation::Take(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    bool limited = false, othersHold = false;
    return TakeLocked(bytes, limited, othersHold);
}

bool YHeicRoom::IReservation::Enter(unsigned long long bytes)
{
    std::unique_lock<std::mutex> lock(g_Mutex);
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(YLimits::RoomWaitSeconds);
    for (;;)
    {
        bool limited = false, othersHold = false;
        if (TakeLocked(bytes, limited, othersHold))
            return true;
        // A thread that holds room waits for no one (another might wait for it); without holds on other threads or in
        // the group's other processes nothing more will come back.
        if (HoldsOf(m_Owner) != 0 || (g_AllHolds == 0 && !othersHold))
            return false;
        // What other processes give back shows only in their record, read again after a while.
        auto const wake = othersHold
                              ? std::min(until, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(YLimits::MemoryGroupRecheckMilliseconds))
                              : until;
        if (g_Given.wait_until(lock, wake) == std::cv_status::timeout && std::chrono::steady_clock::now() >= until)
            return TakeLocked(bytes, limited, othersHold);
    }
}

void YHeicRoom::IReservation::Mapped(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    Done(bytes, m_Bytes, m_Mapped, g_Unmapped);
}

void YHeicRoom::IReservation::Touched(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    Done(bytes, m_Bytes, m_Touched, g_Untouched);
    Share(nullptr);
}

YHeicRoom::IHold YHeicRoom::IReservation::Keep()
{
    IHold hold;
    if (m_Bytes == 0)
        return hold;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Unmapped -= m_Bytes - m_Mapped;
        g_Untouched -= m_Bytes - m_Touched;
        m_Bytes = m_Mapped = m_Touched = 0;
        Share(nullptr);
    }
    // Its hold passes to the picture.
    hold.m_Owner = m_Owner;
    hold.m_Active = true;
    g_Given.notify_all();
    return hold;
}
