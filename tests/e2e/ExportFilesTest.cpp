// The export's files against other processes and planted names: the temporary file, the source, the permissions.
#include "ExportSupport.h"

#include "HeifWriter.h"
#include "TempFolder.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YImage.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace exporttest;

namespace
{
std::string const kBundled = std::string(VQ_PROJECT_DIR) + "/samples/sample.heic";

unsigned int ModeOf(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned int>(st.st_mode & 07777) : 0xFFFFu;
}

std::vector<std::string> Named(std::string const& folder, std::string const& ending)
{
    std::vector<std::string> names;
    for (auto const& name : List(folder))
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    return names;
}

bool HasTemporaryFile(std::string const& folder)
{
    for (auto const& name : List(folder))
        if (name.find("tmp") != std::string::npos)
            return true;
    return false;
}

// The JPEG a conversion of the source writes, made once alone for comparison.
std::vector<unsigned char> ReferenceJpeg(std::string const& source, std::string const& folder)
{
    std::string const out = folder + "/reference.jpg";
    EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(out) + L" 92 1"), S_OK);
    auto bytes = ReadFileBytes(out);
    ::unlink(out.c_str());
    return bytes;
}

class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_Old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_Old); }

private:
    mode_t m_Old;
};
} // namespace

// Two processes converting different sources to one destination: each answer is true to the file left there.
TEST(ExportFilesProcesses, TwoConversionsToOneDestination)
{
    testsupport::TempFolder work;
    testsupport::TempFolder refs;
    std::string const a = work.Path() + "/a.heic";
    std::string const b = work.Path() + "/b.heic";
    WriteFileBytes(a, SmallHeic());
    WriteFileBytes(b, SmallHeic("color=c=red"));
    auto const jpegA = ReferenceJpeg(a, refs.Path());
    auto const jpegB = ReferenceJpeg(b, refs.Path());
    ASSERT_FALSE(jpegA.empty());
    ASSERT_NE(jpegA, jpegB);
    std::string const dest = work.Path() + "/out.jpg";
    std::wstring const tail = L" " + Quoted(dest);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // Overwrite on: both succeed, and the destination is a whole JPEG of one of them.
        int const pa = ForkConvertW(Quoted(a) + tail + L" 92 1");
        int const pb = ForkConvertW(Quoted(b) + tail + L" 92 1");
        EXPECT_EQ(WaitExit(pa), 0);
        EXPECT_EQ(WaitExit(pb), 0);
        auto const both = ReadFileBytes(dest);
        EXPECT_TRUE(both == jpegA || both == jpegB);

        // Overwrite off, no destination yet: exactly one succeeds, and the destination is its picture.
        ::unlink(dest.c_str());
        int const qa = ForkConvertW(Quoted(a) + tail);
        int const qb = ForkConvertW(Quoted(b) + tail);
        int const ra = WaitExit(qa);
        int const rb = WaitExit(qb);
        EXPECT_EQ((ra == 0) + (rb == 0), 1) << ra << " " << rb;
        EXPECT_EQ((ra == 1) + (rb == 1), 1) << ra << " " << rb;
        EXPECT_EQ(ReadFileBytes(dest), ra == 0 ? jpegA : jpegB);
        EXPECT_FALSE(HasTemporaryFile(work.Path()));
        ::unlink(dest.c_str());
    }
}

// Eight processes converting one source with no destination: eight JPEGs under distinct names.
TEST(ExportFilesProcesses, EightConversionsOfOneSourceGetEightNames)
{
    testsupport::TempFolder work;
    testsupport::TempFolder refs;
    std::string const source = work.Path() + "/same.heic";
    WriteFileBytes(source, SmallHeic());
    auto const expected = ReferenceJpeg(source, refs.Path());
    std::vector<int> pids;
    for (int i = 0; i < 8; ++i)
        pids.push_back(ForkConvertW(Quoted(source)));
    for (int pid : pids)
        EXPECT_EQ(WaitExit(pid), 0);
    auto const jpegs = Named(work.Path(), ".jpg");
    ASSERT_EQ(jpegs.size(), 8u);
    EXPECT_TRUE(std::find(jpegs.begin(), jpegs.end(), "same.jpg") != jpegs.end());
    for (int n = 1; n < 8; ++n)
        EXPECT_TRUE(std::find(jpegs.begin(), jpegs.end(), "same(" + std::to_string(n) + ").jpg") != jpegs.end());
    for (auto const& name : jpegs)
        EXPECT_EQ(ReadFileBytes(work.Path() + "/" + name), expected) << name;
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
}

