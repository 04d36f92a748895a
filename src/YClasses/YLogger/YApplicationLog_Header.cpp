#include "YLogger/YApplicationLog.h"

#include <climits>
#include <ctime>
#include <unistd.h>

namespace
{
std::wstring Narrow(char const* text)
{
    return YLogFile::FromUtf8(text ? text : "");
}

std::wstring LocalStamp(char const* format)
{
    tzset();
    std::time_t const now = std::time(nullptr);
    std::tm tm{};
    char text[32] = {0};
    if (localtime_r(&now, &tm))
        std::strftime(text, sizeof text, format, &tm);
    return Narrow(text);
}

std::wstring ExecutablePath()
{
    char buffer[PATH_MAX + 1];
    ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? YLogFile::FromUtf8(std::string(buffer, static_cast<std::size_t>(n))) : std::wstring();
}
} // namespace

void YApplicationLog::LogMonitors(std::wostringstream& stream)
{
    // No screen object here: no monitor lines, the default pixels per inch.
    stream << L"Pixels per inch    - " << 96;
}

bool YApplicationLog::AddHeader(std::wstring const& programName, std::wstring const& versionText)
{
    std::wostringstream header;
    if (!IsOpen() || Position() != m_StartOffset)
        header << L"\r\n";
    header << programName << L" " << versionText << L" - 64 bit" << L" - " << LocalStamp("%d.%m.%Y") << L" - "
           << LocalStamp("%H:%M:%S") << L" - built on - " << Narrow(__DATE__) << L" - " << Narrow(__TIME__);
    header << L"\r\n" << L"Program path       - " << ExecutablePath();
    return AddLine(header.str());
}
