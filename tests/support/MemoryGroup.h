// Memory groups (cgroups) of a test's or a bench's own, for children that run under a memory limit (heifwriter
// library).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform
{
class MemoryGroupRecord;
}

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
    bool V2() const { return m_V2; }
    // Sets memory.high (cgroup v2's: above it the kernel throttles the group and reclaims hard); false on v1, or when
    // it cannot.
    bool SetHigh(unsigned long long bytes) const;
    // The most the group has used (v1's memory.max_usage_in_bytes, v2's memory.peak), 0 when not known.
    unsigned long long Peak() const;
    // How many of its processes the kernel has killed for want of memory (memory.oom_control, memory.events).
    unsigned long long Kills() const;
    // What it uses beside the file pages it caches (its usage less memory.stat's total_cache in v1, file in v2):
    // anonymous and kernel memory, which the kernel cannot reclaim without swap.
    unsigned long long UsedBesideCache() const;
    // Its active file pages (memory.stat's total_active_file in v1, active_file in v2).
    unsigned long long ActiveFileBytes() const;
    // Its file pages that are dirty or under writeback (total_dirty and total_writeback in v1, file_dirty and
    // file_writeback in v2).
    unsigned long long DirtyBytes() const;
    // The record in which the library's processes of this user in the group keep what they set aside: in the first of
    // this user's record folders (platform::MemoryGroupRecordFolders), named after the group's hierarchy, the device
    // and inode of its folder, and this user; empty when the group's folder cannot be read. With `legacy`, the name
    // earlier builds gave it in /dev/shm.
    std::string RecordPath(bool legacy = false) const;

private:
    bool m_V2 = false;
    std::string m_Folder;
    std::string m_Procs;
    std::string m_Reason;
};

// A child process that keeps an entry in its memory group's record until the object goes: readied by m_Enter (a group
// joined, a user taken, its environment; false when it cannot be), it measures with the record (m_Measure, the real
// group's by default) and writes its entry, the bytes set aside and not touched and whether it holds room, then calls
// m_Written. With m_Announced its entry announces that many of the bytes, as a process stopped while it decides. With
// m_OwnPidNamespace it runs as the first process of a PID namespace of its own (root only).
struct RecordHolderOptions
{
    std::function<bool()> m_Enter;
    std::function<bool(platform::MemoryGroupRecord&)> m_Measure;
    std::function<void()> m_Written;
    unsigned long long m_Announced = 0;
    bool m_OwnPidNamespace = false;
};

class RecordHolder
{
public:
    using IOptions = RecordHolderOptions;
    RecordHolder(unsigned long long untouched, bool holding, IOptions const& options = IOptions());
    ~RecordHolder();
    RecordHolder(RecordHolder const&) = delete;
    RecordHolder& operator=(RecordHolder const&) = delete;

    // Whether it wrote its entry; what it said: the record's path, or why it wrote none ("skip: " and the reason when
    // it could not be readied as asked).
    bool Written() const { return m_Written; }
    std::string const& Message() const { return m_Message; }
    // The pid of the child (in a PID namespace of its own: of the process that made the namespace).
    pid_t Pid() const { return m_Pid; }
    // Lets it end and reaps it.
    void End();

private:
    pid_t m_Pid = -1;
    int m_Go = -1;
    bool m_Written = false;
    std::string m_Message;
};

// Runs the check in a child process; the child's message, empty when the check held. InMemoryGroup's child first joins
// the group.
std::string InChild(std::function<std::string()> const& check);
// Waits for a child at most `most`, then kills it: its exit status; -1 when it was killed at the end of the wait, -2
// when a signal ended it.
int AwaitChild(pid_t child, std::chrono::seconds most);
// InChild, the child killed when it has not answered within `most` ("the child hung").
std::string InChildWithin(std::function<std::string()> const& check, std::chrono::seconds most);
std::string InMemoryGroup(MemoryGroup const& group, std::function<std::string()> const& check);
// A pipe whose write end is at `number` (what was open there closed) and whose read end, the answer, is above it; -1
// when it cannot be made. As a host's own pipe that takes a number freed by closing what it inherited.
int PipeWritingAt(int number);

// Puts the calling process in a mount namespace of its own, with /dev/shm and /run of their own (empty but for
// /run/user) and the file at passwd as the password database; false when they cannot be made (root only).
bool PrivateMounts(std::string const& passwd);
// This machine's password database, with a user of the id ("vqhome") whose home folder is `home` in place of any entry
// of that id.
std::string PasswordsWithHome(unsigned user, std::string const& home);
// Mounts at point a FUSE file system whose daemon never answers (a FUSE home whose daemon stopped, or a hard-mounted
// NFS home whose server did), which every user may call into: a call under it waits until the returned descriptor
// (the daemon's end, /dev/fuse) is closed, which ends the file system. Root only; -1 when it cannot be mounted.
int MountStoppedFuse(std::string const& point);

// Moves the calling process into the group whose procs file is named. Only async-signal-safe calls: a child calls it
// between fork and exec, so that everything the program maps is charged to the group.
bool JoinMemoryGroup(char const* procsFile);
} // namespace testsupport
