/*
 * Carries out Win32 file calls on Linux descriptors. Names pass through ToPosix, then an open
 * routine checks the descriptor and hands it to a FileObject behind a handle. Calls on an open
 * handle go through LookupFile, whose FileCall keeps the object and its in-use count until the
 * call returns. Results travel the Win32 way: a return value plus the thread's last error, which
 * is set last on success because the calls before it may change it. Descriptors are opened
 * close-on-exec here, and errno is saved wherever a cleanup call could overwrite it before it is
 * translated.
 */
#include "win32/File.h"

#include "core/CivilDate.h"

#include "win32/Devices.h"
#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"
#include "DescriptorMarks.h"
#include "UnnamedFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
// One open file: the descriptor, its POSIX name, whether the name goes when the handle is closed, and the process
// that opened it. A child made by fork (without exec) shares the open file with its parent, its offset included: there
// the handle is not the child's to use, and its descriptor is closed, or open on /dev/null (DescriptorMarks.h);
// closing the handle there closes that /dev/null while it is still at the number, and leaves a number the child has
// taken for something else alone.
class FileObject : public KernelObject
{
public:
    // Takes over fd: from here on closing it is this object's job, so callers must not close it
    // themselves. The path is used again only for delete-on-close.
    FileObject(int fd, std::string path, bool deleteOnClose)
        : m_Fd(fd), m_Path(std::move(path)), m_DeleteOnClose(deleteOnClose), m_Process(::getpid())
    {
        MarkDescriptor(m_Fd, this);
    }
    // Runs the same code as an explicit close. After one, m_Fd is already -1 and this does
    // nothing.
    ~FileObject() override { Close(); }
    DWORD Close() override
    {
        // Two threads closing at once are put in order here; the second finds -1 and reports
        // success without touching a number that may since belong to another file.
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Fd < 0)
            return ERROR_SUCCESS;
        DWORD error = ERROR_SUCCESS;
        // The name is removed before the descriptor is closed, and only by the process that opened
        // the file, so that a forked child dropping its copy does not delete a file its parent
        // still uses. A failed unlink does not change the result.
        if (m_DeleteOnClose && Ours())
            ::unlink(m_Path.c_str());
        // Decided before the mark is dropped, and the mark is dropped before the close: once the
        // number is closed the kernel may give it to another open at once, and that one's mark
        // must not be disturbed.
        bool const close = Ours() || InertFor(m_Fd, this);
        UnmarkDescriptor(m_Fd, this);
        // On Linux the descriptor is gone even when close reports EINTR, so this is neither an
        // error nor a reason to try again; a retry could close a stranger's descriptor.
        if (close && ::close(m_Fd) != 0 && errno != EINTR)
            error = ErrnoToWin32(errno);
        // Cleared even after a failed close, so the number is not closed a second time.
        m_Fd = -1;
        return error;
    }
    int Fd() const { return m_Fd; }
    bool Ours() const { return ::getpid() == m_Process; }

private:
    std::mutex m_Lock;
    int m_Fd;
    std::string m_Path;
    bool m_DeleteOnClose;
    pid_t const m_Process;
};

// A call through the file of a live handle of this process, its descriptor counted as in use until the call ends.
class FileCall
{
public:
    // m_Call reads m_File, not the moved-from parameter. This works because m_File is declared
    // first and so is initialised first; an empty FileCall passes -1.
    explicit FileCall(std::shared_ptr<FileObject> file) : m_File(std::move(file)), m_Call(m_File ? m_File->Fd() : -1) {}

    explicit operator bool() const { return m_File != nullptr; }
    FileObject* operator->() const { return m_File.get(); }

private:
    // The order of these two members matters at the end as well: m_Call is destroyed first, so the
    // descriptor's use ends before the reference to its file is let go.
    std::shared_ptr<FileObject> m_File;
    DescriptorCall m_Call;
};

// Gives an empty FileCall, with ERROR_INVALID_HANDLE set, for an unknown handle, for one already
// closed and for one inherited through fork. Callers only test the result and return their own
// failure value.
FileCall LookupFile(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(hFile);
    if (!file || file->Fd() < 0 || !file->Ours())
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FileCall(nullptr);
    }
    return FileCall(std::move(file));
}

