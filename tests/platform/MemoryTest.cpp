#include "win32/Memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace
{
unsigned long long MappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Runs the check in a child process under an address-space limit of `extra` bytes beyond what the child maps;
// true when the check held.
bool UnderLimit(unsigned long long extra, std::function<bool(unsigned long long limit)> const& check)
{
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        unsigned long long const limit = MappedBytes() + extra;
        struct rlimit const value = {limit, limit};
        ::_exit(::setrlimit(RLIMIT_AS, &value) == 0 && check(limit) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Limited()
{
    struct rlimit value = {};
    return ::getrlimit(RLIMIT_AS, &value) == 0 && value.rlim_cur != RLIM_INFINITY;
}
} // namespace

// Under a limit the room is the limit less what the process maps, and the virtual figures of the memory status are
// the limit's; without one there is no room to tell.
TEST(PlatformMemory, TheRoomAnAddressSpaceLimitLeaves)
{
    constexpr unsigned long long kExtra = 256ull << 20;
    EXPECT_TRUE(UnderLimit(kExtra, [](unsigned long long limit) {
        ULONGLONG room = 0;
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        return platform::AddressSpaceRoom(room) && room <= kExtra && room + (16ull << 20) > kExtra &&
               GlobalMemoryStatusEx(&status) && status.ullTotalVirtual == limit &&
               status.ullAvailVirtual <= kExtra && status.ullAvailVirtual + (16ull << 20) > kExtra;
    }));
    if (Limited())
        GTEST_SKIP() << "this process runs under an address-space limit";
    ULONGLONG room = 12345;
    EXPECT_FALSE(platform::AddressSpaceRoom(room));
    EXPECT_EQ(12345u, room);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(1ull << 47, status.ullTotalVirtual);
}
