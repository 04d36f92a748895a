#include "YGfx/YHeicRoom.h"

#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicRoomFork.h"
#include "YGfx/YHeicRoomIdle.h"
#include "YGfx/YPixelMemory.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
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
// The measure turn: one thread of the process at a time announces a decision in its entry of the group's record,
// measures the room (the others' entries and the group's files read, or the measure hook), decides and sets aside, and
// writes what the process set aside to its entry, all without g_Mutex, so that measuring, deciding and setting aside
// stay one step for the process; the announcement makes them one for the group. Under g_Mutex.
bool g_Turn = false;
std::thread::id g_TurnOwner;
std::condition_variable g_TurnFree;
// Under g_Mutex: what the decodes in flight set aside and have not mapped yet, and not touched yet. Only a thread that
// has the turn adds to them.
unsigned long long g_Unmapped = 0;
unsigned long long g_Untouched = 0;
// Under g_Mutex: what the decodes in flight set aside, and what the pictures held had set aside when their decodes
// ended: what the process gives back once its decodes end and its pictures go.
unsigned long long g_Reserved = 0;
unsigned long long g_KeptBytes = 0;
// Under g_Mutex: how many holds of room (decodes in flight, pictures held, pools' stacks) each thread has, of them how
// many are decodes in flight, and what those have set aside, and of that not mapped, not touched and lent, and what its
// pictures held had set aside; and in all.
struct IThreadHolds
{
    unsigned m_Holds = 0;
    unsigned m_InFlight = 0;
    unsigned long long m_Reserved = 0;
    unsigned long long m_Unmapped = 0;
    unsigned long long m_Untouched = 0;
    unsigned long long m_Lent = 0;
    unsigned long long m_Kept = 0;
};
std::map<std::thread::id, IThreadHolds> g_Holds;
unsigned g_AllHolds = 0;
// Under g_Mutex: the holds of threads that wait for room while they hold only pictures or pools.
unsigned g_WaitingHolds = 0;
// Under g_Mutex: what decodes in flight set aside of the process's own margin (YLimits::MemoryGroupMarginLent).
unsigned long long g_Lent = 0;
// Under g_Mutex: the threads in a first reservation (measuring, or waiting for room).
std::set<std::thread::id> g_EnteringThreads;
// Why the calling thread's last first reservation was refused, beside the room: as many other children of its parent
// waited, or the group's record could not be kept.
thread_local bool t_ChildrenWait = false;
thread_local std::string t_Unseen;
// Under g_Mutex: whether the room was last measured in a group with a limit; and since the process's decodes last all
// ended, whether the room a decode's first reservation was measured in could not have held another of its size beside
// it (tight).
bool g_InGroup = false;
bool g_TightSince = false;

// How many threads have a decode in flight. Under g_Mutex.
unsigned ThreadsInFlight()
{
    unsigned threads = 0;
    for (auto const& [thread, holds] : g_Holds)
        threads += holds.m_InFlight != 0 ? 1 : 0;
    return threads;
}

std::atomic<YHeicRoom::IMeasureHook> g_Hook{nullptr};
std::atomic<YHeicRoom::IAnnouncedHook> g_AnnouncedHook{nullptr};
// Under g_Mutex: whether the room was last measured with the group's record, and what this process last wrote there.
bool g_Sharing = false;
std::atomic<bool> g_UnseenLogged{false};
std::atomic<bool> g_PassedOverLogged{false};
std::atomic<bool> g_UnfoundLogged{false};

unsigned long long Less(unsigned long long a, unsigned long long b)
{
    return a > b ? a - b : 0;
}

