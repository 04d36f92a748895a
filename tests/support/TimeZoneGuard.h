// Sets the process's time zone (TZ) for a scope and restores the former setting.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class TimeZoneGuard
{
public:
    explicit TimeZoneGuard(char const* zone)
    {
        if (char const* old = std::getenv("TZ"))
            m_Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (m_Old)
            setenv("TZ", m_Old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(TimeZoneGuard const&) = delete;
    TimeZoneGuard& operator=(TimeZoneGuard const&) = delete;

private:
    std::optional<std::string> m_Old;
};
