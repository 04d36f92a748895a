#include "win32/ChildProcess.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecord.h"

#include "Files.h"
#include "MemoryGroup.h"
#include "TempFolder.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The group is found through /proc/self/cgroup and /proc/self/mountinfo (in a cgroup namespace below the mount's
// root, as the folder whose cgroup.procs lists the process); its limit is the smallest of its own and its ancestors',
// and what counts against it is what the group that leaves the least room uses, less that group's page cache that the
// kernel reclaims.
TEST(PlatformMemoryGroup, FiguresOfFakeTrees)
{
    struct Case
    {
        char const* what;
        std::vector<FakeFile> files;
        bool found;
        unsigned long long limitMiB;
        unsigned long long usageMiB;
        char const* unfound = "";
    };
    std::string const v1Job = kV1 + "/app/job/";
    std::string const self = std::to_string(::getpid()) + "\n";
    std::string const others = "1\n" + std::to_string(::getpid()) + "0\n" + std::to_string(::getpid() + 1) + "\n";
    char const* const aboveV1 = "36 32 0:33 /../.. /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    Case const cases[] = {
        {"v1 in a cgroup namespace two levels below the mount's root: the group that lists the process",
         {{"proc/self/cgroup", "4:memory:/\n"},
          {"proc/self/mountinfo", aboveV1},
          {kV1 + "/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/app/memory.limit_in_bytes", MiB(1024)},
          {kV1 + "/app/other/cgroup.procs", others},
          {kV1 + "/app/other/memory.limit_in_bytes", MiB(64)},
          {kV1 + "/app/job/cgroup.procs", "1\n" + self},
          {kV1 + "/app/job/memory.limit_in_bytes", MiB(256)},
          {kV1 + "/app/job/memory.usage_in_bytes", MiB(100)},
          {kV1 + "/lone/cgroup.procs", others}},
         true,
         256,
         100},
        {"v2 in a namespace one level below the mount's root, its group a folder further down",
         {{"proc/self/cgroup", "0::/worker\n"},
          {"proc/self/mountinfo", "30 22 0:26 /.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {kV2 + "/box/memory.max", MiB(300)},
          {kV2 + "/box/memory.current", MiB(200)},
          {kV2 + "/box/cgroup.procs", others},
          {kV2 + "/box/worker/cgroup.procs", self},
          {kV2 + "/box/worker/memory.max", "max\n"}},
         true,
         300,
         200},
        {"a namespace whose group no folder lists",
         {{"proc/self/cgroup", "4:memory:/\n"},
          {"proc/self/mountinfo", aboveV1},
          {kV1 + "/app/job/cgroup.procs", others},
          {kV1 + "/app/job/memory.limit_in_bytes", MiB(256)},
          {kV1 + "/app/cgroup.procs", self}},
         false,
         0,
         0,
         "memory:/ - no folder of "},
        {"v1: the group's limit, its usage less its inactive file pages",
         {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/app/job\n0::/\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/memory.usage_in_bytes", "4194304000\n"},
          {kV1 + "/app/memory.limit_in_bytes", kUnlimited},
          {v1Job + "memory.limit_in_bytes", MiB(512)},
          {v1Job + "memory.usage_in_bytes", MiB(200)},
          {v1Job + "memory.stat", "cache 1\ninactive_file 1048576\nhierarchical_memory_limit 536870912\n"
                                  "total_cache 52428800\ntotal_inactive_file 52428800\n"}},
         true,
         512,
         150},
        {"v1: anonymous pages given back (MADV_FREE) on the file lists are reclaimed as page cache is",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/a/memory.limit_in_bytes", MiB(512)},
          {kV1 + "/a/memory.usage_in_bytes", MiB(300)},
          {kV1 + "/a/memory.stat", "total_cache 73400320\ntotal_rss 241172480\ntotal_shmem 20971520\n"
                                   "total_mapped_file 10485760\ntotal_inactive_file 157286400\n"
                                   "total_active_file 10485760\n"}},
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
          {kV2 + "/user.slice/memory.stat", "anon 1\nfile 157286400\ninactive_file 104857600\nactive_file 52428800\n"
                                            "file_mapped 20971520\nfile_dirty 20971520\nfile_writeback 10485760\n"},
          {kV2 + "/user.slice/app.scope/memory.max", "max\n"},
          {kV2 + "/user.slice/app.scope/memory.current", MiB(300)}},
         true,
         1024,
         470},
        {"v2: anonymous pages given back on the file lists are reclaimed as page cache is",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/a/memory.max", MiB(512)},
          {kV2 + "/a/memory.current", MiB(400)},
          {kV2 + "/a/memory.stat", "anon 293601280\nfile 125829120\nshmem 41943040\nfile_mapped 0\n"
                                   "inactive_file 209715200\nactive_file 0\n"}},
         true,
         512,
         200},
        {"v2: memory.high alone",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/a/memory.max", "max\n"},
          {kV2 + "/a/memory.high", MiB(512)},
          {kV2 + "/a/memory.current", MiB(100)}},
         true,
         512,
         100},
        {"v2: memory.high below memory.max",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/a/memory.max", MiB(1024)},
          {kV2 + "/a/memory.high", MiB(768)},
          {kV2 + "/a/memory.current", MiB(100)}},
         true,
         768,
         100},
        {"v2: memory.max below memory.high",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/a/memory.max", MiB(256)},
          {kV2 + "/a/memory.high", MiB(768)},
          {kV2 + "/a/memory.current", MiB(100)}},
         true,
         256,
         100},
        {"v2: memory.high on the slice above, memory.max on the scope, the slice's use leaving the least room",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {kV2 + "/user.slice/memory.high", MiB(600)},
          {kV2 + "/user.slice/memory.max", "max\n"},
          {kV2 + "/user.slice/memory.current", MiB(500)},
          {kV2 + "/user.slice/app.scope/memory.max", MiB(800)},
          {kV2 + "/user.slice/app.scope/memory.high", "max\n"},
          {kV2 + "/user.slice/app.scope/memory.current", MiB(200)}},
         true,
         600,
         500},
        {"v1: a memory.high file is not v1's",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {kV1 + "/a/memory.limit_in_bytes", kUnlimited},
          {kV1 + "/a/memory.high", MiB(64)}},
         false,
         0,
         0},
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
        std::string unfound;
        ASSERT_EQ(c.found, platform::MemoryGroupFiguresUnder(root.Path(), limit, usage, &unfound));
        EXPECT_EQ(c.found ? c.limitMiB * kMiB : 12345u, limit);
        EXPECT_EQ(c.found ? c.usageMiB * kMiB : 678u, usage);
        EXPECT_EQ(0u, unfound.rfind(c.unfound, 0)) << unfound;
        EXPECT_EQ(*c.unfound == '\0', unfound.empty()) << unfound;
    }
}

