#include "win32/Memory.h"

#include "Files.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;

std::string MiB(unsigned long long count)
{
    return std::to_string(count * kMiB) + "\n";
}

// A file of a fake tree, by its path under the tree's root; or a folder in its place (a file that cannot be read).
struct FakeFile
{
    FakeFile(std::string path, std::string text) : m_Path(std::move(path)), m_Text(std::move(text)) {}
    std::string m_Path;
    std::string m_Text;
    bool m_Folder = false;
};

FakeFile Unreadable(std::string const& path)
{
    FakeFile file(path, std::string());
    file.m_Folder = true;
    return file;
}

void MakeTree(std::string const& root, std::vector<FakeFile> const& files)
{
    for (FakeFile const& file : files)
    {
        std::filesystem::path const path = root + "/" + file.m_Path;
        std::filesystem::create_directories(file.m_Folder ? path : path.parent_path());
        if (!file.m_Folder)
            testsupport::WriteFileText(path.string(), file.m_Text);
    }
}

// Lines of /proc/self/mountinfo as this machine's kernel writes them: the cpu and memory hierarchies of cgroup v1,
// the unified one of v2 beside them, and v2 alone at /sys/fs/cgroup.
char const* const kV1Mounts = "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                              "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                              "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
char const* const kV2Mounts = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// What cgroup v1 shows for a group without a limit.
char const* const kUnlimited = "9223372036854771712\n";

std::string const kV1 = "sys/fs/cgroup/memory";
std::string const kV2 = "sys/fs/cgroup";
} // namespace

