/*
 * Checks which messages an observer lets through for its channel mask. The first test hands
 * messages straight to OnPrefilter; the second attaches a counting sink to a logger and looks at
 * how many updates arrive.
 */
#include "YLogger/YLogObserver.h"
#include "YLogger/YLogger.h"

#include <gtest/gtest.h>

namespace
{
class Sink : public YLogObserver
{
public:
    explicit Sink(unsigned long long mask) : YLogObserver(IE_Type_Sync) { SetChannel(mask); }
    bool OnUpdate(YObsMessageV2 const&) override { return true; }
    void Clear() override {}
};

YObsMessageV2 Message(int id, unsigned long long channel)
{
    auto* pData = new YLogger::ILogData();
    pData->m_Data.m_Channel = channel;
    return YObsMessageV2(id, 0, pData);
}
} // namespace

TEST(YLogObserver, ChannelMasks)
{
    struct Case
    {
        unsigned long long mask;
        int id;
        unsigned long long channel;
        bool passes;
    };
    // One shared bit is enough: 0x7a is 64+32+16+8+2, so 2 and 64 pass and 1 does not. Clear and
    // close messages may carry several bits, and 0x10 meets 0x18. Bit 32 lies outside the full
    // 32-bit mask.
    Case const cases[] = {
        {0xFFFFFFFFull, LOG_MSG_LINE, 1, true},
        {0xFFFFFFFFull, LOG_MSG_LINE, 0x80000000ull, true},
        {0xFFFFFFFFull, LOG_MSG_LINE, 0x100000000ull, false},
        {0x7a, LOG_MSG_LINE, 2, true},
        {0x7a, LOG_MSG_LINE, 64, true},
        {0x7a, LOG_MSG_LINE, 1, false},
        {0x10, LOG_MSG_CLEAR, 0x18, true},
        {0x40, LOG_MSG_CLEAR, 0x18, false},
        {0x4, LOG_MSG_CLOSE, 0xFFFFFFFFull, true},
        {0, LOG_MSG_LINE, 1, false},
    };
    for (Case const& c : cases)
    {
        Sink sink(c.mask);
        EXPECT_EQ(sink.OnPrefilter(Message(c.id, c.channel)), c.passes) << std::hex << c.mask << " " << c.channel;
    }
    Sink fresh(0);
    EXPECT_EQ(Sink(0xFFFFFFFFull).GetChannel(), 0xFFFFFFFFull);
    EXPECT_FALSE(fresh.OnPrefilter(YObsMessageV2(0, 0, nullptr)));
}

TEST(YLogObserver, AttachedSinkReceivesOnlyItsChannels)
{
    YLogger logger;
    struct Counting : public Sink
    {
        Counting() : Sink(0x7a) {}
        bool OnUpdate(YObsMessageV2 const&) override { return ++m_Count > 0; }
        int m_Count = 0;
    } sink;
    logger.Attach(&sink);
    YLogLine(logger, LOG_CH_DEFAULT) << "not for the log file";
    YLogLine(logger, LOG_CH_ERROR) << "for the log file";
    // The logger sends one message per channel bit, and only the info one fits the mask, so the
    // count goes from 1 to 2.
    YLogLine(logger, LOG_CH_INFO | LOG_CH_DEFAULT) << "once";
    EXPECT_EQ(sink.m_Count, 2);
    logger.Detach(&sink);
}
