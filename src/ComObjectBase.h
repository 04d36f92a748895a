// Reference-counting base of the module's COM objects and the module-wide counters.
#pragma once

#include "com/Unknwn.h"
#include "win32/ForkSafety.h"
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
    // Whether the object was made in this process, not in one that forked it: a child made by fork may not use its
    // parent's decoders, frames and thumbnails (their threads are not in the child, and their pictures' pages are
    // dropped there), and their calls that hand out pixels answer WINCODEC_ERR_WRONGSTATE instead.
    bool MadeHere() const { return m_Generation == platform::ForkGeneration(); }

    LONG volatile m_RefCount;

private:
    unsigned const m_Generation = platform::ForkGeneration();
};
