/*
 * Drives YWindowsFile through opening, reading, writing, resizing and closing on real files in a
 * temporary folder. Results are checked through the object and, after Close, through the file on
 * disk. Refused calls throw, so Catch runs such a call and hands back the exception, whose code,
 * offset and system error the tests then inspect. Open modes are written as raw bits that M turns
 * into the enum type.
 */
#include "YFile/YWindowsFile.h"
#include "YLogger/YLogFile.h"

#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;
using Mode = YGenericFile::IEOpenMode;

namespace
{
// Lets the tests pass any combination of bits, including those that Open must refuse, such as 0.
Mode M(unsigned int bits)
{
    return static_cast<Mode>(bits);
}

// Runs f and returns a copy of the exception it throws. If f returns normally, the test is marked
// as failed and an exception with E_IOE_NotSet comes back, so the caller can go on. Exceptions of
// other types pass through.
YGenericFile::IException Catch(std::function<void()> const& f)
{
    try
    {
        f();
    }
    catch (YGenericFile::IException const& e)
    {
        return e;
    }
    ADD_FAILURE() << "no YGenericFile::IException";
    return YGenericFile::IException(std::wstring(), E_IOE_NotSet, "", 0);
}
} // namespace

TEST(YWindowsFile, OpenModesAreCheckedBeforeAnythingIsCreated)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("old.bin"), {1, 2, 3});
    struct Case
    {
        unsigned int mode;
        char const* name;
        EIOError code;
    };
    // Modes 0 and 0x420 are refused for their bits alone. 0x1 and 0x10 need a file that exists,
    // while 0x2 and 0x3 refuse one that does.
    Case const cases[] = {
        {0x0, "new.bin", E_IOE_InvalidOpenMode},   {0x20 | 0x400, "new.bin", E_IOE_InvalidOpenMode},
        {0x1, "new.bin", E_IOE_FileNotFound},      {0x2, "old.bin", E_IOE_FileAlreadyExists},
        {0x3, "old.bin", E_IOE_FileAlreadyExists}, {0x10, "new.bin", E_IOE_FileNotFound},
    };
    for (Case const& c : cases)
    {
        YWindowsFile f;
        YGenericFile::IException e = Catch([&] { f.Open(dir.Internal(c.name), M(c.mode)); });
        EXPECT_EQ(e.GetError(), c.code) << c.mode;
        EXPECT_STREQ(e.Message(), ToStr(c.code).c_str());
        EXPECT_STREQ(e.Function(), "OpenFirstStep");
        EXPECT_EQ(e.GetFileNameW(), dir.Internal(c.name));
        EXPECT_FALSE(f.IsOpen());
    }
    // Checked after all rows: no refused open may have created new.bin or touched old.bin.
    EXPECT_FALSE(testsupport::PathExists(dir.Path("new.bin")));
    EXPECT_EQ(ReadFileBytes(dir.Path("old.bin")), (Bytes{1, 2, 3}));

    YWindowsFile w;
    // 0xA is 0x2 with 0x8 added. The file that 0x2 refused above is now accepted and emptied.
    w.Open(dir.Internal("old.bin"), M(0xA));
    EXPECT_EQ(w.Size(), 0);
    // The refused second Open leaves the first one in force, since the Close that follows
    // succeeds.
    EXPECT_EQ(Catch([&] { w.Open(dir.Internal("old.bin"), M(0xA)); }).GetError(), E_IOE_FileAlreadyOpen);
    w.Close();
    EXPECT_EQ(Catch([&] { w.Close(); }).GetError(), E_IOE_FileNotOpen);

    YWindowsFile u;
    // 0x10 alone fails on a missing file, as the table shows. With 0x4 added the file is created,
    // empty and at position 0.
    u.Open(dir.Internal("created.bin"), M(0x14));
    EXPECT_EQ(u.Size(), 0);
    EXPECT_EQ(u.Tell(), 0);
}

namespace
{
// A file whose existence test answers "missing" after another writer has made the file, as happens when the other
// writer comes in between the test and the creation.
class RacedFile : public YWindowsFile
{
public:
    // planted is the path in the form that WriteFileBytes takes, while FileExists receives the
    // internal form.
    explicit RacedFile(std::string const& planted) : m_Planted(planted) {}
    // The base class answers first and the file is written afterwards, so the answer is out of
    // date by the time Open acts on it.
    bool FileExists(std::wstring const& path) override
    {
        bool const exists = YWindowsFile::FileExists(path);
        WriteFileBytes(m_Planted, {'t', 'h', 'e', 'i', 'r', 's'});
        return exists;
    }
    // The narrow form is overridden too, so that an Open with a narrow name meets the same race.
    bool FileExists(std::string const& path) override
    {
        bool const exists = YWindowsFile::FileExists(path);
        WriteFileBytes(m_Planted, {'t', 'h', 'e', 'i', 'r', 's'});
        return exists;
    }

private:
    std::string m_Planted;
};
} // namespace

