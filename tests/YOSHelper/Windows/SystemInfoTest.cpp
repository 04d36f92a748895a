/*
 * Checks the helpers that report on the machine and its settings: locales, network adapters, DPI
 * awareness, COM-based queries, the system drive and GUIDs. Expected values come from fixed
 * tables, from the kernel's own files or from an environment that the test sets itself. DPI
 * awareness and COM state outlive a single call, so those tests reset the first, check the second
 * and use threads of their own where a thread's state would otherwise leak into later tests.
 */
#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"
#include "TestTools.h"
#include "TempFolder.h"
#include "com/ComBase.h"
#include "win32/Dpi.h"
#include "win32/Locale.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace
{
using H = YOSHelper_MSWindows;
using testsupport::EnvGuard;

TEST(Locale, NamesOfIdentifiers)
{
    // The low ten bits hold the language and the bits above them the region: 0x0409 is language 9
    // with region 1. 0x0009 has no region and so gives the bare language.
    EXPECT_EQ(L"en-US", H::GetLocaleName(0x0409));
    EXPECT_EQ(L"en", H::GetLocaleName(0x0009));
    EXPECT_EQ(L"de-DE", H::GetLocaleName(0x0407));
    testsupport::LogCapture log;
    EXPECT_EQ(L"", H::GetLocaleName(0x7777));
    auto const lines = log.Bare(LOG_CH_USER_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Get locale from lcid - FAILED - (87) ERROR_INVALID_PARAMETER", lines[0]);
    // The refusal goes to the user error channel alone.
    EXPECT_TRUE(log.Bare(LOG_CH_ERROR).empty());
}

TEST(Locale, DefaultLocaleFollowsTheEnvironment)
{
    EnvGuard env;
    // LC_ALL outranks LANG. The name loses its character set and the underscore becomes a hyphen,
    // so de_DE.UTF-8 gives de-DE.
    env.Set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(L"de-DE", H::GetLocaleName(0x0400));
    // A null value removes the variable; otherwise LC_ALL would still hide LANG below.
    env.Set("LC_ALL", nullptr);
    env.Set("LANG", "C");
    // The "C" locale names no language and is reported as en-US.
    EXPECT_EQ(L"en-US", H::GetLocaleName(0x0800));
}

TEST(Locale, InformationByName)
{
    EXPECT_EQ(L"en-US", H::GetLocaleInfoA(L"en-US", LOCALE_SNAME));
    // The name is matched without regard to case.
    EXPECT_EQ(L"en", H::GetLocaleInfoA(L"en-us", LOCALE_SISO639LANGNAME));
    EXPECT_EQ(L"US", H::GetLocaleInfoA(L"en-US", LOCALE_SISO3166CTRYNAME));
    EXPECT_EQ(L".", H::GetLocaleInfoA(L"en-US", LOCALE_SDECIMAL));
    EXPECT_FALSE(H::GetLocaleInfoA(L"en-US", LOCALE_SSHORTDATE).empty());
}

TEST(Locale, RefusedTypesAndNames)
{
    testsupport::LogCapture log;
    // 88 is LOCALE_FONTSIGNATURE, whose data is a binary structure and not text, so it gets a
    // message of its own.
    EXPECT_EQ(L"", H::GetLocaleInfoA(L"en-US", 88));
    EXPECT_EQ(L"", H::GetLocaleInfoA(L"xx-XX", LOCALE_SNAME));
    EXPECT_EQ(L"", H::GetLocaleInfoA(L"en-US", 0x0042));
    auto const lines = log.Bare(LOG_CH_USER_ERROR);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Get locale info - FAILED - LOCALE_FONTSIGNATURE not supported", lines[0]);
    // The type is logged in decimal: 92 is LOCALE_SNAME, and 66 in the next line is the 0x0042
    // passed above.
    EXPECT_EQ(L"Get locale info - FAILED - (87) ERROR_INVALID_PARAMETER - locale - xx-XX - type - 92", lines[1]);
    EXPECT_EQ(L"Get locale info - FAILED - (1004) 0x000003ec - locale - en-US - type - 66", lines[2]);
}

TEST(MacAddress, Text)
{
    EXPECT_EQ("00-1A-2B-3C-4D-5E", H::IMACAddress(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E).GetStr());
    EXPECT_EQ("00-00-00-00-00-00", H::IMACAddress().GetStr());
    H::IMACAddress const a;
    // A byte gives two upper-case digits, with a leading zero where needed.
    EXPECT_EQ("0F", a.MACByteToStr(0x0F));
    EXPECT_EQ("A0", a.MACByteToStr(0xA0));
    EXPECT_EQ("10", a.MACByteToStr(0x10));
}

// A file that cannot be opened gives an empty string, which strtoul later reads as 0.
std::string ReadLine(std::string const& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(MacAddress, MachineAdaptersAreAppended)
{
    // What the kernel lists: interfaces that are not loopback and have a hardware address.
    std::multiset<std::string> expected;
    // A multiset, because two interfaces may share one hardware address and both must be counted.
    if (DIR* dir = ::opendir("/sys/class/net"))
    {
        while (dirent* e = ::readdir(dir))
        {
            std::string const name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string const base = "/sys/class/net/" + name;
            // The kernel writes the flags as hex text with a 0x prefix, which base 16 accepts.
            unsigned long const flags = std::strtoul(ReadLine(base + "/flags").c_str(), nullptr, 16);
            // Bit 0x8 marks a loopback interface.
            if ((flags & 0x8) || ReadLine(base + "/addr_len") == "0")
                continue;
            // Six pairs of digits and five colons make 17 characters; anything longer is cut to
            // the usual six bytes.
            std::string address = ReadLine(base + "/address").substr(0, 17);
            for (char& c : address)
                c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            expected.insert(address);
        }
        ::closedir(dir);
    }
    // One zero address is there beforehand, to show that the call appends and leaves existing
    // entries alone.
    std::vector<H::IMACAddress> addresses(1);
    bool const ok = H::GetMACaddresses(addresses);
    // Without a suitable adapter the helper must report failure, and there is nothing more to
    // compare.
    if (expected.empty())
    {
        EXPECT_FALSE(ok);
        return;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(expected.size() + 1, addresses.size());
    EXPECT_EQ("00-00-00-00-00-00", addresses[0].GetStr());
    std::multiset<std::string> got;
    for (std::size_t i = 1; i < addresses.size(); ++i)
        got.insert(addresses[i].GetStr());
    EXPECT_EQ(expected, got);
}

TEST(Dpi, ProcessSetterFixesTheAwarenessOnce)
{
    // Awareness belongs to the whole process and can be fixed once, so the test starts from a
    // reset and ends with one to keep other tests independent of it.
    platform::ResetDpiAwareness();
    testsupport::LogCapture log;
    EXPECT_EQ(S_OK, H::SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE));
    // Each setter reports the same refusal in its own way: an HRESULT here, FALSE with a last
    // error for the context setter, and plain false for SetProcessDPIAware.
    EXPECT_EQ(E_ACCESSDENIED, H::SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE));
    EXPECT_EQ(FALSE, H::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    EXPECT_FALSE(H::SetProcessDPIAware());
    // The awareness is fixed already: the setter's refusal is logged.
    EXPECT_FALSE(H::EnableDpiAwareness(120));
    auto const lines = log.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"Enable DPI awarness - FAILED - (5) ERROR_ACCESS_DENIED", lines[0]);
    platform::ResetDpiAwareness();
    EXPECT_TRUE(H::EnableDpiAwareness(120));
    // Succeeds although the awareness is already fixed by the call above, unlike the same call
    // after the per-monitor setting.
    EXPECT_TRUE(H::SetProcessDPIAware());
    platform::ResetDpiAwareness();
}

TEST(Dpi, NoCeilingRefuses)
{
    // No screen here: whatever the ceiling, the setter is called, and it fixes the awareness.
    unsigned int const ceilings[] = {0u, 1u, 72u, 95u, 96u, 97u, 120u, 0xFFFFFFFFu};
    for (unsigned int const ceiling : ceilings)
    {
        platform::ResetDpiAwareness();
        testsupport::LogCapture log;
        EXPECT_TRUE(H::EnableDpiAwareness(ceiling)) << ceiling;
        // This refusal is the proof that EnableDpiAwareness really fixed the awareness and did not
        // merely return true.
        EXPECT_EQ(E_ACCESSDENIED, H::SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE)) << ceiling;
        EXPECT_TRUE(log.Lines(LOG_CH_ERROR | LOG_CH_WARNING).empty()) << ceiling;
    }
    platform::ResetDpiAwareness();
}

TEST(Dpi, ThreadSetterReturnsThePreviousContext)
{
    platform::ResetDpiAwareness();
    // The context belongs to the thread, so the changes end with this one. Each successful call
    // returns the context set before it, which lets one call check the previous one.
    std::thread([] {
        EXPECT_EQ(DPI_AWARENESS_CONTEXT_UNAWARE,
                  H::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
        EXPECT_EQ(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
                  H::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE));
        // An unknown context is refused with a null result, and the reason is left in the last
        // error.
        EXPECT_EQ(nullptr, H::SetThreadDpiAwarenessContext(platform::DpiContext(7)));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
    }).join();
    // Another thread keeps the process's context.
    EXPECT_EQ(DPI_AWARENESS_CONTEXT_UNAWARE, H::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE));
    platform::ResetDpiAwareness();
}

