// The memory group (cgroup) of the process: its limit and what counts against it.
#include "MountInfo.h"

#include "YLimits.h"
#include "win32/ForkSafety.h"
#include "win32/Memory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A figure at or above this is no limit: cgroup v1 shows an unlimited group as the largest page count it keeps, in
// bytes (2^63 less a page); v2 writes "max".
constexpr ULONGLONG NoLimit = 1ull << 62;

// Whether the process's own group had a limit when its figures were last read.
std::atomic<bool> g_Limited{false};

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

// The line of a process's cgroup file (/proc/PID/cgroup) naming a v1 controller ("4:memory:/a/b"), or with an empty
// controller v2's line ("0::/a/b").
bool MembershipLine(std::string const& file, std::string const& controller, Membership& found)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
    {
        auto const first = line.find(':');
        auto const second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::string const id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        if (controller.empty() ? id == "0" && controllers.empty() : ContainsWord(controllers, controller))
        {
            found = {controller.empty(), line.substr(second + 1)};
            return true;
        }
    }
    return false;
}

// The v1 line naming the memory controller, else the v2 line.
bool FindMembership(std::string const& root, Membership& found)
{
    std::string const file = root + "/proc/self/cgroup";
    return MembershipLine(file, "memory", found) || MembershipLine(file, std::string(), found);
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

// How many levels a mount's root lies above the process's cgroup namespace: its root then reads "/..", "/../.." and so
// on. 0 for any other root.
std::size_t LevelsAbove(std::string const& root)
{
    std::size_t levels = 0;
    std::istringstream parts(root);
    for (std::string name; std::getline(parts, name, '/');)
    {
        if (name == "..")
            ++levels;
        else if (!name.empty())
            return 0;
    }
    return root.empty() || root[0] != '/' ? 0 : levels;
}

// Whether the file (a group's cgroup.procs) lists the pid; read a block at a time, numbers of at most 19 digits.
bool ListsPid(std::string const& file, unsigned long long pid)
{
    std::ifstream in(file, std::ios::binary);
    char block[4096];
    unsigned long long value = 0;
    int digits = 0;
    auto const listed = [&] { return digits > 0 && digits <= 19 && value == pid; };
    while (in)
    {
        in.read(block, sizeof(block));
        std::streamsize const got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i)
        {
            char const c = block[i];
            if (c >= '0' && c <= '9')
            {
                if (digits < 19)
                    value = value * 10 + static_cast<unsigned>(c - '0');
                digits = std::min(digits + 1, 20);
                continue;
            }
            if (listed())
                return true;
            value = 0;
            digits = 0;
        }
    }
    return listed();
}

