/*
 * Hands out COM objects made by the creator function given at construction. CreateInstance has the
 * log open and COM initialised on the calling thread before it checks its arguments, then lets the
 * creator make an object and asks that object for the wanted interface. LockServer moves one
 * counter shared by the whole module, whichever factory it is called on.
 */
#include "MyClassFactory.h"
#include "exceptions/YComGuard.h"

#include "YAppSettings.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "com/ComBase.h"
#include "exceptions/LogException.h"

MyClassFactory::MyClassFactory(Creator creator) : m_Creator(creator)
{
    OpenAppLog(true);
}

MyClassFactory::~MyClassFactory() = default;

HRESULT MyClassFactory::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_INVALIDARG;
    *ppvObject = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
    {
        AddRef();
        *ppvObject = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT MyClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject)
{
    return Y_COM_GUARD([&] {
        OpenAppLog(true);
        HRESULT const hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr))
        {
            // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model, so
            // this is logged and creation goes on; other failures end the call.
            bool const otherModel = hr == RPC_E_CHANGED_MODE;
            YLogLine(otherModel ? LOG_CH_USER_ERROR : LOG_CH_ERROR)
                << L"CreateInstance - FAILED - CoInit - ("
                << YStringTools::ToHexWStr(static_cast<LONG>(hr), false, L"0x") << L") "
                << YOSHelper_MSWindows::HRESULTDefErrorMessageW(hr) << L" - "
                << YOSHelper_MSWindows::HRESULTErrorMessageW(hr);
            if (!otherModel)
                return hr;
        }
        if (ppvObject == nullptr)
            return E_INVALIDARG;
        *ppvObject = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;

        IUnknown* object = nullptr;
        HRESULT const created = m_Creator(&object);
        if (FAILED(created))
            return created;
        HRESULT const result = object->QueryInterface(riid, ppvObject);
        // Drops the creator's reference. With a ComObjectBase object, a successful query leaves
        // the count going from 2 to 1, the caller's; a refused one takes it from 1 to 0, which
        // ends the object.
        object->Release();
        return result;
    });
}

HRESULT MyClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&MAIN_nServerLocks);
    else
        InterlockedDecrement(&MAIN_nServerLocks);
    return S_OK;
}
