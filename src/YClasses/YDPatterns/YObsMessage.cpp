/*
 * Holds what travels between a subject and its observers: a message that owns its payload, and a
 * counted wrapper that owns one message and at most one answer. Copying a message clones the
 * payload, so sender and wrapper can be destroyed independently. SetAnswer and GetAnswer fill,
 * read or empty the answer slot under m_AnswerLock, while the delivered and queued counts use
 * interlocked calls and need no lock.
 */
#include "YDPatterns/YObsMessage.h"

#include <iomanip>
#include <sstream>
#include <typeinfo>

YObsMessageV2::YObsMessageV2(int id, int subID, YObsMessageData* pData) : m_ID(id), m_SubID(subID), m_pData(pData) {}

// The destructor deletes the payload, so two messages sharing one pointer would delete it twice.
YObsMessageV2::YObsMessageV2(YObsMessageV2 const& other)
    : m_ID(other.m_ID), m_SubID(other.m_SubID), m_pData(other.m_pData ? other.m_pData->Clone() : nullptr)
{
}

YObsMessageV2::~YObsMessageV2()
{
    delete m_pData;
}

YObsMessageV2& YObsMessageV2::operator=(YObsMessageV2 const& other)
{
    if (this == &other)
        return *this;
    // Clone first, so a failed clone leaves the target as it was.
    YObsMessageData* pData = other.m_pData ? other.m_pData->Clone() : nullptr;
    m_ID = other.m_ID;
    m_SubID = other.m_SubID;
    delete m_pData;
    m_pData = pData;
    return *this;
}

YObsMessageWrapper::YObsMessageWrapper(YObsMessageV2 const& message, bool bNeedAnswer)
    : YRefCounted(true), m_pMessage(new YObsMessageV2(message)), m_nDelivered(0), m_nQueued(0),
      m_bNeedAnswer(bNeedAnswer)
{
}

YObsMessageWrapper::YObsMessageWrapper(YObsMessageV2* pMessage, bool bNeedAnswer)
    : YRefCounted(true), m_pMessage(pMessage), m_nDelivered(0), m_nQueued(0), m_bNeedAnswer(bNeedAnswer)
{
}

YObsMessageWrapper::~YObsMessageWrapper()
{
    m_pAnswer.reset();
    m_pMessage.reset();
}

bool YObsMessageWrapper::NeedAnswer() const
{
    YThreadTools::ITAutoLock guard(&m_AnswerLock);
    return m_bNeedAnswer;
}

YObsMessageV2* YObsMessageWrapper::GetAnswer(bool bTake)
{
    YThreadTools::ITAutoLock guard(&m_AnswerLock);
    return bTake ? m_pAnswer.release() : m_pAnswer.get();
}

bool YObsMessageWrapper::SetAnswer(YObsMessageV2* pAnswer)
{
    YThreadTools::ITAutoLock guard(&m_AnswerLock);
    // The wrapper disposes of pAnswer on both paths, so the caller must not use it after a false
    // result. Once GetAnswer(true) has emptied the slot, another answer can be stored.
    if (m_pAnswer)
    {
        delete pAnswer;
        return false;
    }
    m_pAnswer.reset(pAnswer);
    return true;
}

LONG YObsMessageWrapper::GetDelivered() const
{
    // Exchanging 0 for 0 leaves the value unchanged and returns it as an atomic read; the call
    // needs a writable target, hence the mutable counter.
    return ::InterlockedCompareExchange(&m_nDelivered, 0, 0);
}

LONG YObsMessageWrapper::AddDelivered()
{
    return ::InterlockedIncrement(&m_nDelivered);
}

LONG YObsMessageWrapper::GetQueued() const
{
    return ::InterlockedCompareExchange(&m_nQueued, 0, 0);
}

LONG YObsMessageWrapper::AddQueued()
{
    return ::InterlockedIncrement(&m_nQueued);
}

LONG YObsMessageWrapper::SubQueued()
{
    return ::InterlockedDecrement(&m_nQueued);
}

namespace
{
void WriteMessage(std::ostringstream& out, char const* label, YObsMessageV2 const* pMessage)
{
    YObsMessageData* pData = pMessage->GetData();
    out << label << "0x" << std::hex << std::setw(16) << std::setfill('0')
        << reinterpret_cast<std::uintptr_t>(pMessage);
    // Base and fill stay set on the stream, unlike the width. Without this reset an id of 26 would
    // print as 1a.
    out << std::dec << std::setfill(' ') << " - id - " << pMessage->GetID() << " - sub - " << pMessage->GetSubID()
        << " - data type - " << (pData ? typeid(*pData).name() : "") << " - data - " << static_cast<void const*>(pData)
        << "\r\n";
}
} // namespace

std::string YObsMessageWrapper::ToStr() const
{
    std::ostringstream out;
    out << "YObsMessageWrapper - deli # - " << GetDelivered() << " - queue # - " << GetQueued();
    if (m_pMessage)
        WriteMessage(out, " - YObsMessageV2 - ", m_pMessage.get());
    YThreadTools::ITAutoLock guard(&m_AnswerLock);
    if (m_pAnswer)
        WriteMessage(out, " - YObsMessageV2 Ans - ", m_pAnswer.get());
    return out.str();
}
