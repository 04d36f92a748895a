// File attributes, access rights and final path names.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "win32/File.h"
#include "win32/FileSecurity.h"
#include "win32/FileSystem.h"
#include "win32/Library.h"
#include "win32/Memory.h"

#include <memory>

// Reads, sets and copies file attributes, checks access rights and resolves final path names. The
// attribute functions work on prefixed names, report a failed system call through
// yfiletools::LogFailure and then return false. The two access checks fetch a security descriptor
// in different ways, one through an open handle and one into a local buffer, and share CheckAccess
// for the verdict. They log nothing, so false stands for refused access as well as for a failed
// step.
bool YFileToolsV2::SetFileAttribute_ReadOnlyOFF(std::wstring const& name)
{
    std::wstring const prefixed = GetFSPrefixedName(name);
    DWORD const attributes = ::GetFileAttributesW(prefixed.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        yfiletools::LogFailure("Disable read only file attribute (1) - FAILED - ", name, ::GetLastError());
        return false;
    }
    // A file that is already writable counts as success and is not written to.
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    if (::SetFileAttributesW(prefixed.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return true;
    yfiletools::LogFailure("Disable read only file attribute (2) - FAILED - ", name, ::GetLastError());
    return false;
}

bool YFileToolsV2::SetFileAttributesA(std::wstring const& name, unsigned int attributes)
{
    if (::SetFileAttributesW(GetFSPrefixedName(name).c_str(), attributes))
        return true;
    yfiletools::LogFailure("Set file attributes - FAILED - att - ",
                           YStringTools::ToHexWStr<unsigned int>(attributes, false, L"0x") + L" - " + name,
                           ::GetLastError());
    return false;
}

bool YFileToolsV2::CopyFileAttributes(std::wstring const& to, std::wstring const& from)
{
    std::wstring const details = from + L" - dest - " + to;
    DWORD const attributes = ::GetFileAttributesW(GetFSPrefixedName(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        yfiletools::LogFailure("Copy file attributes (1) - FAILED - src - ", details, ::GetLastError());
        return false;
    }
    // Bits outside this mask are dropped, since SetFileAttributesW cannot set states such as
    // compressed or directory. A source with 0x821 (archive, read-only, compressed) gives the
    // target 0x21.
    DWORD const ordinary = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL |
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    if (::SetFileAttributesW(GetFSPrefixedName(to).c_str(), attributes & ordinary))
        return true;
    yfiletools::LogFailure("Copy file attributes (2) - FAILED - src - ", details, ::GetLastError());
    return false;
}

// On success the caller owns *descriptor and must release it with LocalFree. *dacl points into
// that same block, so it must not be used after the release, and it may be null when the object
// has no DACL.
bool YFileToolsV2::GetFileSecurityDescriptor(std::wstring name, void** descriptor, ACL** dacl)
{
    if (name.empty())
        return false;
    // READ_CONTROL is the right needed to read the DACL, and no data access is asked for.
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open folders too.
    HANDLE const handle = ::CreateFileW(GetFSPrefixedName(name).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return false;
    DWORD const result = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                           nullptr, descriptor);
    ::CloseHandle(handle);
    return result == ERROR_SUCCESS;
}

namespace
{
// Checks the access on a descriptor with a duplicate of the process token.
bool CheckAccess(void* descriptor, DWORD desiredAccess)
{
    // AccessCheck accepts only an impersonation token, while a process token is a primary one.
    // That is why the token is opened with TOKEN_DUPLICATE and duplicated first.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token))
        return false;
    HANDLE impersonation = nullptr;
    bool answer = false;
    if (::DuplicateToken(token, SecurityImpersonation, &impersonation))
    {
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        // AccessCheck does not take generic rights, so they are mapped to file rights first:
        // GENERIC_READ becomes FILE_GENERIC_READ. Specific rights pass through unchanged.
        DWORD access = static_cast<DWORD>(desiredAccess);
        ::MapGenericMask(&access, &mapping);
        // Room for a PRIVILEGE_SET with one entry: two 4-byte fields plus a 12-byte
        // LUID_AND_ATTRIBUTES make 20 bytes.
        unsigned char privileges[20] = {};
        DWORD privilegesLength = sizeof privileges;
        DWORD granted = 0;
        BOOL status = FALSE;
        // The return value only says that the check ran; status holds the verdict. Both must be
        // true.
        answer = ::AccessCheck(descriptor, impersonation, access, &mapping,
                               reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesLength, &granted, &status) &&
                 status;
        ::CloseHandle(impersonation);
    }
    ::CloseHandle(token);
    return answer;
}
} // namespace

bool YFileToolsV2::CanAccessFile(std::wstring const& name, DWORD desiredAccess)
{
    if (name.empty())
        return false;
    void* descriptor = nullptr;
    ACL* dacl = nullptr;
    if (!GetFileSecurityDescriptor(name, &descriptor, &dacl))
        return false;
    // In Windows a null DACL grants everyone full access, so there is nothing to check. The
    // descriptor is freed only after the answer is known.
    bool const answer = dacl == nullptr || CheckAccess(descriptor, desiredAccess);
    ::LocalFree(descriptor);
    return answer;
}

bool YFileToolsV2::CanAccessDir(std::wstring const& name, DWORD desiredAccess)
{
    // AccessCheck works on a descriptor that carries owner and group, so they are read along with
    // the DACL.
    SECURITY_INFORMATION const info =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    std::wstring const prefixed = GetFSPrefixedName(name);
    DWORD needed = 0;
    // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the required size in needed. Another error ends the check.
    if (!::GetFileSecurityW(prefixed.c_str(), info, nullptr, 0, &needed) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::unique_ptr<unsigned char[]> const buffer(new (std::nothrow) unsigned char[needed]);
    if (!buffer || !::GetFileSecurityW(prefixed.c_str(), info, buffer.get(), needed, &needed))
        return false;
    return CheckAccess(buffer.get(), desiredAccess);
}

std::wstring YFileToolsV2::GetRealFileName(std::wstring const& name)
{
    using IGetFinalPathName = DWORD (*)(HANDLE, LPWSTR, DWORD, DWORD);
    // The function is looked up at run time; where Kernel32 does not export it, the name comes
    // back unchanged.
    IGetFinalPathName const query = reinterpret_cast<IGetFinalPathName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("Kernel32"), "GetFinalPathNameByHandleW")));
    if (query == nullptr)
        return name;
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links, so the handle and the final name
    // belong to the target.
    HANDLE const handle =
        ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    {
        yfiletools::LogFailure("Get final path name - FAILED - open - ", name, ::GetLastError());
        return name;
    }
    std::unique_ptr<wchar_t[]> const buffer(new wchar_t[2048]());
    // On success the length excludes the terminator; when the buffer is too small it is the
    // required size, hence the test against 2048 below.
    DWORD const length = query(handle, buffer.get(), 2048, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(handle);
    // A failed or truncated query gives the name unchanged, never an empty text.
    if (length == 0 || length >= 2048)
        return name;
    // Names in the VOLUME_NAME_DOS form begin with \\?\, which callers should not see.
    return StripFSPrefixFromName(buffer.get());
}
