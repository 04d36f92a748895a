/*
 * Answers Win32 security queries about files with POSIX facts. A query packs owner, group, mode,
 * an empty DACL and the file's path into one flat block that callers hold as an opaque descriptor.
 * The access check later recognises that block by its leading mark and asks the kernel about the
 * stored path. The stored ids, mode and DACL take no part in that decision, so the answer reflects
 * what stands at the path when the check runs.
 */
#include "win32/FileSecurity.h"

#include "win32/ErrnoMap.h"
#include "win32/File.h"
#include "win32/Library.h"
#include "win32/Memory.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char Magic[4] = {'V', 'Q', 'S', 'D'};

// The descriptor: fixed fields, the DACL, then the POSIX path and its terminator.
struct Descriptor
{
    char m_Magic[4];
    std::uint32_t m_Size;
    std::uint32_t m_Uid;
    std::uint32_t m_Gid;
    std::uint32_t m_Mode;
    ACL m_Dacl;
    // Declared as one char, but the text runs on past it: DescriptorSize counts from this field's
    // offset, so a path of 10 bytes needs that offset plus 11.
    char m_Path[1];
};

bool PathOfHandle(HANDLE handle, std::string& path)
{
    int const fd = platform::FileHandleDescriptor(handle);
    if (fd < 0)
        return false;
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the length it returns marks the end of the text.
    ssize_t const n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return ::SetLastError(ERROR_INVALID_HANDLE), false;
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

std::size_t DescriptorSize(std::string const& path)
{
    return offsetof(Descriptor, m_Path) + path.size() + 1;
}

void FillDescriptor(void* block, struct stat const& st, std::string const& path)
{
    Descriptor* const d = static_cast<Descriptor*>(block);
    std::memcpy(d->m_Magic, Magic, sizeof Magic);
    d->m_Size = static_cast<std::uint32_t>(DescriptorSize(path));
    d->m_Uid = st.st_uid;
    d->m_Gid = st.st_gid;
    d->m_Mode = st.st_mode;
    // A header alone: the size covers just the ACL struct and the entry count is zero.
    d->m_Dacl = ACL{2, 0, static_cast<WORD>(sizeof(ACL)), 0, 0};
    std::memcpy(d->m_Path, path.c_str(), path.size() + 1);
}

// Gives null for a null block or one without the mark, which lets AccessCheck turn both away with
// a single test.
Descriptor const* AsDescriptor(PSECURITY_DESCRIPTOR block)
{
    Descriptor const* const d = static_cast<Descriptor const*>(block);
    return d != nullptr && std::memcmp(d->m_Magic, Magic, sizeof Magic) == 0 ? d : nullptr;
}
} // namespace

// The outcome is the return value, a Win32 code. Owner, group and SACL come back null even on
// success, whatever information was asked for.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION, PSID* owner, PSID* group,
                      PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    if (owner)
        *owner = nullptr;
    if (group)
        *group = nullptr;
    if (sacl)
        *sacl = nullptr;
    if (objectType != SE_FILE_OBJECT)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (!PathOfHandle(handle, path))
        return ERROR_INVALID_HANDLE;
    struct stat st;
    if (::fstat(platform::FileHandleDescriptor(handle), &st) != 0)
        return platform::ErrnoToWin32(errno);
    void* const block = ::LocalAlloc(0, DescriptorSize(path));
    if (block == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    FillDescriptor(block, st, path);
    // Points into the block itself, so the ACL lives only as long as the descriptor does.
    if (dacl)
        *dacl = &static_cast<Descriptor*>(block)->m_Dacl;
    if (descriptor)
        *descriptor = block;
    else
        ::LocalFree(block);
    return ERROR_SUCCESS;
}