// Measures the room: the group's with its other processes' entries in its record. Whether the record is shared: the
// others were read and this process's entry can be written, and no hook stands in place of the platform's readings.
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
    DWORD heapCount = 0, threadCount = 0;
    if (heaps && measure.m_AddressSpace && platform::ThreadHeaps(heapCount, threadCount))
    {
        measure.m_Heaps = heapCount;
        measure.m_Threads = threadCount;
    }
    // What a child shares with its parent only lessens, and takes milliseconds to read: it is read again at most once a
    // second (a child that waits for room measures every 50 ms).
    ULONGLONG shared = 0;
    bool const sharing = YHeicRoomFork::ShareDue() && platform::SharedWrittenBytes(shared);
    measure.m_Group = record.Measure(limit, usage);
    measure.m_GroupLimit = limit;
    measure.m_GroupUsage = usage;
    if (!measure.m_Group)
    {
        if (!record.Unfound().empty() && !g_UnfoundLogged.exchange(true))
            warnings.push_back("Memory group - WARN - group named but not found - " + record.Unfound());
        return false;
    }
    if (sharing)
        measure.m_GroupShared = shared;
    if (record.Seen())
    {
        measure.m_GroupOthers = record.OthersUntouched();
        measure.m_GroupOthersAnnounced = record.OthersAnnounced();
        measure.m_GroupOthersHeld = record.OthersHeld();
        measure.m_GroupOthersHolding = record.OthersHolding();
    }
    // A process that keeps no entry the others read would plan alone: it counts the group as unseen instead.
    measure.m_GroupUnseen = record.Refusal();
    if (!record.Refusal().empty() && !g_UnseenLogged.exchange(true))
        warnings.push_back("Memory group - WARN - no entry in the group's record, the group unseen - " +
                           record.Refusal());
    if (!record.PassedOver().empty() && !g_PassedOverLogged.exchange(true))
        warnings.push_back("Memory group - WARN - a record folder passed over - " + record.PassedOver());
    return record.Seen() && record.Refusal().empty();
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
    // The most the group leaves once its other processes have given back what they hold (their decodes ended, their
    // pictures let go, their margins free), and whether any of them that is not stopped holds room or has set aside
    // room it has not touched (a child made by fork also counts what it shares with its parent's decodes), which comes
    // back; so does room in a group whose others were not seen (its record not kept), up to the group's whole limit.
    unsigned long long m_GroupBack = YHeicCost::TooMuch;
    bool m_OthersGiveBack = false;
    // Of what the others set aside, what their decisions in progress announced: each keeps it or withdraws it at once.
    unsigned long long m_Announced = 0;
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
        unsigned long long const own =
            YHeicCost::Add(YHeicCost::Add(YHeicCost::Add(measure.m_GroupUsage, YPixelMemory::UnseenBytes()),
                                          std::max(pending.m_Untouched, g_Untouched)),
                           YHeicRoomFork::Share());
        unsigned long long const withMargin =
            Less(measure.m_GroupLimit,
                 YHeicCost::Add(YHeicCost::Add(own, measure.m_GroupOthers),
                                YHeicCost::Mul(measure.m_GroupOthersHolding, YLimits::MemoryGroupMargin)));
        bool const unseen = !measure.m_GroupUnseen.empty();
        rooms.m_GroupWithMargin = unseen ? 0 : withMargin;
        rooms.m_Group = Less(rooms.m_GroupWithMargin, YLimits::MemoryGroupMargin);
        // Once the others have given back what they hold, what they touched of it has left the group's usage. Their
        // entries say what they had not touched when written, and a decode in flight touches more meanwhile (and a
        // host's own buffers beside it), so all they hold but announcements may be in the usage already.
        unsigned long long const othersTouched =
            Less(std::max(measure.m_GroupOthersHeld, measure.m_GroupOthers), measure.m_GroupOthersAnnounced);
        rooms.m_GroupBack = Less(measure.m_GroupLimit,
                                 YHeicCost::Add(Less(own, unseen ? own : othersTouched), YLimits::MemoryGroupMargin));
        rooms.m_OthersGiveBack = unseen || measure.m_GroupOthersHolding != 0 || measure.m_GroupOthers != 0;
        rooms.m_Lends = !unseen && measure.m_GroupOthersHolding != 0 && g_AllHolds != 0;
        rooms.m_Announced = unseen ? 0 : measure.m_GroupOthersAnnounced;
    }
    return rooms;
}

// What this process's entry in its group's record says: what it has set aside and not touched (its decodes', its
// pictures' in pages the group's figures do not show, YPixelMemory::UnseenBytes, and, in a child made by fork while it
// is in a request, what it shares with its parent's), of it what a decision in progress announced, what it gives back
// once its decodes end and its pictures go, and whether it holds room.
struct IEntry
{
    unsigned long long m_Untouched = 0;
    unsigned long long m_Announced = 0;
    unsigned long long m_Held = 0;
    bool m_Holding = false;

