// Which file a path names: its device and inode, the Linux counterpart of a volume serial and file index.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

namespace platform
{
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false; // a regular file (not a folder, FIFO, device or socket)
};

// Follows symbolic links and opens nothing. False with the thread's last error set when the path names nothing.
bool GetFileIdentity(std::wstring const& internalPath, FileIdentity& identity);
// True when both paths exist and name the same file.
bool IsSameFile(std::wstring const& internalPath1, std::wstring const& internalPath2);
} // namespace platform
