/*
 * Writes archives with YZipFile, reads them back, and has unzip, zip and python3 act as
 * independent judges, so these commands must be installed. Other tests feed it malformed archives
 * built byte by byte and look at what reached the disk. ErrorOf turns a thrown archive error into
 * a code and Tree turns a folder into a sorted list of texts, so most checks compare plain values.
 * Tests on the ZipFiles fixture work in a temporary folder, which P names for system calls and In
 * names for YZipFile. Source buffers are read from a position, so a buffer used twice is rewound
 * in between.
 */
#include "YZlib/YZipFile.h"

#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "ZipBytes.h"
#include "Files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Z = YZipFile;

// Takes the length from the buffer, so zero bytes inside the data are kept.
std::string Bytes(YMemoryBuffer const& b)
{
    return std::string(reinterpret_cast<char const*>(b.GetData()), b.Size());
}

// A file that cannot be opened gives an empty text, the same as an empty file, so a check that
// must tell the two apart needs PathExists or Tree.
std::string ReadAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces old contents. The stream is a temporary, so the file is closed and complete when the
// statement ends.
void WriteAll(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the CRC of the repeated piece plus the tail as decimal text, the form Tree uses for long
// files, so an expected entry can be put together without reading a file.
std::string Crc(std::string const& piece, std::size_t times, std::string const& tail)
{
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes += piece;
    bytes += tail;
    return std::to_string(crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), bytes.size()));
}

// Names in a folder, recursively, as "a/b" (folders with a trailing '/').
void Tree(std::string const& root, std::string const& rel, std::vector<std::string>& out)
{
    // A folder that cannot be opened adds nothing, so a missing folder and an empty one look the
    // same to the caller.
    DIR* d = ::opendir((root + "/" + rel).c_str());
    if (d == nullptr)
        return;
    while (dirent* e = ::readdir(d))
    {
        std::string const name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string const path = rel.empty() ? name : rel + "/" + name;
        // lstat describes a link itself and not its target, so a link to a folder is never
        // entered. It takes the file branch instead, where ReadAll opens it through the link.
        struct stat st;
        ::lstat((root + "/" + path).c_str(), &st);
        if (S_ISDIR(st.st_mode))
        {
            out.push_back(path + "/");
            Tree(root, path, out);
        }
        else
        {
            // Short contents as they are, long ones by size and CRC.
            std::string const bytes = ReadAll(root + "/" + path);
            // Up to 16 bytes are shown as they are, as in "top.txt=top"; 70003 bytes become
            // "name=70003:" followed by the CRC, which keeps failure messages short.
            out.push_back(
                path + "=" +
                (bytes.size() <= 16
                     ? bytes
                     : std::to_string(bytes.size()) + ":" +
                           std::to_string(crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), bytes.size()))));
        }
    }
    ::closedir(d);
    // readdir promises no order. Each level sorts the shared list, and the outermost call does so
    // last, which puts the whole result in order.
    std::sort(out.begin(), out.end());
}

std::vector<std::string> Tree(std::string const& root)
{
    std::vector<std::string> out;
    Tree(root, "", out);
    return out;
}

