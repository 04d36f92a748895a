/*
 * Hooks a static handler into the crash reporter for the lifetime of an object and copies each
 * report into the log. The handler writes a header for reports that were not raised manually, then
 * the crashed thread and its first stack frame, then a call stack section between two marker
 * lines. That section holds either the complete bug report or the part that names the crashed
 * thread, followed by the frames one by one. The handler uses no instance data, and no exception
 * leaves it.
 */
#include "exceptions/YMadExcept.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"

#include <cwctype>

namespace
{
bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// True when the key stands in the text as a whole hex token (no hex digit right before or after it).
bool ContainsHexToken(std::wstring const& text, std::wstring const& key)
{
    // find reports an empty key at every position, so without this test it could count as a match.
    if (key.empty())
        return false;
    // The search goes on one character after a rejected hit, so overlapping places are tried too.
    // Key "1a4" is refused in "51a4" and in "1a40" but accepted in "thread 1a4" and in "0x1a4", as
    // x is not a hex digit.
    for (std::size_t at = text.find(key); at != std::wstring::npos; at = text.find(key, at + 1))
    {
        bool const startsToken = at == 0 || !IsHexDigit(text[at - 1]);
        std::size_t const end = at + key.size();
        bool const endsToken = end == text.size() || !IsHexDigit(text[end]);
        if (startsToken && endsToken)
            return true;
    }
    return false;
}

// Strips leading zeros, because ContainsHexToken would refuse a hit with a further zero in front
// of it. "000001a4" becomes "1a4"; an id of 0 consists of zeros only and becomes "0", so the key
// is never empty.
std::wstring HexKey(DWORD id)
{
    std::wstring const full = YStringTools::ToHexWStr(id, false, L"");
    std::size_t const first = full.find_first_not_of(L'0');
    return first == std::wstring::npos ? L"0" : full.substr(first);
}
} // namespace

YMadExcept::YMadExcept()
{
    // The handler is registered for the main phase and without synchronisation, so it must not
    // count on running in the main thread.
    RegisterExceptionHandler(ExceptionHandler, stDontSync, epMainPhase);
}

YMadExcept::~YMadExcept()
{
    YLogLine(LOG_CH_INFO) << "Shutdown MadExcept...";
    // Has to name the same function as the constructor did, so that the reporter no longer calls
    // it once the object is gone.
    UnregisterExceptionHandler(ExceptionHandler);
    YLogLine(LOG_CH_INFO) << "Shutdown MadExcept - OK";
}

std::wstring YMadExcept::ToStr(TExceptType type)
{
    switch (type)
    {
    case etNormal:
        return L"Normal";
    case etFrozen:
        return L"Frozen";
    case etHidden:
        return L"Hidden";
    }
    // Reached by a value outside the three listed, for example one cast from a number.
    return L"Unknown";
}

