// Copying one file through the system's copy.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "win32/FileSystem.h"

// Copies one file with the Win32 call on prefixed names and logs both names on failure; FileCopy
// simply forwards to it.
bool YFileToolsV2::CopyFileW(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    // The system's last argument means "fail if the target exists", so overwrite is passed
    // inverted.
    if (::CopyFileW(GetFSPrefixedName(from).c_str(), GetFSPrefixedName(to).c_str(), overwrite ? FALSE : TRUE))
        return true;
    yfiletools::LogFailure("Copy file - FAILED - ",
                           from + L" - to - " + to + L" - overwrite - " + (overwrite ? L"TRUE" : L"FALSE"),
                           ::GetLastError());
    return false;
}

bool YFileToolsV2::FileCopy(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    return CopyFileW(from, to, overwrite);
}
