// The memory group (cgroup) of the process: its limit and what counts against it.
#include "MountInfo.h"

#include "win32/Memory.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A figure at or above this is no limit: cgroup v1 shows an unlimited group as the largest page count it keeps, in
// bytes (2^63 less a page); v2 writes "max".
constexpr ULONGLONG NoLimit = 1ull << 62;

// The memory controller's hierarchy the process is in, and its group's path there as /proc/self/cgroup names it.
struct Membership
{
    bool m_V2 = false;
    std::string m_Path;
};

bool ContainsWord(std::string const& list, std::string const& word)
{
    std::istringstream words(list);
    for (std::string item; std::getline(words, item, ',');)
        if (item == word)
            return true;
    return false;
}

// The v1 line naming the memory controller ("4:memory:/a/b"), else the v2 line ("0::/a/b").
bool FindMembership(std::string const& root, Membership& found)
{
    std::ifstream in(root + "/proc/self/cgroup");
    bool haveV2 = false;
    for (std::string line; std::getline(in, line);)
    {
        auto const first = line.find(':');
        auto const second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::string const id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        if (ContainsWord(controllers, "memory"))
        {
            found = {false, line.substr(second + 1)};
            return true;
        }
        if (id == "0" && controllers.empty() && !haveV2)
        {
            found = {true, line.substr(second + 1)};
            haveV2 = true;
        }
    }
    return haveV2;
}

// The names of a path's components; false for one that is not absolute or steps up ("..": a group outside the
// process's view of the hierarchy).
bool Components(std::string const& path, std::vector<std::string>& names)
{
    if (path.empty() || path[0] != '/')
        return false;
    names.clear();
    std::istringstream parts(path);
    for (std::string name; std::getline(parts, name, '/');)
    {
        if (name == "..")
            return false;
        if (!name.empty() && name != ".")
            names.push_back(name);
    }
    return true;
}

// The folder of the group and the folders above it up to the mount point of its hierarchy, the group's first. A
// mount shows the hierarchy from its root folder on (a container sees its own group as the root of its mount): of
// the mounts whose root holds the group, the one with the deepest root.
bool GroupFolders(std::string const& root, Membership const& group, std::vector<std::string>& folders)
{
    std::vector<std::string> path;
    if (!Components(group.m_Path, path))
        return false;
    std::ifstream in(root + "/proc/self/mountinfo");
    bool found = false;
    std::size_t depth = 0;
    std::string point;
    for (std::string line; std::getline(in, line);)
    {
        platform::MountInfoLine mount;
        std::vector<std::string> mountRoot;
        if (!platform::ParseMountInfoLine(line, mount) || !Components(mount.m_Root, mountRoot))
            continue;
        bool const ours = group.m_V2 ? mount.m_Type == "cgroup2"
                                     : mount.m_Type == "cgroup" && ContainsWord(mount.m_SuperOptions, "memory");
        if (!ours || mountRoot.size() > path.size() || !std::equal(mountRoot.begin(), mountRoot.end(), path.begin()))
            continue;
        if (!found || mountRoot.size() > depth)
        {
            found = true;
            depth = mountRoot.size();
            point = mount.m_Point;
        }
    }
    if (!found)
        return false;
    std::string folder = root + (point == "/" ? std::string() : point);
    folders.assign(1, folder);
    for (std::size_t i = depth; i < path.size(); ++i)
        folders.push_back(folders.back() + "/" + path[i]);
    std::reverse(folders.begin(), folders.end());
    return true;
}

// A file holding one figure, or "max" (no limit, as NoLimit); false when it cannot be read as one.
bool ReadFigure(std::string const& file, ULONGLONG& value)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty())
        return false;
    if (word == "max")
    {
        value = NoLimit;
        return true;
    }
    if (word.find_first_not_of("0123456789") != std::string::npos || word.size() > 20)
        return false;
    std::istringstream number(word);
    return static_cast<bool>(number >> value);
}

// A "name value" line of a group's memory.stat; false when there is none.
bool ReadStat(std::string const& folder, std::string const& name, ULONGLONG& value)
{
    std::ifstream in(folder + "/memory.stat");
    for (std::string key; in >> key;)
    {
        ULONGLONG figure = 0;
        if (!(in >> figure))
            return false;
        if (key == name)
        {
            value = figure;
            return true;
        }
    }
    return false;
}

