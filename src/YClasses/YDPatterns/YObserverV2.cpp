/*
 * Delivers messages from a subject to its attached observers, either by a direct call or through a
 * queue on the observer. Notify wraps the message, and OnNotify picks Update or AsyncUpdate from
 * the observer's type and attaching thread. ProcessMessages later passes queued wrappers to
 * Update, while GetNextMessage copies one message out instead. Subject and observer each list the
 * other, and a count of running deliveries keeps the subject's list fixed while it is walked.
 * Answered notifications watch the wrapper's queued count to learn when the queued work is
 * finished.
 */
#include "YDPatterns/YObserverV2.h"

#include "YTime/YTimer.h"
#include "exceptions/YException.h"

#include "win32/Sync.h"

#include <algorithm>

namespace
{
char const* const kSource = "YClasses\\YDPatterns\\YObserverV2";

// Lowers a delivery count under its lock on every way out of a delivery.
class NotifyingScope
{
public:
    NotifyingScope(YThreadTools::ITLock& lock, int& count) : m_Lock(lock), m_Count(count)
    {
        // The count changes under the same lock that WaitForQuietList leaves held, so no delivery
        // can start while the observer list is being changed. Nested deliveries simply raise it to
        // 2 or more.
        YThreadTools::ITAutoLock guard(&m_Lock);
        ++m_Count;
    }
    ~NotifyingScope()
    {
        m_Lock.Lock();
        --m_Count;
        m_Lock.Unlock();
    }
    NotifyingScope(NotifyingScope const&) = delete;
    NotifyingScope& operator=(NotifyingScope const&) = delete;

private:
    YThreadTools::ITLock& m_Lock;
    int& m_Count;
};
} // namespace

// ---- YObserverV2 ----

YObserverV2::YObserverV2(IEType type, unsigned int maxQueueSize, bool bThrowOnOverflow)
    : m_Type(type), m_MaxQueueSize(maxQueueSize), m_bThrowOnOverflow(bThrowOnOverflow)
{
}

YObserverV2::~YObserverV2()
{
    DetachFromAllSubjects();
    ClearQueue();
}

void YObserverV2::DetachFromAllSubjects()
{
    // Each Detach reports back through DetachedFrom, which shortens the list.
    for (;;)
    {
        YSubjectV2* pSubject = nullptr;
        {
            YThreadTools::ITAutoLock guard(&m_Subjects);
            if (m_Subjects.m_Data.empty())
                break;
            pSubject = m_Subjects.m_Data.back();
        }
        // Called after the guard on m_Subjects is gone. Attach and Detach take the subject's lock
        // first and m_Subjects second; holding m_Subjects while waiting here would reverse that
        // order and could deadlock.
        pSubject->Detach(this);
    }
}

void YObserverV2::AttachedTo(YSubjectV2* pSubject)
{
    YThreadTools::ITAutoLock guard(&m_Subjects);
    m_Subjects.m_Data.push_back(pSubject);
}

void YObserverV2::DetachedFrom(YSubjectV2* pSubject)
{
    YThreadTools::ITAutoLock guard(&m_Subjects);
    auto& subjects = m_Subjects.m_Data;
    auto it = std::find(subjects.begin(), subjects.end(), pSubject);
    if (it != subjects.end())
        subjects.erase(it);
}

bool YObserverV2::OnPrefilter(YObsMessageV2 const&) const
{
    return true;
}

YObsMessageV2* YObserverV2::OnUpdateWithResponse(YObsMessageV2 const&)
{
    return nullptr;
}

void YObserverV2::Update(YObsMessageWrapper* pWrapper)
{
    // Counted as dealt with on every way out, a failing handler included.
    struct Delivered
    {
        YObsMessageWrapper* p;
        ~Delivered() { p->AddDelivered(); }
    } delivered{pWrapper};

    YObsMessageV2 const& message = pWrapper->GetMessage();
    if (!OnPrefilter(message))
        return;
    if (!pWrapper->NeedAnswer())
    {
        OnUpdate(message);
        return;
    }
    // An earlier observer has already answered, so this one's handler is skipped, though the
    // message still counts as delivered.
    if (pWrapper->GetAnswer(false) != nullptr)
        return;
    // Observers on different threads can both pass the check above; SetAnswer then keeps the first
    // answer and deletes the other. A null result means no answer and leaves the slot open.
    if (YObsMessageV2* pAnswer = OnUpdateWithResponse(message))
        pWrapper->SetAnswer(pAnswer);
}

