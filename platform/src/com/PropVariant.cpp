#include "com/ComMemory.h"
#include "com/PropIdl.h"
#include "com/PropVarUtil.h"

#include <cstring>
#include <cwchar>

namespace
{
template <class C> C* DupString(C const* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    C* copy = static_cast<C*>(CoTaskMemAlloc((n + 1) * sizeof(C)));
    if (copy)
        std::memcpy(copy, s, (n + 1) * sizeof(C));
    return copy;
}

template <class T> HRESULT CopyElems(T const* items, ULONG count, T*& out)
{
    out = nullptr;
    if (count == 0)
        return S_OK;
    out = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * count));
    if (out == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(out, items, sizeof(T) * count);
    return S_OK;
}

// Fills a vector PROPVARIANT whose counted array is ca.
template <class T, class CA>
HRESULT InitVector(T const* items, ULONG count, VARTYPE vt, PROPVARIANT* pv, CA PROPVARIANT::*ca)
{
    if (pv == nullptr || (items == nullptr && count != 0))
        return E_INVALIDARG;
    PropVariantInit(pv);
    T* elems = nullptr;
    HRESULT hr = CopyElems(items, count, elems);
    if (FAILED(hr))
        return hr;
    pv->vt = vt;
    (pv->*ca).cElems = count;
    (pv->*ca).pElems = elems;
    return S_OK;
}
} // namespace

HRESULT PropVariantCopy(PROPVARIANT* pvarDest, PROPVARIANT const* pvarSrc)
{
    if (pvarDest == nullptr || pvarSrc == nullptr)
        return E_INVALIDARG;
    PROPVARIANT out = *pvarSrc;
    VARTYPE vt = pvarSrc->vt;
    switch (vt)
    {
    case VT_LPSTR:
        if (pvarSrc->pszVal && (out.pszVal = DupString(pvarSrc->pszVal)) == nullptr)
            return E_OUTOFMEMORY;
        break;
    case VT_LPWSTR:
        if (pvarSrc->pwszVal && (out.pwszVal = DupString(pvarSrc->pwszVal)) == nullptr)
            return E_OUTOFMEMORY;
        break;
    case VT_CLSID:
        if (pvarSrc->puuid)
        {
            out.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
            if (out.puuid == nullptr)
                return E_OUTOFMEMORY;
            *out.puuid = *pvarSrc->puuid;
        }
        break;
    case VT_BLOB:
        if (pvarSrc->blob.cbSize)
        {
            out.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(pvarSrc->blob.cbSize));
            if (out.blob.pBlobData == nullptr)
                return E_OUTOFMEMORY;
            std::memcpy(out.blob.pBlobData, pvarSrc->blob.pBlobData, pvarSrc->blob.cbSize);
        }
        break;
    case VT_UNKNOWN:
        if (out.punkVal)
            out.punkVal->AddRef();
        break;
    case VT_VECTOR | VT_LPSTR:
    case VT_VECTOR | VT_LPWSTR:
        return DISP_E_BADVARTYPE;
    default:
        if (vt & VT_VECTOR)
        {
            std::size_t size = platform::PropVariantScalarSize(vt & ~VT_VECTOR);
            if (size == 0 || (vt & ~VT_VECTOR) >= VT_VECTOR)
                return DISP_E_BADVARTYPE;
            ULONG n = pvarSrc->caub.cElems;
            out.caub.pElems = nullptr;
            if (n)
            {
                out.caub.pElems = static_cast<BYTE*>(CoTaskMemAlloc(size * n));
                if (out.caub.pElems == nullptr)
                    return E_OUTOFMEMORY;
                std::memcpy(out.caub.pElems, pvarSrc->caub.pElems, size * n);
            }
        }
        else if (vt != VT_EMPTY && vt != VT_NULL && platform::PropVariantScalarSize(vt) == 0)
            return DISP_E_BADVARTYPE;
        break;
    }
    *pvarDest = out;
    return S_OK;
}

HRESULT InitPropVariantFromString(LPCWSTR psz, PROPVARIANT* ppropvar)
{
    if (ppropvar == nullptr || psz == nullptr)
        return E_INVALIDARG;
    PropVariantInit(ppropvar);
    WCHAR* copy = DupString(psz);
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    ppropvar->vt = VT_LPWSTR;
    ppropvar->pwszVal = copy;
    return S_OK;
}

HRESULT InitPropVariantFromFileTime(FILETIME const* pftIn, PROPVARIANT* ppropvar)
{
    if (ppropvar == nullptr || pftIn == nullptr)
        return E_INVALIDARG;
    PropVariantInit(ppropvar);
    ppropvar->vt = VT_FILETIME;
    ppropvar->filetime = *pftIn;
    return S_OK;
}

HRESULT InitPropVariantFromUInt64Vector(ULONGLONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar)
{
    static_assert(sizeof(ULARGE_INTEGER) == sizeof(ULONGLONG), "packed 64-bit elements");
    return InitVector(reinterpret_cast<ULARGE_INTEGER const*>(prgn), cElems, VT_VECTOR | VT_UI8, ppropvar,
                      &PROPVARIANT::cauh);
}

HRESULT InitPropVariantFromInt64Vector(LONGLONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar)
{
    return InitVector(reinterpret_cast<LARGE_INTEGER const*>(prgn), cElems, VT_VECTOR | VT_I8, ppropvar,
                      &PROPVARIANT::cah);
}

HRESULT InitPropVariantFromUInt32Vector(ULONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar)
{
    return InitVector(prgn, cElems, VT_VECTOR | VT_UI4, ppropvar, &PROPVARIANT::caul);
}

HRESULT InitPropVariantFromDoubleVector(double const* prgn, ULONG cElems, PROPVARIANT* ppropvar)
{
    return InitVector(prgn, cElems, VT_VECTOR | VT_R8, ppropvar, &PROPVARIANT::cadbl);
}
