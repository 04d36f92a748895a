/*
 * Checks what the Windows-style system helpers answer on a POSIX host, where restart, theme and
 * permission requests are refused while file deletion really takes place. A test builds real files
 * in a TempFolder, hands the helper the backslash form from Internal() and looks at the outcome
 * through the host form from Path(). Tests that check logging create a LogCapture before the calls
 * and compare its lines afterwards.
 */
#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

extern char** environ;

namespace
{
using H = YOSHelper_MSWindows;

TEST(SystemActions, RestartIsRefusedAtTheLastStep)
{
    testsupport::LogCapture log;
    EXPECT_FALSE(YOSHelper::RestartComputer());
    auto const lines = log.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    // The line gives the same code twice, in decimal and as eight hex digits: 50 is 0x32.
    EXPECT_EQ(L"Restart computer - FAILED - EWEX - error - (50) 0x00000032", lines[0]);
}

TEST(SystemActions, NoVisualStyles)
{
    EXPECT_FALSE(H::IsThemed());
}

TEST(SystemActions, FilePermissionsAreNotChanged)
{
    testsupport::TempFolder folder;
    std::string const file = folder.Path("a.txt");
    std::ofstream(file) << "x";
    ::chmod(file.c_str(), 0640);
    testsupport::LogCapture log;
    EXPECT_FALSE(H::AddFilePermissionsToGroup(folder.Internal("a.txt"), WinBuiltinUsersSid, 0x1F01FF));
    EXPECT_FALSE(H::AddFilePermissionsToGroup(folder.Internal("missing"), WinBuiltinUsersSid, 0x1F01FF));
    struct stat st;
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    // The mask drops the file type bits that stat() puts into st_mode, leaving the 0640 set above.
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SystemActions, ErrorDialogReturns)
{
    // Passing means coming back: a dialog that waited for a button would hang the run here.
    YOSHelper::ShowErrorDialog(L"Caption", L"Message");
    YOSHelper::ShowErrorDialog(std::string("Caption"), std::string("Message"));
}

TEST(AutoDelete, FileHeldOpenByAChildIsGoneAtOnce)
{
    testsupport::TempFolder folder;
    std::string const file = folder.Path("report.xlsx");
    std::ofstream(file) << "data";
    // The child opens the file, says so through a pipe and keeps it open until it is stopped.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t child = 0;
    // The word after the script becomes $0, so the file arrives as $1. The second exec replaces
    // the shell with sleep, which keeps both descriptor 3 and the process id, so the later kill()
    // ends the very process that holds the file.
    char const* const argv[] = {"sh", "-c", "exec 3<\"$1\"; echo held; exec sleep 60", "sh", file.c_str(), nullptr};
    ASSERT_EQ(0, ::posix_spawnp(&child, "sh", &actions, nullptr, const_cast<char**>(argv), environ));
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char answer[8] = {};
    // Five bytes are "held" plus the newline. The read blocks until the child has opened the file,
    // so the deletion below cannot run too early; with the parent's write end closed, a child that
    // dies first gives 0 instead of a hang.
    EXPECT_EQ(5, ::read(ready[0], answer, sizeof(answer)));
    ::close(ready[0]);
    EXPECT_TRUE(H::StartAutoDeleteFileOnUnlock(folder.Internal("report.xlsx"), 5));
    EXPECT_FALSE(testsupport::PathExists(file));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A file already gone counts as deleted.
    EXPECT_TRUE(H::StartAutoDeleteFileOnUnlock(folder.Internal("report.xlsx"), 5));
}

TEST(AutoDelete, RefusedDeletionAndEmptyPath)
{
    testsupport::LogCapture log;
    EXPECT_FALSE(H::StartAutoDeleteFileOnUnlock(L"", 5));
    EXPECT_TRUE(log.Lines().empty());
    // Even root may not remove a file of /proc.
    EXPECT_FALSE(H::StartAutoDeleteFileOnUnlock(L"\\proc\\self\\status", 5));
    EXPECT_TRUE(testsupport::PathExists("/proc/self/status"));
    auto const lines = log.Bare(LOG_CH_ERROR);
    ASSERT_FALSE(lines.empty());
    // Only the last error line is fixed; earlier lines may come before it.
    EXPECT_EQ(L"Start auto delete - FAILED - (5) ERROR_ACCESS_DENIED", lines.back());
}
} // namespace