// In a cgroup namespace made inside a group, /proc/self/cgroup names the group "/" and the mount's root lies above it
// ("/../.."): the group is the folder whose cgroup.procs lists the process, found with its limit, the same folder (its
// device and inode) as outside.
TEST(PlatformMemoryGroup, AGroupSeenFromACgroupNamespaceMadeInsideIt)
{
    testsupport::MemoryGroup group(256 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    struct stat outside = {};
    ASSERT_EQ(0, ::stat(group.Folder().c_str(), &outside));
    std::string const message = testsupport::InMemoryGroup(group, [&] {
        if (::unshare(CLONE_NEWCGROUP) != 0)
            return std::string("skip: no cgroup namespace can be made here (unshare needs CAP_SYS_ADMIN)");
        ULONGLONG limit = 0, usage = 0;
        std::string folder;
        bool v2 = false;
        struct stat inside = {};
        if (testsupport::ReadFileText("/proc/self/cgroup").find(":/\n") == std::string::npos)
            return "not named /: " + testsupport::ReadFileText("/proc/self/cgroup");
        bool const found = platform::MemoryGroupFigures(limit, usage) && limit == 256 * kMiB &&
                           platform::MemoryGroupFolder(folder, v2) && ::stat(folder.c_str(), &inside) == 0 &&
                           inside.st_dev == outside.st_dev && inside.st_ino == outside.st_ino;
        return found ? std::string() : "not found: " + folder;
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}

// A file written by a process of the group and not yet written back (dirty pages) is page cache that the kernel writes
// back and reclaims under the group's pressure: it leaves the group's working set as it was.
TEST(PlatformMemoryGroup, DirtyPagesOfTheGroupAreRoom)
{
    testsupport::TempFolder folder;
    struct statfs fs = {};
    if (::statfs(folder.Path().c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is in memory (tmpfs): its files are shared memory, not page cache";
    testsupport::MemoryGroup group(512 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const file = folder.Path("dirty.bin");
    constexpr unsigned long long kWritten = 128 * kMiB;
    std::string const message = testsupport::InMemoryGroup(group, [&] {
        ULONGLONG limit = 0, before = 0, after = 0;
        if (!platform::MemoryGroupFigures(limit, before))
            return std::string("no group measured");
        int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string const block(kMiB, 'd');
        for (unsigned long long done = 0; fd >= 0 && done < kWritten; done += kMiB)
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return std::string("not written");
        ::close(fd);
        bool const measured = platform::MemoryGroupFigures(limit, after);
        // Written back before it was measured: nothing dirty to tell.
        if (group.DirtyBytes() < kWritten / 2)
            return std::string("skip: the kernel wrote the file back before it was measured");
        return measured && after < before + 16 * kMiB
                   ? std::string()
                   : "counted: " + std::to_string(before / kMiB) + " MiB before, " + std::to_string(after / kMiB);
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}

// A v2 group whose only limit is memory.high: that is its limit, and the physical figures the log header prints are
// the group's.
TEST(PlatformMemoryGroup, MemoryHighOfARealGroupIsItsLimit)
{
    testsupport::MemoryGroup group(0);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    if (!group.V2())
        GTEST_SKIP() << "memory.high is cgroup v2's, and this machine's memory controller is v1";
    ASSERT_TRUE(group.SetHigh(192 * kMiB));
    std::string const message = testsupport::InMemoryGroup(group, [] {
        ULONGLONG limit = 0, usage = 0;
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        if (!platform::MemoryGroupFigures(limit, usage) || !GlobalMemoryStatusEx(&status))
            return std::string("no limit found");
        return limit == 192 * kMiB && status.ullTotalPhys <= 192 * kMiB
                   ? std::string()
                   : "limit " + std::to_string(limit) + ", total " + std::to_string(status.ullTotalPhys);
    });
    EXPECT_EQ("", message);
}

namespace
{
using Entry = platform::MemoryGroupRecord::Entry;

// A fake tree of a v2 group /a with a limit (or none), and the folder its record goes to.
struct RecordTree
{
    explicit RecordTree(bool limited = true)
    {
        MakeTree(root.Path(), {{"proc/self/cgroup", "0::/a\n"},
                               {"proc/self/mountinfo", kV2Mounts},
                               {kV2 + "/a/memory.max", limited ? MiB(512) : "max\n"},
                               {kV2 + "/a/memory.current", MiB(100)}});
        std::filesystem::create_directories(Folder());
    }
    std::string Folder() const { return root.Path() + "/shm"; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Measures with the record: false when no limit applies.
    bool Measure(platform::MemoryGroupRecord& record) const
    {
        ULONGLONG limit = 0, usage = 0;
        return record.MeasureUnder(root.Path(), Folder(), limit, usage);
    }
    // The record's path (made for an entry, and removed again with it).
    std::string RecordPath() const
    {
        platform::MemoryGroupRecord record;
        Measure(record);
        record.Write(kMiB, true);
        record.Write(0, false);
        return record.Path();
    }

    testsupport::TempFolder root;
};

// An entry as a process writes it, its sequence number `seq`.
Entry MakeEntry(std::uint64_t pid, ULONGLONG untouched, bool holding, std::uint64_t seq = 2)
{
    return Entry{seq,
                 pid,
                 platform::ProcessStartTime(static_cast<DWORD>(pid)),
                 untouched,
                 0,
                 untouched,
                 holding ? 1u : 0u,
                 static_cast<std::uint32_t>(seq)};
}

std::string RecordBytes(std::vector<Entry> const& entries, bool header = true)
{
    std::string bytes(platform::MemoryGroupRecord::HeaderBytes, '\0');
    if (header)
        bytes.replace(0, sizeof(platform::MemoryGroupRecord::Magic), platform::MemoryGroupRecord::Magic,
                      sizeof(platform::MemoryGroupRecord::Magic));
    for (Entry const& entry : entries)
        bytes.append(reinterpret_cast<char const*>(&entry), sizeof(entry));
    return bytes;
}

void WriteRecord(std::string const& path, std::string const& bytes, mode_t mode = 0600)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::fchmod(fd, mode);
    ::close(fd);
}

// A child process that writes its entry to the tree's record and lives until the object goes.
class OtherProcess : public testsupport::RecordHolder
{
public:
    OtherProcess(RecordTree const& tree, ULONGLONG untouched, bool holding, IOptions options = IOptions())
        : RecordHolder(untouched, holding, Measuring(tree, options))
    {
    }
    Entry AsEntry(ULONGLONG untouched, bool holding) const
    {
        return MakeEntry(static_cast<std::uint64_t>(Pid()), untouched, holding);
    }

private:
    static IOptions Measuring(RecordTree const& tree, IOptions options)
    {
        options.m_Measure = [&tree](platform::MemoryGroupRecord& record) { return tree.Measure(record); };
        return options;
    }
};
} // namespace

// Without a limit nothing is read or made. With one a measure makes nothing: the record is made for the first entry,
// the entry's lock held while the process keeps it (no other open file takes it, nor every entry at once, which
// removing the record needs), and the record is removed with its last entry.
TEST(PlatformMemoryGroupRecord, MadeForAnEntryInAGroupWithALimitAndRemovedWithTheLast)
{
    {
        RecordTree const tree(false);
        platform::MemoryGroupRecord record;
        EXPECT_FALSE(tree.Measure(record));
        EXPECT_EQ(std::vector<std::string>(), tree.Names());
    }
    RecordTree const tree;
    platform::MemoryGroupRecord record;
    ULONGLONG limit = 0, usage = 0;
    ASSERT_TRUE(record.MeasureUnder(tree.root.Path(), tree.Folder(), limit, usage));
    EXPECT_EQ(512 * kMiB, limit);
    EXPECT_EQ(100 * kMiB, usage);
    EXPECT_TRUE(record.Seen());
    EXPECT_EQ("", record.Refusal());
    EXPECT_EQ(0u, record.OthersUntouched());
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
    ASSERT_TRUE(record.Write(5 * kMiB, true)) << record.Refusal();
    struct stat info = {};
    ASSERT_EQ(0, ::lstat(record.Path().c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_EQ(4096, info.st_size);
    EXPECT_EQ(tree.Folder(), record.Path().substr(0, record.Path().rfind('/')));
    EXPECT_EQ(0u, record.Path().rfind(tree.Folder() + "/velquin-rooms-" + std::to_string(::geteuid()) + "-v2-", 0));
    std::string const bytes = testsupport::ReadFileText(record.Path());
    Entry own{};
    std::memcpy(&own, bytes.data() + platform::MemoryGroupRecord::HeaderBytes, sizeof(own));
    EXPECT_EQ(0, std::memcmp(bytes.data(), platform::MemoryGroupRecord::Magic, 8));
    EXPECT_EQ(static_cast<std::uint64_t>(::getpid()), own.pid);
    EXPECT_EQ(5 * kMiB, own.untouched);
    EXPECT_EQ(own.seq, own.check);
    // Its lock is the process's while it keeps the entry.
    int const other = ::open(record.Path().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock entry = {};
    entry.l_type = F_WRLCK;
    entry.l_whence = SEEK_SET;
    entry.l_start = platform::MemoryGroupRecord::HeaderBytes;
    entry.l_len = sizeof(Entry);
    struct flock every = entry;
    every.l_len = 4096 - static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes);
    EXPECT_NE(0, ::fcntl(other, F_OFD_SETLK, &entry));
    EXPECT_NE(0, ::fcntl(other, F_OFD_SETLK, &every));
    ::close(other);
    // Written again in place, its sequence number raised.
    ASSERT_TRUE(record.Write(7 * kMiB, 2 * kMiB, 9 * kMiB, true));
    Entry again{};
    std::memcpy(&again, testsupport::ReadFileText(record.Path()).data() + platform::MemoryGroupRecord::HeaderBytes,
                sizeof(again));
    EXPECT_EQ(own.seq + 2, again.seq);
    EXPECT_EQ(7 * kMiB, again.untouched);
    EXPECT_EQ(2 * kMiB, again.announced);
    // Its entry gone, so is the record.
    ASSERT_TRUE(record.Write(0, false));
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
}

// What the group's other live processes set aside counts, of it what they announced, and how many of them hold room;
// the entries of processes that ended count for nothing.
TEST(PlatformMemoryGroupRecord, OtherProcessesCountWhileTheyLive)
{
    RecordTree const tree;
    OtherProcess first(tree, 100 * kMiB, true);
    OtherProcess second(tree, 0, true);
    testsupport::RecordHolder::IOptions announcing;
    announcing.m_Announced = 20 * kMiB;
    OtherProcess third(tree, 30 * kMiB, false, announcing);
    ASSERT_TRUE(first.Written() && second.Written() && third.Written());
    {
        platform::MemoryGroupRecord record;
        ASSERT_TRUE(tree.Measure(record));
        ASSERT_TRUE(record.Seen()) << record.Refusal();
        EXPECT_EQ(130 * kMiB, record.OthersUntouched());
        EXPECT_EQ(20 * kMiB, record.OthersAnnounced());
        EXPECT_EQ(2u, record.OthersHolding());
        // This process's own entry is not among the others'.
        ASSERT_TRUE(record.Write(7 * kMiB, true));
        ASSERT_TRUE(tree.Measure(record));
        EXPECT_EQ(130 * kMiB, record.OthersUntouched());
        EXPECT_EQ(2u, record.OthersHolding());
    }
    first.End();
    third.End();
    {
        platform::MemoryGroupRecord record;
        ASSERT_TRUE(tree.Measure(record));
        EXPECT_EQ(0u, record.OthersUntouched());
        EXPECT_EQ(1u, record.OthersHolding());
        ASSERT_TRUE(record.Write(0, false));
    }
    second.End();
    {
        platform::MemoryGroupRecord record;
        ASSERT_TRUE(tree.Measure(record));
        EXPECT_EQ(0u, record.OthersHolding());
    }
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
}

// A record that is torn, foreign or full of garbage counts only the entries live processes keep, and of those what they
// hold, never more: an entry read torn (its sequence number and its check disagree) counts as holding room with the
// larger of its figures; the process's own entry makes the file a whole record again, the others' bytes kept.
TEST(PlatformMemoryGroupRecord, AGarbageRecordIsReadAsUntrusted)
{
    RecordTree const tree;
    OtherProcess live(tree, 10 * kMiB, true);
    ASSERT_TRUE(live.Written()) << live.Message();
    std::string const path = live.Message();
    Entry const liveEntry = live.AsEntry(10 * kMiB, true);
    Entry torn = liveEntry;
    torn.check += 2;
    Entry badHolding = liveEntry;
    badHolding.holding = 7;
    Entry odd = liveEntry;
    odd.seq = odd.check = 3;
    Entry const garbage{~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0u, ~0u};
    struct Case
    {
        char const* what;
        std::string bytes;
        unsigned long long others;
        unsigned holding;
    } const cases[] = {
        {"an empty file", std::string(), 0, 0},
        {"a torn header", std::string("VQRO"), 0, 0},
        {"a foreign header", RecordBytes({liveEntry}, false), 10 * kMiB, 1},
        {"one live entry", RecordBytes({liveEntry}), 10 * kMiB, 1},
        {"garbage in the entries no process keeps", RecordBytes({liveEntry, garbage, garbage}), 10 * kMiB, 1},
        {"a torn last entry", RecordBytes({liveEntry, liveEntry}).substr(0, 64 + 56 + 20), 10 * kMiB, 1},
        {"a live entry read torn", RecordBytes({torn}), 10 * kMiB, 1},
        {"a live entry whose holding is no flag", RecordBytes({badHolding}), 10 * kMiB, 1},
        {"a live entry whose sequence number is odd", RecordBytes({odd}), 10 * kMiB, 1},
        {"a longer file", RecordBytes({liveEntry}) + std::string(10000, 'x'), 10 * kMiB, 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The same file, so the child keeps the lock of its entry.
        {
            int const fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, ::ftruncate(fd, 0));
            ASSERT_EQ(static_cast<ssize_t>(c.bytes.size()), ::pwrite(fd, c.bytes.data(), c.bytes.size(), 0));
            ::close(fd);
        }
        platform::MemoryGroupRecord record;
        ASSERT_TRUE(tree.Measure(record));
        ASSERT_TRUE(record.Seen()) << record.Refusal();
        EXPECT_EQ(c.others, record.OthersUntouched());
        EXPECT_EQ(c.holding, record.OthersHolding());
        ASSERT_TRUE(record.Write(3 * kMiB, true)) << record.Refusal();
        std::string const stored = testsupport::ReadFileText(path);
        ASSERT_LE(4096u, stored.size());
        EXPECT_EQ(0, std::memcmp(stored.data(), platform::MemoryGroupRecord::Magic, 8));
        Entry own{};
        std::memcpy(&own, stored.data() + platform::MemoryGroupRecord::HeaderBytes + sizeof(Entry), sizeof(own));
        EXPECT_EQ(static_cast<std::uint64_t>(::getpid()), own.pid);
        EXPECT_EQ(3 * kMiB, own.untouched);
        ASSERT_TRUE(record.Write(0, false));
    }
    // Two live entries of the largest figures count as the largest figure.
    Entry huge = liveEntry;
    huge.untouched = huge.held = 1ull << 63;
    OtherProcess second(tree, 1ull << 63, true);
    ASSERT_TRUE(second.Written());
    {
        int const fd = ::open(path.c_str(), O_WRONLY);
        std::string const bytes = RecordBytes({huge, second.AsEntry(1ull << 63, true)});
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), 0));
        ::close(fd);
    }
    platform::MemoryGroupRecord record;
    ASSERT_TRUE(tree.Measure(record));
    EXPECT_EQ(~0ull, record.OthersUntouched());
    EXPECT_EQ(2u, record.OthersHolding());
}

namespace
{
// How many times the record is still to be removed as a process takes an entry in it (before it checks that the
// record is named).
std::atomic<int> g_Removals{0};

void RemoveRecord(std::string const& path)
{
    if (g_Removals-- > 0)
        ::unlink(path.c_str());
}
} // namespace

// A record removed before a process that opened it took its entry there (its last entry gone meanwhile) is made again
// or found again: the entry is kept where the others read it, never in a removed file, and no process plans as if
// alone. A record removed each time is said so: the others are there, unseen.
TEST(PlatformMemoryGroupRecord, ARecordRemovedUnderItsOpenerIsMadeAgain)
{
    RecordTree const tree;
    platform::MemoryGroupRecord::ITakenHook const previous = platform::MemoryGroupRecord::SetTakenHook(&RemoveRecord);
    for (int removals : {1, 3})
    {
        SCOPED_TRACE(std::to_string(removals) + " removals");
        g_Removals = removals;
        std::string const got = testsupport::InChild([&] {
            platform::MemoryGroupRecord record;
            if (!tree.Measure(record) || !record.Write(24 * kMiB, true))
                return "not written: " + record.Refusal();
            std::string const counted = testsupport::InChild([&] {
                platform::MemoryGroupRecord other;
                return tree.Measure(other) ? std::to_string(other.OthersHolding()) + " " +
                                                 std::to_string(other.OthersUntouched() / kMiB)
                                           : std::string("not measured");
            });
            return record.Write(0, false) ? counted : "not given back: " + record.Refusal();
        });
        EXPECT_EQ("1 24", got);
        EXPECT_EQ(std::vector<std::string>(), tree.Names());
    }
    g_Removals = 100;
    platform::MemoryGroupRecord record;
    ASSERT_TRUE(tree.Measure(record));
    EXPECT_FALSE(record.Write(24 * kMiB, true));
    EXPECT_NE(std::string::npos, record.Refusal().find(" was removed each time it was opened")) << record.Refusal();
    g_Removals = 0;
    platform::MemoryGroupRecord::SetTakenHook(previous);
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
}

namespace
{
// A process removing the record: the lock of every entry at once, held through its own open file. The removal ends
// (the file unlinked, the lock let go) the first time a taker finds it, or never.
int g_RemoverFd = -1;
bool g_RemovalEnds = true;
std::atomic<int> g_RemovalsFound{0};

void FinishRemoval(std::string const& path)
{
    ++g_RemovalsFound;
    if (!g_RemovalEnds || g_RemoverFd < 0)
        return;
    ::unlink(path.c_str());
    ::close(g_RemoverFd);
    g_RemoverFd = -1;
}

bool StartRemoval(std::string const& path)
{
    g_RemoverFd = ::open(path.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes);
    whole.l_len = static_cast<off_t>(YLimits::MemoryGroupRecordEntries * sizeof(Entry));
    return g_RemoverFd >= 0 && ::fcntl(g_RemoverFd, F_OFD_SETLK, &whole) == 0;
}

// What another process of the group counts: how many others hold room, and what they set aside (MiB).
std::string Counted(RecordTree const& tree)
{
    return testsupport::InChild([&] {
        platform::MemoryGroupRecord other;
        return tree.Measure(other)
                   ? std::to_string(other.OthersHolding()) + " " + std::to_string(other.OthersUntouched() / kMiB)
                   : std::string("not measured");
    });
}
} // namespace

// A process that finds every entry locked at once by another removing the record (which found none kept) keeps its
// entry at the record's next name at once, where the others read it, whether the removal ends or never does (its
// process stopped inside it): it never plans alone, nor waits for the remover.
TEST(PlatformMemoryGroupRecord, ATakerBesideTheRecordsRemoverKeepsItsEntryAtTheNextName)
{
    RecordTree const tree;
    std::string const path = tree.RecordPath();
    platform::MemoryGroupRecord::ITakenHook const previous =
        platform::MemoryGroupRecord::SetRemovingHook(&FinishRemoval);
    for (bool ends : {true, false})
    {
        SCOPED_TRACE(ends ? "a removal that ends" : "a removal that never ends");
        WriteRecord(path, RecordBytes({}));
        std::string const got = testsupport::InChild([&] {
            g_RemovalEnds = ends;
            if (!StartRemoval(path))
                return std::string("no removal started");
            platform::MemoryGroupRecord record;
            if (!tree.Measure(record) || !record.Write(24 * kMiB, true))
                return std::to_string(g_RemovalsFound.load()) + " found, not written: " + record.Refusal();
            // Made again at its name once removed, else kept at the next.
            std::string const where = record.Path() == path + (ends ? "" : ".1") ? "" : " in " + record.Path();
            std::string const counted = Counted(tree);
            return record.Write(0, false) ? counted + ", " + std::to_string(g_RemovalsFound.load()) + " found" + where
                                          : "not given back: " + record.Refusal();
        });
        EXPECT_EQ("1 24, 1 found", got);
        ::unlink(path.c_str());
        EXPECT_EQ(std::vector<std::string>(), tree.Names());
    }
    platform::MemoryGroupRecord::SetRemovingHook(previous);
}

namespace
{
// A remover held just before its unlink: it says so through the first pipe, then waits for a byte of the second.
int g_UnlinkHeld = -1;
int g_UnlinkGo = -1;

void HoldBeforeUnlink(std::string const&)
{
    char go = 0;
    if (::write(g_UnlinkHeld, "h", 1) != 1 || ::read(g_UnlinkGo, &go, 1) < 0)
        ::_exit(3);
}
} // namespace

// The last process of a record to give its entry back removes it, under the lock of every entry; held just before it
// unlinks the record (stopped there, as long as it may be), the group's processes that take entries meanwhile keep
// them at the record's next name and count each other there, and the remover, let go, unlinks its own record alone.
TEST(PlatformMemoryGroupRecord, ARemoverHeldBeforeItsUnlinkLeavesTheOthersTheirRecord)
{
    RecordTree const tree;
    std::string const path = tree.RecordPath();
    int held[2] = {-1, -1}, go[2] = {-1, -1};
    ASSERT_EQ(0, ::pipe(held));
    ASSERT_EQ(0, ::pipe(go));
    pid_t const remover = ::fork();
    if (remover == 0)
    {
        g_UnlinkHeld = held[1];
        g_UnlinkGo = go[0];
        platform::MemoryGroupRecord::SetUnlinkHook(&HoldBeforeUnlink);
        platform::MemoryGroupRecord record;
        bool const kept = tree.Measure(record) && record.Write(16 * kMiB, true) && record.Path() == path;
        ::_exit(kept && record.Write(0, false) ? 0 : 1);
    }
    char said = 0;
    ASSERT_EQ(1, ::read(held[0], &said, 1)) << "the remover was not held";
    // Two processes decode meanwhile: each keeps its entry, and each is counted.
    OtherProcess first(tree, 24 * kMiB, true), second(tree, 8 * kMiB, true);
    EXPECT_TRUE(first.Written()) << first.Message();
    EXPECT_TRUE(second.Written()) << second.Message();
    EXPECT_EQ(path + ".1", first.Message());
    EXPECT_EQ("2 32", Counted(tree));
    EXPECT_EQ(1, ::write(go[1], "g", 1));
    EXPECT_EQ(0, testsupport::AwaitChild(remover, std::chrono::seconds(60)));
    EXPECT_FALSE(testsupport::PathExists(path));
    EXPECT_TRUE(testsupport::PathExists(path + ".1"));
    EXPECT_EQ("2 32", Counted(tree));
    first.End();
    second.End();
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
    for (int fd : {held[0], held[1], go[0], go[1]})
        ::close(fd);
}

// A record whose 72 entries are all kept sends the next process to the record's next name, where every process of the
// group counts it.
TEST(PlatformMemoryGroupRecord, AFullRecordSendsTheNextProcessToTheNextName)
{
    RecordTree const tree;
    std::string const path = tree.RecordPath();
    // Every entry kept: written as a live process's and locked through an open file of its own.
    std::vector<Entry> const entries(YLimits::MemoryGroupRecordEntries, MakeEntry(::getpid(), kMiB, true));
    WriteRecord(path, RecordBytes(entries) + std::string(4096 - 64 - entries.size() * sizeof(Entry), '\0'));
    std::vector<int> keepers;
    for (std::size_t slot = 0; slot < entries.size(); ++slot)
    {
        int const fd = ::open(path.c_str(), O_RDWR);
        struct flock entry = {};
        entry.l_type = F_WRLCK;
        entry.l_whence = SEEK_SET;
        entry.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes + slot * sizeof(Entry));
        entry.l_len = sizeof(Entry);
        ASSERT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &entry));
        keepers.push_back(fd);
    }
    OtherProcess next(tree, 24 * kMiB, true);
    EXPECT_TRUE(next.Written()) << next.Message();
    EXPECT_EQ(path + ".1", next.Message());
    EXPECT_EQ(std::to_string(entries.size() + 1) + " " + std::to_string(entries.size() + 24), Counted(tree));
    next.End();
    for (int fd : keepers)
        ::close(fd);
    ::unlink(path.c_str());
    EXPECT_EQ(std::vector<std::string>(), tree.Names());
}

// Anything but a regular file of this user with mode 0600 at the record's name is left alone, and the record kept at
// its next name, where every process of the group reads it. So when such a file takes the record's name while a
// process keeps its entry there: at its next measure the process takes its entry anew at the next name.
TEST(PlatformMemoryGroupRecord, AnythingButItsOwnFileAtTheNameSendsTheRecordToTheNextName)
{
    RecordTree const tree;
    std::string const path = tree.RecordPath();
    std::string const target = tree.root.Path() + "/target";
    struct Case
    {
        char const* what;
        std::function<bool()> make;
    } const cases[] = {
        {"a link to a file",
         [&] {
             testsupport::WriteFileText(target, "kept");
             return ::symlink(target.c_str(), path.c_str()) == 0;
         }},
        {"a link to nothing", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }},
        {"a folder", [&] { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"a pipe", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a file others may read",
         [&] {
             WriteRecord(path, RecordBytes({}), 0644);
             return true;
         }},
        {"a file of another user",
         [&] {
             WriteRecord(path, RecordBytes({}));
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         }},
    };
    for (bool whileKept : {false, true})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (whileKept ? ", put there while an entry is kept" : ""));
            std::remove(target.c_str());
            std::string const got = testsupport::InChild([&] {
                platform::MemoryGroupRecord record;
                ULONGLONG limit = 0, usage = 0;
                if (whileKept && !(tree.Measure(record) && record.Write(kMiB, true) && record.Path() == path &&
                                   ::rename(path.c_str(), (path + ".gone").c_str()) == 0))
                    return std::string("no entry kept first");
                if (!c.make())
                    return std::string("skip");
                bool const measured = record.MeasureUnder(tree.root.Path(), tree.Folder(), limit, usage);
                bool const written = measured && limit == 512 * kMiB && record.Seen() && record.Write(kMiB, true);
                std::string const found = written ? record.Path() : "not written: " + record.Refusal();
                std::string const counted = Counted(tree);
                record.Write(0, false);
                return found + ", " + counted;
            });
            std::remove((path + ".gone").c_str());
            if (got == "skip")
            {
                std::filesystem::remove_all(path);
                continue;
            }
            EXPECT_EQ(path + ".1, 1 1", got);
            struct stat info = {};
            EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << "left in place";
            EXPECT_FALSE(std::filesystem::exists(target) && testsupport::ReadFileText(target) != "kept");
            std::filesystem::remove_all(path);
            EXPECT_EQ(std::vector<std::string>(), tree.Names());
        }
}

namespace
{
constexpr uid_t kOtherUser = 65534;
// A user whom the tests give a home in a password database of their own.
constexpr uid_t kHomeUser = 64123;

// Runs the check in a child process, as the user given when that is not this one; the child's message (empty when the
// check held).
std::string InChild(std::function<std::string()> const& check, uid_t user = ::geteuid())
{
    return testsupport::InChild([&] {
        return user == ::geteuid() || (::setgid(user) == 0 && ::setuid(user) == 0)
                   ? check()
                   : "cannot take user " + std::to_string(user);
    });
}

// The owner and mode of a path, not followed when it is a link.
std::string OwnerAndMode(std::string const& path)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0)
        return "missing";
    char text[48];
    std::snprintf(text, sizeof(text), "%u %o", static_cast<unsigned>(info.st_uid), info.st_mode & 07777);
    return text;
}
} // namespace

