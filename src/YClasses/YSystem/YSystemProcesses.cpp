/*
 * Finds, ends and starts processes, and captures the output of a child. The searches by name
 * lower-case the name, note whether it holds '*', and compare it with the path that GetProcessPath
 * finds for a window or a process id. The window callbacks get their state through the LPARAM;
 * returning FALSE stops the walk and leaves the answer in that state. Several functions report
 * failure through the last error, so they save it before closing handles and set it again
 * afterwards.
 */
#include "YSystem/YSystem.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "YWindowTools/YWindowTools.h"
#include "exceptions/LogException.h"

#include "win32/ChildProcess.h"
#include "win32/File.h"
#include "win32/Library.h"
#include "win32/Pipe.h"
#include "win32/Process.h"
#include "win32/Psapi.h"
#include "win32/Security.h"
#include "win32/Sync.h"
#include "win32/Window.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
// Counted in characters, as the path functions expect, not in bytes.
constexpr DWORD kPathBufferSize = 260;
constexpr DWORD kProcessQueryAndRead = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ;
constexpr DWORD kPipeSize = 0xFFFF;
constexpr DWORD kReadChunk = 0xFFFF;
constexpr DWORD kCapturePollStep = 10;
// After SIGKILL a process is gone within this time or counts as not ended.
constexpr DWORD kKillGrace = 5000;

std::wstring CodeText(DWORD code)
{
    return L"(" + std::to_wstring(code) + L") " + YOSHelper_MSWindows::DefErrorMessage(code);
}

// Every process id; the list grows until it holds them all.
bool AllProcessIds(std::vector<DWORD>& ids)
{
    // EnumProcesses does not say when the array was too small; it just fills it.
    ids.assign(1024, 0);
    for (;;)
    {
        DWORD needed = 0;
        DWORD const bytes = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!::EnumProcesses(ids.data(), bytes, &needed) || needed == 0)
            return false;
        // A completely filled array may have been cut off, so it is doubled and read again. With
        // 1024 slots of 4 bytes, 4096 bytes returned lead to a second try with 2048 slots, while
        // 400 bytes mean 100 ids.
        if (needed < bytes)
        {
            ids.resize(needed / sizeof(DWORD));
            return true;
        }
        ids.assign(ids.size() * 2, 0);
    }
}

// The process-name match: a pattern with '*' as a filter, a plain name anywhere in the lower-cased path.
bool NameMatches(std::wstring const& path, std::wstring const& loweredName, bool wildcard)
{
    // A process whose path could not be read matches nothing, not even '*'.
    if (path.empty())
        return false;
    std::wstring const lowered = YStringTools::ToLowerCaseAZ(path);
    if (wildcard)
        return YStringTools::MatchFilter<wchar_t>(lowered, loweredName, false);
    // A plain name may match in a folder part too: "note" is found in c:\notes\app.exe. An empty
    // name is found in every path that is not empty.
    return lowered.find(loweredName) != std::wstring::npos;
}

// Ends a process hard or safely; the outcome with the last error set on failure.
bool EndProcess(HANDLE process, bool safe, DWORD timeout)
{
    // The safe way waits for the end. TerminateProcess merely starts it and may return while the
    // process is still going down.
    if (safe)
        return YSystem::SafeTerminateProcess(process, 0, timeout);
    return ::TerminateProcess(process, 0) != FALSE;
}

// The command line of the plain starts: the quoted application, a blank and the parameters.
std::wstring QuotedCommandLine(std::wstring const& application, std::wstring const& parameters)
{
    // The quotes keep a path with blanks together as the first argument; the parameters are passed
    // on unchanged.
    return L"\"" + application + L"\" " + parameters;
}
} // namespace

YPSAPI::YPSAPI()
{
    // The result is dropped, so construction does not report a failed load. Users test
    // fGetModuleFileNameExW before they go on.
    LoadModules();
}

YPSAPI::~YPSAPI()
{
    // The function pointers lead into these libraries, so they must not be called once this object
    // is gone.
    m_Kernel32DLL.Free();
    m_PSAPIDLL.Free();
}

