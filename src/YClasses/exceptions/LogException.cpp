#include "exceptions/LogException.h"

#include "YDebugTools/YDebugTools.h"
#include "YLogger/YLogger.h"
#include "YMemTools/YMemTools.h"
#include "exceptions/YErrorText.h"
#include "YStringTools/YStringTools.h"
#include "YThreadTools/YThreadTools.h"
#include "crash/MadExcept.h"

#include <new>
#include <string>
#include <typeinfo>

namespace
{
char const* Text(char const* text)
{
    return text != nullptr ? text : "";
}

void RequestCrashReport() noexcept
{
    HandleException(etNormal, nullptr, nullptr, true, 0, 0, nullptr, esManual, nullptr, 0, nullptr);
}

// A record that cannot be written must not take its caller down: say so on the debugger output.
void ReportFailure(char const* form) noexcept
{
    try
    {
        YDebugTools::DebugOutput(std::string("LogException - FAILED - ") + form +
                                 " - the record could not be written\n");
    }
    catch (...)
    {
    }
}

// The record of every form but the root exception's: head, optional message, (code, source,) address,
// catch site and time, the whole record under the logger's lock; the crash report after it.
template <class WriteHead, class WriteSitePrefix>
void WriteForeignRecord(unsigned long long channel, WriteHead writeHead, WriteSitePrefix writeSitePrefix,
                        bool withAddress, char const* function, char const* file, int line, wchar_t const* message2)
{
    void* const address = ExceptAddr();
    {
        YThreadTools::ITAutoLock guard(&g_Logger);
        {
            YLogLine head(channel, YLogLine::NoTime);
            writeHead(head);
        }
        if (message2 != nullptr)
        {
            YLogLine second(channel, YLogLine::NoTime);
            second << L"[Message    - " << message2 << L"]";
        }
        YLogLine site(channel, YLogLine::NoTime);
        writeSitePrefix(site);
        if (withAddress)
            site << L"[Addr       - " << YStringTools::ToHexWStr(address, false, L"0x") << L"]"
                 << YLogger::E_OP_EndLine;
        site << L"[CatchFile  - " << Text(file) << L"]" << YLogger::E_OP_EndLine << L"[CatchFunct - " << Text(function)
             << L"]" << YLogger::E_OP_EndLine << L"[CatchLine  - " << line << L"]" << L"[Time       - "
             << YLogger::E_OP_Time << L"]";
    }
    RequestCrashReport();
}

void NoPrefix(YLogLine&) {}

// Lets crash reports name a YException being handled by its class and message.
bool DescribeYException(std::wstring& exceptClass, std::wstring& message)
{
    try
    {
        throw;
    }
    catch (YException& e)
    {
        exceptClass = YStringTools::StrToWStr(e.Name());
        message = e.UserMessageW();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

struct IDescriberRegistration
{
    IDescriberRegistration() { RegisterExceptionDescriber(DescribeYException); }
} const g_DescriberRegistration;
} // namespace

void LogException(unsigned long long channel, bool, YException& e, char const* function, char const* file, int line,
                  wchar_t const* message2)
{
    try
    {
        std::wstring const record = e.Format(Text(function), Text(file), static_cast<unsigned int>(line));
        if (record.find(L"Assertion FAILED - ") != std::wstring::npos ||
            record.find(L"Boost assertion FAILED - ") != std::wstring::npos)
            RequestCrashReport();
        {
            YLogLine statement(channel, YLogLine::NoTime);
            statement << record << YLogger::E_OP_EndLine << L"[Time       - " << YLogger::E_OP_Time << L"]";
        }
        if (message2 != nullptr)
        {
            YLogLine second(channel, YLogLine::NoTime);
            second << L"[Message2   - " << message2 << L"]";
        }
    }
    catch (...)
    {
        ReportFailure("YException");
    }
}

void LogException(unsigned long long channel, bool, std::exception& e, char const* function, char const* file, int line,
                  wchar_t const* message2)
{
    try
    {
        if (typeid(e) == typeid(std::bad_alloc))
        {
            YMemTools::IMemoryStats stats;
            YMemTools::GetMemStats(stats);
            YLogLine memory(LOG_CH_INFO);
            memory << YMemTools::ToStr(stats, false, L"RAM");
        }
        char const* const what = e.what();
        WriteForeignRecord(
            channel, [&](YLogLine& head) { head << L"[STD Exception - '" << Text(what) << L"']"; }, NoPrefix, true,
            function, file, line, message2);
    }
    catch (...)
    {
        ReportFailure("std::exception");
    }
}

void LogException(unsigned long long channel, bool, Exception& e, char const* function, char const* file, int line,
                  wchar_t const* message2)
{
    try
    {
        WriteForeignRecord(
            channel, [&](YLogLine& head) { head << L"[VCL Exception - '" << e.Message << L"']"; }, NoPrefix, true,
            function, file, line, message2);
    }
    catch (...)
    {
        ReportFailure("Exception");
    }
}

void LogException(unsigned long long channel, bool, EOleException& e, char const* function, char const* file, int line,
                  wchar_t const* message2)
{
    try
    {
        std::wstring const code = YStringTools::ToHexWStr(static_cast<DWORD>(e.ErrorCode), false, L"0x");
        std::wstring const name = YErrorText::HRESULTDefErrorMessageW(e.ErrorCode);
        WriteForeignRecord(
            channel, [&](YLogLine& head) { head << L"[VCL EOleException - '" << e.Message << L"']"; },
            [&](YLogLine& site) {
                site << L"[Code       - (" << code << L") " << name << L"]" << YLogger::E_OP_EndLine
                     << L"[Source     - " << e.Source << L"]" << YLogger::E_OP_EndLine;
            },
            true, function, file, line, message2);
    }
    catch (...)
    {
        ReportFailure("EOleException");
    }
}

void LogUnknownException(unsigned long long channel, bool, char const* function, char const* file, int line,
                         wchar_t const* message2)
{
    try
    {
        WriteForeignRecord(
            channel, [](YLogLine& head) { head << L"[Unknown Exception]"; }, NoPrefix, false, function, file, line,
            message2);
    }
    catch (...)
    {
        ReportFailure("unknown");
    }
}

void LogExceptionCallstack(unsigned long long, bool)
{
    RequestCrashReport();
}

namespace
{
void LogCurrent(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                std::wstring const& message2, bool silentLine)
{
    wchar_t const* const second = message2.empty() ? nullptr : message2.c_str();
    try
    {
        if (silentLine)
        {
            YLogLine silent(channel, YLogLine::NoTime);
            silent << "Silent exception";
        }
        if (!std::current_exception())
        {
            LogUnknownException(channel, flag, function, file, line, second);
            return;
        }
        try
        {
            throw;
        }
        catch (YException& e)
        {
            LogException(channel, flag, e, function, file, line, second);
        }
        catch (EOleException& e)
        {
            LogException(channel, flag, e, function, file, line, second);
        }
        catch (Exception& e)
        {
            LogException(channel, flag, e, function, file, line, second);
        }
        catch (std::exception& e)
        {
            LogException(channel, flag, e, function, file, line, second);
        }
        catch (...)
        {
            LogUnknownException(channel, flag, function, file, line, second);
        }
    }
    catch (...)
    {
        ReportFailure("current exception");
    }
}
} // namespace

void LogCurrentException(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                         std::wstring const& message2)
{
    LogCurrent(channel, flag, function, file, line, message2, true);
}

void LogCurrentExceptionRecord(unsigned long long channel, bool flag, char const* function, char const* file, int line,
                               std::wstring const& message2)
{
    LogCurrent(channel, flag, function, file, line, message2, false);
}

void boost::assertion_failed(char const* expr, char const* function, char const* file, long line)
{
    // the site Boost reports
    throw YException(std::string("Boost assertion FAILED - ") + Text(expr), Text(function), Text(file),
                     static_cast<unsigned int>(line));
}

void boost::assertion_failed_msg(char const* expr, char const*, char const* function, char const* file, long line)
{
    assertion_failed(expr, function, file, line);
}

void _pure_error_()
{
    throw Exception(L"Pure virtual function called");
}

// The runtime's handler of a pure virtual function reached through a virtual table (an object being built or
// destroyed). Inside the module it stays local, so only the module's own classes reach it.
extern "C" [[noreturn]] void __cxa_pure_virtual()
{
    _pure_error_();
}
