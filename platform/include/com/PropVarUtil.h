// Helpers that fill a PROPVARIANT; memory they hand out comes from CoTaskMemAlloc.
#pragma once

#include "com/PropIdl.h"

// Fills PROPVARIANT values from plain data. The inline scalar forms zero the destination, then set
// the tag and the union member that belongs to it. They free nothing the destination held, so a
// value that owns memory must go through PropVariantClear first.
HRESULT InitPropVariantFromString(LPCWSTR psz, PROPVARIANT* ppropvar);
HRESULT InitPropVariantFromFileTime(FILETIME const* pftIn, PROPVARIANT* ppropvar);
HRESULT InitPropVariantFromUInt64Vector(ULONGLONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar);
HRESULT InitPropVariantFromInt64Vector(LONGLONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar);
HRESULT InitPropVariantFromUInt32Vector(ULONG const* prgn, ULONG cElems, PROPVARIANT* ppropvar);
HRESULT InitPropVariantFromDoubleVector(double const* prgn, ULONG cElems, PROPVARIANT* ppropvar);

inline HRESULT InitPropVariantFromUInt32(ULONG ulVal, PROPVARIANT* ppropvar)
{
    // ulVal covers only 4 of the union's 16 bytes; this clears the others and the reserved words.
    PropVariantInit(ppropvar);
    ppropvar->vt = VT_UI4;
    ppropvar->ulVal = ulVal;
    return S_OK;
}
inline HRESULT InitPropVariantFromUInt64(ULONGLONG ullVal, PROPVARIANT* ppropvar)
{
    PropVariantInit(ppropvar);
    ppropvar->vt = VT_UI8;
    ppropvar->uhVal.QuadPart = ullVal;
    return S_OK;
}
inline HRESULT InitPropVariantFromInt64(LONGLONG llVal, PROPVARIANT* ppropvar)
{
    PropVariantInit(ppropvar);
    // The tag alone carries the sign: the bytes of -1 would read as 18446744073709551615 under
    // VT_UI8.
    ppropvar->vt = VT_I8;
    ppropvar->hVal.QuadPart = llVal;
    return S_OK;
}
inline HRESULT InitPropVariantFromDouble(double dblVal, PROPVARIANT* ppropvar)
{
    PropVariantInit(ppropvar);
    ppropvar->vt = VT_R8;
    ppropvar->dblVal = dblVal;
    return S_OK;
}