// The whole road in separate hosts: a rundll process per conversion.
TEST(ExportFilesProcesses, RundllHostsToOneDestination)
{
    testsupport::TempFolder work;
    testsupport::TempFolder programData;
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    std::string const dest = work.Path() + "/out.jpg";
    int const first = SpawnRundll(programData.Path(), {source, dest});
    int const second = SpawnRundll(programData.Path(), {source, dest});
    int const r1 = WaitExit(first);
    int const r2 = WaitExit(second);
    EXPECT_EQ((r1 == 0) + (r2 == 0), 1) << r1 << " " << r2;
    YImage image;
    ASSERT_TRUE(image.LoadFromFile(Internal(dest), false));
    EXPECT_EQ(image.GetWidth(), 64u);
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
}

// A conversion to a name that another conversion of this process is writing waits for it, then does what the
// overwrite flag says; the failure names the real cause.
TEST(ExportFilesThreads, SameDestinationInOneProcessWaitsForTheFirst)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    constexpr int kThreads = 6;
    for (bool const overwrite : {true, false})
    {
        SCOPED_TRACE(overwrite);
        std::string const dest = work.Path() + (overwrite ? "/o.jpg" : "/n.jpg");
        // Two spellings of one name.
        std::string const other = work.Path() + "/./" + (overwrite ? "o.jpg" : "n.jpg");
        std::size_t const logStart = LogText().size();
        std::vector<HRESULT> results(kThreads, E_UNEXPECTED);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                results[i] =
                    ConvertW(Quoted(source) + L" " + Quoted(i % 2 ? other : dest) + (overwrite ? L" 92 true" : L""));
            });
        for (auto& t : threads)
            t.join();
        int const ok = static_cast<int>(std::count(results.begin(), results.end(), S_OK));
        EXPECT_EQ(ok, overwrite ? kThreads : 1);
        std::string const log = LogText().substr(logStart);
        std::size_t refused = 0;
        for (std::size_t at = log.find("dest file already exist"); at != std::string::npos;
             at = log.find("dest file already exist", at + 1))
            ++refused;
        EXPECT_EQ(refused, static_cast<std::size_t>(kThreads - ok));
        EXPECT_EQ(log.find("save to final file"), std::string::npos);
        YImage image;
        ASSERT_TRUE(image.LoadFromFile(Internal(dest), false));
        EXPECT_EQ(image.GetWidth(), 64u);
    }
    EXPECT_FALSE(HasTemporaryFile(work.Path()));
}

// Names that stand where the temporary file would go are never touched.
TEST(ExportFilesNames, ExistingTemporaryNamesAndFolderDestinationsAreLeftAlone)
{
    testsupport::TempFolder work;
    std::string const dir = work.Path();
    std::string const source = dir + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    WriteFileBytes(dir + "/x.jpgtmp", {1, 2, 3});
    WriteFileBytes(dir + "/x.jpgtmp1", {4, 5});

    // Overwrite off: the user's x.jpgtmp and x.jpgtmp1 stay, the JPEG is written under a free temporary name.
    EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/x.jpg")), S_OK);
    EXPECT_EQ(ReadFileBytes(dir + "/x.jpgtmp"), std::vector<unsigned char>({1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(dir + "/x.jpgtmp1"), std::vector<unsigned char>({4, 5}));
    EXPECT_FALSE(PathExists(dir + "/x.jpgtmp2"));
    EXPECT_TRUE(PathExists(dir + "/x.jpg"));

    // A destination that ends with a separator names a folder: refused, and nothing in it is touched.
    ::mkdir((dir + "/d").c_str(), 0700);
    WriteFileBytes(dir + "/d/tmp", {7});
    for (std::string const& dest : {dir + "/d/", dir + "/d", dir + "/d/."})
    {
        SCOPED_TRACE(dest);
        EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dest) + L" 92 1"), E_FAIL);
        std::string utf8;
        platform::Utf32ToUtf8(Internal(dest), utf8);
        EXPECT_NE(LogText().find("HeicToJPEG - FAILED - save to final file - " + utf8), std::string::npos);
        EXPECT_EQ(ReadFileBytes(dir + "/d/tmp"), std::vector<unsigned char>({7}));
        EXPECT_EQ(List(dir + "/d"), std::vector<std::string>({"tmp"}));
    }
    EXPECT_EQ(Named(dir, "tmp").size(), 1u);
}

