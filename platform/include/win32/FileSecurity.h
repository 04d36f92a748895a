// File security stand-ins: a descriptor of ours (owner, group, mode and path of the file, its DACL inside),
// access checks answered by faccessat with the effective ids, and the final name of an open file.
#pragma once

#include "win32/Acl.h"
#include "win32/Handle.h"
#include "win32/Security.h"
#include "win32/WinTypes.h"

using LPBOOL = BOOL*;

struct GENERIC_MAPPING
{
    DWORD GenericRead;
    DWORD GenericWrite;
    DWORD GenericExecute;
    DWORD GenericAll;
};
using PGENERIC_MAPPING = GENERIC_MAPPING*;

struct PRIVILEGE_SET;
using PPRIVILEGE_SET = PRIVILEGE_SET*;

enum SECURITY_IMPERSONATION_LEVEL : int
{
    SecurityAnonymous = 0,
    SecurityIdentification = 1,
    SecurityImpersonation = 2,
    SecurityDelegation = 3
};

constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_EA = 0x0008;
constexpr DWORD FILE_WRITE_EA = 0x0010;
constexpr DWORD FILE_EXECUTE = 0x0020;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD FILE_GENERIC_READ =
    STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE;
constexpr DWORD FILE_GENERIC_WRITE =
    STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_APPEND_DATA | SYNCHRONIZE;
constexpr DWORD FILE_GENERIC_EXECUTE = STANDARD_RIGHTS_EXECUTE | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE;
constexpr DWORD FILE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF;

constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;

// Reads the file's descriptor (owner, group, mode) through its handle; the descriptor comes from LocalAlloc
// (LocalFree it), the DACL pointer points into it and is never null. Owner and group pointers stay null.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info, PSID* owner, PSID* group,
                      PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
// The same descriptor by name into the caller's buffer; too small (or none): FALSE, ERROR_INSUFFICIENT_BUFFER
// and the size needed.
BOOL GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD lengthNeeded);
// Another token of the same process.
BOOL DuplicateToken(HANDLE existing, SECURITY_IMPERSONATION_LEVEL level, HANDLE* duplicate);
void MapGenericMask(PDWORD accessMask, PGENERIC_MAPPING mapping);
// Read, write and execute rights map to R_OK, W_OK and X_OK of faccessat with the effective ids, on the path
// the descriptor was read from; status TRUE grants all of them.
BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE clientToken, DWORD desiredAccess, PGENERIC_MAPPING mapping,
                 PPRIVILEGE_SET privilegeSet, LPDWORD privilegeSetLength, LPDWORD grantedAccess, LPBOOL accessStatus);

constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
constexpr DWORD VOLUME_NAME_DOS = 0x0;
// The final name of an open file or folder (readlink of /proc/self/fd/N), in the internal form. The length
// without the terminator, or the size needed when the buffer is too small; 0 on failure.
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD length, DWORD flags);
