// bench_LogCrowd: the log's cleanup beside a crowd of conversions. Per file system of VQ_BENCH_FS (comma-separated:
// ext4 (a folder under TMPDIR, else /tmp; its type is printed), tmpfs (/dev/shm), bindfs, bindfs-mt (--multithreaded),
// bindfs-lf (--multithreaded --enable-lock-forwarding), bindfs-lf-ns (the same served from a PID namespace of its own,
// where every holder of a lock outside it reads as process 0); all but the last two by default) and per build in turn
// (which goes first alternates), VQ_BENCH_ROUNDS (2) rounds, each build in a log folder of its own:
//   - 3 holders: hosts that convert a file that warns (tests/data/truncated.heic), so that their logs are made, and
//     hold them until the crowd has ended; the third in a PID namespace of its own;
//   - then VQ_BENCH_CONVERSIONS (60) conversions of that file, VQ_BENCH_AT_ONCE (3) at a time, every third host
//     forking 2 children without exec once it has converted, each child converting the file too (a log of its own),
//     every fourth host in a PID namespace of its own (unshare -p -f --mount-proc; root only, else none is);
//   - then, once every process has ended, one more conversion (its cleanup sees no live log but its own).
// Each process checks, before it ends, that the descriptor of its log still bears the log's name in the log folder
// (not "(deleted)", not a hidden name). Per build and file system: the logs made, lost (a process whose log lost its
// name while it lived) and missing (a process that made none); what the folder holds once the crowd has ended (names,
// logs, hidden names, empty logs, others) and after the last conversion. With VQ_BENCH_BEFORE naming a folder that
// holds another build's Velquin102.so, that build runs too. Prints nproc and the load at each row's start and end, and
// the last line of each host whose log was lost or missing (with VQ_BENCH_DEBUG, the hosts' errors and the names of
// the logs lost go to the error stream).
// Exits 1 when a log of ours was lost, a process of ours made none, or anything but logs is left.
//
// VQ_BENCH_WIDEN (milliseconds, 0 by default) widens each step of a log's making and of the cleanup, in every build:
// the hosts hold each call that opens, links, renames, removes or locks a name of the log folder (or a file open there)
// that long before they make it, through their own definitions of those C library functions, which the module's calls
// reach before the C library's.
//
// The hosts are this program: bench_LogCrowd --host MODULE SOURCE OUTPUT LOGS CHILDREN HOLD prints "ready" once it
// has converted when HOLD is 1, then waits for its input to end; it prints "host R children ok K lost L none N" (R: ok,
// lost, none or failed).
#include "PlainProgram.h"
#include "TempFolder.h"

#include "BindfsView.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
// The log folder whose calls a host widens, and by how long (set once, before the module is loaded).
char g_WidenedFolder[4096];
std::atomic<long> g_WidenMs{0};