TEST(LogHeaderFacts, AntivirusQueryLogsTheLocatorItCannotCreate)
{
    // The first call sets the process's COM security, the second finds it set: both go on to the locator.
    for (int call = 0; call < 2; ++call)
    {
        testsupport::LogCapture log;
        // Starts non-empty to show that a failure clears the caller's text.
        std::wstring names = L"stale";
        EXPECT_FALSE(H::GetRegisteredAntivirusName(names));
        EXPECT_EQ(L"", names);
        auto const lines = log.Bare(LOG_CH_ERROR);
        ASSERT_EQ(1u, lines.size()) << call;
        std::wstring const prefix = L"GRAN - FAILED - CoCI - (";
        ASSERT_EQ(0u, lines[0].find(prefix)) << lines[0];
        // The code is not fixed by the test: it is read from the log line, and the line is then
        // rebuilt from it. That checks the number and its message text against each other.
        DWORD const code = static_cast<DWORD>(std::wcstoul(lines[0].c_str() + prefix.size(), nullptr, 10));
        EXPECT_EQ(prefix + std::to_wstring(code) + L") " + H::DefErrorMessage(code), lines[0]);
        // COM is left as it was found.
        DWORD model = 7;
        // 7 is a value that the query must overwrite, so the zeros below cannot be leftovers.
        ULONG count = 7;
        CoGetThreadApartmentState(&model, &count);
        EXPECT_EQ(0u, model);
        EXPECT_EQ(0u, count);
    }
    // A thread in the multithreaded apartment cannot enter the single-threaded one.
    std::thread([] {
        // Needs a thread of its own, since joining this apartment on the test's thread would
        // change what later tests find.
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        testsupport::LogCapture log;
        std::wstring names = L"stale";
        EXPECT_FALSE(H::GetRegisteredAntivirusName(names));
        EXPECT_EQ(L"", names);
        auto const lines = log.Bare(LOG_CH_ERROR);
        ASSERT_EQ(1u, lines.size());
        // 0x80010106 says that the thread's apartment model cannot be changed; the second number
        // is its low 16 bits, 0x0106.
        EXPECT_EQ(0u, lines[0].find(L"GRAN - FAILED - CoInit - (0x80010106) 0x00000106 - ")) << lines[0];
        ULONG count = 0;
        CoGetThreadApartmentState(nullptr, &count);
        // The failed entry must not be undone by the helper: the count is still the 1 from this
        // test's own initialisation, which the next call releases.
        EXPECT_EQ(1u, count);
        CoUninitialize();
    }).join();
}

