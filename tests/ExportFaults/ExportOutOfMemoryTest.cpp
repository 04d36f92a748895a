// The conversion exports when memory runs out: E_FAIL and the export's own exception record, never another value.
// This executable replaces the global allocation functions so that large requests can be made to fail.
#include "HeicToJPEG.h"
#include "TempFolder.h"
#include "FailingAllocator.h"
#include "LogCapture.h"
#include "YAppSettings.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::FailLargeAllocations;

TEST(ExportOutOfMemory, ABadAllocAnswersFailWithTheExportsRecord)
{
    testsupport::TempFolder programData;
    ::setenv("PROGRAMDATA", programData.Path().c_str(), 1);
    // A command line whose copy cannot be had.
    std::wstring wide(2u << 20, L'a');
    std::string narrow(2u << 20, 'a');
    for (bool narrowForm : {false, true})
    {
        SCOPED_TRACE(narrowForm);
        testsupport::LogCapture capture;
        HRESULT result = S_OK;
        {
            FailLargeAllocations const failing(4u << 20);
            result =
                narrowForm ? HeicToJPEG(nullptr, nullptr, &narrow[0], 0) : HeicToJPEGW(nullptr, nullptr, &wide[0], 0);
        }
        EXPECT_EQ(result, E_FAIL);
        if (!narrowForm)
        {
            EXPECT_TRUE(capture.Contains("Silent exception"));
            EXPECT_TRUE(capture.Contains("[CatchFunct - HeicToJPEGW]"));
            EXPECT_TRUE(capture.Contains("[CatchFile  - main]"));
        }
    }
    CloseAppLog();
    ::unsetenv("PROGRAMDATA");
}
