/*
 * Keeps version resources in memory per file and serves them through the Win32 version calls. A
 * registered resource is stored in a map under the file's device and inode. The size and info
 * calls turn it into a block of nested nodes, in UTF-8 for the A functions and wchar_t for the W
 * ones, and the query call walks such a block in the caller's buffer without touching the map.
 * Writer and reader must agree on layout: a six-byte header of three WORDs, the key with its
 * terminator, padding to four bytes, the value, then the children.
 */
#include "win32/Version.h"

#include "win32/ErrnoMap.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace
{
constexpr WORD kTypeBinary = 0;
constexpr WORD kTypeText = 1;
constexpr std::size_t kHeaderBytes = 6;

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8.
std::size_t Align4(std::size_t n)
{
    return (n + 3) & ~static_cast<std::size_t>(3);
}

template <class Char> std::basic_string<Char> Text(std::wstring const& text);
template <> std::wstring Text<wchar_t>(std::wstring const& text)
{
    return text;
}
template <> std::string Text<char>(std::wstring const& text)
{
    // A text that cannot be converted becomes empty, so its node is still written, holding just
    // the terminator.
    std::string out;
    if (!platform::Utf32ToUtf8(text, out))
        out.clear();
    return out;
}

// Writes the nodes of a block; a node longer than a WORD can say marks the block as too long.
template <class Char> class BlockWriter
{
public:
    // Opens a node and returns its offset, which End needs to fill in the length left as 0 here;
    // children are written between the two calls. valueLength is what the header says, in
    // characters for text and bytes for binary, while valueBytes is what gets copied. The padding
    // before the start counts towards the parent, not the sibling before it.
    std::size_t Begin(std::wstring const& key, WORD type, void const* value, WORD valueLength, std::size_t valueBytes)
    {
        Pad();
        std::size_t const start = m_Bytes.size();
        PutWord(0);
        PutWord(valueLength);
        PutWord(type);
        std::basic_string<Char> const k = Text<Char>(key);
        Put(k.c_str(), (k.size() + 1) * sizeof(Char));
        Pad();
        if (valueBytes > 0)
            Put(value, valueBytes);
        return start;
    }

    // Writes a complete text node without children. The terminator is counted, so "1.2" has a
    // valueLength of 4.
    void BeginText(std::wstring const& key, std::wstring const& value)
    {
        std::basic_string<Char> const v = Text<Char>(value);
        std::size_t const units = v.size() + 1;
        // The cast below would cut the count off; the flag makes Serialise refuse the whole block,
        // so the cut value never gets out.
        if (units > 0xFFFF)
            m_TooLong = true;
        End(Begin(key, kTypeText, v.c_str(), static_cast<WORD>(units), units * sizeof(Char)));
    }

    // Must be called for inner nodes before outer ones, as a node's length is everything written
    // since its start. It takes an offset, not a pointer, because the vector may have moved as it
    // grew.
    void End(std::size_t start)
    {
        std::size_t const length = m_Bytes.size() - start;
        if (length > 0xFFFF)
        {
            m_TooLong = true;
            return;
        }
        WORD const w = static_cast<WORD>(length);
        std::memcpy(&m_Bytes[start], &w, sizeof w);
    }

    bool TooLong() const { return m_TooLong; }
    std::vector<BYTE> const& Bytes() const { return m_Bytes; }

private:
    void Pad() { m_Bytes.resize(Align4(m_Bytes.size()), 0); }
    void PutWord(WORD w) { Put(&w, sizeof w); }
    void Put(void const* data, std::size_t size)
    {
        BYTE const* p = static_cast<BYTE const*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
    }

    std::vector<BYTE> m_Bytes;
    bool m_TooLong = false;
};

// Builds the whole block and leaves out untouched on failure. With char, the root's key takes 16
// bytes after the 6-byte header, so its value starts at 24 rather than 22.
template <class Char> bool Serialise(platform::VersionResource const& res, std::vector<BYTE>& out)
{
    BlockWriter<Char> w;
    VS_FIXEDFILEINFO const& fixed = res.fixedInfo;
    std::size_t const root = res.hasFixedInfo
                                 ? w.Begin(L"VS_VERSION_INFO", kTypeBinary, &fixed, sizeof fixed, sizeof fixed)
                                 : w.Begin(L"VS_VERSION_INFO", kTypeBinary, nullptr, 0, 0);
    if (!res.stringTables.empty())
    {
        std::size_t const sfi = w.Begin(L"StringFileInfo", kTypeText, nullptr, 0, 0);
        for (auto const& table : res.stringTables)
        {
            std::size_t const t = w.Begin(table.key, kTypeText, nullptr, 0, 0);
            for (auto const& value : table.values)
                w.BeginText(value.first, value.second);
            w.End(t);
        }
        w.End(sfi);
    }
    if (res.hasTranslation)
    {
        // The size is a byte count and has to fit the WORD it is cast to below.
        if (res.translation.size() > 0xFFFF)
            return false;
        std::size_t const vfi = w.Begin(L"VarFileInfo", kTypeText, nullptr, 0, 0);
        w.End(w.Begin(L"Translation", kTypeBinary, res.translation.data(), static_cast<WORD>(res.translation.size()),
                      res.translation.size()));
        w.End(vfi);
    }
    w.End(root);
    if (w.TooLong())
        return false;
    out = w.Bytes();
    return true;
}

// Identifies the file itself rather than its path, so a resource registered through one path is
// found through any hard or symbolic link to the same file.
struct FileKey
{
    dev_t dev;
    ino_t ino;
    bool operator<(FileKey const& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Guards the map returned by Resources(), including the entries while they are being serialised.
std::mutex g_Lock;
platform::ForkSafeLock const g_Fork(platform::ForkRank::VersionResources, g_Lock);
std::map<FileKey, platform::VersionResource>& Resources()
{
    // Built on first use, so a registration made while other static objects are being constructed
    // finds a working map.
    static std::map<FileKey, platform::VersionResource> resources;
    return resources;
}

template <class Char> bool ToPosix(Char const* name, std::string& path)
{
    if (name == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), false;
    DWORD const err = platform::InternalToPosixPath(std::basic_string<Char>(name), path);
    if (err != ERROR_SUCCESS)
        return ::SetLastError(err), false;
    return true;
}

// Follows symbolic links. On failure errno is left from stat, and BlockOf turns it into the last
// error.
bool KeyOf(std::string const& path, FileKey& key)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    key = FileKey{st.st_dev, st.st_ino};
    return true;
}

// The file's block in the width of Char; false with the last error set when there is none.
template <class Char> bool BlockOf(Char const* name, std::vector<BYTE>& block)
{
    std::string path;
    if (!ToPosix(name, path))
        return false;
    FileKey key;
    if (!KeyOf(path, key))
        return platform::SetLastErrorFromErrno(errno, path), false;
    // Held until the block is built, since Serialise reads the map's own entry and not a copy.
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = Resources().find(key);
    if (it == Resources().end())
        return ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), false;
    if (!Serialise<Char>(it->second, block))
        return ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), false;
    return true;
}