// Returns the raw status from std::system, so only a comparison with 0 is meaningful. The
// redirection is added at the end and therefore covers just the last command of a chain joined by
// "&&". Callers quote the paths themselves.
int Shell(std::string const& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// tm counts years from 1900 and months from 0, so August 2021 is stored as 121 and 7. Weekday, day
// of the year and the daylight flag stay 0.
std::tm Date(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Gives IE_Error_NoError when f returns normally. Exceptions of types other than IException are
// not caught here and fail the calling test.
template <class F> Z::IError ErrorOf(F const& f)
{
    try
    {
        f();
    }
    catch (Z::IException& e)
    {
        return e.GetError();
    }
    return Z::IE_Error_NoError;
}

// googletest builds a new fixture for each test, so every test starts with its own folder and may
// reuse file names freely.
class ZipFiles : public ::testing::Test
{
protected:
    std::string P(std::string const& name) const { return m_Dir.Path() + "/" + name; }
    // Names the same folder as P, but as wide text with backslashes, the form YZipFile is given
    // for disk paths.
    std::wstring In(std::wstring const& name) const { return m_Dir.Internal() + L"\\" + name; }

    testsupport::TempFolder m_Dir;
};
} // namespace

TEST(YZipFile, FreshObjectErrorsAndTexts)
{
    Z zip(false);
    // Before an archive is opened, lookups and listings answer "nothing" and Close does no harm,
    // while asking for a size throws IE_Error_ZipNotOpened, as checked further down.
    EXPECT_FALSE(zip.FileExists(std::string("a")));
    std::vector<std::string> list;
    zip.GetFileList(std::string(), list, true, true);
    EXPECT_TRUE(list.empty());
    Z::IZipFileInfo info;
    zip.GetZipInfo(info);
    EXPECT_EQ(info.m_FileCount, 0);
    EXPECT_EQ(info.m_UncompressedSize, 0u);
    EXPECT_NO_THROW(zip.Close());

    try
    {
        zip.OpenForRead(std::wstring(L"\\no\\such\\archive.zip"));
        FAIL();
    }
    catch (Z::IException& e)
    {
        EXPECT_EQ(e.GetError(), Z::IE_Error_FileDoesNotExist);
        std::wstring const text = e.Format("f", "file", 1);
        EXPECT_NE(text.find(L"\r\n[DiskFile   - \\no\\such\\archive.zip]"), std::wstring::npos);
        // The error arose before any entry was involved, so the text names the disk file and has
        // no section for a file inside the archive.
        EXPECT_EQ(text.find(L"[InZipFile"), std::wstring::npos);
        EXPECT_STREQ(e.Message(), "IE_Error_FileDoesNotExist");
        // Success is 1 and not 0. The numbers 0 and -22 belong to no code and get the fallback
        // text.
        EXPECT_EQ(e.CodeToStr(0), L"IE_Error_UnknownError");
        EXPECT_EQ(e.CodeToStr(-22), L"IE_Error_UnknownError");
        EXPECT_EQ(e.CodeToStr(1), L"IE_Error_NoError");
        EXPECT_EQ(e.CodeToStr(-19), L"IE_Error_InZipReadFileFailed");
    }
    EXPECT_EQ(ErrorOf([&] { zip.GetUncompressedFileSize(std::string("a")); }), Z::IE_Error_ZipNotOpened);

    // The value 3 is no known encoding. Setting it is accepted, and the error comes only when a
    // wide name has to be converted.
    zip.SetFileNameEncoding(static_cast<Z::IEFileNameEncoding>(3), '_');
    try
    {
        zip.FileExists(std::wstring(L"a"));
        FAIL();
    }
    catch (Z::IException&)
    {
        // An archive error counts as a failure here: the unknown encoding must arrive as a
        // YException that is not an IException, with the bad value 3 as its code.
        FAIL();
    }
    catch (YException& e)
    {
        EXPECT_STREQ(e.Message(), "Internal error - unknown file name encoding type");
        EXPECT_EQ(e.Code(), 3);
    }
}

TEST(YZipFile, MemoryRoundTripIndexAndListings)
{
    // Declared outside the writer's block so that the bytes are still there for the readers below.
    YMemoryBuffer archive;
    std::tm const date = Date(2021, 8, 18, 12, 30, 10);
    {
        Z zip(false);
        zip.OpenForWrite(archive, 6);
        std::string const a = "alpha", b = std::string(100000, 'b');
        YMemoryBuffer ba(a.data(), a.size(), true), bb(b.data(), b.size(), true);
        // The entry is stored as Docs/a.txt, without the leading separator and with forward
        // slashes. Its case survives in the archive, where the case-sensitive reader at the end
        // finds it, while the reader that ignores case lists it as docs/a.txt.
        zip.AddFile(ba, a.size(), std::string("\\Docs\\a.txt"), 0x20, date);
        zip.CreateDir(std::string("docs\\sub"), 0x10, date);
        // Making the same folder again, with or without the final separator, is no error and adds
        // no second entry; the listing below shows docs/sub/ once. The two root names further down
        // add nothing either.
        zip.CreateDir(std::string("docs\\sub\\"), 0x10, date);
        zip.AddFile(bb, b.size(), std::wstring(L"docs\\sub\\b.txt"), 0x20, date);
        zip.CreateDir(std::string("\\"), 0x10, date);
        zip.CreateDir(std::string(""), 0x10, date);
        // Without the rewind the buffer would be used up, and the next call might fail for lack of
        // bytes and not for the duplicate name.
        ba.Seek2(0);
        EXPECT_EQ(ErrorOf([&] { zip.AddFile(ba, 5, std::string("DOCS/A.TXT"), 0x20, date); }),
                  Z::IE_Error_InZipFileAlreadyExists);
        EXPECT_EQ(ErrorOf([&] { zip.GetFile(std::string("docs/a.txt"), archive); }), Z::IE_Error_ZipNotOpened);
        // A buffer shorter than the size is refused before the entry is opened.
        YMemoryBuffer shortSource(a.data(), a.size(), true);
        EXPECT_EQ(ErrorOf([&] { zip.AddFile(shortSource, 6, std::string("short"), 0x20, date); }),
                  Z::IE_Error_InvalidParameter);
        Z::IZipFileInfo info;
        zip.GetZipInfo(info);
        // Only the two files count; the folder entry does not.
        EXPECT_EQ(info.m_FileCount, 2);
        zip.Close();
    }
    archive.Seek2(0);
    Z zip(false);
    zip.OpenForRead(archive);
    // An archive read from memory has no path, so a fixed name stands in for it.
    EXPECT_EQ(zip.GetZipFileName(), L"_buffer_");
    EXPECT_TRUE(zip.FileExists(std::wstring(L"DOCS\\A.TXT")));
    EXPECT_TRUE(zip.FileExists(std::string("/docs/a.txt")));
    EXPECT_FALSE(zip.FileExists(std::string("short")));
    EXPECT_EQ(zip.GetUncompressedFileSize(std::string("docs/sub/b.txt")), 100000u);
    // 100000 bytes in docs/sub/b.txt and 5 in docs/a.txt give 100005; without recursion just the 5
    // remain.
    EXPECT_EQ(zip.GetUncompressedDirSize(std::string("docs/"), true), 100005u);
    EXPECT_EQ(zip.GetUncompressedDirSize(std::string("docs/"), false), 5u);
    EXPECT_EQ(ErrorOf([&] { zip.GetUncompressedFileSize(std::string("")); }), Z::IE_Error_InvalidParameter);
    EXPECT_EQ(ErrorOf([&] { zip.GetUncompressedFileSize(std::string("nope")); }), Z::IE_Error_InZipFileDoesNotExist);

    std::vector<std::string> narrow;
    zip.GetFileList(std::string("docs/"), narrow, false, true);
    EXPECT_EQ(narrow, (std::vector<std::string>{"docs/a.txt"}));
    std::vector<std::wstring> wide;
    // The wide overload answers with backslashes and, for the same flags as the narrow call above,
    // also lists the subfolder.
    zip.GetFileList(std::wstring(L"docs\\"), wide, false, true);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"docs\\a.txt", L"docs\\sub\\"}));
    narrow.clear();
    zip.GetFileList(std::string("docs/"), narrow, true, true);
    EXPECT_EQ(narrow, (std::vector<std::string>{"docs/a.txt", "docs/sub/", "docs/sub/b.txt"}));

    YMemoryBuffer out;
    zip.GetFile(std::string("docs/sub/b.txt"), out);
    EXPECT_EQ(Bytes(out), std::string(100000, 'b'));

    Z sensitive(true);
    archive.Seek2(0);
    sensitive.OpenForRead(archive);
    EXPECT_FALSE(sensitive.FileExists(std::string("DOCS\\Readme.TXT")));
    EXPECT_TRUE(sensitive.FileExists(std::string("/Docs/a.txt")));
}

