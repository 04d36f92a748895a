// Exception records in the log: every catch site hands what it caught to one of these.
#pragma once

#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <exception>
#include <string>

// Each writes the exception's record to the given channels of g_Logger and never throws.
// The flag changes nothing; message2 (may be null) adds a line of its own.
void LogException(unsigned long long channel, bool flag, YException& e, char const* function, char const* file,
                  int line, wchar_t const* message2 = nullptr);
void LogException(unsigned long long channel, bool flag, std::exception& e, char const* function, char const* file,
                  int line, wchar_t const* message2 = nullptr);
void LogException(unsigned long long channel, bool flag, Exception& e, char const* function, char const* file, int line,
                  wchar_t const* message2 = nullptr);
void LogException(unsigned long long channel, bool flag, EOleException& e, char const* function, char const* file,
                  int line, wchar_t const* message2 = nullptr);
void LogUnknownException(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                         wchar_t const* message2 = nullptr);
// Asks the crash reporter for a report of the current state.
void LogExceptionCallstack(unsigned long long channel, bool flag);

// The catch-site convention, for use inside a catch clause only (catch (...) included): writes "Silent exception"
// on the channels without time, then the record of whatever is being handled, by its kind. Never throws.
// An empty message2 adds no line.
void LogCurrentException(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                         std::wstring const& message2 = L"");

// The same record without the "Silent exception" line (for sites that log and throw on).
void LogCurrentExceptionRecord(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                               std::wstring const& message2 = L"");

// Inside a catch clause: try { ... } catch (...) { Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR); return false; }
#define Y_LOG_CURRENT_EXCEPTION(channel) ::LogCurrentException((channel), false, __func__, Y_SRC_FILE, __LINE__)
#define Y_LOG_CURRENT_EXCEPTION_RECORD(channel)                                                                        \
    ::LogCurrentExceptionRecord((channel), false, __func__, Y_SRC_FILE, __LINE__)

namespace boost
{
// Boost's assertion handler: throws a YException "Boost assertion FAILED - <expression>".
void assertion_failed(char const* expr, char const* function, char const* file, long line);
void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line);
} // namespace boost

// Handler of a pure virtual call: throws Exception "Pure virtual function called". The runtime's own hook
// (__cxa_pure_virtual) calls it.
[[noreturn]] void _pure_error_();
