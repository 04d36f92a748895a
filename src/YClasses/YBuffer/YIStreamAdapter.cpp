/*
 * Presents a YBuffer as a COM IStream. Read, Write and Seek work on the buffer's own position,
 * hold m_Lock while they do so, and run inside a guard given kStreamPolicy, so that a buffer
 * exception becomes an HRESULT. Lifetime follows a reference count that starts at one; the Release
 * that brings it to zero deletes the adapter and, if so requested, the buffer. Resizing, copying,
 * transactions, region locks and cloning answer E_NOTIMPL.
 */
#include "YBuffer/YIStreamAdapter.h"

#include "YLogger/YLogger.h"
#include "exceptions/YComGuard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// Buffer failures are written as records alone; an allocation failure answers E_OUTOFMEMORY, unlogged.
YComGuard::IPolicy const kStreamPolicy(E_FAIL, false, E_OUTOFMEMORY);
} // namespace

YIStreamAdapter::YIStreamAdapter(YBuffer* pBuffer, bool deleteBuffer)
    : m_pBuffer(pBuffer), m_bDeleteBuffer(deleteBuffer), m_RefCount(1)
{
}

YIStreamAdapter::~YIStreamAdapter()
{
    // Without deleteBuffer the buffer belongs to the caller and must outlive the last reference to
    // the adapter.
    if (m_bDeleteBuffer && m_pBuffer != nullptr)
        delete m_pBuffer;
}

HRESULT YIStreamAdapter::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    // One pointer serves all three interfaces, since IStream derives from ISequentialStream, which
    // derives from IUnknown.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream)
    {
        *ppvObject = static_cast<IStream*>(this);
        // This reference belongs to the caller, who must give it back with Release.
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG YIStreamAdapter::AddRef()
{
    YThreadTools::ITAutoLock lock(&m_Lock);
    return static_cast<ULONG>(++m_RefCount);
}

ULONG YIStreamAdapter::Release()
{
    LONG count;
    {
        // The inner scope ends the lock before the delete below, because m_Lock is a member of the
        // object being destroyed. The count is kept in a local for the same reason: m_RefCount
        // cannot be read after the delete.
        YThreadTools::ITAutoLock lock(&m_Lock);
        count = --m_RefCount;
    }
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT YIStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    return Y_COM_GUARD_WITH(kStreamPolicy, [&] {
        YThreadTools::ITAutoLock lock(&m_Lock);
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        unsigned long long const pos = m_pBuffer->CurrentOffset();
        unsigned long long const size = m_pBuffer->Size();
        unsigned long long n = cb;
        // Cuts the request to what is left, so a short read is a success: with size 100, position
        // 90 and cb 20, n becomes 10. At or past the end it is 0, still with S_OK. Testing pos
        // first keeps size - pos from wrapping.
        if (pos >= size)
            n = 0;
        else if (n > size - pos)
            n = size - pos;
        if (n != 0)
            m_pBuffer->Read(pv, n);
        if (pcbRead != nullptr)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    });
}

HRESULT YIStreamAdapter::Write(void const* pv, ULONG cb, ULONG* pcbWritten)
{
    return Y_COM_GUARD_WITH(kStreamPolicy, [&] {
        YThreadTools::ITAutoLock lock(&m_Lock);
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        if (cb != 0)
            m_pBuffer->Write(pv, cb);
        // The buffer's Write reports failure by throwing, so reaching this line means the full cb
        // was written.
        if (pcbWritten != nullptr)
            *pcbWritten = cb;
        return S_OK;
    });
}

HRESULT YIStreamAdapter::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    return Y_COM_GUARD_WITH(kStreamPolicy, [&] {
        YThreadTools::ITAutoLock lock(&m_Lock);
        unsigned long long const size = m_pBuffer->Size();
        long long base;
        switch (dwOrigin)
        {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            // Capped at the largest signed value, since a larger position would turn negative in
            // the cast.
            base = static_cast<long long>(
                std::min<unsigned long long>(m_pBuffer->Tell(), std::numeric_limits<long long>::max()));
            break;
        case STREAM_SEEK_END:
            base = static_cast<long long>(std::min<unsigned long long>(size, std::numeric_limits<long long>::max()));
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        long long target;
        // With size 100, a move of -30 from the end gives 70 and is accepted, while +1 gives 101
        // and is refused. A refused move leaves the position as it was.
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0 ||
            static_cast<unsigned long long>(target) > size)
            return STG_E_INVALIDFUNCTION;
        m_pBuffer->SeekRead2(static_cast<unsigned long long>(target));
        if (plibNewPosition != nullptr)
            plibNewPosition->QuadPart = m_pBuffer->Tell();
        return S_OK;
    });
}

HRESULT YIStreamAdapter::SetSize(ULARGE_INTEGER)
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::Commit(DWORD)
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::Revert()
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT YIStreamAdapter::Stat(STATSTG* pstatstg, DWORD)
{
    if (pstatstg == nullptr)
        return STG_E_INVALIDPOINTER;
    return Y_COM_GUARD_WITH(kStreamPolicy, [&] {
        // Zeroing leaves pwcsName null, so a caller that frees the name has nothing to free. The
        // flag argument is ignored.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_pBuffer->Size();
        return S_OK;
    });
}

HRESULT YIStreamAdapter::Clone(IStream** ppstm)
{
    // Gives the caller a null pointer instead of an unset one, even though the call fails.
    if (ppstm != nullptr)
        *ppstm = nullptr;
    return E_NOTIMPL;
}
