/*
 * Implements a growable in-memory COM stream, handed out by SHCreateMemStream. Reads, writes and
 * seeks share one byte vector and one position, both guarded by the stream's mutex. Seeking past
 * the end is allowed: the vector grows only on a later write or a SetSize.
 */
#include "com/MemoryStream.h"
#include "com/StreamBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{
class MemoryStream final : public platform::StreamBase
{
public:
    // Null data gives an empty stream whatever the size says.
    MemoryStream(BYTE const* data, UINT size)
    {
        if (data)
            m_Data.assign(data, data + size);
    }

    // Asking for more than is left is no error: with 10 bytes and the position at 8, a read of 4
    // copies 2, reports 2 and returns S_FALSE.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        // The position may lie beyond the end, where the plain subtraction would wrap to a huge
        // unsigned value.
        std::size_t left = m_Pos < m_Data.size() ? m_Data.size() - m_Pos : 0;
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, left));
        if (n)
            std::memcpy(pv, m_Data.data() + m_Pos, n);
        m_Pos += n;
        if (pcbRead)
            *pcbRead = n;
        return n == cb ? S_OK : S_FALSE;
    }
    // Overwrites from the position and grows the data when needed. The growth fills with zeros, so
    // with 10 bytes and the position at 12, a write of 3 makes 15 bytes, of which bytes 10 and 11
    // are zero.
    HRESULT Write(void const* pv, ULONG cb, ULONG* pcbWritten) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        try
        {
            if (m_Pos + cb > m_Data.size())
                m_Data.resize(m_Pos + cb);
        }
        catch (std::bad_alloc const&)
        {
            return STG_E_MEDIUMFULL;
        }
        if (cb)
            std::memcpy(m_Data.data() + m_Pos, pv, cb);
        m_Pos += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        long long base;
        switch (dwOrigin)
        {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<long long>(m_Pos);
            break;
        case STREAM_SEEK_END:
            base = static_cast<long long>(m_Data.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        long long target;
        // The move is signed, so the sum may overflow or fall before the start; both are refused
        // with the position unchanged. With 10 bytes, -4 from the end gives 6.
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        m_Pos = static_cast<std::size_t>(target);
        if (plibNewPosition)
            plibNewPosition->QuadPart = m_Pos;
        return S_OK;
    }
    // Growth adds zero bytes and shrinking cuts the tail. The position does not move, so it can
    // end up beyond the new end.
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        try
        {
            m_Data.resize(static_cast<std::size_t>(libNewSize.QuadPart));
        }
        catch (std::exception const&)
        {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    // Takes the bytes into a private chunk under the lock and writes them after releasing it.
    // Holding the lock during the write would deadlock if the target were this same stream, as the
    // mutex is not recursive.
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (pstm == nullptr)
            return STG_E_INVALIDPOINTER;
        std::vector<BYTE> chunk;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            std::size_t left = m_Pos < m_Data.size() ? m_Data.size() - m_Pos : 0;
            std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(cb.QuadPart, left));
            // Write takes a 32-bit count, so one call copies at most 0xFFFFFFFF bytes and the cast
            // below loses nothing.
            n = std::min<std::size_t>(n, 0xFFFFFFFFu);
            chunk.assign(m_Data.begin() + static_cast<std::ptrdiff_t>(m_Pos),
                         m_Data.begin() + static_cast<std::ptrdiff_t>(m_Pos + n));
            m_Pos += n;
        }
        // Starts at 0 so that the reported count is defined even if the target fails without
        // setting it.
        ULONG written = 0;
        HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
        if (pcbRead)
            pcbRead->QuadPart = chunk.size();
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return hr;
    }
    // Writes change the data at once, so there is nothing left to commit.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* pstatstg, DWORD) override
    {
        if (pstatstg == nullptr)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_Lock);
        // Zeroing leaves the name pointer null, so the caller has no name to free, whatever the
        // flag asked for.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_Data.size();
        return S_OK;
    }
    // The new stream gets its own copy of the bytes and starts at the same position; later writes
    // to either one do not show in the other.
    HRESULT Clone(IStream** ppstm) override
    {
        if (ppstm == nullptr)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_Lock);
        MemoryStream* copy = new (std::nothrow) MemoryStream(nullptr, 0);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        copy->m_Data = m_Data;
        copy->m_Pos = m_Pos;
        *ppstm = copy;
        return S_OK;
    }

private:
    // Private, so outside code cannot make a local variable of this class or delete it through
    // this type.
    ~MemoryStream() = default;

    std::mutex m_Lock;
    std::vector<BYTE> m_Data;
    // May exceed the size of m_Data after a Seek or a shrinking SetSize.
    std::size_t m_Pos = 0;
};
} // namespace

// The initial bytes are copied, so the caller may free its buffer after the call. The result is
// null when the stream object cannot be allocated.
IStream* SHCreateMemStream(BYTE const* pInit, UINT cbInit)
{
    return new (std::nothrow) MemoryStream(pInit, cbInit);
}
