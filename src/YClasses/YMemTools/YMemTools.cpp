/*
 * Gathers memory figures from Windows, derives percentages from them and formats both as one line.
 * GetMemStats fills the byte counts first and then calls UpdatePercentages, which works only on
 * the record; ToStr prints the stored percentages, so a record filled by hand needs
 * UpdatePercentages before it is printed.
 */
#include "YMemTools/YMemTools.h"

#include "YStringTools/YStringTools.h"
#include "win32/Memory.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
// 100 × (1 − available / total), 0 when there is no total.
float UsedPercent(std::uint64_t available, std::uint64_t total)
{
    if (total == 0)
        return 0;
    // With 4 of 16 units available this is 100 × (1 − 0.25) = 75, rounded to a whole number.
    return YMemTools::Round(100.0 * (1.0 - static_cast<double>(available) / static_cast<double>(total)), 0);
}

// 100 × part / total with two decimals, 0 when there is no total.
float SharePercent(std::uint64_t part, std::uint64_t total)
{
    if (total == 0)
        return 0;
    // One part of three gives 33.33.
    return YMemTools::Round(100.0 * static_cast<double>(part) / static_cast<double>(total), 2);
}
} // namespace

float YMemTools::Round(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    double const scale = std::pow(10.0, decimals);
    // Halves go towards positive infinity: with no decimals 2.5 becomes 3 and -2.5 becomes -2.
    return static_cast<float>(std::floor(value * scale + 0.5) / scale);
}

void YMemTools::UpdatePercentages(IMemoryStats& stats)
{
    stats.m_PhysUsedPercent = UsedPercent(stats.m_AvailPhys, stats.m_TotalPhys);
    stats.m_VirtualUsedPercent = UsedPercent(stats.m_AvailVirtual, stats.m_TotalVirtual);
    stats.m_PageFileUsedPercent = UsedPercent(stats.m_AvailPageFile, stats.m_TotalPageFile);
    // Both working set shares are measured against the virtual total, not against physical memory.
    stats.m_WorkingSetPercent = SharePercent(stats.m_WorkingSet, stats.m_TotalVirtual);
    stats.m_PeakWorkingSetPercent = SharePercent(stats.m_PeakWorkingSet, stats.m_TotalVirtual);
}

bool YMemTools::GetMemStats(IMemoryStats& stats)
{
    stats = IMemoryStats();
    try
    {
        MEMORYSTATUSEX status{};
        // GlobalMemoryStatusEx fails unless the structure's length is set beforehand.
        status.dwLength = sizeof(status);
        if (!GlobalMemoryStatusEx(&status))
            return false;
        stats.m_TotalPhys = status.ullTotalPhys;
        stats.m_AvailPhys = status.ullAvailPhys;
        stats.m_TotalVirtual = status.ullTotalVirtual;
        stats.m_AvailVirtual = status.ullAvailVirtual;
        stats.m_AvailExtendedVirtual = status.ullAvailExtendedVirtual;
        stats.m_TotalPageFile = status.ullTotalPageFile;
        stats.m_AvailPageFile = status.ullAvailPageFile;
        stats.m_MemoryLoad = status.dwMemoryLoad;

        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        // If this query fails, the two working set figures stay 0 and the call still succeeds with
        // the system figures.
        if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        {
            stats.m_WorkingSet = counters.WorkingSetSize;
            stats.m_PeakWorkingSet = counters.PeakWorkingSetSize;
        }
        UpdatePercentages(stats);
        return true;
    }
    catch (...)
    {
        // The figures are read from files: a failed allocation there leaves what was gathered.
        return true;
    }
}

std::wstring YMemTools::ToStr(IMemoryStats const& stats, bool processOnly, std::wstring const& prefix)
{
    std::wostringstream out;
    // The classic locale keeps a point as decimal separator in the percentages, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    if (!prefix.empty())
        out << prefix << L" - ";
    if (!processOnly)
        out << L"system - " << YStringTools::FormatBytes(stats.m_AvailPhys, false) << L" (" << stats.m_PhysUsedPercent
            << L"%) / " << YStringTools::FormatBytes(stats.m_TotalPhys, false) << L" - ";
    out << L"app - " << YStringTools::FormatBytes(stats.m_WorkingSet, false) << L" (" << stats.m_WorkingSetPercent
        << L"%)" << L" - peek - " << YStringTools::FormatBytes(stats.m_PeakWorkingSet, false) << L" ("
        << stats.m_PeakWorkingSetPercent << L"%) / " << YStringTools::FormatBytes(stats.m_TotalVirtual, false);
    if (!processOnly)
        out << L" - page - " << YStringTools::FormatBytes(stats.m_AvailPageFile, false) << L" / "
            << YStringTools::FormatBytes(stats.m_TotalPageFile, false);
    return out.str();
}

std::int64_t YMemTools::CountUsedBits(std::int64_t value)
{
    if (value < 0)
        return 64;
    // Starts at 1 for the sign bit, then adds one for each binary digit: 0 gives 1, 5 (101) gives
    // 4, 255 gives 9.
    std::int64_t bits = 1;
    for (std::uint64_t rest = static_cast<std::uint64_t>(value); rest != 0; rest >>= 1)
        ++bits;
    return bits;
}
