// Pixel blocks of bitmaps. A large block that is freed is kept, one at a time, for the next bitmap of the same size:
// a host that decodes photos of one camera again and again then writes each picture into memory that is already
// mapped, instead of faulting in and clearing tens of megabytes per picture. The kept block's pages are offered back
// to the system (platform::AdviseFree), which may take them under memory pressure. A child made by fork drops, in a
// memory group with a limit, the pages of the large blocks its parent had handed out (its parent's pictures, which the
// child may not use, of any size from MinKeptBytes), so that the parent's writes into them copy no page the child keeps
// and what the parent frees goes back to the group while the child lives.
#pragma once

#include <cstdint>

namespace YPixelMemory
{
// Blocks from this size up to MaxKeptBytes are kept when freed.
constexpr std::uint64_t MinKeptBytes = 8ull << 20;
constexpr std::uint64_t MaxKeptBytes = 256ull << 20;

// An uninitialised block of new[] memory (what a kept block held before is unspecified); throws std::bad_alloc.
unsigned char* Allocate(std::uint64_t size);
// Frees a block of new[] memory of that size: keeps it when it came from Allocate and its size is kept, deletes it
// otherwise. Null is ignored.
void Free(unsigned char* block, std::uint64_t size);
// Deletes the kept block, if any.
void ReleaseKept();
// The size of the kept block, 0 when none is kept.
std::uint64_t KeptBytes();
// In a memory group with a limit: what the live blocks handed out from the kept block hold of the pages it had offered
// back and the system had not taken. Written again, the system may no longer take them, but the group's figures
// count them as page cache it may reclaim until it looks at them: what the process uses is this much more than they
// show. 0 elsewhere.
std::uint64_t UnseenBytes();
// Called (outside the module's locks) when a block holding such pages is freed; null for none.
void SetUnseenFreedHook(void (*hook)());
} // namespace YPixelMemory
