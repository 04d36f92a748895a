// The room that the processes of one memory group (cgroup) have set aside, shared by those that use this library.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
// A file in one of this user's record folders (MemoryGroupRecordFolders), named after the group (the device and inode
// of its folder) and this user, in which each process of the group that holds or sets aside room keeps one entry: its
// pid and start time, the bytes it has set aside and not yet touched (of which what a decision in progress announced),
// what it gives back once its decodes end and its pictures are let go, and whether it holds room. The group's record
// may stand at several places: in each folder, at its name and the next ones (NAME.1, NAME.2, ...,
// YLimits::MemoryGroupRecordNames in all). Every process reads the entries of all of them, and keeps its entry in the
// first record there that takes one (not full, not being removed, a record of this user), else in one made at the
// first place free: what keeps one record from taking an entry (its 72 entries kept, a remover stopped inside its
// removal, a link or another user's file at its name, another user's folder) sends the process to the next place,
// never to a plan of its own. A process that can keep its entry at no place says why (Refusal): its group's others do
// not see it, and it counts the group as unseen.
//
// No lock guards the file: each process writes only its own entry, whole, and reads the others' entries without
// waiting for anyone. A process holds an OFD lock on its entry's bytes while it keeps the entry, which the kernel drops
// when the process ends: an entry whose lock is held is of a live process, whatever PID namespace it is in, and any
// other is free. A write raises the entry's sequence number, which the entry also ends with: an entry read torn (the
// two disagree, or two readings differ) is read again. The record is removed only by a process that holds the lock of
// every entry at once (none is kept), which an entry's lock refuses, and an entry is taken only once the file it is in
// is seen named: so nobody keeps an entry in a removed record. No process puts a file at a name where one stands, so a
// remover unlinks the record it saw named, however long it is stopped in between.
//
// A decode announces what it would set aside in its entry before it measures the group, then keeps it or withdraws it:
// of two processes deciding at once, at least one sees the other's announcement, so together they never set aside more
// than the group leaves. The file is read as untrusted: anything that is not a live entry counts for nothing, figures
// are added without overflow. Only a regular file of this user with mode 0600, opened without following a link, is
// used. The first time a process opens a record folder it removes the records there whose entries are all free.
class MemoryGroupRecord
{
public:
    // One entry as the file holds it, after a header of HeaderBytes (Magic, then zeros); a free one is all zeros.
    struct Entry
    {
        std::uint64_t seq; // even, raised by 2 at each write
        std::uint64_t pid;
        std::uint64_t startTime; // field 22 of /proc/<pid>/stat
        std::uint64_t untouched; // set aside and not touched, what is announced included
        std::uint64_t announced; // of untouched, what a decision in progress announced
        std::uint64_t held;      // what it gives back once its decodes end and its pictures go, untouched included
        std::uint32_t holding;   // 1 while the process holds room
        std::uint32_t check;     // seq's low half, written last
    };
    static constexpr char Magic[8] = {'V', 'Q', 'R', 'O', 'O', 'M', '2', '\0'};
    static constexpr std::size_t HeaderBytes = 64;
    static constexpr char NamePrefix[] = "velquin-rooms-";

    MemoryGroupRecord() = default;
    MemoryGroupRecord(MemoryGroupRecord const&) = delete;
    MemoryGroupRecord& operator=(MemoryGroupRecord const&) = delete;

    // The figures of the process's memory group (MemoryGroupFigures) and, when a limit applies, the entries of the
    // group's other processes, read before the figures (what they touch meanwhile shows in the figures, counted twice
    // at worst, never missed). False when no limit applies: no record is read or made.
    bool Measure(ULONGLONG& limit, ULONGLONG& usage);
    // The same with the group's files read under root (MemoryGroupFiguresUnder) and the record kept in folder (this
    // user's record folders under root when empty); later writes use them too.
    bool MeasureUnder(std::string const& root, std::string const& folder, ULONGLONG& limit, ULONGLONG& usage);

    // Writes this process's entry in its group's record (made when missing), taking an entry when it has none there; an
    // entry of nothing is given back, and the record removed once no process keeps one. False, with the reason, when no
    // place of the record takes the entry.
    bool Write(ULONGLONG untouched, ULONGLONG announced, ULONGLONG held, bool holding);
    bool Write(ULONGLONG untouched, bool holding) { return Write(untouched, 0, untouched, holding); }

    // Whether the last measure read the group's other processes (their records, or none there to read).
    bool Seen() const { return m_Seen; }
    // Why this process keeps no entry the group's others read (its last write found no place that took it, or the
    // group's folder cannot be read); empty while it keeps one or needs none.
    std::string const& Refusal() const { return m_Refusal; }
    // Why a record folder was passed over, when another user holds it or a link stands there
    // (MemoryGroupRecordFolders::PassedOver); empty otherwise.
    std::string const& PassedOver() const { return m_PassedOver; }
    // What the last measure found named but could not find: a group of a cgroup namespace that no folder of the mount
    // lists (MemoryGroupFigures); empty otherwise.
    std::string const& Unfound() const { return m_Unfound; }
    // The record's file this process keeps its entry in, or read first, once its group was found.
    std::string const& Path() const { return m_Path; }

    // Of the last measure: what the group's other live processes have set aside and not touched (at most the largest
    // figure), of it what they announced, what they give back once their decodes end and their pictures go, and how
    // many of them hold room.
    ULONGLONG OthersUntouched() const;
    ULONGLONG OthersAnnounced() const;
    ULONGLONG OthersHeld() const;
    DWORD OthersHolding() const;
    // Whether the group's other processes that hold or have set aside room are all stopped (by a signal or a tracer, or
    // frozen; false when there are none): none of them gives room back while it is.
    bool OthersAllStopped() const;

    // For tests: called once this process has taken an entry and before it checks that the record is still named.
    using ITakenHook = void (*)(std::string const& path);
    static ITakenHook SetTakenHook(ITakenHook hook);
    // For tests: called each time this process finds the record it opened being removed by another, before it tries the
    // next place.
    static ITakenHook SetRemovingHook(ITakenHook hook);
    // For tests: called by a process removing a record, under the lock of every entry, once it saw the record named and
    // before it unlinks it.
    static ITakenHook SetUnlinkHook(ITakenHook hook);

private:
    std::string m_Root;
    std::string m_Folder;
    bool m_Seen = false;
    std::string m_Path;
    std::string m_Refusal;
    std::string m_PassedOver;
    std::string m_Unfound;
    std::vector<Entry> m_Others;
};
} // namespace platform
