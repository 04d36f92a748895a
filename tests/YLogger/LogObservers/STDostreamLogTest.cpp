/*
 * Sends log lines through a YLogger into a YSTDostreamLog and compares the text in the stream and
 * the console attributes set on the way. ColorRecorder takes those attributes from the platform
 * hook instead of reading a console. In the sink tests the recorder is set up after the sink is
 * attached and read once the statement or call has ended. The last test calls YWindowsConsole
 * directly.
 */
#include "YLogger/YLogger.h"
#include "YLogger/YSTDostreamLog.h"
#include "YWindowTools/YWindowsConsole.h"
#include "win32/Console.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <streambuf>
#include <vector>

namespace
{
// Records the console attributes set while it lives.
class ColorRecorder
{
public:
    ColorRecorder()
    {
        // The hook holds this, so the recorder must stay at one address until its destructor puts
        // the earlier hook back; nested recorders must end in reverse order.
        m_Previous = platform::SetConsoleAttributeHook([this](HANDLE, WORD attribute) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Colors.push_back(attribute);
        });
    }
    ~ColorRecorder() { platform::SetConsoleAttributeHook(m_Previous); }
    std::vector<WORD> Colors()
    {
        // The copy is made under the lock that the hook takes, so a caller never compares a vector
        // that is still growing.
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Colors;
    }

private:
    std::mutex m_Lock;
    std::vector<WORD> m_Colors;
    platform::ConsoleAttributeHook m_Previous;
};

std::string Bare(std::string const& line)
{
    // "[hh:mm:ss] " in front
    return line.size() > 11 && line[0] == '[' ? line.substr(11) : line;
}

class FailingBuffer : public std::streambuf
{
protected:
    // No put area is set, so the first character written lands here, and eof makes the stream set
    // badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};
} // namespace

TEST(STDostreamLog, LinesAreColouredByChannelAndTheColourGoesBack)
{
    struct Case
    {
        unsigned long long channel;
        std::vector<WORD> colors;
    };
    // Each row lists the attributes in the order they are set: the channel's colour, then 7 again.
    // An empty list means the line sets none at all.
    Case const cases[] = {
        {LOG_CH_ERROR, {12, 7}},      {LOG_CH_WARNING, {14, 7}}, {4, {15, 7}},         {LOG_CH_NOTE, {10, 7}},
        {LOG_CH_USER_ERROR, {13, 7}}, {LOG_CH_INFO, {}},         {LOG_CH_DEFAULT, {}},
    };
    for (auto const& c : cases)
    {
        YLogger logger;
        std::ostringstream out;
        YSTDostreamLog sink(&out);
        logger.Attach(&sink);
        ColorRecorder recorder;
        YLogLine(logger, c.channel) << "gr\u00fc\u00df";
        EXPECT_EQ("gr\xc3\xbc\xc3\x9f\r\n", Bare(out.str())) << c.channel;
        EXPECT_EQ(c.colors, recorder.Colors()) << c.channel;
    }
}

TEST(STDostreamLog, TheWideStreamWinsAndDepthIndents)
{
    YLogger logger;
    std::ostringstream narrow;
    std::wostringstream wide;
    YSTDostreamLog sink(&narrow);
    sink.SetStream(&wide);
    logger.Attach(&sink);
    // Each call adds one level on the channel the line uses, so depth 2 gives two tabs before the
    // marker.
    logger.TreeDepthPlus(LOG_CH_INFO);
    logger.TreeDepthPlus(LOG_CH_INFO);
    YLogLine(logger, LOG_CH_INFO, false) << "deep";
    EXPECT_EQ(L"\t\t\\_ deep\r\n", wide.str());
    EXPECT_TRUE(narrow.str().empty());
}

// The indentation and the text reach a wide stream as code points and a narrow one as UTF-8: the same line.
TEST(STDostreamLog, WideAndNarrowStreamsCarryTheSameIndentedLine)
{
    YLogger logger;
    std::ostringstream narrow;
    std::wostringstream wide;
    YSTDostreamLog narrowSink(&narrow);
    YSTDostreamLog wideSink(&wide);
    logger.Attach(&narrowSink);
    logger.Attach(&wideSink);
    logger.TreeDepthPlus(LOG_CH_NOTE);
    YLogLine(logger, LOG_CH_NOTE, false) << L"gr\u00fc\u00df \u20ac\U0001D11E";
    EXPECT_EQ(L"\t\\_ gr\u00fc\u00df \u20ac\U0001D11E\r\n", wide.str());
    EXPECT_EQ("\t\\_ gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xf0\x9d\x84\x9e\r\n", narrow.str());
}

TEST(STDostreamLog, MaskAndClearMessages)
{
    YLogger logger;
    std::ostringstream out;
    YSTDostreamLog sink(&out);
    sink.SetChannel(LOG_CH_ERROR);
    logger.Attach(&sink);
    YLogLine(logger, LOG_CH_WARNING, false) << "not mine";
    EXPECT_TRUE(out.str().empty());

    // Clear has to reset the stream state; without this bit the check for good() would pass
    // anyway.
    out.setstate(std::ios::failbit);
    ColorRecorder recorder;
    logger.Clear(LOG_CH_ERROR);
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ((std::vector<WORD>{12, 7}), recorder.Colors());
}

TEST(STDostreamLog, AFailingStreamLosesTheLineButResetsTheColour)
{
    YLogger logger;
    FailingBuffer buffer;
    std::ostream broken(&buffer);
    // A failed write now throws instead of only setting a flag, so the return to 7 must also
    // happen when an exception passes.
    broken.exceptions(std::ios::badbit);
    YSTDostreamLog sink(&broken);
    logger.Attach(&sink);
    ColorRecorder recorder;
    YLogLine(logger, LOG_CH_ERROR, false) << "lost";
    EXPECT_EQ((std::vector<WORD>{12, 7}), recorder.Colors());
}

TEST(WindowsConsole, ColoursAndTheAbsentConsole)
{
    struct Case
    {
        void (*set)(bool);
        WORD bright;
        WORD dark;
    };
    Case const cases[] = {
        {&YWindowsConsole::ColorRed, 12, 4},   {&YWindowsConsole::ColorGreen, 10, 2},
        {&YWindowsConsole::ColorBlue, 9, 1},   {&YWindowsConsole::ColorYellow, 14, 6},
        {&YWindowsConsole::ColorWhite, 15, 7}, {&YWindowsConsole::ColorPink, 13, 5},
    };
    ColorRecorder recorder;
    std::vector<WORD> expected;
    for (auto const& c : cases)
    {
        c.set(true);
        c.set(false);
        // One recorder sees all the calls, so the list grows as 12, 4, 10, 2 and so on; bright is
        // dark plus 8 in each row.
        expected.push_back(c.bright);
        expected.push_back(c.dark);
    }
    EXPECT_EQ(expected, recorder.Colors());

    // No new console can be made here: Open leaves the streams alone.
    YWindowsConsole::Open();
    EXPECT_FALSE(YWindowsConsole::IsOpen());
    YWindowsConsole::Close();
    EXPECT_FALSE(YWindowsConsole::AttachToParentConsole());
}
