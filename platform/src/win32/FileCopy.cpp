/*
 * Copies one file to another name with progress reports and cancellation, using POSIX calls. The
 * source is opened first and examined through its descriptor, its bytes go into a uniquely named
 * temporary file beside the target, and a rename puts that file in place once data, times and mode
 * are set. The target name therefore does not show a half-written copy, and a failure or
 * cancellation during the copy removes the temporary file. Errors travel as errno values and
 * become Win32 codes on return.
 */
#include "win32/FileCopy.h"

#include "win32/ErrnoMap.h"
#include "win32/FileSecurity.h"
#include "win32/PathEdge.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t ChunkBytes = 1u << 20;

// Closes its descriptor on every return path. -1 means nothing is owned, so code that closes by
// hand must put -1 back.
struct Fd
{
    int m_Fd = -1;
    ~Fd()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
};

LARGE_INTEGER Large(long long value)
{
    LARGE_INTEGER v;
    v.QuadPart = value;
    return v;
}

BOOL Fail(DWORD error)
{
    ::SetLastError(error);
    return FALSE;
}

// Copies the open source into the open target, reporting through the routine; 0, an errno, or -1 when cancelled.
int CopyBytes(int from, int to, long long total, LPPROGRESS_ROUTINE routine, LPVOID data, LPBOOL cancel)
{
    std::unique_ptr<char[]> const buffer(new char[ChunkBytes]);
    long long done = 0;
    bool quiet = routine == nullptr;
    // Tells whether to go on. The cancel flag is read before the quiet test, so it still stops a
    // copy that has no routine or whose routine answered PROGRESS_QUIET.
    auto const report = [&](DWORD reason) {
        if (cancel != nullptr && *cancel)
            return false;
        if (quiet)
            return true;
        DWORD const answer =
            routine(Large(total), Large(done), Large(total), Large(done), 1, reason, nullptr, nullptr, data);
        if (answer == PROGRESS_QUIET)
            quiet = true;
        return answer != PROGRESS_CANCEL && answer != PROGRESS_STOP;
    };
    // Runs before any data is read, so an empty file still gets this one report.
    if (!report(CALLBACK_STREAM_SWITCH))
        return -1;
    while (true)
    {
        ssize_t const n = ::read(from, buffer.get(), ChunkBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // One write may take fewer bytes than offered: with 100 read and 60 taken, the next write
        // offers the last 40.
        for (ssize_t written = 0; written < n;)
        {
            ssize_t const w = ::write(to, buffer.get() + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            written += w;
        }
        done += n;
        if (!report(CALLBACK_CHUNK_FINISHED))
            return -1;
    }
}
} // namespace

BOOL CopyFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, LPPROGRESS_ROUTINE progressRoutine, LPVOID data,
                 LPBOOL cancel, DWORD copyFlags)
{
    std::string from, to;
    if (existingFileName == nullptr || newFileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = platform::InternalToPosixPath(existingFileName, from);
    if (error == ERROR_SUCCESS)
        error = platform::InternalToPosixPath(newFileName, to);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    Fd source;
    source.m_Fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.m_Fd < 0)
        return Fail(platform::ErrnoToWin32(errno));
    struct stat src;
    if (::fstat(source.m_Fd, &src) != 0)
        return Fail(platform::ErrnoToWin32(errno));
    if (S_ISDIR(src.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    struct stat dst;
    bool const exists = ::stat(to.c_str(), &dst) == 0;
    // Device and inode together identify a file, so a link that leads to the source is refused as
    // well.
    if (exists && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return Fail(ERROR_SHARING_VIOLATION);
    bool const failIfExists = (copyFlags & COPY_FILE_FAIL_IF_EXISTS) != 0;
    if (exists && failIfExists)
        return Fail(ERROR_FILE_EXISTS);

    // Shared by all threads, so copies running at once in this process get different names; O_EXCL
    // catches a name that is taken for another reason.
    static std::atomic<unsigned int> s_Counter{0};
    std::string temp;
    Fd target;
    for (int i = 0; i < 100 && target.m_Fd < 0; ++i)
    {
        temp = to + ".vqcopy~" + std::to_string(::getpid()) + "-" + std::to_string(s_Counter.fetch_add(1));
        target.m_Fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (target.m_Fd < 0 && errno != EEXIST)
            return Fail(platform::ErrnoToWin32(errno));
    }
    if (target.m_Fd < 0)
        return Fail(ERROR_FILE_EXISTS);
    int err = CopyBytes(source.m_Fd, target.m_Fd, src.st_size, progressRoutine, data, cancel);
    if (err == 0)
    {
        // Times are set after the last write, which would change the modification time again.
        // Until the mode is set, the file stays at the 0600 it was created with.
        struct timespec const times[2] = {src.st_atim, src.st_mtim};
        ::futimens(target.m_Fd, times);
        ::fchmod(target.m_Fd, src.st_mode & 07777);
        // Closed by hand because a delayed write error can surface here, and it must stop the
        // rename.
        if (::close(target.m_Fd) != 0)
            err = errno;
        target.m_Fd = -1;
    }
    if (err == 0)
    {
        // The earlier existence test may be out of date by now; RENAME_NOREPLACE makes the kernel
        // refuse a target that has appeared since, with EEXIST.
        int const moved = failIfExists ? ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                                       : ::rename(temp.c_str(), to.c_str());
        if (moved != 0)
            err = errno;
    }
    if (err == 0)
    {
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    ::unlink(temp.c_str());
    if (err == -1)
        return Fail(ERROR_REQUEST_ABORTED);
    return Fail(err == EEXIST ? ERROR_FILE_EXISTS : platform::ErrnoToWin32(err));
}