// The name of an open descriptor in /proc, which leads to its file even when that has no name.
std::string DescriptorName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Lets a caller set the last error and return FALSE in one statement.
BOOL Fail(DWORD code)
{
    ::SetLastError(code);
    return FALSE;
}

// Turns the Win32 disposition into open flags, opens, then refuses folders the caller did not ask
// for. CREATE_ALWAYS and OPEN_ALWAYS succeed with ERROR_ALREADY_EXISTS when the name was there
// before, so the last error carries meaning on success too.
HANDLE OpenPosix(std::string const& path, DWORD access, DWORD disposition, DWORD flags)
{
    int oflags = O_CLOEXEC;
    bool const wantRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool const wantWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // Access with neither a generic write nor GENERIC_ALL bit, 0 included, opens the file
    // read-only.
    if (wantRead && wantWrite)
        oflags |= O_RDWR;
    else if (wantWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    // Counts only when the open creates the file, and the process umask is taken off it: 0666
    // under umask 022 gives 0644. A file created with 0444 can still be written through the
    // descriptor that created it.
    mode_t const mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    bool existed = false;
    switch (disposition)
    {
    case CREATE_NEW:
        oflags |= O_CREAT | O_EXCL;
        break;
    // An existing file is unlinked and a new one made, not emptied in place, so processes that
    // hold the old file keep its contents. lstat and unlink act on a symbolic link itself, which
    // leaves the link's target untouched.
    case CREATE_ALWAYS: {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
            existed = true;
            // ENOENT means the name went away after the lstat, which is the state wanted here.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;
        }
        // O_EXCL makes the open fail if the name is created again between the unlink and this
        // open.
        oflags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    case OPEN_EXISTING:
        break;
    // This look only decides the last error reported on success; the open works without it. A
    // dangling link counts as not existing, since stat follows links.
    case OPEN_ALWAYS: {
        struct stat st;
        existed = ::stat(path.c_str(), &st) == 0;
        oflags |= O_CREAT;
        break;
    }
    // Write access is demanded first because POSIX leaves O_TRUNC with a read-only open undefined.
    case TRUNCATE_EXISTING:
        if (!wantWrite)
            return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
        oflags |= O_TRUNC;
        break;
    default:
        return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    }

    int fd;
    // A signal can interrupt an open that waits, so EINTR means try again and is not reported to
    // the caller.
    do
        fd = ::open(path.c_str(), oflags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;

    struct stat st;
    // Linux lets a folder be opened read-only, while Win32 callers expect access denied unless
    // they pass FILE_FLAG_BACKUP_SEMANTICS. The check uses the descriptor, so it concerns what was
    // really opened.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
    {
        ::close(fd);
        return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, path, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0));
    ::SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// The owner-only, no-follow open (kOwnerOnlyNoFollow). An existing name is opened first, so that whether the file
// existed is known and an existing file is never replaced; a name that appears meanwhile is taken as existing.
HANDLE OpenOwnerOnly(std::string const& path, DWORD access, DWORD disposition)
{
    bool const wantRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool const wantWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK keeps the open from
    // waiting on a FIFO with no peer, and O_NOCTTY keeps a terminal from becoming the controlling
    // one; what was opened is checked further down.
    int const base = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                     (wantRead && wantWrite ? O_RDWR : (wantWrite ? O_WRONLY : O_RDONLY));
    bool const create = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    bool const truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // The range test relies on the five dispositions being consecutive, from CREATE_NEW to
    // TRUNCATE_EXISTING. Emptying a file needs write access.
    if ((disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) || (truncate && !wantWrite))
        return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    int fd = -1;
    bool existed = false;
    // The two opens can disagree when others create and delete the name: the first finds nothing,
    // the second then meets EEXIST. Such a round is repeated, up to four in all, after which the
    // last EEXIST is reported. CREATE_NEW leaves after one round, because for it EEXIST is the
    // answer.
    for (int tries = 0; fd < 0 && tries < 4; ++tries)
    {
        if (disposition != CREATE_NEW)
        {
            do
                fd = ::open(path.c_str(), base);
            while (fd < 0 && errno == EINTR);
            existed = fd >= 0;
            // Only a missing name that may be created goes on to the second open; success or
            // another error ends the search.
            if (fd >= 0 || errno != ENOENT || !create)
                break;
        }
        // O_EXCL ensures that a file opened here was made here, with at most owner read and write,
        // so existed stays false.
        do
            fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST || disposition == CREATE_NEW)
            break;
    }
    if (fd < 0)
        return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;
    struct stat st;
    int const flags = ::fcntl(fd, F_GETFL);
    // Only regular files pass; a folder, FIFO or device is refused with access denied. O_NONBLOCK
    // was needed for the open alone and is taken off again, with the other status flags kept.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    // O_TRUNC is not among the open flags, so nothing is emptied until the descriptor has proved
    // to be a regular file. A file just created is empty already.
    if (truncate && existed && ::ftruncate(fd, 0) != 0)
    {
        int const err = errno;
        ::close(fd);
        return SetLastErrorFromErrno(err, path), INVALID_HANDLE_VALUE;
    }
    // An existing file is reported only for the two dispositions that accept either case. For
    // OPEN_EXISTING and TRUNCATE_EXISTING its presence is a condition of success, so they report
    // ERROR_SUCCESS.
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, path, false));
    ::SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return h;
}

