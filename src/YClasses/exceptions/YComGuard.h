#pragma once
// The one guard of every COM method and export: no exception crosses the interface. Whatever is caught (an
// allocation failure included) is written as "Silent exception" and its record, by kind, on the error channel,
// naming the guarded function, its source file and the guard's line; the answer is E_FAIL.
//     return Y_COM_GUARD([&] { ...; return S_OK; });
// Y_COM_GUARD_WITH(policy, body) answers or logs otherwise (an HRESULT converts to a policy with that answer).
// YComGuard::Run takes every part itself, for a record that names another source file or a failure that must
// also clean up.
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "win32/WinTypes.h"

#include <new>

namespace YComGuard
{
// What a guard does with what it catches.
struct IPolicy
{
    IPolicy(HRESULT failure = E_FAIL, bool silentLine = true, HRESULT outOfMemory = S_OK)
        : m_Failure(failure), m_SilentLine(silentLine), m_OutOfMemory(outOfMemory)
    {
    }
    HRESULT m_Failure;     // the answer
    bool m_SilentLine;     // "Silent exception" before the record
    HRESULT m_OutOfMemory; // when not S_OK: the answer to an allocation failure, which is not logged
};

inline void NoCleanup() {}

// Inside a catch clause only.
inline bool IsAllocationFailure()
{
    try
    {
        throw;
    }
    catch (std::bad_alloc&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// The cleanup runs after the record; what it throws is dropped.
template <class Body, class Cleanup = void (*)()>
HRESULT Run(char const* function, char const* file, int line, IPolicy const& policy, Body&& body,
            Cleanup&& cleanup = &NoCleanup)
{
    try
    {
        return body();
    }
    catch (...)
    {
        if (policy.m_OutOfMemory != S_OK && IsAllocationFailure())
            return policy.m_OutOfMemory;
        if (policy.m_SilentLine)
            LogCurrentException(LOG_CH_ERROR, false, function, file, line);
        else
            LogCurrentExceptionRecord(LOG_CH_ERROR, false, function, file, line);
        try
        {
            cleanup();
        }
        catch (...)
        {
        }
        return policy.m_Failure;
    }
}
} // namespace YComGuard

#define Y_COM_GUARD(...) ::YComGuard::Run(__func__, Y_SRC_FILE, __LINE__, E_FAIL, __VA_ARGS__)
#define Y_COM_GUARD_WITH(policy, ...) ::YComGuard::Run(__func__, Y_SRC_FILE, __LINE__, (policy), __VA_ARGS__)
