/*
 * Tests progress steps and the chain that stacks them, from amounts and throttled callbacks to
 * cancellation, percentages, text form, observers and threads. PushBack hands out a step that both
 * the chain and the caller hold a reference to; YAutoReleaseAndPop gives the caller's back and
 * takes the step off the chain at scope end. A step in turn keeps its chain alive, so a test must
 * give up its steps as well as its own chain reference. Tests with exact timing install FakeClock
 * and move g_Now by hand.
 */
#include "progress/YProgressV2.h"

#include "YDPatterns/YObsMessage.h"
#include "YDPatterns/YObserverV2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
// Milliseconds, shared by the tests of this file, so SetUp puts it back to the same start before
// each.
std::int64_t g_Now = 0;
std::int64_t FakeClock()
{
    return g_Now;
}

struct Calls
{
    int count = 0;
    bool answer = true;
    std::vector<std::pair<unsigned long long, unsigned long long>> seen;
};

// The callback holds a reference to calls, not a copy, so calls must live as long as the step can
// report. An answer of false asks the step to cancel.
YProgressV2::IOnProgress Recorder(Calls& calls)
{
    return [&calls](unsigned long long const& total, unsigned long long const& current, void*) {
        ++calls.count;
        calls.seen.emplace_back(total, current);
        return calls.answer;
    };
}

class Progress : public ::testing::Test
{
protected:
    void SetUp() override { g_Now = 1000000; }
};
} // namespace

TEST_F(Progress, AmountsStayWithinTheTotal)
{
    auto* step = new YProgressV2(nullptr, true);
    EXPECT_TRUE(step->Set(50, 100, false));
    EXPECT_EQ(step->GetCurrent(), 50u);
    EXPECT_EQ(step->GetTotal(), 100u);
    EXPECT_TRUE(step->Set(150, 100, false));
    EXPECT_EQ(step->GetCurrent(), 100u);
    // Taking 500 from 100 stops at 0 instead of wrapping round, as plain unsigned subtraction
    // would.
    step->SubCurrent(500, false);
    EXPECT_EQ(step->GetCurrent(), 0u);
    step->AddCurrent(30, false);
    step->AddTotal(-50, false);
    EXPECT_EQ(step->GetTotal(), 50u);
    step->SetTotal(20, false);
    EXPECT_EQ(step->GetCurrent(), 20u);
    unsigned long long current = 0, total = 0;
    EXPECT_TRUE(step->Get(current, total));
    EXPECT_EQ(current, 20u);
    step->Release();
}

TEST_F(Progress, ThrottledReportsAndCallbacks)
{
    auto* step = new YProgressV2(nullptr, false);
    step->SetClock(&FakeClock);
    Calls calls;
    step->SetOnProgressCallback(Recorder(calls), nullptr);
    step->Set(0, 100, false);
    EXPECT_EQ(calls.count, 1);
    g_Now += 300;
    step->SetCurrent(10, true); // interval passed since the last throttled report
    step->SetCurrent(20, true);
    step->SetCurrent(30, true);
    EXPECT_EQ(calls.count, 2) << "within 250 ms only the first throttled change reports";
    step->SetTotal(200, true);
    EXPECT_EQ(calls.count, 3) << "a new total reports at once";
    g_Now += 250;
    step->SetCurrent(40, true);
    EXPECT_EQ(calls.count, 4);
    step->Set(40, 200, false);
    EXPECT_EQ(calls.count, 4) << "an unchanged value stores and reports nothing";
    EXPECT_EQ(calls.seen.back(), std::make_pair(200ull, 40ull)) << "total first, current second";

    calls.answer = false;
    EXPECT_FALSE(step->Set(50, 200, false));
    EXPECT_TRUE(step->IsCanceled());
    EXPECT_FALSE(step->Set(50, 200, false)) << "a repeated value still reports the cancellation";
    // The answer is still false, but the amounts are unchanged, so the next Set does not call back
    // and nothing cancels the step again.
    step->ResetCancel();
    EXPECT_TRUE(step->Set(50, 200, false));

    // A producer that speaks the callback type feeds the step.
    YProgressV2::IOnProgress const feed = step->GetOnProgressCallback();
    // The recorder would still answer false and cancel the step, so it is removed before the feed
    // is tested.
    step->SetOnProgressCallback(YProgressV2::IOnProgress(), nullptr);
    EXPECT_TRUE(feed(1000, 250, nullptr));
    EXPECT_EQ(step->GetTotal(), 1000u);
    EXPECT_EQ(step->GetCurrent(), 250u);
    step->Release();
}