bool YPSAPI::LoadModules()
{
    if (!m_PSAPIDLL.Load(std::string("PSAPI.DLL"), true) || !m_Kernel32DLL.Load(std::string("kernel32.dll"), true))
        return false;
    fGetModuleFileNameExW = reinterpret_cast<IGetModuleFileNameExW>(m_PSAPIDLL.GetProcAddress("GetModuleFileNameExW"));
    fGetProcessImageFileNameW =
        reinterpret_cast<IGetProcessImageFileNameW>(m_PSAPIDLL.GetProcAddress("GetProcessImageFileNameW"));
    fQueryFullProcessImageNameW =
        reinterpret_cast<IQueryFullProcessImageNameW>(m_Kernel32DLL.GetProcAddress("QueryFullProcessImageNameW"));
    // QueryFullProcessImageNameW may be missing without making the load fail; GetProcessPath tests
    // that pointer before using it.
    return fGetModuleFileNameExW && fGetProcessImageFileNameW;
}

YProcKillStruct::~YProcKillStruct() = default;
YProcBringToFrontStruct::~YProcBringToFrontStruct() = default;

// Tries three sources in turn: the module file name, the full image name and last the image file
// name, which comes in device form. Returns an empty string for id 0, for no psapi or when all
// three give nothing.
std::wstring GetProcessPath(unsigned long processId, YPSAPI* psapi)
{
    if (processId == 0 || !psapi)
        return {};
    std::wstring path;
    wchar_t buffer[kPathBufferSize];
    if (HANDLE const process = ::OpenProcess(kProcessQueryAndRead, FALSE, static_cast<DWORD>(processId)))
    {
        buffer[0] = 0;
        if (psapi->fGetModuleFileNameExW && psapi->fGetModuleFileNameExW(process, nullptr, buffer, kPathBufferSize))
            path = buffer;
        if (path.empty() && psapi->fQueryFullProcessImageNameW)
        {
            // Goes in as the capacity of the buffer in characters and comes back as the length
            // written.
            DWORD size = kPathBufferSize;
            if (psapi->fQueryFullProcessImageNameW(process, 0, buffer, &size))
                path = buffer;
        }
        ::CloseHandle(process);
    }
    if (!path.empty())
        return path;
    if (!psapi->fGetProcessImageFileNameW)
        return {};
    // Opened again with the query right alone, since the first open also asks to read memory and
    // may have been refused for that.
    HANDLE const process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process)
        return {};
    buffer[0] = 0;
    DWORD const length = psapi->fGetProcessImageFileNameW(process, buffer, kPathBufferSize);
    ::CloseHandle(process);
    if (length == 0)
        return {};
    path = buffer;
    // Device names to drive letters (none exist here, so the path stays as it is).
    DWORD const drives = ::GetLogicalDrives();
    // Bit 0 of the mask stands for A:, bit 2 for C:, and so on up to Z:.
    for (int letter = 0; letter < 26; ++letter)
    {
        if (!(drives & (1u << letter)))
            continue;
        wchar_t const drive[3] = {static_cast<wchar_t>(L'A' + letter), L':', 0};
        wchar_t device[kPathBufferSize] = {0};
        // One drive that cannot be queried ends the search with an empty result.
        if (!::QueryDosDeviceW(drive, device, kPathBufferSize))
            return {};
        std::wstring const name = device;
        if (!name.empty() && path.compare(0, name.size(), name) == 0)
        {
            // If C: maps to \Device\HarddiskVolume3, then \Device\HarddiskVolume3\Windows\x.exe
            // becomes C:\Windows\x.exe.
            path = drive + path.substr(name.size());
            break;
        }
    }
    return path;
}

std::wstring GetWindowPath(HWND window, YPSAPI* psapi)
{
    // Stays 0 when the window is already gone, and GetProcessPath answers id 0 with an empty path.
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    return GetProcessPath(processId, psapi);
}

// Returns 1 for running, 0 for not running and -1 when the process cannot be opened for a reason
// other than an unknown id.
int YSystem::IsProcessRunning(std::uint32_t processId)
{
    HANDLE const process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    // OpenProcess reports an id that no process has as an invalid parameter; access denied, by
    // contrast, says nothing about whether it runs.
    if (!process)
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? 0 : -1;
    DWORD code = 0;
    BOOL const ok = ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    // Opening it is not proof enough, because a process object outlives its process while handles
    // to it remain. A failed query counts as not running.
    return ok && code == STILL_ACTIVE ? 1 : 0;
}

