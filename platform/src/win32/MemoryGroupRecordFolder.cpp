#include "win32/MemoryGroupRecordFolder.h"

#include "MountInfo.h"
#include "UnnamedFile.h"
#include "YLimits.h"
#include "win32/ForkSafety.h"
#include "win32/MemoryGroupRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace
{
using Place = platform::MemoryGroupRecordPlace;

constexpr std::size_t RecordBytes = platform::MemoryGroupRecord::HeaderBytes +
                                    YLimits::MemoryGroupRecordEntries * sizeof(platform::MemoryGroupRecord::Entry);

// File system types whose calls may wait on another machine or on a daemon: network ones, FUSE of any kind, and
// autofs, which mounts one (mostly NFS) at the first call under it.
bool Remote(std::string const& type)
{
    static char const* const kTypes[] = {"nfs",  "nfs4",   "cifs",  "smb3",     "smbfs",    "ncpfs",
                                         "9p",   "ceph",   "afs",   "coda",     "lustre",   "glusterfs",
                                         "gpfs", "beegfs", "pvfs2", "orangefs", "virtiofs", "autofs"};
    return type.compare(0, 4, "fuse") == 0 || std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// The mount points of the mount table and their types, in its order (a later mount at a point covers an earlier one).
struct IMount
{
    std::string m_Point;
    std::string m_Type;
};

std::vector<IMount> Mounts(std::string const& root)
{
    std::vector<IMount> mounts;
    std::ifstream in(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
    {
        platform::MountInfoLine mount;
        if (platform::ParseMountInfoLine(line, mount))
            mounts.push_back({mount.m_Point, mount.m_Type});
    }
    return mounts;
}

// The type of the file system that holds the path (absolute, its links followed): that of the last mount whose point is
// the path or a folder above it, the deepest one.
std::string TypeAt(std::vector<IMount> const& mounts, std::string const& path)
{
    std::string type;
    std::size_t depth = 0;
    for (IMount const& mount : mounts)
    {
        std::string const& point = mount.m_Point;
        bool const holds = point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                            (path.size() == point.size() || path[point.size()] == '/'));
        if (holds && point.size() >= depth)
        {
            depth = point.size();
            type = mount.m_Type;
        }
    }
    return type;
}

// Pushes the names of a path's components to walk, the first last.
void PushNames(std::string const& path, std::vector<std::string>& names)
{
    std::vector<std::string> found;
    std::istringstream parts(path);
    for (std::string name; std::getline(parts, name, '/');)
        if (!name.empty() && name != ".")
            found.push_back(name);
    names.insert(names.end(), found.rbegin(), found.rend());
}

// Whether the path (absolute), as far as it goes, lies on a remote file system by the mount table, the links it passes
// followed: a link is read only where the table puts it on a local file system, so nothing on a remote one is called.
// A path that passes more than YLimits::MemoryGroupHomeLinks links, or a link that cannot be read, counts as remote.
bool PassesRemote(std::string const& root, std::vector<IMount> const& mounts, std::string const& path)
{
    std::vector<std::string> names;
    PushNames(path, names);
    std::string at; // the part walked, without links; empty for "/"
    unsigned links = 0;
    while (!names.empty())
    {
        std::string const name = names.back();
        names.pop_back();
        if (name == "..")
        {
            at.erase(std::min(at.size(), at.rfind('/')));
            continue;
        }
        std::string const next = at + "/" + name;
        if (Remote(TypeAt(mounts, next)))
            return true;
        struct stat info = {};
        if (::lstat((root + next).c_str(), &info) != 0)
            return false;
        if (!S_ISLNK(info.st_mode))
        {
            at = next;
            continue;
        }
        char target[4096];
        ssize_t const got = ::readlink((root + next).c_str(), target, sizeof(target));
        if (++links > YLimits::MemoryGroupHomeLinks || got <= 0 || got >= static_cast<ssize_t>(sizeof(target)))
            return true;
        if (target[0] == '/')
            at.clear();
        PushNames(std::string(target, static_cast<std::size_t>(got)), names);
    }
    return Remote(TypeAt(mounts, at.empty() ? "/" : at));
}

// The home folder and name the password database gives the user; false when it gives no absolute home.
bool Passwd(uid_t user, std::string& home, std::string& name)
{
    long const hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr)
        return false;
    name = found->pw_name != nullptr ? found->pw_name : "";
    home = found->pw_dir != nullptr ? found->pw_dir : "";
    return !home.empty() && home[0] == '/';
}

// Whether the path is a folder of the user (followed when a link) that no one else may write.
bool Private(std::string const& path, uid_t user)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
           (info.st_mode & 022) == 0;
}

