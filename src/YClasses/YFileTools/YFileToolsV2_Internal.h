// Helpers shared by the units of YFileToolsV2.
#pragma once

#include "YFileTools/YFileToolsV2.h"
#include "win32/PathEdge.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "win32/Sync.h"

#include <string>

namespace yfiletools
{
// Keeps the Win32 error in the thread's slot and writes "[time] text<details> - win error - (code) NAME" on the
// thread's error channel (nothing when that channel is 0).
template <class Details> void LogFailure(char const* text, Details const& details, unsigned int code)
{
    YFileToolsV2::SetLastError(code);
    unsigned long long const channel = YFileToolsV2::GetErrorLoggingChannel();
    if (channel == 0)
        return;
    YLogLine(channel) << text << details << " - win error - (" << code << ") "
                      << YOSHelper_MSWindows::DefErrorMessage(code);
}

inline char const* BoolText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

// The wide text of a narrow (UTF-8) name, for log lines.
inline std::wstring Widen(std::string const& text)
{
    return platform::Utf8ToUtf32(text);
}

// Tries op up to tries times (once for 0 or 1), pausing between tries.
template <class Op> bool Retry(Op op, unsigned int pauseMs, unsigned int tries)
{
    for (unsigned int n = 1;; ++n)
    {
        if (op())
            return true;
        if (n >= tries)
            return false;
        ::Sleep(pauseMs);
    }
}

// The frame of the retry tools that need an existing source: false, with the missing line (no time) on the
// thread's error channel, when the source does not exist; else op tried as Retry does, and after the last failed
// try the failure line with the details and the last error.
template <class Op, class Details>
bool RetryOnSource(std::wstring const& source, char const* missingText, char const* failedText,
                   Details const& failedDetails, Op op, unsigned int pauseMs, unsigned int tries)
{
    if (!YFileToolsV2::FileExists(source))
    {
        if (YFileToolsV2::GetErrorLoggingChannel() != 0)
            YLogLine(YFileToolsV2::GetErrorLoggingChannel(), YLogLine::NoTime) << missingText << source;
        return false;
    }
    if (Retry(op, pauseMs, tries))
        return true;
    LogFailure(failedText, failedDetails, YFileToolsV2::GetLastError());
    return false;
}

// True when a file or a folder exists under the name.
bool Taken(std::wstring const& name);
} // namespace yfiletools