TEST_F(Progress, Percentages)
{
    auto* step = new YProgressV2(nullptr, false);
    EXPECT_FLOAT_EQ(step->GetPercent(true), 0.0f);
    step->Set(5, 10, false);
    EXPECT_FLOAT_EQ(step->GetPercent(true), 50.0f);
    // With true the value is on a scale of 0 to 100, with false on one of 0 to 1. A percentage set
    // this way takes precedence over the counts, here 5 of 10.
    step->SetPercent(20, true);
    EXPECT_FLOAT_EQ(step->GetPercent(true), 20.0f);
    step->SetPercent(100, true);
    EXPECT_FLOAT_EQ(step->GetPercent(false), 0.5f) << "100 % is stored as 0: the counts decide again";
    // Only the part after the point is kept, which fits 100 % having become 0 above.
    step->SetPercent(1.25f, false);
    EXPECT_FLOAT_EQ(step->GetPercent(false), 0.25f);
    step->SetPercent(0, false);
    step->SetNextPercent(0.5f, false, false);
    // The last argument makes the step take over the share announced before: the percentage goes
    // from 0 to 0.5, and 0.25 becomes the next share.
    step->SetNextPercent(0.25f, false, true);
    EXPECT_FLOAT_EQ(step->GetPercent(false), 0.5f);
    EXPECT_FLOAT_EQ(step->GetNextPercent(true), 25.0f);
    step->SetNextPercent(100, true, false);
    EXPECT_FLOAT_EQ(step->GetNextPercent(false), 1.0f);
    step->SetNextPercent(250, true, false);
    EXPECT_FLOAT_EQ(step->GetNextPercent(false), 0.5f);
    step->Release();
}

TEST_F(Progress, Cancellation)
{
    auto* chain = new YProgressChainV2(nullptr);
    YAutoReleaseAndPop step(chain->PushBack(), false);
    EXPECT_EQ(step->GetParent(), chain);
    step->SetCancelable(false);
    // The cancel reaches the chain although the step hides it: IsCanceled and Set on the step
    // carry on as if nothing had happened, while Get already returns false.
    step->Cancel(true);
    EXPECT_FALSE(step->IsCanceled()) << "a step that is not cancelable never reports it";
    unsigned long long current = 0, total = 0;
    EXPECT_FALSE(step->Get(current, total));
    EXPECT_TRUE(chain->IsCanceled());
    EXPECT_FALSE(chain->CanCancel());
    EXPECT_TRUE(step->Set(1, 2, false));
    step->SetCancelable(true);
    step->ResetCancel();
    EXPECT_TRUE(step->IsCanceled()) << "the chain's cancellation covers the step";
    chain->ResetCancel();
    EXPECT_FALSE(step->IsCanceled());
    YTimer timer(true);
    chain->Cancel();
    EXPECT_TRUE(step->IsCanceled(timer, 0));
    EXPECT_FALSE(step->IsCanceled(timer, 1000000)) << "the cheap poll only asks once the interval passed";
    chain->Clear();
    EXPECT_FALSE(chain->IsCanceled());
    EXPECT_EQ(chain->GetCount(), 0u);
    // Clear has already taken the step off the chain, so the guard is disarmed and only the
    // caller's reference is given back.
    step.release()->Release();
    chain->Release();
}

TEST_F(Progress, ChainStackAndGlobalPercentage)
{
    auto* chain = new YProgressChainV2(nullptr);
    EXPECT_EQ(chain->ToStr(), "");
    chain->Pop();
    unsigned long long current = 7, total = 9;
    EXPECT_TRUE(chain->Get(current, total));
    EXPECT_EQ(current, 7u);
    EXPECT_TRUE(chain->Set(1, 2));
    {
        YAutoReleaseAndPop outer(chain->PushBack(), false);
        EXPECT_EQ(outer->GetRefCount(), 2);
        outer->Set(5, 10, false);
        EXPECT_FLOAT_EQ(chain->GetGlobalPercent(true), 50.0f);
        {
            YAutoReleaseAndPop inner(chain->PushBack(), false);
            inner->Set(1, 2, false);
            // The outer step is at 5 of 10 and one unit is worth 10 %, of which the inner step has
            // done half: 50 + 5.
            EXPECT_FLOAT_EQ(chain->GetGlobalPercent(true), 55.0f);
            EXPECT_EQ(chain->GetCount(), 2u);
            EXPECT_EQ(chain->Back(), inner.get());
            EXPECT_EQ(chain->Get(1), inner.get());
            EXPECT_EQ(chain->Get(2), nullptr);
            outer->SetPercent(0.2f, false);
            outer->SetNextPercent(0.5f, false, false);
            // The next percentage is the width of the share, not its end: 20 + 50 x 1/2 = 45.
            EXPECT_FLOAT_EQ(chain->GetGlobalPercent(true), 45.0f);
            auto* empty = chain->PushBack();
            EXPECT_FLOAT_EQ(chain->GetGlobalPercent(true), 45.0f) << "a step with total 0 is ignored";
            chain->Remove(empty, true);
            empty->Release();
        }
        EXPECT_EQ(chain->GetCount(), 1u);
    }
    EXPECT_EQ(chain->GetCount(), 0u);
    EXPECT_EQ(chain->GetRefCount(), 1);
    chain->Release();
}

