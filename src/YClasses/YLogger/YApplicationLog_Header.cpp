#include "YLogger/YApplicationLog.h"

#include "YFileTools/YFileToolsV2.h"
#include "YMemTools/YMemTools.h"
#include "YOSHelper/YOSHelper.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YRegistry/YWinRegistry.h"
#include "YStringTools/YStringTools.h"
#include "YSystem/YSystem.h"
#include "YTime/YTimeTools.h"
#include "win32/Environment.h"
#include "win32/Time.h"

#include <cmath>

std::wostream& operator<<(std::wostream& stream, std::string const& text)
{
    return stream << YStringTools::SafeStrToWStr(text, L"stream");
}

namespace
{
// A variable of the environment; empty when missing or longer than the buffer.
std::wstring Env(wchar_t const* name)
{
    wchar_t buffer[1024] = {};
    DWORD const n = ::GetEnvironmentVariableW(name, buffer, 1024);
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
    // No screen object here: no monitor lines; the pixels per inch of the one default screen.
    stream << L"Pixels per inch    - " << YOSHelper_MSWindows::GetPrimaryScreenDpiValue(false);
}

YApplicationLog::IHeaderFacts YApplicationLog::GatherHeader(std::wstring const& programName,
                                                            std::wstring const& versionText)
{
    IHeaderFacts facts;
    facts.m_Title = programName + L" " + versionText + L" - 64 bit" + L" - ";

    std::wostringstream header;
    header << L" - built on - " << std::string(__DATE__) << L" - " << std::string(__TIME__) << L"\r\n";
    header << YOSHelper::GetOSName() << L" - " << YOSHelper_MSWindows::GetWindowsVersionNum() << L"\r\n";

    header << (YOSHelper::CurrentUserIsAdmin() ? L"Administrator      - " : L"User               - ")
           << YOSHelper::GetCurrentUserName() << L"\r\n";
    header << L"Process privileges - " << YSystem::ToStr(YSystem::GetProcessIntegrityLevel()) << L"\r\n";
    header << L"CPU                - " << CpuName() << L" (" << Env(L"PROCESSOR_IDENTIFIER") << L", "
           << Env(L"NUMBER_OF_PROCESSORS") << L"x" << L", lev. " << Env(L"PROCESSOR_LEVEL") << L", rev. "
           << Env(L"PROCESSOR_REVISION") << L")" << L"\r\n";

    YMemTools::IMemoryStats memory;
    if (!YMemTools::GetMemStats(memory))
        memory = YMemTools::IMemoryStats();
    header << L"Memory total       - " << Bytes(memory.m_TotalPhys) << L" - free - " << Bytes(memory.m_AvailPhys)
           << L" - used - " << std::round(memory.m_PhysUsedPercent) << L"%" << L" - vtotal - "
           << Bytes(memory.m_TotalVirtual) << L"\r\n";

    std::wstring const drive = YOSHelper_MSWindows::GetSystemDrive();
    header << L"System drive       - " << drive;
    try
    {
        YFileToolsV2::IDiskSpace const space = YFileToolsV2::GetDiskSpace(drive);
        std::wstring const total = Bytes(space.m_TotalBytes);
        std::wstring const free = Bytes(space.m_FreeBytes);
        std::wstring const userFree = Bytes(space.m_FreeBytesToCaller);
        header << L" - total - " << total << L" - free - " << free << L" - user free - " << userFree;
    }
    catch (...)
    {
        header << L" - error getting disk space";
    }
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
    facts.m_System = header.str();

    std::wstring const program = YFileToolsV2::GetApplicationFileName();
    facts.m_Paths = L"Program path       - " + program;
    std::wstring const module = YFileToolsV2::GetModulePath();
    if (module != program)
        facts.m_Paths += L"\r\n"
                         L"Module path        - " +
                         module;
    return facts;
}

bool YApplicationLog::AddHeader(std::wstring const& programName, std::wstring const& versionText)
{
    return WriteHeader(GatherHeader(programName, versionText));
}

bool YApplicationLog::WriteHeader(IHeaderFacts const& facts)
{
    std::wostringstream header;
    if (!IsOpen() || Position() != m_StartOffset)
        header << L"\r\n";
    std::tm const now = YTimeTools::GetLocalTime();
    header << facts.m_Title << YTimeTools::DateToStr(now) << L" - " << YTimeTools::HMSToStr(now) << facts.m_System;

    ULONGLONG const ms = ::GetTickCount64();
    header << L"Computer up time   - " << ms / 86400000u << L" days, " << ms / 3600000u % 24 << L" hours and "
           << ms / 60000u % 60 << L" minutes" << L"\r\n";

    TIME_ZONE_INFORMATION zone{};
    ::GetTimeZoneInformation(&zone);
    header << L"Computer timezone  - " << zone.StandardName << L" (UTC" << (zone.Bias <= 0 ? L"+" : L"")
           << -zone.Bias / 60 << L")" << L"\r\n";
    header << facts.m_Paths;
    return AddLine(header.str());
}
