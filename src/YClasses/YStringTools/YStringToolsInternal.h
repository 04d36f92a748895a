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
} // namespace YStringToolsInternal
