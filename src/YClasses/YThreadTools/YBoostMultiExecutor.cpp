/*
 * Runs posted tasks on a set of worker threads and lets callers wait until all tasks, or those of
 * one group, have finished. Adding a task raises the count and, for a nonzero group, stores the
 * group id; the wrapper around the task then calls TaskFinished, which takes both back and wakes
 * the threads in WaitUntilDone. Shutdown depends on order: the derived destructor stops the
 * service and joins the threads before the base destructor frees the queue they read from. The
 * shared parts live on the heap behind plain pointers, so a forked child can leave them untouched.
 */
#include "YThreadTools/YBoostMultiExecutor.h"

#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "win32/SystemInfo.h"

#include <algorithm>
#include <string>

struct YBoostMultiExecutorBase::IQueue
{
    boost::asio::io_service m_Service;
    // Built from m_Service, so the service must stay declared above it; destruction in reverse
    // order then removes the strand first.
    boost::asio::io_service::strand m_Strand{m_Service};
    YThreadTools::ITLockedData<std::vector<unsigned long long>> m_GroupIDs;
    std::mutex m_DoneMutex;
    std::condition_variable m_DoneCondition;
};

YBoostMultiExecutorBase::YBoostMultiExecutorBase()
    : m_pQueue(new IQueue()), m_IOService(m_pQueue->m_Service), m_Strand(m_pQueue->m_Strand), m_TaskCount(0),
      m_GroupIDs(m_pQueue->m_GroupIDs), m_DoneMutex(m_pQueue->m_DoneMutex), m_DoneCondition(m_pQueue->m_DoneCondition)
{
}

YBoostMultiExecutorBase::~YBoostMultiExecutorBase()
{
    if (!m_Workers.Abandoned())
        delete m_pQueue;
}

long long YBoostMultiExecutorBase::GetQueueSize() const
{
    return m_TaskCount.load();
}

long long YBoostMultiExecutorBase::GetQueueSize(unsigned long long groupID) const
{
    if (groupID == 0)
        return GetQueueSize();
    YThreadTools::ITAutoLock guard(&m_GroupIDs);
    // The list holds one entry per unfinished task, so three tasks posted with group 7 put 7 in it
    // three times and give 3.
    return static_cast<long long>(std::count(m_GroupIDs.m_Data.begin(), m_GroupIDs.m_Data.end(), groupID));
}

void YBoostMultiExecutorBase::WaitUntilDone(unsigned long long groupID) const
{
    // Lock order is m_DoneMutex first, then the group list inside GetQueueSize. TaskFinished takes
    // them in the same order; reversing one of the two could deadlock.
    std::unique_lock<std::mutex> lock(m_DoneMutex);
    m_DoneCondition.wait(lock, [&] { return GetQueueSize(groupID) == 0; });
}

unsigned long long YBoostMultiExecutorBase::NewGroupID()
{
    static std::atomic<unsigned long long> s_NextGroupID{1};
    return s_NextGroupID++;
}

void YBoostMultiExecutorBase::TaskFinished(unsigned long long groupID)
{
    {
        // Under the waiters' mutex, so a waiter cannot miss the change between its test and its wait, and never
        // sees a task gone from its group but still in the count.
        std::lock_guard<std::mutex> lock(m_DoneMutex);
        if (groupID != 0)
        {
            YThreadTools::ITAutoLock guard(&m_GroupIDs);
            auto& ids = m_GroupIDs.m_Data;
            auto it = std::find(ids.begin(), ids.end(), groupID);
            if (it != ids.end())
                ids.erase(it);
        }
        --m_TaskCount;
    }
    // Waiters may wait for different groups, so waking just one could pick a thread whose group is
    // still busy and leave the right one asleep.
    m_DoneCondition.notify_all();
}

void YBoostMultiExecutorBase::ReportTaskException()
{
    Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
}

namespace
{
std::atomic<YBoostMultiExecutor::IThreadStartHook> g_ThreadStartHook{nullptr};
} // namespace

YBoostMultiExecutor::IThreadStartHook YBoostMultiExecutor::SetThreadStartHook(IThreadStartHook hook)
{
    return g_ThreadStartHook.exchange(hook);
}

struct YBoostMultiExecutor::IThreads
{
    // Keeps run() from returning while the queue is empty; without it a worker would end before
    // the first task arrived.
    std::unique_ptr<boost::asio::io_service::work> m_pWork;
    std::vector<boost::thread> m_Threads;
};

YBoostMultiExecutor::YBoostMultiExecutor(unsigned long long threadCount)
    : m_pThreads(new IThreads{std::make_unique<boost::asio::io_service::work>(m_IOService), {}}),
      m_pWork(m_pThreads->m_pWork), m_Threads(m_pThreads->m_Threads)
{
    if (threadCount == 0)
        threadCount = platform::ProcessorsToRunOn();
    std::string refusal;
    try
    {
        // Room for every thread first: a thread once started is always kept, and joined.
        m_Threads.reserve(static_cast<std::size_t>(threadCount));
        while (m_Threads.size() < threadCount)
        {
            // The hook runs before Enter, so when it throws there is no count to undo and the
            // outer handler simply ends the starting loop.
            if (IThreadStartHook hook = g_ThreadStartHook.load())
                hook(m_Threads.size());
            // Inside from before it starts: a fork at any moment of its life finds it counted.
            m_Workers.Enter();
            try
            {
                m_Threads.emplace_back([this] {
                    Start();
                    m_IOService.run();
                });
            }
            catch (...)
            {
                // No thread came of this Enter, and the destructor leaves once per thread in
                // m_Threads, so the count is given back here.
                m_Workers.Leave();
                throw;
            }
        }
    }
    catch (std::exception const& e)
    {
        refusal = e.what();
    }
    catch (...)
    {
        refusal = "unknown exception";
    }
    if (m_Threads.size() < threadCount)
        YLogLine(LOG_CH_WARNING) << "Worker pool - WARN - threads started - " << m_Threads.size() << " of "
                                 << threadCount << " - " << refusal;
    // With no thread started both numbers are 0 and the wait ends at once.
    std::unique_lock<std::mutex> lock(m_StartMutex);
    m_StartCondition.wait(lock, [this] { return m_Started == m_Threads.size(); });
}

void YBoostMultiExecutor::Start()
{
    YThreadTools::MakeFirstAllocation();
    {
        std::lock_guard<std::mutex> lock(m_StartMutex);
        ++m_Started;
    }
    m_StartCondition.notify_all();
}

YBoostMultiExecutor::~YBoostMultiExecutor()
{
    if (m_Workers.Abandoned())
        return;
    // Stopping comes before joining: run() returns once the task in hand is done, while a join on
    // a service still running would not end.
    m_IOService.stop();
    m_pWork.reset();
    for (boost::thread& thread : m_Threads)
    {
        thread.join();
        m_Workers.Leave();
    }
    delete m_pThreads;
}

unsigned long long YBoostMultiExecutor::GetThreadCount() const
{
    return m_Threads.size();
}