TEST_F(ZipFiles, AppendSeesExistingNamesAndWriteClosesFirst)
{
    std::wstring const name = In(L"a.zip");
    std::tm const date = Date(2020, 1, 2, 3, 4, 5);
    std::string const x = "x";
    {
        Z zip(false);
        // The flag false forbids replacing an existing file, which the last check in this block
        // relies on. Level -1 is zlib's default compression.
        zip.OpenForWrite(name, false, -1);
        YMemoryBuffer b(x.data(), 1, true);
        zip.AddFile(b, 1, std::string("one.txt"), 0x20, date);
        // Opening again closes the archive first: it is complete on disk.
        zip.OpenForWrite(In(L"b.zip"), false, -1);
        EXPECT_EQ(Shell("unzip -t '" + P("a.zip") + "'"), 0);
        EXPECT_EQ(ErrorOf([&] { zip.OpenForWrite(name, false, -1); }), Z::IE_Error_FileAlreadyExists);
    }
    Z zip(false);
    // Appending loads the names already in the archive, so ONE.txt collides with the one.txt
    // written in the earlier session.
    zip.OpenForAppend(name, -1);
    YMemoryBuffer b(x.data(), 1, true);
    EXPECT_EQ(ErrorOf([&] { zip.AddFile(b, 1, std::string("ONE.txt"), 0x20, date); }),
              Z::IE_Error_InZipFileAlreadyExists);
    b.Seek2(0);
    zip.AddFile(b, 1, std::string("two.txt"), 0x20, date);
    zip.Close();
    zip.OpenForRead(name);
    EXPECT_TRUE(zip.FileExists(std::string("one.txt")));
    EXPECT_TRUE(zip.FileExists(std::string("two.txt")));
    // Adding needs an archive opened for writing or appending; one that is open for reading counts
    // as not opened.
    EXPECT_EQ(ErrorOf([&] { zip.AddFile(b, 1, std::string("three"), 0x20, date); }), Z::IE_Error_ZipNotOpened);
    for (char const* bad : {"a/../x", "./x", "C:/x", "..\\x"})
    {
        YMemoryBuffer mem;
        Z w(false);
        w.OpenForWrite(mem, -1);
        // A buffer that is too short is refused with the same code as a bad name, so the byte is
        // made available again to leave the name as the only reason.
        b.Seek2(0);
        EXPECT_EQ(ErrorOf([&] { w.AddFile(b, 1, std::string(bad), 0x20, date); }), Z::IE_Error_InvalidParameter) << bad;
    }
}

