/*
 * Answers the Win32 console calls from the process's POSIX terminal. Standard streams become
 * kernel-object handles, colour attributes become ANSI escape sequences, and HasTerminal decides
 * whether there is a console to speak of. The cached handles and the attribute hook are shared
 * between threads, so both are touched only under Lock().
 */
#include "win32/Console.h"
#include "win32/ForkSafety.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
class StdStream : public platform::KernelObject
{
public:
    explicit StdStream(int fd) : m_Fd(fd) {}
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

std::mutex& Lock()
{
    // Allocated once and never freed, so the lock outlives static destructors that may still use
    // the console at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::Console, Lock());

platform::ConsoleAttributeHook& Hook()
{
    static platform::ConsoleAttributeHook* hook = new platform::ConsoleAttributeHook;
    return *hook;
}

// Indexed by descriptor 0 to 2 and guarded by Lock(); null until first asked for.
HANDLE g_StdHandles[3] = {nullptr, nullptr, nullptr};

bool HasTerminal()
{
    if (::isatty(0) || ::isatty(1) || ::isatty(2))
        return true;
    // With all three streams redirected there may still be a controlling terminal; /dev/tty opens
    // only when there is one.
    int const fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// ANSI foreground colour of a console attribute: Windows' bit order is blue, green, red; ANSI's red, green, blue.
int AnsiColor(WORD attributes)
{
    int const rgb = ((attributes & FOREGROUND_RED) ? 1 : 0) | ((attributes & FOREGROUND_GREEN) ? 2 : 0) |
                    ((attributes & FOREGROUND_BLUE) ? 4 : 0);
    // Red and green give 1 + 2 = 3, so 33 (yellow), or 93 with the intensity bit.
    return ((attributes & FOREGROUND_INTENSITY) ? 90 : 30) + rgb;
}
} // namespace

HANDLE GetStdHandle(DWORD stdHandle)
{
    int fd = -1;
    if (stdHandle == STD_INPUT_HANDLE)
        fd = 0;
    else if (stdHandle == STD_OUTPUT_HANDLE)
        fd = 1;
    else if (stdHandle == STD_ERROR_HANDLE)
        fd = 2;
    if (fd < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> guard(Lock());
    // A cached handle that no longer looks up, for example after being closed, is replaced by a
    // fresh one.
    if (!g_StdHandles[fd] || !platform::LookupHandle(g_StdHandles[fd]))
        g_StdHandles[fd] = platform::RegisterHandle(std::make_shared<StdStream>(fd));
    return g_StdHandles[fd];
}

BOOL AllocConsole()
{
    // No new console window can be made here; a process with a terminal already has its console.
    SetLastError(HasTerminal() ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL FreeConsole()
{
    if (!HasTerminal())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL AttachConsole(DWORD processId)
{
    // Attaching always fails and only the error differs. Signal 0 tests whether the process
    // exists; 0 and ids above 0x7FFFFFFF are refused first, since kill would take them as process
    // groups.
    if (HasTerminal())
        SetLastError(ERROR_ACCESS_DENIED);
    else if (processId != ATTACH_PARENT_PROCESS && (processId == 0 || processId > 0x7FFFFFFFu ||
                                                    (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH)))
        SetLastError(ERROR_INVALID_PARAMETER);
    else
        SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL SetConsoleOutputCP(UINT codePage)
{
    if (codePage != 65001)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

UINT GetConsoleOutputCP()
{
    return 65001;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes)
{
    platform::ConsoleAttributeHook hook;
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Copied under the lock but called outside it, so a hook may itself replace the hook
        // without a deadlock.
        hook = Hook();
    }
    if (hook)
        hook(console, attributes);
    auto const stream = platform::LookupHandleAs<StdStream>(console);
    if (!stream || stream->Fd() == 0 || !::isatty(stream->Fd()))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::FILE* const out = stream->Fd() == 1 ? stdout : stderr;
    // The console's usual grey goes back to the terminal's own default.
    if ((attributes & 0x0F) == (FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE))
        std::fputs("\x1b[0m", out);
    else
        std::fprintf(out, "\x1b[%dm", AnsiColor(attributes));
    // Flushed at once so the colour change keeps its place among output written to the descriptor
    // by other means.
    std::fflush(out);
    return TRUE;
}

namespace platform
{
std::FILE* ReopenOnConsole(char const* device, char const* mode, std::FILE* stream)
{
    if (!device || (std::strcmp(device, "CONIN$") != 0 && std::strcmp(device, "CONOUT$") != 0))
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // freopen closes the stream's old file even when it fails, so after a null answer the stream
    // must not be used.
    return std::freopen("/dev/tty", mode, stream);
}

ConsoleAttributeHook SetConsoleAttributeHook(ConsoleAttributeHook hook)
{
    std::lock_guard<std::mutex> guard(Lock());
    ConsoleAttributeHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
} // namespace platform
