// A folder opened one component at a time without following links, then used only through its open handle:
// listed, described, written and cleaned relative to it, never by path again.
#pragma once

#include "win32/FileIdentity.h"
#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace platform
{
class SafeFolder
{
public:
    struct Entry
    {
        std::wstring name;
        bool folder = false;
        bool link = false;
        bool regular = false;
        FILETIME lastWrite{};
        unsigned long long size = 0;
        long long writeSeconds = 0;
        long writeNanoseconds = 0;
    };

    SafeFolder();
    ~SafeFolder();
    SafeFolder(SafeFolder const&) = delete;
    SafeFolder& operator=(SafeFolder const&) = delete;

    // Opens the folder of an internal path from the root (or from the current folder for a relative path), one
    // component at a time, never through a symbolic link. Every component must be a real folder owned by root or
    // this process's user and not writable by group or others unless it is sticky; the folder itself must be this
    // user's own and writable by nobody else. With create set, missing components are made (mode 0700). ".."
    // is refused. Answers ERROR_SUCCESS or the Win32 error (ERROR_ACCESS_DENIED for a component that fails the
    // checks, ERROR_CANT_RESOLVE_FILENAME for a link).
    DWORD Open(std::wstring const& internalPath, bool create);
    bool IsOpen() const;
    void Close();
    // The internal path it was opened with.
    std::wstring const& Path() const;

    // The entries whose names match the mask ('*' and '?', case-sensitive), "." and ".." excepted; links are
    // described, not followed. False when the folder cannot be read.
    bool List(std::wstring const& mask, std::vector<Entry>& entries) const;
    // One entry by name (a plain name, no separator), links not followed.
    bool Describe(std::wstring const& name, Entry& entry) const;
    // Removes a name in the folder (a link itself, never what it leads to; never a folder).
    bool DeleteFile(std::wstring const& name) const;
    // Creates a new file in the folder: exclusive, never through a link, mode 0600. ERROR_FILE_EXISTS when taken.
    HANDLE CreateNewFile(std::wstring const& name) const;
    // CreateNewFile, the file marked live (MarkLive) before any other process can see it, and held through its name:
    // made without a name, marked, then named; or, where the file system has no unnamed files, made under a hidden name
    // of its own (a leading dot and the suffix ".<pid>-<k>"), marked, then linked to its name, or renamed there without
    // replacing anything where the file system has no links. Once named it is opened again by its name, checked to be
    // the same file (device and inode), marked there, and that open file is kept: a file system may give a linked name
    // a file of its own (bindfs: a node of its own, with locks of its own). Where a linked name does not reach the same
    // file, or neither way can be done, it is made at its name and held through it at once. ERROR_FILE_EXISTS also
    // when the name no longer reaches the file once it is held (another process took it meanwhile).
    HANDLE CreateNewLiveFile(std::wstring const& name) const;
    // Opens an existing regular file of the folder for reading and writing, never through a link.
    HANDLE OpenExistingFile(std::wstring const& name) const;

    // Marks an open file live for as long as it is open anywhere: a read lock of the open file itself (an open file
    // description lock, whole file), which its copies in children made by fork share and which goes when the last of
    // them is closed (at the latest when the processes end). False where the file system keeps no such locks.
    static bool MarkLive(HANDLE file);
    // Whether another open file, of this process or another, holds a lock on the regular file at the name (one that
    // MarkLive marked live). False for anything else, and where the file system keeps no such locks.
    bool IsLive(std::wstring const& name) const;
    // Whether the regular file at the name holds nothing, or only the bytes of head, and no open file holds a lock on
    // it, where the file system keeps such locks: a file left before anything was written to it.
    bool IsLeftEmpty(std::wstring const& name, std::string const& head) const;
    // Removes the hidden names that CreateNewLiveFile left for names the mask matches (its process killed before it
    // named the file): those whose process is gone and whose file no open file holds a lock on. The number removed;
    // the last error is kept.
    std::size_t RemoveLeftovers(std::wstring const& mask) const;

private:
    int m_Fd = -1;
    std::wstring m_Path;
};
} // namespace platform
