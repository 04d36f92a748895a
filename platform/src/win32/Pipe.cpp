/*
 * Offers anonymous pipes through handles on top of POSIX descriptors. CreatePipe wraps both ends
 * in file handles, PeekNamedPipe asks how many bytes are waiting, and WaitForPipeData blocks until
 * the read end has something to report.
 */
#include "win32/Pipe.h"

#include "win32/ErrnoMap.h"
#include "win32/File.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES, DWORD)
{
    if (!readEnd || !writeEnd)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    // O_CLOEXEC closes both descriptors on exec, so a started program does not hold an end open by
    // accident.
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    *readEnd = platform::HandleFromDescriptor(fds[0], std::string());
    *writeEnd = platform::HandleFromDescriptor(fds[1], std::string());
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE readEnd, LPVOID buffer, DWORD, LPDWORD bytesRead, LPDWORD totalAvailable,
                   LPDWORD bytesLeftThisMessage)
{
    int const fd = platform::FileHandleDescriptor(readEnd);
    // Only the count can be peeked; a caller that passes a buffer for the data is turned down.
    if (fd < 0 || buffer)
    {
        ::SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) != 0)
    {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // The hang-up is looked for only when the pipe is empty, so bytes left by a closed writer are
    // still announced before ERROR_BROKEN_PIPE.
    if (available == 0)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP))
        {
            ::SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
    }
    if (bytesRead)
        *bytesRead = 0;
    if (totalAvailable)
        *totalAvailable = static_cast<DWORD>(available);
    if (bytesLeftThisMessage)
        *bytesLeftThisMessage = 0;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace platform
{
DWORD WaitForPipeData(HANDLE readEnd, DWORD milliseconds)
{
    int const fd = FileHandleDescriptor(readEnd);
    if (fd < 0)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    pollfd p{fd, POLLIN, 0};
    // The cap matters because 0x80000000 would turn negative as an int, and poll takes a negative
    // timeout as endless.
    int const timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    int const n = ::poll(&p, 1, timeout);
    // A signal can end the wait early, so WAIT_TIMEOUT does not prove that the full time has
    // passed.
    if (n < 0)
        return errno == EINTR ? WAIT_TIMEOUT : WAIT_FAILED;
    // A hang-up also wakes poll, so WAIT_OBJECT_0 does not promise that there are bytes to read.
    return n == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}
} // namespace platform
