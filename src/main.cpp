// Entry points of the module: the load and unload hooks, the COM server exports.
#include "exceptions/YComGuard.h"
#include "HeicToJPEG.h"
#include "MyClassFactory.h"
#include "YAppSettings.h"
#include "YWICHEICBitmapDecoder.h"
#include "YLogger/YLogger.h"
#include "vcl/FloatMask.h"
#include "win32/DllEntry.h"
#include "win32/Library.h"
#include "win32/Shell.h"
#include "win32/Time.h"

#include <new>

#define VQ_EXPORT extern "C" __attribute__((visibility("default")))

HINSTANCE g_hInst = nullptr;

BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    SetExceptionMask(GetExceptionMask() | exOverflow | exUnderflow);
    if (reason == DLL_PROCESS_ATTACH)
    {
        DisableThreadLibraryCalls(module);
        g_hInst = module;
        // A child made by fork takes local time from the zone last noted: noted here, a child of a host that never
        // logged has it too.
        platform::NoteLocalZone();
    }
    else if (reason == DLL_PROCESS_DETACH)
    {
        CloseAppLog();
    }
    return TRUE;
}

namespace
{
// Plays the loader's calls of DllMain. Built after g_Logger and the settings (they have init priorities), so it is
// destroyed before them: the application log is closed while the logger still lives.
struct ModuleLife
{
    ModuleLife()
    {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_hInst), &self);
        DllMain(self, DLL_PROCESS_ATTACH, nullptr);
    }
    ~ModuleLife() { DllMain(g_hInst, DLL_PROCESS_DETACH, nullptr); }
    ModuleLife(ModuleLife const&) = delete;
    ModuleLife& operator=(ModuleLife const&) = delete;
};

ModuleLife g_ModuleLife;
} // namespace

VQ_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IClassFactory))
        return E_INVALIDARG;
    if (!IsEqualGUID(rclsid, CLSID_HEICBitmapDecoder))
        return CLASS_E_CLASSNOTAVAILABLE;
    // E_OUTOFMEMORY only from the allocation made without throwing.
    return Y_COM_GUARD([ppv] {
        MyClassFactory* factory = new (std::nothrow) MyClassFactory(&CreateComObject<YWICHEICBitmapDecoder>);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    });
}

VQ_EXPORT HRESULT DllCanUnloadNow()
{
    return (MAIN_nObjects == 0 && MAIN_nServerLocks == 0) ? S_OK : S_FALSE;
}

VQ_EXPORT HRESULT DllRegisterServer()
{
    return Y_COM_GUARD([] {
        OpenAppLog(true);
        YLogLine(LOG_CH_WARNING) << "Register component...";
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        YLogLine(LOG_CH_INFO) << "Register component - OK";
        return S_OK;
    });
}

VQ_EXPORT HRESULT DllUnregisterServer()
{
    return Y_COM_GUARD([] {
        OpenAppLog(true);
        YLogLine(LOG_CH_WARNING) << "Unregister component - OK";
        return S_OK;
    });
}

namespace
{
// The conversion exports live in the module's static library; this keeps them in the link.
__attribute__((used)) void* const kConversionExports[] = {reinterpret_cast<void*>(&HeicToJPEG),
                                                          reinterpret_cast<void*>(&HeicToJPEGW)};
} // namespace