// Our archives read by Info-ZIP and Python: contents, non-ASCII names, dates (clamped to what DOS dates hold).
TEST_F(ZipFiles, PeersReadOurArchives)
{
    ::mkdir(P("src").c_str(), 0755);
    ::mkdir(P("src/Ünïcode dir").c_str(), 0755);
    ::mkdir(P("src/empty").c_str(), 0755);
    WriteAll(P("src/plain.txt"), "plain text\n");
    // Long enough to be compared by size and CRC: 70000 times J plus "end" is 70003 bytes.
    WriteAll(P("src/Ünïcode dir/фото.jpg"), std::string(70000, 'J') + "end");
    WriteAll(P("src/zero"), "");
    // A link to a folder is not entered, and the archive being written is not added to itself.
    ASSERT_EQ(::symlink("..", P("src/up").c_str()), 0);
    {
        Z zip(false);
        zip.OpenForWrite(In(L"src\\out.zip"), true, 9);
        // The empty second argument puts the contents of src at the top of the archive, without a
        // "src/" prefix. The list expected below has neither the link "up" nor out.zip.
        zip.AddDir(In(L"src"), L"", true);
        // DOS dates begin in 1980, so a date in 1970 cannot be stored as it is; the script below
        // expects the year 1980.
        std::tm const old = Date(1970, 1, 1, 0, 0, 0);
        std::string const t = "time";
        YMemoryBuffer b(t.data(), t.size(), true);
        zip.AddFile(b, t.size(), std::string("old.txt"), 0x20, old);
        zip.Close();
    }
    std::string const archive = P("src/out.zip");
    ASSERT_EQ(Shell("unzip -t '" + archive + "'"), 0);
    ASSERT_EQ(Shell("mkdir '" + P("unzipped") + "' && cd '" + P("unzipped") + "' && unzip -q '" + archive + "'"), 0);
    std::vector<std::string> const got = Tree(P("unzipped"));
    std::vector<std::string> const expected = {
        "empty/", "old.txt=time", "plain.txt=plain text\n",
        "zero=",  "Ünïcode dir/", "Ünïcode dir/фото.jpg=70003:" + Crc("J", 70000, "end")};
    // Brings the list into the order Tree uses, so the comparison does not depend on how the
    // entries are written above.
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(got, sortedExpected);

    // Python: names flagged UTF-8 (folders too) and the dates as written.
    std::string const script = P("check.py");
    // Flag bit 0x800 marks a name as UTF-8. old.txt is skipped in the comparison because it came
    // from memory and has no source file. The exit codes 2 to 5 tell the failures apart when the
    // script is run by hand; the test only sees that the status is not 0.
    WriteAll(script, "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "for i in z.infolist():\n"
                     "    if not i.filename.isascii() and not i.flag_bits & 0x800: sys.exit(2)\n"
                     "    if i.is_dir() or i.filename == 'old.txt': continue\n"
                     "    if z.read(i) != open(sys.argv[2] + '/' + i.filename, 'rb').read(): sys.exit(3)\n"
                     "if z.getinfo('old.txt').date_time[0] != 1980: sys.exit(4)\n"
                     "if z.testzip() is not None: sys.exit(5)\n");
    EXPECT_EQ(Shell("python3 '" + script + "' '" + archive + "' '" + P("src") + "'"), 0);
}