// Opening for writing without overwrite creates the file exclusively: a file made by someone else after the
// existence test is reported as existing and kept; with overwrite it is replaced.
TEST(YWindowsFile, WritingWithoutOverwriteNeverReplacesAFileMadeMeanwhile)
{
    TempFolder dir;
    for (unsigned int const mode : {0x2u, 0x3u})
    {
        for (bool const wide : {true, false})
        {
            SCOPED_TRACE(std::to_string(mode) + (wide ? " wide" : " narrow"));
            // Each combination needs its own name, such as m2w.bin or m3n.bin. A file planted by
            // an earlier round would be found by the existence test, and the race would not take
            // place.
            std::string const name = "m" + std::to_string(mode) + (wide ? "w" : "n") + ".bin";
            RacedFile f(dir.Path(name));
            std::string narrow;
            // Casting character by character keeps the path intact only while it is plain ASCII.
            for (wchar_t c : dir.Internal(name))
                narrow += static_cast<char>(c);
            YGenericFile::IException const e = Catch([&] {
                if (wide)
                    f.Open(dir.Internal(name), M(mode));
                else
                    f.Open(narrow, M(mode));
            });
            EXPECT_EQ(e.GetError(), E_IOE_FileAlreadyExists);
            EXPECT_FALSE(f.IsOpen());
            EXPECT_EQ(ReadFileBytes(dir.Path(name)), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
        }
    }
    RacedFile o(dir.Path("over.bin"));
    o.Open(dir.Internal("over.bin"), M(0xA));
    // The six planted bytes are gone, so the file was emptied on opening.
    EXPECT_EQ(o.Size(), 0);
}

TEST(YWindowsFile, ShortReadsAndModeRefusals)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("four.bin"), {1, 2, 3, 4});
    YWindowsFile f;
    f.Open(dir.Internal("four.bin"), M(0x201));
    unsigned char buf[10];
    // Read insists on the full count. Ten bytes are asked for and four exist, so it throws, with
    // the offset and the position both after the fourth byte.
    YGenericFile::IException e = Catch([&] { f.Read(buf, 10); });
    EXPECT_EQ(e.GetError(), E_IOE_EOF);
    EXPECT_EQ(e.GetOffset(), 4);
    EXPECT_EQ(f.Tell(), 4);
    f.Seek(0, 0);
    // Read2 returns the count it got instead of throwing: 4, then 0 at the end of the file.
    EXPECT_EQ(f.Read2(buf, 10), 4u);
    EXPECT_EQ(f.Read2(buf, 10), 0u);
    EXPECT_EQ(Catch([&] { f.Write2(buf, 1); }).GetError(), E_IOE_NotOpenInWriteMode);
    EXPECT_EQ(Catch([&] { f.SetSize(1); }).GetError(), E_IOE_NotOpenInWriteMode);
    EXPECT_EQ(Catch([&] { f.SetFileDate(nullptr, nullptr, nullptr); }).GetError(), E_IOE_NotOpenInWriteMode);
    // Unlike the three calls above, Flush is accepted on a file opened for reading.
    f.Flush();
    f.Close();

    YWindowsFile w;
    w.Open(dir.Internal("w.bin"), M(0x2));
    EXPECT_EQ(Catch([&] { w.Read2(buf, 1); }).GetError(), E_IOE_NotOpenInReadMode);
}

TEST(YWindowsFile, SetSizeKeepsOrMovesThePosition)
{
    TempFolder dir;
    YWindowsFile f;
    f.Open(dir.Internal("s.bin"), M(0x3));
    Bytes data(600, 7);
    f.Write(data.data(), 600);
    f.Seek(0, 500);
    // Position 500 lies beyond the new size, so it is moved to the new end, 100, and the result is
    // false.
    EXPECT_FALSE(f.SetSize(100));
    EXPECT_EQ(f.Tell(), 100);
    f.Seek(0, 50);
    // Position 50 still lies inside the file, so it is kept and the result is true.
    EXPECT_TRUE(f.SetSize(100));
    EXPECT_EQ(f.Tell(), 50);
    unsigned char const x = 9;
    // Writing shows that the reported position is the real one: the byte must land at index 50 and
    // the size stay 100.
    f.Write2(&x, 1);
    f.Close();
    Bytes content = ReadFileBytes(dir.Path("s.bin"));
    ASSERT_EQ(content.size(), 100u);
    EXPECT_EQ(content[50], 9);

    YWindowsFile n;
    n.Open(dir.Internal("s.bin"), M(0x10));
    // A target before the start of the file is refused by the system, and the position stays where
    // it was.
    YGenericFile::IException e = Catch([&] { n.Seek(0, -1); });
    EXPECT_EQ(e.GetError(), E_IOE_IOError);
    EXPECT_EQ(e.GetIOError().m_ErrorType, YGenericFile::IException::IE_IOType_WN);
    EXPECT_EQ(n.Tell(), 0);
}

