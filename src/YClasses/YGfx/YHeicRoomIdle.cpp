#include "YGfx/YHeicRoomIdle.h"

#include "YLimits.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "win32/ForkSafety.h"
#include "win32/Memory.h"

namespace
{
platform::ForkSafeMutex g_Mutex;
// Under g_Mutex: whether a give-back is due, whether a decode is in flight, and when the decodes last all landed.
bool g_Due = false;
bool g_Busy = false;
std::chrono::steady_clock::time_point g_LandedAt;
std::condition_variable g_Wake;
// Under g_Mutex: this process's thread (a child made by fork keeps its parent's object aside, never joined or destroyed
// there), whether one is being started, and whether the module unloads.
std::thread* g_Giver = nullptr;
std::thread* g_ParentsGiver = nullptr;
bool g_Starting = false;
bool g_Ends = false;

void GiveBackWhenIdle()
{
    std::unique_lock<std::mutex> lock = g_Mutex.Hold();
    while (!g_Ends)
    {
        if (!g_Due || g_Busy)
        {
            g_Wake.wait(lock);
            continue;
        }
        auto const due = g_LandedAt + std::chrono::milliseconds(YLimits::MemoryGroupIdleGiveBackMilliseconds);
        if (std::chrono::steady_clock::now() < due)
        {
            g_Wake.wait_until(lock, due);
            continue;
        }
        g_Due = false;
        lock.unlock();
        platform::GiveBackFreeHeapPages();
        lock.lock();
    }
}

// The parent's thread is not the child's.
void LeaveTheParentsThread()
{
    if (g_Giver != nullptr)
        g_ParentsGiver = g_Giver;
    g_Giver = nullptr;
    g_Starting = false;
    platform::RenewInChild(g_Wake);
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::RoomIdle, g_Mutex, &LeaveTheParentsThread);

// Ends the thread as the module unloads, before what it reads goes.
struct IEnd
{
    IEnd() = default;
    IEnd(IEnd const&) = delete;
    IEnd& operator=(IEnd const&) = delete;
    ~IEnd()
    {
        std::thread* giver = nullptr;
        {
            std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
            g_Ends = true;
            giver = g_Giver;
            g_Giver = nullptr;
        }
        g_Wake.notify_all();
        if (giver != nullptr && giver->joinable())
            giver->join();
        delete giver;
    }
} g_End;
} // namespace

void YHeicRoomIdle::TookOff()
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    g_Busy = true;
}

bool YHeicRoomIdle::Landed(bool tight)
{
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    g_Busy = false;
    // A give-back still due waits for this landing's moment too.
    g_Due = g_Due || tight;
    if (g_Due)
        g_LandedAt = std::chrono::steady_clock::now();
    return g_Due;
}

bool YHeicRoomIdle::Wake()
{
    {
        std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
        if (g_Giver != nullptr || g_Starting)
        {
            g_Wake.notify_all();
            return true;
        }
        if (g_Ends)
            return false;
        g_Starting = true;
    }
    std::thread* giver = nullptr;
    try
    {
        giver = new std::thread(&GiveBackWhenIdle);
    }
    catch (...)
    {
        giver = nullptr;
    }
    std::unique_lock<std::mutex> const lock = g_Mutex.Hold();
    g_Starting = false;
    g_Giver = giver;
    return giver != nullptr;
}