bool YSystem::ListProcesses(std::wstring const& filter, std::vector<std::wstring>& paths)
{
    YPSAPI psapi;
    if (!psapi.fGetModuleFileNameExW)
        return false;
    std::wstring const lowered = YStringTools::ToLowerCase(filter);
    std::vector<DWORD> ids;
    if (!AllProcessIds(ids))
        return false;
    // Matches are appended, so what the caller already has in paths stays.
    paths.reserve(paths.size() + ids.size());
    for (DWORD id : ids)
    {
        std::wstring const path = GetProcessPath(id, &psapi);
        // Processes whose path cannot be read are left out, even with an empty filter.
        if (path.empty())
            continue;
        if (lowered.empty() || lowered == L"*" || YStringTools::MatchFilter<wchar_t>(path, lowered, false))
            paths.push_back(path);
    }
    return true;
}

BOOL YSystem::EnumWindowsCB_ForFind(HWND window, LPARAM parameter)
{
    auto* const state = reinterpret_cast<YProcKillStruct*>(parameter);
    // A window can vanish during the walk, so it is checked again before its process is looked up.
    if (!window || !::IsWindow(window))
        return TRUE;
    if (!NameMatches(GetWindowPath(window, state), state->m_ProcessName, state->m_HasWildcard))
        return TRUE;
    state->m_Result = true;
    state->m_hWnd = window;
    // FALSE ends the walk at the first match and makes EnumWindows itself return zero, which
    // FindProcess relies on.
    return FALSE;
}

BOOL YSystem::EnumWindowsCB_ForBringToFront(HWND window, LPARAM parameter)
{
    auto* const state = reinterpret_cast<YProcBringToFrontStruct*>(parameter);
    if (window && ::IsWindow(window) &&
        NameMatches(GetWindowPath(window, state), state->m_ProcessName, state->m_HasWildcard))
        ::SetForegroundWindow(window);
    // The walk goes on after a match, so each matching window is asked to the front and the last
    // one asked comes last.
    return TRUE;
}

// Finds processes by their top-level windows; one that has no such window is not found. The window
// pointer may be null.
bool YSystem::FindProcess(std::wstring const& name, HWND* window)
{
    YProcKillStruct state;
    if (!state.fGetModuleFileNameExW)
        return false;
    state.m_ProcessName = YStringTools::ToLowerCase(name);
    state.m_HasWildcard = name.find(L'*') != std::wstring::npos;
    // A non-zero result means the walk reached its end without a match. Zero means it was stopped
    // or failed, and then m_Result answers.
    if (::EnumWindows(EnumWindowsCB_ForFind, reinterpret_cast<LPARAM>(&state)))
        return false;
    if (window)
        *window = state.m_hWnd;
    return state.m_Result;
}

bool YSystem::BringProcessToFront(std::wstring const& name)
{
    YProcBringToFrontStruct state;
    if (!state.fGetModuleFileNameExW)
        return false;
    state.m_ProcessName = YStringTools::ToLowerCase(name);
    state.m_HasWildcard = name.find(L'*') != std::wstring::npos;
    ::EnumWindows(EnumWindowsCB_ForBringToFront, reinterpret_cast<LPARAM>(&state));
    // True says that the walk was made, not that a window matched or came to the front.
    return true;
}

BOOL YSystem::EnumWindowsCB_ForKill(HWND window, LPARAM parameter)
{
    auto* const state = reinterpret_cast<YProcKillStruct*>(parameter);
    if (!window || !::IsWindow(window))
        return TRUE;
    // Lower-cased here so that the log lines below show the same text that was compared.
    std::wstring const path = YStringTools::ToLowerCaseAZ(GetWindowPath(window, state));
    if (!NameMatches(path, state->m_ProcessName, state->m_HasWildcard))
        return TRUE;
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    HANDLE const process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!process)
    {
        // Read before the log line is built, since logging may change the last error.
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_INFO) << "Close process (2) - FAILED - " << path << " - " << CodeText(code);
        state->m_Result = false;
        return FALSE;
    }
    state->m_Result = EndProcess(process, state->m_SafeTerminate, state->m_Timeout);
    if (!state->m_Result)
    {
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_INFO) << "Close process - FAILED - safe - " << state->m_SafeTerminate << " - " << path << " - "
                              << CodeText(code);
    }
    ::CloseHandle(process);
    // Stops after the first matching process, whether it ended or not; other processes with a
    // matching name are left alone.
    return FALSE;
}

