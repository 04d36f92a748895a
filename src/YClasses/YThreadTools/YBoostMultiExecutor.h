// Fixed-size pool of worker threads over one Asio service: at most the threads asked for, as many as the system gives.
#pragma once

#include "YThreadTools/YThreadTools.h"
#include "win32/ForkSafety.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>
#include <boost/optional.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class YBoostMultiExecutorBase
{
public:
    struct IDoNothingHandler
    {
        void operator()() const {}
    };

    // What travels through the queue: the task, its optional handlers, the counting pool and the group.
    template <class Task, class PreHandler, class PostHandler> class ITaskWrapper
    {
    public:
        ITaskWrapper(Task const& task, YBoostMultiExecutorBase* pPool, unsigned long long groupID)
            : m_Task(task), m_pPool(pPool), m_GroupID(groupID)
        {
        }

        void operator()()
        {
            // The count drops on every way out, so waiters never hang on a task that threw.
            struct IFinish
            {
                ITaskWrapper& m_Wrapper;
                ~IFinish()
                {
                    if (m_Wrapper.m_pPool)
                        m_Wrapper.m_pPool->TaskFinished(m_Wrapper.m_GroupID);
                }
            } finish{*this};
            try
            {
                if (m_PreHandler)
                    (*m_PreHandler)();
                m_Task();
                if (m_PostHandler)
                    (*m_PostHandler)();
            }
            catch (...)
            {
                // A worker thread must survive its task.
                YBoostMultiExecutorBase::ReportTaskException();
            }
        }

        Task m_Task;
        boost::optional<PreHandler> m_PreHandler;
        boost::optional<PostHandler> m_PostHandler;
        YBoostMultiExecutorBase* m_pPool;
        unsigned long long m_GroupID;
    };

    YBoostMultiExecutorBase();
    virtual ~YBoostMultiExecutorBase();
    YBoostMultiExecutorBase(YBoostMultiExecutorBase const&) = delete;
    YBoostMultiExecutorBase& operator=(YBoostMultiExecutorBase const&) = delete;

    virtual unsigned long long GetThreadCount() const = 0;
    // Number of posted tasks not yet finished (running ones included).
    virtual long long GetQueueSize() const;
    // The same for one group; group 0 counts every task.
    virtual long long GetQueueSize(unsigned long long groupID) const;

    // A pool without a thread runs the task at once on the calling thread.
    template <class Task> void Add(Task const& task, unsigned long long groupID = 0)
    {
        ++m_TaskCount;
        if (groupID != 0)
        {
            YThreadTools::ITAutoLock guard(&m_GroupIDs);
            m_GroupIDs.m_Data.push_back(groupID);
        }
        ITaskWrapper<Task, IDoNothingHandler, IDoNothingHandler> wrapper(task, this, groupID);
        if (GetThreadCount() == 0)
            wrapper();
        else
            m_IOService.post(wrapper);
    }

    // Blocks until every task of the group (group 0: every task) has finished.
    void WaitUntilDone(unsigned long long groupID = 0) const;

    // A group id no other caller of this process has.
    static unsigned long long NewGroupID();

protected:
    void TaskFinished(unsigned long long groupID);
    static void ReportTaskException();

    // The threads that run the tasks are inside the pool from before each starts until it is joined. In a child made
    // by fork they are the parent's (platform::ThreadsInside): nothing of the pool is stopped, joined or destroyed
    // there, and what its threads share (the queue and what its waiters wait with) is left as it is.
    platform::ThreadsInside m_Workers;

private:
    struct IQueue;
    IQueue* const m_pQueue;

protected:
    boost::asio::io_service& m_IOService;
    boost::asio::io_service::strand& m_Strand;
    std::atomic<long long> m_TaskCount;
    YThreadTools::ITLockedData<std::vector<unsigned long long>>& m_GroupIDs;

private:
    std::mutex& m_DoneMutex;
    std::condition_variable& m_DoneCondition;
};

class YBoostMultiExecutor : public YBoostMultiExecutorBase
{
public:
    // Starts at most threadCount threads (0: one per processor the process may run on, at least one). When the system
    // refuses a thread, the pool keeps those it started, logs one warning line and tries no further; it may have none.
    // Each thread makes its first allocation as it starts, and the constructor returns once every thread has: what the
    // system maps for a thread (its stack, its allocator arena) is mapped when the pool is made, not while it works.
    explicit YBoostMultiExecutor(unsigned long long threadCount = 0);
    // Stops the service: running tasks complete, queued ones never start. In a child made by fork, where the threads
    // are not, nothing of the pool is stopped, joined or destroyed.
    ~YBoostMultiExecutor() override;

    // The threads the pool runs, which may be fewer than it asked for.
    unsigned long long GetThreadCount() const override;

    // Called before each thread start with the number of threads started so far; an exception it throws refuses
    // the start as the system would (tests starve pools with it). Null lets every start go ahead. Answers the hook
    // it replaces.
    using IThreadStartHook = void (*)(unsigned long long started);
    static IThreadStartHook SetThreadStartHook(IThreadStartHook hook);

private:
    void Start();

    // The service's work and the threads, left as they are with the queue.
    struct IThreads;
    IThreads* const m_pThreads;
    std::unique_ptr<boost::asio::io_service::work>& m_pWork;
    std::vector<boost::thread>& m_Threads;
    std::mutex m_StartMutex;
    std::condition_variable m_StartCondition;
    std::size_t m_Started = 0;
};
