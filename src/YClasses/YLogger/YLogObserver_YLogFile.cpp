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

void YLogObserver_YLogFile::WriteTagged(std::wstring const& text, char const* open, char const* close)
{
    m_pLog->Add(std::string(open));
    std::size_t const n = text.size();
    if (n >= 2 && text[n - 2] == L'\r' && text[n - 1] == L'\n')
    {
        m_pLog->Add(text.substr(0, n - 2));
        m_pLog->Add(std::string(close));
        m_pLog->Add(std::string("\r\n"));
    }
    else
    {
        m_pLog->Add(text);
        m_pLog->Add(std::string(close));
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
        std::string prefix;
        if (info.m_TreeDepth > 0)
        {
            prefix.assign(static_cast<std::size_t>(info.m_TreeDepth), '\t');
            prefix += "\\_ ";
        }
        if (info.m_Text.empty())
            return true;
        m_pLog->BeforeLine();
        if (!prefix.empty())
            m_pLog->Add(prefix);
        unsigned long long const ch = info.m_Channel;
        if (ch & LOG_CH_ERROR)
        {
            if (info.m_Text != L"\r\n")
                WriteTagged(info.m_Text, "<#ERR>", "</#ERR>");
            ++m_pLog->m_ErrorCount;
        }
        else if (ch & LOG_CH_WARNING)
        {
            WriteTagged(info.m_Text, "<#WARN>", "</#WARN>");
            ++m_pLog->m_WarningCount;
        }
        else if (ch & LOG_CH_NOTE)
            WriteTagged(info.m_Text, "<#NOTE>", "</#NOTE>");
        else if (ch & LOG_CH_USER_ERROR)
            WriteTagged(info.m_Text, "<#UERROR>", "</#UERROR>");
        else
            m_pLog->Add(info.m_Text);
    }
    catch (...)
    {
    }
    return true;
}
