#include "win32/MemoryGroupRecord.h"

#include "YLimits.h"
#include "win32/ChildProcess.h"
#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecordFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Entry = platform::MemoryGroupRecord::Entry;

constexpr std::size_t RecordBytes =
    platform::MemoryGroupRecord::HeaderBytes + YLimits::MemoryGroupRecordEntries * sizeof(Entry);
static_assert(sizeof(Entry) == 32 && RecordBytes == 4096, "the record is one page");

// A pid as the kernel gives them (pid_max is at most 2^22).
constexpr std::uint64_t MostPid = 0x7FFFFFFF;

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", value);
    return text;
}

constexpr char RecordPrefix[] = "velquin-room-";

// The name of the process's group's record: after the group's hierarchy and the device and inode of its folder (one
// group, whatever path a namespace shows it by), and after this user.
bool RecordName(std::string const& root, std::string& name)
{
    std::string group;
    bool v2 = false;
    struct stat info = {};
    if (!platform::MemoryGroupFolderUnder(root, group, v2) || ::stat(group.c_str(), &info) != 0)
        return false;
    name =
        RecordPrefix + std::to_string(::geteuid()) + (v2 ? "-v2-" : "-v1-") + Hex(info.st_dev) + "-" + Hex(info.st_ino);
    return true;
}

// The lock of entry `slot` of a record: an OFD lock on its bytes, which the kernel drops when the last descriptor of
// its open file closes (the process ends), and which any process sees, whatever PID namespace it is in.
struct flock EntryRange(std::size_t slot, short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes + slot * sizeof(Entry));
    range.l_len = sizeof(Entry);
    return range;
}

