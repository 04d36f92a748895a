#include "win32/MemoryGroupRecord.h"

#include "YLimits.h"
#include "win32/ChildProcess.h"
#include "win32/ForkSafety.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecordFolder.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <vector>

namespace
{
using Entry = platform::MemoryGroupRecord::Entry;
constexpr std::size_t HeaderBytes = platform::MemoryGroupRecord::HeaderBytes;

constexpr std::size_t RecordBytes = HeaderBytes + YLimits::MemoryGroupRecordEntries * sizeof(Entry);
static_assert(sizeof(Entry) == 56 && RecordBytes <= 4096 && RecordBytes + sizeof(Entry) > 4096,
              "the record is one page");

// A pid as the kernel gives them (pid_max is at most 2^22).
constexpr std::uint64_t MostPid = 0x7FFFFFFF;
// How many times a process takes an entry in a record that was removed before it was seen named, before it gives up.
constexpr int TakeAttempts = 8;
// How many times a torn entry is read again.
constexpr int ReadAttempts = 3;

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", value);
    return text;
}

// The name of the process's group's record: after the group's hierarchy and the device and inode of its folder (one
// group, whatever path a namespace shows it by), and after this user.
bool RecordName(std::string const& root, std::string& name)
{
    std::string group;
    bool v2 = false;
    struct stat info = {};
    if (!platform::MemoryGroupFolderUnder(root, group, v2) || ::stat(group.c_str(), &info) != 0)
        return false;
    name = platform::MemoryGroupRecord::NamePrefix + std::to_string(::geteuid()) + (v2 ? "-v2-" : "-v1-") +
           Hex(info.st_dev) + "-" + Hex(info.st_ino);
    return true;
}

// The bytes of entry `slot`, or of every entry with NoSlot: an entry's are its lock.
constexpr std::size_t NoSlot = ~std::size_t{0};

struct flock Range(std::size_t slot, short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(HeaderBytes + (slot == NoSlot ? 0 : slot * sizeof(Entry)));
    range.l_len = static_cast<off_t>(slot == NoSlot ? RecordBytes - HeaderBytes : sizeof(Entry));
    return range;
}

