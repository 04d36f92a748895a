// System version and processor facts. The version record carries the kernel's release numbers
// (uname) on the NT platform id, as a workstation, without service pack.
#pragma once

#include "win32/WinTypes.h"

struct OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// The record sizes as Windows counts them (UTF-16 service-pack text): the full and the short form.
constexpr DWORD OSVERSIONINFOEXW_WINDOWS_SIZE = 284;
constexpr DWORD OSVERSIONINFOW_WINDOWS_SIZE = 276;

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

// The size field must be one of the two Windows sizes or sizeof(OSVERSIONINFOEXW); the short form
// fills the fields up to the service-pack text only.
BOOL GetVersionExW(OSVERSIONINFOEXW* info);
// The same record; 0 (STATUS_SUCCESS) or an NTSTATUS error.
LONG RtlGetVersion(OSVERSIONINFOEXW* info);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SYSTEM_INFO
{
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

void GetSystemInfo(SYSTEM_INFO* info);
void GetNativeSystemInfo(SYSTEM_INFO* info);

namespace platform
{
// The processors the calling thread may run on (its CPU affinity, as `nproc` counts them: a process pinned with taskset
// or in a container's cpuset runs on fewer than the machine has); at least 1.
unsigned ProcessorsToRunOn();
} // namespace platform

enum LOGICAL_PROCESSOR_RELATIONSHIP : int
{
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
    RelationGroup = 4
};

struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION
{
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union {
        struct
        {
            BYTE Flags;
        } ProcessorCore;
        struct
        {
            DWORD NodeNumber;
        } NumaNode;
        ULONGLONG Reserved[2];
    };
};
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32, "the 64-bit record");

// One core entry per physical core and one package entry per package, for the first 64 logical
// processors, from /sys/devices/system/cpu. The length is in bytes; a buffer too small answers
// ERROR_INSUFFICIENT_BUFFER with the length needed.
BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length);