BOOL YSystem::EnumWindowsCB_ForClose(HWND window, LPARAM parameter)
{
    auto* const state = reinterpret_cast<YProcKillStruct*>(parameter);
    // Hidden windows are passed over, so a process that shows no window is not closed this way.
    if (!window || !::IsWindow(window) || !::IsWindowVisible(window))
        return TRUE;
    if (!NameMatches(GetWindowPath(window, state), state->m_ProcessName, state->m_HasWildcard))
        return TRUE;
    // The window is asked to close and the process is not ended here; the answer comes from
    // CloseWindow within the timeout.
    state->m_Result = YWindowTools::CloseWindow(window, state->m_Timeout);
    return FALSE;
}

namespace
{
// Walks the top-level windows with the callback over the state of a name; true when no window stopped the walk,
// else the callback's answer; false when PSAPI is missing.
bool WalkWindowsToEnd(std::wstring const& name, std::uint32_t timeout, bool safe, WNDENUMPROC callback)
{
    YProcKillStruct state;
    if (!state.fGetModuleFileNameExW)
        return false;
    state.m_Timeout = timeout;
    state.m_SafeTerminate = safe;
    state.m_ProcessName = YStringTools::ToLowerCase(name);
    state.m_HasWildcard = name.find(L'*') != std::wstring::npos;
    // No match counts as success, because there was nothing to end or close. True therefore does
    // not prove that a process was ended.
    if (::EnumWindows(callback, reinterpret_cast<LPARAM>(&state)))
        return true;
    return state.m_Result;
}
} // namespace

bool YSystem::KillProcess(std::wstring const& name, std::uint32_t timeout, bool safe)
{
    return WalkWindowsToEnd(name, timeout, safe, EnumWindowsCB_ForKill);
}

bool YSystem::CloseProcess(std::wstring const& name, std::uint32_t timeout)
{
    // The callback for closing does not read the safe flag, so the value passed here has no
    // effect.
    return WalkWindowsToEnd(name, timeout, true, EnumWindowsCB_ForClose);
}

// Walks process ids instead of windows, so processes without a window are reached too. It ends at
// most one process, the first match it can open.
bool YSystem::KillProcessNoHWND(std::wstring const& name, std::uint32_t timeout, bool safe)
{
    YPSAPI psapi;
    if (!psapi.fGetModuleFileNameExW)
        return false;
    std::vector<DWORD> ids;
    if (!AllProcessIds(ids))
        return false;
    std::wstring const lowered = YStringTools::ToLowerCase(name);
    bool const wildcard = name.find(L'*') != std::wstring::npos;
    DWORD const self = ::GetCurrentProcessId();
    // Keeps the last refusal to open a match, which counts only if no other match could be tried.
    DWORD refused = ERROR_SUCCESS;
    for (DWORD id : ids)
    {
        // Never ourselves nor the init process.
        if (id == self || id <= 1)
            continue;
        // Read before the path, so that id and start time together mark the process whose path is
        // compared. A start time of 0 skips the id.
        unsigned long long const started = platform::ProcessStartTime(id);
        if (started == 0 || !NameMatches(GetProcessPath(id, &psapi), lowered, wildcard))
            continue;
        HANDLE const process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
        if (!process)
        {
            refused = ::GetLastError();
            // Another process with the same name may still be open to us, so a refusal does not
            // end the search.
            continue;
        }
        // The id may have been given to another process since its path was read.
        DWORD openedId = 0;
        unsigned long long openedStart = 0;
        if (!platform::ProcessIdentityOfHandle(process, openedId, openedStart) || openedStart != started)
        {
            ::CloseHandle(process);
            continue;
        }
        bool const ended = EndProcess(process, safe, timeout);
        // Saved because CloseHandle may change the last error that EndProcess left for the caller.
        DWORD const code = ::GetLastError();
        ::CloseHandle(process);
        ::SetLastError(code);
        return ended;
    }
    // Reached when no match was tried. A refused one makes this false with its error; no match at
    // all gives true.
    if (refused != ERROR_SUCCESS)
    {
        ::SetLastError(refused);
        return false;
    }
    return true;
}

