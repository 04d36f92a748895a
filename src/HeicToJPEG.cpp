#include "HeicToJPEG.h"
#include "exceptions/YComGuard.h"

#include "YAppSettings.h"
#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YGfx/YHeic.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "win32/File.h"
#include "win32/FileIdentity.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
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

// Destinations of the conversions running in this process. A named destination is claimed by where it stands, so
// two spellings of one name meet; a conversion to a claimed destination waits until the claim is released.
// Generated names are kept as written too, so that the generator skips the names being written.
// Each claim with the thread that made it.
platform::ForkSafeMutex g_ClaimLock;
std::condition_variable g_ClaimReleased;
std::map<std::wstring, std::thread::id> g_GeneratedInFlight;
std::multimap<std::string, std::thread::id> g_ClaimedKeys;

template <class Claims> void KeepOnly(Claims& claims, std::thread::id thread)
{
    for (auto at = claims.begin(); at != claims.end();)
        at = at->second == thread ? std::next(at) : claims.erase(at);
}

// A child made by fork writes none of the destinations its parent's other threads were writing; the forking thread's
// own conversion goes on with its claim.
void DropTheParentsClaims()
{
    KeepOnly(g_GeneratedInFlight, platform::ForkingThread());
    KeepOnly(g_ClaimedKeys, platform::ForkingThread());
    platform::RenewInChild(g_ClaimReleased);
}

platform::ForkSafeLock const g_ClaimFork(platform::ForkRank::DestinationClaims, g_ClaimLock, &DropTheParentsClaims);

class DestinationClaim
{
public:
    DestinationClaim() = default;
    DestinationClaim(DestinationClaim const&) = delete;
    DestinationClaim& operator=(DestinationClaim const&) = delete;
    ~DestinationClaim()
    {
        std::lock_guard<platform::ForkSafeMutex> guard(g_ClaimLock);
        ReleaseLocked();
    }
    // Call with g_ClaimLock held.
    void TakeLocked(std::wstring const& dest, std::string const& key, bool generated)
    {
        ReleaseLocked();
        m_Key = key;
        g_ClaimedKeys.emplace(key, std::this_thread::get_id());
        if (generated)
        {
            m_Generated = dest;
            g_GeneratedInFlight.emplace(dest, std::this_thread::get_id());
        }
        m_Held = true;
    }

private:
    void ReleaseLocked()
    {
        if (!m_Held)
            return;
        auto const at = g_ClaimedKeys.find(m_Key);
        if (at != g_ClaimedKeys.end())
            g_ClaimedKeys.erase(at);
        if (!m_Generated.empty())
            g_GeneratedInFlight.erase(m_Generated);
        m_Generated.clear();
        m_Held = false;
        g_ClaimReleased.notify_all();
    }

    bool m_Held = false;
    std::string m_Key;
    std::wstring m_Generated;
};

// The next free generated name for the source, skipping the names being written and those already tried.
// Call with g_ClaimLock held.
std::wstring GenerateDestinationLocked(std::wstring const& source, std::set<std::wstring> const& tried)
{
    std::wstring name;
    std::wstring ext;
    std::wstring const folder = YFileToolsV2::ExtractFileNameAndExt(source, name, ext, L'\\');
    std::set<std::wstring> taken;
    for (auto const& inFlight : g_GeneratedInFlight)
        taken.insert(inFlight.first);
    taken.insert(tried.begin(), tried.end());
    return YFileToolsV2::MakeFileNameUnique(taken, true, folder + name + L".jpg", L"(", L")", 10000, false);
}

