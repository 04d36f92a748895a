/*
 * Feeds YMadExcept hand-built exception reports and checks which text lands on which log channel.
 * A test fills the public fields of the fake report, passes it to ExceptionHandler and reads the
 * lines back from a LogCapture that must exist before the call. A manual report puts its location
 * fields on the default channel, while the unhandled one puts a header and the same fields on the
 * error channel. In both, the call stack goes to the info channel between a start and an end line.
 * The last test uses no fake: it asks for a report through LogExceptionCallstack while a
 * YMadExcept instance is alive.
 */
#include "exceptions/YMadExcept.h"

#include "LogCapture.h"
#include "exceptions/LogException.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
// Lookups by index and by name read the same ordered vector. For a duplicate name the first entry
// wins, and an unknown name gives an empty string. GetItem does not check its index, which must
// lie between 0 and GetItemCount() - 1.
class FakeSections : public IMEFields
{
public:
    std::vector<std::pair<std::wstring, std::wstring>> m_Items;
    int GetItemCount() const override { return static_cast<int>(m_Items.size()); }
    std::wstring GetItem(int index) const override { return m_Items[static_cast<std::size_t>(index)].first; }
    std::wstring GetContent(std::wstring const& name) const override
    {
        for (auto const& item : m_Items)
            if (item.first == name)
                return item.second;
        return L"";
    }
};

// The stack and the sections are handed out as references to members, so the report must outlive
// their use.
class FakeReport : public IMEException
{
public:
    std::wstring GetExceptClass() const override { return L"EAccessViolation"; }
    std::wstring GetExceptMessage() const override { return L"Access violation"; }
    TExceptType GetExceptType() const override { return m_Type; }
    TExceptSource GetSource() const override { return m_Source; }
    DWORD GetCrashedThreadId() const override { return m_ThreadId; }
    TStackTrace const& GetCallstack() const override { return m_Stack; }
    IMEFields const& GetBugReportSections() const override { return m_Sections; }
    std::wstring GetBugReport_() const override { return L"full report"; }

    TExceptType m_Type = etNormal;
    TExceptSource m_Source = esManual;
    DWORD m_ThreadId = 0x1a;
    TStackTrace m_Stack;
    FakeSections m_Sections;
};

TStackItem Frame(std::uintptr_t address, DWORD rel, wchar_t const* function)
{
    TStackItem item;
    item.Addr = reinterpret_cast<void*>(address);
    item.relAddr = rel;
    item.ModuleName = L"Velquin102.so";
    item.UnitName = L"YBuffer";
    item.Line = 10;
    item.relLine = 2;
    item.FunctionName = function;
    return item;
}
} // namespace

TEST(YMadExcept, ManualReportWritesLocationOnDefaultChannelAndStack)
{
    testsupport::LogCapture capture;
    FakeReport report;
    report.m_Stack = {Frame(0x401000, 16, L"Read"), Frame(0x402000, 4, L"Main")};
    // The section of the other thread stands first, so a lookup that took the first name starting
    // with $1a would log the wrong text.
    report.m_Sections.m_Items = {{L"thread $1a2b:", L"other thread"}, {L"main thread ($1a):", L"stack text"}};
    bool handled = false;
    YMadExcept::ExceptionHandler(report, handled);
    EXPECT_TRUE(handled);

    EXPECT_TRUE(capture.Lines(LOG_CH_ERROR).empty());
    auto const location = capture.Lines(LOG_CH_DEFAULT);
    // Only the top frame, Read, supplies the location.
    ASSERT_EQ(location.size(), 6u);
    EXPECT_EQ(location[0], L"[ThID       - 0x0000001a]\r\n");
    EXPECT_EQ(location[1], L"[Addr       - 0x0000000000401000 + 16]\r\n");
    EXPECT_EQ(location[2], L"[Mod        - Velquin102.so]\r\n");
    EXPECT_EQ(location[3], L"[File       - YBuffer]\r\n");
    EXPECT_EQ(location[4], L"[Line       - 12]\r\n");
    EXPECT_EQ(location[5], L"[Funct      - Read]\r\n");

    auto const info = capture.Lines(LOG_CH_INFO);
    // Start line, section name, section text, two frames and end line make six. The Main frame at
    // index 4 is covered by this count alone.
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(info[0], L"CALLSTACK START\r\n");
    // The key 1a matches the whole token, not the start of 1a2b.
    EXPECT_EQ(info[1], L"main thread ($1a):\r\n");
    EXPECT_EQ(info[2], L"stack text\r\n");
    EXPECT_EQ(info[3], L"0x0000000000401000 + 16 Velquin102.so YBuffer 12 Read\r\n");
    EXPECT_EQ(info[5], L"CALLSTACK END\r\n");
}

