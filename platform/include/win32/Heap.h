// Process heap and global memory blocks, over the C allocator.
#pragma once

#include "win32/WinTypes.h"

using HGLOBAL = void*;

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = 0x0040;

// A pseudo handle: the one heap of the process.
HANDLE GetProcessHeap();
// Null (ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// Fixed blocks only: the handle is the block's address.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL memory);
