/*
 * Translates errno values into Win32 error codes. ErrnoToWin32 is the plain table,
 * ErrnoToWin32ForPath refines ENOENT by looking at the file system, and SetLastErrorFromErrno
 * stores that refined code as the last error and returns it. Values outside the table become
 * ERROR_INVALID_FUNCTION.
 */
#include "win32/ErrnoMap.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform
{
DWORD ErrnoToWin32(int err, ErrnoContext context)
{
    switch (err)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        // The same errno has two Win32 codes, so the caller's context decides between them.
        return context == ErrnoContext::File ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
        return ERROR_IO_DEVICE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

DWORD ErrnoToWin32ForPath(int err, std::string const& posixPath, ErrnoContext context)
{
    if (err == ENOENT && !posixPath.empty())
    {
        std::string::size_type slash = posixPath.find_last_of('/');
        // ENOENT does not say which part is missing, so the parent is tested: for "/a/b", a
        // failing stat of "/a" gives ERROR_PATH_NOT_FOUND, otherwise the file itself is missing.
        // Names directly under the root or without a slash skip the test.
        if (slash != std::string::npos && slash != 0)
        {
            struct stat st;
            if (::stat(posixPath.substr(0, slash).c_str(), &st) != 0)
                return ERROR_PATH_NOT_FOUND;
        }
    }
    return ErrnoToWin32(err, context);
}

DWORD SetLastErrorFromErrno(int err, std::string const& posixPath, ErrnoContext context)
{
    DWORD code = ErrnoToWin32ForPath(err, posixPath, context);
    ::SetLastError(code);
    return code;
}
} // namespace platform
