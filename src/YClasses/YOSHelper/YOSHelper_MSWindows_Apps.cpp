/*
 * Builds a list of installed programs from the machine-wide Uninstall registry key, sorted by name
 * without regard to case. Subkeys are enumerated first, then each one's values are read and turned
 * into an entry whose version text is parsed on construction. Exceptions are logged and end in
 * false.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "YRegistry/YWinRegistry.h"
#include "exceptions/LogException.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>

namespace
{
wchar_t const* const kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Strict ordering for std::sort. "abc" comes before "ABD" because C is below D; "App" comes before
// "app 2" because the first three characters match and 3 is less than 5.
bool NameLess(YOSHelper_MSWindows::IInstalledApp const& a, YOSHelper_MSWindows::IInstalledApp const& b)
{
    std::size_t const n = std::min(a.m_Name.size(), b.m_Name.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        auto const x = static_cast<long>(std::towupper(static_cast<wint_t>(a.m_Name[i])));
        auto const y = static_cast<long>(std::towupper(static_cast<wint_t>(b.m_Name[i])));
        if (x != y)
            return x < y;
    }
    return a.m_Name.size() < b.m_Name.size();
}

// A version text YVersion refuses gives the empty version.
YVersion VersionOf(std::wstring const& text)
{
    try
    {
        return YVersion(text);
    }
    catch (YException const&)
    {
        return YVersion();
    }
}
} // namespace

// The four arguments share one type, so the compiler won't notice a swap: version comes second,
// before publisher.
YOSHelper_MSWindows::IInstalledApp::IInstalledApp(std::wstring const& name, std::wstring const& version,
                                                  std::wstring const& publisher, std::wstring const& installLocation)
    : m_Name(name), m_Publisher(publisher), m_InstallLocation(installLocation), m_Version(VersionOf(version))
{
}

// The version is copied, the strings are moved. Being noexcept lets a growing vector move its
// entries instead of copying them.
YOSHelper_MSWindows::IInstalledApp::IInstalledApp(IInstalledApp&& other) noexcept
    : m_Name(std::move(other.m_Name)), m_Publisher(std::move(other.m_Publisher)),
      m_InstallLocation(std::move(other.m_InstallLocation)), m_Version(other.m_Version)
{
}

// Entries are appended to what the vector already holds. After an exception it may keep some new
// entries, still unsorted.
bool YOSHelper_MSWindows::ListInstalledApps(bool uniqueNames, std::vector<IInstalledApp>& applications)
{
    try
    {
        YWinRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        YWinRegistry::IKeyList keys;
        if (!registry.EnumKeys(kUninstallKey, keys, YWinRegistry::E_REG_DefaultThen64Bit))
        {
            YLogLine(LOG_CH_ERROR) << "Get win installed apps - FAILED - win registry refused";
            return false;
        }
        std::map<std::wstring, std::uint32_t> counts;
        std::set<std::wstring> seen; // both views may list a key
        for (auto const& key : keys)
        {
            // A repeated key must be dropped here, or it would be listed twice and use up a number
            // in the duplicate count below.
            if (!seen.insert(key).second)
                continue;
            std::wstring const path = std::wstring(kUninstallKey) + L"\\" + key;
            std::wstring name;
            // Keys without a display name are left out, whereas the three reads further down may
            // fail without losing the entry.
            if (!registry.ReadString(path, L"DisplayName", name, YWinRegistry::E_REG_DefaultThen64Bit))
                continue;
            std::wstring publisher;
            std::wstring location;
            std::wstring version;
            registry.ReadString(path, L"Publisher", publisher, YWinRegistry::E_REG_DefaultThen64Bit);
            registry.ReadString(path, L"InstallLocation", location, YWinRegistry::E_REG_DefaultThen64Bit);
            registry.ReadString(path, L"DisplayVersion", version, YWinRegistry::E_REG_DefaultThen64Bit);
            if (uniqueNames)
            {
                // Three programs named "Tool" become "Tool", "Tool(0)" and "Tool(1)", in
                // enumeration order. The lookup uses the unsuffixed name and respects case.
                auto const found = counts.find(name);
                if (found == counts.end())
                    counts.emplace(name, 0);
                else
                    name += L"(" + std::to_wstring(found->second++) + L")";
            }
            applications.emplace_back(name, version, publisher, location);
        }
        // Sorts the whole vector, earlier contents included. Entries with equal names may end up
        // in either order.
        std::sort(applications.begin(), applications.end(), NameLess);
        return true;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "ListInstalledApps", YOSHelperInternal::kSourceFile, __LINE__);
    }
    return false;
}