bool Lock(int fd, std::size_t slot)
{
    struct flock range = Range(slot, F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

void Unlock(int fd, std::size_t slot)
{
    struct flock range = Range(slot, F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &range);
}

// Whether another open file holds exactly the lock of entry `slot` (a process keeps that entry), or with NoSlot of
// every entry at once (a process removing the record, which no entry then holds): not a lock of other bytes covering
// them.
bool LockedElsewhere(int fd, std::size_t slot)
{
    struct flock const own = Range(slot, F_WRLCK);
    struct flock range = own;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK && range.l_start == own.l_start &&
           range.l_len == own.l_len;
}

bool Free(Entry const& entry)
{
    return entry.untouched == 0 && entry.announced == 0 && entry.held == 0 && entry.holding == 0;
}

// The entry this process keeps in a record (its file's device and inode, its path and place), the open file through
// which it holds the entry's lock, and what it last wrote there. One a process: a process whose folder or group
// changed takes its entry along. A child made by fork closes its copy of the file, so that the entry's lock ends with
// the process that took it.
struct IOwnEntry
{
    int m_Fd = -1;
    dev_t m_Dev = 0;
    ino_t m_Ino = 0;
    std::string m_Path;
    std::size_t m_Slot = NoSlot;
    std::uint64_t m_Seq = 0;
    Entry m_Last{};
};
std::mutex g_OwnMutex;
IOwnEntry g_Own;
// The other descriptors of record files this process holds: a child made by fork closes its copies, so that it keeps
// no lock this process takes through them once this process lets it go or ends. Under g_OwnMutex.
std::vector<int*> g_Held;
std::atomic<platform::MemoryGroupRecord::ITakenHook> g_TakenHook{nullptr};
std::atomic<platform::MemoryGroupRecord::ITakenHook> g_RemovingHook{nullptr};
std::atomic<platform::MemoryGroupRecord::ITakenHook> g_UnlinkHook{nullptr};

// A child made by fork closes its copies of the process's record descriptors, without letting their locks go (the
// locks are of the open files, which its parent still holds).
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

IOwnEntry Own()
{
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    return g_Own;
}

// Opens a record file; the descriptor is counted among those a child made by fork closes.
int OpenTracked(std::string const& path, int& fd)
{
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        g_Held.push_back(&fd);
    return fd;
}

void Track(int* fd)
{
    std::lock_guard<std::mutex> lock(g_OwnMutex);
    g_Held.push_back(fd);
}

// Lets go of the locks held through the descriptor, which a copy of it in a child made by fork would otherwise keep,
// and closes it.
void Release(int* fd)
{
    if (*fd < 0)
        return;
    Unlock(*fd, NoSlot);
    {
        std::lock_guard<std::mutex> lock(g_OwnMutex);
        g_Held.erase(std::remove(g_Held.begin(), g_Held.end(), fd), g_Held.end());
    }
    ::close(*fd);
    *fd = -1;
}

// Whether the open file is still the one the path names (not removed meanwhile, nor replaced).
bool StillNamed(int fd, std::string const& path)
{
    struct stat info = {}, named = {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

bool SameFile(int fd, dev_t dev, ino_t ino)
{
    struct stat info = {};
    return ::fstat(fd, &info) == 0 && info.st_dev == dev && info.st_ino == ino;
}

// Whether what is open at fd may be used as a record: a regular file of this user with mode 0600; why not otherwise.
bool Usable(int fd, std::string const& path, std::string& refusal)
{
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) == 0600)
        return true;
    refusal = "not a regular file of this user with mode 0600: " + path;
    return false;
}

// Opens the record at path, tracked; -1 when nothing stands there, or with the reason when what stands there cannot be
// used.
int OpenRecord(std::string const& path, int& fd, std::string& refusal)
{
    if (OpenTracked(path, fd) < 0)
    {
        if (errno != ENOENT)
            refusal = (errno == ELOOP ? "a link in place of " : "cannot open ") + path +
                      (errno == ELOOP ? std::string() : std::string(": ") + std::strerror(errno));
        return -1;
    }
    if (!Usable(fd, path, refusal))
        Release(&fd);
    return fd;
}

// Removes the record at path when no process keeps an entry in it: under the lock of every entry, which a kept entry
// refuses, once the open file is seen to be the one named. No process puts another file at a record's name while one
// stands there, so what is named then is what it unlinks, however long it is stopped in between; the group's other
// processes take their entries at the record's next name meanwhile.
void RemoveUnkept(std::string const& path)
{
    int fd = -1;
    std::string refusal;
    if (OpenRecord(path, fd, refusal) < 0)
        return;
    if (Lock(fd, NoSlot) && StillNamed(fd, path))
    {
        if (platform::MemoryGroupRecord::ITakenHook hook = g_UnlinkHook.load())
            hook(path);
        ::unlink(path.c_str());
    }
    Release(&fd);
}

// The record folders this process has swept.
std::mutex g_SweptMutex;
std::set<std::string> g_Swept;
platform::ForkSafeLock const g_SweptFork(platform::ForkRank::MemoryGroupSweeps, g_SweptMutex);

// Removes, once in the process's life for each folder, the records of the folder in which no process keeps an entry
// (left by processes killed while they kept one). A folder not there yet is swept once it is.
void SweepOnce(std::string const& folder)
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
    std::size_t const prefix = std::strlen(platform::MemoryGroupRecord::NamePrefix);
    while (dirent const* found = ::readdir(dir))
    {
        if (std::strncmp(found->d_name, platform::MemoryGroupRecord::NamePrefix, prefix) != 0)
            continue;
        if (++looked > YLimits::MemoryGroupRecordSweepFiles)
            break;
        RemoveUnkept(folder + "/" + found->d_name);
    }
    ::closedir(dir);
}

// The record's name and its folders, for the root and folder given (this user's folders under root when empty).
bool Locate(std::string const& root, std::string const& folder, std::string& name,
            platform::MemoryGroupRecordFolders& folders)
{
    if (!RecordName(root, name))
        return false;
    folders = folder.empty() ? platform::MemoryGroupRecordFolders::Of(root)
                             : platform::MemoryGroupRecordFolders::Only(folder);
    return true;
}

// A place the group's record may stand at: one of the record's names in a record folder.
struct IPlace
{
    platform::MemoryGroupRecordPlace m_Folder;
    std::string m_Path;
};

// The places of the record in the folders there now, in order: in each (swept the first time), the record's name and
// the next ones (NAME.1, NAME.2, ...). With `all`, in every folder, for a record to be made.
std::vector<IPlace> Places(platform::MemoryGroupRecordFolders const& folders, std::string const& name, bool all)
{
    std::vector<IPlace> places;
    for (platform::MemoryGroupRecordPlace const& folder : folders.Places())
    {
        if (!all && !platform::MemoryGroupRecordFolders::There(folder))
            continue;
        if (!all)
            SweepOnce(folder.m_Path);
        for (unsigned i = 0; i < YLimits::MemoryGroupRecordNames; ++i)
            places.push_back({folder, folder.m_Path + "/" + name + (i == 0 ? "" : "." + std::to_string(i))});
    }
    return places;
}

// Whether the file open at fd holds a whole record's header and page; a file made by its name may be seen before its
// maker wrote them.
bool Whole(int fd)
{
    char header[sizeof(platform::MemoryGroupRecord::Magic)] = {};
    struct stat info = {};
    return ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(RecordBytes) &&
           ::pread(fd, header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header)) &&
           std::memcmp(header, platform::MemoryGroupRecord::Magic, sizeof(header)) == 0;
}

