/*
 * Carries out Win32 file and folder calls with POSIX ones: moving, copying, attributes, searching,
 * the current directory and free space. Wide and narrow entry points convert their names and then
 * share one helper per operation, which works on the POSIX path and reports failure through the
 * last error. Copies that replace a target are written beside it and renamed over it, so the old
 * content stands until the new is complete. A search collects its whole result at the start and
 * keeps it in a table under one lock, where the handle is the key until FindClose.
 */
#include "win32/FileSystem.h"

#include "win32/ErrnoMap.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using platform::ErrnoContext;

namespace
{
// Serves both the wide and the narrow calls. The last error is already set when it returns false,
// so callers just return their own failure value.
template <class Char> bool ToPosix(Char const* name, std::string& path)
{
    if (name == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    DWORD err = platform::InternalToPosixPath(std::basic_string<Char>(name), path);
    if (err != ERROR_SUCCESS)
        return ::SetLastError(err), false;
    return true;
}

BOOL Fail(int err, std::string const& path)
{
    platform::SetLastErrorFromErrno(err, path, ErrnoContext::MoveOrFolder);
    return FALSE;
}

// Goes on after a short write until all is written. On false, errno still holds the cause, so the
// caller must read it before making another call.
bool WriteAll(int fd, char const* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies a regular file's bytes, mode and times into a new file (never an existing one); errno on failure.
int CopyIntoNew(std::string const& from, struct stat const& st, std::string const& to, bool writeThrough)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    // O_EXCL makes an existing name fail with EEXIST, which callers use to try another name or to
    // refuse the copy. It also means that the cleanup at the end can only remove a file created
    // here.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
    {
        // Saved before close, which may overwrite errno.
        int err = errno;
        ::close(in);
        return err;
    }
    std::vector<char> buffer(1 << 16);
    int err = 0;
    for (;;)
    {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n)))
        {
            err = errno;
            break;
        }
    }
    if (err == 0)
    {
        // Must follow the last write, which would move the modification time. The sync comes
        // afterwards, so that it covers the times as well as the data.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (writeThrough && ::fsync(out) != 0)
            err = errno;
    }
    ::close(in);
    // A write error may show up only at close. It counts as a failure of the copy, but does not
    // hide an earlier error.
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(to.c_str());
    return err;
}

