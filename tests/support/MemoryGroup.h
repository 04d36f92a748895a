// Memory groups (cgroups) of a test's or a bench's own, for children that run under a memory limit (heifwriter
// library).
#pragma once

#include <functional>
#include <string>

namespace testsupport
{
// A group made below the one this process is in, with a memory limit (0: none, the group only counts what its
// processes use), and removed when the object goes (a process still in it is first moved back to this process's
// group). Making one needs a memory controller this process may
// write to (as root on cgroup v1; on v2 a group that can hand the controller down); else Made() is false and Reason()
// says why.
class MemoryGroup
{
public:
    explicit MemoryGroup(unsigned long long limitBytes);
    ~MemoryGroup();
    MemoryGroup(MemoryGroup const&) = delete;
    MemoryGroup& operator=(MemoryGroup const&) = delete;

    bool Made() const { return !m_Folder.empty(); }
    std::string const& Reason() const { return m_Reason; }
    std::string const& Folder() const { return m_Folder; }
    // The file through which a process joins the group (JoinMemoryGroup).
    std::string const& ProcsFile() const { return m_Procs; }
    // The most the group has used (v1's memory.max_usage_in_bytes, v2's memory.peak), 0 when not known.
    unsigned long long Peak() const;
    // How many of its processes the kernel has killed for want of memory (memory.oom_control, memory.events).
    unsigned long long Kills() const;
    // Its active file pages (memory.stat's total_active_file in v1, active_file in v2).
    unsigned long long ActiveFileBytes() const;
    // Its file pages that are dirty or under writeback (total_dirty and total_writeback in v1, file_dirty and
    // file_writeback in v2).
    unsigned long long DirtyBytes() const;
    // The record in which the library's processes of this user in the group keep what they set aside: in this user's
    // record folder (platform::MemoryGroupRecord::Folder), named after the group's hierarchy, the device and inode of
    // its folder, and this user; empty when either folder cannot be read. With `legacy`, the same name in /dev/shm,
    // where earlier builds kept it.
    std::string RecordPath(bool legacy = false) const;

private:
    bool m_V2 = false;
    std::string m_Folder;
    std::string m_Procs;
    std::string m_Reason;
};

// Runs the check in a child process; the child's message, empty when the check held. InMemoryGroup's child first joins
// the group.
std::string InChild(std::function<std::string()> const& check);
std::string InMemoryGroup(MemoryGroup const& group, std::function<std::string()> const& check);

// Moves the calling process into the group whose procs file is named. Only async-signal-safe calls: a child calls it
// between fork and exec, so that everything the program maps is charged to the group.
bool JoinMemoryGroup(char const* procsFile);
} // namespace testsupport
