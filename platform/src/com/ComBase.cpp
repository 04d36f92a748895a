/*
 * Keeps an apartment state for each thread and a process-wide table of registered class objects,
 * and creates instances from them. CoInitializeEx and CoUninitialize count entries in thread-local
 * state, so they need no lock. Registration, revocation and lookup share the table under
 * g_ClassLock, while calls that release or query the objects run outside it. Creation does not
 * check that the thread has entered an apartment.
 */
#include "com/ComBase.h"

#include "../wic/WicInternal.h"
#include "win32/ForkSafety.h"

#include <mutex>
#include <vector>

namespace
{
struct Apartment
{
    DWORD Model = 0; // 0 none, else the COINIT model + 1
    ULONG Count = 0;
};
thread_local Apartment t_Apartment;

struct Registration
{
    DWORD Cookie;
    CLSID Clsid;
    IUnknown* Object;
};
std::mutex g_ClassLock;
std::vector<Registration> g_Classes;
DWORD g_NextCookie = 1;
platform::ForkSafeLock const g_ClassFork(platform::ForkRank::ComClasses, g_ClassLock);
} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    // The added 1 keeps 0 free for "no apartment", as COINIT_MULTITHREADED is itself 0 in COM.
    DWORD model = ((dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED) + 1;
    Apartment& a = t_Apartment;
    if (a.Count == 0)
    {
        a.Model = model;
        a.Count = 1;
        return S_OK;
    }
    // A refused change of model leaves the count alone, so the caller must not balance it with
    // CoUninitialize. The S_FALSE below is a counted success and does need one.
    if (a.Model != model)
        return RPC_E_CHANGED_MODE;
    ++a.Count;
    return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    Apartment& a = t_Apartment;
    // A surplus call is ignored; decrementing the unsigned count from 0 would wrap.
    if (a.Count == 0)
        return;
    if (--a.Count == 0)
        a.Model = 0;
}

// Reports the stored model, which is the COINIT value plus 1, or 0 outside an apartment. Either
// pointer may be null.
void CoGetThreadApartmentState(DWORD* model, ULONG* count)
{
    if (model)
        *model = t_Apartment.Model;
    if (count)
        *count = t_Apartment.Count;
}

// The table holds its own reference to the object until the cookie is revoked. A class may be
// registered more than once, each time under a new cookie.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD, DWORD, LPDWORD lpdwRegister)
{
    if (pUnk == nullptr || lpdwRegister == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(g_ClassLock);
    pUnk->AddRef();
    Registration reg{g_NextCookie++, rclsid, pUnk};
    g_Classes.push_back(reg);
    *lpdwRegister = reg.Cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_ClassLock);
        for (auto it = g_Classes.begin(); it != g_Classes.end(); ++it)
            if (it->Cookie == dwRegister)
            {
                object = it->Object;
                g_Classes.erase(it);
                break;
            }
    }
    // Registration refuses null objects, so null here means that the cookie was not found.
    if (object == nullptr)
        return E_INVALIDARG;
    // Released after the lock is freed, because the last release may run code that calls back into
    // these functions, and the mutex is not recursive.
    object->Release();
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
        return REGDB_E_CLASSNOTREG;

    IUnknown* registered = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_ClassLock);
        for (Registration const& reg : g_Classes)
            if (reg.Clsid == rclsid)
            {
                registered = reg.Object;
                // The reference is taken under the lock, so a concurrent revocation cannot destroy
                // the object before it is used. With duplicates, the earliest registration still
                // in the table wins.
                registered->AddRef();
                break;
            }
    }
    // A registered class comes before the built-in imaging factory, so registering its CLSID
    // replaces it.
    if (registered)
    {
        IClassFactory* factory = nullptr;
        HRESULT hr = registered->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
        registered->Release();
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(pUnkOuter, riid, ppv);
        factory->Release();
        return hr;
    }

    if (rclsid == CLSID_WICImagingFactory || rclsid == CLSID_WICImagingFactory2)
    {
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return platform::CreateWICImagingFactory(riid, ppv);
    }
    return REGDB_E_CLASSNOTREG;
}
