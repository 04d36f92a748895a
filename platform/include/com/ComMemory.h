// The COM task allocator: the C library's allocator, defined here so that a program holding only these headers frees
// what the module hands out (a block from CoTaskMemAlloc is freed by CoTaskMemFree or free, in any module).
#pragma once

#include "win32/WinTypes.h"

#include <cstdlib>

inline LPVOID CoTaskMemAlloc(SIZE_T cb)
{
    return std::malloc(cb ? cb : 1);
}

inline LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    return std::realloc(pv, cb ? cb : 1);
}

inline void CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}
