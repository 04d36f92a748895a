/*
 * Keeps process-wide debug statistics: live addresses with their class names, a count per class,
 * and call-site tables for debug events. Register and unregister calls update both pointer maps
 * under one lock, while each event table carries a lock of its own. The reporting methods gather
 * their data under the lock and hand finished lines to the log only after releasing it, so no log
 * output from here runs with one of these locks held. Event values are range-checked before they
 * index a table.
 */
#include "YDebugTools/YDebugTools.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YTimer.h"

#include "win32/ForkSafety.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

// Maps a registered address to its class name; guarded by m_PointerMapLock together with the class
// counts.
std::map<void*, std::string> YDebugTools::m_PointersMap;
YThreadTools::ITLock YDebugTools::m_PointerMapLock;
// Counts registrations per class name. An entry that drops to zero is erased, so a class whose
// objects have all been unregistered disappears from the listings.
std::map<std::string, int> YDebugTools::m_ObjctCountMap;

namespace
{
using IEventTable = YThreadTools::ITLockedData<std::map<YDebugTools::IEventKey, YDebugTools::IEventValue>>;
// Indexed by the event's enum value, so IsDefined has to accept an event before its slot is
// touched.
std::array<IEventTable, YDebugTools::E_DE_Count> m_EventsList;

static_assert(YDebugTools::E_DE_Count == 1, "one lock a fork rank: a table more needs a rank of its own");

// These two objects take sections of the locks defined above them. Objects in one source file are
// initialised in order of definition, so they have to stay below those locks.
platform::ForkSafeLock const g_PointersFork(platform::ForkRank::DebugPointers, YDebugTools::m_PointerMapLock.Section());
platform::ForkSafeLock const g_EventsFork(platform::ForkRank::DebugEvents, m_EventsList[0].Section());

constexpr std::size_t kRuleWidth = 69;
constexpr std::size_t kEventEndRuleWidth = 80;

// One report line, built under a lock and written after it.
struct IReportLine
{
    unsigned long long m_Channel;
    bool m_Time;
    std::wstring m_Text;
};
using IReport = std::vector<IReportLine>;

std::wstring Widen(std::string const& text)
{
    // Passing c_str() means that text after an embedded null character is dropped.
    return YLogger::Widen(text.c_str());
}

std::wstring AddressText(void* address)
{
    return YStringTools::ToHexWStr(address, false, L"0x");
}

std::wstring Rule(std::string const& title, std::size_t width)
{
    return Widen(YStringTools::DelimitFillStr(title, width, '-', ' ', ' '));
}

void Write(IReport const& report)
{
    for (IReportLine const& line : report)
    {
        if (line.m_Time)
            YLogLine(line.m_Channel) << line.m_Text;
        else
            YLogLine(line.m_Channel, YLogLine::NoTime) << line.m_Text;
    }
}

// "Class / allocations" and one line per counted class, without time.
void AddClassCounts(IReport& report)
{
    // Walks the shared count map without locking, so the caller must already hold
    // m_PointerMapLock, as both callers here do.
    report.push_back({LOG_CH_INFO, false, L"Class / allocations"});
    for (auto const& entry : YDebugTools::m_ObjctCountMap)
        report.push_back({LOG_CH_INFO, false, L"  - " + Widen(entry.first) + L" - " + std::to_wstring(entry.second)});
}

bool IsDefined(YDebugTools::IEDebugEvent event)
{
    // With a count of 1, only the value 0 passes; -1 and 1 are both refused.
    return event >= 0 && event < YDebugTools::E_DE_Count;
}
} // namespace

// The address map and the class count have to change under the same lock, or a report could list
// an address whose class is not yet counted.
void YDebugTools::RegisterGlobalPtr(void* address, std::string const& className)
{
    YThreadTools::ITAutoLock guard(&m_PointerMapLock);
    m_PointersMap[address] = className;
    ++m_ObjctCountMap[className];
}

// Finds the class by address, lowers its count and then forgets the address. An unknown address
// leaves both maps as they were and only produces an error line.
void YDebugTools::UnregisterGlobalPtr(void* address)
{
    IReport report;
    {
        YThreadTools::ITAutoLock guard(&m_PointerMapLock);
        auto const found = m_PointersMap.find(address);
        if (found == m_PointersMap.end())
            report.push_back({LOG_CH_ERROR, true, L"Unregister - not registered - " + AddressText(address)});
        else
        {
            std::string const className = found->second;
            auto const counted = m_ObjctCountMap.find(className);
            if (counted != m_ObjctCountMap.end())
            {
                // With two objects of a class the first unregister leaves 1, and the second
                // reaches 0 and removes the entry.
                if (--counted->second == 0)
                    m_ObjctCountMap.erase(counted);
            }
            else
            {
                report.push_back({LOG_CH_ERROR, true,
                                  L"Unregister too many times - " + AddressText(address) + L" - " + Widen(className)});
                // The listing is taken before the -1 is stored, so it shows the counts as they
                // stood when the mismatch was found.
                AddClassCounts(report);
                m_ObjctCountMap[className] = -1;
            }
            m_PointersMap.erase(found);
        }
    }
    Write(report);
}

