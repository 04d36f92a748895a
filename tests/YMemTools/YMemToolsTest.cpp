/*
 * Checks memory figures in stages: reading them from the machine, turning them into percentages
 * and formatting them as text. The first test works on live figures, so it asserts ranges and
 * relations instead of exact values. The next two fill the structure by hand and call
 * UpdatePercentages before ToStr, which makes the expected text exact. The last test covers a
 * separate bit counter that shares no state with the rest.
 */
#include "YMemTools/YMemTools.h"

#include <gtest/gtest.h>

TEST(YMemTools, MachineFiguresAreReadAndNeverNaN)
{
    YMemTools::IMemoryStats stats;
    ASSERT_TRUE(YMemTools::GetMemStats(stats));
    EXPECT_GT(stats.m_TotalPhys, 0u);
    EXPECT_LE(stats.m_AvailPhys, stats.m_TotalPhys);
    EXPECT_GT(stats.m_WorkingSet, 0u);
    EXPECT_GE(stats.m_PeakWorkingSet, stats.m_WorkingSet);
    // NaN fails both comparisons, so a 0/0 share is caught here before the text is searched for
    // it.
    for (float percent : {stats.m_PhysUsedPercent, stats.m_VirtualUsedPercent, stats.m_PageFileUsedPercent,
                          stats.m_WorkingSetPercent, stats.m_PeakWorkingSetPercent})
    {
        EXPECT_GE(percent, 0.0f);
        EXPECT_LE(percent, 100.0f);
    }
    std::wstring const text = YMemTools::ToStr(stats, false, L"RAM");
    EXPECT_EQ(text.rfind(L"RAM - system - ", 0), 0u);
    EXPECT_EQ(text.find(L"nan"), std::wstring::npos);
}

TEST(YMemTools, ZeroDenominatorsGiveZeroPercent)
{
    YMemTools::IMemoryStats stats;
    // Available exceeds a total of zero, so no meaningful share exists; the result must be 0, not
    // infinity or NaN.
    stats.m_TotalPhys = 0;
    stats.m_AvailPhys = 5;
    stats.m_TotalPageFile = 0; // no swap
    stats.m_AvailPageFile = 0;
    stats.m_WorkingSet = 4096;
    YMemTools::UpdatePercentages(stats);
    EXPECT_EQ(stats.m_PhysUsedPercent, 0.0f);
    EXPECT_EQ(stats.m_PageFileUsedPercent, 0.0f);
    EXPECT_EQ(stats.m_VirtualUsedPercent, 0.0f);
    EXPECT_EQ(stats.m_WorkingSetPercent, 0.0f);
    // The peak and virtual fields were not set above, so their printed zeros rely on the
    // structure's defaults. An empty label also drops its separator.
    EXPECT_EQ(YMemTools::ToStr(stats, false, L""),
              L"system - 5 B (0%) / 0 B - app - 4 KB (0%) - peek - 0 B (0%) / 0 B - page - 0 B / 0 B");
}

TEST(YMemTools, TextForms)
{
    YMemTools::IMemoryStats stats;
    stats.m_TotalPhys = 4096;
    stats.m_AvailPhys = 1024;
    stats.m_TotalVirtual = 1048576;
    stats.m_AvailVirtual = 524288;
    stats.m_TotalPageFile = 2048;
    stats.m_AvailPageFile = 1536;
    stats.m_WorkingSet = 1536;
    stats.m_PeakWorkingSet = 3000;
    YMemTools::UpdatePercentages(stats);
    EXPECT_EQ(stats.m_PhysUsedPercent, 75.0f);
    EXPECT_EQ(stats.m_PageFileUsedPercent, 25.0f);
    // 1536 / 1048576 is 0.1465%, kept as 0.15 after rounding to two decimals. The base is total
    // virtual memory, not physical.
    EXPECT_FLOAT_EQ(stats.m_WorkingSetPercent, 0.15f);
    EXPECT_FLOAT_EQ(stats.m_PeakWorkingSetPercent, 0.29f);
    // The system and page parts print the available amount first, while the system percentage is
    // the used share: 1 KB free of 4 KB gives 75%.
    EXPECT_EQ(YMemTools::ToStr(stats, false, L"RAM"),
              L"RAM - system - 1 KB (75%) / 4 KB - app - 1.50 KB (0.15%) - peek - 2.93 KB (0.29%) / 1 MB"
              L" - page - 1.50 KB / 2 KB");
    EXPECT_EQ(YMemTools::ToStr(stats, true, L"RAM"), L"RAM - app - 1.50 KB (0.15%) - peek - 2.93 KB (0.29%) / 1 MB");
}

TEST(YMemTools, CountUsedBits)
{
    struct Case
    {
        std::int64_t value;
        std::int64_t bits;
    };
    // Magnitude bits plus one for the sign: 255 needs 8 + 1 = 9 and 2^62 needs 63 + 1 = 64.
    for (Case c :
         {Case{-1, 64}, Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}, Case{255, 9}, Case{std::int64_t(1) << 62, 64}})
        EXPECT_EQ(YMemTools::CountUsedBits(c.value), c.bits) << c.value;
}
