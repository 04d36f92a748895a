/*
 * Checks the list of installed programs from both ends: how registry keys become named, sorted
 * entries, and how dpkg's status text becomes such keys. Seed() writes keys below the Uninstall
 * path, ListInstalledApps() reads them together with whatever the machine already holds, and
 * Ours() picks out the test's own entries. The dpkg tests need no registry, since they pass text
 * straight to the platform functions and compare the returned values.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"
#include "YRegistry/YWinRegistry.h"
#include "win32/RegistrySeed.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

namespace
{
using H = YOSHelper_MSWindows;
std::wstring const kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The ASSERT macros return from the function they stand in, so Seed() must return void, and a
// failure here is recorded without stopping the calling test.
void Seed(std::wstring const& key, std::vector<std::pair<std::wstring, std::wstring>> const& values)
{
    YWinRegistry registry(HKEY_LOCAL_MACHINE);
    // A key without values still exists.
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kUninstall + L"\\" + key).c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &handle, nullptr));
    ::RegCloseKey(handle);
    for (auto const& [name, value] : values)
        ASSERT_TRUE(registry.WriteString(kUninstall + L"\\" + key, name, value));
}

// Keeps the order of the full list, so positions in the result still show how the entries were
// sorted.
std::vector<H::IInstalledApp> Ours(std::vector<H::IInstalledApp> const& all)
{
    std::vector<H::IInstalledApp> ours;
    for (auto const& app : all)
    {
        // Both spellings are needed because compare() is case-sensitive; six characters also let
        // "VqTool(0)" and "vqtoolbox" through.
        if (app.m_Name.compare(0, 6, L"VqTool") == 0 || app.m_Name.compare(0, 6, L"vqtool") == 0 ||
            app.m_Name == L"Zeta")
            ours.push_back(app);
    }
    return ours;
}

TEST(InstalledApps, SeededKeysUniqueNamesSortAndVersions)
{
    Seed(L"VqK1", {{L"DisplayName", L"VqTool"}, {L"Publisher", L"Maker"}, {L"DisplayVersion", L"1.2"}});
    // Has no DisplayName and must not be listed. The other four keys and the preset Zeta make the
    // five entries expected below.
    Seed(L"VqK2", {{L"Publisher", L"Nobody"}});
    Seed(L"VqK3", {{L"DisplayName", L"VqTool"}, {L"InstallLocation", L"\\opt\\tool"}});
    Seed(L"VqK4", {{L"DisplayName", L"VqTool"}, {L"DisplayVersion", L"not a version"}});
    Seed(L"VqK5", {{L"DisplayName", L"vqtoolbox"}, {L"DisplayVersion", L""}});

    std::vector<H::IInstalledApp> apps;
    // An entry already in the vector must survive the call and be sorted in with the new ones.
    apps.emplace_back(L"Zeta", L"3.4", L"", L"");
    ASSERT_TRUE(H::ListInstalledApps(true, apps));
    auto const ours = Ours(apps);
    ASSERT_EQ(5u, ours.size());
    EXPECT_EQ(L"VqTool", ours[0].m_Name);
    EXPECT_EQ(L"Maker", ours[0].m_Publisher);
    EXPECT_EQ(1u, ours[0].m_Version.m_Major);
    EXPECT_EQ(2u, ours[0].m_Version.m_Minor);
    EXPECT_EQ(0u, ours[0].m_Version.m_Patch);
    // Repeated names are numbered from 0 starting with the second occurrence, so three VqTool keys
    // give VqTool, VqTool(0) and VqTool(1).
    EXPECT_EQ(L"VqTool(0)", ours[1].m_Name);
    EXPECT_EQ(L"", ours[1].m_Publisher);
    EXPECT_EQ(L"\\opt\\tool", ours[1].m_InstallLocation);
    EXPECT_EQ(L"VqTool(1)", ours[2].m_Name);
    EXPECT_TRUE(ours[2].m_Version == YVersion()); // a version text YVersion refuses
    EXPECT_EQ(L"vqtoolbox", ours[3].m_Name);
    EXPECT_EQ(L"Zeta", ours[4].m_Name);
    // The order ignores case and holds for the whole list, not just the seeded part. In upper case
    // "VQTOOL(1)" comes before "VQTOOLBOX" because '(' sorts before 'B'.
    for (std::size_t i = 1; i < apps.size(); ++i)
    {
        std::wstring a = apps[i - 1].m_Name;
        std::wstring b = apps[i].m_Name;
        for (auto& c : a)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        for (auto& c : b)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        EXPECT_LE(a, b);
    }
}

TEST(InstalledApps, DpkgVersionRule)
{
    // An epoch up to the colon is dropped, then the leading digits and dots are kept without a
    // final dot: "1:2.38.1-5+deb12u1" becomes "2.38.1" and "1." becomes "1". Text that does not
    // start with a digit gives an empty version.
    struct Row
    {
        char const* version;
        wchar_t const* display;
    } const rows[] = {
        {"1:2.38.1-5+deb12u1", L"2.38.1"},
        {"3.0.11-1~deb12u2", L"3.0.11"},
        {"20230311", L"20230311"},
        {"1.2~rc1", L"1.2"},
        {"2.1+dfsg-3", L"2.1"},
        {"1.", L"1"},
        {"0.9-beta-2", L"0.9"},
        {"abc-1", L""},
        {"", L""},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.display, platform::DpkgDisplayVersion(row.version)) << row.version;
}

TEST(InstalledApps, DpkgStatusGivesOneKeyPerInstalledPackage)
{
    // Three paragraphs separated by blank lines: one complete, one removed package of which only
    // configuration is left, and one without a maintainer. The last paragraph ends with the text,
    // not with a blank line, and must still be counted.
    std::string const status = "Package: alpha\n"
                               "Status: install ok installed\n"
                               "Architecture: amd64\n"
                               "Maintainer: A Maker <a@example.org>\n"
                               "Version: 1:1.2.3-4\n"
                               "Description: first\n"
                               " continued line\n"
                               "\n"
                               "Package: gone\n"
                               "Status: deinstall ok config-files\n"
                               "Architecture: all\n"
                               "Version: 1\n"
                               "\n"
                               "Package: beta\n"
                               "Status: install ok installed\n"
                               "Architecture: all\n"
                               "Version: 7\n";
    auto const keys = platform::InstalledPackageKeys(status);
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(L"alpha:amd64", keys[0].Path);
    // Values stand in a fixed order: name, publisher, version. The version has already gone
    // through the display rule, so 1:1.2.3-4 arrives as 1.2.3.
    ASSERT_EQ(3u, keys[0].Values.size());
    EXPECT_EQ(L"alpha", keys[0].Values[0].Text);
    EXPECT_EQ(L"A Maker <a@example.org>", keys[0].Values[1].Text);
    EXPECT_EQ(L"1.2.3", keys[0].Values[2].Text);
    EXPECT_EQ(L"beta:all", keys[1].Path);
    // A missing maintainer leaves an empty publisher in its place, so the positions of the values
    // do not shift.
    EXPECT_EQ(L"", keys[1].Values[1].Text);
}
} // namespace
