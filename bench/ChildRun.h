// Runs a program as a child process with its output thrown away: how it ended, wall time and peak memory.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench
{
struct IChildRun
{
    bool m_Waited = false; // started and waited for
    int m_Status = 0;      // as waitpid gives it
    double m_Seconds = 0;
    double m_CPUSeconds = 0; // user and system time
    double m_PeakBytes = 0;
    double m_MinorFaults = 0;  // page faults served without reading (copies on write among them)
    bool m_TimedOut = false;   // killed at the time limit
    bool m_OverMemory = false; // killed at the memory limit
};

// Limits after which the child is killed; 0: none.
struct IChildLimits
{
    double m_Seconds = 0;
    double m_ResidentBytes = 0; // sampled every 20 ms
};

// The resident memory of a running process, in bytes; 0 when unknown.
inline double ResidentBytes(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    double pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Starts a program as a child process with its output thrown away; args[0] is searched in PATH when it has no slash.
// Answers its pid, 0 when it cannot be started.
inline pid_t StartChild(std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child starts in the parent's address space (vfork) and Linux carries that space's peak resident size
    // over the exec into the child's: the parent's peak is first brought down to its current size.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Waits for a child started at `start`, killing it past the limits.
inline IChildRun WaitChild(pid_t pid, std::chrono::steady_clock::time_point start, IChildLimits const& limits = {})
{
    IChildRun result;
    struct rusage usage = {};
    if (limits.m_Seconds <= 0 && limits.m_ResidentBytes <= 0)
    {
        if (::wait4(pid, &result.m_Status, 0, &usage) != pid)
            return result;
    }
    else
    {
        for (;;)
        {
            pid_t const done = ::wait4(pid, &result.m_Status, WNOHANG, &usage);
            if (done == pid)
                break;
            if (done != 0)
                return result;
            double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bool const late = limits.m_Seconds > 0 && seconds > limits.m_Seconds;
            bool const large = limits.m_ResidentBytes > 0 && ResidentBytes(pid) > limits.m_ResidentBytes;
            if (late || large)
            {
                result.m_TimedOut = late;
                result.m_OverMemory = large && !late;
                ::kill(pid, SIGKILL);
                if (::wait4(pid, &result.m_Status, 0, &usage) != pid)
                    return result;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    result.m_Waited = true;
    result.m_Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.m_PeakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    result.m_MinorFaults = static_cast<double>(usage.ru_minflt);
    result.m_CPUSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

// Runs a program as a child process (StartChild) and waits for it.
inline IChildRun RunChild(std::vector<std::string> const& args, IChildLimits const& limits = {})
{
    auto const start = std::chrono::steady_clock::now();
    pid_t const pid = StartChild(args);
    return pid != 0 ? WaitChild(pid, start, limits) : IChildRun();
}
} // namespace bench
