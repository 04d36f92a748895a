/*
 * Calls both dialog functions with stderr captured, and compares the box written there as UTF-8
 * with the lines logged on the info channel.
 */
#include "exceptions/ErrorDialog.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

TEST(ErrorDialog, LogsShowingAndClosingAndWritesTheBoxToStderr)
{
    testsupport::LogCapture capture;
    ::testing::internal::CaptureStderr();
    ShowErrorDialog(L"Datei fehlt \u00fc", nullptr);
    std::string const box = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("Datei fehlt \xc3\xbc"), std::string::npos) << box;
    // ShowErrorDialog logs its own line and then the basic dialog's, so one call leaves two lines
    // for showing and two for closing.
    EXPECT_EQ(capture.Bare(LOG_CH_INFO), (std::vector<std::wstring>{L"GUI Show error dialog - Datei fehlt \u00fc",
                                                                    L"GUI Show error dialog basic - Datei fehlt \u00fc",
                                                                    L"Error dialog closed", L"Error dialog closed"}));
}

TEST(ErrorDialog, NarrowAndEmptyTexts)
{
    testsupport::LogCapture capture;
    ::testing::internal::CaptureStderr();
    ShowErrorDialogBasic("");
    ShowErrorDialogBasic("narrow \xc3\xa9");
    std::string const box = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("narrow \xc3\xa9"), std::string::npos);
    // An empty text is logged all the same, its line ending right after the dash and space.
    EXPECT_EQ(capture.Bare(LOG_CH_INFO),
              (std::vector<std::wstring>{L"GUI Show error dialog basic - ", L"Error dialog closed",
                                         L"GUI Show error dialog basic - narrow \u00e9", L"Error dialog closed"}));
}
