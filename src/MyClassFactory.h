// The module's class factory and the creator it hands objects out with.
#pragma once

#include "ComObjectBase.h"

#include <new>

class MyClassFactory : public ComObjectBase<IClassFactory>
{
public:
    using Creator = HRESULT (*)(IUnknown** ppUnknown);

    explicit MyClassFactory(Creator creator);
    ~MyClassFactory() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

private:
    Creator m_Creator;
};

// Makes one T; its initial reference goes to the caller.
template <class T> HRESULT CreateComObject(IUnknown** ppUnknown)
{
    if (ppUnknown == nullptr)
        return E_INVALIDARG;
    T* object = new (std::nothrow) T();
    if (object == nullptr)
        return E_OUTOFMEMORY;
    *ppUnknown = static_cast<IUnknown*>(object);
    return S_OK;
}
