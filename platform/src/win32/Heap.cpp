/*
 * Serves the process heap and global memory calls from the C allocator, so blocks of both kinds
 * end in std::free.
 */
#include "win32/Heap.h"

#include <cstdlib>

namespace
{
// Only its address matters: it is the one heap handle accepted.
int g_HeapTag;

void* Allocate(SIZE_T bytes, bool zero)
{
    // Zero bytes become one, since malloc(0) may return null, which would look like a failure
    // here.
    void* const block = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}
} // namespace

HANDLE GetProcessHeap()
{
    return &g_HeapTag;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (heap != GetProcessHeap())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory)
{
    if (heap != GetProcessHeap())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::free(memory);
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (flags & ~GMEM_ZEROINIT)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::free(memory);
    return nullptr;
}
