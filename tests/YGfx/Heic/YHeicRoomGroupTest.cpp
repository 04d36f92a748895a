// The room of a process in a real memory group (cgroup) beside another process of the group that runs in a PID
// namespace of its own.
#include "YGfx/YHeicRoom.h"

#include "MemoryGroup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{
constexpr unsigned long long kMiB = 1ull << 20;
} // namespace

// Another process of the group, the first of a PID namespace of its own, holds room with half of what is left set
// aside: a decode that fits the group alone but not beside it waits for it, and is refused only once its wait is
// spent. Once the other has ended, the decode fits at once.
TEST(HeicRoomGroup, ADecodeWaitsForAProcessOfAnotherPidNamespace)
{
    testsupport::MemoryGroup const group(512 * kMiB);
    if (!group.Made())
        GTEST_SKIP() << "no memory group can be made here: " << group.Reason();
    std::string const message = testsupport::InMemoryGroup(group, [] {
        unsigned long long left = 0;
        if (!YHeicRoom::Left(left) || left < 64 * kMiB)
            return "no room measured: " + std::to_string(left);
        testsupport::RecordHolder::IOptions options;
        options.m_OwnPidNamespace = true;
        testsupport::RecordHolder other(left / 2, true, options);
        if (!other.Written())
            return other.Message().rfind("skip: ", 0) == 0 ? other.Message()
                                                           : "the other's entry was not written: " + other.Message();
        unsigned long long const bytes = left - left / 4;
        YHeicRoom::IWait wait(std::chrono::milliseconds(300));
        YHeicRoom::IReservation beside;
        if (beside.Enter(bytes, &wait))
            return std::string("taken beside the other");
        if (wait.Left().count() != 0)
            return std::string("refused without waiting");
        other.End();
        YHeicRoom::IWait none(std::chrono::milliseconds(0));
        YHeicRoom::IReservation alone;
        return alone.Enter(bytes, &none) ? std::string() : std::string("refused once the other ended");
    });
    if (message.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << message.substr(6);
    EXPECT_EQ("", message);
}
