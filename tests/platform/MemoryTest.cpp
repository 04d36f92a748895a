#include "win32/Memory.h"

#include "AddressSpace.h"
#include "MemoryGroup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

// Under a limit the room is the limit less what the process maps, and the virtual figures of the memory status are
// the limit's; without one there is no room to tell.
TEST(PlatformMemory, TheRoomAnAddressSpaceLimitLeaves)
{
    constexpr unsigned long long kExtra = 256ull << 20;
    // What the process maps moves by a few pages meanwhile (buffers freed, a heap's top given back).
    constexpr unsigned long long kPages = 1ull << 20;
    EXPECT_TRUE(testsupport::UnderAddressSpaceLimit(kExtra, [](unsigned long long limit) {
        ULONGLONG room = 0;
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        return platform::AddressSpaceRoom(room) && room <= kExtra + kPages && room + (16ull << 20) > kExtra &&
               GlobalMemoryStatusEx(&status) && status.ullTotalVirtual == limit &&
               status.ullAvailVirtual <= kExtra + kPages && status.ullAvailVirtual + (16ull << 20) > kExtra;
    }));
    if (testsupport::AddressSpaceLimited())
        GTEST_SKIP() << "this process runs under an address-space limit";
    ULONGLONG room = 12345;
    EXPECT_FALSE(platform::AddressSpaceRoom(room));
    EXPECT_EQ(12345u, room);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(1ull << 47, status.ullTotalVirtual);
}

// Inside a memory group the physical figures are the group's: the total the smaller of the machine's and the group's
// limit, the available memory no more than the limit less what the group uses, and the load from those two. A group
// larger than the machine changes nothing.
TEST(PlatformMemory, PhysicalFiguresInsideAMemoryGroup)
{
    MEMORYSTATUSEX outside{};
    outside.dwLength = sizeof(outside);
    ASSERT_TRUE(GlobalMemoryStatusEx(&outside));
    constexpr ULONGLONG kSlack = 16ull << 20; // what the group's use may change by between two reads
    for (ULONGLONG groupLimit : {ULONGLONG{256} << 20, 2 * outside.ullTotalPhys})
    {
        SCOPED_TRACE(groupLimit);
        testsupport::MemoryGroup group(groupLimit);
        if (!group.Made())
            GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
        std::string const procs = group.ProcsFile();
        ULONGLONG const total = std::min(outside.ullTotalPhys, groupLimit);
        pid_t const pid = ::fork();
        if (pid == 0)
        {
            ULONGLONG limit = 0, usage = 0;
            MEMORYSTATUSEX status{};
            status.dwLength = sizeof(status);
            bool const held = testsupport::JoinMemoryGroup(procs.c_str()) &&
                              platform::MemoryGroupFigures(limit, usage) && limit <= groupLimit && usage < limit &&
                              GlobalMemoryStatusEx(&status) && status.ullTotalPhys == std::min(total, limit) &&
                              status.ullAvailPhys <= limit - usage + kSlack &&
                              status.ullAvailPhys <= status.ullTotalPhys &&
                              status.dwMemoryLoad ==
                                  static_cast<DWORD>(std::lround(100.0 * (status.ullTotalPhys - status.ullAvailPhys) /
                                                                 static_cast<double>(status.ullTotalPhys)));
            ::_exit(held ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
