#include "win32/FileIdentity.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform
{
bool GetFileIdentity(std::wstring const& internalPath, FileIdentity& identity)
{
    std::string posix;
    DWORD const error = InternalToPosixPath(internalPath, posix);
    if (error != ERROR_SUCCESS)
    {
        ::SetLastError(error);
        return false;
    }
    struct stat st;
    if (::stat(posix.c_str(), &st) != 0)
    {
        SetLastErrorFromErrno(errno, posix);
        return false;
    }
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.regular = S_ISREG(st.st_mode);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool IsSameFile(std::wstring const& internalPath1, std::wstring const& internalPath2)
{
    FileIdentity a;
    FileIdentity b;
    if (!GetFileIdentity(internalPath1, a) || !GetFileIdentity(internalPath2, b))
        return false;
    return a.device == b.device && a.inode == b.inode;
}
} // namespace platform
