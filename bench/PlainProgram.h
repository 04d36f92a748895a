// What the plain bench programs (their own main, children run and counted) share: settings from the environment and
// lists in them, the builds they run, the names in a folder and emptying it, the module's failure lines, the load
// average.
#pragma once

#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The comma-separated items of a setting (Env), empty ones left out.
inline std::vector<std::string> Items(char const* name, std::string const& otherwise)
{
    std::vector<std::string> items;
    std::stringstream list(Env(name, otherwise));
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// The same of a list of whole numbers.
inline std::vector<unsigned long long> Numbers(char const* name, std::string const& otherwise)
{
    std::vector<unsigned long long> numbers;
    for (std::string const& item : Items(name, otherwise))
        numbers.push_back(std::stoull(item));
    return numbers;
}

// A build whose hosts and module a program runs.
struct IBuild
{
    std::string m_Name;
    std::string m_Rundll;
    std::string m_Wicdecode;
    std::string m_Module;
};

// The name of a build in a folder: the folder's last component, or the one above it when that is "bin"
// (.../89b6c9e/bin is 89b6c9e).
inline std::string BuildName(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::size_t const slash = folder.rfind('/');
    std::string const last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return last == "bin" && slash != std::string::npos && slash != 0 ? BuildName(folder.substr(0, slash)) : last;
}

// This build ("ours"), then those of the folders VQ_BENCH_BEFORE names (comma-separated), each holding another build's
// rundll, wicdecode and Velquin102.so and named after its folder (BuildName).
inline std::vector<IBuild> Builds()
{
    std::vector<IBuild> builds = {{"ours", VQ_BENCH_RUNDLL_PATH, VQ_BENCH_WICDECODE_PATH, VQ_BENCH_MODULE_PATH}};
    for (std::string const& before : Items("VQ_BENCH_BEFORE", ""))
        builds.push_back({BuildName(before), before + "/rundll", before + "/wicdecode", before + "/Velquin102.so"});
    return builds;
}

inline std::vector<std::string> Entries(std::string const& folder)
{
    return testsupport::FolderNames(folder);
}

// Removes the files in a folder.
inline void Empty(std::string const& folder)
{
    for (std::string const& name : Entries(folder))
        std::remove((folder + "/" + name).c_str());
}

// The first line of the module's logs that holds the word, without its markup.
inline std::string FirstLogLine(std::string const& logs, char const* word)
{
    for (std::string const& name : Entries(logs))
    {
        std::ifstream in(logs + "/" + name);
        for (std::string line; std::getline(in, line);)
            if (line.find(word) != std::string::npos)
            {
                // "<#ERR>[hh:mm:ss] text</#ERR>"
                auto const open = line.find("] "), close = line.rfind("</");
                return open != std::string::npos && close != std::string::npos && close > open
                           ? line.substr(open + 2, close - open - 2)
                           : line;
            }
    }
    return std::string();
}

// The first line of the module's logs that tells a failure; the logs are removed.
inline std::string FailureLine(std::string const& logs)
{
    std::string const found = FirstLogLine(logs, "FAILED");
    Empty(logs);
    return found;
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
