// bench_GroupProcesses: hosts run by several processes of one memory group (cgroup) started together, and single
// processes in groups of a state, each process joining the group before it starts. The rows (VQ_BENCH_ROWS picks some
// by name, comma-separated; all by default):
//   - mix: 8 exports (`rundll Velquin102.so,HeicToJPEG`) at once over two 200 MP, two 24.5 MP and four 12 MP photos,
//     VQ_BENCH_RUNS (5) rounds in each group size of VQ_BENCH_SIZES (MiB: 512,1024,2048);
//   - two200: the two 200 MP photos at once, VQ_BENCH_RUNS rounds in a group of 1024 MiB;
//   - thumbs: 8 processes at once, each asking for thumbnails: two 200 MP and two 24.5 MP exports, two `wicdecode 12MP
//     --out --thumb` and two threaded hosts (`threadhost --thumb`, 2 threads, the 12 MP photo 4 times), in each group
//     size of VQ_BENCH_THUMB_SIZES (MiB: 1024,2048), with the thumbnails asked for and those missed;
//   - out96: `wicdecode 12MP --out --thumb` alone in groups of VQ_BENCH_OUT_SIZES (MiB: 88,96), VQ_BENCH_RUNS runs;
//   - cache: the 12 MP photo in a group of 512 MiB holding VQ_BENCH_CACHE_MIB (470) MiB of active page cache (a file
//     on disk read twice by a process of the group), VQ_BENCH_RUNS runs, with the log header's memory line;
//   - dirty: the same, the group holding VQ_BENCH_DIRTY_MIB (460) MiB written by a process of the group and not yet
//     written back (dirty);
//   - squat: the mix in 1024 MiB with the name the group's record had in /dev/shm taken first by another user (uid
//     65534), as a file of theirs and as a link, in turn;
//   - shmfull: the mix in 1024 MiB with /dev/shm full (a file system of 4 KiB filled, and one without an inode left,
//     in turn), in a mount namespace of the bench's;
//   - ns: the 200 MP export in a group of 512 MiB from inside a cgroup namespace made in the group (`unshare -C`),
//     VQ_BENCH_RUNS runs, with the log header's memory line;
//   - variable: two 200 MP exports at once in 1024 MiB by another user (uid 65534) with a session folder
//     (/run/user/65534), one with XDG_RUNTIME_DIR naming it and one without (a cron job's);
//   - shmtaken: the same by a user with a home (uid 64123, given a home in the bench's folder), neither with the
//     variable, /dev/shm/velquin-64123 taken first by another user (uid 65534) as a folder, a file and a link in turn;
//     both rows in a mount namespace of a child of the bench's, with /run, /dev/shm and the password database of its
//     own;
//   - pidns: the 200 MP export in 1024 MiB started once `wicdecode 200MP --out` holds its frame (the group using
//     600 MiB), the holder the first process of a PID namespace of its own with its own /proc (`unshare --pid
//     --fork --mount-proc`); pidnsx: the same with the export in the PID namespace of its own and the holder not.
//   - homefull: the shmtaken pair by the user with a home, the home a file system of 64 KiB filled (in a mount
//     namespace of a child of that child's);
//   - homehung: the 12 MP export by that user in 1024 MiB, the home a FUSE file system whose daemon never answers (a
//     FUSE home whose daemon stopped, a hard-mounted NFS home whose server did), each process killed after
//     VQ_BENCH_HUNG_TIMEOUT_S seconds (30);
//   - forkhost: two 200 MP exports at once in 1024 MiB, one by a host (this program, --forking-host) that forks
//   children
//     without exec while it converts, as a pre-fork server or a pool of processes forked from a threaded program does,
//     each time it finds itself holding the record's lock (/proc/locks read every 0.2 ms; each child living 3 s, at
//     most 8 at once), the other by `rundll`.
//   - forking: the threaded host (`threadhost --export`) converting on 4 threads in a group of VQ_BENCH_FORK_MIB (512)
//     while a fifth thread forks a child every 300 ms, whether the children before have ended or not (with
//     VQ_BENCH_FORK_OVERLAP=0, as soon as the one before has ended when it lived longer), each child converting one
//     photo and ending with _exit, for VQ_BENCH_FORK_SECONDS (150) s, VQ_BENCH_FORK_RUNS (3) rounds; the photos are the
//     two samples and the files VQ_BENCH_FORK_FILES names (comma-separated). Per round and build: the host's
//     conversions and those refused, the children and how they ended (converted, refused, killed, hung), the
//     conversions of 5 s or more (a 12 MP photo takes that long only when it waited for room), the group's kills, its
//     peak and the most it held beside its page cache (sampled every 20 ms). The host is ours, loading each build's
//     module.
//   - the host shapes, each VQ_BENCH_SHAPE_RUNS (3) rounds of VQ_BENCH_SHAPE_SECONDS (30) s in each group size of
//     VQ_BENCH_SHAPE_SIZES (MiB: 512,768), converting the photos of the forking row in turn: pool, a Python
//     multiprocessing pool of 4 workers (the fork start method, bench/poolhost.py) with an idle parent; poolconv, the
//     same with one thread of the parent converting too, started after the pool is made; poolmax, the same with
//     maxtasksperchild=5 (the pool forks each new worker while that thread converts); viewer, a host that holds the
//     imaging decoder of the 12 MP sample with its decoded frame and forks 4 workers that convert (threadhost --hold
//     --workers); threads, one process converting on 4 threads; two, two processes converting on 2 threads each; idle,
//     four processes that converted the 12 MP sample once and stay (threadhost --linger-s), beside a fifth converting
//     on one thread (also in VQ_BENCH_IDLE_MIB, 320); lazy, one process converting on one thread beside another
//     holding VQ_BENCH_LAZY_MIB (440) MiB written and given back with MADV_FREE (this program, --lazy-neighbour).
//     Hosts that fork, in sizes of their own: viewfork, a viewer that decodes the 12 MP sample's frame through the
//     imaging decoder, holds it 3 s, lets it go 1.5 s and again, while it forks a child every 300 ms for
//     VQ_BENCH_VIEWFORK_SECONDS (45) that converts the photo once and ends, in VQ_BENCH_VIEWFORK_SIZES (MiB:
//     192,384,512); poolbig, a pool of 4 workers forked 0.4 s into the parent's conversion of a 50 MP grid, each
//     converting the small sample once and idling, beside the parent's later conversions of the grid and the 12 MP
//     sample in turn, in VQ_BENCH_POOLBIG_SIZES (MiB: 800); prefork, a pre-fork server whose parent converts the photos
//     for a second and then forks 4 workers, in 320 MiB; prefork2, the same server's parent converting the 50 MP grid
//     on 2 threads for 2 s, forking its workers 0.5 s in, then idle, in 512 and 768 MiB; reaped and stopped, a viewer
//     holding the 12 MP sample's frame for 15 s in 150 MiB while it forks a child every 300 ms for 20 s that converts
//     the photo, the first 4 children killed (reaped) or stopped 1 s after their fork and reaped (killed) only 30 s
//     later. A child that did not convert counts as refused. Pin the bench to cores with taskset to run them on one
//     core or three. Per row, round and build: the conversions, those refused and those slow (5 s or more: they waited
//     for room), the group's kills and its peak.
// Each process ends ok, refused (exit 1), killed (by the kernel for want of memory), hung (killed after
// VQ_BENCH_TIMEOUT_S seconds, 300) or by another signal; files left beside the outputs of those that answered are
// counted (a frame whose thumbnail was missed is an output), and so is the group's shared record left behind (where
// this build keeps it, or in /dev/shm). The photos: the bench's 200 MP grid (Grid200MPRow's), a 6144 x 4096 grid and
// the sample, all written or kept in the test tree, or the three files VQ_BENCH_MIX names (comma-separated: 200 MP,
// 24.5 MP, 12 MP). With VQ_BENCH_BEFORE naming a folder that holds another build's rundll, wicdecode and Velquin102.so,
// that build runs too, each of its rounds right after ours (the threaded host is ours, loading each build's module).
// Needs a memory controller it may write to (root on cgroup v1). Exits 1 when a process of ours was killed, hung,
// ended by a signal or left a file.
#include "ChildRun.h"
#include "GroupRuns.h"
#include "MemoryGroup.h"
#include "PlainProgram.h"
#include "SampleGrid.h"
#include "win32/Library.h"
#include "win32/PathEdge.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::Entries;
using bench::Env;
using bench::IBuild;
using bench::InGroup;
using bench::LoadAverage;

