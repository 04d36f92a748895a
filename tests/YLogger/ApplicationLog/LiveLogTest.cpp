// A new log is live (held by a lock that no cleanup of old logs passes) before any other process can see it: made
// without a name and named once locked, or, where the file system has no unnamed files, under a hidden name first. Once
// named it is held through its name, on a FUSE file system too; what a process killed while making it leaves is taken
// by the next cleanup.
#include "YLogger/YApplicationLog.h"
#include "win32/PathEdge.h"
#include "win32/SafeFolder.h"

#include "BindfsView.h"
#include "Environment.h"
#include "Files.h"
#include "MemoryGroup.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::wstring const kTemplate = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_$Date_$Count.txt";
std::wstring const kCleanup = L"$AllUsersDataDir\\Dunmere\\$ProgramName\\Logs\\Log_*.txt";
constexpr std::chrono::seconds kChildWait(60);

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// What a file system lacks, as this process's kernel refuses it from now on (a seccomp filter): unnamed files
// (EOPNOTSUPP), hard links (EPERM), renames that never replace (EINVAL); or the process killed at its first link; or
// the opening of a new log's name again to hold it (EIO).
struct Lacking
{
    bool unnamed = false, links = false, safeRenames = false, killedAtLink = false, heldOpen = false;
    bool Any() const { return unnamed || links || safeRenames || killedAtLink || heldOpen; }
};

// False when no filter can be set.
bool Lack(Lacking const& lack)
{
    if (kArch == 0)
        return false;
    auto const answer = [](unsigned action) {
        sock_filter const ret = BPF_STMT(BPF_RET | BPF_K, action);
        return ret;
    };
    auto const refuse = [&answer](int error) { return answer(SECCOMP_RET_ERRNO | static_cast<unsigned>(error)); };
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (lack.links || lack.killedAtLink)
    {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1));
        filter.push_back(lack.killedAtLink ? answer(SECCOMP_RET_KILL_PROCESS) : refuse(EPERM));
    }
    if (lack.safeRenames)
    {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1));
        filter.push_back(refuse(EINVAL));
    }
    if (lack.heldOpen)
    {
        // The flags SafeFolder opens a name with to hold it, and those alone.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0, 1));
        filter.push_back(refuse(EIO));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    if (lack.unnamed)
    {
        // The flags, the low half of openat's third argument.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1));
        filter.push_back(refuse(EOPNOTSUPP));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog const program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What the cleanup that a new log's naming ran said.
std::string g_Cleanup;

// Runs the cleanup of old logs (the 20 newest kept) in another process, as a new log first bears its name.
void CleanUpAtTheName(std::wstring const&)
{
    g_Cleanup = testsupport::InChildWithin(
        [] { return YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup) ? "cleaned" : "failed"; },
        kChildWait);
}

// Runs the cleanup of old logs in another process, the first of a PID namespace of its own, where no pid of this
// one's is seen, as a hidden name is made.
void CleanUpInAPidNamespace(std::wstring const&, platform::SafeFolder::Step step)
{
    if (step != platform::SafeFolder::Step::HiddenNameMade)
        return;
    g_Cleanup = testsupport::InChildWithin(
        [] {
            if (::unshare(CLONE_NEWPID) != 0)
                return std::string("no PID namespace");
            pid_t const first = ::fork();
            if (first == 0)
                ::_exit(YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup) ? 0 : 1);
            int status = 0;
            if (first < 0 || ::waitpid(first, &status, 0) != first || !WIFEXITED(status))
                return std::string("no cleanup");
            return std::string(WEXITSTATUS(status) == 0 ? "cleaned" : "failed");
        },
        kChildWait);
}

// The folder of the logs under the one PROGRAMDATA names, made with its parents.
std::string MakeLogFolder(std::string const& programData)
{
    std::string folder = programData;
    for (char const* part : {"/Dunmere", "/Velquin", "/Logs"})
        if (::mkdir((folder += part).c_str(), 0700) != 0)
            return std::string();
    return folder;
}

// A bindfs view of a folder of root's, at root's "view" (bindfs's options).
std::unique_ptr<testsupport::BindfsView> View(testsupport::TempFolder const& root,
                                              std::vector<std::string> const& options)
{
    ::mkdir(root.Path("files").c_str(), 0700);
    ::mkdir(root.Path("view").c_str(), 0700);
    return std::make_unique<testsupport::BindfsView>(root.Path("files"), root.Path("view"), options);
}

