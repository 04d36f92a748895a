/*
 * Covers looking up, reading, writing and extracting module resources. The executable's resources
 * come from a table that RegisterTable fills, so tests needing them call it first. Other files
 * exist only as paths whose resources cannot be read or changed, and the tests check that this
 * fails cleanly. Because several failures share the same return value, log captures and the files
 * left on disk tell them apart.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "win32/Resource.h"

#include "TempFolder.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Five separate characters without a terminating zero, so sizeof gives exactly the 5 bytes
// expected from a read.
unsigned char const kData[] = {'h', 'e', 'l', 'l', 'o'};

// The executable's own table, as a program would register it at start.
void RegisterTable()
{
    platform::AddModuleResource(nullptr, MAKEINTRESOURCEW(101), L"DATA", kData, sizeof(kData));
    // Registered but empty, unlike 103, which is left unregistered; the tests rely on that
    // difference.
    platform::AddModuleResource(nullptr, MAKEINTRESOURCEW(102), L"DATA", nullptr, 0);
}

} // namespace

TEST(ModuleResources, CompiledInResourcesAreFoundAndRead)
{
    RegisterTable();
    // The type name matches regardless of case, while the same number under another type is not
    // found.
    EXPECT_TRUE(YOSHelper_MSWindows::ResourceExists(nullptr, MAKEINTRESOURCEW(101), L"data"));
    EXPECT_FALSE(YOSHelper_MSWindows::ResourceExists(nullptr, MAKEINTRESOURCEW(103), L"DATA"));
    EXPECT_FALSE(YOSHelper_MSWindows::ResourceExists(nullptr, MAKEINTRESOURCEW(101), L"ICON"));

    // Written at the buffer's position, over what was there.
    YMemoryBuffer sink;
    sink.Write("0123456789", 10);
    // Five bytes from position 2 replace "23456", so "01" and "789" survive and the size stays 10.
    sink.Seek2(2);
    EXPECT_EQ(5u, YOSHelper_MSWindows::GetResource(nullptr, MAKEINTRESOURCEW(101), L"DATA", sink));
    EXPECT_EQ(10u, sink.Size());
    EXPECT_EQ(0, std::memcmp(sink.GetData(), "01hello789", 10));

    // Created after the lookups above, so their logging cannot affect the counts below.
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    YMemoryBuffer empty;
    // An empty resource and a missing one both return 0; only the missing one logs an error.
    EXPECT_EQ(0u, YOSHelper_MSWindows::GetResource(nullptr, MAKEINTRESOURCEW(102), L"DATA", empty));
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(0u, YOSHelper_MSWindows::GetResource(nullptr, MAKEINTRESOURCEW(103), L"DATA", empty));
    auto const lines = capture.Bare(LOG_CH_ERROR);
    // Stops the test here when the count is wrong, since lines[0] would otherwise be read from an
    // empty list.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(L"Get resource - FAILED - resource not found - (1814) ")) << lines[0];
}

TEST(ModuleResources, OtherFilesAreNeverLoadedForTheirResources)
{
    testsupport::TempFolder folder;
    // The file exists but is no module. Path gives the form used for direct file access, Internal
    // the backslash form the tested functions take.
    testsupport::WriteFileText(folder.Path() + "/mod.so", "not a module");
    std::wstring const file = folder.Internal() + L"\\mod.so";
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    EXPECT_FALSE(YOSHelper_MSWindows::ResourceExists(file, 101, 10));
    YMemoryBuffer sink;
    // A missing file is quiet, like the existence check above it; an existing file whose resources
    // cannot be read logs one error.
    EXPECT_EQ(0u, YOSHelper_MSWindows::GetResource(folder.Internal() + L"\\missing.so", 101, 10, sink));
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(0u, YOSHelper_MSWindows::GetResource(file, 101, 10, sink));
    auto lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L" - file - mod.so"));

    // Drops the earlier error so that the count of one below belongs to SetResource alone.
    capture.Clear();
    YMemoryBuffer source;
    source.Write("abc", 3);
    EXPECT_FALSE(YOSHelper_MSWindows::SetResource(file, 101, 10, source));
    lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    // 120 is the Win32 code ERROR_CALL_NOT_IMPLEMENTED; the update stops at its first step, so the
    // file must keep its content.
    EXPECT_EQ(0u, lines[0].find(L"Set resource - FAILED - begin update - (120) ")) << lines[0];
    EXPECT_EQ("not a module", testsupport::ReadFileText(folder.Path() + "/mod.so"));
}

TEST(ModuleResources, CopyResourceToFile)
{
    RegisterTable();
    testsupport::TempFolder folder;
    std::string const posix = folder.Path() + "/out.bin";
    std::wstring const target = folder.Internal() + L"\\out.bin";

    EXPECT_TRUE(YOSHelper_MSWindows::CopyResourceToFile(0x10065, "DATA", target, false)); // low 16 bits: 101
    EXPECT_EQ("hello", testsupport::ReadFileText(posix));

    testsupport::WriteFileText(posix, "keep");
    // The last argument permits overwriting; without it an existing target makes the copy fail
    // with its content intact.
    EXPECT_FALSE(YOSHelper_MSWindows::CopyResourceToFile(101, "DATA", target, false));
    EXPECT_EQ("keep", testsupport::ReadFileText(posix));
    EXPECT_TRUE(YOSHelper_MSWindows::CopyResourceToFile(101, "DATA", target, true));
    EXPECT_EQ("hello", testsupport::ReadFileText(posix));

    // A missing resource leaves the file alone; an empty one leaves an empty file.
    EXPECT_FALSE(YOSHelper_MSWindows::CopyResourceToFile(103, "DATA", target, true));
    EXPECT_EQ("hello", testsupport::ReadFileText(posix));
    // The result is false although the target was truncated, so false does not promise that the
    // old content is still there.
    EXPECT_FALSE(YOSHelper_MSWindows::CopyResourceToFile(102, "DATA", target, true));
    EXPECT_EQ("", testsupport::ReadFileText(posix));
}

TEST(ModuleResources, CopyResourceToFileLogsOneSilentLineAndItsOwnRecord)
{
    RegisterTable();
    testsupport::TempFolder folder;
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    // The destination's folder does not exist: opening it throws inside the guarded steps.
    EXPECT_FALSE(YOSHelper_MSWindows::CopyResourceToFile(101, "DATA", folder.Internal() + L"\\no\\out.bin", true));
    std::vector<std::wstring> const lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"Silent exception", lines[0]);
    std::wstring const text = capture.Text(LOG_CH_ERROR);
    // Exactly one such line is allowed: logging the exception again at another level would break
    // this.
    EXPECT_EQ(1u, capture.Count(L"Silent exception", LOG_CH_ERROR)) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchFunct - CopyResourceToFile]")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchFile  - YClasses\\YOSHelper\\YOSHelper_MSWindows]")) << text;
    // The record's function, file and line are compared as text, so changing the reported line
    // number breaks this test.
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchLine  - 1979]")) << text;
}
