// bench_ForkHost: a host that converts on one thread while other threads fork children without exec, each child ending
// at once, for bench_ForkedChildren's `lockedrecord` and `rawfork` rows. It links nothing of the library (the module is
// loaded with dlopen), so the only fork handlers in it are the module's and the host's own timing ones.
//
// bench_ForkHost MODULE SOURCE DESTINATION RESULTS [--warm W] [--conversions C] [--forkers F] [--every-ms P]
//                [--forks N] [--raw]
// Loads MODULE, converts SOURCE into DESTINATION through HeicToJPEGW W times untimed (0), then C times in turn, timed
// (1), while F threads (1; 0: none, the host alone) each fork a child every P ms (100), the threads' first forks spread
// over the period: N forks in all, or with N 0 (the default) until the last conversion has ended. Each forking thread
// reaps its child before its next fork. A child ends with _exit at once; with --raw the fork is the system call alone
// (clone with SIGCHLD, which runs no fork handler and takes none of the C library's locks) and the child calls nothing
// but _exit. RESULTS gets a line a conversion, "conversion MS OK", and a line a fork, "fork TOTAL PREPARE MIDDLE PARENT
// LIFE" in ms: the fork call in the host; the prepare handlers registered after the host's first one, the module's (two
// handlers of the host, registered before and after the module is loaded, frame them); from the last prepare handler to
// the first parent handler (the C library's locks and the system call); the parent handlers; the child's life, from
// the fork's return to its reaping. A raw fork has only TOTAL and LIFE (the others are 0). Exits 0 when every
// conversion answered S_OK and every fork made a child, 1 otherwise, 2 when it cannot run.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// HeicToJPEGW: an HRESULT (32 bits) of (HWND, HINSTANCE, LPWSTR, int).
using EntryW = std::int32_t (*)(void*, void*, wchar_t*, int);

double NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the forking thread's handlers ran, for the fork under way.
struct IMarks
{
    double m_FirstPrepare = 0;
    double m_LastPrepare = 0;
    double m_FirstParent = 0;
    double m_LastParent = 0;
};
thread_local IMarks t_Marks;

// Registered before the module is loaded: the last prepare handler, the first parent handler.
void InnerPrepare()
{
    t_Marks.m_LastPrepare = NowMs();
}
void InnerParent()
{
    t_Marks.m_FirstParent = NowMs();
}
// Registered after: the first prepare handler, the last parent handler.
void OuterPrepare()
{
    t_Marks.m_FirstPrepare = NowMs();
}
void OuterParent()
{
    t_Marks.m_LastParent = NowMs();
}

struct IOptions
{
    std::string m_Module, m_Source, m_Destination, m_Results;
    unsigned m_Warm = 0, m_Conversions = 1, m_Forkers = 1, m_EveryMs = 100, m_Forks = 0;
    bool m_Raw = false;
};

bool Parse(int argc, char** argv, IOptions& o)
{
    if (argc < 5)
        return false;
    o.m_Module = argv[1];
    o.m_Source = argv[2];
    o.m_Destination = argv[3];
    o.m_Results = argv[4];
    for (int i = 5; i < argc; ++i)
    {
        std::string const arg = argv[i];
        unsigned* const number = arg == "--warm"          ? &o.m_Warm
                                 : arg == "--conversions" ? &o.m_Conversions
                                 : arg == "--forkers"     ? &o.m_Forkers
                                 : arg == "--every-ms"    ? &o.m_EveryMs
                                 : arg == "--forks"       ? &o.m_Forks
                                                          : nullptr;
        if (number != nullptr && i + 1 < argc)
            *number = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--raw")
            o.m_Raw = true;
        else
            return false;
    }
    return o.m_Conversions != 0 && o.m_EveryMs != 0;
}

// The export's command line: the paths in the internal form (backslashes); ASCII paths only. Empty when a path is not.
std::wstring CommandLine(IOptions const& o)
{
    std::wstring line;
    for (std::string const& path : {o.m_Source, o.m_Destination})
    {
        line += L'"';
        for (char c : path)
        {
            if (static_cast<unsigned char>(c) >= 0x80)
                return std::wstring();
            line += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        }
        line += L"\" ";
    }
    return line + L"92 true";
}

