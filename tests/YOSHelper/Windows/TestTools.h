// Helpers shared by the Windows helpers' tests.
#pragma once

#include "Environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace oshelpertest
{
inline void WriteScript(std::string const& path, std::string const& body)
{
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before chmod marks it executable.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

inline std::vector<std::string> ReadLines(std::string const& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    // A file that cannot be opened gives an empty list, just as an empty one does.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
} // namespace oshelpertest
