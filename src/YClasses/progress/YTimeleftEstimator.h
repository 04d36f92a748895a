// Time-left estimation from progress readings: one speed sample per window, smoothed over the samples up to
// the 95th percentile.
#pragma once

#include "YTime/YTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace YMathTools
{
// Index of the p-th percentile of n sorted values: ceil(p n) - 1, at most n - 1; all bits set for no values.
template <class T> unsigned long long GetPecentileIndex(T p, std::vector<T> const& values, unsigned long long n)
{
    // No values give an index past any vector, so a caller compares the result with its size
    // before using it, as GetSpeed does.
    if (values.empty())
        return std::numeric_limits<unsigned long long>::max();
    if (values.size() == 1)
        return 0;
    if (p < 0)
        p = -p;
    if (p > 1)
        p -= static_cast<T>(static_cast<std::int32_t>(p));
    // With p = 0.95 and n = 20, ceil(19) - 1 gives index 18, which leaves the highest value out.
    // With n = 5, ceil(4.75) - 1 gives 4, the last one, so a short list is used whole.
    T const k = std::ceil(p * static_cast<T>(n));
    unsigned long long index = static_cast<unsigned long long>(k) - 1;
    if (index >= n)
        index = n - 1;
    return index;
}
} // namespace YMathTools

// A stopwatch over a replaceable millisecond clock, so that tests can drive time by hand.
class YClockTimer
{
public:
    using IClock = std::int64_t (*)();

    explicit YClockTimer(bool start, IClock clock = &YTimer::Now) : m_Clock(clock)
    {
        if (start)
            Start();
    }

    // The stored start is kept, so after a switch the elapsed time mixes two clocks until the next
    // Start.
    void SetClock(IClock clock) { m_Clock = clock != nullptr ? clock : &YTimer::Now; }
    void Start()
    {
        m_Start = m_Clock();
        m_Running = true;
    }
    std::int64_t GetElapsed() const
    {
        // A clock that steps back yields 0 instead of a negative duration.
        std::int64_t const elapsed = m_Clock() - m_Start;
        return elapsed < 0 ? 0 : elapsed;
    }
    bool IsElapsed(std::int64_t ms) const { return ms <= GetElapsed(); }
    bool RestartIfElapsed(std::int64_t ms)
    {
        if (!IsElapsed(ms))
            return false;
        Start();
        return true;
    }
    bool IsRunning() const { return m_Running; }

private:
    IClock m_Clock;
    std::int64_t m_Start = 0;
    bool m_Running = false;
};

