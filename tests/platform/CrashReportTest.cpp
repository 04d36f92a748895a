/*
 * Checks what a registered handler learns from HandleException, what is printed when no handler
 * takes the report, which address ExceptAddr gives, and the size rules of the memory queries. The
 * first test must unregister its handler, because the second expects its report on stderr and
 * Recorder would claim it.
 */
#include "crash/MadExcept.h"
#include "vcl/Exception.h"
#include "win32/Memory.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// The handler's parameters leave no room for a test's own data, so Recorder copies its findings
// here for the test to read afterwards.
std::wstring g_Class;
std::wstring g_Message;
DWORD g_ThreadId = 0;
std::size_t g_Frames = 0;
bool g_SectionFound = false;

void Recorder(IMEException const& report, bool& handled)
{
    g_Class = report.GetExceptClass();
    g_Message = report.GetExceptMessage();
    g_ThreadId = report.GetCrashedThreadId();
    g_Frames = report.GetCallstack().size();
    // Cleared for each report, then set by the first section with any content.
    g_SectionFound = false;
    IMEFields const& sections = report.GetBugReportSections();
    for (int i = 0; i < sections.GetItemCount(); ++i)
        g_SectionFound = g_SectionFound || !sections.GetContent(sections.GetItem(i)).empty();
    handled = true;
}
} // namespace

TEST(CrashReport, HandlersReceiveTheCurrentExceptionAndStack)
{
    ASSERT_TRUE(RegisterExceptionHandler(Recorder, stDontSync, epMainPhase));
    try
    {
        throw EOleException(L"ole failure", 5, L"src");
    }
    catch (...)
    {
        // No argument names the exception, so the call has to stand inside the catch block, while
        // the exception is current.
        HandleException(etNormal, nullptr, nullptr, true, 0, 0, nullptr, esManual, nullptr, 0, nullptr);
    }
    EXPECT_TRUE(UnregisterExceptionHandler(Recorder));
    EXPECT_FALSE(UnregisterExceptionHandler(Recorder));
    EXPECT_EQ(g_Class, L"EOleException");
    EXPECT_EQ(g_Message, L"ole failure");
    EXPECT_EQ(g_ThreadId, GetCurrentThreadId());
    EXPECT_GT(g_Frames, 0u);
    EXPECT_TRUE(g_SectionFound);
}

TEST(CrashReport, UnhandledReportGoesToStderr)
{
    ::testing::internal::CaptureStderr();
    try
    {
        throw std::runtime_error("disk gone");
    }
    catch (...)
    {
        HandleException(etNormal, nullptr, nullptr, true, 0, 0, nullptr, esManual, nullptr, 0, nullptr);
    }
    std::string const text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("std::runtime_error"), std::string::npos) << text;
    EXPECT_NE(text.find("disk gone"), std::string::npos) << text;
    EXPECT_NE(text.find("0x"), std::string::npos) << text;
}

TEST(CrashReport, ExceptAddrIsTheHandledObject)
{
    EXPECT_EQ(ExceptAddr(), nullptr);
    try
    {
        throw Exception("x");
    }
    catch (Exception& e)
    {
        // Caught by reference: a copy would have another address than the object thrown.
        EXPECT_EQ(ExceptAddr(), static_cast<void*>(&e));
    }
}

TEST(MemoryStatus, LengthIsChecked)
{
    MEMORYSTATUSEX status{};
    // The caller states the structure's size before the call, and a wrong one is refused.
    status.dwLength = 12;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    // Two 4-byte and seven 8-byte fields: 8 + 56 = 64.
    EXPECT_EQ(sizeof(status), 64u);
    EXPECT_LE(status.ullAvailPageFile, status.ullTotalPageFile);
    PROCESS_MEMORY_COUNTERS counters{};
    EXPECT_EQ(sizeof(counters), 72u);
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
    EXPECT_GT(counters.WorkingSetSize, 0u);
}
