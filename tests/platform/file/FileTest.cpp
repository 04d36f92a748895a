/*
 * Runs the Windows-style file, path, attribute and memory calls against real files and pages, and
 * checks what they return and the last error they leave. Tests that need files make their own
 * TempFolder: Internal gives the wide name that goes to the Windows calls, Path the POSIX name of
 * the same item, so a result made on one side is checked from the other. The fork tests run a
 * lambda in a child process and compare the text it answers with. The last error must be read
 * before the next call can replace it.
 */
#include "win32/File.h"
#include "win32/FileIdentity.h"
#include "win32/VirtualMemory.h"

#include "MemoryGroup.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace
{
// Shares for reading only and passes no security attributes or template. A failure comes back as
// INVALID_HANDLE_VALUE with the last error still set for the caller, who must close any handle it
// does get.
HANDLE Open(std::wstring const& name, DWORD access, DWORD disposition, DWORD flags = 0)
{
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}
} // namespace

TEST(Win32File, InternalPathReachesThePosixFileAndNonAsciiNamesWork)
{
    TempFolder dir;
    // UTF-8 bytes with two-byte and three-byte sequences, so the name has to survive the change to
    // wide text and back to the bytes on disk.
    std::string const name = "\xc3\xa9t\xc3\xa9-\xe6\x97\xa5.bin";
    HANDLE h = Open(dir.Internal(name), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(CloseHandle(h));
    // Reads through the POSIX path: a name mapped wrongly but consistently would still pass the
    // handle calls above and fail here.
    EXPECT_EQ(ReadFileBytes(dir.Path(name)), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(Win32File, DispositionsFollowWindows)
{
    TempFolder dir;
    std::wstring const name = dir.Internal("f.bin");
    WriteFileBytes(dir.Path("f.bin"), {1, 2, 3});

    // The file already stands, so CREATE_NEW must refuse it; the size of 3 read below shows that
    // the refusal left the content alone.
    EXPECT_EQ(Open(name, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    HANDLE h = Open(name, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 3);
    CloseHandle(h);

    // CREATE_ALWAYS succeeds on an existing file and still sets ERROR_ALREADY_EXISTS, so the last
    // error alone does not mean failure. The size drops from 3 to 0.
    h = Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 0);
    CloseHandle(h);

    // A missing last component and a missing folder on the way to it give different errors, and
    // callers can tell the two apart.
    EXPECT_EQ(Open(dir.Internal("missing"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(dir.Internal("nofolder\\x"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A drive letter leads to no folder here and reads as a missing path, while a share name gets
    // the network error below.
    EXPECT_EQ(Open(L"C:\\x.bin", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(L"\\\\srv\\share\\x.bin", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    // Opening a folder as if it were a file is refused as access denied, not as not found.
    EXPECT_EQ(Open(dir.Internal(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32File, CreateAlwaysReplacesALinkNeverItsTarget)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("target"), {9, 9, 9});
    ASSERT_EQ(::symlink(dir.Path("target").c_str(), dir.Path("link").c_str()), 0);
    // Opening for writing through the link would empty the target; the link itself has to give way
    // to a new regular file.
    HANDLE h = Open(dir.Internal("link"), GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(ReadFileBytes(dir.Path("target")), (std::vector<std::uint8_t>{9, 9, 9}));
    struct stat st;
    // lstat looks at the name itself. stat would follow a surviving link and report a regular file
    // in both cases.
    ASSERT_EQ(::lstat(dir.Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFileBytes(dir.Path("link")), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
}

TEST(Win32File, DescriptorsAreCloseOnExecAndDeleteOnCloseRemovesTheName)
{
    TempFolder dir;
    HANDLE h = Open(dir.Internal("tmp.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The descriptor still belongs to the handle, so the test only inspects it and leaves closing
    // to CloseHandle.
    int fd = platform::FileHandleDescriptor(h);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The name stays visible while the handle is open and goes only at the close below.
    EXPECT_TRUE(testsupport::PathExists(dir.Path("tmp.bin")));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("tmp.bin")));
    // A second close must fail with an error and not close whatever may have taken the
    // descriptor's number since.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A child made by fork shares its parent's open files, offsets included: a handle is its process's own, so in the child
// every call through it fails as through a closed handle, and closing it there leaves the parent's file, named or to be
// deleted on close, as it is.
TEST(Win32File, AHandleIsNotAForkedChildsToUse)
{
    TempFolder dir;
    HANDLE const kept = Open(dir.Internal("kept.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    HANDLE const temporary =
        Open(dir.Internal("tmp.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    ASSERT_NE(temporary, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // Written before the fork, so the offset shared with the child stands at 6.
    ASSERT_TRUE(WriteFile(kept, "parent", 6, &n, nullptr));
    std::string const seen = testsupport::InChildWithin(
        [&] {
            DWORD written = 0, read = 0;
            char buffer[8] = {};
            std::string answer = WriteFile(kept, "child", 5, &written, nullptr) ? "written" : "not written";
            // Reads the error right after the write, before the calls below can replace it.
            answer += GetLastError() == ERROR_INVALID_HANDLE ? " (invalid)" : " (other error)";
            answer += ReadFile(kept, buffer, sizeof(buffer), &read, nullptr) ? ", read" : ", not read";
            answer += platform::FileHandleDescriptor(kept) < 0 ? ", no descriptor" : ", a descriptor";
            // In the child this close succeeds but must not delete the file; the parent checks
            // that the name is still there.
            answer += CloseHandle(temporary) ? ", closed" : ", not closed";
            return answer;
        },
        std::chrono::seconds(60));
    EXPECT_EQ("not written (invalid), not read, no descriptor, closed", seen);
    EXPECT_TRUE(testsupport::PathExists(dir.Path("tmp.bin")));
    // Has to land at offset 6. Had the child written its 5 bytes or moved the shared offset, the
    // file would not read "parent!".
    ASSERT_TRUE(WriteFile(kept, "!", 1, &n, nullptr));
    EXPECT_TRUE(CloseHandle(kept));
    EXPECT_TRUE(CloseHandle(temporary));
    EXPECT_EQ(std::string("parent!"), testsupport::ReadFileText(dir.Path("kept.bin")));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("tmp.bin")));
}

// In a child made by fork, a handle of its parent closed after the child took the descriptor's number for a pipe of its
// own (as a host that closes what it inherited by number does): the pipe stays open and works.
TEST(Win32File, AForkedChildClosingItsParentsHandleLeavesTheNumberItTookAlone)
{
    TempFolder dir;
    HANDLE const kept = Open(dir.Internal("kept.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    // Taken before the fork, since in the child the handle no longer gives out a descriptor.
    int const number = platform::FileHandleDescriptor(kept);
    std::string const seen = testsupport::InChildWithin(
        [&] {
            // Puts the write end of a pipe at the parent's number and returns the read end, or a
            // negative value on failure. It must come before CloseHandle, so that the number
            // already belongs to the pipe when the handle is closed.
            int const reader = testsupport::PipeWritingAt(number);
            if (reader < 0)
                return std::string("no pipe");
            std::string answer = CloseHandle(kept) ? "closed" : "not closed";
            char got = 0;
            // One byte goes in at the number and comes out at the reader, which works only if
            // CloseHandle left that number open.
            bool const works = ::write(number, "x", 1) == 1 && ::read(reader, &got, 1) == 1 && got == 'x';
            return answer + (works ? ", the pipe works" : ", the pipe is broken");
        },
        std::chrono::seconds(60));
    EXPECT_EQ("closed, the pipe works", seen);
    EXPECT_TRUE(CloseHandle(kept));
}

// A file handle whose descriptor has the highest number a process may have (at or above 2^20 where the system lets a
// process have that many): a child made by fork finds that number not open on the file, and a write there leaves it.
TEST(Win32File, AForkedChildFindsAHighDescriptorOfItsParentNotOnTheFile)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("kept.bin"), {'p'});
    // The outer child is there to hold the raised descriptor limits, which would otherwise stay
    // with the test process for the tests that follow.
    std::string const seen = testsupport::InChildWithin(
        [&] {
            // As many descriptors as the system lets a process have, or at least as its hard limit allows.
            long long ceiling = 0;
            // If this cannot be read, the ceiling stays 0 and the hard limit wins in the max
            // below.
            std::ifstream("/proc/sys/fs/nr_open") >> ceiling;
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            rlimit wanted = limit;
            // Going above the hard limit needs privilege. With a ceiling of 1048576 and a hard
            // limit of 524288, 1048576 is tried first; if that is refused, the soft limit is
            // raised to 524288 and the highest number becomes 524287.
            wanted.rlim_cur = wanted.rlim_max =
                std::max<rlim_t>(limit.rlim_max, static_cast<rlim_t>(std::min<long long>(ceiling, INT_MAX)));
            limit.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0)
                ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Descriptors count from 0, so the highest is one below the limit. The cap at INT_MAX
            // keeps an unlimited value within int.
            int const high = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX) - 1);
            HANDLE const low = Open(dir.Internal("kept.bin"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
            // dup3 returns the number asked for on success. Any other outcome ends the child with
            // a text that fails the comparison at the end, so the test cannot pass without the
            // high descriptor.
            if (low == INVALID_HANDLE_VALUE || ::dup3(platform::FileHandleDescriptor(low), high, O_CLOEXEC) != high)
                return std::string("no descriptor at ") + std::to_string(high);
            // The copy at the high number keeps the file open, so from here on only that
            // descriptor refers to it.
            CloseHandle(low);
            HANDLE const file = platform::HandleFromDescriptor(high, dir.Path("kept.bin"));
            // Device and inode identify the file, so the inner child can tell it from something
            // else open at the same number.
            struct stat own = {};
            ::fstat(high, &own);
            std::string const child = testsupport::InChildWithin(
                [&] {
                    struct stat st = {};
                    // Both a closed number and one open on another file count as not on the file.
                    bool const onTheFile =
                        ::fstat(high, &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
                    ::pwrite(high, "child", 5, 0);
                    return std::string(onTheFile ? "on the file" : "not on the file");
                },
                std::chrono::seconds(60));
            CloseHandle(file);
            return child;
        },
        std::chrono::seconds(120));
    EXPECT_EQ("not on the file", seen);
    // The inner child's write at offset 0 would have turned the single byte into "child".
    EXPECT_EQ(ReadFileBytes(dir.Path("kept.bin")), (std::vector<std::uint8_t>{'p'}));
}

// An unnamed file makes no name in its folder until it is named, goes when closed unnamed, and is never named over
// whatever stands at a taken name.
TEST(Win32File, AnUnnamedFileIsNamedOnlyWhereNothingStands)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("taken"), {1, 2});
    // Its target does not exist. Naming through the link would create "missing", which is checked
    // below.
    ASSERT_EQ(::symlink(dir.Path("missing").c_str(), dir.Path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.Path("taken").c_str(), dir.Path("link").c_str()), 0);
    // Sorted because a directory is listed in no fixed order, and two listings are compared whole.
    auto const names = [&] {
        std::vector<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(dir.Path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<std::string> const before = names();

    platform::FileIdentity identity;
    // The path picks the folder; its last part does not bind the file, which is later named
    // "out.jpgtmp".
    HANDLE dropped = platform::CreateUnnamedPrivateFile(dir.Internal("out.jpg"), identity);
    ASSERT_NE(dropped, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(dropped, "abc", 3, &written, nullptr));
    // Even with content written, the folder lists nothing new.
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(CloseHandle(dropped));
    EXPECT_EQ(names(), before);

    HANDLE h = platform::CreateUnnamedPrivateFile(dir.Internal("out.jpg"), identity);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(identity.regular);
    ASSERT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
    // A regular file, a link to nothing and a link to a file each block the name. Every refusal
    // must leave the handle usable, since the same one is named afterwards.
    for (char const* taken : {"taken", "dangling", "link"})
    {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(platform::NameUnnamedFile(h, dir.Internal(taken)));
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(ReadFileBytes(dir.Path("taken")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("missing")));
    ASSERT_TRUE(platform::NameUnnamedFile(h, dir.Internal("out.jpgtmp")));
    EXPECT_TRUE(CloseHandle(h));
    platform::FileIdentity named;
    ASSERT_TRUE(platform::GetLinkIdentity(dir.Internal("out.jpgtmp"), named));
    // The identity filled in at creation matches the named entry, so the open file itself got the
    // name and not a copy of it.
    EXPECT_TRUE(named.SameFileAs(identity));
    // Only the owner may read or write, and naming the file does not widen that.
    EXPECT_EQ(named.mode, 0600u);
    EXPECT_EQ(ReadFileBytes(dir.Path("out.jpgtmp")), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    EXPECT_EQ(platform::CreateUnnamedPrivateFile(dir.Internal("no folder/out.jpg"), identity), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32File, ReadWriteSeekAndTruncate)
{
    TempFolder dir;
    HANDLE h = Open(dir.Internal("rw.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    // From offset 4 of 10 bytes, a read of 16 returns the 6 that remain. The next read, at the end
    // of the file, succeeds with a count of 0.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);

    LONG high = 0;
    // With a high half given, the two halves form one 64-bit distance, so -3 under a high half of
    // 0 is 4294967293, not a step back. Added to the size of 10 that gives 4294967303, whose low
    // half is 7.
    EXPECT_EQ(SetFilePointer(h, -3, &high, FILE_END) != INVALID_SET_FILE_POINTER, true);
    // The call also writes the new high half back here, so it is set again before each use. With
    // both halves at -1 the distance is -1, before the start of the file.
    high = -1;
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // A position whose low half is all ones is a success with error 0.
    high = 0;
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // Without a high half, a position past 4 GiB is refused and the pointer stays.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    high = 1;
    // A high half of 1 and a low half of 0 put the pointer at exactly 4 GiB. Seeking past the end
    // does not grow the file.
    EXPECT_NE(SetFilePointer(h, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetFilePointer(h, 2, nullptr, FILE_BEGIN);

    LARGE_INTEGER to{}, now{};
    to.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 5);
    // Cuts the file at the current pointer, so the 10 bytes become 5.
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);

    h = Open(dir.Internal("rw.bin"), GENERIC_READ, OPEN_EXISTING);
    // The access asked for at opening limits the handle: a write through a read-only one is access
    // denied, while a closed handle is invalid.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32File, TimesAttributesAndDelete)
{
    TempFolder dir;
    HANDLE h = Open(dir.Internal("t.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Half a second is a whole number of the 100 ns units a FILETIME counts, 5000000 of them, so
    // the trip there and back loses nothing.
    FILETIME const when = platform::FileTimeFromUnix(1600000000, 500000000);
    // A null pointer leaves that time as it is, so only the last write time is set.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    EXPECT_EQ(written.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(written.dwHighDateTime, when.dwHighDateTime);
    long long sec;
    long nsec;
    platform::FileTimeToUnix(when, sec, nsec);
    EXPECT_EQ(sec, 1600000000);
    EXPECT_EQ(nsec, 500000000);
    CloseHandle(h);

    // Also shows that the file was found: INVALID_FILE_ATTRIBUTES has every bit set, the directory
    // bit included.
    EXPECT_EQ(GetFileAttributesW(dir.Internal("t.bin").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW(dir.Internal().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesW(dir.Internal("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Folders are refused here with access denied, as when one is opened as a file.
    EXPECT_FALSE(DeleteFileW(dir.Internal().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(dir.Internal("t.bin").c_str()));
    EXPECT_FALSE(DeleteFileW(dir.Internal("t.bin").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32File, FullPathAndVolume)
{
    wchar_t buf[256];
    LPWSTR part = nullptr;
    // Dot parts are resolved in the text alone, so "a" need not exist. The returned length leaves
    // out the final null, and part points into buf at the last component.
    DWORD n = GetFullPathNameW(L"\\tmp\\a\\..\\b\\.\\c.txt", 256, buf, &part);
    EXPECT_EQ(std::wstring(buf, n), L"\\tmp\\b\\c.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::wstring(part), L"c.txt");
    // With no room given, the result is the size needed including the null: 6 characters and 1
    // make 7.
    EXPECT_EQ(GetFullPathNameW(L"\\tmp\\x", 0, nullptr, nullptr), 7u);
    n = GetFullPathNameW(L"\\\\srv\\share\\x", 256, buf, nullptr);
    EXPECT_EQ(std::wstring(buf, n), L"\\\\srv\\share\\x");

    DWORD spc = 0, bps = 0, fc = 0, tc = 0;
    EXPECT_TRUE(GetDiskFreeSpaceW(L"\\tmp\\", &spc, &bps, &fc, &tc));
    EXPECT_EQ(bps, 512u);
    EXPECT_GE(spc, 1u);
    EXPECT_FALSE(GetDiskFreeSpaceW(L"\\no-such-folder-xyz\\", &spc, &bps, &fc, &tc));
}

namespace
{
// Gives a file an access list that grants the user "nobody" the permissions given, bounded by the mask given
// (both as rwx bits), as setfacl does.
bool GrantNobody(std::string const& path, unsigned int perms, unsigned int mask)
{
    std::vector<unsigned char> list;
    // Appends the low byte first, as the attribute's format wants: 65534 in 4 bytes becomes FE FF
    // 00 00.
    auto put = [&list](unsigned int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
    };
    // Eight bytes per entry. Entries that name no particular user or group carry the id
    // 0xFFFFFFFF.
    auto entry = [&put](unsigned int tag, unsigned int perm, unsigned int id) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    };
    // The header, the format's version, comes once before the entries. The kernel rejects a list
    // whose entries are out of order, so the owner, named user, group, mask and others must stay
    // in this sequence.
    put(2, 4);
    entry(0x01, 6, 0xFFFFFFFFu);    // owner rw
    entry(0x02, perms, 65534);      // nobody
    entry(0x04, 4, 0xFFFFFFFFu);    // owning group r
    entry(0x10, mask, 0xFFFFFFFFu); // mask
    entry(0x20, 4, 0xFFFFFFFFu);    // others r
    // False where the file system takes no access lists, which the caller turns into a skip.
    return ::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}
} // namespace

// Only the owner (this user or root) and root may be able to change it: group write counts for any group, and an
// access list's grant to another user counts as far as its mask lets it.
TEST(FileIdentity, WritableByAnyoneButTheOwnerOrRoot)
{
    TempFolder dir;
    struct Row
    {
        char const* what;
        bool folder;
        unsigned int mode;
        int nobody; // -1: no access list, else the permissions granted to nobody
        // Used only when nobody is not -1. The grant that counts is the permissions and the mask
        // together: 6 with mask 4 leaves 4, read only, while 6 with mask 6 keeps the write bit.
        unsigned int mask;
        bool expected;
    };
    Row const rows[] = {
        {"file 0644", false, 0644, -1, 0, false},
        {"folder 0755", true, 0755, -1, 0, false},
        {"file 0600", false, 0600, -1, 0, false},
        {"file writable by root's group", false, 0664, -1, 0, true},
        {"folder writable by root's group", true, 0775, -1, 0, true},
        {"file writable by others", false, 0646, -1, 0, true},
        {"file writable by nobody through an access list", false, 0644, 6, 6, true},
        {"folder writable by nobody through an access list", true, 0755, 7, 7, true},
        {"access list grant bounded by a read-only mask", false, 0644, 6, 4, false},
        {"access list granting nobody read only", false, 0644, 4, 4, false},
    };
    int n = 0;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A fresh name for each row keeps a mode or access list from carrying over to the next.
        std::string const name = "item" + std::to_string(n++);
        std::string const path = dir.Path(name);
        if (row.folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else
            WriteFileBytes(path, {1});
        // Sets the mode exactly, since the umask may cut what creation asked for. It must come
        // before the access list, because a later chmod would change the list's mask.
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        if (row.nobody >= 0)
        {
            // Skipping leaves the whole test, so the rows with access lists stand last, after the
            // plain modes have been checked.
            if (!GrantNobody(path, static_cast<unsigned int>(row.nobody), row.mask))
                GTEST_SKIP() << "access lists are not supported here";
        }
        EXPECT_EQ(platform::IsWritableByOthers(dir.Internal(name)), row.expected);
    }
    // A missing item answers false too, so false does not show that anything exists there.
    EXPECT_FALSE(platform::IsWritableByOthers(dir.Internal("missing")));
}

TEST(VirtualMemory, CommitsZeroedPagesAndReleasesThem)
{
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
    // Looks at the first and last byte of the 8192, so both 4096-byte pages must be mapped and
    // zeroed.
    EXPECT_EQ(p[0] | p[8191], 0);
    p[100] = 7;
    // MEM_RELEASE takes only a size of 0, which frees the whole allocation. The refused call must
    // leave it in place, or the proper release below would fail, as the second one does.
    EXPECT_FALSE(VirtualFree(p, 8192, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
}