bool LockEntry(int fd, std::size_t slot)
{
    struct flock range = EntryRange(slot, F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Whether another open file of the record holds the entry's lock.
bool LockedElsewhere(int fd, std::size_t slot)
{
    struct flock range = EntryRange(slot, F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Once the lock was not had in time, it is only tried, not waited for, as long as a decode waits for room: a process
// stopped with the lock held would otherwise cost every measure the whole wait.
std::atomic<long long> g_TryOnlyUntil{0};

long long Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool LockInTime(int fd)
{
    long long const start = Now();
    long long const until = start < g_TryOnlyUntil.load() ? start : start + YLimits::MemoryGroupRecordLockMilliseconds;
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Now() >= until)
        {
            g_TryOnlyUntil = Now() + 1000ll * YLimits::RoomWaitSeconds;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool Free(Entry const& entry)
{
    return entry.pid == 0 && entry.startTime == 0 && entry.untouched == 0 && entry.holding == 0;
}

// The entry this process keeps in a record (its file's device and inode, and its place), the open file of the record
// through which it holds the entry's lock, and what it last wrote there. One a process: a process that left its
// folder or its group takes its entry along. A child made by fork closes its copy of the file, so that the entry's
// lock ends with the process that wrote it.
struct IOwnEntry
{
    int m_Fd = -1;
    dev_t m_Dev = 0;
    ino_t m_Ino = 0;
    std::size_t m_Slot = 0;
    Entry m_Entry{};
};
std::mutex g_OwnMutex;
IOwnEntry g_Own;
// The other descriptors of record files this process holds (its records' and those it sweeps): a child made by fork
// closes its copies, so that it keeps no lock that this process takes through them once this process lets it go or
// ends. Under g_OwnMutex.
std::vector<int*> g_Held;

// A child made by fork closes its copies of the process's record descriptors: the entry and the locks are its parent's.
void CloseTheParentsRecords()
{
    if (g_Own.m_Fd >= 0)
        ::close(g_Own.m_Fd);
    g_Own = IOwnEntry();
    for (int* fd : g_Held)
    {
        ::close(*fd);
        *fd = -1;
    }
    g_Held.clear();
}

platform::ForkSafeLock const g_OwnFork(platform::ForkRank::MemoryGroupEntry, g_OwnMutex, &CloseTheParentsRecords);

// Counts the descriptor among those a child made by fork closes.
void Track(int* fd)
{
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    g_Held.push_back(fd);
}

// Lets go of the record's locks held through the descriptor (its flock, and an entry's OFD lock), which a copy of it in
// a child made by fork would otherwise keep, and closes it.
void Release(int* fd)
{
    ::flock(*fd, LOCK_UN);
    struct flock all = {};
    all.l_type = F_UNLCK;
    all.l_whence = SEEK_SET;
    ::fcntl(*fd, F_OFD_SETLK, &all);
    {
        std::lock_guard<std::mutex> lock(g_OwnMutex);
        g_Held.erase(std::remove(g_Held.begin(), g_Held.end(), fd), g_Held.end());
    }
    ::close(*fd);
    *fd = -1;
}

constexpr std::size_t NoSlot = ~std::size_t{0};

// Where this process's entry is in the record open at fd; NoSlot when it is in no entry of that file.
std::size_t OwnSlot(int fd)
{
    struct stat info = {};
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    return g_Own.m_Fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == g_Own.m_Dev && info.st_ino == g_Own.m_Ino
               ? g_Own.m_Slot
               : NoSlot;
}

// The entries of a record's file: anything but this process's entry (in its place, with its pid and start time) and
// entries of other live processes is dropped, whole entries only. An entry whose lock another open file holds is of a
// live process, whatever PID namespace it is in; one whose lock no one holds (of a build that keeps none) is judged by
// its pid and start time as this process's namespace sees them. `changed` when the file's bytes are not those of the
// entries (dropped ones, a file that is not one whole record).
std::vector<Entry> LiveEntries(int fd, std::uint64_t pid, std::uint64_t startTime, bool& changed)
{
    unsigned char bytes[RecordBytes + 1] = {};
    ssize_t const got = ::pread(fd, bytes, sizeof(bytes), 0);
    bool const ours =
        got >= static_cast<ssize_t>(platform::MemoryGroupRecord::HeaderBytes) &&
        std::memcmp(bytes, platform::MemoryGroupRecord::Magic, sizeof(platform::MemoryGroupRecord::Magic)) == 0;
    changed = got != static_cast<ssize_t>(RecordBytes) || !ours;
    std::vector<Entry> entries(YLimits::MemoryGroupRecordEntries, Entry{});
    if (ours)
    {
        // Whole entries only: what a torn write left after the last one is dropped.
        std::size_t const whole =
            (static_cast<std::size_t>(got) - platform::MemoryGroupRecord::HeaderBytes) / sizeof(Entry);
        std::memcpy(entries.data(), bytes + platform::MemoryGroupRecord::HeaderBytes,
                    std::min(whole, entries.size()) * sizeof(Entry));
    }
    std::size_t const own = OwnSlot(fd);
    for (std::size_t slot = 0; slot < entries.size(); ++slot)
    {
        Entry& entry = entries[slot];
        if (Free(entry))
            continue;
        bool live = false;
        if (entry.holding > 1 || (entry.untouched == 0 && entry.holding == 0))
            live = false;
        else if (slot == own && entry.pid == pid && entry.startTime == startTime)
            live = true;
        else if (slot != own && LockedElsewhere(fd, slot))
            live = true;
        else if (entry.pid != pid && entry.pid != 0 && entry.pid <= MostPid && entry.startTime != 0)
            live = platform::ProcessStartTime(static_cast<DWORD>(entry.pid)) == entry.startTime;
        if (!live)
        {
            entry = Entry{};
            changed = true;
        }
    }
    return entries;
}

// Makes the entry's own the one the open file of a record holds: the entry it kept till now is left (cleared in its
// record when that is another, under that record's lock) and its lock dropped.
void LeaveEntry(int recordFd, std::uint64_t pid, std::uint64_t startTime, IOwnEntry const& next)
{
    IOwnEntry left;
    {
        std::lock_guard<std::mutex> lock(g_OwnMutex);
        left = g_Own;
        g_Own = next;
        if (left.m_Fd < 0)
            return;
        g_Held.push_back(&left.m_Fd);
    }
    struct stat record = {};
    bool const here = ::fstat(recordFd, &record) == 0 && record.st_dev == left.m_Dev && record.st_ino == left.m_Ino;
    if (!here && LockInTime(left.m_Fd))
    {
        Entry entry{};
        off_t const at = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes + left.m_Slot * sizeof(Entry));
        if (::pread(left.m_Fd, &entry, sizeof(entry), at) == static_cast<ssize_t>(sizeof(entry)) && entry.pid == pid &&
            entry.startTime == startTime)
        {
            Entry const none{};
            ssize_t const cleared = ::pwrite(left.m_Fd, &none, sizeof(none), at);
            (void)cleared;
        }
    }
    Release(&left.m_Fd);
}

// Takes the free entry `slot` of the record open at recordFd (path names it) for this process: its lock, held through
// an open file of its own kept while the entry is. False when another holds it.
bool TakeEntry(int recordFd, std::string const& path, std::size_t slot, std::uint64_t pid, std::uint64_t startTime)
{
    IOwnEntry taken;
    taken.m_Fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info = {}, record = {};
    if (taken.m_Fd < 0 || ::fstat(taken.m_Fd, &info) != 0 || ::fstat(recordFd, &record) != 0 ||
        info.st_dev != record.st_dev || info.st_ino != record.st_ino || !LockEntry(taken.m_Fd, slot))
    {
        if (taken.m_Fd >= 0)
            ::close(taken.m_Fd);
        return false;
    }
    taken.m_Dev = info.st_dev;
    taken.m_Ino = info.st_ino;
    taken.m_Slot = slot;
    LeaveEntry(recordFd, pid, startTime, taken);
    return true;
}

// What this process's entry holds when it is kept in a record other than the one open at recordFd (the process's
// record folder or group changed since it wrote it); with recordFd -1, in any record.
bool OwnElsewhere(int recordFd, Entry& entry)
{
    struct stat info = {};
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    if (g_Own.m_Fd < 0 || Free(g_Own.m_Entry) ||
        (recordFd >= 0 &&
         (::fstat(recordFd, &info) != 0 || (info.st_dev == g_Own.m_Dev && info.st_ino == g_Own.m_Ino))))
        return false;
    entry = g_Own.m_Entry;
    return true;
}

bool Empty(std::vector<Entry> const& entries)
{
    return std::all_of(entries.begin(), entries.end(), Free);
}

// Whether the open file is still the one the path names (not removed meanwhile, nor replaced).
bool StillNamed(int fd, std::string const& path)
{
    struct stat info = {}, named = {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

// The record folders this process has swept.
std::mutex g_SweptMutex;
std::set<std::string> g_Swept;
platform::ForkSafeLock const g_SweptFork(platform::ForkRank::MemoryGroupSweeps, g_SweptMutex);

// Removes, once in the process's life for each folder, the records of the folder whose entries are all of processes
// that ended (their groups' last decodes were killed): each under its lock, which a record in use does not give up
// at once. Only regular files of this user with mode 0600 are looked at; a folder not there yet is swept once it is.
void SweepOnce(std::string const& folder, std::uint64_t pid, std::uint64_t startTime)
{
    {
        std::lock_guard<std::mutex> lock(g_SweptMutex);
        if (g_Swept.count(folder) != 0)
            return;
    }
    DIR* const dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(g_SweptMutex);
        if (!g_Swept.insert(folder).second)
        {
            ::closedir(dir);
            return;
        }
    }
    unsigned looked = 0;
    std::size_t const prefix = std::strlen(RecordPrefix);
    while (dirent const* found = ::readdir(dir))
    {
        if (std::strncmp(found->d_name, RecordPrefix, prefix) != 0)
            continue;
        if (++looked > YLimits::MemoryGroupRecordSweepFiles)
            break;
        std::string const path = folder + "/" + found->d_name;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        Track(&fd);
        struct stat info = {};
        bool changed = false;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 07777) == 0600 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path) &&
            Empty(LiveEntries(fd, pid, startTime, changed)))
            ::unlink(path.c_str());
        Release(&fd);
    }
    ::closedir(dir);
}
} // namespace

constexpr char platform::MemoryGroupRecord::Magic[8];

platform::MemoryGroupRecord::~MemoryGroupRecord()
{
    Close();
}

bool platform::MemoryGroupRecord::Measure(ULONGLONG& limit, ULONGLONG& usage)
{
    return MeasureUnder(std::string(), std::string(), limit, usage);
}

bool platform::MemoryGroupRecord::MeasureUnder(std::string const& root, std::string const& folder, ULONGLONG& limit,
                                               ULONGLONG& usage)
{
    ULONGLONG groupLimit = 0, groupUsage = 0;
    m_Unfound.clear();
    // Whether a limit applies is measured before the record is opened, unless the process's last measure found one (the
    // figures are measured again under the lock, and a record opened for a group that no longer limits it is closed).
    bool const limited = root.empty() && MemoryGroupLimited();
    if (!Locked() && !limited && !MemoryGroupFiguresUnder(root, groupLimit, groupUsage, &m_Unfound))
        return false;
    // Without the record the process plans as if alone, with figures measured now.
    OpenUnder(root, folder, true);
    if (!MemoryGroupFiguresUnder(root, groupLimit, groupUsage, &m_Unfound))
    {
        Close();
        return false;
    }
    limit = groupLimit;
    usage = groupUsage;
    return true;
}

bool platform::MemoryGroupRecord::Open(bool create)
{
    return OpenUnder(std::string(), std::string(), create);
}

bool platform::MemoryGroupRecord::OpenFile()
{
    int const fd = ::open(m_Path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        if (errno != ENOENT)
            m_Refusal = (errno == ELOOP ? "a link in place of " : "cannot open ") + m_Path +
                        (errno == ELOOP ? std::string() : std::string(": ") + std::strerror(errno));
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0600)
    {
        m_Refusal = "not a regular file of this user with mode 0600: " + m_Path;
        ::close(fd);
        return false;
    }
    Hold(fd);
    return true;
}

bool platform::MemoryGroupRecord::Find(MemoryGroupRecordFolders const& folders, std::string const& name)
{
    for (MemoryGroupRecordPlace const& place : folders.Places())
    {
        if (!MemoryGroupRecordFolders::There(place))
            continue;
        SweepOnce(place.m_Path, m_Pid, m_StartTime);
        m_Path = place.m_Path + "/" + name;
        if (OpenFile() || !m_Refusal.empty())
            return Locked();
    }
    return false;
}

bool platform::MemoryGroupRecord::Make(MemoryGroupRecordFolders const& folders, std::string const& name)
{
    std::string reasons;
    for (MemoryGroupRecordPlace const& place : folders.Places())
    {
        std::string refusal;
        m_Path = place.m_Path + "/" + name;
        int const fd = MemoryGroupRecordFolders::MakeRecord(place, m_Path, refusal);
        if (fd >= 0)
            Hold(fd);
        if (fd >= 0 || refusal.empty())
            return fd >= 0;
        reasons += (reasons.empty() ? "" : "; ") + refusal;
    }
    m_Refusal = reasons;
    return false;
}

bool platform::MemoryGroupRecord::OpenUnder(std::string const& root, std::string const& folder, bool create)
{
    if (Locked())
        return true;
    m_Refusal.clear();
    m_LockMissed = false;
    std::string name;
    if (!RecordName(root, name))
    {
        m_Refusal = "the group's folder cannot be read";
        return false;
    }
    m_Pid = static_cast<std::uint64_t>(::getpid());
    m_StartTime = ProcessStartTime(static_cast<DWORD>(m_Pid));
    if (m_StartTime == 0)
    {
        m_Refusal = "this process's start time cannot be read";
        return false;
    }
    MemoryGroupRecordFolders const folders =
        folder.empty() ? MemoryGroupRecordFolders::Of(root) : MemoryGroupRecordFolders::Only(folder);
    m_PassedOver = folders.PassedOver();
    // A process that keeps an entry makes the record when it is missing, so that the entry comes along.
    Entry kept{};
    bool const make = create || OwnElsewhere(-1, kept);
    // A record removed between its opening and its lock (its last entry gone) is opened again, and so is one another
    // process made while this one made it.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (!Find(folders, name) && (!m_Refusal.empty() || !make || !Make(folders, name)))
        {
            if (!m_Refusal.empty() || !make)
                return false;
            continue;
        }
        if (!LockInTime(m_Fd))
        {
            m_Refusal = "the lock of " + m_Path + " was not had in time";
            m_LockMissed = true;
            Drop();
            return false;
        }
        if (StillNamed(m_Fd, m_Path))
        {
            Read();
            // A record not written whole (torn, or made by an earlier build) is written before it is used; one that
            // cannot be written is not used, and removed when it holds no entry.
            if (!Store())
            {
                if (Empty(m_Entries))
                    ::unlink(m_Path.c_str());
                Drop();
                return false;
            }
            // This process's entry, kept in the record of a folder or a group it has left, comes along.
            Entry moved{};
            if (OwnElsewhere(m_Fd, moved))
                Write(moved.untouched, moved.holding != 0);
            return true;
        }
        Drop();
    }
    m_Refusal = m_Path + " was removed each time it was opened";
    return false;
}

