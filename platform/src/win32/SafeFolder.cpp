#include "win32/SafeFolder.h"

#include "win32/ErrnoMap.h"
#include "win32/File.h"
#include "win32/PathEdge.h"

#include "UnnamedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits>
#include <signal.h>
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

// Opens the regular file at a plain name of the folder to look at it (reading, no link followed, never waiting); -1 for
// anything else, the last error kept.
int OpenToLook(int folderFd, std::wstring const& name)
{
    std::string narrow;
    DWORD const error = ::GetLastError();
    int fd = OpenName(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, narrow);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    {
        ::close(fd);
        fd = -1;
    }
    ::SetLastError(error);
    return fd;
}

// A read lock of the open file itself, the whole file.
bool Mark(int fd)
{
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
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

// Whether the file was written in the last YoungSeconds (or is dated later than now): it may still be in the making.
bool Young(struct stat const& st)
{
    return std::time(nullptr) - st.st_mtim.tv_sec < SafeFolder::YoungSeconds;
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

// Whether this process sees every process: it is in the first PID namespace.
bool SeesEveryProcess()
{
    constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCu;
    struct stat ns;
    return ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == kFirstPidNamespace;
}

// Whether another open file holds a lock on the file open at fd: 1 or 0; -1 where the file system keeps no such locks.
int HeldElsewhere(int fd)
{
    // Any lock of another open file stands in the way of a write lock of this one.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return -1;
    if (lock.l_type == F_UNLCK)
        return 0;
    // A lock the kernel keeps names no process (-1), or the one holding it. A lock forwarded to a FUSE server that
    // outlived its holder (bindfs keeps it) names the process 0, as does one whose holder this process cannot see.
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &holder) != 0 || holder.l_type == F_UNLCK || holder.l_pid != 0)
        return 1;
    if (SeesEveryProcess())
        return 0;
    constexpr long long kDay = 86400;
    struct stat st;
    return ::fstat(fd, &st) == 0 && std::time(nullptr) - st.st_mtim.tv_sec > kDay ? 0 : 1;
}

