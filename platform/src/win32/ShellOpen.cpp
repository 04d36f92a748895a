/*
 * Opens the folder that contains the path in an item-ID list with the desktop's handler; the array
 * of items to select is ignored.
 */
#include "win32/ChildProcess.h"
#include "win32/PathEdge.h"
#include "win32/ShellFolder.h"

#include <string>

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT, PCIDLIST_ABSOLUTE const*, DWORD)
{
    std::wstring path;
    if (!platform::PathOfItemList(folder, path))
        return E_INVALIDARG;
    std::string posix;
    if (platform::InternalToPosixPath(path, posix) != ERROR_SUCCESS || posix.empty())
        return E_INVALIDARG;
    std::size_t const slash = posix.find_last_of('/');
    // "/a/b" gives "/a"; "/a" gives "/", since cutting at slash 0 would leave nothing.
    std::string const parent = slash == std::string::npos ? posix : slash == 0 ? "/" : posix.substr(0, slash);
    DWORD const code = platform::OpenWithDesktop(parent);
    if (code == ERROR_SUCCESS)
        return S_OK;
    // Wraps a Win32 error as an HRESULT: code 2 becomes 0x80070002.
    return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}