// A user's records live where only that user (or root) can make names, chosen from what is there and never from the
// environment: root's in /run/velquin; another user's in /run/user/UID while that is a folder of theirs with mode 0700,
// else in .cache/velquin under their home when the home and .cache are folders of theirs that no one else may write,
// else in a folder of theirs in /dev/shm. What another user puts at the name the record had in /dev/shm (a file of
// their own, a link) changes nothing, nor does another user holding /dev/shm/velquin-UID for a user with a home; where
// another user holds that name for a user with neither, or it is anything but a folder of the user with mode 0700, it
// is passed over with a reason to warn of, for a folder of theirs beside it under a name drawn at random, which the
// user's next process finds. A home whose .cache or .cache/velquin another user holds, or with a link at
// .cache/velquin, is passed over with a reason to warn of.
TEST(PlatformMemoryGroupRecord, EachUserKeepsItsRecordsWhereOnlyItMakesNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making names as another user needs root";
    RecordTree const tree;
    std::string const root = tree.root.Path(), shm = root + "/dev/shm";
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    std::filesystem::create_directories(shm);
    ASSERT_EQ(0, ::chmod((root + "/dev").c_str(), 0755));
    ASSERT_EQ(0, ::chmod(shm.c_str(), 01777));
    ASSERT_EQ(0, ::mkdir((root + "/run").c_str(), 0755));

    // Root's record, beside what another user made at its name in /dev/shm.
    std::string const name = tree.RecordPath().substr(tree.Folder().size() + 1);
    std::string const squatted = shm + "/" + name, theirs = root + "/theirs";
    testsupport::WriteFileText(theirs, "theirs");
    ASSERT_EQ(0, ::chown(theirs.c_str(), kOtherUser, kOtherUser));
    for (bool link : {false, true})
    {
        SCOPED_TRACE(link ? "a link at root's name" : "another user's file at root's name");
        if (link)
            ASSERT_EQ(0, ::symlink(theirs.c_str(), squatted.c_str()));
        else
            WriteRecord(squatted, RecordBytes({}));
        ASSERT_EQ(0, ::lchown(squatted.c_str(), kOtherUser, kOtherUser));
        platform::MemoryGroupRecord record;
        ULONGLONG limit = 0, usage = 0;
        ASSERT_TRUE(record.MeasureUnder(root, std::string(), limit, usage));
        ASSERT_TRUE(record.Write(kMiB, true)) << record.Refusal();
        EXPECT_EQ(root + "/run/velquin/" + name, record.Path());
        EXPECT_EQ("0 700", OwnerAndMode(root + "/run/velquin"));
        EXPECT_EQ("0 600", OwnerAndMode(record.Path()));
        ASSERT_TRUE(record.Write(0, false));
        EXPECT_EQ(std::to_string(kOtherUser) + (link ? " 777" : " 600"), OwnerAndMode(squatted));
        EXPECT_EQ("theirs", testsupport::ReadFileText(theirs));
        std::remove(squatted.c_str());
    }

    // Another user's folder, chosen and checked as that user, with XDG_RUNTIME_DIR unset and naming a folder of theirs.
    struct passwd const* const entry = ::getpwuid(kOtherUser);
    ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' &&
                std::string(entry->pw_dir) != "/")
        << "user " << kOtherUser << " has no home folder in the password database";
    std::string const own = shm + "/velquin-" + std::to_string(kOtherUser), runtime = root + "/runtime";
    std::string const session = root + "/run/user/" + std::to_string(kOtherUser), home = root + entry->pw_dir;
    std::string const cache = home + "/.cache", homeFolder = cache + "/velquin", elsewhere = root + "/elsewhere";
    std::filesystem::create_directories(std::filesystem::path(home).parent_path());
    ASSERT_EQ(0, ::mkdir((root + "/run/user").c_str(), 0755));
    auto const make = [&](std::string const& path, mode_t mode, uid_t owner) {
        return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 &&
               ::chown(path.c_str(), owner, owner) == 0;
    };
    auto const theirHome = [&] { return make(home, 0755, kOtherUser); };
    struct Case
    {
        char const* what;
        std::function<bool()> prepare;
        std::string folder; // the folder chosen, or empty
        char const* refusal;
        char const* passedOver = ""; // why the home's folder or the /dev/shm name was passed over, warned of
        bool drawn = false;          // the folder chosen is one of theirs beside the /dev/shm name, named at random
    } const cases[] = {
        {"nothing there: a folder of theirs in /dev/shm, made", [] { return true; }, own, ""},
        {"a session folder of theirs", [&] { return make(session, 0700, kOtherUser); }, session, ""},
        {"a session folder others may read", [&] { return make(session, 0755, kOtherUser); }, own, ""},
        {"a session folder of another user", [&] { return make(session, 0700, 0); }, own, ""},
        {"a link as the session folder",
         [&] { return make(elsewhere, 0700, kOtherUser) && ::symlink(elsewhere.c_str(), session.c_str()) == 0; }, own,
         ""},
        {"a home of theirs: .cache/velquin in it, made", theirHome, homeFolder, ""},
        {"a session folder and a home", [&] { return make(session, 0700, kOtherUser) && theirHome(); }, session, ""},
        {"a home that others may write", [&] { return make(home, 0777, kOtherUser); }, own, ""},
        {"a home of another user", [&] { return make(home, 0755, 0); }, own, ""},
        {"a home whose .cache is another user's", [&] { return theirHome() && make(cache, 0755, 0); }, own, "",
         "is held by another user"},
        {"a home whose .cache is a link to a folder of theirs",
         [&] {
             return theirHome() && make(elsewhere, 0700, kOtherUser) &&
                    ::symlink(elsewhere.c_str(), cache.c_str()) == 0;
         },
         homeFolder, ""},
        {"a link at .cache/velquin",
         [&] {
             return theirHome() && make(cache, 0700, kOtherUser) && make(elsewhere, 0700, kOtherUser) &&
                    ::symlink(elsewhere.c_str(), homeFolder.c_str()) == 0;
         },
         own, "", "a link in place of "},
        {"a .cache/velquin of another user",
         [&] { return theirHome() && make(cache, 0700, kOtherUser) && make(homeFolder, 0700, 0); }, own, "",
         "is held by another user"},
        {"a .cache/velquin of theirs others may read",
         [&] { return theirHome() && make(cache, 0700, kOtherUser) && make(homeFolder, 0755, kOtherUser); }, own, ""},
        {"a home, and its /dev/shm name held by another user", [&] { return theirHome() && make(own, 0700, 0); },
         homeFolder, ""},
        {"neither, and the /dev/shm name held by another user", [&] { return make(own, 0700, 0); }, "", "",
         "is held by another user", true},
        {"neither, and a link at the /dev/shm name",
         [&] { return make(elsewhere, 0700, kOtherUser) && ::symlink(elsewhere.c_str(), own.c_str()) == 0; }, "", "",
         "a link in place of ", true},
        {"neither, and a file at the /dev/shm name",
         [&] {
             testsupport::WriteFileText(own, "x");
             return ::chown(own.c_str(), kOtherUser, kOtherUser) == 0;
         },
         "", "", "not a folder: ", true},
        {"neither, and a folder of theirs others may read at the /dev/shm name",
         [&] { return make(own, 0755, kOtherUser); }, "", "", "not a folder of this user with mode 0700: ", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.prepare());
        // The folder drawn by the first process of the user, which the next finds and uses.
        std::string drawn;
        for (bool variable : {false, true})
        {
            SCOPED_TRACE(variable ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
            ASSERT_TRUE(!variable || make(runtime, 0700, kOtherUser));
            std::string const got = InChild(
                [&] {
                    if (variable)
                        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
                    else
                        ::unsetenv("XDG_RUNTIME_DIR");
                    platform::MemoryGroupRecord record;
                    ULONGLONG limit = 0, usage = 0;
                    bool const made =
                        record.MeasureUnder(root, std::string(), limit, usage) && record.Write(kMiB, true);
                    std::string const path = made ? record.Path() : std::string();
                    if (made)
                        record.Write(0, false);
                    std::string const answer =
                        path.substr(0, path.rfind('/')) + "|" + record.PassedOver() + "|" + record.Refusal();
                    return made == record.Refusal().empty() ? answer : "answer and reason disagree: " + answer;
                },
                kOtherUser);
            std::filesystem::remove_all(runtime);
            std::size_t const bar = got.find('|'), second = got.find('|', bar + 1);
            ASSERT_NE(std::string::npos, second) << got;
            if (c.drawn)
            {
                std::string const folder = got.substr(0, bar);
                EXPECT_EQ(0u, folder.rfind(own + "-", 0)) << folder;
                EXPECT_EQ(own.size() + 17, folder.size()) << folder;
                EXPECT_EQ(std::to_string(kOtherUser) + " 700", OwnerAndMode(folder));
                EXPECT_TRUE(drawn.empty() || drawn == folder) << drawn << " then " << folder;
                drawn = folder;
            }
            else
                EXPECT_EQ(c.folder, got.substr(0, bar));
            std::string const passedOver = got.substr(bar + 1, second - bar - 1);
            EXPECT_EQ(*c.passedOver == '\0', passedOver.empty()) << passedOver;
            EXPECT_NE(std::string::npos, passedOver.find(c.passedOver)) << passedOver;
            std::string const refusal = got.substr(second + 1);
            EXPECT_EQ(*c.refusal == '\0', refusal.empty()) << refusal;
            EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << refusal;
            EXPECT_TRUE(refusal.empty() || refusal.find(own) != std::string::npos) << refusal;
            if (c.folder == own || c.folder == homeFolder)
            {
                EXPECT_EQ(std::to_string(kOtherUser) + " 700", OwnerAndMode(c.folder));
            }
        }
        if (c.folder == homeFolder && std::string(c.what).find("link") == std::string::npos)
        {
            EXPECT_EQ(std::to_string(kOtherUser) + " 700", OwnerAndMode(cache));
        }
        for (std::string const& made : {own, session, home, elsewhere, drawn})
            if (!made.empty())
                std::filesystem::remove_all(made);
    }
}

