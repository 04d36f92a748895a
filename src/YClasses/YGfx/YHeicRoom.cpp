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
#include <string>
#include <vector>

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
// Under g_Mutex: the threads in a first reservation (measuring, or waiting for room).
std::set<std::thread::id> g_EnteringThreads;
// What this process tells the children it forks, in a page it shares with them (made when the module is loaded, and in
// a child made by fork when it is made): the number of its oldest reservation still in flight, or of the next one when
// none is; how many of its threads have a decode in flight; and the places of its children that wait for room (each a
// waiter, 0 when free, when it took the place and when it last marked it, in milliseconds since boot). Under g_Mutex:
// the page, the next number, and those of the reservations in flight.
struct IPlace
{
    std::atomic<unsigned long long> m_Waiter;
    std::atomic<long long> m_Since;
    std::atomic<long long> m_Marked;
};
struct IFlights
{
    std::atomic<unsigned long long> m_Oldest;
    std::atomic<unsigned> m_Threads;
    IPlace m_Waiters[YLimits::ForkedChildPlaces];
};
IFlights* g_Flights = nullptr;
unsigned long long g_NextFlight = 1;
std::set<unsigned long long> g_InFlight;
// In a child made by fork: what the decodes in flight on its parent's other threads had set aside at the fork. Until
// they end they go on writing what they had touched, and each write copies a page the child still shares, which no
// plan counted: while the child is in a request (waiting for room, or holding it) it counts what it shares of it as
// room it has set aside (g_ParentShare, under g_Mutex), no more than it still shares, until its parent's page says
// that every reservation in flight at the fork (the newest numbered g_ForkNewest) has ended, or its parent is gone.
std::atomic<unsigned long long> g_ParentInFlight{0};
unsigned long long g_ParentShare = 0;
// When this process last read what it shares (NowMs).
std::atomic<long long> g_SharedReadAt{-1000000};
IFlights* g_ParentFlights = nullptr;
unsigned long long g_ForkNewest = 0;
DWORD g_ForkParent = 0;
// Under g_Mutex, in a child made by fork: its place among its parent's waiters (-1 while it has none).
int g_WaiterPlace = -1;
// Why the calling thread's last first reservation was refused, beside the room: as many other children of its parent
// waited, or the group's record was not had in time (its lock's holder named).
thread_local bool t_ChildrenWait = false;
thread_local bool t_ParentDecodes = false;
thread_local std::string t_Unseen;
// Under g_Mutex: whether the room was last measured in a group with a limit.
bool g_InGroup = false;

// The page this process tells its children in; null when none can be mapped. Under g_Mutex, or at the module's load.
IFlights* Flights()
{
    if (g_Flights == nullptr)
        if (void* const page = platform::PageSharedWithChildren())
            g_Flights = new (page) IFlights{};
    return g_Flights;
}

// Made at the module's load, so that every child it forks finds it, whether or not this process held room before.
IFlights* const g_LoadFlights = Flights();

// Publishes the oldest reservation in flight, and how many threads have a decode in flight. Under g_Mutex.
void PublishFlights()
{
    if (g_Flights == nullptr)
        return;
    g_Flights->m_Oldest.store(g_InFlight.empty() ? g_NextFlight : *g_InFlight.begin());
    unsigned threads = 0;
    for (auto const& [thread, holds] : g_Holds)
        threads += holds.m_InFlight != 0 ? 1 : 0;
    g_Flights->m_Threads.store(threads);
}

// Numbers a reservation that begins to hold room; 0 when its number cannot be published. Under g_Mutex, once the
// thread's decode counts as in flight (AddHold), as Land once it no longer does: each publishes the threads too.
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

long long NowMs()
{
    return platform::BootMilliseconds();
}

// A process as a waiter: its pid, and its start time's low half (a reused pid is not taken for it).
unsigned long long Waiter(DWORD pid, unsigned long long startTime)
{
    return (startTime & 0xFFFFFFFFull) << 32 | pid;
}

// This process as a waiter, and when it was forked, read once (a place taken and left must name the same waiter).
// Under g_Mutex.
unsigned long long g_Self = 0;
long long g_ForkedAt = 0;

unsigned long long Self()
{
    if (g_Self == 0)
    {
        DWORD const pid = GetCurrentProcessId();
        g_Self = Waiter(pid, platform::ProcessStartTime(pid));
        g_ForkedAt = platform::StartBootMilliseconds();
    }
    return g_Self;
}

