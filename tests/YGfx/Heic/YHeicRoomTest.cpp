#include "YGfx/YHeicRoom.h"
#include "YLimits.h"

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

// Runs the check in a child process under an address-space limit of `extra` bytes beyond what the child maps.
bool UnderLimit(unsigned long long extra, std::function<bool()> const& check)
{
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        unsigned long long const limit = MappedBytes() + extra;
        struct rlimit const value = {limit, limit};
        ::_exit(::setrlimit(RLIMIT_AS, &value) == 0 && check() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

// What decodes set aside comes out of the room the limit leaves beside the margin, and goes back when they end.
TEST(HeicRoom, ReservationsShareTheRoomALimitLeaves)
{
    constexpr unsigned long long kExtra = 512ull << 20;
    EXPECT_TRUE(UnderLimit(kExtra, [] {
        unsigned long long left = 0;
        if (!YHeicRoom::Left(left) || left > kExtra - YLimits::AddressSpaceMargin ||
            left + (16ull << 20) < kExtra - YLimits::AddressSpaceMargin)
            return false;
        {
            YHeicRoom::IReservation first;
            YHeicRoom::IReservation second;
            unsigned long long const half = left / 2;
            unsigned long long now = 0;
            if (!first.Take(half) || !YHeicRoom::Left(now) || now + half > left)
                return false;
            // More than is left is refused and nothing is taken.
            if (second.Take(now + (1ull << 20)) || second.Bytes() != 0 || !second.Take(now / 2))
                return false;
        }
        unsigned long long after = 0;
        return YHeicRoom::Left(after) && after + (16ull << 20) > left;
    }));
}

TEST(HeicRoom, WithoutALimitEverythingFitsAndNothingIsHeld)
{
    struct rlimit value = {};
    if (::getrlimit(RLIMIT_AS, &value) == 0 && value.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "this process runs under an address-space limit";
    unsigned long long left = 0;
    EXPECT_FALSE(YHeicRoom::Left(left));
    YHeicRoom::IReservation reservation;
    EXPECT_TRUE(reservation.Take(~0ull));
    EXPECT_EQ(0u, reservation.Bytes());
}