// Archiving reads regular files only: a link planted in the folder (to another user's private key) and a FIFO are
// passed over by AddDir and refused by AddFile, neither followed nor waited on.
TEST_F(ZipFiles, ArchivingReadsRegularFilesOnly)
{
    ::mkdir(P("src").c_str(), 0755);
    ::mkdir(P("private").c_str(), 0700);
    WriteAll(P("private/key"), "secret");
    ::chmod(P("private/key").c_str(), 0600);
    WriteAll(P("src/plain.txt"), "plain");
    ASSERT_EQ(::symlink(P("private/key").c_str(), P("src/key").c_str()), 0);
    ASSERT_EQ(::mkfifo(P("src/pipe").c_str(), 0600), 0);
    // In a child process: a FIFO that is waited on ends it by its alarm.
    pid_t const child = ::fork();
    if (child == 0)
    {
        ::alarm(30);
        // Bit 2 is set when a link or pipe is not refused as expected, bit 4 when an exception
        // escapes; both together give 6. The child leaves through _exit, so the fixture's
        // destructor and the test report run in the parent alone.
        int code = 0;
        try
        {
            Z zip(false);
            zip.OpenForWrite(In(L"out.zip"), true, 9);
            zip.AddDir(In(L"src"), L"", true);
            for (std::wstring const name : {L"key", L"pipe"})
                if (ErrorOf([&] { zip.AddFile(In(L"src\\" + name), std::wstring(name)); }) !=
                    Z::IE_Error_FileDoesNotExist)
                    code |= 2;
            zip.Close();
        }
        catch (...)
        {
            code |= 4;
        }
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the alarm ended the child, this fails and names the signal. The message is built only on
    // failure, so WTERMSIG is not asked about a child that exited normally.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Z zip(false);
    zip.OpenForRead(In(L"out.zip"));
    std::vector<std::string> list;
    zip.GetFileList(std::string(), list, true, true);
    // The child finished this archive, and the link and the pipe have left no entry in it.
    EXPECT_EQ(list, std::vector<std::string>({"plain.txt"}));
}

// A tree packed by Info-ZIP (folders, an empty file, stored entries) comes out of GetDir as unzip makes it.
TEST_F(ZipFiles, GetDirOfAnInfoZipTree)
{
    ::mkdir(P("tree").c_str(), 0755);
    ::mkdir(P("tree/a").c_str(), 0755);
    ::mkdir(P("tree/a/b").c_str(), 0755);
    ::mkdir(P("tree/e").c_str(), 0755);
    WriteAll(P("tree/a/b/deep.bin"), std::string(50000, '\x01') + "tail");
    WriteAll(P("tree/a/empty"), "");
    WriteAll(P("tree/top.txt"), "top");
    // The option -0 stores the entries uncompressed, so both ways of holding data are covered. The
    // archives are written beside the tree, which keeps them out of what is being packed.
    ASSERT_EQ(Shell("cd '" + P("tree") + "' && zip -q -r -0 ../stored.zip . && zip -q -r ../deflated.zip ."), 0);
    // What unzip makes of the archive serves as the reference for both variants.
    ASSERT_EQ(Shell("mkdir '" + P("ref") + "' && cd '" + P("ref") + "' && unzip -q ../deflated.zip"), 0);
    for (std::wstring const& name : {std::wstring(L"stored.zip"), std::wstring(L"deflated.zip")})
    {
        Z zip(false);
        zip.OpenForRead(In(name));
        std::wstring const target = In(L"out_" + name);
        // Folders count as well: a/, a/b/, a/b/deep.bin, a/empty, e/ and top.txt make 6.
        EXPECT_EQ(zip.GetDir(std::string(), target, true, false), 6);
        // Copying character by character is enough because both names are plain ASCII.
        std::string const narrow(name.begin(), name.end());
        EXPECT_EQ(Tree(P("out_" + narrow)), Tree(P("ref")));
        // Again without overwrite: refused at once, nothing changed.
        EXPECT_EQ(ErrorOf([&] { zip.GetDir(std::string(), target, true, false); }), Z::IE_Error_FileAlreadyExists);
        // Without recursion only a/empty is taken; a/b/ and the file in it are left out.
        EXPECT_EQ(zip.GetDir(std::string("a/"), target + L"\\again", false, false), 1);
        EXPECT_EQ(Tree(P("out_" + narrow + "/again")), (std::vector<std::string>{"empty="}));
    }
}

// A folder is extracted whether it is named with its final slash or without, in any case and with a leading
// slash; names that only begin with the folder's name are taken too, below their rest.
TEST_F(ZipFiles, GetDirWithOrWithoutTheFinalSlash)
{
    using testsupport::ZipEntrySpec;
    auto entry = [](std::string const& name, std::string const& data) {
        ZipEntrySpec e;
        e.Name = name;
        e.Data = data;
        return e;
    };
    std::string const bytes = testsupport::BuildZip(
        {entry("docs/", ""), entry("docs/a.txt", "A"), entry("docs/sub/", ""), entry("docs/sub/b.txt", "B")});
    YMemoryBuffer buffer(bytes.data(), bytes.size(), true);
    Z zip(false);
    zip.OpenForRead(buffer);
    struct Row
    {
        char const* folder;
        bool recursive;
        int count;
        std::vector<std::string> tree;
    };
    std::vector<std::string> const all = {"a.txt=A", "sub/", "sub/b.txt=B"};
    // A recursive count includes the folder's own entry, which becomes the target itself: docs/,
    // a.txt, sub/ and b.txt make 4 while the tree shows 3 items. Without recursion only the file
    // counts.
    Row const rows[] = {
        {"docs/", true, 4, all},
        {"docs", true, 4, all},
        {"DOCS", true, 4, all},
        {"\\docs", true, 4, all},
        {"docs/sub", true, 2, {"b.txt=B"}},
        {"docs", false, 1, {"a.txt=A"}},
        {"docs/", false, 1, {"a.txt=A"}},
    };
    int n = 0;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(std::string(row.folder) + (row.recursive ? " recursive" : ""));
        // Each row gets a new target, since overwriting is off and files left by an earlier row
        // would be refused.
        std::string const target = "t" + std::to_string(n++);
        std::wstring const internal = In(std::wstring(target.begin(), target.end()));
        EXPECT_EQ(zip.GetDir(std::string(row.folder), internal, row.recursive, false), row.count);
        EXPECT_EQ(Tree(P(target)), row.tree);
        std::string const wide = row.folder;
        // The wide overload must give the same count and tree; the added "w" keeps its output
        // apart from the narrow one's.
        EXPECT_EQ(zip.GetDir(std::wstring(wide.begin(), wide.end()), internal + L"w", row.recursive, false), row.count);
        EXPECT_EQ(Tree(P(target + "w")), row.tree);
    }

    // "doc" also selects docs/..., below the rest of its name.
    EXPECT_EQ(zip.GetDir(std::string("doc"), In(L"prefix"), true, false), 4);
    // Three characters are cut from each name, so docs/sub/b.txt lands at s/sub/b.txt. The docs/
    // entry becomes the folder s/, which is why four items appear here and three in the rows
    // above.
    EXPECT_EQ(Tree(P("prefix")), (std::vector<std::string>{"s/", "s/a.txt=A", "s/sub/", "s/sub/b.txt=B"}));
}