// A record whose page cannot be written (a file-size limit, a full file system, one without an inode left) is not
// used: the process measures the group and keeps no entry, with the reason (it counts the group as unseen), and leaves
// no file behind.
TEST(PlatformMemoryGroupRecord, ARecordThatCannotBeWrittenIsNotUsed)
{
    RecordTree const tree;
    std::string const folder = tree.Folder();
    // A file system of its own over the folder, in a mount namespace of the child's.
    auto const mountFull = [&](char const* options, bool fill) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
            return false;
        if (fill)
            testsupport::WriteFileText(folder + "/filler", std::string(4096, 'f'));
        return true;
    };
    struct Case
    {
        char const* what;
        std::function<bool()> prepare;
        char const* reason;
    } const cases[] = {
        {"a file-size limit",
         [] {
             struct rlimit const none = {0, 0};
             return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &none) == 0;
         },
         "cannot write "},
        {"a full file system", [&] { return mountFull("size=4k,mode=0700", true); }, "cannot write "},
        {"no inode left", [&] { return mountFull("size=1m,nr_inodes=1,mode=0700", false); }, "cannot make "},
    };
    std::string notRun;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const got = InChild([&] {
            if (!c.prepare())
                return std::string("not prepared");
            platform::MemoryGroupRecord record;
            ULONGLONG limit = 0, usage = 0;
            bool const measured = record.MeasureUnder(tree.root.Path(), folder, limit, usage);
            bool const written = record.Write(kMiB, true);
            bool left = false;
            for (auto const& entry : std::filesystem::directory_iterator(folder))
                left = left || entry.path().filename().string().rfind(platform::MemoryGroupRecord::NamePrefix, 0) == 0;
            return std::string(measured && limit == 512 * kMiB ? "" : "not measured ") + (written ? "written " : "") +
                   (left ? "left " : "") + record.Refusal();
        });
        if (got == "not prepared")
        {
            notRun += std::string(" ") + c.what + ";";
            continue;
        }
        EXPECT_EQ(0u, got.find(c.reason)) << got;
        EXPECT_NE(std::string::npos, got.find(folder)) << got;
    }
    if (!notRun.empty())
        std::printf("not run (a mount namespace cannot be made here):%s\n", notRun.c_str());
}