// Makes the file a record, keeping its entries' bytes: what a process keeps is its own entry, the others count by
// their locks. Written by whoever holds an entry in it and finds it torn, so the same bytes each time.
bool MakeWholeInPlace(int fd, std::string const& path, std::string& refusal)
{
    if (Whole(fd))
        return true;
    char header[HeaderBytes] = {};
    std::memcpy(header, platform::MemoryGroupRecord::Magic, sizeof(platform::MemoryGroupRecord::Magic));
    struct stat info = {};
    if (::fstat(fd, &info) == 0 &&
        (info.st_size >= static_cast<off_t>(RecordBytes) || ::ftruncate(fd, RecordBytes) == 0) &&
        ::pwrite(fd, header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header)))
        return true;
    refusal = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

// Whether another open file holds the lock of every entry at once: a process removing the record, having found no
// entry kept. It lets go once the record is no longer named.
bool BeingRemoved(int fd)
{
    return LockedElsewhere(fd, NoSlot);
}

// Takes a free entry of the record open at fd for this process; NoSlot when every entry is kept by other processes or
// the record is being removed (BeingRemoved says which).
std::size_t TakeFree(int fd)
{
    for (std::size_t slot = 0; slot < YLimits::MemoryGroupRecordEntries; ++slot)
        if (Lock(fd, slot))
            return slot;
    return NoSlot;
}

bool WriteEntry(int fd, std::size_t slot, Entry const& entry, std::string const& path, std::string& refusal)
{
    off_t const at = static_cast<off_t>(HeaderBytes + slot * sizeof(Entry));
    ssize_t const written = ::pwrite(fd, &entry, sizeof(entry), at);
    if (written == static_cast<ssize_t>(sizeof(entry)))
        return true;
    refusal = "cannot write " + path + ": " +
              (written >= 0 ? std::string("a part written") : std::string(std::strerror(errno)));
    return false;
}

// Gives the entry back: written free (readers count a free entry as nothing, kept or not), its lock let go, and the
// record removed when no other process keeps an entry in it.
void LeaveEntry(IOwnEntry& own)
{
    if (own.m_Fd < 0)
        return;
    Entry const none{};
    std::string ignored;
    WriteEntry(own.m_Fd, own.m_Slot, none, own.m_Path, ignored);
    Release(&own.m_Fd);
    RemoveUnkept(own.m_Path);
}

// What taking an entry in a record came to: taken; passed over (the record full, being removed, or not to be written),
// the next place to be tried; or the record removed before this process saw its entry there, all to be tried again.
enum class ITake
{
    Taken,
    Passed,
    Raced
};