void YObserverV2::AsyncUpdate(YObsMessageWrapper* pWrapper)
{
    YThreadTools::ITAutoLock guard(&m_Queue);
    // The filter runs before queuing, so a rejected message takes no queue space; Update runs it
    // again when the message is handled.
    if (!OnPrefilter(pWrapper->GetMessage()))
    {
        pWrapper->AddDelivered();
        return;
    }
    auto& queue = m_Queue.m_Data;
    if (queue.size() >= m_MaxQueueSize)
    {
        // the unit's source name and line
        if (m_bThrowOnOverflow)
            throw YException("Observer queue overflow - size", static_cast<int>(m_MaxQueueSize), "AsyncUpdate", kSource,
                             148);
        // The oldest message makes room for the new one and is not counted as delivered. With a
        // limit of 3 and three waiting, the fourth pushes out the first. With a limit of 0 the
        // first message finds the queue empty and is still added, and each later one replaces it,
        // so one message is kept.
        if (!queue.empty())
        {
            YObsMessageWrapper* pOldest = queue.front();
            queue.pop();
            pOldest->SubQueued();
            pOldest->Release();
        }
    }
    // The queue lock is still held, so a consumer cannot pop the wrapper before its reference and
    // queued count are in place.
    queue.push(pWrapper);
    pWrapper->Use();
    pWrapper->AddQueued();
}

bool YObserverV2::ProcessMessages()
{
    bool bProcessed = false;
    for (;;)
    {
        if (!m_Queue.TryLock())
            return false;
        YThreadTools::ITAutoLock guard(&m_Queue, true);
        auto& queue = m_Queue.m_Data;
        if (queue.empty())
            return bProcessed;
        YObsMessageWrapper* pWrapper = queue.front();
        queue.pop();
        // The handler runs without the queue lock, so other threads can queue messages meanwhile.
        // The loop then looks again and also handles whatever arrived during the call.
        guard.Unlock();

        // The queue's reference goes on every way out of the handler.
        struct QueueReference
        {
            YObsMessageWrapper* p;
            ~QueueReference()
            {
                // Lowered only after Update has finished, so a sender that sees the queued count
                // reach 0 finds any answer already stored. Release comes last because the wrapper
                // may not survive it.
                p->SubQueued();
                p->Release();
            }
        } reference{pWrapper};
        Update(pWrapper);
        bProcessed = true;
    }
}

bool YObserverV2::GetNextMessage(YObsMessageV2& message)
{
    if (!m_Queue.TryLock())
        return false;
    YThreadTools::ITAutoLock guard(&m_Queue, true);
    auto& queue = m_Queue.m_Data;
    if (queue.empty())
        return false;
    YObsMessageWrapper* pWrapper = queue.front();
    // Copied before the pop: if cloning the payload throws, the message stays at the front of the
    // queue. The copy owns its payload and does not depend on the wrapper.
    message = pWrapper->GetMessage();
    queue.pop();
    pWrapper->AddDelivered();
    pWrapper->SubQueued();
    pWrapper->Release();
    return true;
}

void YObserverV2::ClearQueue()
{
    auto& queue = m_Queue.m_Data;
    while (!queue.empty())
    {
        YObsMessageWrapper* pWrapper = queue.front();
        queue.pop();
        pWrapper->SubQueued();
        pWrapper->Release();
    }
}

std::size_t YObserverV2::GetQueueSize()
{
    YThreadTools::ITAutoLock guard(&m_Queue);
    return m_Queue.m_Data.size();
}

// ---- YSubjectV2 ----

int YSubjectV2::m_LastGenUUID = 1;

YSubjectV2::YSubjectV2() : m_nNotifying(0), m_bCancelSyncNotify(false) {}

YSubjectV2::~YSubjectV2()
{
    DetachAll();
}

void YSubjectV2::WaitForQuietList()
{
    for (unsigned int tries = 0;; ++tries)
    {
        m_Lock.Lock();
        // Returns with m_Lock held; callers hand it to a guard with the true argument, which does
        // not lock again.
        if (m_nNotifying == 0)
            return;
        m_Lock.Unlock();
        // Let the delivering threads finish instead of burning a core: yield first, then sleep.
        ::Sleep(tries < 64 ? 0 : 1);
    }
}

