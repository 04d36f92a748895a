// The COM server entry points of the loaded module: class objects and the unload answer.
#include "ExportSupport.h"

#include "YWICHEICBitmapDecoder.h"
#include "com/Unknwn.h"
#include "wic/WinCodec.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace exporttest;

namespace
{
using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT (*)();

// Either pointer is null when the module does not export that name, so tests assert on both, or on
// the first call's result, before going on.
struct ComServer
{
    GetClassObject getClassObject = nullptr;
    CanUnloadNow canUnloadNow = nullptr;
};

ComServer Server()
{
    ComServer s;
    s.getClassObject = reinterpret_cast<GetClassObject>(::dlsym(Module().handle, "DllGetClassObject"));
    s.canUnloadNow = reinterpret_cast<CanUnloadNow>(::dlsym(Module().handle, "DllCanUnloadNow"));
    return s;
}

constexpr CLSID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
} // namespace

// The unload answer follows the live objects: S_OK with none, S_FALSE while a factory or a decoder
// exists. That state belongs to the module, so an object left unreleased here would also upset
// later checks in the same process.
TEST(ExportComServer, GivesAFactoryForTheDecoderClassOnly)
{
    ComServer const s = Server();
    ASSERT_NE(s.getClassObject, nullptr);
    ASSERT_NE(s.canUnloadNow, nullptr);
    EXPECT_EQ(s.canUnloadNow(), S_OK);

    // A non-null start value shows that a refused call clears the pointer itself.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IUnknown, &p), E_INVALIDARG);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.getClassObject(kOtherClass, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, nullptr), E_INVALIDARG);

    ASSERT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, &p), S_OK);
    auto* factory = static_cast<IClassFactory*>(p);
    EXPECT_EQ(s.canUnloadNow(), S_FALSE);

    // Each call makes a new factory.
    void* q = nullptr;
    ASSERT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, &q), S_OK);
    EXPECT_NE(p, q);
    static_cast<IClassFactory*>(q)->Release();

    void* decoder = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, &decoder), S_OK);
    // A count of 0 means the decoder holds no reference to its factory. With both factories gone,
    // the S_FALSE that follows comes from the decoder alone.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(s.canUnloadNow(), S_FALSE);
    EXPECT_EQ(static_cast<IUnknown*>(decoder)->Release(), 0u);
    EXPECT_EQ(s.canUnloadNow(), S_OK);
}

// The lock outlives the factory that took it, and a second factory can undo it, so the count is
// kept for the module and not per factory. The unlock is also needed to leave the module free to
// unload for other tests.
TEST(ExportComServer, AServerLockKeepsTheModuleLoaded)
{
    ComServer const s = Server();
    void* p = nullptr;
    ASSERT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, &p), S_OK);
    auto* factory = static_cast<IClassFactory*>(p);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(s.canUnloadNow(), S_FALSE);
    ASSERT_EQ(s.getClassObject(CLSID_HEICBitmapDecoder, IID_IClassFactory, &p), S_OK);
    factory = static_cast<IClassFactory*>(p);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(s.canUnloadNow(), S_OK);
}
