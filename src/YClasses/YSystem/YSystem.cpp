/*
 * Answers questions about processes and the processor through Win32 calls, and turns
 * pseudo-handles into real ones. The integrity level goes through three steps: the free function
 * reads the raw number from the process token, IntegrityLevelOfRID maps it to an enum value, and
 * ToStr names that value. The parent lookup walks a process snapshot, and the processor counts are
 * summed from a table of records. No state is kept between calls; handles opened for a query are
 * closed before it returns.
 */
#include "YSystem/YSystem.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "win32/Heap.h"
#include "win32/Process.h"
#include "win32/Security.h"
#include "win32/SystemInfo.h"

#include <cstring>
#include <vector>

DWORD GetProcessIntegrityLevel(DWORD processId, DWORD& rid)
{
    // 0 is also the raw value of the untrusted level, so a caller has to check the returned error
    // code before it believes the RID.
    rid = 0;
    HANDLE const process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process)
        return ::GetLastError();
    DWORD result = ERROR_SUCCESS;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        result = ::GetLastError();
    else
    {
        DWORD length = 0;
        // This call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER, which
        // leaves the needed size in length. Any other error ends the query.
        if (!::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &length) &&
            ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            result = ::GetLastError();
        else
        {
            void* const block = ::HeapAlloc(::GetProcessHeap(), 0, length);
            if (!block)
                result = ::GetLastError();
            else
            {
                if (length < sizeof(TOKEN_MANDATORY_LABEL) ||
                    !::GetTokenInformation(token, TokenIntegrityLevel, block, length, &length))
                    result = length < sizeof(TOKEN_MANDATORY_LABEL) ? ERROR_INSUFFICIENT_BUFFER : ::GetLastError();
                else
                {
                    // The SID lies inside block, so the level must be copied to rid before the
                    // block is freed. The level is the last sub-authority: for S-1-16-8192 the
                    // count is 1, index 0 is read and rid becomes 8192, the medium level.
                    PSID const sid = static_cast<TOKEN_MANDATORY_LABEL*>(block)->Label.Sid;
                    PUCHAR const count = ::GetSidSubAuthorityCount(sid);
                    // A label without sub-authority has no level to read.
                    PDWORD const value = count && *count > 0 ? ::GetSidSubAuthority(sid, *count - 1u) : nullptr;
                    if (!count)
                        result = ::GetLastError();
                    else if (!value)
                        result = *count == 0 ? ERROR_INVALID_PARAMETER : ::GetLastError();
                    else
                        rid = *value;
                }
                ::HeapFree(::GetProcessHeap(), 0, block);
            }
        }
        ::CloseHandle(token);
    }
    ::CloseHandle(process);
    return result;
}

YSystem::IEProcIntegriyLevel YSystem::IntegrityLevelOfRID(DWORD rid)
{
    switch (rid)
    {
    case SECURITY_MANDATORY_UNTRUSTED_RID:
        return E_PIL_Unknown;
    case SECURITY_MANDATORY_LOW_RID:
        return E_PIL_Low;
    case SECURITY_MANDATORY_MEDIUM_RID:
        return E_PIL_Medium;
    case SECURITY_MANDATORY_MEDIUM_PLUS_RID:
        return E_PIL_MediumPlus;
    case SECURITY_MANDATORY_HIGH_RID:
        return E_PIL_High;
    case SECURITY_MANDATORY_SYSTEM_RID:
        return E_PIL_System;
    case SECURITY_MANDATORY_PROTECTED_PROCESS_RID:
        return E_PIL_Protected;
    // Values between the named levels are not rounded down: 8193 is no match for medium (8192) and
    // ends here.
    default:
        YLogLine(LOG_CH_ERROR) << "Unknown integrity level value detected - " << rid;
        return E_PIL_None;
    }
}

YSystem::IEProcIntegriyLevel YSystem::GetProcessIntegrityLevel()
{
    DWORD rid = 0;
    // The leading :: picks the free function; inside the class the plain name would find only the
    // member without parameters.
    if (::GetProcessIntegrityLevel(::GetCurrentProcessId(), rid) != ERROR_SUCCESS)
        return E_PIL_None;
    return IntegrityLevelOfRID(rid);
}