// A link planted at the temporary name (to a read-only file of someone else) is neither followed nor removed.
TEST(ExportFilesNames, PlantedLinkAtTheTemporaryNameIsNotFollowed)
{
    testsupport::TempFolder work;
    testsupport::TempFolder other;
    std::string const dir = work.Path();
    std::string const victim = other.Path() + "/theirs.txt";
    WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
    ::chmod(victim.c_str(), 0444);
    int const user = OtherUser();
    if (user != -1)
    {
        ASSERT_EQ(::chown(victim.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
    }

    std::string const source = dir + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/x.jpgtmp").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/bad.jpgtmp").c_str()), 0);
    // A picture that reads but does not decode: the failure path deletes its own temporary file only.
    WriteFileBytes(dir + "/broken.heic", SmallHeic("testsrc", true));

    EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dir + "/x.jpg") + L" 92 1"), S_OK);
    EXPECT_EQ(ConvertW(Quoted(dir + "/broken.heic") + L" " + Quoted(dir + "/bad.jpg")), E_FAIL);
    // The file tools' delete removes a link, never changing what it leads to.
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/del.jpgtmp").c_str()), 0);
    EXPECT_TRUE(YFileToolsV2::FileDelete(Internal(dir + "/del.jpgtmp")));
    EXPECT_FALSE(PathExists(dir + "/del.jpgtmp"));

    EXPECT_EQ(ModeOf(victim), 0444u);
    EXPECT_EQ(ReadFileBytes(victim), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
    char target[4096] = {};
    ASSERT_GT(::readlink((dir + "/x.jpgtmp").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), victim);
    EXPECT_TRUE(PathExists(dir + "/x.jpg"));
    EXPECT_FALSE(PathExists(dir + "/bad.jpg"));
    EXPECT_EQ(Named(dir, "tmp").size(), 2u);
}

namespace
{
// Forks a process that waits until `name` is created in the folder and then swaps it once with `spare`
// (RENAME_EXCHANGE). Returns when the watch is set; the process exits 0 when it swapped, 1 when it could not.
int SwapOnCreation(std::string const& folder, std::string const& name, std::string const& spare)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    std::string const path = folder + "/" + name;
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        ::alarm(60);
        int const watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
            ::_exit(2);
        char const one = 1;
        if (::write(ready[1], &one, 1) != 1)
            ::_exit(2);
        alignas(inotify_event) char events[4096];
        for (;;)
        {
            ssize_t const n = ::read(watch, events, sizeof events);
            if (n <= 0)
                ::_exit(2);
            for (ssize_t at = 0; at < n;)
            {
                auto const* event = reinterpret_cast<inotify_event const*>(events + at);
                if (event->len > 0 && name == event->name)
                    ::_exit(::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) == 0 ? 0 : 1);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    ::close(ready[1]);
    char byte = 0;
    if (pid < 0 || ::read(ready[0], &byte, 1) != 1)
        byte = 0;
    ::close(ready[0]);
    return byte == 1 ? static_cast<int>(pid) : -1;
}

struct timespec ModifiedAt(std::string const& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}
} // namespace

