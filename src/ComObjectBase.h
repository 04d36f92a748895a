// Reference-counting base of the module's COM objects and the module-wide counters.
#pragma once

#include "com/Unknwn.h"
#include "win32/Sync.h"

// Live COM objects of the module (factories included) and the balance of LockServer calls.
extern LONG volatile MAIN_nObjects;
extern LONG volatile MAIN_nServerLocks;

template <class I> class ComObjectBase : public I
{
public:
    ComObjectBase() : m_RefCount(1) { InterlockedIncrement(&MAIN_nObjects); }
    virtual ~ComObjectBase() { InterlockedDecrement(&MAIN_nObjects); }

    ComObjectBase(ComObjectBase const&) = delete;
    ComObjectBase& operator=(ComObjectBase const&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override = 0;
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_RefCount)); }
    ULONG Release() override
    {
        LONG n = InterlockedDecrement(&m_RefCount);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

protected:
    LONG volatile m_RefCount;
};