// A PROGRAMDATA of its own, set for as long as the object lives, with the folder of the logs made in it (logs, empty
// when it cannot be made): a folder, or with `view` a bindfs view of one (bindfs's options), where FUSE can be mounted
// (NoView() says why not).
struct LogFolder
{
    LogFolder() : LogFolder(false, {}) {}
    LogFolder(bool view, std::vector<std::string> const& options)
        : mounted(view ? View(root, options) : nullptr), env("PROGRAMDATA", Data()), logs(MakeLogFolder(Data()))
    {
    }
    std::string Data() const { return mounted ? root.Path("view") : root.Path(); }
    std::string NoView() const { return mounted && !mounted->Made() ? mounted->Reason() : std::string(); }

    testsupport::TempFolder root;
    std::unique_ptr<testsupport::BindfsView> mounted;
    testsupport::EnvGuard env;
    std::string const logs;
};

// Old logs, the first dated a second after from, each one a second after the one before.
void OldLogs(std::string const& logs, int count, std::time_t from)
{
    for (int i = 1; i <= count; ++i)
    {
        std::string const name = logs + "/Log_2001-01-01_" + std::to_string(i) + ".txt";
        testsupport::WriteFileText(name, "old");
        timespec const times[2] = {{from + i, 0}, {from + i, 0}};
        ::utimensat(AT_FDCWD, name.c_str(), times, 0);
    }
}

// The names in the folder of this process's open files, as /proc/self/fd gives them: a file held through its name
// shows it; one held without a name or through a hidden one that is gone shows " (deleted)" after it.
std::vector<std::string> OpenNames(std::string const& folder)
{
    std::vector<std::string> names;
    for (std::string const& fd : testsupport::FolderNames("/proc/self/fd"))
    {
        char target[4096];
        ssize_t const size = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
        std::string const name(target, size > 0 ? static_cast<std::size_t>(size) : 0);
        if (name.compare(0, folder.size() + 1, folder + "/") == 0)
            names.push_back(name.substr(folder.size() + 1));
    }
    return names;
}

// What a log held through its name shows below: both cleanups ran, the log kept its name, its lines went there, its
// open file bears its name, and the folder holds the 20 newest of the old logs and the new one.
char const* const kHeldThroughItsName = "cleaned, cleaned, kept, written there, held by its name, 21 names";

// With PROGRAMDATA at programData and 25 old logs in its log folder, each dated later than the new one will be, opens
// a new log in a child process whose file system lacks what is asked, while another process's cleanup of old logs
// runs as the log first bears its name, then again once it is open: what the child saw.
std::string NewLogBesideCleanups(std::string const& programData, Lacking const& lack)
{
    testsupport::EnvGuard env("PROGRAMDATA", programData);
    std::string const logs = MakeLogFolder(programData);
    if (logs.empty())
        return "no log folder";
    OldLogs(logs, 25, std::time(nullptr) + 86400);
    return testsupport::InChildWithin(
        [&] {
            if (lack.Any() && !Lack(lack))
                return std::string("no filter");
            YApplicationLog::SetNamedHook(&CleanUpAtTheName);
            YApplicationLog log;
            bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
            YApplicationLog::SetNamedHook(nullptr);
            std::string path;
            if (opened)
                platform::InternalToPosixPath(log.GetFileName(), path);
            std::string answer = opened ? g_Cleanup : "not opened";
            CleanUpAtTheName(std::wstring());
            answer += ", " + g_Cleanup;
            answer += testsupport::PathExists(path) ? ", kept" : ", removed";
            // Its name and its open file are one file.
            log.AddLine(std::string("written"));
            answer += testsupport::ReadFileText(path).find("written") != std::string::npos ? ", written there"
                                                                                           : ", written elsewhere";
            std::vector<std::string> const held = OpenNames(logs);
            if (held.size() == 1 && held[0] == path.substr(path.rfind('/') + 1))
                answer += ", held by its name";
            else
                for (std::string const& name : held)
                    answer += ", held as " + name;
            answer += ", " + std::to_string(testsupport::FolderNames(logs).size()) + " names";
            return answer;
        },
        kChildWait);
}