// CreateFileW and CreateFileA on a file-system path.
HANDLE OpenByPath(std::string const& path, DWORD access, DWORD disposition, DWORD flags)
{
    // Tested first, so a path with this flag never reaches the device and folder handling below.
    if (flags & kOwnerOnlyNoFollow)
        return OpenOwnerOnly(path, access, disposition);
    HANDLE special = INVALID_HANDLE_VALUE;
    // True means the path was dealt with there, and special is returned as it stands.
    if (OpenDeviceOrFolder(path, access, flags, special))
        return special;
    return OpenPosix(path, access, disposition, flags);
}

// A null pointer, all zeros and all ones each mean that SetFileTime leaves that time as it is.
bool IsNoChange(FILETIME const* ft)
{
    return ft == nullptr || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
           (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu);
}

// Describes the target of a link and adds the reparse flag for the link itself. Returns
// INVALID_FILE_ATTRIBUTES with the last error set when the name leads nowhere and is not a link.
DWORD AttributesOf(std::string const& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        // Saved because the lstat below may overwrite it. A dangling link fails stat with ENOENT
        // but is still an entry in its folder, so it gets attributes and not an error.
        int err = errno;
        if (err == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
        SetLastErrorFromErrno(err, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Goes by the owner's write bit alone, not by what this process may do: mode 0444 is
    // read-only, 0644 is not, whoever asks.
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    ::SetLastError(ERROR_SUCCESS);
    return attributes;
}

// Looks with lstat, so a link to a folder is deleted as a link, while a real folder gives access
// denied.
BOOL DeletePosix(std::string const& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Fail(ErrnoToWin32ForPath(errno, path));
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0)
        return Fail(ErrnoToWin32ForPath(errno, path));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Both overloads set the last error when they return false, so callers return at once without
// setting one. A null name is refused before a string is built from it.
bool ToPosix(LPCWSTR name, std::string& path)
{
    if (name == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    DWORD err = InternalToPosixPath(std::wstring(name), path);
    if (err != ERROR_SUCCESS)
        return ::SetLastError(err), false;
    return true;
}

bool ToPosix(LPCSTR name, std::string& path)
{
    if (name == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    DWORD err = InternalToPosixPath(std::string(name), path);
    if (err != ERROR_SUCCESS)
        return ::SetLastError(err), false;
    return true;
}

// Seeks the descriptor; refuses a target before the start or past the 64-bit range.
bool SeekFd(int fd, long long distance, DWORD method, long long& result)
{
    // The target is worked out as an absolute offset and checked before the descriptor moves, so a
    // refused seek leaves the file pointer and result unchanged. With a 100-byte file, FILE_END
    // and -120 give -20, hence ERROR_NEGATIVE_SEEK. A target past the end of the file is allowed.
    long long base = 0;
    if (method == FILE_CURRENT)
    {
        base = ::lseek(fd, 0, SEEK_CUR);
        if (base < 0)
            return SetLastErrorFromErrno(errno), false;
    }
    else if (method == FILE_END)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return SetLastErrorFromErrno(errno), false;
        base = st.st_size;
    }
    else if (method != FILE_BEGIN)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    long long target;
    if (__builtin_add_overflow(base, distance, &target))
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    if (target < 0)
        return ::SetLastError(ERROR_NEGATIVE_SEEK), false;
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0)
        return SetLastErrorFromErrno(errno), false;
    result = target;
    return true;
}

// Splits at either kind of slash and keeps empty parts: "a\b\" gives "a", "b" and "". The last
// empty part is how GetFullPathNameW recognises a trailing separator. An empty string gives one
// empty part.
std::vector<std::wstring> SplitComponents(std::wstring const& s)
{
    std::vector<std::wstring> parts;
    std::wstring cur;
    for (wchar_t c : s)
    {
        if (c == L'\\' || c == L'/')
        {
            parts.push_back(cur);
            cur.clear();
        }
        else
            cur.push_back(c);
    }
    parts.push_back(cur);
    return parts;
}
} // namespace

// A FILETIME counts 100 ns ticks, 10,000,000 to the second, from an earlier epoch than Unix time,
// hence the offset. What is left below a tick is dropped: 123,456,789 ns becomes 1,234,567 ticks.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds)
{
    unsigned long long ticks = static_cast<unsigned long long>(seconds + core::kFileTimeToUnixSeconds) * 10000000ULL +
                               static_cast<unsigned long long>(nanoseconds / 100);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// The reverse of FileTimeFromUnix. The offset is subtracted after the division, so the nanoseconds
// stay between 0 and 999,999,900 even before 1970: half a second before it gives -1 seconds and
// 500,000,000 ns, the form timespec needs.
void FileTimeToUnix(FILETIME const& ft, long long& seconds, long& nanoseconds)
{
    unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    seconds = static_cast<long long>(ticks / 10000000ULL) - core::kFileTimeToUnixSeconds;
    nanoseconds = static_cast<long>((ticks % 10000000ULL) * 100);
}

// Returns the bare number without counting it as in use, so the caller has to keep the handle open
// while working with it. Gives -1 for an unknown or closed handle and in a forked child, and sets
// no last error itself.
int FileHandleDescriptor(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(hFile);
    return file && file->Ours() ? file->Fd() : -1;
}

// Opens an existing regular file and reports its identity; identity is written only on the way to
// success. With followLinks false, a link as the last part of the path makes the open fail.
HANDLE OpenRegularFileForRead(std::wstring const& internalPath, FileIdentity& identity, bool followLinks)
{
    std::string path;
    if (!ToPosix(internalPath.c_str(), path))
        return INVALID_HANDLE_VALUE;
    int fd;
    // O_NONBLOCK keeps a FIFO at this name from blocking the open before its type can be checked.
    // It is removed below, once the file is known to be regular.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return ::SetLastError(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        int const err = errno;
        ::close(fd);
        return SetLastErrorFromErrno(err, path), INVALID_HANDLE_VALUE;
    }
    // Taken from the open descriptor, so it belongs to the file behind the handle even if the name
    // is moved to another file later.
    identity = IdentityFromStat(st);
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, path, false));
    ::SetLastError(ERROR_SUCCESS);
    return h;
}

