// bench_GroupProcesses: a matrix of hosts in memory groups (cgroups), this build against earlier ones. Each row, a host
// shape or processes started together in a group of a state, runs in cells: each group size of VQ_BENCH_MATRIX_SIZES
// (MiB: 320,512,1024) on each set of cores of VQ_BENCH_CORES (CPU lists separated by ';': "0;0-2", one core and
// three; the bench sets its own affinity there for the cell, and its children inherit it). In a cell each build runs
// VQ_BENCH_SHAPE_RUNS (2) rounds, every round of every build in a group made for it, the builds in turn (which goes
// first rotates from round to round). The builds: this one ("ours") and those of VQ_BENCH_BEFORE, folders separated
// by commas that each hold a build's rundll, wicdecode and Velquin102.so, each build named after its folder; the
// threaded host (threadhost) and the Python pool (bench/poolhost.py) are ours, loading each build's module. Each
// process joins its group before it starts. The rows (VQ_BENCH_ROWS picks some by name, comma-separated; all by
// default):
//   - mix: 8 exports (`rundll Velquin102.so,HeicToJPEG`) at once over two 200 MP, two 24.5 MP and four 12 MP photos;
//   - two200: the two 200 MP photos at once;
//   - thumbs: 8 processes at once, each asking for thumbnails: two 200 MP and two 24.5 MP exports, two `wicdecode 12MP
//     --out --thumb` and two threaded hosts (`threadhost --thumb`, 2 threads, the 12 MP photo 4 times), with the
//     thumbnails asked for and those missed;
//   - out96: `wicdecode 12MP --out --thumb` alone, in groups of VQ_BENCH_OUT_SIZES (MiB: 88,96) instead of the
//     matrix's: the row is about those sizes;
//   - cache: the 12 MP photo in a group holding active page cache (a file on disk read twice by a process of the
//     group) up to VQ_BENCH_CACHE_MIB (470) MiB of a 512 MiB group, the same room left beside it in every size, with
//     the log header's memory line;
//   - dirty: the same, the group holding VQ_BENCH_DIRTY_MIB (460 of 512, scaled alike) MiB written by a process of the
//     group and not yet written back (dirty);
//   - squat: the mix with the name the group's record had in /dev/shm taken first by another user (uid 65534), as a
//     file of theirs and as a link, in turn;
//   - shmfull: the mix with /dev/shm full (a file system of 4 KiB filled; noinode: one without an inode left), in a
//     mount namespace of the bench's;
//   - ns: the 200 MP export from inside a cgroup namespace made in the group (`unshare -C`), with the log header's
//     memory line;
//   - variable: two 200 MP exports at once by another user (uid 65534) with a session folder (/run/user/65534), one
//     with XDG_RUNTIME_DIR naming it and one without (a cron job's);
//   - shmtaken: the same by a user with a home (uid 64123, given a home in the bench's folder), neither with the
//     variable, /dev/shm/velquin-64123 taken first by another user (uid 65534) as a folder, a file and a link in turn;
//     shmsquat: 8 exports of the 12 MP photo at once by a user with neither a home nor a session folder (uid 64124),
//     /dev/shm/velquin-64124 taken first by uid 65534 as a folder; these rows in a mount namespace of a child of the
//     bench's, with /run, /dev/shm and the password database of its own;
//   - pidns: the 200 MP export in 1024 MiB (its only size: the holder alone takes 600) started once `wicdecode 200MP
//     --out` holds its frame (the group using 600 MiB), the holder the first process of a PID namespace of its own
//     with its own /proc (`unshare --pid --fork --mount-proc`); pidnsx: the same with the export in the PID namespace
//     of its own and the holder not.
//   - homefull: the shmtaken pair by the user with a home, the home a file system of 64 KiB filled (in a mount
//     namespace of a child of that child's);
//   - homehung: the 12 MP export by that user, the home a FUSE file system whose daemon never answers (a FUSE home
//     whose daemon stopped, a hard-mounted NFS home whose server did), each process killed after
//     VQ_BENCH_HUNG_TIMEOUT_S seconds (30);
//   - forkhost: two 200 MP exports at once, one by a host (this program, --forking-host) that forks children without
//     exec while it converts, as a pre-fork server or a pool of processes forked from a threaded program does, each
//     time it finds itself holding a lock on the record (its descriptors read every 0.2 ms; each child living 3 s, at
//     most 8 at once), the other by `rundll`;
//   - the host shapes, each converting for VQ_BENCH_SHAPE_SECONDS (30) s the photos in turn (the two samples and the
//     files VQ_BENCH_FORK_FILES names, comma-separated): pool, a Python multiprocessing pool of 4 workers (the fork
//     start method) with an idle parent; poolconv, the same with one thread of the parent converting too, started
//     after the pool is made; poolmax, the same with maxtasksperchild=5 (the pool forks each new worker while that
//     thread converts); viewer, a host that holds the imaging decoder of the 12 MP sample with its decoded frame and
//     forks 4 workers that convert (threadhost --hold --workers); threads, one process converting on 4 threads; two,
//     two processes converting on 2 threads each; idle, four processes that converted the 12 MP sample once and stay
//     (threadhost --linger-s), beside a fifth converting on one thread; lazy, one process converting on one thread
//     beside another holding memory written and given back with MADV_FREE (this program, --lazy-neighbour),
//     VQ_BENCH_LAZY_MIB (440) MiB of a 512 MiB group, the same room left beside it in every size; viewfork, a viewer
//     that decodes the 12 MP sample's frame through the imaging decoder, holds it 3 s, lets it go 1.5 s and again,
//     while it forks a child every 300 ms for VQ_BENCH_VIEWFORK_SECONDS (the shape's) that converts the photo once and
//     ends; poolbig, a pool of 4 workers forked 0.4 s into the parent's conversion of a 50 MP grid, each converting the
//     small sample once and idling, beside the parent's later conversions of the grid and the 12 MP sample in turn;
//     prefork, a pre-fork server whose parent converts the photos for a second and then forks 4 workers; prefork2, the
//     same server's parent converting the 50 MP grid on 2 threads for 2 s, forking its workers 0.5 s in, then idle;
//     reaped and stopped, a viewer holding the 12 MP sample's frame for 15 s while it forks a child every 300 ms for
//     20 s that converts the photo, the first 4 children killed (reaped) or stopped 1 s after their fork and reaped
//     (killed) only 30 s later; crowd8, crowd16 and crowd32, that many processes converting on one thread each
//     (threadhost --export); poolview, the Python pool of 4 workers beside a viewer process (threadhost
//     --view-cycle: the 12 MP sample's frame decoded and held 3 s, let go 1.5 s, and again); heldrecord, 4 processes
//     converting on one thread each for VQ_BENCH_STOP_S + 20 s, the first stopped the moment it holds the group's
//     record (a lock of its on the record, its descriptors read every 0.2 ms; a process stopped when it has let go
//     already is let go and watched again), or after 5 s without (a build that keeps no such lock), and kept stopped
//     VQ_BENCH_STOP_S (65) s; heldroom, the same stopped while it holds room: 0.7 s into a conversion of the 12 MP
//     sample (or half as far as the one before took, when they are shorter), by the marks the host writes (threadhost
//     --mark); the stopped process's longest conversion, the stop's length or more, is noted apart, not counted as the
//     row's; heldremove, crowd8 beside a remover of this tree's record stopped (SIGSTOP) just before it unlinks the
//     record, started first and continued once the crowd has ended; fullrecord, crowd8 beside this tree's record made
//     full first (every entry locked, free); linked, crowd8 while a link is put at the record's name every 2 s (this
//     build's and the earlier builds'), renamed over what stands there. The held rows' rounds take the ways to stop in
//     turn over the cells: SIGSTOP and SIGCONT; a tracer that seizes and interrupts every thread (PTRACE_SEIZE,
//     PTRACE_INTERRUPT), as a debugger attached does, and detaches; frozen in a cgroup v1 freezer group of the bench's
//     (FROZEN, then THAWED, and moved back out). A child that did not convert counts as refused;
//   - forking: the threaded host converting on 4 threads while a fifth thread forks a child every 300 ms, whether the
//     children before have ended or not (with VQ_BENCH_FORK_OVERLAP=0, as soon as the one before has ended when it
//     lived longer), each child converting one photo and ending with _exit, for VQ_BENCH_FORK_SECONDS (the shape's)
//     s, with the most the group held beside its page cache (sampled every 20 ms).
// Each round prints what its processes did: the conversions that succeeded, those refused, of them those late (refused
// after VQ_BENCH_LATE_S, 55 s, or more), the longest conversion, refused or not (a rundll or wicdecode process is one
// conversion: exit 1 is a refusal, its time the process's; the hosts tell theirs), the group's kills (by the kernel
// for want of memory), the processes hung (killed after VQ_BENCH_TIMEOUT_S seconds, 300, past a shape's time) or
// ended by another signal, and what the round made or did (the stop, the log header); the conversions of 5 s or more
// (slow: they waited for room), the files left beside the outputs of those that answered (a frame whose thumbnail was
// missed is an output) and the group's shared record left behind (where this build keeps it, or in /dev/shm) are
// counted, and the group's peak. Then the cell's sums a build, and its verdict: the floor is the better earlier build
// not killed in the cell (a killed one sets none): the one that refused the smaller share of its attempts, or of two
// within 2 points of each other, the one that converted more; the cell holds when ours has no kill, refuses a share of
// its attempts at most 2 points above the floor's (where its count is above the floor's and 2 % of its attempts, the
// verdict notes it: refusing at once where the floor waited 60 s makes many more attempts in the time), converts at
// least 90 % of the floor's, and has no late refusal where the floor had none. At the end, the cells in a Markdown
// table (row, MiB, cores, each build's conversions/refusals/late/longest_s/kills, the verdict), also written to the
// file VQ_BENCH_MATRIX_OUT names. The photos: the bench's 200 MP grid (Grid200MPRow's), a 6144 x 4096 grid and the
// sample, all written or kept in the test tree, or the three files VQ_BENCH_MIX names (comma-separated: 200 MP, 24.5
// MP, 12 MP). Needs a memory controller it may write to (root on cgroup v1). Exits 1 when a process of ours was killed,
// hung, ended by a signal or left a file, or when a cell fails.
#include "ChildRun.h"
#include "GroupRuns.h"
#include "MemoryGroup.h"
#include "PlainProgram.h"
#include "SampleGrid.h"
#include "YLimits.h"
#include "win32/Library.h"
#include "win32/MemoryGroupRecord.h"
#include "win32/PathEdge.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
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
#include <memory>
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
using testsupport::MemoryGroup;