// The page cache of a group that the kernel reclaims before it kills anything: its file pages on the reclaim lists,
// active and inactive (shared memory sits on the anonymous ones, so it is not among them), less those that are dirty,
// under writeback or mapped. v1 gives the group's figures with those of the groups below it as total_*.
ULONGLONG ReclaimableCache(std::string const& folder, bool v2)
{
    constexpr int Count = 5;
    char const* const v1Names[Count] = {"active_file", "inactive_file", "dirty", "writeback", "mapped_file"};
    char const* const v2Names[Count] = {"active_file", "inactive_file", "file_dirty", "file_writeback", "file_mapped"};
    ULONGLONG figures[Count] = {};
    bool totals[Count] = {};
    std::ifstream in(folder + "/memory.stat");
    for (std::string key; in >> key;)
    {
        ULONGLONG figure = 0;
        if (!(in >> figure))
            break;
        for (int i = 0; i < Count; ++i)
        {
            std::string const name = v2 ? v2Names[i] : v1Names[i];
            if (!v2 && key == "total_" + name)
            {
                figures[i] = figure;
                totals[i] = true;
            }
            else if (key == name && !totals[i])
                figures[i] = figure;
        }
    }
    ULONGLONG cache = figures[0] + std::min(figures[1], ~figures[0]);
    for (int i = 2; i < Count; ++i)
        cache = cache > figures[i] ? cache - figures[i] : 0;
    return cache;
}

// What a group uses, less the page cache the kernel reclaims before it kills anything. 0 when the usage cannot be
// read: the limit then counts whole.
ULONGLONG WorkingSet(std::string const& folder, bool v2)
{
    ULONGLONG usage = 0;
    if (!ReadFigure(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), usage))
        return 0;
    ULONGLONG const cache = ReclaimableCache(folder, v2);
    return usage > cache ? usage - cache : 0;
}
} // namespace

bool platform::MemoryGroupFiguresUnder(std::string const& root, ULONGLONG& limit, ULONGLONG& usage)
{
    Membership group;
    std::vector<std::string> folders;
    if (!FindMembership(root, group) || !GroupFolders(root, group, folders))
        return false;
    ULONGLONG smallest = NoLimit, leastRoom = NoLimit;
    auto const count = [&](ULONGLONG groupLimit, ULONGLONG used) {
        smallest = std::min(smallest, groupLimit);
        leastRoom = std::min(leastRoom, groupLimit > used ? groupLimit - used : 0);
    };
    // A v1 group's memory.stat gives the smallest limit of the group and all the groups above it, those above the
    // mount's root too; what those use cannot be seen, and the group's own use is counted against it.
    ULONGLONG hierarchical = NoLimit;
    if (!group.m_V2 && ReadStat(folders.front(), "hierarchical_memory_limit", hierarchical) && hierarchical < NoLimit)
        count(hierarchical, WorkingSet(folders.front(), false));
    for (std::string const& folder : folders)
    {
        ULONGLONG groupLimit = NoLimit;
        if (ReadFigure(folder + (group.m_V2 ? "/memory.max" : "/memory.limit_in_bytes"), groupLimit) &&
            groupLimit < NoLimit)
            count(groupLimit, WorkingSet(folder, group.m_V2));
    }
    if (smallest >= NoLimit)
        return false;
    limit = smallest;
    usage = smallest - std::min(leastRoom, smallest);
    return true;
}

bool platform::MemoryGroupFolder(std::string& folder, bool& v2)
{
    return MemoryGroupFolderUnder(std::string(), folder, v2);
}

bool platform::MemoryGroupFolderUnder(std::string const& root, std::string& folder, bool& v2)
{
    Membership group;
    std::vector<std::string> folders;
    if (!FindMembership(root, group) || !GroupFolders(root, group, folders))
        return false;
    folder = folders.front();
    v2 = group.m_V2;
    return true;
}

bool platform::MemoryGroupFigures(ULONGLONG& limit, ULONGLONG& usage)
{
    return MemoryGroupFiguresUnder(std::string(), limit, usage);
}
