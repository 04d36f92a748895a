/*
 * Drives YLogger directly and through YLogLine statements, and compares what reaches an attached
 * LogCapture, the channel buffers and the debugger output. Text gathers in one buffer per channel
 * bit until an end of line or a flush sends it on; a YLogLine ends its line when it is destroyed
 * and puts the earlier channel back. Other tests check that threads cannot mix their lines, that
 * the lock is free after a failure, and that a failing observer or write inside a statement does
 * not throw into the caller.
 */
#include "LogCapture.h"

#include "YLogger/YLogger.h"
#include "YTime/YTimeTools.h"
#include "exceptions/YException.h"

#include "win32/Debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum class ETestKind
{
    Fifteen = 15
};

// Records the debugger output while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        // The vector has no lock, so while a capture lives the debugger output must come from one
        // thread at a time.
        m_Previous = platform::SetDebugOutputHook([this](std::wstring const& text) { m_Texts.push_back(text); });
    }
    ~DebugCapture() { platform::SetDebugOutputHook(m_Previous); }
    std::vector<std::wstring> m_Texts;

private:
    platform::DebugOutputHook m_Previous;
};

bool IsTimedLine(std::wstring const& line, std::wstring const& text)
{
    static std::wregex const prefix(L"^\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] ");
    // The prefix is tested first: it proves the line has at least 11 characters, so substr(11)
    // cannot throw out_of_range. The seconds pattern goes up to 69 and so admits a leap second,
    // 60.
    return std::regex_search(line, prefix) && line.substr(11) == text + L"\r\n";
}
} // namespace

TEST(YLogger, WriteAndEndLineSendsOneLineOnDefaultChannel)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger << "abc" << YLogger::E_OP_EndLine;
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_ID, LOG_MSG_LINE);
    EXPECT_EQ(entries[0].m_Channel, 1u);
    EXPECT_EQ(entries[0].m_TreeDepth, 0);
    EXPECT_EQ(entries[0].m_Text, L"abc\r\n");
}

TEST(YLogger, SeveralChannelsFlushInAscendingOrder)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    // 0x18 is 8+16, bits 3 and 4, so the text goes into two buffers and one end of line sends two
    // messages, lowest bit first.
    logger.SetChannel(0x18);
    logger << "x" << YLogger::E_OP_EndLine;
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_Channel, 8u);
    EXPECT_EQ(entries[1].m_Channel, 16u);
    EXPECT_EQ(entries[0].m_Text, L"x\r\n");
    EXPECT_EQ(entries[1].m_Text, L"x\r\n");
}

TEST(YLogger, ChannelZeroBuffersNothing)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger.SetChannel(0);
    logger << "x" << YLogger::E_OP_EndLine;
    EXPECT_TRUE(capture.Entries().empty());
    for (int i = 0; i < YLogger::kChannels; ++i)
        EXPECT_TRUE(logger.GetBufferText(i).empty());
}

TEST(YLogger, DebuggerChannelGoesToDebugOutputOnFlushAndToSinksOnFlushAll)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    {
        DebugCapture debug;
        logger.SetChannel(LOG_CH_DEBUGGER);
        logger << "dbg" << YLogger::E_OP_EndLine;
        ASSERT_EQ(debug.m_Texts.size(), 1u);
        EXPECT_EQ(debug.m_Texts[0], L"dbg\r\n");
        EXPECT_TRUE(capture.Entries().empty());

        // Without an end of line the text stays buffered. FlushAll then passes it to the observers
        // even on this channel, so the debugger count stays at 1.
        logger << "all";
        logger.FlushAll();
        EXPECT_EQ(debug.m_Texts.size(), 1u);
    }
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_Channel, 0x80000000u);
    EXPECT_EQ(entries[0].m_Text, L"all");
}