// Takes an entry for this process in the record open at fd, named `path`, and writes it: its entry from now on, the
// one it kept before given back. The descriptor is the entry's then, else released; `why` says why it was passed over.
ITake TakeEntry(int& fd, std::string const& path, Entry wanted, std::string& why)
{
    std::size_t const slot = TakeFree(fd);
    if (slot == NoSlot)
    {
        bool const removing = BeingRemoved(fd);
        if (platform::MemoryGroupRecord::ITakenHook hook = removing ? g_RemovingHook.load() : nullptr)
            hook(path);
        Release(&fd);
        why = removing ? path + " is being removed by another process"
                       : "every entry of " + path + " is kept by another process";
        return ITake::Passed;
    }
    if (platform::MemoryGroupRecord::ITakenHook hook = g_TakenHook.load())
        hook(path);
    // Removed before this process took its entry: made again, or found where another process made it.
    if (!StillNamed(fd, path))
    {
        Release(&fd);
        return ITake::Raced;
    }
    wanted.seq = 2;
    wanted.check = 2;
    if (!MakeWholeInPlace(fd, path, why) || !WriteEntry(fd, slot, wanted, path, why))
    {
        Release(&fd);
        RemoveUnkept(path);
        return ITake::Passed;
    }
    struct stat info = {};
    ::fstat(fd, &info);
    IOwnEntry left;
    {
        std::lock_guard<std::mutex> lock(g_OwnMutex);
        left = g_Own;
        if (left.m_Fd >= 0)
            g_Held.push_back(&left.m_Fd);
        g_Held.erase(std::remove(g_Held.begin(), g_Held.end(), &fd), g_Held.end());
        g_Own = IOwnEntry{fd, info.st_dev, info.st_ino, path, slot, wanted.seq, wanted};
    }
    fd = -1;
    // The entry kept in another record (of a folder or a group this process has left, or no longer named) goes.
    LeaveEntry(left);
    return ITake::Taken;
}