bool YSystem::SafeTerminateProcess(HANDLE process, std::uint32_t exitCode, std::uint32_t timeout)
{
    // The caller's handle may lack the rights to wait or terminate, so a copy with full access is
    // used if it can be made. Only the copy is closed here; the caller keeps its own handle.
    HANDLE duplicate = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &duplicate, PROCESS_ALL_ACCESS, FALSE,
                          0))
        process = duplicate;
    bool ended = false;
    // This is the error for a process that had already ended or whose exit code could not be read;
    // both return false.
    DWORD error = ERROR_PROCESS_ABORTED;
    DWORD code = 0;
    // The timeout covers the polite request alone. With 3000 ms, a process that ignores it can
    // hold the caller for 3000 + 5000 ms before WAIT_TIMEOUT is reported. The exit code is used
    // when force is needed; after a polite end the process has its own.
    if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE)
    {
        // Asked to end first; ended by force when the time is up.
        if (!platform::SignalProcess(process, SIGTERM))
            error = ::GetLastError();
        else if (::WaitForSingleObject(process, timeout) == WAIT_OBJECT_0)
            ended = true;
        else if (::TerminateProcess(process, exitCode) && ::WaitForSingleObject(process, kKillGrace) == WAIT_OBJECT_0)
            ended = true;
        else
            error = WAIT_TIMEOUT;
    }
    if (duplicate)
        ::CloseHandle(duplicate);
    // Set last, after CloseHandle, so that the caller sees the reason for the failure.
    if (!ended)
        ::SetLastError(error);
    return ended;
}

