// errno values as Win32 error codes.
#pragma once

#include "win32/WinTypes.h"

#include <string>

namespace platform
{
// What the failing call was doing; EEXIST maps to ERROR_FILE_EXISTS (80) for file creation and copies, and to
// ERROR_ALREADY_EXISTS (183) for moves and folders.
enum class ErrnoContext
{
    File,
    MoveOrFolder
};

DWORD ErrnoToWin32(int err, ErrnoContext context = ErrnoContext::File);
// Like ErrnoToWin32, but ENOENT becomes ERROR_PATH_NOT_FOUND (3) when the parent folder of posixPath is missing.
DWORD ErrnoToWin32ForPath(int err, std::string const& posixPath, ErrnoContext context = ErrnoContext::File);
// Sets the thread's last error from errno (as ErrnoToWin32ForPath) and returns the code.
DWORD SetLastErrorFromErrno(int err, std::string const& posixPath = std::string(),
                            ErrnoContext context = ErrnoContext::File);
} // namespace platform