// Moves a regular file to another device as Windows does: copy (under a fresh name beside the target when
// replacing, then renamed over it), then remove the source. A source that cannot be removed afterwards stays, and the
// move still succeeds; the copy that stands at the target is never removed.
BOOL MoveAcrossDevices(std::string const& from, struct stat const& st, std::string const& to, bool replace,
                       bool writeThrough)
{
    // The status comes from lstat, so a symbolic link is refused here along with folders and
    // devices.
    if (!S_ISREG(st.st_mode))
        return ::SetLastError(ERROR_NOT_SAME_DEVICE), FALSE;
    std::string target = to;
    // Starts as EEXIST so that the loop below runs at least once.
    int err = EEXIST;
    if (replace)
    {
        // A name already there belongs to someone else: the next one is tried, nothing is removed.
        for (unsigned int n = 0; n < 100 && err == EEXIST; ++n)
        {
            // For target x and process 123 the names are x.vqmove~123, then x.vqmove~123.1, up to
            // x.vqmove~123.99. Staying in the target's folder keeps the final rename on one
            // device.
            target = to + ".vqmove~" + std::to_string(::getpid()) + (n == 0 ? std::string() : "." + std::to_string(n));
            err = CopyIntoNew(from, st, target, writeThrough);
        }
    }
    else
        err = CopyIntoNew(from, st, target, writeThrough);
    if (err != 0)
        return Fail(err, target);
    // The source has not been touched yet, so a failed rename only has to remove the copy, and the
    // move can be tried again.
    if (replace && ::rename(target.c_str(), to.c_str()) != 0)
    {
        err = errno;
        ::unlink(target.c_str());
        return Fail(err, to);
    }
    ::unlink(from.c_str());
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Tries a rename first and falls back to copying only when the kernel reports two different
// devices and the flags allow it.
BOOL MovePosix(std::string const& from, std::string const& to, DWORD flags)
{
    bool const replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat src;
    // lstat, because moving a symbolic link moves the link and not the file it leads to.
    if (::lstat(from.c_str(), &src) != 0)
        return platform::SetLastErrorFromErrno(errno, from, ErrnoContext::File), FALSE;
    struct stat dst;
    // Two names of one file must be caught here: POSIX rename reports success for two hard links
    // to the same file and leaves both in place, so the source name would remain.
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return ::SetLastError(ERROR_ALREADY_EXISTS), FALSE;

    int err = 0;
    if (replace)
        err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    else
    {
        // The kernel checks the target and renames in one step, so a name that appears at the last
        // moment is not overwritten; it gives EEXIST.
        err = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // These errors mean that the flag is not supported. A folder cannot be hard-linked, so its
        // target name is looked up before a plain rename; for anything else link fails with EEXIST
        // if the name is taken, and the old name is removed afterwards.
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        {
            // The file system cannot refuse a replacement in a rename: a hard link can.
            if (S_ISDIR(src.st_mode))
                err = ::lstat(to.c_str(), &dst) == 0 ? EEXIST : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
            else if (::link(from.c_str(), to.c_str()) == 0)
                err = ::unlink(from.c_str()) == 0 ? 0 : errno;
            else
                err = errno;
        }
    }
    if (err == 0)
        return TRUE;
    if (err == EXDEV)
    {
        if (!(flags & MOVEFILE_COPY_ALLOWED))
            return ::SetLastError(ERROR_NOT_SAME_DEVICE), FALSE;
        // EXDEV says nothing about whether the target exists, so that is tested before any
        // copying. lstat also finds a symbolic link whose own target is missing.
        if (!replace && ::lstat(to.c_str(), &dst) == 0)
            return ::SetLastError(ERROR_ALREADY_EXISTS), FALSE;
        return MoveAcrossDevices(from, src, to, replace, (flags & MOVEFILE_WRITE_THROUGH) != 0);
    }
    return Fail(err, to);
}

// Attributes are set on the name itself: a symbolic link is never followed (it has no attributes of its own here,
// and its target is left as it is).
BOOL SetAttributesPosix(std::string const& path, DWORD attributes)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    if (S_ISLNK(st.st_mode))
        return ::SetLastError(ERROR_SUCCESS), TRUE;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // An unchanged mode is not written, so the call also succeeds on a file whose mode the process
    // may not change.
    if (mode != (st.st_mode & 07777) && ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

// Both names are converted before anything is touched, so a bad second name leaves the source
// where it is.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return MovePosix(from, to, dwFlags);
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return MovePosix(from, to, dwFlags);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return SetAttributesPosix(path, dwFileAttributes);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return SetAttributesPosix(path, dwFileAttributes);
}

namespace
{
// One search: the entries found when it began, and the index of the one to hand out next. Later
// changes in the folder do not alter it.
struct FindState
{
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

// Guards both g_Finds and g_NextFind.
std::mutex g_FindLock;
std::map<std::uintptr_t, std::unique_ptr<FindState>> g_Finds;
platform::ForkSafeLock const g_FindFork(platform::ForkRank::FileSearches, g_FindLock);
// Raised by 4 before use, so the first handle is 0x46440004. Handles are not reused after
// FindClose, so an old one is not found in the table.
std::uintptr_t g_NextFind = 0x46440000;

// Compares byte by byte and with regard to case. A star tries every rest of the name, the empty
// one included: for *.txt and a.txt it first tries a.txt against .txt, fails, then matches at the
// dot. A question mark needs exactly one byte.
bool Match(char const* pattern, char const* name)
{
    if (*pattern == 0)
        return *name == 0;
    if (*pattern == '*')
    {
        for (char const* n = name;; ++n)
        {
            if (Match(pattern + 1, n))
                return true;
            if (*n == 0)
                return false;
        }
    }
    if (*name == 0)
        return false;
    if (*pattern == '?' || *pattern == *name)
        return Match(pattern + 1, name + 1);
    return false;
}

// Fills the record from the name itself, without following a final link. False means that the name
// could not be examined, and the record is then left untouched.
bool Describe(std::string const& path, std::string const& name, WIN32_FIND_DATAW& data)
{
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return false;
    std::memset(&data, 0, sizeof data);
    bool const link = S_ISLNK(stx.stx_mode);
    bool folder = S_ISDIR(stx.stx_mode);
    if (link)
    {
        struct stat target;
        // A link counts as a folder only if its target can be reached and is one. A broken link
        // therefore shows as a file with the reparse attribute.
        folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    DWORD attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (link)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // The owner's write bit is the one that SetAttributesPosix gives back, so the two agree on
    // what read-only means.
    if (!(stx.stx_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    data.dwFileAttributes = attributes;
    auto conv = [](struct statx_timestamp const& t) { return platform::FileTimeFromUnix(t.tv_sec, t.tv_nsec); };
    // Not every file system records a creation time; the mask tells whether it was filled in, and
    // the modification time stands in otherwise.
    data.ftCreationTime = (stx.stx_mask & STATX_BTIME) ? conv(stx.stx_btime) : conv(stx.stx_mtime);
    data.ftLastAccessTime = conv(stx.stx_atime);
    data.ftLastWriteTime = conv(stx.stx_mtime);
    if (!folder && !link)
    {
        // The size is split into two 32-bit halves: 5 GiB is 0x140000000, which gives 1 and
        // 0x40000000. Folders and links keep the zeros from memset.
        data.nFileSizeHigh = static_cast<DWORD>(stx.stx_size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(stx.stx_size & 0xFFFFFFFFu);
    }
    std::wstring const wide = platform::Utf8ToUtf32(name);
    // Longer names are cut so that the terminator still fits in the fixed array.
    std::size_t const n = std::min<std::size_t>(wide.size(), MAX_PATH - 1);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), data.cFileName);
    data.cFileName[n] = 0;
    return true;
}

// An empty folder text stands for the current directory, as it does in FindFirstFileW when the
// path has no slash.
bool FolderExists(std::string const& folder)
{
    struct stat st;
    return ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    std::string path;
    if (lpFindFileData == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    if (!ToPosix(lpFileName, path))
        return INVALID_HANDLE_VALUE;
    std::size_t const slash = path.rfind('/');
    std::string const folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string const pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    auto state = std::make_unique<FindState>();
    // Without a wildcard the one name is examined directly and the folder is not read. A path that
    // ends in a slash has no name to look for and fails.
    if (pattern.find_first_of("*?") == std::string::npos)
    {
        WIN32_FIND_DATAW data;
        if (pattern.empty() || !Describe(path, pattern, data))
            return ::SetLastError(FolderExists(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND),
                   INVALID_HANDLE_VALUE;
        state->entries.push_back(data);
    }
    else
    {
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (dir == nullptr)
            return ::SetLastError(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
        std::vector<std::string> names;
        // The pattern *.* stands for every name on Windows, also those without a dot, which Match
        // alone would leave out.
        bool const everything = pattern == "*.*" || pattern == "*";
        while (struct dirent* entry = ::readdir(dir))
            if (everything || Match(pattern.c_str(), entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        // readdir gives no fixed order, so sorting makes the results repeatable.
        std::sort(names.begin(), names.end());
        for (std::string const& name : names)
        {
            WIN32_FIND_DATAW data;
            // A name that has vanished since the folder was read is left out instead of ending the
            // search.
            if (Describe(folder + name, name, data))
                state->entries.push_back(data);
        }
        if (state->entries.empty())
            return ::SetLastError(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = state->entries[0];
    // Entry 0 has just been handed out, so FindNextFileW goes on from index 1.
    state->next = 1;
    // The lock is taken only now, so reading a slow folder does not hold up other searches.
    std::lock_guard<std::mutex> lock(g_FindLock);
    std::uintptr_t const id = g_NextFind += 4;
    g_Finds[id] = std::move(state);
    ::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(id);
}

// The lock covers both the lookup and the step forward, so threads sharing a handle get different
// entries and FindClose cannot free the state in between.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    std::lock_guard<std::mutex> lock(g_FindLock);
    auto it = g_Finds.find(reinterpret_cast<std::uintptr_t>(hFindFile));
    if (it == g_Finds.end() || lpFindFileData == nullptr)
        return ::SetLastError(ERROR_INVALID_HANDLE), FALSE;
    FindState& state = *it->second;
    // The search stays in the table after its last entry, and repeated calls give the same error
    // until FindClose.
    if (state.next >= state.entries.size())
        return ::SetLastError(ERROR_NO_MORE_FILES), FALSE;
    *lpFindFileData = state.entries[state.next++];
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Erasing the entry frees its results. An unknown or already closed handle erases nothing and is
// reported as invalid.
BOOL FindClose(HANDLE hFindFile)
{
    std::lock_guard<std::mutex> lock(g_FindLock);
    if (g_Finds.erase(reinterpret_cast<std::uintptr_t>(hFindFile)) == 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), FALSE;
    return TRUE;
}

namespace
{
// Only the owner gets access, since the security attributes passed to the entry points are not
// used. An existing name makes mkdir fail.
BOOL CreateFolder(std::string const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return Fail(errno, path);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Looks at the name with lstat, because rmdir refuses a symbolic link: a link to a folder is
// removed with unlink, and the folder it leads to stays. A real folder must be empty, and since
// POSIX allows either EEXIST or ENOTEMPTY for a full one, both are reported as ENOTEMPTY.
BOOL RemoveFolder(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return platform::SetLastErrorFromErrno(errno, path, ErrnoContext::MoveOrFolder), FALSE;
    if (S_ISLNK(st.st_mode))
    {
        // A link to a folder goes itself; a link to anything else is not a folder.
        struct stat target;
        if (::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return ::SetLastError(ERROR_DIRECTORY), FALSE;
        if (::unlink(path.c_str()) != 0)
            return Fail(errno, path);
    }
    else if (!S_ISDIR(st.st_mode))
        return ::SetLastError(ERROR_DIRECTORY), FALSE;
    else if (::rmdir(path.c_str()) != 0)
        return Fail(errno == EEXIST ? ENOTEMPTY : errno, path);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Sizes count elements of the buffer's type, so bytes in the narrow form. If the text has 9
// elements, a size of 9 returns 10, the room needed with the terminator, and a size of 10 fills
// the buffer and returns 9. Zero means failure.
template <class Char> DWORD CurrentFolder(DWORD size, Char* buffer)
{
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return ::SetLastError(platform::ErrnoToWin32(errno)), 0;
    std::wstring const internal = platform::PosixToInternalPath(cwd);
    std::basic_string<Char> text;
    // Decided at compile time, since assigning the wide text directly would not compile for narrow
    // characters.
    if constexpr (sizeof(Char) == 1)
    {
        if (!platform::Utf32ToUtf8(internal, text))
            return ::SetLastError(ERROR_NO_UNICODE_TRANSLATION), 0;
    }
    else
        text = internal;
    if (buffer == nullptr || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// in all threads.
BOOL ChangeFolder(std::string const& path)
{
    if (::chdir(path.c_str()) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DiskFree(std::string const& path, PULARGE_INTEGER toCaller, PULARGE_INTEGER total, PULARGE_INTEGER free)
{
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0)
        return platform::SetLastErrorFromErrno(errno, path), FALSE;
    // POSIX counts the blocks in units of f_frsize; f_bsize is used only when that is zero.
    unsigned long long const unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out blocks reserved for privileged users, so this figure can be lower than
    // the total free space from f_bfree. Each output pointer may be null.
    if (toCaller != nullptr)
        toCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    if (total != nullptr)
        total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (free != nullptr)
        free->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    return ToPosix(lpPathName, path) ? CreateFolder(path) : FALSE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    return ToPosix(lpPathName, path) ? CreateFolder(path) : FALSE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName)
{
    std::string path;
    return ToPosix(lpPathName, path) ? RemoveFolder(path) : FALSE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName)
{
    std::string path;
    return ToPosix(lpPathName, path) ? RemoveFolder(path) : FALSE;
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    return CurrentFolder(nBufferLength, lpBuffer);
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    return CurrentFolder(nBufferLength, lpBuffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName)
{
    std::string path;
    return ToPosix(lpPathName, path) ? ChangeFolder(path) : FALSE;
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName)
{
    std::string path;
    return ToPosix(lpPathName, path) ? ChangeFolder(path) : FALSE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    std::string path;
    return ToPosix(lpDirectoryName, path)
               ? DiskFree(path, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes, lpTotalNumberOfFreeBytes)
               : FALSE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    std::string path;
    return ToPosix(lpDirectoryName, path)
               ? DiskFree(path, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes, lpTotalNumberOfFreeBytes)
               : FALSE;
}

namespace
{
// Follows links on the source, so the content is copied and not the link. The two modes differ in
// how the target appears: directly under its own name, or by a rename over the old file.
BOOL CopyPosix(std::string const& from, std::string const& to, bool failIfExists)
{
    struct stat src;
    if (::stat(from.c_str(), &src) != 0)
        return platform::SetLastErrorFromErrno(errno, from), FALSE;
    if (S_ISDIR(src.st_mode))
        return ::SetLastError(ERROR_ACCESS_DENIED), FALSE;
    struct stat dst;
    bool const exists = ::stat(to.c_str(), &dst) == 0;
    // Covers a target that is another link to the source, not just the same path given twice.
    if (exists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return ::SetLastError(ERROR_SHARING_VIOLATION), FALSE;
    if (failIfExists)
    {
        // Creating the target with O_EXCL is itself the existence test, so no separate check is
        // needed; an existing file is left alone and gives EEXIST.
        int const err = CopyIntoNew(from, src, to, false);
        if (err != 0)
            return platform::SetLastErrorFromErrno(err, to), FALSE;
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    for (int i = 0; i < 100; ++i)
    {
        // The index starts at 0 in each call, so two threads copying to one target may pick the
        // same name; the loser gets EEXIST and moves on to the next.
        std::string const temp = to + ".vqcopy~" + std::to_string(::getpid()) + "-" + std::to_string(i);
        int err = CopyIntoNew(from, src, temp, false);
        if (err == EEXIST)
            continue;
        if (err != 0)
            return platform::SetLastErrorFromErrno(err, temp), FALSE;
        // Both names are in one folder, so the rename swaps in the finished copy in one step. If
        // it fails, the old target is still there and only the temporary file goes.
        if (::rename(temp.c_str(), to.c_str()) != 0)
        {
            err = errno;
            ::unlink(temp.c_str());
            return platform::SetLastErrorFromErrno(err, to), FALSE;
        }
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // Reached only when all 100 temporary names were taken.
    return ::SetLastError(ERROR_FILE_EXISTS), FALSE;
}
} // namespace

// Any nonzero flag counts as true, since BOOL is an integer type.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return CopyPosix(from, to, bFailIfExists != FALSE);
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists)
{
    std::string from, to;
    if (!ToPosix(lpExistingFileName, from) || !ToPosix(lpNewFileName, to))
        return FALSE;
    return CopyPosix(from, to, bFailIfExists != FALSE);
}