TEST(YLogger, ClearCloseAndTreeDepths)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger.SetChannel(0x18);
    // This stays unsent in buffers 3 and 4, to show below that Clear leaves buffered text alone
    // while ClearAll empties it.
    logger << "kept";
    logger.TreeDepthPlus(0x18);
    logger.Clear(0x18);
    EXPECT_EQ(logger.GetTreeDepth(3), 0);
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // There is one message per bit in the mask, but each carries the whole mask 0x18, not its own
    // bit.
    for (auto const& entry : entries)
    {
        EXPECT_EQ(entry.m_ID, LOG_MSG_CLEAR);
        EXPECT_EQ(entry.m_Channel, 0x18u);
        EXPECT_TRUE(entry.m_Text.empty());
    }
    EXPECT_EQ(logger.GetBufferText(3), L"kept");

    capture.Clear();
    logger.ClearAll();
    entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_Channel, 0xFFFFFFFFu);
    EXPECT_TRUE(logger.GetBufferText(3).empty());

    capture.Clear();
    logger.CloseLog(0);
    EXPECT_TRUE(capture.Entries().empty());
    logger.CloseLog(0x18);
    logger.CloseAllLog();
    entries = capture.Entries();
    // CloseLog(0) sent nothing, 0x18 gives two messages for its two bits, and CloseAllLog gives a
    // single one with all 32 bits: 2 + 1 = 3.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].m_ID, LOG_MSG_CLOSE);
    EXPECT_EQ(entries[1].m_Channel, 0x18u);
    EXPECT_EQ(entries[2].m_Channel, 0xFFFFFFFFu);

    capture.Clear();
    logger.SetChannel(2);
    // The depth stops at 0. Were it to go to -1 here, the steps below would end at 0 instead of 1.
    logger << YLogger::E_OP_TreeDepthMin;
    EXPECT_EQ(logger.GetTreeDepth(1), 0);
    logger << YLogger::E_OP_TreeDepthPlus << YLogger::E_OP_TreeDepthPlus << YLogger::E_OP_TreeDepthMin;
    EXPECT_EQ(logger.GetTreeDepth(1), 1);
    logger << "deep" << YLogger::E_OP_EndLine;
    entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_TreeDepth, 1);
}

TEST(YLogger, ChannelSlots)
{
    YLogger logger;
    logger.SetChannel(2).SetChannel(8);
    // The operation swaps the two slots: current 8 and previous 2 become 2 and 8, and a second
    // swap undoes it.
    logger << YLogger::E_OP_PreviousChannel;
    EXPECT_EQ(logger.GetCurrentChannel(), 2u);
    EXPECT_EQ(logger.GetPreviousChannel(), 8u);
    logger << YLogger::E_OP_PreviousChannel;
    EXPECT_EQ(logger.GetCurrentChannel(), 8u);
    EXPECT_EQ(logger.GetPreviousChannel(), 2u);

    logger.SetChannel(16);
    // Going to the default channel also fills the previous slot, so 16 moves there and 8 is
    // forgotten.
    logger << YLogger::E_OP_DefaultChannel;
    EXPECT_EQ(logger.GetCurrentChannel(), 1u);
    EXPECT_EQ(logger.GetPreviousChannel(), 16u);
}

