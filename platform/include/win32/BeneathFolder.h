// A folder opened once, under which names are resolved without following any symbolic link and without leaving
// it (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS). For writers of untrusted trees such as archive
// extraction. Relative names are '\'-separated; the caller refuses "." and ".." components and absolute forms.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <string>

namespace platform
{
class BeneathFolder
{
public:
    BeneathFolder() = default;
    BeneathFolder(BeneathFolder const&) = delete;
    BeneathFolder& operator=(BeneathFolder const&) = delete;
    ~BeneathFolder();

    // Opens an existing folder (internal path; the folder itself may be reached through links). A Win32 code.
    DWORD Open(std::wstring const& folder);
    // Creates the missing folders of a relative path, one by one; a link on the way fails
    // (ERROR_CANT_RESOLVE_FILENAME).
    DWORD CreateFolders(std::wstring const& relative);
    // True when something (a link included) exists under the relative name.
    bool Exists(std::wstring const& relative) const;
    // Creates an exclusive new file beside the relative name (its folder must exist); answers a file handle of the
    // Win32 layer, or null with the last error set. tempRelative receives its relative name.
    HANDLE CreateTemporary(std::wstring const& relative, std::wstring& tempRelative);
    // Moves the temporary onto the name: never replaces unless replace is set (ERROR_FILE_EXISTS). A Win32 code.
    DWORD Commit(std::wstring const& tempRelative, std::wstring const& relative, bool replace);
    // Removes a file (never follows a link). A Win32 code.
    DWORD Remove(std::wstring const& relative);

private:
    // Descriptor of the relative folder (empty: the folder itself, duplicated); -1 with errno.
    int OpenFolder(std::string const& relative) const;
    // Descriptor of the folder holding a relative name, whose last component goes to name; -1 with errno (EINVAL
    // when the folder is not open or the name cannot be converted).
    int OpenParent(std::wstring const& relative, std::string& name) const;

    int m_Fd = -1;
};
} // namespace platform
