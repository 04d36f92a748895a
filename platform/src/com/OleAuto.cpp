#include "com/OleAuto.h"

#include "com/ComBase.h"
#include "com/ComMemory.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace
{
void Format(GUID const& g, char* out, std::size_t size, bool upper, bool braces)
{
    char const* const form = upper ? "%s%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X%s"
                                   : "%s%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s";
    std::snprintf(out, size, form, braces ? "{" : "", static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0],
                  g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
                  braces ? "}" : "");
}
} // namespace

RPC_STATUS UuidCreate(UUID* uuid)
{
    if (!uuid)
        return ERROR_INVALID_PARAMETER;
    BYTE bytes[16];
    std::size_t got = 0;
    while (got < sizeof(bytes))
    {
        ssize_t const n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return RPC_S_UUID_NO_ADDRESS;
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(uuid, bytes, sizeof(bytes));
    uuid->Data3 = static_cast<WORD>((uuid->Data3 & 0x0FFF) | 0x4000);   // version 4
    uuid->Data4[0] = static_cast<BYTE>((uuid->Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(UUID const* uuid, RPC_CSTR* text)
{
    if (!uuid || !text)
        return ERROR_INVALID_PARAMETER;
    auto* const out = static_cast<char*>(std::malloc(37));
    if (!out)
        return RPC_S_OUT_OF_MEMORY;
    Format(*uuid, out, 37, false, false);
    *text = reinterpret_cast<RPC_CSTR>(out);
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text)
{
    if (text)
    {
        std::free(*text);
        *text = nullptr;
    }
    return RPC_S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    if (!text)
        return E_INVALIDARG;
    char narrow[39];
    Format(clsid, narrow, sizeof(narrow), true, true);
    auto* const out = static_cast<wchar_t*>(::CoTaskMemAlloc(sizeof(narrow) * sizeof(wchar_t)));
    if (!out)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < sizeof(narrow); ++i)
        out[i] = static_cast<wchar_t>(narrow[i]);
    *text = out;
    return S_OK;
}

BSTR SysAllocString(wchar_t const* text)
{
    if (!text)
        return nullptr;
    std::size_t const n = std::wcslen(text);
    auto* const block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (n + 1) * sizeof(wchar_t)));
    if (!block)
        return nullptr;
    DWORD const bytes = static_cast<DWORD>(n * sizeof(wchar_t));
    std::memcpy(block, &bytes, sizeof(bytes));
    auto* const out = reinterpret_cast<wchar_t*>(block + sizeof(DWORD));
    std::memcpy(out, text, (n + 1) * sizeof(wchar_t));
    return out;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    DWORD bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof(bytes));
    return bytes / sizeof(wchar_t);
}

HRESULT OleInitialize(LPVOID)
{
    return ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void OleUninitialize()
{
    ::CoUninitialize();
}
