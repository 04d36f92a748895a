/*
 * Finds out the system version once and turns it into a version number, a version class and two
 * display names, one long and one short. Facts drives this: it reads the native record, adds the
 * processor architecture and the registry's product name, lets GetOSNameFromRecord build the
 * texts, and keeps the result for the life of the process. GetWindowsVersion,
 * GetWindowsVersionNum, GetOSName and GetOSNameShort only read that cache. Code that runs while
 * the cache is being filled must not call those four getters, because they would enter Facts
 * again.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"

#include "YLogger/YLogger.h"
#include "YRegistry/YWinRegistry.h"
#include "exceptions/LogException.h"

#include <cstring>
#include <string>

namespace
{
std::wstring Num(DWORD value)
{
    return std::to_wstring(value);
}

// Product and edition texts of Vista and Server 2008, by the product type of GetProductInfo.
struct IEdition
{
    DWORD type;
    wchar_t const* full;
    wchar_t const* brief;
};

// Searched by type in GetOSNameFromRecord; a type without a row simply adds no edition text. The
// brief texts are not unique: types 7 and 11 both give SE, so a brief text cannot be mapped back
// to a type.
IEdition const kVistaEditions[] = {
    {1, L"Ultimate Edition", L"UE"},
    {2, L"Home Basic Edition", L"HBE"},
    {3, L"Home Premium Edition", L"HPE"},
    {4, L"Enterprise Edition", L"EE"},
    {6, L"Business Edition", L"BE"},
    {7, L"Standard Edition", L"SE"},
    {8, L"Datacenter Edition", L"DCE"},
    {9, L"Small Business Server", L"SBS"},
    {10, L"Enterprise Server Edition", L"ESE"},
    {11, L"Starter Edition", L"SE"},
    {12, L"Datacenter Edition (core installation)", L"DCECE"},
    {13, L"Standard Edition (core installation)", L"SSCE"},
    {14, L"Enterprise Server Edition (core installation)", L"ESCE"},
    {15, L"Enterprise Edition for Itanium-based Systems", L"ESIE"},
    {17, L"Web Server Edition", L"WSE"},
    {18, L"Cluster Server Edition", L"CSE"},
    {25, L"Small Business Server Premium Edition", L"SBSPE"},
};

// Versions with one product name for workstations and one for servers.
struct IPlainRow
{
    DWORD major;
    DWORD minor;
    wchar_t const* fullWorkstation;
    wchar_t const* briefWorkstation;
    wchar_t const* fullServer;
    wchar_t const* briefServer;
};

// Matched on the exact major and minor pair. Each pair may appear once only, as the search does
// not stop at the first hit and a later duplicate would win.
IPlainRow const kPlainRows[] = {
    {10, 0, L"Windows 10", L"10", L"Windows 10 Server", L"10 Svr"},
    {6, 3, L"Windows 8.1", L"8.1", L"Windows Server 2012 R2", L"Svr 2012 R2"},
    {6, 2, L"Windows 8", L"8", L"Windows Server 2012", L"Svr 2012"},
    {6, 1, L"Windows 7", L"7", L"Windows 7 Server", L"7 Svr"},
};

constexpr WORD kSuiteEnterprise = 0x2;
constexpr WORD kSuiteDatacenter = 0x80;
constexpr WORD kSuitePersonal = 0x200;
constexpr WORD kSuiteBlade = 0x400;
constexpr WORD kSuiteStorageServer = 0x2000;
constexpr WORD kSuiteComputeServer = 0x4000;

// Appends the product name of version 5.2 and, for servers, the edition. The caller has already
// put the Microsoft prefix into full and adds the bitness suffix afterwards. A server on AMD64
// with the enterprise bit, and neither R2 nor the exact storage mask, gets Windows Server 2003
// Enterprise x64 Edition and 2003 Svr EE.
void Server2003(YOSHelper_MSWindows::IOSNameInputs const& in, std::wstring& full, std::wstring& brief)
{
    OSVERSIONINFOEXW const& r = in.m_Record;
    bool const workstation = r.wProductType == VER_NT_WORKSTATION;
    // The branches are tried in order and the first match wins, so the R2 flag takes precedence
    // over the suite mask and the workstation test.
    if (in.m_ServerR2)
    {
        full += L"Windows Server 2003 R2, ";
        brief += L"2003 Svr R2 ";
    }
    else if (r.wSuiteMask == kSuiteStorageServer)
    {
        full += L"Windows Storage Server 2003";
        brief += L"2003 SSvr ";
    }
    else if (workstation && in.m_Architecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        full += L"Windows XP Professional x64 Edition";
        brief += L"XP Pro";
    }
    else
    {
        full += L"Windows Server 2003 ";
        brief += L"2003 Svr ";
    }
    // A workstation has its complete name by now; the edition texts below apply to servers only.
    if (workstation)
        return;
    WORD const suite = r.wSuiteMask;
    if (in.m_Architecture == PROCESSOR_ARCHITECTURE_IA64)
    {
        // Datacenter is tested before Enterprise here and in the branches below, so a mask with
        // both bits, 0x82, is named Datacenter. With neither bit an Itanium server gets no edition
        // text.
        if (suite & kSuiteDatacenter)
        {
            full += L"Datacenter Edition for Itanium-based Systems";
            brief += L"DEI";
        }
        else if (suite & kSuiteEnterprise)
        {
            full += L"Enterprise Edition for Itanium-based Systems";
            brief += L"EEI";
        }
    }
    else if (in.m_Architecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        if (suite & kSuiteDatacenter)
        {
            full += L"Datacenter x64 Edition";
            brief += L"DE";
        }
        else if (suite & kSuiteEnterprise)
        {
            full += L"Enterprise x64 Edition";
            brief += L"EE";
        }
        else
            full += L"Standard x64 Edition";
    }
    else if (suite & kSuiteComputeServer)
    {
        full += L"Compute Cluster Edition";
        brief += L"CCE";
    }
    else if (suite & kSuiteDatacenter)
    {
        full += L"Datacenter Edition";
        brief += L"DCE";
    }
    else if (suite & kSuiteEnterprise)
    {
        full += L"Enterprise Edition";
        brief += L"EE";
    }
    else if (suite & kSuiteBlade)
    {
        full += L"Web Edition";
        brief += L"WE";
    }
    else
    {
        full += L"Standard Edition";
        brief += L"SE";
    }
}
} // namespace

// Asks GetVersionExW first and then lets RtlGetVersion raise the answer, since GetVersionExW may
// report a lower version to programs whose manifest does not declare support for the running one.
// If both sizes of the first call fail, the record comes back with major version 0, which
// GetOSNameFromRecord treats as unsupported.
OSVERSIONINFOEXW YOSHelper_MSWindows::GetWindowsVersionNative()
{
    OSVERSIONINFOEXW record;
    std::memset(&record, 0, sizeof(record));
    record.dwOSVersionInfoSize = OSVERSIONINFOEXW_WINDOWS_SIZE;
    if (!::GetVersionExW(&record))
    {
        // The second attempt announces the shorter structure without the service pack numbers,
        // suite mask and product type. Those fields then stay zero from the memset.
        record.dwOSVersionInfoSize = OSVERSIONINFOW_WINDOWS_SIZE;
        if (!::GetVersionExW(&record))
            return record;
    }
    OSVERSIONINFOEXW raised;
    std::memset(&raised, 0, sizeof(raised));
    raised.dwOSVersionInfoSize = OSVERSIONINFOEXW_WINDOWS_SIZE;
    // Zero is the success status of RtlGetVersion. The whole record is replaced, and only when
    // major and minor together are higher: 10.0 replaces 6.2, but 10.0 with another build number
    // does not replace 10.0.
    if (::RtlGetVersion(&raised) == 0 &&
        (raised.dwMajorVersion > record.dwMajorVersion ||
         (raised.dwMajorVersion == record.dwMajorVersion && raised.dwMinorVersion > record.dwMinorVersion)))
        return raised;
    // No system library here carries a product version that could raise the record further.
    return record;
}

YVersion YOSHelper_MSWindows::GetWindowsVersionNumPvt(OSVERSIONINFOEXW record)
{
    return YVersion(record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber, record.dwPlatformId);
}

// Maps the record to a version class. Versions that are not recognised, and those newer than the
// known ones, are also logged with their major and minor numbers.
YOSHelper_MSWindows::IEWindowsVersion YOSHelper_MSWindows::GetWindowsVersionPvt(OSVERSIONINFOEXW record)
{
    IEWindowsVersion result = E_WV_Unknown;
    DWORD const major = record.dwMajorVersion;
    DWORD const minor = record.dwMinorVersion;
    if (record.dwPlatformId == VER_PLATFORM_WIN32_NT)
    {
        if (major == 4)
            result = E_WV_NT4;
        else if (major == 5)
            result = minor == 0 ? E_WV_2000 : (minor == 1 || minor == 2) ? E_WV_XP : E_WV_Unknown;
        else if (major == 6)
        {
            // The minor number is the index, so the order of the entries matters: 6.1 picks E_WV_7
            // and 6.3 picks E_WV_81. The test on the next line keeps 6.4 and above from reading
            // past the array.
            IEWindowsVersion const classes[] = {E_WV_Vista, E_WV_7, E_WV_8, E_WV_81};
            result = minor < 4 ? classes[minor] : E_WV_Unknown;
        }
        else if (major == 10)
        {
            // Build limits are tested from the highest down, because a build of 15063 also
            // satisfies the lower limit. Build 14400 falls through the first test and becomes
            // E_WV_10_14393.
            if (minor != 0)
                result = E_WV_Newer;
            else if (record.dwBuildNumber >= 15063)
                result = E_WV_10_15063;
            else if (record.dwBuildNumber >= 14393)
                result = E_WV_10_14393;
            else
                result = E_WV_10;
        }
        else if (major > 10)
            result = E_WV_Newer;
    }
    if (result == E_WV_Unknown || result == E_WV_Newer)
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Unknown Windows - NT - " << major << " - " << minor;
    return result;
}

YOSHelper_MSWindows::IVersionFacts const& YOSHelper_MSWindows::Facts()
{
    // A function-local static is initialised once, even when several threads arrive together;
    // later calls just return the reference. The values therefore do not follow changes made while
    // the process runs.
    static IVersionFacts const facts = [] {
        IVersionFacts f;
        f.m_OSNativeVersion = GetWindowsVersionNative();
        f.m_OSVersionNum = GetWindowsVersionNumPvt(f.m_OSNativeVersion);
        // The kernel's release numbers are no Windows version: this system counts as newer than
        // every Windows version known, and is not classified (nor logged as unknown).
        f.m_OSVersion = E_WV_Newer;
        IOSNameInputs in;
        in.m_Record = f.m_OSNativeVersion;
        in.m_Version = f.m_OSVersion;
        SYSTEM_INFO system;
        ::GetNativeSystemInfo(&system);
        in.m_Architecture = system.wProcessorArchitecture;
        // Relies on the version classes being declared in ascending order. GetOSNameFromReg runs
        // inside this initialiser, so it has to take its bitness from Is64BitWindows and not from
        // the cached facts.
        if (in.m_Version > E_WV_XP)
            in.m_bRegistryName = GetOSNameFromReg(in.m_RegistryName);
        GetOSNameFromRecord(in, f.m_OSName, f.m_OSNameShort);
        return f;
    }();
    return facts;
}

YOSHelper_MSWindows::IEWindowsVersion YOSHelper_MSWindows::GetWindowsVersion()
{
    return Facts().m_OSVersion;
}

YVersion YOSHelper_MSWindows::GetWindowsVersionNum()
{
    return Facts().m_OSVersionNum;
}

bool YOSHelper_MSWindows::Is64BitWindows()
{
    // A fixed answer that needs no version facts. It also selects the registry view and the
    // bitness text in GetOSNameFromReg.
    return true;
}

std::wstring YOSHelper_MSWindows::GetOSName()
{
    return Facts().m_OSName;
}

std::wstring YOSHelper_MSWindows::GetOSNameShort()
{
    return Facts().m_OSNameShort;
}

// Composes the name from separate registry values, for example product name X, service pack Y and
// build 123 give X, 64-bit Y (build 123). Only the product name is required; the other two parts
// are left out when they cannot be read. If this returns false because of an exception, name may
// already hold part of the text.
bool YOSHelper_MSWindows::GetOSNameFromReg(std::wstring& name)
{
    try
    {
        YWinRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.KeyExists(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"))
            return false;
        std::wstring const key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        // The view has to match the system's bitness, since a 32-bit process would otherwise be
        // redirected to its own copy of the software branch.
        YWinRegistry::IERegistry const view = Is64BitWindows() ? YWinRegistry::E_REG_64Bit : YWinRegistry::E_REG_32Bit;
        std::wstring text;
        if (!registry.ReadString(key, L"ProductName", text, view))
            return false;
        name = text + (Is64BitWindows() ? L", 64-bit" : L", 32-bit");
        if (registry.ReadString(key, L"CSDVersion", text, view))
            name += L" " + text;
        if (registry.ReadString(key, L"CurrentBuildNumber", text, view))
            name += L" (build " + text + L")";
        return true;
    }
    catch (...)
    {
        ::LogCurrentException(LOG_CH_ERROR, false, "GetOSNameFromReg", YOSHelperInternal::kSourceFile, __LINE__);
        return false;
    }
}

// Builds both names from the given inputs alone, without asking the system, so any record can be
// passed in. The order is prefix, product, edition, bitness, service pack, build; the registry
// name, if there is one, replaces the finished full text at the end.
void YOSHelper_MSWindows::GetOSNameFromRecord(IOSNameInputs const& in, std::wstring& full, std::wstring& brief)
{
    OSVERSIONINFOEXW const& r = in.m_Record;
    full.clear();
    brief.clear();
    std::wstring const unsupportedFull = L"GetVersionName - Windows version not supported";
    std::wstring const unsupportedShort = L"Unsupported version";
    // Major version 0 means that no version could be read. The registry name is then the only
    // usable source for full, while brief still reports an unsupported version.
    if (r.dwMajorVersion == 0)
    {
        brief = unsupportedShort;
        full = in.m_bRegistryName ? in.m_RegistryName : unsupportedFull;
        return;
    }
    // Any architecture other than AMD64 and INTEL, Itanium included, gets no bitness suffix.
    std::wstring const suffix = in.m_Architecture == PROCESSOR_ARCHITECTURE_AMD64   ? L", 64-bit"
                                : in.m_Architecture == PROCESSOR_ARCHITECTURE_INTEL ? L", 32-bit"
                                                                                    : L"";
    // Unlike the case above, this one ignores the registry name: platforms other than NT and
    // versions up to 4 are always reported as unsupported.
    if (r.dwPlatformId != VER_PLATFORM_WIN32_NT || r.dwMajorVersion <= 4)
    {
        brief = unsupportedShort;
        full = unsupportedFull;
        return;
    }
    DWORD const major = r.dwMajorVersion;
    DWORD const minor = r.dwMinorVersion;
    bool const workstation = r.wProductType == VER_NT_WORKSTATION;
    full = L"Microsoft ";
    auto const row = [&](wchar_t const* f, wchar_t const* b) {
        full += f;
        brief += b;
    };
    auto const addSuffix = [&] {
        full += suffix;
        brief += suffix;
    };
    IPlainRow const* plain = nullptr;
    for (auto const& candidate : kPlainRows)
    {
        if (candidate.major == major && candidate.minor == minor)
            plain = &candidate;
    }
    // Tested before the table, so a version class of E_WV_Newer wins even if the numbers match a
    // row. Version 10.0 with that class on AMD64 gets the short name 10 or superior (10.0),
    // 64-bit.
    if (major > 10 || (major == 10 && minor > 0) || in.m_Version == E_WV_Newer)
    {
        std::wstring const numbers = L"(" + Num(major) + L"." + Num(minor) + L")";
        // The pointers come from temporary strings, which live until the end of this statement.
        // That is enough because row copies the characters at once; it must not keep the pointers.
        row((L"Unknown Windows 10 superior " + numbers).c_str(), (L"10 or superior " + numbers).c_str());
        addSuffix();
    }
    else if (plain)
    {
        row(workstation ? plain->fullWorkstation : plain->fullServer,
            workstation ? plain->briefWorkstation : plain->briefServer);
        addSuffix();
    }
    else if (major == 6 && minor == 0)
    {
        row(workstation ? L"Windows Vista " : L"Windows Server 2008 ", workstation ? L"Vista" : L"2008 Svr");
        for (auto const& edition : kVistaEditions)
        {
            // The edition is added only if the inputs say that the product type is valid. With
            // type 6 a workstation becomes Microsoft Windows Vista Business Edition, followed by
            // the bitness.
            if (in.m_bProductType && edition.type == in.m_ProductType)
            {
                row(edition.full, edition.brief);
                break;
            }
        }
        addSuffix();
    }
    else if (major == 5 && minor == 2)
    {
        Server2003(in, full, brief);
        addSuffix();
    }
    else if (major == 5 && minor == 1)
    {
        // The personal bit alone separates Home from Professional; other suite bits have no effect
        // on the name.
        bool const home = (r.wSuiteMask & kSuitePersonal) != 0;
        row(home ? L"Windows XP Home Edition" : L"Windows XP Professional", home ? L"XP HE" : L"XP Pro");
        addSuffix();
    }
    else if (major == 5 && minor == 0)
    {
        full += L"Windows 2000 ";
        if (workstation)
            row(L"Professional", L"Pro");
        else if (r.wSuiteMask & kSuiteDatacenter)
            row(L"Datacenter Server", L"DCS");
        else if (r.wSuiteMask & kSuiteEnterprise)
            row(L"Advanced Server", L"AS");
        else
            row(L"Server", L"Svr");
    }

    std::size_t length = 0;
    // The scan is bounded by the array size, so a text that fills the array without a null is
    // still read correctly.
    while (length < sizeof(r.szCSDVersion) / sizeof(r.szCSDVersion[0]) && r.szCSDVersion[length])
        ++length;
    std::wstring const servicePack(r.szCSDVersion, length);
    if (!servicePack.empty())
    {
        full += L" " + servicePack;
        std::size_t const at = servicePack.find(L"Service Pack ");
        // The searched text is 13 characters long, so Service Pack 2 is shortened to SP2. A text
        // without that phrase is appended to brief unchanged.
        if (at != std::wstring::npos)
            brief += L" SP" + servicePack.substr(at + 13);
        else
            brief += L" " + servicePack;
    }
    full += L" (build " + Num(r.dwBuildNumber) + L")";
    // Only the full name is replaced. The short name remains the one derived from the record, so
    // the two can describe the system differently.
    if (in.m_bRegistryName)
        full = in.m_RegistryName;
}