std::wstring YSystem::ToStr(IEProcIntegriyLevel level)
{
    switch (level)
    {
    case E_PIL_Low:
        return L"Low";
    case E_PIL_Medium:
        return L"Medium";
    case E_PIL_MediumPlus:
        return L"Medium plus";
    case E_PIL_High:
        return L"High";
    case E_PIL_System:
        return L"System";
    case E_PIL_Protected:
        return L"Protected";
    // E_PIL_None and E_PIL_Unknown both end here, so the text cannot tell an untrusted process
    // from a level that could not be read.
    default:
        return L"Unknown";
    }
}

DWORD YSystem::GetParentProcessID(DWORD processId)
{
    HANDLE const snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD parent = 0;
    PROCESSENTRY32 entry;
    std::memset(&entry, 0, sizeof(entry));
    // Process32First fails unless dwSize holds the structure size, so this must follow the memset
    // and precede the loop.
    entry.dwSize = sizeof(entry);
    for (BOOL ok = ::Process32First(snapshot, &entry); ok; ok = ::Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == processId)
        {
            // Windows records this id when the process is created. The parent may have ended
            // since, and its id may belong to another process by now.
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

DWORD YSystem::GetParentProcessID()
{
    return GetParentProcessID(::GetCurrentProcessId());
}

bool YSystem::GetCPUInfo(ICPUInfo& info)
{
    info = ICPUInfo();
    std::vector<BYTE> buffer;
    DWORD length = 0;
    // The first pass offers no buffer and learns the needed length; the next one fills it. A loop
    // rather than two fixed calls also copes with a table that grows in between. On success length
    // holds the bytes written.
    for (;;)
    {
        auto* const entries =
            buffer.empty() ? nullptr : reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(buffer.data());
        if (::GetLogicalProcessorInformation(entries, &length))
            break;
        DWORD const code = ::GetLastError();
        if (code != ERROR_INSUFFICIENT_BUFFER)
        {
            YLogLine(LOG_CH_ERROR) << "GetCPUInfo - FAILED - (" << code << ") "
                                   << YOSHelper_MSWindows::DefErrorMessage(code);
            return false;
        }
        try
        {
            buffer.assign(length, 0);
        }
        catch (std::bad_alloc const&)
        {
            return false;
        }
    }
    std::size_t const count = length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
    for (std::size_t i = 0; i < count; ++i)
    {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry;
        // Copying the record out avoids relying on the byte buffer being aligned for the
        // structure.
        std::memcpy(&entry, buffer.data() + i * sizeof(entry), sizeof(entry));
        if (entry.Relationship == RelationProcessorPackage)
            ++info.m_Packages;
        else if (entry.Relationship == RelationProcessorCore)
        {
            ++info.m_Cores;
            // Each step clears the lowest set bit, so the loop runs once per logical processor of
            // the core: mask 0x3 becomes 0x2, then 0, and adds 2.
            for (ULONG_PTR mask = entry.ProcessorMask; mask; mask &= mask - 1)
                ++info.m_LogicalProcessors;
        }
    }
    return true;
}

HANDLE YSystem::ConvertPseudoToRealHandle(HANDLE handle, bool inheritable)
{
    HANDLE real = nullptr;
    // DUPLICATE_SAME_ACCESS makes the call ignore the access argument, hence the 0 before the
    // inherit flag.
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &real, 0, inheritable ? TRUE : FALSE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return real;
}

HANDLE YSystem::GetCurrentThreadHandle(bool inheritable)
{
    // The pseudo-handle means whichever thread uses it, so the duplication has to run on the very
    // thread the handle is wanted for.
    return ConvertPseudoToRealHandle(::GetCurrentThread(), inheritable);
}

HANDLE YSystem::GetCurrentProcessHandle(bool inheritable)
{
    return ConvertPseudoToRealHandle(::GetCurrentProcess(), inheritable);
}