// AccumulateSamples turns readings into speeds, GetSpeed averages them and GetEstimatedSecLeft
// projects from the last reading. There is no lock here, so callers sharing an instance between
// threads must serialize the calls.
template <class T> class YTimeleftEstimator
{
    static_assert(std::is_same_v<T, unsigned long long> || std::is_same_v<T, float>, "amounts are counts or floats");

public:
    YTimeleftEstimator(unsigned long long samplesWindow, unsigned long long maxSamples, unsigned long long minSamples)
        : m_SamplesWindow(samplesWindow), m_MaxSamples(maxSamples), m_MinSamples(minSamples)
    {
    }

    void SetClock(YClockTimer::IClock clock)
    {
        m_LastCallTimer.SetClock(clock);
        m_WindowTimer.SetClock(clock);
    }

    void AccumulateSamples(T current, T total)
    {
        m_LastCallTimer.Start();
        // m_LastCurrent is the amount at the last closed window, not at the last call. A fall
        // below it starts a new series, which also keeps the unsigned subtraction below from
        // wrapping.
        bool newSeries = total != m_Total || current < m_LastCurrent;
        if constexpr (std::is_same_v<T, float>)
            newSeries = newSeries || std::isnan(total);
        if (newSeries)
        {
            m_Samples.clear();
            m_WriteCount = 0;
            m_LastSpeed = 0;
            m_LastCurrent = 0;
            m_WindowTimer.Start();
            m_Total = total;
        }
        // Readings inside a window only restart m_LastCallTimer; their progress is counted when
        // the window closes.
        if (!m_WindowTimer.IsElapsed(static_cast<std::int64_t>(m_SamplesWindow)))
            return;
        std::int64_t const elapsed = m_WindowTimer.GetElapsed();
        float speed = 0;
        // The real elapsed time is used since a window closes only when a reading arrives: 500
        // units in 2500 ms make 200 per second. A window length of 0 can give elapsed 0, hence the
        // check.
        if (elapsed != 0)
            speed = static_cast<float>(current - m_LastCurrent) * 1000.0f / static_cast<float>(elapsed);
        m_LastSpeed = speed;
        // Leading zero speeds are skipped; once a series has samples, zeros count.
        if ((speed != 0 || !m_Samples.empty()) && m_MaxSamples != 0)
        {
            // Once full, the vector is a ring that replaces the oldest sample: with a maximum of
            // 5, the sixth speed goes to slot 0 and the seventh to slot 1.
            if (m_Samples.size() < m_MaxSamples)
                m_Samples.push_back(speed);
            else
                m_Samples[m_WriteCount++ % m_Samples.size()] = speed;
        }
        m_LastCurrent = current;
        m_WindowTimer.Start();
    }

    // Amount per second; 0 without samples.
    float GetSpeed() const
    {
        // A copy is sorted because the position in m_Samples tells which sample is the oldest.
        std::vector<float> sorted(m_Samples);
        std::sort(sorted.begin(), sorted.end());
        unsigned long long const index = YMathTools::GetPecentileIndex<float>(0.95f, sorted, sorted.size());
        if (index >= sorted.size())
            return 0;
        float sum = 0;
        for (unsigned long long i = 0; i <= index; ++i)
            sum += sorted[i];
        return sum / static_cast<float>(index + 1);
    }

    // Whole seconds left; 0 when no estimate can be given.
    unsigned long long GetEstimatedSecLeft(T current, T total) const
    {
        if (m_Samples.size() < m_MinSamples)
            return 0;
        float const speed = GetSpeed();
        if (speed == 0)
            return 0;
        // Time since the last reading counts as progress at the mean speed, so the estimate falls
        // between readings. At 100 per second, 2 s after a reading of 400 out of 1000, the
        // projection is 600 and 4 s are left.
        float const sinceLastReading = static_cast<float>(m_LastCallTimer.GetElapsed()) * 0.001f;
        float const madeSince = sinceLastReading * speed;
        T projected;
        if constexpr (std::is_same_v<T, float>)
            projected = current + madeSince;
        else
        {
            // Saturates instead of overflowing.
            if (!(madeSince < 1.8e19f) || madeSince < 0)
                projected = madeSince < 0 ? current : total;
            else
            {
                // The bound above lies just under 2^64, so this conversion stays in range.
                auto const step = static_cast<unsigned long long>(madeSince);
                projected = current > std::numeric_limits<unsigned long long>::max() - step ? total : current + step;
            }
        }
        // Capping at total keeps an unsigned difference from wrapping when the projection
        // overshoots; the answer is then 0.
        T const left = total - std::min(total, projected);
        float const seconds = static_cast<float>(left) / speed;
        // Written as a negation so that NaN also ends here.
        if (!(seconds > 0))
            return 0;
        if (!(seconds < 1.8e19f))
            return std::numeric_limits<unsigned long long>::max();
        return static_cast<unsigned long long>(seconds);
    }

    YClockTimer m_LastCallTimer{false};
    YClockTimer m_WindowTimer{false};
    unsigned long long m_SamplesWindow;
    unsigned long long m_MaxSamples;
    // Counts overwrites only, not the samples appended while the vector fills.
    unsigned long long m_WriteCount = 0;
    unsigned long long m_MinSamples;
    T m_LastCurrent = 0;
    T m_Total = 0;
    float m_LastSpeed = 0;
    std::vector<float> m_Samples;
};