// The size, the class counts and the addresses come from a single hold of the lock, so they agree
// with each other even while other threads register objects.
void YDebugTools::LogGlobalPtrList(bool classesOnly)
{
    IReport report;
    {
        YThreadTools::ITAutoLock guard(&m_PointerMapLock);
        report.push_back({LOG_CH_INFO, true, Rule("Pointers map", kRuleWidth)});
        report.push_back({LOG_CH_INFO, false, L"map size - " + std::to_wstring(m_PointersMap.size())});
        AddClassCounts(report);
        if (!classesOnly)
        {
            report.push_back({LOG_CH_INFO, false, L"All allocations"});
            for (auto const& entry : m_PointersMap)
                report.push_back(
                    {LOG_CH_INFO, false, L"  - " + AddressText(entry.first) + L" - " + Widen(entry.second)});
        }
        report.push_back({LOG_CH_INFO, true, Rule("", kRuleWidth)});
    }
    Write(report);
}

bool YDebugTools::IEventKey::operator<(IEventKey const& other) const
{
    return std::tie(m_Line, m_Function, m_File) < std::tie(other.m_Line, other.m_Function, other.m_File);
}

// Adds one occurrence and its time to the entry of the call site. Unknown events are ignored, and
// a null function or file name is stored as empty text.
void YDebugTools::StatEvent(IEDebugEvent event, char const* function, char const* file, int line, long long time)
{
    if (!IsDefined(event))
        return;
    IEventKey key;
    key.m_Line = line;
    key.m_Function = function ? function : "";
    key.m_File = file ? file : "";
    IEventTable& table = m_EventsList[static_cast<std::size_t>(event)];
    YThreadTools::ITAutoLock guard(&table);
    // The first event from a call site creates its entry here. Two calls with times 5 and 7 from
    // one site end as count 2 and total time 12.
    IEventValue& value = table.m_Data[key];
    ++value.m_Count;
    value.m_TotalTime += time;
}

void YDebugTools::ClearEvent(IEDebugEvent event)
{
    if (!IsDefined(event))
        return;
    IEventTable& table = m_EventsList[static_cast<std::size_t>(event)];
    YThreadTools::ITAutoLock guard(&table);
    table.m_Data.clear();
}

void YDebugTools::ClearAllEvents()
{
    for (int event = 0; event < E_DE_Count; ++event)
        ClearEvent(static_cast<IEDebugEvent>(event));
}

// Copies the table under its lock, then sorts and formats the copy, so threads calling StatEvent
// wait only for the copying.
void YDebugTools::LogEvent(IEDebugEvent event)
{
    if (!IsDefined(event))
        return;
    std::vector<IEventEntry> entries;
    {
        IEventTable& table = m_EventsList[static_cast<std::size_t>(event)];
        YThreadTools::ITAutoLock guard(&table);
        entries.reserve(table.m_Data.size());
        // The map's own pairs have constant keys and cannot be reordered; the copies can be moved
        // about by the sort.
        entries.assign(table.m_Data.begin(), table.m_Data.end());
    }
    std::sort(entries.begin(), entries.end(), CompareEventsByCount);
    IReport report;
    report.push_back({LOG_CH_INFO, true, Rule("Debug event - " + ToStr(event), kRuleWidth)});
    report.push_back({LOG_CH_INFO, false, L"  count\t - tot time \t- function \t- source file name \t- source line"});
    for (IEventEntry const& entry : entries)
        report.push_back({LOG_CH_INFO, false,
                          L"  " + std::to_wstring(entry.second.m_Count) + L"\t - " +
                              Widen(YTimer::ToStr(entry.second.m_TotalTime)) + L"\t  - " +
                              Widen(entry.first.m_Function) + L" - " + Widen(entry.first.m_File) + L" - " +
                              std::to_wstring(entry.first.m_Line)});
    report.push_back({LOG_CH_INFO, false, Rule("", kEventEndRuleWidth)});
    Write(report);
}

void YDebugTools::LogAllEvents()
{
    // The lock is taken and released per event, so the reports together are not one snapshot.
    for (int event = 0; event < E_DE_Count; ++event)
        LogEvent(static_cast<IEDebugEvent>(event));
}

std::string YDebugTools::ToStr(IEDebugEvent event)
{
    return event == E_DE_SlowLock ? "Slow lock" : "Unknown";
}

bool YDebugTools::CompareEventsByCount(IEventEntry const& first, IEventEntry const& second)
{
    // The comparison has to stay strict, because std::sort needs false for equal elements. Highest
    // counts come first, and the order among equal counts is unspecified.
    return first.second.m_Count > second.second.m_Count;
}
