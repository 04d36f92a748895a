// Valid file names and path-length limits.
#include "YFileTools/YFileToolsV2.h"
#include "YStringTools/YStringTools.h"

#include <cstdint>

namespace
{
// Length limit in characters, used for a single name and again for the whole path in MakeValidUNC.
constexpr unsigned long long kMaxLength = 245;

// Cleaning ends by stripping trailing blanks and dots, so either one could vanish again after
// being inserted: CON plus a blank would fall back to CON. An underscore stays.
wchar_t Inserted(wchar_t replacement)
{
    return replacement == L' ' || replacement == L'.' ? L'_' : replacement;
}

// Compares the upper-cased name without its extension, so con.txt matches CON, while COM10 matches
// nothing.
bool IsReserved(std::wstring const& name)
{
    static wchar_t const* const reserved[] = {
        L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",  L"COM8",
        L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"CLOCK", L"CLOCK$"};
    std::wstring const base = YStringTools::ToUpperCase(YFileToolsV2::ExtractFileNameNoExt(name, L'\\'));
    for (wchar_t const* r : reserved)
        if (base == r)
            return true;
    return false;
}

// Shortens part [start, start + length) of text by excess, or to its first character when the excess is not
// smaller than the part; returns the characters removed.
std::size_t ShortenPart(std::wstring& text, std::size_t start, std::size_t length, unsigned long long excess)
{
    // An empty part has no first character to keep, and length - 1 would wrap below.
    if (length == 0)
        return 0;
    // Of six characters, an excess of 2 removes the last 2; an excess of 9 removes 5 and leaves
    // the first.
    std::size_t const removed = excess < length ? static_cast<std::size_t>(excess) : length - 1;
    text.erase(start + length - removed, removed);
    return removed;
}

// Shortens a component (the part before its last dot when baseOnly and it has one), then removes trailing
// dots and blanks.
void ShortenComponent(std::wstring& component, unsigned long long excess, bool baseOnly)
{
    std::size_t length = component.size();
    if (baseOnly)
    {
        // abcdef.txt with an excess of 3 becomes abc.txt. When the last dot comes first, as in
        // .txt, the part before it is empty and nothing is cut.
        std::size_t const dot = component.rfind(L'.');
        if (dot != std::wstring::npos)
            length = dot;
    }
    ShortenPart(component, 0, length, excess);
    // A cut can expose a dot or blank at the end, so more than the excess may be removed.
    YFileToolsV2::MakeValidUNCFileName_RemTrailing(component);
}
} // namespace

bool YFileToolsV2::IsValidUNCChar(wchar_t c)
{
    // The unsigned cast keeps a negative value, possible where wchar_t is signed, from being taken
    // for a control character.
    auto const code = static_cast<std::uint32_t>(c);
    if (code < 32)
        return false;
    for (char bad : m_InvalidFileNameChars)
        if (code == static_cast<std::uint32_t>(bad))
            return false;
    return true;
}

bool YFileToolsV2::IsValidUNCChar(char c)
{
    // Read as signed, bytes from 128 up are negative and are rejected together with the control
    // characters.
    if (static_cast<signed char>(c) < 32)
        return false;
    return m_InvalidFileNameChars.find(c) == std::string::npos;
}

void YFileToolsV2::ReplaceNonUNCChars(std::wstring& text, wchar_t replacement)
{
    for (wchar_t& c : text)
        if (!IsValidUNCChar(c))
            c = replacement;
}

// Backslashes stay, so a path with several folders keeps its structure.
void YFileToolsV2::ReplaceNonUNCChars_ButDelimiter(std::wstring& text, wchar_t replacement)
{
    for (wchar_t& c : text)
        if (c != L'\\' && !IsValidUNCChar(c))
            c = replacement;
}

// Returns whether anything was removed. A name made up of dots and blanks ends up empty, which
// callers must expect.
bool YFileToolsV2::MakeValidUNCFileName_RemTrailing(std::wstring& name)
{
    std::size_t const before = name.size();
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    return name.size() != before;
}

