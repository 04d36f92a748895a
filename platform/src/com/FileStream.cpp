/*
 * Opens a file as a COM stream: the wide path becomes a POSIX path, the STGM mode becomes open
 * flags, and the checked descriptor is handed to a DescriptorStream. Failures to convert or open
 * the path set the thread's last error as well as the HRESULT.
 */
#include "com/FileStream.h"
#include "com/DescriptorStream.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A missing file gets the storage code that stream callers test for; other errors are wrapped as
// Win32 codes.
HRESULT ErrnoToHResult(int err, std::string const& path)
{
    DWORD code = platform::SetLastErrorFromErrno(err, path);
    if (code == ERROR_FILE_NOT_FOUND)
        return STG_E_FILENOTFOUND;
    return HRESULT_FROM_WIN32(code);
}
} // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD, BOOL fCreate, IStream* pstmTemplate,
                               IStream** ppstm)
{
    if (ppstm == nullptr)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (pszFile == nullptr || pstmTemplate != nullptr)
        return E_INVALIDARG;
    std::string path;
    DWORD err = platform::InternalToPosixPath(std::wstring(pszFile), path);
    if (err != ERROR_SUCCESS)
    {
        SetLastError(err);
        return HRESULT_FROM_WIN32(err);
    }
    // One open that never blocks (a FIFO is not waited on); only a regular file is kept.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // The low two bits hold the access mode; a value that is neither write nor read-write opens
    // for reading.
    DWORD access = grfMode & 0x3;
    flags |= access == STGM_WRITE ? O_WRONLY : access == STGM_READWRITE ? O_RDWR : O_RDONLY;
    // A file it creates is never reached through a symbolic link.
    if (grfMode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
    else if (fCreate)
        flags |= O_CREAT | O_EXCL;
    // A new file is readable and writable by its owner only. Without STGM_CREATE, fCreate demands
    // that the file does not exist yet.
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return ErrnoToHResult(errno, path);
    struct stat st;
    // The current flags are read first so that clearing O_NONBLOCK, needed only for the open,
    // keeps the others.
    int const status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return STG_E_ACCESSDENIED;
    }
    // From here the descriptor goes with the stream; this function closes it only where no stream
    // results.
    auto* stream = new (std::nothrow) platform::DescriptorStream(fd);
    if (stream == nullptr)
    {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *ppstm = stream;
    return S_OK;
}
