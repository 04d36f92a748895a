/*
 * Keeps a guard's enter and leave calls in balance through its m_bLocked flag, and gives new
 * threads their first allocation before their starter goes on. A repeated Lock or Unlock on one
 * guard does nothing, so the destructor leaves the section at most once.
 */
#include "YThreadTools/YThreadTools.h"

#include "exceptions/YException.h"

#include <cstdlib>
#include <future>
#include <utility>

namespace YThreadTools
{
namespace
{
char const* const kSource = "YClasses\\YThreadTools\\YThreadTools";
}

ITAutoLock::~ITAutoLock()
{
    // A guard without a lockable holds nothing to leave.
    if (m_pLockable && m_bLocked)
    {
        m_pLockable->Unlock();
        m_bLocked = false;
    }
}

void ITAutoLock::Lock()
{
    // the unit's source name and line
    if (!m_pLockable)
        throw YException(std::string("Assertion FAILED - ") + "m_pLockable", "Lock", kSource, 950);
    if (m_bLocked)
        return;
    m_bLocked = true;
    m_pLockable->Lock();
}

void ITAutoLock::Unlock()
{
    // the unit's source name and line
    if (!m_pLockable)
        throw YException(std::string("Assertion FAILED - ") + "m_pLockable", "Unlock", kSource, 937);
    if (!m_bLocked)
        return;
    m_pLockable->Unlock();
    m_bLocked = false;
}
void MakeFirstAllocation()
{
    // The volatile pointer keeps the compiler from dropping the malloc and free pair as having no
    // effect.
    void* volatile first = std::malloc(1);
    std::free(first);
}

std::thread StartAllocated(std::function<void()> run)
{
    std::promise<void> allocated;
    std::future<void> started = allocated.get_future();
    // The promise moves into the thread's own closure, so it stays alive however soon this
    // function returns; set_value changes it, hence the mutable lambda.
    std::thread thread([allocated = std::move(allocated), run = std::move(run)]() mutable {
        MakeFirstAllocation();
        allocated.set_value();
        run();
    });
    started.wait();
    return thread;
}
} // namespace YThreadTools
