// Helpers shared by the Windows helpers' tests.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oshelpertest
{
// Sets or clears environment variables for one scope and puts the old values back.
class EnvGuard
{
public:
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
    }
    void Set(char const* name, std::string const& value) { Set(name, value.c_str()); }
    ~EnvGuard()
    {
        for (auto const& [name, value] : m_Saved)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_Saved;
};

inline void WriteScript(std::string const& path, std::string const& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

inline std::vector<std::string> ReadLines(std::string const& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
} // namespace oshelpertest
