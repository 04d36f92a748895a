// Copies the crash reporter's reports into the log while an instance exists.
#pragma once

#include "crash/MadExcept.h"

#include <string>

class YMadExcept
{
public:
    YMadExcept();
    ~YMadExcept();
    YMadExcept(YMadExcept const&) = delete;
    YMadExcept& operator=(YMadExcept const&) = delete;

    // Writes the report's header (not for manual reports), the crashed thread's location and call stack.
    static void ExceptionHandler(IMEException const& exceptIntf, bool& handled);
    static std::wstring ToStr(TExceptType type);
    static std::wstring ToStr(TExceptSource source);
    // One line per frame on the information channel.
    static void LogCallStack(TStackItem const& frame);
};