TEST_F(Progress, TextFormWithTimeLeft)
{
    auto* chain = new YProgressChainV2(nullptr);
    chain->SetClock(&FakeClock);
    chain->SetLabel("Backup");
    YAutoReleaseAndPop files(chain->PushBack(), false);
    files->SetLabel("Files");
    files->Set(3, 10, false);
    YAutoReleaseAndPop inner(chain->PushBack(), false);
    inner->Set(0, 1000, false);
    for (unsigned long long current = 25; current <= 400; current += 25)
    {
        g_Now += 2000;
        inner->Set(current, 1000, false);
    }
    // 25 units every 2 seconds are 12.5 a second, and the 600 left take 48 seconds. The chain
    // stands at 30 % plus 0.4 of one tenth, which is 34 %.
    EXPECT_FLOAT_EQ(inner->GetSpeed(), 12.5f);
    EXPECT_EQ(inner->GetEstimatedSecLeft(), 48u);
    EXPECT_EQ(chain->ToStr(), "Backup - 34% - [Files 30%, 3/10][40%, 400/1000, 12.5/s, ETA 00:00:48]");
    EXPECT_GT(chain->GetSpeed(), 0.0f);
    EXPECT_GT(chain->GetEstimatedSecLeft(), 0u);

    // One sample per second of speed 1, then a jump inside the window: 90,061 seconds left.
    YAutoReleaseAndPop last(chain->PushBack(), false);
    last->SetLabel("Big");
    last->Set(0, 100000, false);
    for (unsigned long long current = 2; current <= 8; current += 2)
    {
        g_Now += 2000;
        last->Set(current, 100000, false);
    }
    // One millisecond later no new sample is due, so the jump leaves the speed at 1 and the time
    // left is 100000 - 9939 = 90061 seconds. That is 25:01:01, shown as 01:01:01.
    g_Now += 1;
    last->Set(9939, 100000, false);
    EXPECT_EQ(last->GetEstimatedSecLeft(), 90061u);
    std::string const text = chain->ToStr();
    // The hours of the time left wrap at 24, as they always have.
    EXPECT_NE(text.find("[Big 9.939%, 9939/100000, 1/s, ETA 01:01:01]"), std::string::npos) << text;
    chain->Release(); // the steps keep it alive until they are popped
}

namespace
{
// A synchronous observer that, on every progress message, asks the chain from another thread.
class ReadingObserver : public YObserverV2
{
public:
    explicit ReadingObserver(YProgressChainV2* chain) : YObserverV2(IE_Type_Sync, 0, false), m_Chain(chain) {}
    ~ReadingObserver() override { DetachFromAllSubjects(); }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        YProgressV2* const step = YProgressChainV2::GetProgress(message);
        if (step == nullptr)
            return true;
        m_Steps.push_back(step);
        m_Percents.push_back(step->GetPercent(true));
        // A second thread asks, because a recursive lock would let the notifying thread straight
        // through. If the chain stayed locked during the notification, the reader would not be
        // ready within the 20 seconds.
        auto reader = std::async(std::launch::async, [this] { return m_Chain->GetSpeed(); });
        m_Blocked = m_Blocked || reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
        return true;
    }

    YProgressChainV2* m_Chain;
    std::vector<YProgressV2*> m_Steps;
    std::vector<float> m_Percents;
    bool m_Blocked = false;
};
} // namespace

TEST_F(Progress, ObserversRunOutsideTheChainsLock)
{
    YSubjectV2 server;
    auto* chain = new YProgressChainV2(&server);
    {
        ReadingObserver observer(chain);
        server.Attach(&observer);
        {
            YAutoReleaseAndPop step(chain->PushBack(), false);
            step->Set(1, 4, false);
            step->Set(2, 4, false);
            ASSERT_EQ(observer.m_Steps.size(), 2u);
            EXPECT_EQ(observer.m_Steps[0], step.get());
            EXPECT_FLOAT_EQ(observer.m_Percents[1], 50.0f);
            EXPECT_FALSE(observer.m_Blocked);
        }
        server.Detach(&observer);
    }
    YObsMessageV2 const other(YSubjectV2::GenUMsgID(), 0, nullptr);
    EXPECT_EQ(YProgressChainV2::GetProgress(other), nullptr);
    EXPECT_EQ(chain->GetRefCount(), 1);
    chain->Release();
}

TEST_F(Progress, ConcurrentReportersAndReaders)
{
    YSubjectV2 server;
    auto* chain = new YProgressChainV2(&server);
    YAutoReleaseAndPop outer(chain->PushBack(), false);
    outer->Set(0, 4, false);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([chain, &outer] {
            for (unsigned long long i = 1; i <= 200; ++i)
            {
                outer->AddCurrent(0, true);
                chain->GetGlobalPercent(true);
                chain->ToStr();
            }
            // Each of the four workers adds one unit, so a lost update would leave fewer than 4.
            outer->AddCurrent(1, false);
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(outer->GetCurrent(), 4u);
    EXPECT_FLOAT_EQ(chain->GetGlobalPercent(true), 100.0f);
    // The workers use outer by reference, so it is given up only after the joins, and before the
    // test's own chain reference.
    outer.reset();
    chain->Release();
}
