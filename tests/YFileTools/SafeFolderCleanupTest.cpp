#include "YFileTools/YFileToolsV2.h"
#include "BindfsView.h"
#include "TempFolder.h"
#include "win32/File.h"
#include "win32/PathEdge.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Y = YFileToolsV2;

namespace
{
void Touch(std::string const& path, time_t written)
{
    std::ofstream(path) << "x";
    timespec times[2] = {{written, 0}, {written, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string OldFile(std::string const& logs, int i)
{
    return logs + "/Log_" + std::to_string(i) + ".txt";
}

// Opens the safe folder and writes 24 old files there (OldFile 0 to 23), each a second after the one before.
bool OldFiles(std::string const& logs, Y::ISafeFolder& folder)
{
    if (!Y::OpenSafeFolder(platform::PosixToInternalPath(logs), true, folder))
        return false;
    for (int i = 0; i < 24; ++i)
        Touch(OldFile(logs, i), 1600000000 + i);
    return true;
}

// Opens the file and holds a read lock of that open file, as a live log's process does; -1 when it cannot.
int Hold(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The pid of a process that has ended (and been waited for); -1 when none could be made.
pid_t EndedProcess()
{
    pid_t const ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    return ended > 0 && ::waitpid(ended, nullptr, 0) == ended ? ended : -1;
}

// What happens to the first file a cleanup removes while the removal is under way, at the hook's steps.
enum class Meanwhile
{
    NewLiveFileAtTheName, // it goes, and a new live file takes the name freed
    NewFileAtTheName,     // it goes, and a new file no one holds takes the name
    HeldOnceJudged,       // an open file takes a lock on it
    MarkedOnceHeld,       // once the cleanup holds it, another open file would mark it live
    CleanedUpOnceHeld,    // once the cleanup holds it, another cleanup runs, then a new live file is made at its
                          // name, or at another where that is taken
};

struct Race
{
    Meanwhile what;
    std::string logs;
    bool done = false;
    HANDLE live = INVALID_HANDLE_VALUE;
    std::string liveName = std::string();
    int held = -1;
    bool marked = false;
} g_Race{Meanwhile::NewFileAtTheName, ""};

void AtRemovalStep(std::wstring const& name, Y::ISafeFolder::Step step)
{
    std::string narrow;
    if (g_Race.done || step == Y::ISafeFolder::Step::Named || !platform::Utf32ToUtf8(name, narrow))
        return;
    std::string const path = g_Race.logs + "/" + narrow;
    bool const judged = step == Y::ISafeFolder::Step::Judged;
    switch (g_Race.what)
    {
    case Meanwhile::NewLiveFileAtTheName: {
        g_Race.held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::unlink(path.c_str());
        Y::ISafeFolder other;
        if (Y::OpenSafeFolder(platform::PosixToInternalPath(g_Race.logs), false, other))
            g_Race.live = other.CreateNewLiveFile(name);
        g_Race.liveName = narrow;
        DWORD written = 0;
        ::WriteFile(g_Race.live, "new", 3, &written, nullptr);
        g_Race.done = true;
        break;
    }
    case Meanwhile::NewFileAtTheName:
        // Still open, so that the new file is given an inode number of its own.
        g_Race.held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::unlink(path.c_str());
        testsupport::WriteFileText(path, "new");
        g_Race.done = true;
        break;
    case Meanwhile::HeldOnceJudged:
        g_Race.held = Hold(path);
        g_Race.done = true;
        break;
    case Meanwhile::MarkedOnceHeld:
        if (judged)
            break;
        g_Race.held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        g_Race.marked = ::flock(g_Race.held, LOCK_SH | LOCK_NB) == 0;
        g_Race.done = true;
        break;
    case Meanwhile::CleanedUpOnceHeld: {
        if (judged)
            break;
        g_Race.done = true;
        Y::ISafeFolder other;
        if (!Y::OpenSafeFolder(platform::PosixToInternalPath(g_Race.logs), false, other))
            break;
        Y::DeleteOldFiles(other, L"Log_*.txt", 20);
        for (std::string const& at : {narrow, std::string("Log_new.txt")})
            if (g_Race.live == INVALID_HANDLE_VALUE)
            {
                g_Race.liveName = at;
                g_Race.live = other.CreateNewLiveFile(platform::Utf8ToUtf32(at));
            }
        break;
    }
    }
}
} // namespace

// The keep-N clean-up works inside the verified folder only: the oldest files go, folders stay, a link is removed
// without touching what it leads to, and a folder swapped in at the path afterwards is never cleaned.
TEST(SafeFolderCleanup, DeletesTheOldestFilesOfTheVerifiedFolderOnly)
{
    testsupport::TempFolder work;
    std::string const logs = work.Path() + "/Dunmere/Velquin/Logs";
    Y::ISafeFolder folder;
    ASSERT_TRUE(Y::OpenSafeFolder(platform::PosixToInternalPath(logs) + L"\\", true, folder));
    for (int i = 0; i < 24; ++i)
        Touch(logs + "/Log_" + std::to_string(i) + ".txt", 1600000000 + i);
    ASSERT_EQ(::mkdir((logs + "/Log_dir.txt").c_str(), 0700), 0);
    Touch(work.Path() + "/victim.txt", 1500000000);
    ASSERT_EQ(::symlink((work.Path() + "/victim.txt").c_str(), (logs + "/Log_link.txt").c_str()), 0);
    Touch(logs + "/keep.dat", 1000);

    // 26 matches, six past the 20 kept: the link and the folder (oldest of all) and the four oldest files; the
    // folder stays.
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, (logs + "/Log_link.txt").c_str(), old, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, (logs + "/Log_dir.txt").c_str(), old, 0);
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(testsupport::PathExists(logs + "/Log_" + std::to_string(i) + ".txt"), i >= 4) << i;
    EXPECT_TRUE(testsupport::PathExists(logs + "/Log_dir.txt"));
    EXPECT_FALSE(testsupport::PathExists(logs + "/Log_link.txt"));
    EXPECT_TRUE(testsupport::PathExists(work.Path() + "/victim.txt"));
    EXPECT_TRUE(testsupport::PathExists(logs + "/keep.dat"));

    // Swapped: another folder of old logs at the same path is not the one cleaned.
    ASSERT_EQ(::rename(logs.c_str(), (work.Path() + "/moved").c_str()), 0);
    ASSERT_EQ(::mkdir(logs.c_str(), 0700), 0);
    for (int i = 0; i < 5; ++i)
        Touch(logs + "/Log_x" + std::to_string(i) + ".txt", 1000 + i);
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 3));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(testsupport::PathExists(logs + "/Log_x" + std::to_string(i) + ".txt"));
    EXPECT_FALSE(Y::DeleteOldFiles(folder, L"none_*", 3));

    // A link on the way is refused with the file tools' error.
    ASSERT_EQ(::symlink((work.Path() + "/moved").c_str(), (work.Path() + "/linked").c_str()), 0);
    Y::ISafeFolder other;
    EXPECT_FALSE(Y::OpenSafeFolder(platform::PosixToInternalPath(work.Path() + "/linked/Logs"), true, other));
    EXPECT_EQ(Y::GetLastError(), static_cast<unsigned int>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_FALSE(testsupport::PathExists(work.Path() + "/moved/Logs"));
}

// A file another open file holds a lock on (a log a live process writes) is left out of the clean-up: neither deleted
// nor counted among those kept, so the newest of the others are kept as many as asked.
TEST(SafeFolderCleanup, LeavesOutTheFilesLiveProcessesHold)
{
    testsupport::TempFolder work;
    std::string const logs = work.Path() + "/Logs";
    Y::ISafeFolder folder;
    ASSERT_TRUE(OldFiles(logs, folder));
    auto const name = [&](int i) { return OldFile(logs, i); };
    // The oldest and one of the newest, held.
    std::vector<int> held;
    for (int i : {0, 20})
    {
        held.push_back(Hold(name(i)));
        ASSERT_GE(held.back(), 0);
    }
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    // 22 others, of which the two oldest go.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(i == 0 || i >= 3, testsupport::PathExists(name(i))) << i;
    for (int fd : held)
        ::close(fd);
    // Let go: the oldest is an old file as any other.
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(i >= 4, testsupport::PathExists(name(i))) << i;
}

// What a process killed while making a live file left goes: a hidden name of the form a new live file is made under,
// for a name of the mask, that no open file holds, where its name says it was made in this process's PID namespace and
// boot, once its process is gone (however old or young the name is; one whose process lives stays, the cleaner's own
// included, so that a maker paused before it marks its file keeps it). A pid made elsewhere (another namespace, another
// boot, or before names said where) is not asked about: such a name stays while young, and goes once old by the file
// system's clock. One held, one for a name of another mask, a folder and names of another form stay.
TEST(SafeFolderCleanup, RemovesTheHiddenNamesDeadProcessesLeft)
{
    testsupport::TempFolder work;
    std::string const logs = work.Path() + "/Logs";
    Y::ISafeFolder folder;
    ASSERT_TRUE(Y::OpenSafeFolder(platform::PosixToInternalPath(logs), true, folder));
    pid_t const dead = EndedProcess();
    ASSERT_GT(dead, 0);
    std::string const gone = std::to_string(dead);
    // The hidden name a process of this namespace makes.
    auto const hidden = [](char const* name, pid_t process, unsigned k) {
        std::string narrow;
        platform::Utf32ToUtf8(Y::ISafeFolder::HiddenName(platform::Utf8ToUtf32(name), process, k), narrow);
        return narrow;
    };
    std::string const elsewhere = "-0123456789abcdef";
    struct Case
    {
        char const* what;
        std::string name;
        bool old, held, removed;
    } const cases[] = {
        {"a dead process's", hidden("Log_1.txt", dead, 1), false, false, true},
        {"a dead process's, its second", hidden("Log_2.txt", dead, 12), false, false, true},
        {"a live process's", hidden("Log_3.txt", ::getpid(), 1), false, false, false},
        {"a dead process's, held", hidden("Log_4.txt", dead, 2), false, true, false},
        {"for a name of another mask", hidden("keep.dat", dead, 1), true, false, false},
        {"of another form", ".Log_5.txt." + gone, true, false, false},
        {"of another form", ".Log_6.txt.x" + gone + "-1", true, false, false},
        {"a folder", hidden("Log_7.txt", dead, 3), true, false, false},
        {"made elsewhere", ".Log_8.txt." + gone + "-1" + elsewhere, false, false, false},
        {"made elsewhere, old", ".Log_9.txt." + gone + "-1" + elsewhere, true, false, true},
        {"made where no name said", ".Log_10.txt." + gone + "-1", false, false, false},
        {"made where no name said, old", ".Log_11.txt." + gone + "-1", true, false, true},
        {"a live process's, old", hidden("Log_12.txt", ::getpid(), 2), true, false, false},
        {"a dead process's, old", hidden("Log_15.txt", dead, 4), true, false, true},
        {"a live process's, old, held", hidden("Log_13.txt", ::getpid(), 3), true, true, false},
        {"made elsewhere, old, held", ".Log_14.txt." + gone + "-2" + elsewhere, true, true, false},
    };
    std::vector<int> held;
    for (auto const& c : cases)
    {
        std::string const path = logs + "/" + c.name;
        if (std::string(c.what) == "a folder")
            ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
        else
            testsupport::WriteFileText(path, "");
        time_t const written = std::time(nullptr) - (c.old ? 2 * Y::ISafeFolder::YoungSeconds : 0);
        timespec const times[2] = {{written, 0}, {written, 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
        if (c.held)
        {
            held.push_back(Hold(path));
            ASSERT_GE(held.back(), 0);
        }
    }
    Touch(logs + "/Log_1.txt", 1600000000);
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (auto const& c : cases)
        EXPECT_EQ(!c.removed, testsupport::PathExists(logs + "/" + c.name)) << c.what << ": " << c.name;
    EXPECT_TRUE(testsupport::PathExists(logs + "/Log_1.txt"));
    for (int fd : held)
        ::close(fd);
}

// A file that holds nothing, or only a byte-order mark (a log whose process ended before its first line), counts as
// older than every other, unless an open file holds it or it is young (a log in the making, named a moment before its
// first line): the cleanup takes it before the oldest written ones.
TEST(SafeFolderCleanup, CountsAnEmptyFileNoOneHoldsAsTheOldest)
{
    testsupport::TempFolder work;
    std::string const logs = work.Path() + "/Logs";
    Y::ISafeFolder folder;
    ASSERT_TRUE(OldFiles(logs, folder));
    auto const name = [&](int i) { return OldFile(logs, i); };
    struct Case
    {
        char const* name;
        char const* bytes;
        bool held, removed, young;
    } const cases[] = {
        {"Log_empty.txt", "", false, true, false},
        {"Log_mark.txt", "\xEF\xBB\xBF", false, true, false},
        {"Log_held.txt", "", true, false, false},
        {"Log_two.txt", "\xEF\xBB", false, false, false},
        {"Log_abc.txt", "abc", false, false, false},
        {"Log_young.txt", "", false, false, true},
        {"Log_young_mark.txt", "\xEF\xBB\xBF", false, false, true},
    };
    std::vector<int> held;
    for (auto const& c : cases)
    {
        std::string const path = logs + "/" + c.name;
        testsupport::WriteFileText(path, c.bytes);
        time_t const written = c.young ? std::time(nullptr) : 1700000000;
        timespec const newest[2] = {{written, 0}, {written, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), newest, 0);
        if (!c.held)
            continue;
        held.push_back(Hold(path));
        ASSERT_GE(held.back(), 0);
    }
    // 30 not held, 10 past the 20 kept: the two empty ones that are not young, then the eight oldest written ones
    // (the young ones are the newest).
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (auto const& c : cases)
        EXPECT_EQ(!c.removed, testsupport::PathExists(logs + "/" + c.name)) << c.name;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(i >= 8, testsupport::PathExists(name(i))) << i;
    for (int fd : held)
        ::close(fd);
}

// A cleanup removes only the file it judged, and only while it holds it: one that goes while the cleanup is under way,
// its name taken by a new file (a live log that took the lowest free number, or one no one holds), leaves that new file
// in place; a file an open file takes a lock on once judged stays at its name. Once the cleanup holds the file, no
// other open file marks it live, and no other cleanup takes it: its name is not freed, and a new live file made then
// takes another name, which it keeps. The others of those judged go.
TEST(SafeFolderCleanup, RemovesOnlyTheFileItJudged)
{
    struct Case
    {
        char const* what;
        Meanwhile meanwhile;
        char const* left; // at the first name removed
        std::size_t names;
    } const cases[] = {
        {"a new live file at the name freed", Meanwhile::NewLiveFileAtTheName, "new", 21},
        {"a new file at the name freed", Meanwhile::NewFileAtTheName, "new", 21},
        {"held once judged", Meanwhile::HeldOnceJudged, "x", 21},
        {"marked once held", Meanwhile::MarkedOnceHeld, "removed", 20},
        {"another cleanup and a new live file once held", Meanwhile::CleanedUpOnceHeld, "removed", 21},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder work;
        std::string const logs = work.Path() + "/Logs";
        Y::ISafeFolder folder;
        ASSERT_TRUE(OldFiles(logs, folder));
        g_Race = Race{c.meanwhile, logs};
        Y::ISafeFolder::SetStepHook(&AtRemovalStep);
        bool const cleaned = Y::DeleteOldFiles(folder, L"Log_*.txt", 20);
        Y::ISafeFolder::SetStepHook(nullptr);
        EXPECT_TRUE(cleaned);
        EXPECT_TRUE(g_Race.done);
        // OldFile 0 was the first removed; 1 to 3 go.
        EXPECT_EQ(c.left, testsupport::PathExists(OldFile(logs, 0)) ? testsupport::ReadFileText(OldFile(logs, 0))
                                                                    : std::string("removed"));
        for (int i = 1; i < 24; ++i)
            EXPECT_EQ(i >= 4, testsupport::PathExists(OldFile(logs, i))) << i;
        EXPECT_EQ(c.names, testsupport::FolderNames(logs).size());
        EXPECT_FALSE(g_Race.marked);
        // A new live file keeps its name.
        if (c.meanwhile == Meanwhile::NewLiveFileAtTheName || c.meanwhile == Meanwhile::CleanedUpOnceHeld)
        {
            struct stat open, named;
            ASSERT_NE(INVALID_HANDLE_VALUE, g_Race.live);
            ASSERT_EQ(0, ::fstat(platform::FileHandleDescriptor(g_Race.live), &open));
            EXPECT_TRUE(::stat((logs + "/" + g_Race.liveName).c_str(), &named) == 0 && named.st_ino == open.st_ino)
                << g_Race.liveName;
        }
        if (g_Race.live != INVALID_HANDLE_VALUE)
            ::CloseHandle(g_Race.live);
        if (g_Race.held >= 0)
            ::close(g_Race.held);
    }
}

// A lock whose holder the file system names as process 0 marks its file live as any other lock does: a bindfs view
// that forwards locks, served from a PID namespace of its own, names every holder outside it 0, as Linux does for a
// holder it cannot place. A live file, and another program's byte-range lock, held by a live process on the oldest
// file: the cleanup leaves it out, and keeps the newest of the others.
TEST(SafeFolderCleanup, ALockWhoseHolderReadsAsProcessZeroMarksItsFileLive)
{
    testsupport::TempFolder work;
    std::string const files = work.Path("files"), view = work.Path("view");
    ASSERT_EQ(0, ::mkdir(files.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(view.c_str(), 0700));
    testsupport::BindfsView mounted(files, view, {"--multithreaded", "--enable-lock-forwarding"}, true);
    if (!mounted.Made())
        GTEST_SKIP() << "FUSE cannot be mounted here: " << mounted.Reason();
    struct Case
    {
        char const* what;
        bool byteRange; // else a live file
    } const cases[] = {
        {"a live file", false},
        {"a byte-range lock", true},
    };
    int n = 0;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const logs = view + "/" + std::to_string(++n);
        Y::ISafeFolder folder;
        ASSERT_TRUE(Y::OpenSafeFolder(platform::PosixToInternalPath(logs), true, folder));
        // The others dated later than the held one, written now.
        for (int i = 0; i < 24; ++i)
            Touch(OldFile(logs, i), std::time(nullptr) + 86400 + i);
        std::string const live = logs + "/Log_live.txt";
        if (c.byteRange)
            testsupport::WriteFileText(live, "x");
        int ready[2], go[2];
        ASSERT_EQ(0, ::pipe(ready));
        ASSERT_EQ(0, ::pipe(go));
        pid_t const holder = ::fork();
        if (holder == 0)
        {
            bool held = false;
            if (c.byteRange)
            {
                int const fd = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
                struct flock lock = {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
            }
            else
                held = folder.CreateNewLiveFile(L"Log_live.txt") != INVALID_HANDLE_VALUE;
            char sign = held ? 'y' : 'n';
            ::_exit(::write(ready[1], &sign, 1) == 1 && ::read(go[0], &sign, 1) >= 0 ? 0 : 1);
        }
        ASSERT_GT(holder, 0);
        char held = 0;
        EXPECT_EQ(1, ::read(ready[0], &held, 1));
        EXPECT_EQ('y', held);
        // The holder, as the file system names it.
        struct flock seen = {};
        seen.l_type = F_WRLCK;
        seen.l_whence = SEEK_SET;
        int const fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        bool const named = fd >= 0 && ::fcntl(fd, F_GETLK, &seen) == 0;
        if (fd >= 0)
            ::close(fd);
        bool const cleaned = Y::DeleteOldFiles(folder, L"Log_*.txt", 20);
        bool const kept = testsupport::PathExists(live);
        EXPECT_EQ(1, ::write(go[1], "x", 1));
        EXPECT_EQ(holder, ::waitpid(holder, nullptr, 0));
        for (int end : {ready[0], ready[1], go[0], go[1]})
            ::close(end);
        if (c.byteRange && (!named || seen.l_type == F_UNLCK || seen.l_pid != 0))
            GTEST_SKIP() << "this bindfs does not name the holder 0";
        EXPECT_TRUE(cleaned);
        EXPECT_TRUE(kept);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(i >= 4, testsupport::PathExists(OldFile(logs, i))) << i;
    }
}

// A cleaner killed while it removes a file, an old log or a hidden name that a dead maker left, leaves nothing but what
// the next cleanup takes: the file stays at its own name until then. (A cleaner that set the name aside under a
// hidden name of its own first, and was killed there, left a name no cleanup matched.)
TEST(SafeFolderCleanup, WhatACleanerKilledWhileRemovingLeftIsTakenByTheNext)
{
    pid_t const dead = EndedProcess();
    ASSERT_GT(dead, 0);
    std::string hidden;
    platform::Utf32ToUtf8(Y::ISafeFolder::HiddenName(L"Log_24.txt", dead, 1), hidden);
    struct Case
    {
        char const* what;
        std::string removed; // the name being removed when the cleaner is killed
    } const cases[] = {
        {"an old log", "Log_0.txt"},
        {"a hidden name a dead maker left", hidden},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder work;
        std::string const logs = work.Path() + "/Logs";
        Y::ISafeFolder folder;
        ASSERT_TRUE(OldFiles(logs, folder));
        testsupport::WriteFileText(logs + "/" + hidden, "");
        static std::string s_Killed;
        s_Killed = c.removed;
        pid_t const cleaner = ::fork();
        if (cleaner == 0)
        {
            Y::ISafeFolder::SetStepHook([](std::wstring const& name, Y::ISafeFolder::Step step) {
                if (step == Y::ISafeFolder::Step::Held && name == platform::Utf8ToUtf32(s_Killed))
                    ::raise(SIGKILL);
            });
            Y::DeleteOldFiles(folder, L"Log_*.txt", 20);
            ::_exit(0);
        }
        ASSERT_GT(cleaner, 0);
        int status = 0;
        ASSERT_EQ(cleaner, ::waitpid(cleaner, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status));
        // Each name left is a log or a hidden name of one, which the next cleanup takes.
        for (std::string const& name : testsupport::FolderNames(logs))
            EXPECT_TRUE(name.compare(0, 4, "Log_") == 0 || name == hidden) << name;
        EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
        std::vector<std::string> const left = testsupport::FolderNames(logs);
        EXPECT_EQ(20u, left.size());
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(i >= 4, testsupport::PathExists(OldFile(logs, i))) << i;
    }
}

// One cleanup takes every name of a file it judged: the two hidden names a maker killed between them left (its own and
// the one it tries a link with), and two names of an old log. The removal of the first changes the file's change time,
// which the second no longer matches as listed. (Before, the second was left to the next cleanup.)
TEST(SafeFolderCleanup, TakesEveryNameOfAFileItJudged)
{
    pid_t const dead = EndedProcess();
    ASSERT_GT(dead, 0);
    auto const hidden = [dead](unsigned k) {
        std::string narrow;
        platform::Utf32ToUtf8(Y::ISafeFolder::HiddenName(L"Log_24.txt", dead, k), narrow);
        return narrow;
    };
    struct Case
    {
        char const* what;
        std::string first, second;
    } const cases[] = {
        {"a dead maker's hidden names", hidden(1), hidden(2)},
        {"an old log's", "Log_a.txt", "Log_b.txt"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder work;
        std::string const logs = work.Path() + "/Logs";
        Y::ISafeFolder folder;
        ASSERT_TRUE(OldFiles(logs, folder));
        Touch(logs + "/" + c.first, 1500000000);
        ASSERT_EQ(0, ::link((logs + "/" + c.first).c_str(), (logs + "/" + c.second).c_str()));
        EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
        EXPECT_FALSE(testsupport::PathExists(logs + "/" + c.first));
        EXPECT_FALSE(testsupport::PathExists(logs + "/" + c.second));
        EXPECT_EQ(20u, testsupport::FolderNames(logs).size());
    }
}