// What the lock hook below refuses, with `error`: every lock (a file system without locks); every mark (its shared lock
// and its read lock), or every mark until a new log first bears its name (the mark of its first open file); or, once it
// does, the next `count` locks of one kind.
struct Refusing
{
    int error = 0;
    bool every = false, marks = false, marksUntilNamed = false;
    platform::SafeFolder::Lock kind = platform::SafeFolder::Lock::Shared;
    int count = 0;
    bool named = false;
} g_Refusing;

int RefuseLocks(platform::SafeFolder::Lock lock)
{
    using L = platform::SafeFolder::Lock;
    Refusing& r = g_Refusing;
    bool const mark = lock == L::Shared || lock == L::RangeRead;
    if (r.every || (mark && (r.marks || (r.marksUntilNamed && !r.named))))
        return r.error;
    if (r.named && lock == r.kind && r.count > 0)
        return --r.count, r.error;
    return 0;
}

// Notes that a new log bears its name.
void NoteNamed(std::wstring const&, platform::SafeFolder::Step step)
{
    if (step == platform::SafeFolder::Step::Named)
        g_Refusing.named = true;
}

// The marks on the file at path as another open file sees them: "shared" where an exclusive lock of the open file
// itself (flock) is refused; "read" where a lock stands in the way of a write lock of the whole file, as the builds
// before the shared lock looked from a read-only opening (F_OFD_GETLK), "by a holder" after it where the file system
// names its holder as a process other than 0 (F_GETLK: -1 for an open file's own lock), as one of them asked too.
std::string Marks(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "no file";
    bool const shared = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct flock seen = {};
    seen.l_type = F_WRLCK;
    seen.l_whence = SEEK_SET;
    struct flock holder = seen;
    bool const read = ::fcntl(fd, F_OFD_GETLK, &seen) == 0 && seen.l_type != F_UNLCK;
    bool const named = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid != 0;
    ::close(fd);
    return std::string(shared ? "shared" : "not shared") + (read ? ", read" : ", not read") +
           (read && named ? " by a holder" : "");
}

// The names in the folder: how many, how many hidden, how many empty files among the others.
std::string Left(std::string const& logs)
{
    int hidden = 0, empty = 0;
    std::vector<std::string> const names = testsupport::FolderNames(logs);
    for (std::string const& name : names)
    {
        struct stat st;
        if (name[0] == '.')
            ++hidden;
        else if (::stat((logs + "/" + name).c_str(), &st) == 0 && st.st_size == 0)
            ++empty;
    }
    return std::to_string(names.size()) + " names, " + std::to_string(hidden) + " hidden, " + std::to_string(empty) +
           " empty";
}
// The folder of the logs of the hooks below, the name whose removal they wait for (this process's own log), the
// process they run in, and what the process they let run said.
std::string g_Logs, g_Closing, g_Meanwhile;
pid_t g_Hooked = 0;

// At the removal of this process's log, held as its close removes it: another process's cleanup of old logs, then a new
// log of that process with a line in it, closed (kept): the new log's path, or what went wrong.
void CleanUpAndLogAtTheRemoval(std::wstring const& name, platform::SafeFolder::Step step)
{
    std::string narrow;
    platform::Utf32ToUtf8(name, narrow);
    if (::getpid() != g_Hooked || step != platform::SafeFolder::Step::Held || narrow != g_Closing ||
        !g_Meanwhile.empty())
        return;
    g_Meanwhile = testsupport::InChildWithin(
        [] {
            YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup);
            YApplicationLog log;
            if (!log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false))
                return std::string("not opened");
            std::string path;
            platform::InternalToPosixPath(log.GetFileName(), path);
            log.AddLine(std::string("new"));
            log.Close();
            return path;
        },
        kChildWait);
}

// Whether the cleanup beside a paused maker runs in a PID namespace of its own.
bool g_InAPidNamespace = false;