// Hostile archives: each refused with its code, nothing written outside, nothing left behind.
TEST_F(ZipFiles, MaliciousArchivesAreRefused)
{
    using testsupport::ZipEntrySpec;
    std::string const payload(3000, 'p');
    auto entry = [&](std::string const& name) {
        ZipEntrySpec e;
        e.Name = name;
        e.Data = payload;
        e.Deflate = true;
        return e;
    };
    struct Row
    {
        char const* what;
        std::vector<ZipEntrySpec> entries;
        Z::IError code;
    };
    std::vector<Row> rows;
    // Each bad name comes after a good entry, so the refusal must also hold when the archive
    // starts out harmlessly. Both kinds of slash are tried.
    for (char const* name : {"../x", "..\\x", "/x", "//s/x", "a/../../x", "C:/x", "a/./x", "a//x"})
        rows.push_back({name, {entry("ok.txt"), entry(name)}, Z::IE_Error_InvalidParameter});
    // The length 3 is given because a text built from the pointer alone would stop at the zero
    // byte and be just "a".
    rows.push_back({"NUL in name", {entry("ok.txt"), entry(std::string("a\0b", 3))}, Z::IE_Error_InvalidParameter});
    ZipEntrySpec flipped = entry("flipped");
    flipped.FlipCrc = true;
    rows.push_back({"flipped CRC", {flipped}, Z::IE_Error_InZipReadFileFailed});
    // Stored uncompressed with 3000 bytes but declared as 3100, so the data runs out before the
    // promised size is reached.
    ZipEntrySpec shortEntry = entry("short");
    shortEntry.Deflate = false;
    shortEntry.OverrideSize = true;
    shortEntry.DeclaredSize = payload.size() + 100;
    rows.push_back({"short entry", {shortEntry}, Z::IE_Error_InZipReadFileFailed});
    ZipEntrySpec huge = entry("huge");
    huge.OverrideSize = true;
    // Declares 10 GiB for an entry whose data inflates to 3000 bytes.
    huge.DeclaredSize = 10ull << 30;
    rows.push_back({"declared 10 GiB", {entry("ok.txt"), huge}, Z::IE_Error_InZipReadFileFailed});
    std::vector<ZipEntrySpec> many;
    for (int i = 0; i < 5; ++i)
    {
        ZipEntrySpec e = entry("part" + std::to_string(i));
        e.OverrideSize = true;
        // Each entry declares 3670016000 bytes, which still fits a 32-bit size field; the five
        // together declare 18350080000.
        e.DeclaredSize = 3500ull << 20;
        many.push_back(e);
    }
    rows.push_back({"folder over its cap", many, Z::IE_Error_InZipReadFileFailed});
    ZipEntrySpec shared = entry("other");
    // The index 0 refers to "first" in the row below, so two entries lay claim to the same data.
    shared.ShareDataOf = 0;
    rows.push_back({"overlapping entries", {entry("first"), shared}, Z::IE_Error_InZipOpenfileFailed});
    ZipEntrySpec inflating = entry("inflating");
    inflating.OverrideSize = true;
    // The opposite of the short entry: 10 bytes are declared, but the data inflates to 3000.
    inflating.DeclaredSize = 10;
    rows.push_back({"inflates past its size", {inflating}, Z::IE_Error_InZipReadFileFailed});

    WriteAll(P("canary"), "canary");
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string const bytes = testsupport::BuildZip(row.entries);
        YMemoryBuffer buffer(bytes.data(), bytes.size(), true);
        Z zip(false);
        zip.OpenForRead(buffer);
        ::mkdir(P("target").c_str(), 0755);
        // The row with overlapping entries has one of this name too, and overwriting is allowed.
        // The loop below accepts only the old content, so that archive must be refused before its
        // first entry replaces the file.
        WriteAll(P("target/first"), "existing");
        EXPECT_EQ(ErrorOf([&] { zip.GetDir(std::string(), In(L"target"), true, true); }), row.code);
        std::vector<std::string> tree = Tree(P("target"));
        // Only entries checked sound before the bad one may have been written; the existing file survives
        // unless an entry legitimately replaced it, and no temporary is left.
        for (std::string const& item : tree)
            EXPECT_TRUE(item == "ok.txt=3000:" + Crc("p", 3000, "") || item == "first=existing") << item;
        EXPECT_EQ(ReadAll(P("canary")), "canary");
        // Seen from the target folder, "../x" would land exactly here.
        EXPECT_FALSE(testsupport::PathExists(P("x")));
        // Clears the target so that an ok.txt from this row cannot be taken for output of the
        // next.
        Shell("rm -rf '" + P("target") + "'");
    }

    // GetFile to disk: an existing file stays as it was on failure, with overwrite too.
    std::string const bytes = testsupport::BuildZip({flipped});
    YMemoryBuffer buffer(bytes.data(), bytes.size(), true);
    Z zip(false);
    zip.OpenForRead(buffer);
    WriteAll(P("kept"), "kept");
    {
        testsupport::LogCapture log;
        EXPECT_EQ(ErrorOf([&] { zip.GetFile(std::string("flipped"), In(L"kept"), true); }),
                  Z::IE_Error_InZipReadFileFailed);
    }
    EXPECT_EQ(ReadAll(P("kept")), "kept");
    // Lists the whole temporary folder, so a temporary file left beside the target by the failed
    // extraction would show up.
    EXPECT_EQ(Tree(m_Dir.Path()), (std::vector<std::string>{"canary=canary", "kept=kept"}));
}

