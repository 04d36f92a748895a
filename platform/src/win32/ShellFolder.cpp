/*
 * Turns special-folder ids and path names into item-ID lists and back into paths. A folder id is
 * resolved through the environment or user-dirs.dirs to a POSIX path, converted to the internal
 * form and packed by MakeList; a display name must first exist on disk. PathOf is the way back for
 * the SHGetPathFromIDList functions and PathOfItemList, and it accepts only lists carrying the tag
 * that MakeList writes. Lists are allocated with CoTaskMemAlloc, so their owner must release them
 * with ILFree. The browse functions show no dialog and return null, which callers read as a
 * cancelled choice.
 */
#include "win32/ShellFolder.h"

#include "com/ComMemory.h"
#include "win32/Environment.h"
#include "win32/PathEdge.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{
// Our item-ID lists: one item holding a tag and the folder's internal path in UTF-8, then the end mark.
char const kTag[4] = {'V', 'Q', 'S', 'F'};
// Keeps the item size within the 16-bit cb field: 2 + 4 + 0x7F00 is 0x7F06.
constexpr std::size_t kMaxPathBytes = 0x7F00;
constexpr DWORD kMaxPathChars = 260;

// An environment variable that holds an absolute path. Unset, empty, relative and overlong values
// all come back as an empty string, so callers test only for empty.
std::string Variable(char const* name)
{
    char buffer[4096];
    DWORD const n = ::GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    // A result of sizeof(buffer) or more is the size needed, not a length, and buffer holds no
    // value then. The tests for n come first because buffer is uninitialised when nothing was
    // written.
    if (n == 0 || n >= sizeof(buffer) || buffer[0] != '/')
        return std::string();
    return std::string(buffer, n);
}

// Without a usable HOME the result is empty rather than rest alone, which would name a folder
// under the root.
std::string FromHome(char const* rest)
{
    std::string const home = Variable("HOME");
    if (home.empty())
        return std::string();
    return home + rest;
}

std::string ConfigHome()
{
    std::string const config = Variable("XDG_CONFIG_HOME");
    return config.empty() ? FromHome("/.config") : config;
}

// A user folder from user-dirs.dirs (XDG_<key>_DIR="$HOME/..." or an absolute path), else $HOME/<fallback>.
std::string UserDir(char const* key, char const* fallback)
{
    std::string const home = Variable("HOME");
    std::string const config = ConfigHome();
    if (!config.empty())
    {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string const prefix = std::string("XDG_") + key + "_DIR=";
        std::string line;
        while (std::getline(in, line))
        {
            // The first line for the key decides; later ones are not read. With HOME=/home/u,
            // XDG_VIDEOS_DIR="$HOME/Films" loses its prefix and quotes, then its first five
            // characters are replaced by HOME, giving /home/u/Films.
            if (line.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string value = line.substr(prefix.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // The character after $HOME must be a slash or the end, so that a longer variable name
            // such as $HOMEDIR is not expanded by mistake.
            if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            {
                if (home.empty())
                    break;
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/')
            {
                // Trailing slashes go, but a lone "/" stays, since an empty result would mean that
                // no folder was found.
                while (value.size() > 1 && value.back() == '/')
                    value.pop_back();
                return value;
            }
            // A value that is still not absolute is dropped, and the fallback under HOME is used.
            break;
        }
    }
    return home.empty() ? std::string() : home + "/" + fallback;
}

// Two failures are kept apart: known is false for an id that has no mapping, while an empty result
// with known true means the environment gave no usable path. SHGetSpecialFolderLocation reports
// them as E_INVALIDARG and E_FAIL.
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
        return UserDir("DOCUMENTS", "Documents");
    case CSIDL_DESKTOPDIRECTORY:
        return UserDir("DESKTOP", "Desktop");
    case CSIDL_MYVIDEO:
        return UserDir("VIDEOS", "Videos");
    case CSIDL_MYPICTURES:
        return UserDir("PICTURES", "Pictures");
    case CSIDL_MYMUSIC:
        return UserDir("MUSIC", "Music");
    default:
        known = false;
        return std::string();
    }
}

// Reads the first item only. False for null, for an item too short to hold the tag and for a list
// with another tag; path is left unchanged then.
bool PathOf(PCIDLIST_ABSOLUTE pidl, std::wstring& path)
{
    // cb counts its own two bytes, so an item with the tag and no text has cb 6.
    if (!pidl || pidl->mkid.cb < 2 + sizeof(kTag))
        return false;
    auto const* bytes = reinterpret_cast<BYTE const*>(pidl);
    if (std::memcmp(bytes + 2, kTag, sizeof(kTag)) != 0)
        return false;
    // The text has no NUL of its own; its length is what cb leaves after the size field and the
    // tag.
    std::string const utf8(reinterpret_cast<char const*>(bytes + 2 + sizeof(kTag)), pidl->mkid.cb - 2 - sizeof(kTag));
    path = platform::Utf8ToUtf32(utf8);
    return true;
}

HRESULT const kFileNotFound = static_cast<HRESULT>(0x80070002u);

// One item holding the internal path; E_FAIL for a path too long for an item.
HRESULT MakeList(std::wstring const& path, PIDLIST_ABSOLUTE* pidl)
{
    std::string internal;
    if (path.empty() || !platform::Utf32ToUtf8(path, internal) || internal.size() > kMaxPathBytes)
        return E_FAIL;
    // For a path of 10 bytes the item is 2 + 4 + 10 = 16 bytes and the block 18. Bytes 16 and 17
    // are the zero-sized item that ends the list.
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
} // namespace

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* pidl)
{
    // The output is cleared before anything can fail, so a caller that ignores the result finds
    // null and not an old pointer.
    if (!pidl)
        return E_INVALIDARG;
    *pidl = nullptr;
    bool known = false;
    std::string const posix = FolderOf(csidl, known);
    if (!known)
        return E_INVALIDARG;
    if (posix.empty())
        return E_FAIL;
    // The folder is not checked for existence here, unlike in SHParseDisplayName.
    return MakeList(platform::PosixToInternalPath(posix), pidl);
}