// As a hidden name is first made: its file dated a minute back, as if its maker had paused that long before marking it,
// then another process's cleanup of old logs, in this PID namespace or in one of its own.
void CleanUpBesideAPausedMaker(std::wstring const& name, platform::SafeFolder::Step step)
{
    std::string narrow;
    platform::Utf32ToUtf8(name, narrow);
    if (step != platform::SafeFolder::Step::HiddenNameMade || !g_Cleanup.empty())
        return;
    std::time_t const before = std::time(nullptr) - 2 * platform::SafeFolder::YoungSeconds;
    timespec const paused[2] = {{before, 0}, {before, 0}};
    ::utimensat(AT_FDCWD, (g_Logs + "/" + narrow).c_str(), paused, 0);
    if (g_InAPidNamespace)
        CleanUpInAPidNamespace(name, step);
    else
        CleanUpAtTheName(name);
}

// The name of the new log that a cleanup stops on, the pipes through which the stopped cleanup tells it holds the name
// and waits to be let go, the cleanup's process, and whether it held the name.
std::string g_Stopped, g_Held;
int g_Holding[2] = {-1, -1}, g_Go[2] = {-1, -1};
pid_t g_Cleaner = 0;

// As a new log first bears its name: another process's cleanup of old logs, which holds the name to remove it (the new
// log is the oldest) and stops there until it is let go; the maker goes on once it holds the name, or once it has
// ended without holding it.
void StopACleanupOnTheName(std::wstring const& name, platform::SafeFolder::Step step)
{
    if (step != platform::SafeFolder::Step::Named || g_Refusing.named)
        return;
    g_Refusing.named = true;
    platform::Utf32ToUtf8(name, g_Stopped);
    g_Cleaner = ::fork();
    if (g_Cleaner == 0)
    {
        platform::SafeFolder::SetStepHook([](std::wstring const& held, platform::SafeFolder::Step at) {
            std::string narrow;
            platform::Utf32ToUtf8(held, narrow);
            char sign = 'h';
            if (at == platform::SafeFolder::Step::Held && narrow == g_Stopped && ::write(g_Holding[1], &sign, 1) == 1)
                (void)!::read(g_Go[0], &sign, 1);
        });
        ::close(g_Holding[0]);
        ::close(g_Go[1]);
        YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup);
        ::_exit(0);
    }
    ::close(g_Holding[1]);
    char sign = 0;
    g_Held = g_Cleaner > 0 && ::read(g_Holding[0], &sign, 1) == 1 ? "held by a cleanup" : "not held";
}

} // namespace