    bool operator==(IEntry const& other) const
    {
        return m_Untouched == other.m_Untouched && m_Announced == other.m_Announced && m_Held == other.m_Held &&
               m_Holding == other.m_Holding;
    }
};

// The entry, with `announced` bytes of a decision in progress. Under g_Mutex.
IEntry Entry(unsigned long long announced = 0)
{
    IEntry entry;
    unsigned long long const untouched =
        YHeicCost::Add(YHeicCost::Add(g_Untouched, YPixelMemory::UnseenBytes()),
                       g_AllHolds != 0 || !g_EnteringThreads.empty() ? YHeicRoomFork::Share() : 0);
    entry.m_Untouched = YHeicCost::Add(untouched, announced);
    entry.m_Announced = announced;
    entry.m_Held = std::max<unsigned long long>(entry.m_Untouched,
                                                YHeicCost::Add(YHeicCost::Add(g_Reserved, g_KeptBytes), announced));
    entry.m_Holding = g_AllHolds != 0 || announced != 0;
    return entry;
}

// Under g_Mutex: what this process last wrote to its entry.
IEntry g_Shared;

// Whether the entry changed since this process last wrote it to its group's record, or still announces a decision
// that was taken. Under g_Mutex.
bool ShareOwed()
{
    return g_Sharing && !(g_Shared == Entry());
}

// The measure turn of the calling thread, taken when made (waiting while another thread has it) and given back when it
// goes, once what the process set aside meanwhile is written to its entry in the group's record.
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
        YHeicRoomFork::Measured(measure.m_GroupShared);
        return Rooms(measure, pending);
    }
    // Announces in the process's entry that a decision to set the bytes aside is in progress (before the room is
    // measured for it), or with 0 withdraws what was announced; false when the entry could not say so. Without g_Mutex.
    bool Announce(unsigned long long bytes)
    {
        std::unique_lock<std::mutex> lock = g_Mutex.Hold();
        IEntry const entry = Entry(bytes);
        lock.unlock();
        bool const written = Write(entry);
        if (YHeicRoom::IAnnouncedHook hook = g_AnnouncedHook.load(); written && bytes != 0 && hook)
            hook(bytes);
        return written;
    }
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
        IEntry triedEntry;
        for (;;)
        {
            std::unique_lock<std::mutex> lock = g_Mutex.Hold();
            IEntry const entry = Entry();
            bool const owed = ShareOwed() && !(tried && entry == triedEntry);
            if (!owed)
            {
                g_Turn = false;
                g_TurnOwner = std::thread::id();
                lock.unlock();
                g_TurnFree.notify_all();
                // Logged once the turn is let go: a line may make the log.
                for (std::string const& warning : m_Warnings)
                    YLogLine(LOG_CH_WARNING) << warning;
                return;
            }
            lock.unlock();
            tried = true;
            triedEntry = entry;
            Write(entry);
        }
    }

    // Writes the entry, and what it says once written.
    bool Write(IEntry const& entry)
    {
        if (!m_Record.Write(entry.m_Untouched, entry.m_Announced, entry.m_Held, entry.m_Holding))
            return false;
        std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
        g_Shared = entry;
        return true;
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
    YHeicRoomFork::MakePage();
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
    g_Reserved -= reserved;
    g_Unmapped -= unmapped;
    g_Untouched -= untouched;
    g_Lent -= lent;
}

// Gives back what the process keeps for its next decodes, outside every lock: the allocator's free heap pages and, with
// `decoders`, the decoders kept between decodes.
void GiveBackKept(bool decoders)
{
    if (decoders)
        YFFmpeg::ReleaseKept();
    platform::GiveBackFreeHeapPages();
}

// A reservation in flight landed (its thread's decode counted as landed): its number goes, and decodes waiting for room
// measure again. Once no decode is in flight in a process of a group where the room was tight since, its free heap
// pages are due to go back once it stays idle a moment (YHeicRoomIdle). What a request short of room keeps went back
// before it waited. The bitmap block kept for the next picture of its size stays: its pages are offered back already.
void LandFlight(std::unique_lock<std::mutex>& lock, unsigned long long flight)
{
    unsigned const threads = ThreadsInFlight();
    YHeicRoomFork::Land(flight);
    bool const due = threads == 0 && YHeicRoomIdle::Landed(g_InGroup && g_TightSince);
    if (threads == 0)
        g_TightSince = false;
    GivenBack(lock, true);
    if (due && !YHeicRoomIdle::Wake())
        GiveBackKept(false);
}

