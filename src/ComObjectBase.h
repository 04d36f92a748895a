// Reference-counting base of the module's COM objects and the module-wide counters.
#pragma once

#include "com/Unknwn.h"
#include "win32/ForkSafety.h"
#include "win32/Sync.h"

#include <atomic>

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
    // An object that threads of a process this one was forked from were inside at the fork is theirs: its last
    // release leaves it as it is (Call).
    ULONG Release() override
    {
        LONG n = InterlockedDecrement(&m_RefCount);
        if (n == 0 && !m_Inside.Abandoned())
            delete this;
        return static_cast<ULONG>(n);
    }

protected:
    // Every call that takes a lock of the object, or changes what its locks guard, is inside it while it runs. In a
    // child made by fork, an object that a thread of its parent was inside at the fork is the parent's for good
    // (platform::ThreadsInside): such a call answers WINCODEC_ERR_WRONGSTATE at once, before any lock.
    //     auto const call = Call();
    //     if (!call)
    //         return WINCODEC_ERR_WRONGSTATE;
    platform::ThreadsInside::Entry Call() { return platform::ThreadsInside::Entry(m_Inside); }

    // A child made by fork may not use the pixels its parent decoded or was decoding (their pictures' pages are dropped
    // there, and their threads and locks are its parent's): the calls that decode or hand out pixels first mark the
    // object as used in this process (UseHere) and answer WINCODEC_ERR_WRONGSTATE when it was used in a process that
    // forked this one. What the parent made and never used for pixels works in the child.
    bool UseHere()
    {
        unsigned const here = platform::ForkGeneration() + 1;
        unsigned used = 0;
        return m_UsedIn.compare_exchange_strong(used, here) || used == here;
    }
    bool UsedElsewhere() const
    {
        unsigned const used = m_UsedIn.load();
        return used != 0 && used != platform::ForkGeneration() + 1;
    }
    // Whether the object was made in this process, not in one that forked it: for objects made with their pixels.
    bool MadeHere() const { return m_Generation == platform::ForkGeneration(); }

    LONG volatile m_RefCount;

private:
    platform::ThreadsInside m_Inside;
    unsigned const m_Generation = platform::ForkGeneration();
    std::atomic<unsigned> m_UsedIn{0};
};
