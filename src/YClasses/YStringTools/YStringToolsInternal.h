// Helpers shared by the toolbox's sources; not part of its interface.
#pragma once

#include <string>

namespace YStringToolsInternal
{
// Source file named in the toolbox's exceptions.
inline constexpr char const* kSourceFile = "YClasses\\YStringTools\\YStringTools";

// The bytes of a wide text as UTF-16 units, low byte first: four hex digits per character of the
// basic plane, eight for a surrogate pair; a value beyond U+10FFFF gives its 32 bits, low byte first.
std::string WideToUtf16Bytes(std::wstring const& text);

// Upper-case hex dump of WideToUtf16Bytes, no prefix.
std::string WideHexDump(std::wstring const& text);

// The Unicode White_Space characters (no locale involved).
inline bool IsUnicodeWhiteSpace(wchar_t ch)
{
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Space, tab, LF, VT, FF and CR.
inline bool IsAsciiWhiteSpace(char ch)
{
    auto const c = static_cast<unsigned char>(ch);
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}
} // namespace YStringToolsInternal
