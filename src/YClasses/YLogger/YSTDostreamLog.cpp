/*
 * Prints log notifications that match the observer's channel mask to a standard stream and flushes
 * each at once. OnUpdate picks a console colour from the channel, writes indentation and text,
 * then sets the console back to white if it had been coloured. The wide stream wins when both are
 * set, and with neither set nothing is printed.
 */
#include "YLogger/YSTDostreamLog.h"

#include "YLogger/YLogFile.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YWindowTools/YWindowsConsole.h"

#include <string>

namespace
{
// Sets the console colour of a channel; false when the channel keeps the current colour.
bool SetChannelColor(unsigned long long channel)
{
    // The first match wins, so a mask with both warning and error bits turns yellow. Flushed lines
    // carry a single bit; only clear and close messages can bring several.
    if (channel & LOG_CH_WARNING)
        YWindowsConsole::ColorYellow(true);
    else if (channel & LOG_CH_ERROR)
        YWindowsConsole::ColorRed(true);
    else if (channel & 4)
        YWindowsConsole::ColorWhite(true);
    else if (channel & LOG_CH_NOTE)
        YWindowsConsole::ColorGreen(true);
    else if (channel & LOG_CH_USER_ERROR)
        YWindowsConsole::ColorPink(true);
    else
        return false;
    return true;
}
} // namespace

YSTDostreamLog::YSTDostreamLog() : YLogObserver(YObserverV2::IE_Type_Sync), m_pStream(nullptr), m_pWStream(nullptr) {}

YSTDostreamLog::YSTDostreamLog(std::ostream* pStream)
    : YLogObserver(YObserverV2::IE_Type_Sync), m_pStream(pStream), m_pWStream(nullptr)
{
}

YSTDostreamLog::YSTDostreamLog(std::wostream* pStream)
    : YLogObserver(YObserverV2::IE_Type_Sync), m_pStream(nullptr), m_pWStream(pStream)
{
}

YSTDostreamLog::~YSTDostreamLog()
{
    // No delivery may reach this object once its own part is gone.
    DetachFromAllSubjects();
}

void YSTDostreamLog::Clear()
{
    if (m_pStream)
        m_pStream->clear();
}

bool YSTDostreamLog::OnUpdate(YObsMessageV2 const& message)
{
    auto const* pData = dynamic_cast<YLogger::ILogData const*>(message.GetData());
    if (!pData)
        return true;
    YLogger::ILogInfo const& info = pData->m_Data;
    if ((GetChannel() & info.m_Channel) == 0)
        return true;
    try
    {
        if (message.GetID() == LOG_MSG_CLEAR)
            Clear();
    }
    catch (...)
    {
    }
    std::string prefix;
    // Depth 2 gives two tabs and "\_ "; depth 0 leaves the prefix empty.
    if (info.m_TreeDepth > 0)
        prefix = std::string(static_cast<std::size_t>(info.m_TreeDepth), '\t') + "\\_ ";
    bool colored = false;
    try
    {
        colored = SetChannelColor(info.m_Channel);
        if (m_pWStream)
        {
            *m_pWStream << YStringTools::Utf8ToUtf16(prefix) << info.m_Text;
            m_pWStream->flush();
        }
        else if (m_pStream)
        {
            std::string text;
            try
            {
                YStringTools::Utf16ToUtf8(info.m_Text, text);
            }
            catch (...)
            {
                // When the first conversion throws, the whole text is converted again this way, so
                // the line is still printed.
                text = YLogFile::ToUtf8(info.m_Text);
            }
            *m_pStream << prefix << text;
            m_pStream->flush();
        }
    }
    catch (...)
    {
    }
    try
    {
        // Kept apart from the write, so a stream that throws does not leave the console in the
        // channel's colour.
        if (colored)
            YWindowsConsole::ColorWhite(false);
    }
    catch (...)
    {
    }
    return true;
}
