/*
 * Checks the reference counting base classes and the holder that counts on their behalf. Two small
 * subclasses add to one shared counter when they are destroyed, so a test can tell a count that
 * reached zero from an object that was really deleted. Heap objects carry the delete flag and end
 * through their last release, while most stack objects are made without it.
 */
#include "LogCapture.h"

#include "YDPatterns/YObsMessage.h"
#include "YRefCounted/YRefCounted.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
// Shared by both classes below and by all tests in the process, so a test that checks it sets it
// to zero first.
int g_Destroyed = 0;

class Counted : public YRefCounted
{
public:
    explicit Counted(bool bDelete = true) : YRefCounted(bDelete) {}
    ~Counted() override { ++g_Destroyed; }
};

class SimpleCounted : public YSimpleRefCounted
{
public:
    explicit SimpleCounted(bool bDelete = true) : YSimpleRefCounted(bDelete) {}
    ~SimpleCounted() override { ++g_Destroyed; }
};
} // namespace

// A new object already holds one reference, and Use adds one just as AddRef does. The count runs
// 1, 2, 3, 2, and ForceRelease then ends the object with two references still open.
TEST(YRefCounted, CountsAndUse)
{
    auto* p = new Counted();
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Use(), 3);
    EXPECT_EQ(p->GetUseCount(), p->GetRefCount());
    EXPECT_EQ(p->Release(), 2);
    p->ForceRelease();
}

TEST(YRefCounted, LastReleaseDeletesOnlyWithTheFlag)
{
    g_Destroyed = 0;
    auto* p = new Counted(true);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(g_Destroyed, 1);

    // This object lives on the stack, so reaching zero must not delete it. The flag is false for
    // that reason.
    Counted kept(false);
    EXPECT_EQ(kept.Release(), 0);
    EXPECT_EQ(kept.GetRefCount(), 0);
    EXPECT_EQ(g_Destroyed, 1);
}

TEST(YRefCounted, ReleaseAtZeroWritesOneAlertAndChangesNothing)
{
    testsupport::LogCapture capture;
    Counted kept(false);
    kept.Release();
    EXPECT_EQ(kept.Release(), 0);
    EXPECT_EQ(kept.GetRefCount(), 0);
    auto lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    std::wstring const expected = L"YRefCounted release - ALERT - already ZERO - " +
                                  YLogger::Widen(typeid(kept).name()) + L" - " +
                                  YStringTools::ToHexWStr(static_cast<void const*>(&kept), false, L"0x");
    EXPECT_EQ(lines[0], expected);
    // The address is written at full width: "0x" and 16 digits make 18 characters, which holds for
    // 64-bit pointers.
    EXPECT_EQ(lines[0].size() - lines[0].rfind(L"0x"), 18u);

    SimpleCounted simple(false);
    simple.Release();
    simple.Release();
    lines = capture.Bare(LOG_CH_ERROR);
    // The capture still holds the first object's alert, so the second object's line is at index 1.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(L"YSimpleRefCounted release - ALERT - already ZERO - ", 0), 0u);
}

TEST(YRefCounted, ForceRelease)
{
    g_Destroyed = 0;
    auto* p = new Counted(true);
    p->AddRef();
    p->AddRef();
    p->AddRef();
    p->AddRef();
    p->ForceRelease();
    EXPECT_EQ(g_Destroyed, 1);
    Counted kept(false);
    kept.AddRef();
    kept.ForceRelease();
    EXPECT_EQ(kept.GetRefCount(), 0);
}

TEST(YSimpleRefCounted, CountsAndAssignmentCopiesNothing)
{
    g_Destroyed = 0;
    auto* p = new SimpleCounted(true);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Use(), 3);
    EXPECT_EQ(p->Release(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(g_Destroyed, 1);

    SimpleCounted a(false);
    SimpleCounted b(true);
    b.AddRef();
    a = b;
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_FALSE(a.GetDelOnRelease());
    // The object is on the stack but has the delete flag. Its count goes from 2 to 1 here, and one
    // more release would delete stack memory.
    b.Release();
}

TEST(YAutoRelease, CopyAndAssignmentCountCorrectly)
{
    g_Destroyed = 0;
    auto* p = new Counted();
    {
        // With false the holder takes over the reference that came with new, so the count stays at
        // 1.
        YAutoRelease<Counted> first(p, false);
        EXPECT_EQ(p->GetRefCount(), 1);
        {
            YAutoRelease<Counted> second(first);
            EXPECT_EQ(p->GetRefCount(), 2);
            // Self-assignment keeps the one reference.
            second = second;
            EXPECT_EQ(p->GetRefCount(), 2);
        }
        EXPECT_EQ(p->GetRefCount(), 1);

        auto* q = new Counted();
        YAutoRelease<Counted> other(q, false);
        // The assignment drops the only reference to q, which destroys it, and adds one to p. Both
        // holders then release p at the end of the block, bringing the counter to 2.
        other = first;
        EXPECT_EQ(g_Destroyed, 1);
        EXPECT_EQ(p->GetRefCount(), 2);
    }
    EXPECT_EQ(g_Destroyed, 2);
}

TEST(YRefCounted, ConcurrentCountingDeletesOnce)
{
    g_Destroyed = 0;
    auto* p = new Counted();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([p] {
            // The reference from new is held throughout, so no thread's release can reach zero
            // early.
            for (int i = 0; i < 5000; ++i)
            {
                p->AddRef();
                p->Release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(g_Destroyed, 0);
    p->Release();
    EXPECT_EQ(g_Destroyed, 1);
}

TEST(YAutoRelease, PayloadHoldingAReferenceClonesAndReleases)
{
    g_Destroyed = 0;
    auto* p = new Counted();
    {
        YAutoRelease<Counted> holder(p, false);
        auto* payload = new YObsMessageDataT<YAutoRelease<Counted>>(holder);
        EXPECT_EQ(p->GetRefCount(), 2);
        // The payload's copy of the holder made the count 2 and the clone's makes it 3, so each
        // can be deleted without taking the other's reference.
        std::unique_ptr<YObsMessageData> clone(payload->Clone());
        EXPECT_EQ(p->GetRefCount(), 3);
        delete payload;
        EXPECT_EQ(p->GetRefCount(), 2);
    }
    EXPECT_EQ(g_Destroyed, 1);
}
