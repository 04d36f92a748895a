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
#include <new>
#include <optional>
#include <set>

#include "win32/ChildProcess.h"
#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecord.h"
#include "win32/ThreadHeaps.h"

namespace
{
// Guards the figures below; held only briefly, never across a measure, a write of the group's record or a thread's
// start, so that a fork never waits for one.
platform::ForkSafeMutex g_Mutex;
// Notified whenever a decode in flight or a held picture gives its room back.
std::condition_variable g_Given;
// Under g_Mutex: how many times room was given back, so that a thread that measured without g_Mutex sees what was given
// back meanwhile.
unsigned long long g_GivenBacks = 0;
// The measure turn: one thread at a time measures the room (the group's record locked, the group's files read, the
// measure hook), decides and sets aside, and writes what the process set aside to the record, all without g_Mutex, so
// that measuring, deciding and setting aside stay one step for the process and the group. Under g_Mutex.
bool g_Turn = false;
std::thread::id g_TurnOwner;
std::condition_variable g_TurnFree;
// Under g_Mutex: what the decodes in flight set aside and have not mapped yet, and not touched yet. Only a thread that
// has the turn adds to them.
unsigned long long g_Unmapped = 0;
unsigned long long g_Untouched = 0;
// Under g_Mutex: how many holds of room (decodes in flight, pictures held, pools' stacks) each thread has, of them how
// many are decodes in flight, and what those have set aside, and of that not mapped, not touched and lent; and in all.
struct IThreadHolds
{
    unsigned m_Holds = 0;
    unsigned m_InFlight = 0;
    unsigned long long m_Reserved = 0;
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
// What this process tells the children it forks, in a page it shares with them (made at its first hold of room): the
// number of its oldest reservation still in flight, or of the next one when none is; and which of its children wait
// for room, and which of those are short of room for what they share with its decodes (a waiter each, 0 when free).
// Under g_Mutex: the page, the next number, and those of the reservations in flight.
struct IFlights
{
    std::atomic<unsigned long long> m_Oldest;
    std::atomic<unsigned long long> m_Waiters[YLimits::ForkedChildrenWaiting];
    std::atomic<unsigned long long> m_Sharers[YLimits::ForkedChildrenWaitingShort];
};
IFlights* g_Flights = nullptr;
unsigned long long g_NextFlight = 1;
std::set<unsigned long long> g_InFlight;
// In a child made by fork: what the decodes in flight on its parent's other threads had set aside at the fork. Until
// they end they go on writing what they had touched, and each write copies a page the child still shares, which no
// plan counted: the child counts what it shares of it as room it holds (g_ParentShare, under g_Mutex), no more than it
// still shares, until its parent's page says that every reservation in flight at the fork (the newest numbered
// g_ForkNewest) has ended, or its parent is gone.
std::atomic<unsigned long long> g_ParentInFlight{0};
unsigned long long g_ParentShare = 0;
IFlights* g_ParentFlights = nullptr;
unsigned long long g_ForkNewest = 0;
DWORD g_ForkParent = 0;
// Under g_Mutex, in a child made by fork: whether its parent held room at the fork, on how many of its other threads it
// had decodes in flight, and the child's places among its parent's waiters and those short of room for their share
// (-1 while it has none).
bool g_ParentHeld = false;
unsigned g_ParentThreadsInFlight = 0;
int g_WaiterPlace = -1;
int g_SharerPlace = -1;
// Why the calling thread's last decode was refused at once in such a child, when it was: as many other children of
// its parent waited (kWaiters), or its share did not fit while others waited so or its parent converted on several
// threads (kSharers).
enum IEChildRefusal
{
    kNone,
    kWaiters,
    kSharers
};
thread_local IEChildRefusal t_ChildRefusal = kNone;
// Under g_Mutex: whether the room was last measured in a group with a limit.
bool g_InGroup = false;

// The page this process tells its children in; null when none can be mapped. Under g_Mutex.
IFlights* Flights()
{
    if (g_Flights == nullptr)
        if (void* const page = platform::PageSharedWithChildren())
            g_Flights = new (page) IFlights{};
    return g_Flights;
}

// Publishes the oldest reservation in flight. Under g_Mutex.
void PublishFlights()
{
    if (g_Flights != nullptr)
        g_Flights->m_Oldest.store(g_InFlight.empty() ? g_NextFlight : *g_InFlight.begin());
}

// Numbers a reservation that begins to hold room; 0 when its number cannot be published. Under g_Mutex.
unsigned long long TakeOff()
{
    if (Flights() == nullptr)
        return 0;
    unsigned long long const number = g_NextFlight++;
    g_InFlight.insert(number);
    PublishFlights();
    return number;
}

void Land(unsigned long long number)
{
    if (number != 0 && g_InFlight.erase(number) != 0)
        PublishFlights();
}

// A process as a waiter: its pid, and its start time's low half (a reused pid is not taken for it).
unsigned long long Waiter(DWORD pid)
{
    return (platform::ProcessStartTime(pid) & 0xFFFFFFFFull) << 32 | pid;
}

// Takes this child one of the places (a free one, or one a child that ended left), unless it holds one already; false
// when live children hold them all. Under g_Mutex.
template <std::size_t N> bool TakePlace(std::atomic<unsigned long long> (&places)[N], int& held)
{
    if (held >= 0)
        return true;
    unsigned long long const self = Waiter(GetCurrentProcessId());
    for (std::size_t i = 0; i < N; ++i)
    {
        unsigned long long current = places[i].load();
        while (current == 0 || Waiter(static_cast<DWORD>(current & 0xFFFFFFFFull)) != current)
            if (places[i].compare_exchange_weak(current, self))
            {
                held = static_cast<int>(i);
                return true;
            }
    }
    return false;
}

template <std::size_t N> void LeavePlace(std::atomic<unsigned long long> (&places)[N], int& held)
{
    if (held < 0)
        return;
    unsigned long long self = Waiter(GetCurrentProcessId());
    places[held].compare_exchange_strong(self, 0);
    held = -1;
}

// In a child made by fork, whether the decodes in flight on its parent's other threads at the fork have all ended (or
// its parent is gone, or had no page published). Under g_Mutex.
bool ParentFlightsLanded()
{
    return g_ParentFlights == nullptr || platform::ParentProcessId() != g_ForkParent ||
           g_ParentFlights->m_Oldest.load() > g_ForkNewest;
}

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

// The group is measured with its record locked, which stays locked until the record goes. Whether the record is
// shared: locked, and no hook in place of the platform's readings.
bool Measure(YHeicRoom::IMeasure& measure, bool heaps, platform::MemoryGroupRecord& record)
{
    if (YHeicRoom::IMeasureHook hook = g_Hook.load())
    {
        hook(measure, heaps);
        return false;
    }
    ULONGLONG room = 0, limit = 0, usage = 0;
    measure.m_AddressSpace = platform::AddressSpaceRoom(room);
    measure.m_AddressSpaceRoom = room;
    measure.m_Group = record.Measure(limit, usage);
    measure.m_GroupLimit = limit;
    measure.m_GroupUsage = usage;
    if (record.Locked())
    {
        measure.m_GroupOthers = record.OthersUntouched();
        measure.m_GroupOthersHolding = record.OthersHolding();
    }
    else if (measure.m_Group && !g_NotSharedLogged.exchange(true))
        YLogLine(LOG_CH_WARNING) << "Memory group - WARN - room not shared with the group's other processes - "
                                 << record.Refusal();
    ULONGLONG shared = 0;
    if (measure.m_Group && g_ParentInFlight.load() != 0 && platform::SharedWrittenBytes(shared))
        measure.m_GroupShared = shared;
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
    return record.Locked();
}

// What the decodes in flight had set aside and not mapped or touched when a measure began, and how many times room had
// been given back. While a thread has the turn the others only lessen those sums (as they map, touch or end), and what
// they map or touch during the measure may be missing from it: the room is planned with the larger of these and the
// sums at the decision, so nothing is counted short.
struct IPending
{
    unsigned long long m_Unmapped = 0;
    unsigned long long m_Untouched = 0;
    unsigned long long m_GivenBacks = 0;
};

// The room each limit leaves beside what the decodes in flight set aside and the margins. Under g_Mutex.
struct IRooms
{
    bool m_Limited = false;
    unsigned long long m_AddressSpace = YHeicCost::TooMuch;
    unsigned long long m_Group = YHeicCost::TooMuch;
    // The most the group leaves once its other processes are gone, whether any of them holds room, and whether they
    // set aside room they have not touched (a child made by fork also counts what it shares with its parent's decodes,
    // holding none): either comes back.
    unsigned long long m_GroupAlone = YHeicCost::TooMuch;
    bool m_OthersHold = false;
    bool m_OthersSetAside = false;
    // In a child made by fork, whether what it shares with its parent's decodes in flight (counted in m_Group) does not
    // fit in the group's room.
    bool m_ShareShort = false;
    // While this process holds room beside others that do, they keep its margin free: the group's room with that
    // margin, which a decode may use in part (YLimits::MemoryGroupMarginLent).
    bool m_Lends = false;
    unsigned long long m_GroupWithMargin = 0;

