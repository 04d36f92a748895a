/*
 * Drives the pointer registry and the slow-lock statistics of YDebugTools through their public
 * calls and judges them by the log lines a LogCapture collects. The registry's two maps and the
 * event table are global and outlive a test, so the tests remove the classes they added or clear
 * the events before and after counting. Where a report is compared line by line, the capture is
 * built or cleared just before it, which keeps earlier output out. Two tests run the reports on a
 * second thread while other threads register, count or log, to exercise the locking.
 */
#include "LogCapture.h"

#include "YDebugTools/YDebugTools.h"
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Builds the address text with the library's own hex helper, because stack addresses differ from
// run to run and cannot be written as literals.
std::wstring Addr(void const* p)
{
    return YStringTools::ToHexWStr(const_cast<void*>(p), false, L"0x");
}

// Centres the title, with a space on each side, in a rule of dashes; an odd dash goes to the
// right. "Pointers map" at width 69 takes 14 characters, leaving 55: 27 dashes before and 28
// after. An empty title still leaves its two spaces in the middle. The width must be at least the
// title's length plus 2, as the subtraction is unsigned.
std::wstring RuleOf(std::wstring const& title, std::size_t width)
{
    std::wstring mid = L" " + title + L" ";
    std::size_t const missing = width - mid.size();
    return std::wstring(missing / 2, L'-') + mid + std::wstring(missing - missing / 2, L'-');
}
} // namespace

TEST(PointerRegistry, RegisterUnregisterAndTheReports)
{
    int a = 0, b = 0;
    testsupport::LogCapture capture;
    struct Step
    {
        char const* what;
        void* address;
        char const* className;
        std::vector<std::wstring> errors; // bare error lines the step writes
    };
    // Twice the same address under one class: one address, counted twice; the second unregistration finds
    // no address.
    Step const steps[] = {
        {"register", &a, "RegA", {}},
        {"register", &a, "RegA", {}},
        {"unregister", &a, nullptr, {}},
        {"unregister", &a, nullptr, {L"Unregister - not registered - " + Addr(&a)}},
        // Moved to another class: both classes counted; unregistering finds "RegC" and leaves "RegA" at 1.
        {"register", &b, "RegB", {}},
        {"register", &b, "RegC", {}},
        {"unregister", &b, nullptr, {}},
    };
    // Clearing before each step ties the captured errors to that step alone; an empty expected
    // list means the step must write no error.
    for (Step const& step : steps)
    {
        capture.Clear();
        if (std::string(step.what) == "register")
            YDebugTools::RegisterGlobalPtr(step.address, step.className);
        else
            YDebugTools::UnregisterGlobalPtr(step.address);
        EXPECT_EQ(step.errors, capture.Bare(LOG_CH_ERROR)) << step.what;
    }

    // RegB still counts 1 from the move above, since unregistering b was charged to RegC. This
    // registration brings it to 2, the number expected in the list below.
    capture.Clear();
    YDebugTools::RegisterGlobalPtr(&b, "RegB");
    YDebugTools::LogGlobalPtrList(false);
    auto lines = capture.Lines(LOG_CH_INFO);
    std::vector<std::wstring> bare = capture.Bare(LOG_CH_INFO);
    ASSERT_GE(bare.size(), 5u);
    EXPECT_EQ(RuleOf(L"Pointers map", 69), bare.front());
    // The raw lines open with the bracket of the time stamp, which the bare ones above lack, so
    // both ends of this report are shown to be stamped.
    EXPECT_EQ(L'[', lines.front()[0]);
    EXPECT_EQ(L'[', lines.back()[0]);
    EXPECT_EQ(RuleOf(L"", 69), bare.back());
    // Searched for rather than indexed, so the order of the entries and classes left by other code
    // do not matter.
    EXPECT_NE(bare.end(), std::find(bare.begin(), bare.end(), L"  - RegA - 1"));
    EXPECT_NE(bare.end(), std::find(bare.begin(), bare.end(), L"  - RegB - 2"));
    EXPECT_NE(bare.end(), std::find(bare.begin(), bare.end(), L"All allocations"));
    EXPECT_NE(bare.end(), std::find(bare.begin(), bare.end(), L"  - " + Addr(&b) + L" - RegB"));

    // Leave the registry as it was found.
    YDebugTools::UnregisterGlobalPtr(&b);
    // RegA and RegB keep a count of 1 even after the last unregistration. Without the erasing, the
    // test that needs an empty class map would skip itself.
    for (char const* name : {"RegA", "RegB", "RegC"})
        YDebugTools::m_ObjctCountMap.erase(name);
    EXPECT_EQ(0u, YDebugTools::m_PointersMap.count(&a) + YDebugTools::m_PointersMap.count(&b));
}

