// BOOST_ENABLE_ASSERT_HANDLER comes from the library's build, as for the library's own sources.
#include <boost/assert.hpp>

#include "exceptions/LogException.h"

#include "HalfBuilt.h"
#include "LogCapture.h"
#include "crash/MadExcept.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <regex>
#include <stdexcept>
#include <thread>

namespace
{
// Counts crash-report requests and how many log lines existed when each came.
std::atomic<int> g_Requests{0};
// -1 stands for no request yet, since 0 is a real answer: a report asked for before any line was
// logged.
std::atomic<int> g_LinesAtFirstRequest{-1};
// The handler is a plain function, so this pointer is its way to the capture of the running
// fixture.
testsupport::LogCapture* g_pCapture = nullptr;

void CountingHandler(IMEException const&, bool& handled)
{
    // The old value is 0 only for the first request; later ones raise the count and leave the
    // recorded number of lines alone.
    if (g_Requests++ == 0 && g_pCapture != nullptr)
        g_LinesAtFirstRequest = static_cast<int>(g_pCapture->Lines().size());
    handled = true;
}

// Registers the counting handler around each test and resets the counters first, as they are
// globals that outlive a test.
class LogExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Requests = 0;
        g_LinesAtFirstRequest = -1;
        g_pCapture = &m_Capture;
        RegisterExceptionHandler(CountingHandler, stDontSync, epMainPhase);
    }
    void TearDown() override
    {
        // The handler goes before m_Capture is destroyed with the fixture, so no later report can
        // reach a dead capture.
        UnregisterExceptionHandler(CountingHandler);
        g_pCapture = nullptr;
    }

    testsupport::LogCapture m_Capture;
};

// The clock changes from run to run, so the line is matched by its shape. The text in before is
// itself a pattern, so its brackets must come escaped.
bool IsTimeLine(std::wstring const& text, std::wstring const& before)
{
    return std::regex_match(text, std::wregex(before + L"\\[Time       - \\d\\d:\\d\\d:\\d\\d\\]\r\n"));
}

// Fails while its record is being formatted, to show that an error inside the logging stays there.
class YThrowingFormat : public YException
{
public:
    std::wstring Format(char const*, char const*, unsigned int) const override { throw std::bad_alloc(); }
};

// Its base calls Hook before this class's override is in the table.
class YWhole : public IHalfBuilt
{
public:
    // Makes the class concrete so that it can be created; the call in the base constructor does
    // not get here.
    void Hook() override {}
};
} // namespace

TEST_F(LogExceptionTest, YExceptionRecordFollowsSilentLine)
{
    try
    {
        throw YException("Read failed", 4, "Read", "YClasses\\YBuffer\\YBuffer", 120);
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "HeicToJPEGW", "main", 77);
    }
    auto const lines = m_Capture.Lines();
    // The record is a single log line with breaks inside, so three lines are the silent line, the
    // record and the time.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"Silent exception\r\n");
    EXPECT_EQ(lines[1], L"[Exception - '10YException']\r\n"
                        L"[Message    - Read failed]\r\n"
                        L"[InFunct    - Read]\r\n"
                        L"[InFile     - YClasses\\YBuffer\\YBuffer]\r\n"
                        L"[OnLine     - 120]\r\n"
                        L"[CatchFunct - HeicToJPEGW]\r\n"
                        L"[CatchFile  - main]\r\n"
                        L"[CatchLine  - 77]\r\n"
                        L"[Code       - (4) 4]\r\n");
    EXPECT_TRUE(IsTimeLine(lines[2], L""));
    for (auto const& entry : m_Capture.Entries())
        EXPECT_EQ(entry.m_Channel, LOG_CH_ERROR);
    // A plain YException asks for no crash report, unlike the std, runtime and unknown exceptions
    // in the tests below.
    EXPECT_EQ(g_Requests, 0);
}

TEST_F(LogExceptionTest, SecondMessageLines)
{
    YException e("x");
    LogException(LOG_CH_ERROR, false, e, "F", "File", 1, L"");
    LogException(LOG_CH_ERROR, false, e, "F", "File", 1, L"more");
    LogException(LOG_CH_ERROR, false, e, "F", "File", 1, nullptr);
    auto const lines = m_Capture.Lines();
    // Each call writes a record and a time, and a second message that is not null adds a line even
    // when empty: 3 + 3 + 2 = 8.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], L"[Message2   - ]\r\n");
    EXPECT_EQ(lines[5], L"[Message2   - more]\r\n");

    std::runtime_error std("boom");
    m_Capture.Clear();
    LogException(LOG_CH_ERROR, false, std, "F", "File", 1, L"");
    // Here the passed text gets a line of its own after the head, even when it is empty.
    EXPECT_EQ(m_Capture.Lines()[1], L"[Message    - ]\r\n");
}

