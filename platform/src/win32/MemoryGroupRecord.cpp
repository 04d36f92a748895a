#include "win32/MemoryGroupRecord.h"

#include "YLimits.h"
#include "win32/ChildProcess.h"
#include "win32/Memory.h"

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
#include <thread>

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

// The record of the process's group in folder: named after the group's hierarchy and the device and inode of its
// folder (one group, whatever path a namespace shows it by), and after this user.
bool RecordPath(std::string const& root, std::string const& folder, std::string& path)
{
    std::string group;
    bool v2 = false;
    struct stat info = {};
    if (!platform::MemoryGroupFolderUnder(root, group, v2) || ::stat(group.c_str(), &info) != 0)
        return false;
    path = folder + "/velquin-room-" + std::to_string(::geteuid()) + (v2 ? "-v2-" : "-v1-") + Hex(info.st_dev) + "-" +
           Hex(info.st_ino);
    return true;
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
} // namespace

constexpr char platform::MemoryGroupRecord::Magic[8];

platform::MemoryGroupRecord::~MemoryGroupRecord()
{
    Close();
}

bool platform::MemoryGroupRecord::Measure(ULONGLONG& limit, ULONGLONG& usage)
{
    return MeasureUnder(std::string(), "/dev/shm", limit, usage);
}

bool platform::MemoryGroupRecord::MeasureUnder(std::string const& root, std::string const& folder, ULONGLONG& limit,
                                               ULONGLONG& usage)
{
    ULONGLONG groupLimit = 0, groupUsage = 0;
    if (!Locked() && !MemoryGroupFiguresUnder(root, groupLimit, groupUsage))
        return false;
    // Without the record the process plans as if alone, with figures measured now.
    OpenUnder(root, folder, true);
    if (!MemoryGroupFiguresUnder(root, groupLimit, groupUsage))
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
    return OpenUnder(std::string(), "/dev/shm", create);
}

bool platform::MemoryGroupRecord::OpenFile(bool create)
{
    int fd = -1;
    if (create)
    {
        fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0 && errno != EEXIST)
        {
            m_Refusal = "cannot make " + m_Path + ": " + std::strerror(errno);
            return false;
        }
        // Whatever the process's umask left of the mode.
        if (fd >= 0 && ::fchmod(fd, 0600) != 0)
        {
            m_Refusal = "cannot set the mode of " + m_Path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    if (fd < 0)
        fd = ::open(m_Path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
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
    m_Fd = fd;
    return true;
}

bool platform::MemoryGroupRecord::OpenUnder(std::string const& root, std::string const& folder, bool create)
{
    if (Locked())
        return true;
    m_Refusal.clear();
    if (!RecordPath(root, folder, m_Path))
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
    // A record removed between its opening and its lock (its last entry gone) is opened again.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (!OpenFile(create))
            return false;
        if (!LockInTime(m_Fd))
        {
            m_Refusal = "the lock of " + m_Path + " was not had in time";
            ::close(m_Fd);
            m_Fd = -1;
            return false;
        }
        struct stat info = {}, named = {};
        if (::fstat(m_Fd, &info) == 0 && info.st_nlink > 0 && ::lstat(m_Path.c_str(), &named) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino)
        {
            Read();
            return true;
        }
        ::close(m_Fd);
        m_Fd = -1;
    }
    m_Refusal = m_Path + " was removed each time it was opened";
    return false;
}

void platform::MemoryGroupRecord::Read()
{
    unsigned char bytes[RecordBytes + 1] = {};
    ssize_t const got = ::pread(m_Fd, bytes, sizeof(bytes), 0);
    bool const ours = got >= static_cast<ssize_t>(HeaderBytes) && std::memcmp(bytes, Magic, sizeof(Magic)) == 0;
    m_Changed = got != static_cast<ssize_t>(RecordBytes) || !ours;
    m_Entries.assign(YLimits::MemoryGroupRecordEntries, Entry{});
    if (ours)
    {
        // Whole entries only: what a torn write left after the last one is dropped.
        std::size_t const whole = (static_cast<std::size_t>(got) - HeaderBytes) / sizeof(Entry);
        std::memcpy(m_Entries.data(), bytes + HeaderBytes, std::min(whole, m_Entries.size()) * sizeof(Entry));
    }
    // Anything but one entry of this process and entries of other live processes is dropped.
    bool self = false;
    for (Entry& entry : m_Entries)
    {
        if (Free(entry))
            continue;
        bool live = false;
        if (entry.pid == m_Pid)
            live = entry.startTime == m_StartTime && !self;
        else if (entry.pid != 0 && entry.pid <= MostPid && entry.startTime != 0)
            live = ProcessStartTime(static_cast<DWORD>(entry.pid)) == entry.startTime;
        if (!live || entry.holding > 1 || (entry.untouched == 0 && entry.holding == 0))
        {
            entry = Entry{};
            m_Changed = true;
        }
        else if (entry.pid == m_Pid)
            self = true;
    }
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

bool platform::MemoryGroupRecord::Write(ULONGLONG untouched, bool holding)
{
    if (!Locked())
        return false;
    Entry const wanted = untouched != 0 || holding ? Entry{m_Pid, m_StartTime, untouched, holding ? 1u : 0u} : Entry{};
    Entry* slot = nullptr;
    for (Entry& entry : m_Entries)
        if (entry.pid == m_Pid)
            slot = &entry;
    for (std::size_t i = 0; slot == nullptr && !Free(wanted) && i < m_Entries.size(); ++i)
        if (Free(m_Entries[i]))
            slot = &m_Entries[i];
    if (slot == nullptr)
        return Free(wanted) && Store();
    if (std::memcmp(slot, &wanted, sizeof(Entry)) != 0)
    {
        *slot = wanted;
        m_Changed = true;
    }
    return Store();
}

bool platform::MemoryGroupRecord::Store()
{
    if (!m_Changed)
        return true;
    unsigned char bytes[RecordBytes] = {};
    std::memcpy(bytes, Magic, sizeof(Magic));
    std::memcpy(bytes + HeaderBytes, m_Entries.data(), m_Entries.size() * sizeof(Entry));
    if (::pwrite(m_Fd, bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)) ||
        ::ftruncate(m_Fd, sizeof(bytes)) != 0)
        return false;
    m_Changed = false;
    return true;
}

void platform::MemoryGroupRecord::Close()
{
    if (!Locked())
        return;
    Store();
    bool empty = true;
    for (Entry const& entry : m_Entries)
        empty = empty && Free(entry);
    // Removed under the lock: a process that opened it meanwhile finds it gone once it has the lock, and makes it anew.
    if (empty)
        ::unlink(m_Path.c_str());
    ::close(m_Fd);
    m_Fd = -1;
}
