// VirtualAlloc / VirtualFree over anonymous mappings.
#pragma once

#include "win32/WinTypes.h"

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

// Only fresh allocations (lpAddress null) are offered; the pages are zeroed and page-aligned.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
// MEM_RELEASE with size 0 frees a whole allocation; MEM_DECOMMIT is accepted and keeps the pages.
BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);

namespace platform
{
// Asks the system to back a range with huge pages (a hint: nothing is answered, a refusal changes nothing). The
// range should start on a page boundary.
void AdviseHugePages(void* address, SIZE_T size);
// Tells the system that the pages wholly inside a range hold nothing needed: it may take them back under memory
// pressure, and a page taken back reads as zeros until it is written again. Pages it keeps are reused without a
// fault. In a memory group with a limit (MemoryGroupLimited) they are given back at once instead and read as zeros:
// the kernel reclaims lazily freed pages only until they are written again, which the group's figures cannot tell
// apart from page cache it may reclaim. A hint as well.
void AdviseFree(void* address, SIZE_T size);
// Gives the pages wholly inside a range back at once: they read as zeros until written again.
void AdviseDrop(void* address, SIZE_T size);
} // namespace platform
