/*
 * Checks starting, listing, ending and waiting for processes, mostly with real children. Tests
 * that need a child copy the helper program under a unique name, so name patterns reach only that
 * test's own processes, and the argument string scripts what the child does. Results are read
 * through Win32-style handles and exit codes, and from /proc where a child's state must be seen
 * from outside. Where a change takes an unknown time, WaitUntil polls for it instead of relying on
 * a fixed delay.
 */
#include "LogCapture.h"
#include "TempFolder.h"

#include "YSystem/YSystem.h"

#include "win32/ChildProcess.h"
#include "win32/PathEdge.h"
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A copy of the helper under a name no other process has; tests end only their own children.
class Helper
{
public:
    Helper()
    {
        // The process id separates test programs running at the same time, and the counter
        // separates helpers within one. In process 4321 the second helper is "vqhelper4321x2".
        static int counter = 0;
        m_Name = "vqhelper" + std::to_string(::getpid()) + "x" + std::to_string(++counter);
        m_Posix = m_Folder.Path(m_Name);
        std::ifstream in(VQ_PROCESS_HELPER, std::ios::binary);
        std::ofstream out(m_Posix, std::ios::binary);
        out << in.rdbuf();
        // The copy must be closed before it is started: part of it may still be buffered, and
        // Linux refuses to execute a file that is open for writing.
        out.close();
        ::chmod(m_Posix.c_str(), 0755);
    }
    std::wstring Path() const { return m_Folder.Internal(m_Name); }
    // Widening each char by itself is enough because the name holds only ASCII letters and digits.
    std::wstring Name() const { return std::wstring(m_Name.begin(), m_Name.end()); }
    testsupport::TempFolder const& Folder() const { return m_Folder; }

private:
    testsupport::TempFolder m_Folder;
    std::string m_Name;
    std::string m_Posix;
};

// A failed listing fails the test here, so callers can read an empty result as "nothing matched".
std::vector<std::wstring> Listed(std::wstring const& filter)
{
    std::vector<std::wstring> paths;
    EXPECT_TRUE(YSystem::ListProcesses(filter, paths));
    return paths;
}

// Children of ours that ended and were not reaped.
int Zombies()
{
    int count = 0;
    DIR* proc = ::opendir("/proc");
    // If /proc could not be opened the loop ends at once and the count is 0.
    while (dirent* entry = proc ? ::readdir(proc) : nullptr)
    {
        // Entries of /proc that are not processes give no usable stat line and are skipped, as is
        // a process that vanishes during the walk.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // The program name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are read after the last one. From "12 (a) b) Z 77" this gives state Z and parent
        // 77.
        std::size_t const close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
            state == 'Z')
            ++count;
    }
    if (proc)
        ::closedir(proc);
    return count;
}