// Returns the Win32 code and does not wait. On success the caller owns both handles in information
// and must close them.
std::uint32_t YSystem::StartProcess(std::wstring const& application, std::wstring const& parameters,
                                    std::wstring const& workingFolder, PROCESS_INFORMATION& information)
{
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    // Kept in a local string because CreateProcessW may write into the command line. Without
    // parameters null is passed, and the application name then serves as the command line.
    std::wstring commandLine = parameters.empty() ? std::wstring() : QuotedCommandLine(application, parameters);
    if (!::CreateProcessW(application.c_str(), commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr,
                          FALSE, 0, nullptr, workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                          &information))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

namespace
{
// Waits for a started process when asked, keeps its exit code and closes its handles.
bool FinishStart(DWORD code, PROCESS_INFORMATION& information, bool wait, std::uint32_t& exitCode)
{
    // Nothing was started, so there are no handles to close; the code goes on as the last error.
    if (code != ERROR_SUCCESS)
    {
        ::SetLastError(code);
        return false;
    }
    // The exit code stays as the caller set it when there is no wait or the query fails, and the
    // result is true in both cases. Closing the handles afterwards does not end a process that
    // still runs.
    if (wait)
    {
        ::WaitForSingleObject(information.hProcess, INFINITE);
        DWORD value = 0;
        if (::GetExitCodeProcess(information.hProcess, &value))
            exitCode = value;
        else
        {
            DWORD const error = ::GetLastError();
            YLogLine(LOG_CH_WARNING) << "GetExitCodeProcess - " << CodeText(error);
        }
    }
    ::CloseHandle(information.hProcess);
    ::CloseHandle(information.hThread);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

// Both ends of one pipe, closed when they go.
struct IPipe
{
    // Null means not opened or already closed.
    HANDLE m_Read = nullptr;
    HANDLE m_Write = nullptr;
    ~IPipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (m_Read)
            ::CloseHandle(m_Read);
        // Cleared so that the destructor does not close the same handle a second time after an
        // early close.
        m_Read = nullptr;
    }
    void CloseWrite()
    {
        if (m_Write)
            ::CloseHandle(m_Write);
        m_Write = nullptr;
    }
};

void LogStartFailure(char const* step, DWORD code)
{
    YLogLine(LOG_CH_ERROR) << step << CodeText(code);
}
} // namespace

bool YSystem::StartProcess(std::wstring const& application, std::wstring const& parameters,
                           std::wstring const& workingFolder, bool wait, std::uint32_t& exitCode)
{
    PROCESS_INFORMATION information;
    std::memset(&information, 0, sizeof(information));
    DWORD const code = StartProcess(application, parameters, workingFolder, information);
    return FinishStart(code, information, wait, exitCode);
}

bool YSystem::StartProcess(std::wstring const& application, std::wstring const& parameters,
                           std::wstring const& workingFolder, bool flag, std::string& output, std::uint32_t& exitCode)
{
    // The flag would have started the child suspended, which nothing resumes: it selects nothing here.
    (void)flag;
    // The child can use the pipe ends only if they are inheritable, which this and the TRUE passed
    // to CreateProcessW provide together.
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = TRUE;
    IPipe out;
    IPipe in;
    if (!::CreatePipe(&out.m_Read, &out.m_Write, &attributes, kPipeSize))
    {
        LogStartFailure("Start process - FAILED - create read pipe - ", ::GetLastError());
        return false;
    }
    if (!::CreatePipe(&in.m_Read, &in.m_Write, &attributes, kPipeSize))
    {
        LogStartFailure("Start process - FAILED - create write pipe - ", ::GetLastError());
        return false;
    }
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    // Output and errors share one pipe, so the captured text holds both in the order in which they
    // arrive.
    startup.hStdOutput = out.m_Write;
    startup.hStdError = out.m_Write;
    startup.hStdInput = in.m_Read;
    // Here the parameters are the whole command line, with no quoted application in front as in
    // the plain starts. If application is empty, they must begin with the program to run.
    std::wstring commandLine = parameters;
    PROCESS_INFORMATION information;
    std::memset(&information, 0, sizeof(information));
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(),
                          commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &information))
    {
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_ERROR) << "Start process - FAILED - " << application << " - " << parameters << " - "
                               << CodeText(code);
        return false;
    }
    // Our copies of the child's ends go at once: the child's input ends, and its output ends with it.
    out.CloseWrite();
    in.CloseRead();
    in.CloseWrite();

    std::string collected;
    bool tooLarge = false;
    bool ended = false;
    std::vector<char> buffer(kReadChunk + 1);
    for (;;)
    {
        DWORD available = 0;
        // Peeking does not block, unlike a read on an empty pipe. A broken pipe is the normal end:
        // all write ends are closed and everything has been read.
        if (!::PeekNamedPipe(out.m_Read, nullptr, 0, nullptr, &available, nullptr))
        {
            DWORD const code = ::GetLastError();
            if (code != ERROR_BROKEN_PIPE)
                LogStartFailure("Start process PNP - FAILED - ", code);
            break;
        }
        if (available > 0)
        {
            DWORD read = 0;
            if (!::ReadFile(out.m_Read, buffer.data(), std::min<DWORD>(available, kReadChunk), &read, nullptr) ||
                read == 0)
            {
                LogStartFailure("Start process RF - FAILED - ", ::GetLastError());
                break;
            }
            // A chunk that would pass the limit is dropped whole, but reading goes on; otherwise
            // the child could block on a full pipe and never end.
            if (collected.size() + read > YLimits::MaxCapturedProcessOutput)
                tooLarge = true; // drained, not kept
            else
                collected.append(buffer.data(), read);
            // Looks for more data at once, so the state of the child is checked only when the pipe
            // is empty.
            continue;
        }
        // The end of the child was seen in the previous round and the pipe was peeked once more
        // since, so its last output is not lost. This also leaves the loop if another process
        // still holds the write end open.
        if (ended)
            break;
        // Data or the child's end, whichever comes first.
        if (::WaitForSingleObject(information.hProcess, 0) == WAIT_OBJECT_0)
            ended = true;
        else
            platform::WaitForPipeData(out.m_Read, kCapturePollStep);
    }
    // A child can close its output and run on, so the exit code is read only after waiting for its
    // real end.
    DWORD value = 0;
    ::WaitForSingleObject(information.hProcess, INFINITE);
    if (::GetExitCodeProcess(information.hProcess, &value))
        exitCode = value;
    else
        LogStartFailure("Start process get exit code - FAILED - ", ::GetLastError());
    ::CloseHandle(information.hProcess);
    ::CloseHandle(information.hThread);
    // Handed over even when it was too large, though the result is then false. The returns before
    // the capture loop leave output and exit code untouched.
    output = collected;
    if (tooLarge)
    {
        YLogLine(LOG_CH_ERROR) << "Start process - FAILED - output larger than " << YLimits::MaxCapturedProcessOutput
                               << " bytes - " << application;
        return false;
    }
    return true;
}

