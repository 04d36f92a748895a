#include "win32/Memory.h"

#include "AddressSpace.h"

#include <gtest/gtest.h>

// Under a limit the room is the limit less what the process maps, and the virtual figures of the memory status are
// the limit's; without one there is no room to tell.
TEST(PlatformMemory, TheRoomAnAddressSpaceLimitLeaves)
{
    constexpr unsigned long long kExtra = 256ull << 20;
    EXPECT_TRUE(testsupport::UnderAddressSpaceLimit(kExtra, [](unsigned long long limit) {
        ULONGLONG room = 0;
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        return platform::AddressSpaceRoom(room) && room <= kExtra && room + (16ull << 20) > kExtra &&
               GlobalMemoryStatusEx(&status) && status.ullTotalVirtual == limit && status.ullAvailVirtual <= kExtra &&
               status.ullAvailVirtual + (16ull << 20) > kExtra;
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