constexpr unsigned long long kMiB = 1ull << 20;

// What a build's processes did in a round of a row, or in a cell's rounds.
struct ITally
{
    unsigned m_Ok = 0; // conversions that succeeded
    unsigned m_Refused = 0;
    unsigned m_Late = 0;   // refused after the late threshold or more
    unsigned m_Slow = 0;   // conversions of 5 s or more
    unsigned m_Killed = 0; // processes killed by the kernel for want of memory
    unsigned m_Hung = 0;
    unsigned m_Signal = 0;
    unsigned m_Left = 0;   // files beside the outputs of those that answered
    unsigned m_Record = 0; // the group's record left behind
    unsigned m_ThumbsAsked = 0;
    unsigned m_ThumbsMissed = 0;
    unsigned long long m_Kills = 0; // the group's
    double m_Seconds = 0;           // the longest conversion, refused or not
    double m_PeakMiB = 0;           // the group's
    bool m_Counted = true;          // every host wrote its figures
    std::string m_Line;             // the first failure line
    std::string m_Note;             // what the round made or did

    void Add(ITally const& other)
    {
        m_Ok += other.m_Ok;
        m_Refused += other.m_Refused;
        m_Late += other.m_Late;
        m_Slow += other.m_Slow;
        m_Killed += other.m_Killed;
        m_Hung += other.m_Hung;
        m_Signal += other.m_Signal;
        m_Left += other.m_Left;
        m_Record += other.m_Record;
        m_ThumbsAsked += other.m_ThumbsAsked;
        m_ThumbsMissed += other.m_ThumbsMissed;
        m_Kills += other.m_Kills;
        m_Seconds = std::max(m_Seconds, other.m_Seconds);
        m_PeakMiB = std::max(m_PeakMiB, other.m_PeakMiB);
        m_Counted = m_Counted && other.m_Counted;
        if (m_Line.empty())
            m_Line = other.m_Line;
    }
    // One conversion of a process of its own.
    void Conversion(bool ok, double seconds, double lateSeconds)
    {
        ++(ok ? m_Ok : m_Refused);
        m_Late += !ok && seconds >= lateSeconds ? 1 : 0;
        m_Slow += seconds >= 5 ? 1 : 0;
        m_Seconds = std::max(m_Seconds, seconds);
    }
    bool Sound() const
    {
        return m_Kills == 0 && m_Killed == 0 && m_Hung == 0 && m_Signal == 0 && m_Left == 0 && m_Record == 0;
    }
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

IProcess HostProcess(IBuild const& build, std::string const& source, std::string const& out, std::size_t i,
                     std::string const& lateMs)
{
    std::string const count = out + "/" + std::to_string(i) + ".count";
    return {{VQ_BENCH_THREADHOST_PATH, build.m_Module, "2", "4", "--thumb", "--quiet", "--count", count, "--late-ms",
             lateMs, source},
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

// Whether the process holds a lock on its memory group's record, by its descriptors (/proc/PID/fd and fdinfo): the
// earlier builds' whole-file lock (flock) of theirs ("velquin-room-...") while they measure the group, not their
// entries' locks; this build's lock of an entry of its record (MemoryGroupRecord::NamePrefix, kept while the process
// holds or sets aside room) or of every entry (while it removes the record). Its other locks, its live log's among
// them, are not the record's.
bool HoldsRecordLock(pid_t pid)
{
    std::string const proc = "/proc/" + std::to_string(pid);
    for (std::string const& fd : Entries(proc + "/fd"))
    {
        char target[4096];
        ssize_t const length = ::readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        bool const earlier = std::strstr(target, "/velquin-room-") != nullptr;
        if (!earlier && std::strstr(target, platform::MemoryGroupRecord::NamePrefix) == nullptr)
            continue;
        std::ifstream info(proc + "/fdinfo/" + fd);
        for (std::string line; std::getline(info, line);)
            if (line.rfind("lock:", 0) == 0 && (!earlier || line.find(" FLOCK ") != std::string::npos))
                return true;
    }
    return false;
}

// The threaded host's figures: its threads' and view cycle's (the first line K, "parent decodes D", "slow X ms parent
// P"), its workers' ("workers W decodes D succeeded K slow S"), its children's ("children N converted C failed F hung H
// wrong W killed K", "slow X ms parent P children S": a child that neither converted nor hung was refused), its
// thumbnails' ("thumbnails A missed M") and its times ("times longest_ms L late R").
ITally HostCounts(std::string const& file)
{
    ITally tally;
    std::string const text = testsupport::ReadFileText(file);
    unsigned succeeded = 0, decodes = 0, slowMs = 0, slow = 0, slowChildren = 0, workers = 0, workerDecodes = 0,
             workerSucceeded = 0, workerSlow = 0, children = 0, converted = 0, failed = 0, hung = 0, wrong = 0,
             killed = 0, longestMs = 0;
    std::size_t const parent = text.find("parent decodes "), slowAt = text.find("slow "),
                      workersAt = text.find("workers "), childrenAt = text.find("children "),
                      thumbsAt = text.find("thumbnails "), timesAt = text.find("times longest_ms ");
    if (childrenAt != std::string::npos && childrenAt < slowAt)
        std::sscanf(text.c_str() + childrenAt, "children %u converted %u failed %u hung %u wrong %u killed %u",
                    &children, &converted, &failed, &hung, &wrong, &killed);
    if (slowAt != std::string::npos)
        std::sscanf(text.c_str() + slowAt, "slow %u ms parent %u children %u", &slowMs, &slow, &slowChildren);
    if (workersAt != std::string::npos)
        std::sscanf(text.c_str() + workersAt, "workers %u decodes %u succeeded %u slow %u", &workers, &workerDecodes,
                    &workerSucceeded, &workerSlow);
    if (thumbsAt != std::string::npos)
        std::sscanf(text.c_str() + thumbsAt, "thumbnails %u missed %u", &tally.m_ThumbsAsked, &tally.m_ThumbsMissed);
    tally.m_Counted =
        std::sscanf(text.c_str(), "%u", &succeeded) == 1 && parent != std::string::npos &&
        std::sscanf(text.c_str() + parent, "parent decodes %u", &decodes) == 1 && timesAt != std::string::npos &&
        std::sscanf(text.c_str() + timesAt, "times longest_ms %u late %u", &longestMs, &tally.m_Late) == 2;
    tally.m_Ok = std::min(decodes, succeeded) + std::min(workerDecodes, workerSucceeded) + converted;
    tally.m_Refused = decodes - std::min(decodes, succeeded) + workerDecodes -
                      std::min(workerDecodes, workerSucceeded) + failed + killed;
    tally.m_Hung = hung;
    tally.m_Slow = slow + workerSlow + slowChildren;
    tally.m_Seconds = longestMs / 1000.0;
    return tally;
}

// bench/poolhost.py's figures: "workers N refused R slow S parent N refused R slow S longest_ms L late T".
ITally PoolCounts(std::string const& file)
{
    ITally tally;
    unsigned figures[8] = {};
    std::string const text = testsupport::ReadFileText(file);
    tally.m_Counted =
        std::sscanf(text.c_str(), "workers %u refused %u slow %u parent %u refused %u slow %u longest_ms %u late %u",
                    &figures[0], &figures[1], &figures[2], &figures[3], &figures[4], &figures[5], &figures[6],
                    &figures[7]) == 8;
    tally.m_Ok = figures[0] - std::min(figures[0], figures[1]) + figures[3] - std::min(figures[3], figures[4]);
    tally.m_Refused = figures[1] + figures[4];
    tally.m_Slow = figures[2] + figures[5];
    tally.m_Seconds = figures[6] / 1000.0;
    tally.m_Late = figures[7];
    return tally;
}

// Counts how a process of the group ended when it did not exit: hung (killed at the time limit), killed by the kernel
// for want of memory, or by another signal; true when it exited.
bool Exited(bench::IChildRun const& run, MemoryGroup const& group, ITally& tally)
{
    if (run.m_Waited && WIFEXITED(run.m_Status))
        return true;
    if (run.m_TimedOut)
        ++tally.m_Hung;
    else if (run.m_Waited && WIFSIGNALED(run.m_Status) && WTERMSIG(run.m_Status) == SIGKILL && group.Kills() > 0)
        ++tally.m_Killed;
    else
        ++tally.m_Signal;
    return false;
}

// Whether the child has ended (it is left to be reaped).
bool Gone(pid_t pid)
{
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The names of the group's record of this build and of the earlier ones (in the same folder, and in /dev/shm).
std::vector<std::string> RecordNames(MemoryGroup const& group)
{
    std::string const record = group.RecordPath();
    std::string earlier = record;
    std::size_t const prefix = earlier.rfind("velquin-rooms-");
    if (prefix != std::string::npos)
        earlier.replace(prefix, 14, "velquin-room-");
    return {record, earlier, group.RecordPath(true)};
}

// The processes started together in the group, each command passed through `wrap`; their outputs go to an empty
// folder, emptied again. A process with a count file tells its conversions there; any other is one conversion.
ITally Together(MemoryGroup const& group, std::vector<IProcess> const& processes, std::string const& out,
                std::string const& logs, double timeout, double lateSeconds,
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
        if (!Exited(run, group, tally))
            continue;
        bool const ok = WEXITSTATUS(run.m_Status) == 0;
        if (ok)
            allowed.insert(allowed.end(), process.m_Outputs.begin(), process.m_Outputs.end());
        if (!process.m_Frame.empty() && std::filesystem::exists(process.m_Frame))
        {
            ++tally.m_ThumbsAsked;
            tally.m_ThumbsMissed += std::filesystem::exists(process.m_Thumb) ? 0 : 1;
            allowed.push_back(process.m_Frame);
        }
        if (process.m_Count.empty())
            tally.Conversion(ok, run.m_Seconds, lateSeconds);
        else
        {
            tally.Add(HostCounts(process.m_Count));
            allowed.push_back(process.m_Count);
        }
    }
    for (std::string const& name : Entries(out))
        if (std::find(allowed.begin(), allowed.end(), out + "/" + name) == allowed.end())
            ++tally.m_Left;
    // This build's names (its own and the next ones), the one earlier builds gave it in the same folder, and in
    // /dev/shm.
    std::vector<std::string> names = RecordNames(group);
    for (unsigned i = 1; i < YLimits::MemoryGroupRecordNames; ++i)
        names.push_back(names.front() + "." + std::to_string(i));
    tally.m_Record = std::any_of(names.begin(), names.end(), OwnFile) ? 1 : 0;
    tally.m_Line = bench::FailureLine(logs);
    bench::Empty(out);
    return tally;
}

// A host of a shape: its command and the file it writes its figures into (bench/poolhost.py's, or threadhost's); the
// longest conversion of a host that is stopped on purpose is noted apart.
struct IHost
{
    std::vector<std::string> m_Args;
    std::string m_Count;
    bool m_Pool = false;
    bool m_Stopped = false;
};

// What runs beside a shape's hosts while they convert, given their pids; what it did, as the round's note.
using IDuring = std::function<std::string(std::vector<pid_t> const&)>;

// The hosts started together in the group and their figures summed, each killed as hung `limit` seconds after the
// start; `during` runs meanwhile. The background processes start first and are killed once the hosts have ended; the
// hosts wait for their `ready` files (120 s at most).
ITally RunHosts(MemoryGroup const& group, std::vector<IHost> const& hosts, double limit,
                IDuring const& during = nullptr, std::vector<std::vector<std::string>> const& background = {},
                std::vector<std::string> const& ready = {})
{
    std::vector<pid_t> behind;
    for (std::vector<std::string> const& args : background)
        behind.push_back(bench::StartChild(InGroup(group, args)));
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (std::string const& file : ready)
        while (::access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto const start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (IHost const& host : hosts)
        pids.push_back(bench::StartChild(InGroup(group, host.m_Args)));
    ITally tally;
    if (during)
        tally.m_Note = during(pids);
    bench::IChildLimits limits;
    limits.m_Seconds = limit;
    for (std::size_t i = 0; i < pids.size(); ++i)
    {
        bench::IChildRun const run = pids[i] != 0 ? bench::WaitChild(pids[i], start, limits) : bench::IChildRun();
        if (!Exited(run, group, tally))
        {
            tally.m_Counted = false;
            continue;
        }
        ITally counted = hosts[i].m_Pool ? PoolCounts(hosts[i].m_Count) : HostCounts(hosts[i].m_Count);
        if (hosts[i].m_Stopped)
        {
            char own[64];
            std::snprintf(own, sizeof own, "; its own longest %.1f s", counted.m_Seconds);
            tally.m_Note += own;
            counted.m_Seconds = 0;
        }
        tally.Add(counted);
    }
    for (pid_t pid : behind)
        if (pid != 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    return tally;
}

// The ways a held row stops a process: a signal (SIGSTOP, then SIGCONT), a tracer that seizes and interrupts each of
// its threads as a debugger attached does, or a cgroup v1 freezer group (FROZEN, then THAWED).
enum class Hold
{
    Signal,
    Trace,
    Freeze
};

// The bench's own freezer group, made below the one it is in, and the procs file of that one, where a process goes
// back; empty where there is no freezer.
struct IFreezer
{
    std::string m_Folder;
    std::string m_Back;
};

IFreezer MakeFreezer()
{
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
    {
        // "4:freezer:/path"
        std::size_t const at = line.find(":freezer:");
        if (at == std::string::npos)
            continue;
        std::string base = "/sys/fs/cgroup/freezer" + line.substr(at + 9);
        while (base.back() == '/')
            base.pop_back();
        std::string const folder = base + "/vq-bench-" + std::to_string(::getpid());
        if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST)
            return {folder, base + "/cgroup.procs"};
    }
    return {};
}

// Whether every thread of the process is in the state (/proc/PID/task/TID/stat's third field).
bool AllThreads(pid_t pid, char state)
{
    std::string const tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> const threads = Entries(tasks);
    for (std::string const& thread : threads)
    {
        std::string const stat = testsupport::ReadFileText(tasks + "/" + thread + "/stat");
        std::size_t const close = stat.rfind(") ");
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != state)
            return false;
    }
    return !threads.empty();
}

// Waits up to a second for the test to hold.
bool Within1s(std::function<bool()> const& test)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!test())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Stops a process one of the ways and lets it go again; with the freezer it is moved into the bench's freezer group
// at once, and back when the object goes (by a signal where there is no freezer).
class IStopper
{
public:
    IStopper(pid_t pid, Hold how, IFreezer const& freezer) : m_Pid(pid), m_How(how), m_Freezer(freezer)
    {
        if (m_How == Hold::Freeze &&
            (m_Freezer.m_Folder.empty() || !WriteFile(m_Freezer.m_Folder + "/cgroup.procs", std::to_string(pid))))
            m_How = Hold::Signal;
    }
    ~IStopper()
    {
        Go();
        if (m_How == Hold::Freeze)
            WriteFile(m_Freezer.m_Back, std::to_string(m_Pid));
    }
    IStopper(IStopper const&) = delete;
    IStopper& operator=(IStopper const&) = delete;

    char const* Name() const { return m_How == Hold::Signal ? "SIGSTOP" : m_How == Hold::Trace ? "traced" : "frozen"; }
    // Stops it; true once every thread has stopped.
    bool Stop()
    {
        m_Stopped = true;
        if (m_How == Hold::Signal)
            return ::kill(m_Pid, SIGSTOP) == 0 && Within1s([&] { return AllThreads(m_Pid, 'T'); });
        if (m_How == Hold::Freeze)
            return WriteFile(m_Freezer.m_Folder + "/freezer.state", "FROZEN") && Within1s([&] {
                       return testsupport::ReadFileText(m_Freezer.m_Folder + "/freezer.state").rfind("FROZEN", 0) == 0;
                   });
        // Threads started meanwhile are seized on the next pass.
        for (bool more = true; more;)
        {
            more = false;
            for (std::string const& name : Entries("/proc/" + std::to_string(m_Pid) + "/task"))
            {
                pid_t const thread = static_cast<pid_t>(std::atoi(name.c_str()));
                if (std::find(m_Traced.begin(), m_Traced.end(), thread) == m_Traced.end() &&
                    ::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) == 0)
                {
                    ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr);
                    m_Traced.push_back(thread);
                    more = true;
                }
            }
        }
        for (pid_t thread : m_Traced)
        {
            int status = 0;
            ::waitpid(thread, &status, __WALL);
        }
        return !m_Traced.empty();
    }
    void Go()
    {
        if (!m_Stopped)
            return;
        m_Stopped = false;
        if (m_How == Hold::Signal)
            ::kill(m_Pid, SIGCONT);
        else if (m_How == Hold::Freeze)
            WriteFile(m_Freezer.m_Folder + "/freezer.state", "THAWED");
        for (pid_t thread : m_Traced)
            ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        m_Traced.clear();
    }

private:
    pid_t m_Pid;
    Hold m_How;
    IFreezer const& m_Freezer;
    std::vector<pid_t> m_Traced;
    bool m_Stopped = false;
};

