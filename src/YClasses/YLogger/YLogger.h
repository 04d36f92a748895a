// The channelled logger g_Logger and the log statement YLogLine.
#pragma once

#include "YDPatterns/YObserverV2.h"
#include "YThreadTools/YThreadTools.h"
#include "YTime/YTimer.h"

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// Channels are bits of a 64-bit mask.
constexpr unsigned long long LOG_CH_DEFAULT = 1;
constexpr unsigned long long LOG_CH_INFO = 2;
constexpr unsigned long long LOG_CH_WARNING = 8;
constexpr unsigned long long LOG_CH_ERROR = 16;
constexpr unsigned long long LOG_CH_NOTE = 32;
constexpr unsigned long long LOG_CH_USER_ERROR = 64;
// Text flushed on this channel goes to the debugger output instead of the observers.
constexpr unsigned long long LOG_CH_DEBUGGER = 0x80000000ull;

// Ids of the logger's notifications.
constexpr int LOG_MSG_LINE = 0;
constexpr int LOG_MSG_CLEAR = 1;
constexpr int LOG_MSG_CLOSE = 2;

class YLogger : public YSubjectV2, public YThreadTools::ITLockable
{
public:
    enum IEOperation : int
    {
        E_OP_EndLine = 0,
        E_OP_Flush = 1,
        E_OP_TreeDepthPlus = 2,
        E_OP_TreeDepthMin = 3,
        E_OP_DefaultChannel = 4,
        E_OP_DefaultChannel2 = 5,
        E_OP_PreviousChannel = 6,
        E_OP_Clear = 7,
        E_OP_Time = 8,
        E_OP_Date = 9,
        E_OP_DateTime = 10,
        E_OP_Timer = 11,
        E_OP_Separator = 12,
        E_OP_Lock = 13,
        E_OP_Unlock = 14,
        E_OP_CloseLog = 15,
        E_OP_ThreadID = 16
    };

    // What every notification of the logger carries.
    struct ILogInfo
    {
        unsigned long long m_Channel = 0;
        int m_TreeDepth = 0;
        std::wstring m_Text;
    };
    using ILogData = YObsMessageDataT<ILogInfo>;

    static constexpr int kChannels = 64;

    YLogger();
    ~YLogger() override;

    YLogger& Enable();
    YLogger& Disable();
    YLogger& SetChannel(unsigned long long mask);
    YLogger& Flush(unsigned long long mask);
    YLogger& FlushAll();
    YLogger& Clear(unsigned long long mask);
    YLogger& ClearAll();
    YLogger& CloseLog(unsigned long long mask);
    YLogger& CloseAllLog();
    YLogger& TreeDepthPlus(unsigned long long mask);
    YLogger& TreeDepthMin(unsigned long long mask);

    // Performs a stream operation; a value outside the enumeration throws "Unknown type".
    YLogger& operator<<(IEOperation const& operation);

    // Writes a value to the current channels (nothing while disabled).
    template <class T> YLogger& operator<<(T const& value) { return Log(value); }
    YLogger& operator<<(bool value);
    YLogger& operator<<(unsigned char value);
    YLogger& operator<<(std::string const& value);

    // Like operator<< over values, never performing an operation.
    template <class T> YLogger& Log(T const& value)
    {
        YThreadTools::ITAutoLock guard(this);
        if (m_bEnabled)
            MultiLog(value, m_CurrentChannel);
        return *this;
    }

    // Writes a value into every channel of the mask, ascending bit order; ignores the enabled flag.
    template <class T> YLogger& MultiLog(T const& value, unsigned long long mask)
    {
        YThreadTools::ITAutoLock guard(this);
        for (int i = 0; mask != 0 && i < kChannels; ++i)
        {
            if (mask & (1ull << i))
                Put(m_Buffers[i], value);
        }
        return *this;
    }

    // State, for sinks and tests (each read under the lock).
    bool IsEnabled();
    unsigned long long GetCurrentChannel();
    unsigned long long GetPreviousChannel();
    unsigned long long GetDefaultChannel();
    int GetTreeDepth(int bit);
    std::wstring GetBufferText(int bit);
    std::string GetTimerText();

    // Narrow text as the logger writes it: UTF-8, where a byte that starts no valid sequence stands for itself.
    static std::wstring Widen(char const* text);

private:
    template <class T> static void Put(std::wostream& stream, T const& value)
    {
        using D = std::decay_t<T>;
        if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, char const*>)
            PutNarrow(stream, value);
        else if constexpr (std::is_same_v<D, std::string>)
            PutNarrow(stream, value.c_str());
        else if constexpr (std::is_same_v<D, std::string_view>)
            stream << Widen(std::string(value).c_str());
        else if constexpr (std::is_array_v<T> && (std::is_same_v<D, wchar_t*> || std::is_same_v<D, wchar_t const*>))
            stream << static_cast<wchar_t const*>(value);
        else if constexpr (std::is_same_v<D, wchar_t*> || std::is_same_v<D, wchar_t const*>)
        {
            if (value)
                stream << static_cast<wchar_t const*>(value);
        }
        else if constexpr (std::is_same_v<D, bool>)
            stream << (value ? L"TRUE" : L"FALSE");
        else if constexpr (std::is_same_v<D, unsigned char>)
            stream << static_cast<unsigned int>(value);
        else if constexpr (std::is_same_v<D, signed char>)
            stream << static_cast<int>(value);
        else if constexpr (std::is_enum_v<D>)
            stream << static_cast<long long>(value);
        else
            stream << value;
        if (!stream)
            stream.clear();
    }

    static void PutNarrow(std::wostream& stream, char const* text) { stream << Widen(text); }

    void FlushChannel(int bit);
    // Never throws: an observer's failure goes to the debugger output.
    void SendNotification(int id, unsigned long long channel, int depth, std::wstring const& text);

    bool m_bEnabled;
    unsigned long long m_CurrentChannel;
    unsigned long long m_DefaultChannel;
    unsigned long long m_PreviousChannel;
    std::wstring m_LineEnd;
    std::wostringstream m_Buffers[kChannels];
    int m_TreeDepths[kChannels];
    YTimer m_Timer;
};

extern YLogger g_Logger;

// One log statement: takes the logger's lock, selects the channels and writes "[hh:mm:ss] "; the
// destructor ends the line, restores the previous channel and leaves the lock. It never throws:
//     YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - " << detail;
// Without the time stamp: YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
class YLogLine
{
public:
    enum INoTime
    {
        NoTime
    };

    explicit YLogLine(unsigned long long channels) noexcept : YLogLine(g_Logger, channels, true) {}
    YLogLine(unsigned long long channels, INoTime) noexcept : YLogLine(g_Logger, channels, false) {}
    YLogLine(YLogger& logger, unsigned long long channels, bool bTime = true) noexcept;
    YLogLine(YLogLine const&) = delete;
    YLogLine& operator=(YLogLine const&) = delete;
    ~YLogLine();

    template <class T> YLogLine& operator<<(T const& value) noexcept
    {
        try
        {
            m_Logger << value;
        }
        catch (...)
        {
            ReportFailure();
        }
        return *this;
    }

private:
    void ReportFailure() noexcept;

    YLogger& m_Logger;
};
