// The class factory in-process: interfaces, aggregation, apartments, server locks, object counts.
#include "MyClassFactory.h"

#include "TempFolder.h"
#include "LogCapture.h"
#include "YAppSettings.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/ComBase.h"
#include "wic/WinCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// The caller owns the one reference the new factory starts with and must release it.
MyClassFactory* NewFactory()
{
    return new MyClassFactory(&CreateComObject<YWICHEICBitmapDecoder>);
}

// A creator that fails, to show what the factory does with its creator's error.
HRESULT Refuse(IUnknown** ppUnknown)
{
    *ppUnknown = nullptr;
    return E_OUTOFMEMORY;
}

// Factories open the application log: it goes to a fresh folder and is closed after each test.
class ClassFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A log left open by an earlier test is closed first, so that the next one opens under the
        // new PROGRAMDATA.
        CloseAppLog();
        ::setenv("PROGRAMDATA", m_Folder.Path().c_str(), 1);
    }
    // Runs before m_Folder is destroyed, so the log is no longer open in the folder by then.
    void TearDown() override { CloseAppLog(); }

    testsupport::TempFolder m_Folder;
};

// Runs the work on a fresh thread, so each test has its own apartment state.
template <class F> void OnThread(F work)
{
    std::thread t(work);
    // Waiting here keeps the work's reads of the global counts apart from the next test's. A
    // failed ASSERT in the work leaves only the work, not the test that called it.
    t.join();
}
} // namespace

TEST_F(ClassFactory, AnswersItsTwoInterfacesOnly)
{
    OnThread([] {
        // Counts are compared with their value at the start, since the counter is global to the
        // process.
        LONG const objects = MAIN_nObjects;
        MyClassFactory* factory = NewFactory();
        EXPECT_EQ(MAIN_nObjects, objects + 1);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &p), S_OK);
        EXPECT_EQ(p, static_cast<IClassFactory*>(factory));
        // The query took the count from 1 to 2, so this release answers 1 and the factory lives
        // on.
        EXPECT_EQ(factory->Release(), 1u);
        EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &p), S_OK);
        EXPECT_EQ(factory->Release(), 1u);
        // p still holds the factory's address from the query before, so the null checked next
        // shows that a refusal clears it.
        EXPECT_EQ(factory->QueryInterface(IID_IWICBitmapDecoder, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
        // 0 also shows that neither refused query left a reference behind.
        EXPECT_EQ(factory->Release(), 0u);
        EXPECT_EQ(MAIN_nObjects, objects);
    });
}

TEST_F(ClassFactory, CreatesADecoderHoldingOneReference)
{
    OnThread([] {
        LONG const objects = MAIN_nObjects;
        MyClassFactory* factory = NewFactory();
        for (IID const* iid : {&IID_IWICBitmapDecoder, &IID_IUnknown})
        {
            void* p = nullptr;
            ASSERT_EQ(factory->CreateInstance(nullptr, *iid, &p), S_OK);
            ASSERT_NE(p, nullptr);
            auto* unknown = static_cast<IUnknown*>(p);
            // The factory and the decoder count as one object each.
            EXPECT_EQ(MAIN_nObjects, objects + 2);
            // 2 here means the caller was handed exactly one reference: the factory kept none from
            // creating the object or querying it.
            EXPECT_EQ(unknown->AddRef(), 2u);
            EXPECT_EQ(unknown->Release(), 1u);
            EXPECT_EQ(unknown->Release(), 0u);
            EXPECT_EQ(MAIN_nObjects, objects + 1);
        }
        // An interface the decoder lacks: refused, the new object gone at once.
        void* p = reinterpret_cast<void*>(1);
        // The object count afterwards is the factory's alone, so the decoder made for this call
        // did not outlive it.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(MAIN_nObjects, objects + 1);
        factory->Release();
    });
}

TEST_F(ClassFactory, RefusesAggregationAndNullOutPointers)
{
    OnThread([] {
        MyClassFactory* factory = NewFactory();
        void* p = reinterpret_cast<void*>(1);
        // The outer object only has to be non-null to ask for aggregation; the factory's own
        // address serves.
        EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &p),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
        factory->Release();

        MyClassFactory* failing = new MyClassFactory(&Refuse);
        // The creator's own error comes back unchanged, not turned into a general failure.
        EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, &p), E_OUTOFMEMORY);
        EXPECT_EQ(p, nullptr);
        failing->Release();
    });
}

TEST_F(ClassFactory, AThreadInTheMultithreadedApartmentIsAcceptedWithAUserErrorLine)
{
    OnThread([] {
        // A thread's apartment model cannot be changed once set: asking for another one answers
        // 0x80010106 (RPC_E_CHANGED_MODE), the code in the line expected below.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        MyClassFactory* factory = NewFactory();
        testsupport::LogCapture capture;
        void* p = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, &p), S_OK);
        ASSERT_NE(p, nullptr);
        static_cast<IUnknown*>(p)->Release();
        auto const lines = capture.Bare(LOG_CH_USER_ERROR);
        ASSERT_EQ(lines.size(), 1u);
        // Only the start of the line is compared; what follows the code is left open.
        EXPECT_EQ(lines[0].rfind(L"CreateInstance - FAILED - CoInit - (0x80010106) ", 0), 0u) << lines[0];
        EXPECT_TRUE(capture.Bare(LOG_CH_ERROR).empty());
        factory->Release();
        // Balances the successful CoInitializeEx, after the decoder and the factory are released.
        CoUninitialize();
    });
}

TEST_F(ClassFactory, ServerLocksCountBothWays)
{
    MyClassFactory* factory = NewFactory();
    LONG const locks = MAIN_nServerLocks;
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(MAIN_nServerLocks, locks + 1);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // One lock and two unlocks: +1, 0, -1. The count is not held at its starting value.
    EXPECT_EQ(MAIN_nServerLocks, locks - 1);
    // Brings the count back from one below to where it started, as it outlives this test.
    factory->LockServer(TRUE);
    factory->Release();
}