// Puts a name set aside back, never replacing what stands at the name meanwhile (where the file system has no rename
// that never replaces, as bindfs, while nothing stands there); left aside where the name is taken.
void PutBack(int folderFd, std::string const& aside, std::string const& name)
{
    if (::renameat2(folderFd, aside.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0 || !NoSafeRename(errno))
        return;
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        ::renameat(folderFd, aside.c_str(), folderFd, name.c_str());
}

// Removes the name only while it reaches the file judged (device and inode) and, with fd the judged file open, while no
// other open file holds a lock on it: the name is set aside under a private name of this process's own, checked there
// and removed, or put back. 1 removed; 0 left (the name reaches another file, or the file is held now); -1 with errno.
int RemoveJudged(int folderFd, std::string const& name, struct stat const& judged, int fd)
{
    std::string const aside = OwnHiddenName(name);
    if (::renameat(folderFd, name.c_str(), folderFd, aside.c_str()) != 0)
        return errno == ENOENT ? 0 : -1;
    AtStep(name, SafeFolder::Step::SetAside);
    struct stat there;
    bool const same = ::fstatat(folderFd, aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, judged);
    if (!same || (fd >= 0 && HeldElsewhere(fd) == 1))
    {
        PutBack(folderFd, aside, name);
        return 0;
    }
    if (::unlinkat(folderFd, aside.c_str(), 0) == 0)
        return 1;
    int const err = errno;
    PutBack(folderFd, aside, name);
    errno = err;
    return -1;
}

// Holds the file just named, open at fd (closed here), through its name: opens the name again, checks that it is the
// same file, marks that open file and keeps it. A file system may give a name a file of its own (bindfs a node of its
// own, whose locks are the only ones its openers see), so the lock is taken where they look. Where no descriptor is
// left for both, fd is closed first (the file unlocked meanwhile). -1 with errno where it cannot: `lost` where the name
// no longer reaches the file (another process took it meanwhile, or a cleanup removed it); otherwise the name is
// removed where it still reaches the file.
int HoldByName(int folderFd, int fd, std::string const& narrow, bool& lost)
{
    constexpr int kHeld = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    lost = false;
    struct stat first;
    if (::fstat(fd, &first) != 0)
    {
        int const err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    int named = OpenAt(folderFd, narrow.c_str(), kHeld);
    if (named < 0 && (errno == EMFILE || errno == ENFILE))
    {
        ::close(fd);
        fd = -1;
        named = OpenAt(folderFd, narrow.c_str(), kHeld);
    }
    int const err = named < 0 ? errno : 0;
    struct stat again;
    bool held = named >= 0 && ::fstat(named, &again) == 0 && SameFile(first, again);
    if (held)
    {
        Mark(named);
        held = Reaches(folderFd, narrow, named);
    }
    lost = !held && (named >= 0 || err == ENOENT || err == ELOOP);
    if (!held && !lost)
        RemoveJudged(folderFd, narrow, first, -1);
    if (fd >= 0)
        ::close(fd);
    if (held)
        return named;
    if (named >= 0)
        ::close(named);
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
            ::close(fd);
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
            ::close(fd);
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
    return fd >= 0 && Mark(fd);
}

bool SafeFolder::IsLive(std::wstring const& name) const
{
    int const fd = OpenToLook(m_Fd, name);
    bool const live = fd >= 0 && HeldElsewhere(fd) == 1;
    if (fd >= 0)
        ::close(fd);
    return live;
}

bool SafeFolder::IsLeftEmpty(std::wstring const& name, std::string const& head) const
{
    int const fd = OpenToLook(m_Fd, name);
    if (fd < 0)
        return false;
    struct stat st;
    bool empty =
        ::fstat(fd, &st) == 0 && (st.st_size == 0 || static_cast<std::size_t>(st.st_size) == head.size()) && !Young(st);
    if (empty && st.st_size > 0)
    {
        std::string bytes(head.size(), '\0');
        empty = ::pread(fd, &bytes[0], bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) && bytes == head;
    }
    empty = empty && HeldElsewhere(fd) == 0;
    ::close(fd);
    return empty;
}

std::size_t SafeFolder::RemoveLeftovers(std::wstring const& mask) const
{
    DWORD const error = ::GetLastError();
    std::vector<Entry> entries;
    std::size_t removed = 0;
    std::string const ours = NamespaceTag();
    if (List(L"." + mask + L".*-*", entries))
        for (Entry const& entry : entries)
        {
            std::string hidden, tag;
            pid_t process = 0;
            if (!entry.regular || !Utf32ToUtf8(entry.name, hidden) || !HiddenNameMaker(hidden, process, tag))
                continue;
            int const fd = OpenToLook(m_Fd, entry.name);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || HeldElsewhere(fd) != 0)
            {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            // Old enough that its making is over, or made here by a process that is gone.
            bool const left = !Young(st) || (!ours.empty() && tag == ours && process != ::getpid() &&
                                             ::kill(process, 0) != 0 && errno == ESRCH);
            if (left && RemoveJudged(m_Fd, hidden, st, fd) == 1)
                ++removed;
            ::close(fd);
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
    // The file the name reaches now, open where it is a regular file, so that its locks are those its openers see.
    int fd = -1;
    struct stat now;
    bool looked = false;
    if (entry.regular)
    {
        fd = OpenAt(m_Fd, narrow.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        looked = fd >= 0 && ::fstat(fd, &now) == 0;
    }
    else
        looked = ::fstatat(m_Fd, narrow.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    int removed = 0;
    int err = looked ? 0 : errno;
    bool const listed = looked && now.st_dev == entry.device && now.st_ino == entry.inode &&
                        now.st_ctim.tv_sec == entry.changeSeconds && now.st_ctim.tv_nsec == entry.changeNanoseconds;
    if (listed && (fd < 0 || HeldElsewhere(fd) != 1))
    {
        removed = RemoveJudged(m_Fd, narrow, now, fd);
        err = errno;
    }
    if (fd >= 0)
        ::close(fd);
    // Gone, or another file at the name now (a link where a file was): nothing of what was judged to remove.
    if ((!looked && err != ENOENT && err != ELOOP) || removed < 0)
        return SetLastErrorFromErrno(err), false;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

void SafeFolder::SetStepHook(StepHook hook)
{
    g_StepHook = hook;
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