// Whether a place is held by a child that waits: one whose process has not ended (a zombie has) and that marked it
// within YLimits::ForkedChildPlaceMilliseconds (a stopped or hung one has not).
bool PlaceHeld(IPlace const& place, long long now)
{
    unsigned long long const waiter = place.m_Waiter.load();
    if (waiter == 0 || now - place.m_Marked.load() > static_cast<long long>(YLimits::ForkedChildPlaceMilliseconds))
        return false;
    return platform::LifeOfLowStart(static_cast<DWORD>(waiter & 0xFFFFFFFFull),
                                    static_cast<std::uint32_t>(waiter >> 32)) != platform::ProcessLife::Gone;
}

// Takes this child a free place among its parent's waiters, or marks the one it holds; false when it may not wait: its
// parent's other children that wait hold every place, or YLimits::ForkedChildrenWaiting of those that began to wait
// before this one was forked (a pool's workers, forked together, find none) still wait. Under g_Mutex.
bool TakePlace(IFlights& flights)
{
    unsigned long long const self = Self();
    long long const now = NowMs();
    if (g_WaiterPlace >= 0)
    {
        IPlace& held = flights.m_Waiters[g_WaiterPlace];
        held.m_Marked = now;
        // Taken meanwhile: this child did not mark it in time.
        if (held.m_Waiter.load() == self)
            return true;
        g_WaiterPlace = -1;
    }
    std::size_t before = 0;
    int free = -1;
    for (std::size_t i = 0; i < YLimits::ForkedChildPlaces; ++i)
    {
        IPlace const& place = flights.m_Waiters[i];
        if (!PlaceHeld(place, now))
            free = free < 0 ? static_cast<int>(i) : free;
        else if (place.m_Since.load() < g_ForkedAt)
            ++before;
    }
    if (free < 0 || before >= YLimits::ForkedChildrenWaiting)
        return false;
    for (std::size_t i = static_cast<std::size_t>(free); i < YLimits::ForkedChildPlaces; ++i)
    {
        IPlace& place = flights.m_Waiters[i];
        unsigned long long current = place.m_Waiter.load();
        if (!PlaceHeld(place, now) && place.m_Waiter.compare_exchange_strong(current, self))
        {
            place.m_Since = now;
            place.m_Marked = now;
            g_WaiterPlace = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void LeavePlace(IFlights& flights)
{
    if (g_WaiterPlace < 0)
        return;
    unsigned long long self = Self();
    IPlace& place = flights.m_Waiters[g_WaiterPlace];
    // Its mark goes first, so that the next child's place is never seen with this one's.
    if (place.m_Waiter.load() == self)
        place.m_Marked = 0;
    place.m_Waiter.compare_exchange_strong(self, 0);
    g_WaiterPlace = -1;
}

// In a child made by fork, whether the decodes in flight on its parent's other threads at the fork have all ended (or
// its parent is gone, or had no page published). Under g_Mutex.
bool ParentFlightsLanded()
{
    return g_ParentFlights == nullptr || platform::ParentProcessId() != g_ForkParent ||
           g_ParentFlights->m_Oldest.load() > g_ForkNewest;
}

// In a child made by fork, whether its parent has decodes in flight on YLimits::ForkedChildParentThreads threads or
// more now. Under g_Mutex.
bool ParentDecodesOnThreads()
{
    return g_ParentFlights != nullptr && platform::ParentProcessId() == g_ForkParent &&
           g_ParentFlights->m_Threads.load() >= YLimits::ForkedChildParentThreads;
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
bool Measure(YHeicRoom::IMeasure& measure, bool heaps, platform::MemoryGroupRecord& record,
             std::vector<std::string>& warnings)
{
    if (YHeicRoom::IMeasureHook hook = g_Hook.load())
    {
        hook(measure, heaps);
        return false;
    }
    ULONGLONG room = 0, limit = 0, usage = 0;
    measure.m_AddressSpace = platform::AddressSpaceRoom(room);
    measure.m_AddressSpaceRoom = room;
    // What is read of the process itself is read before the group's record is locked: nothing slow runs under its
    // lock, which the group's other processes wait for.
    DWORD heapCount = 0, threadCount = 0;
    if (heaps && measure.m_AddressSpace && platform::ThreadHeaps(heapCount, threadCount))
    {
        measure.m_Heaps = heapCount;
        measure.m_Threads = threadCount;
    }
    // What a child shares with its parent only lessens, and takes milliseconds to read: it is read again at most once a
    // second (a child that waits for room measures every 50 ms).
    ULONGLONG shared = 0;
    long long const now = NowMs();
    bool const sharing =
        g_ParentInFlight.load() != 0 && now - g_SharedReadAt.load() >= 1000 && platform::SharedWrittenBytes(shared);
    if (sharing)
        g_SharedReadAt = now;
    measure.m_Group = record.Measure(limit, usage);
    measure.m_GroupLimit = limit;
    measure.m_GroupUsage = usage;
    if (measure.m_Group && sharing)
        measure.m_GroupShared = shared;
    if (record.Locked())
    {
        measure.m_GroupOthers = record.OthersUntouched();
        measure.m_GroupOthersHolding = record.OthersHolding();
    }
    else if (measure.m_Group && record.LockMissed())
        measure.m_GroupUnseen = record.Refusal();
    else if (measure.m_Group && !g_NotSharedLogged.exchange(true))
        warnings.push_back("Memory group - WARN - room not shared with the group's other processes - " +
                           record.Refusal());
    if (measure.m_Group && !record.PassedOver().empty() && !g_PassedOverLogged.exchange(true))
        warnings.push_back("Memory group - WARN - the home's record folder passed over - " + record.PassedOver());
    if (!measure.m_Group && !record.Unfound().empty() && !g_UnfoundLogged.exchange(true))
        warnings.push_back("Memory group - WARN - group named but not found - " + record.Unfound());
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
    // The most the group leaves once its other processes are gone, and whether any of them that is not stopped holds
    // room or has set aside room it has not touched (a child made by fork also counts what it shares with its parent's
    // decodes), which comes back; so does room in a group whose others were not seen (its record's lock not had).
    unsigned long long m_GroupAlone = YHeicCost::TooMuch;
    bool m_OthersGiveBack = false;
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
        // Pictures written into the kept block's pages that the group's figures show as page cache are used too.
        unsigned long long const used =
            YHeicCost::Add(YHeicCost::Add(YHeicCost::Add(measure.m_GroupUsage, YPixelMemory::UnseenBytes()),
                                          std::max(pending.m_Untouched, g_Untouched)),
                           measure.m_GroupOthers);
        unsigned long long const withMargin =
            Less(measure.m_GroupLimit,
                 YHeicCost::Add(used, YHeicCost::Mul(measure.m_GroupOthersHolding, YLimits::MemoryGroupMargin)));
        bool const unseen = !measure.m_GroupUnseen.empty();
        rooms.m_GroupWithMargin = unseen ? 0 : Less(withMargin, g_ParentShare);
        rooms.m_Group = Less(rooms.m_GroupWithMargin, YLimits::MemoryGroupMargin);
        rooms.m_GroupAlone = Less(measure.m_GroupLimit, YLimits::MemoryGroupMargin);
        rooms.m_OthersGiveBack = unseen || measure.m_GroupOthersHolding != 0 || measure.m_GroupOthers != 0;
        rooms.m_Lends = !unseen && measure.m_GroupOthersHolding != 0 && g_AllHolds != 0;
    }
    return rooms;
}

// What this process's entry in its group's record says it has set aside and not touched: its decodes', its pictures'
// in pages the group's figures do not show (YPixelMemory::UnseenBytes) and, in a child made by fork while it is in a
// request, what it shares with its parent's. Under g_Mutex.
unsigned long long EntryUntouched()
{
    return YHeicCost::Add(YHeicCost::Add(g_Untouched, YPixelMemory::UnseenBytes()),
                          g_AllHolds != 0 || !g_EnteringThreads.empty() ? g_ParentShare : 0);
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
        bool const shared = ::Measure(measure, heaps, m_Record, m_Warnings);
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
    // Whether the group's other processes that hold or have set aside room are all stopped, as the hook or the record
    // measured with says (read only when a decode would wait for them).
    bool OthersAllStopped(YHeicRoom::IMeasure const& measure) const
    {
        return measure.m_GroupOthersStopped || m_Record.OthersAllStopped();
    }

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
                // Logged once the record's lock and the turn are let go: a line may make the log.
                for (std::string const& warning : m_Warnings)
                    YLogLine(LOG_CH_WARNING) << warning;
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
    std::vector<std::string> m_Warnings;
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
    for (auto const& [thread, holds] : g_Holds)
        if (thread != forker && holds.m_InFlight != 0)
            inFlight = YHeicCost::Add(inFlight, holds.m_Reserved);
    g_ParentInFlight = inFlight;
    g_ParentShare = inFlight;
    g_SharedReadAt = -1000000;
    g_ParentFlights = g_Flights;
    g_WaiterPlace = -1;
    g_Self = 0;
    g_ForkNewest = g_NextFlight - 1;
    g_ForkParent = platform::ParentProcessId();
    // The page is the parent's: the child tells its own children in a page of its own.
    g_Flights = nullptr;
    Flights();
    bool const entering = g_EnteringThreads.count(forker) != 0;
    g_EnteringThreads.clear();
    if (entering)
        g_EnteringThreads.insert(forker);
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
    PublishFlights();
    if (g_Turn && g_TurnOwner != forker)
    {
        g_Turn = false;
        g_TurnOwner = std::thread::id();
    }
    platform::RenewInChild(g_Given);
    platform::RenewInChild(g_TurnFree);
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::Room, g_Mutex, &KeepTheForkingThreadsHolds);

// A picture freed from pages the group's figures did not show: the process's entry says so at once, whatever else it
// still holds.
void UnseenFreed()
{
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    GivenBack(lock, true);
}

bool const g_UnseenHook = (YPixelMemory::SetUnseenFreedHook(&UnseenFreed), true);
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

std::string YHeicRoom::RefusalNote()
{
    std::string note;
    if (unsigned long long const shared = SharedWithParent())
        note += " - shared with the parent - " + std::to_string(shared);
    if (t_ChildrenWait)
        note += " - " + std::to_string(YLimits::ForkedChildrenWaiting) + " children of the parent wait";
    if (t_ParentDecodes)
        note += " - the parent's decodes copy it";
    if (!t_Unseen.empty())
        note += " - " + t_Unseen;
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
    // The thread's decode lands before its number does, which publishes both.
    DropHold(m_Owner, true);
    Land(m_Flight);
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
    bool m_OthersGiveBack = false;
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
        t_Unseen = measure.m_GroupUnseen;
        t_ChildrenWait = false;
        t_ParentDecodes = false;
        // The freed bitmap block kept for the next picture of its size is given back before a decode is refused, with
        // the group's record let go (nothing slow runs under its lock) but the turn kept (no other thread takes the
        // room it gives back before this one measures again); room given back while the room was measured is measured
        // again.
        if (shortOf && !released && YPixelMemory::KeptBytes() != 0)
        {
            lock.unlock();
            turn.CloseRecord();
            YPixelMemory::ReleaseKept();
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
        waiting->m_OthersGiveBack = rooms.m_OthersGiveBack && bytes > rooms.m_Group && bytes <= rooms.m_GroupAlone &&
                                    bytes <= rooms.m_AddressSpace;
        // Processes that are all stopped give nothing back while they are (their states read without g_Mutex: room
        // given back meanwhile wakes the wait at once).
        if (waiting->m_OthersGiveBack && measure.m_GroupUnseen.empty())
        {
            lock.unlock();
            bool const stopped = turn.OthersAllStopped(measure);
            lock.lock();
            waiting->m_OthersGiveBack = !stopped;
        }
        // A thread with a decode in flight waits for no one (another might wait for it). One that holds only pictures
        // or pools waits while room is held by threads that do not wait as it does, or by the group's other processes;
        // without holds on other threads or in the group's other processes nothing more will come back.
        IThreadHolds const holds = HoldsOf(m_Owner);
        unsigned const elsewhere =
            holds.m_Holds == 0 ? g_AllHolds : g_AllHolds - std::min(g_AllHolds, g_WaitingHolds + holds.m_Holds);
        waiting->m_Wait = waiting->m_Allowed && holds.m_InFlight == 0 && (elsewhere != 0 || waiting->m_OthersGiveBack);
        // A child made by fork waits only in one of its parent's places: a host that forks children while those before
        // still wait would pile them up, each keeping what it made before it measured. None waits while its parent
        // decodes on several threads: those decodes copy what it keeps, and the parent sees no room to wait for.
        if (waiting->m_Wait && g_ParentFlights != nullptr)
        {
            t_ParentDecodes = ParentDecodesOnThreads();
            t_ChildrenWait = !t_ParentDecodes && !TakePlace(*g_ParentFlights);
            waiting->m_Wait = !t_ParentDecodes && !t_ChildrenWait;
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
    {
        std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
        g_EnteringThreads.insert(m_Owner);
    }
    bool const entered = Wait(bytes, wait);
    // Done waiting, a child leaves its place to the next child of its parent; out of a request, it no longer counts
    // what it shares with its parent.
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    if (g_ParentFlights != nullptr)
        LeavePlace(*g_ParentFlights);
    g_EnteringThreads.erase(m_Owner);
    GivenBack(lock, false);
    return entered;
}

bool YHeicRoom::IReservation::Wait(unsigned long long bytes, IWait* wait)
{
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
            waiting.m_OthersGiveBack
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
    Landed(m_Owner);
    Land(m_Flight);
    m_Bytes = m_Mapped = m_Touched = m_Lent = m_Flight = 0;
    // Its hold passes to the picture.
    hold.m_Owner = m_Owner;
    hold.m_Active = true;
    GivenBack(lock, true);
    return hold;
}