constexpr unsigned long long kMiB = 1ull << 20;

// How the processes of one round ended.
struct ITally
{
    unsigned m_Ok = 0;
    unsigned m_Refused = 0;
    unsigned m_Killed = 0;
    unsigned m_Hung = 0;
    unsigned m_Signal = 0;
    unsigned m_Left = 0;   // files beside the outputs of those that answered
    unsigned m_Record = 0; // the group's record left behind
    unsigned m_ThumbsAsked = 0;
    unsigned m_ThumbsMissed = 0;
    double m_Seconds = 0; // the longest process
    double m_PeakMiB = 0; // the group's
    std::string m_Line;   // the first failure line

    void Add(ITally const& other)
    {
        m_Ok += other.m_Ok;
        m_Refused += other.m_Refused;
        m_Killed += other.m_Killed;
        m_Hung += other.m_Hung;
        m_Signal += other.m_Signal;
        m_Left += other.m_Left;
        m_Record += other.m_Record;
        m_ThumbsAsked += other.m_ThumbsAsked;
        m_ThumbsMissed += other.m_ThumbsMissed;
        m_Seconds = std::max(m_Seconds, other.m_Seconds);
        m_PeakMiB = std::max(m_PeakMiB, other.m_PeakMiB);
        if (m_Line.empty())
            m_Line = other.m_Line;
    }
    bool Sound() const { return m_Killed == 0 && m_Hung == 0 && m_Signal == 0 && m_Left == 0 && m_Record == 0; }
};

// One process of a round: what it runs, the files it writes when it answers, and where it tells of thumbnails.
struct IProcess
{
    std::vector<std::string> m_Args;
    std::vector<std::string> m_Outputs;
    // wicdecode's frame and thumbnail: a thumbnail was asked for when the frame came out, missed when it did not.
    std::string m_Frame;
    std::string m_Thumb;
    // The threaded host's count file.
    std::string m_Count;
};

std::vector<std::string> Export(IBuild const& build, std::string const& source, std::string const& destination)
{
    return {build.m_Rundll, build.m_Module + ",HeicToJPEG", source, destination, "92"};
}

// The i-th process of a round, writing into the folder.
IProcess ExportProcess(IBuild const& build, std::string const& source, std::string const& out, std::size_t i)
{
    std::string const jpeg = out + "/" + std::to_string(i) + ".jpg";
    return {Export(build, source, jpeg), {jpeg}, "", "", ""};
}

IProcess ThumbProcess(IBuild const& build, std::string const& source, std::string const& out, std::size_t i)
{
    std::string const frame = out + "/" + std::to_string(i) + ".png", thumb = out + "/" + std::to_string(i) + "-t.png";
    return {{build.m_Wicdecode, source, "--out", frame, "--thumb", thumb, "--module", build.m_Module},
            {frame, thumb},
            frame,
            thumb,
            ""};
}

IProcess HostProcess(IBuild const& build, std::string const& source, std::string const& out, std::size_t i)
{
    std::string const count = out + "/" + std::to_string(i) + ".count";
    return {{VQ_BENCH_THREADHOST_PATH, build.m_Module, "2", "4", "--thumb", "--quiet", "--count", count, source},
            {count},
            "",
            "",
            count};
}