    unsigned long long Left() const { return m_AddressSpace < m_Group ? m_AddressSpace : m_Group; }
};

IRooms Rooms(YHeicRoom::IMeasure const& measure, IPending const& pending)
{
    IRooms rooms;
    rooms.m_Limited = measure.m_AddressSpace || measure.m_Group;
    if (measure.m_AddressSpace)
        rooms.m_AddressSpace =
            Less(measure.m_AddressSpaceRoom,
                 YHeicCost::Add(YLimits::AddressSpaceMargin, std::max(pending.m_Unmapped, g_Unmapped)));
    if (measure.m_Group)
    {
        // Each process of the group that holds room keeps the margin free as this one does.
        unsigned long long const used = YHeicCost::Add(
            YHeicCost::Add(measure.m_GroupUsage, std::max(pending.m_Untouched, g_Untouched)), measure.m_GroupOthers);
        unsigned long long const withMargin =
            Less(measure.m_GroupLimit,
                 YHeicCost::Add(used, YHeicCost::Mul(measure.m_GroupOthersHolding, YLimits::MemoryGroupMargin)));
        rooms.m_GroupWithMargin = Less(withMargin, g_ParentShare);
        rooms.m_ShareShort = g_ParentShare > Less(withMargin, YLimits::MemoryGroupMargin);
        rooms.m_Group = Less(rooms.m_GroupWithMargin, YLimits::MemoryGroupMargin);
        rooms.m_GroupAlone = Less(measure.m_GroupLimit, YLimits::MemoryGroupMargin);
        rooms.m_OthersHold = measure.m_GroupOthersHolding != 0;
        rooms.m_OthersSetAside = measure.m_GroupOthers != 0;
        rooms.m_Lends = rooms.m_OthersHold && g_AllHolds != 0;
    }
    return rooms;
}

// What this process's entry in its group's record says it has set aside and not touched: its decodes' and, in a child
// made by fork, what it shares with its parent's. Under g_Mutex.
unsigned long long EntryUntouched()
{
    return YHeicCost::Add(g_Untouched, g_ParentShare);
}

// Whether what this process has set aside and not touched, or whether it holds room, changed since it last wrote them
// to its group's record. Under g_Mutex.
bool ShareOwed()
{
    return g_Sharing && (g_SharedUntouched != EntryUntouched() || g_SharedHolding != (g_AllHolds != 0));
}

// The measure turn of the calling thread, taken when made (waiting while another thread has it) and given back when it
// goes, once what the process set aside meanwhile is written to the group's record: into the record the room was
// measured with, before its lock goes, else into one opened for it.
class ITurn
{
public:
    ITurn()
    {
        std::unique_lock<std::mutex> lock = g_Mutex.Hold();
        g_TurnFree.wait(lock, [] { return !g_Turn; });
        Take();
    }
    // Takes the turn, which is free; g_Mutex held.
    explicit ITurn(std::unique_lock<std::mutex> const&) { Take(); }
    ~ITurn() { GiveBack(); }
    ITurn(ITurn const&) = delete;
    ITurn& operator=(ITurn const&) = delete;