TEST(YLogger, UnknownOperationThrowsAndLeavesTheLockFree)
{
    YLogger logger;
    try
    {
        logger << static_cast<YLogger::IEOperation>(17);
        FAIL() << "no exception";
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Unknown type");
        EXPECT_EQ(e.Code(), 17);
        EXPECT_STREQ(e.Function(), "operator<<");
        EXPECT_STREQ(e.File(), "YClasses\\YLogger\\YLogger");
        EXPECT_EQ(e.Line(), 351u);
    }
    bool taken = false;
    // The lock can be taken again by the thread that holds it, as nested statements do, so only a
    // second thread can tell whether it is free. The join orders the write to taken before the
    // read.
    std::thread other([&] {
        taken = logger.TryLock();
        if (taken)
            logger.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(YLogger, DisabledLoggerWritesAndSendsNothing)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger.Disable();
    {
        YLogLine line(logger, LOG_CH_ERROR);
        line << "hidden";
    }
    EXPECT_TRUE(capture.Entries().empty());
    EXPECT_TRUE(logger.GetBufferText(4).empty());
    EXPECT_EQ(logger.GetCurrentChannel(), 1u);
    logger.Enable();
    YLogLine(logger, LOG_CH_ERROR) << "shown";
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(IsTimedLine(lines[0], L"shown"));
}

TEST(YLogger, ValueTexts)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    // The explicit length keeps the zero byte in the string, yet the logged text ends before it,
    // as ab.
    std::string embedded("ab\0cd", 5);
    wchar_t wideArray[8] = L"wide";
    unsigned long number = 7;
    logger << true << "|" << false << "|" << static_cast<unsigned char>(7) << "|" << -5 << "|" << ETestKind::Fifteen
           << "|" << embedded << "|" << wideArray << "|" << std::wstring(L"ws") << "|" << 18446744073709551615ull << "|"
           << static_cast<unsigned short>(65535) << "|"
           << ""
           << "|" << std::string("\xC3\xA9\xFF") << "|" << std::string_view("view") << "|"
           << std::wstring_view(L"wview") << YLogger::E_OP_EndLine;
    (void)number;
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The empty literal leaves two bars side by side. The bytes C3 A9 decode as UTF-8 to U+00E9,
    // while the lone FF, which is not valid UTF-8, comes out as U+00FF.
    EXPECT_EQ(lines[0], L"TRUE|FALSE|7|-5|15|ab|wide|ws|18446744073709551615|65535||\u00e9\u00ff|view|wview\r\n");
}

TEST(YLogger, MultiLogMask)
{
    YLogger logger;
    logger.MultiLog("v", 0);
    for (int i = 0; i < YLogger::kChannels; ++i)
        EXPECT_TRUE(logger.GetBufferText(i).empty());
    logger.MultiLog("v", 0x11);
    EXPECT_EQ(logger.GetBufferText(0), L"v");
    EXPECT_EQ(logger.GetBufferText(4), L"v");
    EXPECT_TRUE(logger.GetBufferText(1).empty());
}

TEST(YLogger, StreamOperationTexts)
{
    YLogger logger;
    logger << YLogger::E_OP_Separator;
    EXPECT_EQ(logger.GetBufferText(0), std::wstring(80, L'-'));
    // Each operation appends to the same buffer, so it is emptied between steps; otherwise the
    // whole-text comparisons would see the earlier output too.
    logger.ClearAll();
    logger << YLogger::E_OP_ThreadID;
    wchar_t expected[16];
    std::swprintf(expected, 16, L"0x%08x", static_cast<unsigned int>(::GetCurrentThreadId()));
    EXPECT_EQ(logger.GetBufferText(0), expected);
    logger.ClearAll();
    logger << YLogger::E_OP_Timer;
    EXPECT_TRUE(std::regex_match(logger.GetBufferText(0), std::wregex(L"[0-9]{2,}:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}")));
    logger.ClearAll();
    logger << YLogger::E_OP_Date;
    EXPECT_TRUE(std::regex_match(logger.GetBufferText(0), std::wregex(L"[0-3][0-9]\\.[01][0-9]\\.[0-9]+")));
    logger.ClearAll();
    logger << YLogger::E_OP_DateTime;
    EXPECT_TRUE(std::regex_match(logger.GetBufferText(0),
                                 std::wregex(L"[0-2][0-9]:[0-5][0-9]:[0-6][0-9] - [0-3][0-9]\\.[01][0-9]\\.[0-9]{4}")));
}

TEST(YLogStatement, ExactTextOfAStatement)
{
    testsupport::LogCapture capture;
    std::string const before = YTimeTools::HMSToStr(YTimeTools::GetLocalTime());
    YLogLine(LOG_CH_ERROR) << "Read HEIC info - FAILED - missing iloc atom";
    std::string const after = YTimeTools::HMSToStr(YTimeTools::GetLocalTime());
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_ID, LOG_MSG_LINE);
    EXPECT_EQ(entries[0].m_Channel, LOG_CH_ERROR);
    EXPECT_EQ(entries[0].m_TreeDepth, 0);
    std::wstring const& text = entries[0].m_Text;
    std::wstring const tail = L"] Read HEIC info - FAILED - missing iloc atom\r\n";
    // One bracket, the time and the tail must fill the line exactly; this also keeps the substr
    // calls below within the text.
    ASSERT_EQ(1 + before.size() + tail.size(), text.size()) << std::string(text.begin(), text.end());
    EXPECT_EQ(L'[', text[0]);
    EXPECT_EQ(tail, text.substr(1 + before.size()));
    // Its time lies between the times read before and after it, however long it took (past midnight: either side).
    std::wstring const at = text.substr(1, before.size());
    std::wstring const from = YLogger::Widen(before.c_str()), to = YLogger::Widen(after.c_str());
    // Times as hh:mm:ss compare as text in time order. If from is 23:59:59 and to is 00:00:01,
    // from <= to is false, and 00:00:00 is accepted through at <= to.
    EXPECT_TRUE(from <= to ? from <= at && at <= to : from <= at || at <= to)
        << before << " " << std::string(at.begin(), at.end()) << " " << after;
}

