// Millisecond stopwatch.
#pragma once

#include <cstdint>
#include <string>

class YTimer
{
public:
    explicit YTimer(bool start = true) : m_Start(start ? Now() : 0), m_Stop(0), m_Stopped(!start) {}

    void Start()
    {
        m_Start = Now();
        m_Stop = 0;
        m_Stopped = false;
    }

    std::int64_t GetElapsed() const
    {
        std::int64_t elapsed = (m_Stopped && m_Stop != 0) ? m_Stop - m_Start : Now() - m_Start;
        return elapsed < 0 ? 0 : elapsed;
    }

    bool IsElapsed(std::int64_t ms) const { return ms <= GetElapsed(); }
    bool RestartIfElapsed(std::int64_t ms);

    std::string ToStr() const;
    // "hh:mm:ss.mmm" (hours grow beyond two digits when needed).
    static std::string ToStr(std::int64_t ms);

    // The clock: monotonic milliseconds, never going back.
    static std::int64_t Now();

private:
    std::int64_t m_Start;
    std::int64_t m_Stop;
    bool m_Stopped;
};
