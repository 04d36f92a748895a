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

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <ctime>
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

// A PROGRAMDATA of its own, set for as long as the object lives, with the folder of the logs made in it (logs, empty
// when it cannot be made).
struct LogFolder
{
    testsupport::TempFolder root;
    testsupport::EnvGuard env{"PROGRAMDATA", root.Path()};
    std::string const logs = MakeLogFolder(root.Path());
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
