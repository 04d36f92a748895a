// What a child made by fork takes for its own of what its parent's threads did: the things they were inside, the
// things they held.
#include "win32/ForkSafety.h"

#include "MemoryGroup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace
{
constexpr std::chrono::seconds kChildWait(60);

// One letter a thing: "a" for abandoned, "e" when a thread enters it, "-" when one cannot.
std::string Seen(platform::ThreadsInside& thing)
{
    std::string seen = thing.Abandoned() ? "a" : "";
    platform::ThreadsInside::Entry const entry(thing);
    return seen + (entry ? "e" : "-");
}
} // namespace

// A thing another thread of the parent is inside at the fork is the parent's in the child, for good, and in the
// child's children; one it has left, and one no thread entered, are the child's. What the forking thread is inside is
// the child's once it has left it. The parent's threads go on entering and leaving them all.
TEST(PlatformFork, AThingTheParentsThreadsWereInsideIsTheirs)
{
    platform::ThreadsInside entered, left, never, forker;
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, done = false;
    {
        platform::ThreadsInside::Entry const once(left);
        ASSERT_TRUE(once);
    }
    std::thread other([&] {
        platform::ThreadsInside::Entry const entry(entered);
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    forker.Enter();
    std::string const seen = testsupport::InChildWithin(
        [&] {
            std::string answer = Seen(entered) + " " + Seen(left) + " " + Seen(never) + " " + Seen(forker);
            forker.Leave();
            answer += " " + Seen(forker);
            answer += " " + testsupport::InChildWithin([&] { return Seen(entered) + " " + Seen(never); }, kChildWait);
            return answer;
        },
        kChildWait);
    forker.Leave();
    EXPECT_FALSE(entered.Abandoned());
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    other.join();
    EXPECT_EQ("a- e e a- e a- e", seen);
    EXPECT_EQ("e e e e", Seen(entered) + " " + Seen(left) + " " + Seen(never) + " " + Seen(forker));
}

// A thread of an earlier process runs in a child only when it is the thread that forked each process since; every
// thread of the child runs there.
TEST(PlatformFork, AThreadOfAnEarlierProcessRunsInAChildThatItForked)
{
    std::thread::id const main = std::this_thread::get_id();
    std::thread::id other;
    std::thread([&] { other = std::this_thread::get_id(); }).join();
    unsigned const root = platform::ForkGeneration();
    auto const runs = [](unsigned generation, std::thread::id thread) {
        return std::string(platform::RunsHere(generation, thread) ? "1" : "0");
    };
    std::string const seen = testsupport::InChildWithin(
        [&] {
            unsigned const child = platform::ForkGeneration();
            std::thread::id const own = std::this_thread::get_id();
            std::string answer = runs(root, main) + runs(root, other) + runs(child, other);
            // A grandchild forked by the same thread, and one forked by a thread the child started.
            answer += " " + testsupport::InChildWithin([&] { return runs(root, main) + runs(child, own); }, kChildWait);
            std::string fromAnother;
            std::thread([&] {
                std::thread::id const started = std::this_thread::get_id();
                fromAnother = testsupport::InChildWithin(
                    [&] { return runs(root, main) + runs(child, main) + runs(child, started); }, kChildWait);
            }).join();
            return answer + " " + fromAnother;
        },
        kChildWait);
    EXPECT_EQ("101 11 001", seen);
    EXPECT_EQ("11", runs(root, main) + runs(root, other));
}
