// Shell execution and the desktop opener, over the child-process core.
#include "win32/ChildProcess.h"

#include "win32/ErrnoMap.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <mutex>

namespace platform
{
namespace
{
// Guards g_Opener, which one thread may replace while another is opening a target.
std::mutex g_OpenerLock;
DesktopOpener g_Opener;
ForkSafeLock const g_OpenerFork(ForkRank::DocumentOpener, g_OpenerLock);

// Looks in three fixed folders, in this order, and does not consult PATH. The first regular file
// with execute permission wins; an empty result becomes ERROR_NO_ASSOCIATION in OpenWithDesktop.
std::string FindOpener()
{
    for (char const* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    {
        std::string const candidate = std::string(folder) + "xdg-open";
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}
} // namespace

DWORD OpenWithDesktop(std::string const& target, HANDLE* process)
{
    if (process)
        *process = nullptr;
    // The hook is copied under the lock and called after its release. Calling it with the lock
    // held would deadlock if the hook itself called SetDesktopOpenerHook.
    DesktopOpener hook;
    {
        std::lock_guard<std::mutex> guard(g_OpenerLock);
        hook = g_Opener;
    }
    if (hook)
        return hook(target, process);
    std::string const opener = FindOpener();
    if (opener.empty())
        return ERROR_NO_ASSOCIATION;
    ChildSpec request;
    request.Program = opener;
    // A target that starts with '-' would read as an option.
    request.Argv = {"xdg-open", !target.empty() && target[0] == '-' ? "./" + target : target};
    HANDLE const child = SpawnChild(request);
    if (!child)
        return GetLastError();
    // A caller that asks for the handle owns it and must close it; otherwise it is closed here so
    // that it does not leak.
    if (process)
        *process = child;
    else
        CloseHandle(child);
    return ERROR_SUCCESS;
}

// Passing an empty hook brings back the search for xdg-open.
void SetDesktopOpenerHook(DesktopOpener hook)
{
    std::lock_guard<std::mutex> guard(g_OpenerLock);
    g_Opener = std::move(hook);
}
} // namespace platform

using namespace platform;

namespace
{
// Callers of ShellExecute take a result above 32 as success, so this value must stay above 32 and
// the error results at or below it.
constexpr int kShellSuccess = 42;

// "scheme:" of two or more letters (one letter is a drive).
bool IsUrl(std::wstring const& file)
{
    // "C:\a" has its colon at index 1 and is a path; "mailto:x" has it at 6 and is a URL. A name
    // without a colon is a path too.
    std::size_t const colon = file.find(L':');
    if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(file[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i)
        if (!std::iswalnum(file[i]) && file[i] != L'+' && file[i] != L'-' && file[i] != L'.')
            return false;
    return true;
}

// Only text is folded to lower case, so word must already be lower case. Both must end together:
// "open" does not match "openas".
bool EqualsNoCase(LPCWSTR text, wchar_t const* word)
{
    for (; *text && *word; ++text, ++word)
        if (std::towlower(static_cast<wint_t>(*text)) != static_cast<wint_t>(*word))
            return false;
    return *text == 0 && *word == 0;
}

// Narrows a Win32 error to the small codes that hInstApp can carry. Codes without a case, such as
// ERROR_NOT_SUPPORTED for "runas", become access denied; the precise code is still available from
// GetLastError.
int ShellResultOf(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
        return SE_ERR_PNF;
    case ERROR_NOT_ENOUGH_MEMORY:
        return SE_ERR_OOM;
    case ERROR_NO_ASSOCIATION:
        return SE_ERR_NOASSOC;
    case ERROR_BAD_EXE_FORMAT:
        return 11; // ERROR_BAD_FORMAT, as the shell reports an invalid program
    default:
        return SE_ERR_ACCESSDENIED;
    }
}

// Runs an executable file with its parameters, or hands anything else to the desktop opener.
DWORD Execute(SHELLEXECUTEINFOW const& info, HANDLE* process)
{
    // "openas" (the program chooser) leaves the choice to the desktop's opener, even for a program.
    bool const chooser = info.lpVerb && EqualsNoCase(info.lpVerb, L"openas");
    // A null or empty verb means open.
    bool const open = !info.lpVerb || !*info.lpVerb || EqualsNoCase(info.lpVerb, L"open") ||
                      EqualsNoCase(info.lpVerb, L"explore") || EqualsNoCase(info.lpVerb, L"edit") || chooser;
    // Tested before the general verb check, so that "runas" reports ERROR_NOT_SUPPORTED and not
    // ERROR_NO_ASSOCIATION like an unknown verb.
    if (info.lpVerb && EqualsNoCase(info.lpVerb, L"runas"))
        return ERROR_NOT_SUPPORTED;
    if (!open)
        return ERROR_NO_ASSOCIATION;
    if (!info.lpFile || !*info.lpFile)
        return ERROR_FILE_NOT_FOUND;
    std::wstring file = info.lpFile;
    // A relative name is found in the given folder.
    bool const rooted = file[0] == L'\\' || file[0] == L'/' || (file.size() > 1 && file[1] == L':');
    // "a.txt" with the folder "C:\docs" becomes "C:\docs\a.txt". URLs are left out, since a folder
    // in front would destroy the scheme.
    if (!rooted && !IsUrl(file) && info.lpDirectory && *info.lpDirectory)
    {
        std::wstring folder = info.lpDirectory;
        if (folder.back() != L'\\')
            folder += L'\\';
        file = folder + file;
    }
    std::string target;
    // A URL goes to the opener as it is, with no path conversion and no check that a file exists.
    if (IsUrl(file))
    {
        if (!Utf32ToUtf8(file, target))
            return ERROR_NO_UNICODE_TRANSLATION;
        return OpenWithDesktop(target, process);
    }
    if (DWORD const error = InternalToPosixPath(file, target); error != ERROR_SUCCESS)
        return error;
    struct stat st;
    // stat follows links, so a link to a program is treated as the program. errno is passed on at
    // once, before another call can change it.
    if (::stat(target.c_str(), &st) != 0)
        return ErrnoToWin32ForPath(errno, target);
    // Folders, documents and files without execute permission go to the opener, and lpParameters
    // is not used for them.
    if (chooser || !S_ISREG(st.st_mode) || ::access(target.c_str(), X_OK) != 0)
        return OpenWithDesktop(target, process);

    ChildSpec request;
    request.Program = target;
    // The first argument is the program's own path, by Unix convention; the split parameters
    // follow it.
    request.Argv.push_back(target);
    if (info.lpParameters)
        for (std::wstring const& parameter : SplitCommandLineArguments(info.lpParameters))
        {
            std::string narrow;
            if (!Utf32ToUtf8(parameter, narrow))
                return ERROR_NO_UNICODE_TRANSLATION;
            request.Argv.push_back(std::move(narrow));
        }
    if (info.lpDirectory && *info.lpDirectory)
    {
        if (DWORD const error = InternalToPosixPath(std::wstring(info.lpDirectory), request.WorkingFolder);
            error != ERROR_SUCCESS)
            return error;
    }
    else
    {
        // With no folder given, the child starts in the program's own folder: "/opt/a/run" gives
        // "/opt/a", and "/run" gives "/".
        std::size_t const slash = target.rfind('/');
        request.WorkingFolder = slash == std::string::npos ? "" : slash == 0 ? "/" : target.substr(0, slash);
    }
    // The result is stored through process without a null test, so callers of Execute must pass a
    // valid pointer.
    HANDLE const child = SpawnChild(request);
    if (!child)
        return GetLastError();
    *process = child;
    return ERROR_SUCCESS;
}
} // namespace

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info)
{
    if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so hProcess stays null on failure and when the caller did not ask for the
    // handle.
    info->hProcess = nullptr;
    HANDLE process = nullptr;
    DWORD const error = Execute(*info, &process);
    if (error != ERROR_SUCCESS)
    {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ShellResultOf(error)));
        SetLastError(error);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(kShellSuccess));
    // With this flag the caller receives the handle and must close it. It can be null even on
    // success, when a desktop hook opened the target without supplying a process.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process;
    else if (process)
        CloseHandle(process);
    return TRUE;
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOCLOSEPROCESS is not set, so ShellExecuteExW closes the child's handle itself and
    // only hInstApp comes back, whether the call worked or not.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = hwnd;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show;
    ShellExecuteExW(&info);
    return info.hInstApp;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show)
{
    auto wide = [](LPCSTR text) { return text ? Utf8ToUtf32(text) : std::wstring(); };
    // The wide copies are named locals because ShellExecuteW receives pointers into them; they
    // must live until it returns. A null argument is passed on as null, not as an empty string.
    std::wstring const wVerb = wide(verb);
    std::wstring const wFile = wide(file);
    std::wstring const wParameters = wide(parameters);
    std::wstring const wDirectory = wide(directory);
    return ShellExecuteW(hwnd, verb ? wVerb.c_str() : nullptr, file ? wFile.c_str() : nullptr,
                         parameters ? wParameters.c_str() : nullptr, directory ? wDirectory.c_str() : nullptr, show);
}
