// Identity and reference counting shared by the in-process IStream objects.
#pragma once

#include "com/ObjIdl.h"

#include <atomic>

namespace platform
{
// Supplies the IUnknown part, leaving derived classes the stream methods. The creator owns the
// initial reference, a successful QueryInterface adds one, and the Release that reaches 0 deletes
// the object.
class StreamBase : public IStream
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
        {
            *ppvObject = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override
    {
        // Kept in a local because m_Refs is gone after the delete.
        ULONG n = --m_Refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    // Virtual so that the delete in Release runs the derived destructor.
    virtual ~StreamBase() = default;

private:
    std::atomic<ULONG> m_Refs{1};
};
} // namespace platform