// The first time a process opens a record folder it removes the records in which no process keeps an entry (the last of
// a group killed while it held room, the group then removed): each under the lock of every entry at once, so a record
// one of whose entries is kept stays, whatever its bytes say; so does anything that is not a regular file of this user
// with mode 0600, and the names of other builds' records.
TEST(PlatformMemoryGroupRecord, RecordsInWhichNoProcessKeepsAnEntryAreRemoved)
{
    RecordTree const tree;
    std::string const folder = tree.Folder();
    OtherProcess live(tree, kMiB, true);
    ASSERT_TRUE(live.Written());
    Entry dead{};
    {
        OtherProcess ended(tree, kMiB, true);
        ASSERT_TRUE(ended.Written());
        dead = ended.AsEntry(kMiB, true);
    }
    std::string const target = tree.root.Path() + "/target";
    WriteRecord(target, RecordBytes({dead}));
    int kept = -1;
    std::string const prefix = platform::MemoryGroupRecord::NamePrefix;
    struct Case
    {
        std::string name;
        std::function<void(std::string const& path)> make;
        bool kept;
    } const cases[] = {
        {prefix + "0-v1-1-1", [&](std::string const& path) { WriteRecord(path, RecordBytes({dead})); }, false},
        {prefix + "0-v1-1-2", [&](std::string const& path) { WriteRecord(path, std::string()); }, false},
        {prefix + "0-v1-1-3",
         [&](std::string const& path) {
             // An entry kept by this process's open file, its bytes free.
             WriteRecord(path, RecordBytes({dead}));
             kept = ::open(path.c_str(), O_RDWR);
             struct flock entry = {};
             entry.l_type = F_WRLCK;
             entry.l_whence = SEEK_SET;
             entry.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes + 5 * sizeof(Entry));
             entry.l_len = sizeof(Entry);
             ASSERT_EQ(0, ::fcntl(kept, F_OFD_SETLK, &entry));
         },
         true},
        {prefix + "0-v1-1-5", [&](std::string const& path) { WriteRecord(path, RecordBytes({dead}), 0644); }, true},
        {prefix + "0-v1-1-6", [&](std::string const& path) { ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())); },
         true},
        {prefix + "0-v1-1-7",
         [&](std::string const& path) {
             WriteRecord(path, RecordBytes({dead}));
             if (::geteuid() == 0)
             {
                 ASSERT_EQ(0, ::chown(path.c_str(), kOtherUser, kOtherUser));
             }
         },
         ::geteuid() == 0},
        {prefix + "0-v1-1-8", [&](std::string const& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)); }, true},
        {"velquin-room-0-v1-1-9", [&](std::string const& path) { WriteRecord(path, RecordBytes({dead})); }, true},
        {"other-name", [&](std::string const& path) { WriteRecord(path, RecordBytes({dead})); }, true},
    };
    for (Case const& c : cases)
        c.make(folder + "/" + c.name);
    // A fresh process opens the folder.
    std::string const got = InChild([&] {
        platform::MemoryGroupRecord record;
        return tree.Measure(record) && record.Seen() ? std::string() : "not seen: " + record.Refusal();
    });
    EXPECT_EQ("", got);
    for (Case const& c : cases)
        EXPECT_EQ(c.kept, std::filesystem::symlink_status(folder + "/" + c.name).type() !=
                              std::filesystem::file_type::not_found)
            << c.name;
    EXPECT_EQ(RecordBytes({dead}), testsupport::ReadFileText(target));
    // The group's own record holds the live entry still.
    {
        platform::MemoryGroupRecord record;
        ASSERT_TRUE(tree.Measure(record));
        EXPECT_EQ(1u, record.OthersHolding());
    }
    ::close(kept);
}

