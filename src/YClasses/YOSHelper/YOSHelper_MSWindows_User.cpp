/*
 * Answers questions about the current user, the computer, well-known folders and environment
 * variables through Win32 calls. The public folder methods come in narrow and wide forms that
 * share one template each, and the data-folder methods go through GetSpecialDir or GetSpecialDirW
 * with a fixed CSIDL. Text queries report failure as an empty string instead of throwing. Nothing
 * is cached in this code.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YStringTools/YStringTools.h"
#include "com/ComMemory.h"
#include "win32/Environment.h"
#include "win32/Heap.h"
#include "win32/Process.h"
#include "win32/Security.h"
#include "win32/ShellFolder.h"

#include <vector>

namespace
{
// Asks for the size first, then reads into a buffer of that many characters.
template <class Fn> std::wstring ReadName(Fn read)
{
    // The sizing call is expected to fail and leave the required length, terminator included, in
    // size. If it succeeds or leaves 0, there is no length to work with and the result is empty.
    DWORD size = 0;
    if (read(nullptr, &size) || size == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(size, L'\0');
    if (!read(buffer.data(), &size))
        return std::wstring();
    // Guarantees a terminator before the buffer is read as a C string, whatever the second call
    // wrote. The size it returns is not used, because the two name functions differ on whether it
    // counts the null.
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}

// Closes and frees what the admin test obtained, on every path.
struct IAdminTestState
{
    // Each member starts null and is released only if set, so CurrentUserIsAdmin can return at any
    // step without its own cleanup.
    HANDLE m_Token = nullptr;
    HGLOBAL m_Groups = nullptr;
    PSID m_Admins = nullptr;
    ~IAdminTestState()
    {
        if (m_Admins)
            ::FreeSid(m_Admins);
        if (m_Groups)
            ::GlobalFree(m_Groups);
        if (m_Token)
            ::CloseHandle(m_Token);
    }
};

template <class Ch> std::basic_string<Ch> SpecialDir(int csidl)
{
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) || !pidl)
        return std::basic_string<Ch>();
    // SHGetPathFromIDList takes no buffer length and expects room for MAX_PATH characters, which
    // is 260; a smaller array could be overrun.
    Ch path[260] = {};
    BOOL ok = FALSE;
    if constexpr (sizeof(Ch) == 1)
        ok = ::SHGetPathFromIDListA(pidl, path);
    else
        ok = ::SHGetPathFromIDListW(pidl, path);
    ::CoTaskMemFree(pidl);
    // The ID list has already been freed here, before ok is tested, so a failed conversion does
    // not leak it.
    path[259] = 0;
    if (!ok)
        return std::basic_string<Ch>();
    return YStringTools::EndBackSlash2(std::basic_string<Ch>(path));
}

template <class Ch> std::basic_string<Ch> TempDir()
{
    Ch path[261] = {};
    DWORD n = 0;
    if constexpr (sizeof(Ch) == 1)
        n = ::GetTempPathA(261, path);
    else
        n = ::GetTempPathW(261, path);
    // On success n is the length without the null, at most 260 for this buffer of 261. A larger n
    // is the size the call would have needed, and the buffer then holds no usable path.
    if (n == 0 || n > 260)
        return std::basic_string<Ch>();
    return YStringTools::EndBackSlash2(std::basic_string<Ch>(path));
}
} // namespace

std::wstring& YOSHelper_MSWindows::GetCurrentUserName(std::wstring& name)
{
    name = ReadName([](wchar_t* buffer, DWORD* size) { return ::GetUserNameW(buffer, size) != FALSE; });
    return name;
}

std::wstring YOSHelper_MSWindows::GetCurrentUserName()
{
    std::wstring name;
    return GetCurrentUserName(name);
}

std::wstring& YOSHelper_MSWindows::GetCurrentComputerName(std::wstring& name)
{
    name = ReadName([](wchar_t* buffer, DWORD* size) { return ::GetComputerNameW(buffer, size) != FALSE; });
    return name;
}

std::wstring YOSHelper_MSWindows::GetCurrentComputerName()
{
    std::wstring name;
    return GetCurrentComputerName(name);
}

// Reads the groups of the process token and looks for the built-in Administrators SID among them.
// A failure at any step after the version test answers false.
bool YOSHelper_MSWindows::CurrentUserIsAdmin()
{
    if (GetWindowsVersion() < E_WV_NT4)
        return true;
    IAdminTestState state;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ, &state.m_Token))
        return false;
    // The first query only obtains the byte count, as the group list has variable length. A count
    // smaller than the fixed structure means there is nothing that can be read as TOKEN_GROUPS.
    DWORD size = 0;
    ::GetTokenInformation(state.m_Token, TokenGroups, nullptr, 0, &size);
    if (size < sizeof(TOKEN_GROUPS))
        return false;
    state.m_Groups = ::GlobalAlloc(GPTR, size);
    if (!state.m_Groups || !::GetTokenInformation(state.m_Token, TokenGroups, state.m_Groups, size, &size))
        return false;
    SID_IDENTIFIER_AUTHORITY nt = {{0, 0, 0, 0, 0, SECURITY_NT_AUTHORITY_VALUE}};
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &state.m_Admins))
        return false;
    auto const* groups = static_cast<TOKEN_GROUPS const*>(state.m_Groups);
    // Number of entries that fit into the bytes received. The loop stops at the smaller of this
    // and GroupCount, so it cannot run past the allocation.
    std::size_t const room = (size - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
    for (DWORD i = 0; i < groups->GroupCount && i < room; ++i)
    {
        if (::EqualSid(groups->Groups[i].Sid, state.m_Admins))
            return true;
    }
    return false;
}

std::string YOSHelper_MSWindows::GetTempDir()
{
    return TempDir<char>();
}

std::wstring YOSHelper_MSWindows::GetTempDirW()
{
    return TempDir<wchar_t>();
}

std::string YOSHelper_MSWindows::GetSpecialDir(int csidl)
{
    return SpecialDir<char>(csidl);
}

std::wstring YOSHelper_MSWindows::GetSpecialDirW(int csidl)
{
    return SpecialDir<wchar_t>(csidl);
}

std::string YOSHelper_MSWindows::GetCurrentUserDataDir()
{
    return GetSpecialDir(CSIDL_APPDATA);
}

std::wstring YOSHelper_MSWindows::GetCurrentUserDataDirW()
{
    return GetSpecialDirW(CSIDL_APPDATA);
}

std::string YOSHelper_MSWindows::GetAllUsersDataDir()
{
    return GetSpecialDir(CSIDL_COMMON_APPDATA);
}

std::wstring YOSHelper_MSWindows::GetAllUsersDataDirW()
{
    return GetSpecialDirW(CSIDL_COMMON_APPDATA);
}

std::wstring YOSHelper_MSWindows::GetDirW(void* pidl)
{
    // There are no shell libraries here: no item names one.
    (void)pidl;
    return std::wstring();
}

std::wstring YOSHelper_MSWindows::GetEnvironmentVar(std::wstring const& name)
{
    // With no buffer the call returns the length including the null: 4 for the value abc. A 0
    // means the variable could not be read; since an existing empty value also ends as an empty
    // string, callers cannot tell the two apart.
    DWORD const needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(needed) + 1, L'\0');
    DWORD const got = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), needed + 1);
    // Here got excludes the null. For abc, needed is 4, the buffer holds 5 and got is 3. If the
    // value grows between the calls to five characters, the call returns the required 6, which
    // exceeds needed, and the result is empty.
    if (got == 0 || got > needed)
        return std::wstring();
    return std::wstring(buffer.data());
}

bool YOSHelper_MSWindows::SetEnvironmentVar(std::wstring const& name, std::wstring const& value)
{
    // An empty value is passed as an empty string and not as null, so the API's delete form is
    // never used here.
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}