// An unregistration without a matching count still removes the address, reports the class and
// stores a negative count instead of stopping at zero.
TEST(PointerRegistry, TooManyUnregistrationsLeaveMinusOne)
{
    int x = 0;
    YDebugTools::RegisterGlobalPtr(&x, "RegOnly");
    YDebugTools::m_ObjctCountMap.erase("RegOnly"); // its count lost: the next unregistration is one too many
    testsupport::LogCapture capture;
    YDebugTools::UnregisterGlobalPtr(&x);
    auto const errors = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(L"Unregister too many times - " + Addr(&x) + L" - RegOnly", errors[0]);
    // The error is followed by the class list on the info channel, so the counts can be read next
    // to the complaint.
    auto const info = capture.Bare(LOG_CH_INFO);
    ASSERT_GE(info.size(), 1u);
    EXPECT_EQ(L"Class / allocations", info[0]);
    // The index operator would insert 0 for an absent class, so -1 proves that the entry was
    // really stored.
    EXPECT_EQ(-1, YDebugTools::m_ObjctCountMap["RegOnly"]);
    EXPECT_EQ(0u, YDebugTools::m_PointersMap.count(&x));
    YDebugTools::m_ObjctCountMap.erase("RegOnly");
}

// With the argument true the report leaves out the addresses, so its whole text is predictable and
// compared as one list.
TEST(PointerRegistry, ClassesOnlyListWithOneClassIsFiveLines)
{
    // A leftover class would add a line to the report and break the exact comparison.
    if (!YDebugTools::m_ObjctCountMap.empty())
        GTEST_SKIP() << "another test left classes";
    int x = 0;
    YDebugTools::RegisterGlobalPtr(&x, "RegOne");
    testsupport::LogCapture capture;
    YDebugTools::LogGlobalPtrList(true);
    auto const bare = capture.Bare(LOG_CH_INFO);
    std::vector<std::wstring> const expected = {RuleOf(L"Pointers map", 69), L"map size - 1", L"Class / allocations",
                                                L"  - RegOne - 1", RuleOf(L"", 69)};
    EXPECT_EQ(expected, bare);
    YDebugTools::UnregisterGlobalPtr(&x);
}

namespace
{
// A sink that registers an address inside each delivery (the logger's lock held).
class RegisteringSink : public testsupport::LogCapture
{
public:
    RegisteringSink() : testsupport::LogCapture(g_Logger, LOG_CH_INFO) {}
    // Detaches while the derived part still exists, so no delivery can reach an object that is
    // already half destroyed.
    ~RegisteringSink() override { DetachFromAllSubjects(); }
    bool OnUpdate(YObsMessageV2 const&) override
    {
        // The pair cancels itself out, so deliveries leave no entry behind however many there are.
        YDebugTools::RegisterGlobalPtr(&m_Slot, "RegSink");
        YDebugTools::UnregisterGlobalPtr(&m_Slot);
        return true;
    }
    int m_Slot = 0;
};
} // namespace

// Two lock orders meet here: the sink enters the registry with the logger's lock held, while the
// lister goes from the registry to the logger. If the list were written with the registry locked,
// the two threads could wait for each other, and the test would hang in the loop or at the join
// instead of failing an assertion.
TEST(PointerRegistry, ObserverRegisteringInsideADeliveryWhileAnotherThreadListsDoesNotDeadlock)
{
    RegisteringSink sink;
    std::atomic<bool> stop{false};
    std::thread lister([&] {
        while (!stop)
            YDebugTools::LogGlobalPtrList(true);
    });
    for (int i = 0; i < 300; ++i)
        YLogLine(LOG_CH_INFO) << "tick";
    stop = true;
    lister.join();
    SUCCEED();
}

