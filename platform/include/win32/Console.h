// Console: the standard handles and the text colour. A process here cannot be given a new console
// window, nor be attached to another process's terminal: AllocConsole and AttachConsole fail as
// Windows does when the process already has a console or the other one has none. The text
// attribute becomes an ANSI colour sequence on the standard output when it is a terminal.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <cstdio>
#include <functional>

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);

constexpr WORD FOREGROUND_BLUE = 0x0001;
constexpr WORD FOREGROUND_GREEN = 0x0002;
constexpr WORD FOREGROUND_RED = 0x0004;
constexpr WORD FOREGROUND_INTENSITY = 0x0008;

// The handle of fd 0, 1 or 2 (the same handle on every call); INVALID_HANDLE_VALUE for another number.
HANDLE GetStdHandle(DWORD stdHandle);

BOOL AllocConsole();
BOOL FreeConsole();
BOOL AttachConsole(DWORD processId);
BOOL SetConsoleOutputCP(UINT codePage);
UINT GetConsoleOutputCP();
// Only the foreground bits take effect; FALSE (ERROR_INVALID_HANDLE) when the handle is no terminal.
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

namespace platform
{
// Reopens a C stream on a console device name ("CONIN$", "CONOUT$"): the process's terminal.
std::FILE* ReopenOnConsole(char const* device, char const* mode, std::FILE* stream);

// Receives every attribute handed to SetConsoleTextAttribute, terminal or not (for tests).
using ConsoleAttributeHook = std::function<void(HANDLE, WORD)>;
// Installs a hook (an empty one removes it) and returns the one installed before.
ConsoleAttributeHook SetConsoleAttributeHook(ConsoleAttributeHook hook);
} // namespace platform