void platform::MemoryGroupRecord::Read()
{
    m_Entries = LiveEntries(m_Fd, m_Pid, m_StartTime, m_Changed);
}

ULONGLONG platform::MemoryGroupRecord::OthersUntouched() const
{
    ULONGLONG sum = 0;
    if (Locked())
        for (Entry const& entry : m_Entries)
            if (entry.pid != m_Pid)
                sum = entry.untouched < ~sum ? sum + entry.untouched : ~0ull;
    return sum;
}

DWORD platform::MemoryGroupRecord::OthersHolding() const
{
    DWORD count = 0;
    if (Locked())
        for (Entry const& entry : m_Entries)
            if (entry.pid != m_Pid && entry.holding != 0)
                ++count;
    return count;
}

bool platform::MemoryGroupRecord::OthersAllStopped() const
{
    bool any = false;
    if (Locked())
        for (Entry const& entry : m_Entries)
            if (entry.pid != m_Pid && !Free(entry))
            {
                // An entry whose pid this namespace does not see as its process (another PID namespace's) is of a
                // live process all the same: its lock says so.
                if (entry.pid > MostPid ||
                    LifeOf(static_cast<DWORD>(entry.pid), entry.startTime) != ProcessLife::Stopped)
                    return false;
                any = true;
            }
    return any;
}