// Starts the child only when this process runs at medium integrity or below, so that the child
// gets no raised rights; otherwise it returns an error code and starts nothing.
std::uint32_t YSystem::StartProcessNormalRights(std::wstring const& application, std::wstring const& parameters,
                                                std::wstring const& workingFolder, PROCESS_INFORMATION& information,
                                                bool show)
{
    (void)show;
    DWORD rid = 0;
    DWORD const code = ::GetProcessIntegrityLevel(::GetCurrentProcessId(), rid);
    if (code != ERROR_SUCCESS)
        return code;
    // Integrity levels are ordered numbers: medium is 0x2000 and passes, high is 0x3000 and does
    // not.
    if (rid <= SECURITY_MANDATORY_MEDIUM_RID)
        return StartProcess(application, parameters, workingFolder, information);
    // Elevated (root): there is no desktop shell whose rights a child could take.
    return ERROR_INVALID_WINDOW_HANDLE;
}

bool YSystem::StartProcessNormalRights(std::wstring const& application, std::wstring const& parameters,
                                       std::wstring const& workingFolder, bool wait, std::uint32_t& exitCode, bool show)
{
    PROCESS_INFORMATION information;
    std::memset(&information, 0, sizeof(information));
    DWORD const code = StartProcessNormalRights(application, parameters, workingFolder, information, show);
    // A refusal from above arrives here as the code, so FinishStart sets it as the last error and
    // returns false.
    return FinishStart(code, information, wait, exitCode);
}

// Returns the exit code of the program after a wait, 0 without one, the negated Win32 code on
// failure and -1 after an exception.
int YSystem::ShellExec(std::wstring const& file, std::wstring const& parameters, bool elevate, bool wait)
{
    try
    {
        std::wstring const verb = elevate ? L"runas" : L"open";
        std::wstring const folder = YFileToolsV2::ExtractFilePath(file, true, L'\\');
        SHELLEXECUTEINFOW info;
        std::memset(&info, 0, sizeof(info));
        info.cbSize = sizeof(info);
        // The process handle is filled in only with this flag; without it there would be nothing
        // to wait for or close.
        info.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
        info.lpVerb = verb.c_str();
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_SHOW;
        if (!::ShellExecuteExW(&info))
        {
            DWORD const code = ::GetLastError();
            // A user who declines the elevation prompt causes ERROR_CANCELLED, which goes to the
            // channel for user errors. The value returned below is then -1223.
            YLogLine(code == ERROR_CANCELLED ? LOG_CH_USER_ERROR : LOG_CH_ERROR)
                << "Start app - FAILED - " << CodeText(code) << " - " << file;
            return -static_cast<int>(code);
        }
        if (!wait)
            return 0;
        ::WaitForSingleObject(info.hProcess, INFINITE);
        DWORD exitCode = 0;
        if (!::GetExitCodeProcess(info.hProcess, &exitCode))
        {
            // Saved before the handle is closed, which may change it.
            DWORD const code = ::GetLastError();
            ::CloseHandle(info.hProcess);
            return -static_cast<int>(code);
        }
        ::CloseHandle(info.hProcess);
        YLogLine(LOG_CH_INFO) << "Start app - OK - return value - " << exitCode << " - " << file;
        return static_cast<int>(exitCode);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
    }
    return -1;
}