// Why what stands at path is not a folder of this user with mode 0700 (not followed when a link); empty when it is.
std::string NotOwnFolder(std::string const& path, struct stat const& info)
{
    return S_ISLNK(info.st_mode)            ? "a link in place of " + path
           : !S_ISDIR(info.st_mode)         ? "not a folder: " + path
           : info.st_uid != ::geteuid()     ? path + " is held by another user"
           : (info.st_mode & 07777) != 0700 ? "not a folder of this user with mode 0700: " + path
                                            : std::string();
}

bool OwnFolderThere(std::string const& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0 && NotOwnFolder(path, info).empty();
}

// A folder of this user's with mode 0700 at path, made when missing; false, with the reason, when what is there is
// anything else.
bool OwnFolder(std::string const& path, std::string& refusal)
{
    bool const made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
    {
        refusal = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info = {};
    if (fd < 0)
    {
        int const error = errno;
        refusal = ::lstat(path.c_str(), &info) == 0 ? NotOwnFolder(path, info) : std::string();
        if (refusal.empty())
            refusal = "cannot open " + path + ": " + std::strerror(error);
        return false;
    }
    // Whatever the process's umask left of the mode.
    bool const read = (!made || ::fchmod(fd, 0700) == 0) && ::fstat(fd, &info) == 0;
    ::close(fd);
    refusal = read ? NotOwnFolder(path, info) : path + " is held by another user";
    return refusal.empty();
}

// The home's record folder, when the home may hold records (MemoryGroupRecordFolders); `passedOver` says why not when
// another user holds .cache or .cache/velquin, or a link stands at .cache/velquin.
bool HomeFolder(std::string const& root, uid_t user, std::string const& home, std::string& folder,
                std::string& passedOver)
{
    std::string const cache = root + home + "/.cache", own = cache + "/velquin";
    std::vector<IMount> const mounts = Mounts(root);
    if (mounts.empty() || PassesRemote(root, mounts, home + "/.cache/velquin") || !Private(root + home, user))
        return false;
    struct stat info = {};
    if (::lstat(cache.c_str(), &info) == 0)
    {
        if (::stat(cache.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid != user)
            passedOver = cache + " is held by another user";
        if (!Private(cache, user))
            return false;
    }
    if (::lstat(own.c_str(), &info) == 0)
    {
        std::string const why = NotOwnFolder(own, info);
        if (S_ISLNK(info.st_mode) || info.st_uid != user)
            passedOver = why;
        if (!why.empty())
            return false;
    }
    folder = own;
    return true;
}

// What a refusal of /dev/shm adds for a user: how to give the user a folder of its own.
std::string Advice(uid_t user)
{
    std::string const id = std::to_string(user);
    std::string home, name;
    Passwd(user, home, name);
    return " - give the user a folder of its own: a home it owns, or /run/user/" + id +
           ", which `loginctl enable-linger " + (name.empty() ? id : name) + "` makes at boot";
}

// The folders judged for a process, a user and a root, and the reason the home's was passed over; the user's folder in
// /dev/shm (none for root), and whether the process has looked for the user's own folders there, and found one.
struct IJudged
{
    pid_t m_Pid = 0;
    uid_t m_User = 0;
    std::string m_Root;
    std::vector<Place> m_Places;
    std::string m_PassedOver;
    std::string m_Shm;
    bool m_Looked = false;
    bool m_FoundOwn = false;
};
std::mutex g_JudgedMutex;
std::vector<IJudged> g_Judged;
platform::ForkSafeLock const g_JudgedFork(platform::ForkRank::MemoryGroupFolders, g_JudgedMutex);

IJudged Judge(std::string const& root, uid_t user)
{
    IJudged judged{::getpid(), user, root, {}, {}, {}, false, false};
    struct stat info = {};
    if (user == 0 && ::stat((root + "/run").c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        judged.m_Places.push_back({Place::Kind::Own, root + "/run/velquin"});
        return judged;
    }
    std::string home, name, folder;
    if (user != 0 && Passwd(user, home, name) && HomeFolder(root, user, home, folder, judged.m_PassedOver))
        judged.m_Places.push_back({Place::Kind::Home, folder});
    judged.m_Shm = root + "/dev/shm/velquin-" + std::to_string(user);
    judged.m_Places.push_back({Place::Kind::Own, judged.m_Shm});
    return judged;
}

// The user's own folders beside `shm` (/dev/shm/velquin-UID): those named velquin-UID-* that are folders of the user
// with mode 0700, in the order of their names, at most YLimits::MemoryGroupPrivateFolders.
std::vector<std::string> OwnFoldersBeside(std::string const& shm)
{
    std::string const parent = shm.substr(0, shm.rfind('/')), prefix = shm.substr(shm.rfind('/') + 1) + "-";
    std::vector<std::string> found;
    DIR* const dir = ::opendir(parent.c_str());
    if (dir == nullptr)
        return found;
    while (dirent const* entry = ::readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            OwnFolderThere(parent + "/" + name))
            found.push_back(parent + "/" + name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    if (found.size() > YLimits::MemoryGroupPrivateFolders)
        found.resize(YLimits::MemoryGroupPrivateFolders);
    return found;
}

// A name for a folder of the user's own beside `shm` (/dev/shm/velquin-UID), drawn at random so that no other user
// takes it first; empty when nothing random can be read.
std::string DrawnBeside(std::string const& shm)
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes)))
        return std::string();
    static char const digits[] = "0123456789abcdef";
    std::string name = shm + "-";
    for (unsigned char byte : bytes)
    {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

// Allocates and writes a record's page at the start of the file open at fd; false, with why, when it cannot.
bool WritePage(int fd, unsigned char const (&page)[RecordBytes], std::string& why)
{
    ssize_t written = 0;
    if ((::fallocate(fd, 0, 0, RecordBytes) == 0 || errno == EOPNOTSUPP) &&
        (written = ::pwrite(fd, page, RecordBytes, 0)) == static_cast<ssize_t>(RecordBytes))
        return true;
    why = written > 0 ? "a part written" : std::strerror(errno);
    return false;
}

// Writes a record's worth into an unnamed file in the folder; false, with the reason, when it cannot. Where the file
// system has no unnamed files the record's own making tells.
bool RoomFor(std::string const& folder, std::string& refusal)
{
    int const fd = platform::OpenUnnamedFile(folder);
    if (fd < 0 && platform::UnnamedFilesUnsupported(errno))
        return true;
    unsigned char const page[RecordBytes] = {};
    std::string why = fd < 0 ? std::strerror(errno) : "";
    bool const written = fd >= 0 && WritePage(fd, page, why);
    if (fd >= 0)
        ::close(fd);
    if (!written)
        refusal = "cannot write a record in " + folder + ": " + why;
    return written;
}

// Makes a folder of this user with mode 0700 at path when missing, listing it in `made`.
bool MakeFolder(std::string const& path, std::vector<std::string>& made, std::string& refusal)
{
    if (::mkdir(path.c_str(), 0700) != 0)
    {
        if (errno == EEXIST)
            return true;
        refusal = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    made.push_back(path);
    // Whatever the process's umask left of the mode.
    ::chmod(path.c_str(), 0700);
    return true;
}

std::mutex g_LocksMutex;
std::map<dev_t, bool> g_LocksWork;
platform::ForkSafeLock const g_LocksFork(platform::ForkRank::MemoryGroupFileLocks, g_LocksMutex);

// Whether the file system of the record open at fd (reopened by `name`) keeps the entries' locks as a local one does:
// an entry's OFD lock, held through one open file of the record, is seen through another. Some network file systems
// have no OFD locks. Judged once per file system.
bool LocksWork(int fd, std::string const& name)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_LocksMutex);
        auto const known = g_LocksWork.find(info.st_dev);
        if (known != g_LocksWork.end())
            return known->second;
    }
    int const files[2] = {::open(name.c_str(), O_RDWR | O_CLOEXEC), ::open(name.c_str(), O_RDWR | O_CLOEXEC)};
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // The header's bytes, which no entry's lock covers (the maker may hold every entry's).
    range.l_start = 0;
    range.l_len = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes);
    struct flock seen = range;
    bool const works = files[0] >= 0 && files[1] >= 0 && ::fcntl(files[0], F_OFD_SETLK, &range) == 0 &&
                       ::fcntl(files[1], F_OFD_GETLK, &seen) == 0 && seen.l_type != F_UNLCK;
    range.l_type = F_UNLCK;
    for (int file : files)
        if (file >= 0)
        {
            ::fcntl(file, F_OFD_SETLK, &range);
            ::close(file);
        }
    std::lock_guard<std::mutex> lock(g_LocksMutex);
    g_LocksWork[info.st_dev] = works;
    return works;
}