bool platform::MemoryGroupRecord::Write(ULONGLONG untouched, bool holding)
{
    if (!Locked())
        return false;
    Entry const wanted = untouched != 0 || holding ? Entry{m_Pid, m_StartTime, untouched, holding ? 1u : 0u} : Entry{};
    std::size_t slot = OwnSlot(m_Fd);
    if (slot != NoSlot && (m_Entries[slot].pid != m_Pid || m_Entries[slot].startTime != m_StartTime))
        slot = NoSlot;
    bool const taken = slot == NoSlot && !Free(wanted);
    for (std::size_t i = 0; taken && slot == NoSlot && i < m_Entries.size(); ++i)
        if (Free(m_Entries[i]) && TakeEntry(m_Fd, m_Path, i, m_Pid, m_StartTime))
            slot = i;
    if (slot == NoSlot && !Free(wanted))
        return false;
    if (slot != NoSlot && std::memcmp(&m_Entries[slot], &wanted, sizeof(Entry)) != 0)
    {
        m_Entries[slot] = wanted;
        m_Changed = true;
    }
    bool const stored = Store();
    // An entry of nothing is no entry: its lock goes, and so does one kept in another record.
    if (Free(wanted) || (taken && !stored))
        LeaveEntry(m_Fd, m_Pid, m_StartTime, IOwnEntry());
    else if (stored)
    {
        std::lock_guard<std::mutex> lock(g_OwnMutex);
        g_Own.m_Entry = wanted;
    }
    return stored;
}