HRESULT SHParseDisplayName(LPCWSTR name, void*, PIDLIST_ABSOLUTE* pidl, SFGAOF attributesIn, SFGAOF* attributesOut)
{
    if (!pidl)
        return E_INVALIDARG;
    *pidl = nullptr;
    if (attributesOut)
        *attributesOut = 0;
    std::string posix;
    struct stat st;
    // A null name, a name that cannot be converted and a path that stat cannot reach all give the
    // same file-not-found result.
    if (!name || platform::InternalToPosixPath(std::wstring(name), posix) != ERROR_SUCCESS ||
        ::stat(posix.c_str(), &st) != 0)
        return kFileNotFound;
    HRESULT const hr = MakeList(std::wstring(name), pidl);
    // Only attributes the caller asked for are reported. A request for SFGAO_FOLDER on a regular
    // file yields 0, and on any failure the output keeps the 0 set above.
    if (SUCCEEDED(hr) && attributesOut)
        *attributesOut = attributesIn & (SFGAO_FILESYSTEM | (S_ISDIR(st.st_mode) ? SFGAO_FOLDER : 0));
    return hr;
}

PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path)
{
    PIDLIST_ABSOLUTE pidl = nullptr;
    // The reason for a failure is lost here; callers see only null.
    return SUCCEEDED(SHParseDisplayName(path, nullptr, &pidl, 0, nullptr)) ? pidl : nullptr;
}

void ILFree(PIDLIST_ABSOLUTE pidl)
{
    ::CoTaskMemFree(pidl);
}

bool platform::PathOfItemList(PCIDLIST_ABSOLUTE pidl, std::wstring& path)
{
    return PathOf(pidl, path);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW*)
{
    return nullptr;
}

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA*)
{
    return nullptr;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path)
{
    std::wstring text;
    // The caller's buffer is taken to hold 260 characters, so the longest path that fits has 259
    // and the NUL.
    if (!path || !PathOf(pidl, text) || text.size() + 1 > kMaxPathChars)
        return FALSE;
    std::memcpy(path, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR path)
{
    std::wstring text;
    std::string narrow;
    // The limit counts UTF-8 bytes here, not characters: 130 two-byte letters need 261 bytes and
    // fail, though the wide function accepts them.
    if (!path || !PathOf(pidl, text) || !platform::Utf32ToUtf8(text, narrow) || narrow.size() + 1 > kMaxPathChars)
        return FALSE;
    std::memcpy(path, narrow.c_str(), narrow.size() + 1);
    return TRUE;
}
