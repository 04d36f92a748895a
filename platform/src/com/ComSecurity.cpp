/*
 * Accepts COM security setup once per process and ignores the settings passed. A call from a
 * thread outside an apartment fails without using up that one chance; the atomic exchange lets a
 * single caller get S_OK.
 */
#include "com/ComSecurity.h"

#include "com/ComBase.h"

#include <atomic>

namespace
{
std::atomic<bool> g_SecuritySet{false};
} // namespace

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD, void*,
                             DWORD, void*)
{
    DWORD model = 0;
    CoGetThreadApartmentState(&model, nullptr);
    if (model == 0)
        return CO_E_NOTINITIALIZED;
    return g_SecuritySet.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}
