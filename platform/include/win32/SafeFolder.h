// A folder opened one component at a time without following links, then used only through its open handle:
// listed, described, written and cleaned relative to it, never by path again.
#pragma once

#include "win32/FileIdentity.h"
#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <cstdint>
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
        // Which file the name reached when listed, and when that file last changed (an inode number freed may be
        // given to a new file).
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        long long changeSeconds = 0;
        long changeNanoseconds = 0;
    };

    // Steps a test's hook is called at: a hidden name made, before its file is locked (CreateNewLiveFile); a listed
    // entry judged, before anything is looked at, and its name set aside under a private one (DeleteListed).
    enum class Step
    {
        HiddenNameMade,
        Judged,
        SetAside,
    };
    using StepHook = void (*)(std::wstring const& name, Step step);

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
    // Removes a listed entry (a link itself; never a folder) only while its name reaches the file listed (device, inode
    // and change time) and, for a regular file, no open file holds a lock on it, as that file open shows: the name is
    // set aside under a private name of this process's own first, checked there again, then removed, or put back. True
    // when removed, and when the name no longer reaches that file or the file is held now (both left alone); false with
    // the last error when the name cannot be opened or removed.
    bool DeleteListed(Entry const& entry) const;
    // Tests only: called with the name at each Step; null for none.
    static void SetStepHook(StepHook hook);
    // Creates a new file in the folder: exclusive, never through a link, mode 0600. ERROR_FILE_EXISTS when taken.
    HANDLE CreateNewFile(std::wstring const& name) const;
    // CreateNewFile, the file marked live (MarkLive) before any other process can see it, and held through its name:
    // made without a name, marked, then named; or, where the file system has no unnamed files, made under a hidden name
    // of its own (HiddenName), marked, then linked to its name, or renamed there without replacing anything where the
    // file system has no links. Once named it is opened again by its name, checked to be the same file (device and
    // inode), marked there, and that open file is kept: a file system may give a linked name a file of its own
    // (bindfs: a node of its own, with locks of its own). Where no descriptor is left for that, the first open file is
    // closed before (the file unlocked meanwhile). Where a linked name does not reach the same file, or neither way can
    // be done, it is made at its name and held through it at once. ERROR_FILE_EXISTS when the name is taken, before
    // anything was made; ERROR_ALREADY_EXISTS when it was named but the name no longer reaches it once it is held
    // (another process took the name meanwhile). Any other failure once the file is named removes that name.
    HANDLE CreateNewLiveFile(std::wstring const& name) const;
    // Opens an existing regular file of the folder for reading and writing, never through a link.
    HANDLE OpenExistingFile(std::wstring const& name) const;

    // Marks an open file live for as long as it is open anywhere: a read lock of the open file itself (an open file
    // description lock, whole file), which its copies in children made by fork share and which goes when the last of
    // them is closed (at the latest when the processes end). False where the file system keeps no such locks.
    static bool MarkLive(HANDLE file);
    // Whether another open file, of this process or another, holds a lock on the regular file at the name (one that
    // MarkLive marked live). False for anything else, and where the file system keeps no such locks. A lock that a
    // FUSE file system forwards to its server may outlive its holder (bindfs --enable-lock-forwarding keeps it): one
    // whose holder the server names as no process (0) marks nothing live where this process sees every process (the
    // first PID namespace), and elsewhere only while the file was written within the last day.
    bool IsLive(std::wstring const& name) const;
    // Whether the regular file at the name holds nothing, or only the bytes of head, no open file holds a lock on it,
    // where the file system keeps such locks, and it was written YoungSeconds ago or more: a file left before anything
    // was written to it (a younger one may still be in the making).
    bool IsLeftEmpty(std::wstring const& name, std::string const& head) const;
    // Removes the hidden names that CreateNewLiveFile left for names the mask matches (its process killed before it
    // named the file) that no open file holds a lock on: those written YoungSeconds ago or more, and younger ones whose
    // process is gone, where the name says it was made in this process's PID namespace and boot (a pid made elsewhere
    // is not asked about). The number removed; the last error is kept.
    std::size_t RemoveLeftovers(std::wstring const& mask) const;
    // The hidden name a process of this PID namespace and boot makes the k-th file of a name under: a leading dot,
    // which no mask without one matches, and the suffix ".<pid>-<k>-<its namespace and boot, 16 hex digits>" (without
    // that last part where they cannot be read).
    static std::wstring HiddenName(std::wstring const& name, unsigned long process, unsigned long long k);
    // How long a file is young, in seconds since it was last written: it may still be in the making.
    static constexpr long long YoungSeconds = 30;

private:
    int m_Fd = -1;
    std::wstring m_Path;
};
} // namespace platform
