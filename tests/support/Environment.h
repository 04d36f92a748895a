// Environment variables for a scope (PROGRAMDATA, HOME, PATH, TZ...), each put back as it was, or unset, when the
// guard goes. The C library reads TZ again (tzset) after every change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace testsupport
{
class EnvGuard
{
public:
    EnvGuard() = default;
    EnvGuard(char const* name, std::string const& value) { Set(name, value); }
    ~EnvGuard()
    {
        for (auto const& [name, value] : m_Saved)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::tzset();
    }
    EnvGuard(EnvGuard const&) = delete;
    EnvGuard& operator=(EnvGuard const&) = delete;

    // Sets a variable, or clears it when value is null; the first call for a name saves its old value.
    void Set(char const* name, char const* value)
    {
        if (!m_Saved.count(name))
        {
            char const* old = std::getenv(name);
            m_Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
    void Set(char const* name, std::string const& value) { Set(name, value.c_str()); }

private:
    std::map<std::string, std::optional<std::string>> m_Saved;
};

// TZ for a scope.
class TimeZoneGuard : public EnvGuard
{
public:
    explicit TimeZoneGuard(char const* zone) : EnvGuard("TZ", zone) {}
};

// The first second after `from`, up to `to`, whose offset, daylight flag or name differs from those at `from`, by the
// C library: steps of `step` seconds, then halves.
inline std::int64_t NextZoneChange(std::int64_t from, std::int64_t to, std::int64_t step = 3600)
{
    auto const zone = [](std::int64_t seconds) {
        time_t const t = static_cast<time_t>(seconds);
        std::tm local{};
        ::localtime_r(&t, &local);
        return std::to_string(local.tm_gmtoff) + " " + std::to_string(local.tm_isdst) + " " +
               (local.tm_zone != nullptr ? local.tm_zone : "");
    };
    std::string const first = zone(from);
    std::int64_t low = from;
    while (low < to && zone(std::min<std::int64_t>(low + step, to)) == first)
        low = std::min<std::int64_t>(low + step, to);
    if (low >= to)
        return to;
    std::int64_t high = std::min<std::int64_t>(low + step, to);
    while (high - low > 1)
    {
        std::int64_t const middle = low + (high - low) / 2;
        (zone(middle) == first ? low : high) = middle;
    }
    return high;
}
} // namespace testsupport
