// Access lists of files. Windows groups and inherited access lists have no faithful POSIX form: the
// security information of a file cannot be read or written here. Well-known SIDs are built as Windows
// builds them.
#pragma once

#include "win32/Security.h"

enum WELL_KNOWN_SID_TYPE : int
{
    WinNullSid = 0,
    WinWorldSid = 1,
    WinLocalSid = 2,
    WinCreatorOwnerSid = 3,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinBuiltinGuestsSid = 28
};

enum SE_OBJECT_TYPE : int
{
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT = 1
};

enum ACCESS_MODE : int
{
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS = 1,
    SET_ACCESS = 2,
    DENY_ACCESS = 3,
    REVOKE_ACCESS = 4
};

enum TRUSTEE_FORM : int
{
    TRUSTEE_IS_SID = 0,
    TRUSTEE_IS_NAME = 1
};

enum TRUSTEE_TYPE : int
{
    TRUSTEE_IS_UNKNOWN = 0,
    TRUSTEE_IS_USER = 1,
    TRUSTEE_IS_GROUP = 2,
    TRUSTEE_IS_WELL_KNOWN_GROUP = 5
};

enum MULTIPLE_TRUSTEE_OPERATION : int
{
    NO_MULTIPLE_TRUSTEE = 0
};

using SECURITY_INFORMATION = DWORD;
using PSECURITY_DESCRIPTOR = void*;
struct ACL
{
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x00000002;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x00000004;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;
constexpr DWORD OBJECT_INHERIT_ACE = 0x1;
constexpr DWORD CONTAINER_INHERIT_ACE = 0x2;
constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;

struct TRUSTEE_A
{
    TRUSTEE_A* pMultipleTrustee;
    MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
    TRUSTEE_FORM TrusteeForm;
    TRUSTEE_TYPE TrusteeType;
    LPSTR ptstrName;
};

struct EXPLICIT_ACCESS_A
{
    DWORD grfAccessPermissions;
    ACCESS_MODE grfAccessMode;
    DWORD grfInheritance;
    TRUSTEE_A Trustee;
};
using PEXPLICIT_ACCESS_A = EXPLICIT_ACCESS_A*;

// Builds a SID of the type into the caller's buffer; ERROR_INSUFFICIENT_BUFFER with the size needed,
// ERROR_INVALID_PARAMETER for a type not known here or a domain SID (none is known here).
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* size);

// ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND) for a missing object, else ERROR_NOT_SUPPORTED; nothing
// is returned or changed.
DWORD GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info, PSID* owner,
                            PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
DWORD SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl);
DWORD SetNamedSecurityInfoW(LPWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info, PSID owner,
                            PSID group, PACL dacl, PACL sacl);