bool YFileToolsV2::MakeValidUNCFileName_FixLength(std::wstring& name, unsigned long long maximum)
{
    if (name.size() <= maximum)
        return false;
    std::wstring base = ExtractFileNameNoExt(name, L'\\');
    std::wstring const ext = ExtractFileExtension(name, L'\\');
    unsigned long long const excess = name.size() - maximum;
    if (excess < base.size())
        base.erase(base.size() - static_cast<std::size_t>(excess));
    else if (!base.empty())
        base.erase(1);
    name = ext.empty() ? base : base + L"." + ext;
    MakeValidUNCFileName_RemTrailing(name);
    return true;
}

// The order matters: reserved names are tested after cutting and replacing, when the characters
// are settled, and trimming comes last because the earlier steps can leave a dot or blank at the
// end. The result can be empty, for example when replacement is a blank and no character was
// valid.
void YFileToolsV2::MakeValidUNCFileName(std::wstring& name, wchar_t replacement)
{
    if (name.empty())
        name.assign(1, Inserted(replacement));
    MakeValidUNCFileName_FixLength(name, kMaxLength);
    ReplaceNonUNCChars(name, replacement);
    // The extra character goes in right behind the base, so CON.txt becomes CON_.txt when
    // replacement is an underscore.
    if (IsReserved(name))
        name.insert(ExtractFileNameNoExt(name, L'\\').size(), 1, Inserted(replacement));
    MakeValidUNCFileName_RemTrailing(name);
}

void YFileToolsV2::MakeValidUNC(std::wstring& path, wchar_t replacement)
{
    if (path.size() > 1 && path[1] == L':' && path.size() < 3)
        return;
    std::size_t rootLength = 0;
    if (path.size() > 1)
    {
        if (path[1] == L':')
            rootLength = 3;
        else
            while (rootLength < path.size() && path[rootLength] == L'\\')
                ++rootLength;
    }
    std::wstring result = path.substr(0, rootLength);
    std::size_t start = rootLength;
    while (start <= path.size())
    {
        std::size_t const slash = path.find(L'\\', start);
        bool const last = slash == std::wstring::npos;
        std::wstring piece = path.substr(start, last ? std::wstring::npos : slash - start);
        // Empty pieces are dropped, so a doubled backslash behind the root becomes a single one.
        if (!piece.empty())
        {
            MakeValidUNCFileName(piece, replacement);
            // Cleaning may leave nothing, and the piece then goes along with its delimiter.
            if (!piece.empty())
            {
                result += piece;
                if (!last)
                    result += L'\\';
            }
        }
        if (last)
            break;
        start = slash + 1;
    }
    path.swap(result);
    // Runs last, since pieces that fit the limit one by one can still add up to a path that is too
    // long.
    MakeValidUNC_LimitTotalPathLength(path, kMaxLength);
}

// Walks from the end to the front; start with position at or past the last index and pass it back
// unchanged. C:\ab\cd gives cd with position 5, ab with position 2, C: with position -1, and then
// false.
bool YFileToolsV2::MakeValidUNC_GetPathComponent_Back(std::wstring const& path, int& position, std::wstring& component)
{
    component.clear();
    if (path.empty())
        return position = -1, false;
    if (position > static_cast<int>(path.size()) - 1)
        position = static_cast<int>(path.size()) - 1;
    if (position < 0)
        return false;
    while (position >= 0 && path[static_cast<std::size_t>(position)] == L'\\')
        --position;
    if (position < 0)
        return false;
    auto const p = static_cast<std::size_t>(position);
    std::size_t const slash = path.rfind(L'\\', p);
    bool const unc = path.size() > 1 && path[0] == L'\\' && path[1] == L'\\';
    // In \\srv\a the second backslash belongs to the root, so srv is handled below as the front
    // component and ends the walk.
    if (slash != std::wstring::npos && !(unc && slash == 1))
    {
        component = path.substr(slash + 1, p - slash);
        position = static_cast<int>(slash);
        return true;
    }
    if (path.size() > 1 && path[1] == L':')
        component = path.substr(0, 2);
    else if (unc)
        component = p >= 2 ? path.substr(2, p - 1) : std::wstring();
    else
        component = path.substr(0, p + 1);
    position = -1;
    return true;
}

