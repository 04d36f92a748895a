#include "YGfx/YHeicRoom.h"

#include "YGfx/YHeicCost.h"
#include "YGfx/YPixelMemory.h"
#include "YLimits.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "win32/Memory.h"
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

unsigned long long Less(unsigned long long a, unsigned long long b)
{
    return a > b ? a - b : 0;
}

void Measure(YHeicRoom::IMeasure& measure, bool heaps)
{
    if (YHeicRoom::IMeasureHook hook = g_Hook.load())
    {
        hook(measure, heaps);
        return;
    }
    ULONGLONG room = 0, limit = 0, usage = 0;
    measure.m_AddressSpace = platform::AddressSpaceRoom(room);
    measure.m_AddressSpaceRoom = room;
    measure.m_Group = platform::MemoryGroupFigures(limit, usage);
    measure.m_GroupLimit = limit;
    measure.m_GroupUsage = usage;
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
        rooms.m_Group =
            Less(measure.m_GroupLimit,
                 YHeicCost::Add(measure.m_GroupUsage, YHeicCost::Add(YLimits::MemoryGroupMargin, g_Untouched)));
    return rooms;
}

IRooms MeasureRooms()
{
    YHeicRoom::IMeasure measure;
    Measure(measure, false);
    return Rooms(measure);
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
    IRooms const rooms = MeasureRooms();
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
    Measure(measure, true);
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
    }
    g_Given.notify_all();
}

YHeicRoom::IHold YHeicRoom::IHold::Take()
{
    IHold hold;
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (!MeasureRooms().m_Limited)
        return hold;
    hold.m_Owner = std::this_thread::get_id();
    hold.m_Active = true;
    AddHold(hold.m_Owner);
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

bool YHeicRoom::IReservation::TakeLocked(unsigned long long bytes, bool& limited)
{
    IRooms rooms = MeasureRooms();
    limited = rooms.m_Limited;
    if (!limited)
        return true;
    // The freed bitmap block kept for the next picture of its size is given back before a decode is refused.
    if (bytes > rooms.Left() && YPixelMemory::KeptBytes() != 0)
    {
        YPixelMemory::ReleaseKept();
        rooms = MeasureRooms();
    }
    if (bytes > rooms.Left())
        return false;
    if (bytes != 0)
        Add(bytes);
    return true;
}

bool YHeicRoom::IReservation::Take(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    bool limited = false;
    return TakeLocked(bytes, limited);
}

bool YHeicRoom::IReservation::Enter(unsigned long long bytes)
{
    std::unique_lock<std::mutex> lock(g_Mutex);
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(YLimits::RoomWaitSeconds);
    for (;;)
    {
        bool limited = false;
        if (TakeLocked(bytes, limited))
            return true;
        // A thread that holds room waits for no one (another might wait for it); without holds on other threads
        // nothing more will come back.
        if (HoldsOf(m_Owner) != 0 || g_AllHolds == 0)
            return false;
        if (g_Given.wait_until(lock, until) == std::cv_status::timeout)
            return TakeLocked(bytes, limited);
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
    }
    // Its hold passes to the picture.
    hold.m_Owner = m_Owner;
    hold.m_Active = true;
    g_Given.notify_all();
    return hold;
}
