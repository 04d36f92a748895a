// File types from the shared MIME database under $XDG_DATA_DIRS (default /usr/local/share:/usr/share), else a
// small built-in table. The registry model answers HKLM\SOFTWARE\Classes\.ext (the type) and
// HKLM\SOFTWARE\Classes\<type> (its plain comment) from here.
#pragma once

#include <string>

namespace platform
{
// ".jpg" → "image/jpeg"; false when the extension is unknown. Extensions compare without case.
bool MimeTypeOfExtension(std::wstring const& dottedExtension, std::wstring& type);
// "image/jpeg" → "JPEG image"; false for an unknown type.
bool MimeTypeComment(std::wstring const& type, std::wstring& comment);
// The default value of a key HKLM\SOFTWARE\Classes\<name> from the two above.
bool ClassKeyDefault(std::wstring const& name, std::wstring& value);
} // namespace platform