// An entry is of a live process while the process holds the entry's lock, whatever PID namespace it is in: the entry of
// a holder that is the first process of a PID namespace of its own (its pid there names another process here) stays
// through a fresh process's sweep of the folder and counts in the record; it goes with the holder. So does the entry
// of a holder whose child, made by fork, outlives it: the child keeps nothing of its lock.
TEST(PlatformMemoryGroupRecord, AnEntryLivesWhileItsProcessHoldsItsLock)
{
    // Another group's tree, whose record this process opens in the same folder first, so that it sweeps the folder.
    RecordTree const tree, other;
    int linger[2];
    ASSERT_EQ(0, ::pipe(linger));
    testsupport::RecordHolder::IOptions inNamespace, forking;
    inNamespace.m_OwnPidNamespace = true;
    forking.m_Written = [&] {
        if (::fork() == 0)
        {
            char ignored = 0;
            ::close(linger[1]);
            ::_exit(::read(linger[0], &ignored, 1) >= 0 ? 0 : 1);
        }
    };
    struct Case
    {
        char const* what;
        testsupport::RecordHolder::IOptions options;
    } const cases[] = {
        {"a holder in a PID namespace of its own", inNamespace},
        {"a holder whose child outlives it", forking},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        OtherProcess holder(tree, 24 * kMiB, true, c.options);
        if (holder.Message().rfind("skip: ", 0) == 0)
        {
            std::printf("not run: %s: %s\n", c.what, holder.Message().c_str() + 6);
            continue;
        }
        ASSERT_TRUE(holder.Written()) << holder.Message();
        std::string const path = holder.Message();
        // What a fresh process finds: whether the record is there after its sweep, and what it counts there.
        auto const seen = [&] {
            return InChild([&] {
                platform::MemoryGroupRecord first, record;
                ULONGLONG limit = 0, usage = 0;
                bool const opened = first.MeasureUnder(other.root.Path(), tree.Folder(), limit, usage);
                bool const kept = testsupport::PathExists(path);
                bool const measured = tree.Measure(record);
                return std::string(opened && measured ? "" : "not measured ") + (kept ? "kept " : "gone ") +
                       std::to_string(record.OthersHolding()) + " " + std::to_string(record.OthersUntouched() / kMiB);
            });
        };
        EXPECT_EQ("kept 1 24", seen());
        holder.End();
        EXPECT_EQ("gone 0 0", seen());
    }
    ::close(linger[0]);
    ::close(linger[1]);
}

