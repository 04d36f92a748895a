/*
 * Tests an estimator that turns progress readings into speed samples, at most one per time window,
 * and derives a speed and the seconds left from them; the percentile index function is tested on
 * its own. A fake clock is moved by hand, so the samples have exact expected values. The
 * constructor takes the window in milliseconds, the number of samples kept and the fewest needed
 * for a time left.
 */
#include "progress/YTimeleftEstimator.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
std::int64_t g_Now = 0;
std::int64_t FakeClock()
{
    return g_Now;
}

class Estimator : public ::testing::Test
{
protected:
    void SetUp() override { g_Now = 1000000; }
    template <class T> void Use(YTimeleftEstimator<T>& e) { e.SetClock(&FakeClock); }
};
} // namespace

TEST(PercentileIndex, Table)
{
    std::vector<float> const none;
    std::vector<float> const one = {1};
    std::vector<float> const five = {1, 2, 3, 4, 5};
    std::vector<float> const four = {1, 2, 3, 4};
    std::vector<float> const twenty(20, 1.0f);
    // An empty list has no index to give, and 0 would be a valid one, so the largest value stands
    // for none.
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.5f, none, 0), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.5f, one, 1), 0u);
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.0f, five, 5), 4u);
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.95f, five, 5), 4u);
    // 0.95 x 20 = 19 entries lie within the percentile, and the last of them has index 18.
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.95f, twenty, 20), 18u);
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(0.5f, four, 4), 1u);
    // Fractions outside 0 to 1 give the same result as 0.5 here.
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(1.5f, four, 4), 1u);
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(-0.5f, four, 4), 1u);
    EXPECT_EQ(YMathTools::GetPecentileIndex<float>(1.0f, four, 4), 3u);
}

TEST_F(Estimator, SamplesOncePerWindowAfterAReset)
{
    YTimeleftEstimator<unsigned long long> e(2000, 5, 4);
    Use(e);
    e.AccumulateSamples(0, 1000); // a new total starts a series
    g_Now += 1999;
    e.AccumulateSamples(10, 1000);
    EXPECT_TRUE(e.m_Samples.empty()) << "the window has not passed";
    g_Now += 1;
    e.AccumulateSamples(40, 1000);
    ASSERT_EQ(e.m_Samples.size(), 1u);
    EXPECT_FLOAT_EQ(e.m_Samples[0], 20.0f);
    // A window that ran longer is divided by its true length: 40 units in 4 seconds are 10 a
    // second.
    g_Now += 4000;
    e.AccumulateSamples(80, 1000);
    ASSERT_EQ(e.m_Samples.size(), 2u);
    EXPECT_FLOAT_EQ(e.m_Samples[1], 10.0f);

    e.AccumulateSamples(70, 1000); // going back resets at once
    EXPECT_TRUE(e.m_Samples.empty());
    g_Now += 2000;
    e.AccumulateSamples(100, 1000);
    EXPECT_FLOAT_EQ(e.m_Samples.at(0), 50.0f) << "measured from 0 after the reset";
    e.AccumulateSamples(100, 2000); // a new total resets too
    EXPECT_TRUE(e.m_Samples.empty());
}

TEST_F(Estimator, LeadingStandstillIsNotSampled)
{
    YTimeleftEstimator<unsigned long long> e(2000, 5, 1);
    Use(e);
    for (int i = 0; i < 3; ++i)
    {
        e.AccumulateSamples(0, 100);
        g_Now += 2000;
    }
    EXPECT_TRUE(e.m_Samples.empty());
    EXPECT_EQ(e.GetEstimatedSecLeft(0, 100), 0u);
    // The first movement starts the series; the next window without any then adds a 0.
    e.AccumulateSamples(10, 100);
    g_Now += 2000;
    e.AccumulateSamples(10, 100);
    ASSERT_EQ(e.m_Samples.size(), 2u);
    EXPECT_FLOAT_EQ(e.m_Samples[1], 0.0f) << "zeros count once the series has samples";
}

TEST_F(Estimator, SpeedIsTheMeanUpToThePercentile)
{
    YTimeleftEstimator<unsigned long long> e(1000, 5, 4);
    Use(e);
    unsigned long long current = 0;
    e.AccumulateSamples(current, 1000000);
    for (unsigned long long step : {1, 2, 3, 4, 100})
    {
        g_Now += 1000;
        current += step;
        e.AccumulateSamples(current, 1000000);
    }
    // All five samples count: 110 / 5 = 22. Once the next one has replaced the 1, they add up to
    // 119.
    EXPECT_FLOAT_EQ(e.GetSpeed(), 22.0f);
    // The ring keeps the latest five: the oldest is overwritten first.
    g_Now += 1000;
    current += 10;
    e.AccumulateSamples(current, 1000000);
    EXPECT_FLOAT_EQ(e.GetSpeed(), (2 + 3 + 4 + 100 + 10) / 5.0f);

    YTimeleftEstimator<float> f(1000, 20, 5);
    Use(f);
    float value = 0;
    f.AccumulateSamples(value, 1000000.0f);
    for (int i = 0; i < 20; ++i)
    {
        g_Now += 1000;
        // The single burst gives one sample of 1000; the mean runs over the other nineteen.
        value += i == 7 ? 1000.0f : 1.0f;
        f.AccumulateSamples(value, 1000000.0f);
    }
    EXPECT_FLOAT_EQ(f.GetSpeed(), 1.0f) << "with 20 samples the highest is left out";
}

TEST_F(Estimator, SecondsLeftExtrapolateFromTheLastReading)
{
    YTimeleftEstimator<unsigned long long> e(2000, 5, 4);
    Use(e);
    e.AccumulateSamples(0, 1000);
    for (unsigned long long current = 20; current <= 80; current += 20)
    {
        g_Now += 2000;
        e.AccumulateSamples(current, 1000);
    }
    ASSERT_EQ(e.m_Samples.size(), 4u);
    EXPECT_FLOAT_EQ(e.GetSpeed(), 10.0f);
    // 920 units are left at 10 a second. Further down, 990 plus 5 seconds at that speed is 1040,
    // past the total.
    EXPECT_EQ(e.GetEstimatedSecLeft(80, 1000), 92u);
    g_Now += 5000; // five seconds without a reading count as progress made
    EXPECT_EQ(e.GetEstimatedSecLeft(80, 1000), 87u);
    EXPECT_EQ(e.GetEstimatedSecLeft(990, 1000), 0u) << "the extrapolation has reached the total";

    YTimeleftEstimator<unsigned long long> few(2000, 5, 5);
    Use(few);
    few.m_Samples = {10, 10, 10, 10};
    EXPECT_EQ(few.GetEstimatedSecLeft(0, 1000), 0u) << "fewer samples than needed";
    // Even the largest 64-bit total, about 1.8e19, takes far less than a second at this speed.
    few.m_Samples = {1e30f, 1e30f, 1e30f, 1e30f, 1e30f};
    EXPECT_EQ(few.GetEstimatedSecLeft(0, std::numeric_limits<unsigned long long>::max()), 0u);
}
