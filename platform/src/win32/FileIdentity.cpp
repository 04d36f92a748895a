/*
 * Answers questions about which file a path leads to, using the device and inode numbers that stat
 * reports. The identity lookups share one helper that converts the path, examines the file with or
 * without following a final symbolic link, and leaves the outcome in the last error. Two paths are
 * the same file when both numbers agree, while a name key is built from text and so also works for
 * a file that does not exist yet.
 */
#include "win32/FileIdentity.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// The identity is written only on success; on failure the caller's value stays as it was.
bool Describe(std::wstring const& internalPath, FileIdentity& identity, bool followLinks)
{
    std::string posix;
    DWORD const error = InternalToPosixPath(internalPath, posix);
    if (error != ERROR_SUCCESS)
    {
        ::SetLastError(error);
        return false;
    }
    struct stat st;
    if ((followLinks ? ::stat(posix.c_str(), &st) : ::lstat(posix.c_str(), &st)) != 0)
    {
        SetLastErrorFromErrno(errno, posix);
        return false;
    }
    identity = IdentityFromStat(st);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}
} // namespace

FileIdentity IdentityFromStat(struct stat const& st)
{
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.regular = S_ISREG(st.st_mode);
    identity.link = S_ISLNK(st.st_mode);
    identity.directory = S_ISDIR(st.st_mode);
    identity.mode = static_cast<unsigned int>(st.st_mode & 0777);
    identity.links = static_cast<std::uint64_t>(st.st_nlink);
    return identity;
}

bool GetFileIdentity(std::wstring const& internalPath, FileIdentity& identity)
{
    return Describe(internalPath, identity, true);
}

bool GetLinkIdentity(std::wstring const& internalPath, FileIdentity& identity)
{
    return Describe(internalPath, identity, false);
}

bool IsWritableByOthers(std::wstring const& internalPath)
{
    std::string posix;
    if (InternalToPosixPath(internalPath, posix) != ERROR_SUCCESS)
        return false;
    struct stat st;
    if (::stat(posix.c_str(), &st) != 0)
        return false;
    // A file's owner can change its mode at will, so with a foreign owner the write bits need no
    // look.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return true;
    // Group write counts whatever the group, root's included (who belongs to a group is not looked at). Under an
    // access list the group bits are its mask, which bounds every grant to a named user or group, so a list that
    // lets anyone else write shows here as well.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Resolves links in the folder alone and keeps the last name as written: if /a/link leads to /b,
// then /a/link/x gives /b/x. When the folder cannot be resolved, the converted path itself is the
// key.
std::string FileNameKey(std::wstring const& internalPath)
{
    std::string posix;
    if (InternalToPosixPath(internalPath, posix) != ERROR_SUCCESS)
    {
        Utf32ToUtf8(internalPath, posix);
        return posix;
    }
    std::size_t const slash = posix.rfind('/');
    std::string const folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : posix.substr(0, slash));
    std::string const name = slash == std::string::npos ? posix : posix.substr(slash + 1);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return posix;
    std::string key = real;
    std::free(real);
    // The root already ends in a slash; adding another would give //x instead of /x.
    if (key.empty() || key.back() != '/')
        key += '/';
    return key + name;
}

// Links are followed and both files must exist, or the answer is false. Two hard links to one file
// count as the same.
bool IsSameFile(std::wstring const& internalPath1, std::wstring const& internalPath2)
{
    FileIdentity a;
    FileIdentity b;
    if (!GetFileIdentity(internalPath1, a) || !GetFileIdentity(internalPath2, b))
        return false;
    return a.device == b.device && a.inode == b.inode;
}
} // namespace platform
