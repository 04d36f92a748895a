// Files without a name (O_TMPFILE), named once they are whole.
#pragma once

#include <string>

namespace platform
{
// Opens a file without a name in the folder for reading and writing, readable and writable by its owner only: it goes
// when its last descriptor is closed unless it is named first. -1 with errno; UnnamedFilesUnsupported(errno) where
// the file system (or the kernel) has no unnamed files.
int OpenUnnamedFile(std::string const& folder);
bool UnnamedFilesUnsupported(int error);
// Whether the unnamed file open at fd can be named: it is named through its descriptor's name in /proc.
bool UnnamedFileNameable(int fd);
// Names the unnamed file open at fd in its file system; never replaces what stands at path, nor follows a link there.
// False with errno (EEXIST when the name is taken).
bool NameUnnamedFile(int fd, std::string const& path);
} // namespace platform