// Whether the room was last measured with the group's record shared.
bool Sharing()
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    return g_Sharing;
}

// A pause of 1 to 4 ms, drawn at random.
std::chrono::microseconds DecisionPause()
{
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::hash<std::thread::id>()(std::this_thread::get_id()) ^ static_cast<unsigned>(GetCurrentProcessId())));
    return std::chrono::microseconds(1000 + random() % 3000);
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
    bool const entering = g_EnteringThreads.count(forker) != 0;
    g_EnteringThreads.clear();
    if (entering)
        g_EnteringThreads.insert(forker);
    g_Holds.clear();
    if (own.m_Holds != 0)
        g_Holds[forker] = own;
    g_AllHolds = own.m_Holds;
    g_Unmapped = own.m_Unmapped;
    g_Untouched = own.m_Untouched;
    g_Reserved = own.m_Reserved;
    g_KeptBytes = own.m_Kept;
    g_Lent = own.m_Lent;
    g_WaitingHolds = 0;
    g_Sharing = false;
    g_Shared = IEntry();
    YHeicRoomFork::Forked(inFlight);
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

YHeicRoom::IAnnouncedHook YHeicRoom::SetAnnouncedHook(IAnnouncedHook hook)
{
    return g_AnnouncedHook.exchange(hook);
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
    return g_InGroup ? YHeicRoomFork::Share() : 0;
}

std::string YHeicRoom::RefusalNote()
{
    std::string note;
    if (unsigned long long const shared = SharedWithParent())
        note += " - shared with the parent - " + std::to_string(shared);
    if (t_ChildrenWait)
        note += " - " + std::to_string(YLimits::ForkedChildrenWaiting) + " children of the parent wait";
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

YHeicRoom::IHold::IHold(IHold&& other) noexcept
    : m_Owner(other.m_Owner), m_Generation(other.m_Generation), m_Active(other.m_Active), m_Bytes(other.m_Bytes)
{
    other.m_Active = false;
}

YHeicRoom::IHold& YHeicRoom::IHold::operator=(IHold&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_Owner = other.m_Owner;
        m_Generation = other.m_Generation;
        m_Active = other.m_Active;
        m_Bytes = other.m_Bytes;
        other.m_Active = false;
    }
    return *this;
}

void YHeicRoom::IHold::Release()
{
    if (!m_Active)
        return;
    m_Active = false;
    // What a thread of its parent held is no child's (KeepTheForkingThreadsHolds).
    if (!platform::RunsHere(m_Generation, m_Owner))
        return;
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    g_KeptBytes -= m_Bytes;
    g_Holds[m_Owner].m_Kept -= m_Bytes;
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
    hold.m_Generation = platform::ForkGeneration();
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
    LandFlight(lock, m_Flight);
}

