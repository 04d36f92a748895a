// Child processes: the one core behind every stand-in that starts, waits for or ends a process.
// posix_spawn with an argument vector, never a shell; only the standard handles reach the child; a child is
// reaped as soon as it ends, whether or not a handle still refers to it.
#pragma once

#include "win32/Handle.h"
#include "win32/Window.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform
{
// Splits a Windows command line by CommandLineToArgvW's rules: spaces and tabs separate; "..." groups; 2n backslashes
// before a quote give n and the quote toggles; 2n+1 give n and a literal quote; "" inside quotes is a literal quote.
// The first token (the program) ends at the first blank outside quotes and takes no escapes.
std::vector<std::wstring> SplitCommandLine(std::wstring const& commandLine);
// The same rules for a line of arguments alone (no program token first).
std::vector<std::wstring> SplitCommandLineArguments(std::wstring const& arguments);
// The characters some splitter of ours takes as blanks (space, tab, CR, LF, VT, FF, U+3000): an argument that
// holds one, or a quote, is quoted.
bool IsCommandLineBlank(wchar_t c);
// Quotes one argument so that SplitCommandLine gives it back unchanged (empty → "").
std::wstring QuoteCommandLineArgument(std::wstring const& argument);
// Quotes and joins arguments into one command line.
std::wstring JoinCommandLine(std::vector<std::wstring> const& arguments);

struct ChildSpec
{
    std::string Program;           // POSIX path of the executable; never searched in PATH
    std::vector<std::string> Argv; // argv, argv[0] included (empty: Program alone)
    std::string WorkingFolder;     // POSIX path; empty: ours
    bool HasEnvironment = false;   // when true, Environment replaces ours ("NAME=value" entries)
    std::vector<std::string> Environment;
    int StdIn = -1; // descriptors the child gets as 0, 1, 2; -1: ours
    int StdOut = -1;
    int StdErr = -1;
};

// Starts a child. Answers a process handle (waitable with WaitForSingleObject, GetExitCodeProcess gives its
// real exit status: the code for an exit, 128 + N for signal N, or the code given to TerminateProcess) and its
// pid, or null with the last error set (2, 3, 5, 193 for a file that is not executable, 8, ...).
HANDLE SpawnChild(ChildSpec const& request, DWORD* pid = nullptr);

// The pid and start time (field 22 of /proc/<pid>/stat) of a process handle; false for other handles.
bool ProcessIdentityOfHandle(HANDLE process, DWORD& pid, unsigned long long& startTime);
// Sends a signal through the handle's pidfd (never to pid 0, 1 or above 0x7FFFFFFF); false with the last error
// set (ERROR_ACCESS_DENIED when the handle lacks PROCESS_TERMINATE or the process has ended).
bool SignalProcess(HANDLE process, int signal);
// Start time of a live process, field 22 of /proc/<pid>/stat (the calling process's own from /proc/self/stat); 0 when
// unreadable.
unsigned long long ProcessStartTime(DWORD pid);
// What became of the process that has the pid and the start time: gone (ended, a zombie included, or the pid taken by
// another process since), stopped (by a signal or a tracer, or frozen: ProcessFrozen), or running.
enum class ProcessLife
{
    Gone,
    Stopped,
    Running
};
ProcessLife LifeOf(DWORD pid, unsigned long long startTime);
// The same for the process that has the pid and whose start time's low 32 bits are these.
ProcessLife LifeOfLowStart(DWORD pid, std::uint32_t startTimeLow);
// Milliseconds since the system booted (CLOCK_BOOTTIME), and when the calling process started (made by fork or
// started anew) on that clock, to its start time's resolution (1/_SC_CLK_TCK s, rounded down).
long long BootMilliseconds();
long long StartBootMilliseconds();

// Finds a program as Windows' search would for a bare name: only absolute entries of PATH, never the current
// folder. A name with a separator is taken as it is. Empty when not found.
std::string FindProgramInPath(std::string const& name);

// Opens a document, folder or URL with the desktop's opener (xdg-open from /usr/local/bin, /usr/bin or /bin),
// through SpawnChild. Answers ERROR_SUCCESS, or ERROR_NO_ASSOCIATION (1155) when no opener is installed, or
// the start failure. The child handle is returned when process is given (else closed; the child is reaped).
DWORD OpenWithDesktop(std::string const& target, HANDLE* process = nullptr);
// Tests swap the opener: the hook gets the POSIX target and answers as OpenWithDesktop would. Null restores it.
using DesktopOpener = std::function<DWORD(std::string const& target, HANDLE* process)>;
void SetDesktopOpenerHook(DesktopOpener hook);
} // namespace platform

// CommandLineToArgvW: the array and its strings in one LocalAlloc block (free with LocalFree).
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

struct STARTUPINFOW
{
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

// Starts applicationName (internal path form) or else the first token of commandLine (searched in the absolute
// PATH entries when bare); argv is commandLine split by the Windows rules (else the application alone).
// environment: a block of "NAME=value\0" strings ending in an empty one, wide with CREATE_UNICODE_ENVIRONMENT.
// STARTF_USESTDHANDLES hands the three handles (file or pipe handles of this layer) to the child.
// CREATE_SUSPENDED is not supported (ERROR_NOT_SUPPORTED). hThread is a handle of the same process.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// Ends the process with SIGKILL through its pidfd; a child of ours then reports exitCode.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// _wspawnl / _wspawnlp with _P_WAIT (the exit code, or -1 with errno) or _P_NOWAIT (a process handle as
// intptr_t). The arguments end with a null pointer; they are joined and re-split by the Windows rules, as a
// Windows child would get them. _wspawnlp searches only the absolute PATH entries.
constexpr int _P_WAIT = 0;
constexpr int _P_NOWAIT = 1;
intptr_t _wspawnl(int mode, const wchar_t* path, const wchar_t* arg0, ...);
intptr_t _wspawnlp(int mode, const wchar_t* file, const wchar_t* arg0, ...);

// Shell execution. No shell here: an executable regular file runs itself (in its own folder unless a folder is
// given) with the parameters split by the Windows rules; anything else (a document, a folder, a URL) is the one
// argument of the desktop opener. The verb "runas" is not supported (ERROR_NOT_SUPPORTED, nothing started);
// null, "open", "explore" and "edit" open; "openas" always hands the file to the desktop opener. A relative file
// name is looked for in the given folder.
constexpr int SW_SHOWNORMAL = 1; // SW_HIDE and SW_SHOW come with the window functions

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;

// The ShellExecute results at or below 32 (errors).
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_DDETIMEOUT = 28;
constexpr int SE_ERR_DDEFAIL = 29;
constexpr int SE_ERR_DDEBUSY = 30;
constexpr int SE_ERR_NOASSOC = 31;
constexpr int SE_ERR_DLLNOTFOUND = 32;

struct HKEY__;
using HKEY = HKEY__*;

struct SHELLEXECUTEINFOW
{
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// TRUE when started; hInstApp is 42 on success, else the SE_ERR_* code; last error 2, 3, 5, 50, 1155 ...
// With SEE_MASK_NOCLOSEPROCESS, hProcess is the started process (else null and the child is reaped).
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
// Above 32 on success, else the SE_ERR_* code (SE_ERR_NOASSOC when there is no opener).
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
