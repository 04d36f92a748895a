/*
 * Converts between narrow and wide text through the system code page, guards access to the C
 * locale, and offers conversions that log failures instead of throwing. The basic converters
 * report failure by returning false, and the overloads that return a string turn this into an
 * exception. The Safe functions build on those: they try one conversion after another, log each
 * YException and go on to the next. An outer guard catches what still escapes and returns empty
 * text. Locale calls made here share one lock, because the C library's locale is global to the
 * process.
 */
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "YThreadTools/YThreadTools.h"
#include "exceptions/LogException.h"
#include "win32/ForkSafety.h"
#include "win32/Text.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>

using YStringToolsInternal::kSourceFile;

bool YStringTools::WStrToStr_OSLocale(std::wstring const& text, std::string& out)
{
    // Passing the C string means the length is measured again, so the conversion ends at the first
    // null character in the text.
    return WStrToStr_OSLocale(text.c_str(), out);
}

bool YStringTools::WStrToStr_OSLocale(wchar_t const* text, std::string& out)
{
    // A null pointer counts as empty text and succeeds. Empty input is settled here because the
    // system call reports a length of zero as an error.
    std::size_t n = text ? std::wcslen(text) : 0;
    if (n == 0)
    {
        out.clear();
        return true;
    }
    // The system call takes its length as an int, so a longer text is refused before the cast
    // could change its value.
    if (n > static_cast<std::size_t>(INT_MAX))
    {
        YLogLine(LOG_CH_ERROR) << "WStrToStr_OSLocale - FAILED - size over int32 - "
                               << static_cast<unsigned long long>(n);
        return false;
    }
    // The first call only measures the output and the second fills it. Both must receive the same
    // text, length and code page, or the buffer size would not fit.
    int size = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return false;
    // With an explicit input length the call writes no terminator. The extra element, zeroed by
    // the value initialisation, ends the string for the assignment below.
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size) + 1]());
    if (::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), buffer.get(), size, nullptr, nullptr) < 1)
        return false;
    // Nothing is assigned before this point on the conversion path, so out keeps its old content
    // after a failure.
    out = buffer.get();
    return true;
}

std::string YStringTools::WStrToStr_OSLocale(std::wstring const& text)
{
    // The exception message is narrow and the wide text could not be converted, so the text goes
    // into it as a hex dump.
    std::string out;
    // the unit's source name and line
    if (!WStrToStr_OSLocale(text.c_str(), out))
        throw YException("Conversion failed - " + YStringToolsInternal::WideHexDump(text), "WStrToStr_OSLocale",
                         kSourceFile, 369);
    return out;
}

bool YStringTools::StrToWStr_OSLocale(char const* text, std::wstring& out)
{
    // This mirrors the wide-to-narrow conversion: null or empty input clears out and succeeds,
    // while a failure leaves out untouched.
    std::size_t n = text ? std::strlen(text) : 0;
    if (n == 0)
    {
        out.clear();
        return true;
    }
    // The length is counted in bytes here and must fit an int for the system call.
    if (n > static_cast<std::size_t>(INT_MAX))
    {
        YLogLine(LOG_CH_ERROR) << "StrToWStr_OSLocale - FAILED - size over int32 - "
                               << static_cast<unsigned long long>(n);
        return false;
    }
    int size = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
    if (size == 0)
        return false;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[static_cast<std::size_t>(size) + 1]());
    if (::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), buffer.get(), size) < 1)
        return false;
    out = buffer.get();
    return true;
}

bool YStringTools::StrToWStr_OSLocale(std::string const& text, std::wstring& out)
{
    return StrToWStr_OSLocale(text.c_str(), out);
}

std::wstring YStringTools::StrToWStr_OSLocale(std::string const& text)
{
    std::wstring out;
    // the unit's source name and line
    if (!StrToWStr_OSLocale(text.c_str(), out))
        throw YException("Conversion failed - " + text, "StrToWStr_OSLocale", kSourceFile, 512);
    return out;
}

std::wstring YStringTools::StrToWStr_OSLocale(char const* text)
{
    // Null converts to an empty string; the check in the message keeps a null pointer away from
    // the string concatenation.
    std::wstring out;
    // the unit's source name and line
    if (!StrToWStr_OSLocale(text, out))
        throw YException(std::string("Conversion failed - ") + (text ? text : ""), "StrToWStr_OSLocale", kSourceFile,
                         523);
    return out;
}

namespace
{
YThreadTools::ITLock g_SetLocaleLock;
// Defined after the lock because it is built from the lock's section, and objects in one source
// file are initialised in order of definition.
platform::ForkSafeLock const g_SetLocaleFork(platform::ForkRank::Locale, g_SetLocaleLock.Section());
} // namespace

std::string YStringTools::SetLocaleTS(int category, char const* name)
{
    // setlocale returns a pointer to storage that a later call may overwrite, so the answer is
    // copied into a string while the lock is still held.
    YThreadTools::ITAutoLock guard(&g_SetLocaleLock);
    char const* answer = std::setlocale(category, name);
    // A null answer means the request was refused, and it is reported as an empty string.
    return answer ? std::string(answer) : std::string();
}

