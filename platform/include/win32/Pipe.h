// Anonymous pipes: both ends are file handles of this layer (ReadFile, WriteFile, CloseHandle, the standard
// handles of a child). The ends are close-on-exec: a child gets one only as a standard handle.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

constexpr DWORD ERROR_BROKEN_PIPE = 109;

// The size is a hint and is not used.
BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES attributes, DWORD size);
// The bytes waiting in a read end, without reading them (buffer must be null here); once no writer is left and
// nothing waits, FALSE with ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE readEnd, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalAvailable,
                   LPDWORD bytesLeftThisMessage);

namespace platform
{
// Waits until a read end has data or no writer is left: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForPipeData(HANDLE readEnd, DWORD milliseconds);
} // namespace platform