std::wstring YMadExcept::ToStr(TExceptSource source)
{
    // Indexed by the numeric value of the enumeration, so the order of the names must follow the
    // order of its members.
    static wchar_t const* const names[] = {L"Manual",
                                           L"AntiFreezeCheck",
                                           L"BcbAbnormalProgramTermination",
                                           L"SysUtilsShowException",
                                           L"ApplicationShowException",
                                           L"ApplicationHandleException",
                                           L"CGI",
                                           L"ISAPI",
                                           L"HttpExtension",
                                           L"Intraweb",
                                           L"TThreadSynchronize",
                                           L"RuntimeError",
                                           L"InitializePackage",
                                           L"ExceptProc",
                                           L"SystemExceptionHandler",
                                           L"Hidden",
                                           L"ThreadFrame",
                                           L"TThreadExecute",
                                           L"UnhandledFilter"};
    int const index = static_cast<int>(source);
    // Checked as a signed int, so a negative value is refused as well as one past the last name.
    if (index < 0 || index >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return L"Unknown";
    return names[index];
}

void YMadExcept::LogCallStack(TStackItem const& frame)
{
    // The address is in hexadecimal and the offset after the plus sign in decimal.
    YLogLine(LOG_CH_INFO, YLogLine::NoTime)
        << YStringTools::ToHexWStr(frame.Addr, false, L"0x") << L" + " << static_cast<unsigned int>(frame.relAddr)
        << L" " << frame.ModuleName << L" " << frame.UnitName << L" " << frame.Line + frame.relLine << L" "
        << frame.FunctionName;
}

void YMadExcept::ExceptionHandler(IMEException const& exceptIntf, bool& handled)
{
    // Set before anything that can throw, so the answer stands even when writing the log fails.
    handled = true;
    try
    {
        DWORD const threadId = exceptIntf.GetCrashedThreadId();
        TStackTrace const& stack = exceptIntf.GetCallstack();
        std::wstring const threadText = YStringTools::ToHexWStr(static_cast<std::uint32_t>(threadId), false, L"0x");
        TExceptSource const source = exceptIntf.GetSource();

        // A manual report gets no header, and its location goes to the default channel; any other
        // source moves the location to the error channel, beside its header.
        unsigned long long locationChannel = LOG_CH_DEFAULT;
        if (source != esManual)
        {
            YLogLine(LOG_CH_ERROR) << L"[Unhandled exception - 'Unhandled " << exceptIntf.GetExceptClass() << L"']"
                                   << YLogger::E_OP_EndLine << L"[Message    - " << exceptIntf.GetExceptMessage()
                                   << L"]" << YLogger::E_OP_EndLine << L"[Type       - "
                                   << ToStr(exceptIntf.GetExceptType()) << L"]" << YLogger::E_OP_EndLine
                                   << L"[Source     - " << ToStr(source) << L"]";
            locationChannel = LOG_CH_ERROR;
        }

        {
            // The inner scope ends this line object before the call stack section begins. NoTime
            // lets the block follow the header without a time of its own.
            YLogLine location(locationChannel, YLogLine::NoTime);
            location << L"[ThID       - " << threadText << L"]" << YLogger::E_OP_EndLine;
            // front() must not be called on an empty stack. The same fields are written with empty
            // values, so the block keeps its shape.
            if (stack.empty())
                location << L"[Addr       - ]" << YLogger::E_OP_EndLine << L"[Mod        - ]" << YLogger::E_OP_EndLine
                         << L"[File       - ]" << YLogger::E_OP_EndLine << L"[Line       - ]" << YLogger::E_OP_EndLine
                         << L"[Funct      - ]";
            else
            {
                TStackItem const& first = stack.front();
                location << L"[Addr       - " << YStringTools::ToHexWStr(first.Addr, false, L"0x") << L" + "
                         << static_cast<unsigned int>(first.relAddr) << L"]" << YLogger::E_OP_EndLine
                         << L"[Mod        - " << first.ModuleName << L"]" << YLogger::E_OP_EndLine << L"[File       - "
                         << first.UnitName << L"]" << YLogger::E_OP_EndLine << L"[Line       - "
                         << first.Line + first.relLine << L"]" << YLogger::E_OP_EndLine << L"[Funct      - "
                         << first.FunctionName << L"]";
            }
        }

        YLogLine(LOG_CH_INFO, YLogLine::NoTime) << "CALLSTACK START";
        // For this source the bug report is logged as one text, and neither the sections nor the
        // frames are written.
        if (source == esBcbAbnormalProgramTermination)
            YLogLine(LOG_CH_INFO, YLogLine::NoTime) << exceptIntf.GetBugReport_();
        else
        {
            // The sections are found by name: the first whose name holds the thread id as a whole
            // hex token is logged with its content, and the search stops there.
            std::wstring const key = HexKey(threadId);
            IMEFields const& sections = exceptIntf.GetBugReportSections();
            int const count = sections.GetItemCount();
            for (int i = 0; i < count; ++i)
            {
                std::wstring const name = sections.GetItem(i);
                if (ContainsHexToken(name, key))
                {
                    YLogLine(LOG_CH_INFO, YLogLine::NoTime) << name;
                    YLogLine(LOG_CH_INFO, YLogLine::NoTime) << sections.GetContent(name);
                    break;
                }
            }
            // The frames follow even when no section matched.
            for (TStackItem const& frame : stack)
                LogCallStack(frame);
        }
        YLogLine(LOG_CH_INFO, YLogLine::NoTime) << "CALLSTACK END";
    }
    catch (...)
    {
        // A report that cannot be copied is dropped; the reporter goes on.
    }
}
