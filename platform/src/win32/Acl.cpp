/*
 * Builds well-known SIDs in their binary Windows layout and stands in for the calls that read or
 * change access lists, which end in ERROR_NOT_SUPPORTED. Reading security information still checks
 * the arguments and the path first, so a missing file is reported as such.
 */
#include "win32/Acl.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One row per supported type. A single authority byte is enough because the values used here are
// small.
struct KnownSid
{
    WELL_KNOWN_SID_TYPE type;
    BYTE authority;
    std::vector<DWORD> subs;
};

KnownSid const kKnown[] = {
    {WinNullSid, 0, {0}},
    {WinWorldSid, 1, {0}},
    {WinLocalSid, 2, {0}},
    {WinCreatorOwnerSid, 3, {0}},
    {WinAuthenticatedUserSid, SECURITY_NT_AUTHORITY_VALUE, {11}},
    {WinLocalSystemSid, SECURITY_NT_AUTHORITY_VALUE, {18}},
    {WinBuiltinAdministratorsSid, SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, 544}},
    {WinBuiltinUsersSid, SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, 545}},
    {WinBuiltinGuestsSid, SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, 546}},
};
} // namespace

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* size)
{
    // None of the types in the table is relative to a domain, so a domain SID is refused.
    if (!size || domainSid)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (auto const& known : kKnown)
    {
        if (known.type != type)
            continue;
        // Eight header bytes plus four per sub-authority: 12 for WinWorldSid, 16 for
        // WinBuiltinAdministratorsSid. A null or short buffer gets this number back through size.
        DWORD const needed = static_cast<DWORD>(8 + 4 * known.subs.size());
        if (!sid || *size < needed)
        {
            *size = needed;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        auto* const out = static_cast<BYTE*>(sid);
        std::memset(out, 0, needed);
        out[0] = 1;
        out[1] = static_cast<BYTE>(known.subs.size());
        // The authority is a six-byte big-endian number at offsets 2 to 7, so a small value goes
        // in the last byte and the others stay zero from the memset.
        out[7] = known.authority;
        std::memcpy(out + 8, known.subs.data(), 4 * known.subs.size());
        *size = needed;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD GetNamedSecurityInfoW(LPCWSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION, PSID* owner,
                            PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    // Cleared before the checks, so no failure leaves a stale pointer with the caller.
    for (void** out : {reinterpret_cast<void**>(owner), reinterpret_cast<void**>(group), reinterpret_cast<void**>(dacl),
                       reinterpret_cast<void**>(sacl), descriptor})
    {
        if (out)
            *out = nullptr;
    }
    if (!objectName || objectType != SE_FILE_OBJECT)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    DWORD const edge = platform::InternalToPosixPath(std::wstring(objectName), path);
    if (edge != ERROR_SUCCESS)
        return edge;
    struct stat st;
    // lstat looks at a link itself, so a link with a missing target still counts as existing.
    if (::lstat(path.c_str(), &st) != 0)
        return platform::ErrnoToWin32ForPath(errno, path);
    return ERROR_NOT_SUPPORTED;
}

DWORD SetEntriesInAclA(ULONG, PEXPLICIT_ACCESS_A, PACL, PACL* newAcl)
{
    if (newAcl)
        *newAcl = nullptr;
    return ERROR_NOT_SUPPORTED;
}

DWORD SetNamedSecurityInfoW(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL)
{
    return ERROR_NOT_SUPPORTED;
}
