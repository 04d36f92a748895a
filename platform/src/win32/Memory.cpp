/*
 * Answers Win32 memory queries from the kernel's /proc files and the process's resource limits,
 * and maps LocalAlloc and LocalFree onto the C heap. ReadKbFile does the parsing for most figures:
 * each caller passes a visitor that picks out the keys it wants, already converted to bytes.
 * GlobalMemoryStatusEx narrows the machine's figures to the memory group's, so a confined process
 * sees the room it really has. Nothing is cached; each query reads the files again.
 */
#include "win32/Memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The user address space of a 64-bit process (47 bits on x86-64 and the common arm64 layouts).
constexpr ULONGLONG UserAddressSpace = 1ull << 47;

// Reads "Key:   <number> kB" lines; answers false when the file cannot be read.
template <class Visit> bool ReadKbFile(char const* path, Visit visit)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        auto const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Lines whose value does not start with a number are skipped. The others are scaled by
        // 1024 whatever their unit, so "VmRSS: 1234 kB" arrives as 1263616, and visitors must pick
        // keys that are given in kB.
        std::istringstream value(line.substr(colon + 1));
        unsigned long long kb = 0;
        if (value >> kb)
            visit(line.substr(0, colon), kb * 1024ull);
    }
    return true;
}

// Gives 0 when the size cannot be read, which callers then treat as nothing used.
ULONGLONG ProcessVirtualSize()
{
    ULONGLONG size = 0;
    ReadKbFile("/proc/self/status", [&](std::string const& key, unsigned long long bytes) {
        if (key == "VmSize")
            size = bytes;
    });
    return size;
}

// The address-space limit of the process; false when none is set.
bool AddressSpaceLimit(ULONGLONG& limit)
{
    struct rlimit current = {};
    if (::getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return false;
    limit = static_cast<ULONGLONG>(current.rlim_cur);
    return true;
}
} // namespace

// False means no limit is set, and room is left untouched. Use at or above the limit gives 0,
// since the unsigned subtraction would otherwise wrap to a huge figure.
bool platform::AddressSpaceRoom(ULONGLONG& room)
{
    ULONGLONG limit = 0;
    if (!AddressSpaceLimit(limit))
        return false;
    ULONGLONG const used = ProcessVirtualSize();
    room = used < limit ? limit - used : 0;
    return true;
}

// The argument 0 asks glibc to keep no spare space at the top of the heap.
void platform::GiveBackFreeHeapPages()
{
    ::malloc_trim(0);
}

// Returns false both when the file cannot be read and when it lacks the key; bytes is then
// unchanged.
bool platform::SharedWrittenBytes(ULONGLONG& bytes)
{
    bool found = false;
    ReadKbFile("/proc/self/smaps_rollup", [&](std::string const& key, unsigned long long figure) {
        if (key == "Shared_Dirty")
        {
            bytes = figure;
            found = true;
        }
    });
    return found;
}

// The caller must set dwLength beforehand. On failure the structure is not written.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG total = 0, available = 0, free = 0, swapTotal = 0, swapFree = 0;
    // Tells a missing MemAvailable line from one that reads 0; only the missing one falls back to
    // MemFree.
    bool haveAvailable = false;
    bool const read = ReadKbFile("/proc/meminfo", [&](std::string const& key, unsigned long long bytes) {
        if (key == "MemTotal")
            total = bytes;
        else if (key == "MemAvailable")
        {
            available = bytes;
            haveAvailable = true;
        }
        else if (key == "MemFree")
            free = bytes;
        else if (key == "SwapTotal")
            swapTotal = bytes;
        else if (key == "SwapFree")
            swapFree = bytes;
    });
    if (!read || total == 0)
    {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    if (!haveAvailable)
        available = free;
    // Inside a memory group the process has no more than the group leaves.
    ULONGLONG groupLimit = 0, groupUsage = 0;
    if (platform::MemoryGroupFigures(groupLimit, groupUsage))
    {
        // With 16 GiB in the machine, 10 GiB available, and a group limit of 4 GiB with 1 GiB
        // used, this gives a total of 4 GiB and 3 GiB available, hence a load of 25.
        total = std::min(total, groupLimit);
        available = std::min(available, groupLimit > groupUsage ? groupLimit - groupUsage : 0);
    }
    // Keeps total - available from wrapping in the load calculation below.
    if (available > total)
        available = total;
    if (swapFree > swapTotal)
        swapFree = swapTotal;

    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    // The total can still be 0 here, despite the earlier check, if the group's limit is 0.
    status->dwMemoryLoad = total == 0 ? 100
                                      : static_cast<DWORD>(std::lround(100.0 * static_cast<double>(total - available) /
                                                                       static_cast<double>(total)));
    status->ullTotalPageFile = swapTotal;
    status->ullAvailPageFile = swapFree;
    ULONGLONG limit = 0;
    status->ullTotalVirtual = AddressSpaceLimit(limit) && limit < UserAddressSpace ? limit : UserAddressSpace;
    ULONGLONG const used = ProcessVirtualSize();
    status->ullAvailVirtual = used < status->ullTotalVirtual ? status->ullTotalVirtual - used : 0;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

// Serves the calling process alone, recognised by comparing with GetCurrentProcess(). A larger cb
// is accepted, but just the basic structure is filled, and the caller's copy is written only once
// the status file has been read.
BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb)
{
    if (counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (process != GetCurrentProcess())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    PROCESS_MEMORY_COUNTERS result{};
    result.cb = sizeof(PROCESS_MEMORY_COUNTERS);
    bool const read = ReadKbFile("/proc/self/status", [&](std::string const& key, unsigned long long bytes) {
        if (key == "VmRSS")
            result.WorkingSetSize = bytes;
        else if (key == "VmHWM")
            result.PeakWorkingSetSize = bytes;
        else if (key == "VmSwap")
            result.PagefileUsage = result.PeakPagefileUsage = bytes;
    });
    if (!read)
    {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    // Page faults: minor and major counts of /proc/self/stat (fields 10 and 12, after the command name).
    std::ifstream stat("/proc/self/stat");
    std::string text;
    if (std::getline(stat, text))
    {
        // The command name may itself contain spaces and parentheses, as in "42 (a) b) S 1", so
        // the last one marks its end.
        auto const close = text.rfind(')');
        if (close != std::string::npos)
        {
            std::istringstream fields(text.substr(close + 1));
            std::string field;
            unsigned long long minor = 0, major = 0;
            // Counting starts at 3 because the pid and the command name, fields 1 and 2, lie
            // before the cut.
            for (int index = 3; fields >> field; ++index)
            {
                if (index == 10)
                    minor = std::strtoull(field.c_str(), nullptr, 10);
                else if (index == 12)
                {
                    major = std::strtoull(field.c_str(), nullptr, 10);
                    break;
                }
            }
            result.PageFaultCount = static_cast<DWORD>(minor + major);
        }
    }
    *counters = result;
    return TRUE;
}

// The handle is the heap pointer itself, and flags other than LMEM_ZEROINIT have no effect. A
// request for 0 bytes allocates 1, so that null always means failure.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    void* memory =
        (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// Takes pointers from LocalAlloc; null is allowed, as free ignores it. Returning null is the Win32
// sign of success.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