// Fails when the name exists in any form, a dangling link included, because of O_EXCL. The file is
// open for reading and writing and is limited to its owner from the moment it appears.
HANDLE CreateNewPrivateFile(std::wstring const& internalPath, FileIdentity& identity)
{
    std::string path;
    if (!ToPosix(internalPath.c_str(), path))
        return INVALID_HANDLE_VALUE;
    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;
    struct stat st;
    // O_EXCL means this call made the name, so the failure path removes it again and leaves no
    // empty file behind.
    if (::fstat(fd, &st) != 0)
    {
        int const err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return SetLastErrorFromErrno(err, path), INVALID_HANDLE_VALUE;
    }
    identity = IdentityFromStat(st);
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, path, false));
    ::SetLastError(ERROR_SUCCESS);
    return h;
}

// Makes a file without a name in the folder of internalPath, to be named later with
// NameUnnamedFile. The last part of the path is not used here. ERROR_NOT_SUPPORTED tells the
// caller that this way is not available and another has to be taken.
HANDLE CreateUnnamedPrivateFile(std::wstring const& internalPath, FileIdentity& identity)
{
    std::string path;
    if (!ToPosix(internalPath.c_str(), path))
        return INVALID_HANDLE_VALUE;
    std::size_t const slash = path.rfind('/');
    // The folder must be the one meant for the final name, since a hard link cannot cross file
    // systems. "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    std::string const folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int const fd = OpenUnnamedFile(folder);
    if (fd < 0)
    {
        if (UnnamedFilesUnsupported(errno))
            return ::SetLastError(ERROR_NOT_SUPPORTED), INVALID_HANDLE_VALUE;
        return SetLastErrorFromErrno(errno, path), INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        int const err = errno;
        ::close(fd);
        return SetLastErrorFromErrno(err, path), INVALID_HANDLE_VALUE;
    }
    // Checked now, before the caller writes data: if /proc cannot be reached, the file could never
    // be given its name.
    if (!UnnamedFileNameable(fd))
    {
        ::close(fd);
        return ::SetLastError(ERROR_NOT_SUPPORTED), INVALID_HANDLE_VALUE;
    }
    identity = IdentityFromStat(st);
    // Stores the folder, as the file has no path of its own; deleteOnClose is false, so that path
    // is never unlinked.
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, folder, false));
    ::SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL NameUnnamedFile(HANDLE hFile, std::wstring const& internalPath)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    std::string path;
    if (!ToPosix(internalPath.c_str(), path))
        return FALSE;
    // Chooses the overload taking a descriptor, which leaves its reason in errno.
    if (!NameUnnamedFile(file->Fd(), path))
        return SetLastErrorFromErrno(errno, path), FALSE;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Leaves errno for the caller. O_EXCL is left out on purpose of the kernel's rule: with O_TMPFILE
