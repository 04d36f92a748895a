// Access tokens and security identifiers. A token stands for the effective user and groups of a
// process. Its integrity label is high for root and medium otherwise; its groups hold the built-in
// Administrators group (S-1-5-32-544) for root and for members of "sudo", "wheel" or "admin", and one
// SID S-1-5-21-<gid> per group of the process.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

using PSID = void*;
using PUCHAR = unsigned char*;
using PDWORD = DWORD*;

struct SID_IDENTIFIER_AUTHORITY
{
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

// Revision, count, authority and the sub-authorities; a SID with n sub-authorities takes 8 + 4n bytes.
struct SID
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};

struct SID_AND_ATTRIBUTES
{
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_GROUPS
{
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};

struct TOKEN_MANDATORY_LABEL
{
    SID_AND_ATTRIBUTES Label;
};

enum TOKEN_INFORMATION_CLASS : int
{
    TokenUser = 1,
    TokenGroups = 2,
    TokenElevation = 20,
    TokenIntegrityLevel = 25
};

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_READ = 0x20008;

constexpr DWORD SE_GROUP_ENABLED = 0x00000004;
constexpr DWORD SE_GROUP_INTEGRITY = 0x00000020;

constexpr BYTE SECURITY_NT_AUTHORITY_VALUE = 5;
constexpr BYTE SECURITY_MANDATORY_LABEL_AUTHORITY_VALUE = 16;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD SECURITY_NT_NON_UNIQUE = 21;

constexpr DWORD SECURITY_MANDATORY_UNTRUSTED_RID = 0x0000;
constexpr DWORD SECURITY_MANDATORY_LOW_RID = 0x1000;
constexpr DWORD SECURITY_MANDATORY_MEDIUM_RID = 0x2000;
constexpr DWORD SECURITY_MANDATORY_MEDIUM_PLUS_RID = 0x2100;
constexpr DWORD SECURITY_MANDATORY_HIGH_RID = 0x3000;
constexpr DWORD SECURITY_MANDATORY_SYSTEM_RID = 0x4000;
constexpr DWORD SECURITY_MANDATORY_PROTECTED_PROCESS_RID = 0x5000;

// The token of a process handle (OpenProcess or GetCurrentProcess); close it with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// TokenGroups and TokenIntegrityLevel; a buffer too small (or none) answers FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoLength,
                         PDWORD returnLength);

// Up to 8 sub-authorities; free the SID with FreeSid.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
PVOID FreeSid(PSID sid);
BOOL EqualSid(PSID sid1, PSID sid2);
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
PUCHAR GetSidSubAuthorityCount(PSID sid);
PDWORD GetSidSubAuthority(PSID sid, DWORD index);
