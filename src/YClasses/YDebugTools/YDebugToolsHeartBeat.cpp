#include "YDebugTools/YDebugTools.h"

#include "YLogger/YLogger.h"
#include "YTime/YTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What the beating thread and its owner share; the thread keeps it alive after a detach.
struct YDebugTools::IHeartBeat::IState
{
    std::string m_Name;
    std::string m_EndText;
    unsigned long long m_FirstDelay = 0;
    unsigned long long m_Interval = 1;
    unsigned long long m_BeatChannel = 0;
    unsigned long long m_EndChannel = 0;

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Stop = false;

    // Waits until the stopwatch shows the delay or the owner asks to stop; true when asked to stop.
    bool WaitFor(YTimer const& timer, unsigned long long delay)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        for (;;)
        {
            if (m_Stop)
                return true;
            std::int64_t const elapsed = timer.GetElapsed();
            if (static_cast<unsigned long long>(elapsed) >= delay)
                return false;
            m_Wake.wait_for(lock, std::chrono::milliseconds(delay - static_cast<unsigned long long>(elapsed)));
        }
    }

    void Beat() const
    {
        if (!m_Name.empty())
            YLogLine(m_BeatChannel) << m_Name;
    }
};

YDebugTools::IHeartBeat::IHeartBeat(std::string const& name, std::string const& endText, unsigned long long firstDelay,
                                    unsigned long long interval, unsigned long long beatChannel,
                                    unsigned long long endChannel)
    : m_State(std::make_shared<IState>())
{
    m_State->m_Name = name;
    m_State->m_EndText = endText;
    m_State->m_FirstDelay = firstDelay;
    // A zero interval would beat without pause.
    m_State->m_Interval = std::max<unsigned long long>(interval, 1);
    m_State->m_BeatChannel = beatChannel;
    m_State->m_EndChannel = endChannel;
    try
    {
        std::shared_ptr<IState> state = m_State;
        m_Thread = std::thread([state]() { HearbeatThreadProc(state.get()); });
    }
    catch (std::system_error const&)
    {
        // No thread: nothing is written and the destructor does not wait.
    }
}

YDebugTools::IHeartBeat::~IHeartBeat()
{
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_State->m_Lock);
        m_State->m_Stop = true;
    }
    m_State->m_Wake.notify_all();
    if (m_Thread.get_id() == std::this_thread::get_id())
    {
        // Destroyed from its own thread (from a log line it wrote): it cannot wait for itself.
        YLogLine(LOG_CH_ERROR) << "Close HBT - FAILED - " << m_State->m_Name;
        m_Thread.detach();
        return;
    }
    m_Thread.join();
}

unsigned int YDebugTools::IHeartBeat::HearbeatThreadProc(void* state)
{
    IState& self = *static_cast<IState*>(state);
    YTimer total;
    YTimer beat;
    if (self.WaitFor(beat, self.m_FirstDelay))
        return 0;
    self.Beat();
    beat.Start();
    while (!self.WaitFor(beat, self.m_Interval))
    {
        self.Beat();
        beat.Start();
    }
    if (!self.m_EndText.empty())
        YLogLine(self.m_EndChannel) << self.m_EndText << " - " << YTimer::ToStr(total.GetElapsed());
    return 0;
}