// The group is found through /proc/self/cgroup and /proc/self/mountinfo; its limit is the smallest of its own and
// its ancestors', and what counts against it is what the group that leaves the least room uses, less that group's
// inactive file pages.
TEST(PlatformMemoryGroup, FiguresOfFakeTrees)
{
    struct Case
    {
        char const* what;
        std::vector<FakeFile> files;
        bool found;
        unsigned long long limitMiB;
        unsigned long long usageMiB;
    };
    std::string const v1Job = kV1 + "/app/job/";
    Case const cases[] = {
        {"v1: the group's limit, its usage less its inactive file pages",
         {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/app/job\n0::/\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/memory.usage_in_bytes", "4194304000\n"},
          {kV1 + "/app/memory.limit_in_bytes", kUnlimited},
          {v1Job + "memory.limit_in_bytes", MiB(512)},
          {v1Job + "memory.usage_in_bytes", MiB(200)},
          {v1Job + "memory.stat", "cache 1\ninactive_file 1048576\nhierarchical_memory_limit 536870912\n"
                                  "total_inactive_file 52428800\n"}},
         true,
         512,
         150},
        {"v1: an ancestor that its other groups fill leaves the least room",
         {{"proc/self/cgroup", "4:memory:/app/job\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/app/memory.limit_in_bytes", MiB(768)},
          {kV1 + "/app/memory.usage_in_bytes", MiB(700)},
          {kV1 + "/app/memory.stat", "total_inactive_file 104857600\n"},
          {v1Job + "memory.limit_in_bytes", MiB(1024)},
          {v1Job + "memory.usage_in_bytes", MiB(300)},
          {v1Job + "memory.stat", "hierarchical_memory_limit 805306368\n"}},
         true,
         768,
         600},
        {"v1 in a container: its group is its mount's root, a group above that limits it",
         {{"proc/self/cgroup", "4:memory:/docker/abc\n"},
          {"proc/self/mountinfo",
           "600 590 0:32 /docker/abc /sys/fs/cgroup/memory ro,nosuid master:15 - cgroup cgroup rw,memory\n"},
          {kV1 + "/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/memory.usage_in_bytes", MiB(100)},
          {kV1 + "/memory.stat", "hierarchical_memory_limit 268435456\ntotal_inactive_file 20971520\n"}},
         true,
         256,
         80},
        {"v1: of two mounts of the hierarchy, the one whose root lies deepest in the group's path",
         {{"proc/self/cgroup", "4:memory:/app/job\n"},
          {"proc/self/mountinfo", std::string(kV1Mounts) + "70 22 0:32 /app /mnt/app rw - cgroup cgroup rw,memory\n"},
          {"mnt/app/job/memory.limit_in_bytes", MiB(64)},
          {"mnt/app/job/memory.usage_in_bytes", MiB(10)}},
         true,
         64,
         10},
        {"v2: a limit on the slice above the process's scope",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/user.slice/memory.max", MiB(1024)},
          {kV2 + "/user.slice/memory.current", MiB(600)},
          {kV2 + "/user.slice/memory.stat", "anon 1\nfile 2\ninactive_file 104857600\nactive_file 3\n"},
          {kV2 + "/user.slice/app.scope/memory.max", "max\n"},
          {kV2 + "/user.slice/app.scope/memory.current", MiB(300)}},
         true,
         1024,
         500},
        {"v2 in a container, its mount point holding a blank",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", "30 22 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/my groups/memory.max", MiB(300)},
          {"sys/fs/my groups/memory.current", MiB(120)},
          {"sys/fs/my groups/memory.stat", "inactive_file 20971520\n"}},
         true,
         300,
         100},
        {"both versions: v1's memory controller counts, v2's files do not",
         {{"proc/self/cgroup", "4:memory:/a\n0::/a\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/a/memory.limit_in_bytes", MiB(400)},
          {kV1 + "/a/memory.usage_in_bytes", MiB(100)},
          {"sys/fs/cgroup/unified/a/memory.max", MiB(100)},
          {"sys/fs/cgroup/unified/a/memory.current", MiB(50)}},
         true,
         400,
         100},
        {"a group using more than its limit leaves no room",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/a/memory.limit_in_bytes", MiB(100)},
          {kV1 + "/a/memory.usage_in_bytes", MiB(150)}},
         true,
         100,
         100},
        {"a usage that cannot be read counts as none",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/a/memory.max", MiB(512)},
          Unreadable(kV2 + "/a/memory.current")},
         true,
         512,
         0},
        {"no limit anywhere",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/a/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/a/memory.usage_in_bytes", MiB(150)},
          {kV1 + "/a/memory.stat", "hierarchical_memory_limit 9223372036854771712\n"}},
         false,
         0,
         0},
        {"v2 without the memory controller (no memory files)",
         {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", kV2Mounts}, {kV2 + "/a/cgroup.procs", "1\n"}},
         false,
         0,
         0},
        {"a limit file that cannot be read",
         {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", kV2Mounts}, Unreadable(kV2 + "/a/memory.max")},
         false,
         0,
         0},
        {"a limit file that holds no figure",
         {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", kV2Mounts}, {kV2 + "/a/memory.max", "12abc\n"}},
         false,
         0,
         0},
        {"no /proc/self/cgroup", {{"proc/self/mountinfo", kV2Mounts}, {kV2 + "/memory.max", MiB(1)}}, false, 0, 0},
        {"no mount of the memory hierarchy",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
          {kV1 + "/a/memory.limit_in_bytes", MiB(1)}},
         false,
         0,
         0},
        {"a mount whose root does not hold the group",
         {{"proc/self/cgroup", "4:memory:/other\n"},
          {"proc/self/mountinfo", "600 590 0:32 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
          {kV1 + "/memory.limit_in_bytes", MiB(1)}},
         false,
         0,
         0},
        {"a group outside the process's view of the hierarchy",
         {{"proc/self/cgroup", "0::/../other\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {"sys/fs/other/memory.max", MiB(1)}},
         false,
         0,
         0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder root;
        MakeTree(root.Path(), c.files);
        ULONGLONG limit = 12345, usage = 678;
        ASSERT_EQ(c.found, platform::MemoryGroupFiguresUnder(root.Path(), limit, usage));
        EXPECT_EQ(c.found ? c.limitMiB * kMiB : 12345u, limit);
        EXPECT_EQ(c.found ? c.usageMiB * kMiB : 678u, usage);
    }
}
