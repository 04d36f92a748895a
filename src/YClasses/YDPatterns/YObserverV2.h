// Subjects and observers: synchronous and queued delivery, observer variants, answered notifications.
#pragma once

#include "YDPatterns/YObsMessage.h"
#include "YThreadTools/YThreadTools.h"

#include <functional>
#include <queue>
#include <vector>

class YSubjectV2;

class YObserverV2
{
public:
    enum IEType : int
    {
        IE_Type_Sync = 0,
        IE_Type_SyncOnAttachThread = 1,
        IE_Type_Async = 2
    };

    YObserverV2(IEType type, unsigned int maxQueueSize, bool bThrowOnOverflow);
    YObserverV2(YObserverV2 const&) = delete;
    YObserverV2& operator=(YObserverV2 const&) = delete;
    // Detaches from every subject (most recent first), then clears the queue.
    virtual ~YObserverV2();

    // Direct delivery: prefilter, then the handler or the answering handler, then the delivered count.
    virtual void Update(YObsMessageWrapper* pWrapper);
    // Queued delivery (may throw "Observer queue overflow - size").
    virtual void AsyncUpdate(YObsMessageWrapper* pWrapper);
    // Handles queued messages on the calling thread; false when nothing was processed or the queue was busy.
    virtual bool ProcessMessages();
    virtual bool GetNextMessage(YObsMessageV2& message);
    virtual void ClearQueue();

    virtual bool OnUpdate(YObsMessageV2 const& message) = 0;
    virtual bool OnPrefilter(YObsMessageV2 const& message) const;
    // An answer owned by the caller, or null.
    virtual YObsMessageV2* OnUpdateWithResponse(YObsMessageV2 const& message);

    IEType GetType() const { return m_Type; }
    void AttachedTo(YSubjectV2* pSubject);
    void DetachedFrom(YSubjectV2* pSubject);
    // Detaches from every subject, the most recently attached first. A derived observer calls it in its own
    // destructor so that no delivery reaches it while its parts are going.
    void DetachFromAllSubjects();

    std::size_t GetQueueSize();

private:
    IEType m_Type;
    YThreadTools::ITLockedData<std::queue<YObsMessageWrapper*>> m_Queue;
    unsigned int m_MaxQueueSize;
    bool m_bThrowOnOverflow;
    YThreadTools::ITLockedData<std::vector<YSubjectV2*>> m_Subjects;
};

class YSubjectV2
{
public:
    struct IObserver
    {
        YObserverV2* pObserver;
        DWORD ThreadID;
    };

    YSubjectV2();
    YSubjectV2(YSubjectV2 const&) = delete;
    YSubjectV2& operator=(YSubjectV2 const&) = delete;
    virtual ~YSubjectV2();

    // Attach, Detach and DetachAll wait for a quiet subject: never call them from inside its delivery.
    void Attach(YObserverV2* pObserver);
    void Detach(YObserverV2* pObserver);
    void DetachAll();

    void Notify(YObsMessageV2 const& message);
    void Notify(YObsMessageV2* pMessage);
    void Notify(int id, YObsMessageData* pData);
    void Notify(int id, int subID, YObsMessageData* pData);
    void OnNotify(YObsMessageWrapper* pWrapper, bool bSynchronized);

    // Delivers a message that asks for an answer and waits for it (polling every pollMs, timeoutMs 0: no limit).
    bool SynchronizedNotifyWithResponse(YObsMessageV2 const& message, bool bWaitForAll, unsigned int pollMs,
                                        unsigned int timeoutMs, YObsMessageV2** ppAnswer);
    bool IsSynchronizedNotifyWithResponseCanceled();
    void SetCancelSynchronizedNotifyWithResponse(bool bCancel);

    static int GenUMsgID();

    std::size_t GetObserverCount();

    // The locks of the observer list and of the answered notifications, for the fork handlers of a subject that lives
    // as long as the process (platform::ForkSafeLock).
    YThreadTools::ITLock& ObserverListLock() { return m_Lock; }
    YThreadTools::ITLock& AnswerLock() { return m_CancelLock; }

private:
    // Enters m_Lock once no delivery is in progress; the caller leaves it.
    void WaitForQuietList();

    YThreadTools::ITLock m_Lock;
    int m_nNotifying;
    std::vector<IObserver> m_Observers;
    YThreadTools::ITLock m_CancelLock;
    bool m_bCancelSyncNotify;
    static int m_LastGenUUID;
};

// One message id per class for the life of the process.
template <class T> class YObsUMsgID
{
public:
    static int GetUMsgID()
    {
        static int const id = YSubjectV2::GenUMsgID();
        return id;
    }
};

// Calls bound member functions (any callable carrying its object).
class YObserverV2CB : public YObserverV2
{
public:
    using UpdateFn = std::function<bool(YObsMessageV2 const&)>;
    using ResponseFn = std::function<YObsMessageV2*(YObsMessageV2 const&)>;

    YObserverV2CB(IEType type, UpdateFn onUpdate, ResponseFn onUpdateWithResponse);
    YObserverV2CB(IEType type, UpdateFn onUpdate);

    bool OnUpdate(YObsMessageV2 const& message) override;
    YObsMessageV2* OnUpdateWithResponse(YObsMessageV2 const& message) override;

private:
    UpdateFn m_OnUpdate;
    ResponseFn m_OnUpdateWithResponse;
};

// Calls plain functions.
class YObserverV2FCB : public YObserverV2
{
public:
    using UpdateFn = bool (*)(YObsMessageV2 const&);
    using ResponseFn = YObsMessageV2* (*)(YObsMessageV2 const&);

    YObserverV2FCB(IEType type, UpdateFn onUpdate, ResponseFn onUpdateWithResponse);

    bool OnUpdate(YObsMessageV2 const& message) override;
    YObsMessageV2* OnUpdateWithResponse(YObsMessageV2 const& message) override;

private:
    UpdateFn m_OnUpdate;
    ResponseFn m_OnUpdateWithResponse;
};

// Passes a copy of every message on to another subject.
class YObserverV2Proxy : public YObserverV2
{
public:
    explicit YObserverV2Proxy(YSubjectV2* pProxy);

    bool OnUpdate(YObsMessageV2 const& message) override;

private:
    YSubjectV2* m_pProxy;
};