void YHeicRoom::IReservation::Add(unsigned long long bytes, bool lent)
{
    if (m_Bytes == 0)
    {
        AddHold(m_Owner, true);
        m_Flight = YHeicRoomFork::TakeOff();
        YHeicRoomIdle::TookOff();
    }
    IThreadHolds& holds = g_Holds[m_Owner];
    m_Bytes += bytes;
    holds.m_Reserved += bytes;
    g_Reserved += bytes;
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
    // When it began (the request's first measure for it), and whether its request may still wait.
    long long m_Began = 0;
    bool m_Allowed = false;
    // Whether what the process keeps for later was given back before the request waited.
    bool m_GaveBack = false;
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
    // Whether the bytes are announced in the process's entry, and how often the decisions of other processes were let
    // finish first.
    bool announced = false;
    unsigned deferred = 0;
    for (;;)
    {
        // Each pass measures anew, g_Mutex given up first: whether the process shares its room is read under it.
        if (lock.owns_lock())
            lock.unlock();
        // In a group shared with other processes the bytes are announced before the room is measured for them: of two
        // processes deciding at once, one sees what the other announced. A process's first measure finds the group.
        if (bytes != 0 && !announced && Sharing())
        {
            // A process whose entry cannot be written counts the group as unseen (the measure says why).
            turn.Announce(bytes);
            announced = true;
        }
        IRooms rooms = turn.Measure(measure, false, lock, pending);
        if (bytes != 0 && !announced && g_Sharing)
            continue;
        // A request of a thread that holds no room leaves its process's children that began to wait before it the room
        // they wait for: what its decodes give back goes to those first (its parent's threads, woken at once, would
        // take it all), and it waits for them as for others' room.
        if (waiting && measure.m_Group && HoldsOf(m_Owner).m_Holds == 0)
            if (unsigned long long const leave = YHeicRoomFork::ChildrenWaiting(waiting->m_Began))
            {
                rooms.m_GroupWithMargin = Less(rooms.m_GroupWithMargin, leave);
                rooms.m_Group = Less(rooms.m_Group, leave);
                rooms.m_OthersGiveBack = true;
            }
        bool const shortOf = rooms.m_Limited && bytes > rooms.Left();
        t_Unseen = measure.m_GroupUnseen;
        t_ChildrenWait = false;
        if (waiting && measure.m_Group)
            g_TightSince = g_TightSince || rooms.Left() < YHeicCost::Mul(bytes, 2);
        // Room given back while the room was measured is measured again.
        if (shortOf && g_GivenBacks != pending.m_GivenBacks)
            continue;
        // Short only by what other processes announced, a decode lets their decisions finish (each keeps or withdraws
        // its announcement at once), its own withdrawn meanwhile, a few times, after a pause of a few milliseconds
        // drawn at random so that two processes that met once meet no more.
        if (shortOf && rooms.m_Announced != 0 && deferred < YLimits::MemoryGroupDecisionAttempts &&
            bytes <= rooms.m_AddressSpace && bytes <= YHeicCost::Add(rooms.m_Group, rooms.m_Announced))
        {
            ++deferred;
            lock.unlock();
            if (announced)
                announced = !turn.Announce(0);
            std::this_thread::sleep_for(DecisionPause());
            continue;
        }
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
        // Short still: the freed bitmap block kept for the next picture of its size is given back before a decode is
        // refused, whenever one is kept (a picture freed on another thread meanwhile keeps its block), and in a group,
        // before a request waits or is refused, its kept decoders and the allocator's free heap pages, the turn kept
        // (no other thread takes the room given back before this one measures again).
        bool const giveBack = waiting && !waiting->m_GaveBack && measure.m_Group;
        if (YPixelMemory::KeptBytes() != 0 || giveBack)
        {
            lock.unlock();
            YPixelMemory::ReleaseKept();
            if (giveBack)
            {
                waiting->m_GaveBack = true;
                GiveBackKept(true);
            }
            continue;
        }
        if (!waiting)
            return false;
        waiting->m_OthersGiveBack = rooms.m_OthersGiveBack && bytes > rooms.m_Group && bytes <= rooms.m_GroupBack &&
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
        // A child made by fork waits only in one of its parent's places, saying there what it waits for: a host that
        // forks children while those before still wait would pile them up, each keeping what it made before it
        // measured.
        if (waiting->m_Wait && YHeicRoomFork::Child())
        {
            t_ChildrenWait = !YHeicRoomFork::TakePlace(bytes);
            waiting->m_Wait = !t_ChildrenWait;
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
    YHeicRoomFork::LeavePlace();
    g_EnteringThreads.erase(m_Owner);
    GivenBack(lock, false);
    return entered;
}

bool YHeicRoom::IReservation::Wait(unsigned long long bytes, IWait* wait)
{
    IWait own;
    IWait& allowance = wait ? *wait : own;
    IWaiting waiting;
    waiting.m_Began = YHeicRoomFork::Now();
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
    unsigned long long const flight = m_Flight;
    // Its hold passes to the picture, which gives back what the decode had set aside once it goes.
    hold.m_Owner = m_Owner;
    hold.m_Generation = platform::ForkGeneration();
    hold.m_Active = true;
    hold.m_Bytes = m_Bytes;
    g_KeptBytes += m_Bytes;
    g_Holds[m_Owner].m_Kept += m_Bytes;
    m_Bytes = m_Mapped = m_Touched = m_Lent = m_Flight = 0;
    LandFlight(lock, flight);
    return hold;
}