bool EndsWithSeparator(std::wstring const& path)
{
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// How the lines name a file without a name: by the folder it lies in, the destination's.
std::wstring UnnamedFileIn(std::wstring const& dest)
{
    std::wstring folder = YFileToolsV2::ExtractFilePath(dest, false, L'\\');
    if (folder.empty())
        folder = !dest.empty() && dest[0] == L'\\' ? L"\\" : L".";
    return L"an unnamed file in " + folder;
}

// The file this conversion writes: a file without a name in the destination's folder, given the first free name of
// DEST + "tmp", "tmp1", "tmp2", ... only once it is whole, so that a conversion that fails or is killed before leaves
// nothing. Where the file system has no unnamed files, the file is created exclusively under that name from the
// start. Whatever stands at a taken name is left alone.
class TemporaryFile
{
public:
    static constexpr unsigned int kMaxNumber = 1000;

    // Answers the handle (owned by the caller); throws when no file can be created there.
    HANDLE Create(std::wstring const& dest)
    {
        m_Dest = dest;
        HANDLE const unnamed = platform::CreateUnnamedPrivateFile(dest, m_Identity);
        if (unnamed != INVALID_HANDLE_VALUE)
            return unnamed;
        DWORD const error = ::GetLastError();
        if (error != ERROR_NOT_SUPPORTED)
            Fail(error, UnnamedFileIn(dest));
        HANDLE file = INVALID_HANDLE_VALUE;
        TakeFreeName([&](std::wstring const& name) {
            file = platform::CreateNewPrivateFile(name, m_Identity);
            return file != INVALID_HANDLE_VALUE;
        });
        return file;
    }
    // Gives the whole unnamed file its name; one created under its name keeps it. Throws when it cannot be named.
    void Name(HANDLE file)
    {
        if (m_Name.empty())
            TakeFreeName([&](std::wstring const& name) { return platform::NameUnnamedFile(file, name) != FALSE; });
    }
    std::wstring const& Name() const { return m_Name; }
    // The file as the lines name it: by its name once it has one.
    std::wstring Shown() const { return m_Name.empty() ? UnnamedFileIn(m_Dest) : m_Name; }
    // The name still leads to the file this conversion created (not a link, not a file put there since).
    bool StillOurs() const
    {
        platform::FileIdentity now;
        return !m_Name.empty() && platform::GetLinkIdentity(m_Name, now) && !now.link && now.SameFileAs(m_Identity);
    }
    // Deletes the file, only while its name still leads to it; an unnamed file goes when it is closed.
    void Delete() const
    {
        if (StillOurs())
            YFileToolsV2::FileDelete(m_Name);
    }

private:
    // Calls make with each name in turn until one is made, and keeps that one; a name that is taken is passed over.
    template <class Make> void TakeFreeName(Make make)
    {
        for (unsigned int n = 0; n <= kMaxNumber; ++n)
        {
            std::wstring const name = m_Dest + L"tmp" + (n == 0 ? std::wstring() : std::to_wstring(n));
            if (make(name))
            {
                m_Name = name;
                return;
            }
            DWORD const error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                Fail(error, name);
        }
        // logged name differs from __func__ (the export's)
        throw YException(L"Create temporary file - FAILED - no free name - " + m_Dest, "HeicToJPEGW", Y_SRC_FILE,
                         __LINE__);
    }
    [[noreturn]] static void Fail(DWORD error, std::wstring const& name)
    {
        // logged name differs from __func__ (the export's)
        throw YException(L"Create temporary file - FAILED - (" + std::to_wstring(error) + L") " + name, "HeicToJPEGW",
                         Y_SRC_FILE, __LINE__);
    }

    std::wstring m_Dest;
    std::wstring m_Name;
    platform::FileIdentity m_Identity;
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

    // The source is opened once, without blocking, and read through that descriptor: only a regular file is read,
    // and the file checked is the file read.
    platform::FileIdentity sourceIdentity;
    HANDLE const sourceHandle =
        source.empty() ? INVALID_HANDLE_VALUE : platform::OpenRegularFileForRead(source, sourceIdentity);
    if (sourceHandle == INVALID_HANDLE_VALUE)
    {
        // A regular file that cannot be opened is an error of the read, not a missing source.
        DWORD const error = ::GetLastError();
        platform::FileIdentity seen;
        // logged name differs from __func__ (the export's)
        if (!source.empty() && platform::GetFileIdentity(source, seen) && seen.regular)
            throw YException(L"Open source - FAILED - (" + std::to_wstring(error) + L") " + source, "HeicToJPEGW",
                             Y_SRC_FILE, __LINE__);
        FailLine("source file does not exist - ", source);
        return E_FAIL;
    }
    YFileBuffer sourceBuffer;
    sourceBuffer.OpenHandleForRead(sourceHandle, source);

    bool const generated = dest.empty();
    DestinationClaim claim;
    {
        std::unique_lock<std::mutex> guard = g_ClaimLock.Hold();
        if (generated)
        {
            dest = GenerateDestinationLocked(source, {});
            if (dest.empty())
            {
                FailLine("dest could not be generated - ", source);
                return E_FAIL;
            }
            claim.TakeLocked(dest, platform::FileNameKey(dest), true);
        }
        else
        {
            // A conversion to the same place that is running here is waited for.
            std::string const key = platform::FileNameKey(dest);
            g_ClaimReleased.wait(guard, [&] { return g_ClaimedKeys.count(key) == 0; });
            claim.TakeLocked(dest, key, false);
        }
    }

    // A generated name was free a moment ago; if another process takes it meanwhile, the move picks the next one.
    if (!generated && !overwrite && YFileToolsV2::FileExists(dest))
    {
        FailLine("dest file already exist - ", dest);
        return E_FAIL;
    }
    // A folder, or a name ending with a separator, is never a destination: nothing is written beside or in it.
    platform::FileIdentity destIdentity;
    bool const destExists = platform::GetFileIdentity(dest, destIdentity);
    if (EndsWithSeparator(dest) || (destExists && destIdentity.directory))
    {
        FailLine("save to final file - ", dest);
        return E_FAIL;
    }

    YHeic heic;
    if (heic.Read(sourceBuffer, false) != 1)
    {
        FailLine("read HEIC - ", source);
        return E_FAIL;
    }

    // The source is never written, replaced or deleted, whatever name leads to it.
    if (destExists && destIdentity.SameFileAs(sourceIdentity))
    {
        FailLine("save to final file - ", dest);
        return E_FAIL;
    }
    // A source at the temporary name is refused as well, though no road writes or replaces what stands there.
    platform::FileIdentity tempIdentity;
    if (platform::GetFileIdentity(dest + L"tmp", tempIdentity) && tempIdentity.SameFileAs(sourceIdentity))
    {
        FailLine("save to JPEG - ", dest);
        return E_FAIL;
    }

    TemporaryFile temp;
    YFileBuffer tempBuffer;
    HANDLE const tempHandle = temp.Create(dest);
    tempBuffer.OpenHandleForWrite(tempHandle, temp.Shown());
    if (!heic.SaveToJPEG(tempBuffer, quality, true))
    {
        tempBuffer.Close();
        temp.Delete();
        FailLine("save to JPEG - ", dest);
        return E_FAIL;
    }
    tempBuffer.Flush();

    // The source's times go onto the JPEG through the descriptors both were opened with: the temporary name may
    // lead somewhere else by now (a FIFO, a link), and it is never opened again.
    FILETIME times[3];
    if (!::GetFileTime(sourceHandle, &times[0], &times[1], &times[2]) ||
        !::SetFileTime(tempHandle, &times[0], &times[1], &times[2]))
        FailLine("update file date - ", dest);

    // The JPEG may be read by whom the source may: its permission bits, masked by the umask (set last, as a
    // read-only mode would refuse the times).
    if (!platform::SetFileModeMasked(tempHandle, sourceIdentity.mode))
    {
        tempBuffer.Close();
        temp.Delete();
        FailLine("save to JPEG - ", dest);
        return E_FAIL;
    }
    // Whole, with its times and mode: only now does it get a name.
    temp.Name(tempHandle);
    tempBuffer.Close();

    // Only the file this conversion created is moved. A generated name taken meanwhile (by another process) gives
    // way to the next free one; a named destination is replaced only with overwrite.
    std::set<std::wstring> tried;
    std::wstring lastTried;
    for (;;)
    {
        if (!temp.StillOurs())
        {
            FailLine("save to final file - ", dest);
            return E_FAIL;
        }
        if (YFileToolsV2::FileMove(temp.Name(), dest, overwrite && !generated))
            return S_OK;
        DWORD const error = ::GetLastError();
        bool const taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        if (taken && generated)
        {
            std::lock_guard<platform::ForkSafeMutex> guard(g_ClaimLock);
            tried.insert(dest);
            lastTried = dest;
            dest = GenerateDestinationLocked(source, tried);
            if (!dest.empty())
            {
                claim.TakeLocked(dest, platform::FileNameKey(dest), true);
                continue;
            }
            dest = lastTried;
        }
        temp.Delete();
        if (taken && !overwrite && !generated)
            FailLine("dest file already exist - ", dest);
        else
            FailLine("save to final file - ", dest);
        return E_FAIL;
    }
}

// The exports' own source file, as their exception records name it.
constexpr char kSourceFile[] = "main";
} // namespace

// Both exports' records name the source file "main", and an exception closes the application log.
extern "C" HRESULT HeicToJPEGW(HWND, HINSTANCE, LPWSTR commandLine, int)
{
    return YComGuard::Run(
        __func__, kSourceFile, __LINE__, E_FAIL,
        [commandLine] {
            OpenAppLog(true);
            return Convert(commandLine);
        },
        CloseAppLog);
}

extern "C" HRESULT HeicToJPEG(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand)
{
    return YComGuard::Run(
        __func__, kSourceFile, __LINE__, E_FAIL,
        [&] {
            OpenAppLog(true);
            if (commandLine == nullptr)
                return E_FAIL;
            std::wstring wide;
            if (!YStringTools::StrToWStr(commandLine, wide))
                return E_FAIL;
            return HeicToJPEGW(window, instance, &wide[0], showCommand);
        },
        CloseAppLog);
}
