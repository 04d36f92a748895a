/*
 * Answers what a file class is from the desktop's shared MIME data, and shapes the answer as
 * registry-style keys. An extension goes through the glob list to a MIME type, and a type goes
 * through its XML file to a readable comment; the small table here steps in where those give
 * nothing. ClassKeys ties both lookups together and, for an extension, adds the desktop files that
 * handle the type. Nothing is cached, so each call reads the environment and the files again. Text
 * is UTF-8 inside and wide at the public functions.
 */
#include "win32/MimeTypes.h"

#include "win32/PathEdge.h"
#include "win32/Registry.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace platform
{
namespace
{
// One row serves two lookups: extension to type, and type to comment.
struct BuiltIn
{
    char const* extension;
    char const* type;
    char const* comment;
};

// Both lookups lower-case their input before comparing, so extensions and types here must be lower
// case or they will not match. Rows that share a type, such as the three for image/jpeg, need the
// same comment, because the search by type runs through the whole table and keeps the last match.
BuiltIn const g_BuiltIn[] = {
    {".jpg", "image/jpeg", "JPEG image"},
    {".jpeg", "image/jpeg", "JPEG image"},
    {".jpe", "image/jpeg", "JPEG image"},
    {".png", "image/png", "PNG image"},
    {".gif", "image/gif", "GIF image"},
    {".bmp", "image/bmp", "Windows BMP image"},
    {".tif", "image/tiff", "TIFF image"},
    {".tiff", "image/tiff", "TIFF image"},
    {".heic", "image/heif", "HEIF image"},
    {".heif", "image/heif", "HEIF image"},
    {".txt", "text/plain", "plain text document"},
    {".zip", "application/zip", "Zip archive"},
    {".pdf", "application/pdf", "PDF document"},
    {".mp4", "video/mp4", "MPEG-4 video"},
    {".mov", "video/quicktime", "QuickTime video"},
};

// Changes ASCII letters only, independent of the locale, so the bytes of multi-byte UTF-8
// characters stay intact.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trim(std::string const& text)
{
    // Text made only of blanks gives npos, which substr would reject with an exception, hence the
    // early return. For " image/png\r" b is 1 and the last kept index is 9, so 9 - 1 + 1 = 9
    // characters remain.
    std::size_t const b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// The folders of $XDG_DATA_DIRS, absolute ones only; with the data home ($XDG_DATA_HOME, else ~/.local/share)
// first when asked.
std::vector<std::string> DataFolders(bool withDataHome = false)
{
    // The order of the result matters: FromGlobs and FromTypeFile stop at the first folder whose
    // file opens.
    std::vector<std::string> out;
    if (withDataHome)
    {
        char const* home = std::getenv("HOME");
        char const* dataHome = std::getenv("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME counts as unset and falls through to HOME; if that is not
        // absolute either, no data home is added.
        if (dataHome != nullptr && *dataHome == '/')
            out.push_back(dataHome);
        else if (home != nullptr && *home == '/')
            out.push_back(std::string(home) + "/.local/share");
    }
    char const* env = std::getenv("XDG_DATA_DIRS");
    // An empty variable is treated like an unset one. The default applies only then: a list
    // holding nothing but relative folders yields no folder from here.
    std::string const list = env != nullptr && *env != 0 ? env : "/usr/local/share:/usr/share";
    std::stringstream s(list);
    std::string item;
    // Empty and relative items drop out, so "/a::b:/c" gives "/a" and "/c".
    while (std::getline(s, item, ':'))
        if (!item.empty() && item[0] == '/')
            out.push_back(item);
    return out;
}

// The desktop files (by file name) of the applications folders whose MimeType line names the type.
std::set<std::string> Handlers(std::string const& type)
{
    // A set, because the same desktop file name can turn up in several folders and should be
    // listed once; it also makes the order independent of readdir.
    std::set<std::string> out;
    for (std::string const& folder : DataFolders(true))
    {
        std::string const apps = folder + "/applications";
        DIR* dir = ::opendir(apps.c_str());
        // A data folder without an applications folder is normal, so the search goes on with the
        // next one.
        if (dir == nullptr)
            continue;
        while (dirent* entry = ::readdir(dir))
        {
            std::string const name = entry->d_name;
            // The size test comes first because size() - 8 would wrap around for shorter names; it
            // also drops a file called just ".desktop".
            if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0)
                continue;
            std::ifstream in(apps + "/" + name);
            std::string line;
            while (std::getline(in, line))
            {
                if (line.compare(0, 9, "MimeType=") != 0)
                    continue;
                std::stringstream types(line.substr(9));
                std::string item;
                // The list is split at semicolons, and the empty item a doubled one leaves matches
                // no real type. Only the item is lower-cased here, so the caller must pass the
                // type in lower case.
                while (std::getline(types, item, ';'))
                    if (Lower(Trim(item)) == type)
                        out.insert(name);
            }
        }
        ::closedir(dir);
    }
    return out;
}

// True when a text file of the database was found; the type of the best glob "*.<ext>" goes to type.
bool FromGlobs(std::string const& extension, std::string& type)
{
    for (std::string const& folder : DataFolders())
    {
        std::ifstream in(folder + "/mime/globs2");
        // Only a folder whose globs2 cannot be opened is passed over. The first one that opens
        // decides alone, even when it has no match.
        if (!in)
            continue;
        // Starts below zero so that a glob of weight 0 can still win.
        int best = -1;
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            // A line reads weight:type:glob, with optional flags as a fourth field.
            // "50:image/png:*.png" gives fields[0] "50", fields[1] "image/png" and fields[2]
            // "*.png".
            std::vector<std::string> fields;
            std::stringstream ls(line);
            std::string field;
            while (std::getline(ls, field, ':'))
                fields.push_back(field);
            if (fields.size() < 3 || fields[2].compare(0, 2, "*.") != 0)
                continue;
            // The flag "cs" makes the glob case-sensitive. This is why the extension must arrive
            // here in its original case.
            bool const caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            // Dropping the star leaves the dot, so "*.png" becomes ".png" and compares directly
            // with the dotted extension. The whole rest must be equal: ".gz" does not match
            // "*.tar.gz".
            std::string const glob = fields[2].substr(1);
            if (caseSensitive ? glob != extension : Lower(glob) != Lower(extension))
                continue;
            int const weight = std::atoi(fields[0].c_str());
            // Strictly greater, so among equal weights the earlier line keeps its place.
            if (weight > best)
            {
                best = weight;
                type = fields[1];
            }
        }
        // False when no line matched, which sends the caller to the built-in table just as a
        // missing file does.
        return best >= 0;
    }
    return false;
}

// The <comment> without xml:lang of <folder>/mime/<type>.xml.
bool FromTypeFile(std::string const& type, std::string& comment)
{
    // The type becomes part of a path, image/png turning into mime/image/png.xml. A ".." could
    // lead out of the mime folder, and a name without a slash is no MIME type.
    if (type.find("..") != std::string::npos || type.find('/') == std::string::npos)
        return false;
    for (std::string const& folder : DataFolders())
    {
        std::ifstream in(folder + "/mime/" + type + ".xml");
        if (!in)
            continue;
        std::stringstream s;
        s << in.rdbuf();
        std::string const text = s.str();
        // Translated entries carry an xml:lang attribute before the closing bracket, so this exact
        // text skips them.
        std::string::size_type const start = text.find("<comment>");
        // The first file that opens settles the answer; without a plain comment in it, later
        // folders are not tried and the caller uses its table.
        if (start == std::string::npos)
            return false;
        std::string::size_type const end = text.find("</comment>", start);
        if (end == std::string::npos)
            return false;
        // 9 is the length of "<comment>". With start at 100 and end at 118 the text begins at 109
        // and is 118 - 100 - 9 = 9 characters long.
        comment = text.substr(start + 9, end - start - 9);
        return true;
    }
    return false;
}
} // namespace

// Takes the extension with its dot and leaves type untouched when it returns false. The shared
// database has priority over the built-in table.
bool MimeTypeOfExtension(std::wstring const& dottedExtension, std::wstring& type)
{
    std::string extension;
    // Needs the dot and at least one character after it; text that has no UTF-8 form is refused
    // too.
    if (dottedExtension.size() < 2 || dottedExtension[0] != L'.' || !Utf32ToUtf8(dottedExtension, extension))
        return false;
    std::string found;
    if (!FromGlobs(extension, found))
        for (BuiltIn const& b : g_BuiltIn)
            if (Lower(extension) == b.extension)
                found = b.type;
    // Covers an extension unknown to both sources as well as a matching glob line whose type field
    // is empty.
    if (found.empty())
        return false;
    type = Utf8ToUtf32(found);
    return true;
}

// The reverse step, from type to readable text; comment stays unchanged on false.
bool MimeTypeComment(std::wstring const& type, std::wstring& comment)
{
    std::string narrow;
    if (!Utf32ToUtf8(type, narrow))
        return false;
    std::string found;
    // The type is lower-cased for both sources, since it serves as a file name in one and is
    // compared with lower-case rows in the other.
    if (!FromTypeFile(Lower(narrow), found))
        for (BuiltIn const& b : g_BuiltIn)
            if (Lower(narrow) == b.type)
                found = b.comment;
    if (found.empty())
        return false;
    comment = Utf8ToUtf32(found);
    return true;
}

// A leading dot marks an extension and a slash elsewhere marks a MIME type. Other names, and those
// the lookups do not know, give an empty list.
std::vector<SeedKey> ClassKeys(std::wstring const& name)
{
    std::vector<SeedKey> keys;
    std::wstring value;
    if (!name.empty() && name[0] == L'.')
    {
        if (!MimeTypeOfExtension(name, value))
            return keys;
        // The key's default value, the one with the empty name, holds the MIME type itself.
        // Passing that type back as a name then yields its comment, so ".png" leads to "image/png"
        // and on to "PNG image".
        keys.push_back({std::wstring(), {{std::wstring(), REG_SZ, value}, {L"Content Type", REG_SZ, value}}});
        std::string type;
        if (!Utf32ToUtf8(value, type))
            return keys;
        // The desktop file names are stored as value names with no data, so a reader has to
        // enumerate the values.
        SeedKey programs{L"OpenWithProgids", {}};
        for (std::string const& desktop : Handlers(Lower(type)))
            programs.Values.push_back({Utf8ToUtf32(desktop), REG_NONE, std::wstring()});
        // The subkey is left out when no application handles the type, rather than being added
        // empty.
        if (!programs.Values.empty())
            keys.push_back(std::move(programs));
    }
    else if (name.find(L'/') != std::wstring::npos && MimeTypeComment(name, value))
        keys.push_back({std::wstring(), {{std::wstring(), REG_SZ, value}}});
    return keys;
}
} // namespace platform
