#include "win32/RegistrySeed.h"

#include "win32/Registry.h"
#include "win32/Text.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
std::wstring Widen(std::string const& text)
{
    std::wstring out;
    if (text.empty())
        return out;
    int const n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n > 0)
    {
        out.assign(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    }
    return out;
}

std::string Trim(std::string const& text)
{
    std::size_t const b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

// A file's text, at most 64 MiB.
std::string ReadText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buffer[65536];
    while (in && out.size() < (64u << 20))
    {
        in.read(buffer, sizeof(buffer));
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return out;
}

void AddPackage(std::map<std::string, std::string> const& fields, std::vector<platform::SeedKey>& keys)
{
    auto field = [&](char const* name) {
        auto const it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    std::string const package = field("package");
    std::string const status = field("status");
    if (package.empty() || status.size() < 9 || status.compare(status.size() - 9, 9, "installed") != 0 ||
        status.find(" not-installed") != std::string::npos || status.find("config-files") != std::string::npos)
        return;
    std::string const arch = field("architecture");
    platform::SeedKey key;
    key.Path = Widen(arch.empty() ? package : package + ":" + arch);
    key.Values.push_back({L"DisplayName", REG_SZ, Widen(package)});
    key.Values.push_back({L"Publisher", REG_SZ, Widen(field("maintainer"))});
    key.Values.push_back({L"DisplayVersion", REG_SZ, platform::DpkgDisplayVersion(field("version"))});
    keys.push_back(std::move(key));
}

std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    char const* home = std::getenv("HOME");
    char const* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        folders.push_back(dataHome);
    else if (home && *home == '/')
        folders.push_back(std::string(home) + "/.local/share");
    char const* dirs = std::getenv("XDG_DATA_DIRS");
    std::string const list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::stringstream in(list);
    std::string folder;
    while (std::getline(in, folder, ':'))
    {
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
    }
    return folders;
}

// MIME type -> desktop file names that declare it.
std::map<std::string, std::set<std::string>> Handlers()
{
    std::map<std::string, std::set<std::string>> handlers;
    for (auto const& folder : DataFolders())
    {
        std::string const apps = folder + "/applications";
        DIR* dir = ::opendir(apps.c_str());
        if (!dir)
            continue;
        while (dirent* entry = ::readdir(dir))
        {
            std::string const name = entry->d_name;
            if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0)
                continue;
            std::ifstream in(apps + "/" + name);
            std::string line;
            while (std::getline(in, line))
            {
                if (line.compare(0, 9, "MimeType=") != 0)
                    continue;
                std::stringstream types(line.substr(9));
                std::string type;
                while (std::getline(types, type, ';'))
                {
                    type = Lower(Trim(type));
                    if (!type.empty())
                        handlers[type].insert(name);
                }
            }
        }
        ::closedir(dir);
    }
    return handlers;
}

bool PlainExtension(std::string const& ext)
{
    if (ext.empty())
        return false;
    for (char c : ext)
    {
        if (c == '*' || c == '?' || c == '[' || c == '\\' || c == '/' || c == ' ')
            return false;
    }
    return true;
}
} // namespace

std::wstring platform::DpkgDisplayVersion(std::string const& version)
{
    std::string upstream = version;
    std::size_t const colon = upstream.find(':');
    if (colon != std::string::npos)
        upstream = upstream.substr(colon + 1);
    std::size_t const dash = upstream.rfind('-');
    if (dash != std::string::npos)
        upstream = upstream.substr(0, dash);
    std::size_t end = 0;
    while (end < upstream.size() && ((upstream[end] >= '0' && upstream[end] <= '9') || upstream[end] == '.'))
        ++end;
    upstream.resize(end);
    while (!upstream.empty() && upstream.back() == '.')
        upstream.pop_back();
    return Widen(upstream);
}

std::vector<platform::SeedKey> platform::InstalledPackageKeys(std::string const& statusText)
{
    std::vector<SeedKey> keys;
    std::map<std::string, std::string> fields;
    std::stringstream in(statusText);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
        {
            AddPackage(fields, keys);
            fields.clear();
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t')
            continue; // a continuation line of a field we do not keep
        std::size_t const colon = line.find(':');
        if (colon != std::string::npos)
            fields[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    AddPackage(fields, keys);
    return keys;
}

std::vector<platform::SeedKey> platform::FileAssociationKeys()
{
    std::map<std::string, std::string> types; // extension -> MIME type; the first source wins
    {
        std::stringstream in(ReadText("/etc/mime.types"));
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::stringstream words(line);
            std::string type;
            std::string ext;
            words >> type;
            while (words >> ext)
            {
                if (PlainExtension(ext))
                    types.emplace(Lower(ext), Lower(type));
            }
        }
    }
    {
        std::stringstream in(ReadText("/usr/share/mime/globs2"));
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::size_t const first = line.find(':');
            std::size_t const second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos)
                continue;
            std::string glob = line.substr(second + 1);
            glob = glob.substr(0, glob.find(':'));
            if (glob.size() > 2 && glob.compare(0, 2, "*.") == 0 && PlainExtension(glob.substr(2)))
                types.emplace(Lower(glob.substr(2)), Lower(line.substr(first + 1, second - first - 1)));
        }
    }
    auto const handlers = Handlers();
    std::vector<SeedKey> keys;
    for (auto const& [ext, type] : types)
    {
        std::wstring const name = L"." + Widen(ext);
        keys.push_back({name, {{L"Content Type", REG_SZ, Widen(type)}}});
        auto const it = handlers.find(type);
        if (it == handlers.end())
            continue;
        SeedKey programs{name + L"\\OpenWithProgids", {}};
        for (auto const& desktop : it->second)
            programs.Values.push_back({Widen(desktop), REG_NONE, std::wstring()});
        keys.push_back(std::move(programs));
    }
    return keys;
}
