#include "LogCapture.h"

#include "YDebugTools/YDebugTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Records when each line arrived, in milliseconds after the capture was built.
class TimedCapture : public testsupport::LogCapture
{
public:
    explicit TimedCapture(unsigned long long mask) : testsupport::LogCapture(g_Logger, mask), m_Start(Clock::now()) {}
    ~TimedCapture() override { DetachFromAllSubjects(); }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        {
            std::lock_guard<std::mutex> guard(m_TimesLock);
            m_Times.push_back(Since(m_Start));
        }
        return testsupport::LogCapture::OnUpdate(message);
    }

    std::vector<long long> Times()
    {
        std::lock_guard<std::mutex> guard(m_TimesLock);
        return m_Times;
    }

    static long long Since(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    Clock::time_point const m_Start;

private:
    std::mutex m_TimesLock;
    std::vector<long long> m_Times;
};

constexpr unsigned long long kBeat = 0x100000000ull;
constexpr unsigned long long kEnd = 0x200000000ull;
} // namespace

// Waits (at most 20 s) until the capture holds the given number of lines of the mask.
bool WaitForLines(testsupport::LogCapture& capture, unsigned long long mask, std::size_t count)
{
    for (int i = 0; i < 2000 && capture.Lines(mask).size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return capture.Lines(mask).size() >= count;
}

TEST(HeartBeat, BeatsAfterTheFirstDelayThenEveryIntervalThenTheClosingLine)
{
    TimedCapture capture(kBeat | kEnd);
    {
        YDebugTools::IHeartBeat beat("alive", "done", 200, 150, kBeat, kEnd);
        ASSERT_TRUE(WaitForLines(capture, kBeat, 3));
    }
    auto const beats = capture.Bare(kBeat);
    auto const ends = capture.Bare(kEnd);
    auto const times = capture.Times();
    ASSERT_GE(beats.size(), 3u);
    for (auto const& line : beats)
        EXPECT_EQ(L"alive", line);
    ASSERT_EQ(1u, ends.size());
    ASSERT_EQ(beats.size() + 1, times.size());
    // Never early: the first beat after the delay, the others an interval apart (a busy machine makes them late).
    EXPECT_GE(times[0], 200);
    for (std::size_t i = 1; i < beats.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 148) << i;
    // The closing line carries the running time, at least up to the last beat.
    ASSERT_EQ(0u, ends[0].find(L"done - 00:")) << ends[0];
    std::string const total(ends[0].begin() + 7, ends[0].end());
    int h = 0, m = 0, sec = 0, ms = 0;
    ASSERT_EQ(4, std::sscanf(total.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms)) << total;
    long long const elapsed = ((h * 60LL + m) * 60 + sec) * 1000 + ms;
    EXPECT_GE(elapsed, 200 + 150 * static_cast<long long>(beats.size() - 1) - 2);
    EXPECT_LE(elapsed, times.back() + 2);
    EXPECT_EQ(L'[', capture.Lines(kEnd)[0][0]);
}

TEST(HeartBeat, NothingBeforeTheFirstDelayAndDestructionIsPrompt)
{
    // A first delay far beyond any pause of a busy machine: a destructor that waited for it to pass would take all of
    // it, one that wakes the thread returns long before half of it.
    constexpr long long kFirstDelay = 60000;
    TimedCapture capture(kBeat | kEnd);
    auto const start = Clock::now();
    {
        YDebugTools::IHeartBeat beat("alive", "done", kFirstDelay, 50, kBeat, kEnd);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The thread was woken, not left to finish a polling step.
    EXPECT_LT(TimedCapture::Since(start), kFirstDelay / 2);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(HeartBeat, EmptyNameOrEndTextWriteNothingForThem)
{
    // The quiet one writes its end line only once its thread has come to its first beat, which shows nothing and
    // which a busy machine may not have let it reach before it goes: tried again until it has (at most 30 s).
    std::vector<std::wstring> ends;
    for (auto const until = Clock::now() + std::chrono::seconds(30); ends.empty() && Clock::now() < until;)
    {
        TimedCapture capture(kBeat | kEnd);
        {
            YDebugTools::IHeartBeat quiet("", "end only", 0, 20, kBeat, kEnd);
            YDebugTools::IHeartBeat silent("beat only", "", 0, 20, kBeat, kEnd);
            ASSERT_TRUE(WaitForLines(capture, kBeat, 2));
        }
        for (auto const& line : capture.Bare(kBeat))
            EXPECT_EQ(L"beat only", line);
        ends = capture.Bare(kEnd);
        EXPECT_GE(1u, ends.size());
    }
    ASSERT_EQ(1u, ends.size());
    EXPECT_EQ(0u, ends[0].rfind(L"end only - ", 0));
}

TEST(HeartBeat, ZeroIntervalDoesNotSpin)
{
    TimedCapture capture(kBeat);
    auto const start = Clock::now();
    {
        YDebugTools::IHeartBeat beat("tick", "", 0, 0, kBeat, kEnd);
        ASSERT_TRUE(WaitForLines(capture, kBeat, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    long long const elapsed = TimedCapture::Since(start);
    // At most one beat per millisecond.
    EXPECT_LE(static_cast<long long>(capture.Lines(kBeat).size()), elapsed + 1);
}

namespace
{
// Destroys the heartbeat from inside a beat line once it has been handed over, on the heartbeat's own thread.
class DestroyOnBeat : public testsupport::LogCapture
{
public:
    DestroyOnBeat() : testsupport::LogCapture(g_Logger, kBeat | LOG_CH_ERROR) {}
    ~DestroyOnBeat() override { DetachFromAllSubjects(); }
    bool OnUpdate(YObsMessageV2 const& message) override
    {
        testsupport::LogCapture::OnUpdate(message);
        auto const* data = dynamic_cast<YLogger::ILogData const*>(message.GetData());
        if (data && data->m_Data.m_Channel == kBeat)
        {
            ++m_Beats;
            // The first beats may come before the test has handed the object over.
            if (YDebugTools::IHeartBeat* beat = m_Beat.exchange(nullptr))
            {
                m_BeatsAtDelete = m_Beats.load();
                delete beat;
            }
        }
        return true;
    }
    std::atomic<YDebugTools::IHeartBeat*> m_Beat{nullptr};
    std::atomic<int> m_Beats{0};
    std::atomic<int> m_BeatsAtDelete{0};
};
} // namespace

TEST(HeartBeat, DestroyedOnItsOwnThreadLogsAndLetsTheThreadEnd)
{
    DestroyOnBeat capture;
    capture.m_Beat = new YDebugTools::IHeartBeat("self", "", 0, 10, kBeat, kEnd);
    for (int i = 0; i < 2000 && capture.m_Beat; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nullptr, capture.m_Beat);
    {
        // The detached thread deletes it inside a delivery, under the logger's lock, and touches the logger no
        // more once it has left it.
        YThreadTools::ITAutoLock delivered(&g_Logger);
    }
    auto const errors = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(L"Close HBT - FAILED - self", errors[0]);
    // No beat after the one that destroyed it.
    EXPECT_GE(capture.m_BeatsAtDelete.load(), 1);
    EXPECT_EQ(static_cast<std::size_t>(capture.m_BeatsAtDelete.load()), capture.Bare(kBeat).size());
}
