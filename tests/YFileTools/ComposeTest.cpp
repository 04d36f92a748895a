/*
 * Checks the functions of YFileToolsV2 that split, join and convert paths, mostly with tables of
 * inputs and expected results. Nearly all of the paths are plain text and need no file on disk.
 * The last test differs: it depends on the working directory of the process, which it changes and
 * puts back. Rows that fail are named by their text, converted to UTF-8 by N.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

// Also supplies the inputs and expected results for the narrow overloads in the URI test.
std::string N(std::wstring const& w)
{
    std::string out;
    platform::Utf32ToUtf8(w, out);
    return out;
}

// Ties the logging channel to a scope, so a test can make one call before the guard and one under
// it.
struct ChannelGuard
{
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};
} // namespace

TEST(FileToolsCompose, DriveLetter)
{
    // A letter of 0 means that none was found. A colon in second place is needed, but the
    // character before it may be a digit, as "1:" shows. One outside the narrow range gives 0.
    struct Case
    {
        std::wstring path;
        char letter;
    } const cases[] = {
        {L"d:\\x", 'd'}, {L"Z:", 'Z'}, {L"1:", '1'}, {L"\\\\server", 0}, {L"Z", 0}, {L"", 0}, {L"\x1234:", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Y::ExtractDriveLetter(c.path), c.letter) << N(c.path);
}

TEST(FileToolsCompose, ExplodeTable)
{
    // A delimiter at the end adds no empty part, while a doubled one inside does. The long path
    // prefix is dropped, and its UNC form turns back into a first part with two backslashes,
    // "\\server". An empty path gives one empty part.
    struct Case
    {
        std::wstring path;
        wchar_t delimiter;
        std::vector<std::wstring> parts;
    } const cases[] = {
        {L"C:\\dir\\file.txt", L'\\', {L"C:", L"dir", L"file.txt"}},
        {L"C:\\dir\\", L'\\', {L"C:", L"dir"}},
        {L"\\\\?\\C:\\dir", L'\\', {L"C:", L"dir"}},
        {L"\\\\?\\UNC\\server\\share", L'\\', {L"\\\\server", L"share"}},
        {L"\\\\server\\share\\dir", L'\\', {L"\\\\server", L"share", L"dir"}},
        {L"\\dir\\x", L'\\', {L"dir", L"x"}},
        {L"C:\\a\\\\b", L'\\', {L"C:", L"a", L"", L"b"}},
        {L"", L'\\', {L""}},
        {L"/home/u/a b", L'/', {L"home", L"u", L"a b"}},
    };
    for (auto const& c : cases)
    {
        // The old entry shows that the result replaces what the vector held.
        std::vector<std::wstring> parts{L"stale"};
        Y::ExplodeFilePath(c.path, parts, c.delimiter);
        EXPECT_EQ(parts, c.parts) << N(c.path);
    }
}

TEST(FileToolsCompose, RelativeNamesTable)
{
    std::wstring const p = L"c:\\Dir1\\Dir2X";
    // cs and ci are the results with and without regard to case. A base that is not a whole folder
    // of the path gives the full path back: "c:\Dir1\Dir2" begins the text of "c:\Dir1\Dir2X", but
    // the match ends inside a name.
    struct Case
    {
        std::wstring base, cs, ci;
    } const cases[] = {
        {L"c:\\Dir1\\Dir2", p, p},
        {L"", p, p},
        {L"c:", L"Dir1\\Dir2X", L"Dir1\\Dir2X"},
        {L"c:\\", L"Dir1\\Dir2X", L"Dir1\\Dir2X"},
        {L"c:\\Dir1", L"Dir2X", L"Dir2X"},
        {L"c:\\Dir1\\", L"Dir2X", L"Dir2X"},
        {L"c:\\Dir1\\Dir2\\filename.ext", p, p},
        {L"C:\\", p, L"Dir1\\Dir2X"},
        {L"C:\\dir1", p, L"Dir2X"},
        {L"C:\\dir1\\", p, L"Dir2X"},
        {L"C:\\dir1\\Dir2", p, p},
        {L"C:\\Dir1\\Dir2\\Filename.ext", p, p},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(Y::GetRelativeFileNameCS(c.base, p, L'\\'), c.cs) << N(c.base);
        EXPECT_EQ(Y::GetRelativeFileNameCI(c.base, p, L'\\'), c.ci) << N(c.base);
    }
    EXPECT_EQ(Y::GetRelativeFileNameCS(L"C:\\Dir1", L"C:\\Dir1", L'\\'), L"");
    EXPECT_EQ(Y::GetRelativeFileNameCS(L"C:\\Dir1", L"C:\\Dir1\\", L'\\'), L"");
    // The base is longer than the name by its last delimiter, so it does not match and the full
    // name is returned.
    EXPECT_EQ(Y::GetRelativeFileNameCS(L"C:\\Dir1\\", L"C:\\Dir1", L'\\'), L"C:\\Dir1");
    // Case is ignored only for matching. The result keeps the spelling of the name.
    EXPECT_EQ(Y::GetRelativeFileNameCI(L"/HOME/u", L"/home/u/Ä.jpg", L'/'), L"Ä.jpg");
}

TEST(FileToolsCompose, SelfTestWritesBothPasses)
{
    testsupport::LogCapture log;
    Y::Test_GetRelativeFileName();
    std::vector<std::wstring> const lines = log.Bare(2);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], L"0 - c:\\Dir1\\Dir2 - c:\\Dir1\\Dir2X");
    EXPECT_EQ(lines[4], L"4 - c:\\Dir1 - Dir2X");
    EXPECT_EQ(lines[8], L"8 - C:\\ - c:\\Dir1\\Dir2X");
    EXPECT_EQ(lines[13 + 8], L"8 - C:\\ - Dir1\\Dir2X");
}

TEST(FileToolsCompose, ComposeAndAppendTable)
{
    // A delimiter is added only if the folder lacks one, but the dot before the extension is added
    // even when the extension brings its own, hence "a..txt". A replacement of 0 leaves the
    // question mark in place.
    struct Case
    {
        std::wstring folder, name, ext;
        wchar_t replacement;
        std::wstring result;
    } const cases[] = {
        {L"", L"a", L"txt", L'_', L"a.txt"},
        {L"C:\\x", L"a", L"", L'_', L"C:\\x\\a"},
        {L"C:\\x\\", L"a", L".txt", L'_', L"C:\\x\\a..txt"},
        {L"C:\\x", L"a?b", L"txt", 0, L"C:\\x\\a?b.txt"},
        {L"C:\\x", L"a?b", L"txt", L'_', L"C:\\x\\a_b.txt"},
        {L"\\tmp\\a.b", L"IMG 1", L"heic", L'_', L"\\tmp\\a.b\\IMG 1.heic"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Y::ComposeFileName(c.folder, c.name, c.ext, c.replacement, L'\\'), c.result) << N(c.result);

    // The addition goes in front of the extension. With no file name in the path it becomes the
    // name.
    EXPECT_EQ(Y::AppendFileName(L"C:\\Pics\\a.jpg", L"_small", L'_'), L"C:\\Pics\\a_small.jpg");
    EXPECT_EQ(Y::AppendFileName(L"C:\\Pics\\", L"x", L'_'), L"C:\\Pics\\x");

    testsupport::LogCapture log;
    // An empty addition gives an empty result, not the unchanged path.
    EXPECT_EQ(Y::AppendFileName(L"C:\\Pics\\", L"", L'_'), L"");
    EXPECT_TRUE(log.Lines().empty());
    ChannelGuard channel(64);
    EXPECT_EQ(Y::ComposeFileName(L"C:\\x", L"", L"txt", L'_', L'\\'), L"");
    EXPECT_EQ(log.Bare(64), std::vector<std::wstring>{L"Create file name - FAILED - file name is empty"});
}

TEST(FileToolsCompose, FileURITable)
{
    // Only the delimiters change and nothing is percent-encoded. A path that starts with a
    // delimiter ends up with four slashes, and text that is a file URI already stays as it is.
    struct Case
    {
        std::wstring path, uri;
    } const toURI[] = {
        {L"C:\\dir\\a b.txt", L"file:///C:/dir/a b.txt"},
        {L"/tmp/x", L"file:////tmp/x"},
        {L"file:///C:/x", L"file:///C:/x"},
        {L"a%#ü.jpg", L"file:///a%#ü.jpg"},
        {L"\\home\\u\\a.b\\IMG.heic", L"file:////home/u/a.b/IMG.heic"},
    };
    for (auto const& c : toURI)
    {
        EXPECT_EQ(Y::FilePathToFileURI(c.path), c.uri) << N(c.path);
        EXPECT_EQ(Y::FilePathToFileURI(N(c.path)), N(c.uri));
    }
    // The expected path comes first in each row. "%20" is not decoded, text without the leading
    // slashes is returned as it is, and a URI that already holds a backslash keeps its other
    // slashes.
    Case const toPath[] = {
        {L"C:\\dir\\a%20b.txt", L"file:///C:/dir/a%20b.txt"},
        {L"C:\\x", L"///C:/x"},
        {L"D:/x", L"D:/x"},
        {L"C:\\dir/x", L"file:///C:\\dir/x"},
        {L"///", L"///"},
        {L"", L"file:///"},
    };
    for (auto const& c : toPath)
    {
        EXPECT_EQ(Y::FileURIToFilePath(c.uri), c.path) << N(c.uri);
        EXPECT_EQ(Y::FileURIToFilePath(N(c.uri)), N(c.path));
    }
    // With both delimiters present the backslash wins. With neither, the second argument is
    // returned.
    EXPECT_EQ(Y::GetDirDelim(std::wstring(L"a/b\\c"), L'|'), L'\\');
    EXPECT_EQ(Y::GetDirDelim(std::string("a/b"), '|'), '/');
    EXPECT_EQ(Y::GetDirDelim(std::string("ab"), '|'), '|');
}

TEST(FileToolsCompose, RelativeToAbsolute)
{
    testsupport::TempFolder dir;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // Both results are taken before the old directory is restored and checked only afterwards, so
    // a failing check cannot leave the process in the temporary folder. The folder "sub" is never
    // created; the step into it and back is simply folded away.
    std::wstring const full = Y::RelativeToAbsolutePath(L"sub\\..\\a.b\\x.jpg");
    std::wstring const dot = Y::RelativeToAbsolutePath(L".");
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(full, dir.Internal() + L"\\a.b\\x.jpg");
    EXPECT_EQ(dot, dir.Internal());
    // A path of 301 characters comes back unchanged, neither cut nor emptied.
    std::wstring const tooLong = L"\\" + std::wstring(300, L'a');
    EXPECT_EQ(Y::RelativeToAbsolutePath(tooLong), tooLong);
}