// A process keeps one entry: when its record folder changes (a session folder made or gone since) or its group does,
// its entry comes along to the record it opens next, and leaves the one it was in; where it gives its room back, its
// entry goes, even from a folder that held no record of the group.
TEST(PlatformMemoryGroupRecord, AnEntryComesAlongToTheRecordOpenedNext)
{
    RecordTree const tree;
    std::string const next = tree.root.Path() + "/next", last = tree.root.Path() + "/last";
    ASSERT_EQ(0, ::mkdir(next.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(last.c_str(), 0700));
    // What another process counts in the first record and in the next.
    auto const counted = [&] {
        return InChild([&] {
            platform::MemoryGroupRecord first, now;
            ULONGLONG ignored = 0;
            bool const measured = tree.Measure(first) && now.MeasureUnder(tree.root.Path(), next, ignored, ignored);
            return std::string(measured ? "" : "not measured ") + "first " + std::to_string(first.OthersHolding()) +
                   " " + std::to_string(first.OthersUntouched() / kMiB) + ", next " +
                   std::to_string(now.OthersHolding()) + " " + std::to_string(now.OthersUntouched() / kMiB);
        });
    };
    std::string const got = InChild([&] {
        platform::MemoryGroupRecord first, second, third;
        ULONGLONG limit = 0, usage = 0;
        if (!tree.Measure(first) || !first.Write(24 * kMiB, true))
            return std::string("not written");
        if (!second.MeasureUnder(tree.root.Path(), next, limit, usage) || !second.Write(24 * kMiB, true))
            return "not written next: " + second.Refusal();
        std::string const moved = counted();
        // Given back where no record of the group is: its entry goes, and no record is made there.
        if (!third.MeasureUnder(tree.root.Path(), last, limit, usage) || !third.Write(0, false))
            return moved + "; not given back: " + third.Refusal();
        return moved + "; " + counted() + (std::filesystem::is_empty(last) ? "" : ", a record left");
    });
    EXPECT_EQ("first 0 0, next 1 24; first 0 0, next 0 0", got);
}

namespace
{
// A real memory group of 512 MiB, and a folder of the test's that others may read, holding a password database that
// gives kHomeUser the home `home` there.
struct UsersInGroup
{
    UsersInGroup()
    {
        ::chmod(temp.Path().c_str(), 0755);
        testsupport::WriteFileText(passwd, testsupport::PasswordsWithHome(kHomeUser, home));
        ::chmod(passwd.c_str(), 0644);
    }
    // Why the test cannot run here; empty when it can.
    std::string Skip() const
    {
        return ::geteuid() != 0 ? "taking other users needs root"
               : group.Made()   ? std::string()
                                : "no memory group can be made here: " + group.Reason();
    }
    // In a child: joins the group and takes the user.
    bool Enter(uid_t user) const
    {
        return testsupport::JoinMemoryGroup(procs.c_str()) && ::setgid(user) == 0 && ::setuid(user) == 0;
    }

    testsupport::MemoryGroup group{512 * kMiB};
    testsupport::TempFolder temp;
    std::string const home = temp.Path("home"), passwd = temp.Path("passwd"), procs = group.ProcsFile();
};

// What a process finds that measures with its group's record: the record's folder, how many others hold room and what
// they set aside (MiB), and why not where it is not the record at `first` or not shared.
std::string Found(platform::MemoryGroupRecord& record, std::string const& first)
{
    ULONGLONG limit = 0, usage = 0;
    record.Measure(limit, usage);
    std::string const& path = record.Path();
    return path.substr(0, path.rfind('/')) + " " + std::to_string(record.OthersHolding()) + " " +
           std::to_string(record.OthersUntouched() / kMiB) + (path == first ? "" : " apart from " + first) +
           record.Refusal();
}
} // namespace

// Processes of one user in one group keep one record whatever their environment: the first with XDG_RUNTIME_DIR naming
// a folder of theirs, the second without it, the second counts the first's entry, and has no reason not to share. So
// for a user with a session folder, one with a home (also when another user holds their /dev/shm name), and one with
// neither; each in a mount namespace of a child's own, with /dev/shm and /run of its own and a password database that
// gives a user a home of the test's.
TEST(PlatformMemoryGroupRecord, ProcessesOfOneUserShareOneRecordWhateverTheirEnvironment)
{
    UsersInGroup const users;
    if (!users.Skip().empty())
        GTEST_SKIP() << users.Skip();
    std::string const &home = users.home, runtime = users.temp.Path("runtime"), &passwd = users.passwd;
    std::string const session = "/run/user/" + std::to_string(kOtherUser);
    auto const make = [](std::string const& path, mode_t mode, uid_t owner) {
        return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 &&
               ::chown(path.c_str(), owner, owner) == 0;
    };
    struct Case
    {
        char const* what;
        uid_t user;
        std::function<bool()> prepare;
        std::string folder;
    } const cases[] = {
        {"a user with a session folder", kOtherUser, [&] { return make(session, 0700, kOtherUser); }, session},
        {"a user with a home", kHomeUser, [&] { return make(home, 0755, kHomeUser); }, home + "/.cache/velquin"},
        {"a user with a home whose /dev/shm name another user holds", kHomeUser,
         [&] { return make(home, 0755, kHomeUser) && make("/dev/shm/velquin-" + std::to_string(kHomeUser), 0700, 0); },
         home + "/.cache/velquin"},
        {"a user with neither", kOtherUser, [] { return true; }, "/dev/shm/velquin-" + std::to_string(kOtherUser)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const got = testsupport::InChild([&] {
            if (!testsupport::PrivateMounts(passwd))
                return "skip: no mount namespace can be made here: " + std::string(std::strerror(errno));
            if (!c.prepare() || !make(runtime, 0700, c.user))
                return std::string("not prepared");
            auto const enter = [&](bool variable) {
                return users.Enter(c.user) && (variable ? ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1)
                                                        : ::unsetenv("XDG_RUNTIME_DIR")) == 0;
            };
            testsupport::RecordHolder::IOptions options;
            options.m_Enter = [&] { return enter(true); };
            testsupport::RecordHolder first(24 * kMiB, true, options);
            if (!first.Written())
                return "the first wrote nothing: " + first.Message();
            return testsupport::InChild([&] {
                if (!enter(false))
                    return std::string("the second not readied");
                platform::MemoryGroupRecord record;
                return Found(record, first.Message());
            });
        });
        if (got.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << got.substr(6);
        EXPECT_EQ(c.folder + " 1 24", got);
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(runtime);
    }
}

// A home that cannot take a record (a full file system, one without an inode left, one over the user's quota, a
// read-only one) is passed over for /dev/shm, where the user's processes share one record, and nothing is made in it;
// a home that fills once its record is made keeps it, and a later process writes its entry there. Each home a small
// file system of its own in a mount namespace of a child's, with /dev/shm and /run of its own and a password database
// that gives the user that home.
TEST(PlatformMemoryGroupRecord, AHomeThatCannotTakeARecordIsPassedOver)
{
    UsersInGroup const users;
    if (!users.Skip().empty())
        GTEST_SKIP() << users.Skip();
    std::string const &home = users.home, &passwd = users.passwd, id = std::to_string(kHomeUser);
    ASSERT_EQ(0, ::mkdir(home.c_str(), 0755));
    // Fills the home's file system (as root, who may use it all).
    auto const fill = [&] {
        int const fd = ::open((home + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string const block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0)
        {
        }
        return fd >= 0 && ::close(fd) == 0;
    };
    struct Case
    {
        char const* what;
        char const* options; // of the home's tmpfs
        unsigned long flags;
        bool full;      // filled before the first process
        bool fillLater; // filled once the first process wrote its entry
        std::string folder;
    } const cases[] = {
        {"a full home", "size=64k,mode=0755", 0, true, false, "/dev/shm/velquin-" + id},
        {"a home without an inode left", "size=64k,nr_inodes=1,mode=0755", 0, false, false, "/dev/shm/velquin-" + id},
        {"a home over the user's quota", "size=1m,mode=0755,usrquota,usrquota_block_hardlimit=1k", 0, false, false,
         "/dev/shm/velquin-" + id},
        {"a read-only home", "size=64k,mode=0755", MS_RDONLY, false, false, "/dev/shm/velquin-" + id},
        {"a home that fills once its record is made", "size=64k,mode=0755", 0, false, true, home + "/.cache/velquin"},
    };
    std::string notRun;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const options = std::string(c.options) + ",uid=" + id + ",gid=" + id;
        std::string const got = testsupport::InChild([&] {
            if (!testsupport::PrivateMounts(passwd) ||
                ::mount("tmpfs", home.c_str(), "tmpfs", c.flags, options.c_str()) != 0)
                return "skip: " + std::string(std::strerror(errno));
            if (c.full && !fill())
                return std::string("not filled");
            testsupport::RecordHolder::IOptions holder;
            holder.m_Enter = [&] { return users.Enter(kHomeUser); };
            testsupport::RecordHolder first(24 * kMiB, true, holder);
            if (!first.Written())
                return "the first wrote nothing: " + first.Message();
            if (c.fillLater && !fill())
                return std::string("not filled");
            std::string const second = testsupport::InChild([&] {
                if (!users.Enter(kHomeUser))
                    return std::string("the second not readied");
                platform::MemoryGroupRecord record;
                std::string const found = Found(record, first.Message());
                return found + (record.Write(8 * kMiB, true) ? "" : " unwritten");
            });
            first.End();
            bool const madeInHome = testsupport::PathExists(home + "/.cache");
            return second + (madeInHome == c.fillLater ? "" : " .cache made: " + std::to_string(madeInHome));
        });
        if (got.rfind("skip: ", 0) == 0)
        {
            notRun += std::string(" ") + c.what + " (" + got.substr(6) + ");";
            continue;
        }
        EXPECT_EQ(c.folder + " 1 24", got);
    }
    if (!notRun.empty())
        std::printf("not run:%s\n", notRun.c_str());
}

namespace
{
// The types a mount table may give a home that are never called into, with a line of the table.
std::string MountLine(std::string const& point, std::string const& type)
{
    return "90 22 0:90 / " + point + " rw,relatime - " + type + " server:/export rw\n";
}
} // namespace

// A home that the mount table puts on a network or FUSE file system, or whose path (its .cache included) passes a link
// into one, is never called into: the user's records go to /dev/shm. Each home, and whatever the link leads to, is a
// FUSE file system whose daemon never answers (a call under it would wait for good), in a mount namespace of a child's,
// the mount table a fake one that names each as the case says.
TEST(PlatformMemoryGroupRecord, AHomeOnANetworkOrFuseFileSystemIsNeverCalledInto)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting file systems and taking other users need root";
    RecordTree const tree;
    std::string const root = tree.root.Path(), id = std::to_string(kHomeUser), passwd = root + "/passwd";
    ASSERT_EQ(0, ::chmod(root.c_str(), 0755));
    std::filesystem::create_directories(root + "/dev/shm");
    ASSERT_EQ(0, ::chmod((root + "/dev").c_str(), 0755));
    ASSERT_EQ(0, ::chmod((root + "/dev/shm").c_str(), 01777));
    testsupport::WriteFileText(passwd, testsupport::PasswordsWithHome(kHomeUser, "/home/u"));
    ASSERT_EQ(0, ::chmod(passwd.c_str(), 0644));
    auto const theirs = [&](std::string const& path) {
        std::filesystem::create_directories(root + path);
        return ::chown((root + path).c_str(), kHomeUser, kHomeUser) == 0;
    };
    struct Case
    {
        char const* what;
        std::string table;             // added to the fake mount table
        std::function<bool()> prepare; // as root, before the FUSE mount
        std::string stopped;           // where the FUSE file system whose daemon never answers stands
    } const cases[] = {
        {"NFS at the home", MountLine("/home/u", "nfs4"), [&] { return theirs("/home/u"); }, "/home/u"},
        {"FUSE (sshfs) at the homes' folder", MountLine("/home", "fuse.sshfs"), [&] { return theirs("/home/u"); },
         "/home"},
        {"FUSE at the home", MountLine("/home/u", "fuse"), [&] { return theirs("/home/u"); }, "/home/u"},
        {"CIFS", MountLine("/home/u", "cifs"), [&] { return theirs("/home/u"); }, "/home/u"},
        {"9p", MountLine("/home/u", "9p"), [&] { return theirs("/home/u"); }, "/home/u"},
        {"an automounted home", MountLine("/home", "autofs"), [&] { return theirs("/home/u"); }, "/home"},
        {"a link on the way to the home, into NFS", MountLine("/net", "nfs"),
         [&] {
             std::filesystem::create_directories(root + "/net");
             return theirs("/net/home/u") && ::symlink("net/home", (root + "/home").c_str()) == 0;
         },
         "/net"},
        {"the home's .cache a link into FUSE", MountLine("/mnt/fuse", "fuse.rclone"),
         [&] {
             return theirs("/home/u") && theirs("/mnt/fuse/cache") &&
                    ::symlink("../../mnt/fuse/cache", (root + "/home/u/.cache").c_str()) == 0;
         },
         "/mnt/fuse"},
    };
    bool proved = true;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::WriteFileText(root + "/proc/self/mountinfo", std::string(kV2Mounts) + c.table);
        ASSERT_TRUE(c.prepare());
        std::string const got = testsupport::InChild([&] {
            // Waiting on the stopped file system would end the child here.
            ::alarm(20);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
                return "skip: no mount namespace can be made here: " + std::string(std::strerror(errno));
            int const daemon = testsupport::MountStoppedFuse(root + c.stopped);
            if (::setgid(kHomeUser) != 0 || ::setuid(kHomeUser) != 0)
                return std::string("cannot take the user");
            platform::MemoryGroupRecord record;
            ULONGLONG limit = 0, usage = 0;
            bool const made = record.MeasureUnder(root, std::string(), limit, usage) && record.Write(kMiB, true);
            std::string const path = record.Path();
            record.Write(0, false);
            return std::string(daemon >= 0 ? "" : "unproved ") + (made ? path.substr(0, path.rfind('/')) : "") +
                   record.Refusal();
        });
        if (got.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << got.substr(6);
        proved = proved && got.rfind("unproved ", 0) != 0;
        EXPECT_EQ(root + "/dev/shm/velquin-" + id, got.substr(got.rfind("unproved ", 0) == 0 ? 9 : 0));
        std::filesystem::remove_all(root + "/home");
        std::filesystem::remove_all(root + "/net");
        std::filesystem::remove_all(root + "/mnt");
    }
    if (!proved)
        std::printf("no FUSE file system could be mounted here: the homes were plain folders\n");
}

// A child made by fork without exec keeps none of its parent's entry's lock, so the group's later processes count
// nothing of the parent's once it is gone, and the next to write takes the parent's entry: neither when the parent ends
// at once, its entry kept (the child closed its copies of the record's descriptors), nor when the child was made by the
// raw system call, which runs no fork handlers, and the parent then gives its entry back (it unlocks before it closes).
TEST(PlatformMemoryGroupRecord, AChildMadeByForkKeepsNoLock)
{
    RecordTree const tree;
    struct Case
    {
        char const* what;
        bool raw;
        bool ends; // the parent gives its entry back, else it ends at once
    } const cases[] = {
        {"fork, the parent ending at once", false, false},
        {"fork, the parent giving its entry back", false, true},
        {"the raw system call, the parent giving its entry back", true, true},
    };
    // Another process's entry keeps the record in place.
    OtherProcess beside(tree, kMiB, true);
    ASSERT_TRUE(beside.Written());
    std::string const path = beside.Message();
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        int linger[2];
        ASSERT_EQ(0, ::pipe(linger));
        pid_t const parent = ::fork();
        if (parent == 0)
        {
            ::close(linger[1]);
            int running[2];
            platform::MemoryGroupRecord record;
            bool const written = ::pipe(running) == 0 && tree.Measure(record) && record.Write(24 * kMiB, true);
            // The child says it runs (the fork handlers ran), and lives until the test lets it go.
            pid_t const child = c.raw ? static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)) : ::fork();
            if (child == 0)
            {
                char ignored = 0;
                ::_exit(::write(running[1], "r", 1) == 1 && ::read(linger[0], &ignored, 1) >= 0 ? 0 : 1);
            }
            char ran = 0;
            if (child < 0 || ::read(running[0], &ran, 1) != 1)
                ::_exit(1);
            if (c.ends && written)
                record.Write(0, false);
            ::_exit(written && child > 0 ? 0 : 1);
        }
        ::close(linger[0]);
        int status = 0;
        ASSERT_EQ(parent, ::waitpid(parent, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The parent's entry (the second) is free: another open file takes its lock.
        int const fd = ::open(path.c_str(), O_RDWR);
        struct flock entry = {};
        entry.l_type = F_WRLCK;
        entry.l_whence = SEEK_SET;
        entry.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes + sizeof(Entry));
        entry.l_len = sizeof(Entry);
        bool const free = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &entry) == 0;
        if (fd >= 0)
            ::close(fd);
        // A later process writes its entry, and the next counts it and nothing of the parent's.
        OtherProcess later(tree, 8 * kMiB, true);
        std::string const counted = InChild([&] {
            platform::MemoryGroupRecord record;
            return tree.Measure(record) && record.Seen()
                       ? std::to_string(record.OthersHolding()) + " " + std::to_string(record.OthersUntouched() / kMiB)
                       : "not seen: " + record.Refusal();
        });
        // The later process took the parent's place: the child keeps no lock on that entry either.
        std::string const bytes = testsupport::ReadFileText(path);
        Entry taken{};
        if (bytes.size() >= platform::MemoryGroupRecord::HeaderBytes + 2 * sizeof(Entry))
            std::memcpy(&taken, bytes.data() + platform::MemoryGroupRecord::HeaderBytes + sizeof(Entry), sizeof(Entry));
        EXPECT_EQ(std::string("free; written; 2 9; in the parent's place"),
                  std::string(free ? "free; " : "held; ") + (later.Written() ? "written; " : later.Message() + "; ") +
                      counted +
                      (taken.pid == static_cast<std::uint64_t>(later.Pid()) ? "; in the parent's place" : ""));
        later.End();
        ::close(linger[1]);
    }
}
