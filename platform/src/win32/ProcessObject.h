// The object behind a process handle. Every handle of one process (duplicates included) shares one state: pid,
// start time and pidfd. Children of ours are reaped by a watcher thread as soon as they end, so their real exit
// status is kept even when no handle is open any more.
#pragma once

#include "win32/Handle.h"
#include "win32/Process.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform
{
struct ProcessState
{
    ProcessState(DWORD pid, unsigned long long startTime, int pidFd, bool child)
        : Pid(pid), StartTime(startTime), PidFd(pidFd), IsChild(child)
    {
    }
    ~ProcessState();
    ProcessState(ProcessState const&) = delete;
    ProcessState& operator=(ProcessState const&) = delete;

    DWORD const Pid;
    unsigned long long const StartTime;
    int const PidFd; // -1 for the current process
    bool const IsChild;

    std::mutex Lock;
    std::condition_variable EndedSignal;
    bool Ended = false;            // children: set by the watcher once reaped
    DWORD ExitCode = STILL_ACTIVE; // children: the real status once ended
    bool Killed = false;           // TerminateProcess sent SIGKILL
    UINT KillCode = 0;             // what a killed child reports

    // True once the process has ended (children: reaped; others: the pidfd is readable).
    bool HasEnded();
    // Waits until it has ended: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD WaitEnded(DWORD milliseconds);
};

class ProcessObject : public KernelObject
{
public:
    ProcessObject(std::shared_ptr<ProcessState> state, DWORD access) : m_State(std::move(state)), m_Access(access) {}
    DWORD Wait(DWORD milliseconds) override { return m_State->WaitEnded(milliseconds); }
    DWORD Pid() const { return m_State->Pid; }
    DWORD Access() const { return m_Access; }
    std::shared_ptr<ProcessState> const& State() const { return m_State; }

private:
    std::shared_ptr<ProcessState> m_State;
    DWORD m_Access;
};

// Opens a pidfd for pid and checks that the process is still the one that started at startTime.
// Null with the last error set (ERROR_INVALID_PARAMETER when no such process, or it was replaced).
std::shared_ptr<ProcessState> AttachProcess(DWORD pid);
} // namespace platform