// The folders one level below a folder, links and files passed over; false once the search has seen its most.
bool Subfolders(std::string const& folder, unsigned& seen, std::vector<std::string>& out)
{
    DIR* const dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return true;
    bool within = true;
    while (dirent const* entry = ::readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string const path = folder + "/" + name;
        struct stat info = {};
        if (entry->d_type != DT_DIR &&
            (entry->d_type != DT_UNKNOWN || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            continue;
        if (++seen > YLimits::MemoryGroupSearchFolders)
        {
            within = false;
            break;
        }
        out.push_back(path);
    }
    ::closedir(dir);
    return within;
}

// The group found last below a mount above the namespace: found again by one read while the process stays in it.
std::mutex g_FoundMutex;
std::string g_FoundKey;
std::string g_Found;
platform::ForkSafeLock const g_FoundFork(platform::ForkRank::MemoryGroupFound, g_FoundMutex);

// The folder below point whose cgroup.procs lists this process, when the process's cgroup namespace lies `levels`
// below the mount's root: the namespace's root is one of the folders that many levels below point, and the group
// lies at `path` below it. Empty when none lists it within the search's bound.
std::string FindListed(std::string const& point, std::size_t levels, std::vector<std::string> const& path)
{
    std::string tail;
    for (std::string const& name : path)
        tail += "/" + name;
    unsigned long long const pid = static_cast<unsigned long long>(::getpid());
    std::string const key = point + "\n" + std::to_string(levels) + "\n" + tail + "\n" + std::to_string(pid);
    std::string found;
    {
        std::lock_guard<std::mutex> lock(g_FoundMutex);
        if (g_FoundKey == key)
            found = g_Found;
    }
    // Read outside the lock: a fork does not wait for the group's list.
    if (!found.empty() && ListsPid(found + "/cgroup.procs", pid))
        return found;
    std::vector<std::string> level(1, point);
    unsigned seen = 0;
    std::size_t depth = 0;
    for (bool within = true; within && depth < levels && !level.empty(); ++depth)
    {
        std::vector<std::string> next;
        for (std::size_t i = 0; within && i < level.size(); ++i)
            within = Subfolders(level[i], seen, next);
        level.swap(next);
    }
    if (depth != levels)
        return std::string();
    for (std::string const& root : level)
    {
        std::string const group = root + tail;
        if (ListsPid(group + "/cgroup.procs", pid))
        {
            std::lock_guard<std::mutex> lock(g_FoundMutex);
            g_FoundKey = key;
            g_Found = group;
            return group;
        }
    }
    return std::string();
}

// The folder of the group and the folders above it up to the mount point of its hierarchy, the group's first. A
// mount shows the hierarchy from its root folder on (a container sees its own group as the root of its mount): of
// the mounts whose root holds the group, the one with the deepest root. In a cgroup namespace that sees a mount made
// outside it, the mount's root lies above the namespace's ("/.."): the group is then the folder below the mount that
// lists the process in its cgroup.procs, and `unfound` says so when none does.
bool GroupFolders(std::string const& root, Membership const& group, std::vector<std::string>& folders,
                  std::string* unfound, char const* controller = "memory")
{
    std::vector<std::string> path;
    if (!Components(group.m_Path, path))
        return false;
    std::ifstream in(root + "/proc/self/mountinfo");
    bool found = false;
    std::size_t depth = 0;
    std::string point;
    std::size_t aboveLevels = 0;
    std::string abovePoint;
    for (std::string line; std::getline(in, line);)
    {
        platform::MountInfoLine mount;
        std::vector<std::string> mountRoot;
        if (!platform::ParseMountInfoLine(line, mount))
            continue;
        bool const ours = group.m_V2 ? mount.m_Type == "cgroup2"
                                     : mount.m_Type == "cgroup" && ContainsWord(mount.m_SuperOptions, controller);
        if (!ours)
            continue;
        if (!Components(mount.m_Root, mountRoot))
        {
            std::size_t const levels = LevelsAbove(mount.m_Root);
            if (levels != 0 && aboveLevels == 0)
            {
                aboveLevels = levels;
                abovePoint = mount.m_Point;
            }
            continue;
        }
        if (mountRoot.size() > path.size() || !std::equal(mountRoot.begin(), mountRoot.end(), path.begin()))
            continue;
        if (!found || mountRoot.size() > depth)
        {
            found = true;
            depth = mountRoot.size();
            point = mount.m_Point;
        }
    }
    if (found)
    {
        std::string folder = root + (point == "/" ? std::string() : point);
        folders.assign(1, folder);
        for (std::size_t i = depth; i < path.size(); ++i)
            folders.push_back(folders.back() + "/" + path[i]);
        std::reverse(folders.begin(), folders.end());
        return true;
    }
    // Only the process's own group is looked for below a mount above its namespace.
    if (aboveLevels == 0 || std::string(controller) != "memory")
        return false;
    std::string const mountFolder = root + (abovePoint == "/" ? std::string() : abovePoint);
    std::string const listed = FindListed(mountFolder, aboveLevels, path);
    if (listed.empty())
    {
        if (unfound)
            *unfound = (group.m_V2 ? "0::" : "memory:") + group.m_Path + " - no folder of " + mountFolder +
                       " lists this process";
        return false;
    }
    // The group and each folder above it, up to the mount point.
    folders.assign(1, listed);
    while (folders.back().size() > mountFolder.size())
        folders.push_back(folders.back().substr(0, folders.back().rfind('/')));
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
// active and inactive (shared memory sits on the anonymous ones, so it is not among them), less those mapped. Dirty
// pages and pages under writeback count: under the group's pressure the kernel writes them back and reclaims them. So
// do the anonymous pages given back with MADV_FREE that the lists also hold: the kernel drops them rather than kill,
// unless they were written again, and in such a group this library gives its own back with MADV_DONTNEED (AdviseFree),
// so none of those is its. v1 gives the group's figures with those of the groups below it as total_*.
ULONGLONG ReclaimableCache(std::string const& folder, bool v2)
{
    constexpr int Count = 3;
    char const* const v1Names[Count] = {"active_file", "inactive_file", "mapped_file"};
    char const* const v2Names[Count] = {"active_file", "inactive_file", "file_mapped"};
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
    ULONGLONG const cache = figures[0] + std::min(figures[1], ~figures[0]);
    return cache > figures[2] ? cache - figures[2] : 0;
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
// A group's own limit, NoLimit when it has none. In v2 the lower of memory.max and memory.high: above memory.high the
// kernel throttles the group's processes and reclaims hard, so it is a limit too.
ULONGLONG GroupLimit(std::string const& folder, bool v2)
{
    ULONGLONG limit = NoLimit, high = NoLimit;
    if (!ReadFigure(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), limit))
        limit = NoLimit;
    if (v2 && ReadFigure(folder + "/memory.high", high))
        limit = std::min(limit, high);
    return limit;
}
} // namespace

bool platform::MemoryGroupFiguresUnder(std::string const& root, ULONGLONG& limit, ULONGLONG& usage,
                                       std::string* unfound)
{
    Membership group;
    std::vector<std::string> folders;
    if (!FindMembership(root, group) || !GroupFolders(root, group, folders, unfound))
    {
        if (root.empty())
            g_Limited = false;
        return false;
    }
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
        ULONGLONG const groupLimit = GroupLimit(folder, group.m_V2);
        if (groupLimit < NoLimit)
            count(groupLimit, WorkingSet(folder, group.m_V2));
    }
    if (root.empty())
        g_Limited = smallest < NoLimit;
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
    if (!FindMembership(root, group) || !GroupFolders(root, group, folders, nullptr))
        return false;
    folder = folders.front();
    v2 = group.m_V2;
    return true;
}

bool platform::MemoryGroupLimited()
{
    return g_Limited.load(std::memory_order_relaxed);
}

bool platform::MemoryGroupFigures(ULONGLONG& limit, ULONGLONG& usage, std::string* unfound)
{
    return MemoryGroupFiguresUnder(std::string(), limit, usage, unfound);
}

bool platform::ProcessFrozen(DWORD pid)
{
    std::string const file = "/proc/" + std::to_string(pid) + "/cgroup";
    Membership group;
    std::vector<std::string> folders;
    // cgroup v1's freezer says FREEZING until every process of the group is frozen, then FROZEN; v2's group says
    // "frozen 1" once it is.
    if (MembershipLine(file, "freezer", group) && GroupFolders(std::string(), group, folders, nullptr, "freezer"))
    {
        std::string state;
        std::ifstream(folders.front() + "/freezer.state") >> state;
        if (state == "FROZEN" || state == "FREEZING")
            return true;
    }
    if (MembershipLine(file, std::string(), group) && GroupFolders(std::string(), group, folders, nullptr, "freezer"))
    {
        std::ifstream in(folders.front() + "/cgroup.events");
        for (std::string key, value; in >> key >> value;)
            if (key == "frozen")
                return value == "1";
    }
    return false;
}
