// Starting, watching and ending child processes.
#include "win32/ChildProcess.h"
#include "win32/Memory.h"

#include "ProcessObject.h"
#include "win32/ErrnoMap.h"
#include "win32/File.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"
#include "win32/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

extern char** environ;

namespace platform
{
namespace
{
// Returns -1 with errno set on failure. A pidfd stays tied to its process even if the pid number
// is later given to another.
int OpenPidFd(DWORD pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool Signallable(DWORD pid)
{
    // Values above 2147483647 would turn negative as a pid_t, and 0 and 1 are refused as well.
    return pid > 1 && pid <= 0x7FFFFFFFu;
}

// Live children by pid, so OpenProcess on one of them shares its state (and its real exit code).
std::mutex g_ChildLock;
platform::ForkSafeLock const g_ChildFork(platform::ForkRank::ChildProcesses, g_ChildLock);
// The map is never destroyed, so detached watcher threads can still use it while the program
// exits. Hold g_ChildLock around each use. The weak pointers do not keep a state alive.
std::map<DWORD, std::weak_ptr<ProcessState>>& Children()
{
    static auto* children = new std::map<DWORD, std::weak_ptr<ProcessState>>;
    return *children;
}

// Reads Killed and KillCode, so WatchChild calls it with state.Lock held. A SIGKILL after
// TerminateProcess(h, 7) yields 7, while the same signal from elsewhere yields 128 + 9 = 137.
DWORD StatusToExitCode(int status, ProcessState& state)
{
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
    {
        if (state.Killed && WTERMSIG(status) == SIGKILL)
            return state.KillCode;
        return 128u + static_cast<DWORD>(WTERMSIG(status));
    }
    return 1;
}

// Reaps the child as soon as it ends, whether or not a handle still refers to it.
void WatchChild(std::shared_ptr<ProcessState> state)
{
    // The detached thread holds its own reference, so the state outlives closed handles until the
    // child is reaped.
    std::thread([state]() {
        int status = 0;
        pid_t result;
        do
            result = ::waitpid(static_cast<pid_t>(state->Pid), &status, 0);
        while (result < 0 && errno == EINTR);
        {
            std::lock_guard<std::mutex> guard(state->Lock);
            // A failed waitpid gives exit code 1, and Ended is still set so that waiters wake up.
            // The code is stored before Ended under one lock, so whoever sees Ended there also
            // sees the final code.
            state->ExitCode = result < 0 ? 1 : StatusToExitCode(status, *state);
            state->Ended = true;
        }
        state->EndedSignal.notify_all();
        std::lock_guard<std::mutex> guard(g_ChildLock);
        auto it = Children().find(state->Pid);
        // Once reaped, the pid can be given to a new child, whose SpawnChild may already have
        // replaced this entry. Only an entry that still points to this state is erased.
        if (it != Children().end() && it->second.lock() == state)
            Children().erase(it);
    }).detach();
}

DWORD SpawnError(int err, std::string const& program)
{
    if (err == ENOEXEC)
        return ERROR_BAD_EXE_FORMAT;
    return ErrnoToWin32ForPath(err, program);
}

// The pointers refer into the given strings, so the vector must outlive the result and stay
// unchanged. The closing null pointer is what posix_spawn needs to find the end.
std::vector<char*> CStrings(std::vector<std::string> const& strings)
{
    std::vector<char*> out;
    for (std::string const& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

bool IsExecutableFile(std::string const& path)
{
    struct stat st;
    // Folders can pass the X_OK test too, hence the check for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
} // namespace

ProcessState::~ProcessState()
{
    if (PidFd >= 0)
        ::close(PidFd);
}

bool ProcessState::HasEnded()
{
    // For a child the answer comes from the watcher thread, so it turns true only after the child
    // is reaped and its exit code stored. Others are polled with a zero timeout, and without a
    // pidfd the process is reported as still running.
    if (IsChild)
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Ended;
    }
    if (PidFd < 0)
        return false;
    pollfd p{PidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

DWORD ProcessState::WaitEnded(DWORD milliseconds)
{
    if (IsChild)
    {
        std::unique_lock<std::mutex> lock(Lock);
        // The predicate is checked under Lock before sleeping, so an end that came before this
        // call is not missed, and a spurious wakeup does not end the wait.
        if (milliseconds == INFINITE)
            EndedSignal.wait(lock, [this] { return Ended; });
        else if (!EndedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Ended; }))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }
    // Another process (or ours, which never ends while we wait): its pidfd turns readable when it ends.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true)
    {
        int timeout = -1;
        if (milliseconds != INFINITE)
        {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // poll takes an int, so the time left is held between 0 and 1073741824 ms. A wait of
            // 3000000000 ms therefore takes several rounds: the first poll returns 0, the deadline
            // is not reached, and the loop goes on.
            timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1 << 30)));
        }
        pollfd p{PidFd, POLLIN, 0};
        // Without a pidfd, poll watches nothing and only sleeps for the timeout.
        int const n = ::poll(PidFd >= 0 ? &p : nullptr, PidFd >= 0 ? 1 : 0, timeout);
        if (n > 0)
            return WAIT_OBJECT_0;
        // An interrupting signal is no failure: the loop works out the remaining time again and
        // goes on waiting.
        if (n < 0 && errno != EINTR)
        {
            SetLastError(ErrnoToWin32(errno));
            return WAIT_FAILED;
        }
        if (n == 0 && milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

namespace
{
// Fields 3 (the state) and 22 (the start time) of /proc/<pid>/stat (/proc/self/stat for the calling process's own: in
// a PID namespace of its own, /proc may be that of another namespace, where its pid names another process); false
// when unreadable.
bool ReadStat(DWORD pid, char& state, unsigned long long& startTime)
{
    std::ifstream in(pid == static_cast<DWORD>(::getpid()) ? std::string("/proc/self/stat")
                                                           : "/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text))
        return false;
    // The name sits in parentheses and may hold anything; the state follows it.
    std::size_t pos = text.rfind(')');
    if (pos == std::string::npos || pos + 2 >= text.size())
        return false;
    state = text[pos + 2];
    ++pos;
    // After the increment pos is on the blank before field 3. Each of the 19 rounds moves to the
    // next blank, so it ends on the one before field 22, where the number is read.
    for (int field = 3; field < 22; ++field)
    {
        pos = text.find(' ', pos + 1);
        if (pos == std::string::npos)
            return false;
    }
    startTime = std::strtoull(text.c_str() + pos + 1, nullptr, 10);
    return true;
}
} // namespace

// Counted in clock ticks since boot, with 0 when it cannot be read. Together with the pid it
// identifies a process even after the number is reused.
unsigned long long ProcessStartTime(DWORD pid)
{
    char state = 0;
    unsigned long long startTime = 0;
    return ReadStat(pid, state, startTime) ? startTime : 0;
}

namespace
{
// The life of the process at the pid whose start time, masked, is startTime.
ProcessLife LifeWhere(DWORD pid, unsigned long long startTime, unsigned long long mask)
{
    char state = 0;
    unsigned long long started = 0;
    // A different start time means the pid now belongs to another process, so the one asked about
    // is gone. A zombie (Z) has ended and only waits to be reaped, so it is gone too. startTime
    // must already be cut to the mask, or it can never match.
    if (pid == 0 || !ReadStat(pid, state, started) || (started & mask) != startTime || state == 'Z' || state == 'X' ||
        state == 'x')
        return ProcessLife::Gone;
    // A frozen process sleeps (v2) or waits in the kernel (v1) until its group is thawed.
    return state == 'T' || state == 't' || ((state == 'S' || state == 'D') && ProcessFrozen(pid))
               ? ProcessLife::Stopped
               : ProcessLife::Running;
}
} // namespace

ProcessLife LifeOf(DWORD pid, unsigned long long startTime)
{
    return LifeWhere(pid, startTime, ~0ull);
}

long long BootMilliseconds()
{
    // This clock also counts time spent suspended, as the start times in /proc do, so the result
    // can be compared with StartBootMilliseconds.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long StartBootMilliseconds()
{
    long const ticks = ::sysconf(_SC_CLK_TCK);
    unsigned long long const start = ProcessStartTime(static_cast<DWORD>(::getpid()));
    // Multiplying before dividing keeps the part of a second: 1234 ticks at 100 per second give
    // 12340 ms. An unknown tick rate or an unreadable start time gives 0.
    return ticks > 0 ? static_cast<long long>(start * 1000 / static_cast<unsigned long long>(ticks)) : 0;
}

ProcessLife LifeOfLowStart(DWORD pid, std::uint32_t startTimeLow)
{
    // For callers that kept only 32 bits of the start time: a full value of 4294967301 matches a
    // stored 5.
    return LifeWhere(pid, startTimeLow, 0xFFFFFFFFull);
}

std::shared_ptr<ProcessState> AttachProcess(DWORD pid)
{
    if (pid == 0 || pid > 0x7FFFFFFFu)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Read before the pid is looked up or opened, so that the later checks can tell whether the
    // number still means the same process.
    unsigned long long const before = ProcessStartTime(pid);
    {
        std::lock_guard<std::mutex> guard(g_ChildLock);
        auto it = Children().find(pid);
        // A listed child is shared only if its state is still alive and its start time matches. An
        // entry left from an earlier process with this pid falls through to the pidfd below.
        if (it != Children().end())
            if (auto child = it->second.lock(); child && child->StartTime == before)
                return child;
    }
    int const fd = OpenPidFd(pid);
    // The start time read again after the pidfd is open: the pid may have been reused in between.
    if (fd < 0 || before == 0 || ProcessStartTime(pid) != before)
    {
        if (fd >= 0)
            ::close(fd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The new state takes over the descriptor, and its destructor closes it.
    return std::make_shared<ProcessState>(pid, before, fd, false);
}

// Returns a handle the caller must close, or null with the last error set. The child is reaped by
// its watcher thread even if that handle is closed early.
HANDLE SpawnChild(ChildSpec const& request, DWORD* pidOut)
{
    if (pidOut)
        *pidOut = 0;
    if (request.Program.empty())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without arguments the program path serves as argv[0]. The strings are kept in a local
    // because argv only points into them.
    std::vector<std::string> const argvStrings =
        request.Argv.empty() ? std::vector<std::string>{request.Program} : request.Argv;
    std::vector<char*> argv = CStrings(argvStrings);
    std::vector<char*> envp = request.HasEnvironment ? CStrings(request.Environment) : std::vector<char*>();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    int const standard[3] = {request.StdIn, request.StdOut, request.StdErr};
    // The actions run in the child in the order they are added. Copying onto 0, 1 and 2 must come
    // before closing everything from 3 up, or the source descriptors would already be gone. A
    // negative entry leaves the child with the descriptor it inherits.
    for (int target = 0; target < 3; ++target)
        if (standard[target] >= 0)
            ::posix_spawn_file_actions_adddup2(&actions, standard[target], target);
    // Only the standard handles reach the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder changes before the program is started, so a relative Program is looked up from
    // WorkingFolder.
    if (!request.WorkingFolder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, request.WorkingFolder.c_str());
    sigset_t none;
    sigset_t all;
    // Blocked and ignored signals would otherwise carry over into the child, so it starts with an
    // empty mask and default handling.
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno. The actions and attributes
    // are released right after it, on success and failure alike.
    int const err = ::posix_spawn(&pid, request.Program.c_str(), &actions, &attributes, argv.data(),
                                  request.HasEnvironment ? envp.data() : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (err != 0)
    {
        SetLastError(SpawnError(err, request.Program));
        return nullptr;
    }
    // Not reaped before the watcher starts, so the pid is still this child's.
    auto state = std::make_shared<ProcessState>(static_cast<DWORD>(pid), ProcessStartTime(static_cast<DWORD>(pid)),
                                                OpenPidFd(static_cast<DWORD>(pid)), true);
    {
        // The entry goes in before the watcher starts. Otherwise a child that ends at once could
        // be reaped first, and its entry would then be added with nobody left to erase it.
        std::lock_guard<std::mutex> guard(g_ChildLock);
        Children()[state->Pid] = state;
    }
    WatchChild(state);
    if (pidOut)
        *pidOut = state->Pid;
    return RegisterHandle(std::make_shared<ProcessObject>(std::move(state), PROCESS_ALL_ACCESS));
}

// On failure it returns false without setting the last error and leaves both outputs untouched.
bool ProcessIdentityOfHandle(HANDLE process, DWORD& pid, unsigned long long& startTime)
{
    auto const object = LookupHandleAs<ProcessObject>(process);
    if (!object)
        return false;
    pid = object->Pid();
    startTime = object->State()->StartTime;
    return true;
}

bool SignalProcess(HANDLE process, int signal)
{
    auto const object = LookupHandleAs<ProcessObject>(process);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    ProcessState& state = *object->State();
    // The terminate right is required for whatever signal is sent, not only SIGKILL. HasEnded
    // takes the state's Lock for a child, so callers must not hold it here.
    if (!(object->Access() & PROCESS_TERMINATE) || !Signallable(state.Pid) || state.PidFd < 0 || state.HasEnded())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Sending through the pidfd reaches exactly this process, even if its pid has been reused
    // since.
    if (::syscall(SYS_pidfd_send_signal, state.PidFd, signal, nullptr, 0) != 0)
    {
        // ESRCH means that the process ended after the check above, so it gets the same error as
        // one that had ended before.
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno));
        return false;
    }
    return true;
}

std::string FindProgramInPath(std::string const& name)
{
    if (name.empty())
        return std::string();
    // A name containing a slash is already a path and is returned without checking that it exists.
    if (name.find('/') != std::string::npos)
        return name;
    char const* path = std::getenv("PATH");
    std::string const entries = path ? path : "";
    std::size_t start = 0;
    // With "/usr/bin:bin" the first entry is tried and the second skipped. The last entry sets end
    // to the full length, so start moves past it and the loop stops. An unset PATH gives one empty
    // entry, which is skipped.
    while (start <= entries.size())
    {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string const folder = entries.substr(start, end - start);
        // Relative entries (the current folder among them) are never searched.
        if (!folder.empty() && folder[0] == '/')
        {
            std::string const candidate = folder + "/" + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}
} // namespace platform

using namespace platform;

namespace
{
// A block of "NAME=value" strings ending in an empty one.
template <class Char> std::vector<std::string> ReadEnvironmentBlock(Char const* block)
{
    std::vector<std::string> out;
    // The block "A=1\0B=2\0\0" gives two entries; the step of size + 1 passes each terminator, and
    // the final empty string ends the loop. A block that is empty from the start gives an empty
    // list.
    while (*block)
    {
        std::basic_string<Char> entry(block);
        block += entry.size() + 1;
        if constexpr (sizeof(Char) == 1)
            out.push_back(entry);
        else
        {
            // A wide entry that cannot be converted is left out, and the rest of the block is
            // still read.
            std::string narrow;
            if (Utf32ToUtf8(entry, narrow))
                out.push_back(std::move(narrow));
        }
    }
    return out;
}

bool ToUtf8(std::wstring const& text, std::string& out)
{
    if (Utf32ToUtf8(text, out))
        return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// The POSIX program for an internal path, or a bare name looked up in PATH.
bool ResolveProgram(std::wstring const& name, bool searchPath, std::string& program)
{
    // Only a bare name is looked up in PATH. A name with either kind of slash is converted as a
    // path even when searching is allowed.
    if (searchPath && name.find_first_of(L"\\/") == std::wstring::npos)
    {
        std::string narrow;
        if (!ToUtf8(name, narrow))
            return false;
        program = FindProgramInPath(narrow);
        if (program.empty())
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return true;
    }
    DWORD const error = InternalToPosixPath(name, program);
    if (error != ERROR_SUCCESS)
    {
        SetLastError(error);
        return false;
    }
    return true;
}

bool ToUtf8Arguments(std::vector<std::wstring> const& arguments, std::vector<std::string>& out)
{
    for (std::wstring const& argument : arguments)
    {
        std::string narrow;
        if (!ToUtf8(argument, narrow))
            return false;
        out.push_back(std::move(narrow));
    }
    return true;
}

int Win32ToErrno(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_BAD_EXE_FORMAT:
        return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

// The runtime joins the arguments with single spaces; the child splits that line again.
intptr_t SpawnList(int mode, wchar_t const* name, bool searchPath, wchar_t const* arg0, va_list list)
{
    std::wstring line;
    // The list must end in a null pointer. The arguments "a b" and "c" form the line "a b c",
    // which splits into three, so callers must quote an argument that contains blanks.
    for (wchar_t const* arg = arg0; arg; arg = va_arg(list, wchar_t const*))
    {
        if (!line.empty())
            line += L' ';
        line += arg;
    }
    ChildSpec request;
    if (!name || (mode != _P_WAIT && mode != _P_NOWAIT) || !ResolveProgram(name, searchPath, request.Program) ||
        !ToUtf8Arguments(SplitCommandLine(line), request.Argv))
    {
        // A missing name or an unknown mode stops before a last error is set, so it is reported as
        // EINVAL. Otherwise the failed conversion has left its error to translate.
        errno = name && (mode == _P_WAIT || mode == _P_NOWAIT) ? Win32ToErrno(GetLastError()) : EINVAL;
        return -1;
    }
    HANDLE const process = SpawnChild(request);
    if (!process)
    {
        errno = Win32ToErrno(GetLastError());
        return -1;
    }
    // Without waiting, the caller receives the process handle itself and has to close it.
    if (mode == _P_NOWAIT)
        return reinterpret_cast<intptr_t>(process);
    DWORD code = 0;
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // Going through int keeps the sign: an exit code of 0xFFFFFFFF comes back as -1, not as
    // 4294967295.
    return static_cast<intptr_t>(static_cast<int>(code));
}
} // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    if (!processInformation || ((!applicationName || !*applicationName) && (!commandLine || !*commandLine)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (creationFlags & CREATE_SUSPENDED)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // If the command line is empty, the check above guarantees an application name, which then
    // becomes the only argument.
    std::vector<std::wstring> const arguments =
        commandLine && *commandLine ? SplitCommandLine(commandLine) : std::vector<std::wstring>{applicationName};
    ChildSpec request;
    bool const haveApplication = applicationName && *applicationName;
    // An application name is taken as a path and not searched for. Without one, the first token of
    // the command line names the program, and PATH is searched if it is a bare name.
    if (!ResolveProgram(haveApplication ? std::wstring(applicationName) : arguments[0], !haveApplication,
                        request.Program) ||
        !ToUtf8Arguments(arguments, request.Argv))
        return FALSE;
    if (currentDirectory && *currentDirectory)
    {
        DWORD const error = InternalToPosixPath(std::wstring(currentDirectory), request.WorkingFolder);
        if (error != ERROR_SUCCESS)
        {
            SetLastError(error);
            return FALSE;
        }
    }
    if (environment)
    {
        // Set even for an empty block, so the child then starts with no variables at all. A null
        // pointer instead lets it inherit the current environment.
        request.HasEnvironment = true;
        // The flag decides whether the block is read as wide or single-byte characters, so it must
        // match the caller's data.
        request.Environment = (creationFlags & CREATE_UNICODE_ENVIRONMENT)
                                  ? ReadEnvironmentBlock(static_cast<wchar_t const*>(environment))
                                  : ReadEnvironmentBlock(static_cast<char const*>(environment));
    }
    if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES))
    {
        request.StdIn = FileHandleDescriptor(startupInfo->hStdInput);
        request.StdOut = FileHandleDescriptor(startupInfo->hStdOutput);
        request.StdErr = FileHandleDescriptor(startupInfo->hStdError);
    }
    DWORD pid = 0;
    HANDLE const process = SpawnChild(request, &pid);
    if (!process)
        return FALSE;
    // There is no separate thread object: the thread handle is a second handle to the process, and
    // the thread id repeats the pid. The caller closes both.
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = pid;
    processInformation->dwThreadId = pid;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    auto const object = LookupHandleAs<ProcessObject>(process);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ProcessState& state = *object->State();
    if (state.IsChild)
    {
        // The exit code is recorded before the signal, because the watcher may reap the child
        // immediately after it. The guard ends with this block, since SignalProcess locks the same
        // mutex through HasEnded and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(state.Lock);
        state.Killed = true;
        state.KillCode = exitCode;
    }
    if (SignalProcess(process, SIGKILL))
        return TRUE;
    if (state.IsChild)
    {
        std::lock_guard<std::mutex> guard(state.Lock);
        // No kill was sent, so a later SIGKILL from elsewhere must not be reported with this exit
        // code.
        state.Killed = false;
    }
    return FALSE;
}

intptr_t _wspawnl(int mode, const wchar_t* path, const wchar_t* arg0, ...)
{
    va_list list;
    va_start(list, arg0);
    intptr_t const result = SpawnList(mode, path, false, arg0, list);
    va_end(list);
    return result;
}

intptr_t _wspawnlp(int mode, const wchar_t* file, const wchar_t* arg0, ...)
{
    va_list list;
    va_start(list, arg0);
    intptr_t const result = SpawnList(mode, file, true, arg0, list);
    va_end(list);
    return result;
}
