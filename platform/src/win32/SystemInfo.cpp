/*
 * Answers Win32 questions about the system version, processor and memory page from uname, sysconf,
 * sysfs and the scheduler. The version calls share FillVersion, which reports the kernel's release
 * numbers as the Windows version. GetLogicalProcessorInformation builds its records afresh on each
 * call: OnlineCpus lists the processors and Topology groups them by core and package into bit
 * masks. Where a source cannot be read, fallback values are used instead of an error.
 */
#include "win32/SystemInfo.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Takes up to three numbers separated by dots from the release text: "6.8.0-45-generic" gives 6, 8
// and 0. Parts that are missing stay 0, as all do when uname fails.
void KernelNumbers(DWORD& major, DWORD& minor, DWORD& build)
{
    major = minor = build = 0;
    struct utsname u;
    if (::uname(&u) != 0)
        return;
    DWORD* parts[3] = {&major, &minor, &build};
    char const* p = u.release;
    for (int i = 0; i < 3 && *p; ++i)
    {
        char* end = nullptr;
        unsigned long const value = std::strtoul(p, &end, 10);
        // strtoul leaves end at p when there is no digit, which tells a missing number from a real
        // 0.
        if (end == p)
            break;
        *parts[i] = static_cast<DWORD>(value);
        p = end;
        if (*p != '.')
            break;
        ++p;
    }
}

bool FillVersion(OSVERSIONINFOEXW* info)
{
    if (!info)
        return false;
    // The caller must set the size field first, since it tells which structure was passed. The
    // short form ends at szCSDVersion, so the fields behind it may be written only when full is
    // true.
    DWORD const size = info->dwOSVersionInfoSize;
    bool const full = size == OSVERSIONINFOEXW_WINDOWS_SIZE || size == sizeof(OSVERSIONINFOEXW);
    if (!full && size != OSVERSIONINFOW_WINDOWS_SIZE)
        return false;
    KernelNumbers(info->dwMajorVersion, info->dwMinorVersion, info->dwBuildNumber);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    if (full)
    {
        info->wServicePackMajor = 0;
        info->wServicePackMinor = 0;
        info->wSuiteMask = 0;
        info->wProductType = VER_NT_WORKSTATION;
        info->wReserved = 0;
    }
    return true;
}

WORD Architecture()
{
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

// A failed read can still change value: text that is not a number sets it to 0. Callers must
// therefore restore their default after a false result.
bool ReadNumber(std::string const& path, long& value)
{
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

// The logical processors listed in /sys/devices/system/cpu/online ("0-3,8").
std::vector<int> OnlineCpus()
{
    std::vector<int> cpus;
    std::ifstream in("/sys/devices/system/cpu/online");
    std::string text;
    if (in && std::getline(in, text))
    {
        char const* p = text.c_str();
        while (*p)
        {
            char* end = nullptr;
            long const first = std::strtol(p, &end, 10);
            if (end == p)
                break;
            // A single number is handled as a range of itself, so "0-3,8" gives 0, 1, 2, 3 and 8.
            long last = first;
            p = end;
            if (*p == '-')
            {
                last = std::strtol(p + 1, &end, 10);
                p = end;
            }
            // The fixed bound keeps an absurd range in the text from filling memory.
            for (long c = first; c <= last && c < 4096; ++c)
                cpus.push_back(static_cast<int>(c));
            if (*p == ',')
                ++p;
            else
                break;
        }
    }
    // Without a usable list the processors are numbered from 0 up to the online count, with at
    // least one, so the result is never empty.
    if (cpus.empty())
    {
        long const n = ::sysconf(_SC_NPROCESSORS_ONLN);
        for (long c = 0; c < (n > 0 ? n : 1); ++c)
            cpus.push_back(static_cast<int>(c));
    }
    return cpus;
}

// One record for each core, then one for each package; no cache or NUMA records are made.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> Topology()
{
    std::map<std::pair<long, long>, ULONG_PTR> cores;
    std::map<long, ULONG_PTR> packages;
    for (int cpu : OnlineCpus())
    {
        // The masks have no bit for processor 64 and above. The kernel lists processors in
        // ascending order, so the rest can be skipped too.
        if (cpu >= 64)
            break;
        std::string const base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        long package = 0;
        // A processor whose core_id cannot be read counts as a core of its own.
        long core = cpu;
        if (!ReadNumber(base + "physical_package_id", package))
            package = 0;
        if (!ReadNumber(base + "core_id", core))
            core = cpu;
        ULONG_PTR const bit = static_cast<ULONG_PTR>(1) << cpu;
        // Core ids repeat between packages, so the key needs both numbers. Processors 0 and 4 on
        // the same core of one package give the mask 0x11.
        cores[{package, core}] |= bit;
        packages[package] |= bit;
    }
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> out;
    for (auto const& [key, mask] : cores)
    {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
        entry.ProcessorMask = mask;
        entry.Relationship = RelationProcessorCore;
        // mask & (mask - 1) clears the lowest bit, so it is nonzero only when several processors
        // share the core: 0x11 & 0x10 is 0x10, and the flag becomes 1.
        entry.ProcessorCore.Flags = (mask & (mask - 1)) ? 1 : 0;
        out.push_back(entry);
    }
    for (auto const& [key, mask] : packages)
    {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
        entry.ProcessorMask = mask;
        entry.Relationship = RelationProcessorPackage;
        out.push_back(entry);
    }
    return out;
}
} // namespace

BOOL GetVersionExW(OSVERSIONINFOEXW* info)
{
    if (!FillVersion(info))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

LONG RtlGetVersion(OSVERSIONINFOEXW* info)
{
    // STATUS_INVALID_PARAMETER
    return FillVersion(info) ? 0 : static_cast<LONG>(0xC000000Du);
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = Architecture();
    long const page = ::sysconf(_SC_PAGESIZE);
    info->dwPageSize = static_cast<DWORD>(page > 0 ? page : 4096);
    info->dwAllocationGranularity = 65536;
    long const n = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = static_cast<DWORD>(n > 0 ? n : 1);
    // The mask has 64 bits at most, so processors beyond that are in the count but not in the
    // mask. A count of 8 gives 0xFF.
    for (DWORD i = 0; i < info->dwNumberOfProcessors && i < 64; ++i)
        info->dwActiveProcessorMask |= static_cast<DWORD_PTR>(1) << i;
}

void GetNativeSystemInfo(SYSTEM_INFO* info)
{
    GetSystemInfo(info);
}

// Counts the processors the calling thread may run on, which can be fewer than are online: a
// process bound to 2 of 8 gets 2. The online count serves only when the affinity cannot be read.
unsigned platform::ProcessorsToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    long const n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<unsigned>(n > 0 ? n : 1);
}

BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length)
{
    if (!length)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> const entries = Topology();
    DWORD const needed = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    // Callers first ask with a null buffer, take the size from length and call again. The topology
    // is read anew each time, so the second call can fail the same way if processors came online
    // in between.
    if (!buffer || *length < needed)
    {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, entries.data(), needed);
    *length = needed;
    return TRUE;
}
