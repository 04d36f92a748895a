#include "YGfx/YHeicRoomFork.h"

#include "YGfx/YHeicCost.h"
#include "YLimits.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <set>

#include "win32/ChildProcess.h"
#include "win32/ForkSafety.h"

namespace
{
// A place of a child that waits: the waiter (0 when free), when it took the place and when it last marked it, in
// milliseconds since boot, and the bytes its request waits for.
struct IPlace
{
    std::atomic<unsigned long long> m_Waiter;
    std::atomic<long long> m_Since;
    std::atomic<long long> m_Marked;
    std::atomic<unsigned long long> m_Need;
};
// What a process tells the children it forks: the number of its oldest reservation still in flight, or of the next one
// when none is; and the places of its children that wait for room.
struct IFlights
{
    std::atomic<unsigned long long> m_Oldest;
    IPlace m_Waiters[YLimits::ForkedChildPlaces];
};
IFlights* g_Flights = nullptr;
unsigned long long g_NextFlight = 1;
std::set<unsigned long long> g_InFlight;

// In a child made by fork: its parent's page, the newest of its parent's reservations at the fork, and its parent.
IFlights* g_ParentFlights = nullptr;
unsigned long long g_ForkNewest = 0;
DWORD g_ForkParent = 0;
// What the decodes in flight on its parent's other threads had set aside at the fork: until they end they go on writing
// what they had touched, and each write copies a page the child still shares, which no plan counted.
std::atomic<unsigned long long> g_ParentInFlight{0};
unsigned long long g_Share = 0;
// When the child last read what it shares.
std::atomic<long long> g_SharedReadAt{-1000000};
// Its place among its parent's waiters (-1 while it has none).
int g_Place = -1;
// This process as a waiter, and when it was forked, read once (a place taken and left must name the same waiter).
unsigned long long g_Self = 0;
long long g_ForkedAt = 0;

IFlights* Flights()
{
    if (g_Flights == nullptr)
        if (void* const page = platform::PageSharedWithChildren())
            g_Flights = new (page) IFlights{};
    return g_Flights;
}

// Made at the module's load, so that every child it forks finds it, whether or not this process held room before.
IFlights* const g_LoadFlights = Flights();

void Publish()
{
    if (g_Flights != nullptr)
        g_Flights->m_Oldest.store(g_InFlight.empty() ? g_NextFlight : *g_InFlight.begin());
}

long long NowMs()
{
    return platform::BootMilliseconds();
}

// A process as a waiter: its pid, and its start time's low half (a reused pid is not taken for it).
unsigned long long Self()
{
    if (g_Self == 0)
    {
        DWORD const pid = GetCurrentProcessId();
        g_Self = (platform::ProcessStartTime(pid) & 0xFFFFFFFFull) << 32 | pid;
        g_ForkedAt = platform::StartBootMilliseconds();
    }
    return g_Self;
}

// Whether a place is held by a child that waits: one whose process has not ended (a zombie has) and that marked it
// within YLimits::ForkedChildPlaceMilliseconds (a stopped, frozen or hung one has not).
bool PlaceHeld(IPlace const& place, long long now)
{
    unsigned long long const waiter = place.m_Waiter.load();
    if (waiter == 0 || now - place.m_Marked.load() > static_cast<long long>(YLimits::ForkedChildPlaceMilliseconds))
        return false;
    return platform::LifeOfLowStart(static_cast<DWORD>(waiter & 0xFFFFFFFFull),
                                    static_cast<std::uint32_t>(waiter >> 32)) != platform::ProcessLife::Gone;
}

bool ParentThere()
{
    return g_ParentFlights != nullptr && platform::ParentProcessId() == g_ForkParent;
}
} // namespace

void YHeicRoomFork::MakePage()
{
    Flights();
}

unsigned long long YHeicRoomFork::TakeOff()
{
    if (Flights() == nullptr)
        return 0;
    unsigned long long const number = g_NextFlight++;
    g_InFlight.insert(number);
    Publish();
    return number;
}

void YHeicRoomFork::Land(unsigned long long number)
{
    if (number != 0)
        g_InFlight.erase(number);
    Publish();
}

void YHeicRoomFork::Forked(unsigned long long parentInFlight)
{
    g_ParentInFlight = parentInFlight;
    g_Share = parentInFlight;
    g_SharedReadAt = -1000000;
    g_ParentFlights = g_Flights;
    g_Place = -1;
    g_Self = 0;
    g_ForkNewest = g_NextFlight - 1;
    g_ForkParent = platform::ParentProcessId();
    // The page is the parent's: the child tells its own children in a page of its own.
    g_Flights = nullptr;
    g_InFlight.clear();
    Flights();
    Publish();
}

bool YHeicRoomFork::Child()
{
    return g_ParentFlights != nullptr;
}

unsigned long long YHeicRoomFork::Share()
{
    return g_Share;
}

bool YHeicRoomFork::ShareDue()
{
    long long const now = NowMs();
    long long read = g_SharedReadAt.load();
    return g_ParentInFlight.load() != 0 && now - read >= 1000 && g_SharedReadAt.compare_exchange_strong(read, now);
}

void YHeicRoomFork::Measured(unsigned long long shared)
{
    // What a child shares only lessens: its parent's writes and frees, and its own, end the sharing of a page, and once
    // the decodes that wrote them have ended nothing copies the rest.
    g_Share = std::min(g_Share, shared);
    if (g_Share != 0 && (!ParentThere() || g_ParentFlights->m_Oldest.load() > g_ForkNewest))
    {
        g_Share = 0;
        g_ParentInFlight = 0;
    }
}

bool YHeicRoomFork::TakePlace(unsigned long long need)
{
    if (g_ParentFlights == nullptr)
        return true;
    IFlights& flights = *g_ParentFlights;
    unsigned long long const self = Self();
    long long const now = NowMs();
    if (g_Place >= 0)
    {
        IPlace& held = flights.m_Waiters[g_Place];
        held.m_Need = need;
        held.m_Marked = now;
        // Taken meanwhile: this child did not mark it in time.
        if (held.m_Waiter.load() == self)
            return true;
        g_Place = -1;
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
            place.m_Need = need;
            place.m_Marked = now;
            g_Place = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void YHeicRoomFork::LeavePlace()
{
    if (g_ParentFlights == nullptr || g_Place < 0)
        return;
    unsigned long long self = Self();
    IPlace& place = g_ParentFlights->m_Waiters[g_Place];
    // Its mark goes first, so that the next child's place is never seen with this one's.
    if (place.m_Waiter.load() == self)
        place.m_Marked = 0;
    place.m_Waiter.compare_exchange_strong(self, 0);
    g_Place = -1;
}

long long YHeicRoomFork::Now()
{
    return NowMs();
}

unsigned long long YHeicRoomFork::ChildrenWaiting(long long began)
{
    if (g_Flights == nullptr)
        return 0;
    long long const now = NowMs();
    unsigned long long room = 0;
    for (IPlace const& place : g_Flights->m_Waiters)
        if (PlaceHeld(place, now) && place.m_Since.load() < began)
            room = YHeicCost::Add(room, YHeicCost::Add(place.m_Need.load(), YLimits::MemoryGroupMargin));
    return room;
}
