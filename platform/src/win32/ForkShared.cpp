/*
 * Maps one zero-filled page that this process and children forked after the call read and write in
 * common, and reports the parent's process id.
 */
#include "win32/ForkSafety.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform
{
void* PageSharedWithChildren()
{
    long const page = ::sysconf(_SC_PAGESIZE);
    void* const mapped = ::mmap(nullptr, static_cast<std::size_t>(page > 0 ? page : 4096), PROT_READ | PROT_WRITE,
                                MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return mapped != MAP_FAILED ? mapped : nullptr;
}

DWORD ParentProcessId()
{
    return static_cast<DWORD>(::getppid());
}
} // namespace platform
