#include "win32/ShellFolder.h"

#include "com/ComMemory.h"
#include "win32/Environment.h"
#include "win32/PathEdge.h"

#include <cstring>
#include <string>

namespace
{
// Our item-ID lists: one item holding a tag and the folder's internal path in UTF-8, then the end mark.
char const kTag[4] = {'V', 'Q', 'S', 'F'};
constexpr std::size_t kMaxPathBytes = 0x7F00;
constexpr DWORD kMaxPathChars = 260;

std::string Variable(char const* name)
{
    char buffer[4096];
    DWORD const n = ::GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer) || buffer[0] != '/')
        return std::string();
    return std::string(buffer, n);
}

std::string FromHome(char const* rest)
{
    std::string const home = Variable("HOME");
    if (home.empty())
        return std::string();
    return home + rest;
}

std::string FolderOf(int csidl, bool& known)
{
    known = true;
    std::string path;
    switch (csidl)
    {
    case CSIDL_COMMON_APPDATA:
        path = Variable("PROGRAMDATA");
        if (path.empty())
            path = Variable("XDG_STATE_HOME");
        return path.empty() ? FromHome("/.local/state") : path;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        path = Variable("XDG_DATA_HOME");
        return path.empty() ? FromHome("/.local/share") : path;
    case CSIDL_PROFILE:
        return Variable("HOME");
    case CSIDL_PERSONAL:
        return FromHome("/Documents");
    default:
        known = false;
        return std::string();
    }
}

bool PathOf(PCIDLIST_ABSOLUTE pidl, std::wstring& path)
{
    if (!pidl || pidl->mkid.cb < 2 + sizeof(kTag))
        return false;
    auto const* bytes = reinterpret_cast<BYTE const*>(pidl);
    if (std::memcmp(bytes + 2, kTag, sizeof(kTag)) != 0)
        return false;
    std::string const utf8(reinterpret_cast<char const*>(bytes + 2 + sizeof(kTag)), pidl->mkid.cb - 2 - sizeof(kTag));
    path = platform::Utf8ToUtf32(utf8);
    return true;
}
} // namespace

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* pidl)
{
    if (!pidl)
        return E_INVALIDARG;
    *pidl = nullptr;
    bool known = false;
    std::string const posix = FolderOf(csidl, known);
    if (!known)
        return E_INVALIDARG;
    std::string internal;
    if (posix.empty() || !platform::Utf32ToUtf8(platform::PosixToInternalPath(posix), internal) ||
        internal.size() > kMaxPathBytes)
        return E_FAIL;
    std::size_t const itemSize = 2 + sizeof(kTag) + internal.size();
    auto* const block = static_cast<BYTE*>(::CoTaskMemAlloc(itemSize + 2));
    if (!block)
        return E_OUTOFMEMORY;
    USHORT const cb = static_cast<USHORT>(itemSize);
    std::memcpy(block, &cb, 2);
    std::memcpy(block + 2, kTag, sizeof(kTag));
    std::memcpy(block + 2 + sizeof(kTag), internal.data(), internal.size());
    block[itemSize] = 0;
    block[itemSize + 1] = 0;
    *pidl = reinterpret_cast<PIDLIST_ABSOLUTE>(block);
    return S_OK;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path)
{
    std::wstring text;
    if (!path || !PathOf(pidl, text) || text.size() + 1 > kMaxPathChars)
        return FALSE;
    std::memcpy(path, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path)
{
    std::wstring text;
    std::string narrow;
    if (!path || !PathOf(pidl, text) || !platform::Utf32ToUtf8(text, narrow) || narrow.size() + 1 > kMaxPathChars)
        return FALSE;
    std::memcpy(path, narrow.c_str(), narrow.size() + 1);
    return TRUE;
}
