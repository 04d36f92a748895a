// Which file a path names: its device and inode, the Linux counterpart of a volume serial and file index.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

struct stat;

namespace platform
{
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;   // a regular file (not a folder, FIFO, device or socket)
    bool link = false;      // a symbolic link (only when links are not followed)
    bool directory = false; // a folder
    unsigned int mode = 0;  // permission bits (0777)
    std::uint64_t links = 0;

    bool SameFileAs(FileIdentity const& other) const { return device == other.device && inode == other.inode; }
};

FileIdentity IdentityFromStat(struct stat const& st);
// Follows symbolic links and opens nothing. False with the thread's last error set when the path names nothing.
bool GetFileIdentity(std::wstring const& internalPath, FileIdentity& identity);
// The same for the name itself: a symbolic link is described, not followed.
bool GetLinkIdentity(std::wstring const& internalPath, FileIdentity& identity);
// True when both paths exist and name the same file.
bool IsSameFile(std::wstring const& internalPath1, std::wstring const& internalPath2);
// True when the file or folder (links followed) may be changed by a user other than root and this process's own
// user: owned by another user, or writable by its group (any group) or by others, an access list's grants included.
// False when the path names nothing.
bool IsWritableByOthers(std::wstring const& internalPath);
// One key per place a name stands for: the folder's real path (links resolved) and the last component as written.
// Two spellings of the same name in the same folder give the same key; an unresolvable folder keeps its spelling.
std::string FileNameKey(std::wstring const& internalPath);
} // namespace platform
