/*
 * Checks how YSubjectV2 passes messages to its observers, and how the reference-counted wrappers
 * around those messages are counted and released. Depending on the observer's type, a message is
 * handed over during the notification or waits in the observer's queue until ProcessMessages or
 * GetNextMessage fetches it. Recorder is the configurable observer behind many of the tests: it
 * notes the values it sees and can filter, answer, notify again or throw. Observers declared after
 * their subject are destroyed before it, so they have to leave it first, through their destructor
 * or through Detach or DetachAll.
 */
#include "YDPatterns/YObserverV2.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using IntData = YObsMessageDataT<int>;

// Returns -1 both for a message without payload and for a payload of another type, since
// dynamic_cast gives null in either case. Test values are positive, so -1 cannot be mistaken for
// one.
int ValueOf(YObsMessageV2 const& message)
{
    auto const* p = dynamic_cast<IntData const*>(message.GetData());
    return p ? p->m_Data : -1;
}

class Recorder : public YObserverV2
{
public:
    explicit Recorder(IEType type = IE_Type_Sync, bool bPass = true, unsigned int limit = 1048576, bool bThrow = true)
        : YObserverV2(type, limit, bThrow), m_bPass(bPass)
    {
    }
    // Detaches while the Recorder part still exists. Once this destructor has finished, a delivery
    // could no longer reach the overrides or m_Seen.
    ~Recorder() override { DetachFromAllSubjects(); }

    bool OnUpdate(YObsMessageV2 const& message) override
    {
        // Stores the value before running the hook, so it is on record even if the hook throws or
        // starts a nested notification.
        m_Seen.push_back(ValueOf(message));
        if (m_OnUpdate)
            m_OnUpdate(message);
        return true;
    }
    bool OnPrefilter(YObsMessageV2 const&) const override { return m_bPass; }
    YObsMessageV2* OnUpdateWithResponse(YObsMessageV2 const& message) override
    {
        // Counts the question even when no answer follows. An m_Answer of 0 means null, that is,
        // no answer; any other value becomes the payload of a newly allocated message.
        ++m_Asked;
        return m_Answer == 0 ? nullptr : new YObsMessageV2(ValueOf(message), 0, new IntData(m_Answer));
    }

    bool m_bPass;
    int m_Answer = 0;
    int m_Asked = 0;
    std::vector<int> m_Seen;
    std::function<void(YObsMessageV2 const&)> m_OnUpdate;
};

YObsMessageV2 Message(int value)
{
    return YObsMessageV2(7, 0, new IntData(value));
}
} // namespace

TEST(YObsMessageV2, CopyClonesAndSelfAssignmentIsHarmless)
{
    YObsMessageV2 empty(1, 2, nullptr);
    YObsMessageV2 emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
    EXPECT_EQ(emptyCopy.GetSubID(), 2);

    auto source = std::make_unique<YObsMessageV2>(3, 4, new IntData(42));
    YObsMessageV2 copy(*source);
    // The payloads must be separate objects: the source is destroyed next, and a shared pointer
    // would leave the copy reading freed memory.
    EXPECT_NE(copy.GetData(), source->GetData());
    source.reset();
    EXPECT_EQ(ValueOf(copy), 42);

    YObsMessageV2& alias = copy;
    // Assigning an object to itself must keep the 42. An operator that freed the old payload
    // before cloning the other side would lose it.
    copy = alias;
    EXPECT_EQ(ValueOf(copy), 42);
    EXPECT_EQ(copy.GetID(), 3);

    copy = empty;
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetID(), 1);
}

TEST(YObsMessageWrapper, FirstAnswerWinsAndTakeGivesItUp)
{
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(Message(1), true), false);
    EXPECT_TRUE(wrapper->NeedAnswer());
    EXPECT_TRUE(wrapper->SetAnswer(new YObsMessageV2(1, 0, new IntData(10))));
    EXPECT_FALSE(wrapper->SetAnswer(new YObsMessageV2(1, 0, new IntData(20))));
    // Passing true moves the answer out to the caller, who now owns it. The wrapper keeps nothing,
    // so the same call afterwards returns null.
    std::unique_ptr<YObsMessageV2> answer(wrapper->GetAnswer(true));
    ASSERT_TRUE(answer);
    EXPECT_EQ(ValueOf(*answer), 10);
    EXPECT_EQ(wrapper->GetAnswer(true), nullptr);
}