// The lock of every entry of a record at once, through fd: it refuses any process an entry meanwhile.
bool LockEveryEntry(int fd, short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes);
    range.l_len = static_cast<off_t>(RecordBytes - platform::MemoryGroupRecord::HeaderBytes);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Makes the record at path whole before any process keeps an entry in it: its page allocated and written (the header
// and free entries), so that no later write to it needs room. Made unnamed and then named, where the file system and
// /proc allow; else by its name, under the lock of every entry (a process that took an entry first leaves it to that
// process), and removed again when it cannot be made whole. With `checkLocks` it is made only where its file system
// keeps the entries' locks as a local one does. The open file, holding no lock; -1 with the reason when it cannot be
// made, or without one when another process made it first.
int MakeWhole(std::string const& path, bool checkLocks, std::string& refusal)
{
    std::string const folder = path.substr(0, path.rfind('/'));
    int fd = platform::OpenUnnamedFile(folder);
    if (fd < 0 && !platform::UnnamedFilesUnsupported(errno))
    {
        refusal = "cannot make " + path + ": " + std::strerror(errno);
        return -1;
    }
    // Without /proc an unnamed file could never be named.
    if (fd >= 0 && !platform::UnnamedFileNameable(fd))
    {
        ::close(fd);
        fd = -1;
    }
    bool const unnamed = fd >= 0;
    if (!unnamed)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0 && errno != EEXIST)
            refusal = "cannot make " + path + ": " + std::strerror(errno);
        if (fd < 0)
            return -1;
    }
    // The name the file is reopened by: its descriptor's in /proc while it has none.
    std::string const name = unnamed ? "/proc/self/fd/" + std::to_string(fd) : path;
    unsigned char page[RecordBytes] = {};
    std::memcpy(page, platform::MemoryGroupRecord::Magic, sizeof(platform::MemoryGroupRecord::Magic));
    std::string why;
    bool made = false;
    // A named file in which another process took an entry first is left to it.
    if (!unnamed && !LockEveryEntry(fd, F_WRLCK))
        refusal.clear();
    // Whatever the process's umask left of the mode.
    else if (::fchmod(fd, 0600) != 0)
        refusal = "cannot set the mode of " + path + ": " + std::strerror(errno);
    else if (!WritePage(fd, page, why))
        refusal = "cannot write " + path + ": " + why;
    else if (checkLocks && !LocksWork(fd, name))
        refusal = "the record's locks do not work on the file system of " + folder;
    else if (!unnamed || platform::NameUnnamedFile(fd, path))
        made = true;
    else if (errno != EEXIST)
        refusal = "cannot name " + path + ": " + std::strerror(errno);
    if (made)
    {
        if (!unnamed)
            LockEveryEntry(fd, F_UNLCK);
        return fd;
    }
    // Unnamed, or named and locked whole, no other process keeps an entry in it.
    if (!unnamed && !refusal.empty())
        ::unlink(path.c_str());
    ::close(fd);
    return -1;
}

