#include "YLogger/YLogObserver.h"

#include "YLogger/YLogger.h"

YLogObserver::YLogObserver(YObserverV2::IEType type) : YObserverV2(type, 0x100000, true), m_ChannelMask(0xFFFFFFFFull)
{
}

YLogObserver::~YLogObserver() = default;

bool YLogObserver::OnPrefilter(YObsMessageV2 const& message) const
{
    // The logger sends nothing else; a foreign message is not for a log sink.
    auto const* pData = dynamic_cast<YLogger::ILogData const*>(message.GetData());
    if (!pData)
        return false;
    return (m_ChannelMask & pData->m_Data.m_Channel) != 0;
}
