#include "YThreadTools/YBoostMultiExecutor.h"

#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>

YBoostMultiExecutorBase::YBoostMultiExecutorBase() : m_IOService(), m_Strand(m_IOService), m_TaskCount(0) {}

YBoostMultiExecutorBase::~YBoostMultiExecutorBase() = default;

long long YBoostMultiExecutorBase::GetQueueSize() const
{
    return m_TaskCount.load();
}

long long YBoostMultiExecutorBase::GetQueueSize(unsigned long long groupID) const
{
    if (groupID == 0)
        return GetQueueSize();
    YThreadTools::ITAutoLock guard(&m_GroupIDs);
    return static_cast<long long>(std::count(m_GroupIDs.m_Data.begin(), m_GroupIDs.m_Data.end(), groupID));
}

void YBoostMultiExecutorBase::WaitUntilDone(unsigned long long groupID) const
{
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
    m_DoneCondition.notify_all();
}

void YBoostMultiExecutorBase::ReportTaskException()
{
    Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
}

YBoostMultiExecutor::YBoostMultiExecutor(unsigned long long threadCount)
    : m_pWork(std::make_unique<boost::asio::io_service::work>(m_IOService))
{
    if (threadCount == 0)
        threadCount = std::max(1u, boost::thread::hardware_concurrency());
    m_ThreadCount = threadCount;
    try
    {
        for (unsigned long long i = 0; i < threadCount; ++i)
            m_Threads.create_thread([this] { m_IOService.run(); });
    }
    catch (...)
    {
        m_IOService.stop();
        m_Threads.join_all();
        throw;
    }
}

YBoostMultiExecutor::~YBoostMultiExecutor()
{
    m_IOService.stop();
    m_pWork.reset();
    m_Threads.join_all();
}

unsigned long long YBoostMultiExecutor::GetThreadCount() const
{
    return m_ThreadCount;
}