// Walks from front to back, with position left on the delimiter behind the component or at the end
// of the path. Starting from 0, C:\ab gives C: with position 2, ab with position 5, and then
// false.
bool YFileToolsV2::MakeValidUNC_GetPathComponent(std::wstring const& path, unsigned long long& position,
                                                 std::wstring& component)
{
    component.clear();
    if (path.empty() || position >= path.size())
        return false;
    if (position == 0 && path.size() > 1)
    {
        if (path[1] == L':')
        {
            component = path.substr(0, 2);
            position = 2;
            return true;
        }
        if (path[0] == L'\\' && path[1] == L'\\')
        {
            position = 2;
            if (path.size() == 2)
                return false;
            std::size_t const slash = path.find(L'\\', 2);
            if (slash == std::wstring::npos)
            {
                component = path.substr(2);
                position = path.size();
                return true;
            }
            if (slash == 3)
            {
                position = 3;
                return false;
            }
            component = path.substr(2, slash - 2);
            position = slash;
            return true;
        }
    }
    // Skips a run of delimiters, so a doubled backslash yields no empty component.
    while (position < path.size() && path[static_cast<std::size_t>(position)] == L'\\')
        ++position;
    if (position >= path.size())
        return false;
    auto const p = static_cast<std::size_t>(position);
    std::size_t slash = path.find(L'\\', p);
    if (slash == std::wstring::npos)
        slash = path.size();
    component = path.substr(p, slash - p);
    position = slash;
    return true;
}

// Shortens from the last component towards the front until the excess is gone. A path that ends in
// a file name keeps the extension, and a drive or server name is left alone, so the path can stay
// above the maximum once the other components are used up.
bool YFileToolsV2::MakeValidUNC_LimitTotalPathLength(std::wstring& path, unsigned long long maximum)
{
    if (path.size() < maximum)
        return false;
    unsigned long long excess = path.size() - maximum;
    bool const fixedFirst = path.size() > 1 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'));
    bool const endsWithDelimiter = path.back() == L'\\';
    bool changed = false;
    bool first = true;
    int position = static_cast<int>(path.size());
    while (excess > 0)
    {
        std::wstring component;
        if (!MakeValidUNC_GetPathComponent_Back(path, position, component))
            break;
        if (position < 0 && fixedFirst)
            break;
        // Where the component stands in the path.
        std::size_t const start = position < 0 ? 0 : static_cast<std::size_t>(position) + 1;
        std::wstring shortened = component;
        ShortenComponent(shortened, excess, first && !endsWithDelimiter);
        first = false;
        if (shortened != component)
        {
            // position lies before the replaced text, so it stays valid for the next step although
            // the path has shrunk.
            path.replace(start, component.size(), shortened);
            std::size_t const lost = component.size() - shortened.size();
            // Trimming can take more than was asked for, and subtracting that from the unsigned
            // excess would wrap.
            excess = lost >= excess ? 0 : excess - lost;
            changed = true;
        }
    }
    return changed;
}

bool YFileToolsV2::MakeValidUNC_LimitLengthOfPathComponents(std::wstring& path, unsigned long long folderMaximum,
                                                            unsigned long long fileMaximum)
{
    unsigned long long position = 0;
    std::wstring component;
    if (path.size() > 1 && path[1] == L':')
        position = 2;
    else if (path.size() > 1 && path[0] == L'\\' && path[1] == L'\\')
    {
        if (!MakeValidUNC_GetPathComponent(path, position, component))
            return false;
    }
    bool changed = false;
    while (MakeValidUNC_GetPathComponent(path, position, component))
    {
        bool const last = position >= path.size();
        // A dot in the last component marks a file. A path that ends in a backslash ends in a
        // folder, so folderMaximum applies there.
        bool const file = last && component.find(L'.') != std::wstring::npos;
        unsigned long long const limit = file ? fileMaximum : folderMaximum;
        if (component.size() <= limit)
            continue;
        std::wstring shortened = component;
        ShortenComponent(shortened, component.size() - limit, file);
        std::size_t const start = static_cast<std::size_t>(position) - component.size();
        path.replace(start, component.size(), shortened);
        // Moves position back by what was lost. In C:\abcdef\x with a folder limit of 4 it goes
        // from 9 to 7, again the backslash behind the component.
        position -= component.size() - shortened.size();
        changed = true;
    }
    return changed;
}

// A delimiter already at the end is not doubled, and an empty path yields the delimiter alone.
std::wstring YFileToolsV2::AppendDirDelim(std::wstring const& path, wchar_t delimiter)
{
    if (!path.empty() && path.back() == delimiter)
        return path;
    return path + delimiter;
}
