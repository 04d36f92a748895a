/*
 * Reads the process's mapped size and address-space limit, and runs a check in a forked child so
 * that the lowered limit never touches the caller.
 */
#include "AddressSpace.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testsupport
{
unsigned long long MappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

bool AddressSpaceLimited()
{
    struct rlimit value = {};
    return ::getrlimit(RLIMIT_AS, &value) == 0 && value.rlim_cur != RLIM_INFINITY;
}

bool UnderAddressSpaceLimit(unsigned long long extra, std::function<bool(unsigned long long limit)> const& check)
{
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        unsigned long long const limit = MappedBytes() + extra;
        // _exit skips the exit handlers and buffered output inherited from the parent. A child
        // ended by a signal counts as a failed check.
        struct rlimit const value = {limit, limit};
        ::_exit(::setrlimit(RLIMIT_AS, &value) == 0 && check(limit) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace testsupport
