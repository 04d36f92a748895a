// Observer messages, their payloads and the counted envelope that delivers them.
#pragma once

#include "YRefCounted/YRefCounted.h"
#include "YThreadTools/YThreadTools.h"

#include <memory>
#include <string>

class YObsMessageData
{
public:
    virtual ~YObsMessageData() = default;
    // A new payload of the same dynamic type, owned by the caller.
    virtual YObsMessageData* Clone() const = 0;
};

template <class T> class YObsMessageDataT : public YObsMessageData
{
public:
    YObsMessageDataT() : m_Data() {}
    explicit YObsMessageDataT(T const& data) : m_Data(data) {}
    YObsMessageDataT(YObsMessageDataT const&) = delete;
    ~YObsMessageDataT() override = default;

    YObsMessageData* Clone() const override { return new YObsMessageDataT<T>(m_Data); }
    // Takes nothing from its source.
    virtual YObsMessageDataT& operator=(YObsMessageDataT const&) { return *this; }

    T m_Data;
};

class YObsMessageV2
{
public:
    // Takes ownership of the payload.
    YObsMessageV2(int id = 0, int subID = 0, YObsMessageData* pData = nullptr);
    YObsMessageV2(YObsMessageV2 const& other);
    virtual ~YObsMessageV2();

    virtual int GetID() const { return m_ID; }
    virtual int GetSubID() const { return m_SubID; }
    virtual YObsMessageData* GetData() const { return m_pData; }
    // Copies id and sub id and clones the payload; assigning a message to itself changes nothing.
    virtual YObsMessageV2& operator=(YObsMessageV2 const& other);

private:
    int m_ID;
    int m_SubID;
    YObsMessageData* m_pData;
};

class YObsMessageWrapper : public YRefCounted
{
public:
    YObsMessageWrapper(YObsMessageV2 const& message, bool bNeedAnswer);
    // Takes ownership of the message.
    YObsMessageWrapper(YObsMessageV2* pMessage, bool bNeedAnswer);
    ~YObsMessageWrapper() override;

    YObsMessageV2 const& GetMessage() const { return *m_pMessage; }
    bool NeedAnswer() const;
    // With bTake set the caller owns the answer and the envelope holds none afterwards.
    YObsMessageV2* GetAnswer(bool bTake);
    // The first answer wins: a later one is deleted and the result is false.
    bool SetAnswer(YObsMessageV2* pAnswer);
    std::string ToStr() const;

    LONG GetDelivered() const;
    LONG AddDelivered();
    LONG GetQueued() const;
    LONG AddQueued();
    LONG SubQueued();

private:
    std::unique_ptr<YObsMessageV2> m_pMessage;
    std::unique_ptr<YObsMessageV2> m_pAnswer;
    mutable YThreadTools::ITLock m_AnswerLock;
    mutable LONG m_nDelivered;
    mutable LONG m_nQueued;
    bool m_bNeedAnswer;
};