// When a held row stops its process: asked with false until it answers true, then with true once the process has
// stopped (whether it still holds what it was stopped for).
using IMoment = std::function<bool(bool stopped)>;

// While it holds the group's record: a lock of its on the record (HoldsRecordLock).
IMoment HoldingRecord(pid_t pid)
{
    return [pid](bool) { return HoldsRecordLock(pid); };
}

// The threaded host's mark (--mark): whether a decode starts or has ended, its number and its file's index.
struct IMark
{
    bool m_Started = false;
    unsigned long long m_Decode = 0;
    unsigned m_File = 0;
};

bool ReadMark(std::string const& path, IMark& mark)
{
    char text[64] = {}, what[8] = {};
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t const got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0 || std::sscanf(text, "%7s %llu %u", what, &mark.m_Decode, &mark.m_File) != 3)
        return false;
    mark.m_Started = std::strcmp(what, "start") == 0;
    return true;
}

// While it holds room: `atMs` into a conversion of the first file (the 12 MP sample), or half as far as the one before
// took when they are shorter, by the host's marks.
IMoment HoldingRoom(std::string const& path, double atMs)
{
    struct IState
    {
        unsigned long long m_Decode = ~0ull;
        std::chrono::steady_clock::time_point m_Start;
        double m_LastMs = 1e9;
        bool m_Ended = false;
    };
    auto const state = std::make_shared<IState>();
    return [state, path, atMs](bool stopped) {
        IMark mark;
        if (!ReadMark(path, mark))
            return false;
        if (stopped)
            return mark.m_Started && mark.m_Decode == state->m_Decode;
        auto const now = std::chrono::steady_clock::now();
        double const ms = std::chrono::duration<double, std::milli>(now - state->m_Start).count();
        if (mark.m_Started && mark.m_File == 0 && mark.m_Decode != state->m_Decode)
        {
            state->m_Decode = mark.m_Decode;
            state->m_Start = now;
            state->m_Ended = false;
            return false;
        }
        if (mark.m_Started && mark.m_File == 0)
            return ms >= std::min(atMs, state->m_LastMs / 2);
        if (mark.m_Decode == state->m_Decode && !state->m_Ended)
        {
            state->m_LastMs = ms;
            state->m_Ended = true;
        }
        return false;
    };
}

