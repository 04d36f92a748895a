// The room that the processes of one memory group (cgroup) have set aside, shared by those that use this library.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
class MemoryGroupRecordFolders;

// A file in one of this user's record folders (MemoryGroupRecordFolders: the first that holds it, else the first that
// takes it), named after the group (the device and inode of its folder) and this user, in which each process of the
// group that holds room keeps one entry: its pid and start time (so a reused pid is not taken for it), the bytes it has
// set aside and not yet touched, and whether it holds room. A process reads and writes it only while it holds the
// file's lock (flock), and measures the group under that lock, so that what one process decides is seen by the next
// before either allocates. While it keeps an entry, the process holds an OFD lock on the entry's bytes through an open
// file of its own, which the kernel drops when the process ends: an entry whose lock is held is of a live process,
// whatever PID namespace it is in; one whose lock no one holds (written by a build that keeps none) is judged by its
// pid and start time. A child made by fork closes its copies of the process's record descriptors, and the locks are
// let go of before a descriptor closes, so that no child keeps them. A process keeps one entry: the one in the record
// of a folder or a group it has left comes along to the record it opens next. A record is made whole (its page
// allocated and written) before it is named, so no later write to it needs room; one that cannot be made whole in a
// folder is made in the next. The file is read as untrusted: entries of processes that ended and anything that is not
// an entry are dropped; a record of no entry is removed. Only a regular file of this user with mode 0600, opened
// without following a link and written whole, is used; anything else, or a lock not had within
// YLimits::MemoryGroupRecordLockMilliseconds (then only tried for a while), leaves the process planning alone
// (Refusal() says why). The first time a process opens a record folder it removes the records there whose processes
// have all ended. Not for use by several threads at once.
class MemoryGroupRecord
{
public:
    // One entry as the file holds it, after a header of HeaderBytes (Magic, then zeros); a free one is all zeros.
    struct Entry
    {
        std::uint64_t pid;
        std::uint64_t startTime; // field 22 of /proc/<pid>/stat
        std::uint64_t untouched;
        std::uint64_t holding; // 1 while the process holds room
    };
    static constexpr char Magic[8] = {'V', 'Q', 'R', 'O', 'O', 'M', '1', '\0'};
    static constexpr std::size_t HeaderBytes = 32;

    MemoryGroupRecord() = default;
    ~MemoryGroupRecord();
    MemoryGroupRecord(MemoryGroupRecord const&) = delete;
    MemoryGroupRecord& operator=(MemoryGroupRecord const&) = delete;

    // The figures of the process's memory group (MemoryGroupFigures). When a limit applies, the group's record is first
    // opened (made when missing) and locked, and the figures are measured under the lock; a record already locked is
    // kept. False when no limit applies: no record is opened or made.
    bool Measure(ULONGLONG& limit, ULONGLONG& usage);
    // The same with the group's files read under root (MemoryGroupFiguresUnder) and the record kept in folder (this
    // user's record folders under root when empty).
    bool MeasureUnder(std::string const& root, std::string const& folder, ULONGLONG& limit, ULONGLONG& usage);
    // Opens and locks the group's record (to change this process's entry), made when missing if `create` or when the
    // process keeps its entry in another record; false when it is not there or cannot be used.
    bool Open(bool create);
    bool OpenUnder(std::string const& root, std::string const& folder, bool create);

    bool Locked() const { return m_Fd >= 0; }
    // Why the record of a group with a limit is not locked; empty when it is.
    std::string const& Refusal() const { return m_Refusal; }
    // Whether the record is not locked because its lock was not had in time: another process holds it, so the group's
    // other processes are there but unseen.
    bool LockMissed() const { return m_LockMissed; }
    // Why the home's record folder was passed over, when another user holds it or a link stands there
    // (MemoryGroupRecordFolders::PassedOver); empty otherwise.
    std::string const& PassedOver() const { return m_PassedOver; }
    // What the last measure found named but could not find: a group of a cgroup namespace that no folder of the mount
    // lists (MemoryGroupFigures); empty otherwise.
    std::string const& Unfound() const { return m_Unfound; }
    // The record's file, once its group was found.
    std::string const& Path() const { return m_Path; }

    // While locked: what the group's other live processes have set aside and not touched (at most the largest
    // figure), and how many of them hold room.
    ULONGLONG OthersUntouched() const;
    DWORD OthersHolding() const;
    // While locked: whether the group's other processes that hold or have set aside room are all stopped (by a signal
    // or a tracer; false when there are none): none of them gives room back while it is.
    bool OthersAllStopped() const;
    // While locked: writes this process's entry, removed when it holds nothing. False when not locked, or when every
    // entry is taken by other processes.
    bool Write(ULONGLONG untouched, bool holding);
    // Unlocks; a record left without an entry is removed first.
    void Close();

private:
    // Opens the record at m_Path when it is there; false, with the reason when what stands there cannot be used.
    bool OpenFile();
    // Opens the record in the first of the folders that holds it; false when none does.
    bool Find(MemoryGroupRecordFolders const& folders, std::string const& name);
    // Makes the record whole in the first of the folders that takes it, locked; false with the reasons when none does,
    // or with none when another process made it meanwhile.
    bool Make(MemoryGroupRecordFolders const& folders, std::string const& name);
    void Read();
    bool Store();
    // Keeps the open file as the record's.
    void Hold(int fd);
    // Unlocks and closes, leaving the file in place.
    void Drop();

    int m_Fd = -1;
    std::string m_Path;
    std::string m_Refusal;
    bool m_LockMissed = false;
    std::string m_PassedOver;
    std::string m_Unfound;
    std::vector<Entry> m_Entries;
    std::uint64_t m_Pid = 0;
    std::uint64_t m_StartTime = 0;
    // The file's bytes are not those of m_Entries (dead or foreign entries dropped, a torn or foreign file).
    bool m_Changed = false;
};
} // namespace platform
