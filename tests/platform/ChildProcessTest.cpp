/*
 * Exercises the Windows process calls on top of POSIX processes: splitting and quoting command
 * lines, starting children, exit codes, handles, program search and shell execution. Most tests
 * that start a child judge it by its exit code, and the script tests also by the text it writes to
 * the file named in OUT. Whoever receives a process handle must close it, which RunToEnd does
 * after reading the code. Environment variables, the current folder and the opener hook belong to
 * the whole test process, so a test that changes them undoes this at its end.
 */
#include "win32/ChildProcess.h"
#include "win32/File.h"
#include "win32/Memory.h"
#include "win32/PathEdge.h"
#include "win32/Process.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using testsupport::TempFolder;

namespace
{
// A script that writes each argument on its own line, then the working folder and $MARK, to $OUT.
std::string WriteArgvScript(TempFolder const& folder, std::string const& name = "argv.sh")
{
    std::string const path = folder.Path(name);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run. Its exit code 4 tells a finished run from a plain success or a failed
    // start.
    std::ofstream(path) << "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n"
                           "printf 'cwd=%s\\nmark=%s\\n' \"$(pwd)\" \"$MARK\" >> \"$OUT\"\n"
                           "exit 4\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// A file that cannot be opened gives an empty string, so a child that wrote nothing shows up as a
// text mismatch.
std::string ReadText(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes over the handle: it is closed here and must not be used afterwards. The wait comes first
// because a running process would report STILL_ACTIVE, and the odd start value of code shows up if
// no exit code was stored.
DWORD RunToEnd(HANDLE process)
{
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
}

// Needs at least one argument, as argv[0] is both the program path and the child's own first
// argument. Gives null if the child cannot start, with the reason in GetLastError.
HANDLE Spawn(std::vector<std::string> argv, DWORD* pid = nullptr)
{
    platform::ChildSpec request;
    // Copied before argv is moved from on the next line; in the other order argv[0] would no
    // longer be there to read.
    request.Program = argv[0];
    request.Argv = std::move(argv);
    return platform::SpawnChild(request, pid);
}

// Polls up to 500 times, 10 ms apart, so about five seconds. A zombie keeps its /proc entry, which
// means a vanished entry proves the child was reaped and not merely that it ended.
bool ProcessGone(DWORD pid)
{
    // Reaped children vanish from /proc; allow the watcher a moment.
    for (int i = 0; i < 500; ++i)
    {
        if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST(ChildProcessCommandLine, SplitsByTheWindowsRules)
{
    struct Row
    {
        std::wstring line;
        std::vector<std::wstring> expected;
    };
    // After the program token, backslashes are literal unless a quote follows. Then each pair
    // gives one backslash and an odd one left over makes the quote literal: two before a quote
    // give one backslash and the quote opens a group, three give one backslash and a literal
    // quote. A doubled quote inside a group gives one quote, and a pair with nothing in it gives
    // an empty argument.
    Row const rows[] = {
        {L"", {}},
        {L"prog", {L"prog"}},
        {L"prog a  b\tc", {L"prog", L"a", L"b", L"c"}},
        {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
        {L"prog a\\\\b", {L"prog", L"a\\\\b"}},
        {L"prog a\\\"b", {L"prog", L"a\"b"}},
        {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
        {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
        {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
        {L"prog \"\"", {L"prog", L""}},
        {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
        // The program token takes no escapes and ends at its closing quote.
        {L"\"C:\\dir\\\"x y", {L"C:\\dir\\", L"x", L"y"}},
        {L"C:\\a\\b.exe arg", {L"C:\\a\\b.exe", L"arg"}},
        // U+3000 is no separator for this splitter.
        {L"prog a\u3000b", {L"prog", L"a\u3000b"}},
    };
    for (Row const& row : rows)
        EXPECT_EQ(platform::SplitCommandLine(row.line), row.expected) << std::string(row.line.begin(), row.line.end());
}

TEST(ChildProcessCommandLine, QuotedArgumentsComeBackWhole)
{
    // Joining and splitting must give back the same list. An empty argument survives only in
    // quotes. A final backslash matters once its argument is quoted, since it would then escape
    // the closing quote: the one in "ends with space\" has to be doubled. The shell characters are
    // ordinary text here. The program name stays plain because that token follows rules of its
    // own.
    std::vector<std::wstring> const arguments = {L"prog",
                                                 L"",
                                                 L"plain",
                                                 L"a b",
                                                 L"tab\there",
                                                 L"new\nline",
                                                 L"quote\"inside",
                                                 L"ends\\",
                                                 L"ends with space\\",
                                                 L"\\\\server\\share\\",
                                                 L"back\\\\\"quote",
                                                 L"ideo\u3000space",
                                                 L"; touch x",
                                                 L"$(id)",
                                                 L"*"};
    std::wstring const line = platform::JoinCommandLine(arguments);
    EXPECT_EQ(platform::SplitCommandLine(line), arguments) << std::string(line.begin(), line.end());
    EXPECT_EQ(platform::QuoteCommandLineArgument(L"plain"), L"plain");
    // Quoting goes further than the splitter needs: U+3000 would not break the argument, yet it is
    // quoted, and the quotes disappear again on splitting.
    EXPECT_EQ(platform::QuoteCommandLineArgument(L"a\u3000b"), L"\"a\u3000b\"");
    EXPECT_EQ(platform::QuoteCommandLineArgument(L"a\"b"), L"\"a\\\"b\"");
}

TEST(ChildProcessCommandLine, CommandLineToArgvWIsOneBlock)
{
    int count = -1;
    LPWSTR* argv = CommandLineToArgvW(L"prog \"a b\" c", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(argv[1], L"a b");
    // A null pointer follows the counted entries, so index 3 may be read although the count is 3.
    EXPECT_EQ(argv[3], nullptr);
    // One call releases the pointer array together with its strings, so argv[1] must not be used
    // after this.
    LocalFree(argv);
    // An empty line names the program itself.
    argv = CommandLineToArgvW(L"", &count);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(count, 1);
    // The program's name comes as an absolute path in backslash form, hence the leading backslash.
    EXPECT_EQ(argv[0][0], L'\\');
    LocalFree(argv);
}

TEST(ChildProcess, ExitStatusIsTheChildsOwn)
{
    struct Row
    {
        std::vector<std::string> argv;
        DWORD code;
    };
    // A child ended by a signal reports 128 plus the signal number, so TERM gives 143. The row
    // with 255 covers the highest status a child can exit with.
    Row const rows[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"/bin/sh", "-c", "exit 3"}, 3},
        {{"/bin/sh", "-c", "exit 255"}, 255},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + 15},
    };
    for (Row const& row : rows)
    {
        HANDLE const process = Spawn(row.argv);
        ASSERT_NE(process, nullptr) << row.argv.back();
        EXPECT_EQ(RunToEnd(process), row.code) << row.argv.back();
    }
}

TEST(ChildProcess, StartFailuresHaveWin32Codes)
{
    TempFolder folder;
    std::string const garbage = folder.Path("garbage");
    std::ofstream(garbage) << "\x7f"
                              "not a program";
    ::chmod(garbage.c_str(), 0755);
    std::string const plain = folder.Path("plain.txt");
    std::ofstream(plain) << "text";
    struct Row
    {
        std::string program;
        DWORD error;
    };
    // The rows tell a missing file from a missing folder, and an unknown format from a missing
    // execute permission. The garbage file is made executable so that it fails on its content; the
    // plain one is left without that right.
    Row const rows[] = {
        {folder.Path("missing"), ERROR_FILE_NOT_FOUND},
        {folder.Path("no/such/prog"), ERROR_PATH_NOT_FOUND},
        {garbage, ERROR_BAD_EXE_FORMAT},
        {plain, ERROR_ACCESS_DENIED},
    };
    for (Row const& row : rows)
    {
        // Cleared so that the code left by the previous row cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(Spawn({row.program}), nullptr) << row.program;
        EXPECT_EQ(GetLastError(), row.error) << row.program;
    }
}

TEST(ChildProcess, WaitTimesOutAndTerminateGivesTheCode)
{
    DWORD pid = 0;
    HANDLE const process = Spawn({"/bin/sleep", "30"}, &pid);
    ASSERT_NE(process, nullptr);
    // A wait of 50 ms against a sleep of 30 seconds must time out. This leaves the child running
    // and the handle usable, so the exit code still reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(process, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // A duplicate and an opened handle share the process and see the same end.
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    HANDLE const opened = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(opened, nullptr);
    DWORD openedPid = 0;
    unsigned long long start = 0;
    // Process id and start time together identify one process, because an id can be given to a
    // later process with another start time.
    ASSERT_TRUE(platform::ProcessIdentityOfHandle(opened, openedPid, start));
    EXPECT_EQ(openedPid, pid);
    EXPECT_EQ(start, platform::ProcessStartTime(pid));
    // Without PROCESS_TERMINATE the opened handle cannot end it.
    EXPECT_FALSE(TerminateProcess(opened, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(TerminateProcess(process, 7));
    EXPECT_EQ(WaitForSingleObject(duplicate, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(opened, &code));
    EXPECT_EQ(code, 7u);
    // An ended process cannot be ended again.
    EXPECT_FALSE(TerminateProcess(process, 8));
    // Still 7: the refused call with 8 changed nothing. The three handles are closed one by one,
    // as closing one does not close the others.
    EXPECT_EQ(RunToEnd(duplicate), 7u);
    CloseHandle(opened);
    EXPECT_EQ(RunToEnd(process), 7u);
}

TEST(ChildProcess, ChildIsReapedWithEveryHandleClosed)
{
    DWORD pid = 0;
    HANDLE const process = Spawn({"/bin/sh", "-c", "exit 0"}, &pid);
    ASSERT_NE(process, nullptr);
    // Closed without a wait, possibly while the child still runs, so reaping cannot depend on the
    // owner of the handle.
    CloseHandle(process);
    EXPECT_TRUE(ProcessGone(pid)) << "child " << pid << " left as a zombie";
    // The old pid is nobody's now: opening it fails, it is never signalled.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, pid), nullptr);
}

TEST(ChildProcess, OnlyStandardHandlesReachTheChild)
{
    TempFolder folder;
    int const leaked = ::open(folder.Path("held").c_str(), O_CREAT | O_WRONLY, 0600); // no O_CLOEXEC
    // Descriptors 0 to 2 are the standard ones that a child is meant to have, so a lower number
    // would make the check meaningless.
    ASSERT_GE(leaked, 3);
    int const out = ::open(folder.Path("out").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    platform::ChildSpec request;
    request.Program = "/bin/sh";
    // The shell looks the number up in its own descriptor table. It exits with 0 on either answer,
    // so the text in the file decides and not the exit code.
    request.Argv = {"sh", "-c", "test -e /proc/self/fd/" + std::to_string(leaked) + " && echo leaked || echo clean"};
    // O_CLOEXEC keeps the descriptor itself out of the child; naming it here is what makes it the
    // child's standard output.
    request.StdOut = out;
    EXPECT_EQ(RunToEnd(platform::SpawnChild(request)), 0u);
    ::close(out);
    ::close(leaked);
    EXPECT_EQ(ReadText(folder.Path("out")), "clean\n");
}

TEST(ChildProcess, CreateProcessSplitsTheLineAndHonoursFolderAndEnvironment)
{
    TempFolder folder;
    std::string const script = WriteArgvScript(folder);
    ::mkdir(folder.Path("work").c_str(), 0700);
    std::wstring const application = platform::PosixToInternalPath(script);
    // Not const, because CreateProcessW takes a writable line. The first token only becomes the
    // child's argv[0], since the application path names the file to run. The escaped quote in c\"d
    // must arrive as c"d.
    std::wstring line = L"argv.sh \"a b\" \"; touch x\" c\\\"d \"\" $(id) *";
    std::string const out = folder.Path("out");
    // An environment block ends each entry with a null and the whole with one more. The nulls are
    // added as single characters because a literal would be cut at the first one. The flag
    // CREATE_UNICODE_ENVIRONMENT marks the block as wide text, and the é in it reaches the child
    // as the UTF-8 bytes c3 a9.
    std::wstring environment = L"OUT=" + platform::Utf8ToUtf32(out) + L'\0' + L"MARK=m\u00e9" + L'\0' + L'\0';
    std::wstring const directory = platform::PosixToInternalPath(folder.Path("work"));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(application.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               &environment[0], directory.c_str(), &startup, &info));
    EXPECT_EQ(info.dwProcessId, platform::ProcessIdOfHandle(info.hProcess));
    EXPECT_EQ(RunToEnd(info.hProcess), 4u);
    CloseHandle(info.hThread);
    EXPECT_EQ(ReadText(out), "a b\n; touch x\nc\"d\n\n$(id)\n*\ncwd=" + folder.Path("work") + "\nmark=m\xc3\xa9\n");
    // If a shell had read the line, "; touch x" would have created this file in the working
    // folder.
    EXPECT_FALSE(testsupport::PathExists(folder.Path("work/x")));
}

TEST(ChildProcess, BareProgramNamesSearchOnlyAbsolutePathEntries)
{
    TempFolder folder;
    // The process id keeps the name from matching a program that is really installed.
    std::string const unique = "vq-child-" + std::to_string(::getpid());
    std::ofstream(folder.Path(unique)) << "#!/bin/sh\nexit 9\n";
    ::chmod(folder.Path(unique).c_str(), 0755);
    // Copied into a string at once, as the later setenv calls may invalidate the pointer from
    // getenv.
    std::string const oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    std::string const oldCwd = cwd;
    // The program now lies in the current folder, so the PATH entry "." would find it if relative
    // entries were searched. The empty answer below shows that they are skipped.
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    ::setenv("PATH", (".:relative:" + oldPath).c_str(), 1);
    EXPECT_EQ(platform::FindProgramInPath(unique), "");
    ::setenv("PATH", (oldPath + ":" + folder.Path()).c_str(), 1);
    EXPECT_EQ(platform::FindProgramInPath(unique), folder.Path(unique));
    std::wstring line = platform::Utf8ToUtf32(unique);
    PROCESS_INFORMATION info{};
    // With no application name, the first token of the line is looked up in PATH, which must still
    // hold the test folder at this point.
    EXPECT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    // The expectation above does not end the test, so a failed start still reaches the lines that
    // restore PATH and the folder. The handles are touched only if there are some.
    if (info.hProcess)
    {
        EXPECT_EQ(RunToEnd(info.hProcess), 9u);
        CloseHandle(info.hThread);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
}

TEST(ChildProcess, SpawnListJoinsAndSplitsAgain)
{
    TempFolder folder;
    std::string const script = WriteArgvScript(folder);
    ::setenv("OUT", folder.Path("out").c_str(), 1);
    std::wstring const path = platform::PosixToInternalPath(script);
    // The runtime joins with single spaces: an unquoted "a b" reaches the child as two arguments.
    EXPECT_EQ(_wspawnl(_P_WAIT, path.c_str(), L"argv.sh", L"a b", L"\"c d\"", nullptr), 4);
    // Twelve characters cover the three arguments and "cwd=", which shows that no fourth argument
    // follows. The quotes inside "c d" kept that one whole.
    EXPECT_EQ(ReadText(folder.Path("out")).substr(0, 12), "a\nb\nc d\ncwd=");
    // With _P_WAIT the result is the child's exit code, and -1 means it never started. errno is
    // cleared so that ENOENT must come from the next call.
    errno = 0;
    EXPECT_EQ(_wspawnl(_P_WAIT, L"\\no\\such\\program", L"x", nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wspawnlp(_P_WAIT, L"vq-no-such-program-anywhere", L"x", nullptr), -1);
    ::unsetenv("OUT");
}

TEST(ShellExecute, DocumentsAndUrlsGoToTheOpenerProgramsRunThemselves)
{
    TempFolder folder;
    std::vector<std::string> opened;
    // Takes the place of the desktop's opener and records each target. It holds a reference to
    // opened, so it must be replaced or removed before that vector goes away. Success with a null
    // process means there is nothing to wait for.
    platform::SetDesktopOpenerHook([&](std::string const& target, HANDLE* process) {
        opened.push_back(target);
        if (process)
            *process = nullptr;
        return DWORD(ERROR_SUCCESS);
    });
    std::ofstream(folder.Path("doc.txt")) << "x";
    std::wstring const doc = folder.Internal("doc.txt");
    // ShellExecute returns its result in the shape of a handle: values above 32 mean success, the
    // rest are error codes such as SE_ERR_FNF.
    EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", doc.c_str(), nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_GT(reinterpret_cast<intptr_t>(
                  ShellExecuteA(nullptr, nullptr, "https://example.org/?a=1;b", nullptr, nullptr, SW_SHOW)),
              32);
    EXPECT_GT(reinterpret_cast<intptr_t>(
                  ShellExecuteW(nullptr, L"explore", folder.Internal().c_str(), nullptr, nullptr, SW_SHOW)),
              32);
    ASSERT_EQ(opened.size(), 3u);
    // The document and the folder reach the opener as POSIX paths, while the URL passes through
    // with its ? and ; unchanged.
    EXPECT_EQ(opened[0], folder.Path("doc.txt"));
    EXPECT_EQ(opened[1], "https://example.org/?a=1;b");
    EXPECT_EQ(opened[2], folder.Path());

    // Elevation is not supported and starts nothing.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.lpVerb = L"runas";
    info.lpFile = doc.c_str();
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    std::wstring const missing = folder.Internal("missing.txt");
    // A null verb asks for the default action, so this call gets past the refusal of runas and
    // fails on the missing file instead.
    info.lpVerb = nullptr;
    info.lpFile = missing.c_str();
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<intptr_t>(info.hInstApp), SE_ERR_FNF);
    // Still three, so neither refused call reached the opener.
    EXPECT_EQ(opened.size(), 3u);

    // No opener installed: no association.
    platform::SetDesktopOpenerHook([](std::string const&, HANDLE*) { return DWORD(ERROR_NO_ASSOCIATION); });
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, nullptr, doc.c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC);
    platform::SetDesktopOpenerHook(nullptr);

    // An executable runs with its parameters split by the Windows rules, in its own folder.
    std::string const script = WriteArgvScript(folder);
    ::setenv("OUT", folder.Path("out").c_str(), 1);
    std::wstring const program = folder.Internal("argv.sh");
    // A fresh structure drops the verb, file and result left over from the calls above.
    info = SHELLEXECUTEINFOW{};
    info.cbSize = sizeof(info);
    // Asks for the process handle to be returned; without it there would be nothing for RunToEnd
    // to wait on.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program.c_str();
    info.lpParameters = L"\"a b\" \"; touch x\"";
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(RunToEnd(info.hProcess), 4u);
    EXPECT_EQ(ReadText(folder.Path("out")), "a b\n; touch x\ncwd=" + folder.Path() + "\nmark=\n");
    ::unsetenv("OUT");
}

TEST(ShellExecute, RelativeNamesLieInTheFolderAndTheChooserUsesTheOpener)
{
    TempFolder folder;
    std::vector<std::string> opened;
    platform::SetDesktopOpenerHook([&](std::string const& target, HANDLE* process) {
        opened.push_back(target);
        if (process)
            *process = nullptr;
        return DWORD(ERROR_SUCCESS);
    });
    std::string const script = WriteArgvScript(folder);
    ::setenv("OUT", folder.Path("out").c_str(), 1);
    // The relative file name is looked up in this folder, which also becomes the child's working
    // folder. The trailing backslash must not show in either: the expected cwd has no slash at its
    // end.
    std::wstring const directory = folder.Internal() + L"\\";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = L"argv.sh";
    info.lpDirectory = directory.c_str();
    info.lpParameters = L"one";
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(RunToEnd(info.hProcess), 4u);
    EXPECT_EQ(ReadText(folder.Path("out")), "one\ncwd=" + folder.Path() + "\nmark=\n");
    // The program ran directly, without going through the opener.
    EXPECT_TRUE(opened.empty());

    // The program chooser is the desktop's opener, for programs too.
    info = SHELLEXECUTEINFOW{};
    info.cbSize = sizeof(info);
    info.lpVerb = L"openas";
    info.lpFile = L"argv.sh";
    info.lpDirectory = directory.c_str();
    EXPECT_TRUE(ShellExecuteExW(&info));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], script);
    // Removed before opened goes out of scope, since the hook refers to it.
    platform::SetDesktopOpenerHook(nullptr);
    ::unsetenv("OUT");
}
