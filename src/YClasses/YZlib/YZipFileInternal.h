// Helpers shared by the units of YZipFile.
#pragma once

#include "YZlib/YZipFile.h"

#include <string>

namespace yzip
{
// The IError text ("IE_Error_UnknownError" for values outside the table).
char const* ErrorText(int code);
// The current entry's information record and its whole name with backslashes made slashes (at most 65535 bytes,
// NULs kept); minizip's answer.
int CurrentEntry(unzFile file, unz_file_info64& info, std::string& name);
} // namespace yzip

// Throws YZipFile::IException with the code's text as message and the current function, file and line.
#define Y_ZIP_THROW(code, diskFileName, inZipFileName)                                                                 \
    throw ::YZipFile::IException(this, (code), ::yzip::ErrorText(code), (diskFileName), (inZipFileName), __func__,     \
                                 Y_SRC_FILE, __LINE__)
