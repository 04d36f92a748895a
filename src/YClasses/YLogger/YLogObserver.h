// Base of the log sinks: an observer of g_Logger that lets through the channels of its mask.
#pragma once

#include "YDPatterns/YObserverV2.h"

class YLogObserver : public YObserverV2
{
public:
    explicit YLogObserver(YObserverV2::IEType type);
    ~YLogObserver() override;

    // True when the message's channel (or mask) shares a bit with this sink's mask.
    bool OnPrefilter(YObsMessageV2 const& message) const override;

    virtual void SetChannel(unsigned long long mask) { m_ChannelMask = mask; }
    virtual unsigned long long GetChannel() const { return m_ChannelMask; }
    virtual void Clear() = 0;

private:
    unsigned long long m_ChannelMask;
};
