#include "YGfx/YHeicRoom.h"
#include "YLimits.h"

#include "AddressSpace.h"

#include <gtest/gtest.h>

// What decodes set aside comes out of the room the limit leaves beside the margin, and goes back when they end.
TEST(HeicRoom, ReservationsShareTheRoomALimitLeaves)
{
    constexpr unsigned long long kExtra = 512ull << 20;
    EXPECT_TRUE(testsupport::UnderAddressSpaceLimit(kExtra, [](unsigned long long) {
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
    if (testsupport::AddressSpaceLimited())
        GTEST_SKIP() << "this process runs under an address-space limit";
    unsigned long long left = 0;
    EXPECT_FALSE(YHeicRoom::Left(left));
    YHeicRoom::IReservation reservation;
    EXPECT_TRUE(reservation.Take(~0ull));
    EXPECT_EQ(0u, reservation.Bytes());
}
