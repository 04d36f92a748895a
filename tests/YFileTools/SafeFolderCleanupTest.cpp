#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "win32/File.h"
#include "win32/PathEdge.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <fstream>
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

// What happens to the first file a cleanup removes while the removal is under way, at the hook's steps.
enum class Meanwhile
{
    NewLiveFileAtTheName, // it goes (another cleanup), and a new live file takes the name freed
    NewFileAtTheName,     // it goes, and a new file no one holds takes the name
    HeldOnceJudged,       // an open file takes a lock on it
    HeldOnceSetAside,     // an open file opened before takes a lock on it once the name is set aside
};

struct Race
{
    Meanwhile what;
    std::string logs;
    bool done = false;
    HANDLE live = INVALID_HANDLE_VALUE;
    int held = -1;
} g_Race{Meanwhile::NewFileAtTheName, ""};

void AtRemovalStep(std::wstring const& name, Y::ISafeFolder::Step step)
{
    std::string narrow;
    if (g_Race.done || !platform::Utf32ToUtf8(name, narrow))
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
    case Meanwhile::HeldOnceSetAside:
        if (judged)
            g_Race.held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        else
        {
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            ::fcntl(g_Race.held, F_OFD_SETLK, &lock);
            g_Race.done = true;
        }
        break;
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
// for a name of the mask, that no open file holds, once it is no longer young, and at once where its name says it was
// made in this process's PID namespace and boot by a process that is gone. A pid made elsewhere (another namespace,
// another boot, or before names said where) is not asked about: such a name stays while young, and goes once old, as
// does one whose pid is a live process here (a namespace's pid that a process outside has, or the cleaner's own). One
// held, one for a name of another mask, a folder and names of another form stay.
TEST(SafeFolderCleanup, RemovesTheHiddenNamesDeadProcessesLeft)
{
    testsupport::TempFolder work;
    std::string const logs = work.Path() + "/Logs";
    Y::ISafeFolder folder;
    ASSERT_TRUE(Y::OpenSafeFolder(platform::PosixToInternalPath(logs), true, folder));
    pid_t const dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(dead, ::waitpid(dead, nullptr, 0));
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
        {"a live process's, old", hidden("Log_12.txt", ::getpid(), 2), true, false, true},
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

// A cleanup removes only the file it judged: one that goes while the cleanup is under way, its name taken by a new file
// (a live log that took the lowest free number, or one no one holds), leaves that new file in place; a file an open
// file takes a lock on once judged, or once its name is set aside to be removed, stays at its name. The others of
// those judged go.
TEST(SafeFolderCleanup, RemovesOnlyTheFileItJudged)
{
    struct Case
    {
        char const* what;
        Meanwhile meanwhile;
        char const* left; // at the first name removed
    } const cases[] = {
        {"a new live file at the name freed", Meanwhile::NewLiveFileAtTheName, "new"},
        {"a new file at the name freed", Meanwhile::NewFileAtTheName, "new"},
        {"held once judged", Meanwhile::HeldOnceJudged, "x"},
        {"held once set aside", Meanwhile::HeldOnceSetAside, "x"},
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
        EXPECT_EQ(21u, testsupport::FolderNames(logs).size());
        if (g_Race.live != INVALID_HANDLE_VALUE)
            ::CloseHandle(g_Race.live);
        if (g_Race.held >= 0)
            ::close(g_Race.held);
    }
}
