#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "win32/PathEdge.h"
#include "Files.h"

#include <gtest/gtest.h>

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
// for a name of the mask, whose process is gone and which no open file holds. One of a live process, one held, one
// for a name of another mask, a folder and a name of another form stay.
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
    std::string const gone = std::to_string(dead), alive = std::to_string(::getpid());
    struct Case
    {
        char const* what;
        std::string name;
        bool removed;
    } const cases[] = {
        {"a dead process's", ".Log_1.txt." + gone + "-1", true},
        {"a dead process's, its second", ".Log_2.txt." + gone + "-12", true},
        {"a live process's", ".Log_3.txt." + alive + "-1", false},
        {"a dead process's, held", ".Log_4.txt." + gone + "-2", false},
        {"for a name of another mask", ".keep.dat." + gone + "-1", false},
        {"of another form", ".Log_5.txt." + gone, false},
        {"of another form", ".Log_6.txt.x" + gone + "-1", false},
        {"a folder", ".Log_7.txt." + gone + "-3", false},
    };
    for (auto const& c : cases)
        if (std::string(c.what) == "a folder")
            ASSERT_EQ(0, ::mkdir((logs + "/" + c.name).c_str(), 0700));
        else
            testsupport::WriteFileText(logs + "/" + c.name, "");
    int const held = Hold(logs + "/.Log_4.txt." + gone + "-2");
    ASSERT_GE(held, 0);
    Touch(logs + "/Log_1.txt", 1600000000);
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (auto const& c : cases)
        EXPECT_EQ(!c.removed, testsupport::PathExists(logs + "/" + c.name)) << c.what << ": " << c.name;
    EXPECT_TRUE(testsupport::PathExists(logs + "/Log_1.txt"));
    ::close(held);
}

// A file that holds nothing, or only a byte-order mark (a log whose process ended before its first line), counts as
// older than every other, unless an open file holds it: the cleanup takes it before the oldest written ones.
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
        bool held, removed;
    } const cases[] = {
        {"Log_empty.txt", "", false, true},   {"Log_mark.txt", "\xEF\xBB\xBF", false, true},
        {"Log_held.txt", "", true, false},    {"Log_two.txt", "\xEF\xBB", false, false},
        {"Log_abc.txt", "abc", false, false},
    };
    std::vector<int> held;
    for (auto const& c : cases)
    {
        std::string const path = logs + "/" + c.name;
        testsupport::WriteFileText(path, c.bytes);
        timespec const newest[2] = {{1700000000, 0}, {1700000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), newest, 0);
        if (!c.held)
            continue;
        held.push_back(Hold(path));
        ASSERT_GE(held.back(), 0);
    }
    // 28 not held, 8 past the 20 kept: the two empty ones, then the six oldest written ones.
    EXPECT_TRUE(Y::DeleteOldFiles(folder, L"Log_*.txt", 20));
    for (auto const& c : cases)
        EXPECT_EQ(!c.removed, testsupport::PathExists(logs + "/" + c.name)) << c.name;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(i >= 6, testsupport::PathExists(name(i))) << i;
    for (int fd : held)
        ::close(fd);
}
