// Environment variables for a scope (PROGRAMDATA, HOME, PATH, TZ...), each put back as it was, or unset, when the
// guard goes. The C library reads TZ again (tzset) after every change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// An offset east of UTC as TZ writes it (west of UTC, [+-]hh:mm:ss).
inline std::string TzOffset(long east)
{
    long const west = -east;
    long const size = west < 0 ? -west : west;
    char text[32] = {};
    std::snprintf(text, sizeof(text), "%c%ld:%02ld:%02ld", west < 0 ? '-' : '+', size / 3600, size / 60 % 60,
                  size % 60);
    return text;
}

// An offset east of UTC within half a day of 0 that shows `timeOfDay` (seconds after midnight) at the instant.
inline long OffsetShowing(std::int64_t seconds, long timeOfDay)
{
    long const offset = static_cast<long>((timeOfDay - ((seconds % 86400) + 86400) % 86400 + 86400) % 86400);
    return offset > 43200 ? offset - 86400 : offset;
}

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

// Writes a zone file (TZif, version 2) whose zone is standard time (`standard` seconds east of UTC, named AAA) before
// its first change, then daylight time (`daylight`, BBB) and standard time in turn from each instant of `changes`
// (ascending, within 32 bits), and after the last as `rule` says (a POSIX TZ rule; empty: the last zone). TZ set to its
// path reads it. False when it cannot be written.
inline bool WriteZoneFile(std::string const& path, std::vector<std::int64_t> const& changes, long standard,
                          long daylight, std::string const& rule = std::string())
{
    std::string bytes;
    auto const number = [&bytes](std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xFF);
    };
    for (int size : {4, 8})
    {
        bytes += std::string("TZif2") + std::string(15, '\0');
        for (std::uint64_t count : {0ull, 0ull, 0ull, static_cast<unsigned long long>(changes.size()), 2ull, 8ull})
            number(count, 4);
        for (std::int64_t change : changes)
            number(static_cast<std::uint64_t>(change), size);
        for (std::size_t i = 0; i < changes.size(); ++i)
            bytes += static_cast<char>(i % 2 == 0 ? 1 : 0);
        number(static_cast<std::uint64_t>(standard), 4);
        bytes += std::string("\0\0", 2);
        number(static_cast<std::uint64_t>(daylight), 4);
        bytes += std::string("\1\4", 2);
        bytes += std::string("AAA\0BBB\0", 8);
    }
    bytes += "\n" + rule + "\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}
} // namespace testsupport
