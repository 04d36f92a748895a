/*
 * Reads integers and booleans from text and writes numbers, booleans and EResult values as text.
 * The StrTo, StrToBool, floating-point and bool methods are wrappers that share one template per
 * job between narrow and wide text. The signed StrTo overloads use the same unsigned scan and cast
 * the result back. The throw helpers at the end put the offending text into a YException and do
 * not return.
 */
#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "exceptions/YException.h"

#include <iomanip>

namespace
{
// Skips characters in front of the number, but after the first digit or minus a character that is
// no digit ends the scan with def: "x12" gives 12, "12x" and "--5" give def. A text with neither
// digit nor minus, such as an empty one, gives 0 and not def. A value too large for the type
// wraps.
template <class C> unsigned long long ScanDigits(std::basic_string<C> const& text, unsigned long long def)
{
    unsigned long long value = 0;
    bool negative = false;
    bool started = false;
    for (C ch : text)
    {
        if (ch >= C('0') && ch <= C('9'))
        {
            value = value * 10 + static_cast<unsigned long long>(ch - C('0'));
            started = true;
        }
        else if (started)
            return def;
        else if (ch == C('-'))
            negative = started = true;
    }
    // "-5" becomes 2^64 - 5 here, which the signed overloads cast back to -5.
    return negative ? 0 - value : value;
}

template <class C> bool IsTrueText(std::basic_string<C> const& text)
{
    // The match is exact, with no trimming or case folding, so "tRUE" or " 1" is false.
    static char const* const words[] = {"-1", "1", "TRUE", "True", "true"};
    for (char const* word : words)
        if (text == std::basic_string<C>(word, word + std::char_traits<char>::length(word)))
            return true;
    return false;
}

template <class C> std::basic_string<C> Fixed(double value, unsigned long long decimals)
{
    std::basic_ostringstream<C> out;
    // The classic locale keeps the point as decimal mark and adds no digit grouping, whatever the
    // global locale is; 1.5 with 2 decimals gives "1.50".
    out.imbue(std::locale::classic());
    // The cap is applied before the cast because setprecision takes an int.
    out << std::fixed << std::setprecision(static_cast<int>(decimals > 1000 ? 1000 : decimals)) << value;
    return out.str();
}

template <class C> std::basic_string<C> BoolText(bool value, bool asWords, bool padded)
{
    // padded matters just for the true word: the added space makes it as long as "FALSE", five
    // characters.
    char const* text = !asWords ? (value ? "1" : "0") : value ? (padded ? "TRUE " : "TRUE") : "FALSE";
    return std::basic_string<C>(text, text + std::char_traits<char>::length(text));
}
} // namespace

unsigned long long YStringTools::StrTo(std::string const& text, unsigned long long def)
{
    return ScanDigits(text, def);
}

long long YStringTools::StrTo(std::string const& text, long long def)
{
    return static_cast<long long>(ScanDigits(text, static_cast<unsigned long long>(def)));
}

unsigned long long YStringTools::StrTo(std::wstring const& text, unsigned long long def)
{
    return ScanDigits(text, def);
}

long long YStringTools::StrTo(std::wstring const& text, long long def)
{
    return static_cast<long long>(ScanDigits(text, static_cast<unsigned long long>(def)));
}

bool YStringTools::StrToBool(std::string const& text)
{
    return IsTrueText(text);
}

bool YStringTools::StrToBool(std::wstring const& text)
{
    return IsTrueText(text);
}

std::string YStringTools::ToStr(EResult result)
{
    return result == E_RES_False ? "FALSE" : result == E_RES_True ? "TRUE" : "ERROR";
}

std::wstring YStringTools::ToWStr(EResult result)
{
    return result == E_RES_False ? L"FALSE" : result == E_RES_True ? L"TRUE" : L"ERROR";
}

std::string YStringTools::ToStr(double value, unsigned long long decimals)
{
    return Fixed<char>(value, decimals);
}

std::string YStringTools::ToStr(float value, unsigned long long decimals)
{
    // Widening is exact, so the float's own rounding shows: 0.1f with 10 decimals gives
    // "0.1000000015".
    return Fixed<char>(static_cast<double>(value), decimals);
}

std::wstring YStringTools::ToWStr(double value, unsigned long long decimals)
{
    return Fixed<wchar_t>(value, decimals);
}

std::wstring YStringTools::ToWStr(float value, unsigned long long decimals)
{
    return Fixed<wchar_t>(static_cast<double>(value), decimals);
}

std::string YStringTools::BoolToStr(bool value, bool asWords, bool padded)
{
    return BoolText<char>(value, asWords, padded);
}

std::wstring YStringTools::BoolToWStr(bool value, bool asWords, bool padded)
{
    return BoolText<wchar_t>(value, asWords, padded);
}

void YStringTools::ThrowStrTo(std::string const& text, char const* typeName)
{
    // the unit's source name and line
    throw YException("Conversion - FAILED - " + text + " - type - " + typeName, "StrTo",
                     YStringToolsInternal::kSourceFile, 1187);
}

// typeName is narrow, so it is widened to join the wide message.
void YStringTools::ThrowStrTo(std::wstring const& text, char const* typeName)
{
    // the unit's source name and line
    throw YException(L"Conversion - FAILED - " + text + L" - type - " + StrToWStr(std::string(typeName)), "StrTo",
                     YStringToolsInternal::kSourceFile, 1203);
}

void YStringTools::ThrowHexStrTo(std::string const& text)
{
    // the unit's source name and line
    throw YException("Conversion - FAILED - " + text, "HexStrTo", YStringToolsInternal::kSourceFile, 1219);
}

void YStringTools::ThrowHexStrTo(std::wstring const& text)
{
    // the unit's source name and line
    throw YException(L"Conversion - FAILED - " + text, "HexStrTo", YStringToolsInternal::kSourceFile, 1235);
}
