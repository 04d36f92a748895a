/*
 * One process-wide atomic limit feeds a start hook that throws EAGAIN at the limit; limits nest
 * only when undone in reverse order.
 */
#include "ThreadStarts.h"

#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <cerrno>

namespace
{
std::atomic<unsigned long long> g_Most{0};

void RefuseBeyondMost(unsigned long long started)
{
    if (started >= g_Most.load())
        throw boost::thread_resource_error(EAGAIN, "boost::thread_resource_error");
}
} // namespace

namespace testsupport
{
// m_PreviousMost is declared first, so the limit is set before the hook can run.
ThreadStartLimit::ThreadStartLimit(unsigned long long most)
    : m_PreviousMost(g_Most.exchange(most)), m_PreviousHook(YBoostMultiExecutor::SetThreadStartHook(&RefuseBeyondMost))
{
}

ThreadStartLimit::~ThreadStartLimit()
{
    YBoostMultiExecutor::SetThreadStartHook(m_PreviousHook);
    g_Most = m_PreviousMost;
}
} // namespace testsupport
