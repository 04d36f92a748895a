// Debugger output. Text goes to stderr only while a debugger (a tracer) is attached.
#pragma once

#include "win32/WinTypes.h"

#include <functional>
#include <string>

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
BOOL IsDebuggerPresent();

namespace platform
{
// Receives every text handed to the debugger output, attached debugger or not (for tests).
using DebugOutputHook = std::function<void(std::wstring const&)>;
// Installs a hook (an empty one removes it) and returns the one installed before.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);
} // namespace platform
