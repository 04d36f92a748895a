// Path composition, relative paths and file URIs.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "win32/File.h"

namespace
{
// Builds paths from parts, takes them apart, makes them relative or absolute and converts them to
// and from file URIs. The wide and narrow public forms share templates, so a change to DirDelim,
// PathToURI or URIToPath affects both. Both relative-name functions go through RelativeName and
// differ only in the case flag. Apart from RelativeToAbsolutePath, which asks Windows, the
// conversions work on text alone and do not look at the disk. Names are cleaned only where a
// caller passes a replacement character.
constexpr unsigned long long kChannelInfo = 2;

// A backslash wins over a slash when both occur, wherever they stand. The default is used only if
// neither is found.
template <class Char> Char DirDelim(std::basic_string<Char> const& path, Char defaultDelimiter)
{
    if (path.find(static_cast<Char>('\\')) != std::basic_string<Char>::npos)
        return static_cast<Char>('\\');
    if (path.find(static_cast<Char>('/')) != std::basic_string<Char>::npos)
        return static_cast<Char>('/');
    return defaultDelimiter;
}

// Copies character by character, which is correct for the plain ASCII literals passed here.
template <class Char> std::basic_string<Char> Literal(char const* text)
{
    std::string const narrow(text);
    return std::basic_string<Char>(narrow.begin(), narrow.end());
}

template <class Char> std::basic_string<Char> PathToURI(std::basic_string<Char> const& path)
{
    std::basic_string<Char> const scheme = Literal<Char>("file:///");
    if (path.compare(0, scheme.size(), scheme) == 0)
        return path;
    Char const d = DirDelim(path, static_cast<Char>('\\'));
    std::basic_string<Char> rest = path;
    if (d != static_cast<Char>('/'))
        for (Char& c : rest)
            if (c == d)
                c = static_cast<Char>('/');
    return scheme + rest;
}

template <class Char> std::basic_string<Char> URIToPath(std::basic_string<Char> const& uri)
{
    std::basic_string<Char> const scheme = Literal<Char>("file:///");
    std::basic_string<Char> rest;
    if (uri.size() > 3 && uri.compare(0, 3, Literal<Char>("///")) == 0)
        rest = uri.substr(3);
    else if (uri.compare(0, scheme.size(), scheme) != 0)
        return uri;
    else
        rest = uri.substr(scheme.size());
    // A backslash anywhere in the input means the path already has its own delimiters, so slashes
    // are then left alone.
    if (uri.find(static_cast<Char>('\\')) == std::basic_string<Char>::npos)
        for (Char& c : rest)
            if (c == static_cast<Char>('/'))
                c = static_cast<Char>('\\');
    return rest;
}

// Returns the part of path below base, an empty string when both name the same folder, and path
// itself when it does not lie under base or base is empty.
std::wstring RelativeName(std::wstring const& base, std::wstring const& path, wchar_t delimiter, bool caseSensitive)
{
    if (base.empty())
        return path;
    bool const begins =
        caseSensitive ? path.compare(0, base.size(), base) == 0
                      : YStringTools::ToLowerCase(path).compare(0, base.size(), YStringTools::ToLowerCase(base)) == 0;
    if (!begins || path.size() < base.size())
        return path;
    // The cut must fall on a component border, not just after matching text. For "c:\Dir1\Dir2X",
    // base "c:\Dir1" has 7 characters, cut is 8 and path[7] is a backslash, so the result is
    // "Dir2X". Base "c:\Dir1\Dir2" gives cut 13 and finds X at index 12, so the whole path is
    // returned.
    std::size_t const cut = base.back() == delimiter ? base.size() : base.size() + 1;
    if (path.size() < cut || path[cut - 1] == delimiter)
        return cut < path.size() ? path.substr(cut) : std::wstring();
    return path;
}
} // namespace

// Returns the letter in the case it was written, or 0 without a drive. The limit of 256 keeps the
// conversion to char from cutting off bits.
char YFileToolsV2::ExtractDriveLetter(std::wstring const& path)
{
    if (path.size() >= 2 && path[1] == L':' && static_cast<unsigned long>(path[0]) < 256)
        return static_cast<char>(path[0]);
    return 0;
}

