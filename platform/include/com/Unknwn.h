// GUIDs and IUnknown, laid out and numbered as Windows has them.
#pragma once

#include "win32/WinTypes.h"

#include <cstring>

// Defines the 16-byte GUID with its comparisons, and the two root interfaces of COM. An object is
// reached by asking QueryInterface for an id, and is held by a count that AddRef raises and
// Release lowers.
struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = GUID const&;
using REFIID = IID const&;
using REFCLSID = CLSID const&;

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    // Comparing raw bytes works because the fields (4 + 2 + 2 + 8) fill 16 bytes without padding.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b)
{
    return IsEqualGUID(a, b);
}
inline bool operator==(GUID const& a, GUID const& b)
{
    return IsEqualGUID(a, b);
}
inline bool operator!=(GUID const& a, GUID const& b)
{
    return !IsEqualGUID(a, b);
}

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Methods in the Windows vtable order.
struct IUnknown
{
    // On success the caller owns a new reference and must Release it.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : public IUnknown
{
    // By COM's rules a non-null pUnkOuter asks for aggregation.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