TEST(YMadExcept, OtherSourcesWriteHeaderAndEmptyStackGivesEmptyFields)
{
    testsupport::LogCapture capture;
    FakeReport report;
    report.m_Source = esApplicationHandleException;
    report.m_Type = etFrozen;
    report.m_Sections.m_Items = {{L"thread $1a2b:", L"other thread"}};
    bool handled = false;
    YMadExcept::ExceptionHandler(report, handled);

    auto const errors = capture.Bare(LOG_CH_ERROR);
    // Four header lines and six location fields. An empty stack blanks the values but keeps the
    // labels, so the count stays at ten.
    ASSERT_EQ(errors.size(), 10u);
    EXPECT_EQ(errors[0], L"[Unhandled exception - 'Unhandled EAccessViolation']");
    // The raw line is looked at as well, to show that nothing precedes the bracket.
    EXPECT_EQ(capture.Lines(LOG_CH_ERROR)[0].substr(0, 1), L"[");
    EXPECT_EQ(errors[1], L"[Message    - Access violation]");
    EXPECT_EQ(errors[2], L"[Type       - Frozen]");
    EXPECT_EQ(errors[3], L"[Source     - ApplicationHandleException]");
    EXPECT_EQ(errors[4], L"[ThID       - 0x0000001a]");
    EXPECT_EQ(errors[5], L"[Addr       - ]");
    EXPECT_EQ(errors[9], L"[Funct      - ]");
    EXPECT_EQ(capture.Bare(LOG_CH_INFO), (std::vector<std::wstring>{L"CALLSTACK START", L"CALLSTACK END"}));
}

TEST(YMadExcept, AbnormalTerminationWritesWholeReport)
{
    testsupport::LogCapture capture;
    FakeReport report;
    report.m_Source = esBcbAbnormalProgramTermination;
    // The stack has a frame on purpose: for this source the full report text takes its place and
    // no frame line appears.
    report.m_Stack = {Frame(0x401000, 16, L"Read")};
    bool handled = false;
    YMadExcept::ExceptionHandler(report, handled);
    EXPECT_EQ(capture.Bare(LOG_CH_INFO),
              (std::vector<std::wstring>{L"CALLSTACK START", L"full report", L"CALLSTACK END"}));
}

TEST(YMadExcept, Names)
{
    EXPECT_EQ(YMadExcept::ToStr(etHidden), L"Hidden");
    // Numbers without a name, 3 here and 19 for the source, give Unknown.
    EXPECT_EQ(YMadExcept::ToStr(static_cast<TExceptType>(3)), L"Unknown");
    EXPECT_EQ(YMadExcept::ToStr(esUnhandledFilter), L"UnhandledFilter");
    EXPECT_EQ(YMadExcept::ToStr(static_cast<TExceptSource>(19)), L"Unknown");
}

TEST(YMadExcept, InstanceReceivesRequestedReports)
{
    testsupport::LogCapture capture;
    {
        // The inner scope destroys the handler before the log is read, so its two shutdown lines
        // are already there.
        YMadExcept handler;
        LogExceptionCallstack(LOG_CH_ERROR, false);
    }
    auto const location = capture.Lines(LOG_CH_DEFAULT);
    ASSERT_EQ(location.size(), 6u);
    // The real thread id varies, so only the 16 characters before its digits are compared.
    EXPECT_EQ(location[0].substr(0, 16), L"[ThID       - 0x");
    auto const info = capture.Bare(LOG_CH_INFO);
    // The depth of a real stack varies too. Four lines are the least: start, end and two shutdown
    // lines, which is why the end line is counted from the back.
    ASSERT_GE(info.size(), 4u);
    EXPECT_EQ(info.front(), L"CALLSTACK START");
    EXPECT_EQ(info[info.size() - 3], L"CALLSTACK END");
    EXPECT_EQ(info[info.size() - 2], L"Shutdown MadExcept...");
    EXPECT_EQ(info.back(), L"Shutdown MadExcept - OK");
}
