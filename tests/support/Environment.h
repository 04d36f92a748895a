// Environment variables for a scope (PROGRAMDATA, HOME, PATH, TZ...), each put back as it was, or unset, when the
// guard goes. The C library reads TZ again (tzset) after every change.
#pragma once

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
} // namespace testsupport