TEST(LogHeaderFacts, SystemDriveIsTheFileSystemRootWithoutAWindowsFolder)
{
    // A folder with a drive letter gives the drive with its backslash. An unset variable or a
    // folder without a drive gives the root alone.
    struct Case
    {
        char const* windir;
        wchar_t const* drive;
    } const cases[] = {
        {nullptr, L"\\"},
        {"\\usr\\lib", L"\\"},
        {"C:\\Windows", L"C:\\"},
    };
    for (Case const& c : cases)
    {
        EnvGuard env;
        env.Set("windir", c.windir);
        EXPECT_EQ(c.drive, H::GetSystemDrive()) << (c.windir ? c.windir : "(unset)");
    }
}

TEST(Guid, StrToGUIDRows)
{
    // The first three groups are hex numbers of any length that fit their field: 10000 is accepted
    // in the 32-bit first group but refused in the 16-bit second. The rest must be exactly eight
    // bytes of two digits each, with hyphens allowed between and after them. Braces, an empty
    // group, an odd digit or a non-hex letter give GUID_NULL.
    struct Row
    {
        char const* text;
        GUID expected;
    } const rows[] = {
        {"6B29FC40-CA47-1067-B31D-00DD010662DA",
         {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}}},
        {"6b29fc40-ca47-1067-b31d-00dd010662da",
         {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}}},
        {"1-2-3-0102030405060708", {1, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"1-2-3-01-0203-04050607-08-", {1, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", GUID_NULL},
        {"1-2-3-01020304050607", GUID_NULL},
        {"1-2-3-010203040506070809", GUID_NULL},
        {"1-2-3-010203040506070", GUID_NULL},
        {"1--3-0102030405060708", GUID_NULL},
        {"10000-2-3-0102030405060708", {0x10000, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"1-10000-3-0102030405060708", GUID_NULL},
        {"1-2-3-01020304050607G8", GUID_NULL},
        {"6B29FC40-CA47-1067", GUID_NULL},
        {"", GUID_NULL},
    };
    for (auto const& row : rows)
        EXPECT_TRUE(row.expected == H::StrToGUID(row.text)) << row.text;
}

TEST(Guid, BracedText)
{
    GUID const g = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    EXPECT_EQ(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", H::GUIDToStr(g));
    EXPECT_EQ(L"{00000000-0000-0000-0000-000000000000}", H::GUIDToStr(GUID_NULL));
}

TEST(Guid, NewUUIDs)
{
    std::string const text = YOSHelper::GenUUID(true);
    // 32 digits and four hyphens, which split the text into groups of 8, 4, 4, 4 and 12.
    ASSERT_EQ(36u, text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ('-', text[i]);
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F'))
                << text;
    }
    // Index 14 is the first digit of the third group, which holds the version.
    EXPECT_EQ('4', text[14]) << text; // random, version 4
    EXPECT_NE(text, H::GenUUID(true));
    std::string const digits = H::GenUUID(false);
    // Without the flag the result is a decimal number, so the letters A to F must not appear.
    ASSERT_FALSE(digits.empty());
    for (char c : digits)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << digits;
}

TEST(Guid, PathToGUIDOverUserFolders)
{
    testsupport::TempFolder home;
    // Desktop and pictures are redirected here, one through $HOME and one to an absolute path.
    // Documents is left out so that its default below the home folder is used.
    std::ofstream(home.Path("user-dirs.dirs")) << "# user folders\n"
                                               << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                               << "XDG_PICTURES_DIR=\"/srv/Bilder\"\n";
    EnvGuard env;
    env.Set("HOME", home.Path().c_str());
    // The configuration folder is the home folder itself, so user-dirs.dirs is found directly in
    // it while $HOME still expands to the same place.
    env.Set("XDG_CONFIG_HOME", home.Path().c_str());
    std::wstring const desktopDir = home.Internal("Schreibtisch");
    std::wstring const desktop =
        L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}\\\\";
    std::wstring const pictures =
        L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{33E28130-4E1E-4676-835A-98395C3BC3BB}\\\\";
    std::wstring const documents =
        L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{FDD39AD0-238F-46AF-ADB4-6C85480369C7}\\\\";
    EXPECT_EQ(desktop, H::PathToGUID(desktopDir, false));
    // A trailing backslash makes no difference to the result.
    EXPECT_EQ(desktop, H::PathToGUID(desktopDir + L"\\", false));
    EXPECT_EQ(desktop + L"Sub\\", H::PathToGUID(desktopDir + L"\\Sub", false));
    // The folder is matched without regard to case: \srv\bilder finds /srv/Bilder. The rest of the
    // path follows the GUID, closed by a backslash.
    EXPECT_EQ(pictures + L"2024\\", H::PathToGUID(L"\\srv\\bilder\\2024", false));
    EXPECT_EQ(documents, H::PathToGUID(home.Internal("Documents"), false));
    // The known folder is replaced inside the text as well, and whatever stands before it is kept.
    EXPECT_EQ(L"X" + pictures + L"a\\", H::PathToGUID(L"X\\srv\\Bilder\\a", false));
    // A path outside the known folders keeps its text and only gains the closing backslash.
    EXPECT_EQ(L"\\elsewhere\\", H::PathToGUID(L"\\elsewhere", false));
}
} // namespace