// The path a descriptor names, "" for none.
std::string PathOf(int fd)
{
    char target[4096];
    ssize_t const size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

// Holds the call a moment where it acts on the widened folder: a name relative to a descriptor of the folder, or a file
// open there (fd, with no name).
void Widen(int fd, char const* name)
{
    long const ms = g_WidenMs.load();
    if (ms <= 0)
        return;
    std::string const folder = g_WidenedFolder;
    std::string const at = fd == AT_FDCWD ? std::string(name != nullptr ? name : "") : PathOf(fd);
    if (at.compare(0, folder.size(), folder) != 0 || (at.size() > folder.size() && at[folder.size()] != '/'))
        return;
    timespec const pause = {ms / 1000, (ms % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
}

template <class F> F Next(char const* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
} // namespace

// The C library functions a log's making and the cleanup call, widened (VQ_BENCH_WIDEN); the module's calls reach
// these first (the program exports its symbols).
extern "C" int openat(int fd, char const* name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    Widen(fd, name);
    static auto const next = Next<int (*)(int, char const*, int, ...)>("openat");
    return next(fd, name, flags, mode);
}

extern "C" int linkat(int fromFd, char const* from, int toFd, char const* to, int flags)
{
    Widen(toFd, to);
    static auto const next = Next<int (*)(int, char const*, int, char const*, int)>("linkat");
    return next(fromFd, from, toFd, to, flags);
}

extern "C" int renameat(int fromFd, char const* from, int toFd, char const* to)
{
    Widen(toFd, to);
    static auto const next = Next<int (*)(int, char const*, int, char const*)>("renameat");
    return next(fromFd, from, toFd, to);
}

extern "C" int renameat2(int fromFd, char const* from, int toFd, char const* to, unsigned flags)
{
    Widen(toFd, to);
    static auto const next = Next<int (*)(int, char const*, int, char const*, unsigned)>("renameat2");
    return next(fromFd, from, toFd, to, flags);
}

extern "C" int unlinkat(int fd, char const* name, int flags)
{
    Widen(fd, name);
    static auto const next = Next<int (*)(int, char const*, int)>("unlinkat");
    return next(fd, name, flags);
}

extern "C" int flock(int fd, int operation)
{
    Widen(fd, nullptr);
    static auto const next = Next<int (*)(int, int)>("flock");
    return next(fd, operation);
}

extern "C" int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void* const argument = va_arg(args, void*);
    va_end(args);
    if (command == F_SETLK || command == F_SETLKW || command == F_GETLK || command == F_OFD_SETLK ||
        command == F_OFD_SETLKW || command == F_OFD_GETLK)
        Widen(fd, nullptr);
    static auto const next = Next<int (*)(int, int, ...)>("fcntl");
    return next(fd, command, argument);
}

namespace
{
// HeicToJPEGW: an HRESULT (32 bits) of (HWND, HINSTANCE, LPWSTR, int).
using EntryW = std::int32_t (*)(void*, void*, wchar_t*, int);

// The export's command line: the paths in the internal form, overwriting; ASCII paths only.
std::wstring CommandLine(std::string const& source, std::string const& destination)
{
    std::wstring line;
    for (std::string const& path : {source, destination})
    {
        line += L'"';
        for (char c : path)
            line += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        line += L"\" ";
    }
    return line + L"92 true";
}

// The files of logs (device and inode).
using IFiles = std::vector<std::pair<dev_t, ino_t>>;

// The logs this process holds open, but those of `besides` (its parent's): "ok" when each is a file that a log's name
// in the log folder reaches (device and inode; a FUSE view gives a linked name a node of its own, with the file's inode
// number), "lost" when one is not, "none" when it holds none. Their files go into `held`.
std::string LogState(std::string const& logs, IFiles const& besides, IFiles* held = nullptr)
{
    std::vector<struct stat> named;
    for (std::string const& name : bench::Entries(logs))
    {
        struct stat st;
        if (name[0] != '.' && ::lstat((logs + "/" + name).c_str(), &st) == 0)
            named.push_back(st);
    }
    std::string state = "none";
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return "none";
    while (dirent* item = ::readdir(dir))
    {
        char target[4096];
        std::string const link = std::string("/proc/self/fd/") + item->d_name;
        ssize_t const size = ::readlink(link.c_str(), target, sizeof(target) - 1);
        struct stat open;
        if (size <= 0 ||
            std::string(target, static_cast<std::size_t>(size)).compare(0, logs.size() + 1, logs + "/") != 0 ||
            ::stat(link.c_str(), &open) != 0 ||
            std::find(besides.begin(), besides.end(), std::make_pair(open.st_dev, open.st_ino)) != besides.end())
            continue;
        if (held != nullptr)
            held->emplace_back(open.st_dev, open.st_ino);
        bool reached = false;
        for (struct stat const& st : named)
            reached = reached || (st.st_dev == open.st_dev && st.st_ino == open.st_ino);
        if (!reached && std::getenv("VQ_BENCH_DEBUG") != nullptr)
            std::fprintf(stderr, "pid %d lost %s ino %lu\n", ::getpid(),
                         std::string(target, static_cast<std::size_t>(size)).c_str(),
                         static_cast<unsigned long>(open.st_ino));
        if (!reached || state == "none")
            state = reached ? "ok" : "lost";
    }
    ::closedir(dir);
    return state;
}

int Host(int argc, char** argv)
{
    if (argc != 8)
        return 2;
    std::string const module = argv[2], source = argv[3], output = argv[4], logs = argv[5];
    int const children = std::atoi(argv[6]);
    bool const hold = std::atoi(argv[7]) != 0;
    std::snprintf(g_WidenedFolder, sizeof(g_WidenedFolder), "%s", logs.c_str());
    g_WidenMs = std::atol(bench::Env("VQ_BENCH_WIDEN", "0").c_str());
    void* const library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto const entry = library ? reinterpret_cast<EntryW>(::dlsym(library, "HeicToJPEGW")) : nullptr;
    if (entry == nullptr)
        return 2;
    auto const convert = [&] {
        std::wstring line = CommandLine(source, output + "/" + std::to_string(::getpid()) + ".jpg");
        return entry(nullptr, nullptr, &line[0], 1) == 0;
    };
    bool const converted = convert();
    if (hold)
    {
        std::printf("ready\n");
        std::fflush(stdout);
        char ignored[64];
        while (::read(0, ignored, sizeof(ignored)) > 0)
        {
        }
    }
    // A child leaves out the log it inherits.
    IFiles own;
    LogState(logs, {}, &own);
    std::vector<pid_t> forked;
    for (int i = 0; i < children && converted; ++i)
    {
        pid_t const child = ::fork();
        if (child == 0)
        {
            bool const done = convert();
            std::string const state = LogState(logs, own);
            ::_exit(!done ? 5 : state == "ok" ? 0 : state == "lost" ? 3 : 4);
        }
        if (child > 0)
            forked.push_back(child);
    }
    int ok = 0, lost = 0, none = 0;
    for (pid_t child : forked)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        int const code = WIFEXITED(status) ? WEXITSTATUS(status) : 5;
        ok += code == 0;
        lost += code == 3;
        none += code != 0 && code != 3;
    }
    std::printf("host %s children ok %d lost %d none %d\n", converted ? LogState(logs, {}).c_str() : "failed", ok, lost,
                none);
    std::fflush(stdout);
    return 0;
}

// A host run as a child process, its input and output through pipes.
struct IRunning
{
    pid_t m_Pid = 0;
    int m_In = -1;  // its input: closed to let a holder end
    int m_Out = -1; // its output
    std::string m_Text;
};

IRunning Start(std::vector<std::string> const& args)
{
    IRunning run;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<char*> argv;
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (std::getenv("VQ_BENCH_DEBUG") == nullptr)
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int const spawned = ::posix_spawnp(&run.m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0)
    {
        ::close(in[1]);
        ::close(out[0]);
        run.m_Pid = 0;
        return run;
    }
    run.m_In = in[1];
    run.m_Out = out[0];
    return run;
}

// Reads its output until it holds a whole line, or until it ends.
void ReadLine(IRunning& run, int seconds)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (run.m_Text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until)
    {
        pollfd wait = {run.m_Out, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[256];
        ssize_t const got = ::read(run.m_Out, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        run.m_Text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Waits for it to end: its whole output.
std::string Finish(IRunning& run)
{
    if (run.m_In >= 0)
        ::close(run.m_In);
    char buffer[256];
    for (ssize_t got; (got = ::read(run.m_Out, buffer, sizeof(buffer))) > 0;)
        run.m_Text.append(buffer, static_cast<std::size_t>(got));
    ::close(run.m_Out);
    ::waitpid(run.m_Pid, nullptr, 0);
    return run.m_Text;
}

struct ICount
{
    int m_Made = 0, m_Lost = 0, m_None = 0, m_Failed = 0;

    // A host's last line.
    void Add(std::string const& text)
    {
        std::size_t const at = text.rfind("host ");
        char state[16] = {};
        int ok = 0, lost = 0, none = 0;
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, "host %15s children ok %d lost %d none %d", state, &ok, &lost, &none) != 4)
        {
            ++m_Failed;
            return;
        }
        std::string const s = state;
        if (s != "ok" || lost != 0 || none != 0)
            std::printf("    %s", text.c_str() + at);
        m_Made += (s == "ok" || s == "lost") + ok + lost;
        m_Lost += (s == "lost") + lost;
        m_None += (s == "none") + none;
        m_Failed += s == "failed";
    }
};

// What a log folder holds: names, logs (Log_*.txt with more than a byte-order mark), hidden names, empty logs, others.
std::string Held(std::string const& logs, bool& onlyLogs)
{
    int names = 0, written = 0, hidden = 0, empty = 0, other = 0;
    for (std::string const& name : bench::Entries(logs))
    {
        ++names;
        struct stat st;
        bool const regular = ::lstat((logs + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (name[0] == '.')
            ++hidden;
        else if (!regular || name.compare(0, 4, "Log_") != 0)
            ++other;
        else if (st.st_size <= 3)
            ++empty;
        else
            ++written;
    }
    onlyLogs = hidden == 0 && empty == 0 && other == 0;
    char text[160];
    std::snprintf(text, sizeof(text), "names %d logs %d hidden %d empty %d other %d", names, written, hidden, empty,
                  other);
    return text;
}

std::string TypeOf(std::string const& folder)
{
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) != 0)
        return "?";
    switch (static_cast<unsigned long>(fs.f_type))
    {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x65735546:
        return "fuse";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof(hex), "0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
    }
}

bool Namespaces()
{
    return ::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0;
}

// One crowd of one build in the log folder under programData: false when it could not run.
bool Crowd(std::string const& self, std::string const& module, std::string const& source,
           std::string const& programData, bench::IBuild const& build, bool& clean)
{
    std::string const logs = programData + "/Dunmere/Velquin/Logs", output = programData + "/out";
    if (::mkdir(programData.c_str(), 0700) != 0 || ::mkdir(output.c_str(), 0700) != 0)
        return false;
    ::setenv("PROGRAMDATA", programData.c_str(), 1);
    unsigned const conversions = static_cast<unsigned>(bench::Numbers("VQ_BENCH_CONVERSIONS", "60")[0]);
    unsigned const atOnce = static_cast<unsigned>(bench::Numbers("VQ_BENCH_AT_ONCE", "3")[0]);
    bool const namespaces = Namespaces();
    auto const host = [&](int children, bool hold, bool ownNamespace) {
        std::vector<std::string> args;
        if (ownNamespace && namespaces)
            args = {"unshare", "-p", "-f", "--mount-proc"};
        for (std::string const& a : {self, std::string("--host"), module, source, output, logs,
                                     std::to_string(children), std::string(hold ? "1" : "0")})
            args.push_back(a);
        return Start(args);
    };
    ICount count;
    std::vector<IRunning> holders;
    for (int i = 0; i < 3; ++i)
    {
        holders.push_back(host(0, true, i == 2));
        ReadLine(holders.back(), 60);
    }
    auto const start = std::chrono::steady_clock::now();
    std::vector<IRunning> running;
    for (unsigned i = 0; i < conversions || !running.empty();)
    {
        while (running.size() < atOnce && i < conversions)
        {
            running.push_back(host(i % 3 == 0 ? 2 : 0, false, i % 4 == 1));
            ++i;
        }
        // The first to end.
        int status = 0;
        pid_t const ended = ::waitpid(-1, &status, 0);
        for (auto it = running.begin(); it != running.end(); ++it)
            if (it->m_Pid == ended)
            {
                char buffer[256];
                for (ssize_t got; (got = ::read(it->m_Out, buffer, sizeof(buffer))) > 0;)
                    it->m_Text.append(buffer, static_cast<std::size_t>(got));
                ::close(it->m_In);
                ::close(it->m_Out);
                count.Add(it->m_Text);
                running.erase(it);
                break;
            }
    }
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (IRunning& holder : holders)
        count.Add(Finish(holder));
    bool onlyLogs = false, onlyLogsAfter = false;
    std::string const after = Held(logs, onlyLogs);
    IRunning last = host(0, false, false);
    count.Add(Finish(last));
    std::string const atTheEnd = Held(logs, onlyLogsAfter);
    std::printf("  %-7s made %3d lost %d missing %d failed %d  crowd %5.1f s  ended: %s  after one more: %s\n",
                build.m_Name.c_str(), count.m_Made, count.m_Lost, count.m_None, count.m_Failed, seconds, after.c_str(),
                atTheEnd.c_str());
    std::fflush(stdout);
    clean = count.m_Lost == 0 && count.m_None == 0 && count.m_Failed == 0 && onlyLogs && onlyLogsAfter;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--host")
        return Host(argc, argv);
    char self[4096];
    ssize_t const size = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (size <= 0)
        return 2;
    std::string const program(self, static_cast<std::size_t>(size));
    std::string const source = std::string(VQ_BENCH_TESTDATA_DIR) + "/truncated.heic";
    std::vector<bench::IBuild> const builds = bench::Builds();
    unsigned const rounds = static_cast<unsigned>(bench::Numbers("VQ_BENCH_ROUNDS", "2")[0]);
    std::printf("bench_LogCrowd: nproc %ld, PID namespaces %s, each step widened by %s ms\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), Namespaces() ? "yes" : "no (not root, or no unshare)",
                bench::Env("VQ_BENCH_WIDEN", "0").c_str());
    bool ok = true;
    unsigned row = 0;
    for (unsigned round = 0; round < rounds; ++round)
        for (std::string const& fs : bench::Items("VQ_BENCH_FS", "ext4,tmpfs,bindfs,bindfs-mt"))
        {
            // tmpfs: a folder under /dev/shm.
            std::string const tmp = bench::Env("TMPDIR", "");
            if (fs == "tmpfs")
                ::setenv("TMPDIR", "/dev/shm", 1);
            testsupport::TempFolder work;
            if (tmp.empty())
                ::unsetenv("TMPDIR");
            else
                ::setenv("TMPDIR", tmp.c_str(), 1);
            std::string base = work.Path();
            std::unique_ptr<testsupport::BindfsView> view;
            if (fs.compare(0, 6, "bindfs") == 0)
            {
                std::vector<std::string> options;
                if (fs != "bindfs")
                    options.push_back("--multithreaded");
                if (fs.compare(0, 9, "bindfs-lf") == 0)
                    options.push_back("--enable-lock-forwarding");
                ::mkdir(work.Path("files").c_str(), 0700);
                ::mkdir(work.Path("view").c_str(), 0700);
                view = std::make_unique<testsupport::BindfsView>(work.Path("files"), work.Path("view"), options,
                                                                 fs == "bindfs-lf-ns");
                if (!view->Made())
                {
                    std::printf("%s: %s\n", fs.c_str(), view->Reason().c_str());
                    continue;
                }
                base = work.Path("view");
            }
            std::printf("round %u, %s (%s): load %.1f\n", round + 1, fs.c_str(), TypeOf(base).c_str(),
                        bench::LoadAverage());
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                bench::IBuild const& build = builds[(b + row) % builds.size()];
                bool clean = false;
                if (!Crowd(program, build.m_Module, source, base + "/" + build.m_Name, build, clean))
                    std::printf("  %s: could not run\n", build.m_Name.c_str());
                else if (build.m_Name == "ours")
                    ok = ok && clean;
            }
            std::printf("  load %.1f\n", bench::LoadAverage());
            ++row;
        }
    return ok ? 0 : 1;
}