// Stops the process the moment comes (asked every 0.2 ms; one stopped when the moment had passed already is let go and
// watched again), or after 5 s anyway; keeps it stopped `stopS` seconds, then lets it go. What it did, as a note.
std::string HoldAt(pid_t pid, Hold how, IFreezer const& freezer, IMoment const& moment, char const* what,
                   unsigned stopS)
{
    constexpr double kCatchSeconds = 5;
    IStopper stopper(pid, how, freezer);
    auto const start = std::chrono::steady_clock::now();
    auto const since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool held = false;
    unsigned tries = 0;
    for (;;)
    {
        bool const late = since() >= kCatchSeconds;
        if (late || moment(false))
        {
            ++tries;
            if (!stopper.Stop())
                return std::string(stopper.Name()) + ": not every thread stopped";
            held = moment(true);
            if (held || late)
                break;
            stopper.Go();
        }
        if (Gone(pid))
            return "it ended before it was stopped";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double const at = since();
    std::this_thread::sleep_for(std::chrono::seconds(stopS));
    stopper.Go();
    char note[160];
    std::snprintf(note, sizeof note, "%s %.2f s in, %s %s (try %u), %u s", stopper.Name(), at,
                  held ? "holding" : "not holding", what, tries, stopS);
    return note;
}

// A cell's place: the group size and the round's number over the row's cells.
struct IRound
{
    unsigned long long m_SizeMiB;
    unsigned m_Turn;
};

// A set of cores a cell runs on, as given ("0-2") and as a mask.
struct ICores
{
    std::string m_List;
    cpu_set_t m_Set;
    unsigned m_Count;
};

// The sets of VQ_BENCH_CORES: CPU lists ("0", "0-2", "1,3") separated by ';'.
std::vector<ICores> Cores(std::string const& lists)
{
    std::vector<ICores> cores;
    std::stringstream all(lists);
    for (std::string list; std::getline(all, list, ';');)
    {
        if (list.empty())
            continue;
        ICores set = {list, {}, 0};
        CPU_ZERO(&set.m_Set);
        std::stringstream items(list);
        for (std::string item; std::getline(items, item, ',');)
        {
            unsigned first = 0, last = 0;
            int const read = std::sscanf(item.c_str(), "%u-%u", &first, &last);
            for (unsigned cpu = first; read >= 1 && cpu <= (read == 2 ? last : first) && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(cpu, &set.m_Set);
        }
        set.m_Count = static_cast<unsigned>(CPU_COUNT(&set.m_Set));
        cores.push_back(set);
    }
    return cores;
}

// Whether a build's tally is better than another's: a refusal is a photo the host's user lost, so the one that refused
// the smaller share of its attempts, or of two within 2 points of each other, the one that converted more (a build
// that refuses its large photos at once converts more of the small ones meanwhile, and is not the better for it).
bool Better(ITally const& one, ITally const& other)
{
    double const share = 100.0 * one.m_Refused / std::max(1u, one.m_Ok + one.m_Refused);
    double const otherShare = 100.0 * other.m_Refused / std::max(1u, other.m_Ok + other.m_Refused);
    return share + 2 < otherShare || (share <= otherShare + 2 && one.m_Ok > other.m_Ok);
}

// The verdict on ours (the first build) in a cell, against the floor: the better of the earlier builds not killed
// there. "holds", or "FAILS: " and the rules broken; `floor` names the floor, or says there is none.
std::string Verdict(std::vector<IBuild> const& builds, std::vector<ITally> const& tallies, std::string& floor)
{
    ITally const& ours = tallies[0];
    std::size_t best = 0;
    for (std::size_t b = 1; b < builds.size(); ++b)
        if (tallies[b].m_Kills == 0 && (best == 0 || Better(tallies[b], tallies[best])))
            best = b;
    floor = best != 0 ? "floor " + builds[best].m_Name : builds.size() > 1 ? "no floor: killed" : "no floor";
    std::vector<std::string> broken, notes;
    char text[160];
    if (ours.m_Kills != 0)
        broken.push_back("killed");
    if (best != 0)
    {
        ITally const& other = tallies[best];
        unsigned const attempts = ours.m_Ok + ours.m_Refused, otherAttempts = other.m_Ok + other.m_Refused;
        // Refusals as a share of the attempts, so that a build that makes many more attempts in the time (refusing at
        // once where the floor waited 60 s) is not judged by their number; the count against the floor's is noted too.
        double const share = 100.0 * ours.m_Refused / std::max(1u, attempts);
        double const otherShare = 100.0 * other.m_Refused / std::max(1u, otherAttempts);
        if (share > otherShare + 2)
        {
            std::snprintf(text, sizeof text, "refusals %.1f %% > %.1f %% + 2", share, otherShare);
            broken.push_back(text);
        }
        else if (100ull * ours.m_Refused > 100ull * other.m_Refused + 2ull * attempts)
            notes.push_back("refusals " + std::to_string(ours.m_Refused) + " > " + std::to_string(other.m_Refused) +
                            " + 2 % of " + std::to_string(attempts) + " in number, in " + std::to_string(attempts) +
                            " attempts against " + std::to_string(otherAttempts));
        if (10ull * ours.m_Ok < 9ull * other.m_Ok)
        {
            std::snprintf(text, sizeof text, "conversions %u < 90 %% of %u", ours.m_Ok, other.m_Ok);
            broken.push_back(text);
        }
        if (ours.m_Late != 0 && other.m_Late == 0)
        {
            std::snprintf(text, sizeof text, "%u late where %s had none", ours.m_Late, builds[best].m_Name.c_str());
            broken.push_back(text);
        }
    }
    std::string verdict = broken.empty() ? "holds" : "FAILS: ";
    for (std::size_t i = 0; i < broken.size(); ++i)
        verdict += (i != 0 ? "; " : "") + broken[i];
    for (std::string const& note : notes)
        verdict += " (" + note + ")";
    return verdict;
}

// The rows' cells: each row in each group size on each set of cores, every build in turn in each round, each round in
// a group of its own. The summary file gathers a Markdown line a cell, from this process and the children it forks.
class IMatrix
{
public:
    // A build's round of a row, in its group.
    using IRun = std::function<ITally(IBuild const&, MemoryGroup const&, IRound const&)>;

    IMatrix(std::vector<IBuild> const& builds, std::vector<unsigned long long> const& sizes,
            std::vector<ICores> const& cores, unsigned runs, std::string const& logs,
            std::vector<std::string> const& emptied, std::string const& summary)
        : m_Builds(builds), m_Sizes(sizes), m_Cores(cores), m_Runs(runs), m_Logs(logs), m_Emptied(emptied),
          m_Summary(summary), m_Start(std::chrono::steady_clock::now())
    {
        std::ofstream file(m_Summary, std::ios::trunc);
        file << "Each build: conversions/refusals/late/longest_s/kills.\n\n| row | MiB | cores |";
        for (IBuild const& build : m_Builds)
            file << " " << build.m_Name << " |";
        file << " verdict |\n|---|---|---|";
        for (std::size_t b = 0; b < m_Builds.size(); ++b)
            file << "---|";
        file << "---|\n";
    }

    // Runs the row's cells, in its own sizes when given; false when a round of ours was unsound or a cell failed.
    bool Row(char const* row, IRun const& run, std::vector<unsigned long long> const& ownSizes = {})
    {
        bool sound = true;
        unsigned turn = 0;
        for (unsigned long long const sizeMiB : ownSizes.empty() ? m_Sizes : ownSizes)
            for (ICores const& cores : m_Cores)
            {
                if (::sched_setaffinity(0, sizeof cores.m_Set, &cores.m_Set) != 0)
                    std::fprintf(stderr, "bench_GroupProcesses: cannot run on cores %s\n", cores.m_List.c_str());
                std::printf("%s in %llu MiB on cores %s (%u): load average %.2f\n", row, sizeMiB, cores.m_List.c_str(),
                            cores.m_Count, LoadAverage());
                std::fflush(stdout);
                std::vector<ITally> tallies(m_Builds.size());
                for (unsigned r = 0; r < m_Runs; ++r, ++turn)
                    for (std::size_t i = 0; i < m_Builds.size(); ++i)
                    {
                        std::size_t const b = (turn + i) % m_Builds.size();
                        ITally tally;
                        {
                            MemoryGroup group(sizeMiB * kMiB);
                            tally = run(m_Builds[b], group, {sizeMiB, turn});
                            tally.m_Kills = group.Kills();
                            tally.m_PeakMiB = static_cast<double>(group.Peak()) / kMiB;
                        }
                        if (tally.m_Line.empty())
                            tally.m_Line = bench::FailureLine(m_Logs);
                        PrintRound(r, m_Builds[b], tally);
                        sound = sound && (b != 0 || tally.Sound());
                        tallies[b].Add(tally);
                        bench::Empty(m_Logs);
                        for (std::string const& folder : m_Emptied)
                            bench::Empty(folder);
                    }
                std::string floor;
                std::string const verdict = Verdict(m_Builds, tallies, floor);
                std::string line = "| " + std::string(row) + " | " + std::to_string(sizeMiB) + " | " +
                                   std::to_string(cores.m_Count) + " (" + cores.m_List + ") |";
                for (std::size_t b = 0; b < m_Builds.size(); ++b)
                {
                    PrintBuild(row, sizeMiB, cores, m_Builds[b], tallies[b]);
                    char figures[96];
                    std::snprintf(figures, sizeof figures, " %u/%u/%u/%.1f/%llu |", tallies[b].m_Ok,
                                  tallies[b].m_Refused, tallies[b].m_Late, tallies[b].m_Seconds, tallies[b].m_Kills);
                    line += figures;
                }
                line += " " + verdict + " |\n";
                std::printf("verdict %s %llu MiB cores %s: %s (%s)\n", row, sizeMiB, cores.m_List.c_str(),
                            verdict.c_str(), floor.c_str());
                sound = sound && verdict.rfind("holds", 0) == 0;
                std::ofstream(m_Summary, std::ios::app) << line;
                std::printf("progress: %u cells done, %.0f min, load average %.2f\n", Cells(),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count() / 60,
                            LoadAverage());
                std::fflush(stdout);
            }
        return sound;
    }

    // Prints the summary.
    void Print() const { std::printf("\n%s", testsupport::ReadFileText(m_Summary).c_str()); }

    static void PrintHeader()
    {
        std::printf("%-10s %5s %-5s %-8s %6s %6s %7s %4s %7s %5s %4s %6s %4s %6s %5s %8s  %s\n", "row", "MiB", "cores",
                    "build", "rounds", "ok", "refused", "late", "most_s", "kills", "hung", "signal", "left", "record",
                    "slow", "peak_MiB", "[thumbnails asked, missed]  first failure line");
    }

private:
    void PrintRound(unsigned r, IBuild const& build, ITally const& tally) const
    {
        std::printf("  round %u %-8s ok %u refused %u late %u most_s %.1f kills %llu hung %u signal %u%s%s%s\n", r + 1,
                    build.m_Name.c_str(), tally.m_Ok, tally.m_Refused, tally.m_Late, tally.m_Seconds, tally.m_Kills,
                    tally.m_Hung, tally.m_Signal, tally.m_Counted ? "" : "  (a host's figures missing)",
                    tally.m_Note.empty() ? "" : "  ", tally.m_Note.c_str());
        std::fflush(stdout);
    }

    void PrintBuild(char const* row, unsigned long long sizeMiB, ICores const& cores, IBuild const& build,
                    ITally const& tally) const
    {
        std::printf("%-10s %5llu %-5s %-8s %6u %6u %7u %4u %7.1f %5llu %4u %6u %4u %6u %5u %8.1f", row, sizeMiB,
                    cores.m_List.c_str(), build.m_Name.c_str(), m_Runs, tally.m_Ok, tally.m_Refused, tally.m_Late,
                    tally.m_Seconds, tally.m_Kills, tally.m_Hung, tally.m_Signal, tally.m_Left, tally.m_Record,
                    tally.m_Slow, tally.m_PeakMiB);
        if (tally.m_ThumbsAsked != 0)
            std::printf("  thumbnails %u missed %u", tally.m_ThumbsAsked, tally.m_ThumbsMissed);
        std::printf("  %s\n", tally.m_Line.c_str());
    }

    // The cells done so far, by the summary's lines.
    unsigned Cells() const
    {
        std::ifstream in(m_Summary);
        unsigned lines = 0;
        for (std::string line; std::getline(in, line);)
            lines += line.rfind("| ", 0) == 0 ? 1 : 0;
        return lines - 1;
    }

    std::vector<IBuild> const& m_Builds;
    std::vector<unsigned long long> m_Sizes;
    std::vector<ICores> m_Cores;
    unsigned m_Runs;
    std::string const& m_Logs;
    std::vector<std::string> m_Emptied;
    std::string m_Summary;
    std::chrono::steady_clock::time_point m_Start;
};
// `bench_GroupProcesses --forking-host MODULE SOURCE DESTINATION`: converts the photo through the module's export
// while another thread forks a child without exec each time it finds the process holding a lock on the group's
// record (HoldsRecordLock, every 0.2 ms), each child living 3 s, at most 8 at once; exits 0 when the export answered.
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
            pid_t const child = children.size() < 8 && HoldsRecordLock(self) ? ::fork() : -1;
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
// A process of the group that keeps an entry in this tree's record of it and gives it back, the last to, stopping
// itself (SIGSTOP) once it holds the lock of every entry and saw the record named, just before it unlinks it; it
// unlinks it once continued. Its pid, stopped; 0 when it did not stop there.
void StopBeforeUnlink(std::string const&)
{
    static bool stopped = false;
    if (!stopped)
    {
        stopped = true;
        ::raise(SIGSTOP);
    }
}

pid_t StoppedRemover(MemoryGroup const& group)
{
    std::fflush(stdout);
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        if (!testsupport::JoinMemoryGroup(group.ProcsFile().c_str()))
            ::_exit(2);
        platform::MemoryGroupRecord::SetUnlinkHook(&StopBeforeUnlink);
        platform::MemoryGroupRecord record;
        ULONGLONG limit = 0, usage = 0;
        bool const kept = record.Measure(limit, usage) && record.Write(kMiB, true);
        ::_exit(kept && record.Write(0, false) ? 0 : 1);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status))
        return pid;
    return 0;
}

