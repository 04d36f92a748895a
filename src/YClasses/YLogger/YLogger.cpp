/*
 * Collects text in one buffer per channel and hands it to the observers when flushed. Stream
 * operators append to the channels of the current mask; ending a line appends the line end and
 * flushes them, and each buffer that holds text becomes one notification with its channel bit,
 * tree depth and text. The state is guarded by the logger's own lock, which methods take again
 * while already holding it, so that lock must be recursive. YLogLine wraps one statement in lock,
 * channel switch, line end, channel restore and unlock.
 */
#include "YLogger/YLogger.h"
#include "win32/PathEdge.h"

#include "YDebugTools/YDebugTools.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YTimeTools.h"
#include "exceptions/YException.h"

#include "win32/ForkSafety.h"
#include "win32/Sync.h"

#include <exception>

// Built before the units whose initialisers may log, destroyed after them.
YLogger g_Logger __attribute__((init_priority(1000)));

namespace
{
// A child made by fork finds the logger between lines, its observers attached or not.
platform::ForkSafeLock const g_LoggerFork(platform::ForkRank::Logger, g_Logger.Section());
platform::ForkSafeLock const g_ObserversFork(platform::ForkRank::LoggerObservers,
                                             g_Logger.ObserverListLock().Section());
platform::ForkSafeLock const g_AnswersFork(platform::ForkRank::LoggerAnswers, g_Logger.AnswerLock().Section());

char const* const kSource = "YClasses\\YLogger\\YLogger";

std::wstring Widen(std::string const& text)
{
    return platform::Utf8ToUtf32(text);
}

// Rethrows the exception being handled to sort it by type, so it may only be called from a catch
// block: with no exception active, the bare throw ends the process.
std::wstring ExceptionText()
{
    try
    {
        throw;
    }
    catch (YException& e)
    {
        return Widen(e.what());
    }
    catch (std::exception const& e)
    {
        return Widen(e.what());
    }
    catch (...)
    {
        return L"unknown exception";
    }
}
} // namespace

YLogger::YLogger()
    : m_bEnabled(true), m_CurrentChannel(LOG_CH_DEFAULT), m_DefaultChannel(LOG_CH_DEFAULT),
      m_PreviousChannel(LOG_CH_DEFAULT), m_LineEnd(L"\r\n"), m_TreeDepths{}, m_Timer(true)
{
}

YLogger::~YLogger() = default;