// Removes the folders Ready made, when no record could be made in them.
void Unready(std::vector<std::string> const& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::rmdir(it->c_str());
}

// Readies the place for a record to be made in it: the home's folders are made (mode 0700) only once a record's worth
// was written in an unnamed file in the home, and a made folder is used only when it is a folder of this user with mode
// 0700, not a link. `made` lists the folders made, for Unready; false, with the reason, when it cannot be.
bool Ready(Place const& place, std::vector<std::string>& made, std::string& refusal)
{
    switch (place.m_Kind)
    {
    case Place::Kind::Given:
        return true;
    case Place::Kind::Session:
        if (OwnFolderThere(place.m_Path))
            return true;
        refusal = place.m_Path + " is gone";
        return false;
    case Place::Kind::Own:
        if (OwnFolder(place.m_Path, refusal))
            return true;
        if (::geteuid() != 0)
            refusal += Advice(::geteuid());
        return false;
    case Place::Kind::Private: {
        // Made only where no folder of the user's own sorts before it: of processes making theirs at once, those that
        // find one made before theirs in that order remove theirs (still empty) and take that one, as made by another
        // first.
        bool const fresh = ::mkdir(place.m_Path.c_str(), 0700) == 0 && ::chmod(place.m_Path.c_str(), 0700) == 0;
        if (!OwnFolder(place.m_Path, refusal))
            return false;
        std::vector<std::string> const own =
            fresh ? OwnFoldersBeside(place.m_Path.substr(0, place.m_Path.rfind('-'))) : std::vector<std::string>();
        if (own.empty() || own.front() == place.m_Path)
            return true;
        ::rmdir(place.m_Path.c_str());
        refusal.clear();
        return false;
    }
    case Place::Kind::Home:
        break;
    }
    struct stat info = {};
    if (::lstat(place.m_Path.c_str(), &info) == 0)
    {
        refusal = NotOwnFolder(place.m_Path, info);
        return refusal.empty();
    }
    std::string const cache = place.m_Path.substr(0, place.m_Path.rfind('/'));
    bool const cacheThere = ::lstat(cache.c_str(), &info) == 0;
    if (!RoomFor(cacheThere ? cache : cache.substr(0, cache.rfind('/')), refusal))
        return false;
    if ((!cacheThere && !MakeFolder(cache, made, refusal)) || !MakeFolder(place.m_Path, made, refusal) ||
        ::lstat(place.m_Path.c_str(), &info) != 0 || !(refusal = NotOwnFolder(place.m_Path, info)).empty())
    {
        Unready(made);
        made.clear();
        return false;
    }
    return true;
}
} // namespace