TEST(YLogStatement, NoTimeFormAndPreviousChannelRestored)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    // A channel other than the default shows that the statement restores the earlier one and does
    // not just go back to 1.
    logger.SetChannel(LOG_CH_INFO);
    {
        YLogLine line(logger, LOG_CH_ERROR, false);
        line << "Silent exception";
        EXPECT_EQ(logger.GetCurrentChannel(), LOG_CH_ERROR);
    }
    EXPECT_EQ(logger.GetCurrentChannel(), LOG_CH_INFO);
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_Text, L"Silent exception\r\n");
    EXPECT_EQ(entries[0].m_Channel, LOG_CH_ERROR);
}

TEST(YLogStatement, EmptyLiteralWritesNothingButTakesAndLeavesTheLock)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger << "";
    EXPECT_TRUE(logger.GetBufferText(0).empty());
    YLogLine(logger, LOG_CH_WARNING, false) << "";
    EXPECT_EQ(capture.Text(), L"\r\n");
    bool taken = false;
    std::thread other([&] {
        taken = logger.TryLock();
        if (taken)
            logger.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(YLogStatement, NestedStatementOnTheSameThreadRunsAtOnce)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    auto inner = [&] {
        YLogLine(logger, LOG_CH_ERROR, false) << "inner";
        return "tail";
    };
    // The operands run from left to right, so outer- is in the buffer when inner() starts. The
    // inner statement writes to the same channel buffer and its end sends outer-inner; only tail
    // is left for the outer one. The thread must be able to take the lock twice.
    YLogLine(logger, LOG_CH_ERROR, false) << "outer-" << inner();
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"outer-inner\r\n");
    EXPECT_EQ(lines[1], L"tail\r\n");
}

TEST(YLogStatement, TwoThreadsProduceWholeLinesOnly)
{
    YLogger logger;
    testsupport::LogCapture capture(logger);
    constexpr int kLines = 2000;
    // Each line is built from five separate writes, so without a lock held for the whole statement
    // the two threads' parts could mix.
    auto writer = [&](char const* name) {
        for (int i = 0; i < kLines; ++i)
            YLogLine(logger, LOG_CH_INFO) << name << "-" << i << "-" << name;
    };
    std::thread a(writer, "alpha");
    std::thread b(writer, "beta");
    a.join();
    b.join();
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u * kLines);
    // The back-reference requires the same name at both ends, so a line begun by one thread and
    // finished by the other does not match.
    std::wregex const whole(L"\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] (alpha|beta)-[0-9]+-\\1\r\n");
    int alpha = 0;
    int beta = 0;
    for (auto const& line : lines)
    {
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << std::string(line.begin(), line.end());
        (match[1] == L"alpha" ? alpha : beta)++;
    }
    EXPECT_EQ(alpha, kLines);
    EXPECT_EQ(beta, kLines);
}

