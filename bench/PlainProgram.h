// What the plain bench programs (their own main, children run and counted) share: settings from the environment, the
// names in a folder, the load average.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench
{
// The variable's value, or `otherwise` when it is unset or empty.
inline std::string Env(char const* name, std::string const& otherwise)
{
    char const* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

inline std::vector<std::string> Entries(std::string const& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The load average of the last minute.
inline double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}
} // namespace bench