// Waits until the condition holds, at most about 30 s.
bool WaitUntil(std::function<bool()> const& condition)
{
    // 3000 rounds of 10 ms make the 30 s. The check after the loop still counts a condition that
    // came true during the last sleep.
    for (int i = 0; i < 3000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Whether the process ignores SIGTERM, as its signal masks in /proc say.
bool IgnoresTerm(DWORD pid)
{
    // The SigIgn line is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so bit
    // 14 (0x4000) decides. If the process is gone the file cannot be read and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}
} // namespace

TEST(Processes, ListKillAndWait)
{
    Helper helper;
    PROCESS_INFORMATION info{};
    // This overload returns an error code, so 0 means the child was started; the overloads further
    // down return a bool.
    ASSERT_EQ(0u, YSystem::StartProcess(helper.Path(), L"sleep=20000", L"", info));
    DWORD const pid = info.dwProcessId;
    std::wstring const pattern = L"*\\" + helper.Name();
    EXPECT_EQ(std::vector<std::wstring>{helper.Path()}, Listed(pattern));
    EXPECT_EQ(1, YSystem::IsProcessRunning(pid));
    EXPECT_EQ(static_cast<DWORD>(::getpid()), YSystem::GetParentProcessID(pid));
    // The child sleeps for 20 s, so a wait of 100 ms has to time out.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(info.hProcess, 100));
    // Without '*' the pattern must equal the whole path: nothing; the kill matches by substring.
    EXPECT_TRUE(Listed(helper.Name()).empty());
    EXPECT_TRUE(YSystem::KillProcessNoHWND(helper.Name(), 1000, false));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(info.hProcess, 5000));
    // Starting from 99 shows that the 0 checked below was really written by the call.
    DWORD code = 99;
    EXPECT_TRUE(::GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(WaitUntil([&] { return YSystem::IsProcessRunning(pid) == 0; }));
    EXPECT_TRUE(Listed(pattern).empty());
    // Nothing left to end: true, and the reaped child's old handle signals nothing.
    EXPECT_TRUE(YSystem::KillProcessNoHWND(pattern, 100, false));
    // The process has already ended, so the call fails and the code 5 asked for must not replace
    // the recorded 0.
    EXPECT_FALSE(YSystem::SafeTerminateProcess(info.hProcess, 5, 100));
    EXPECT_EQ(ERROR_PROCESS_ABORTED, ::GetLastError());
    EXPECT_TRUE(::GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(0u, code);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
}

TEST(Processes, SafeTerminationEndsAProcessThatIgnoresTheRequest)
{
    Helper helper;
    PROCESS_INFORMATION info{};
    ASSERT_EQ(0u, YSystem::StartProcess(helper.Path(), L"noterm sleep=20000", L"", info));
    // The child needs a moment before it ignores SIGTERM. A request sent earlier would end it at
    // once, and the forced ending would go untested.
    EXPECT_TRUE(WaitUntil([&] { return IgnoresTerm(info.dwProcessId); }));
    // The request goes unheeded for 300 ms, after which the true allows ending the child by force.
    EXPECT_TRUE(YSystem::KillProcessNoHWND(L"*\\" + helper.Name(), 300, true));
    // A wait of 0 ms only looks at the state, so the child must already have ended when the kill
    // returned.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(info.hProcess, 0));
    // Ended by force, with the code asked for, not by the request.
    DWORD ended = 99;
    EXPECT_TRUE(::GetExitCodeProcess(info.hProcess, &ended));
    EXPECT_EQ(0u, ended);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);

    PROCESS_INFORMATION polite{};
    ASSERT_EQ(0u, YSystem::StartProcess(helper.Path(), L"sleep=20000", L"", polite));
    // This child gives way to the request within the 5 s. Its code is therefore 128 + 15 = 143,
    // and the 4 meant for a forced ending is not used.
    EXPECT_TRUE(YSystem::SafeTerminateProcess(polite.hProcess, 4, 5000));
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(polite.hProcess, &code));
    EXPECT_EQ(128u + 15u, code);
    ::CloseHandle(polite.hProcess);
    ::CloseHandle(polite.hThread);
}

TEST(Processes, TerminateGivesTheCode)
{
    Helper helper;
    PROCESS_INFORMATION info{};
    ASSERT_EQ(0u, YSystem::StartProcess(helper.Path(), L"sleep=20000", L"", info));
    // Unlike the polite request above, this ending reports exactly the code the caller passed.
    EXPECT_TRUE(::TerminateProcess(info.hProcess, 7));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(info.hProcess, 5000));
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(7u, code);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
}

TEST(Processes, NoWindowsHere)
{
    // The made-up handle shows that a search that finds nothing leaves the caller's variable as it
    // was.
    HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_FALSE(YSystem::FindProcess(L"*", &window));
    EXPECT_EQ(reinterpret_cast<HWND>(0x1234), window);
    // With no windows to act on these three calls report success, and even the pattern "*" ends
    // nothing: the test process itself runs on.
    EXPECT_TRUE(YSystem::BringProcessToFront(L"*"));
    EXPECT_TRUE(YSystem::KillProcess(L"*", 100, true));
    EXPECT_TRUE(YSystem::CloseProcess(L"*", 100));
    YPSAPI psapi;
    EXPECT_TRUE(GetProcessPath(0, &psapi).empty());
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t const n = ::readlink("/proc/self/exe", self, sizeof(self));
    ASSERT_GT(n, 0);
    EXPECT_EQ(platform::PosixToInternalPath(std::string(self, static_cast<std::size_t>(n))),
              GetProcessPath(::getpid(), &psapi));
    // The id is far above the largest one Linux hands out (4194304), so no process can have it.
    EXPECT_EQ(0, YSystem::IsProcessRunning(0x7FFFFFF0u));
}