// it would forbid linking the file to a name later.
int OpenUnnamedFile(std::string const& folder)
{
    int fd;
    do
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Separates the answers of a kernel or file system without O_TMPFILE from ordinary failures such
// as a missing folder or denied access. EISDIR comes from kernels that do not know the flag and
// see a folder opened for writing.
bool UnnamedFilesUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool UnnamedFileNameable(int fd)
{
    // The link in /proc leads to the open file itself, so this succeeds for a file with no name
    // and fails when /proc is not mounted.
    return ::access(DescriptorName(fd).c_str(), F_OK) == 0;
}

bool NameUnnamedFile(int fd, std::string const& path)
{
    // AT_SYMLINK_FOLLOW makes the link to the open file and not to the /proc entry. linkat never
    // replaces an existing name; it fails with EEXIST.
    return ::linkat(AT_FDCWD, DescriptorName(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool GetHandleIdentity(HANDLE hFile, FileIdentity& identity)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return false;
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0)
        return SetLastErrorFromErrno(errno), false;
    identity = IdentityFromStat(st);
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

// On success the handle owns fd and closes it; for a negative fd nothing is taken over. posixPath
// is only stored, and closing the handle does not delete that file.
HANDLE HandleFromDescriptor(int fd, std::string const& posixPath)
{
    if (fd < 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), INVALID_HANDLE_VALUE;
    HANDLE h = RegisterHandle(std::make_shared<FileObject>(fd, posixPath, false));
    ::SetLastError(ERROR_SUCCESS);
    return h;
}

unsigned int CurrentUmask()
{
    // The mask is read from the process status: umask() itself would change it for every thread meanwhile.
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // Here and below, a mask that cannot be found counts as 0077, which withholds all group and
    // other access, so a failure gives too few rights and not too many.
    if (fd < 0)
        return 0077;
    std::string text;
    char chunk[4096];
    for (;;)
    {
        ssize_t const n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The newline in the search text ties the match to the start of a line. It is 7 characters
    // long, hence the 7 added below to reach the value; strtoul skips the blank before the digits
    // and reads them as octal.
    std::size_t const at = text.find("\nUmask:");
    if (at == std::string::npos)
        return 0077;
    char* end = nullptr;
    unsigned long const mask = std::strtoul(text.c_str() + at + 7, &end, 8);
    // end has not moved when there were no digits, which would otherwise look like a mask of 0.
    if (end == text.c_str() + at + 7)
        return 0077;
    return static_cast<unsigned int>(mask & 0777);
}

BOOL SetFileModeMasked(HANDLE hFile, unsigned int mode)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // fchmod does not apply the umask by itself, unlike open. Mode 0666 under mask 022 gives 0644,
    // and bits above 0777, such as set-user-ID, are dropped.
    if (::fchmod(file->Fd(), static_cast<mode_t>(mode & 0777 & ~CurrentUmask())) != 0)
        return Fail(ErrnoToWin32(errno));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace platform

using namespace platform;

// The share mode, security attributes and template handle are accepted and have no effect.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return INVALID_HANDLE_VALUE;
    return OpenByPath(path, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return INVALID_HANDLE_VALUE;
    return OpenByPath(path, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
}

namespace
{
// Reads until count bytes are in or the file ends: at the file pointer, or at position (which the file pointer
// does not follow) when it is not negative.
BOOL ReadAll(int fd, LPVOID buffer, DWORD count, long long position, LPDWORD lpNumberOfBytesRead)
{
    // One read may return less than asked, so the loop goes on until count is reached or a read
    // gives 0. End of file is success with a smaller count, and 0 bytes asked is success without a
    // read. After an error the bytes already read are still reported.
    DWORD done = 0;
    while (done < count)
    {
        char* const to = static_cast<char*>(buffer) + done;
        ssize_t n = position < 0 ? ::read(fd, to, count - done)
                                 : ::pread(fd, to, count - done, static_cast<off_t>(position + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = done;
            // The descriptor belongs to a live handle, so EBADF here means it was not opened for
            // reading.
            return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno));
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped)
{
    // Cleared first, so the early failures below report 0 bytes.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    if (lpOverlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // The position -1 selects reading at the file pointer, which moves along.
    return ReadAll(file->Fd(), lpBuffer, nNumberOfBytesToRead, -1, lpNumberOfBytesRead);
}

namespace platform
{
BOOL ReadFileAt(HANDLE hFile, LPVOID lpBuffer, DWORD count, unsigned long long position, LPDWORD lpNumberOfBytesRead)
{
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // Keeps position + count within off_t, written as a subtraction so that the sum cannot wrap.
    // It also keeps the converted position from turning negative, which ReadAll would take as a
    // request to use the file pointer.
    if ((lpBuffer == nullptr && count != 0) ||
        position > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()) - count)
        return Fail(ERROR_INVALID_PARAMETER);
    return ReadAll(file->Fd(), lpBuffer, count, static_cast<long long>(position), lpNumberOfBytesRead);
}
} // namespace platform

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (lpOverlapped != nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    // Goes on after a short write, so TRUE means the whole buffer was handed to the kernel. If a
    // later round fails, FALSE comes with the number of bytes already written.
    while (done < nNumberOfBytesToWrite)
    {
        ssize_t n = ::write(file->Fd(), static_cast<char const*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno));
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // Without a high half the low one is a signed 32-bit distance. With one, the two join as raw
    // bits, and the DWORD casts stop a negative low half from filling the upper 32 bits: high -1
    // and low -10 give -10, high 1 and low 0 give 4,294,967,296.
    long long distance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        distance =
            static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                   static_cast<DWORD>(lDistanceToMove));
    // Remembered because only the finished seek shows whether the new position fits in 32 bits; if
    // not, the pointer is put back.
    off_t const before = ::lseek(file->Fd(), 0, SEEK_CUR);
    long long result = 0;
    if (!SeekFd(file->Fd(), distance, dwMoveMethod, result))
        return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<unsigned long long>(result) >> 32);
    else if (result > 0xFFFFFFFFLL)
    {
        // Windows refuses a position that needs the high half when no high half was passed, and does not move.
        if (before >= 0)
            ::lseek(file->Fd(), before, SEEK_SET);
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    ::SetLastError(ERROR_SUCCESS);
    // A low half of 0xFFFFFFFF equals INVALID_SET_FILE_POINTER, so callers tell success from
    // failure by the last error, cleared just above. Position 0x100000005 returns 5, with 1 in the
    // high half.
    return static_cast<DWORD>(static_cast<unsigned long long>(result) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    long long result = 0;
    if (!SeekFd(file->Fd(), liDistanceToMove.QuadPart, dwMoveMethod, result))
        return FALSE;
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = result;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (lpFileSize == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0)
        return Fail(ErrnoToWin32(errno));
    lpFileSize->QuadPart = st.st_size;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // The file pointer becomes the new end: data behind it is cut off, and a pointer past the old
    // end lengthens the file with zero bytes.
    off_t pos = ::lseek(file->Fd(), 0, SEEK_CUR);
    if (pos < 0)
        return Fail(ErrnoToWin32(errno));
    int r;
    do
        r = ::ftruncate(file->Fd(), pos);
    while (r != 0 && errno == EINTR);
    // ftruncate gives EBADF or EINVAL for a descriptor not open for writing, which Win32 callers
    // know as access denied.
    if (r != 0)
        return Fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    // EINVAL and EROFS mean that this kind of file cannot be synced, so there is nothing to flush
    // and the call succeeds.
    if (::fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS)
        return Fail(ErrnoToWin32(errno));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace
{
// The three times of a status: the creation time is the birth time where the file system keeps one, else the write
// time. Null outputs are skipped.
void TimesOf(struct statx const& stx, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    auto conv = [](struct statx_timestamp const& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); };
    // The kernel sets STATX_BTIME in the mask only when it filled in the birth time; asking for it
    // is no promise.
    if (creation)
        *creation = (stx.stx_mask & STATX_BTIME) ? conv(stx.stx_btime) : conv(stx.stx_mtime);
    if (lastAccess)
        *lastAccess = conv(stx.stx_atime);
    if (lastWrite)
        *lastWrite = conv(stx.stx_mtime);
}
} // namespace

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    struct statx stx;
    // With AT_EMPTY_PATH and an empty name, statx describes the descriptor itself, so a renamed or
    // deleted file still answers.
    if (::statx(file->Fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return Fail(ErrnoToWin32(errno));
    TimesOf(stx, lpCreationTime, lpLastAccessTime, lpLastWriteTime);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation)
{
    if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    struct statx stx;
    // Flags of 0 follow links, so attributes, times and size are those of the target, and a
    // dangling link fails.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return SetLastErrorFromErrno(errno, path), FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    bool const folder = S_ISDIR(stx.stx_mode);
    data->dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(stx.stx_mode & S_IWUSR))
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    TimesOf(stx, &data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime);
    // A folder reports 0, not the size of its own directory data. The size is then split in two:
    // 5,368,709,120 bytes is 0x140000000, so high is 1 and low is 0x40000000.
    unsigned long long const size = folder ? 0 : stx.stx_size;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The creation time is ignored, as Linux has no call to set a birth time.
BOOL SetFileTime(HANDLE hFile, FILETIME const*, FILETIME const* lpLastAccessTime, FILETIME const* lpLastWriteTime)
{
    FileCall const file = LookupFile(hFile);
    if (!file)
        return FALSE;
    struct timespec times[2];
    // futimens expects the access time first and the write time second.
    FILETIME const* sources[2] = {lpLastAccessTime, lpLastWriteTime};
    for (int i = 0; i < 2; ++i)
    {
        if (IsNoChange(sources[i]))
        {
            times[i].tv_sec = 0;
            // UTIME_OMIT makes the kernel keep this time and ignore tv_sec, so one time can be set
            // without reading the other back.
            times[i].tv_nsec = UTIME_OMIT;
            continue;
        }
        long long sec;
        long nsec;
        FileTimeToUnix(*sources[i], sec, nsec);
        times[i].tv_sec = static_cast<time_t>(sec);
        times[i].tv_nsec = nsec;
    }
    if (::futimens(file->Fd(), times) != 0)
        return Fail(ErrnoToWin32(errno));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return DeletePosix(path);
}

BOOL DeleteFileA(LPCSTR lpFileName)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return FALSE;
    return DeletePosix(path);
}

DWORD GetFileAttributesW(LPCWSTR lpFileName)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(path);
}

DWORD GetFileAttributesA(LPCSTR lpFileName)
{
    std::string path;
    if (!ToPosix(lpFileName, path))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(path);
}

// Works on the text alone: the file need not exist and links are not resolved. The name is split
// into a root that ".." cannot remove and a rest that is cleaned part by part.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart)
{
    if (lpFileName == nullptr || *lpFileName == 0)
        return ::SetLastError(ERROR_INVALID_NAME), 0;
    std::wstring name(lpFileName);
    std::wstring root;
    std::wstring rest;
    bool const drive = name.size() >= 2 && name[1] == L':';
    if (name.compare(0, 4, L"\\\\?\\") == 0)
        root = name, rest.clear();
    else if (name.size() >= 2 && (name[0] == L'\\' || name[0] == L'/') && (name[1] == L'\\' || name[1] == L'/'))
        root = L"\\\\", rest = name.substr(2);
    else if (drive)
        root = name.substr(0, 2) + L"\\", rest = name.substr(2);
    else if (name[0] == L'\\' || name[0] == L'/')
        root = L"\\", rest = name.substr(1);
    else
    {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf) == nullptr)
            return ::SetLastError(ErrnoToWin32(errno)), 0;
        std::wstring cwd = PosixToInternalPath(buf);
        root = L"\\";
        // The first character of the current folder is dropped because root already supplies the
        // leading separator.
        rest = cwd.substr(1) + L"\\" + name;
    }
    std::wstring full = root;
    if (!rest.empty())
    {
        std::vector<std::wstring> out;
        std::vector<std::wstring> parts = SplitComponents(rest);
        // For "a\.\b\..\c\" the parts are a, ., b, .., c and an empty one; out ends as a, c and
        // the empty one, which join to "a\c\".
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            std::wstring const& part = parts[i];
            if (part == L".")
                continue;
            if (part == L"..")
            {
                // A ".." with nothing left to remove is ignored, so the path cannot climb above
                // its root.
                if (!out.empty())
                    out.pop_back();
                continue;
            }
            // Empty parts from doubled or leading separators go; only the last is kept, to
            // preserve a trailing separator.
            if (part.empty() && i + 1 != parts.size())
                continue;
            out.push_back(part);
        }
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            if (i)
                full += L'\\';
            full += out[i];
        }
    }
    // This return counts the terminator, the one at the end does not. A 6-character result with
    // room for 6 returns 7 and writes nothing; with room for 7 it is copied and returns 6. So a
    // result below nBufferLength means success.
    if (full.size() + 1 > nBufferLength || lpBuffer == nullptr)
        return static_cast<DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), lpBuffer);
    lpBuffer[full.size()] = 0;
    if (lpFilePart)
    {
        // Points into the caller's buffer, and is null when the path ends in a separator and so
        // has no file part.
        std::size_t slash = full.find_last_of(L'\\');
        *lpFilePart = (slash == std::wstring::npos || slash + 1 == full.size()) ? nullptr : lpBuffer + slash + 1;
    }
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(full.size());
}

