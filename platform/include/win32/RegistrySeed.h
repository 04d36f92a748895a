// What the registry model fills some keys with (never on the library's main road): the machine's installed
// packages under the Uninstall key at its first opening, and the class keys of the MIME database (MimeTypes.h).
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <vector>

namespace platform
{
struct SeedValue
{
    std::wstring Name;
    DWORD Type; // REG_SZ (Text) or REG_NONE (no data)
    std::wstring Text;
};

struct SeedKey
{
    std::wstring Path; // below the filled key, '\' separated
    std::vector<SeedValue> Values;
};

// One key per installed package of a dpkg status text, named "package:architecture": DisplayName (the
// package), Publisher (its maintainer), DisplayVersion (DpkgDisplayVersion of its version).
std::vector<SeedKey> InstalledPackageKeys(std::string const& statusText);
// The upstream part of a dpkg version (no epoch, no revision) cut to its leading digits and dots, without a
// trailing dot: "1:2.38.1-5+deb12u1" gives 2.38.1.
std::wstring DpkgDisplayVersion(std::string const& version);
} // namespace platform
