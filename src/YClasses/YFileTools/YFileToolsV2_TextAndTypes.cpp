// Text-file encodings, file-type names from the registry's class entries, and the extraction self-test.
#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YRegistry/YWinRegistry.h"
#include "YStringTools/YStringTools.h"
#include "win32/Registry.h"

#include <locale>

namespace
{
// Upper limit for the bytes that GetTextFileEncoding examines in a file without a byte-order mark.
constexpr unsigned long long SampleBytes = 100;

// Drops a multibyte character that the sample's end cut in two.
void DropCutCharacter(std::string& sample)
{
    std::size_t const size = sample.size();
    // Three bytes back are enough: a UTF-8 character has at most four, so a cut one leaves at most
    // three behind.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back)
    {
        unsigned char const c = static_cast<unsigned char>(sample[size - back]);
        // Continuation bytes have the bit pattern 10xxxxxx; the search goes on back to the byte
        // that starts the character.
        if ((c & 0xC0) == 0x80)
            continue;
        // The first byte tells how long the character should be. A sample ending in E2 82 finds E2
        // at back = 2 with length 3, so both bytes go. With E2 82 AC, back is 3 and nothing is
        // cut.
        std::size_t const length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            sample.resize(size - back);
        return;
    }
}

// Widens character by character without any decoding, so it suits plain ASCII literals only.
template <class Ch> std::basic_string<Ch> Ascii(char const* text)
{
    return std::basic_string<Ch>(text, text + std::char_traits<char>::length(text));
}

// Needs two registry reads: the extension's key gives a class name, and that class's key gives the
// type name. If the first fails, the second is not tried.
template <class Ch> bool ExtensionType(std::basic_string<Ch> extension, std::basic_string<Ch>& typeName)
{
    if (extension.empty())
        return false;
    // Accepts "txt" as well as ".txt"; the keys are looked up with the dot.
    if (extension[0] != Ch('.'))
        extension.insert(extension.begin(), Ch('.'));
    std::basic_string<Ch> const classes = Ascii<Ch>("SOFTWARE\\Classes\\");
    YWinRegistry registry(HKEY_LOCAL_MACHINE);
    std::basic_string<Ch> className;
    if (!registry.ReadString(classes + extension, std::basic_string<Ch>(), className, YWinRegistry::E_REG_Default))
        return false;
    return registry.ReadString(classes + className, std::basic_string<Ch>(), typeName, YWinRegistry::E_REG_Default);
}
} // namespace

// Returns 4 for the mark FF FE, 5 for FE FF, 2 for EF BB BF, 3 for text without a mark that passes
// as UTF-8, and 1 for anything else, including files under two bytes. 0 means EF BB without the
// third byte. Nothing is caught here, so exceptions from the file buffer reach the caller.
int YFileToolsV2::GetTextFileEncoding(std::wstring const& path)
{
    YFileBuffer file;
    file.OpenForRead(path);
    unsigned long long const size = file.Size();
    if (size < 2)
        return 1;
    unsigned short mark = 0;
    file.ReadTBE(mark);
    if (mark == 0xFFFE)
        return 4;
    if (mark == 0xFEFF)
        return 5;
    if (mark == 0xEFBB)
    {
        // A two-byte file has no third byte to read.
        if (size < 3)
            return 0;
        unsigned char third = 0;
        file.Read(&third, 1);
        return third == 0xBF ? 2 : 0;
    }
    // The mark test has consumed two bytes, which belong to the text when there is no mark.
    file.Seek2(0);
    std::string sample;
    file.ReadStr(sample, std::min(size, SampleBytes), false);
    // Only the 100-byte boundary may cut a character; a cut at the file's end is a damaged file.
    if (size > SampleBytes && sample.size() == SampleBytes)
        DropCutCharacter(sample);
    // This judges the sample only; bytes after the first 100 have no influence.
    return YStringTools::IsUTF8(sample) ? 3 : 1;
}

bool YFileToolsV2::GetFileExtensionType(std::wstring const& extension, std::wstring& typeName)
{
    return ExtensionType(extension, typeName);
}

bool YFileToolsV2::GetFileExtensionType(std::string const& extension, std::string& typeName)
{
    // Unlike the wide form, this one lowers the case first. The classic locale keeps the result
    // independent of the user's language settings and changes only ASCII letters.
    std::string lower = extension;
    std::locale const classic = std::locale::classic();
    for (char& c : lower)
        c = std::tolower(c, classic);
    return ExtensionType(lower, typeName);
}

bool YFileToolsV2::GetFileType(std::wstring const& path, std::wstring& typeName)
{
    std::wstring const extension = ExtractFileExtension(path, L'\\');
    // A path without an extension gives false and leaves typeName untouched.
    return !extension.empty() && GetFileExtensionType(extension, typeName);
}

bool YFileToolsV2::GetFileType(std::string const& path, std::string& typeName)
{
    std::string const extension = ExtractFileExtension(path, '\\');
    return !extension.empty() && GetFileExtensionType(extension, typeName);
}

// Checks nothing by itself: it logs what the path-splitting methods return for each sample, for a
// person to compare. The suffixes T and F in the labels give the boolean argument used.
void YFileToolsV2::Test_ExtractMethods()
{
    // Covers network, drive and relative paths with and without a trailing backslash, down to bare
    // prefixes and the empty string.
    static wchar_t const* const samples[] = {
        L"\\\\server\\share\\folder\\file.txt",
        L"\\\\server\\share\\folder\\",
        L"\\\\server\\share\\folder",
        L"\\\\server\\share\\",
        L"\\\\server\\share",
        L"\\\\server\\",
        L"\\\\server",
        L"\\\\",
        L"C:\\folder\\sub\\file.txt",
        L"C:\\folder\\sub\\",
        L"C:\\folder\\sub",
        L"C:\\folder\\",
        L"C:\\folder",
        L"C:\\",
        L"C:",
        L"..\\..\\..\\folder\\file.txt",
        L"..\\..\\..\\folder\\",
        L"..\\..\\..\\folder",
        L"",
        L"file.txt",
        L"\\file.txt",
        L"..\\file.txt",
        L"folder\\file.txt",
        L"folder\\",
        L"\\\\server\\share\\file.txt",
        L"C:\\file.txt",
        L"C:file.txt",
        L".\\file.txt",
    };
    for (wchar_t const* sample : samples)
    {
        std::wstring const path(sample);
        std::wstring out;
        YLogLine(LOG_CH_INFO) << "ORG    - " << path;
        // Cleared before each call so that no result can carry over from the one before.
        out.clear();
        YLogLine(LOG_CH_INFO) << "EFP-T  - " << ExtractFilePath(path, out, true, L'\\');
        out.clear();
        YLogLine(LOG_CH_INFO) << "EFP-F  - " << ExtractFilePath(path, out, false, L'\\');
        out.clear();
        YLogLine(LOG_CH_INFO) << "EBP-T  - " << ExtractBasePath(path, out, true, L'\\');
        out.clear();
        YLogLine(LOG_CH_INFO) << "EBP-F  - " << ExtractBasePath(path, out, false, L'\\');
        out.clear();
        YLogLine(LOG_CH_INFO) << "EEBP-T - " << ExtractExistingBasePath(path, out, true, L'\\');
        out.clear();
        YLogLine(LOG_CH_INFO) << "EEBP-F - " << ExtractExistingBasePath(path, out, false, L'\\');
        YLogLine(LOG_CH_INFO) << "--------";
    }
}
