// Memory figures of the machine and of the current process.
#pragma once

#include <cstdint>
#include <string>

namespace YMemTools
{
struct IMemoryStats
{
    std::uint64_t m_TotalPhys = 0;
    std::uint64_t m_AvailPhys = 0;
    std::uint64_t m_TotalVirtual = 0;
    std::uint64_t m_AvailVirtual = 0;
    std::uint64_t m_AvailExtendedVirtual = 0;
    std::uint64_t m_TotalPageFile = 0;
    std::uint64_t m_AvailPageFile = 0;
    std::uint64_t m_WorkingSet = 0;
    std::uint64_t m_PeakWorkingSet = 0;
    float m_PhysUsedPercent = 0;
    float m_VirtualUsedPercent = 0;
    float m_PageFileUsedPercent = 0;
    std::uint32_t m_MemoryLoad = 0;
    float m_WorkingSetPercent = 0;
    float m_PeakWorkingSetPercent = 0;
};

// Zeroes the record and fills it; false (record zero) when the system figures cannot be read.
// Every percentage whose denominator is 0 stays 0. Never throws for a failed query.
bool GetMemStats(IMemoryStats& stats);

// One line: "<prefix> - system - … - app - … - peek - … - page - …"; processOnly keeps only the "app" part.
std::wstring ToStr(IMemoryStats const& stats, bool processOnly, std::wstring const& prefix);

// The width of the smallest two's-complement field that holds the value (64 for a negative one).
std::int64_t CountUsedBits(std::int64_t value);

// Fills the five percentages from the byte counts; a percentage whose denominator is 0 is 0.
void UpdatePercentages(IMemoryStats& stats);

// floor(value × 10^decimals + 0.5) / 10^decimals (a negative count counts as 0).
float Round(double value, int decimals);
} // namespace YMemTools
