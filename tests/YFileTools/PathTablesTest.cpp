/*
 * Checks the path functions on strings alone, with no file touched. Tables pair each input with
 * the results expected from the extracting functions, and the same rows are run through wide,
 * narrow and in-place forms, which must agree. The later tests cover the repair of invalid names
 * and the length limits, where the result depends on which part of a path gives up characters.
 */
#include "YFileTools/YFileToolsV2.h"

#include <gtest/gtest.h>

namespace
{
std::string N(std::wstring const& w)
{
    return std::string(w.begin(), w.end());
}
using Y = YFileToolsV2;
} // namespace

TEST(FileToolsExtract, FolderAndBaseTable)
{
    struct Case
    {
        std::wstring path, pathKeep, pathNoKeep, baseKeep, baseNoKeep;
    } const cases[] = {
        {L"C:\\dir\\file.txt", L"C:\\dir\\", L"C:\\dir", L"C:\\", L"C:"},
        {L"C:\\dir\\", L"C:\\", L"C:", L"C:\\", L"C:"},
        {L"C:\\dir\\\\", L"C:\\dir\\", L"C:\\dir", L"C:\\", L"C:"},
        {L"C:\\file.txt", L"C:\\", L"C:", L"C:\\", L"C:"},
        {L"C:\\", L"C:\\", L"C:", L"C:\\", L"C:"},
        {L"C:", L"C:", L"C:", L"C:", L"C:"},
        {L"C:file.txt", L"C:", L"C:", L"C:", L"C:"},
        {L"file.txt", L"", L"", L"", L""},
        {L"dir\\sub\\", L"dir\\", L"dir", L"dir\\", L"dir"},
        {L"\\file.txt", L"\\", L"", L"\\", L""},
        {L"\\", L"\\", L"", L"\\", L""},
        {L"\\\\server", L"\\\\server", L"\\\\server", L"\\\\server", L"\\\\server"},
        {L"\\\\server\\share", L"\\\\server\\share", L"\\\\server\\share", L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\server\\share\\", L"\\\\server\\share", L"\\\\server\\share\\",
         L"\\\\server\\share"},
        {L"\\\\server\\share\\file.txt", L"\\\\server\\share\\", L"\\\\server\\share", L"\\\\server\\share\\",
         L"\\\\server\\share"},
        {L"\\\\server\\share\\dir\\file.txt", L"\\\\server\\share\\dir\\", L"\\\\server\\share\\dir",
         L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"\\\\?\\C:\\dir\\file.txt", L"\\\\?\\C:\\dir\\", L"\\\\?\\C:\\dir", L"\\\\?\\C:\\", L"\\\\?\\C:"},
        {L"", L"", L"", L"", L""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(N(c.path));
        EXPECT_EQ(Y::ExtractFilePath(c.path, true, L'\\'), c.pathKeep);
        EXPECT_EQ(Y::ExtractFilePath(c.path, false, L'\\'), c.pathNoKeep);
        EXPECT_EQ(Y::ExtractBasePath(c.path, true, L'\\'), c.baseKeep);
        EXPECT_EQ(Y::ExtractBasePath(c.path, false, L'\\'), c.baseNoKeep);
        // Narrow twins and in-place forms writing into the path itself agree.
        std::string const narrow = N(c.path);
        EXPECT_EQ(Y::ExtractFilePath(narrow, true, '\\'), N(c.pathKeep));
        std::wstring self = c.path;
        // Source and target are the same string here, and the result must be the one separate
        // strings would give.
        Y::ExtractFilePath(self, self, false, L'\\');
        EXPECT_EQ(self, c.pathNoKeep);
        // The call before overwrote the path, so it has to be set again.
        self = c.path;
        Y::ExtractBasePath(self, self, true, L'\\');
        EXPECT_EQ(self, c.baseKeep);
    }
}

TEST(FileToolsExtract, NameAndExtensionTable)
{
    struct Case
    {
        std::wstring path, name, ext, noExt, folder, splitName, splitExt;
    } const cases[] = {
        {L"C:\\dir\\file.txt", L"file.txt", L"txt", L"file", L"C:\\dir\\", L"file", L"txt"},
        {L"C:\\dir\\archive.tar.gz", L"archive.tar.gz", L"gz", L"archive.tar", L"C:\\dir\\", L"archive.tar", L"gz"},
        {L"C:\\dir\\", L"", L"", L"", L"C:\\dir\\", L"", L""},
        {L"C:\\my.dir\\file", L"file", L"", L"file", L"C:\\my.dir\\", L"file", L""},
        {L"C:\\dir\\.profile", L".profile", L"profile", L".profile", L"C:\\dir\\", L".profile", L""},
        {L"file.", L"file.", L"", L"file", L"", L"file", L""},
        {L"file", L"file", L"", L"file", L"", L"file", L""},
        {L"C:file.txt", L"C:file.txt", L"txt", L"C:file", L"", L"C:file", L"txt"},
        {L"\\\\server", L"server", L"", L"server", L"\\\\", L"server", L""},
        {L"", L"", L"", L"", L"", L"", L""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(N(c.path));
        EXPECT_EQ(Y::ExtractFileName(c.path, L'\\'), c.name);
        EXPECT_EQ(Y::ExtractFileExtension(c.path, L'\\'), c.ext);
        EXPECT_EQ(Y::ExtractFileNameNoExt(c.path, L'\\'), c.noExt);
        EXPECT_EQ(Y::ExtractFileNameNoExt(N(c.path), '\\'), N(c.noExt));
        // Filled beforehand, so that a part the path lacks must be cleared and not just left
        // alone.
        std::wstring name = L"x", ext = L"y";
        EXPECT_EQ(Y::ExtractFileNameAndExt(c.path, name, ext, L'\\'), c.folder);
        EXPECT_EQ(name, c.splitName);
        EXPECT_EQ(ext, c.splitExt);
        std::wstring self = c.path;
        Y::ExtractFileExtension(self, self, L'\\');
        EXPECT_EQ(self, c.ext);
    }
}

TEST(FileToolsExtract, OnlyTheGivenDelimiterCounts)
{
    // With the backslash as delimiter a slash is an ordinary character of the name.
    EXPECT_EQ(Y::ExtractFileName(std::wstring(L"a/b\\c/d"), L'\\'), L"c/d");
    EXPECT_EQ(Y::ExtractFileName(std::string("/tmp/a.b/IMG"), '/'), "IMG");
    EXPECT_EQ(Y::ExtractFileExtension(std::string("/tmp/a.b/IMG"), '/'), "");
}

TEST(FileToolsExtract, AppendDirDelim)
{
    EXPECT_EQ(Y::AppendDirDelim(L"C:\\dir", L'\\'), L"C:\\dir\\");
    EXPECT_EQ(Y::AppendDirDelim(L"C:\\dir\\", L'\\'), L"C:\\dir\\");
    // An empty path does not stay empty: it becomes a lone delimiter.
    EXPECT_EQ(Y::AppendDirDelim(L"", L'\\'), L"\\");
}

TEST(FileToolsValidNames, MakeValidUNCTable)
{
    // A colon stays only after the drive letter, and a slash is replaced like any invalid
    // character. Dots and spaces at the end of a component go, and a component left empty goes
    // with its delimiter, so C:\a\..\b becomes C:\a\b and not C:\b. Device names get the
    // replacement before their extension: lpt1.log becomes lpt1_.log. COM10 and con.tar.gz are not
    // taken for device names.
    struct Case
    {
        std::wstring in, out;
    } const cases[] = {
        {L"C:\\a<b>\\c?.txt", L"C:\\a_b_\\c_.txt"},
        {L"C:\\x\\a:b", L"C:\\x\\a_b"},
        {L"dir/x", L"dir_x"},
        {L"C:", L"C:"},
        {L"C:\\", L"C:\\"},
        {L"", L""},
        {L"\\", L""},
        {L"C:\\a\\\\b\\", L"C:\\a\\b\\"},
        {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"C:\\a\\..\\b", L"C:\\a\\b"},
        {L"C:\\a.\\b ", L"C:\\a\\b"},
        {L"C:\\a\\...", L"C:\\a\\"},
        {L"C:\\dir\\CON", L"C:\\dir\\CON_"},
        {L"C:\\dir\\lpt1.log", L"C:\\dir\\lpt1_.log"},
        {L"C:\\dir\\clock$", L"C:\\dir\\clock$_"},
        {L"C:\\dir\\COM10", L"C:\\dir\\COM10"},
        {L"C:\\dir\\con.tar.gz", L"C:\\dir\\con.tar.gz"},
        {L"\\tmp\\a b\\\u00e9t\u00e9.jpg", L"\\tmp\\a b\\\u00e9t\u00e9.jpg"},
    };
    for (auto const& c : cases)
    {
        std::wstring path = c.in;
        Y::MakeValidUNC(path, L'_');
        EXPECT_EQ(path, c.out) << N(c.in);
    }
}

TEST(FileToolsValidNames, FileNameReplacementRules)
{
    std::wstring name;
    // An empty name must become something, and a dot would itself be trimmed from the end, so the
    // result is an underscore.
    Y::MakeValidUNCFileName(name, L'.');
    EXPECT_EQ(name, L"_");
    name = L"a?";
    // A space in place of the ? would end the name, where spaces are trimmed, so only the a is
    // left.
    Y::MakeValidUNCFileName(name, L' ');
    EXPECT_EQ(name, L"a");
    name = L"con";
    Y::MakeValidUNCFileName(name, L'_');
    EXPECT_EQ(name, L"con_");
    EXPECT_TRUE(Y::IsValidUNCChar(L'\u00e9'));
    EXPECT_FALSE(Y::IsValidUNCChar(L'\u001f'));
    EXPECT_FALSE(Y::IsValidUNCChar(L'|'));
    // The narrow form refuses this byte, although the wide form accepts the character with the
    // same number.
    EXPECT_FALSE(Y::IsValidUNCChar(static_cast<char>(0xE9)));
    EXPECT_TRUE(Y::IsValidUNCChar('a'));
    std::wstring text = L"a\\b:c";
    Y::ReplaceNonUNCChars_ButDelimiter(text, L'-');
    EXPECT_EQ(text, L"a\\b-c");
}

TEST(FileToolsValidNames, LengthLimitOf245)
{
    // 300-character name: first cut to 245, then the whole path loses 5 more.
    std::wstring path = L"C:\\d\\" + std::wstring(296, L'x') + L".txt";
    Y::MakeValidUNC(path, L'_');
    EXPECT_EQ(path, L"C:\\d\\" + std::wstring(236, L'x') + L".txt");
    EXPECT_EQ(path.size(), 245u);

    // 3 + 238 + 4 is exactly 245: nothing is cut and the result is false. One more y makes it
    // true.
    std::wstring exact = L"C:\\" + std::wstring(238, L'y') + L".txt";
    ASSERT_EQ(exact.size(), 245u);
    EXPECT_FALSE(Y::MakeValidUNC_LimitTotalPathLength(exact, 245));
    std::wstring over = L"C:\\" + std::wstring(239, L'y') + L".txt";
    EXPECT_TRUE(Y::MakeValidUNC_LimitTotalPathLength(over, 245));
    EXPECT_EQ(over, L"C:\\" + std::wstring(238, L'y') + L".txt");

    // A trailing delimiter: the last folder loses characters from its end, dots and all.
    std::wstring folder = L"C:\\" + std::wstring(120, L'a') + L"." + std::wstring(130, L'b') + L"\\";
    // 3 + 120 + 1 + 130 + 1 is 255, so ten b go. The dot does not make the b part an extension to
    // be spared.
    EXPECT_TRUE(Y::MakeValidUNC_LimitTotalPathLength(folder, 245));
    EXPECT_EQ(folder, L"C:\\" + std::wstring(120, L'a') + L"." + std::wstring(120, L'b') + L"\\");

    // A network path keeps its server name whole.
    std::wstring unc = L"\\\\" + std::wstring(250, L's') + L"\\a\\b";
    // At 256 characters the path stays over the limit, because the server name may not be cut to
    // meet it.
    Y::MakeValidUNC_LimitTotalPathLength(unc, 245);
    EXPECT_EQ(unc, L"\\\\" + std::wstring(250, L's') + L"\\a\\b");
}

TEST(FileToolsValidNames, ComponentLimitsAndWalkers)
{
    // The folder is cut to 8 characters. The file gets 12 with its extension, so .jpeg takes 5 and
    // 7 are left for photo_o.
    std::wstring path = L"C:\\abcdefghijk\\photo_of_summer.jpeg";
    EXPECT_TRUE(Y::MakeValidUNC_LimitLengthOfPathComponents(path, 8, 12));
    EXPECT_EQ(path, L"C:\\abcdefgh\\photo_o.jpeg");
    std::wstring prefixed = L"\\\\?\\C:\\x";
    EXPECT_FALSE(Y::MakeValidUNC_LimitLengthOfPathComponents(prefixed, 8, 12));
    EXPECT_EQ(prefixed, L"\\\\?\\C:\\x");

    std::wstring const back = L"a\\bcd";
    // Walking back starts one past the last character, at the length of the string; each call
    // moves the position on, and false means the start was reached.
    int pos = 5;
    std::wstring component;
    ASSERT_TRUE(Y::MakeValidUNC_GetPathComponent_Back(back, pos, component));
    EXPECT_EQ(component, L"bcd");
    ASSERT_TRUE(Y::MakeValidUNC_GetPathComponent_Back(back, pos, component));
    EXPECT_EQ(component, L"a");
    EXPECT_FALSE(Y::MakeValidUNC_GetPathComponent_Back(back, pos, component));

    std::wstring const unc = L"\\\\server\\share\\f";
    // Walking forward starts at 0, and the empty pieces between the leading backslashes are not
    // returned as components.
    unsigned long long fwd = 0;
    std::vector<std::wstring> parts;
    while (Y::MakeValidUNC_GetPathComponent(unc, fwd, component))
        parts.push_back(component);
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"server", L"share", L"f"}));
}
