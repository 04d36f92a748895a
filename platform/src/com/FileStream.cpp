#include "com/FileStream.h"
#include "StreamBase.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
HRESULT ErrnoToHResult(int err, std::string const& path)
{
    DWORD code = platform::SetLastErrorFromErrno(err, path);
    if (code == ERROR_FILE_NOT_FOUND)
        return STG_E_FILENOTFOUND;
    return HRESULT_FROM_WIN32(code);
}

class FileStream final : public platform::StreamBase
{
public:
    explicit FileStream(int fd) : m_Fd(fd) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_Lock);
        ULONG done = 0;
        while (done < cb)
        {
            ssize_t n = ::read(m_Fd, static_cast<BYTE*>(pv) + done, cb - done);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (pcbRead)
                    *pcbRead = done;
                return STG_E_READFAULT;
            }
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
        }
        if (pcbRead)
            *pcbRead = done;
        return done == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(void const* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_Lock);
        ULONG done = 0;
        while (done < cb)
        {
            ssize_t n = ::write(m_Fd, static_cast<BYTE const*>(pv) + done, cb - done);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (pcbWritten)
                    *pcbWritten = done;
                return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            }
            done += static_cast<ULONG>(n);
        }
        if (pcbWritten)
            *pcbWritten = done;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override
    {
        int whence;
        switch (dwOrigin)
        {
        case STREAM_SEEK_SET:
            whence = SEEK_SET;
            break;
        case STREAM_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case STREAM_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        off_t pos = ::lseek(m_Fd, static_cast<off_t>(dlibMove.QuadPart), whence);
        if (pos < 0)
            return STG_E_INVALIDFUNCTION;
        if (plibNewPosition)
            plibNewPosition->QuadPart = static_cast<ULONGLONG>(pos);
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override
    {
        if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX))
            return STG_E_INVALIDFUNCTION;
        std::lock_guard<std::mutex> guard(m_Lock);
        if (::ftruncate(m_Fd, static_cast<off_t>(libNewSize.QuadPart)) != 0)
            return STG_E_MEDIUMFULL;
        return S_OK;
    }
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (pstm == nullptr)
            return STG_E_INVALIDPOINTER;
        BYTE chunk[65536];
        ULONGLONG readTotal = 0, writtenTotal = 0;
        HRESULT hr = S_OK;
        while (readTotal < cb.QuadPart)
        {
            ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, cb.QuadPart - readTotal));
            ULONG got = 0;
            hr = Read(chunk, want, &got);
            if (FAILED(hr) || got == 0)
                break;
            readTotal += got;
            ULONG put = 0;
            hr = pstm->Write(chunk, got, &put);
            writtenTotal += put;
            if (FAILED(hr))
                break;
            if (got < want)
                break;
        }
        if (pcbRead)
            pcbRead->QuadPart = readTotal;
        if (pcbWritten)
            pcbWritten->QuadPart = writtenTotal;
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT Commit(DWORD) override { return ::fsync(m_Fd) == 0 ? S_OK : STG_E_WRITEFAULT; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* pstatstg, DWORD) override
    {
        if (pstatstg == nullptr)
            return STG_E_INVALIDPOINTER;
        struct stat st;
        if (::fstat(m_Fd, &st) != 0)
            return STG_E_ACCESSDENIED;
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~FileStream() { ::close(m_Fd); }

    std::mutex m_Lock;
    int m_Fd;
};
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
    DWORD access = grfMode & 0x3;
    flags |= access == STGM_WRITE ? O_WRONLY : access == STGM_READWRITE ? O_RDWR : O_RDONLY;
    // A file it creates is never reached through a symbolic link.
    if (grfMode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
    else if (fCreate)
        flags |= O_CREAT | O_EXCL;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return ErrnoToHResult(errno, path);
    struct stat st;
    int const status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return STG_E_ACCESSDENIED;
    }
    FileStream* stream = new (std::nothrow) FileStream(fd);
    if (stream == nullptr)
    {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *ppstm = stream;
    return S_OK;
}
