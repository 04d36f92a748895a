/*
 * Answers Win32 token and SID calls from the Unix user and group ids of a process.
 * OpenProcessToken takes a snapshot of those ids and registers it as a handle; GetTokenInformation
 * looks the handle up and turns the ids into SIDs, either an integrity level or a group list. User
 * 0 or membership in an administrative group becomes the built-in Administrators SID. The
 * remaining functions build, measure, compare and index SIDs as raw bytes: an 8-byte header, then
 * 4 bytes per sub-authority.
 */
#include "win32/Security.h"

#include "win32/Process.h"

#include <grp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The effective user and groups of a process when its token was opened.
class TokenObject : public platform::KernelObject
{
public:
    uid_t m_Uid = 0;
    // For the calling process the effective group comes first, then the supplementary ones; for
    // another process the order is that of its "Groups:" line.
    std::vector<gid_t> m_Groups;
};

bool ReadIds(DWORD pid, uid_t& uid, std::vector<gid_t>& groups)
{
    // The own ids come straight from system calls, so this branch does not depend on /proc and
    // cannot fail.
    if (pid == GetCurrentProcessId())
    {
        uid = ::geteuid();
        groups.clear();
        groups.push_back(::getegid());
        // A size of 0 only asks how many supplementary groups exist. If the second call then
        // fails, the list keeps just the effective group.
        int const n = ::getgroups(0, nullptr);
        if (n > 0)
        {
            std::vector<gid_t> more(static_cast<std::size_t>(n));
            int const got = ::getgroups(n, more.data());
            if (got > 0)
                groups.insert(groups.end(), more.begin(), more.begin() + got);
        }
        return true;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool haveUid = false;
    while (std::getline(in, line))
    {
        if (line.compare(0, 4, "Uid:") == 0)
        {
            // The line holds the real, effective, saved and filesystem ids in that order. The
            // first parse only moves end past the real id, and the second reads the effective one:
            // "Uid: 1000 0 0 0" gives 0.
            char* end = nullptr;
            std::strtoul(line.c_str() + 4, &end, 10);
            uid = static_cast<uid_t>(std::strtoul(end, nullptr, 10));
            haveUid = true;
        }
        else if (line.compare(0, 7, "Groups:") == 0)
        {
            char const* p = line.c_str() + 7;
            char* end = nullptr;
            // strtoul leaves end equal to p when no digits remain, which ends the loop; an empty
            // group list therefore adds nothing.
            for (unsigned long g = std::strtoul(p, &end, 10); end != p; g = std::strtoul(p, &end, 10))
            {
                groups.push_back(static_cast<gid_t>(g));
                p = end;
            }
        }
    }
    // A status file that cannot be opened yields no lines, so a process that has gone away ends up
    // here with false.
    return haveUid;
}

bool IsAdminGroup(gid_t gid)
{
    struct group entry;
    struct group* result = nullptr;
    std::vector<char> buffer(4096);
    // A missing group leaves result null with a return of 0, so both are tested. A failed lookup,
    // including an entry too large for the buffer, counts as not administrative.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->gr_name)
        return false;
    return std::strcmp(result->gr_name, "sudo") == 0 || std::strcmp(result->gr_name, "wheel") == 0 ||
           std::strcmp(result->gr_name, "admin") == 0;
}

std::vector<BYTE> MakeSid(BYTE authority, std::vector<DWORD> const& subs)
{
    // Byte 0 is the revision, byte 1 the sub-authority count, and bytes 2 to 7 the authority,
    // highest byte first, so a one-byte authority lands in byte 7. Two sub-authorities give 8 + 4
    // * 2 = 16 bytes.
    std::vector<BYTE> out(8 + 4 * subs.size(), 0);
    out[0] = 1;
    out[1] = static_cast<BYTE>(subs.size());
    out[7] = authority;
    std::memcpy(out.data() + 8, subs.data(), 4 * subs.size());
    return out;
}

// The layout the caller receives: the fixed records first, then the SIDs they point at.
std::vector<BYTE> GroupsInfo(TokenObject const& token, std::vector<std::vector<BYTE>>& sids)
{
    // User 0 counts as administrator whatever its groups are; once admin is true, the short
    // circuit skips further group lookups.
    bool admin = token.m_Uid == 0;
    for (gid_t g : token.m_Groups)
        admin = admin || IsAdminGroup(g);
    if (admin)
        sids.push_back(MakeSid(SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
    // Each gid becomes the last sub-authority of its own SID, and a gid listed twice produces two
    // SIDs.
    for (gid_t g : token.m_Groups)
        sids.push_back(MakeSid(SECURITY_NT_AUTHORITY_VALUE, {SECURITY_NT_NON_UNIQUE, static_cast<DWORD>(g)}));
    std::size_t size = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    for (auto const& s : sids)
        size += s.size();
    // The returned block is zeroed and serves for its size; GetTokenInformation writes the
    // contents. TOKEN_GROUPS already contains one record, so an empty list is rounded up to the
    // whole structure.
    return std::vector<BYTE>(size < sizeof(TOKEN_GROUPS) ? sizeof(TOKEN_GROUPS) : size, 0);
}

DWORD SidLength(SID const* sid)
{
    return 8 + 4 * static_cast<DWORD>(sid->SubAuthorityCount);
}
} // namespace

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token)
{
    // Cleared before any check, so a failed call leaves the caller with a null handle.
    if (token)
        *token = nullptr;
    DWORD const pid = platform::ProcessIdOfHandle(process);
    if (pid == 0 || !token)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The ids are read once, here. Later changes to the process's user or groups do not show in
    // this token.
    auto object = std::make_shared<TokenObject>();
    if (!ReadIds(pid, object->m_Uid, object->m_Groups))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = platform::RegisterHandle(std::move(object));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoLength,
                         PDWORD returnLength)
{
    auto const object = platform::LookupHandleAs<TokenObject>(token);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<std::vector<BYTE>> sids;
    std::vector<BYTE> block;
    std::size_t fixed = 0;
    if (infoClass == TokenIntegrityLevel)
    {
        DWORD const rid = object->m_Uid == 0 ? SECURITY_MANDATORY_HIGH_RID : SECURITY_MANDATORY_MEDIUM_RID;
        sids.push_back(MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY_VALUE, {rid}));
        fixed = sizeof(TOKEN_MANDATORY_LABEL);
        // One SID with one sub-authority takes 12 bytes and sits directly after the fixed label.
        block.assign(fixed + sids[0].size(), 0);
    }
    else if (infoClass == TokenGroups)
    {
        block = GroupsInfo(*object, sids);
        fixed = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    }
    else
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size is reported before the buffer is checked, so a caller can pass a null info, read
    // the needed length, allocate, and call again.
    if (returnLength)
        *returnLength = static_cast<DWORD>(block.size());
    if (!info || infoLength < block.size())
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* const out = static_cast<BYTE*>(info);
    std::memset(out, 0, block.size());
    std::vector<SID_AND_ATTRIBUTES> records;
    // SIDs are packed one after another behind the fixed part. The records hold addresses inside
    // the caller's own buffer, so they go stale if that buffer is moved or copied elsewhere.
    std::size_t at = fixed;
    for (auto const& s : sids)
    {
        std::memcpy(out + at, s.data(), s.size());
        records.push_back(
            SID_AND_ATTRIBUTES{out + at, infoClass == TokenIntegrityLevel ? SE_GROUP_INTEGRITY : SE_GROUP_ENABLED});
        at += s.size();
    }
    if (infoClass == TokenIntegrityLevel)
        std::memcpy(out, &records[0], sizeof(SID_AND_ATTRIBUTES));
    else
    {
        DWORD const count = static_cast<DWORD>(records.size());
        // The count and records are built in locals and copied as bytes, so these writes do not
        // rely on the alignment of info.
        std::memcpy(out, &count, sizeof(count));
        if (!records.empty())
            std::memcpy(out + offsetof(TOKEN_GROUPS, Groups), records.data(),
                        records.size() * sizeof(SID_AND_ATTRIBUTES));
    }
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1, DWORD sub2,
                              DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid)
{
    if (!authority || !sid || count == 0 || count > 8)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // All eight values are gathered, but only the first count of them are copied; the rest are
    // ignored.
    DWORD const subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    // The block comes from calloc because FreeSid releases it with free; the two must stay paired.
    BYTE* const block = static_cast<BYTE*>(std::calloc(1, 8 + 4 * static_cast<std::size_t>(count)));
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    block[0] = 1;
    block[1] = count;
    std::memcpy(block + 2, authority->Value, 6);
    std::memcpy(block + 8, subs, 4 * static_cast<std::size_t>(count));
    *sid = block;
    return TRUE;
}

