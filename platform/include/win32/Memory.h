// Memory status of the machine and memory counters of the current process.
#pragma once

#include "win32/WinTypes.h"

#include <string>

// Physical memory from /proc/meminfo (MemTotal, MemAvailable), inside a memory group (cgroup) no more than the group
// leaves: the total at most the group's limit, the available memory at most the limit less what the group uses (its
// working set, MemoryGroupFigures), and the load from those two; the page file is the swap space
// (0 when the machine has none); the virtual figures are the process's user address space, or the address-space
// limit set on the process (RLIMIT_AS) when that is smaller, less what it maps.
struct MEMORYSTATUSEX
{
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

// dwLength must be sizeof(MEMORYSTATUSEX), else ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);

// Counters of a process from /proc/self/status (VmRSS, VmHWM, VmSwap) and /proc/self/stat.
struct PROCESS_MEMORY_COUNTERS
{
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};
using PPROCESS_MEMORY_COUNTERS = PROCESS_MEMORY_COUNTERS*;

// Only the current process (GetCurrentProcess() or its id's handle) can be asked; others give ERROR_ACCESS_DENIED.
BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb);

// The pseudo handle of the current process ((HANDLE)-1; defined with the module functions).
HANDLE GetCurrentProcess();

// Local heap blocks (buffers the system allocates for its callers, as FormatMessage's).
using HLOCAL = void*;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);

namespace platform
{
// The address space the process may still map under its address-space limit (RLIMIT_AS): the limit less what it maps
// now (0 when it maps more). False when no limit is set, and room is then left alone.
bool AddressSpaceRoom(ULONGLONG& room);
// The pages of the process that were written and that another process maps too (/proc/self/smaps_rollup's
// Shared_Dirty): in a child made by fork, those it still shares with its parent or its siblings, each of which a write
// by one of them copies. False when they cannot be read.
bool SharedWrittenBytes(ULONGLONG& bytes);

// Gives the pages of the allocator's free heap memory back to the system (malloc_trim): freed blocks that the heaps
// keep for later allocations, which count as used in a memory group until then.
void GiveBackFreeHeapPages();

// The memory group (cgroup) the process is in, as /proc/self/cgroup names it (cgroup v1's memory controller, else v2),
// found through /proc/self/mountinfo; in a cgroup namespace that sees a mount made outside it (the mount's root "/.."),
// the folder below that mount whose cgroup.procs lists the process. Its figures: the smallest memory limit of the group
// and of the groups above it (in v2 memory.max or memory.high, whichever is lower), and what counts against it now, so
// that limit less usage is the least room any of those groups leaves. What a group uses is its working set: its usage
// less the page cache the kernel reclaims before it kills (memory.stat's file pages on the active and inactive lists,
// dirty and under writeback ones among them, less those mapped; v1's total_* figures). False when no group limits the
// process's memory, and the figures are then left alone.
bool MemoryGroupFigures(ULONGLONG& limit, ULONGLONG& usage, std::string* unfound = nullptr);
// The same, with every file read under root: /proc/self/cgroup, /proc/self/mountinfo and the mount points mountinfo
// names (tests point it at trees of their own). unfound, when given, receives what was named but not found: a group
// of a namespace that no folder of the mount lists.
bool MemoryGroupFiguresUnder(std::string const& root, ULONGLONG& limit, ULONGLONG& usage,
                             std::string* unfound = nullptr);
// Whether a limit applied when the process's own group's figures were last read (MemoryGroupFigures, or
// MemoryGroupFiguresUnder with no root); false before they were.
bool MemoryGroupLimited();
// The folder of that group, whatever its limit, and whether it is of cgroup v2; false when none is found.
bool MemoryGroupFolder(std::string& folder, bool& v2);
// The same with every file read under root.
bool MemoryGroupFolderUnder(std::string const& root, std::string& folder, bool& v2);
// Whether the process is frozen: in a cgroup v1 freezer group that is FROZEN or FREEZING, or a cgroup v2 group whose
// cgroup.events says "frozen 1" (as `docker pause` and service managers freeze them), as this process's view of the
// hierarchies shows its group.
bool ProcessFrozen(DWORD pid);
} // namespace platform
