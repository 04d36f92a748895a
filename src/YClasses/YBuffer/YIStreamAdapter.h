// A COM stream whose bytes are those of a YBuffer; GDI+ reads and writes the library's buffers through it.
#pragma once

#include "YBuffer/YBuffer.h"
#include "YThreadTools/YThreadTools.h"
#include "com/ObjIdl.h"

class YIStreamAdapter final : public IStream
{
public:
    // Starts with one reference, owned by the creator; deleteBuffer: the buffer goes with the adapter.
    YIStreamAdapter(YBuffer* pBuffer, bool deleteBuffer);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(void const* pv, ULONG cb, ULONG* pcbWritten) override;
    // Targets before the start or past the buffer's end answer STG_E_INVALIDFUNCTION; the buffer never grows here.
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override;

private:
    ~YIStreamAdapter();

    YBuffer* m_pBuffer;
    bool m_bDeleteBuffer;
    YThreadTools::ITLock m_Lock;
    LONG m_RefCount;
};