// One fork of a forking thread, its child ending at once, reaped; false when no child was made.
bool ForkOnce(bool raw, std::vector<double>& line)
{
    t_Marks = IMarks();
    double const start = NowMs();
    pid_t const child = raw ? static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)) : ::fork();
    if (child == 0)
        ::_exit(0);
    double const back = NowMs();
    if (child < 0)
        return false;
    ::waitpid(child, nullptr, 0);
    IMarks const& m = t_Marks;
    line = {back - start, raw ? 0 : m.m_LastPrepare - m.m_FirstPrepare, raw ? 0 : m.m_FirstParent - m.m_LastPrepare,
            raw ? 0 : m.m_LastParent - m.m_FirstParent, NowMs() - back};
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    IOptions o;
    if (!Parse(argc, argv, o))
    {
        std::fprintf(stderr, "usage: bench_ForkHost MODULE SOURCE DESTINATION RESULTS [--warm W] [--conversions C] "
                             "[--forkers F] [--every-ms P] [--forks N] [--raw]\n");
        return 2;
    }
    std::wstring const line = CommandLine(o);
    if (line.empty() || ::pthread_atfork(&InnerPrepare, &InnerParent, nullptr) != 0)
        return 2;
    void* const module = ::dlopen(o.m_Module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto const entry = module ? reinterpret_cast<EntryW>(::dlsym(module, "HeicToJPEGW")) : nullptr;
    if (entry == nullptr || ::pthread_atfork(&OuterPrepare, &OuterParent, nullptr) != 0)
    {
        std::fprintf(stderr, "bench_ForkHost: cannot load %s: %s\n", o.m_Module.c_str(), ::dlerror());
        return 2;
    }
    std::FILE* const results = std::fopen(o.m_Results.c_str(), "w");
    if (results == nullptr)
        return 2;
    bool ok = true;
    auto const convert = [&] {
        std::wstring text = line;
        return entry(nullptr, nullptr, &text[0], 1) == 0;
    };
    for (unsigned w = 0; w < o.m_Warm; ++w)
        ok = convert() && ok;

    std::atomic<bool> converting{true};
    std::atomic<unsigned> forked{0};
    std::mutex lines;
    std::vector<std::vector<double>> forks;
    double const start = NowMs();
    auto const forker = [&](unsigned index) {
        double next = start + static_cast<double>(o.m_EveryMs) * index / o.m_Forkers;
        while (o.m_Forks != 0 ? forked++ < o.m_Forks : converting.load())
        {
            double const wait = next - NowMs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(wait * 1e3)));
            std::vector<double> fork;
            bool const made = ForkOnce(o.m_Raw, fork);
            std::lock_guard<std::mutex> lock(lines);
            ok = made && ok;
            if (made)
                forks.push_back(fork);
            // A fork that took longer than the period is followed at once, not by a burst of the forks missed.
            next = std::max(next + o.m_EveryMs, NowMs());
        }
    };
    std::vector<std::thread> forkers;
    for (unsigned t = 0; t < o.m_Forkers; ++t)
        forkers.emplace_back(forker, t);
    for (unsigned c = 0; c < o.m_Conversions; ++c)
    {
        double const begun = NowMs();
        bool const converted = convert();
        double const ms = NowMs() - begun;
        std::lock_guard<std::mutex> lock(lines);
        ok = converted && ok;
        std::fprintf(results, "conversion %.3f %d\n", ms, converted ? 1 : 0);
    }
    converting = false;
    for (std::thread& thread : forkers)
        thread.join();
    for (std::vector<double> const& fork : forks)
        std::fprintf(results, "fork %.3f %.3f %.3f %.3f %.3f\n", fork[0], fork[1], fork[2], fork[3], fork[4]);
    return std::fclose(results) == 0 && ok ? 0 : 1;
}
