// System tools: process facts, integrity level, processor counts and real handles.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// Reads the integrity level (the RID of the token's mandatory label) of a process; 0 or the Win32
// error of the failing step, with the RID left at 0.
DWORD GetProcessIntegrityLevel(DWORD processId, DWORD& rid);

class YSystem
{
public:
    enum IEProcIntegriyLevel : std::int32_t
    {
        E_PIL_None = 0,
        E_PIL_Unknown = 1,
        E_PIL_Low = 2,
        E_PIL_Medium = 3,
        E_PIL_MediumPlus = 4,
        E_PIL_High = 5,
        E_PIL_System = 6,
        E_PIL_Protected = 7
    };

    struct ICPUInfo
    {
        std::uint32_t m_LogicalProcessors = 0;
        std::uint32_t m_Cores = 0;
        std::uint32_t m_Packages = 0;
    };

    // The level of the calling process; E_PIL_None when it cannot be read or matches no level.
    static IEProcIntegriyLevel GetProcessIntegrityLevel();
    // The level's name; "Unknown" outside 1 to 7.
    static std::wstring ToStr(IEProcIntegriyLevel level);
    // The class of a raw level (exact values only); an unmatched one is logged and gives E_PIL_None.
    static IEProcIntegriyLevel IntegrityLevelOfRID(DWORD rid);

    // The parent of a process (of the calling one without argument); 0 when it is not found.
    static DWORD GetParentProcessID(DWORD processId);
    static DWORD GetParentProcessID();

    static bool GetCPUInfo(ICPUInfo& info);

    // Real handles, valid in other threads; the caller closes them. Null on failure.
    static HANDLE ConvertPseudoToRealHandle(HANDLE handle, bool inheritable);
    static HANDLE GetCurrentThreadHandle(bool inheritable);
    static HANDLE GetCurrentProcessHandle(bool inheritable);
};
