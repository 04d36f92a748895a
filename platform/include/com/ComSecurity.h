// Process-wide COM security. There is no RPC layer here: the first call of the process is only recorded.
#pragma once

#include "com/Unknwn.h"
#include "win32/Acl.h"

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);

struct SOLE_AUTHENTICATION_SERVICE;

// S_OK for the first call of the process, RPC_E_TOO_LATE for every later one; CO_E_NOTINITIALIZED from a thread
// outside any apartment (nothing recorded).
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, SOLE_AUTHENTICATION_SERVICE* asAuthSvc,
                             void* pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);
