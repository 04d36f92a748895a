#include "win32/SafeFolder.h"

#include "win32/ErrnoMap.h"
#include "win32/File.h"
#include "win32/PathEdge.h"

#include "UnnamedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// A component on the way: a real folder of root or this user that nobody else may change, unless it is sticky
// (as /tmp is: others may add names there but not take this user's).
bool TrustedOnTheWay(struct stat const& st)
{
    if (!S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The folder itself: this user's own, writable by nobody else, sticky or not.
bool TrustedAsTarget(struct stat const& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool PlainName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens a name relative to the folder (a new file gets mode 0600); -1 with errno.
int OpenAt(int folderFd, char const* name, int flags)
{
    int fd;
    do
        fd = ::openat(folderFd, name, flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenFolderAt(int at, char const* name)
{
    return OpenAt(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// How a new file of the folder is made: exclusive, never through a link.
constexpr int kNewFile = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// A plain name of an open folder, as the file system spells it; false with the last error set.
bool NarrowName(int folderFd, std::wstring const& name, std::string& narrow)
{
    if (folderFd < 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), false;
    if (!Utf32ToUtf8(name, narrow) || !PlainName(narrow))
        return ::SetLastError(ERROR_INVALID_NAME), false;
    return true;
}

// Opens a plain name of the folder (a new file gets mode 0600); -1 with the last error set.
int OpenName(int folderFd, std::wstring const& name, int flags, std::string& narrow)
{
    if (!NarrowName(folderFd, name, narrow))
        return -1;
    int const fd = OpenAt(folderFd, narrow.c_str(), flags);
    if (fd < 0)
        SetLastErrorFromErrno(errno);
    return fd;
}

std::atomic<SafeFolder::LockHook> g_LockHook{nullptr};

// Whether a test's hook refuses the lock (errno set).
bool Refused(SafeFolder::Lock lock)
{
    SafeFolder::LockHook const hook = g_LockHook.load();
    int const error = hook != nullptr ? hook(lock) : 0;
    return error != 0 && (errno = error, true);
}

// A lock of the open file itself (flock); 0, or -1 with errno.
int FileLock(int fd, int operation)
{
    if ((operation & LOCK_UN) == 0 &&
        Refused((operation & LOCK_EX) != 0 ? SafeFolder::Lock::Exclusive : SafeFolder::Lock::Shared))
        return -1;
    int done;
    do
        done = ::flock(fd, operation);
    while (done != 0 && errno == EINTR);
    return done;
}

// A byte-range lock of the open file (F_OFD_SETLK, never waiting), or a look at the one that stands in the way of
// `lock` (F_OFD_GETLK: F_UNLCK where none does); 0, or -1 with errno.
int RangeLock(int fd, int command, struct flock& lock)
{
    using L = SafeFolder::Lock;
    if (command == F_OFD_GETLK
            ? Refused(L::RangeLook)
            : lock.l_type != F_UNLCK && Refused(lock.l_type == F_RDLCK ? L::RangeRead : L::RangeWrite))
        return -1;
    return ::fcntl(fd, command, &lock);
}

// The bytes from `start`, `length` of them (0: to the end of any file).
struct flock Range(short type, off_t start, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return lock;
}

struct flock Whole(short type)
{
    return Range(type, 0, 0);
}

// The byte a mark's read lock covers: far beyond any log's end, where no other program locks, and inside the whole file
// that the builds before that lock look at.
constexpr off_t kMarkByte = 0x7fffffff;

// How a file system that keeps no locks refuses one (NFS without its lock service, a FUSE server that refuses them).
bool NoLocks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

enum class Marking
{
    Marked,
    Taken,   // another open file holds the file alone (a cleanup, for its removal)
    Refused, // the file system refused a lock, each time it was asked
};

// How many times a mark's lock is asked for where it is refused (ENOLCK, ENOMEM: it may be had a moment later).
constexpr int kMarkTries = 3;

// Marks the open file live, never waiting: a shared lock of the open file itself (flock), which its copies in children
// made by fork share and which goes once the last of them is closed; and a read lock of that open file (an OFD
// byte-range lock of kMarkByte), which the builds before that lock look for. Taken where another open file holds the
// file alone (a cleanup holds it for its removal), at once; each lock refused otherwise is asked for again a few times.
Marking Mark(int fd)
{
    bool shared = false, read = false;
    for (int tries = 0; tries < kMarkTries && !(shared && read); ++tries)
    {
        if (!shared && !(shared = FileLock(fd, LOCK_SH | LOCK_NB) == 0) && errno == EWOULDBLOCK)
            return Marking::Taken;
        struct flock lock = Range(F_RDLCK, kMarkByte, 1);
        if (!read && !(read = RangeLock(fd, F_OFD_SETLK, lock) == 0) && (errno == EAGAIN || errno == EACCES))
            return Marking::Taken;
    }
    return shared && read ? Marking::Marked : Marking::Refused;
}

// Lets go of every byte-range lock of the open file (a mark's read lock among them).
void LetGoOfRanges(int fd)
{
    struct flock lock = Whole(F_UNLCK);
    RangeLock(fd, F_OFD_SETLK, lock);
}

// Closes an open file that may be marked, its read lock let go first: a FUSE file system that forwards locks to its
// server (bindfs --enable-lock-forwarding) keeps a byte-range lock whose open file was closed without letting go.
void CloseMarked(int fd)
{
    LetGoOfRanges(fd);
    ::close(fd);
}

// A file system without hard links; one without renames that never replace.
bool NoLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

bool NoSafeRename(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

std::atomic<unsigned long long> g_HiddenNames{0};
std::atomic<SafeFolder::StepHook> g_StepHook{nullptr};

void AtStep(std::string const& name, SafeFolder::Step step)
{
    if (SafeFolder::StepHook const hook = g_StepHook.load())
        hook(Utf8ToUtf32(name), step);
}

// This process's PID namespace and boot, as 16 hex digits: a pid in a hidden name made under the same tag is one this
// process can ask about. Empty where either cannot be read.
std::string NamespaceTag()
{
    struct stat ns;
    if (::stat("/proc/self/ns/pid", &ns) != 0)
        return std::string();
    char boot[64] = {};
    int const fd = OpenAt(AT_FDCWD, "/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    ssize_t const size = fd >= 0 ? ::read(fd, boot, sizeof(boot)) : -1;
    if (fd >= 0)
        ::close(fd);
    if (size <= 0)
        return std::string();
    std::string const text = std::string(boot, static_cast<std::size_t>(size)) + ":" + std::to_string(ns.st_dev) + ":" +
                             std::to_string(ns.st_ino);
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hex[17] = {};
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string HiddenNameOf(std::string const& narrow, unsigned long process, unsigned long long k)
{
    std::string const tag = NamespaceTag();
    return "." + narrow + "." + std::to_string(process) + "-" + std::to_string(k) + (tag.empty() ? "" : "-" + tag);
}

// A hidden name of this process's own for a file of the name: a leading dot, which no mask without one matches, and a
// suffix (".<pid>-<k>-<tag>").
std::string OwnHiddenName(std::string const& narrow)
{
    return HiddenNameOf(narrow, static_cast<unsigned long>(::getpid()), ++g_HiddenNames);
}

// The process that made a hidden name (one ending in ".<pid>-<k>", then "-<tag>" in those made since tags) and its
// tag (empty for a name without one); false for any other name.
bool HiddenNameMaker(std::string const& hidden, pid_t& process, std::string& tag)
{
    auto const only = [&hidden](std::size_t from, std::size_t to, char const* set) {
        return from < to && to - from <= 18 && hidden.find_first_not_of(set, from) >= to;
    };
    std::size_t end = hidden.size();
    std::size_t dash = hidden.rfind('-');
    tag.clear();
    if (dash != std::string::npos && dash > 0 && end - dash == 17 && only(dash + 1, end, "0123456789abcdef"))
    {
        tag = hidden.substr(dash + 1);
        end = dash;
        dash = hidden.rfind('-', end - 1);
    }
    std::size_t const dot = dash == std::string::npos ? dash : hidden.rfind('.', dash);
    if (hidden.empty() || hidden[0] != '.' || dot == std::string::npos || dot < 2 ||
        !only(dot + 1, dash, "0123456789") || !only(dash + 1, end, "0123456789"))
        return false;
    long long const pid = std::stoll(hidden.substr(dot + 1, dash - dot - 1));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    process = static_cast<pid_t>(pid);
    return true;
}

// Whether the file was last written `seconds` ago or more by the file system's clock: the folder's names changed that
// long after it (the folder's change time, a reading of that clock no later than now). False where the folder cannot be
// looked at, or the file is dated later.
bool WrittenAgo(int folderFd, struct stat const& st, long long seconds)
{
    struct stat folder;
    if (::fstat(folderFd, &folder) != 0)
        return false;
    long long const apart = folder.st_ctim.tv_sec - st.st_mtim.tv_sec;
    return apart > seconds || (apart == seconds && folder.st_ctim.tv_nsec >= st.st_mtim.tv_nsec);
}

bool SameFile(struct stat const& a, struct stat const& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name reaches the file open at fd.
bool Reaches(int folderFd, std::string const& name, int fd)
{
    struct stat there, open;
    return ::fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           SameFile(there, open);
}

// What a file was judged as: the file a name reached (device and inode) and, where `changed` is set, when it last
// changed (an inode number freed may be given to a new file).
struct Judged
{
    dev_t device = 0;
    ino_t inode = 0;
    bool changed = false;
    struct timespec change = {};

    bool Is(struct stat const& st) const
    {
        return st.st_dev == device && st.st_ino == inode &&
               (!changed || (st.st_ctim.tv_sec == change.tv_sec && st.st_ctim.tv_nsec == change.tv_nsec));
    }
};

Judged FileOf(struct stat const& st)
{
    Judged judged;
    judged.device = st.st_dev;
    judged.inode = st.st_ino;
    return judged;
}

Judged Listed(SafeFolder::Entry const& entry)
{
    Judged judged;
    judged.device = static_cast<dev_t>(entry.device);
    judged.inode = static_cast<ino_t>(entry.inode);
    judged.changed = true;
    judged.change.tv_sec = entry.changeSeconds;
    judged.change.tv_nsec = entry.changeNanoseconds;
    return judged;
}

// How long a lock that a file system reports but does not enforce marks its file live after its last write.
constexpr long long kUnenforcedLockSeconds = 86400;

enum class Holding
{
    Held,       // by this open file alone
    Live,       // another open file holds a lock on it
    Unlockable, // the file system refuses every lock: no open file holds it, and it is free as one held
};

// Whether another open file holds a byte-range lock on the file open at fd but a mark's read lock (kMarkByte alone),
// `seen` the one found in the way of a write lock of the whole file.
bool RangeHeldButMark(int fd, struct flock const& seen)
{
    if (seen.l_start != kMarkByte || seen.l_len != 1)
        return true;
    struct flock below = Range(F_WRLCK, 0, kMarkByte), above = Range(F_WRLCK, kMarkByte + 1, 0);
    return (RangeLock(fd, F_OFD_GETLK, below) == 0 && below.l_type != F_UNLCK) ||
           (RangeLock(fd, F_OFD_GETLK, above) == 0 && above.l_type != F_UNLCK);
}

// Takes the file open at fd for this open file alone, never waiting: an exclusive lock (flock), which a live file's
// mark refuses, whoever holds it. A byte-range lock (a mark's read lock, the whole file's that the builds before the
// shared lock took, or one another program takes) marks it live too where the file system enforces it. One the file
// system reports but does not enforce (a FUSE server that forwards locks may keep one after its open file was closed)
// marks it live while the file was written within a day, but a mark's read lock: that mark's shared lock, which such
// a file system enforces and lets go, is not there. Unlockable only where both kinds are refused as a file system
// without locks refuses them; a lock refused otherwise, or of one kind alone (whose holders then cannot be seen),
// leaves the file live.
Holding Hold(int folderFd, int fd)
{
    struct flock seen = Whole(F_WRLCK);
    if (FileLock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK || !NoLocks(errno) || RangeLock(fd, F_OFD_GETLK, seen) == 0 || !NoLocks(errno)
                   ? Holding::Live
                   : Holding::Unlockable;
    if (RangeLock(fd, F_OFD_GETLK, seen) != 0 || seen.l_type == F_UNLCK)
        return Holding::Held;
    struct flock lock = Whole(F_WRLCK);
    bool const enforced = RangeLock(fd, F_OFD_SETLK, lock) != 0;
    if (!enforced)
        LetGoOfRanges(fd);
    struct stat st;
    if (enforced ||
        (RangeHeldButMark(fd, seen) && (::fstat(fd, &st) != 0 || !WrittenAgo(folderFd, st, kUnenforcedLockSeconds))))
    {
        FileLock(fd, LOCK_UN);
        return Holding::Live;
    }
    return Holding::Held;
}

// Opens the regular file at a plain name of the folder to hold it (for writing where it may, so that a byte-range lock
// can be tried; no link followed, never waiting); -1 with errno (ELOOP for a link, EISDIR or ENXIO for anything else
// but a regular file).
int OpenToHold(int folderFd, std::string const& name)
{
    constexpr int kLook = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : ENXIO, -1;
    int fd = OpenAt(folderFd, name.c_str(), O_RDWR | kLook);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
        fd = OpenAt(folderFd, name.c_str(), O_RDONLY | kLook);
    struct stat open;
    if (fd >= 0 && (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode)))
    {
        ::close(fd);
        return errno = ENXIO, -1;
    }
    return fd;
}

// Whether the file open is the one judged: as it was judged, or as a removal of another of its names by the same
// cleanup left it (that removal changed its change time).
bool IsJudged(Judged const& judged, struct stat const& now, std::vector<SafeFolder::Entry> const* removed)
{
    if (judged.Is(now))
        return true;
    for (std::size_t i = 0; removed != nullptr && i < removed->size(); ++i)
    {
        SafeFolder::Entry const& left = (*removed)[i];
        if (left.device == judged.device && left.inode == judged.inode && Listed(left).Is(now))
            return true;
    }
    return false;
}

// Removes the name only while this process holds the file it reaches: opened by the name, checked to be the file
// judged, held (Hold), the name seen to reach it still, removed, then let go. Every maker names a file without
// replacing anything, and every remover holds the file first, so nothing can take the name in between. Where the file
// system refuses every lock, no process can hold the file, and the name goes once seen to reach the file judged. A
// file that keeps other names is noted in `removed` (when given) as the removal left it. 1 removed; 0 left (gone,
// another file at the name, or held elsewhere); -1 with errno.
int RemoveHeld(int folderFd, std::string const& name, Judged const& judged,
               std::vector<SafeFolder::Entry>* removed = nullptr)
{
    int const fd = OpenToHold(folderFd, name);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP || errno == ENXIO || errno == EISDIR ? 0 : -1;
    struct stat now;
    int gone = 0, err = 0;
    if (::fstat(fd, &now) == 0 && IsJudged(judged, now, removed) && Hold(folderFd, fd) != Holding::Live &&
        Reaches(folderFd, name, fd))
    {
        AtStep(name, SafeFolder::Step::Held);
        gone = ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 1 : -1;
        err = gone < 0 ? errno : 0;
        if (err == ENOENT)
            gone = 0;
        struct stat after;
        if (gone == 1 && removed != nullptr && ::fstat(fd, &after) == 0 && after.st_nlink > 0)
        {
            SafeFolder::Entry left;
            left.device = static_cast<std::uint64_t>(after.st_dev);
            left.inode = static_cast<std::uint64_t>(after.st_ino);
            left.changeSeconds = after.st_ctim.tv_sec;
            left.changeNanoseconds = after.st_ctim.tv_nsec;
            removed->push_back(left);
        }
    }
    ::close(fd);
    errno = err;
    return gone;
}

// Removes a name that reaches anything but a regular file (a link, which no lock holds) while it reaches what was
// judged, under the folder's own lock, which every such removal takes: no other process frees the name in between. 1
// removed; 0 left; -1 with errno.
int RemoveUnlockable(int folderFd, std::string const& name, Judged const& judged)
{
    if (FileLock(folderFd, LOCK_EX | LOCK_NB) != 0)
        return 0;
    struct stat now;
    int removed = 0, err = 0;
    if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && judged.Is(now) && !S_ISREG(now.st_mode) &&
        !S_ISDIR(now.st_mode))
    {
        AtStep(name, SafeFolder::Step::Held);
        removed = ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 1 : -1;
        err = removed < 0 ? errno : 0;
        if (err == ENOENT)
            removed = 0;
    }
    FileLock(folderFd, LOCK_UN);
    errno = err;
    return removed;
}

// Holds the file just named, open at fd (closed here), through its name: opens the name again, checks that it is the
// same file, marks that open file and keeps it while the name still reaches it. A file system may give a name a file
// of its own (bindfs a node of its own, whose locks are the only ones its openers see), so the mark is where they look.
// Where no descriptor is left for both, fd is closed first (the file unmarked meanwhile). A mark the file system
// refuses leaves the file unmarked, held as in a folder without locks. -1 with errno where it cannot: `lost` where the
// name no longer reaches the file (another process took it meanwhile, or a cleanup removed it), or where a cleanup
// holds the file there (it lists a name before the file is marked there): the name is given up, never waited for, and
// removed where this process can hold it; otherwise the name is removed as a cleanup removes one, held.
int HoldByName(int folderFd, int fd, std::string const& narrow, bool& lost)
{
    constexpr int kHeld = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    lost = false;
    struct stat first;
    if (::fstat(fd, &first) != 0)
    {
        int const err = errno;
        CloseMarked(fd);
        errno = err;
        return -1;
    }
    AtStep(narrow, SafeFolder::Step::Named);
    int named = OpenAt(folderFd, narrow.c_str(), kHeld);
    if (named < 0 && (errno == EMFILE || errno == ENFILE))
    {
        CloseMarked(fd);
        fd = -1;
        named = OpenAt(folderFd, narrow.c_str(), kHeld);
    }
    int const err = named < 0 ? errno : 0;
    struct stat again;
    bool held = named >= 0 && ::fstat(named, &again) == 0 && SameFile(first, again);
    bool taken = false;
    if (held)
    {
        taken = Mark(named) == Marking::Taken;
        held = !taken && Reaches(folderFd, narrow, named);
    }
    lost = !held && (named >= 0 || err == ENOENT || err == ELOOP);
    if (fd >= 0)
        CloseMarked(fd);
    if (held)
        return named;
    if (named >= 0)
        CloseMarked(named);
    if (taken || !lost)
        RemoveHeld(folderFd, narrow, FileOf(first));
    errno = lost ? EEXIST : err;
    return -1;
}

// The handle of a file held, or none with the last error set: ERROR_ALREADY_EXISTS where the name was lost.
HANDLE Held(int fd, std::string const& narrow, bool lost)
{
    if (fd >= 0)
        return HandleFromDescriptor(fd, narrow);
    if (lost)
        return ::SetLastError(ERROR_ALREADY_EXISTS), INVALID_HANDLE_VALUE;
    return SetLastErrorFromErrno(errno), INVALID_HANDLE_VALUE;
}

// Names the file open at fd under its hidden name: linked to the name where a linked name reaches the same file, or
// renamed there without replacing anything where the file system has no links. 0, or the errno; ENOTSUP where neither
// can be done.
int NameHidden(int folderFd, int fd, std::string const& hidden, std::string const& narrow, bool& renamed)
{
    renamed = false;
    // Another hidden name first: a file system that gives each name a file of its own shows it there.
    std::string const probe = OwnHiddenName(narrow);
    int err = ::linkat(folderFd, hidden.c_str(), folderFd, probe.c_str(), 0) == 0 ? 0 : errno;
    if (err == 0)
    {
        bool const same = Reaches(folderFd, probe, fd);
        ::unlinkat(folderFd, probe.c_str(), 0);
        if (!same)
            return ENOTSUP;
        return ::linkat(folderFd, hidden.c_str(), folderFd, narrow.c_str(), 0) == 0 ? 0 : errno;
    }
    if (!NoLinks(err))
        return err;
    if (::renameat2(folderFd, hidden.c_str(), folderFd, narrow.c_str(), RENAME_NOREPLACE) == 0)
        return renamed = true, 0;
    return NoSafeRename(errno) ? ENOTSUP : errno;
}

void Fill(std::string const& name, struct stat const& st, SafeFolder::Entry& entry)
{
    entry.name = Utf8ToUtf32(name);
    entry.folder = S_ISDIR(st.st_mode);
    entry.link = S_ISLNK(st.st_mode);
    entry.regular = S_ISREG(st.st_mode);
    entry.lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.writeSeconds = st.st_mtim.tv_sec;
    entry.writeNanoseconds = st.st_mtim.tv_nsec;
    entry.size = S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
    entry.device = static_cast<std::uint64_t>(st.st_dev);
    entry.inode = static_cast<std::uint64_t>(st.st_ino);
    entry.changeSeconds = st.st_ctim.tv_sec;
    entry.changeNanoseconds = st.st_ctim.tv_nsec;
}
} // namespace

SafeFolder::SafeFolder() = default;

SafeFolder::~SafeFolder()
{
    Close();
}

bool SafeFolder::IsOpen() const
{
    return m_Fd >= 0;
}

void SafeFolder::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Path.clear();
    m_Removed.clear();
}

std::wstring const& SafeFolder::Path() const
{
    return m_Path;
}

DWORD SafeFolder::Open(std::wstring const& internalPath, bool create)
{
    Close();
    std::string posix;
    DWORD const error = InternalToPosixPath(internalPath, posix);
    if (error != ERROR_SUCCESS)
        return error;

    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= posix.size())
    {
        std::size_t const slash = posix.find('/', pos);
        std::string const part = posix.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..")
            return ERROR_INVALID_NAME;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }

    int fd = OpenFolderAt(AT_FDCWD, posix[0] == '/' ? "/" : ".");
    if (fd < 0)
        return ErrnoToWin32(errno);
    struct stat st;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (::fstat(fd, &st) != 0 || !TrustedOnTheWay(st))
        {
            ::close(fd);
            return ERROR_ACCESS_DENIED;
        }
        int next = OpenFolderAt(fd, parts[i].c_str());
        if (next < 0 && errno == ENOENT && create)
        {
            if (::mkdirat(fd, parts[i].c_str(), 0700) != 0 && errno != EEXIST)
            {
                int const err = errno;
                ::close(fd);
                return ErrnoToWin32(err, ErrnoContext::MoveOrFolder);
            }
            next = OpenFolderAt(fd, parts[i].c_str());
        }
        int const err = errno;
        ::close(fd);
        if (next < 0)
            return err == ENOTDIR || err == ELOOP ? ERROR_CANT_RESOLVE_FILENAME
                                                  : (err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(err));
        fd = next;
    }
    if (::fstat(fd, &st) != 0 || !TrustedAsTarget(st))
    {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    m_Fd = fd;
    m_Path = internalPath;
    return ERROR_SUCCESS;
}

bool SafeFolder::List(std::wstring const& mask, std::vector<Entry>& entries) const
{
    entries.clear();
    if (m_Fd < 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), false;
    std::string pattern;
    if (!Utf32ToUtf8(mask, pattern))
        return ::SetLastError(ERROR_INVALID_NAME), false;
    int const fd = ::openat(m_Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SetLastErrorFromErrno(errno), false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr)
    {
        ::close(fd);
        return SetLastErrorFromErrno(errno), false;
    }
    while (dirent* item = ::readdir(dir))
    {
        std::string const name = item->d_name;
        if (name == "." || name == ".." || ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
            continue;
        struct stat st;
        if (::fstatat(m_Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Entry entry;
        Fill(name, st, entry);
        entries.push_back(entry);
    }
    ::closedir(dir);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool SafeFolder::Describe(std::wstring const& name, Entry& entry) const
{
    std::string narrow;
    if (m_Fd < 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), false;
    if (!Utf32ToUtf8(name, narrow) || !PlainName(narrow))
        return ::SetLastError(ERROR_INVALID_NAME), false;
    struct stat st;
    if (::fstatat(m_Fd, narrow.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SetLastErrorFromErrno(errno), false;
    Fill(narrow, st, entry);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool SafeFolder::DeleteFile(std::wstring const& name) const
{
    Entry entry;
    if (!Describe(name, entry))
        return false;
    if (entry.folder)
        return ::SetLastError(ERROR_ACCESS_DENIED), false;
    std::string narrow;
    Utf32ToUtf8(name, narrow);
    if (::unlinkat(m_Fd, narrow.c_str(), 0) != 0)
        return SetLastErrorFromErrno(errno), false;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

HANDLE SafeFolder::CreateNewFile(std::wstring const& name) const
{
    std::string narrow;
    int const fd = OpenName(m_Fd, name, kNewFile, narrow);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return HandleFromDescriptor(fd, narrow);
}

HANDLE SafeFolder::CreateNewLiveFile(std::wstring const& name) const
{
    std::string narrow;
    if (!NarrowName(m_Fd, name, narrow))
        return INVALID_HANDLE_VALUE;

    int fd = OpenAt(m_Fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC);
    if (fd < 0 && !UnnamedFilesUnsupported(errno))
        return SetLastErrorFromErrno(errno), INVALID_HANDLE_VALUE;
    // Without /proc an unnamed file could never be named.
    if (fd >= 0 && !UnnamedFileNameable(fd))
    {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0)
    {
        Mark(fd);
        std::string const self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), m_Fd, narrow.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            int const err = errno;
            CloseMarked(fd);
            return SetLastErrorFromErrno(err), INVALID_HANDLE_VALUE;
        }
        bool lost = false;
        fd = HoldByName(m_Fd, fd, narrow, lost);
        return Held(fd, narrow, lost);
    }

    // A hidden name of its own, then the name.
    std::string hidden;
    for (int tries = 0; tries < 100 && fd < 0; ++tries)
    {
        hidden = OwnHiddenName(narrow);
        fd = OpenAt(m_Fd, hidden.c_str(), kNewFile);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool lost = false;
    if (fd >= 0)
    {
        AtStep(hidden, Step::HiddenNameMade);
        Mark(fd);
        bool renamed = false;
        int err = NameHidden(m_Fd, fd, hidden, narrow, renamed);
        if (err == 0)
        {
            fd = HoldByName(m_Fd, fd, narrow, lost);
            err = fd < 0 ? errno : 0;
        }
        else
        {
            // A hidden name gone before it was linked: a cleanup took it as a leftover (it judges another PID
            // namespace's by age). Made again at the next name.
            lost = err == ENOENT;
            CloseMarked(fd);
            fd = -1;
        }
        // Closed by now, so that no file system keeps the file under another name of its own (bindfs's .fuse_hidden).
        if (!renamed)
            ::unlinkat(m_Fd, hidden.c_str(), 0);
        if (err != ENOTSUP)
        {
            errno = err;
            return Held(fd, narrow, lost);
        }
    }

    // At its name, held through it at once.
    fd = OpenAt(m_Fd, narrow.c_str(), kNewFile);
    if (fd >= 0)
        fd = HoldByName(m_Fd, fd, narrow, lost);
    return Held(fd, narrow, lost);
}

bool SafeFolder::MarkLive(HANDLE file)
{
    int const fd = FileHandleDescriptor(file);
    return fd >= 0 && Mark(fd) == Marking::Marked;
}

void SafeFolder::UnmarkLive(HANDLE file)
{
    int const fd = FileHandleDescriptor(file);
    if (fd >= 0)
        LetGoOfRanges(fd);
}

bool SafeFolder::IsLive(std::wstring const& name) const
{
    std::string narrow;
    DWORD const error = ::GetLastError();
    int const fd = NarrowName(m_Fd, name, narrow) ? OpenToHold(m_Fd, narrow) : -1;
    bool const live = fd >= 0 && Hold(m_Fd, fd) == Holding::Live;
    if (fd >= 0)
        ::close(fd);
    ::SetLastError(error);
    return live;
}

bool SafeFolder::IsLeftEmpty(std::wstring const& name, std::string const& head) const
{
    std::string narrow;
    DWORD const error = ::GetLastError();
    int const fd = NarrowName(m_Fd, name, narrow) ? OpenToHold(m_Fd, narrow) : -1;
    ::SetLastError(error);
    if (fd < 0)
        return false;
    struct stat st;
    bool empty = ::fstat(fd, &st) == 0 && (st.st_size == 0 || static_cast<std::size_t>(st.st_size) == head.size()) &&
                 WrittenAgo(m_Fd, st, YoungSeconds);
    if (empty && st.st_size > 0)
    {
        std::string bytes(head.size(), '\0');
        empty = ::pread(fd, &bytes[0], bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) && bytes == head;
    }
    empty = empty && Hold(m_Fd, fd) != Holding::Live;
    ::close(fd);
    return empty;
}

std::size_t SafeFolder::RemoveLeftovers(std::wstring const& mask) const
{
    DWORD const error = ::GetLastError();
    std::vector<Entry> entries;
    std::size_t removed = 0;
    std::string const ours = NamespaceTag();
    List(L"." + mask + L".*-*", entries);
    for (Entry const& entry : entries)
    {
        std::string hidden, tag;
        pid_t process = 0;
        if (!entry.regular || !Utf32ToUtf8(entry.name, hidden) || !HiddenNameMaker(hidden, process, tag))
            continue;
        // Made in this PID namespace and boot: left once its process is gone, however long it was left. Made
        // elsewhere, where its pid means nothing here: left once it is old by the file system's clock.
        bool left = false;
        if (!ours.empty() && tag == ours)
            left = process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
        else
        {
            struct stat st = {};
            st.st_mtim.tv_sec = entry.writeSeconds;
            st.st_mtim.tv_nsec = entry.writeNanoseconds;
            left = WrittenAgo(m_Fd, st, YoungSeconds);
        }
        if (left && RemoveHeld(m_Fd, hidden, Listed(entry), &m_Removed) == 1)
            ++removed;
    }
    ::SetLastError(error);
    return removed;
}

bool SafeFolder::DeleteListed(Entry const& entry) const
{
    std::string narrow;
    if (!NarrowName(m_Fd, entry.name, narrow))
        return false;
    if (entry.folder)
        return ::SetLastError(ERROR_ACCESS_DENIED), false;
    AtStep(narrow, Step::Judged);
    int const removed = entry.regular ? RemoveHeld(m_Fd, narrow, Listed(entry), &m_Removed)
                                      : RemoveUnlockable(m_Fd, narrow, Listed(entry));
    if (removed < 0)
        return SetLastErrorFromErrno(errno), false;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool SafeFolder::RemoveOwnFile(std::wstring const& name, HANDLE file) const
{
    std::string narrow;
    int const fd = FileHandleDescriptor(file);
    if (!NarrowName(m_Fd, name, narrow))
        return false;
    if (fd < 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), false;
    // Where the file system refuses every lock, no process holds it: it goes once its name is seen to reach it.
    if (Hold(m_Fd, fd) == Holding::Live || !Reaches(m_Fd, narrow, fd))
        return ::SetLastError(ERROR_SUCCESS), true;
    AtStep(narrow, Step::Held);
    if (::unlinkat(m_Fd, narrow.c_str(), 0) != 0 && errno != ENOENT)
        return SetLastErrorFromErrno(errno), false;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

void SafeFolder::SetStepHook(StepHook hook)
{
    g_StepHook = hook;
}

void SafeFolder::SetLockHook(LockHook hook)
{
    g_LockHook = hook;
}

std::wstring SafeFolder::HiddenName(std::wstring const& name, unsigned long process, unsigned long long k)
{
    std::string narrow;
    Utf32ToUtf8(name, narrow);
    return Utf8ToUtf32(HiddenNameOf(narrow, process, k));
}

HANDLE SafeFolder::OpenExistingFile(std::wstring const& name) const
{
    std::string narrow;
    int const fd = OpenName(m_Fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, narrow);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return HandleFromDescriptor(fd, narrow);
}
} // namespace platform