TEST(YObsMessageWrapper, ToStrWithoutPayload)
{
    YObsMessageV2* pMessage = new YObsMessageV2(5, 6, nullptr);
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(pMessage, false), false);
    std::string const text = wrapper->ToStr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address after 0x differs between runs, so the rest of the text is checked separately.
    EXPECT_EQ(text.rfind("YObsMessageWrapper - deli # - 0 - queue # - 0 - YObsMessageV2 - 0x", 0), 0u) << text;
    EXPECT_NE(text.find(" - id - 5 - sub - 6 - data type -  - data - "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(YSubjectV2, AttachTwiceDetachUnknown)
{
    YSubjectV2 subject;
    Recorder a;
    subject.Attach(&a);
    subject.Attach(&a);
    EXPECT_EQ(subject.GetObserverCount(), 1u);
    Recorder b;
    subject.Detach(&b);
    EXPECT_EQ(subject.GetObserverCount(), 1u);
    subject.Notify(Message(1));
    EXPECT_EQ(a.m_Seen, std::vector<int>({1}));
    subject.Detach(&a);
    subject.Notify(Message(2));
    EXPECT_EQ(a.m_Seen.size(), 1u);
}

TEST(YSubjectV2, PrefilterAndDeliveredCount)
{
    YSubjectV2 subject;
    Recorder no1(YObserverV2::IE_Type_Sync, false), yes(YObserverV2::IE_Type_Sync, true),
        no2(YObserverV2::IE_Type_Sync, false);
    subject.Attach(&no1);
    subject.Attach(&yes);
    subject.Attach(&no2);
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(Message(9), false), false);
    subject.OnNotify(wrapper.Get(), false);
    // Delivered counts the observers that were dealt with, not those that accepted: all three are
    // included although the prefilter let only one see the message.
    EXPECT_EQ(wrapper->GetDelivered(), 3);
    EXPECT_TRUE(no1.m_Seen.empty());
    EXPECT_EQ(yes.m_Seen, std::vector<int>({9}));
    EXPECT_TRUE(no2.m_Seen.empty());
}

TEST(YSubjectV2, DeliveryTypesAndThreads)
{
    YSubjectV2 subject;
    Recorder onAttachThread(YObserverV2::IE_Type_SyncOnAttachThread);
    Recorder queued(YObserverV2::IE_Type_Async);
    subject.Attach(&onAttachThread);
    subject.Attach(&queued);
    subject.Notify(Message(1));
    EXPECT_EQ(onAttachThread.m_Seen, std::vector<int>({1}));
    EXPECT_TRUE(queued.m_Seen.empty());
    // The observer was attached on the test's thread, so a notification from another thread is
    // queued for it. Message 1 came from the attaching thread and was delivered directly.
    std::thread([&] { subject.Notify(Message(2)); }).join();
    EXPECT_EQ(onAttachThread.m_Seen.size(), 1u);
    EXPECT_EQ(onAttachThread.GetQueueSize(), 1u);
    EXPECT_EQ(queued.GetQueueSize(), 2u);
    EXPECT_TRUE(queued.ProcessMessages());
    EXPECT_EQ(queued.m_Seen, std::vector<int>({1, 2}));
    EXPECT_FALSE(queued.ProcessMessages());

    YObsMessageV2 out(0, 0, nullptr);
    EXPECT_TRUE(onAttachThread.GetNextMessage(out));
    EXPECT_EQ(ValueOf(out), 2);
    // With an empty queue the call returns false and leaves out unchanged, so it still holds 2.
    EXPECT_FALSE(onAttachThread.GetNextMessage(out));
    EXPECT_EQ(ValueOf(out), 2);
}

TEST(YSubjectV2, AnsweredEnvelopeIsNotShownToOnUpdate)
{
    YSubjectV2 subject;
    Recorder first, second;
    first.m_Answer = 5;
    second.m_Answer = 6;
    subject.Attach(&first);
    subject.Attach(&second);
    YObsMessageV2* pAnswer = nullptr;
    // The first observer's answer settles the request. The second is then not asked, and neither
    // of them receives the message through OnUpdate.
    EXPECT_TRUE(subject.SynchronizedNotifyWithResponse(Message(1), false, 10, 0, &pAnswer));
    std::unique_ptr<YObsMessageV2> answer(pAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ValueOf(*answer), 5);
    EXPECT_EQ(first.m_Asked, 1);
    EXPECT_EQ(second.m_Asked, 0);
    EXPECT_TRUE(first.m_Seen.empty());
    EXPECT_TRUE(second.m_Seen.empty());
}

TEST(YSubjectV2, AnsweredNotificationCases)
{
    YSubjectV2 subject;
    // Starts with a non-null value to show that a call without an answer resets the pointer.
    YObsMessageV2* pAnswer = reinterpret_cast<YObsMessageV2*>(1);
    EXPECT_FALSE(subject.SynchronizedNotifyWithResponse(Message(1), false, 10, 0, &pAnswer));
    EXPECT_EQ(pAnswer, nullptr);

    // A queued observer answered by its own thread.
    Recorder queued(YObserverV2::IE_Type_Async);
    queued.m_Answer = 8;
    std::thread attacher([&] { subject.Attach(&queued); });
    attacher.join();
    std::atomic<bool> stop{false};
    // Stands for the observer's own thread. OnUpdateWithResponse runs inside ProcessMessages, so
    // the notifying thread gets its answer only while this loop keeps polling.
    std::thread worker([&] {
        while (!stop)
        {
            queued.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // With 0 as fourth argument the call still waits for the worker. Stop is set only after it
    // returns, as ending the loop earlier could leave the request unanswered.
    EXPECT_TRUE(subject.SynchronizedNotifyWithResponse(Message(2), true, 10, 0, &pAnswer));
    stop = true;
    worker.join();
    std::unique_ptr<YObsMessageV2> answer(pAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ValueOf(*answer), 8);

    // Time-out with nobody processing.
    EXPECT_FALSE(subject.SynchronizedNotifyWithResponse(Message(3), false, 10, 50, &pAnswer));
    // Before the timed-out call pAnswer still pointed to the message that answer owns. Resetting
    // it keeps a caller from deleting that message a second time.
    EXPECT_EQ(pAnswer, nullptr);

    // Cancel set before the call: no waiting, and it stays set.
    subject.SetCancelSynchronizedNotifyWithResponse(true);
    EXPECT_FALSE(subject.SynchronizedNotifyWithResponse(Message(4), false, 10, 0, &pAnswer));
    EXPECT_TRUE(subject.IsSynchronizedNotifyWithResponseCanceled());
    subject.SetCancelSynchronizedNotifyWithResponse(false);
    // The worker has ended, so nobody processes the queue any more. This drops what the unanswered
    // requests left behind.
    queued.ClearQueue();
}

TEST(YSubjectV2, NestedDeliveryReachesEveryoneFirst)
{
    YSubjectV2 subject;
    Recorder first, second;
    std::vector<int> order;
    first.m_OnUpdate = [&](YObsMessageV2 const& m) {
        // Encodes message and observer in one number: 21 is message 2 seen by the first observer.
        order.push_back(ValueOf(m) * 10 + 1);
        if (ValueOf(m) == 1)
            subject.Notify(Message(2));
    };
    second.m_OnUpdate = [&](YObsMessageV2 const& m) { order.push_back(ValueOf(m) * 10 + 2); };
    subject.Attach(&first);
    subject.Attach(&second);
    subject.Notify(Message(1));
    // The first observer gets 1 and sends 2 from inside its handler. That nested delivery runs to
    // its end, 21 and 22, before the outer one goes on with 12, so the second observer sees 2
    // ahead of 1.
    EXPECT_EQ(order, std::vector<int>({11, 21, 22, 12}));
}

TEST(YSubjectV2, ObserverOfTwoSubjectsLeavesBothWhenDestroyed)
{
    YSubjectV2 a, b;
    {
        Recorder observer;
        a.Attach(&observer);
        b.Attach(&observer);
    }
    EXPECT_EQ(a.GetObserverCount(), 0u);
    EXPECT_EQ(b.GetObserverCount(), 0u);
}

TEST(YSubjectV2, ThrowingObserverStillLetsAttachAndDetachComplete)
{
    YSubjectV2 subject;
    Recorder thrower, later;
    thrower.m_OnUpdate = [](YObsMessageV2 const&) { throw YException("observer broke", 1, "OnUpdate", "test", 1); };
    subject.Attach(&thrower);
    subject.Attach(&later);
    // The exception leaves Notify and ends the delivery at once, so observers further down the
    // list miss the message.
    EXPECT_THROW(subject.Notify(Message(1)), YException);
    EXPECT_TRUE(later.m_Seen.empty());
    // The delivery count went back to zero: these return.
    Recorder third;
    subject.Attach(&third);
    subject.Detach(&thrower);
    subject.DetachAll();
    EXPECT_EQ(subject.GetObserverCount(), 0u);
}

TEST(YSubjectV2, UnknownTypeStopsTheDelivery)
{
    YSubjectV2 subject;
    // The value 5 is cast into the enumeration from outside. Attach accepts it; the error appears
    // only during delivery, after good has been served and before after is reached, and Code
    // carries the 5.
    Recorder good, bad(static_cast<YObserverV2::IEType>(5)), after;
    subject.Attach(&good);
    subject.Attach(&bad);
    subject.Attach(&after);
    try
    {
        subject.Notify(Message(1));
        FAIL() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Unknown type");
        EXPECT_EQ(e.Code(), 5);
        EXPECT_STREQ(e.Function(), "OnNotify");
        // The number is compared exactly, so an implementation that reports another line fails
        // here even when the message is the same.
        EXPECT_EQ(e.Line(), 664u);
    }
    EXPECT_EQ(good.m_Seen.size(), 1u);
    EXPECT_TRUE(after.m_Seen.empty());
    subject.DetachAll();
}

TEST(YSubjectV2, GenUMsgIDAndPerClassIds)
{
    int const first = YSubjectV2::GenUMsgID();
    EXPECT_EQ(YSubjectV2::GenUMsgID(), first + 1);
    // The two local structs serve only as distinct template arguments: the id stays the same for
    // one type and differs between types.
    struct A
    {
    };
    struct B
    {
    };
    int const a = YObsUMsgID<A>::GetUMsgID();
    EXPECT_EQ(YObsUMsgID<A>::GetUMsgID(), a);
    EXPECT_NE(YObsUMsgID<B>::GetUMsgID(), a);
}

TEST(YObserverV2, QueueOverflowPolicies)
{
    YSubjectV2 subject;
    Recorder throwing(YObserverV2::IE_Type_Async, true, 2, true);
    subject.Attach(&throwing);
    subject.Notify(Message(1));
    subject.Notify(Message(2));
    try
    {
        subject.Notify(Message(3));
        FAIL() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Observer queue overflow - size");
        EXPECT_EQ(e.Code(), 2);
        EXPECT_EQ(e.Line(), 148u);
    }
    // The third message was rejected, not swapped in: the queue still holds the two it had before
    // the exception.
    EXPECT_EQ(throwing.GetQueueSize(), 2u);
    subject.Detach(&throwing);

    // With a limit of 3 and throwing turned off, the oldest entry gives way: message 4 pushes out
    // 1, and 5 pushes out 2, leaving 3, 4 and 5.
    Recorder dropping(YObserverV2::IE_Type_Async, true, 3, false);
    subject.Attach(&dropping);
    std::vector<YAutoRelease<YObsMessageWrapper>> wrappers;
    for (int i = 1; i <= 5; ++i)
    {
        wrappers.emplace_back(new YObsMessageWrapper(Message(i), false), false);
        subject.OnNotify(wrappers.back().Get(), false);
    }
    EXPECT_EQ(wrappers[0]->GetQueued(), 0);
    EXPECT_EQ(wrappers[1]->GetQueued(), 0);
    // Only the test's own reference is left, so dropping a message from the queue also released
    // the queue's reference.
    EXPECT_EQ(wrappers[0]->GetRefCount(), 1);
    EXPECT_TRUE(dropping.ProcessMessages());
    EXPECT_EQ(dropping.m_Seen, std::vector<int>({3, 4, 5}));
}

TEST(YObserverV2, PrefilterKeepsMessagesOutOfTheQueue)
{
    YSubjectV2 subject;
    Recorder queued(YObserverV2::IE_Type_Async, false);
    subject.Attach(&queued);
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(Message(1), false), false);
    subject.OnNotify(wrapper.Get(), false);
    EXPECT_EQ(queued.GetQueueSize(), 0u);
    EXPECT_EQ(wrapper->GetDelivered(), 1);
}

TEST(YObserverV2, DestroyedWithQueuedMessagesReleasesThem)
{
    YSubjectV2 subject;
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(Message(1), false), false);
    {
        Recorder queued(YObserverV2::IE_Type_Async);
        subject.Attach(&queued);
        subject.OnNotify(wrapper.Get(), false);
        // One reference belongs to the test and one to the queue. Destroying the observer must
        // give back the second and bring the queued count to 0.
        EXPECT_EQ(wrapper->GetRefCount(), 2);
    }
    EXPECT_EQ(wrapper->GetRefCount(), 1);
    EXPECT_EQ(wrapper->GetQueued(), 0);
}

TEST(YObserverVariants, CallbacksAndProxy)
{
    YSubjectV2 source, target;
    int calls = 0;
    YObserverV2CB cb(YObserverV2::IE_Type_Sync, [&](YObsMessageV2 const&) { return ++calls > 0; });
    target.Attach(&cb);
    YObserverV2Proxy proxy(&target);
    source.Attach(&proxy);
    source.Notify(Message(1));
    EXPECT_EQ(calls, 1);

    YObsMessageV2* pAnswer = nullptr;
    // This observer was built with an update callback only, so it has no answer to offer and the
    // call returns false.
    EXPECT_FALSE(target.SynchronizedNotifyWithResponse(Message(2), false, 1, 0, &pAnswer));
    EXPECT_EQ(pAnswer, nullptr);

    YObserverV2FCB fcb(
        YObserverV2::IE_Type_Sync, [](YObsMessageV2 const&) { return true; },
        [](YObsMessageV2 const&) { return new YObsMessageV2(1, 0, nullptr); });
    target.Attach(&fcb);
    EXPECT_TRUE(target.SynchronizedNotifyWithResponse(Message(3), false, 1, 0, &pAnswer));
    delete pAnswer;

    try
    {
        YObserverV2Proxy bad(nullptr);
        FAIL() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Assertion FAILED - pProxy");
        EXPECT_EQ(e.Line(), 371u);
    }
    // The observers were declared after the subjects and so are destroyed first. Detaching here
    // keeps the subjects from holding pointers to destroyed objects.
    source.DetachAll();
    target.DetachAll();
}

TEST(YObserverV2, BusyQueueMakesTheOwnerThreadReturnAtOnce)
{
    struct Blocking : public Recorder
    {
        Blocking() : Recorder(IE_Type_Async) {}
        bool OnPrefilter(YObsMessageV2 const&) const override
        {
            // Signals that the notifier is inside the prefilter, then holds it there until the
            // test sets m_Release. The flag is mutable because OnPrefilter is const.
            m_Entered = true;
            while (!m_Release)
                std::this_thread::yield();
            return true;
        }
        mutable std::atomic<bool> m_Entered{false};
        std::atomic<bool> m_Release{false};
    } observer;
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(Message(1), false), false);
    std::thread notifier([&] { observer.AsyncUpdate(wrapper.Get()); });
    // Without this wait the test could call ProcessMessages before the notifier has taken the
    // lock, and the result would depend on timing.
    while (!observer.m_Entered)
        std::this_thread::yield();
    // The notifier holds the queue lock while it asks the prefilter.
    EXPECT_FALSE(observer.ProcessMessages());
    YObsMessageV2 out(0, 0, nullptr);
    EXPECT_FALSE(observer.GetNextMessage(out));
    // Set only after both refused calls. If either had waited for the lock instead of returning
    // false, this line would never run and both threads would hang.
    observer.m_Release = true;
    notifier.join();
    // Read after the join, when the message is certainly queued. Fetching it then lowers the
    // queued count to 0 and shows a delivered count of 1.
    EXPECT_EQ(wrapper->GetQueued(), 1);
    EXPECT_TRUE(observer.GetNextMessage(out));
    EXPECT_EQ(ValueOf(out), 1);
    EXPECT_EQ(wrapper->GetQueued(), 0);
    EXPECT_EQ(wrapper->GetDelivered(), 1);
}