namespace
{
class ThrowingSink : public YObserverV2
{
public:
    ThrowingSink() : YObserverV2(IE_Type_Sync, 1048576, true) {}
    bool OnUpdate(YObsMessageV2 const&) override
    {
        if (m_bThrow)
            throw YException("sink broke", 3, "OnUpdate", "test", 1);
        return true;
    }
    bool m_bThrow = true;
};
} // namespace

TEST(YLogStatement, ObserverThatThrowsDoesNotBreakTheLoggerOrItsObserverList)
{
    DebugCapture debug;
    auto logger = std::make_unique<YLogger>();
    ThrowingSink thrower;
    logger->Attach(&thrower);
    auto capture = std::make_unique<testsupport::LogCapture>(*logger);

    // The statement does not throw into its caller; the failure goes to the debugger output.
    YLogLine(*logger, LOG_CH_ERROR) << "first";
    ASSERT_FALSE(debug.m_Texts.empty());
    EXPECT_NE(debug.m_Texts[0].find(L"sink broke"), std::wstring::npos);
    // The buffer is emptied although the observer threw, so first cannot turn up again in front of
    // second.
    EXPECT_TRUE(logger->GetBufferText(4).empty());

    // Attach, detach and destruction still complete.
    testsupport::LogCapture late(*logger);
    logger->Detach(&thrower);
    YLogLine(*logger, LOG_CH_ERROR) << "second";
    auto lines = late.Bare();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"second");
    // Clear and close notifications are guarded the same way.
    logger->Attach(&thrower);
    logger->Clear(LOG_CH_ERROR);
    logger->CloseAllLog();
    capture.reset();
    logger.reset();
}

TEST(YLogStatement, GlobalLoggerAttachAndDetach)
{
    // With no logger named, the capture and the statement both use the global one.
    testsupport::LogCapture capture;
    YLogLine(LOG_CH_NOTE) << "note " << 1;
    auto lines = capture.Bare(LOG_CH_NOTE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"note 1");
}

TEST(YLogStatement, SinksAttachAndDetachWhileAnotherThreadLogs)
{
    YLogger logger;
    testsupport::LogCapture steady(logger, LOG_CH_INFO);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            YLogLine(logger, LOG_CH_INFO) << "busy";
    });
    // Each round attaches a second observer and detaches it at once, while the writer may be in
    // the middle of sending.
    for (int i = 0; i < 200; ++i)
    {
        testsupport::LogCapture transient(logger, LOG_CH_INFO);
    }
    stop = true;
    writer.join();
    // Only the steady capture may remain. How many lines it got depends on timing, so only their
    // text is checked.
    EXPECT_EQ(logger.GetObserverCount(), 1u);
    for (auto const& line : steady.Bare())
        ASSERT_EQ(line, L"busy");
}

TEST(YLogStatement, FailingWriteIsReportedNotThrown)
{
    DebugCapture debug;
    YLogger logger;
    testsupport::LogCapture capture(logger);
    logger.SetChannel(LOG_CH_NOTE);
    // The bad operation throws when written straight to the logger, but here the statement catches
    // it and reports it to the debugger output. The write of after follows in the same expression,
    // so the line still goes out with both parts.
    EXPECT_NO_THROW(YLogLine(logger, LOG_CH_ERROR, false)
                    << "before " << static_cast<YLogger::IEOperation>(17) << "after");
    ASSERT_EQ(debug.m_Texts.size(), 1u);
    EXPECT_NE(debug.m_Texts[0].find(L"Unknown type"), std::wstring::npos);
    EXPECT_EQ(capture.Lines(), std::vector<std::wstring>({L"before after\r\n"}));
    EXPECT_EQ(logger.GetCurrentChannel(), LOG_CH_NOTE);
    bool taken = false;
    std::thread other([&] {
        taken = logger.TryLock();
        if (taken)
            logger.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}
