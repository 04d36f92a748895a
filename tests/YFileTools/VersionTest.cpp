/*
 * Checks how file versions, language and description are read from version resources, first
 * through YFileToolsV2 and at the end through the Windows-style query functions themselves. Except
 * for the program's own module, the files are plain text and get their resource by registration
 * under their POSIX path, while YFileToolsV2 is asked with the internal path. The failure tests
 * push an error channel, capture the log and fill the outputs with marker values first, so that a
 * cleared output can be told from one left alone. A registration has to be made before the query
 * that relies on it.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "LogCapture.h"
#include "YProjectVersion.h"
#include "YVersion/YVersion.h"
#include "win32/PathEdge.h"
#include "win32/Version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace
{
using Y = YFileToolsV2;

// Sets the thread's error channel for one test and restores it.
struct ChannelGuard
{
    // The pop sits in the destructor, so it also runs when a fatal assertion leaves the test
    // early, and pushes and pops stay balanced on the thread.
    explicit ChannelGuard(unsigned long long channel) { Y::PushErrorLoggingChannel(channel); }
    ~ChannelGuard() { Y::PopErrorLoggingChannel(); }
};

class FileVersion : public ::testing::Test
{
protected:
    // A small text file in the temporary folder; its internal name.
    std::wstring Touch(std::string const& name)
    {
        // The stream is a temporary and closes here, so the file exists before its name is handed
        // out.
        std::ofstream(m_Dir.Path() + "/" + name) << "text";
        return m_Dir.Internal() + L"\\" + platform::Utf8ToUtf32(name);
    }
    // Registration and symlink need this form; the tested functions take the name that Touch
    // returns.
    std::string PosixOf(std::string const& name) const { return m_Dir.Path() + "/" + name; }

    // A resource with the given fixed versions and one translation.
    static platform::VersionResource Resource(DWORD fileMS, DWORD fileLS, DWORD productMS, DWORD productLS)
    {
        // Each DWORD packs two version parts, the upper 16 bits first: a file version of
        // 0x00010002 and 0x00030004 reads as 1.2.3.4.
        platform::VersionResource res;
        res.fixedInfo.dwFileVersionMS = fileMS;
        res.fixedInfo.dwFileVersionLS = fileLS;
        res.fixedInfo.dwProductVersionMS = productMS;
        res.fixedInfo.dwProductVersionLS = productLS;
        // Two little-endian 16-bit words, language before code page. The string table's key must
        // spell the same pair in hexadecimal, 0407 and 04e4, or the description is not found.
        res.translation = {0x07, 0x04, 0xE4, 0x04}; // 0x0407, 1252
        res.stringTables.push_back({L"040704e4", {{L"FileDescription", L"Beschreibung"}}});
        return res;
    }

    testsupport::TempFolder m_Dir;
};

// Gives the UTF-8 form of an internal name, which selects the narrow GetFileVersion overload.
std::string Narrow(std::wstring const& text)
{
    std::string out;
    platform::Utf32ToUtf8(text, out);
    return out;
}
} // namespace

TEST_F(FileVersion, OwnModuleAnswersTheProjectVersion)
{
    YVersion const expected(YProjectVersion::Number[0], YProjectVersion::Number[1], YProjectVersion::Number[2],
                            YProjectVersion::Number[3]);
    std::wstring const module = Y::GetModuleFileNameA();
    ASSERT_FALSE(module.empty());
    YVersion file, product;
    ASSERT_TRUE(Y::GetFileVersion(module, file, product));
    EXPECT_EQ(file, expected);
    EXPECT_EQ(product, expected);
    // The resource has room for four parts only, so the fifth stays unset.
    EXPECT_EQ(file.m_Extra, YVersion::Unset);
    EXPECT_EQ(file.ToStr2(true), YProjectVersion::Text);

    YVersion narrowFile, narrowProduct;
    ASSERT_TRUE(Y::GetFileVersion(Narrow(module), narrowFile, narrowProduct));
    EXPECT_EQ(narrowFile, expected);

    Y::ILanguage language{};
    ASSERT_TRUE(Y::GetFileLanguage(module.c_str(), language));
    // 0x0409 is US English and 1200 is the code page number of UTF-16.
    EXPECT_EQ(language.m_Language, 0x0409);
    EXPECT_EQ(language.m_CodePage, 1200);
    std::wstring description;
    ASSERT_TRUE(Y::GetFileDescription(module, description));
    EXPECT_FALSE(description.empty());
}

TEST_F(FileVersion, FileWithoutResource)
{
    std::wstring const name = Touch("notes.txt");
    testsupport::LogCapture log;
    ChannelGuard channel(16);

    // Wide: false, both cleared, no line, last error untouched.
    Y::SetLastError(4242);
    // Values other than the default prove that a failed call clears both outputs instead of
    // leaving old versions behind.
    YVersion file(9, 9, 9, 9, 9), product(8, 8, 8, 8, 8);
    EXPECT_FALSE(Y::GetFileVersion(name, file, product));
    EXPECT_EQ(file, YVersion());
    EXPECT_EQ(product, YVersion());
    EXPECT_EQ(file.m_Extra, YVersion::Unset);
    EXPECT_EQ(Y::GetLastError(), 4242u);
    EXPECT_TRUE(log.Lines().empty());

    // Narrow: 1813 is stored and logged with its code in hexadecimal.
    EXPECT_FALSE(Y::GetFileVersion(Narrow(name), file, product));
    EXPECT_EQ(Y::GetLastError(), 1813u);
    std::vector<std::wstring> const lines = log.Bare();
    ASSERT_EQ(lines.size(), 1u);
    // Both numbers are the same code: 0x715 is 7 * 256 + 21 = 1813. Unlike the wide overload, the
    // narrow one reports a file without a resource as an error.
    EXPECT_EQ(lines[0], L"Get file version (1) - FAILED - " + name + L" - win error - (1813) 0x00000715");
}

TEST_F(FileVersion, MissingFileFailsAtTheSizeQuery)
{
    std::wstring const name = m_Dir.Internal() + L"\\missing.dll";
    testsupport::LogCapture log;
    ChannelGuard channel(16);
    struct Case
    {
        bool wide;
        char const* line;
    };
    for (Case c : {Case{true, "Get file version (1) - FAILED - "}, Case{false, "Get file version (1) - FAILED - "}})
    {
        // Lines of the previous round would satisfy the check below, so the capture starts empty
        // for each overload.
        log.Clear();
        YVersion file, product;
        bool const ok =
            c.wide ? Y::GetFileVersion(name, file, product) : Y::GetFileVersion(Narrow(name), file, product);
        EXPECT_FALSE(ok);
        // 2 is ERROR_FILE_NOT_FOUND, which separates a missing file from the 1813 of a file
        // without a resource.
        EXPECT_EQ(Y::GetLastError(), 2u);
        EXPECT_TRUE(log.Contains(c.line));
    }
    // Language and description keep their old contents on failure, whereas GetFileVersion clears
    // its outputs; callers cannot treat the three alike.
    Y::ILanguage language{1, 2};
    EXPECT_FALSE(Y::GetFileLanguage(name.c_str(), language));
    EXPECT_TRUE(log.Contains("Get file language (1) - FAILED - "));
    std::wstring description = L"kept";
    EXPECT_FALSE(Y::GetFileDescription(name, description));
    EXPECT_TRUE(log.Contains("Get file description (1) - FAILED - "));
    EXPECT_EQ(description, L"kept");
    EXPECT_EQ(language.m_Language, 1);
}

TEST_F(FileVersion, AttachedResourceGivesItsVersionsLanguageAndDescription)
{
    std::wstring const name = Touch("lib.so");
    // The product version shows the edges of the 16-bit parts: 0x0005FFFF gives 5 and 65535, and 7
    // gives 0 and 7, hence 5.65535.0.7.
    ASSERT_TRUE(platform::RegisterVersionResource(PosixOf("lib.so"), Resource(0x00010002, 0x00030004, 0x0005FFFF, 7)));
    YVersion file, product;
    ASSERT_TRUE(Y::GetFileVersion(name, file, product));
    EXPECT_EQ(file, YVersion(1, 2, 3, 4));
    EXPECT_EQ(product, YVersion(5, 65535, 0, 7));
    EXPECT_EQ(product.m_Extra, YVersion::Unset);

    // The file itself is found through another name.
    ASSERT_EQ(::symlink(PosixOf("lib.so").c_str(), PosixOf("link.so").c_str()), 0);
    ASSERT_TRUE(Y::GetFileVersion(Narrow(m_Dir.Internal() + L"\\link.so"), file, product));
    EXPECT_EQ(file, YVersion(1, 2, 3, 4));

    Y::ILanguage language{};
    ASSERT_TRUE(Y::GetFileLanguage(name.c_str(), language));
    EXPECT_EQ(language.m_Language, 0x0407);
    EXPECT_EQ(language.m_CodePage, 1252);
    std::wstring description;
    ASSERT_TRUE(Y::GetFileDescription(name, description));
    EXPECT_EQ(description, L"Beschreibung");
    // The result also proves that the entry was still registered under this path.
    EXPECT_TRUE(platform::UnregisterVersionResource(PosixOf("lib.so")));
}

TEST_F(FileVersion, TranslationTableMissingOrShort)
{
    std::wstring const name = Touch("tables.so");
    testsupport::LogCapture log;
    ChannelGuard channel(16);
    // The same resource is damaged step by step; registering it again under the same path replaces
    // the earlier state.
    platform::VersionResource res = Resource(1, 2, 3, 4);

    // No table: both fail with their (4) lines.
    res.hasTranslation = false;
    ASSERT_TRUE(platform::RegisterVersionResource(PosixOf("tables.so"), res));
    Y::ILanguage language{11, 12};
    std::wstring description = L"kept";
    EXPECT_FALSE(Y::GetFileLanguage(name.c_str(), language));
    EXPECT_FALSE(Y::GetFileDescription(name, description));
    EXPECT_TRUE(log.Contains("Get file language (4) - FAILED - "));
    EXPECT_TRUE(log.Contains("Get file description (4) - FAILED - "));
    EXPECT_EQ(language.m_Language, 11);
    EXPECT_EQ(description, L"kept");

    // Shorter than one entry: the language fails without a line, the description with its (4) line.
    res.hasTranslation = true;
    // Two bytes hold a language but no code page, and one entry needs four.
    res.translation = {0x07, 0x04};
    ASSERT_TRUE(platform::RegisterVersionResource(PosixOf("tables.so"), res));
    log.Clear();
    EXPECT_FALSE(Y::GetFileLanguage(name.c_str(), language));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(Y::GetFileDescription(name, description));
    EXPECT_TRUE(log.Contains("Get file description (4) - FAILED - "));
    EXPECT_EQ(language.m_CodePage, 12);

    // A version block without fixed information: the root query fails.
    res.hasFixedInfo = false;
    ASSERT_TRUE(platform::RegisterVersionResource(PosixOf("tables.so"), res));
    log.Clear();
    // The marker version must be cleared even though the failure comes late, after the block
    // itself has been read.
    YVersion file(1, 1, 1, 1), product;
    EXPECT_FALSE(Y::GetFileVersion(name, file, product));
    EXPECT_EQ(file, YVersion());
    EXPECT_TRUE(log.Contains("Get file version (4) - FAILED - "));
    platform::UnregisterVersionResource(PosixOf("tables.so"));
}

TEST_F(FileVersion, OnlyTheFirstTranslationsDescriptionCounts)
{
    std::wstring const name = Touch("second.so");
    platform::VersionResource res = Resource(1, 2, 3, 4);
    // The first pair is 0x0409 with 1200, the second 0x0407 with 1252. The only string table
    // belongs to the second pair, so the lookup under the first finds nothing, and there is no
    // fallback to the next pair. This counts as an ordinary miss: false, no log line, output kept.
    res.translation = {0x09, 0x04, 0xB0, 0x04, 0x07, 0x04, 0xE4, 0x04};
    ASSERT_TRUE(platform::RegisterVersionResource(PosixOf("second.so"), res));
    testsupport::LogCapture log;
    ChannelGuard channel(16);
    std::wstring description = L"kept";
    EXPECT_FALSE(Y::GetFileDescription(name, description));
    EXPECT_EQ(description, L"kept");
    EXPECT_TRUE(log.Lines().empty());
    platform::UnregisterVersionResource(PosixOf("second.so"));
}

TEST(VersionBlock, QueriesWalkKeysAndRefuseMissingNodes)
{
    platform::VersionResource res;
    res.fixedInfo.dwFileVersionMS = 0x00020001;
    // Language 0x0409 and code page 0x04B0 form the key 040904b0 used by the string table below.
    res.translation = {0x09, 0x04, 0xB0, 0x04};
    res.stringTables.push_back({L"040904b0", {{L"ProductName", L"Name"}, {L"Comments", L""}}});
    testsupport::TempFolder dir;
    std::string const path = dir.Path() + "/blk";
    std::ofstream(path) << "x";
    ASSERT_TRUE(platform::RegisterVersionResource(path, res));
    std::wstring const wname = platform::PosixToInternalPath(path);
    // A value other than 0 shows that the size query really writes the handle.
    DWORD handle = 7;
    DWORD const size = ::GetFileVersionInfoSizeW(wname.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    // One byte less than the reported size must be refused rather than filled in part.
    EXPECT_FALSE(::GetFileVersionInfoW(wname.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(::GetFileVersionInfoW(wname.c_str(), 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &value, &length));
    // For the root block the length counts bytes; for the strings below it counts characters.
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(value)->dwSignature, VS_FFI_SIGNATURE);
    // The path differs in case from the registered key, so this also proves that keys are compared
    // without regard to case.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\stringfileinfo\\040904B0\\ProductName", &value, &length));
    // Four letters and the closing zero.
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(value)), L"Name");
    EXPECT_FALSE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\Missing", &value, &length));
    EXPECT_EQ(::GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    // The narrow block holds UTF-8 texts.
    std::string const nname = path;
    DWORD const nsize = ::GetFileVersionInfoSizeA(nname.c_str(), nullptr);
    std::vector<BYTE> nblock(nsize);
    ASSERT_TRUE(::GetFileVersionInfoA(nname.c_str(), 0, nsize, nblock.data()));
    ASSERT_TRUE(::VerQueryValueA(nblock.data(), "\\StringFileInfo\\040904b0\\ProductName", &value, &length));
    EXPECT_EQ(std::string(static_cast<char*>(value)), "Name");

    // Oversized texts cannot be described by the block's 16-bit lengths.
    res.stringTables[0].values.push_back({L"Big", std::wstring(20000, L'x')});
    EXPECT_FALSE(platform::RegisterVersionResource(path, res));
    platform::UnregisterVersionResource(path);
}