    // Measures the room without g_Mutex, then takes g_Mutex (held on return) and answers the room each limit leaves.
    IRooms Measure(YHeicRoom::IMeasure& measure, bool heaps, std::unique_lock<std::mutex>& lock, IPending& pending)
    {
        if (lock.owns_lock())
            lock.unlock();
        lock = g_Mutex.Hold();
        pending = IPending{g_Unmapped, g_Untouched, g_GivenBacks};
        lock.unlock();
        measure = YHeicRoom::IMeasure();
        bool const shared = ::Measure(measure, heaps, m_Record);
        lock.lock();
        g_Sharing = shared;
        g_InGroup = measure.m_Group;
        // What a child shares only lessens: its parent's writes and frees, and its own, end the sharing of a page, and
        // once the decodes that wrote them have ended nothing copies the rest.
        g_ParentShare = std::min(g_ParentShare, measure.m_GroupShared);
        if (g_ParentShare != 0 && ParentFlightsLanded())
        {
            g_ParentShare = 0;
            g_ParentInFlight = 0;
        }
        return Rooms(measure, pending);
    }
    void CloseRecord() { m_Record.Close(); }

private:
    static void Take()
    {
        g_Turn = true;
        g_TurnOwner = std::this_thread::get_id();
    }

    // Writes the process's entry; what a write that failed left owed is not tried again with the same figures.
    void GiveBack()
    {
        bool tried = false;
        unsigned long long triedUntouched = 0;
        bool triedHolding = false;
        for (;;)
        {
            std::unique_lock<std::mutex> lock = g_Mutex.Hold();
            unsigned long long const untouched = EntryUntouched();
            bool const holding = g_AllHolds != 0;
            bool const owed = ShareOwed() && !(tried && untouched == triedUntouched && holding == triedHolding);
            if (!owed && !m_Record.Locked())
            {
                g_Turn = false;
                g_TurnOwner = std::thread::id();
                lock.unlock();
                g_TurnFree.notify_all();
                return;
            }
            lock.unlock();
            if (owed)
            {
                tried = true;
                triedUntouched = untouched;
                triedHolding = holding;
                Write(untouched, holding);
            }
            m_Record.Close();
        }
    }

