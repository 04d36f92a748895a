// bench_ForkHandles: what a fork costs a host that links the platform library and holds many file handles open.
//
// bench_ForkHandles FILE [--handles N,N,...] [--forks K]
// For each N (0,1000,10000) opens FILE N times through CreateFileW (raising the soft descriptor limit to the hard one
// when N needs it), then forks K times (200), each child ending with _exit at once and reaped before the next fork, and
// closes the handles. Prints a line for each N: "N handles: fork MEDIAN P90, in the child MEDIAN P90, to reaped MEDIAN
// P90 ms", from the fork call in the host to its return there, to the fork's return in the child (its fork handlers
// run), and to the child's reaping (its end too), between a line with nproc and the load average at the start and one
// with the load average at the end. Exits 0 when every open and fork succeeded, 1 otherwise, 2 when it cannot run.
#include "win32/File.h"
#include "win32/Handle.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
double NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double At(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// The file's name in the internal form (backslashes).
std::wstring Internal(std::string const& path)
{
    std::wstring name;
    for (char c : path)
        name += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return name;
}

// The load average over the last minute, as /proc/loadavg gives it.
std::string LoadAverage()
{
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

bool Room(unsigned long long handles)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= handles + 64)
        return true;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, handles + 64);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= handles + 64;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: bench_ForkHandles FILE [--handles N,N,...] [--forks K]\n");
        return 2;
    }
    std::wstring const file = Internal(argv[1]);
    std::vector<unsigned long long> counts = {0, 1000, 10000};
    unsigned forks = 200;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        std::string const arg = argv[i];
        if (arg == "--handles")
        {
            counts.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                counts.push_back(std::stoull(item));
        }
        else if (arg == "--forks")
            forks = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else
            return 2;
    }
    // Where a child notes when its fork returned.
    void* const shared = ::mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 2;
    double* const returned = static_cast<double*>(shared);
    std::printf("nproc %ld, load average %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
    bool ok = true;
    for (unsigned long long const count : counts)
    {
        if (!Room(count))
        {
            std::fprintf(stderr, "no room for %llu descriptors\n", count);
            return 2;
        }
        std::vector<HANDLE> handles;
        for (unsigned long long h = 0; h < count; ++h)
        {
            HANDLE const opened =
                CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (opened == INVALID_HANDLE_VALUE)
            {
                ok = false;
                break;
            }
            handles.push_back(opened);
        }
        std::vector<double> call, child, life;
        for (unsigned f = 0; f < forks && ok; ++f)
        {
            double const start = NowMs();
            pid_t const made = ::fork();
            if (made == 0)
            {
                *returned = NowMs();
                ::_exit(0);
            }
            double const back = NowMs();
            if (made < 0 || ::waitpid(made, nullptr, 0) != made)
            {
                ok = false;
                break;
            }
            call.push_back(back - start);
            child.push_back(*returned - start);
            life.push_back(NowMs() - start);
        }
        for (HANDLE const h : handles)
            CloseHandle(h);
        std::printf("%llu handles: fork %.3f %.3f, in the child %.3f %.3f, to reaped %.3f %.3f ms\n", count,
                    At(call, 0.5), At(call, 0.9), At(child, 0.5), At(child, 0.9), At(life, 0.5), At(life, 0.9));
    }
    std::printf("load average %s\n", LoadAverage().c_str());
    return ok ? 0 : 1;
}