// A FIFO or a link swapped in at the temporary name once the JPEG is being written never has the times set on it:
// they go through the file written, so nothing blocks and what the link leads to keeps its times. The JPEG has that
// name while it is written only where the file system has no unnamed files (elsewhere it is named once whole).
TEST(ExportFilesNames, NameSwappedInAtTheTemporaryFileIsNeverReopened)
{
    testsupport::TempFolder programData;
    ChildLimits limits;
    limits.alarmSeconds = 20;
    limits.unnamedFiles = false;
    for (bool const fifo : {true, false})
    {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        testsupport::TempFolder work;
        testsupport::TempFolder other;
        std::string const dir = work.Path();
        std::string const source = dir + "/s.heic";
        WriteFileBytes(source, SmallHeic());
        struct timespec const sourceTimes[2] = {{1100000000, 0}, {1100000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), sourceTimes, 0), 0);
        std::string const victim = other.Path() + "/theirs.txt";
        WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
        struct timespec const victimTimes[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), victimTimes, 0), 0);
        std::string const spare = other.Path() + "/spare";
        if (fifo)
            ASSERT_EQ(::mkfifo(spare.c_str(), 0666), 0);
        else
            ASSERT_EQ(::symlink(victim.c_str(), spare.c_str()), 0);

        // The swap must land while the conversion runs; a conversion that was quicker is run again.
        bool swapped = false;
        for (int attempt = 0; attempt < 5 && !swapped; ++attempt)
        {
            std::string const dest = dir + "/o" + std::to_string(attempt) + ".jpg";
            int const swapper = SwapOnCreation(dir, "o" + std::to_string(attempt) + ".jpgtmp", spare);
            ASSERT_GT(swapper, 0);
            int const code = WaitExit(Spawn(RundllCommand({source, dest, "92", "1"}), programData.Path(), limits));
            ::kill(swapper, SIGKILL);
            swapped = WaitExit(swapper) == 0;
            EXPECT_TRUE(code == 0 || code == 1) << code;
            if (swapped)
            {
                // The file written went to the spare name; put the FIFO or link back for the next row.
                ::rename((dir + "/o" + std::to_string(attempt) + ".jpgtmp").c_str(), spare.c_str());
            }
        }
        EXPECT_TRUE(swapped);
        EXPECT_EQ(ModifiedAt(victim).tv_sec, 1000000000);
        EXPECT_EQ(ReadFileBytes(victim), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
    }
}

// A generated destination lies in the source's folder, whatever characters the folder's name holds.
TEST(ExportFilesNames, AGeneratedNameStaysInTheSourceFolder)
{
    testsupport::TempFolder work;
    std::string const mine = work.Path() + "/trip 10:30";
    std::string const theirs = work.Path() + "/trip 10_30";
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    WriteFileBytes(mine + "/photo.heic", SmallHeic());
    WriteFileBytes(mine + "/photo.jpg", {1});
    EXPECT_EQ(ConvertW(Quoted(mine + "/photo.heic")), S_OK);
    EXPECT_TRUE(PathExists(mine + "/photo(1).jpg"));
    EXPECT_EQ(ReadFileBytes(mine + "/photo.jpg"), std::vector<unsigned char>({1}));
    EXPECT_TRUE(List(theirs).empty());
}

// The JPEG gets the source's permission bits masked by the umask, as a copy does.
TEST(ExportFilesNames, TheJpegTakesTheSourcePermissions)
{
    testsupport::TempFolder work;
    std::string const dir = work.Path();
    std::string const source = dir + "/s.heic";
    WriteFileBytes(source, SmallHeic());
    struct Row
    {
        unsigned int sourceMode;
        mode_t umask;
        unsigned int expected;
    };
    Row const rows[] = {{0600, 022, 0600}, {0644, 022, 0644}, {0666, 022, 0644},
                        {0644, 077, 0600}, {0755, 002, 0755}, {0400, 022, 0400}};
    int n = 0;
    for (auto const& row : rows)
    {
        SCOPED_TRACE(n);
        ::chmod(source.c_str(), row.sourceMode);
        std::string const dest = dir + "/out" + std::to_string(n++) + ".jpg";
        UmaskGuard const guard(row.umask);
        EXPECT_EQ(ConvertW(Quoted(source) + L" " + Quoted(dest)), S_OK);
        EXPECT_EQ(ModeOf(dest), row.expected);
    }
}

// The source is opened once and never blocks: a FIFO swapped in at its name makes the conversion fail, not hang.
TEST(ExportFilesProcesses, FifoSwappedForTheSourceNeverHangs)
{
    testsupport::TempFolder work;
    std::string const source = work.Path() + "/s.heic";
    std::string const spare = work.Path() + "/spare";
    WriteFileBytes(source, SmallHeic());
    ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0);
    pid_t const swapper = ::fork();
    if (swapper == 0)
    {
        for (;;)
            ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    }
    ASSERT_GT(swapper, 0);
    constexpr int kRuns = 12;
    int finished = 0;
    for (int i = 0; i < kRuns; ++i)
    {
        int const code = WaitExit(ForkConvertW(Quoted(source) + L" " + Quoted(work.Path() + "/o.jpg") + L" 92 1"));
        EXPECT_TRUE(code == 0 || code == 1) << code;
        finished += code == 0 || code == 1;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(finished, kRuns);
}

