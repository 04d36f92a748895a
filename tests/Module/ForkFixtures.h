// What the module's fork tests share: a conversion through the export's entry point, and a fork made on a thread of
// its own, watched.
#pragma once

#include "HeicToJPEG.h"
#include "MemoryGroup.h"
#include "Sanitized.h"
#include "win32/PathEdge.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A sanitizer's allocator keeps its locks across fork: a child forked while another thread allocates waits for ever.
#define VQ_SKIP_FORKS_UNDER_A_SANITIZER()                                                                              \
    if (testsupport::Sanitized())                                                                                      \
    GTEST_SKIP() << "a sanitizer's allocator keeps its locks across fork: a child forked while another thread "        \
                    "allocates waits for ever"

namespace forktests
{
// A fork or a child not done by then has hung: the child is killed.
constexpr std::chrono::seconds kChildWait(60);

// SOURCE to DESTINATION at quality 92, replacing it.
inline HRESULT Convert(std::string const& source, std::string const& destination)
{
    std::wstring line = L"\"" + platform::PosixToInternalPath(source) + L"\" \"" +
                        platform::PosixToInternalPath(destination) + L"\" 92 true";
    return HeicToJPEGW(nullptr, nullptr, line.data(), 1);
}

// A fork from a thread of its own, whose child runs `work` and ends with its answer (_exit: nothing of the parent's
// runs at its end).
class ForkAside
{
public:
    explicit ForkAside(std::function<int()> work)
        : m_Thread([this, work] {
              pid_t const child = ::fork();
              if (child == 0)
                  ::_exit(work());
              std::lock_guard<std::mutex> lock(m_Mutex);
              m_Child = child;
              m_Forked = true;
              m_Changed.notify_all();
          })
    {
    }
    ~ForkAside()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    ForkAside(ForkAside const&) = delete;
    ForkAside& operator=(ForkAside const&) = delete;

    // Whether the fork is done within `most` of being asked.
    bool ForkedWithin(std::chrono::milliseconds most)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, most, [this] { return m_Forked; });
    }
    // The child's exit status (testsupport::AwaitChild), once the fork is done.
    int Child()
    {
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Child > 0 ? testsupport::AwaitChild(m_Child, kChildWait) : -3;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Forked = false;
    pid_t m_Child = -1;
    std::thread m_Thread;
};
} // namespace forktests