TEST(YWindowsFile, InternalPathNonAsciiNameAndFileDate)
{
    TempFolder dir;
    // Multibyte UTF-8 characters and a blank, so the wide path must be turned back into exactly
    // these bytes to find the file.
    std::string const name = "\xe5\x86\x99\xe7\x9c\x9f \xc3\xa9.heic";
    WriteFileBytes(dir.Path(name), {5, 6});
    YWindowsFile f;
    EXPECT_TRUE(f.FileExists(dir.Internal(name)));
    // A folder does not count as an existing file.
    EXPECT_FALSE(f.FileExists(dir.Internal()));
    f.Open(dir.Internal(name), M(0x10));
    EXPECT_EQ(f.Size(), 2);
    EXPECT_EQ(f.GetSectorSize(), 512u);
    FILETIME const when = platform::FileTimeFromUnix(1500000000, 0);
    // The third argument is the time of last write. The null pointers for the other two times are
    // accepted.
    f.SetFileDate(nullptr, nullptr, &when);
    f.Close();
    struct stat st;
    ASSERT_EQ(::stat(dir.Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);
}

TEST(YWindowsFile, ReplacingOpenKeepsDeleteOnClose)
{
    TempFolder dir;
    WriteFileBytes(dir.Path("t.bin"), {1});
    YWindowsFile f;
    // The file exists already, so this open replaces it. Deletion must apply to the replaced file
    // and happen at Close, not earlier.
    f.Open(dir.Internal("t.bin"), M(0xA | 0x400 | 0x800));
    EXPECT_TRUE(testsupport::PathExists(dir.Path("t.bin")));
    f.Close();
    EXPECT_FALSE(testsupport::PathExists(dir.Path("t.bin")));
}

TEST(YWindowsFile, FailedOpenReportsTheSystemError)
{
    TempFolder dir;
    YWindowsFile f;
    // No such file exists, so mode 0x2 passes its own check, and the creation then fails because
    // the parent folder is missing.
    YGenericFile::IException e = Catch([&] { f.Open(dir.Internal("missing\\x.bin"), M(0x2)); });
    EXPECT_EQ(e.GetError(), E_IOE_IOError);
    EXPECT_EQ(e.GetIOError().m_ErrorCode, 3);
    EXPECT_EQ(e.GetIOError().m_ErrorText, L"ERROR_PATH_NOT_FOUND");
    std::wstring const record = e.Format("T", "F", 1);
    std::wstring const tail = L"[Offset     - 0x0000000000000000]\r\n[WN IO Error  - (3) ERROR_PATH_NOT_FOUND]";
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail);
    EXPECT_NE(record.find(L"[File       - " + dir.Internal("missing\\x.bin") + L"]"), std::wstring::npos);
    EXPECT_FALSE(f.IsOpen());
}

TEST(YWindowsFile, ANarrowNameInTheRecordIsReadAsUtf8)
{
    TempFolder dir;
    std::wstring const wide = dir.Internal("r\u00E9sum\u00E9.heic");
    std::string narrow;
    // Builds the UTF-8 form by hand, so the expected name does not depend on the conversion being
    // tested.
    for (wchar_t c : wide)
    {
        if (c < 0x80)
            narrow += static_cast<char>(c);
        else
            narrow += "\xC3\xA9"; // the only other character is U+00E9
    }
    YWindowsFile f;
    YGenericFile::IException e = Catch([&] { f.Open(narrow, M(0x1)); });
    EXPECT_EQ(e.GetError(), E_IOE_FileNotFound);
    std::wstring const record = e.Format("T", "F", 1);
    // Reading the name byte by byte would turn each accented letter into two characters, and the
    // wide name would not be found.
    EXPECT_NE(record.find(L"[File       - " + wide + L"]"), std::wstring::npos) << YLogFile::ToUtf8(record);
    EXPECT_NE(e.UserMessageW().find(wide), std::wstring::npos);
}

TEST(YWindowsFile, FailuresAfterOpenAreLoggedAsWarnings)
{
    TempFolder dir;
    YWindowsFile f;
    f.Open(dir.Internal("a.bin"), M(0x3));
    testsupport::LogCapture capture;
    EXPECT_EQ(Catch([&] { f.Seek(0, -5); }).GetError(), E_IOE_IOError);
    // 131 is the Windows code ERROR_NEGATIVE_SEEK. The failure is reported twice, by the exception
    // and by a warning in the log.
    EXPECT_TRUE(capture.Contains("YWinFile - Seek - FAILED - (131) ", LOG_CH_WARNING));
}
