#include "YGfx/YHeicRoom.h"

#include "YLimits.h"

#include <algorithm>
#include <mutex>

#include "win32/Memory.h"

namespace
{
std::mutex g_Mutex;
// What the decodes in flight hold, under g_Mutex.
unsigned long long g_Held = 0;

// The room left beside the decodes in flight and the margin, the smaller of what an address-space limit and a memory
// group's limit leave; false without either. Under g_Mutex.
bool LeftLocked(unsigned long long& left)
{
    ULONGLONG room = 0, limit = 0, usage = 0;
    bool const addressSpace = platform::AddressSpaceRoom(room);
    bool const group = platform::MemoryGroupFigures(limit, usage);
    if (!addressSpace && !group)
        return false;
    left = ~0ull;
    if (addressSpace)
    {
        unsigned long long const kept = g_Held + YLimits::AddressSpaceMargin;
        left = room > kept ? room - kept : 0;
    }
    if (group)
    {
        unsigned long long const kept = usage + g_Held + YLimits::MemoryGroupMargin;
        left = std::min<unsigned long long>(left, limit > kept ? limit - kept : 0);
    }
    return true;
}
} // namespace

bool YHeicRoom::Left(unsigned long long& left)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return LeftLocked(left);
}

YHeicRoom::IReservation::~IReservation()
{
    if (m_Bytes == 0)
        return;
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Held -= m_Bytes;
}

bool YHeicRoom::IReservation::Take(unsigned long long bytes)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    unsigned long long left = 0;
    if (!LeftLocked(left))
        return true;
    if (bytes > left)
        return false;
    m_Bytes += bytes;
    g_Held += bytes;
    return true;
}
