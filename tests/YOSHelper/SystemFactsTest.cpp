/*
 * Tests what the helpers report about the system: folders, environment variables, user, computer
 * and operating system names. Folder and environment tests change the process environment through
 * EnvGuard and then call the helper. Version tests mostly feed hand-made records to the
 * classifying and naming functions, so many Windows releases can be checked on one machine. The
 * remaining ones query the host, a POSIX system that is expected to rank as newer than the known
 * Windows versions.
 */
#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "Environment.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

using testsupport::EnvGuard;

namespace
{
// Builds a version record with the rest zeroed, so the suite mask is 0 and the service pack text
// is empty unless a test sets them. Platform 2 is the NT family; product type 1 is a workstation
// and 3 a server.
OSVERSIONINFOEXW Record(DWORD major, DWORD minor, DWORD build, DWORD platform = 2, BYTE type = 1)
{
    OSVERSIONINFOEXW r;
    std::memset(&r, 0, sizeof(r));
    // Uses the declared Windows size, not sizeof(r), as the record's stated size.
    r.dwOSVersionInfoSize = OSVERSIONINFOEXW_WINDOWS_SIZE;
    r.dwMajorVersion = major;
    r.dwMinorVersion = minor;
    r.dwBuildNumber = build;
    r.dwPlatformId = platform;
    r.wProductType = type;
    return r;
}

void SetServicePack(OSVERSIONINFOEXW& r, std::wstring const& text)
{
    // At most 127 characters are copied into the 128-element field, so the last one keeps the zero
    // written by Record and longer text stays terminated.
    std::wcsncpy(r.szCSDVersion, text.c_str(), 127);
}
} // namespace

TEST(SystemFolders, DataFoldersFollowTheEnvironment)
{
    struct Case
    {
        char const* programData;
        char const* stateHome;
        char const* dataHome;
        char const* home;
        std::wstring allUsers;
        std::wstring currentUser;
    };
    Case const cases[] = {
        {"/srv/pd", "/st", "/dh", "/home/u", L"\\srv\\pd\\", L"\\dh\\"},
        {nullptr, "/st/", "/dh", "/home/u", L"\\st\\", L"\\dh\\"},
        {nullptr, nullptr, nullptr, "/home/u", L"\\home\\u\\.local\\state\\", L"\\home\\u\\.local\\share\\"},
        // Relative values count as unset.
        {"pd", "st", "dh", "/home/u", L"\\home\\u\\.local\\state\\", L"\\home\\u\\.local\\share\\"},
        {nullptr, nullptr, nullptr, nullptr, L"", L""},
    };
    for (auto const& c : cases)
    {
        EnvGuard env;
        env.Set("PROGRAMDATA", c.programData);
        env.Set("XDG_STATE_HOME", c.stateHome);
        env.Set("XDG_DATA_HOME", c.dataHome);
        env.Set("HOME", c.home);
        EXPECT_EQ(c.allUsers, YOSHelper::GetAllUsersDataDirW());
        EXPECT_EQ(c.currentUser, YOSHelper::GetCurrentUserDataDirW());
        std::string narrow = YOSHelper::GetAllUsersDataDir();
        // Widening byte by byte is enough because the table's paths are plain ASCII.
        EXPECT_EQ(c.allUsers, std::wstring(narrow.begin(), narrow.end()));
    }
    // Unknown folder ids give an empty string, not an exception.
    EXPECT_EQ(L"", YOSHelper_MSWindows::GetSpecialDirW(0x7777));
    EXPECT_EQ("", YOSHelper_MSWindows::GetSpecialDir(-1));
}

