// What the programs that run the hosts in memory groups (cgroups) share: the folder they work in, the check that a
// group can be made at all, and a command that joins a group before it runs.
#pragma once

#include "MemoryGroup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench
{
// A fresh folder with PROGRAMDATA pointed at it: the runs' outputs go to its "out" folder, the module's logs to m_Logs.
struct IGroupFolder
{
    std::string m_Path;
    std::string m_Out;
    std::string m_Logs;
};

// Makes the folder from the pattern (its XXXXXX filled in) and checks that a memory group can be made; false, with the
// reason on standard error, when not.
inline bool PrepareGroupRuns(char const* program, std::string pattern, IGroupFolder& folder)
{
    if (::mkdtemp(&pattern[0]) == nullptr)
        return false;
    folder.m_Path = pattern;
    folder.m_Out = pattern + "/out";
    folder.m_Logs = pattern + "/Dunmere/Velquin/Logs";
    ::mkdir(folder.m_Out.c_str(), 0700);
    ::setenv("PROGRAMDATA", pattern.c_str(), 1);
    testsupport::MemoryGroup probe(64ull << 20);
    if (!probe.Made())
    {
        std::fprintf(stderr, "%s: %s\n", program, probe.Reason().c_str());
        return false;
    }
    return true;
}

// A command that joins the group, then runs the rest.
inline std::vector<std::string> InGroup(testsupport::MemoryGroup const& group, std::vector<std::string> const& command)
{
    std::vector<std::string> args = {"sh", "-c", "echo 0 > \"$0\" && exec \"$@\"", group.ProcsFile()};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}
} // namespace bench
