/*
 * Turns each matching log notification into at most one write on the attached log file. OnUpdate
 * drops messages whose channel shares no bit with the observer's mask, passes a close message on
 * to the log, and otherwise builds the whole line before writing it and counting it. A
 * thread-local pointer marks the observer whose close is running, so code reached from Close can
 * ask IsClosingFromDelivery.
 */
#include "YLogger/YLogObserver_YLogFile.h"

#include "YLogger/YLogFile.h"
#include "YLogger/YLogger.h"

namespace
{
thread_local YLogObserver_YLogFile const* t_pClosing = nullptr;
}

YLogObserver_YLogFile::YLogObserver_YLogFile() : YLogObserver(YObserverV2::IE_Type_Sync), m_pLog(nullptr) {}

YLogObserver_YLogFile::YLogObserver_YLogFile(YLogFile* pLog) : YLogObserver(YObserverV2::IE_Type_Sync), m_pLog(pLog) {}

YLogObserver_YLogFile::~YLogObserver_YLogFile()
{
    DetachFromAllSubjects();
}

bool YLogObserver_YLogFile::IsClosingFromDelivery() const
{
    return t_pClosing == this;
}

// The closing tag goes in front of a trailing CRLF, so "disk full\r\n" becomes "<#ERR>disk
// full</#ERR>\r\n" and the line end stays last.
void YLogObserver_YLogFile::AppendTagged(std::string& line, std::wstring const& text, char const* open,
                                         char const* close)
{
    line += open;
    std::size_t const n = text.size();
    if (n >= 2 && text[n - 2] == L'\r' && text[n - 1] == L'\n')
    {
        line += YLogFile::ToUtf8(text.substr(0, n - 2));
        line += close;
        line += "\r\n";
    }
    else
    {
        line += YLogFile::ToUtf8(text);
        line += close;
    }
}

bool YLogObserver_YLogFile::OnUpdate(YObsMessageV2 const& message)
{
    try
    {
        auto const* pData = dynamic_cast<YLogger::ILogData const*>(message.GetData());
        if (!pData || !m_pLog)
            return true;
        YLogger::ILogInfo const& info = pData->m_Data;
        if ((GetChannel() & info.m_Channel) == 0)
            return true;
        if (message.GetID() == LOG_MSG_CLOSE)
        {
            // The earlier mark is put back afterwards, so a close nested inside another observer's
            // close on this thread leaves the outer mark intact.
            YLogObserver_YLogFile const* const previous = t_pClosing;
            t_pClosing = this;
            try
            {
                m_pLog->Close();
            }
            catch (...)
            {
            }
            t_pClosing = previous;
            return true;
        }
        if (info.m_Text.empty())
            return true;
        // One write per line.
        std::string line;
        if (info.m_TreeDepth > 0)
        {
            line.assign(static_cast<std::size_t>(info.m_TreeDepth), '\t');
            line += "\\_ ";
        }
        unsigned long long const ch = info.m_Channel;
        bool const error = (ch & LOG_CH_ERROR) != 0;
        // Error wins: a message with both bits is tagged and counted as an error only.
        bool const warning = !error && (ch & LOG_CH_WARNING) != 0;
        if (error)
        {
            if (info.m_Text != L"\r\n")
                AppendTagged(line, info.m_Text, "<#ERR>", "</#ERR>");
        }
        else if (warning)
            AppendTagged(line, info.m_Text, "<#WARN>", "</#WARN>");
        else if (ch & LOG_CH_NOTE)
            AppendTagged(line, info.m_Text, "<#NOTE>", "</#NOTE>");
        else if (ch & LOG_CH_USER_ERROR)
            AppendTagged(line, info.m_Text, "<#UERROR>", "</#UERROR>");
        else
            line += YLogFile::ToUtf8(info.m_Text);
        m_pLog->WriteLine(line, error || warning);
        // Counted after the write, so a WriteLine that throws leaves the counts unchanged.
        if (error)
            ++m_pLog->m_ErrorCount;
        else if (warning)
            ++m_pLog->m_WarningCount;
    }
    catch (...)
    {
    }
    return true;
}