// Works in two calls: with a null or short buffer it stores the size in lengthNeeded and fails
// with ERROR_INSUFFICIENT_BUFFER, and with enough room it fills the caller's buffer.
BOOL GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD lengthNeeded)
{
    std::string path;
    DWORD const error = fileName == nullptr ? ERROR_INVALID_PARAMETER : platform::InternalToPosixPath(fileName, path);
    if (error != ERROR_SUCCESS)
        return ::SetLastError(error), FALSE;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return ::SetLastError(platform::ErrnoToWin32(errno)), FALSE;
    char resolved[PATH_MAX];
    // An absolute path without links keeps a later AccessCheck independent of the current
    // directory. If resolving fails, the converted path is kept.
    if (::realpath(path.c_str(), resolved) != nullptr)
        path = resolved;
    DWORD const size = static_cast<DWORD>(DescriptorSize(path));
    if (lengthNeeded)
        *lengthNeeded = size;
    if (descriptor == nullptr || length < size)
        return ::SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    FillDescriptor(descriptor, st, path);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The new token is opened from the current process. The existing handle only has to be a known
// one, and the requested level is not used.
BOOL DuplicateToken(HANDLE existing, SECURITY_IMPERSONATION_LEVEL, HANDLE* duplicate)
{
    if (duplicate)
        *duplicate = nullptr;
    if (!platform::LookupHandle(existing) || duplicate == nullptr)
        return ::SetLastError(ERROR_INVALID_HANDLE), FALSE;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_READ, duplicate);
}

// Adds the specific rights that the mapping gives for each generic bit, then clears the generic
// bits, so the result holds specific rights that can be tested one by one.
void MapGenericMask(PDWORD accessMask, PGENERIC_MAPPING mapping)
{
    if (accessMask == nullptr || mapping == nullptr)
        return;
    DWORD mask = *accessMask;
    if (mask & GENERIC_READ)
        mask |= mapping->GenericRead;
    if (mask & GENERIC_WRITE)
        mask |= mapping->GenericWrite;
    if (mask & GENERIC_EXECUTE)
        mask |= mapping->GenericExecute;
    if (mask & GENERIC_ALL)
        mask |= mapping->GenericAll;
    *accessMask = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Returns TRUE whenever the check could be made, even if access is denied; the verdict is in
// accessStatus. The token must be a known handle, but the effective ids of the process decide.
BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE clientToken, DWORD desiredAccess, PGENERIC_MAPPING mapping,
                 PPRIVILEGE_SET, LPDWORD, LPDWORD grantedAccess, LPBOOL accessStatus)
{
    Descriptor const* const d = AsDescriptor(descriptor);
    if (d == nullptr || !platform::LookupHandle(clientToken) || grantedAccess == nullptr || accessStatus == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    DWORD access = desiredAccess;
    if (mapping)
        MapGenericMask(&access, mapping);
    // Rights are reduced to the three POSIX questions: FILE_APPEND_DATA alone gives W_OK, for
    // instance. Rights not named here add nothing, and if the mode stays 0 the test below is for
    // existence only.
    int mode = 0;
    if (access & (FILE_READ_DATA | FILE_READ_EA))
        mode |= R_OK;
    if (access & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES))
        mode |= W_OK;
    if (access & FILE_EXECUTE)
        mode |= X_OK;
    bool const granted = ::faccessat(AT_FDCWD, d->m_Path, mode == 0 ? F_OK : mode, AT_EACCESS) == 0;
    *grantedAccess = granted ? access : 0;
    *accessStatus = granted ? TRUE : FALSE;
    ::SetLastError(granted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    return TRUE;
}

// On success the length excludes the terminator, while for a short buffer it includes it: a name
// of 10 characters returns 11 when length is 10, and 10 when length is 11. Zero means failure.
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD length, DWORD)
{
    std::string path;
    if (!PathOfHandle(file, path))
        return 0;
    std::wstring const name = platform::PosixToInternalPath(path);
    if (buffer == nullptr || length <= name.size())
        return ::SetLastError(ERROR_NOT_ENOUGH_MEMORY), static_cast<DWORD>(name.size() + 1);
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
}
