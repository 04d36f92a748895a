/*
 * Loads a dynamic library, keeps its handle with the last error and failure text, and looks up
 * addresses in it, including functions the library does not export. Loading through an
 * IDllLocation goes to LoadExInt, which sets up search folders, starts a watcher for system error
 * boxes, loads, and then undoes the setup. The loading methods first free the module already held
 * and record the outcome straight after the system call. The watcher shares only a
 * reference-counted block with the loader, so it can outlive the YDll object. CheckAndInstallDLL
 * builds on this to test a library's version and write a replacement from a resource.
 */
#include "YDll/YDLL.h"

#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "win32/Library.h"
#include "win32/Resource.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace
{
using AddDllDirectoryFn = DLL_DIRECTORY_COOKIE (*)(LPCWSTR);
using RemoveDllDirectoryFn = BOOL (*)(DLL_DIRECTORY_COOKIE);

// Looks the function up at run time, so the program has no fixed dependency on it and gets null
// where the system lacks it.
template <class Fn> Fn Kernel32Function(char const* name)
{
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    if (!kernel32)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

// Used by the enhanced load only; the legacy branch of LoadExInt calls LoadLibraryW, which takes
// no flags.
constexpr unsigned long kLocationLoadFlags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
} // namespace

YDll::IMsgBoxCaptureConf::IMsgBoxCaptureConf(std::wstring const& applicationPath) : m_ApplicationPath(applicationPath)
{
}

YDll::IMsgBoxCaptureConf::~IMsgBoxCaptureConf() noexcept = default;

YDll::YDll() = default;

YDll::~YDll()
{
    // Whether this really unloads the library depends on m_UnloadOnFree. The capture block is
    // still held here only if a capture was started and SaveMsgBoxErrorMessage did not collect it.
    Free();
    if (m_pCaptureConf)
        m_pCaptureConf->Release();
}

bool YDll::Load(std::wstring const& path, bool unloadOnFree)
{
    // The old module has to go before m_UnloadOnFree is overwritten, because it is released under
    // the setting it was loaded with.
    Free();
    m_UnloadOnFree = unloadOnFree;
    m_hModule = ::LoadLibraryW(path.c_str());
    return KeepLoadOutcome();
}

bool YDll::Load(std::string const& path, bool unloadOnFree)
{
    Free();
    m_UnloadOnFree = unloadOnFree;
    m_hModule = ::LoadLibraryA(path.c_str());
    return KeepLoadOutcome();
}

bool YDll::LoadEx(std::wstring const& path, unsigned long flags, bool unloadOnFree)
{
    Free();
    m_UnloadOnFree = unloadOnFree;
    m_hModule = ::LoadLibraryExW(path.c_str(), nullptr, static_cast<DWORD>(flags));
    return KeepLoadOutcome();
}

bool YDll::LoadEx(std::wstring const& path, std::vector<std::wstring> const& folders, unsigned long flags,
                  bool unloadOnFree)
{
    return LoadExInt(path, folders, false, flags, unloadOnFree);
}

// Loads with extra search folders in one of two ways. The enhanced way registers every folder and
// passes the flags on; the legacy way uses just the first folder and ignores the flags. Both ways
// undo their folder changes before returning, whether or not the load succeeded.
bool YDll::LoadExInt(std::wstring const& path, std::vector<std::wstring> const& folders, bool legacyOnly,
                     unsigned long flags, bool unloadOnFree)
{
    auto addDirectory = Kernel32Function<AddDllDirectoryFn>("AddDllDirectory");
    auto removeDirectory = Kernel32Function<RemoveDllDirectoryFn>("RemoveDllDirectory");
    // Both functions are required, since a folder that was added must also be removable
    // afterwards.
    bool enhanced = !legacyOnly && addDirectory && removeDirectory;

    std::vector<DLL_DIRECTORY_COOKIE> cookies;
    bool legacyFolderSet = false;
    if (enhanced)
    {
        // Without this flag the loader would not look in the folders added below.
        flags |= LOAD_LIBRARY_SEARCH_USER_DIRS;
        for (auto const& folder : folders)
        {
            // A folder that is refused is skipped without failing the load; only folders that gave
            // a cookie are removed later.
            if (DLL_DIRECTORY_COOKIE cookie = addDirectory(folder.c_str()))
                cookies.push_back(cookie);
        }
    }
    else if (!folders.empty())
    {
        // The search folder alone: PATH has no say in library search here, and changing the process
        // environment while other threads read it is not safe.
        ::SetDllDirectoryW(folders.front().c_str());
        legacyFolderSet = true;
    }

    Free();
    m_UnloadOnFree = unloadOnFree;

    // Mode 0 lets the system show its error boxes, which is what the watcher is there to capture.
    // The mode belongs to the whole process, so the previous one is put back after the load.
    UINT previousMode = ::SetErrorMode(0);
    CreateCaptureDLLErrorMsgBoxThread();
    if (enhanced)
        m_hModule = ::LoadLibraryExW(path.c_str(), nullptr, static_cast<DWORD>(flags));
    else
        m_hModule = ::LoadLibraryW(path.c_str());
    // Has to follow the load directly, because the cleanup calls below can replace the thread's
    // last error.
    KeepLoadOutcome();
    // SaveMsgBoxErrorMessage clears the member, so the loader's text is copied first and restored
    // if no box text was captured.
    std::wstring const systemText = m_ExtendedErrorMessage;
    ::SetErrorMode(previousMode);
    // The text of a system error box, where one was shown, says more than the code's.
    if (SaveMsgBoxErrorMessage().empty())
        m_ExtendedErrorMessage = systemText;

    // Folders added here apply to the whole process, so leaving them in place would affect later
    // loads elsewhere in the program.
    for (DLL_DIRECTORY_COOKIE cookie : cookies)
        removeDirectory(cookie);
    if (legacyFolderSet)
        ::SetDllDirectoryW(nullptr);
    return IsLoaded();
}

bool YDll::KeepLoadOutcome()
{
    // Read before anything else, since fetching the message text may itself change the error.
    // After a successful load the value carries no meaning; IsLoaded tells the outcome.
    m_LastError = ::GetLastError();
    m_ExtendedErrorMessage.clear();
    if (!IsLoaded())
        m_ExtendedErrorMessage = YOSHelper_MSWindows::ErrorMessageW(m_LastError, true);
    return IsLoaded();
}

// Builds one log line from the saved error. Prefix "Load", tag " - FAILED - ", name "a.dll" and
// error 126 give "Load - FAILED - a.dll - (126) " followed by the default message, the system text
// and the extra detail. When the detail repeats the system text, the line ends in an empty field.
std::wstring YDll::FailureText(std::wstring const& prefix, std::wstring const& tag,
                               std::wstring const& displayName) const
{
    // A detail that is the code's own text is not written twice.
    std::wstring const systemText = YOSHelper_MSWindows::ErrorMessageW(m_LastError, true);
    return prefix + tag + displayName + L" - (" + std::to_wstring(m_LastError) + L") " +
           YOSHelper_MSWindows::DefErrorMessage(m_LastError) + L" - " + systemText + L" - " +
           (m_ExtendedErrorMessage == systemText ? std::wstring() : m_ExtendedErrorMessage);
}

// Tries the enhanced load, then the legacy one. A missing file that must exist ends the attempt
// before any load, so a module loaded earlier stays in place in that case.
bool YDll::Load(IDllLocation const& location, std::wstring const& logPrefix, bool unloadOnFree)
{
    bool hasAddDirectory = Kernel32Function<AddDllDirectoryFn>("AddDllDirectory") != nullptr;
    bool log = !logPrefix.empty();

    if (location.m_MustExist && !YFileToolsV2::FileExists(location.m_Path))
    {
        if (log)
            YLogLine(LOG_CH_INFO) << logPrefix << L" - FAILED - file does not exist - " << location.m_DisplayName;
        return false;
    }
    if (LoadExInt(location.m_Path, location.m_SearchFolders, false, kLocationLoadFlags, unloadOnFree))
        return true;
    if (log)
        YLogLine(LOG_CH_INFO) << FailureText(logPrefix, L" - FAILED - ", location.m_DisplayName);
    // Without AddDllDirectory the first attempt was already the legacy load, so repeating it would
    // gain nothing.
    if (!hasAddDirectory)
        return false;

    if (LoadExInt(location.m_Path, location.m_SearchFolders, true, kLocationLoadFlags, unloadOnFree))
    {
        if (log)
            YLogLine(LOG_CH_INFO) << logPrefix << L" - OK - alternative load";
        return true;
    }
    if (log)
        YLogLine(LOG_CH_INFO) << FailureText(logPrefix, L" - FAILED - alternative load - ", location.m_DisplayName);
    return false;
}

// Tries the locations in order and stops at the first success. If the first of three fails and the
// second loads, the result is 1 and the third is never tried; an empty list gives -1.
long long YDll::Load(std::vector<IDllLocation> const& locations, std::wstring const& logPrefix, bool unloadOnFree)
{
    for (std::size_t i = 0; i < locations.size(); ++i)
    {
        if (Load(locations[i], logPrefix, unloadOnFree))
            return static_cast<long long>(i);
    }
    return -1;
}

// Does nothing without a module, so repeated calls are harmless. With m_UnloadOnFree off, the
// handle is forgotten and the library stays loaded.
void YDll::Free()
{
    if (!m_hModule)
        return;
    if (m_UnloadOnFree && !::FreeLibrary(m_hModule))
    {
        m_LastError = ::GetLastError();
        YLogLine(LOG_CH_ERROR) << L"Free DLL - FAILED - (" << m_LastError << L") "
                               << YOSHelper_MSWindows::DefErrorMessage(m_LastError) << L" - "
                               << YOSHelper_MSWindows::ErrorMessageW(m_LastError, true);
    }
    // The handle is dropped even when FreeLibrary failed, so the release is not tried again.
    m_hModule = nullptr;
}

// Gives up the handle whatever m_UnloadOnFree says; a caller that still needs the module has to
// take GetModuleHandle() first.
void YDll::FreeButNotUnload()
{
    m_hModule = nullptr;
}

void* YDll::GetProcAddress(char const* name)
{
    if (!m_hModule)
    {
        m_LastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(::GetProcAddress(m_hModule, name));
    // Stored after successful lookups too, so callers should test the returned address and read
    // the error only when it is null.
    m_LastError = ::GetLastError();
    return address;
}

std::wstring YDll::GetModuleNameW()
{
    if (!m_hModule)
        return {};
    // The zeroed buffer has one element more than the call may fill, so the text is always
    // terminated. A failed call yields an empty name, and a longer path is cut to fit.
    wchar_t buffer[256] = {};
    ::GetModuleFileNameW(m_hModule, buffer, 255);
    m_LastError = ::GetLastError();
    return buffer;
}

std::string YDll::GetModuleNameA()
{
    if (!m_hModule)
        return {};
    char buffer[256] = {};
    ::GetModuleFileNameA(m_hModule, buffer, 255);
    m_LastError = ::GetLastError();
    return buffer;
}

// The three outputs are written only on success; after a false result they still hold what the
// caller put there.
bool YDll::GetModuleInfo(void*& baseAddress, unsigned long& imageSize, void*& entryPoint)
{
    if (!m_hModule)
        return false;
    MODULEINFO info{};
    BOOL ok = ::GetModuleInformation(::GetCurrentProcess(), m_hModule, &info, sizeof(info));
    m_LastError = ::GetLastError();
    if (!ok)
        return false;
    baseAddress = info.lpBaseOfDll;
    imageSize = info.SizeOfImage;
    entryPoint = info.EntryPoint;
    return true;
}

bool YDll::DllEnchancedLoadSupported()
{
    return Kernel32Function<AddDllDirectoryFn>("AddDllDirectory") &&
           Kernel32Function<RemoveDllDirectoryFn>("RemoveDllDirectory");
}

namespace
{
// Must be called from inside a catch block, because it logs the exception being handled.
void LogHiddenFailure(std::wstring const& name)
{
    // the placeholder names this record takes
    LogCurrentException(LOG_CH_ERROR, true, "#####", "#####", __LINE__, L"YDll::GHPA");
    YLogLine(LOG_CH_ERROR) << L"YDll::GHPA - FAILED - " << name;
}
} // namespace

// Picks the way to find the function from the library's product version. An exact table entry
// gives an offset from the entry point; otherwise, if improvising is allowed, the bytes of the
// nearest lower version are searched for in the loaded image. Failures, exceptions included, come
// back as null.
void* YDll::GetHiddenProcAddress(std::map<YVersion, IHiddenFunctionInfo> const& table, bool improvise,
                                 std::wstring const& name)
{
    try
    {
        if (!m_hModule)
        {
            m_LastError = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        YVersion fileVersion, productVersion;
        // The version is read from the file the module was loaded from; only the product version
        // takes part in the lookup.
        YFileToolsV2::GetFileVersion(GetModuleNameW(), fileVersion, productVersion);
        auto const exact = table.find(productVersion);
        if (exact != table.end())
            return GetHiddenProcAddress(exact->second, name);
        if (!improvise)
            return nullptr;
        YLogLine(LOG_CH_USER_ERROR) << L"GHPA - " << name << L" - version not found, improvising";
        void* base = nullptr;
        unsigned long imageSize = 0;
        void* entryPoint = nullptr;
        // Set before the search so that every failed exit below leaves it as the explanation; a
        // match clears it.
        m_ExtendedErrorMessage = L"HF not found - " + name;
        if (!GetModuleInfo(base, imageSize, entryPoint))
            return nullptr;
        // Only the entry of the highest version at or below the library's is tried.
        auto below = table.upper_bound(productVersion);
        // With entries for 1.0, 2.0 and 3.0, a library at 2.5 gets 3.0 from upper_bound and steps
        // back to 2.0. A library at 0.9 gets the first entry, has nothing below it and returns
        // null.
        if (below == table.begin())
            return nullptr;
        --below;
        std::vector<unsigned char> const& bytes = below->second.m_SearchBytes;
        if (bytes.empty())
            return nullptr;
        // The image is searched where it can be read: the gaps between its segments are not mapped readable.
        for (auto const& range : platform::ReadableModuleRanges(m_hModule))
        {
            // Leaving the loop here relies on the ranges coming in ascending order of their offset
            // from the base.
            if (range.first >= imageSize)
                break;
            // Keeps the search inside the image: a range at 0x3000 of length 0x2000 in an image of
            // 0x4000 bytes is searched for 0x1000 bytes. Each range is searched separately, so a
            // pattern that crosses from one into the next is not found.
            std::size_t const length = std::min<std::size_t>(range.second, imageSize - range.first);
            YMemoryBuffer image(static_cast<unsigned char const*>(base) + range.first, length, true);
            if (image.Search(bytes.data(), bytes.size(), length))
            {
                YLogLine(LOG_CH_NOTE) << L"GHPA - " << name << L" - improvisation success (unless it crashes)";
                m_ExtendedErrorMessage.clear();
                // The match offset counts from the start of the range, so the range's own offset
                // is added to reach the address in memory.
                return static_cast<unsigned char*>(base) + range.first + image.CurrentOffset();
            }
        }
        return nullptr;
    }
    catch (...)
    {
        LogHiddenFailure(name);
        return nullptr;
    }
}

// Counts back from the library's entry point: an entry point at 0x7000 with an offset of 0x200
// gives 0x6E00. An offset larger than the entry point's address is refused, since the subtraction
// would wrap around.
void* YDll::GetHiddenProcAddress(IHiddenFunctionInfo const& info, std::wstring const& name)
{
    try
    {
        void* base = nullptr;
        unsigned long imageSize = 0;
        void* entryPoint = nullptr;
        // A loader that does not expose the entry point gives no address to count back from.
        if (!GetModuleInfo(base, imageSize, entryPoint) || !entryPoint ||
            reinterpret_cast<std::uintptr_t>(entryPoint) < info.m_EntryPointOffset)
        {
            YLogLine(LOG_CH_ERROR) << L"YDll::GHPA - FAILED - ep not found - " << name;
            return nullptr;
        }
        return static_cast<unsigned char*>(entryPoint) - info.m_EntryPointOffset;
    }
    catch (...)
    {
        LogHiddenFailure(name);
        return nullptr;
    }
}

// Returns true at once for a library that is new enough. An older one without a resource is
// accepted only if failWhenOlder is false, and one that did not load is refused. With a resource
// the file is written to the install folder, and true then means it was written, not that it has
// been loaded.
bool YDll::CheckAndInstallDLL(std::wstring const& path, IDllLocation const* location, std::wstring const& installFolder,
                              YVersion const& minimum, bool failWhenOlder, unsigned int resourceID)
{
    bool loaded = false;
    bool outdated = false;
    try
    {
        YDll dll;
        UINT const previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
        loaded = location ? dll.Load(*location, std::wstring(), true) : dll.Load(path, true);
        ::SetErrorMode(previousMode);
        YVersion fileVersion, productVersion;
        if (loaded)
        {
            YFileToolsV2::GetFileVersion(dll.GetModuleNameW(), fileVersion, productVersion);
            if (productVersion >= minimum)
                return true;
            outdated = true;
        }
        if (resourceID == 0)
            return outdated && !failWhenOlder;

        std::wstring const name = YFileToolsV2::ExtractFileName(path, L'\\');
        if (outdated)
        {
            YLogLine(LOG_CH_INFO) << L"Update dll - " << name << L" - current - v" << productVersion.ToWStr(true)
                                  << L" - updated - v" << minimum.ToWStr(true) << L"...";
            // Windows does not let the file of a loaded library be overwritten, so the old one is
            // released before its replacement is moved in.
            dll.Free();
        }
        else
            YLogLine(LOG_CH_INFO) << L"Install dll - " << name << L" - v" << minimum.ToWStr(true) << L"...";

        LPCWSTR const resource = ::MAKEINTRESOURCEW(static_cast<WORD>(resourceID & 0xFFFFu));
        if (!YOSHelper_MSWindows::ResourceExists(nullptr, resource, L"DATA"))
        {
            YLogLine(LOG_CH_ERROR) << "Install dll - FAILED - not in RSRC";
            return false;
        }
        // Written beside the target and moved in whole: a failure never leaves a cut library at its name.
        std::wstring const target = installFolder + name;
        std::wstring const temp = target + L".tmp";
        bool written = false;
        {
            YFileBuffer file;
            file.OpenForWrite(temp, true);
            written = YOSHelper_MSWindows::GetResource(nullptr, resource, L"DATA", file) != 0;
            // The file is closed before the move, so the complete contents are under the temporary
            // name when it takes the target's place.
            file.Close();
        }
        if (!written || !YFileToolsV2::FileMove(temp, target, true))
        {
            YFileToolsV2::FileDelete(temp);
            YLogLine(LOG_CH_ERROR) << "Install dll - FAILED - read from RSRC";
            return false;
        }
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        // An exception during an update still counts as success if the older library loaded and is
        // acceptable to the caller.
        return loaded && outdated && !failWhenOlder;
    }
}

bool YDll::CreateCaptureDLLErrorMsgBoxThread()
{
    // System error boxes exist only before Windows 10; this platform reports a newer version.
    if (YOSHelper_MSWindows::GetWindowsVersion() >= 9)
        return false;
    if (m_pCaptureConf)
        m_pCaptureConf->Release();
    m_pCaptureConf = new IMsgBoxCaptureConf(YFileToolsV2::GetApplicationFileName());
    // Taken before the thread starts, because the watcher could otherwise finish and release the
    // block while this object still uses it.
    m_pCaptureConf->AddRef(); // the watcher's own reference
    try
    {
        std::thread(&YDll::DLLLoadErorMsgboxListenThread, static_cast<void*>(m_pCaptureConf)).detach();
    }
    catch (...)
    {
        // No thread took over the watcher's reference, so it is given back here; this object's own
        // reference stays in m_pCaptureConf.
        m_pCaptureConf->Release();
        return false;
    }
    // Holds the block's address purely as a sign that a watcher was started; it is not a thread
    // handle and must not be waited on or closed.
    m_hCaptureThread = reinterpret_cast<HANDLE>(m_pCaptureConf);
    return true;
}

// Ends the capture: asks the watcher to stop, takes the captured text and drops this object's
// reference. It does not wait for the thread, which keeps the block alive through its own
// reference. Without a running capture it still clears the extended message and returns empty
// text.
std::wstring YDll::SaveMsgBoxErrorMessage()
{
    m_ExtendedErrorMessage.clear();
    if (!m_pCaptureConf || !m_hCaptureThread)
        return {};
    {
        YThreadTools::ITAutoLock guard(m_pCaptureConf);
        m_pCaptureConf->m_StopRequested = true;
        m_ExtendedErrorMessage = m_pCaptureConf->m_CapturedText;
    }
    m_pCaptureConf->Release();
    m_pCaptureConf = nullptr;
    m_hCaptureThread = nullptr;
    return m_ExtendedErrorMessage;
}

// Watches for the load's stop request for at most 10 seconds. There are no system error boxes to capture
// on this platform, so the search finds nothing.
DWORD YDll::DLLLoadErorMsgboxListenThread(void* pConf)
{
    auto* conf = static_cast<IMsgBoxCaptureConf*>(pConf);
    {
        YThreadTools::ITAutoLock guard(conf);
        conf->m_Running = true;
    }
    auto const start = std::chrono::steady_clock::now();
    for (;;)
    {
        {
            YThreadTools::ITAutoLock guard(conf);
            // The flag is polled every 100 milliseconds, so a stop request is noticed at the next
            // round, not at once.
            if (conf->m_StopRequested)
                break;
        }
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(10))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        YThreadTools::ITAutoLock guard(conf);
        conf->m_Running = false;
    }
    // The last use of the block, made after the guard has gone out of scope: this may destroy the
    // block, and the lock is part of it.
    conf->Release();
    return 0;
}