PVOID FreeSid(PSID sid)
{
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid)
{
    auto const* s = static_cast<SID const*>(sid);
    // The null test must come first, as the other two read through the pointer. A SID may hold at
    // most 15 sub-authorities, which is more than the 8 AllocateAndInitializeSid accepts.
    return s && s->Revision == 1 && s->SubAuthorityCount <= 15 ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid)
{
    return IsValidSid(sid) ? SidLength(static_cast<SID const*>(sid)) : 0;
}

BOOL EqualSid(PSID sid1, PSID sid2)
{
    if (!IsValidSid(sid1) || !IsValidSid(sid2))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD const length = GetLengthSid(sid1);
    // FALSE can mean "different" or "invalid". Clearing the last error here lets a caller tell
    // them apart.
    SetLastError(ERROR_SUCCESS);
    // Lengths are compared first so that memcmp stays within both SIDs.
    return length == GetLengthSid(sid2) && std::memcmp(sid1, sid2, length) == 0 ? TRUE : FALSE;
}

PUCHAR GetSidSubAuthorityCount(PSID sid)
{
    if (!sid)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Points into the SID itself, so a write through the result changes the SID's count.
    return static_cast<PUCHAR>(sid) + 1;
}

PDWORD GetSidSubAuthority(PSID sid, DWORD index)
{
    if (!sid || index >= static_cast<SID const*>(sid)->SubAuthorityCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Also a pointer into the SID, valid as long as the SID is. Index 1 lies at byte 8 + 4 * 1 =
    // 12.
    return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * static_cast<std::size_t>(index));
}
