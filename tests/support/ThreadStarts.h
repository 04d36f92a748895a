// Test helper: starves the worker pools of threads, as a system out of threads or address space does.
#pragma once

#include "YThreadTools/YBoostMultiExecutor.h"

namespace testsupport
{
// While it lives, a worker pool made in this process starts at most `most` threads: the next start is refused
// with boost::thread_resource_error, the error boost gives when the system cannot create a thread.
class ThreadStartLimit
{
public:
    explicit ThreadStartLimit(unsigned long long most);
    ~ThreadStartLimit();
    ThreadStartLimit(ThreadStartLimit const&) = delete;
    ThreadStartLimit& operator=(ThreadStartLimit const&) = delete;

private:
    unsigned long long m_PreviousMost;
    YBoostMultiExecutor::IThreadStartHook m_PreviousHook;
};
} // namespace testsupport
