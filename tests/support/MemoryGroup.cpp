/*
 * Makes a memory cgroup with a limit below the process's own group, reads its figures, and runs
 * test code in forked children that can join it. MemoryGroup owns the folder and removes it at the
 * end. RecordHolder keeps a child alive that has written a memory group record, with one pipe to
 * report and one to be released. The InChild functions send a check's text back through a pipe.
 * The remaining helpers prepare descriptors, mounts and a passwd text for such tests.
 */
#include "MemoryGroup.h"

#include "Files.h"
#include "win32/Memory.h"
#include "win32/MemoryGroupRecord.h"
#include "win32/MemoryGroupRecordFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace testsupport
{
namespace
{
// Writes the text into a control file in one write; answers errno, 0 on success.
int WriteControl(std::string const& path, std::string const& text)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
    // The descriptor is closed in either case, but an error from the write is kept over one from
    // the close.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// The figure after "name " in a control file of "name value" lines; 0 when there is none.
unsigned long long ReadNamed(std::string const& path, std::string const& name)
{
    std::istringstream in(ReadFileText(path));
    std::string key;
    unsigned long long value = 0;
    // Compares whole names, so asking for "file" does not stop at "file_dirty".
    while (in >> key >> value)
        if (key == name)
            return value;
    return 0;
}
} // namespace

// On failure m_Reason says why and m_Folder stays empty, which tells the destructor that there is
// nothing to remove.
MemoryGroup::MemoryGroup(unsigned long long limitBytes)
{
    std::string parent;
    if (!platform::MemoryGroupFolder(parent, m_V2))
    {
        m_Reason = "no memory group found through /proc/self/cgroup and /proc/self/mountinfo";
        return;
    }
    // The pid keeps processes apart and the counter keeps groups within one process apart. A
    // folder left by an earlier process with the same pid gives EEXIST, and the next number is
    // tried.
    static std::atomic<unsigned> counter{0};
    std::string folder;
    for (;;)
    {
        folder = parent + "/vqtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        if (::mkdir(folder.c_str(), 0755) == 0)
            break;
        if (errno != EEXIST)
        {
            m_Reason = "cannot make a group in " + parent + ": " + std::strerror(errno);
            return;
        }
    }
    std::string const limitFile = folder + (m_V2 ? "/memory.max" : "/memory.limit_in_bytes");
    // On v2 the parent hands its memory controller down first, which it cannot while it holds processes itself.
    int error = m_V2 && !PathExists(limitFile) ? WriteControl(parent + "/cgroup.subtree_control", "+memory") : 0;
    // A limit of 0 means no limit, which v2 spells "max" and v1 "-1".
    if (error == 0)
        error = WriteControl(limitFile, limitBytes != 0 ? std::to_string(limitBytes) : m_V2 ? "max" : "-1");
    if (error != 0)
    {
        m_Reason = "cannot set the memory limit of a group in " + parent + ": " + std::strerror(error);
        ::rmdir(folder.c_str());
        return;
    }
    m_Folder = folder;
    m_Procs = folder + "/cgroup.procs";
}

MemoryGroup::~MemoryGroup()
{
    if (m_Folder.empty())
        return;
    // The parent group's process list: for /a/b/vqtest-7-0 this is /a/b/cgroup.procs.
    std::string const home = m_Folder.substr(0, m_Folder.rfind('/')) + "/cgroup.procs";
    // The kernel refuses to remove a group that still has processes, so each round first tries to
    // move them to the parent, one pid a write. A hundred rounds with 10 ms pauses give up after
    // about a second; a folder already gone counts as removed.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::istringstream pids(ReadFileText(m_Procs));
        for (std::string pid; pids >> pid;)
            WriteControl(home, pid);
        if (::rmdir(m_Folder.c_str()) == 0 || errno == ENOENT)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Only v2 has memory.high, so on v1 this answers false without writing.
bool MemoryGroup::SetHigh(unsigned long long bytes) const
{
    return m_V2 && WriteControl(m_Folder + "/memory.high", std::to_string(bytes)) == 0;
}

unsigned long long MemoryGroup::Peak() const
{
    std::istringstream in(ReadFileText(m_Folder + (m_V2 ? "/memory.peak" : "/memory.max_usage_in_bytes")));
    unsigned long long value = 0;
    return in >> value ? value : 0;
}

unsigned long long MemoryGroup::Kills() const
{
    return ReadNamed(m_Folder + (m_V2 ? "/memory.events" : "/memory.oom_control"), "oom_kill");
}

unsigned long long MemoryGroup::UsedBesideCache() const
{
    unsigned long long const usage = std::strtoull(
        ReadFileText(m_Folder + (m_V2 ? "/memory.current" : "/memory.usage_in_bytes")).c_str(), nullptr, 10);
    // The two figures are read one after the other and may not fit together, so a cache above the
    // usage gives 0 instead of wrapping round.
    unsigned long long const cache = ReadNamed(m_Folder + "/memory.stat", m_V2 ? "file" : "total_cache");
    return usage > cache ? usage - cache : 0;
}

unsigned long long MemoryGroup::ActiveFileBytes() const
{
    // On v1 the "total_" names include the groups below, as the plain names do on v2.
    return ReadNamed(m_Folder + "/memory.stat", m_V2 ? "active_file" : "total_active_file");
}

unsigned long long MemoryGroup::DirtyBytes() const
{
    std::string const stat = m_Folder + "/memory.stat";
    // A page stops counting as dirty once its write to disk begins, so the pages under writeback
    // are added to cover what has not arrived yet.
    return ReadNamed(stat, m_V2 ? "file_dirty" : "total_dirty") +
           ReadNamed(stat, m_V2 ? "file_writeback" : "total_writeback");
}

std::string MemoryGroup::RecordPath(bool legacy) const
{
    struct stat info = {};
    std::string const folder =
        legacy ? "/dev/shm" : platform::MemoryGroupRecordFolders::Of(std::string()).Places().front().m_Path;
    if (::stat(m_Folder.c_str(), &info) != 0)
        return std::string();
    // The group folder's device and inode tell one group from another. std::hex comes after the
    // user id, so that stays decimal: user 1000 on v2 with device 0x1c and inode 0x2f3 ends in
    // "1000-v2-1c-2f3".
    std::ostringstream name;
    name << folder << "/" << (legacy ? "velquin-room-" : platform::MemoryGroupRecord::NamePrefix) << ::geteuid()
         << (m_V2 ? "-v2-" : "-v1-") << std::hex << info.st_dev << "-" << info.st_ino;
    return name.str();
}

// Returns once the child has reported and closed its end of `ready`, so by then the record is
// written or refused. The child then waits on `go` until End releases it. It leaves through _exit,
// which runs none of the exit handlers and flushes none of the buffers copied from the parent.
RecordHolder::RecordHolder(unsigned long long untouched, bool holding, IOptions const& options)
{
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0)
        return;
    m_Pid = ::fork();
    if (m_Pid == 0)
    {
        ::close(ready[0]);
        ::close(go[1]);
        auto const tell = [&](std::string const& message) {
            return ::write(ready[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        };
        if (options.m_OwnPidNamespace)
        {
            // unshare puts only later children into the new PID namespace, not the caller, hence
            // the second fork.
            if (::unshare(CLONE_NEWPID) != 0)
                ::_exit(tell("skip: no PID namespace can be made here: " + std::string(std::strerror(errno))) ? 0 : 1);
            // The namespace's first process does the work; this one waits for it.
            pid_t const first = ::fork();
            if (first != 0)
            {
                // This process must close its copy of ready[1], or the parent would not see the
                // end of the message while the worker lives. It passes on the worker's exit
                // status, so End's wait covers both.
                int status = 0;
                ::close(ready[1]);
                ::close(go[0]);
                ::_exit(first > 0 && ::waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                                : 1);
            }
        }
        bool written = false;
        std::string message = "skip: not readied";
        platform::MemoryGroupRecord record;
        if (!options.m_Enter || options.m_Enter())
        {
            ULONGLONG limit = 0, usage = 0;
            // Write is reached only when the measurement succeeded.
            written = (options.m_Measure ? options.m_Measure(record) : record.Measure(limit, usage)) &&
                      record.Write(untouched, options.m_Announced, untouched, holding);
            message = written ? "written " + record.Path() : "not written: " + record.Refusal();
        }
        // Told before m_Written runs, so the parent may go on while that callback is still at
        // work.
        bool const told = tell(message);
        ::close(ready[1]);
        if (written && options.m_Written)
            options.m_Written();
        char ignored = 0;
        // Blocks until End sends its byte; the end of the pipe releases it too.
        bool const waited = told && ::read(go[0], &ignored, 1) >= 0;
        if (written)
            record.Write(0, false);
        ::_exit(waited ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    m_Go = go[1];
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(ready[0], buffer, sizeof(buffer))) > 0;)
        m_Message.append(buffer, static_cast<std::size_t>(got));
    ::close(ready[0]);
    // Matches only at the start, so "not written: ..." does not count. On success the eight
    // characters of the prefix go and m_Message is the record's path; otherwise it keeps the
    // reason.
    m_Written = m_Message.rfind("written ", 0) == 0;
    if (m_Written)
        m_Message.erase(0, 8);
}

RecordHolder::~RecordHolder()
{
    End();
}

void RecordHolder::End()
{
    // Also makes a second call harmless: after the first, m_Pid is -1, so the destructor can
    // follow an explicit End.
    if (m_Pid <= 0)
        return;
    // A byte, not the pipe's end: children started later hold copies of its writing end.
    ssize_t const sent = ::write(m_Go, "x", 1);
    (void)sent;
    ::close(m_Go);
    int status = 0;
    ::waitpid(m_Pid, &status, 0);
    m_Pid = -1;
}

namespace
{
// Forks a child that runs the check and writes its message into a pipe, whose reading end `message` gets (-1 when there
// is none); the child's pid.
pid_t StartCheck(std::function<std::string()> const& check, int& message)
{
    int pipe[2];
    message = -1;
    if (::pipe(pipe) != 0)
        return -1;
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        ::close(pipe[0]);
        std::string const text = check();
        ssize_t const sent = ::write(pipe[1], text.data(), text.size());
        ::_exit(sent == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    message = pipe[0];
    return pid;
}

// What the child wrote into the pipe, once it has closed it; the pipe is closed.
std::string ReadMessage(int message)
{
    std::string text;
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(message, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(message);
    return text;
}
} // namespace

std::string InChild(std::function<std::string()> const& check)
{
    int message = -1;
    pid_t const pid = StartCheck(check, message);
    if (message < 0)
        return "no pipe";
    // Read before waiting: a child with more text than the pipe holds could not end until someone
    // reads it.
    std::string const text = ReadMessage(message);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child failed: " + text;
}

// Gives the exit status, -2 when a signal ended the child, and -1 when the time ran out or waiting
// failed. In the last case the child is killed and waited for, so it does not stay behind as a
// zombie.
int AwaitChild(pid_t child, std::chrono::seconds most)
{
    auto const until = std::chrono::steady_clock::now() + most;
    for (;;)
    {
        int status = 0;
        pid_t const ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (ended < 0 || std::chrono::steady_clock::now() >= until)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string InChildWithin(std::function<std::string()> const& check, std::chrono::seconds most)
{
    int message = -1;
    pid_t const pid = StartCheck(check, message);
    if (message < 0)
        return "no pipe";
    // Waits before reading, because a read would block for as long as a hung child holds the pipe
    // open; the check's text must therefore fit into the pipe. A failed fork counts as status 1
    // and stays away from AwaitChild, where kill with pid -1 would address every process it may
    // signal.
    int const status = pid > 0 ? AwaitChild(pid, most) : 1;
    if (status == -1)
    {
        ::close(message);
        return "the child hung";
    }
    std::string const text = ReadMessage(message);
    return status == 0 ? text : "the child failed: " + text;
}

std::string InMemoryGroup(MemoryGroup const& group, std::function<std::string()> const& check)
{
    std::string const procs = group.ProcsFile();
    // The child joins before the check runs, so memory the check then takes is charged to the
    // group, while the parent stays outside.
    return InChild([&] { return JoinMemoryGroup(procs.c_str()) ? check() : std::string("not in the group"); });
}

int PipeWritingAt(int number)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    // Moved above `number` first, since the pipe may have received `number` as its reading end and
    // dup2 would close it. With number 5 and ends 5 and 6, the reader goes to 7 or higher, then 6
    // is copied to 5 and closed.
    int const reader = ::fcntl(ends[0], F_DUPFD_CLOEXEC, number + 1);
    ::close(ends[0]);
    bool const placed = ends[1] == number || ::dup2(ends[1], number) == number;
    if (ends[1] != number)
        ::close(ends[1]);
    if (reader >= 0 && placed)
        return reader;
    if (reader >= 0)
        ::close(reader);
    if (placed)
        ::close(number);
    return -1;
}

bool PrivateMounts(std::string const& passwd)
{
    // The order matters: the mounts are made private before any is added, or they could spread to
    // the namespace left behind. The passwd path is looked up last, so it must not lie below
    // /dev/shm or /run, which are covered by then. A failure stops the chain and leaves the
    // earlier steps in force.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0 &&
           ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && ::mkdir("/run/user", 0755) == 0 &&
           ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
}

std::string PasswordsWithHome(unsigned user, std::string const& home)
{
    std::istringstream lines(ReadFileText("/etc/passwd"));
    std::string kept;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string name, password, uid;
        std::getline(std::getline(std::getline(fields, name, ':'), password, ':'), uid, ':');
        // Drops the user's present entries, because a lookup by id takes the first match and would
        // miss the line added at the end. Lines with fewer than three fields have an empty uid
        // here and are kept.
        if (uid != std::to_string(user))
            kept += line + "\n";
    }
    return kept + "vqhome:x:" + std::to_string(user) + ":" + std::to_string(user) + "::" + home + ":/bin/sh\n";
}

// Nobody answers requests on the returned descriptor, so file operations on the mount hang while
// it is open. The caller has to keep it; closing the last copy breaks the connection and ends the
// waiting.
int MountStoppedFuse(std::string const& point)
{
    int const fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string const options =
        "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other,default_permissions";
    if (::mount("vqstopped", point.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool JoinMemoryGroup(char const* procsFile)
{
    int const fd = ::open(procsFile, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes "0" as the writing process itself, so no pid has to be put into text.
    bool const joined = ::write(fd, "0", 1) == 1;
    return ::close(fd) == 0 && joined;
}
} // namespace testsupport
