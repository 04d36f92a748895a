// A numbered file name that reuses an existing file holding the same bytes.
#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2_Internal.h"
#include "exceptions/LogException.h"

#include <ctime>

namespace
{
constexpr unsigned long long kChannelError = 16;

// Whether the existing file may hold the content: not when the date test is set and it was modified at or after
// the limit, or when its time cannot be read.
bool DateAllows(std::wstring const& name, bool dateTest, long long dateLimit)
{
    if (!dateTest)
        return true;
    std::tm modified{};
    if (!YFileToolsV2::GetFileDate(name, nullptr, nullptr, &modified))
        return false;
    std::time_t const seconds = std::mktime(&modified);
    return seconds != static_cast<std::time_t>(-1) && static_cast<long long>(seconds) < dateLimit;
}

// Whether the file holds exactly the content's bytes; the content keeps its offset.
bool SameBytes(YBuffer& content, std::wstring const& name)
{
    unsigned long long size = 0;
    if (!YFileToolsV2::FileSize(name, size))
        size = 0;
    if (size != content.Size())
        return false;
    unsigned long long const offset = content.CurrentOffset();
    bool same = false;
    try
    {
        YFileBuffer file;
        file.OpenForRead(name);
        same = content.Compare(file);
    }
    catch (...)
    {
        same = false;
    }
    content.Seek2(offset);
    return same;
}
} // namespace

bool YFileToolsV2::GenUniqueFileNameIfDifferent(YBuffer& content, std::wstring const& path, std::wstring& outName,
                                                wchar_t replacement, bool dateTest, long long dateLimit,
                                                unsigned int highestNumber)
{
    try
    {
        if (&outName != &path)
            outName = path;
        if (outName.empty())
        {
            if (unsigned long long const channel = GetErrorLoggingChannel())
                YLogLine(channel) << "Gen file name - FAILED - file name is empty";
            return false;
        }
        if (!yfiletools::Taken(outName))
            return true;
        std::wstring name, extension;
        std::wstring const base = ExtractFileNameAndExt(std::wstring(outName), name, extension, L'\\') + name;
        // 64-bit counter: a highest number of UINT_MAX must still end.
        for (unsigned long long i = 1; i <= highestNumber; ++i)
        {
            if (!yfiletools::Taken(outName))
                return true;
            if (DateAllows(outName, dateTest, dateLimit) && SameBytes(content, outName))
                return false;
            outName = base + L" (" + std::to_wstring(i) + L")";
            if (!extension.empty())
                outName += L"." + extension;
            MakeValidUNC(outName, replacement);
        }
        outName.clear();
        return false;
    }
    catch (YException& e)
    {
        LogException(kChannelError, false, e, "GenUniqueFileNameIfDifferent", Y_SRC_FILE, __LINE__);
        throw;
    }
    catch (EOleException& e)
    {
        LogException(kChannelError, false, e, "GenUniqueFileNameIfDifferent", Y_SRC_FILE, __LINE__);
        throw;
    }
    catch (Exception& e)
    {
        LogException(kChannelError, false, e, "GenUniqueFileNameIfDifferent", Y_SRC_FILE, __LINE__);
        throw;
    }
    catch (std::exception& e)
    {
        LogException(kChannelError, false, e, "GenUniqueFileNameIfDifferent", Y_SRC_FILE, __LINE__);
        throw;
    }
    catch (...)
    {
        LogUnknownException(kChannelError, false, "GenUniqueFileNameIfDifferent", Y_SRC_FILE, __LINE__);
        throw;
    }
}