TEST_F(ZipFiles, LinksBelowTheTargetAreNeverFollowedNorMade)
{
    using testsupport::ZipEntrySpec;
    ZipEntrySpec link;
    link.Name = "link";
    link.Data = "../outside";
    // The high byte 3 names Unix as the system that made the entry, which gives the Unix mode in
    // the external attributes its meaning. The low byte 20 stands for version 2.0 of the format.
    link.VersionMadeBy = (3 << 8) | 20;
    // Octal 0120777 is the mode of a symbolic link with all permission bits set.
    link.ExternalAttributes = testsupport::UnixAttributes(0120777);
    std::string const bytes = testsupport::BuildZip({link});
    YMemoryBuffer buffer(bytes.data(), bytes.size(), true);
    Z zip(false);
    zip.OpenForRead(buffer);

    // A symbolic-link entry becomes a plain file holding the link's text.
    EXPECT_EQ(zip.GetDir(std::string(), In(L"t1"), true, false), 1);
    struct stat st;
    // lstat does not follow links, so a link made by the extraction would be reported as one and
    // fail the next check.
    ASSERT_EQ(::lstat(P("t1/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadAll(P("t1/link")), "../outside");

    // An existing link in the target that leads out is not followed, for a folder or a file.
    ZipEntrySpec through;
    through.Name = "escape/x";
    through.Data = "through the link";
    ZipEntrySpec file;
    file.Name = "file";
    file.Data = "onto the link";
    // One archive per entry, so the folder link and the file link are tested separately:
    // "escape/x" would pass through a linked folder, "file" would be written onto a linked name.
    for (ZipEntrySpec const& e : {through, file})
    {
        std::string const b = testsupport::BuildZip({e});
        YMemoryBuffer mb(b.data(), b.size(), true);
        Z z(false);
        z.OpenForRead(mb);
        // Starts each pass anew. Removing t2 removes the links in it and not what they point to.
        Shell("rm -rf '" + P("t2") + "' '" + P("outside") + "'");
        ::mkdir(P("t2").c_str(), 0755);
        ::mkdir(P("outside").c_str(), 0755);
        ASSERT_EQ(::symlink("../outside", P("t2/escape").c_str()), 0);
        // outside/file does not exist, so a writer that followed this link would create it, and
        // the check below would find it.
        ASSERT_EQ(::symlink("../outside/file", P("t2/file").c_str()), 0);
        Z::IError const code = ErrorOf([&] { z.GetDir(std::string(), In(L"t2"), true, true); });
        // Both outcomes are accepted, refusing the entry or extracting it without following the
        // link. What counts is that nothing appears in the outside folder.
        EXPECT_TRUE(code == Z::IE_Error_DirCreationFailed || code == Z::IE_Error_NoError) << code;
        EXPECT_FALSE(testsupport::PathExists(P("outside/x")));
        EXPECT_FALSE(testsupport::PathExists(P("outside/file")));
    }
}