// Another process's cleanup, run as a new log first bears its name, leaves it out even when it is the oldest of more
// than twenty logs: it is locked already, made without a name or under a hidden one. Where the file system allows
// neither it is made at its name and locked at once (a moment no hook reaches). It is held through its name: a cleanup
// once it is open leaves it too, its lines go there, its open file bears that name (not "(deleted)", not a hidden
// name), and no hidden name is left behind.
TEST(LiveLog, ANewLogIsLiveOnceItBearsItsName)
{
    struct Case
    {
        char const* what;
        Lacking lack; // what the file system lacks
    } const cases[] = {
        {"unnamed files", {}},
        {"a hidden name linked to the name", {true, false, false, false}},
        {"a hidden name renamed to the name", {true, true, false, false}},
        {"made at its name", {true, true, true, false}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder root;
        std::string const seen = NewLogBesideCleanups(root.Path(), c.lack);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(kHeldThroughItsName, seen);
    }
}

// The same on a FUSE file system: a bindfs view, which gives a linked name a node of its own with locks of its own,
// and refuses renames that never replace (EINVAL), so that where links fail too the log is made at its name.
TEST(LiveLog, ANewLogOnAFuseMountIsHeldThroughItsName)
{
    testsupport::TempFolder root;
    std::string const files = root.Path("files"), view = root.Path("view");
    ASSERT_EQ(0, ::mkdir(files.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(view.c_str(), 0700));
    testsupport::BindfsView mounted(files, view);
    if (!mounted.Made())
        GTEST_SKIP() << "FUSE cannot be mounted here: " << mounted.Reason();
    struct Case
    {
        char const* what;
        Lacking lack;
    } const cases[] = {
        {"a hidden name linked to the name", {}},
        {"made at its name", {false, true, false, false}},
    };
    int n = 0;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const programData = view + "/" + std::to_string(++n);
        ASSERT_EQ(0, ::mkdir(programData.c_str(), 0700));
        std::string const seen = NewLogBesideCleanups(programData, c.lack);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(kHeldThroughItsName, seen);
    }
}

// What a process killed while making its log leaves, the next cleanup of old logs takes, in another process: the
// hidden name of a log not yet named (the process killed at its first link, where the file system has no unnamed
// files), or the empty log of a process killed once it was named, older than the 20 old logs dated before it.
TEST(LiveLog, WhatAProcessKilledWhileMakingItsLogLeftIsCleanedUp)
{
    struct Case
    {
        char const* what;
        Lacking lack;
        bool killedOnceNamed;
        char const* left;
    } const cases[] = {
        {"killed under its hidden name", {true, false, false, true}, false, "21 names, 1 hidden, 0 empty"},
        {"killed once named", {}, true, "21 names, 0 hidden, 1 empty"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder;
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        OldLogs(logs, 20, std::time(nullptr) - 86400);
        std::string const ended = testsupport::InChildWithin(
            [&] {
                if (c.lack.Any() && !Lack(c.lack))
                    return std::string("no filter");
                if (c.killedOnceNamed)
                    YApplicationLog::SetNamedHook([](std::wstring const&) { ::raise(SIGKILL); });
                YApplicationLog log;
                log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                return std::string("not killed");
            },
            kChildWait);
        if (ended == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ("the child failed: ", ended);
        EXPECT_EQ(c.left, Left(logs));
        // An empty log is taken once it is no longer young (its making may be under way until then).
        for (std::string const& name : testsupport::FolderNames(logs))
        {
            std::string const path = logs + "/" + name;
            timespec const before[2] = {{0, UTIME_OMIT},
                                        {std::time(nullptr) - 2 * platform::SafeFolder::YoungSeconds, 0}};
            if (testsupport::ReadFileText(path).empty())
                ::utimensat(AT_FDCWD, path.c_str(), before, 0);
        }
        CleanUpAtTheName(std::wstring());
        EXPECT_EQ("cleaned", g_Cleanup);
        EXPECT_EQ("20 names, 0 hidden, 0 empty", Left(logs));
    }
}

// A hidden name is left to its maker by a cleanup that cannot ask about its pid: one run, as the name is made and
// before its file is locked, in a PID namespace of its own, where that pid is no process. The log is made and named.
TEST(LiveLog, AHiddenNameIsLeftToItsMakerByACleanupInAnotherPidNamespace)
{
    LogFolder const folder;
    std::string const& logs = folder.logs;
    ASSERT_FALSE(logs.empty());
    OldLogs(logs, 20, std::time(nullptr) - 86400);
    std::string const seen = testsupport::InChildWithin(
        [&] {
            if (!Lack(Lacking{true, false, false, false, false}))
                return std::string("no filter");
            platform::SafeFolder::SetStepHook(&CleanUpInAPidNamespace);
            YApplicationLog log;
            bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
            platform::SafeFolder::SetStepHook(nullptr);
            return g_Cleanup + (opened ? ", opened, " : ", not opened, ") + Left(logs);
        },
        kChildWait);
    if (seen == "no filter")
        GTEST_SKIP() << "no seccomp filter can be set here";
    if (seen.find("no PID namespace") == 0)
        GTEST_SKIP() << "no PID namespace can be made here";
    EXPECT_EQ("cleaned, opened, 21 names, 0 hidden, 0 empty", seen);
}

// A new log is made once, whatever opening its name again to hold it answers: with exactly two descriptors free, that
// opening takes the one the first open file gives back; where it fails otherwise, the making ends and the name is
// removed (before, each answered "name taken", and the making went on to the next number 10,000 times, leaving each).
TEST(LiveLog, ALogIsMadeOnceWhateverOpeningItsNameAgainAnswers)
{
    struct Case
    {
        char const* what;
        bool refused; // the opening refused (EIO)
        char const* seen;
    } const cases[] = {
        {"two descriptors free", false, "opened, 1 names, 0 hidden, 0 empty"},
        {"the opening refused", true, "not opened, 0 names, 0 hidden, 0 empty"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder;
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        std::string const seen = testsupport::InChildWithin(
            [&] {
                if (c.refused && !Lack(Lacking{false, false, false, false, true}))
                    return std::string("no filter");
                // A log made once before elsewhere, as a host that logged before has (the settings read, and a
                // sanitizer's checks of the code's types done while descriptors were left for them).
                if (!c.refused)
                {
                    testsupport::EnvGuard before("PROGRAMDATA", folder.root.Path("before"));
                    YApplicationLog first;
                    first.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                }
                // Every descriptor up to a low limit taken, then two given back.
                std::vector<int> taken;
                rlimit const most = {64, 64};
                if (!c.refused && ::setrlimit(RLIMIT_NOFILE, &most) != 0)
                    return std::string("no limit");
                for (int fd; !c.refused && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                    taken.push_back(fd);
                if (!c.refused && taken.size() < 2)
                    return std::string("no descriptors");
                for (int i = 0; i < 2 && !c.refused; ++i)
                {
                    ::close(taken.back());
                    taken.pop_back();
                }
                YApplicationLog log;
                bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                for (int fd : taken)
                    ::close(fd);
                return std::string(opened ? "opened, " : "not opened, ") + Left(logs);
            },
            kChildWait);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(c.seen, seen);
    }
}

// A log without errors goes at its close while it is still held: another process's cleanup then leaves it out (though
// twenty logs are newer), and a new log then made takes the next number, which the close leaves alone. (Before, the
// close removed its log's name once it had closed it: a cleanup could take the log meanwhile and a new log its number,
// and the close removed that new log.)
TEST(LiveLog, ALogWithoutErrorsGoesAtItsCloseWhileItIsHeld)
{
    LogFolder const folder;
    std::string const& logs = folder.logs;
    ASSERT_FALSE(logs.empty());
    OldLogs(logs, 20, std::time(nullptr) + 86400);
    YApplicationLog log;
    log.SetKeepLogWithoutErrors(false);
    ASSERT_TRUE(log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false));
    std::string path;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), platform::InternalToPosixPath(log.GetFileName(), path));
    g_Closing = path.substr(path.rfind('/') + 1);
    g_Meanwhile.clear();
    g_Hooked = ::getpid();
    platform::SafeFolder::SetStepHook(&CleanUpAndLogAtTheRemoval);
    log.Close();
    platform::SafeFolder::SetStepHook(nullptr);
    EXPECT_FALSE(testsupport::PathExists(path));
    ASSERT_EQ(0u, g_Meanwhile.find(logs + "/")) << g_Meanwhile;
    EXPECT_NE(path, g_Meanwhile);
    EXPECT_NE(std::string::npos, testsupport::ReadFileText(g_Meanwhile).find("new"));
    EXPECT_EQ("21 names, 0 hidden, 0 empty", Left(logs));
}

// A maker paused between its hidden name and its mark beside a cleanup still makes its log: a cleanup of its own PID
// namespace and boot leaves the hidden name while its process lives, however long it paused, and the log takes the
// number it was made for; one in another PID namespace, where its pid means nothing, judges the name by age and takes
// it once old, and the maker makes its log at the next number.
TEST(LiveLog, AMakerPausedBeforeItMarksItsFileStillMakesItsLog)
{
    struct Case
    {
        char const* what;
        bool inAPidNamespace;
        char const* seen;
    } const cases[] = {
        {"a cleanup of its PID namespace", false, "cleaned, opened as 1, 21 names, 0 hidden, 0 empty"},
        {"a cleanup in another PID namespace", true, "cleaned, opened as 2, 21 names, 0 hidden, 0 empty"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder;
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        OldLogs(logs, 20, std::time(nullptr) - 86400);
        g_Logs = logs;
        g_Cleanup.clear();
        g_InAPidNamespace = c.inAPidNamespace;
        std::string const seen = testsupport::InChildWithin(
            [&] {
                if (!Lack(Lacking{true, false, false, false, false}))
                    return std::string("no filter");
                platform::SafeFolder::SetStepHook(&CleanUpBesideAPausedMaker);
                YApplicationLog log;
                bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                platform::SafeFolder::SetStepHook(nullptr);
                std::wstring const name = log.GetFileName();
                std::wstring const number = name.substr(name.rfind(L'_') + 1);
                return g_Cleanup +
                       (opened ? ", opened as " + std::to_string(std::stoi(number)) + ", " : ", not opened, ") +
                       Left(logs);
            },
            kChildWait);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        if (seen.find("no PID namespace") == 0)
            GTEST_SKIP() << "no PID namespace can be made here";
        EXPECT_EQ(c.seen, seen);
    }
}

// Where the file system refuses every lock (NFS without its lock service, a FUSE server that refuses them), no process
// can hold a log, and the cleanup keeps the 20 most recently written logs and removes the others, with what killed
// makers left (an empty log, a hidden name): the folder stays bounded, each log made and written, unmarked. (Before,
// every hold was refused, and nothing was removed.)
TEST(LiveLog, AFolderWhoseEveryLockIsRefusedKeepsTheNewestLogs)
{
    for (int error : {ENOLCK, EOPNOTSUPP, EINVAL})
    {
        SCOPED_TRACE(error);
        LogFolder const folder;
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        std::string const seen = testsupport::InChildWithin(
            [&] {
                g_Refusing = Refusing{error, true};
                platform::SafeFolder::SetLockHook(&RefuseLocks);
                int opened = 0;
                for (int i = 0; i < 24; ++i)
                {
                    // A maker killed once its log is named, and one killed under its hidden name.
                    if (i == 1 || i == 2)
                    {
                        std::string const killed = testsupport::InChildWithin(
                            [&] {
                                if (i == 2 && !Lack(Lacking{true, false, false, true}))
                                    return std::string("no filter");
                                if (i == 1)
                                    YApplicationLog::SetNamedHook([](std::wstring const&) { ::raise(SIGKILL); });
                                YApplicationLog log;
                                log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                                return std::string("not killed");
                            },
                            kChildWait);
                        if (killed != "the child failed: ")
                            return killed;
                    }
                    YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup);
                    YApplicationLog log;
                    opened += log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false) &&
                              log.AddLine(std::string("warning"));
                }
                return std::to_string(opened) + " made, " + Left(logs);
            },
            kChildWait);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ("24 made, 21 names, 0 hidden, 0 empty", seen);
    }
}

// A live log carries the mark that the builds before the shared lock look for, a read lock of its open file that their
// look at the whole file sees, beside the shared lock: their cleanup leaves it out. The log's close lets go of it, so
// that a FUSE file system that forwards locks to its server, and keeps a byte-range lock whose open file was closed
// without letting go (bindfs --enable-lock-forwarding), shows no lock once the log is closed. One whose host ended
// without closing it keeps that lock there, which marks nothing live for this build's cleanup: the log's shared lock
// is gone. (Before, a log carried the shared lock alone; with the read lock alone let go by the close, such a log
// counted as live for a day there.)
TEST(LiveLog, ALiveLogCarriesTheMarkTheBuildsBeforeLookedFor)
{
    std::vector<std::string> const forwarding = {"--multithreaded", "--enable-lock-forwarding"};
    struct Case
    {
        char const* what;
        bool view, closed;
    } const cases[] = {
        {"a local folder, the log closed", false, true},
        {"a local folder, its host ended", false, false},
        {"a bindfs view that forwards locks, the log closed", true, true},
        {"a bindfs view that forwards locks, its host ended", true, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder(c.view, forwarding);
        if (!folder.NoView().empty())
            GTEST_SKIP() << "FUSE cannot be mounted here: " << folder.NoView();
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        int ready[2], go[2];
        ASSERT_EQ(0, ::pipe(ready));
        ASSERT_EQ(0, ::pipe(go));
        pid_t const holder = ::fork();
        if (holder == 0)
        {
            YApplicationLog log;
            char sign = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false) ? 'y' : 'n';
            bool const told = ::write(ready[1], &sign, 1) == 1 && ::read(go[0], &sign, 1) >= 0;
            if (c.closed)
                log.Close();
            ::_exit(told ? 0 : 1);
        }
        ASSERT_GT(holder, 0);
        char made = 0;
        EXPECT_EQ(1, ::read(ready[0], &made, 1));
        EXPECT_EQ('y', made);
        std::vector<std::string> const names = testsupport::FolderNames(logs);
        ASSERT_EQ(1u, names.size());
        std::string const path = logs + "/" + names[0];
        EXPECT_EQ("shared, read by a holder", Marks(path));
        EXPECT_EQ(1, ::write(go[1], "x", 1));
        EXPECT_EQ(holder, ::waitpid(holder, nullptr, 0));
        if (c.closed)
        {
            EXPECT_EQ("not shared, not read", Marks(path));
        }
        platform::SafeFolder logFolder;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), logFolder.Open(platform::PosixToInternalPath(logs), false));
        EXPECT_FALSE(logFolder.IsLive(platform::Utf8ToUtf32(names[0])));
        for (int end : {ready[0], ready[1], go[0], go[1]})
            ::close(end);
    }
}

