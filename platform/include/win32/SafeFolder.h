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

    // Steps a test's hook is called at: a hidden name made, before its file is marked live (CreateNewLiveFile); a new
    // live file named, before it is held through its name (CreateNewLiveFile); a listed entry judged, before anything
    // is looked at (DeleteListed); a file held for its removal, its name seen to reach it, before the name is removed
    // (DeleteListed, RemoveLeftovers, RemoveOwnFile).
    enum class Step
    {
        HiddenNameMade,
        Named,
        Judged,
        Held,
    };
    using StepHook = void (*)(std::wstring const& name, Step step);
    // The locks the folder takes: of an open file itself (flock), shared (a mark) or exclusive (a hold); of a byte
    // range (fcntl, of that open file), read (a mark) or write (a hold); and a look at the byte-range locks that stand
    // in the way of a write lock. A test's hook answers an errno to refuse one with, or 0; letting go is never refused.
    enum class Lock
    {
        Shared,
        Exclusive,
        RangeRead,
        RangeWrite,
        RangeLook,
    };
    using LockHook = int (*)(Lock lock);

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
    // Removes a listed entry (a link itself; never a folder) only while this process holds the file its name reaches
    // and that file is the one listed (device, inode and change time): the file opened by the name, held (an exclusive
    // lock that no live file's mark lets it take, see IsLive), the name seen to reach it still, removed, then let go. A
    // name that reaches no regular file (a link) is removed while it reaches what was listed, under the folder's own
    // lock. A new file is only ever named without replacing anything, and nothing is removed unheld, so nothing takes
    // the name in between. Where the file system refuses every lock (both kinds, ENOLCK, EOPNOTSUPP or EINVAL) no
    // process can hold a file, and the name goes once seen to reach the file listed. A file whose other name this
    // folder removed is the one listed as that removal left it. True when removed, and when the name no longer reaches
    // that file, or the file is live (all left alone); false with the last error when the name cannot be opened or
    // removed.
    bool DeleteListed(Entry const& entry) const;
    // Removes the name of a file this process holds open and marked live (its own log) while it still holds it: takes
    // the file's lock exclusively (refused where another open file shares it), checks that the name reaches it, and
    // removes the name; the file is closed afterwards by its owner. True when removed or left to another holder; false
    // with the last error when the name cannot be removed.
    bool RemoveOwnFile(std::wstring const& name, HANDLE file) const;
    // Tests only: called with the name at each Step; null for none.
    static void SetStepHook(StepHook hook);
    // Tests only: asked before each Lock is taken; null for none.
    static void SetLockHook(LockHook hook);
    // Creates a new file in the folder: exclusive, never through a link, mode 0600. ERROR_FILE_EXISTS when taken.
    HANDLE CreateNewFile(std::wstring const& name) const;
    // CreateNewFile, the file marked live (MarkLive) before any other process can see it, and held through its name:
    // made without a name, marked, then named; or, where the file system has no unnamed files, made under a hidden name
    // of its own (HiddenName), marked, then linked to its name, or renamed there without replacing anything where the
    // file system has no links. Once named it is opened again by its name, checked to be the same file (device and
    // inode), marked there, and that open file is kept: a file system may give a linked name a file of its own
    // (bindfs: a node of its own, with locks of its own). Where no descriptor is left for that, the first open file is
    // closed before (the file unmarked meanwhile). Where a linked name does not reach the same file, or neither way can
    // be done, it is made at its name and held through it at once. A mark the file system refuses leaves the file
    // unmarked. ERROR_FILE_EXISTS when the name is taken, before anything was made; ERROR_ALREADY_EXISTS when it was
    // named but the name no longer reaches it once it is marked (another process took the name meanwhile), when another
    // open file holds it there (a cleanup: the name is given up, and removed where this process can hold it), or when a
    // cleanup took its hidden name before it was named. Any other failure once the file is named removes that name,
    // held as DeleteListed holds one.
    HANDLE CreateNewLiveFile(std::wstring const& name) const;
    // Opens an existing regular file of the folder for reading and writing, never through a link.
    HANDLE OpenExistingFile(std::wstring const& name) const;

    // Marks an open file live for as long as it is open anywhere: a shared lock of the open file itself (flock), which
    // its copies in children made by fork share and which goes when the last of them is closed (at the latest when the
    // processes end), and a read lock of one byte of that open file far beyond any file's end (an OFD byte-range lock),
    // which the builds before that lock see where they look, at the whole file. Never waits: false at once where
    // another open file holds the file alone (a process holds it for its removal); a lock refused otherwise is asked
    // for again a few times, false where it stays refused.
    static bool MarkLive(HANDLE file);
    // Lets go of the read lock of a file MarkLive marked, as its owner closes it (the shared lock goes with the last
    // copy of the open file): a FUSE file system that forwards locks to its server (bindfs --enable-lock-forwarding)
    // keeps a byte-range lock whose open file was closed without letting go, and reports it for as long.
    static void UnmarkLive(HANDLE file);
    // Whether the regular file at the name is live: another open file, of this process or another, holds a lock on it,
    // whichever process the file system names as its holder. A lock that MarkLive took, or any lock that refuses an
    // exclusive one. A byte-range lock that the file system reports but does not enforce (a FUSE server that forwards
    // locks: bindfs --enable-lock-forwarding, which keeps them after their holders ended) marks it live while the file
    // was written within the last day, by the file system's clock; but MarkLive's read lock, where the shared lock,
    // which such a file system enforces, tells. Live too where a lock is refused but not as a file system without locks
    // refuses both kinds (its holders cannot be seen). False for anything else, and where the file system refuses every
    // lock.
    bool IsLive(std::wstring const& name) const;
    // Whether the regular file at the name holds nothing, or only the bytes of head, is not live (it can be held, or
    // the file system refuses every lock), and was written YoungSeconds ago or more by the file system's clock: a file
    // left before anything was written to it (a younger one may still be in the making).
    bool IsLeftEmpty(std::wstring const& name, std::string const& head) const;
    // Removes the hidden names that CreateNewLiveFile left for names the mask matches (its process killed before it
    // named the file), as DeleteListed removes a file: those made in this process's PID namespace and boot once their
    // process is gone, however old; those made elsewhere (a pid that means nothing here) once written YoungSeconds ago
    // or more by the file system's clock. The number removed; the last error is kept.
    std::size_t RemoveLeftovers(std::wstring const& mask) const;
    // The hidden name a process of this PID namespace and boot makes the k-th file of a name under: a leading dot,
    // which no mask without one matches, and the suffix ".<pid>-<k>-<its namespace and boot, 16 hex digits>" (without
    // that last part where they cannot be read).
    static std::wstring HiddenName(std::wstring const& name, unsigned long process, unsigned long long k);
    // How long a file is young, in seconds since it was last written by the file system's clock (read from the
    // folder's change time, never this process's): it may still be in the making.
    static constexpr long long YoungSeconds = 30;

private:
    int m_Fd = -1;
    std::wstring m_Path;
    // The files whose name a removal took that keep other names, as that removal left them (device, inode and change
    // time): still the files judged at those names.
    mutable std::vector<Entry> m_Removed;
};
} // namespace platform
