// The file-tool functions the file buffer and the Win32 file need: delete, folder part, unique and valid names.
#include "YFileTools/YFileToolsV2.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "win32/File.h"

#include <cwctype>

namespace
{
// Deletes files, cuts folder parts out of paths, and turns arbitrary text into names and paths
// that Windows accepts. MakeValidUNC splits a path and sends each non-empty piece through
// MakeValidUNCFileName, which uses the small helpers for length, characters, reserved names and
// trailing dots. MakeFileNameUnique builds on both and probes numbered candidates until one is
// free. The limit of 245 characters holds for a single name and again for the whole path.
constexpr std::size_t kMaxPath = 245;

// True for folders as well as files. A failed query of whatever kind counts as not existing.
bool Exists(std::wstring const& name)
{
    return ::GetFileAttributesW(YFileToolsV2::GetFSPrefixedName(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A space or dot put at the end of a name would be stripped again by RemoveTrailing, so an
// underscore is inserted instead.
wchar_t Inserted(wchar_t replacement)
{
    return replacement == L' ' || replacement == L'.' ? L'_' : replacement;
}

bool IsInvalidChar(wchar_t c)
{
    if (static_cast<std::uint32_t>(c) < 32)
        return true;
    for (char bad : YFileToolsV2::m_InvalidFileNameChars)
        if (c == static_cast<wchar_t>(bad))
            return true;
    return false;
}

// Windows drops trailing dots and spaces from names. A name made only of them, such as "..", ends
// up empty.
void RemoveTrailing(std::wstring& name)
{
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
}

// Splits at the last dot, so "a.tar.gz" gives "a.tar" and "gz". Expects a bare name, because a dot
// in a folder would count too.
void SplitName(std::wstring const& name, std::wstring& base, std::wstring& ext)
{
    std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
    {
        base = name;
        ext.clear();
    }
    else
    {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// Takes the excess from the end of the base and keeps the extension. With a maximum of 245, a
// 250-character name ending in ".txt" has its base cut from 246 to 241, and 241 + 4 is 245. If the
// excess reaches the base length, one base character stays.
bool FixLength(std::wstring& name, std::size_t maximum)
{
    if (name.size() <= maximum)
        return false;
    std::wstring base, ext;
    SplitName(name, base, ext);
    std::size_t excess = name.size() - maximum;
    if (excess < base.size())
        base.erase(base.size() - excess);
    else if (!base.empty())
        base.erase(1);
    name = ext.empty() ? base : base + L"." + ext;
    RemoveTrailing(name);
    return true;
}

// Compares without regard to case. COM1 to COM9 and LPT1 to LPT9 match, but COM0 and COM10 do not.
bool IsReserved(std::wstring const& base)
{
    std::wstring upper;
    for (wchar_t c : base)
        upper.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
    static wchar_t const* const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (wchar_t const* f : fixed)
        if (upper == f)
            return true;
    if (upper.size() == 4 && (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0) &&
        upper[3] >= L'1' && upper[3] <= L'9')
        return true;
    return false;
}
} // namespace

bool YFileToolsV2::FileDelete(std::wstring const& name)
{
    std::wstring const prefixed = GetFSPrefixedName(name);
    if (::DeleteFileW(prefixed.c_str()))
        return true;
    DWORD const error = ::GetLastError();
    // A file that is already gone counts as deleted, so repeated deletes succeed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    SetLastError(error);
    unsigned long long const channel = GetErrorLoggingChannel();
    if (channel != 0)
        YLogLine(channel) << "FileDelete - FAILED - (" << static_cast<unsigned int>(error) << ") "
                          << YOSHelper_MSWindows::DefErrorMessage(error) << " - " << name;
    return false;
}

// Without a delimiter the result is empty. "c:\a\b.txt" gives "c:\a\" or, when the delimiter is
// not kept, "c:\a".
std::wstring YFileToolsV2::ExtractFilePath(std::wstring const& path, bool keepDelimiter, wchar_t delimiter)
{
    std::size_t pos = path.rfind(delimiter);
    if (pos == std::wstring::npos)
        return std::wstring();
    return path.substr(0, keepDelimiter ? pos + 1 : pos);
}

std::string YFileToolsV2::ExtractFilePath(std::string const& path, bool keepDelimiter, char delimiter)
{
    std::size_t pos = path.rfind(delimiter);
    if (pos == std::string::npos)
        return std::string();
    return path.substr(0, keepDelimiter ? pos + 1 : pos);
}

void YFileToolsV2::MakeValidUNCFileName(std::wstring& name, wchar_t replacement)
{
    if (name.empty())
        name.assign(1, Inserted(replacement));
    FixLength(name, kMaxPath);
    for (wchar_t& c : name)
        if (IsInvalidChar(c))
            c = replacement;
    std::wstring base, ext;
    SplitName(name, base, ext);
    // Device names are reserved even with an extension, so the character goes right after the
    // base: "con.txt" becomes "con_.txt" with an underscore.
    if (IsReserved(base))
        name.insert(base.size(), 1, Inserted(replacement));
    RemoveTrailing(name);
}

void YFileToolsV2::MakeValidUNC(std::wstring& path, wchar_t replacement)
{
    // A bare drive such as "c:" is left as it is.
    if (path.size() > 1 && path[1] == L':' && path.size() < 3)
        return;
    std::wstring root;
    std::size_t start = 0;
    // The root is set aside so that the drive colon and leading backslashes bypass the cleaning of
    // the pieces. "c:dir" keeps the root "c:" and stays relative to the drive.
    if (path.size() >= 2 && path[1] == L':')
    {
        root = path.substr(0, 2);
        start = 2;
        if (path.size() > 2 && path[2] == L'\\')
        {
            root += L'\\';
            start = 3;
        }
    }
    else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
    {
        root = L"\\\\";
        start = 2;
    }
    else if (!path.empty() && path[0] == L'\\')
    {
        root = L"\\";
        start = 1;
    }
    std::wstring result = root;
    // Empty pieces are skipped, so doubled backslashes collapse, while a trailing one survives
    // because it was added with the piece before it. Starting at path.size() is valid and yields
    // an empty last piece.
    while (start <= path.size())
    {
        std::size_t slash = path.find(L'\\', start);
        bool const last = slash == std::wstring::npos;
        std::wstring piece = path.substr(start, last ? std::wstring::npos : slash - start);
        if (!piece.empty())
        {
            MakeValidUNCFileName(piece, replacement);
            // Cleaning can leave nothing, as with "..", and such a piece is dropped together with
            // its backslash.
            if (!piece.empty())
                result += last ? piece : piece + L"\\";
        }
        if (last)
            break;
        start = slash + 1;
    }
    if (result.size() > kMaxPath)
    {
        // Shorten the last component first, keeping its extension.
        std::size_t slash = result.rfind(L'\\');
        std::size_t const folderLength = slash == std::wstring::npos ? 0 : slash + 1;
        if (folderLength < kMaxPath)
        {
            std::wstring name = result.substr(folderLength);
            // With a folder part of 200 characters the name may keep 45.
            FixLength(name, kMaxPath - folderLength);
            result = result.substr(0, folderLength) + name;
        }
        // Last resort when the folder part alone reaches the limit or the extension is too long to
        // fit.
        if (result.size() > kMaxPath)
            result.erase(kMaxPath);
    }
    path.swap(result);
}

std::wstring YFileToolsV2::MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                              std::wstring const& suffix, unsigned int highestNumber, bool random)
{
    if (!Exists(path))
        return path;
    std::wstring const folder = ExtractFilePath(path, true, L'\\');
    std::wstring name = ExtractFileName(path, L'\\');
    std::wstring base, ext;
    SplitName(name, base, ext);
    MakeValidUNCFileName(base, L'_');
    // The test for zero ends the loop if i wraps around, which happens when highestNumber is the
    // largest unsigned value.
    for (unsigned int i = 1; i <= highestNumber && i != 0; ++i)
    {
        // With prefix " (" and suffix ")", a taken "c:\a\b.txt" leads to "c:\a\b (1).txt". No file
        // is created here.
        std::wstring candidate = folder + base + prefix + std::to_wstring(i) + suffix;
        if (random)
            candidate += std::to_wstring(std::rand() % 65535);
        if (!ext.empty())
            candidate += L"." + ext;
        MakeValidUNC(candidate, L'_');
        if (!Exists(candidate))
            return candidate;
    }
    // Empty means that no tried number gave a free name.
    return std::wstring();
}