void YFileToolsV2::ExplodeFilePath(std::wstring const& path, std::vector<std::wstring>& components, wchar_t delimiter)
{
    // The trailing delimiter goes first, since it would otherwise produce an empty last component.
    std::wstring const text = YStringTools::StripLastChar(StripFSPrefixFromName(path), delimiter);
    // The two leading backslashes stay with the server name: "\\srv\share\a" gives "\\srv",
    // "share" and "a". This test looks for backslashes whatever the delimiter is.
    if (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\')
    {
        YStringTools::Explode(text.substr(2), delimiter, components);
        components.front() = L"\\\\" + components.front();
    }
    else if (!text.empty() && text[0] == delimiter)
        YStringTools::Explode(text.substr(1), delimiter, components);
    else
        YStringTools::Explode(text, delimiter, components);
}

std::wstring YFileToolsV2::RelativeToAbsolutePath(std::wstring const& path)
{
    wchar_t buffer[260];
    // Resolves against the current directory of the process. On success n excludes the terminator;
    // a longer result returns the required size instead, and then the input is given back
    // unchanged, as on failure.
    DWORD const n = ::GetFullPathNameW(path.c_str(), 260, buffer, nullptr);
    if (n == 0 || n >= 260)
        return path;
    return std::wstring(buffer, n);
}

std::wstring YFileToolsV2::GetRelativeFileNameCS(std::wstring const& base, std::wstring const& path, wchar_t delimiter)
{
    return RelativeName(base, path, delimiter, true);
}

std::wstring YFileToolsV2::GetRelativeFileNameCI(std::wstring const& base, std::wstring const& path, wchar_t delimiter)
{
    return RelativeName(base, path, delimiter, false);
}

std::wstring YFileToolsV2::ComposeFileName(std::wstring const& folder, std::wstring const& name,
                                           std::wstring const& extension, wchar_t replacement, wchar_t delimiter)
{
    if (name.empty())
    {
        if (unsigned long long const channel = GetErrorLoggingChannel())
            YLogLine(channel) << "Create file name - FAILED - file name is empty";
        return {};
    }
    std::wstring result = folder.empty() ? std::wstring() : YStringTools::AppendLastChar2(folder, delimiter);
    std::wstring file = name;
    if (!extension.empty())
        file += L"." + extension;
    // A replacement of 0 turns all cleaning off. Otherwise the name is cleaned before joining, and
    // the joined path again, because the folder may need it and the length limit applies to the
    // whole.
    if (replacement != 0)
        MakeValidUNCFileName(file, replacement);
    result += file;
    if (replacement != 0)
        MakeValidUNC(result, replacement);
    return result;
}

// The suffix goes before the extension, so "c:\a\b.txt" with "_1" becomes "c:\a\b_1.txt".
std::wstring YFileToolsV2::AppendFileName(std::wstring const& path, std::wstring const& suffix, wchar_t replacement)
{
    std::wstring name, extension;
    std::wstring const folder = ExtractFileNameAndExt(path, name, extension, L'\\');
    return ComposeFileName(folder, name + suffix, extension, replacement, L'\\');
}

wchar_t YFileToolsV2::GetDirDelim(std::wstring const& path, wchar_t defaultDelimiter)
{
    return DirDelim(path, defaultDelimiter);
}

char YFileToolsV2::GetDirDelim(std::string const& path, char defaultDelimiter)
{
    return DirDelim(path, defaultDelimiter);
}

std::wstring YFileToolsV2::FilePathToFileURI(std::wstring const& path)
{
    return PathToURI(path);
}

std::string YFileToolsV2::FilePathToFileURI(std::string const& path)
{
    return PathToURI(path);
}

std::wstring YFileToolsV2::FileURIToFilePath(std::wstring const& uri)
{
    return URIToPath(uri);
}

std::string YFileToolsV2::FileURIToFilePath(std::string const& uri)
{
    return URIToPath(uri);
}

// Only logs the results for reading by eye and compares nothing. The path ends in Dir2X so that
// base Dir2 matches as text but not as a component; the upper-case bases show the effect of the
// case flag.
void YFileToolsV2::Test_GetRelativeFileName()
{
    std::wstring const path = L"c:\\Dir1\\Dir2X";
    std::wstring const bases[] = {L"c:\\Dir1\\Dir2",
                                  L"",
                                  L"c:",
                                  L"c:\\",
                                  L"c:\\Dir1",
                                  L"c:\\Dir1\\",
                                  L"c:\\Dir1\\Dir2",
                                  L"c:\\Dir1\\Dir2\\filename.ext",
                                  L"C:\\",
                                  L"C:\\dir1",
                                  L"C:\\dir1\\",
                                  L"C:\\dir1\\Dir2",
                                  L"C:\\Dir1\\Dir2\\Filename.ext"};
    for (bool const caseSensitive : {true, false})
    {
        int index = 0;
        for (std::wstring const& base : bases)
            YLogLine(kChannelInfo) << index++ << " - " << base << " - "
                                   << RelativeName(base, path, L'\\', caseSensitive);
    }
}
