/*
 * Answers the Win32 process queries from Linux's /proc: one call lists process ids from its
 * numeric entry names, the others turn a process handle into the path of its executable. That path
 * runs from handle to pid, to the /proc/N/exe link, to the internal path form and into the
 * caller's buffer. An empty path means failure with the last error already set, so the later steps
 * leave that error alone.
 */
#include "win32/Psapi.h"

#include "win32/ChildProcess.h"
#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"
#include "win32/Process.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace
{
// The image of a process handle in the internal form; empty with the last error set.
std::wstring ImageOf(HANDLE process)
{
    DWORD const pid = platform::ProcessIdOfHandle(process);
    if (pid == 0)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    std::string const link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    // readlink writes no terminating null, so n alone marks the end of target.
    ssize_t const n = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0)
    {
        // Another user's process, a kernel thread or one that has ended.
        ::SetLastError(errno == ENOENT ? ERROR_INVALID_PARAMETER : platform::ErrnoToWin32(errno));
        return {};
    }
    return platform::PosixToInternalPath(std::string(target, static_cast<std::size_t>(n)));
}

DWORD CopyName(std::wstring const& name, LPWSTR out, DWORD size)
{
    if (name.empty())
        return 0;
    if (!out || size == 0)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One place is kept for the null. A 10-character name with size 8 is cut to 7 characters and
    // reported as ERROR_INSUFFICIENT_BUFFER; with size 11 it fits whole.
    std::size_t const count = name.size() < size ? name.size() : size - 1;
    name.copy(out, count);
    out[count] = 0;
    ::SetLastError(count < name.size() ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
    return static_cast<DWORD>(count);
}
} // namespace

BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed)
{
    if (!ids || !needed)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc)
    {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    DWORD const capacity = cb / sizeof(DWORD);
    DWORD count = 0;
    while (dirent* entry = ::readdir(proc))
    {
        char* end = nullptr;
        // Names such as "self" stop the conversion at a letter, so *end is not null and the entry
        // is skipped.
        unsigned long const pid = std::strtoul(entry->d_name, &end, 10);
        if (*end != 0 || pid == 0 || pid > 0x7FFFFFFFul || entry->d_name[0] == '0')
            continue;
        // A full array ends the scan without an error, so *needed equal to the array's size means
        // that the list may be incomplete.
        if (count == capacity)
            break;
        ids[count++] = static_cast<DWORD>(pid);
    }
    ::closedir(proc);
    *needed = count * static_cast<DWORD>(sizeof(DWORD));
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size)
{
    if (module)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CopyName(ImageOf(process), name, size);
}

DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size)
{
    return CopyName(ImageOf(process), name, size);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD, LPWSTR name, LPDWORD size)
{
    if (!size)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring const image = ImageOf(process);
    if (image.empty())
        return FALSE;
    // Unlike CopyName, this does not truncate: a 10-character path needs *size of at least 11, and
    // *size comes back as 10.
    if (!name || image.size() + 1 > *size)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    image.copy(name, image.size());
    name[image.size()] = 0;
    *size = static_cast<DWORD>(image.size());
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
