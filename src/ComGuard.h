#pragma once
// The one guard of the module's exports and COM methods: no exception crosses the interface. Whatever is caught
// (an allocation failure included) is written as "Silent exception" and its record, by kind, on the error channel,
// naming the guarded function, its source file and the guard's line; the answer is E_FAIL.
//     return Y_COM_GUARD([&] { ...; return S_OK; });
// Y_COM_GUARD_ANSWER(answer, body) answers another HRESULT. YComGuard::Run takes every part itself, for a record
// that names another source file or a failure that must also clean up.
#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "win32/WinTypes.h"

namespace YComGuard
{
inline void NoCleanup() {}

// The cleanup runs after the record; what it throws is dropped.
template <class Body, class Cleanup = void (*)()>
HRESULT Run(char const* function, char const* file, int line, HRESULT failure, Body&& body,
            Cleanup&& cleanup = &NoCleanup)
{
    try
    {
        return body();
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, function, file, line);
        try
        {
            cleanup();
        }
        catch (...)
        {
        }
        return failure;
    }
}
} // namespace YComGuard

#define Y_COM_GUARD(...) ::YComGuard::Run(__func__, Y_SRC_FILE, __LINE__, E_FAIL, __VA_ARGS__)
#define Y_COM_GUARD_ANSWER(answer, ...) ::YComGuard::Run(__func__, Y_SRC_FILE, __LINE__, (answer), __VA_ARGS__)
