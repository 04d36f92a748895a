// The one window search that catches, when memory runs out. This executable replaces the global allocation
// functions so that large requests can be made to fail on the thread that asks for it.
#include "YWindowTools/YWindowTools.h"

#include "FailingAllocator.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testsupport::FailLargeAllocations;

TEST(WindowToolsOutOfMemory, TitleContainsLogsOneSilentLineAndAnswersNull)
{
    // A class name whose copy cannot be had.
    std::wstring const className(1u << 20, L'c');
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    HWND found = reinterpret_cast<HWND>(1);
    {
        FailLargeAllocations const failing(2u << 20);
        found = YWindowTools::FindWindowHandle_TitleContains(className.c_str(), L"t");
    }
    EXPECT_EQ(nullptr, found);
    std::wstring const text = capture.Text(LOG_CH_ERROR);
    EXPECT_EQ(1u, capture.Count(L"Silent exception", LOG_CH_ERROR)) << text;
    EXPECT_EQ(0u, text.find(L"Silent exception\r\n")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[STD Exception - 'std::bad_alloc']")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchFunct - FindWindowHandle_TitleContains]")) << text;
    // The catch site's own source file (the build may put a folder before "YClasses").
    EXPECT_THAT(capture.RecordValue(L"CatchFile", LOG_CH_ERROR),
                testing::EndsWith(L"YClasses\\YWindowTools\\YWindowTools"))
        << text;
}
