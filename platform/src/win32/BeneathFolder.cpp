/*
 * Works on relative names under one folder whose descriptor is held in m_Fd. Open must succeed
 * first, because the path methods refuse to run while m_Fd is negative. Wide paths become UTF-8
 * with forward slashes, OpenBeneath opens the parent without following links, and the last name is
 * then handled relative to that parent descriptor. To write a file, call CreateTemporary, fill the
 * file, then call Commit to rename it into place.
 */
#include "win32/BeneathFolder.h"

#include "win32/ErrnoMap.h"
#include "win32/File.h"
#include "win32/PathEdge.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr DWORD ErrorCantResolve = 1921;

int OpenBeneath(int dirFd, std::string const& relative, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode without O_CREAT with EINVAL, so the mode is passed on only
    // when a file may be created.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long const fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
    // Only ENOSYS leads to the walk below. Another failure is returned as -1 with errno intact,
    // which callers translate.
    if (fd >= 0 || errno != ENOSYS)
        return static_cast<int>(fd);
    // Without openat2: walk the components, none of them a link.
    int current = ::dup(dirFd);
    std::string::size_type start = 0;
    while (current >= 0)
    {
        std::string::size_type const slash = relative.find('/', start);
        // For "a/b/c", "a" and "b" are opened as directories and only "c" gets the caller's flags.
        // An empty part, as in "a//b", makes openat fail with ENOENT.
        std::string const part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool const last = slash == std::string::npos;
        int const next =
            ::openat(current, part.c_str(),
                     last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), mode);
        // close may overwrite errno, so the openat error is kept across it. A failed step also
        // sets current to -1, which ends the loop.
        int const err = errno;
        ::close(current);
        errno = err;
        current = next;
        if (last)
            break;
        start = slash + 1;
    }
    return current;
}

DWORD FromErrno(int err)
{
    // openat2 gives ELOOP for a refused link and EXDEV for a path that would leave the starting
    // folder.
    if (err == ELOOP || err == EXDEV)
        return ErrorCantResolve;
    return ErrnoToWin32(err);
}

bool ToRelative(std::wstring const& relative, std::string& out)
{
    if (!Utf32ToUtf8(relative, out))
        return false;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

// Splits "a/b/c" into "a/b" and "c".
void SplitLast(std::string const& path, std::string& folder, std::string& name)
{
    // Without a slash the folder comes out empty, which OpenFolder takes as the base folder
    // itself.
    std::string::size_type const slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

BeneathFolder::~BeneathFolder()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

DWORD BeneathFolder::Open(std::wstring const& folder)
{
    std::string posix;
    DWORD const error = InternalToPosixPath(folder, posix);
    if (error != ERROR_SUCCESS)
        return error;
    int const fd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoToWin32(errno);
    // The old descriptor is closed only once the new one is open, so a failed Open leaves the
    // previous folder in use.
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = fd;
    return ERROR_SUCCESS;
}

int BeneathFolder::OpenFolder(std::string const& relative) const
{
    // An empty path cannot be opened, so the base is duplicated instead. Either way the caller
    // owns the result and closes it.
    if (relative.empty())
        return ::fcntl(m_Fd, F_DUPFD_CLOEXEC, 0);
    return OpenBeneath(m_Fd, relative, O_RDONLY | O_DIRECTORY, 0);
}

DWORD BeneathFolder::CreateFolders(std::wstring const& relative)
{
    std::string path;
    if (m_Fd < 0 || !ToRelative(relative, path))
        return ERROR_INVALID_PARAMETER;
    // A trailing slash would add a last round with an empty name, which mkdirat refuses.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string::size_type end = 0;
    while (end != std::string::npos && !path.empty())
    {
        // Each round reaches one slash further: "a/b/c" gives the prefixes "a", "a/b" and "a/b/c".
        end = path.find('/', end + 1);
        std::string const prefix = path.substr(0, end);
        std::string folder, name;
        SplitLast(prefix, folder, name);
        int const parent = OpenFolder(folder);
        if (parent < 0)
            return FromErrno(errno);
        int err = ::mkdirat(parent, name.c_str(), 0700) == 0 ? 0 : errno;
        ::close(parent);
        if (err != 0 && err != EEXIST)
            return FromErrno(err);
        // An existing name must be a real folder, not a link to one.
        int const check = OpenFolder(prefix);
        if (check < 0)
            return FromErrno(errno);
        ::close(check);
    }
    return ERROR_SUCCESS;
}

int BeneathFolder::OpenParent(std::wstring const& relative, std::string& name) const
{
    std::string path, folder;
    if (m_Fd < 0 || !ToRelative(relative, path))
    {
        // Callers read errno after a -1, and no system call has set it on this path.
        errno = EINVAL;
        return -1;
    }
    SplitLast(path, folder, name);
    return OpenFolder(folder);
}

bool BeneathFolder::Exists(std::wstring const& relative) const
{
    std::string name;
    int const parent = OpenParent(relative, name);
    if (parent < 0)
        return false;
    struct stat st;
    // The name itself is examined, so a dangling link counts as existing. A parent that cannot be
    // opened counts as not existing.
    bool const exists = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(parent);
    return exists;
}

HANDLE BeneathFolder::CreateTemporary(std::wstring const& relative, std::wstring& tempRelative)
{
    static std::atomic<unsigned int> s_Counter{0};
    std::string path;
    if (m_Fd < 0 || !ToRelative(relative, path))
        return ::SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string const temp =
            path + ".vqzip~" + std::to_string(::getpid()) + "-" + std::to_string(s_Counter.fetch_add(1));
        // O_EXCL turns a name already taken into EEXIST, and the next round tries a new counter
        // value. After 100 such clashes the caller gets ERROR_FILE_EXISTS.
        int const fd = OpenBeneath(m_Fd, temp, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return ::SetLastError(FromErrno(errno)), nullptr;
        tempRelative = Utf8ToUtf32(temp);
        return HandleFromDescriptor(fd, std::string());
    }
    return ::SetLastError(ERROR_FILE_EXISTS), nullptr;
}

DWORD BeneathFolder::Commit(std::wstring const& tempRelative, std::wstring const& relative, bool replace)
{
    std::string temp, name, tempFolder, tempName;
    if (!ToRelative(tempRelative, temp))
        return ERROR_INVALID_PARAMETER;
    // Only the last part of the temporary path is used, and it is looked up in the target's
    // parent, so both must lie in the same folder.
    SplitLast(temp, tempFolder, tempName);
    int const parent = OpenParent(relative, name);
    if (parent < 0)
        return FromErrno(errno);
    int err = 0;
    if (replace)
    {
        // Never replace a folder; a link or file under the name is replaced itself, never followed.
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (::renameat(parent, tempName.c_str(), parent, name.c_str()) != 0)
            err = errno;
    }
    else if (::renameat2(parent, tempName.c_str(), parent, name.c_str(), RENAME_NOREPLACE) != 0)
        err = errno;
    ::close(parent);
    if (err == EEXIST)
        return ERROR_FILE_EXISTS;
    return err == 0 ? ERROR_SUCCESS : FromErrno(err);
}

DWORD BeneathFolder::Remove(std::wstring const& relative)
{
    std::string name;
    int const parent = OpenParent(relative, name);
    if (parent < 0)
        return FromErrno(errno);
    // With flags 0 unlinkat refuses folders, and a link is removed rather than its target.
    int const err = ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    ::close(parent);
    return err == 0 ? ERROR_SUCCESS : FromErrno(err);
}
} // namespace platform
