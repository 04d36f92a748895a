/*
 * Covers the folder picker, which ends as cancelled here, and the conversion of a path into an
 * item list and back. The conversion test uses a real file for the round trip and a missing one
 * for the logged error.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "win32/ShellFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
using H = YOSHelper_MSWindows;

TEST(ShellFolders, FolderPickerIsCancelled)
{
    // Starts non-empty to show that cancelling clears the caller's text.
    std::string narrow = "\\tmp";
    EXPECT_FALSE(H::ShowFolderListDialog(narrow, "Pick", nullptr));
    EXPECT_EQ("", narrow);
    std::wstring wide = L"\\tmp";
    EXPECT_FALSE(H::ShowFolderListDialog(wide, L"Pick", nullptr));
    EXPECT_EQ(L"", wide);
}

TEST(ShellFolders, PathToIDL)
{
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("a b.txt")) << "x";
    // The caller owns the list and releases it with ILFree.
    PIDLIST_ABSOLUTE const list = H::PathToIDL(folder.Internal("a b.txt"));
    ASSERT_NE(nullptr, list);
    wchar_t path[260] = {};
    EXPECT_TRUE(::SHGetPathFromIDListW(list, path));
    EXPECT_EQ(folder.Internal("a b.txt"), path);
    ::ILFree(list);

    testsupport::LogCapture log;
    EXPECT_EQ(nullptr, H::PathToIDL(folder.Internal("missing")));
    auto const lines = log.Bare(LOG_CH_USER_ERROR);
    ASSERT_EQ(1u, lines.size());
    // 0x80070002 is Win32 error 2 wrapped as an HRESULT. Only the two ends of the line are
    // compared, so the message text between them stays open.
    std::wstring const start = L"Path to IDL - FAILED - (0x80070002) ERROR_FILE_NOT_FOUND - ";
    EXPECT_EQ(start, lines[0].substr(0, start.size()));
    std::wstring const end = L" - " + folder.Internal("missing");
    EXPECT_EQ(end, lines[0].substr(lines[0].size() - end.size()));
}
} // namespace