// A single pass that cannot reject its input: null gives an empty string, and a byte that fails
// decoding is copied as the character of the same value before the scan resumes at the next byte.
// C3 A9 gives U+00E9, and so does a lone E9. ASCII takes the same copying path, as its extra count
// is 0.
std::wstring YLogger::Widen(char const* text)
{
    std::wstring out;
    if (!text)
        return out;
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    while (*p)
    {
        unsigned char const lead = *p;
        int extra = 0;
        // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so none
        // of them counts as a lead byte.
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        std::uint32_t cp = lead;
        bool valid = extra > 0;
        if (valid)
        {
            // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or
            // three continuation bytes.
            cp = lead & (0x3F >> extra);
            for (int i = 1; i <= extra && valid; ++i)
            {
                // The terminating zero is no continuation byte, so a sequence cut short by the end
                // of the text stops here and nothing behind the terminator is read.
                if ((p[i] & 0xC0) != 0x80)
                    valid = false;
                else
                    cp = (cp << 6) | (p[i] & 0x3F);
            }
            // Overlong forms, surrogates and values above U+10FFFF are refused. E0 80 80 decodes
            // to 0, which is below 0x800, so its three bytes go out one by one.
            valid = valid && !(extra == 2 && cp < 0x800) && !(extra == 3 && cp < 0x10000) && cp <= 0x10FFFF &&
                    !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (valid)
        {
            out += static_cast<wchar_t>(cp);
            p += extra + 1;
        }
        else
        {
            out += static_cast<wchar_t>(lead);
            ++p;
        }
    }
    return out;
}

YLogger& YLogger::Enable()
{
    YThreadTools::ITAutoLock guard(this);
    m_bEnabled = true;
    return *this;
}

YLogger& YLogger::Disable()
{
    YThreadTools::ITAutoLock guard(this);
    m_bEnabled = false;
    return *this;
}

// Only one earlier mask is remembered, so going back is a swap: after SetChannel(2) and
// SetChannel(8), the previous-channel operation selects 2 and remembers 8, and a second one
// selects 8 again.
YLogger& YLogger::SetChannel(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    m_PreviousChannel = m_CurrentChannel;
    m_CurrentChannel = mask;
    return *this;
}

void YLogger::SendNotification(int id, unsigned long long channel, int depth, std::wstring const& text)
{
    try
    {
        auto* pData = new ILogData();
        pData->m_Data.m_Channel = channel;
        pData->m_Data.m_TreeDepth = depth;
        pData->m_Data.m_Text = text;
        Notify(id, pData);
    }
    catch (...)
    {
        // A log sink must not break the code that logs: report and go on.
        try
        {
            // Goes to the debug output directly, since a log line from here would be delivered to
            // the same failing observer.
            YDebugTools::DebugOutput(L"YLogger - observer FAILED - " + ExceptionText() + L"\r\n");
        }
        catch (...)
        {
        }
    }
}

// The caller must hold the lock and pass a bit from 0 to kChannels - 1, as neither is checked
// here. An empty buffer sends no notification.
void YLogger::FlushChannel(int bit)
{
    std::wstring text = m_Buffers[bit].str();
    if (text.empty())
        return;
    // The buffer is emptied first: a line goes out once, even when an observer fails on it.
    m_Buffers[bit].str(std::wstring());
    // Replacing the text leaves the stream's error flags as they were, so they are reset
    // separately.
    m_Buffers[bit].clear();
    SendNotification(LOG_MSG_LINE, 1ull << bit, m_TreeDepths[bit], text);
}

// While the logger is disabled the buffers keep their text, which goes out with a later flush once
// it is enabled again.
YLogger& YLogger::Flush(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    if (!m_bEnabled || mask == 0)
        return *this;
    for (int i = 0; i < kChannels; ++i)
    {
        if (!(mask & (1ull << i)))
            continue;
        // Bit 31 is LOG_CH_DEBUGGER, 0x80000000.
        if (i == 31)
        {
            std::wstring text = m_Buffers[i].str();
            if (text.empty())
                continue;
            m_Buffers[i].str(std::wstring());
            m_Buffers[i].clear();
            YDebugTools::DebugOutput(text);
        }
        else
            FlushChannel(i);
    }
    return *this;
}

YLogger& YLogger::FlushAll()
{
    YThreadTools::ITAutoLock guard(this);
    if (!m_bEnabled)
        return *this;
    for (int i = 0; i < kChannels; ++i)
        FlushChannel(i);
    return *this;
}

YLogger& YLogger::Clear(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    for (int i = 0; mask != 0 && i < kChannels; ++i)
    {
        if (!(mask & (1ull << i)))
            continue;
        m_TreeDepths[i] = 0;
        SendNotification(LOG_MSG_CLEAR, mask, 0, std::wstring());
    }
    return *this;
}

YLogger& YLogger::ClearAll()
{
    YThreadTools::ITAutoLock guard(this);
    for (int i = 0; i < kChannels; ++i)
    {
        m_Buffers[i].str(std::wstring());
        m_Buffers[i].clear();
        m_TreeDepths[i] = 0;
    }
    SendNotification(LOG_MSG_CLEAR, 0xFFFFFFFFull, 0, std::wstring());
    return *this;
}

// One close message goes out for each set bit, each carrying the whole mask: 24 sends two, so an
// observer must bear being closed repeatedly.
YLogger& YLogger::CloseLog(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    for (int i = 0; mask != 0 && i < kChannels; ++i)
    {
        if (mask & (1ull << i))
            SendNotification(LOG_MSG_CLOSE, mask, 0, std::wstring());
    }
    return *this;
}

YLogger& YLogger::CloseAllLog()
{
    YThreadTools::ITAutoLock guard(this);
    SendNotification(LOG_MSG_CLOSE, 0xFFFFFFFFull, 0, std::wstring());
    return *this;
}

YLogger& YLogger::TreeDepthPlus(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    for (int i = 0; mask != 0 && i < kChannels; ++i)
    {
        if (mask & (1ull << i))
            ++m_TreeDepths[i];
    }
    return *this;
}

YLogger& YLogger::TreeDepthMin(unsigned long long mask)
{
    YThreadTools::ITAutoLock guard(this);
    for (int i = 0; mask != 0 && i < kChannels; ++i)
    {
        // Stops at zero, so more decrements than increments cannot make the depth negative.
        if ((mask & (1ull << i)) && m_TreeDepths[i] != 0)
            --m_TreeDepths[i];
    }
    return *this;
}

YLogger& YLogger::operator<<(bool value)
{
    return Log(value ? L"TRUE" : L"FALSE");
}

YLogger& YLogger::operator<<(unsigned char value)
{
    // Widened so that a byte prints as a number: 65 appears as 65, not as A.
    return Log(static_cast<unsigned int>(value));
}

YLogger& YLogger::operator<<(std::string const& value)
{
    return Log(value.c_str());
}

// The lock is held for the whole operation, so no other thread's text can slip in between the
// append and the flush of a line end.
YLogger& YLogger::operator<<(IEOperation const& operation)
{
    YThreadTools::ITAutoLock guard(this);
    switch (static_cast<int>(operation))
    {
    case E_OP_EndLine:
        // Appended before the flush, so the line end travels in the same notification as its text.
        Log(m_LineEnd);
        Flush(m_CurrentChannel);
        break;
    case E_OP_Flush:
        Flush(m_CurrentChannel);
        break;
    case E_OP_TreeDepthPlus:
        // The depth changes before the flush, so text already waiting in the buffer is sent with
        // the new depth.
        TreeDepthPlus(m_CurrentChannel);
        Flush(m_CurrentChannel);
        break;
    case E_OP_TreeDepthMin:
        TreeDepthMin(m_CurrentChannel);
        Flush(m_CurrentChannel);
        break;
    case E_OP_DefaultChannel:
    case E_OP_DefaultChannel2:
        SetChannel(m_DefaultChannel);
        break;
    case E_OP_PreviousChannel:
        // Passed by value, so SetChannel can overwrite m_PreviousChannel before it makes the old
        // mask current.
        SetChannel(m_PreviousChannel);
        break;
    case E_OP_Clear:
        Clear(m_CurrentChannel);
        break;
    case E_OP_Time:
        Log(YTimeTools::HMSToStr(YTimeTools::GetLocalTime()));
        break;
    case E_OP_Date:
        Log(YTimeTools::DateToStr(YTimeTools::GetLocalTime()));
        break;
    case E_OP_DateTime:
        Log(YTimeTools::ToStr(YTimeTools::GetLocalTime()));
        break;
    case E_OP_Timer:
        Log(m_Timer.ToStr());
        break;
    case E_OP_Separator:
        Log(std::wstring(80, L'-'));
        break;
    case E_OP_Lock:
        // Adds a lock level that outlasts this method's guard; the same thread must release it
        // with E_OP_Unlock.
        Lock();
        break;
    case E_OP_Unlock:
        Unlock();
        break;
    case E_OP_CloseLog:
        CloseLog(m_CurrentChannel);
        break;
    case E_OP_ThreadID:
        Log(YStringTools::ToHexWStr(static_cast<DWORD>(::GetCurrentThreadId()), false, L"0x"));
        break;
    default:
        // the unit's source name and line
        throw YException("Unknown type", static_cast<int>(operation), "operator<<", kSource, 351);
    }
    return *this;
}

bool YLogger::IsEnabled()
{
    YThreadTools::ITAutoLock guard(this);
    return m_bEnabled;
}

unsigned long long YLogger::GetCurrentChannel()
{
    YThreadTools::ITAutoLock guard(this);
    return m_CurrentChannel;
}

unsigned long long YLogger::GetPreviousChannel()
{
    YThreadTools::ITAutoLock guard(this);
    return m_PreviousChannel;
}

unsigned long long YLogger::GetDefaultChannel()
{
    YThreadTools::ITAutoLock guard(this);
    return m_DefaultChannel;
}

int YLogger::GetTreeDepth(int bit)
{
    YThreadTools::ITAutoLock guard(this);
    // A bit outside the array answers 0 instead of reading past it.
    return bit >= 0 && bit < kChannels ? m_TreeDepths[bit] : 0;
}

std::wstring YLogger::GetBufferText(int bit)
{
    YThreadTools::ITAutoLock guard(this);
    return bit >= 0 && bit < kChannels ? m_Buffers[bit].str() : std::wstring();
}

std::string YLogger::GetTimerText()
{
    YThreadTools::ITAutoLock guard(this);
    return m_Timer.ToStr();
}

YLogLine::YLogLine(YLogger& logger, unsigned long long channels, bool bTime) noexcept : m_Logger(logger)
{
    // Held until the destructor, so the pieces of one statement stay together while other threads'
    // logging waits. It is taken outside the try block because the destructor unlocks
    // unconditionally.
    m_Logger.Lock();
    try
    {
        m_Logger.SetChannel(channels);
        if (bTime)
            m_Logger << "[" << YLogger::E_OP_Time << "] ";
    }
    catch (...)
    {
        ReportFailure();
    }
}

// The two steps have separate try blocks: a line end that fails must not keep the channel from
// being restored, and the unlock has to run after either failure.
YLogLine::~YLogLine()
{
    try
    {
        m_Logger << YLogger::E_OP_EndLine;
    }
    catch (...)
    {
        ReportFailure();
    }
    try
    {
        m_Logger << YLogger::E_OP_PreviousChannel;
    }
    catch (...)
    {
        ReportFailure();
    }
    m_Logger.Unlock();
}

// Call it only from a catch block, as ExceptionText needs a current exception. A failure while
// building the message is swallowed.
void YLogLine::ReportFailure() noexcept
{
    try
    {
        YDebugTools::DebugOutput(L"YLogger - log statement FAILED - " + ExceptionText() + L"\r\n");
    }
    catch (...)
    {
    }
}