TEST(DebugEvents, StatisticsTable)
{
    YDebugTools::ClearAllEvents();
    struct Call
    {
        char const* function;
        char const* file;
        int line;
        long long time;
    };
    // Function, file and line together form the key, so these six calls make five entries.
    Call const calls[] = {
        {"f", "x.cpp", 10, 10},   {"f", "x.cpp", 10, 30}, // one entry, count 2, total 40
        {"f", "x.cpp", 11, 5},                            // another line: its own entry
        {"a", "y.cpp", 2, 1},     {"b", "y.cpp", 1, 1},   // (2, a) and (1, b) are distinct
        {nullptr, nullptr, 3, 7},                         // null texts count as empty
    };
    for (Call const& c : calls)
        YDebugTools::StatEvent(YDebugTools::E_DE_SlowLock, c.function, c.file, c.line, c.time);
    // An undefined event is ignored (no table behind it).
    YDebugTools::StatEvent(static_cast<YDebugTools::IEDebugEvent>(5), "g", "z.cpp", 1, 1);
    YDebugTools::StatEvent(static_cast<YDebugTools::IEDebugEvent>(-1), "g", "z.cpp", 1, 1);
    YDebugTools::LogEvent(static_cast<YDebugTools::IEDebugEvent>(5));

    testsupport::LogCapture capture;
    YDebugTools::LogEvent(YDebugTools::E_DE_SlowLock);
    auto const bare = capture.Bare(LOG_CH_INFO);
    // Title and column headings, five entries, closing rule.
    ASSERT_EQ(2u + 5u + 1u, bare.size());
    EXPECT_EQ(RuleOf(L"Debug event - Slow lock", 69), bare[0]);
    EXPECT_EQ(L"  count\t - tot time \t- function \t- source file name \t- source line", bare[1]);
    EXPECT_EQ(L"  2\t - 00:00:00.040\t  - f - x.cpp - 10", bare[2]); // the most frequent first
    // The remaining four entries all have count 1 and their order is not part of the check, so
    // they are sorted before comparing. The range drops the three lines already checked and the
    // closing rule.
    std::vector<std::wstring> rest(bare.begin() + 3, bare.end() - 1);
    std::sort(rest.begin(), rest.end());
    std::vector<std::wstring> const expected = {
        L"  1\t - 00:00:00.001\t  - a - y.cpp - 2", L"  1\t - 00:00:00.001\t  - b - y.cpp - 1",
        L"  1\t - 00:00:00.005\t  - f - x.cpp - 11", L"  1\t - 00:00:00.007\t  -  -  - 3"};
    EXPECT_EQ(expected, rest);
    // The closing rule of width 80 has no time stamp.
    EXPECT_EQ(RuleOf(L"", 80) + L"\r\n", capture.Lines(LOG_CH_INFO).back());

    EXPECT_EQ("Slow lock", YDebugTools::ToStr(YDebugTools::E_DE_SlowLock));
    EXPECT_EQ("Unknown", YDebugTools::ToStr(static_cast<YDebugTools::IEDebugEvent>(1)));

    YDebugTools::ClearEvent(YDebugTools::E_DE_SlowLock);
    capture.Clear();
    YDebugTools::LogAllEvents();
    // A cleared event still prints its title, headings and closing rule, with no entry between
    // them.
    EXPECT_EQ(3u, capture.Bare(LOG_CH_INFO).size());
}

TEST(DebugEvents, CountedFromManyThreads)
{
    YDebugTools::ClearAllEvents();
    constexpr int kThreads = 4;
    constexpr int kCalls = 250;
    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        while (!stop)
        {
            YDebugTools::LogEvent(YDebugTools::E_DE_SlowLock);
            YDebugTools::LogGlobalPtrList(false);
        }
    });
    std::vector<std::thread> workers;
    // Sized before the threads start and never resized, so the addresses stay valid and each
    // worker registers one of its own.
    std::vector<int> slots(kThreads);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&slots, t] {
            for (int i = 0; i < kCalls; ++i)
            {
                YDebugTools::StatEvent(YDebugTools::E_DE_SlowLock, "worker", "w.cpp", 1, 2);
                YDebugTools::RegisterGlobalPtr(&slots[t], "Worker");
                YDebugTools::UnregisterGlobalPtr(&slots[t]);
            }
        });
    // The workers are joined before the reporter is told to stop, so reports keep running for as
    // long as anything is being counted.
    for (std::thread& worker : workers)
        worker.join();
    stop = true;
    reporter.join();

    testsupport::LogCapture capture;
    YDebugTools::LogEvent(YDebugTools::E_DE_SlowLock);
    auto const bare = capture.Bare(LOG_CH_INFO);
    ASSERT_EQ(4u, bare.size());
    // 4 threads times 250 calls give 1000, and 2 ms each add up to 2000 ms; a lost update would
    // lower either number.
    EXPECT_EQ(L"  1000\t - 00:00:02.000\t  - worker - w.cpp - 1", bare[2]);
    // Balanced registrations remove the class entry itself rather than leaving it at 0.
    EXPECT_EQ(0u, YDebugTools::m_ObjctCountMap.count("Worker"));
    YDebugTools::ClearAllEvents();
}
