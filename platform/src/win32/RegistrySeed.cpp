/*
 * Turns the text of a dpkg status file into seed keys that describe installed packages the way
 * uninstall entries do. InstalledPackageKeys gathers the fields of one stanza at a time, and
 * AddPackage checks each finished stanza and appends a key with name, publisher and version.
 * DpkgDisplayVersion cuts the package version down to its leading dotted number.
 */
#include "win32/RegistrySeed.h"

#include "win32/PathEdge.h"
#include "win32/Registry.h"

#include <map>
#include <sstream>

namespace
{
std::wstring Widen(std::string const& text)
{
    return platform::Utf8ToUtf32(text);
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

void AddPackage(std::map<std::string, std::string> const& fields, std::vector<platform::SeedKey>& keys)
{
    // A field the stanza lacks reads as empty, so a missing maintainer or version still yields a
    // key.
    auto field = [&](char const* name) {
        auto const it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    std::string const package = field("package");
    std::string const status = field("status");
    // The size test keeps size() - 9 from wrapping. "install ok installed" passes; "not-installed"
    // has the same ending, so it needs its own test.
    if (package.empty() || status.size() < 9 || status.compare(status.size() - 9, 9, "installed") != 0 ||
        status.find(" not-installed") != std::string::npos || status.find("config-files") != std::string::npos)
        return;
    std::string const arch = field("architecture");
    platform::SeedKey key;
    // The architecture keeps two builds of one package apart, as in "libc6:amd64" and
    // "libc6:i386"; both show the plain package name.
    key.Path = Widen(arch.empty() ? package : package + ":" + arch);
    key.Values.push_back({L"DisplayName", REG_SZ, Widen(package)});
    key.Values.push_back({L"Publisher", REG_SZ, Widen(field("maintainer"))});
    key.Values.push_back({L"DisplayVersion", REG_SZ, platform::DpkgDisplayVersion(field("version"))});
    keys.push_back(std::move(key));
}

} // namespace

// "1:2.3.4-5" loses its epoch "1:", then its revision "-5", and gives "2.3.4".
std::wstring platform::DpkgDisplayVersion(std::string const& version)
{
    std::string upstream = version;
    std::size_t const colon = upstream.find(':');
    if (colon != std::string::npos)
        upstream = upstream.substr(colon + 1);
    // The last dash, since the upstream part may hold dashes itself.
    std::size_t const dash = upstream.rfind('-');
    if (dash != std::string::npos)
        upstream = upstream.substr(0, dash);
    std::size_t end = 0;
    while (end < upstream.size() && ((upstream[end] >= '0' && upstream[end] <= '9') || upstream[end] == '.'))
        ++end;
    // "2.0.~rc1" stops at "2.0.", hence the dots trimmed next; a version that starts with a letter
    // ends up empty.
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
        // Only the first colon splits, so an epoch in the value survives.
        std::size_t const colon = line.find(':');
        if (colon != std::string::npos)
            fields[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    // The last stanza may lack a blank line after it; if it had one, the fields are empty and
    // nothing is added.
    AddPackage(fields, keys);
    return keys;
}