TEST_F(LogExceptionTest, AssertionMarkersRequestOneReportBeforeTheRecord)
{
    struct Case
    {
        std::string message;
        char const* function;
        int requests;
    };
    // The marker is compared with its case, so the all-lower and all-upper forms ask for nothing.
    // It counts in the function name too: the last case has a plain message and still gives one
    // request.
    Case const cases[] = {
        {"Assertion FAILED - p != nullptr", "F", 1},    {"Boost assertion FAILED - n > 0", "F", 1},
        {"assertion failed - n > 0", "F", 0},           {"ASSERTION FAILED - n > 0", "F", 0},
        {"plain", "Assertion FAILED - in the name", 1},
    };
    for (Case const& c : cases)
    {
        // The fixture resets these once per test, so each case has to start them again.
        g_Requests = 0;
        g_LinesAtFirstRequest = -1;
        m_Capture.Clear();
        YException e(c.message, c.function, "File", 3);
        LogException(LOG_CH_ERROR, false, e, "Catch", "CatchFile", 9, nullptr);
        EXPECT_EQ(g_Requests, c.requests) << c.message;
        if (c.requests != 0)
        {
            // No line existed when the request came, so the report precedes the record.
            EXPECT_EQ(g_LinesAtFirstRequest, 0) << c.message;
        }
        EXPECT_EQ(m_Capture.Lines().size(), 2u);
    }
}

TEST_F(LogExceptionTest, StdExceptionRecord)
{
    try
    {
        throw std::runtime_error("disk gone");
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "SafeFileCopy", "YClasses\\YFileTools\\YFileTools", -3);
    }
    auto const lines = m_Capture.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"Silent exception\r\n");
    EXPECT_EQ(lines[1], L"[STD Exception - 'disk gone']\r\n");
    // The address differs between runs, so its width of 16 hex digits is checked here, and below
    // that it is not zero.
    EXPECT_TRUE(std::regex_match(lines[2], std::wregex(L"\\[Addr       - 0x[0-9a-f]{16}\\]\r\n"))) << lines[2];
    EXPECT_NE(lines[2], L"[Addr       - 0x0000000000000000]\r\n");
    EXPECT_EQ(lines[3], L"[CatchFile  - YClasses\\YFileTools\\YFileTools]\r\n");
    EXPECT_EQ(lines[4], L"[CatchFunct - SafeFileCopy]\r\n");
    // Catch line and time share one log line in this record, and the negative number keeps its
    // sign.
    EXPECT_TRUE(IsTimeLine(lines[5], L"\\[CatchLine  - -3\\]")) << lines[5];
    EXPECT_EQ(g_Requests, 1);
    // All six lines were already written when the request came, the reverse of the order for
    // assertions.
    EXPECT_EQ(g_LinesAtFirstRequest, 6);
}

TEST_F(LogExceptionTest, OutOfMemoryWritesMemoryLineFirstOnlyForExactType)
{
    try
    {
        throw std::bad_alloc();
    }
    catch (std::exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, "F", "File", 1, nullptr);
    }
    auto const info = m_Capture.Bare(LOG_CH_INFO);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].rfind(L"RAM - system - ", 0), 0u) << info[0];
    EXPECT_NE(info[0].find(L" - page - "), std::wstring::npos);
    EXPECT_EQ(info[0].find(L"nan"), std::wstring::npos);
    EXPECT_EQ(m_Capture.Lines()[0].substr(0, 1), L"[");
    // One line fewer than in the test above, because LogException called directly writes no silent
    // line.
    EXPECT_EQ(m_Capture.Lines(LOG_CH_ERROR).size(), 5u);

    m_Capture.Clear();
    try
    {
        // This type derives from std::bad_alloc, so a handler by base class would take it as well;
        // the missing memory line shows that the exact type is compared.
        throw std::bad_array_new_length();
    }
    catch (std::exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, "F", "File", 1, nullptr);
    }
    EXPECT_TRUE(m_Capture.Lines(LOG_CH_INFO).empty());
}

TEST_F(LogExceptionTest, RuntimeAndOleExceptionRecords)
{
    try
    {
        throw Exception(L"Stream read error");
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "F", "File", 2);
    }
    EXPECT_EQ(m_Capture.Lines()[1], L"[VCL Exception - 'Stream read error']\r\n");
    EXPECT_EQ(m_Capture.Lines().size(), 6u);

    m_Capture.Clear();
    try
    {
        // In an HRESULT, 0x8007 in the upper half marks a Win32 error and the lower half is its
        // number, here 2, which the record names ERROR_FILE_NOT_FOUND.
        throw EOleException(L"not there", static_cast<HRESULT>(0x80070002u), L"Decoder");
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "F", "File", 2);
    }
    auto const lines = m_Capture.Lines();
    // Code and source add two lines to the six of the runtime exception above.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], L"[VCL EOleException - 'not there']\r\n");
    EXPECT_EQ(lines[2], L"[Code       - (0x80070002) ERROR_FILE_NOT_FOUND]\r\n");
    EXPECT_EQ(lines[3], L"[Source     - Decoder]\r\n");
    EXPECT_EQ(lines[4].substr(0, 15), L"[Addr       - 0");
    // Clear empties the capture but not this counter, so 2 covers both exceptions.
    EXPECT_EQ(g_Requests, 2);
}

