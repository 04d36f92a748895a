#include "HeicToJPEG.h"

#include "YAppSettings.h"
#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YHeic.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "win32/FileIdentity.h"
#include "win32/PathEdge.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{
void FailLine(char const* step, std::wstring const& path)
{
    YLogLine(LOG_CH_USER_ERROR) << "HeicToJPEG - FAILED - " << step << path;
}

// A command-line path in the internal form; text that is not valid UTF-32 stays as it is.
std::wstring ToInternalPath(std::wstring const& argument)
{
    if (argument.empty())
        return argument;
    std::string utf8;
    if (!platform::Utf32ToUtf8(argument, utf8))
        return argument;
    return platform::PosixToInternalPath(utf8);
}

std::wstring Argument(std::vector<std::wstring> const& arguments, std::size_t index)
{
    if (index >= arguments.size())
        return std::wstring();
    return YStringTools::TrimDelimiters(YStringTools::Trim(arguments[index]), L'"');
}

// Destinations and temporary names of the conversions running in this process: two conversions never write the
// same temporary file or move onto the same destination at once.
std::mutex g_InFlightLock;
std::set<std::wstring> g_InFlight;

class DestinationClaim
{
public:
    DestinationClaim() = default;
    DestinationClaim(DestinationClaim const&) = delete;
    DestinationClaim& operator=(DestinationClaim const&) = delete;
    ~DestinationClaim()
    {
        std::lock_guard<std::mutex> guard(g_InFlightLock);
        for (auto const& name : m_Names)
            g_InFlight.erase(name);
    }
    // Call with g_InFlightLock held.
    void Take(std::wstring const& dest, std::wstring const& temp)
    {
        g_InFlight.insert(dest);
        g_InFlight.insert(temp);
        m_Names = {dest, temp};
    }

private:
    std::vector<std::wstring> m_Names;
};

HRESULT Convert(wchar_t const* commandLine)
{
    if (commandLine == nullptr)
        return E_FAIL;
    std::vector<std::wstring> const arguments = YStringTools::ExtractCommandLineParameters(commandLine);
    if (arguments.empty())
        return E_FAIL;

    std::wstring const source = ToInternalPath(Argument(arguments, 0));
    std::wstring dest = ToInternalPath(Argument(arguments, 1));
    unsigned int const quality = static_cast<unsigned int>(YStringTools::StrTo<int>(Argument(arguments, 2), 92));
    bool const overwrite = YStringTools::StrToBool(Argument(arguments, 3));

    // Only a regular file is read: a FIFO or a device would block or never end.
    platform::FileIdentity sourceIdentity;
    if (!YFileToolsV2::FileExists(source) || !platform::GetFileIdentity(source, sourceIdentity) ||
        !sourceIdentity.regular)
    {
        FailLine("source file does not exist - ", source);
        return E_FAIL;
    }

    DestinationClaim claim;
    std::wstring temp;
    {
        std::lock_guard<std::mutex> guard(g_InFlightLock);
        if (dest.empty())
        {
            std::wstring name;
            std::wstring ext;
            std::wstring const folder = YFileToolsV2::ExtractFileNameAndExt(source, name, ext, L'\\');
            dest =
                YFileToolsV2::MakeFileNameUnique(g_InFlight, true, folder + name + L".jpg", L"(", L")", 10000, false);
            if (dest.empty())
            {
                FailLine("dest could not be generated - ", source);
                return E_FAIL;
            }
        }

        temp = dest + L"tmp";
        bool const inFlight = g_InFlight.count(dest) != 0 || g_InFlight.count(temp) != 0;
        if (inFlight || (!overwrite && YFileToolsV2::FileExists(dest)))
        {
            FailLine("dest file already exist - ", dest);
            return E_FAIL;
        }
        claim.Take(dest, temp);
    }

    YFileBuffer sourceBuffer;
    sourceBuffer.OpenForRead(source);
    YHeic heic;
    if (heic.Read(sourceBuffer, false) != 1)
    {
        FailLine("read HEIC - ", source);
        return E_FAIL;
    }

    // The source is never written, replaced or deleted, whatever name leads to it.
    if (platform::IsSameFile(dest, source))
    {
        FailLine("save to final file - ", dest);
        return E_FAIL;
    }
    if (platform::IsSameFile(temp, source))
    {
        FailLine("save to JPEG - ", dest);
        return E_FAIL;
    }

    YFileBuffer tempBuffer;
    tempBuffer.OpenForWrite(temp, true);
    if (!heic.SaveToJPEG(tempBuffer, quality, true))
    {
        tempBuffer.Close();
        YFileToolsV2::FileDelete(temp);
        FailLine("save to JPEG - ", dest);
        return E_FAIL;
    }
    tempBuffer.Close();

    if (!YFileToolsV2::CopyFileDate(source, temp))
        FailLine("update file date - ", dest);

    if (!YFileToolsV2::FileMove(temp, dest, overwrite))
    {
        YFileToolsV2::FileDelete(temp);
        FailLine("save to final file - ", dest);
        return E_FAIL;
    }
    return S_OK;
}

// The export's own source file, as its exception records name it.
constexpr char kSourceFile[] = "main";

HRESULT AfterException()
{
    try
    {
        CloseAppLog();
    }
    catch (...)
    {
    }
    return E_FAIL;
}
} // namespace

extern "C" HRESULT HeicToJPEGW(HWND, HINSTANCE, LPWSTR commandLine, int)
{
    try
    {
        OpenAppLog(true);
        return Convert(commandLine);
    }
    catch (...)
    {
        // Every failure, running out of memory included, is E_FAIL.
        LogCurrentException(LOG_CH_ERROR, false, "HeicToJPEGW", kSourceFile, __LINE__);
        return AfterException();
    }
}

extern "C" HRESULT HeicToJPEG(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand)
{
    try
    {
        OpenAppLog(true);
        if (commandLine == nullptr)
            return E_FAIL;
        std::wstring wide;
        if (!YStringTools::StrToWStr(commandLine, wide))
            return E_FAIL;
        return HeicToJPEGW(window, instance, &wide[0], showCommand);
    }
    catch (...)
    {
        LogCurrentException(LOG_CH_ERROR, false, "HeicToJPEG", kSourceFile, __LINE__);
        return AfterException();
    }
}
