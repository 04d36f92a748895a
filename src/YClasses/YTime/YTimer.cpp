/*
 * Reads the monotonic clock in milliseconds, restarts a stopwatch once its interval has run out,
 * and renders a span as text.
 */
#include "YTime/YTimer.h"

#include <ctime>
#include <iomanip>
#include <sstream>

std::int64_t YTimer::Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool YTimer::RestartIfElapsed(std::int64_t ms)
{
    // An elapsed time equal to ms already counts, as in IsElapsed.
    if (ms > GetElapsed())
        return false;
    Start();
    return true;
}

std::string YTimer::ToStr() const
{
    return ToStr(GetElapsed());
}

std::string YTimer::ToStr(std::int64_t ms)
{
    // 3723004 gives 1 hour, 2 minutes, 3 seconds and 4 milliseconds: "01:02:03.004".
    std::int64_t const hours = ms / 3600000;
    std::int64_t rest = ms - hours * 3600000;
    std::int64_t const minutes = rest / 60000;
    rest -= minutes * 60000;
    std::int64_t const seconds = rest / 1000;
    std::int64_t const millis = rest - seconds * 1000;

    std::ostringstream out;
    // The fill persists, while setw covers only the next value.
    out.fill('0');
    out << std::setw(2) << hours << ":" << std::setw(2) << minutes << ":" << std::setw(2) << seconds << "."
        << std::setw(3) << millis;
    return out.str();
}
