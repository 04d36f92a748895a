// The allocator's heaps of threads, as the process has them now.
#pragma once

#include "win32/WinTypes.h"

namespace platform
{
// The heaps the allocator keeps for threads beside the main one (glibc's arenas: a thread maps one at its first
// allocation unless a heap an ended thread left is free, which it then takes), and the threads the process runs. At
// least heaps - (threads - 1) heaps wait for a thread to take them. False when either cannot be read, and the figures
// are then left alone.
bool ThreadHeaps(DWORD& heaps, DWORD& threads);
} // namespace platform
