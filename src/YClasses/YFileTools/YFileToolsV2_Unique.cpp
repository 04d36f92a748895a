// Unique file and folder names.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"

#include <cstdlib>

namespace
{
// Tests the disk first, then the optional set. With exactCase off the name is lowered but the set
// is not, so the set must already hold lower-case names or a clash goes unnoticed.
bool Free(std::set<std::wstring> const* taken, bool exactCase, std::wstring const& name)
{
    if (yfiletools::Taken(name))
        return false;
    if (taken == nullptr)
        return true;
    return taken->count(exactCase ? name : YStringTools::ToLowerCase(name)) == 0;
}

// number holds the highest number to try on entry and the number used on return, 0 when path
// itself was free. On failure an empty string comes back and number keeps its value. With prefix
// "_", no suffix and firstNumber 1, a taken C:\d\a.txt leads to C:\d\a_1.txt.
std::wstring Numbered(std::set<std::wstring> const* taken, bool exactCase, std::wstring const& path,
                      std::wstring const& prefix, std::wstring const& suffix, unsigned int firstNumber,
                      unsigned int& number, bool random)
{
    if (Free(taken, exactCase, path))
    {
        number = 0;
        return path;
    }
    std::wstring const folder = YFileToolsV2::ExtractFilePath(path, true, L'\\');
    std::wstring name = YFileToolsV2::ExtractFileNameNoExt(path, L'\\');
    std::wstring const ext = YFileToolsV2::ExtractFileExtension(path, L'\\');
    YFileToolsV2::MakeValidUNCFileName(name, L'_');
    unsigned int const highest = number;
    // The loop tries a name before it tests the limit, so an empty range has to be caught here.
    if (highest < firstNumber)
        return std::wstring();
    for (unsigned int i = firstNumber;; ++i)
    {
        std::wstring file = name + prefix + std::to_wstring(i) + suffix;
        // The random part, 0 to 65534, follows the suffix and stands before the extension.
        if (random)
            file += std::to_wstring(std::rand() % 65535);
        if (!ext.empty())
            file += L"." + ext;
        // Only the file name is made valid: the folder is the caller's, exactly as given.
        YFileToolsV2::MakeValidUNCFileName(file, L'_');
        std::wstring const candidate = folder + file;
        if (Free(taken, exactCase, candidate))
        {
            number = i;
            return candidate;
        }
        // Tested before the increment, so a limit of UINT_MAX ends the loop and the counter does
        // not wrap to 0.
        if (i >= highest)
            return std::wstring();
    }
}
} // namespace

std::wstring YFileToolsV2::MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                              std::wstring const& suffix, unsigned int firstNumber,
                                              unsigned int& number, bool random)
{
    return Numbered(nullptr, true, path, prefix, suffix, firstNumber, number, random);
}

// highestNumber is a copy, so the number chosen is not reported to the caller. With 0, path itself
// is the only name tried.
std::wstring YFileToolsV2::MakeFileNameUnique(std::wstring const& path, std::wstring const& prefix,
                                              std::wstring const& suffix, unsigned int highestNumber, bool random)
{
    return Numbered(nullptr, true, path, prefix, suffix, 1, highestNumber, random);
}

std::wstring YFileToolsV2::MakeFileNameUnique(std::set<std::wstring> const& taken, bool exactCase,
                                              std::wstring const& path, std::wstring const& prefix,
                                              std::wstring const& suffix, unsigned int firstNumber,
                                              unsigned int& number, bool random)
{
    return Numbered(&taken, exactCase, path, prefix, suffix, firstNumber, number, random);
}

std::wstring YFileToolsV2::MakeFileNameUnique(std::set<std::wstring> const& taken, bool exactCase,
                                              std::wstring const& path, std::wstring const& prefix,
                                              std::wstring const& suffix, unsigned int highestNumber, bool random)
{
    return Numbered(&taken, exactCase, path, prefix, suffix, 1, highestNumber, random);
}

std::wstring YFileToolsV2::MakeDirNameUnique(std::wstring const& path, std::wstring const& prefix,
                                             std::wstring const& suffix, unsigned int highestNumber, bool random)
{
    if (!yfiletools::Taken(path))
        return path;
    std::wstring base = path;
    bool const hadDelimiter = !base.empty() && base.back() == L'\\';
    if (hadDelimiter)
        base.pop_back();
    // The test for 0 ends the loop when a limit of UINT_MAX makes the counter wrap. A limit of 0
    // gives an empty string at once.
    for (unsigned int i = 1; i <= highestNumber && i != 0; ++i)
    {
        std::wstring candidate = base + prefix + std::to_wstring(i) + suffix;
        if (random)
            candidate += std::to_wstring(std::rand() % 65535);
        if (!yfiletools::Taken(candidate))
            return hadDelimiter ? candidate + L"\\" : candidate;
    }
    return std::wstring();
}
