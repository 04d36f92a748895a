#include "win32/FileSystem.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using platform::ErrnoContext;

namespace
{
template <class Char> bool ToPosix(Char const* name, std::string& path)
{
    if (name == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    DWORD err = platform::InternalToPosixPath(std::basic_string<Char>(name), path);
    if (err != ERROR_SUCCESS)
        return ::SetLastError(err), false;
    return true;
}

BOOL Fail(int err, std::string const& path)
{
    platform::SetLastErrorFromErrno(err, path, ErrnoContext::MoveOrFolder);
    return FALSE;
}

bool WriteAll(int fd, char const* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies a regular file's bytes, mode and times into a new file (never an existing one); errno on failure.
int CopyIntoNew(std::string const& from, struct stat const& st, std::string const& to, bool writeThrough)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
    {
        int err = errno;
        ::close(in);
        return err;
    }
    std::vector<char> buffer(1 << 16);
    int err = 0;
    for (;;)
    {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n)))
        {
            err = errno;
            break;
        }
    }
    if (err == 0)
    {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (writeThrough && ::fsync(out) != 0)
            err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(to.c_str());
    return err;
}

// Moves a regular file to another device: copy (beside the target when replacing), then remove the source.
BOOL MoveAcrossDevices(std::string const& from, struct stat const& st, std::string const& to, bool replace,
                       bool writeThrough)
{
    if (!S_ISREG(st.st_mode))
        return ::SetLastError(ERROR_NOT_SAME_DEVICE), FALSE;
    std::string target = to;
    if (replace)
    {
        target = to + ".vqmove~" + std::to_string(::getpid());
        ::unlink(target.c_str());
    }
    int err = CopyIntoNew(from, st, target, writeThrough);
    if (err != 0)
        return Fail(err, target);
    if (replace && ::rename(target.c_str(), to.c_str()) != 0)
    {
        err = errno;
        ::unlink(target.c_str());
        return Fail(err, to);
    }
    if (::unlink(from.c_str()) != 0)
    {
        err = errno;
        ::unlink(to.c_str());
        return Fail(err, from);
    }
    return TRUE;
}

BOOL MovePosix(std::string const& from, std::string const& to, DWORD flags)
{
    bool const replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat src;
    if (::lstat(from.c_str(), &src) != 0)
        return platform::SetLastErrorFromErrno(errno, from, ErrnoContext::File), FALSE;
    struct stat dst;
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return ::SetLastError(ERROR_ALREADY_EXISTS), FALSE;

    int err = 0;
    if (replace)
        err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    else
    {
        err = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        {
            // The file system cannot refuse a replacement in a rename: a hard link can.
            if (S_ISDIR(src.st_mode))
                err = ::lstat(to.c_str(), &dst) == 0 ? EEXIST : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
            else if (::link(from.c_str(), to.c_str()) == 0)
                err = ::unlink(from.c_str()) == 0 ? 0 : errno;
            else
                err = errno;
        }
    }
    if (err == 0)
        return TRUE;
    if (err == EXDEV)
    {
        if (!(flags & MOVEFILE_COPY_ALLOWED))
            return ::SetLastError(ERROR_NOT_SAME_DEVICE), FALSE;
        if (!replace && ::lstat(to.c_str(), &dst) == 0)
            return ::SetLastError(ERROR_ALREADY_EXISTS), FALSE;
        return MoveAcrossDevices(from, src, to, replace, (flags & MOVEFILE_WRITE_THROUGH) != 0);
    }
    return Fail(err, to);
}

BOOL SetAttributesPosix(std::string const& path, DWORD attributes)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return MovePosix(from, to, dwFlags);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return MovePosix(from, to, dwFlags);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return SetAttributesPosix(path, dwFileAttributes);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return SetAttributesPosix(path, dwFileAttributes);
}
