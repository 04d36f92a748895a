#include "YLogger/YApplicationLog.h"

#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YRegistry/YWinRegistry.h"
#include "YSystem/YSystem.h"
#include "win32/Environment.h"
#include "YStringTools/YStringTools.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
std::wstring Narrow(char const* text)
{
    return YLogFile::FromUtf8(text ? text : "");
}

std::wstring LocalStamp(char const* format)
{
    tzset();
    std::time_t const now = std::time(nullptr);
    std::tm tm{};
    char text[32] = {0};
    if (localtime_r(&now, &tm))
        std::strftime(text, sizeof text, format, &tm);
    return Narrow(text);
}

std::wstring ExecutablePath()
{
    char buffer[PATH_MAX + 1];
    ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? YLogFile::FromUtf8(std::string(buffer, static_cast<std::size_t>(n))) : std::wstring();
}

std::wstring ModuleFolder()
{
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ExecutablePath), &info) || !info.dli_fname)
        return std::wstring();
    char resolved[PATH_MAX + 1];
    std::string path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::wstring() : YLogFile::FromUtf8(path.substr(0, slash + 1));
}

// A variable of the environment; empty when missing or longer than the buffer.
std::wstring Env(char const* name)
{
    wchar_t buffer[1024] = {};
    std::wstring const wide(name, name + std::char_traits<char>::length(name));
    DWORD const n = ::GetEnvironmentVariableW(wide.c_str(), buffer, 1024);
    if (n == 0 || n >= 1024)
        return std::wstring();
    return std::wstring(buffer, n);
}

// The processor name as the system registers it.
std::wstring CpuName()
{
    YWinRegistry registry(HKEY_LOCAL_MACHINE);
    std::wstring name;
    if (!registry.ReadString(std::string("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
                             std::string("ProcessorNameString"), name))
        return std::wstring();
    return name;
}

std::wstring Bytes(unsigned long long count)
{
    return YStringTools::FormatBytes(count, false);
}
} // namespace

void YApplicationLog::LogMonitors(std::wostringstream& stream)
{
    // No screen object here: no monitor lines, the default pixels per inch.
    stream << L"Pixels per inch    - " << 96;
}

bool YApplicationLog::AddHeader(std::wstring const& programName, std::wstring const& versionText)
{
    std::wostringstream header;
    if (!IsOpen() || Position() != m_StartOffset)
        header << L"\r\n";
    header << programName << L" " << versionText << L" - 64 bit" << L" - " << LocalStamp("%d.%m.%Y") << L" - "
           << LocalStamp("%H:%M:%S") << L" - built on - " << Narrow(__DATE__) << L" - " << Narrow(__TIME__) << L"\r\n";
    header << YOSHelper::GetOSName() << L" - " << YOSHelper_MSWindows::GetWindowsVersionNum() << L"\r\n";

    header << (YOSHelper::CurrentUserIsAdmin() ? L"Administrator      - " : L"User               - ")
           << YOSHelper::GetCurrentUserName() << L"\r\n";
    header << L"Process privileges - " << YSystem::ToStr(YSystem::GetProcessIntegrityLevel()) << L"\r\n";
    header << L"CPU                - " << CpuName() << L" (" << Env("PROCESSOR_IDENTIFIER") << L", "
           << Env("NUMBER_OF_PROCESSORS") << L"x" << L", lev. " << Env("PROCESSOR_LEVEL") << L", rev. "
           << Env("PROCESSOR_REVISION") << L")" << L"\r\n";

    unsigned long long total = 0, avail = 0, vtotal = 0;
    struct sysinfo si;
    if (::sysinfo(&si) == 0)
    {
        total = static_cast<unsigned long long>(si.totalram) * si.mem_unit;
        avail = static_cast<unsigned long long>(si.freeram + si.bufferram) * si.mem_unit;
        vtotal = total + static_cast<unsigned long long>(si.totalswap) * si.mem_unit;
    }
    float const used =
        total ? std::round(static_cast<float>(total - avail) * 100.0f / static_cast<float>(total)) : 0.0f;
    header << L"Memory total       - " << Bytes(total) << L" - free - " << Bytes(avail) << L" - used - " << used << L"%"
           << L" - vtotal - " << Bytes(vtotal) << L"\r\n";

    std::wstring const drive = YOSHelper_MSWindows::GetSystemDrive();
    header << L"System drive       - " << drive;
    struct statvfs vfs;
    if (!drive.empty() && ::statvfs(ToUtf8(drive).c_str(), &vfs) == 0)
    {
        unsigned long long const unit = vfs.f_frsize;
        header << L" - total - " << Bytes(vfs.f_blocks * unit) << L" - free - " << Bytes(vfs.f_bfree * unit)
               << L" - user free - " << Bytes(vfs.f_bavail * unit);
    }
    else
        header << L" - error getting disk space";
    header << L"\r\n";

    LogMonitors(header);
    header << L"\r\n";
    header << L"DPI settings       - " << YOSHelper_MSWindows::GetPrimaryScreenScalingPercentage(true) << L"%" << L" ("
           << YOSHelper_MSWindows::GetPrimaryScreenDpiValue(true) << L")" << L"\r\n";
    // No system font metrics here: the two font lines are left out.

    std::wstring antivirus;
    if (YOSHelper_MSWindows::GetRegisteredAntivirusName(antivirus))
        header << L"Antivirus          - " << antivirus << L"\r\n";
    else
        header << L"Antivirus          - unknown" << L"\r\n";

    struct timespec up
    {
    };
    ::clock_gettime(CLOCK_BOOTTIME, &up);
    unsigned long long const ms =
        static_cast<unsigned long long>(up.tv_sec) * 1000ull + static_cast<unsigned long long>(up.tv_nsec) / 1000000ull;
    header << L"Computer up time   - " << ms / 86400000ull << L" days, " << ms / 3600000ull % 24 << L" hours and "
           << ms / 60000ull % 60 << L" minutes" << L"\r\n";

    tzset();
    long const bias = ::timezone / 60;
    header << L"Computer timezone  - " << Narrow(tzname[0]) << L" (UTC" << (bias <= 0 ? L"+" : L"") << -bias / 60
           << L")" << L"\r\n";

    std::wstring const program = ExecutablePath();
    header << L"Program path       - " << program;
    std::wstring const module = ModuleFolder();
    if (module != program)
        header << L"\r\n" << L"Module path        - " << module;
    return AddLine(header.str());
}