// Reads the entries of the record open at fd that other live processes keep: twice, and again while an entry reads
// torn, ReadAttempts times at most; an entry still torn then counts as the larger of its readings, holding room.
std::vector<Entry> ReadKept(int fd, std::size_t own)
{
    std::vector<Entry> kept;
    std::vector<unsigned char> first(RecordBytes), second(RecordBytes);
    for (int attempt = 1;; ++attempt)
    {
        kept.clear();
        std::fill(first.begin(), first.end(), 0);
        std::fill(second.begin(), second.end(), 0);
        ssize_t const a = ::pread(fd, first.data(), first.size(), 0);
        ssize_t const b = ::pread(fd, second.data(), second.size(), 0);
        bool torn = a != b;
        for (std::size_t slot = 0; slot < YLimits::MemoryGroupRecordEntries; ++slot)
        {
            Entry x{}, y{};
            std::memcpy(&x, first.data() + HeaderBytes + slot * sizeof(Entry), sizeof(Entry));
            std::memcpy(&y, second.data() + HeaderBytes + slot * sizeof(Entry), sizeof(Entry));
            // An entry that says nothing counts for nothing, kept or not; only the others are asked whether kept.
            if (slot == own || (Free(x) && Free(y)) || !LockedElsewhere(fd, slot))
                continue;
            bool const whole = std::memcmp(&x, &y, sizeof(Entry)) == 0 && x.seq % 2 == 0 &&
                               static_cast<std::uint32_t>(x.seq) == x.check && x.holding <= 1 &&
                               x.announced <= x.untouched && x.untouched <= x.held;
            if (!whole)
            {
                torn = true;
                x.untouched = std::max({x.untouched, y.untouched, x.announced, y.announced});
                x.held = std::max({x.untouched, x.held, y.held});
                x.announced = 0;
                x.holding = 1;
            }
            kept.push_back(x);
        }
        if (!torn || attempt >= ReadAttempts)
            return kept;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

unsigned long long Sum(unsigned long long sum, unsigned long long add)
{
    return add < ~sum ? sum + add : ~0ull;
}

// One figure of the entries, summed (at most the largest figure).
unsigned long long SumOf(std::vector<platform::MemoryGroupRecord::Entry> const& entries,
                         std::uint64_t platform::MemoryGroupRecord::Entry::*figure)
{
    unsigned long long sum = 0;
    for (platform::MemoryGroupRecord::Entry const& entry : entries)
        sum = Sum(sum, entry.*figure);
    return sum;
}
} // namespace

constexpr char platform::MemoryGroupRecord::Magic[8];
constexpr char platform::MemoryGroupRecord::NamePrefix[];

platform::MemoryGroupRecord::ITakenHook platform::MemoryGroupRecord::SetTakenHook(ITakenHook hook)
{
    return g_TakenHook.exchange(hook);
}

platform::MemoryGroupRecord::ITakenHook platform::MemoryGroupRecord::SetRemovingHook(ITakenHook hook)
{
    return g_RemovingHook.exchange(hook);
}

platform::MemoryGroupRecord::ITakenHook platform::MemoryGroupRecord::SetUnlinkHook(ITakenHook hook)
{
    return g_UnlinkHook.exchange(hook);
}

bool platform::MemoryGroupRecord::Measure(ULONGLONG& limit, ULONGLONG& usage)
{
    return MeasureUnder(std::string(), std::string(), limit, usage);
}

bool platform::MemoryGroupRecord::MeasureUnder(std::string const& root, std::string const& folder, ULONGLONG& limit,
                                               ULONGLONG& usage)
{
    m_Root = root;
    m_Folder = folder;
    m_Seen = false;
    m_Others.clear();
    m_Unfound.clear();
    ULONGLONG groupLimit = 0, groupUsage = 0;
    // Whether a limit applies is measured first, unless the process's last measure found one (the figures are measured
    // again after the entries are read).
    if (!(root.empty() && MemoryGroupLimited()) && !MemoryGroupFiguresUnder(root, groupLimit, groupUsage, &m_Unfound))
        return false;
    std::string name;
    MemoryGroupRecordFolders folders = MemoryGroupRecordFolders::Only(std::string());
    if (!Locate(root, folder, name, folders))
        m_Refusal = "the group's folder cannot be read";
    else
    {
        m_PassedOver = folders.PassedOver();
        IOwnEntry const own = Own();
        // The entries of every record at the group's places, this process's own left out.
        bool ownThere = false;
        std::string first, read;
        for (IPlace const& place : Places(folders, name, false))
        {
            int fd = -1;
            std::string ignored;
            first = first.empty() ? place.m_Path : first;
            if (OpenRecord(place.m_Path, fd, ignored) < 0)
                continue;
            bool const mine = own.m_Fd >= 0 && SameFile(fd, own.m_Dev, own.m_Ino);
            std::vector<Entry> const kept = ReadKept(fd, mine ? own.m_Slot : NoSlot);
            m_Others.insert(m_Others.end(), kept.begin(), kept.end());
            ownThere = ownThere || mine;
            read = read.empty() ? place.m_Path : read;
            Release(&fd);
        }
        m_Path = ownThere ? own.m_Path : !read.empty() ? read : first;
        m_Seen = true;
        // An entry kept in a record that no name reaches any more (another file put at its name) is read by no one: it
        // is taken anew where the others read it, saying what it last said.
        if (own.m_Fd >= 0 && !ownThere && !StillNamed(own.m_Fd, own.m_Path))
            Write(own.m_Last.untouched, own.m_Last.announced, own.m_Last.held, own.m_Last.holding != 0);
    }
    if (!MemoryGroupFiguresUnder(root, groupLimit, groupUsage, &m_Unfound))
        return false;
    limit = groupLimit;
    usage = groupUsage;
    return true;
}

bool platform::MemoryGroupRecord::Write(ULONGLONG untouched, ULONGLONG announced, ULONGLONG held, bool holding)
{
    Entry wanted{};
    untouched = std::max(untouched, announced);
    if (untouched != 0 || held != 0 || holding)
        wanted = Entry{0,
                       static_cast<std::uint64_t>(::getpid()),
                       0,
                       untouched,
                       announced,
                       std::max(held, untouched),
                       holding ? 1u : 0u,
                       0};
    IOwnEntry own = Own();
    if (Free(wanted))
    {
        {
            std::lock_guard<std::mutex> lock(g_OwnMutex);
            g_Own = IOwnEntry();
            if (own.m_Fd >= 0)
                g_Held.push_back(&own.m_Fd);
        }
        LeaveEntry(own);
        m_Refusal.clear();
        return true;
    }
    wanted.startTime = ProcessStartTime(static_cast<DWORD>(wanted.pid));
    if (wanted.startTime == 0)
    {
        m_Refusal = "this process's start time cannot be read";
        return false;
    }
    // Why each place passed over did not take the entry.
    std::string name, reasons;
    auto const note = [&reasons](std::string const& why) {
        if (!why.empty() && reasons.find(why) == std::string::npos)
            reasons += (reasons.empty() ? "" : "; ") + why;
    };
    for (int attempt = 0; attempt < TakeAttempts; ++attempt)
    {
        // The folders found again at each attempt: another process may have made one meanwhile.
        MemoryGroupRecordFolders folders = MemoryGroupRecordFolders::Only(std::string());
        if (!Locate(m_Root, m_Folder, name, folders))
        {
            m_Refusal = "the group's folder cannot be read";
            return false;
        }
        m_PassedOver = folders.PassedOver();
        std::vector<IPlace> const there = Places(folders, name, false);
        // The entry is written where it is kept while that record is named at one of the places.
        bool const kept =
            own.m_Fd >= 0 && StillNamed(own.m_Fd, own.m_Path) &&
            std::any_of(there.begin(), there.end(), [&](IPlace const& place) { return place.m_Path == own.m_Path; });
        if (kept)
        {
            wanted.seq = own.m_Seq + 2;
            wanted.check = static_cast<std::uint32_t>(wanted.seq);
            if (!WriteEntry(own.m_Fd, own.m_Slot, wanted, own.m_Path, m_Refusal))
                return false;
            std::lock_guard<std::mutex> lock(g_OwnMutex);
            g_Own.m_Seq = wanted.seq;
            g_Own.m_Last = wanted;
            m_Path = own.m_Path;
            m_Refusal.clear();
            return true;
        }
        // Else in the first record there that takes it, else in one made at the first place free.
        ITake taken = ITake::Passed;
        for (IPlace const& place : there)
        {
            int fd = -1;
            std::string why;
            if (OpenRecord(place.m_Path, fd, why) >= 0)
                taken = TakeEntry(fd, place.m_Path, wanted, why);
            note(why);
            if (taken != ITake::Passed)
                break;
        }
        std::string unready;
        for (IPlace const& place : Places(folders, name, true))
        {
            if (taken != ITake::Passed)
                break;
            struct stat info = {};
            // What stands at a name was tried above; a folder that cannot take a record takes none at a later name.
            if (place.m_Folder.m_Path == unready || ::lstat(place.m_Path.c_str(), &info) == 0)
                continue;
            std::string why;
            int fd = MemoryGroupRecordFolders::MakeRecord(place.m_Folder, place.m_Path, why);
            if (fd < 0 && why.empty())
                taken = ITake::Raced;
            else if (fd < 0)
                unready = place.m_Folder.m_Path;
            else
            {
                Track(&fd);
                taken = TakeEntry(fd, place.m_Path, wanted, why);
            }
            note(why);
        }
        if (taken == ITake::Taken)
        {
            m_Path = Own().m_Path;
            m_Refusal.clear();
            return true;
        }
        if (taken == ITake::Passed)
        {
            m_Refusal = reasons.empty() ? "no record folder" : reasons;
            return false;
        }
    }
    m_Refusal = name + " was removed each time it was opened";
    return false;
}

ULONGLONG platform::MemoryGroupRecord::OthersUntouched() const
{
    return SumOf(m_Others, &Entry::untouched);
}

ULONGLONG platform::MemoryGroupRecord::OthersHeld() const
{
    return SumOf(m_Others, &Entry::held);
}

ULONGLONG platform::MemoryGroupRecord::OthersAnnounced() const
{
    return SumOf(m_Others, &Entry::announced);
}

DWORD platform::MemoryGroupRecord::OthersHolding() const
{
    DWORD count = 0;
    for (Entry const& entry : m_Others)
        count += entry.holding != 0 ? 1 : 0;
    return count;
}

bool platform::MemoryGroupRecord::OthersAllStopped() const
{
    bool any = false;
    for (Entry const& entry : m_Others)
        if (!Free(entry))
        {
            // An entry whose pid this namespace does not see as its process (another PID namespace's) is of a live
            // process all the same: its lock says so.
            if (entry.pid == 0 || entry.pid > MostPid ||
                LifeOf(static_cast<DWORD>(entry.pid), entry.startTime) != ProcessLife::Stopped)
                return false;
            any = true;
        }
    return any;
}
