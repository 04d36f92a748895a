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
// fault. A hint as well. (The kernel keeps such pages on its file lists, where a memory group's figures count them as
// page cache it may reclaim, even once they are written again and it may not: ResidentBytes tells how many it kept.)
void AdviseFree(void* address, SIZE_T size);
// Gives the pages wholly inside a range back at once: they read as zeros until written again.
void AdviseDrop(void* address, SIZE_T size);
// How many bytes of the whole pages inside a range are in memory (mincore); 0 when it cannot tell.
SIZE_T ResidentBytes(void* address, SIZE_T size);
} // namespace platform
