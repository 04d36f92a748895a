// File types from the shared MIME database under $XDG_DATA_DIRS (default /usr/local/share:/usr/share), else a
// small built-in table, and the desktop applications that declare them. The registry model answers the class
// keys (HKLM\SOFTWARE\Classes, which HKEY_CLASSES_ROOT shows) from here.
#pragma once

#include "win32/RegistrySeed.h"

#include <string>
#include <vector>

namespace platform
{
// ".jpg" → "image/jpeg"; false when the extension is unknown. Extensions compare without case.
bool MimeTypeOfExtension(std::wstring const& dottedExtension, std::wstring& type);
// "image/jpeg" → "JPEG image"; false for an unknown type.
bool MimeTypeComment(std::wstring const& type, std::wstring& comment);
// What the class key of a name holds, paths relative to it ("" the key itself): ".ext" → default value and
// "Content Type" its type, and "OpenWithProgids" listing the desktop files (in the applications folders of the
// data home and $XDG_DATA_DIRS) that declare the type, when any; "<type>" → default value its comment. Empty
// for a name the database does not know.
std::vector<SeedKey> ClassKeys(std::wstring const& name);
} // namespace platform
