/*
 * Collects a logger's messages in memory and answers questions about them. The logger calls
 * OnUpdate, which appends an entry under the lock; Entries copies the list under the same lock,
 * and the other queries build on that copy through Lines. They therefore search without holding
 * the lock, and see the messages as they stood at the call.
 */
#include "LogCapture.h"

#include <cwctype>

namespace testsupport
{
LogCapture::LogCapture(YLogger& logger, unsigned long long mask) : YLogObserver(IE_Type_Sync), m_Logger(logger)
{
    // The mask is set before attaching, so the first message already meets it.
    SetChannel(mask);
    m_Logger.Attach(this);
}

LogCapture::~LogCapture()
{
    // Done here, while the lock and the list still exist, because OnUpdate uses both.
    DetachFromAllSubjects();
}

bool LogCapture::OnUpdate(YObsMessageV2 const& message)
{
    // Null when the message carries another kind of data or none. Such an entry gets channel 0,
    // which matches no mask, so Lines leaves it out.
    auto const* pData = dynamic_cast<YLogger::ILogData const*>(message.GetData());
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Entries.push_back(Entry{message.GetID(), pData ? pData->m_Data.m_Channel : 0,
                              pData ? pData->m_Data.m_TreeDepth : 0, pData ? pData->m_Data.m_Text : L""});
    return true;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Entries.clear();
}

std::vector<LogCapture::Entry> LogCapture::Entries()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Entries;
}

std::vector<std::wstring> LogCapture::Lines(unsigned long long mask)
{
    std::vector<std::wstring> lines;
    for (Entry const& entry : Entries())
    {
        if (entry.m_ID == LOG_MSG_LINE && (entry.m_Channel & mask) != 0)
            lines.push_back(entry.m_Text);
    }
    return lines;
}

std::wstring LogCapture::Text(unsigned long long mask)
{
    std::wstring text;
    for (std::wstring const& line : Lines(mask))
        text += line;
    return text;
}

std::vector<std::wstring> LogCapture::Bare(unsigned long long mask)
{
    std::vector<std::wstring> lines;
    for (std::wstring line : Lines(mask))
    {
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0)
            line.erase(line.size() - 2);
        lines.push_back(StripTime(line));
    }
    return lines;
}

// Looks at one line at a time, so a fragment that runs across two lines is not found here, though
// Count would find it.
bool LogCapture::Contains(std::string const& fragment, unsigned long long mask)
{
    std::wstring const wide = YLogger::Widen(fragment.c_str());
    for (std::wstring const& line : Lines(mask))
    {
        if (line.find(wide) != std::wstring::npos)
            return true;
    }
    return false;
}

std::size_t LogCapture::Count(std::wstring const& fragment, unsigned long long mask)
{
    std::wstring const text = Text(mask);
    std::size_t count = 0;
    // Moves on by one character, so overlapping hits count: "aa" occurs twice in "aaa". An empty
    // fragment counts 0.
    for (std::size_t at = text.find(fragment); !fragment.empty() && at != std::wstring::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

std::wstring LogCapture::RecordValue(std::wstring const& label, unsigned long long mask)
{
    std::wstring const text = Text(mask);
    // "[Label" padded with blanks, then "- ".
    std::size_t const at = text.find(L"[" + label + L" ");
    // The blank after the label in the search keeps a longer label with the same beginning from
    // matching. "[CatchFile  - a.cpp]" yields "a.cpp"; without a closing bracket the rest of the
    // text is taken.
    if (at == std::wstring::npos)
        return std::wstring();
    std::size_t const dash = text.find_first_not_of(L' ', at + 1 + label.size());
    if (dash == std::wstring::npos || text.compare(dash, 2, L"- ") != 0)
        return std::wstring();
    std::size_t const begin = dash + 2;
    std::size_t const end = text.find(L"]", begin);
    return text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

std::wstring LogCapture::StripTime(std::wstring const& line)
{
    // "[hh:mm:ss] "
    if (line.size() >= 11 && line[0] == L'[' && line[3] == L':' && line[6] == L':' && line[9] == L']' &&
        line[10] == L' ')
    {
        // The digit places of "[12:34:56] "; the length test above covers these indexes. A line
        // with anything else there comes back unchanged.
        for (int i : {1, 2, 4, 5, 7, 8})
        {
            if (!std::iswdigit(line[i]))
                return line;
        }
        return line.substr(11);
    }
    return line;
}
} // namespace testsupport
