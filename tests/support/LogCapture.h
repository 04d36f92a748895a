// Test helper: a direct log sink that records every message of a logger (g_Logger by default).
#pragma once

#include "YLogger/YLogObserver.h"
#include "YLogger/YLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
class LogCapture : public YLogObserver
{
public:
    struct Entry
    {
        int m_ID;
        unsigned long long m_Channel;
        int m_TreeDepth;
        std::wstring m_Text;
    };

    // Attaches at once to the logger with the given channel mask (all 64 channels by default).
    explicit LogCapture(YLogger& logger = g_Logger, unsigned long long mask = ~0ull);
    ~LogCapture() override;

    bool OnUpdate(YObsMessageV2 const& message) override;
    void Clear() override;

    std::vector<Entry> Entries();
    // Texts of the line messages whose channel is in the mask, in order.
    std::vector<std::wstring> Lines(unsigned long long mask = ~0ull);
    // All those texts joined.
    std::wstring Text(unsigned long long mask = ~0ull);
    // The lines without their "[hh:mm:ss] " prefix and "\r\n" end.
    std::vector<std::wstring> Bare(unsigned long long mask = ~0ull);
    // True when some line's text contains the narrow (UTF-8) fragment.
    bool Contains(std::string const& fragment, unsigned long long mask = ~0ull);
    // How many times the fragment occurs in the joined text.
    std::size_t Count(std::wstring const& fragment, unsigned long long mask = ~0ull);
    // The value of the first exception-record line with this label ("CatchFile", "CatchFunct"...): what stands
    // between "[label - " (the label padded with blanks) and "]"; empty when there is none.
    std::wstring RecordValue(std::wstring const& label, unsigned long long mask = ~0ull);

    static std::wstring StripTime(std::wstring const& line);

private:
    YLogger& m_Logger;
    std::mutex m_Lock;
    std::vector<Entry> m_Entries;
};
} // namespace testsupport