TEST(SystemFolders, TempFolder)
{
    EnvGuard env;
    env.Set("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(L"\\var\\tmp\\x\\", YOSHelper::GetTempDirW());
    EXPECT_EQ("\\var\\tmp\\x\\", YOSHelper::GetTempDir());
    // A relative path is ignored in favor of /tmp.
    env.Set("TMPDIR", "relative");
    EXPECT_EQ(L"\\tmp\\", YOSHelper::GetTempDirW());
    // At 301 characters the path is too long for the helper, which returns nothing instead of a
    // shortened path or the /tmp fallback.
    std::string const longPath = "/" + std::string(300, 'a');
    env.Set("TMPDIR", longPath.c_str());
    EXPECT_EQ(L"", YOSHelper::GetTempDirW());
}

TEST(SystemEnvironment, GetAndSet)
{
    EnvGuard env;
    env.Set("VQ_ENV_TEST", nullptr);
    EXPECT_EQ(L"", YOSHelper_MSWindows::GetEnvironmentVar(L"VQ_ENV_TEST"));
    EXPECT_TRUE(YOSHelper_MSWindows::SetEnvironmentVar(L"VQ_ENV_TEST", L"v\u00e4lue"));
    EXPECT_EQ(L"v\u00e4lue", YOSHelper_MSWindows::GetEnvironmentVar(L"VQ_ENV_TEST"));
    EXPECT_STREQ("v\xc3\xa4lue", std::getenv("VQ_ENV_TEST"));
    EXPECT_TRUE(YOSHelper_MSWindows::SetEnvironmentVar(L"VQ_ENV_TEST", L""));
    EXPECT_NE(nullptr, std::getenv("VQ_ENV_TEST")); // set, not deleted
    // The getter returns an empty string for unset and empty variables alike, which is why getenv
    // is asked directly above.
    EXPECT_EQ(L"", YOSHelper_MSWindows::GetEnvironmentVar(L"VQ_ENV_TEST"));
    // A name containing '=' would be ambiguous in the environment's name=value form; it is
    // refused, as is an empty name.
    EXPECT_FALSE(YOSHelper_MSWindows::SetEnvironmentVar(L"A=B", L"x"));
    EXPECT_FALSE(YOSHelper_MSWindows::SetEnvironmentVar(L"", L"x"));
}

TEST(SystemUser, NamesAndAdmin)
{
    // Uses the effective user, so the expected name matches the identity the process acts under.
    struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(nullptr, pw);
    // Copied at once because getpwuid returns a static record that a later call may overwrite.
    std::string const user = pw->pw_name;
    EXPECT_EQ(std::wstring(user.begin(), user.end()), YOSHelper::GetCurrentUserName());
    std::wstring computer;
    EXPECT_FALSE(YOSHelper::GetCurrentComputerName(computer).empty());
    // A host name with a domain must be cut at the first dot.
    EXPECT_EQ(std::wstring::npos, computer.find(L'.'));
    // Root must count as administrator; for other users nothing is asserted, since their rights
    // depend on the machine.
    if (::geteuid() == 0)
    {
        EXPECT_TRUE(YOSHelper::CurrentUserIsAdmin());
    }
}

TEST(WindowsVersion, ClassesOfVersionRecords)
{
    struct Case
    {
        DWORD major, minor, build, platform;
        YOSHelper_MSWindows::IEWindowsVersion expected;
        bool logged;
    };
    using V = YOSHelper_MSWindows;
    // Windows 10 is split by build: 14392 is plain 10, 14393 to 15062 the second class, and 15063
    // upward the third. Versions above 10.0 are Newer, while gaps such as 6.4 and 7.0 are Unknown.
    // Both outcomes log a line. The last row shows that a platform other than 2 makes even 10.0
    // Unknown.
    Case const cases[] = {
        {10, 0, 14392, 2, V::E_WV_10, false},
        {10, 0, 14393, 2, V::E_WV_10_14393, false},
        {10, 0, 15062, 2, V::E_WV_10_14393, false},
        {10, 0, 15063, 2, V::E_WV_10_15063, false},
        {10, 0, 22000, 2, V::E_WV_10_15063, false},
        {10, 1, 0, 2, V::E_WV_Newer, true},
        {11, 0, 0, 2, V::E_WV_Newer, true},
        {6, 4, 0, 2, V::E_WV_Unknown, true},
        {7, 0, 0, 2, V::E_WV_Unknown, true},
        {5, 2, 0, 2, V::E_WV_XP, false},
        {5, 1, 0, 2, V::E_WV_XP, false},
        {5, 0, 0, 2, V::E_WV_2000, false},
        {4, 9, 0, 2, V::E_WV_NT4, false},
        {6, 0, 0, 2, V::E_WV_Vista, false},
        {6, 3, 0, 2, V::E_WV_81, false},
        {10, 0, 19045, 1, V::E_WV_Unknown, true},
    };
    for (auto const& c : cases)
    {
        // A fresh capture for each row keeps one row's message out of the next row's count.
        testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
        EXPECT_EQ(c.expected, V::GetWindowsVersionPvt(Record(c.major, c.minor, c.build, c.platform)))
            << c.major << "." << c.minor << "." << c.build;
        auto const lines = capture.Lines(LOG_CH_ERROR);
        if (c.logged)
        {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(L"Unknown Windows - NT - " + std::to_wstring(c.major) + L" - " + std::to_wstring(c.minor) +
                          L"\r\n",
                      lines[0]);
        }
        else
            EXPECT_TRUE(lines.empty());
    }
    std::wostringstream text;
    // The fourth number is the platform id, 2 by default in Record.
    text << V::GetWindowsVersionNumPvt(Record(10, 0, 19045));
    EXPECT_EQ(L"10.0.19045.2", text.str());
}

TEST(WindowsVersion, ThisSystemIsNewerThanEveryKnownVersion)
{
    EXPECT_EQ(YOSHelper_MSWindows::E_WV_Newer, YOSHelper_MSWindows::GetWindowsVersion());
    EXPECT_TRUE(YOSHelper_MSWindows::Is64BitWindows());
    std::wstring const name = YOSHelper::GetOSName();
    std::ifstream osRelease("/etc/os-release");
    std::string line;
    std::string pretty;
    while (std::getline(osRelease, line))
    {
        if (line.compare(0, 12, "PRETTY_NAME=") == 0)
            pretty = line.substr(12);
    }
    // Strips the quotes around the value, so PRETTY_NAME="X" compares as X.
    if (pretty.size() >= 2 && pretty.front() == '"')
        pretty = pretty.substr(1, pretty.size() - 2);
    // Without a readable name there is nothing to compare, so this check is skipped.
    if (!pretty.empty())
    {
        EXPECT_EQ(0u, name.find(std::wstring(pretty.begin(), pretty.end()) + L", 64-bit (build ")) << name;
    }
    // The short name comes from the version class, so it does not depend on the distribution.
    EXPECT_EQ(0u, YOSHelper::GetOSNameShort().find(L"10 or superior ("));
}

TEST(WindowsProductName, NamesFromTheRecord)
{
    using V = YOSHelper_MSWindows;
    struct Case
    {
        OSVERSIONINFOEXW record;
        V::IEWindowsVersion version;
        WORD architecture;
        wchar_t const* registry; // null: no registry name
        DWORD productType;       // 0: no edition
        std::wstring full;
        std::wstring brief;
    };
    // Takes the record by value, so adding a service pack changes a copy.
    auto sp = [](OSVERSIONINFOEXW r, wchar_t const* text) {
        SetServicePack(r, text);
        return r;
    };
    OSVERSIONINFOEXW server2003 = Record(5, 2, 3790, 2, 3);
    OSVERSIONINFOEXW itanium2003 = server2003;
    // The suite masks pick the edition: 0x80 Datacenter, 0x2000 Storage Server and 0x200 Home, as
    // the expected names below show.
    itanium2003.wSuiteMask = 0x80;
    OSVERSIONINFOEXW storage2003 = server2003;
    storage2003.wSuiteMask = 0x2000;
    OSVERSIONINFOEXW home = Record(5, 1, 2600);
    home.wSuiteMask = 0x200;
    OSVERSIONINFOEXW datacenter2000 = Record(5, 0, 2195, 2, 3);
    datacenter2000.wSuiteMask = 0x80;
    // A registry name replaces the composed full name, except for NT4, where it is ignored; the
    // brief name still comes from the record. Architecture 9 adds "64-bit" and 0 "32-bit" for XP
    // and later, but 2000 shows neither. "Service Pack 1" shortens to SP1, while other text such
    // as "Beta" is kept. Product type 1 gives Ultimate, or UE in the brief form. Strings are
    // compared exactly, including spacing.
    Case const cases[] = {
        {Record(10, 0, 19045), V::E_WV_10_15063, 9, L"Windows 10 Pro, 64-bit (build 19045)", 0,
         L"Windows 10 Pro, 64-bit (build 19045)", L"10, 64-bit"},
        {Record(10, 0, 19045, 2, 3), V::E_WV_10_15063, 9, nullptr, 0,
         L"Microsoft Windows 10 Server, 64-bit (build 19045)", L"10 Svr, 64-bit"},
        {sp(Record(6, 1, 7601), L"Service Pack 1"), V::E_WV_7, 9, nullptr, 0,
         L"Microsoft Windows 7, 64-bit Service Pack 1 (build 7601)", L"7, 64-bit SP1"},
        {sp(Record(6, 1, 7601), L"Beta"), V::E_WV_7, 0, nullptr, 0, L"Microsoft Windows 7, 32-bit Beta (build 7601)",
         L"7, 32-bit Beta"},
        {Record(6, 4, 9000), V::E_WV_Unknown, 9, nullptr, 0, L"Microsoft  (build 9000)", L""},
        {Record(10, 1, 5), V::E_WV_Newer, 9, L"Reg name", 0, L"Reg name", L"10 or superior (10.1), 64-bit"},
        {Record(6, 1, 0), V::E_WV_Newer, 12, nullptr, 0, L"Microsoft Unknown Windows 10 superior (6.1) (build 0)",
         L"10 or superior (6.1)"},
        {Record(4, 0, 1381), V::E_WV_NT4, 0, L"ignored", 0, L"GetVersionName - Windows version not supported",
         L"Unsupported version"},
        {Record(0, 0, 0), V::E_WV_Unknown, 9, L"From registry", 0, L"From registry", L"Unsupported version"},
        {Record(0, 0, 0), V::E_WV_Unknown, 9, nullptr, 0, L"GetVersionName - Windows version not supported",
         L"Unsupported version"},
        {Record(6, 0, 6002), V::E_WV_Vista, 9, nullptr, 1,
         L"Microsoft Windows Vista Ultimate Edition, 64-bit (build 6002)", L"VistaUE, 64-bit"},
        {server2003, V::E_WV_XP, 9, nullptr, 0,
         L"Microsoft Windows Server 2003 Standard x64 Edition, 64-bit (build 3790)", L"2003 Svr , 64-bit"},
        {Record(5, 0, 2195), V::E_WV_2000, 0, nullptr, 0, L"Microsoft Windows 2000 Professional (build 2195)", L"Pro"},
        {datacenter2000, V::E_WV_2000, 0, nullptr, 0, L"Microsoft Windows 2000 Datacenter Server (build 2195)", L"DCS"},
        {itanium2003, V::E_WV_XP, 6, nullptr, 0,
         L"Microsoft Windows Server 2003 Datacenter Edition for Itanium-based Systems (build 3790)", L"2003 Svr DEI"},
        {storage2003, V::E_WV_XP, 0, nullptr, 0,
         L"Microsoft Windows Storage Server 2003Standard Edition, 32-bit (build 3790)", L"2003 SSvr SE, 32-bit"},
        {Record(5, 2, 3790), V::E_WV_XP, 9, nullptr, 0,
         L"Microsoft Windows XP Professional x64 Edition, 64-bit (build 3790)", L"XP Pro, 64-bit"},
        {home, V::E_WV_XP, 0, nullptr, 0, L"Microsoft Windows XP Home Edition, 32-bit (build 2600)", L"XP HE, 32-bit"},
    };
    for (auto const& c : cases)
    {
        V::IOSNameInputs in;
        in.m_Record = c.record;
        in.m_Version = c.version;
        in.m_Architecture = c.architecture;
        // Whether a name exists is passed as its own flag, because an empty string alone could not
        // tell absent from empty.
        in.m_bRegistryName = c.registry != nullptr;
        // A wstring cannot be built from a null pointer, so the missing name becomes an empty
        // string.
        in.m_RegistryName = c.registry ? c.registry : L"";
        in.m_bProductType = c.productType != 0;
        in.m_ProductType = c.productType;
        // Both outputs start with old text to show that they are replaced, even in the row whose
        // brief name is empty.
        std::wstring full = L"old";
        std::wstring brief = L"old";
        V::GetOSNameFromRecord(in, full, brief);
        EXPECT_EQ(c.full, full);
        EXPECT_EQ(c.brief, brief);
    }
}
