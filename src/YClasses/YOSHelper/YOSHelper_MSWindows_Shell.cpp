/*
 * Hands web addresses, folders and files to the Windows shell through the ShellExecute family.
 * Open picks its shell verb with the help of IsExtensionAssociatedWithProgram, which looks the
 * extension up under HKEY_CLASSES_ROOT through YWinRegistry. The methods keep no state between
 * calls. Failures come back as return values; an exception is logged, after which ShowWebPage
 * rethrows it while the others return false or -1.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "YRegistry/YWinRegistry.h"
#include "exceptions/LogException.h"
#include "win32/ChildProcess.h"
#include "win32/Process.h"
#include "win32/ShellFolder.h"

#include <cstring>

namespace
{
constexpr int kShowDefault = 10;
constexpr ULONG kOpenAsMask = 0x10C; // invoke the item-ID list verb, wait for the launch
} // namespace

std::int32_t YOSHelper_MSWindows::ShowWebPage(std::string const& url, HWND owner, bool log)
{
    try
    {
        if (log)
            YLogLine(LOG_CH_INFO) << "Show web page...";
        // ShellExecuteA returns a status number disguised as an HINSTANCE. Going through intptr_t
        // first makes the narrowing to 32 bits legal where pointers are 64 bits wide. Values above
        // 32 mean success, so a result of 2 is logged as a failure and 42 as OK.
        auto const answer = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(
            ::ShellExecuteA(owner, "open", url.c_str(), nullptr, nullptr, kShowDefault)));
        if (log)
        {
            if (answer > 32)
                YLogLine(LOG_CH_INFO) << "Show web page - OK";
            else
                YLogLine(LOG_CH_INFO) << "Show web page - FAILED - " << ShellExecuteErrorToStr(answer);
        }
        return answer;
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentExceptionRecord(LOG_CH_ERROR, false, "ShowWebPage", YOSHelperInternal::kSourceFile, __LINE__);
        throw;
    }
}

bool YOSHelper_MSWindows::OpenInExplorer(std::wstring const& path)
{
    try
    {
        if (path.empty())
            return false;
        // Folders are tested first because they are opened themselves, while a file is shown
        // selected inside its folder. A path that is neither gives false without calling the
        // shell.
        if (YFileToolsV2::DirectoryExists(path))
        {
            std::wstring const folder = YFileToolsV2::AppendDirDelim(path, L'\\');
            HINSTANCE const answer =
                ::ShellExecuteW(nullptr, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return reinterpret_cast<std::intptr_t>(answer) > 32;
        }
        if (!YFileToolsV2::FileExists(path))
            return false;
        PIDLIST_ABSOLUTE const list = ::ILCreateFromPathW(path.c_str());
        if (!list)
            return false;
        // With a child count of 0 the list itself names the item to select, and the shell opens
        // its parent folder. The shell documents that COM must be initialised on the calling
        // thread beforehand. The list is freed before the result is looked at, so success and
        // failure both release it.
        HRESULT const hr = ::SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
        ::ILFree(list);
        return hr == S_OK;
    }
    catch (...)
    {
        // the unit's source name and line
        ::LogCurrentException(LOG_CH_ERROR, false, "OpenInExplorer", YOSHelperInternal::kSourceFile, 1665);
    }
    return false;
}

// Returns 0 after a launch without waiting, the process exit code after a wait, and the negated
// Windows error code on failure; a missing file with error 2 gives -2. An exception gives -1.
int YOSHelper_MSWindows::Open(std::wstring const& file, std::wstring const& parameters, bool elevate, bool wait)
{
    try
    {
        // The verb runas requests elevation whatever the file type is. Without elevation, an
        // extension that has no registered program gets openas, the shell's dialog for choosing
        // one, instead of a failing open.
        std::wstring verb = L"runas";
        if (!elevate)
        {
            std::wstring const extension = L"." + YFileToolsV2::ExtractFileExtension(file, L'\\');
            verb = IsExtensionAssociatedWithProgram(extension) ? L"open" : L"openas";
        }
        std::wstring const name = YFileToolsV2::ExtractFileName(file, L'\\');
        std::wstring const folder = YFileToolsV2::ExtractFilePath(file, true, L'\\');
        SHELLEXECUTEINFOW info;
        std::memset(&info, 0, sizeof(info));
        info.cbSize = sizeof(info);
        // The shell fills hProcess only when this flag is set. Without a wait no handle is
        // requested, so there is none to close on the early return below.
        info.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
        if (verb == L"openas")
            info.fMask |= kOpenAsMask;
        // The structure keeps bare pointers, so verb, name, folder and the caller's parameters
        // must outlive the ShellExecuteExW call. The file is passed as a bare name, with its
        // folder as the working directory.
        info.lpVerb = verb.c_str();
        info.lpFile = name.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_SHOW;
        if (!::ShellExecuteExW(&info))
        {
            DWORD const code = ::GetLastError();
            YLogLine(LOG_CH_ERROR) << "Start app - FAILED - (" << code << ") " << DefErrorMessage(code) << " - "
                                   << file;
            return -static_cast<int>(code);
        }
        if (!wait)
            return 0;
        ::WaitForSingleObject(info.hProcess, INFINITE);
        DWORD exitCode = 0;
        // The shell can report success without starting a process, which leaves hProcess null. The
        // wait then fails at once and so does this query, which is why the handle is tested before
        // closing. The error code is read first because CloseHandle may overwrite it.
        if (!::GetExitCodeProcess(info.hProcess, &exitCode))
        {
            DWORD const code = ::GetLastError();
            if (info.hProcess)
                ::CloseHandle(info.hProcess);
            return -static_cast<int>(code);
        }
        ::CloseHandle(info.hProcess);
        YLogLine(LOG_CH_INFO) << "Start app - OK - return value - " << exitCode << " - " << file;
        return static_cast<int>(exitCode);
    }
    catch (...)
    {
        // the unit's source name and line
        ::LogCurrentException(LOG_CH_ERROR, false, "Open", YOSHelperInternal::kSourceFile, 1743);
    }
    return -1;
}

// Expects the extension with its leading dot. Both the extension's key and its OpenWithProgids
// subkey must exist; .exe is accepted without a registry lookup because it runs by itself.
bool YOSHelper_MSWindows::IsExtensionAssociatedWithProgram(std::wstring const& extension)
{
    try
    {
        if (extension == L".exe")
            return true;
        YWinRegistry registry(HKEY_CLASSES_ROOT);
        if (!registry.KeyExists(extension, YWinRegistry::E_REG_Default))
            return false;
        return registry.KeyExists(extension + L"\\OpenWithProgids", YWinRegistry::E_REG_Default);
    }
    catch (...)
    {
        // the unit's source name and line
        ::LogCurrentException(LOG_CH_ERROR, false, "IsExtensionAssociatedWithProgram", YOSHelperInternal::kSourceFile,
                              3782);
    }
    return false;
}