    // An entry of nothing needs no record: without one there is nothing to remove.
    void Write(unsigned long long untouched, bool holding)
    {
        bool written = false;
        if (m_Record.Locked() || m_Record.Open(untouched != 0 || holding))
            written = m_Record.Write(untouched, holding);
        else if (m_Record.Refusal().empty())
        {
            untouched = 0;
            holding = false;
            written = true;
        }
        if (!written)
            return;
        std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
        g_SharedUntouched = untouched;
        g_SharedHolding = holding;
    }

    platform::MemoryGroupRecord m_Record;
};

// Room given back: decodes waiting for room measure again, and what the process set aside is written to its group's
// record, by this thread when no other has the turn (that one writes it before it gives the turn back).
void GivenBack(std::unique_lock<std::mutex>& lock, bool given)
{
    if (given)
        ++g_GivenBacks;
    bool const write = ShareOwed() && !g_Turn;
    std::optional<ITurn> turn;
    if (write)
        turn.emplace(lock);
    lock.unlock();
    if (given)
        g_Given.notify_all();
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
    // Children forked from now on find the page.
    Flights();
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
void Unreserve(std::thread::id thread, unsigned long long reserved, unsigned long long unmapped,
               unsigned long long untouched, unsigned long long lent)
{
    IThreadHolds& holds = g_Holds[thread];
    holds.m_Reserved -= reserved;
    holds.m_Unmapped -= unmapped;
    holds.m_Untouched -= untouched;
    holds.m_Lent -= lent;
    g_Unmapped -= unmapped;
    g_Untouched -= untouched;
    g_Lent -= lent;
}

// A child made by fork has one thread, the one that forked: the holds and reservations of the parent's other threads
// are not its own, nor the entry the parent wrote in its group's record, nor a measure turn another thread had; no
// thread waits. A turn the forking thread had (a fork from inside the measure hook) goes on in the child.
void KeepTheForkingThreadsHolds()
{
    std::thread::id const forker = platform::ForkingThread();
    IThreadHolds const own = HoldsOf(forker);
    unsigned long long inFlight = 0;
    g_ParentThreadsInFlight = 0;
    for (auto const& [thread, holds] : g_Holds)
        if (thread != forker && holds.m_InFlight != 0)
        {
            inFlight = YHeicCost::Add(inFlight, holds.m_Reserved);
            ++g_ParentThreadsInFlight;
        }
    g_ParentInFlight = inFlight;
    g_ParentShare = inFlight;
    g_ParentFlights = g_Flights;
    g_ParentHeld = g_AllHolds != own.m_Holds;
    g_WaiterPlace = -1;
    g_SharerPlace = -1;
    g_ForkNewest = g_NextFlight - 1;
    g_ForkParent = platform::ParentProcessId();
    // The page is the parent's: the child publishes its own decodes in a page of its own.
    g_Flights = nullptr;
    g_InFlight.clear();
    g_Holds.clear();
    if (own.m_Holds != 0)
        g_Holds[forker] = own;
    g_AllHolds = own.m_Holds;
    g_Unmapped = own.m_Unmapped;
    g_Untouched = own.m_Untouched;
    g_Lent = own.m_Lent;
    g_WaitingHolds = 0;
    g_Sharing = false;
    g_SharedUntouched = 0;
    g_SharedHolding = false;
    if (g_Turn && g_TurnOwner != forker)
    {
        g_Turn = false;
        g_TurnOwner = std::thread::id();
    }
    platform::RenewInChild(g_Given);
    platform::RenewInChild(g_TurnFree);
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
    ITurn turn;
    std::unique_lock<std::mutex> lock;
    IMeasure measure;
    IPending pending;
    IRooms const rooms = turn.Measure(measure, false, lock, pending);
    if (!rooms.m_Limited)
        return false;
    left = rooms.Left();
    shortOf = rooms.m_Group < rooms.m_AddressSpace ? "memory" : "address space";
    return true;
}

bool YHeicRoom::Holds()
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    return HoldsOf(std::this_thread::get_id()).m_Holds != 0;
}

unsigned long long YHeicRoom::SharedWithParent()
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    return g_InGroup ? g_ParentShare : 0;
}

std::string YHeicRoom::ForkedChildNote()
{
    std::string note;
    if (unsigned long long const shared = SharedWithParent())
        note += " - shared with the parent - " + std::to_string(shared);
    if (t_ChildRefusal == kWaiters)
        note += " - " + std::to_string(YLimits::ForkedChildrenWaiting) + " children of the parent wait";
    else if (t_ChildRefusal == kSharers)
        note += " - the parent's decodes copy it";
    return note;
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
    // The threads start under the turn, without g_Mutex: no other decode measures the room before their stacks and
    // heaps are mapped.
    std::optional<ITurn> turn;
    turn.emplace();
    std::unique_lock<std::mutex> lock;
    IMeasure measure;
    IPending pending;
    IRooms const rooms = turn->Measure(measure, true, lock, pending);
    if (!rooms.m_Limited)
    {
        lock.unlock();
        turn.reset();
        start(ask.m_Most, false);
        return;
    }
    // Every thread but the main one may hold a heap; the heaps beyond those are free for the next threads.
    unsigned long long const freeHeaps = measure.m_Threads != 0 ? Less(measure.m_Heaps, measure.m_Threads - 1ull) : 0;
    bool const alone = g_AllHolds == HoldsOf(std::this_thread::get_id()).m_Holds;
    lock.unlock();
    turn->CloseRecord();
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
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    DropHold(m_Owner, false);
    GivenBack(lock, true);
}

YHeicRoom::IHold YHeicRoom::IHold::Take()
{
    IHold hold;
    ITurn turn;
    std::unique_lock<std::mutex> lock;
    IMeasure measure;
    IPending pending;
    if (!turn.Measure(measure, false, lock, pending).m_Limited)
        return hold;
    hold.m_Owner = std::this_thread::get_id();
    hold.m_Active = true;
    AddHold(hold.m_Owner, false);
    return hold;
}

YHeicRoom::IReservation::IReservation() : m_Owner(std::this_thread::get_id()) {}

YHeicRoom::IReservation::~IReservation()
{
    if (m_Bytes == 0)
        return;
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    Unreserve(m_Owner, m_Bytes, m_Bytes - m_Mapped, m_Bytes - m_Touched, m_Lent);
    Land(m_Flight);
    DropHold(m_Owner, true);
    GivenBack(lock, true);
}

void YHeicRoom::IReservation::Add(unsigned long long bytes, bool lent)
{
    if (m_Bytes == 0)
    {
        AddHold(m_Owner, true);
        m_Flight = TakeOff();
    }
    IThreadHolds& holds = g_Holds[m_Owner];
    m_Bytes += bytes;
    holds.m_Reserved += bytes;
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

// How a first reservation waits for room: whether its request may still wait, and, once refused, whether it waits,
// for what, and the holds of its thread counted among those that wait (g_WaitingHolds) until it measures again.
struct YHeicRoom::IReservation::IWaiting
{
    bool m_Allowed = false;
    bool m_Wait = false;
    bool m_OthersHold = false;
    unsigned long long m_GivenBacks = 0;
    unsigned m_Counted = 0;
};

bool YHeicRoom::IReservation::TakeMeasured(unsigned long long bytes, IWaiting* waiting)
{
    ITurn turn;
    std::unique_lock<std::mutex> lock;
    IMeasure measure;
    IPending pending;
    bool released = false;
    for (;;)
    {
        IRooms const rooms = turn.Measure(measure, false, lock, pending);
        bool const shortOf = rooms.m_Limited && bytes > rooms.Left();
        // The freed bitmap block kept for the next picture of its size is given back before a decode is refused, and
        // in a group, while no other thread of the process holds room (it would give it back soon), the free pages of
        // the allocator's heaps (what earlier decodes let go of) too, but in a child of a parent that held room at the
        // fork or in a process that forked (those pages are shared: beside a host that converts and forks, its children
        // piled up until the group was killed); room given back while the room was measured is measured again.
        bool const trim =
            measure.m_Group && !g_ParentHeld && !platform::HasForked() && g_AllHolds <= HoldsOf(m_Owner).m_Holds;
        if (shortOf && !released && (YPixelMemory::KeptBytes() != 0 || trim))
        {
            lock.unlock();
            YPixelMemory::ReleaseKept();
            if (trim)
                platform::GiveBackFreeHeapPages();
            released = true;
            continue;
        }
        if (shortOf && g_GivenBacks != pending.m_GivenBacks)
            continue;
        if (waiting)
        {
            g_WaitingHolds -= waiting->m_Counted;
            waiting->m_Counted = 0;
            waiting->m_Wait = false;
        }
        // Short of the group's room only by the margin the others keep free for this process, a decode may use part of
        // that margin.
        bool const lent = shortOf && rooms.m_Lends && bytes <= rooms.m_AddressSpace &&
                          bytes <= rooms.m_GroupWithMargin && bytes <= Less(YLimits::MemoryGroupMarginLent, g_Lent);
        if (!shortOf || lent)
        {
            if (rooms.m_Limited && bytes != 0)
                Add(bytes, lent);
            return true;
        }
        if (!waiting)
            return false;
        // A child short of room for what it shares with its parent's decodes waits for them to end too, which only its
        // parent's page tells.
        waiting->m_OthersHold = (rooms.m_OthersHold || rooms.m_OthersSetAside || rooms.m_ShareShort) &&
                                bytes > rooms.m_Group && bytes <= rooms.m_GroupAlone && bytes <= rooms.m_AddressSpace;
        // A thread with a decode in flight waits for no one (another might wait for it). One that holds only pictures
        // or pools waits while room is held by threads that do not wait as it does, or by the group's other processes;
        // without holds on other threads or in the group's other processes nothing more will come back.
        IThreadHolds const holds = HoldsOf(m_Owner);
        unsigned const elsewhere =
            holds.m_Holds == 0 ? g_AllHolds : g_AllHolds - std::min(g_AllHolds, g_WaitingHolds + holds.m_Holds);
        waiting->m_Wait = waiting->m_Allowed && holds.m_InFlight == 0 && (elsewhere != 0 || waiting->m_OthersHold);
        // A child of a parent that held room at the fork waits only while few of its parent's children do: each keeps
        // what it made before it measured and pages its parent goes on copying, which no plan counts, and a host that
        // forks children while those before still wait would pile them up. None waits while its parent converted on
        // several other threads at the fork (a host converting on threads and forking: its children piled up until
        // the group was killed), and one short of room for what it shares with its parent's decodes waits only while
        // one other child at most waits so: while it waited, those decodes would go on copying what it keeps.
        if (waiting->m_Wait && g_ParentHeld && g_ParentFlights != nullptr)
        {
            if (!rooms.m_ShareShort)
                LeavePlace(g_ParentFlights->m_Sharers, g_SharerPlace);
            if (g_ParentThreadsInFlight > 1)
                t_ChildRefusal = kSharers;
            else if (!TakePlace(g_ParentFlights->m_Waiters, g_WaiterPlace))
                t_ChildRefusal = kWaiters;
            else if (rooms.m_ShareShort && !TakePlace(g_ParentFlights->m_Sharers, g_SharerPlace))
                t_ChildRefusal = kSharers;
            waiting->m_Wait = t_ChildRefusal == kNone;
        }
        if (waiting->m_Wait)
        {
            waiting->m_Counted = holds.m_Holds;
            g_WaitingHolds += holds.m_Holds;
            waiting->m_GivenBacks = pending.m_GivenBacks;
        }
        return false;
    }
}

bool YHeicRoom::IReservation::Take(unsigned long long bytes)
{
    return TakeMeasured(bytes, nullptr);
}

bool YHeicRoom::IReservation::Enter(unsigned long long bytes, IWait* wait)
{
    bool const entered = Wait(bytes, wait);
    // Done waiting, a child leaves its place to the next child of its parent.
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    if (g_ParentFlights != nullptr)
    {
        LeavePlace(g_ParentFlights->m_Waiters, g_WaiterPlace);
        LeavePlace(g_ParentFlights->m_Sharers, g_SharerPlace);
    }
    return entered;
}

bool YHeicRoom::IReservation::Wait(unsigned long long bytes, IWait* wait)
{
    t_ChildRefusal = kNone;
    IWait own;
    IWait& allowance = wait ? *wait : own;
    IWaiting waiting;
    for (;;)
    {
        waiting.m_Allowed = allowance.Left().count() > 0;
        if (TakeMeasured(bytes, &waiting))
            return true;
        if (!waiting.m_Wait)
            return false;
        // What other processes give back shows only in their record, read again after a while.
        auto const start = std::chrono::steady_clock::now();
        auto const until = start + allowance.Left();
        auto const wake =
            waiting.m_OthersHold
                ? std::min(until, start + std::chrono::milliseconds(YLimits::MemoryGroupRecheckMilliseconds))
                : until;
        bool given = false;
        {
            std::unique_lock<std::mutex> lock = g_Mutex.Hold();
            given = g_Given.wait_until(lock, wake, [&] { return g_GivenBacks != waiting.m_GivenBacks; });
        }
        auto const now = std::chrono::steady_clock::now();
        allowance.Spend(now - start);
        if (!given && now >= until)
        {
            waiting.m_Allowed = false;
            return TakeMeasured(bytes, &waiting);
        }
    }
}

void YHeicRoom::IReservation::Mapped(unsigned long long bytes)
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    if (m_Bytes != 0)
        Done(bytes, m_Bytes, m_Mapped, g_Unmapped, g_Holds[m_Owner].m_Unmapped);
}

void YHeicRoom::IReservation::Touched(unsigned long long bytes)
{
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    if (m_Bytes != 0)
        Done(bytes, m_Bytes, m_Touched, g_Untouched, g_Holds[m_Owner].m_Untouched);
    GivenBack(lock, false);
}

YHeicRoom::IHold YHeicRoom::IReservation::Keep()
{
    IHold hold;
    if (m_Bytes == 0)
        return hold;
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    Unreserve(m_Owner, m_Bytes, m_Bytes - m_Mapped, m_Bytes - m_Touched, m_Lent);
    Land(m_Flight);
    m_Bytes = m_Mapped = m_Touched = m_Lent = m_Flight = 0;
    Landed(m_Owner);
    // Its hold passes to the picture.
    hold.m_Owner = m_Owner;
    hold.m_Active = true;
    GivenBack(lock, true);
    return hold;
}
