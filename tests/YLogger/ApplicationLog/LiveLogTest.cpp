// A new log is live (held by a lock that no cleanup of old logs passes) before any other process can see it: made
// without a name and named once locked, or, where the file system has no unnamed files, under a hidden name first.
#include "YLogger/YApplicationLog.h"
#include "win32/PathEdge.h"

#include "Environment.h"
#include "Files.h"
#include "MemoryGroup.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
// (EOPNOTSUPP), hard links (EPERM), renames that never replace (EINVAL). False when no filter can be set.
bool Lack(bool unnamed, bool links, bool safeRenames)
{
    if (kArch == 0)
        return false;
    auto const refuse = [](int error) {
        sock_filter const answer = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error));
        return answer;
    };
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (links)
    {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1));
        filter.push_back(refuse(EPERM));
    }
    if (safeRenames)
    {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1));
        filter.push_back(refuse(EINVAL));
    }
    if (unnamed)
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

// Runs the cleanup of old logs (the 20 newest kept) in another process as the new log first bears its name.
void CleanUpAtTheName(std::wstring const&)
{
    g_Cleanup = testsupport::InChildWithin(
        [] { return YApplicationLog::CleanupOldFiles(20, L"Velquin", YVersion(), kCleanup) ? "cleaned" : "failed"; },
        kChildWait);
}
} // namespace

// Another process's cleanup, run as a new log first bears its name, leaves it out even when it is the oldest of more
// than twenty logs: it is locked already, made without a name or under a hidden one. Where the file system allows
// neither it is made at its name and locked at once (a moment no hook reaches); it is live by the time the call
// answers, and no hidden name is left behind.
TEST(LiveLog, ANewLogIsLiveOnceItBearsItsName)
{
    struct Case
    {
        char const* what;
        bool unnamed, links, safeRenames; // what the file system lacks
    } const cases[] = {
        {"unnamed files", false, false, false},
        {"a hidden name linked to the name", true, false, false},
        {"a hidden name renamed to the name", true, true, false},
        {"made at its name", true, true, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder root;
        testsupport::EnvGuard env("PROGRAMDATA", root.Path());
        std::string const logs = root.Path() + "/Dunmere/Velquin/Logs";
        for (std::string const& folder : {root.Path() + "/Dunmere", root.Path() + "/Dunmere/Velquin", logs})
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        // 25 old logs, each dated later than the new one will be.
        std::time_t const later = std::time(nullptr) + 86400;
        for (int i = 1; i <= 25; ++i)
        {
            std::string const name = logs + "/Log_2001-01-01_" + std::to_string(i) + ".txt";
            testsupport::WriteFileText(name, "old");
            timespec const times[2] = {{later + i, 0}, {later + i, 0}};
            ASSERT_EQ(0, ::utimensat(AT_FDCWD, name.c_str(), times, 0));
        }
        std::string const seen = testsupport::InChildWithin(
            [&] {
                if ((c.unnamed || c.links || c.safeRenames) && !Lack(c.unnamed, c.links, c.safeRenames))
                    return std::string("no filter");
                YApplicationLog::SetNamedHook(&CleanUpAtTheName);
                YApplicationLog log;
                bool const opened = log.OpenLog(L"Velquin", YVersion(), kTemplate, YApplicationLog::E_OO_New, false);
                YApplicationLog::SetNamedHook(nullptr);
                std::string path;
                if (opened)
                    platform::InternalToPosixPath(log.GetFileName(), path);
                std::string answer = opened ? g_Cleanup : "not opened";
                answer += testsupport::PathExists(path) ? ", kept" : ", removed";
                // Its name and its open file are one file.
                log.AddLine(std::string("written"));
                answer += testsupport::ReadFileText(path).find("written") != std::string::npos ? ", written there"
                                                                                               : ", written elsewhere";
                answer += ", " + std::to_string(testsupport::FolderNames(logs).size()) + " names";
                return answer;
            },
            kChildWait);
        if (seen == "no filter")
            GTEST_SKIP() << "no seccomp filter can be set here";
        // The 20 newest of the old logs, and the new one.
        EXPECT_EQ("cleaned, kept, written there, 21 names", seen);
    }
}
