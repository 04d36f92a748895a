#include "win32/MimeTypes.h"

#include "win32/PathEdge.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform
{
namespace
{
struct BuiltIn
{
    char const* extension;
    char const* type;
    char const* comment;
};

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

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> DataFolders()
{
    char const* env = std::getenv("XDG_DATA_DIRS");
    std::string const list = env != nullptr && *env != 0 ? env : "/usr/local/share:/usr/share";
    std::vector<std::string> out;
    std::stringstream s(list);
    std::string item;
    while (std::getline(s, item, ':'))
        if (!item.empty() && item[0] == '/')
            out.push_back(item);
    return out;
}

// True when a text file of the database was found; the type of the best glob "*.<ext>" goes to type.
bool FromGlobs(std::string const& extension, std::string& type)
{
    for (std::string const& folder : DataFolders())
    {
        std::ifstream in(folder + "/mime/globs2");
        if (!in)
            continue;
        int best = -1;
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields;
            std::stringstream ls(line);
            std::string field;
            while (std::getline(ls, field, ':'))
                fields.push_back(field);
            if (fields.size() < 3 || fields[2].compare(0, 2, "*.") != 0)
                continue;
            bool const caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            std::string const glob = fields[2].substr(1);
            if (caseSensitive ? glob != extension : Lower(glob) != Lower(extension))
                continue;
            int const weight = std::atoi(fields[0].c_str());
            if (weight > best)
            {
                best = weight;
                type = fields[1];
            }
        }
        return best >= 0;
    }
    return false;
}

// The <comment> without xml:lang of <folder>/mime/<type>.xml.
bool FromTypeFile(std::string const& type, std::string& comment)
{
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
        std::string::size_type const start = text.find("<comment>");
        if (start == std::string::npos)
            return false;
        std::string::size_type const end = text.find("</comment>", start);
        if (end == std::string::npos)
            return false;
        comment = text.substr(start + 9, end - start - 9);
        return true;
    }
    return false;
}
} // namespace

bool MimeTypeOfExtension(std::wstring const& dottedExtension, std::wstring& type)
{
    std::string extension;
    if (dottedExtension.size() < 2 || dottedExtension[0] != L'.' || !Utf32ToUtf8(dottedExtension, extension))
        return false;
    std::string found;
    if (!FromGlobs(extension, found))
        for (BuiltIn const& b : g_BuiltIn)
            if (Lower(extension) == b.extension)
                found = b.type;
    if (found.empty())
        return false;
    type = Utf8ToUtf32(found);
    return true;
}

bool MimeTypeComment(std::wstring const& type, std::wstring& comment)
{
    std::string narrow;
    if (!Utf32ToUtf8(type, narrow))
        return false;
    std::string found;
    if (!FromTypeFile(Lower(narrow), found))
        for (BuiltIn const& b : g_BuiltIn)
            if (Lower(narrow) == b.type)
                found = b.comment;
    if (found.empty())
        return false;
    comment = Utf8ToUtf32(found);
    return true;
}

bool ClassKeyDefault(std::wstring const& name, std::wstring& value)
{
    if (!name.empty() && name[0] == L'.')
        return MimeTypeOfExtension(name, value);
    return name.find(L'/') != std::wstring::npos && MimeTypeComment(name, value);
}
} // namespace platform