TEST(Processes, CaptureOutputArgumentsFolderAndEnvironment)
{
    Helper helper;
    std::string output;
    std::uint32_t code = 0;
    // 70000 bytes are more than the usual 65536 a Linux pipe holds. The output must be read while
    // the child runs; waiting for its end first would leave both sides stuck.
    ASSERT_TRUE(YSystem::StartProcess(helper.Path(), L"h bytes=70000 exit=3", L"", false, output, code));
    EXPECT_EQ(70000u, output.size());
    EXPECT_EQ(std::string(70000, 'x'), output);
    EXPECT_EQ(3u, code);

    ::setenv("VQ_SYSTEM_TEST", "seen", 1);
    // The first word becomes argv[0], and quotes group words as in a Windows command line. The
    // variable must be set before this call because the child gets its environment when it starts.
    // "stdin=0" shows that its input ends at once.
    ASSERT_TRUE(YSystem::StartProcess(helper.Path(), L"h \"a b\" \"; touch x\" argv cwd env=VQ_SYSTEM_TEST stdin",
                                      helper.Folder().Internal(), true, output, code));
    ::unsetenv("VQ_SYSTEM_TEST");
    EXPECT_EQ(0u, code);
    EXPECT_NE(std::string::npos, output.find("argv[0]=h\nargv[1]=a b\nargv[2]=; touch x\nargv[3]=argv\n")) << output;
    EXPECT_NE(std::string::npos, output.find("cwd=" + helper.Folder().Path() + "\n")) << output;
    EXPECT_NE(std::string::npos, output.find("env VQ_SYSTEM_TEST=seen\n")) << output;
    EXPECT_NE(std::string::npos, output.find("stdin=0\n")) << output;
    // The child ran in this folder, so a shell acting on "; touch x" would have left the file
    // here.
    EXPECT_FALSE(testsupport::PathExists(helper.Folder().Path("x")));

    testsupport::LogCapture capture;
    EXPECT_FALSE(YSystem::StartProcess(helper.Folder().Internal("missing"), L"h", L"", false, output, code));
    EXPECT_TRUE(capture.Contains("Start process - FAILED - ")) << capture.Text();
    EXPECT_TRUE(capture.Contains("(2) ")) << capture.Text();
}

TEST(Processes, WaitingAndFreeStarts)
{
    Helper helper;
    std::uint32_t code = 0;
    // With true the call waits and hands over the child's exit code. A code other than 0 is still
    // a successful start, and the last error stays 0.
    EXPECT_TRUE(YSystem::StartProcess(helper.Path(), L"exit=9", L"", true, code));
    EXPECT_EQ(9u, code);
    EXPECT_EQ(0u, ::GetLastError());
    // Without waiting there is no exit code to give, so the 77 must survive the call.
    code = 77;
    EXPECT_TRUE(YSystem::StartProcess(helper.Path(), L"exit=0", L"", false, code));
    EXPECT_EQ(77u, code);
    // The child is reaped although no handle is left.
    EXPECT_TRUE(WaitUntil([] { return Zombies() == 0; }));
    EXPECT_FALSE(YSystem::StartProcess(helper.Folder().Internal("missing"), L"", L"", true, code));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ::GetLastError());

    PROCESS_INFORMATION info{};
    DWORD const normal = YSystem::StartProcessNormalRights(helper.Path(), L"exit=4", L"", info, false);
    // The outcome depends on who runs the tests: root gets an error code, while any other user
    // gets a child whose handles must be closed.
    if (::geteuid() == 0)
    {
        EXPECT_EQ(1400u, normal);
    }
    else
    {
        ASSERT_EQ(0u, normal);
        ::WaitForSingleObject(info.hProcess, INFINITE);
        ::CloseHandle(info.hProcess);
        ::CloseHandle(info.hThread);
    }
}

TEST(Processes, ShellExecution)
{
    Helper helper;
    testsupport::LogCapture capture;
    // With waiting on, the return value is the child's own exit code.
    EXPECT_EQ(5, YSystem::ShellExec(helper.Path(), L"exit=5", false, true));
    EXPECT_EQ(std::vector<std::wstring>{L"Start app - OK - return value - 5 - " + helper.Path()},
              capture.Bare(LOG_CH_INFO));
    capture.Clear();
    // A refused start returns the error number negated, so it can be told from an exit code such
    // as the 5 above: error 50 in the log, -50 here.
    EXPECT_EQ(-50, YSystem::ShellExec(helper.Path(), L"exit=5", true, true));
    EXPECT_TRUE(capture.Contains("Start app - FAILED - (50) ", LOG_CH_ERROR));
}