TEST_F(LogExceptionTest, RecordWithoutSilentLine)
{
    try
    {
        throw YException("inner");
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_WARNING);
    }
    auto const lines = m_Capture.Lines(LOG_CH_WARNING);
    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 can match only at the start, so this checks how the record begins.
    EXPECT_EQ(lines[0].rfind(L"[Exception - '10YException']\r\n[Message    - inner]", 0), 0u);
    // GoogleTest puts the code of a test into a method called TestBody, and the macro picks up
    // that name by itself.
    EXPECT_NE(lines[0].find(L"[CatchFunct - TestBody]"), std::wstring::npos);
    EXPECT_NE(lines[0].find(L"[CatchFile  - "), std::wstring::npos);
    EXPECT_EQ(lines[0].find(L".cpp"), std::wstring::npos);
}

TEST_F(LogExceptionTest, UnknownExceptionHasNoAddress)
{
    try
    {
        throw 42;
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "F", "File", 7, L"extra");
    }
    auto const lines = m_Capture.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], L"[Unknown Exception]\r\n");
    EXPECT_EQ(lines[2], L"[Message    - extra]\r\n");
    // The catch file follows the message directly; a std exception's record has its address line
    // before the catch file.
    EXPECT_EQ(lines[3], L"[CatchFile  - File]\r\n");
    EXPECT_EQ(g_Requests, 1);
}

TEST_F(LogExceptionTest, NeverThrowsIntoTheCaller)
{
    YThrowingFormat e;
    // Format throws in this call, which leaves no line ahead of those read below: index 0 is the
    // silent line of the next call, index 1 its head.
    EXPECT_NO_THROW(LogException(LOG_CH_ERROR, false, e, "F", "File", 1, nullptr));
    EXPECT_NO_THROW(LogCurrentException(LOG_CH_ERROR, false, "F", "File", 1));
    // Outside any handler the current exception is unknown.
    EXPECT_EQ(m_Capture.Lines()[1], L"[Unknown Exception]\r\n");
    // The lock is free again: another thread can log.
    std::thread([] { YLogLine(LOG_CH_INFO) << "after"; }).join();
    // Were the lock still held, the test would hang at the join above and not fail here.
    EXPECT_TRUE(m_Capture.Contains("after"));
}

TEST_F(LogExceptionTest, FailedChecksThrow)
{
    try
    {
        // Called directly, so that function, file and line are known values; BOOST_ASSERT below
        // reaches the same handler with its own place in the source.
        boost::assertion_failed("n > 0", "Parse", "YClasses\\YBox\\YBox", 31);
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Boost assertion FAILED - n > 0");
        EXPECT_STREQ(e.Function(), "Parse");
        EXPECT_EQ(e.Line(), 31u);
        LogException(LOG_CH_ERROR, false, e, "F", "File", 1, nullptr);
        EXPECT_EQ(g_Requests, 1);
    }
    try
    {
        int const n = 0;
        BOOST_ASSERT(n > 0);
        // Reached only if the assertion does not throw; FAIL records the failure and returns from
        // the test.
        FAIL();
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Boost assertion FAILED - n > 0");
    }
    try
    {
        // The runtime's hook for pure virtual calls, called by hand: it must throw an Exception
        // and not end the program.
        _pure_error_();
    }
    catch (Exception& e)
    {
        EXPECT_EQ(e.Message, L"Pure virtual function called");
    }
    LogExceptionCallstack(LOG_CH_ERROR, true);
    // One request came from LogException above and one from this call; throwing from a failed
    // check adds none.
    EXPECT_EQ(g_Requests, 2);
}

TEST(PureVirtualCall, ReachesTheLibrarysHandler)
{
    try
    {
        // The exception leaves the base constructor, so the object never comes to exist and no
        // destructor runs for it.
        YWhole whole;
        FAIL() << "the pure virtual call returned";
    }
    catch (Exception& e)
    {
        EXPECT_EQ(e.Message, L"Pure virtual function called");
    }
}

// Does without the fixture, so CountingHandler is not registered and the report's text reaches
// stderr.
TEST(CrashReportOfYException, NamesTheClassAndMessage)
{
    ::testing::internal::CaptureStderr();
    try
    {
        throw YException("Read failed");
    }
    catch (...)
    {
        LogExceptionCallstack(LOG_CH_ERROR, false);
    }
    std::string const text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("10YException"), std::string::npos) << text;
    EXPECT_NE(text.find("Read failed"), std::string::npos) << text;
}
