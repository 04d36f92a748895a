// Runs a program as a child process with its output thrown away: how it ended, wall time and peak memory.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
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
};

// args[0] is searched in PATH when it has no slash.
inline IChildRun RunChild(std::vector<std::string> const& args)
{
    IChildRun result;
    std::vector<char*> argv;
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto const start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    struct rusage usage = {};
    if (::wait4(pid, &result.m_Status, 0, &usage) != pid)
        return result;
    result.m_Waited = true;
    result.m_Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.m_PeakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    result.m_CPUSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}
} // namespace bench