namespace
{
BOOL DiskFreeSpace(std::string const& path, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                   LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0)
        return Fail(ErrnoToWin32ForPath(errno, path));
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0.
    unsigned long long const cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Sectors are reported as 512 bytes, so a 4096-byte cluster has 8. A smaller cluster counts as
    // one sector.
    unsigned long long const sectors = cluster >= 512 ? cluster / 512 : 1;
    // Counts too large for a DWORD are held at 0xFFFFFFFF; a plain cast would wrap a huge disk
    // round to a small number.
    auto clamp = [](unsigned long long v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    if (lpSectorsPerCluster)
        *lpSectorsPerCluster = clamp(sectors);
    if (lpBytesPerSector)
        *lpBytesPerSector = 512;
    // f_bavail is what an ordinary user may fill, without the blocks reserved for root.
    if (lpNumberOfFreeClusters)
        *lpNumberOfFreeClusters = clamp(vfs.f_bavail);
    if (lpTotalNumberOfClusters)
        *lpTotalNumberOfClusters = clamp(vfs.f_blocks);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    // A null root name asks about "/". ToPosix is skipped then, as it would refuse the null.
    std::string path = "/";
    if (lpRootPathName && !ToPosix(lpRootPathName, path))
        return FALSE;
    return DiskFreeSpace(path, lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters, lpTotalNumberOfClusters);
}

BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    std::string path = "/";
    if (lpRootPathName && !ToPosix(lpRootPathName, path))
        return FALSE;
    return DiskFreeSpace(path, lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters, lpTotalNumberOfClusters);
}

// Returns the error code itself, not a BOOL. The new empty file stays after the handle is closed,
// because it was not registered for deletion.
DWORD platform::CreatePrivateFile(std::wstring const& internalPath)
{
    FileIdentity identity;
    HANDLE const h = CreateNewPrivateFile(internalPath, identity);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    ::CloseHandle(h);
    return ERROR_SUCCESS;
}
