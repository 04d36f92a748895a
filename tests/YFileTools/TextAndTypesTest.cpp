/*
 * Checks text encoding detection, file type names and the sample log written by
 * Test_ExtractMethods. Encoding rows are written byte for byte into a temporary folder and read
 * back through the internal path form. The type names are looked up twice, once with the
 * environment as it is and once with XDG_DATA_DIRS pointing at an empty folder, and both passes
 * must agree.
 */
#include "Environment.h"
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "YFile/YGenericFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
using Y = YFileToolsV2;

using testsupport::EnvGuard;
} // namespace

TEST(TextFileEncoding, Table)
{
    testsupport::TempFolder dir;
    // The 100th byte is C3 and the 101st is A9, so a check that stops at 100 bytes sees half a
    // character. That must still give 3, whereas a file that really ends in C3 gives 1.
    std::string const cut = std::string(99, 'a') + "\xC3\xA9" + "tail"; // é across the 100-byte boundary
    struct Row
    {
        // Rows with embedded zeros pass an explicit length, because construction from a plain
        // literal would stop at the first zero.
        std::string bytes;
        int code;
    } const rows[] = {
        {"\xEF\xBB\xBFtext", 2},
        {"\xEF\xBB\xBF", 2},
        {"\xEF\xBB", 0},
        {"\xEF\xBB\x41", 0},
        {"\xFF\xFE", 4},
        {std::string("\xFF\xFE\0\0", 4), 4},
        {std::string("\xFE\xFF\0\x41", 4), 5},
        {"a", 1},
        {"", 1},
        {"plain ascii text\r\n", 3},
        {"caf\xC3\xA9 au lait", 3},
        {"caf\xE9 au lait", 1},
        {std::string("A\0B\0", 4), 3},
        {cut, 3},
        {std::string(99, 'a') + "\xC3", 1},
    };
    int i = 0;
    for (Row const& row : rows)
    {
        std::string const name = "f" + std::to_string(i++);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the encoding is read.
        std::ofstream(dir.Path() + "/" + name, std::ios::binary) << row.bytes;
        EXPECT_EQ(Y::GetTextFileEncoding(dir.Internal() + L"\\" + std::wstring(name.begin(), name.end())), row.code)
            << name;
    }
    EXPECT_THROW(Y::GetTextFileEncoding(dir.Internal() + L"\\missing"), YGenericFile::IException);
}

TEST(FileTypes, NamesFromTheMimeDatabaseOrTheBuiltInTable)
{
    testsupport::TempFolder empty;
    for (bool database : {true, false})
    {
        // Declared outside the if so that the override lasts for the whole pass.
        std::unique_ptr<testsupport::EnvGuard> env;
        if (!database)
            env.reset(new testsupport::EnvGuard("XDG_DATA_DIRS", empty.Path()));
        for (std::wstring const& ext : {std::wstring(L"jpg"), std::wstring(L".jpg"), std::wstring(L"JPG")})
        {
            std::wstring name;
            EXPECT_TRUE(Y::GetFileExtensionType(ext, name));
            EXPECT_EQ(name, L"JPEG image");
        }
        std::string narrow;
        EXPECT_TRUE(Y::GetFileExtensionType(std::string(".JPG"), narrow));
        EXPECT_EQ(narrow, "JPEG image");
        std::wstring name = L"unchanged";
        EXPECT_FALSE(Y::GetFileExtensionType(std::wstring(), name));
        EXPECT_FALSE(Y::GetFileExtensionType(std::wstring(L"qqzzyy"), name));
        EXPECT_EQ(name, L"unchanged");
        EXPECT_TRUE(Y::GetFileType(std::wstring(L"C:\\a\\photo.JPG"), name));
        EXPECT_EQ(name, L"JPEG image");
        // The dot belongs to the folder a.b, so it must not be taken for an extension.
        EXPECT_FALSE(Y::GetFileType(std::wstring(L"C:\\a.b\\noext"), name));
        EXPECT_TRUE(Y::GetFileType(std::string("\\x\\y.png"), narrow));
        EXPECT_EQ(narrow, "PNG image");
    }
}

TEST(TestExtractMethods, WritesEverySample)
{
    testsupport::LogCapture log;
    Y::Test_ExtractMethods();
    std::vector<std::wstring> const lines = log.Bare(LOG_CH_INFO);
    // 28 samples of 8 lines make 224. The assertion also protects the indexing below.
    ASSERT_EQ(lines.size(), 28u * 8u);
    EXPECT_EQ(lines[0].substr(0, 9), L"ORG    - ");
    EXPECT_EQ(lines[7], L"--------");
}