// Builds the full block just to measure it. The result holds for one character width: the A size
// does not fit a W block.
template <class Char> DWORD InfoSize(Char const* name, LPDWORD handle)
{
    if (handle != nullptr)
        *handle = 0;
    std::vector<BYTE> block;
    if (!BlockOf(name, block))
        return 0;
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(block.size());
}

template <class Char> BOOL Info(Char const* name, DWORD length, LPVOID data)
{
    if (data == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::vector<BYTE> block;
    if (!BlockOf(name, block))
        return FALSE;
    // Checked against a freshly built block, because the resource may have been registered anew
    // since the caller asked for the size. Nothing is copied when the buffer is too small.
    if (length < block.size())
        return ::SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    std::memcpy(data, block.data(), block.size());
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A node as found in a block; end, value and children are offsets from the start of the block.
// children may lie at or past end, which means there are none.
struct Node
{
    std::size_t end = 0;
    std::size_t value = 0;
    std::size_t valueBytes = 0;
    WORD valueLength = 0;
    std::size_t children = 0;
};

// Copies the bytes out, so the offset needs no alignment.
WORD ReadWord(BYTE const* block, std::size_t offset)
{
    WORD w;
    std::memcpy(&w, block + offset, sizeof w);
    return w;
}

// Reads the node at offset within limit; its key goes to key. False when it does not fit.
template <class Char>
bool ReadNode(BYTE const* block, std::size_t limit, std::size_t offset, Node& node, std::basic_string<Char>& key)
{
    // The first test keeps the subtraction in the second from wrapping around.
    if (offset > limit || limit - offset < kHeaderBytes)
        return false;
    std::size_t const length = ReadWord(block, offset);
    // The lower bound also guarantees that a walk over siblings moves forward: a length of 0 would
    // keep Query at the same offset forever.
    if (length < kHeaderBytes || length > limit - offset)
        return false;
    node.end = offset + length;
    node.valueLength = ReadWord(block, offset + 2);
    WORD const type = ReadWord(block, offset + 4);
    key.clear();
    std::size_t pos = offset + kHeaderBytes;
    for (;;)
    {
        // A key without a terminator inside its node is refused. pos never passes node.end, so the
        // difference cannot wrap.
        if (node.end - pos < sizeof(Char))
            return false;
        Char c;
        std::memcpy(&c, block + pos, sizeof c);
        pos += sizeof(Char);
        if (c == 0)
            break;
        key.push_back(c);
    }
    node.value = Align4(pos);
    // Text counts characters: a valueLength of 6 is 6 bytes with char, but 24 with a four-byte
    // wchar_t.
    node.valueBytes = type == kTypeText ? std::size_t(node.valueLength) * sizeof(Char) : node.valueLength;
    if (node.valueBytes > 0 && (node.value > node.end || node.valueBytes > node.end - node.value))
        return false;
    node.children = Align4(node.value + node.valueBytes);
    return true;
}

// Ignores case for the letters A to Z only; other characters must match exactly.
template <class Char> bool SameKey(std::basic_string<Char> const& a, std::basic_string<Char> const& b)
{
    auto fold = [](Char c) { return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Descends from the root, one path part per level, and returns a pointer into the caller's block,
// valid only as long as that buffer. The block does not record its character width, so it must be
// queried with the same A or W variant that filled it. The length is in characters for text,
// terminator included. A node below the root without a value succeeds with length 0.
template <class Char> BOOL Query(LPCVOID pBlock, Char const* subBlock, LPVOID* buffer, PUINT length)
{
    if (pBlock == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr)
        return ::SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    BYTE const* block = static_cast<BYTE const*>(pBlock);
    // No buffer size is passed in, so the block's own first WORD bounds all reads.
    std::size_t const limit = ReadWord(block, 0);
    Node node;
    std::basic_string<Char> key;
    if (!ReadNode(block, limit, 0, node, key))
        return ::SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::basic_string<Char> const path(subBlock);
    // True for an empty path and for one made of backslashes alone.
    bool const root = path.find_first_not_of(static_cast<Char>('\\')) == std::basic_string<Char>::npos;
    std::size_t pos = 0;
    while (pos < path.size())
    {
        std::size_t const next = path.find(static_cast<Char>('\\'), pos);
        std::basic_string<Char> const part =
            path.substr(pos, next == std::basic_string<Char>::npos ? std::basic_string<Char>::npos : next - pos);
        pos = next == std::basic_string<Char>::npos ? path.size() : next + 1;
        // Skips leading and doubled backslashes: "\VarFileInfo\Translation" yields an empty part,
        // then the two names.
        if (part.empty())
            continue;
        bool found = false;
        std::size_t offset = node.children;
        Node child;
        // The first match among siblings wins. A child that does not fit its parent ends the
        // search as not found.
        while (offset < node.end && ReadNode(block, node.end, offset, child, key))
        {
            if (SameKey(key, part))
            {
                found = true;
                break;
            }
            // A node's length leaves out the padding after it, so the next sibling starts at the
            // rounded offset.
            offset = Align4(child.end);
        }
        if (!found)
            return ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), FALSE;
        node = child;
    }
    // A block without fixed information has nothing at the root.
    if (root && node.valueBytes == 0)
        return ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND), FALSE;
    *buffer = const_cast<BYTE*>(block + node.value);
    *length = node.valueLength;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    return InfoSize(lptstrFilename, lpdwHandle);
}

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    return InfoSize(lptstrFilename, lpdwHandle);
}

// The unnamed parameter is the handle, which the size functions set to 0; it is ignored.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    return Info(lptstrFilename, dwLen, lpData);
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    return Info(lptstrFilename, dwLen, lpData);
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    return Query(pBlock, lpSubBlock, lplpBuffer, puLen);
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    return Query(pBlock, lpSubBlock, lplpBuffer, puLen);
}

namespace platform
{
// The file must exist, as its key comes from stat. An earlier resource for the same file is
// replaced.
bool RegisterVersionResource(std::string const& posixPath, VersionResource const& resource)
{
    FileKey key;
    if (!KeyOf(posixPath, key))
        return false;
    // Both blocks are thrown away; they prove that the resource fits either width before it is
    // stored. With a four-byte wchar_t, a value of 20000 ASCII characters fits as char but needs
    // 80004 bytes wide, over the limit of 65535, and is refused.
    std::vector<BYTE> wide, narrow;
    if (!Serialise<wchar_t>(resource, wide) || !Serialise<char>(resource, narrow))
        return false;
    std::lock_guard<std::mutex> lock(g_Lock);
    Resources()[key] = resource;
    return true;
}

// Call it while the file still exists, since the key is looked up with stat. False also when
// nothing was registered.
bool UnregisterVersionResource(std::string const& posixPath)
{
    FileKey key;
    if (!KeyOf(posixPath, key))
        return false;
    std::lock_guard<std::mutex> lock(g_Lock);
    return Resources().erase(key) > 0;
}
} // namespace platform
