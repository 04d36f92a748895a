// PROPVARIANT, its type tags and the calls that initialise and free it.
#pragma once

#include "com/ComMemory.h"
#include "com/Unknwn.h"

#include <cstddef>

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using PROPVAR_PAD1 = WORD;

// VARENUM
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_FILETIME = 64;
constexpr VARTYPE VT_BLOB = 65;
constexpr VARTYPE VT_CLSID = 72;
constexpr VARTYPE VT_VECTOR = 0x1000;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);

struct BLOB
{
    ULONG cbSize;
    BYTE* pBlobData;
};

// Counted arrays of the vector types; elements come from CoTaskMemAlloc.
#define VQ_PROPVAR_CA(name, type)                                                                                      \
    struct name                                                                                                        \
    {                                                                                                                  \
        ULONG cElems;                                                                                                  \
        type* pElems;                                                                                                  \
    }
VQ_PROPVAR_CA(CAC, CHAR);
VQ_PROPVAR_CA(CAUB, BYTE);
VQ_PROPVAR_CA(CAI, SHORT);
VQ_PROPVAR_CA(CAUI, USHORT);
VQ_PROPVAR_CA(CAL, LONG);
VQ_PROPVAR_CA(CAUL, ULONG);
VQ_PROPVAR_CA(CAH, LARGE_INTEGER);
VQ_PROPVAR_CA(CAUH, ULARGE_INTEGER);
VQ_PROPVAR_CA(CAFLT, float);
VQ_PROPVAR_CA(CADBL, double);
VQ_PROPVAR_CA(CAFILETIME, FILETIME);
VQ_PROPVAR_CA(CACLSID, CLSID);
VQ_PROPVAR_CA(CALPSTR, LPSTR);
VQ_PROPVAR_CA(CALPWSTR, LPWSTR);
#undef VQ_PROPVAR_CA

// Laid out as on 64-bit Windows: an 8-byte header and a 16-byte value union (24 bytes).
struct tagPROPVARIANT
{
    VARTYPE vt;
    PROPVAR_PAD1 wReserved1;
    PROPVAR_PAD1 wReserved2;
    PROPVAR_PAD1 wReserved3;
    union {
        CHAR cVal;
        BYTE bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LARGE_INTEGER hVal;
        ULARGE_INTEGER uhVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        FILETIME filetime;
        CLSID* puuid;
        BLOB blob;
        LPSTR pszVal;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        CAC cac;
        CAUB caub;
        CAI cai;
        CAUI caui;
        CAL cal;
        CAUL caul;
        CAH cah;
        CAUH cauh;
        CAFLT caflt;
        CADBL cadbl;
        CAFILETIME cafiletime;
        CACLSID cauuid;
        CALPSTR calpstr;
        CALPWSTR calpwstr;
    };
};
using PROPVARIANT = tagPROPVARIANT;
using LPPROPVARIANT = PROPVARIANT*;
using REFPROPVARIANT = PROPVARIANT const&;

// Zeroes the whole value (VT_EMPTY).
inline void PropVariantInit(PROPVARIANT* pvar)
{
    *pvar = PROPVARIANT{};
}

namespace platform
{
// Size of one element of a scalar type (of a vector of them), 0 for types without fixed-size elements.
inline std::size_t PropVariantScalarSize(VARTYPE base)
{
    switch (base)
    {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_FILETIME:
        return 8;
    case VT_CLSID:
        return sizeof(CLSID);
    default:
        return 0;
    }
}
} // namespace platform

// Frees what the value owns (strings, vectors, blobs, interfaces) and leaves it VT_EMPTY.
// A type it does not know answers DISP_E_BADVARTYPE and leaves the value as it was.
// Defined here, so that a program holding only these headers frees the values the module hands out.
inline HRESULT PropVariantClear(PROPVARIANT* pvar)
{
    if (pvar == nullptr)
        return S_OK;
    VARTYPE const vt = pvar->vt;
    if (vt == VT_EMPTY || vt == VT_NULL ||
        ((vt & VT_VECTOR) == 0 && platform::PropVariantScalarSize(vt) != 0 && vt != VT_CLSID))
    {
        PropVariantInit(pvar);
        return S_OK;
    }
    switch (vt)
    {
    case VT_LPSTR:
        CoTaskMemFree(pvar->pszVal);
        break;
    case VT_LPWSTR:
        CoTaskMemFree(pvar->pwszVal);
        break;
    case VT_CLSID:
        CoTaskMemFree(pvar->puuid);
        break;
    case VT_BLOB:
        CoTaskMemFree(pvar->blob.pBlobData);
        break;
    case VT_UNKNOWN:
        if (pvar->punkVal)
            pvar->punkVal->Release();
        break;
    case VT_VECTOR | VT_LPSTR:
        for (ULONG i = 0; i < pvar->calpstr.cElems; ++i)
            CoTaskMemFree(pvar->calpstr.pElems[i]);
        CoTaskMemFree(pvar->calpstr.pElems);
        break;
    case VT_VECTOR | VT_LPWSTR:
        for (ULONG i = 0; i < pvar->calpwstr.cElems; ++i)
            CoTaskMemFree(pvar->calpwstr.pElems[i]);
        CoTaskMemFree(pvar->calpwstr.pElems);
        break;
    default:
        if ((vt & VT_VECTOR) && (vt & ~VT_VECTOR) < VT_VECTOR && platform::PropVariantScalarSize(vt & ~VT_VECTOR) != 0)
        {
            CoTaskMemFree(pvar->caub.pElems);
            break;
        }
        return DISP_E_BADVARTYPE;
    }
    PropVariantInit(pvar);
    return S_OK;
}
// Deep copy into an uninitialised destination.
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, PROPVARIANT const* pvarSrc);
