#include "win32/File.h"
#include "win32/PathEdge.h"
#include "win32/SafeFolder.h"

#include "BindfsView.h"
#include "TempFolder.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SafeFolder;

namespace
{
std::wstring Internal(std::string const& posix)
{
    return platform::PosixToInternalPath(posix);
}

void Touch(std::string const& path, std::string const& text = "x")
{
    std::ofstream(path) << text;
}

std::vector<std::wstring> Names(SafeFolder const& folder, std::wstring const& mask)
{
    std::vector<SafeFolder::Entry> entries;
    EXPECT_TRUE(folder.List(mask, entries));
    std::vector<std::wstring> names;
    for (auto const& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(SafeFolder, CreatesMissingFoldersPrivatelyAndRefusesLinksOnTheWay)
{
    testsupport::TempFolder s;
    std::string const base = s.Path();
    SafeFolder folder;
    ASSERT_EQ(folder.Open(Internal(base + "/a/b/Logs"), true), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(::stat((base + "/a/b/Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.Open(Internal(base + "/missing/Logs"), false), ERROR_PATH_NOT_FOUND);

    // A link anywhere on the way, or as the folder itself, is refused; nothing is created behind it.
    ASSERT_EQ(::mkdir((base + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (base + "/parentlink").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (base + "/a/b/LinkLogs").c_str()), 0);
    EXPECT_EQ(folder.Open(Internal(base + "/parentlink/Logs"), true), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(folder.Open(Internal(base + "/a/b/LinkLogs"), true), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_FALSE(testsupport::PathExists(base + "/elsewhere/Logs"));
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(folder.Open(Internal(base + "/a/../a/b/Logs"), true), ERROR_INVALID_NAME);
}

TEST(SafeFolder, RefusesFoldersOthersCouldChange)
{
    testsupport::TempFolder s;
    std::string const base = s.Path();
    SafeFolder folder;
    struct Row
    {
        char const* what;
        unsigned int parentMode;
        unsigned int logsMode;
        bool foreignParent;
        bool foreignLogs;
        DWORD expected;
    };
    bool const root = ::geteuid() == 0;
    Row const rows[] = {
        {"private", 0700, 0700, false, false, ERROR_SUCCESS},
        {"parent writable by all", 0777, 0700, false, false, ERROR_ACCESS_DENIED},
        {"parent writable by all but sticky", 01777, 0700, false, false, ERROR_SUCCESS},
        {"parent writable by the group", 0770, 0700, false, false, ERROR_ACCESS_DENIED},
        {"folder writable by all", 0755, 0777, false, false, ERROR_ACCESS_DENIED},
        {"folder sticky and writable by all", 0755, 01777, false, false, ERROR_ACCESS_DENIED},
        {"parent of another user", 0755, 0700, true, false, ERROR_ACCESS_DENIED},
        {"folder of another user", 0755, 0700, false, true, ERROR_ACCESS_DENIED},
    };
    int n = 0;
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.what);
        if ((row.foreignParent || row.foreignLogs) && !root)
            continue;
        std::string const parent = base + "/p" + std::to_string(n++);
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((parent + "/Logs").c_str(), 0700), 0);
        ::chmod(parent.c_str(), row.parentMode);
        ::chmod((parent + "/Logs").c_str(), row.logsMode);
        if (row.foreignParent)
        {
            ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
        }
        if (row.foreignLogs)
        {
            ASSERT_EQ(::chown((parent + "/Logs").c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(folder.Open(Internal(parent + "/Logs"), true), row.expected);
    }
}

// Once open, the folder is used through its handle: a folder put at its path afterwards is never touched.
TEST(SafeFolder, ListsDescribesCreatesAndDeletesOnlyInTheVerifiedFolder)
{
    testsupport::TempFolder s;
    std::string const base = s.Path();
    std::string const logs = base + "/Logs";
    SafeFolder folder;
    ASSERT_EQ(folder.Open(Internal(logs), true), ERROR_SUCCESS);
    Touch(logs + "/Log_1.txt");
    Touch(logs + "/Log_2.txt", "longer");
    Touch(logs + "/other.dat");
    Touch(base + "/target.txt", "keep");
    ::chmod((base + "/target.txt").c_str(), 0444);
    ASSERT_EQ(::symlink((base + "/target.txt").c_str(), (logs + "/Log_link.txt").c_str()), 0);

    EXPECT_EQ(Names(folder, L"Log_*.txt"), (std::vector<std::wstring>{L"Log_1.txt", L"Log_2.txt", L"Log_link.txt"}));
    SafeFolder::Entry entry;
    ASSERT_TRUE(folder.Describe(L"Log_2.txt", entry));
    EXPECT_EQ(entry.size, 6u);
    EXPECT_TRUE(entry.regular);
    ASSERT_TRUE(folder.Describe(L"Log_link.txt", entry));
    EXPECT_TRUE(entry.link);
    EXPECT_FALSE(folder.Describe(L"../target.txt", entry));

    // A link is removed itself; its target keeps its mode and bytes.
    EXPECT_TRUE(folder.DeleteFile(L"Log_link.txt"));
    EXPECT_TRUE(testsupport::PathExists(base + "/target.txt"));
    struct stat st;
    ASSERT_EQ(::stat((base + "/target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    // New files are exclusive and private; a link at the name is not followed.
    HANDLE file = folder.CreateNewFile(L"Log_3.txt");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    ASSERT_EQ(::stat((logs + "/Log_3.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.CreateNewFile(L"Log_3.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_EQ(::symlink((base + "/target.txt").c_str(), (logs + "/Log_4.txt").c_str()), 0);
    EXPECT_EQ(folder.CreateNewFile(L"Log_4.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(folder.OpenExistingFile(L"Log_4.txt"), INVALID_HANDLE_VALUE);

    // The folder is moved away and another put at its path: listing and deleting still act on the verified one.
    ASSERT_EQ(::rename(logs.c_str(), (base + "/moved").c_str()), 0);
    ASSERT_EQ(::mkdir(logs.c_str(), 0700), 0);
    Touch(logs + "/Log_1.txt", "victim");
    EXPECT_TRUE(folder.DeleteFile(L"Log_1.txt"));
    EXPECT_TRUE(testsupport::PathExists(logs + "/Log_1.txt"));
    EXPECT_FALSE(testsupport::PathExists(base + "/moved/Log_1.txt"));
    EXPECT_EQ(Names(folder, L"Log_*.txt"), (std::vector<std::wstring>{L"Log_2.txt", L"Log_3.txt", L"Log_4.txt"}));
}

// A file is live while an open file holds a lock on it: one that MarkLive marked, or a read or write lock another open
// file took itself; not once the lock is given back or the marked file closed, and never a folder.
TEST(SafeFolder, AFileIsLiveWhileAnOpenFileHoldsALockOnIt)
{
    testsupport::TempFolder s;
    SafeFolder folder;
    ASSERT_EQ(ERROR_SUCCESS, folder.Open(Internal(s.Path()), false));
    struct Case
    {
        char const* what;
        short lock; // F_UNLCK: none
        bool givenBack;
        bool live;
    } const cases[] = {
        {"no lock", F_UNLCK, false, false},
        {"a read lock", F_RDLCK, false, true},
        {"a write lock", F_WRLCK, false, true},
        {"a lock given back", F_RDLCK, true, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Touch(s.Path("log.txt"));
        int const fd = ::open(s.Path("log.txt").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_LE(0, fd);
        struct flock lock = {};
        lock.l_type = c.lock;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(0, c.lock == F_UNLCK ? 0 : ::fcntl(fd, F_OFD_SETLK, &lock));
        lock.l_type = F_UNLCK;
        EXPECT_EQ(0, c.givenBack ? ::fcntl(fd, F_OFD_SETLK, &lock) : 0);
        EXPECT_EQ(c.live, folder.IsLive(L"log.txt"));
        ::close(fd);
        EXPECT_FALSE(folder.IsLive(L"log.txt"));
    }

    HANDLE const file = folder.CreateNewFile(L"marked.txt");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_FALSE(folder.IsLive(L"marked.txt"));
    ASSERT_TRUE(SafeFolder::MarkLive(file));
    EXPECT_TRUE(folder.IsLive(L"marked.txt"));
    // A copy of the open file (as a child made by fork has) closed: still live.
    int const copy = ::dup(platform::FileHandleDescriptor(file));
    ASSERT_LE(0, copy);
    ::close(copy);
    EXPECT_TRUE(folder.IsLive(L"marked.txt"));
    ::CloseHandle(file);
    EXPECT_FALSE(folder.IsLive(L"marked.txt"));

    ASSERT_EQ(0, ::mkdir(s.Path("folder").c_str(), 0700));
    EXPECT_FALSE(folder.IsLive(L"folder"));
    EXPECT_FALSE(folder.IsLive(L"missing"));
}

// A new live file at a name taken is refused, where it is made under a hidden name first too (a FUSE mount has no
// unnamed files): nothing is handed back, what stands at the name is left as it was, and no hidden name is left.
TEST(SafeFolder, ANewLiveFileAtANameTakenIsRefusedOnAFuseMount)
{
    testsupport::TempFolder s;
    std::string const files = s.Path("files"), view = s.Path("view");
    ASSERT_EQ(0, ::mkdir(files.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(view.c_str(), 0700));
    testsupport::BindfsView mounted(files, view);
    if (!mounted.Made())
        GTEST_SKIP() << "FUSE cannot be mounted here: " << mounted.Reason();
    SafeFolder folder;
    ASSERT_EQ(ERROR_SUCCESS, folder.Open(Internal(view), false));
    Touch(view + "/taken.txt", "taken");
    EXPECT_EQ(INVALID_HANDLE_VALUE, folder.CreateNewLiveFile(L"taken.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("taken", testsupport::ReadFileText(view + "/taken.txt"));
    EXPECT_EQ(std::vector<std::string>{"taken.txt"}, testsupport::FolderNames(view));
}

// On a FUSE file system that forwards locks to its server (bindfs --enable-lock-forwarding), a byte-range lock is
// reported but not enforced, and may outlive its holder (the server keeps one whose holder ended without letting go).
// Such a lock marks its file live, whatever process the server names as its holder, while the file was written within
// the last day by the file system's clock, and no longer once it was not written for a day. A file marked live
// (MarkLive) is live while its process runs, however long ago it was written, and no longer once it has ended.
TEST(SafeFolder, ALockTheFileSystemDoesNotEnforceMarksItsFileLiveForADay)
{
    testsupport::TempFolder s;
    std::string const files = s.Path("files"), view = s.Path("view");
    ASSERT_EQ(0, ::mkdir(files.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(view.c_str(), 0700));
    testsupport::BindfsView mounted(files, view, {"--multithreaded", "--enable-lock-forwarding"});
    if (!mounted.Made())
        GTEST_SKIP() << "FUSE cannot be mounted here: " << mounted.Reason();
    SafeFolder folder;
    ASSERT_EQ(ERROR_SUCCESS, folder.Open(Internal(view), false));
    Touch(view + "/ranged.txt");
    int ready[2], go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    pid_t const holder = ::fork();
    if (holder == 0)
    {
        // A live file, and another program's byte-range lock.
        HANDLE const log = folder.CreateNewLiveFile(L"log.txt");
        int const fd = ::open((view + "/ranged.txt").c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        char done = log != INVALID_HANDLE_VALUE && fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
        bool const told = ::write(ready[1], &done, 1) == 1;
        ::_exit(told && ::read(go[0], &done, 1) >= 0 ? 0 : 1);
    }
    ASSERT_GT(holder, 0);
    char made = 0;
    ASSERT_EQ(1, ::read(ready[0], &made, 1));
    EXPECT_EQ('y', made);
    // The byte-range lock is reported, and an exclusive one granted beside it.
    int const fd = ::open((view + "/ranged.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, fd);
    struct flock seen = {};
    seen.l_type = F_WRLCK;
    seen.l_whence = SEEK_SET;
    struct flock lock = seen;
    EXPECT_EQ(0, ::fcntl(fd, F_OFD_GETLK, &seen));
    bool const enforced = ::fcntl(fd, F_OFD_SETLK, &lock) != 0;
    ::close(fd);
    EXPECT_NE(F_UNLCK, seen.l_type);
    EXPECT_TRUE(folder.IsLive(L"log.txt"));
    EXPECT_TRUE(folder.IsLive(L"ranged.txt"));
    std::time_t const dayBefore = std::time(nullptr) - 2 * 86400;
    timespec const times[2] = {{dayBefore, 0}, {dayBefore, 0}};
    for (char const* name : {"/log.txt", "/ranged.txt"})
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, (view + name).c_str(), times, 0));
    EXPECT_TRUE(folder.IsLive(L"log.txt"));
    EXPECT_EQ(enforced, folder.IsLive(L"ranged.txt"));
    ASSERT_EQ(1, ::write(go[1], "x", 1));
    ASSERT_EQ(holder, ::waitpid(holder, nullptr, 0));
    for (int end : {ready[0], ready[1], go[0], go[1]})
        ::close(end);
    EXPECT_FALSE(folder.IsLive(L"log.txt"));
}
