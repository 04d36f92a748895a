// Sets an environment variable for a scope and puts its old value (or its absence) back.
#pragma once

#include <cstdlib>
#include <string>

namespace testfix
{
class EnvGuard
{
public:
    EnvGuard(char const* name, std::string const& value) : m_Name(name)
    {
        if (char const* old = std::getenv(name))
        {
            m_Old = old;
            m_Had = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        if (m_Had)
            ::setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    EnvGuard(EnvGuard const&) = delete;
    EnvGuard& operator=(EnvGuard const&) = delete;

private:
    std::string m_Name;
    std::string m_Old;
    bool m_Had = false;
};
} // namespace testfix