platform::MemoryGroupRecordFolders platform::MemoryGroupRecordFolders::Of(std::string const& root)
{
    uid_t const user = ::geteuid();
    MemoryGroupRecordFolders folders;
    std::string const session = root + "/run/user/" + std::to_string(user);
    if (user != 0 && OwnFolderThere(session))
        folders.m_Places.push_back({Place::Kind::Session, session});
    pid_t const pid = ::getpid();
    auto const judged = [&](IJudged const& j) { return j.m_Pid == pid && j.m_User == user && j.m_Root == root; };
    IJudged known;
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(g_JudgedMutex);
        auto const found = std::find_if(g_Judged.begin(), g_Judged.end(), judged);
        have = found != g_Judged.end();
        if (have)
            known = *found;
    }
    // Judged outside the lock (the password database, the mount table, the home's folders): a fork does not wait for
    // it. Of two threads that judged at once, the first's is kept.
    if (!have)
    {
        IJudged fresh = Judge(root, user);
        std::lock_guard<std::mutex> lock(g_JudgedMutex);
        // Those of the process this one was forked from go.
        g_Judged.erase(
            std::remove_if(g_Judged.begin(), g_Judged.end(), [&](IJudged const& j) { return j.m_Pid != pid; }),
            g_Judged.end());
        auto const found = std::find_if(g_Judged.begin(), g_Judged.end(), judged);
        known = found != g_Judged.end() ? *found : fresh;
        if (found == g_Judged.end())
            g_Judged.push_back(std::move(fresh));
    }
    folders.m_Places.insert(folders.m_Places.end(), known.m_Places.begin(), known.m_Places.end());
    folders.m_PassedOver = known.m_PassedOver;
    if (known.m_Shm.empty())
        return folders;
    // Another user holding the user's name in /dev/shm (or anything but its folder there) gives way to folders of the
    // user's own. They are looked for at the process's first call and at each once one was found, so that processes
    // that made theirs meanwhile read each other's.
    struct stat info = {};
    std::string const taken = ::lstat(known.m_Shm.c_str(), &info) == 0 ? NotOwnFolder(known.m_Shm, info) : "";
    if (taken.empty() && known.m_Looked && !known.m_FoundOwn)
        return folders;
    std::vector<std::string> const own = OwnFoldersBeside(known.m_Shm);
    {
        std::lock_guard<std::mutex> lock(g_JudgedMutex);
        auto const found = std::find_if(g_Judged.begin(), g_Judged.end(), judged);
        if (found != g_Judged.end())
        {
            found->m_Looked = true;
            found->m_FoundOwn = found->m_FoundOwn || !own.empty();
        }
    }
    for (std::string const& folder : own)
        folders.m_Places.push_back({Place::Kind::Private, folder});
    if (!taken.empty())
    {
        std::string const drawn = DrawnBeside(known.m_Shm);
        if (!drawn.empty())
            folders.m_Places.push_back({Place::Kind::Private, drawn});
        // Said where the user has no folder before it.
        if (folders.m_Places.front().m_Path == known.m_Shm)
            folders.m_PassedOver += (folders.m_PassedOver.empty() ? "" : "; ") + taken;
    }
    return folders;
}

platform::MemoryGroupRecordFolders platform::MemoryGroupRecordFolders::Only(std::string const& folder)
{
    MemoryGroupRecordFolders folders;
    folders.m_Places.push_back({Place::Kind::Given, folder});
    return folders;
}

bool platform::MemoryGroupRecordFolders::There(MemoryGroupRecordPlace const& place)
{
    return place.m_Kind == Place::Kind::Given || place.m_Kind == Place::Kind::Home || OwnFolderThere(place.m_Path);
}

int platform::MemoryGroupRecordFolders::MakeRecord(MemoryGroupRecordPlace const& place, std::string const& path,
                                                   std::string& refusal)
{
    std::vector<std::string> made;
    if (!Ready(place, made, refusal))
        return -1;
    int const fd = MakeWhole(path, place.m_Kind == Place::Kind::Home, refusal);
    if (fd < 0 && !refusal.empty())
        Unready(made);
    return fd;
}