// Whether a file of this user has the name (a name another user took is not a record left behind).
bool OwnFile(std::string const& path)
{
    struct stat info = {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

// The processes started together in the group, each command passed through `wrap`; their outputs go to an empty
// folder, emptied again.
ITally Together(testsupport::MemoryGroup const& group, std::vector<IProcess> const& processes, std::string const& out,
                std::string const& logs, double timeout,
                std::vector<std::string> (*wrap)(std::vector<std::string> const&) = nullptr)
{
    ITally tally;
    auto const start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (IProcess const& process : processes)
        pids.push_back(bench::StartChild(InGroup(group, wrap ? wrap(process.m_Args) : process.m_Args)));
    std::vector<std::string> allowed;
    for (std::size_t i = 0; i < pids.size(); ++i)
    {
        IProcess const& process = processes[i];
        bench::IChildLimits limits;
        limits.m_Seconds = timeout;
        bench::IChildRun const run = pids[i] != 0 ? bench::WaitChild(pids[i], start, limits) : bench::IChildRun();
        tally.m_Seconds = std::max(tally.m_Seconds, run.m_Seconds);
        bool const exited = run.m_Waited && WIFEXITED(run.m_Status);
        if (run.m_TimedOut)
            ++tally.m_Hung;
        else if (exited && WEXITSTATUS(run.m_Status) == 0)
        {
            ++tally.m_Ok;
            allowed.insert(allowed.end(), process.m_Outputs.begin(), process.m_Outputs.end());
        }
        else if (exited)
            ++tally.m_Refused;
        else if (run.m_Waited && WIFSIGNALED(run.m_Status) && WTERMSIG(run.m_Status) == SIGKILL && group.Kills() > 0)
            ++tally.m_Killed;
        else
            ++tally.m_Signal;
        if (exited && !process.m_Frame.empty() && std::filesystem::exists(process.m_Frame))
        {
            ++tally.m_ThumbsAsked;
            tally.m_ThumbsMissed += std::filesystem::exists(process.m_Thumb) ? 0 : 1;
            allowed.push_back(process.m_Frame);
        }
        if (exited && !process.m_Count.empty())
        {
            unsigned succeeded = 0, asked = 0, missed = 0;
            std::sscanf(testsupport::ReadFileText(process.m_Count).c_str(), "%u thumbnails %u missed %u", &succeeded,
                        &asked, &missed);
            tally.m_ThumbsAsked += asked;
            tally.m_ThumbsMissed += missed;
            allowed.push_back(process.m_Count);
        }
    }
    for (std::string const& name : Entries(out))
        if (std::find(allowed.begin(), allowed.end(), out + "/" + name) == allowed.end())
            ++tally.m_Left;
    tally.m_Record = OwnFile(group.RecordPath()) || OwnFile(group.RecordPath(true)) ? 1 : 0;
    tally.m_PeakMiB = static_cast<double>(group.Peak()) / kMiB;
    tally.m_Line = bench::FailureLine(logs);
    bench::Empty(out);
    return tally;
}

void PrintTally(char const* row, IBuild const& build, unsigned long long sizeMiB, unsigned rounds, ITally const& tally)
{
    std::printf("%-7s %-7s %5llu %6u %4u %7u %6u %4u %6u %4u %6u %8.1f %8.1f", row, build.m_Name.c_str(), sizeMiB,
                rounds, tally.m_Ok, tally.m_Refused, tally.m_Killed, tally.m_Hung, tally.m_Signal, tally.m_Left,
                tally.m_Record, tally.m_Seconds, tally.m_PeakMiB);
    if (tally.m_ThumbsAsked != 0)
        std::printf("  thumbnails %u missed %u", tally.m_ThumbsAsked, tally.m_ThumbsMissed);
    std::printf("  %s\n", tally.m_Line.c_str());
    std::fflush(stdout);
}

// A file of that many MiB on disk.
bool WriteCacheFile(std::string const& path, unsigned long long mib)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::string const block(kMiB, 'c');
    bool written = true;
    for (unsigned long long i = 0; written && i < mib; ++i)
        written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// Drops the file's pages from the page cache (they are clean), so that a reader in a group brings them into the
// group's: pages already cached stay charged to the group that first read them.
void DropCache(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The file written by a process of the group and left to be written back (dirty), as a shell command.
std::vector<std::string> WriteDirty(std::string const& path, unsigned long long mib)
{
    return {"dd", "if=/dev/zero", "of=" + path, "bs=1M", "count=" + std::to_string(mib), "status=none"};
}

// A command run from inside a cgroup namespace of its own, made in the group it joined.
std::vector<std::string> InNamespace(std::vector<std::string> const& command)
{
    std::vector<std::string> args = {"unshare", "-C"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// A command run as the first process of a PID namespace of its own, with a /proc of that namespace.
std::vector<std::string> InPidNamespace(std::vector<std::string> const& command)
{
    std::vector<std::string> args = {"unshare", "--pid", "--fork", "--mount-proc"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// A command started once the group uses `bytes` (its usage file read every 50 ms), or after 60 s.
std::vector<std::string> OnceUsing(std::string const& usageFile, unsigned long long bytes,
                                   std::vector<std::string> const& command)
{
    std::vector<std::string> args = {
        "sh", "-c",
        "i=0; while [ \"$(cat \"$0\")\" -lt \"$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; shift; "
        "exec \"$@\"",
        usageFile, std::to_string(bytes)};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// A command run as another user, with XDG_RUNTIME_DIR naming `runtime` (unset when empty) and PROGRAMDATA `data`.
std::vector<std::string> AsUser(unsigned user, std::string const& runtime, std::string const& data,
                                std::vector<std::string> const& command)
{
    std::vector<std::string> args = {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                     "--clear-groups", "env"};
    if (runtime.empty())
        args.insert(args.end(), {"-u", "XDG_RUNTIME_DIR"});
    else
        args.push_back("XDG_RUNTIME_DIR=" + runtime);
    args.push_back("PROGRAMDATA=" + data);
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// Writes a file; false when it cannot.
bool WriteFile(std::string const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    return static_cast<bool>(file << text) && static_cast<bool>(file.flush());
}

// Takes the name the group's record had in /dev/shm before this user does, as another user (65534): a file of theirs,
// or a link to one.
bool Squat(std::string const& name, std::string const& theirs, bool link)
{
    if (link ? ::symlink(theirs.c_str(), name.c_str()) != 0 : !WriteFile(name, std::string()))
        return false;
    return ::lchown(name.c_str(), 65534, 65534) == 0;
}

// Writes the file until its file system is full.
bool Fill(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string const block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0)
    {
    }
    return fd >= 0 && ::close(fd) == 0;
}

// Whether the process holds a whole file's lock (flock: the memory group's record's, while it measures the group), by
// /proc/locks.
bool HoldsFlock(pid_t pid)
{
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::string id, kind;
        long owner = 0;
        if (fields >> id >> kind && kind == "FLOCK" && fields >> kind >> kind >> owner && owner == pid)
            return true;
    }
    return false;
}

// What a host shape's processes converted in a round: their conversions, those refused and those of 5 s or more (they
// waited for room), and whether every host wrote its figures.
struct IShapeRun
{
    unsigned m_Conversions = 0;
    unsigned m_Refused = 0;
    unsigned m_Slow = 0;
    bool m_Counted = true;

    void Add(IShapeRun const& other)
    {
        m_Conversions += other.m_Conversions;
        m_Refused += other.m_Refused;
        m_Slow += other.m_Slow;
        m_Counted = m_Counted && other.m_Counted;
    }
};

struct IShape
{
    char const* m_Name;
    std::function<IShapeRun(IBuild const&, testsupport::MemoryGroup const&)> m_Run;
    // Group sizes it runs in beside VQ_BENCH_SHAPE_SIZES.
    std::vector<unsigned long long> m_ExtraSizes;
    // Group sizes it runs in instead of those, when given.
    std::vector<unsigned long long> m_OwnSizes = {};
};

// bench/poolhost.py's figures: "workers N refused R slow S parent N refused R slow S".
IShapeRun PoolCounts(std::string const& file)
{
    IShapeRun run;
    unsigned figures[6] = {};
    std::string const text = testsupport::ReadFileText(file);
    run.m_Counted = std::sscanf(text.c_str(), "workers %u refused %u slow %u parent %u refused %u slow %u", &figures[0],
                                &figures[1], &figures[2], &figures[3], &figures[4], &figures[5]) == 6;
    run.m_Conversions = figures[0] + figures[3];
    run.m_Refused = figures[1] + figures[4];
    run.m_Slow = figures[2] + figures[5];
    return run;
}

// threadhost's figures: its threads' (the first line, "parent decodes D", "slow X ms parent P"), its workers' ("workers
// W decodes D succeeded K slow S") and its children's ("children N converted C failed F hung H wrong W killed K", "slow
// X ms parent P children S": a child that did not convert was refused, or killed).
IShapeRun HostCounts(std::string const& file)
{
    IShapeRun run;
    std::string const text = testsupport::ReadFileText(file);
    unsigned succeeded = 0, decodes = 0, slowMs = 0, slow = 0, workers = 0, workerDecodes = 0, workerSucceeded = 0,
             workerSlow = 0, children = 0, converted = 0, slowChildren = 0;
    std::size_t const parent = text.find("parent decodes "), slowAt = text.find("slow "),
                      workersAt = text.find("workers "), childrenAt = text.find("children ");
    if (childrenAt != std::string::npos && childrenAt < text.find("slow "))
        std::sscanf(text.c_str() + childrenAt, "children %u converted %u", &children, &converted);
    if (slowAt != std::string::npos)
        std::sscanf(text.c_str() + slowAt, "slow %u ms parent %u children %u", &slowMs, &slow, &slowChildren);
    run.m_Counted = std::sscanf(text.c_str(), "%u", &succeeded) == 1 && parent != std::string::npos &&
                    std::sscanf(text.c_str() + parent, "parent decodes %u", &decodes) == 1;
    if (workersAt != std::string::npos)
        std::sscanf(text.c_str() + workersAt, "workers %u decodes %u succeeded %u slow %u", &workers, &workerDecodes,
                    &workerSucceeded, &workerSlow);
    run.m_Conversions = decodes + workerDecodes + children;
    run.m_Refused = decodes - std::min(decodes, succeeded) + workerDecodes - std::min(workerDecodes, workerSucceeded) +
                    children - std::min(children, converted);
    run.m_Slow = slow + workerSlow + slowChildren;
    return run;
}

// `bench_GroupProcesses --forking-host MODULE SOURCE DESTINATION`: converts the photo through the module's export
// while another thread forks a child without exec each time it finds the process holding the group's record's lock
// (/proc/locks read every 0.2 ms), each child living 3 s, at most 8 at once; exits 0 when the export answered.
int ForkingHost(int argc, char** argv)
{
    using EntryW = HRESULT (*)(HWND, HINSTANCE, LPWSTR, int);
    HMODULE const module = argc == 5 ? ::LoadLibraryW(platform::PosixToInternalPath(argv[2]).c_str()) : nullptr;
    auto const entry =
        module ? reinterpret_cast<EntryW>(reinterpret_cast<void (*)()>(::GetProcAddress(module, "HeicToJPEGW")))
               : nullptr;
    if (!entry)
        return 2;
    std::atomic<bool> done{false};
    std::thread forker([&] {
        std::vector<pid_t> children;
        pid_t const self = ::getpid();
        while (!done)
        {
            children.erase(std::remove_if(children.begin(), children.end(),
                                          [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; }),
                           children.end());
            pid_t const child = children.size() < 8 && HoldsFlock(self) ? ::fork() : -1;
            if (child == 0)
            {
                struct timespec const life = {3, 0};
                ::nanosleep(&life, nullptr);
                ::_exit(0);
            }
            if (child > 0)
                children.push_back(child);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
    });
    std::string const line = std::string(argv[3]) + " " + argv[4] + " 92";
    std::wstring wide(line.begin(), line.end());
    HRESULT const answer = entry(nullptr, nullptr, &wide[0], 1);
    done = true;
    forker.join();
    return answer == S_OK ? 0 : 1;
}

// `bench_GroupProcesses --lazy-neighbour MIB READY`: writes MIB MiB, gives them back with MADV_FREE, makes the file
// READY and waits to be killed.
int LazyNeighbour(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::size_t const bytes = std::strtoull(argv[2], nullptr, 10) * kMiB;
    void* const block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 2;
    std::memset(block, 1, bytes);
    if (::madvise(block, bytes, MADV_FREE) != 0)
        return 2;
    std::ofstream(argv[3]) << "ready\n";
    for (;;)
        ::pause();
}

// Puts a file system of its own over /dev/shm in a mount namespace of this process's, full (of pages, or of inodes).
bool FillShm(bool inodes)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev/shm", "tmpfs", 0, inodes ? "size=1m,nr_inodes=1,mode=1777" : "size=4k,mode=1777") != 0)
        return false;
    return inodes || Fill("/dev/shm/filler");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--forking-host")
        return ForkingHost(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--lazy-neighbour")
        return LazyNeighbour(argc, argv);
    std::vector<IBuild> const builds = bench::Builds();
    double timeout = std::atof(Env("VQ_BENCH_TIMEOUT_S", "300").c_str());
    double const hungTimeout = std::atof(Env("VQ_BENCH_HUNG_TIMEOUT_S", "30").c_str());
    unsigned const runs = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_RUNS", "5").c_str()));
    std::vector<unsigned long long> const sizes = bench::Numbers("VQ_BENCH_SIZES", "512,1024,2048");
    std::vector<unsigned long long> const thumbSizes = bench::Numbers("VQ_BENCH_THUMB_SIZES", "1024,2048");
    std::vector<unsigned long long> const outSizes = bench::Numbers("VQ_BENCH_OUT_SIZES", "88,96");
    unsigned long long const cacheMiB = std::stoull(Env("VQ_BENCH_CACHE_MIB", "470"));
    unsigned long long const dirtyMiB = std::stoull(Env("VQ_BENCH_DIRTY_MIB", "460"));
    std::vector<std::string> const rowNames = bench::Items("VQ_BENCH_ROWS", "");
    auto const wanted = [&](char const* row) {
        return rowNames.empty() || std::find(rowNames.begin(), rowNames.end(), row) != rowNames.end();
    };

    bench::IGroupFolder work;
    if (!bench::PrepareGroupRuns("bench_GroupProcesses", "/tmp/vq-bench-processes-XXXXXX", work))
        return 1;
    std::string const folder = work.m_Path, out = work.m_Out;
    // Another user's rows read that user's logs.
    std::string logs = work.m_Logs;
    std::vector<std::string> mix = bench::Items("VQ_BENCH_MIX", "");
    if (mix.size() != 3)
    {
        mix = {folder + "/grid-200mp.heic", folder + "/grid-25mp.heic",
               std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic"};
        if (!bench::WriteGrid(mix[0], 24, 32) || !bench::WriteGrid(mix[1], 8, 12))
        {
            std::fprintf(stderr, "bench_GroupProcesses: the grids cannot be written\n");
            return 1;
        }
    }
    // The processes of each kind of round, for a build.
    auto const exports = [&](IBuild const& build, std::vector<std::string> const& files) {
        std::vector<IProcess> processes;
        for (std::string const& file : files)
            processes.push_back(ExportProcess(build, file, out, processes.size()));
        return processes;
    };
    std::vector<std::string> const eight = {mix[0], mix[1], mix[2], mix[2], mix[0], mix[1], mix[2], mix[2]};
    auto const thumbs = [&](IBuild const& build) {
        std::vector<IProcess> processes = exports(build, {mix[0], mix[1], mix[0], mix[1]});
        for (int i = 0; i < 2; ++i)
        {
            processes.push_back(ThumbProcess(build, mix[2], out, processes.size()));
            processes.push_back(HostProcess(build, mix[2], out, processes.size()));
        }
        return processes;
    };

    std::printf("nproc %u, load average %.2f at the start\n", std::thread::hardware_concurrency(), LoadAverage());
    for (std::string const& file : mix)
        std::printf("photo: %s\n", file.c_str());
    std::printf("%-7s %-7s %5s %6s %4s %7s %6s %4s %6s %4s %6s %8s %8s  %s\n", "row", "build", "MiB", "rounds", "ok",
                "refused", "killed", "hung", "signal", "left", "record", "most_s", "peak_MiB",
                "[thumbnails asked, missed]  first failure line");
    bool sound = true;
    // Rounds of a row in a group of the size, each build's right after ours; `prepare` readies each round's group and
    // says what it made (its last words are printed with the row).
    auto const rounds = [&](char const* row, unsigned long long sizeMiB,
                            std::function<std::vector<IProcess>(IBuild const&)> const& processes,
                            std::function<std::string(testsupport::MemoryGroup const&, unsigned round)> const& prepare,
                            std::vector<std::string> (*wrap)(std::vector<std::string> const&), char const* header) {
        std::vector<ITally> tallies(builds.size());
        std::vector<std::string> headers(builds.size()), notes(builds.size());
        for (unsigned run = 0; run < runs; ++run)
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                testsupport::MemoryGroup group(sizeMiB * kMiB);
                if (prepare)
                    notes[b] = prepare(group, run);
                tallies[b].Add(Together(group, processes(builds[b]), out, logs, timeout, wrap));
                if (header)
                {
                    // A broken file has the module write its log, whose header gives the group's memory.
                    std::vector<std::string> const broken =
                        Export(builds[b], folder + "/broken.heic", out + "/broken.jpg");
                    bench::RunChild(InGroup(group, wrap ? wrap(broken) : broken));
                    headers[b] = bench::FirstLogLine(logs, header);
                }
                bench::Empty(logs);
                bench::Empty(out);
            }
        for (std::size_t b = 0; b < builds.size(); ++b)
        {
            PrintTally(row, builds[b], sizeMiB, runs, tallies[b]);
            if (!notes[b].empty())
                std::printf("        %s\n", notes[b].c_str());
            if (header)
                std::printf("        log header: %s\n", headers[b].c_str());
            sound = sound && (b != 0 || tallies[b].Sound());
        }
    };
    {
        std::ifstream in(mix[2], std::ios::binary);
        std::string head(4096, '\0');
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        std::ofstream(folder + "/broken.heic", std::ios::binary) << head;
    }

    if (wanted("mix"))
        for (unsigned long long size : sizes)
            rounds(
                "mix", size, [&](IBuild const& build) { return exports(build, eight); }, nullptr, nullptr, nullptr);
    if (wanted("two200"))
        rounds(
            "two200", 1024,
            [&](IBuild const& build) {
                return exports(build, {mix[0], mix[0]});
            },
            nullptr, nullptr, nullptr);
    if (wanted("thumbs"))
        for (unsigned long long size : thumbSizes)
            rounds("thumbs", size, thumbs, nullptr, nullptr, nullptr);
    if (wanted("out96"))
        for (unsigned long long size : outSizes)
            rounds(
                "out96", size,
                [&](IBuild const& build) { return std::vector<IProcess>{ThumbProcess(build, mix[2], out, 0)}; },
                nullptr, nullptr, nullptr);

    // A file read twice by a process of the group: its pages are the group's, and active.
    std::string const cache = folder + "/cache.bin";
    if (wanted("cache"))
    {
        if (!WriteCacheFile(cache, cacheMiB))
            std::fprintf(stderr, "bench_GroupProcesses: the cache file cannot be written\n");
        else
            rounds(
                "cache", 512, [&](IBuild const& build) { return exports(build, {mix[2]}); },
                [&](testsupport::MemoryGroup const& group, unsigned) {
                    DropCache(cache);
                    bench::RunChild(
                        InGroup(group, {"sh", "-c", "cat \"$0\" > /dev/null && cat \"$0\" > /dev/null", cache}));
                    return "active file pages " + std::to_string(group.ActiveFileBytes() / kMiB) + " MiB";
                },
                nullptr, "Memory total");
        std::remove(cache.c_str());
    }
    // A file written by a process of the group, not yet written back.
    std::string const dirty = folder + "/dirty.bin";
    if (wanted("dirty"))
        rounds(
            "dirty", 512, [&](IBuild const& build) { return exports(build, {mix[2]}); },
            [&](testsupport::MemoryGroup const& group, unsigned) {
                std::remove(dirty.c_str());
                bench::RunChild(InGroup(group, WriteDirty(dirty, dirtyMiB)));
                return "dirty and writeback pages " + std::to_string(group.DirtyBytes() / kMiB) + " MiB";
            },
            nullptr, "Memory total");
    std::remove(dirty.c_str());

    // The record's name in /dev/shm taken by another user first.
    std::string const theirs = folder + "/theirs";
    if (wanted("squat") && WriteFile(theirs, std::string()) && ::chown(theirs.c_str(), 65534, 65534) == 0 &&
        ::chmod(folder.c_str(), 0755) == 0)
    {
        std::string squatted;
        rounds(
            "squat", 1024, [&](IBuild const& build) { return exports(build, eight); },
            [&](testsupport::MemoryGroup const& group, unsigned run) {
                std::remove(squatted.c_str());
                squatted = group.RecordPath(true);
                bool const link = run % 2 == 1;
                return (Squat(squatted, theirs, link) ? "taken by uid 65534 as " : "not taken as ") +
                       std::string(link ? "a link: " : "a file: ") + squatted;
            },
            nullptr, nullptr);
        std::remove(squatted.c_str());
    }

    // /dev/shm full, in a mount namespace of a child of the bench's.
    if (wanted("shmfull"))
    {
        std::fflush(stdout);
        pid_t const child = ::fork();
        if (child == 0)
        {
            bool filled = true;
            for (bool inodes : {false, true})
            {
                pid_t const variant = ::fork();
                if (variant == 0)
                {
                    if (!FillShm(inodes))
                        ::_exit(2);
                    rounds(
                        inodes ? "noinode" : "shmfull", 1024,
                        [&](IBuild const& build) { return exports(build, eight); }, nullptr, nullptr, nullptr);
                    std::fflush(stdout);
                    ::_exit(sound ? 0 : 1);
                }
                int status = 0;
                ::waitpid(variant, &status, 0);
                filled = filled && WIFEXITED(status) && WEXITSTATUS(status) != 2;
                sound = sound && WIFEXITED(status) && WEXITSTATUS(status) != 1;
            }
            if (!filled)
                std::fprintf(stderr, "bench_GroupProcesses: no full /dev/shm can be made here\n");
            ::_exit(sound ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        sound = sound && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The 200 MP export from inside a cgroup namespace made in its group.
    if (wanted("ns"))
        rounds(
            "ns", 512, [&](IBuild const& build) { return exports(build, {mix[0]}); }, nullptr, InNamespace,
            "Memory total");

    // Another user's processes, in a mount namespace of a child of the bench's.
    if (wanted("variable") || wanted("shmtaken") || wanted("homefull") || wanted("homehung"))
    {
        constexpr unsigned kNobody = 65534, kHomeUser = 64123;
        std::string const passwd = folder + "/passwd", home = folder + "/home";
        // Each user's PROGRAMDATA.
        auto const data = [&](unsigned user) { return folder + "/data-" + std::to_string(user); };
        std::fflush(stdout);
        pid_t const child = ::fork();
        if (child == 0)
        {
            std::string const session = "/run/user/" + std::to_string(kNobody);
            std::ofstream(passwd) << testsupport::PasswordsWithHome(kHomeUser, home);
            // The photos readable, and the outputs and logs writable, by the users.
            bool const ready =
                ::chmod(folder.c_str(), 0755) == 0 && ::chmod(mix[0].c_str(), 0644) == 0 &&
                ::chmod(out.c_str(), 0777) == 0 && ::chmod(passwd.c_str(), 0644) == 0 &&
                ::mkdir(data(kNobody).c_str(), 0700) == 0 && ::chown(data(kNobody).c_str(), kNobody, kNobody) == 0 &&
                ::mkdir(data(kHomeUser).c_str(), 0700) == 0 &&
                ::chown(data(kHomeUser).c_str(), kHomeUser, kHomeUser) == 0 && testsupport::PrivateMounts(passwd) &&
                ::mkdir(session.c_str(), 0700) == 0 && ::chown(session.c_str(), kNobody, kNobody) == 0 &&
                ::mkdir(home.c_str(), 0755) == 0 && ::chown(home.c_str(), kHomeUser, kHomeUser) == 0;
            if (!ready)
            {
                std::fprintf(stderr, "bench_GroupProcesses: no mount namespace with another user's folders\n");
                ::_exit(2);
            }
            logs = data(kNobody) + "/Dunmere/Velquin/Logs";
            if (wanted("variable"))
                rounds(
                    "variable", 1024,
                    [&](IBuild const& build) {
                        std::vector<IProcess> processes = exports(build, {mix[0], mix[0]});
                        processes[0].m_Args = AsUser(kNobody, session, data(kNobody), processes[0].m_Args);
                        processes[1].m_Args = AsUser(kNobody, std::string(), data(kNobody), processes[1].m_Args);
                        return processes;
                    },
                    nullptr, nullptr, nullptr);
            std::string const taken = "/dev/shm/velquin-" + std::to_string(kHomeUser), theirs = folder + "/theirs";
            logs = data(kHomeUser) + "/Dunmere/Velquin/Logs";
            // Exports of the photo by the user with a home, neither with the variable.
            auto const homeExports = [&](IBuild const& build, std::vector<std::string> const& files) {
                std::vector<IProcess> processes = exports(build, files);
                for (IProcess& process : processes)
                    process.m_Args = AsUser(kHomeUser, std::string(), data(kHomeUser), process.m_Args);
                return processes;
            };
            if (wanted("shmtaken"))
                rounds(
                    "shmtaken", 1024,
                    [&](IBuild const& build) {
                        return homeExports(build, {mix[0], mix[0]});
                    },
                    [&](testsupport::MemoryGroup const&, unsigned run) {
                        std::filesystem::remove_all(taken);
                        char const* const kinds[] = {"a folder", "a file", "a link"};
                        bool const made = run % 3 == 0   ? ::mkdir(taken.c_str(), 0700) == 0
                                          : run % 3 == 1 ? WriteFile(taken, std::string())
                                                         : ::symlink(theirs.c_str(), taken.c_str()) == 0;
                        return std::string(made && ::lchown(taken.c_str(), kNobody, kNobody) == 0 ? "taken by uid "
                                                                                                    "65534 as "
                                                                                                  : "not taken as ") +
                               kinds[run % 3] + ": " + taken;
                    },
                    nullptr, nullptr);
            std::filesystem::remove_all(taken);
            // The home a file system of its own, in a mount namespace of a child's: full, or FUSE whose daemon never
            // answers.
            for (bool hung : {false, true})
            {
                if (!wanted(hung ? "homehung" : "homefull"))
                    continue;
                std::fflush(stdout);
                pid_t const variant = ::fork();
                if (variant == 0)
                {
                    std::string const options =
                        "size=64k,mode=0755,uid=" + std::to_string(kHomeUser) + ",gid=" + std::to_string(kHomeUser);
                    if (::unshare(CLONE_NEWNS) != 0 ||
                        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        (hung ? testsupport::MountStoppedFuse(home) < 0
                              : ::mount("tmpfs", home.c_str(), "tmpfs", 0, options.c_str()) != 0 ||
                                    !Fill(home + "/filler")))
                        ::_exit(2);
                    if (hung)
                    {
                        timeout = hungTimeout;
                        rounds(
                            "homehung", 1024, [&](IBuild const& build) { return homeExports(build, {mix[2]}); },
                            nullptr, nullptr, nullptr);
                    }
                    else
                        rounds(
                            "homefull", 1024,
                            [&](IBuild const& build) {
                                return homeExports(build, {mix[0], mix[0]});
                            },
                            nullptr, nullptr, nullptr);
                    std::fflush(stdout);
                    ::_exit(sound ? 0 : 1);
                }
                int status = 0;
                ::waitpid(variant, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
                    std::fprintf(stderr, "bench_GroupProcesses: no home of its own can be mounted here\n");
                sound = sound && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::fflush(stdout);
            ::_exit(sound ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        sound = sound && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The 200 MP export beside a holder of a 200 MP frame, one of them in a PID namespace of its own.
    std::string usage;
    for (bool exportInside : {false, true})
    {
        char const* const row = exportInside ? "pidnsx" : "pidns";
        if (!wanted(row))
            continue;
        rounds(
            row, 1024,
            [&](IBuild const& build) {
                std::string const frame = out + "/frame.png";
                std::vector<std::string> holder = {build.m_Wicdecode, mix[0],        "--out", frame,
                                                   "--module",        build.m_Module};
                std::vector<IProcess> processes = exports(build, {mix[0]});
                processes[0].m_Args = OnceUsing(
                    usage, 600 * kMiB, exportInside ? InPidNamespace(processes[0].m_Args) : processes[0].m_Args);
                processes.push_back({exportInside ? holder : InPidNamespace(holder), {frame}, "", "", ""});
                return processes;
            },
            [&](testsupport::MemoryGroup const& group, unsigned) {
                usage = group.Folder() + (group.V2() ? "/memory.current" : "/memory.usage_in_bytes");
                return std::string();
            },
            nullptr, nullptr);
    }

    // Two 200 MP exports, one by a host that forks children without exec while it converts.
    if (wanted("forkhost"))
    {
        char self[4096];
        ssize_t const got = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::string const program = got > 0 ? std::string(self, static_cast<std::size_t>(got)) : std::string();
        rounds(
            "forkhost", 1024,
            [&](IBuild const& build) {
                std::vector<IProcess> processes = exports(build, {mix[0], mix[0]});
                processes[0].m_Args = {program, "--forking-host", build.m_Module, mix[0], processes[0].m_Outputs[0]};
                return processes;
            },
            nullptr, nullptr, nullptr);
    }

    // The photos the forking row and the host shapes convert in turn.
    std::vector<std::string> photos = {std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic",
                                       std::string(VQ_BENCH_TESTDATA_DIR) + "/single_451x461.heic"};
    for (std::string const& file : bench::Items("VQ_BENCH_FORK_FILES", ""))
        photos.push_back(file);

    // Hosts of several shapes converting for a while in a group: pools forked from a host, threads, processes of their
    // own, beside idle ones and beside memory given back lazily.
    {
        std::vector<unsigned long long> const shapeSizes = bench::Numbers("VQ_BENCH_SHAPE_SIZES", "512,768");
        unsigned long long const idleMiB = std::stoull(Env("VQ_BENCH_IDLE_MIB", "320"));
        std::string const lazyMiB = Env("VQ_BENCH_LAZY_MIB", "440");
        std::string const seconds = Env("VQ_BENCH_SHAPE_SECONDS", "30");
        unsigned const shapeRuns = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_SHAPE_RUNS", "3").c_str()));
        double const shapeLimit = std::atof(seconds.c_str()) + timeout;
        std::string const count = folder + "/shape.count";
        std::string const viewforkSeconds = Env("VQ_BENCH_VIEWFORK_SECONDS", "45");
        // The forking shapes' children write there; the pool's parent converts a 50 MP grid (16 x 12 tiles).
        std::string const children = folder + "/shape-children";
        ::mkdir(children.c_str(), 0700);
        std::string const big = folder + "/grid-50mp.heic";
        char self[4096];
        ssize_t const got = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::string const program = got > 0 ? std::string(self, static_cast<std::size_t>(got)) : std::string();
        auto const threadhost = [&](IBuild const& build, char const* threads, std::string const& countFile,
                                    std::vector<std::string> const& more) {
            std::vector<std::string> args = {VQ_BENCH_THREADHOST_PATH,
                                             build.m_Module,
                                             threads,
                                             "1",
                                             "--export",
                                             out,
                                             "--count",
                                             countFile,
                                             "--quiet",
                                             "--slow-ms",
                                             "5000"};
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        auto const withPhotos = [&](std::vector<std::string> args) {
            args.insert(args.end(), photos.begin(), photos.end());
            return args;
        };
        auto const pool = [&](char const* const* flags) {
            return [&, flags](IBuild const& build, testsupport::MemoryGroup const& group) {
                std::vector<std::string> args = {"python3", VQ_BENCH_POOLHOST_PATH, build.m_Module, out, seconds,
                                                 count};
                for (char const* const* flag = flags; *flag != nullptr; ++flag)
                    args.push_back(*flag);
                bench::IChildLimits limits;
                limits.m_Seconds = shapeLimit;
                bench::RunChild(InGroup(group, withPhotos(args)), limits);
                return PoolCounts(count);
            };
        };
        static char const* const idleParent[] = {nullptr};
        static char const* const convertingParent[] = {"--parent-converts", nullptr};
        static char const* const recycledWorkers[] = {"--parent-converts", "--maxtasks", "5", nullptr};
        // Processes converting together for the time, each a threadhost; their figures summed.
        auto const hosts = [&](std::vector<std::vector<std::string>> const& each,
                               testsupport::MemoryGroup const& group) {
            std::vector<pid_t> pids;
            auto const start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < each.size(); ++i)
                pids.push_back(bench::StartChild(InGroup(group, each[i])));
            IShapeRun sum;
            bench::IChildLimits limits;
            limits.m_Seconds = shapeLimit;
            for (std::size_t i = 0; i < pids.size(); ++i)
            {
                if (pids[i] != 0)
                    bench::WaitChild(pids[i], start, limits);
                sum.Add(HostCounts(count + std::to_string(i)));
            }
            return sum;
        };
        // Processes started first and killed once the row's host has ended, which waits for `ready` files first.
        auto const beside = [&](std::vector<std::vector<std::string>> const& background,
                                std::vector<std::string> const& ready, testsupport::MemoryGroup const& group,
                                std::vector<std::string> const& host) {
            std::vector<pid_t> pids;
            for (std::vector<std::string> const& args : background)
                pids.push_back(bench::StartChild(InGroup(group, args)));
            auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (std::string const& file : ready)
                while (::access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            IShapeRun const run = hosts({host}, group);
            for (pid_t pid : pids)
                if (pid != 0)
                {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            for (std::string const& file : ready)
                std::remove(file.c_str());
            return run;
        };
        // A viewer holding its frame a while, forking children whose first ones are killed or stopped (`signal`) and
        // reaped late.
        auto const firstChildren = [&](char const* signal) {
            return [&, signal](IBuild const& build, testsupport::MemoryGroup const& group) {
                return hosts({threadhost(build, "0", count + "0",
                                         {"--hold",
                                          photos[0],
                                          "--hold-s",
                                          "15",
                                          "--fork",
                                          "1000000",
                                          children,
                                          "--forkers",
                                          "1",
                                          "--fork-every-ms",
                                          "300",
                                          "--fork-overlap",
                                          "--fork-for-s",
                                          "20",
                                          "--fork-wait-s",
                                          "120",
                                          signal,
                                          "4",
                                          "1000",
                                          "--reap-after-s",
                                          "30",
                                          photos[0]})},
                             group);
            };
        };
        std::vector<IShape> const shapes = {
            {"pool", pool(idleParent), {}},
            {"poolconv", pool(convertingParent), {}},
            {"poolmax", pool(recycledWorkers), {}},
            {"viewer",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({withPhotos(threadhost(build, "0", count + "0",
                                                     {"--hold", photos[0], "--workers", "4", "--for-s", seconds}))},
                              group);
             },
             {}},
            {"threads",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({withPhotos(threadhost(build, "4", count + "0", {"--for-s", seconds}))}, group);
             },
             {}},
            {"two",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({withPhotos(threadhost(build, "2", count + "0", {"--for-s", seconds})),
                               withPhotos(threadhost(build, "2", count + "1", {"--for-s", seconds}))},
                              group);
             },
             {}},
            {"idle",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 std::vector<std::vector<std::string>> idle;
                 std::vector<std::string> ready;
                 for (int i = 0; i < 4; ++i)
                 {
                     ready.push_back(folder + "/idle" + std::to_string(i));
                     idle.push_back(threadhost(build, "1", ready.back(), {"--linger-s", "100000", photos[0]}));
                 }
                 return beside(idle, ready, group,
                               withPhotos(threadhost(build, "1", count + "0", {"--for-s", seconds})));
             },
             {idleMiB}},
            {"lazy",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 std::string const ready = folder + "/lazy.ready";
                 return beside({{program, "--lazy-neighbour", lazyMiB, ready}}, {ready}, group,
                               withPhotos(threadhost(build, "1", count + "0", {"--for-s", seconds})));
             },
             {}},
            // Hosts that fork, in the sizes each is judged in.
            {"viewfork",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({threadhost(build, "0", count + "0",
                                          {"--view-cycle", "3000", "1500", "--fork", "1000000", children, "--forkers",
                                           "1", "--fork-every-ms", "300", "--fork-overlap", "--fork-for-s",
                                           viewforkSeconds, "--fork-wait-s", "120", photos[0]})},
                              group);
             },
             {},
             bench::Numbers("VQ_BENCH_VIEWFORK_SIZES", "192,384,512")},
            {"poolbig",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({threadhost(build, "1", count + "0",
                                          {"--for-s", seconds, "--workers", "4", "--workers-after-ms", "400",
                                           "--worker-once", photos[1], big, photos[0]})},
                              group);
             },
             {},
             bench::Numbers("VQ_BENCH_POOLBIG_SIZES", "800")},
            {"prefork",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({withPhotos(threadhost(build, "1", count + "0",
                                                     {"--for-s", seconds, "--threads-for-s", "1", "--workers", "4",
                                                      "--workers-after-threads"}))},
                              group);
             },
             {},
             {320}},
            {"prefork2",
             [&](IBuild const& build, testsupport::MemoryGroup const& group) {
                 return hosts({withPhotos(threadhost(build, "2", count + "0",
                                                     {"--for-s", seconds, "--threads-for-s", "2", "--workers", "4",
                                                      "--workers-after-ms", "500", "--parent-file", big}))},
                              group);
             },
             {},
             {512, 768}},
            {"reaped", firstChildren("--kill-first"), {}, {150}},
            {"stopped", firstChildren("--stop-first"), {}, {150}},
        };
        bool printed = false;
        for (IShape const& shape : shapes)
        {
            if (!wanted(shape.m_Name))
                continue;
            if ((std::string(shape.m_Name) == "poolbig" || std::string(shape.m_Name) == "prefork2") &&
                ::access(big.c_str(), F_OK) != 0 && !bench::WriteGrid(big, 12, 16))
            {
                std::fprintf(stderr, "bench_GroupProcesses: the 50 MP grid cannot be written\n");
                return 1;
            }
            if (!printed)
            {
                std::printf("shapes: %s s a round, %u rounds, load average %.2f\n", seconds.c_str(), shapeRuns,
                            LoadAverage());
                std::printf("%-9s %-7s %5s %5s %11s %7s %5s %5s %8s\n", "shape", "build", "MiB", "round", "conversions",
                            "refused", "slow", "kills", "peak_MiB");
                printed = true;
            }
            std::vector<unsigned long long> sizes = shape.m_OwnSizes.empty() ? shapeSizes : shape.m_OwnSizes;
            sizes.insert(sizes.end(), shape.m_ExtraSizes.begin(), shape.m_ExtraSizes.end());
            for (unsigned long long const sizeMiB : sizes)
                for (unsigned run = 0; run < shapeRuns; ++run)
                    for (IBuild const& build : builds)
                    {
                        testsupport::MemoryGroup group(sizeMiB * kMiB);
                        IShapeRun const ran = shape.m_Run(build, group);
                        unsigned long long const kills = group.Kills();
                        std::printf("%-9s %-7s %5llu %5u %11u %7u %5u %5llu %8.1f%s\n", shape.m_Name,
                                    build.m_Name.c_str(), sizeMiB, run + 1, ran.m_Conversions, ran.m_Refused,
                                    ran.m_Slow, kills, static_cast<double>(group.Peak()) / kMiB,
                                    ran.m_Counted ? "" : "  (a host's figures missing)");
                        std::fflush(stdout);
                        sound = sound && (&build != &builds.front() || kills == 0);
                        for (int i = 0; i < 2; ++i)
                            std::remove((count + std::to_string(i)).c_str());
                        std::remove(count.c_str());
                        bench::Empty(logs);
                        bench::Empty(out);
                        bench::Empty(children);
                    }
        }
        if (printed)
            std::printf("shapes: load average %.2f at the end\n", LoadAverage());
    }

    // A host that converts on threads while another forks children that convert, in a tight group.
    if (wanted("forking"))
    {
        unsigned long long const forkMiB = std::stoull(Env("VQ_BENCH_FORK_MIB", "512"));
        std::string const seconds = Env("VQ_BENCH_FORK_SECONDS", "150");
        unsigned const forkRuns = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_FORK_RUNS", "3").c_str()));
        bool const overlap = Env("VQ_BENCH_FORK_OVERLAP", "1") != "0";
        std::printf("forking: %llu MiB, 4 threads converting, a child every 300 ms%s for %s s, %u rounds, load "
                    "average %.2f\n",
                    forkMiB, overlap ? "" : " (or when the one before ended)", seconds.c_str(), forkRuns,
                    LoadAverage());
        std::printf("%-6s %5s %6s %6s %8s %7s %6s %8s %6s %4s %6s %6s %6s %8s %8s\n", "build", "round", "secs", "host",
                    "refused", "slow", "kids", "refused", "killed", "hung", "slow", "kills", "host", "peak_MiB",
                    "held_MiB");
        for (unsigned run = 0; run < forkRuns; ++run)
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                testsupport::MemoryGroup group(forkMiB * kMiB);
                std::string const children = folder + "/children", count = folder + "/fork.count";
                ::mkdir(children.c_str(), 0700);
                std::vector<std::string> args = {VQ_BENCH_THREADHOST_PATH,
                                                 builds[b].m_Module,
                                                 "4",
                                                 "1",
                                                 "--export",
                                                 out,
                                                 "--count",
                                                 count,
                                                 "--quiet",
                                                 "--fork",
                                                 "1000000",
                                                 children,
                                                 "--forkers",
                                                 "1",
                                                 "--fork-every-ms",
                                                 "300",
                                                 "--fork-for-s",
                                                 seconds,
                                                 "--fork-wait-s",
                                                 "120",
                                                 "--slow-ms",
                                                 "5000"};
                if (overlap)
                    args.push_back("--fork-overlap");
                args.insert(args.end(), photos.begin(), photos.end());
                bench::IChildLimits limits;
                limits.m_Seconds = std::atof(seconds.c_str()) + timeout;
                // The most the group holds beside its page cache, sampled while the host runs.
                std::atomic<bool> done{false};
                std::atomic<unsigned long long> held{0};
                std::thread sampler([&] {
                    while (!done)
                    {
                        held = std::max(held.load(), group.UsedBesideCache());
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
                bench::IChildRun const ran = bench::RunChild(InGroup(group, args), limits);
                done = true;
                sampler.join();
                bool const ended = ran.m_Waited && WIFEXITED(ran.m_Status);
                unsigned succeeded = 0, decodes = 0, kids = 0, converted = 0, failed = 0, hung = 0, wrong = 0,
                         killed = 0, slowMs = 0, slowHost = 0, slowKids = 0;
                std::string const text = ended ? testsupport::ReadFileText(count) : std::string();
                std::sscanf(text.c_str(), "%u", &succeeded);
                std::size_t const parent = text.find("parent decodes "), kidsAt = text.find("children "),
                                  slowAt = text.find("slow ");
                if (parent != std::string::npos)
                    std::sscanf(text.c_str() + parent, "parent decodes %u", &decodes);
                if (kidsAt != std::string::npos)
                    std::sscanf(text.c_str() + kidsAt, "children %u converted %u failed %u hung %u wrong %u killed %u",
                                &kids, &converted, &failed, &hung, &wrong, &killed);
                if (slowAt != std::string::npos)
                    std::sscanf(text.c_str() + slowAt, "slow %u ms parent %u children %u", &slowMs, &slowHost,
                                &slowKids);
                unsigned long long const kills = group.Kills();
                char const* const host = ended ? "ended" : ran.m_TimedOut ? "hung" : kills != 0 ? "killed" : "signal";
                std::printf("%-6s %5u %6.0f %6u %8u %7u %6u %8u %6u %4u %6u %6llu %6s %8.1f %8.1f\n",
                            builds[b].m_Name.c_str(), run + 1, ran.m_Seconds, decodes, decodes - succeeded, slowHost,
                            kids, failed, killed, hung, slowKids, kills, host, static_cast<double>(group.Peak()) / kMiB,
                            static_cast<double>(held.load()) / kMiB);
                std::fflush(stdout);
                sound = sound && (b != 0 || (ended && kills == 0 && hung == 0));
                std::remove(count.c_str());
                bench::Empty(children);
                bench::Empty(logs);
                bench::Empty(out);
            }
        std::printf("forking: load average %.2f at the end\n", LoadAverage());
    }

    std::printf("load average %.2f at the end\n", LoadAverage());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return sound ? 0 : 1;
}