std::string YStringTools::GetLocale()
{
    // A null name asks for the current setting without changing it.
    return SetLocaleTS(LC_ALL, nullptr);
}

namespace
{
// Runs one step of a fallback chain: on a YException it writes the failure line and the exception's
// record and answers false, so the caller goes on with its next step.
template <class Out, class Label, class Step>
bool TryStep(Out& result, char const* function, char const* prefix, Label const& label, char const* tail,
             unsigned int line, Step&& step)
{
    // Only YException is handled here; other exceptions pass on to the outer guard and end the
    // whole chain. The result is assigned only when the step succeeds, so a failed step leaves it
    // as it was.
    try
    {
        result = step();
        return true;
    }
    catch (YException& e)
    {
        YLogLine(LOG_CH_ERROR) << prefix << label << tail;
        LogException(LOG_CH_INFO, false, e, function, kSourceFile, static_cast<int>(line));
        return false;
    }
}

// The outer guard of a chain: any escaping exception is logged as silent and gives an empty text.
template <class Out, class Chain> Out Guarded(char const* function, unsigned int line, Chain&& chain) noexcept
{
    // The chain's last step often runs without a step wrapper, so this is where its exception ends
    // up.
    try
    {
        return chain();
    }
    catch (...)
    {
        // the caller's site
        LogCurrentException(LOG_CH_ERROR, false, function, kSourceFile, static_cast<int>(line));
    }
    return Out();
}
} // namespace

std::wstring YStringTools::SafeStrToWStr(std::string const& text, std::wstring label)
{
    return Guarded<std::wstring>("SafeStrToWStr", 613, [&]() {
        char const* const prefix = "SafeStrToWStr - FAILED - ";
        std::wstring result;
        // UTF-8 input tries the Unicode conversion first, then the system code page, then the
        // plain conversion. The || stops at the first success.
        if (IsUTF8(text))
        {
            if (TryStep(result, "SafeStrToWStr", prefix, label, " - utf8 to utf16", 586,
                        [&] { return Utf8ToUtf16(text); }) ||
                TryStep(result, "SafeStrToWStr", prefix, label, " - str to wstr locale", 597,
                        [&] { return StrToWStr_OSLocale(text); }))
                return result;
            return StrToWStr(text);
        }
        // Input that is not UTF-8 skips the code page here. The answer of the step can be ignored
        // because a failure leaves result empty, and that is what gets returned.
        TryStep(result, "SafeStrToWStr", prefix, label, " - str to wstr", 609, [&] { return StrToWStr(text); });
        return result;
    });
}

std::string YStringTools::SafeWStrToStr(std::wstring const& text, std::wstring label)
{
    return Guarded<std::string>("SafeWStrToStr", 560, [&]() {
        char const* const prefix = "SafeWStrToStr - FAILED - ";
        std::string result;
        // UTF-8 output is preferred and the code page is the fallback, so the encoding of the
        // returned bytes depends on which step succeeded.
        if (TryStep(result, "SafeWStrToStr", prefix, label, " - utf16 to utf8", 539,
                    [&] { return Utf16ToUtf8(text); }) ||
            TryStep(result, "SafeWStrToStr", prefix, label, " - wstr to str locale", 550,
                    [&] { return WStrToStr_OSLocale(text); }))
            return result;
        return WStrToStr(text);
    });
}

std::wstring YStringTools::SafeStrToWStr_OSLocale(std::string const& text, std::string label)
{
    return Guarded<std::wstring>("SafeStrToWStr_OSLocale", 709, [&]() {
        char const* const prefix = "SafeStrToWStr_OSLocale - FAILED - ";
        std::wstring result;
        if (IsUTF8(text))
        {
            if (TryStep(result, "SafeStrToWStr_OSLocale", prefix, label, " - utf8 to utf16", 681,
                        [&] { return Utf8ToUtf16(text); }) ||
                TryStep(result, "SafeStrToWStr_OSLocale", prefix, label, " - str to wstr locale", 692,
                        [&] { return StrToWStr_OSLocale(text); }))
                return result;
            return StrToWStr(text);
        }
        // Unlike SafeStrToWStr, input that is not UTF-8 goes through the system code page before
        // the plain conversion is tried.
        if (TryStep(result, "SafeStrToWStr_OSLocale", prefix, label, " - str to wstr locale", 702,
                    [&] { return StrToWStr_OSLocale(text); }))
            return result;
        return StrToWStr(text);
    });
}

std::string YStringTools::SafeWStrToStr_OSLocale(std::wstring const& text, std::string label)
{
    return Guarded<std::string>("SafeWStrToStr_OSLocale", 651, [&]() {
        char const* const prefix = "SafeWStrToStr_OSLocale - FAILED - ";
        std::string result;
        // The same steps as in SafeWStrToStr with the first two swapped: the code page comes first
        // and UTF-8 is the fallback.
        if (TryStep(result, "SafeWStrToStr_OSLocale", prefix, label, " - wstr to str locale", 633,
                    [&] { return WStrToStr_OSLocale(text); }) ||
            TryStep(result, "SafeWStrToStr_OSLocale", prefix, label, " - utf16 to utf8", 644,
                    [&] { return Utf16ToUtf8(text); }))
            return result;
        return WStrToStr(text);
    });
}
