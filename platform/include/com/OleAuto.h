// GUID text forms, UUIDs, BSTRs and OLE initialisation.
#pragma once

#include "com/Unknwn.h"
#include "win32/WinTypes.h"

using UUID = GUID;
using RPC_STATUS = LONG;
using RPC_CSTR = unsigned char*;
using LPOLESTR = wchar_t*;
using BSTR = wchar_t*;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;
constexpr RPC_STATUS RPC_S_UUID_LOCAL_ONLY = 1824;

// A random (version 4) UUID from getrandom; RPC_S_UUID_NO_ADDRESS when no random bytes can be had.
RPC_STATUS UuidCreate(UUID* uuid);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case; free it with RpcStringFreeA.
RPC_STATUS UuidToStringA(UUID const* uuid, RPC_CSTR* text);
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; free it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);

// A BSTR: the length in bytes before the text, the text NUL-terminated.
BSTR SysAllocString(wchar_t const* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// COM on the calling thread as a single-threaded apartment.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