bool platform::MemoryGroupRecord::Store()
{
    if (!m_Changed)
        return true;
    unsigned char bytes[RecordBytes] = {};
    std::memcpy(bytes, Magic, sizeof(Magic));
    std::memcpy(bytes + HeaderBytes, m_Entries.data(), m_Entries.size() * sizeof(Entry));
    ssize_t const written = ::pwrite(m_Fd, bytes, sizeof(bytes), 0);
    if (written != static_cast<ssize_t>(sizeof(bytes)) || ::ftruncate(m_Fd, sizeof(bytes)) != 0)
    {
        m_Refusal = "cannot write " + m_Path + ": " +
                    (written >= 0 && written < static_cast<ssize_t>(sizeof(bytes)) ? std::string("a part written")
                                                                                   : std::string(std::strerror(errno)));
        return false;
    }
    m_Changed = false;
    return true;
}

void platform::MemoryGroupRecord::Close()
{
    if (!Locked())
        return;
    Store();
    // Removed under the lock: a process that opened it meanwhile finds it gone once it has the lock, and makes it anew.
    if (Empty(m_Entries))
        ::unlink(m_Path.c_str());
    Drop();
}

void platform::MemoryGroupRecord::Hold(int fd)
{
    m_Fd = fd;
    Track(&m_Fd);
}

void platform::MemoryGroupRecord::Drop()
{
    if (m_Fd >= 0)
        Release(&m_Fd);
}
