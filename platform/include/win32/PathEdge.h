// The edge between the library's internal (Windows-form) paths and POSIX paths.
#pragma once

#include "win32/WinTypes.h"

#include <string>

namespace platform
{
// Turns an internal path into a POSIX path in UTF-8: drops a leading "\\?\", refuses drive forms ("X:...",
// ERROR_PATH_NOT_FOUND) and network forms ("\\server\share", "\\?\UNC\...", ERROR_BAD_NETPATH), turns '\' into '/'.
// Returns ERROR_SUCCESS or the Win32 error; an empty path or one holding a NUL or an invalid code point is refused.
DWORD InternalToPosixPath(std::wstring const& internalPath, std::string& posixPath);
// The same for a narrow internal path in UTF-8.
DWORD InternalToPosixPath(std::string const& internalPath, std::string& posixPath);

// Turns a POSIX path in UTF-8 into the internal form: a leading "//" collapses to "/", then every '/' becomes '\'.
// Bytes that are not valid UTF-8 become U+FFFD.
std::wstring PosixToInternalPath(std::string const& posixPath);

// UTF-8 and UTF-32 conversions used at the edge. Utf32ToUtf8 answers false for surrogates and values above U+10FFFF.
bool Utf32ToUtf8(std::wstring const& text, std::string& out);
std::wstring Utf8ToUtf32(std::string const& text);
// The same, refusing (false, out untouched) text that is not valid UTF-8 instead of substituting U+FFFD.
bool Utf8ToUtf32Strict(std::string const& text, std::wstring& out);
} // namespace platform