// A mark that the file system refuses (ENOLCK, ENOMEM: it may be had a moment later) is asked for again: a lock of the
// mark through the log's name refused once, the log is marked with both. One that stays refused leaves the log
// unmarked, as one of a folder without locks, and it is made and written all the same. (Before, the answer was not
// looked at, and the log was written unmarked.)
TEST(LiveLog, AMarkTheFileSystemRefusesIsAskedForAgain)
{
    using L = platform::SafeFolder::Lock;
    struct Case
    {
        char const* what;
        Refusing refusing;
        char const* seen;
    } const cases[] = {
        {"its shared lock refused once (ENOLCK)",
         {ENOLCK, false, false, false, L::Shared, 1},
         "shared, read by a holder"},
        {"its shared lock refused once (ENOMEM)",
         {ENOMEM, false, false, false, L::Shared, 1},
         "shared, read by a holder"},
        {"its read lock refused once (ENOLCK)",
         {ENOLCK, false, false, false, L::RangeRead, 1},
         "shared, read by a holder"},
        {"every mark refused", {ENOLCK, false, true}, "not shared, not read"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder;
        ASSERT_FALSE(folder.logs.empty());
        std::string const seen = testsupport::InChildWithin(
            [&] {
                g_Refusing = c.refusing;
                platform::SafeFolder::SetLockHook(&RefuseLocks);
                platform::SafeFolder::SetStepHook(&NoteNamed);
                YApplicationLog log;
                bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                platform::SafeFolder::SetStepHook(nullptr);
                platform::SafeFolder::SetLockHook(nullptr);
                std::string path;
                platform::InternalToPosixPath(log.GetFileName(), path);
                bool const written = opened && log.AddLine(std::string("written")) &&
                                     testsupport::ReadFileText(path).find("written") != std::string::npos;
                return std::string(opened ? "opened, " : "not opened, ") + (written ? "written, " : "not written, ") +
                       Marks(path);
            },
            kChildWait);
        EXPECT_EQ(std::string("opened, written, ") + c.seen, seen);
    }
}

// A maker never waits for a cleanup that holds its new log's name (a cleanup lists a name before the file is marked
// there: on a bindfs view, whose linked name is a node of its own, or where its first open file's mark was refused): it
// gives the name up and makes its log at the next number, which it keeps. The cleanup, let go, removes the name given
// up. (Before, the maker's mark waited for as long as the cleanup held the name.)
TEST(LiveLog, AMakerGivesUpANameACleanupHolds)
{
    struct Case
    {
        char const* what;
        bool view;
    } const cases[] = {
        {"its first mark refused", false},
        {"a bindfs view", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogFolder const folder(c.view, {});
        if (!folder.NoView().empty())
            GTEST_SKIP() << "FUSE cannot be mounted here: " << folder.NoView();
        std::string const& logs = folder.logs;
        ASSERT_FALSE(logs.empty());
        OldLogs(logs, 25, std::time(nullptr) + 86400);
        std::string const seen = testsupport::InChildWithin(
            [&] {
                if (::pipe(g_Holding) != 0 || ::pipe(g_Go) != 0)
                    return std::string("no pipe");
                g_Refusing = Refusing{ENOLCK, false, false, !c.view};
                platform::SafeFolder::SetLockHook(&RefuseLocks);
                platform::SafeFolder::SetStepHook(&StopACleanupOnTheName);
                YApplicationLog log;
                bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                platform::SafeFolder::SetStepHook(nullptr);
                std::string path;
                platform::InternalToPosixPath(log.GetFileName(), path);
                std::string answer = g_Held;
                answer += opened ? ", opened as " + path.substr(path.rfind('_') + 1) : ", not opened";
                ::close(g_Go[1]);
                ::waitpid(g_Cleaner, nullptr, 0);
                answer += ", " + Marks(path) + ", " + Left(logs);
                return answer;
            },
            kChildWait);
        EXPECT_EQ("held by a cleanup, opened as 2.txt, shared, read by a holder, 21 names, 0 hidden, 0 empty", seen);
    }
}