// A second user (another uid, in a separate process) converting in a shared sticky folder, as /tmp is, among
// names a third user planted: the planted file and link stay as they were and what the link leads to is untouched;
// the third user's destination is not replaced; a private source gives a private JPEG of the converting user.
TEST(ExportFilesUsers, ASecondUserAmongAThirdUsersNamesInASharedFolder)
{
    int const user = OtherUser();
    if (user == -1)
        GTEST_SKIP() << "switching to a second user needs root";
    uid_t const me = static_cast<uid_t>(user);
    uid_t const third = me - 1;
    testsupport::TempFolder work;
    std::string const dir = work.Path();
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    std::string const home = dir + "/home";
    std::string const data = dir + "/data";
    std::string const shared = dir + "/shared";
    for (std::string const& folder : {home, data, shared})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), me, me), 0);
    ASSERT_EQ(::chown(data.c_str(), me, me), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

    // The second user's private photo and a read-only file of theirs.
    std::string const source = home + "/s.heic";
    std::string const mine = home + "/keep.txt";
    WriteFileBytes(source, SmallHeic());
    WriteFileBytes(mine, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::chown(source.c_str(), me, me), 0);
    ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
    ASSERT_EQ(::chown(mine.c_str(), me, me), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0444), 0);

    // The third user's names: a file at one temporary name, a link to the second user's file at another, and a
    // JPEG at a destination.
    WriteFileBytes(shared + "/x.jpgtmp", {1, 2, 3});
    ASSERT_EQ(::chown((shared + "/x.jpgtmp").c_str(), third, third), 0);
    ASSERT_EQ(::symlink(mine.c_str(), (shared + "/y.jpgtmp").c_str()), 0);
    ASSERT_EQ(::lchown((shared + "/y.jpgtmp").c_str(), third, third), 0);
    WriteFileBytes(shared + "/z.jpg", {9, 9});
    ASSERT_EQ(::chown((shared + "/z.jpg").c_str(), third, third), 0);
    ASSERT_EQ(::chmod((shared + "/z.jpg").c_str(), 0644), 0);

    UmaskGuard const guard(022);
    int const toX = SpawnRundll(data, {source, shared + "/x.jpg"}, user);
    int const toY = SpawnRundll(data, {source, shared + "/y.jpg", "92", "1"}, user);
    int const toZ = SpawnRundll(data, {source, shared + "/z.jpg", "92", "1"}, user);
    EXPECT_EQ(WaitExit(toX), 0);
    EXPECT_EQ(WaitExit(toY), 0);
    EXPECT_EQ(WaitExit(toZ), 1);

    struct stat st;
    ASSERT_EQ(::lstat((shared + "/x.jpgtmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, third);
    EXPECT_EQ(ReadFileBytes(shared + "/x.jpgtmp"), std::vector<unsigned char>({1, 2, 3}));
    char target[4096] = {};
    ASSERT_GT(::readlink((shared + "/y.jpgtmp").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), mine);
    EXPECT_EQ(ModeOf(mine), 0444u);
    EXPECT_EQ(ReadFileBytes(mine), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
    ASSERT_EQ(::lstat((shared + "/z.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, third);
    EXPECT_EQ(ReadFileBytes(shared + "/z.jpg"), std::vector<unsigned char>({9, 9}));
    for (std::string const name : {"x.jpg", "y.jpg"})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(::lstat((shared + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, me);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        YImage image;
        ASSERT_TRUE(image.LoadFromFile(Internal(shared + "/" + name), false));
        EXPECT_EQ(image.GetWidth(), 64u);
    }
    // Only the third user's two temporary names are left.
    EXPECT_EQ(Named(shared, "tmp"), std::vector<std::string>({"x.jpgtmp", "y.jpgtmp"}));
}