void YSubjectV2::Attach(YObserverV2* pObserver)
{
    WaitForQuietList();
    YThreadTools::ITAutoLock guard(&m_Lock, true);
    for (IObserver const& entry : m_Observers)
    {
        if (entry.pObserver == pObserver)
            return;
    }
    m_Observers.push_back(IObserver{pObserver, ::GetCurrentThreadId()});
    pObserver->AttachedTo(this);
}

void YSubjectV2::Detach(YObserverV2* pObserver)
{
    WaitForQuietList();
    YThreadTools::ITAutoLock guard(&m_Lock, true);
    auto it = std::find_if(m_Observers.begin(), m_Observers.end(),
                           [pObserver](IObserver const& entry) { return entry.pObserver == pObserver; });
    if (it != m_Observers.end())
        m_Observers.erase(it);
    // Reported even when the observer was not in the list; DetachedFrom ignores a subject it does
    // not know.
    pObserver->DetachedFrom(this);
}

void YSubjectV2::DetachAll()
{
    WaitForQuietList();
    YThreadTools::ITAutoLock guard(&m_Lock, true);
    for (IObserver const& entry : m_Observers)
        entry.pObserver->DetachedFrom(this);
    m_Observers.clear();
}

std::size_t YSubjectV2::GetObserverCount()
{
    YThreadTools::ITAutoLock guard(&m_Lock);
    return m_Observers.size();
}

void YSubjectV2::Notify(YObsMessageV2 const& message)
{
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(message, false), false);
    OnNotify(wrapper.Get(), false);
}

void YSubjectV2::Notify(YObsMessageV2* pMessage)
{
    // Holds the message until the wrapper exists, so a failed allocation frees it. After release
    // the wrapper is the sole owner.
    std::unique_ptr<YObsMessageV2> owned(pMessage);
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(owned.get(), false), false);
    owned.release();
    OnNotify(wrapper.Get(), false);
}

void YSubjectV2::Notify(int id, YObsMessageData* pData)
{
    Notify(id, 0, pData);
}

void YSubjectV2::Notify(int id, int subID, YObsMessageData* pData)
{
    std::unique_ptr<YObsMessageData> owned(pData);
    auto* pMessage = new YObsMessageV2(id, subID, owned.get());
    owned.release();
    Notify(pMessage);
}

void YSubjectV2::OnNotify(YObsMessageWrapper* pWrapper, bool bSynchronized)
{
    DWORD const threadID = ::GetCurrentThreadId();
    // The list is walked without m_Lock, so handlers may notify this subject again. The raised
    // count holds off Attach and Detach, and it drops even when a handler throws.
    NotifyingScope notifying(m_Lock, m_nNotifying);
    // The list does not change while a delivery is in progress.
    std::size_t const count = m_Observers.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        IObserver const entry = m_Observers[i];
        YObserverV2::IEType const type = entry.pObserver->GetType();
        switch (type)
        {
        case YObserverV2::IE_Type_Sync:
            entry.pObserver->Update(pWrapper);
            break;
        case YObserverV2::IE_Type_Async:
            // A synchronized sender is about to wait in its polling loop. If it is also the
            // attaching thread, a queued message might never be processed, so the observer is
            // called directly.
            if (!bSynchronized)
            {
                entry.pObserver->AsyncUpdate(pWrapper);
                break;
            }
            [[fallthrough]];
        case YObserverV2::IE_Type_SyncOnAttachThread:
            // An observer attached on thread 7 is called directly when thread 7 notifies; from
            // thread 9 the message waits in its queue.
            if (threadID == entry.ThreadID)
                entry.pObserver->Update(pWrapper);
            else
                entry.pObserver->AsyncUpdate(pWrapper);
            break;
        default:
            // the unit's source name and line
            throw YException("Unknown type", static_cast<int>(type), "OnNotify", kSource, 664);
        }
    }
}

int YSubjectV2::GenUMsgID()
{
    static_assert(sizeof(int) == sizeof(LONG), "interlocked id counter");
    // The increment returns the new value, so with the counter starting at 1 the first id is 2.
    return ::InterlockedIncrement(reinterpret_cast<LONG volatile*>(&m_LastGenUUID));
}

