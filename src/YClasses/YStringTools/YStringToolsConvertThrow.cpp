#include "YStringTools/YStringTools.h"
#include "YStringTools/YStringToolsInternal.h"
#include "exceptions/YException.h"

// Throwing forms of the basic conversions.

std::string YStringTools::WStrToStr(std::wstring const& text)
{
    std::string out;
    // the unit's source name and line
    if (!WStrToStr(text.c_str(), out))
        throw YException("Conversion - FAILED - " + YStringToolsInternal::WideHexDump(text), "WStrToStr",
                         YStringToolsInternal::kSourceFile, 228);
    return out;
}

std::string YStringTools::WStrToStr(wchar_t const* text)
{
    std::string out;
    // the unit's source name and line
    if (!WStrToStr(text, out))
        throw YException("Conversion - FAILED - " + YStringToolsInternal::WideHexDump(text), "WStrToStr",
                         YStringToolsInternal::kSourceFile, 237);
    return out;
}

std::wstring YStringTools::StrToWStr(std::string const& text)
{
    std::wstring out;
    // the unit's source name and line
    if (!StrToWStr(text.c_str(), out))
        throw YException("Conversion failed - " + text, "StrToWStr", YStringToolsInternal::kSourceFile, 385);
    return out;
}

std::wstring YStringTools::StrToWStr(char const* text)
{
    std::wstring out;
    // the unit's source name and line
    if (!StrToWStr(text, out))
        throw YException(std::string("Conversion failed - ") + text, "StrToWStr", YStringToolsInternal::kSourceFile,
                         395);
    return out;
}