// Puts a link at each name, in place of what stands there (as `ln -sf` does: made aside, renamed over it).
void LinkAt(std::vector<std::string> const& names, std::string const& target)
{
    for (std::string const& name : names)
        if (!name.empty())
        {
            std::string const aside = name + ".link";
            ::unlink(aside.c_str());
            if (::symlink(target.c_str(), aside.c_str()) == 0 && ::rename(aside.c_str(), name.c_str()) != 0)
                ::unlink(aside.c_str());
        }
}

// This tree's record of the group made full: every entry locked through an open file of its own (free, so counting
// nothing), as 72 processes keeping them would. The open files; empty when the record cannot be made.
std::vector<int> FullRecord(MemoryGroup const& group)
{
    std::string const path = group.RecordPath();
    std::size_t const bytes = platform::MemoryGroupRecord::HeaderBytes +
                              YLimits::MemoryGroupRecordEntries * sizeof(platform::MemoryGroupRecord::Entry);
    std::string page(bytes, '\0');
    page.replace(0, sizeof(platform::MemoryGroupRecord::Magic), platform::MemoryGroupRecord::Magic,
                 sizeof(platform::MemoryGroupRecord::Magic));
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    int const made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool const written = made >= 0 && ::write(made, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    if (made >= 0)
        ::close(made);
    std::vector<int> files;
    for (std::size_t slot = 0; written && slot < YLimits::MemoryGroupRecordEntries; ++slot)
    {
        int const fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock entry = {};
        entry.l_type = F_WRLCK;
        entry.l_whence = SEEK_SET;
        entry.l_start = static_cast<off_t>(platform::MemoryGroupRecord::HeaderBytes +
                                           slot * sizeof(platform::MemoryGroupRecord::Entry));
        entry.l_len = sizeof(platform::MemoryGroupRecord::Entry);
        if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &entry) == 0)
            files.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    }
    return files;
}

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
    double const lateSeconds = std::atof(Env("VQ_BENCH_LATE_S", "55").c_str());
    std::string const lateMs = std::to_string(static_cast<unsigned long long>(lateSeconds * 1000));
    std::vector<unsigned long long> const sizes = bench::Numbers("VQ_BENCH_MATRIX_SIZES", "320,512,1024");
    std::vector<ICores> const cores = Cores(Env("VQ_BENCH_CORES", "0;0-2"));
    unsigned const runs = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_SHAPE_RUNS", "2").c_str()));
    std::string const seconds = Env("VQ_BENCH_SHAPE_SECONDS", "30");
    unsigned const stopS = static_cast<unsigned>(std::atoi(Env("VQ_BENCH_STOP_S", "65").c_str()));
    std::vector<unsigned long long> const outSizes = bench::Numbers("VQ_BENCH_OUT_SIZES", "88,96");
    // What the cache, dirty and lazy rows hold in a group of 512 MiB; other sizes leave the same room beside it.
    unsigned long long const cacheMiB = std::stoull(Env("VQ_BENCH_CACHE_MIB", "470"));
    unsigned long long const dirtyMiB = std::stoull(Env("VQ_BENCH_DIRTY_MIB", "460"));
    unsigned long long const lazyMiB = std::stoull(Env("VQ_BENCH_LAZY_MIB", "440"));
    auto const nearly = [](unsigned long long sizeMiB, unsigned long long at512) {
        return sizeMiB + at512 > 512 ? sizeMiB + at512 - 512 : 0;
    };
    std::vector<std::string> const rowNames = bench::Items("VQ_BENCH_ROWS", "");
    auto const wanted = [&](char const* row) {
        return rowNames.empty() || std::find(rowNames.begin(), rowNames.end(), row) != rowNames.end();
    };
    if (cores.empty() || sizes.empty() || runs == 0)
    {
        std::fprintf(stderr, "bench_GroupProcesses: no cores, sizes or rounds\n");
        return 1;
    }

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
    // The forking shapes' children write there; the hosts' count files and marks go to the counts folder.
    std::string const children = folder + "/shape-children", counts = folder + "/counts";
    ::mkdir(children.c_str(), 0700);
    ::mkdir(counts.c_str(), 0700);
    IFreezer const freezer = MakeFreezer();
    IMatrix matrix(builds, sizes, cores, runs, logs, {out, children, counts},
                   Env("VQ_BENCH_MATRIX_OUT", folder + "/matrix.md"));

    std::printf("nproc %u, load average %.2f at the start\n", std::thread::hardware_concurrency(), LoadAverage());
    for (IBuild const& build : builds)
        std::printf("build %s: %s\n", build.m_Name.c_str(), build.m_Module.c_str());
    for (std::string const& file : mix)
        std::printf("photo: %s\n", file.c_str());
    std::printf("%u rounds a cell, shapes of %s s, stops of %u s, late from %g s, freezer %s\n", runs, seconds.c_str(),
                stopS, lateSeconds, freezer.m_Folder.empty() ? "none" : freezer.m_Folder.c_str());
    IMatrix::PrintHeader();
    std::fflush(stdout);
    bool sound = true;
    // The processes of a row started together: a build's (`processes`), each command passed through `wrap`, in a group
    // readied by `prepare` (which says what it made); with `header`, the log header's line that holds the word too (a
    // broken file has the module write its log).
    using IProcesses = std::function<std::vector<IProcess>(IBuild const&)>;
    using IPrepare = std::function<std::string(MemoryGroup const&, IRound const&)>;
    auto const together = [&](IProcesses const& processes, IPrepare const& prepare,
                              std::vector<std::string> (*wrap)(std::vector<std::string> const&), char const* header) {
        return IMatrix::IRun(
            [&, processes, prepare, wrap, header](IBuild const& build, MemoryGroup const& group, IRound const& round) {
                std::string const made = prepare ? prepare(group, round) : std::string();
                ITally tally = Together(group, processes(build), out, logs, timeout, lateSeconds, wrap);
                tally.m_Note = made;
                if (header)
                {
                    std::vector<std::string> const broken = Export(build, folder + "/broken.heic", out + "/broken.jpg");
                    bench::RunChild(InGroup(group, wrap ? wrap(broken) : broken));
                    tally.m_Note +=
                        (made.empty() ? "" : "; ") + std::string("log header: ") + bench::FirstLogLine(logs, header);
                    bench::Empty(logs);
                    bench::Empty(out);
                }
                return tally;
            });
    };
    auto const exports = [&](IBuild const& build, std::vector<std::string> const& files) {
        std::vector<IProcess> processes;
        for (std::string const& file : files)
            processes.push_back(ExportProcess(build, file, out, processes.size()));
        return processes;
    };
    auto const exporting = [&](std::vector<std::string> const& files) {
        return together([&, files](IBuild const& build) { return exports(build, files); }, nullptr, nullptr, nullptr);
    };
    std::vector<std::string> const eight = {mix[0], mix[1], mix[2], mix[2], mix[0], mix[1], mix[2], mix[2]};
    auto const thumbs = [&](IBuild const& build) {
        std::vector<IProcess> processes = exports(build, {mix[0], mix[1], mix[0], mix[1]});
        for (int i = 0; i < 2; ++i)
        {
            processes.push_back(ThumbProcess(build, mix[2], out, processes.size()));
            processes.push_back(HostProcess(build, mix[2], out, processes.size(), lateMs));
        }
        return processes;
    };
    {
        std::ifstream in(mix[2], std::ios::binary);
        std::string head(4096, '\0');
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        std::ofstream(folder + "/broken.heic", std::ios::binary) << head;
    }

    if (wanted("mix"))
        sound = matrix.Row("mix", exporting(eight)) && sound;
    if (wanted("two200"))
        sound = matrix.Row("two200", exporting({mix[0], mix[0]})) && sound;
    if (wanted("thumbs"))
        sound = matrix.Row("thumbs", together(thumbs, nullptr, nullptr, nullptr)) && sound;
    if (wanted("out96"))
        sound = matrix.Row(
                    "out96",
                    together(
                        [&](IBuild const& build) { return std::vector<IProcess>{ThumbProcess(build, mix[2], out, 0)}; },
                        nullptr, nullptr, nullptr),
                    outSizes) &&
                sound;

    // A file read twice by a process of the group: its pages are the group's, and active.
    std::string const cache = folder + "/cache.bin";
    if (wanted("cache"))
    {
        unsigned long long const most = nearly(*std::max_element(sizes.begin(), sizes.end()), cacheMiB);
        if (!WriteCacheFile(cache, most))
            std::fprintf(stderr, "bench_GroupProcesses: the cache file cannot be written\n");
        else
            sound =
                matrix.Row("cache", together([&](IBuild const& build) { return exports(build, {mix[2]}); },
                                             [&](MemoryGroup const& group, IRound const& round) {
                                                 DropCache(cache);
                                                 std::string const bytes =
                                                     std::to_string(nearly(round.m_SizeMiB, cacheMiB) * kMiB);
                                                 bench::RunChild(InGroup(group, {"sh", "-c",
                                                                                 "head -c \"$1\" \"$0\" > /dev/null && "
                                                                                 "head -c \"$1\" \"$0\" > /dev/null",
                                                                                 cache, bytes}));
                                                 return "active file pages " +
                                                        std::to_string(group.ActiveFileBytes() / kMiB) + " MiB";
                                             },
                                             nullptr, "Memory total")) &&
                sound;
        std::remove(cache.c_str());
    }
    // A file written by a process of the group, not yet written back.
    std::string const dirty = folder + "/dirty.bin";
    if (wanted("dirty"))
        sound = matrix.Row("dirty", together([&](IBuild const& build) { return exports(build, {mix[2]}); },
                                             [&](MemoryGroup const& group, IRound const& round) {
                                                 std::remove(dirty.c_str());
                                                 bench::RunChild(InGroup(
                                                     group, WriteDirty(dirty, nearly(round.m_SizeMiB, dirtyMiB))));
                                                 return "dirty and writeback pages " +
                                                        std::to_string(group.DirtyBytes() / kMiB) + " MiB";
                                             },
                                             nullptr, "Memory total")) &&
                sound;
    std::remove(dirty.c_str());

    // The record's name in /dev/shm taken by another user first.
    std::string const theirs = folder + "/theirs";
    if (wanted("squat") && WriteFile(theirs, std::string()) && ::chown(theirs.c_str(), 65534, 65534) == 0 &&
        ::chmod(folder.c_str(), 0755) == 0)
    {
        std::string squatted;
        sound = matrix.Row("squat", together([&](IBuild const& build) { return exports(build, eight); },
                                             [&](MemoryGroup const& group, IRound const& round) {
                                                 std::remove(squatted.c_str());
                                                 squatted = group.RecordPath(true);
                                                 bool const link = round.m_Turn % 2 == 1;
                                                 return (Squat(squatted, theirs, link) ? "taken by uid 65534 as "
                                                                                       : "not taken as ") +
                                                        std::string(link ? "a link: " : "a file: ") + squatted;
                                             },
                                             nullptr, nullptr)) &&
                sound;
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
                    bool const held = matrix.Row(inodes ? "noinode" : "shmfull", exporting(eight));
                    std::fflush(stdout);
                    ::_exit(held ? 0 : 1);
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
        sound = matrix.Row("ns", together([&](IBuild const& build) { return exports(build, {mix[0]}); }, nullptr,
                                          InNamespace, "Memory total")) &&
                sound;

    // Another user's processes, in a mount namespace of a child of the bench's.
    if (wanted("variable") || wanted("shmtaken") || wanted("shmsquat") || wanted("homefull") || wanted("homehung"))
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
                sound =
                    matrix.Row("variable", together(
                                               [&](IBuild const& build) {
                                                   std::vector<IProcess> processes = exports(build, {mix[0], mix[0]});
                                                   processes[0].m_Args =
                                                       AsUser(kNobody, session, data(kNobody), processes[0].m_Args);
                                                   processes[1].m_Args = AsUser(kNobody, std::string(), data(kNobody),
                                                                                processes[1].m_Args);
                                                   return processes;
                                               },
                                               nullptr, nullptr, nullptr)) &&
                    sound;
            std::string const taken = "/dev/shm/velquin-" + std::to_string(kHomeUser);
            logs = data(kHomeUser) + "/Dunmere/Velquin/Logs";
            // Exports of the photo by the user with a home, neither with the variable.
            auto const homeExports = [&](std::vector<std::string> const& files) {
                return [&, files](IBuild const& build) {
                    std::vector<IProcess> processes = exports(build, files);
                    for (IProcess& process : processes)
                        process.m_Args = AsUser(kHomeUser, std::string(), data(kHomeUser), process.m_Args);
                    return processes;
                };
            };
            if (wanted("shmtaken"))
                sound = matrix.Row("shmtaken",
                                   together(
                                       homeExports({mix[0], mix[0]}),
                                       [&](MemoryGroup const&, IRound const& round) {
                                           std::filesystem::remove_all(taken);
                                           char const* const kinds[] = {"a folder", "a file", "a link"};
                                           unsigned const kind = round.m_Turn % 3;
                                           bool const made = kind == 0 ? ::mkdir(taken.c_str(), 0700) == 0
                                                             : kind == 1
                                                                 ? WriteFile(taken, std::string())
                                                                 : ::symlink(theirs.c_str(), taken.c_str()) == 0;
                                           return std::string(made && ::lchown(taken.c_str(), kNobody, kNobody) == 0
                                                                  ? "taken by uid 65534 as "
                                                                  : "not taken as ") +
                                                  kinds[kind] + ": " + taken;
                                       },
                                       nullptr, nullptr)) &&
                        sound;
            std::filesystem::remove_all(taken);
            // Eight exports of the 12 MP photo at once by a user with neither a home nor a session folder (a service
            // account), /dev/shm/velquin-UID taken first by another user (uid 65534) as a folder.
            constexpr unsigned kBare = 64124;
            std::string const bareTaken = "/dev/shm/velquin-" + std::to_string(kBare);
            if (wanted("shmsquat") && ::mkdir(data(kBare).c_str(), 0700) == 0 &&
                ::chown(data(kBare).c_str(), kBare, kBare) == 0)
            {
                logs = data(kBare) + "/Dunmere/Velquin/Logs";
                sound =
                    matrix.Row("shmsquat",
                               together(
                                   [&](IBuild const& build) {
                                       std::vector<IProcess> processes =
                                           exports(build, std::vector<std::string>(8, mix[2]));
                                       for (IProcess& process : processes)
                                           process.m_Args = AsUser(kBare, std::string(), data(kBare), process.m_Args);
                                       return processes;
                                   },
                                   [&](MemoryGroup const&, IRound const&) {
                                       for (std::string const& name : Entries("/dev/shm"))
                                           if (name.rfind("velquin-" + std::to_string(kBare), 0) == 0)
                                               std::filesystem::remove_all("/dev/shm/" + name);
                                       bool const made = ::mkdir(bareTaken.c_str(), 0700) == 0 &&
                                                         ::chown(bareTaken.c_str(), kNobody, kNobody) == 0;
                                       return std::string(made ? "taken by uid 65534 as a folder: " : "not taken: ") +
                                              bareTaken;
                                   },
                                   nullptr, nullptr)) &&
                    sound;
            }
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
                        timeout = hungTimeout;
                    bool const held =
                        hung ? matrix.Row("homehung", together(homeExports({mix[2]}), nullptr, nullptr, nullptr))
                             : matrix.Row("homefull",
                                          together(homeExports({mix[0], mix[0]}), nullptr, nullptr, nullptr));
                    std::fflush(stdout);
                    ::_exit(held ? 0 : 1);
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
        sound = matrix.Row(
                    row,
                    together(
                        [&, exportInside](IBuild const& build) {
                            std::string const frame = out + "/frame.png";
                            std::vector<std::string> holder = {build.m_Wicdecode, mix[0],        "--out", frame,
                                                               "--module",        build.m_Module};
                            std::vector<IProcess> processes = exports(build, {mix[0]});
                            processes[0].m_Args =
                                OnceUsing(usage, 600 * kMiB,
                                          exportInside ? InPidNamespace(processes[0].m_Args) : processes[0].m_Args);
                            processes.push_back({exportInside ? holder : InPidNamespace(holder), {frame}, "", "", ""});
                            return processes;
                        },
                        [&](MemoryGroup const& group, IRound const&) {
                            usage = group.Folder() + (group.V2() ? "/memory.current" : "/memory.usage_in_bytes");
                            return std::string();
                        },
                        nullptr, nullptr),
                    {1024}) &&
                sound;
    }

    char self[4096];
    ssize_t const got = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string const program = got > 0 ? std::string(self, static_cast<std::size_t>(got)) : std::string();
    // Two 200 MP exports, one by a host that forks children without exec while it converts.
    if (wanted("forkhost"))
        sound = matrix.Row("forkhost", together(
                                           [&](IBuild const& build) {
                                               std::vector<IProcess> processes = exports(build, {mix[0], mix[0]});
                                               processes[0].m_Args = {program, "--forking-host", build.m_Module, mix[0],
                                                                      processes[0].m_Outputs[0]};
                                               return processes;
                                           },
                                           nullptr, nullptr, nullptr)) &&
                sound;

    // The photos the host shapes convert in turn.
    std::vector<std::string> photos = {std::string(VQ_BENCH_TESTDATA_DIR) + "/iphone_grid_rot.heic",
                                       std::string(VQ_BENCH_TESTDATA_DIR) + "/single_451x461.heic"};
    for (std::string const& file : bench::Items("VQ_BENCH_FORK_FILES", ""))
        photos.push_back(file);

    // Hosts of several shapes converting for a while in a group: pools forked from a host, threads, processes of their
    // own, beside idle ones, beside memory given back lazily and beside a process stopped.
    double const shapeLimit = std::atof(seconds.c_str()) + timeout;
    std::string const viewforkSeconds = Env("VQ_BENCH_VIEWFORK_SECONDS", seconds);
    std::string const forkSeconds = Env("VQ_BENCH_FORK_SECONDS", seconds);
    // The pool's parent converts a 50 MP grid (16 x 12 tiles).
    std::string const big = folder + "/grid-50mp.heic";
    auto const countFile = [&](std::size_t i) { return counts + "/" + std::to_string(i); };
    // A threaded host converting (--export) on that many threads, writing its figures into the file.
    auto const threadhost = [&](IBuild const& build, char const* threads, std::string const& count,
                                std::vector<std::string> const& more) {
        IHost host = {{VQ_BENCH_THREADHOST_PATH, build.m_Module, threads, "1", "--export", out, "--count", count,
                       "--quiet", "--slow-ms", "5000", "--late-ms", lateMs},
                      count};
        host.m_Args.insert(host.m_Args.end(), more.begin(), more.end());
        return host;
    };
    auto const withPhotos = [&](IHost host) {
        host.m_Args.insert(host.m_Args.end(), photos.begin(), photos.end());
        return host;
    };
    // bench/poolhost.py's pool of 4 workers, with its flags.
    auto const poolhost = [&](IBuild const& build, std::string const& count, std::vector<std::string> const& flags) {
        IHost host = {
            {"python3", VQ_BENCH_POOLHOST_PATH, build.m_Module, out, seconds, count, "--late-ms", lateMs}, count, true};
        host.m_Args.insert(host.m_Args.end(), flags.begin(), flags.end());
        return withPhotos(host);
    };
    // Hosts converting together for the row's time.
    using IHosts = std::function<std::vector<IHost>(IBuild const&)>;
    auto const hosts = [&](IHosts const& each) {
        return IMatrix::IRun([&, each](IBuild const& build, MemoryGroup const& group, IRound const&) {
            return RunHosts(group, each(build), shapeLimit);
        });
    };
    // One host beside processes started first (once their `ready` files are there) and killed once it has ended.
    auto const beside = [&](std::function<std::vector<std::vector<std::string>>(IRound const&)> const& background,
                            std::vector<std::string> const& ready, IHosts const& each) {
        return IMatrix::IRun(
            [&, background, ready, each](IBuild const& build, MemoryGroup const& group, IRound const& round) {
                return RunHosts(group, each(build), shapeLimit, nullptr, background(round), ready);
            });
    };
    // A viewer holding its frame a while, forking children whose first ones are killed or stopped (`signal`) and
    // reaped late.
    auto const firstChildren = [&](char const* signal) {
        return hosts([&, signal](IBuild const& build) {
            return std::vector<IHost>{threadhost(build, "0", countFile(0),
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
                                                  photos[0]})};
        });
    };
    // That many processes converting on one thread each.
    auto const crowdHosts = [&](IBuild const& build, unsigned processes) {
        std::vector<IHost> each;
        for (unsigned i = 0; i < processes; ++i)
            each.push_back(withPhotos(threadhost(build, "1", countFile(i), {"--for-s", seconds})));
        return each;
    };
    auto const crowd = [&](unsigned processes) {
        return hosts([&, processes](IBuild const& build) { return crowdHosts(build, processes); });
    };
    // A crowd of 8 beside a remover of this tree's record stopped just before its unlink, started first.
    auto const heldRemove = IMatrix::IRun([&](IBuild const& build, MemoryGroup const& group, IRound const&) {
        pid_t const remover = StoppedRemover(group);
        ITally tally = RunHosts(group, crowdHosts(build, 8), shapeLimit);
        if (remover != 0)
        {
            ::kill(remover, SIGCONT);
            ::waitpid(remover, nullptr, 0);
        }
        tally.m_Note = remover != 0 ? "beside a remover stopped before its unlink" : "no remover stopped";
        return tally;
    });
    // A crowd of 8 beside this tree's record made full first (every entry kept, counting nothing).
    auto const fullRecord = IMatrix::IRun([&](IBuild const& build, MemoryGroup const& group, IRound const&) {
        std::vector<int> const files = FullRecord(group);
        ITally tally = RunHosts(group, crowdHosts(build, 8), shapeLimit);
        for (int fd : files)
            ::close(fd);
        ::unlink(group.RecordPath().c_str());
        tally.m_Note = std::to_string(files.size()) + " entries of the record kept first";
        return tally;
    });
    // A crowd of 8 while a link is put at the record's name (this build's and the earlier ones') every 2 s, in place
    // of what stands there.
    auto const linked = IMatrix::IRun([&](IBuild const& build, MemoryGroup const& group, IRound const&) {
        std::vector<std::string> const names = RecordNames(group);
        return RunHosts(group, crowdHosts(build, 8), shapeLimit, [&](std::vector<pid_t> const& pids) {
            auto const until = std::chrono::steady_clock::now() + std::chrono::duration<double>(shapeLimit);
            unsigned links = 0;
            auto const running = [&] {
                return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return pid != 0 && !Gone(pid); });
            };
            for (auto next = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                 running() && std::chrono::steady_clock::now() < until;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100)))
                if (std::chrono::steady_clock::now() >= next)
                {
                    LinkAt(names, folder + "/linked-target");
                    ++links;
                    next += std::chrono::seconds(2);
                }
            for (std::string const& name : names)
            {
                struct stat info = {};
                if (::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                    ::unlink(name.c_str());
            }
            return "a link put at the record's name " + std::to_string(links) + " times";
        });
    });
    // Four processes converting on one thread each, the first stopped a while once it holds the record (or room), the
    // way to stop taken in turn.
    auto const held = [&](bool room) {
        return IMatrix::IRun([&, room](IBuild const& build, MemoryGroup const& group, IRound const& round) {
            std::string const forS = std::to_string(stopS + 20), mark = counts + "/mark";
            std::vector<IHost> each;
            for (unsigned i = 0; i < 4; ++i)
            {
                std::vector<std::string> more = {"--for-s", forS};
                if (room && i == 0)
                    more.insert(more.end(), {"--mark", mark});
                each.push_back(withPhotos(threadhost(build, "1", countFile(i), more)));
            }
            each[0].m_Stopped = true;
            Hold const how = static_cast<Hold>(round.m_Turn % 3);
            return RunHosts(group, each, stopS + 20 + timeout, [&](std::vector<pid_t> const& pids) {
                return pids[0] == 0 ? std::string("not started")
                       : room       ? HoldAt(pids[0], how, freezer, HoldingRoom(mark, 700), "room", stopS)
                                    : HoldAt(pids[0], how, freezer, HoldingRecord(pids[0]), "the record", stopS);
            });
        });
    };
    struct IShape
    {
        char const* m_Name;
        IMatrix::IRun m_Run;
    };
    std::vector<IShape> const shapes = {
        {"pool", hosts([&](IBuild const& build) { return std::vector<IHost>{poolhost(build, countFile(0), {})}; })},
        {"poolconv", hosts([&](IBuild const& build) {
             return std::vector<IHost>{poolhost(build, countFile(0), {"--parent-converts"})};
         })},
        {"poolmax", hosts([&](IBuild const& build) {
             return std::vector<IHost>{poolhost(build, countFile(0), {"--parent-converts", "--maxtasks", "5"})};
         })},
        {"viewer", hosts([&](IBuild const& build) {
             return std::vector<IHost>{withPhotos(
                 threadhost(build, "0", countFile(0), {"--hold", photos[0], "--workers", "4", "--for-s", seconds}))};
         })},
        {"threads", hosts([&](IBuild const& build) {
             return std::vector<IHost>{withPhotos(threadhost(build, "4", countFile(0), {"--for-s", seconds}))};
         })},
        {"two", hosts([&](IBuild const& build) {
             return std::vector<IHost>{withPhotos(threadhost(build, "2", countFile(0), {"--for-s", seconds})),
                                       withPhotos(threadhost(build, "2", countFile(1), {"--for-s", seconds}))};
         })},
        {"idle", IMatrix::IRun([&](IBuild const& build, MemoryGroup const& group, IRound const&) {
             // Each idle host's count file tells it has converted.
             std::vector<std::vector<std::string>> idle;
             std::vector<std::string> ready;
             for (int i = 0; i < 4; ++i)
             {
                 ready.push_back(counts + "/idle" + std::to_string(i));
                 idle.push_back(threadhost(build, "1", ready.back(), {"--linger-s", "100000", photos[0]}).m_Args);
             }
             return RunHosts(group, {withPhotos(threadhost(build, "1", countFile(0), {"--for-s", seconds}))},
                             shapeLimit, nullptr, idle, ready);
         })},
        {"lazy",
         beside(
             [&](IRound const& round) {
                 return std::vector<std::vector<std::string>>{{program, "--lazy-neighbour",
                                                               std::to_string(nearly(round.m_SizeMiB, lazyMiB)),
                                                               counts + "/lazy.ready"}};
             },
             {counts + "/lazy.ready"},
             [&](IBuild const& build) {
                 return std::vector<IHost>{withPhotos(threadhost(build, "1", countFile(0), {"--for-s", seconds}))};
             })},
        // Hosts that fork.
        {"viewfork", hosts([&](IBuild const& build) {
             return std::vector<IHost>{threadhost(
                 build, "0", countFile(0),
                 {"--view-cycle", "3000", "1500", "--fork", "1000000", children, "--forkers", "1", "--fork-every-ms",
                  "300", "--fork-overlap", "--fork-for-s", viewforkSeconds, "--fork-wait-s", "120", photos[0]})};
         })},
        {"poolbig", hosts([&](IBuild const& build) {
             return std::vector<IHost>{threadhost(build, "1", countFile(0),
                                                  {"--for-s", seconds, "--workers", "4", "--workers-after-ms", "400",
                                                   "--worker-once", photos[1], big, photos[0]})};
         })},
        {"prefork", hosts([&](IBuild const& build) {
             return std::vector<IHost>{withPhotos(threadhost(
                 build, "1", countFile(0),
                 {"--for-s", seconds, "--threads-for-s", "1", "--workers", "4", "--workers-after-threads"}))};
         })},
        {"prefork2", hosts([&](IBuild const& build) {
             return std::vector<IHost>{
                 withPhotos(threadhost(build, "2", countFile(0),
                                       {"--for-s", seconds, "--threads-for-s", "2", "--workers", "4",
                                        "--workers-after-ms", "500", "--parent-file", big}))};
         })},
        {"reaped", firstChildren("--kill-first")},
        {"stopped", firstChildren("--stop-first")},
        {"crowd8", crowd(8)},
        {"crowd16", crowd(16)},
        {"crowd32", crowd(32)},
        {"poolview", hosts([&](IBuild const& build) {
             return std::vector<IHost>{
                 poolhost(build, countFile(0), {}),
                 threadhost(build, "0", countFile(1), {"--view-cycle", "3000", "1500", "--for-s", seconds, photos[0]})};
         })},
        {"heldrecord", held(false)},
        {"heldroom", held(true)},
        {"heldremove", heldRemove},
        {"fullrecord", fullRecord},
        {"linked", linked},
    };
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
        sound = matrix.Row(shape.m_Name, shape.m_Run) && sound;
    }

    // A host that converts on threads while another forks children that convert.
    if (wanted("forking"))
    {
        bool const overlap = Env("VQ_BENCH_FORK_OVERLAP", "1") != "0";
        sound =
            matrix.Row("forking", IMatrix::IRun([&](IBuild const& build, MemoryGroup const& group, IRound const&) {
                           std::vector<std::string> more = {"--fork",    "1000000",         children, "--forkers",
                                                            "1",         "--fork-every-ms", "300",    "--fork-for-s",
                                                            forkSeconds, "--fork-wait-s",   "120"};
                           if (overlap)
                               more.push_back("--fork-overlap");
                           double const limit = std::atof(forkSeconds.c_str()) + timeout;
                           // The most the group holds beside its page cache, sampled while the host runs.
                           ITally tally = RunHosts(
                               group, {withPhotos(threadhost(build, "4", countFile(0), more))}, limit,
                               [&](std::vector<pid_t> const& pids) {
                                   unsigned long long most = 0;
                                   auto const until =
                                       std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
                                   while (pids[0] != 0 && !Gone(pids[0]) && std::chrono::steady_clock::now() < until)
                                   {
                                       most = std::max(most, group.UsedBesideCache());
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   }
                                   return "held beside the cache " + std::to_string(most / kMiB) + " MiB";
                               });
                           // The children's own figures beside the host's.
                           std::string const text = testsupport::ReadFileText(countFile(0));
                           unsigned forked = 0, converted = 0;
                           std::size_t const at = text.find("children ");
                           if (at != std::string::npos &&
                               std::sscanf(text.c_str() + at, "children %u converted %u", &forked, &converted) == 2)
                               tally.m_Note += "; children " + std::to_string(converted) + " of " +
                                               std::to_string(forked) + " converted";
                           return tally;
                       })) &&
            sound;
    }

    matrix.Print();
    std::printf("load average %.2f at the end\n", LoadAverage());
    if (!freezer.m_Folder.empty())
        ::rmdir(freezer.m_Folder.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return sound ? 0 : 1;
}