bool YSubjectV2::SynchronizedNotifyWithResponse(YObsMessageV2 const& message, bool bWaitForAll, unsigned int pollMs,
                                                unsigned int timeoutMs, YObsMessageV2** ppAnswer)
{
    YAutoRelease<YObsMessageWrapper> wrapper(new YObsMessageWrapper(message, true), false);
    OnNotify(wrapper.Get(), true);
    YTimer timer(timeoutMs != 0);
    for (;;)
    {
        if (timeoutMs != 0 && timer.IsElapsed(timeoutMs))
            break;
        // Nothing left in a queue means no further answer can come, so waiting ends even without
        // one.
        if (wrapper->GetQueued() == 0)
            break;
        if (!bWaitForAll && wrapper->GetAnswer(false) != nullptr)
            break;
        if (IsSynchronizedNotifyWithResponseCanceled())
            break;
        ::Sleep(pollMs);
    }
    // Taken after every kind of exit, so an answer that arrived before a timeout or cancel is
    // still returned. Ownership passes to the caller, or the answer is deleted when ppAnswer is
    // null.
    YObsMessageV2* pAnswer = wrapper->GetAnswer(true);
    if (ppAnswer)
        *ppAnswer = pAnswer;
    else
        delete pAnswer;
    return pAnswer != nullptr;
}

bool YSubjectV2::IsSynchronizedNotifyWithResponseCanceled()
{
    YThreadTools::ITAutoLock guard(&m_CancelLock);
    return m_bCancelSyncNotify;
}

void YSubjectV2::SetCancelSynchronizedNotifyWithResponse(bool bCancel)
{
    YThreadTools::ITAutoLock guard(&m_CancelLock);
    // Stays set until cleared with false, so later answered notifications also stop waiting.
    m_bCancelSyncNotify = bCancel;
}

// ---- observer variants ----

YObserverV2CB::YObserverV2CB(IEType type, UpdateFn onUpdate, ResponseFn onUpdateWithResponse)
    : YObserverV2(type, 1048576, true), m_OnUpdate(std::move(onUpdate)),
      m_OnUpdateWithResponse(std::move(onUpdateWithResponse))
{
}

YObserverV2CB::YObserverV2CB(IEType type, UpdateFn onUpdate)
    : YObserverV2(type, 1048576, true), m_OnUpdate(std::move(onUpdate))
{
}

bool YObserverV2CB::OnUpdate(YObsMessageV2 const& message)
{
    return m_OnUpdate(message);
}

YObsMessageV2* YObserverV2CB::OnUpdateWithResponse(YObsMessageV2 const& message)
{
    // The two-argument constructor leaves this callback empty, which counts as giving no answer.
    return m_OnUpdateWithResponse ? m_OnUpdateWithResponse(message) : nullptr;
}

YObserverV2FCB::YObserverV2FCB(IEType type, UpdateFn onUpdate, ResponseFn onUpdateWithResponse)
    : YObserverV2(type, 1048576, true), m_OnUpdate(onUpdate), m_OnUpdateWithResponse(onUpdateWithResponse)
{
}

bool YObserverV2FCB::OnUpdate(YObsMessageV2 const& message)
{
    return m_OnUpdate(message);
}

YObsMessageV2* YObserverV2FCB::OnUpdateWithResponse(YObsMessageV2 const& message)
{
    return m_OnUpdateWithResponse ? m_OnUpdateWithResponse(message) : nullptr;
}

namespace
{
YSubjectV2* CheckedProxy(YSubjectV2* pProxy)
{
    // the unit's source name and line
    if (!pProxy)
        throw YException(std::string("Assertion FAILED - ") + "pProxy", "YObserverV2Proxy", kSource, 371);
    return pProxy;
}
} // namespace

YObserverV2Proxy::YObserverV2Proxy(YSubjectV2* pProxy)
    : YObserverV2(IE_Type_Sync, 1048576, true), m_pProxy(CheckedProxy(pProxy))
{
}

bool YObserverV2Proxy::OnUpdate(YObsMessageV2 const& message)
{
    // Runs inside the source subject's delivery and copies the message into a new wrapper.
    // Requests for an answer do not get here: Update sends them to OnUpdateWithResponse, which
    // this class leaves returning null.
    m_pProxy->Notify(message);
    return true;
}
