// An IStream over a file descriptor, defined in this header alone: the stream SHCreateStreamOnFileEx makes, and one
// that a program of its own hands the imaging decoder without linking the platform library. Read, write, seek, stat,
// set size and copy; each call holds the stream's lock. A read that ends at the end of the file answers S_FALSE.
#pragma once

#include "com/StreamBase.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
// Turns stream calls into POSIX calls on one descriptor. The position is the kernel's, so Read,
// Write and Seek share it, and a caller that wants to read back what it wrote must seek first.
// System errors come back as STG_E codes, and progress goes through count pointers that may be
// null. StreamBase supplies identity and lifetime: its last Release runs the private destructor,
// which closes the descriptor. CopyTo is a loop over this class's Read and the target's Write.
class DescriptorStream final : public StreamBase
{
public:
    // Owns the descriptor from then on: the last Release closes it. Reference count 1.
    explicit DescriptorStream(int fd) : m_Fd(fd) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_Lock);
        ULONG done = 0;
        // One read may deliver less than asked, so the loop goes on from done until cb is reached
        // or the file ends. With cb 100 and 60 bytes left it gets 60, then 0, and reports a count
        // of 60.
        while (done < cb)
        {
            ssize_t n = ::read(m_Fd, static_cast<BYTE*>(pv) + done, cb - done);
            if (n < 0)
            {
                // A signal came before any byte moved, so the same range is asked for again.
                if (errno == EINTR)
                    continue;
                // Earlier rounds have already moved the file position, so their bytes are reported
                // along with the failure.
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
        // lseek refuses a position before the start of the file but accepts one past its end.
        off_t pos = ::lseek(m_Fd, static_cast<off_t>(dlibMove.QuadPart), whence);
        if (pos < 0)
            return STG_E_INVALIDFUNCTION;
        if (plibNewPosition)
            plibNewPosition->QuadPart = static_cast<ULONGLONG>(pos);
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override
    {
        // off_t is signed, so a larger value would turn negative in the cast below.
        if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX))
            return STG_E_INVALIDFUNCTION;
        std::lock_guard<std::mutex> guard(m_Lock);
        // The file position stays where it was; after shrinking it can lie beyond the new end.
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
        // The lock is not taken here: Read locks m_Lock itself, and std::mutex is not recursive.
        // It is free between chunks, so another thread's call can move the position during a copy.
        while (readTotal < cb.QuadPart)
        {
            // The minimum is taken in 64 bits before narrowing, so a huge cb still fits. A cb of
            // 100000 asks for 65536 bytes, then 34464.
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
            // A short chunk means the source has ended, which saves one more Read.
            if (got < want)
                break;
        }
        if (pcbRead)
            pcbRead->QuadPart = readTotal;
        if (pcbWritten)
            pcbWritten->QuadPart = writtenTotal;
        // Read's S_FALSE at the end of the source becomes S_OK; the caller learns of a short copy
        // from the totals alone.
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
        // Zeroing leaves pwcsName null, so the caller gets no name to free, whatever flag it
        // passed.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Private, so an instance can't live on the stack and ends through Release.
    ~DescriptorStream() override { ::close(m_Fd); }

    std::mutex m_Lock;
    int m_Fd;
};
} // namespace platform
