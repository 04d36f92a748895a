// Debugger output and small debugging aids.
#pragma once

#include <string>

class YDebugTools
{
public:
    static void DebugOutput(std::string const& text);
    static void DebugOutput(std::wstring const& text);
    // No call stack is recorded: always empty.
    static std::wstring GetLastExceptionCallStack();
    // Fills the memory the heap hands out next with a 64-bit pattern (maximum 0: until the heap is exhausted).
    static void InitFreeMemory(unsigned long long value, unsigned long long maxBytes);
    // Sets each byte to the lowest byte of the value.
    static void InitMemory(void const* memory, unsigned long long byteCount, unsigned long long value);
};
